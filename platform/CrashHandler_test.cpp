// A child process installs the handler and crashes in a function of its
// own, one way per row; the report it leaves names that function once its
// frames are resolved offline (eu-addr2line on the file whose build-id the
// report gives), the helper got the report's path, and the child ended by
// the signal itself.
#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

// Keeps each crash in a stack frame of its own; inlined, the function's name could vanish from the
// resolved frames. Undefined-behaviour checks are off so that a sanitizer build still reaches the
// signal itself.
#define ZORV_CRASH_FUNCTION __attribute__((noinline, no_sanitize("undefined")))

volatile int gZero = 0;
// The pointer itself is volatile, as gZero is above: both must be read at run time, so the
// compiler cannot reason the crash away.
int* volatile gNull = nullptr;

ZORV_CRASH_FUNCTION void CrashByNullWrite() { *gNull = 1; }

ZORV_CRASH_FUNCTION void CrashByBusError(const std::string& folder) {
  // A mapping beyond the end of its file: the page has nothing behind it.
  const std::string path = folder + "/empty";
  // The new file is zero bytes long, so even offset 0 lies past its end; mmap still succeeds and
  // the signal comes with the first access. The file stays in the reports folder and counts in the
  // test's total.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  page[0] = 1;
}

ZORV_CRASH_FUNCTION void CrashByIllegalInstruction() { __builtin_trap(); }

ZORV_CRASH_FUNCTION int CrashByDivisionByZero() { return 10 / gZero; }

ZORV_CRASH_FUNCTION void CrashByAbort() { std::abort(); }

ZORV_CRASH_FUNCTION void CrashByUncaughtException() { throw std::runtime_error("nobody catches this"); }

// On a thread of its own nothing catches it (the test's body would).
void UncaughtOnAThreadOfItsOwn() {
  pthread_t thread;
  ::pthread_create(
      &thread, nullptr,
      [](void*) -> void* {
        CrashByUncaughtException();
        return nullptr;
      },
      nullptr);
  ::pthread_join(thread, nullptr);
}

// The function's name does two jobs: Crash picks the function by it, and the test searches the
// resolved frames for it, so a rename must reach the table and Crash too. An uncaught exception
// ends by SIGABRT but has a reason of its own.
struct SCrashCase {
  const char* function;
  int signal;
  const char* reason;
};

void Crash(const std::string& function, const std::string& folder) {
  if (function == "CrashByNullWrite") CrashByNullWrite();
  if (function == "CrashByBusError") CrashByBusError(folder);
  if (function == "CrashByIllegalInstruction") CrashByIllegalInstruction();
  if (function == "CrashByDivisionByZero") std::printf("%d\n", CrashByDivisionByZero());
  if (function == "CrashByAbort") CrashByAbort();
  if (function == "CrashByUncaughtException") UncaughtOnAThreadOfItsOwn();
}

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  ::pclose(pipe);
  return output;
}

// The GNU build-id of an ELF file on disk, as eu-readelf prints it.
std::string BuildIdOnDisk(const std::string& path) {
  const std::string notes = Run("eu-readelf -n '" + path + "' 2>/dev/null");
  const size_t at = notes.find("Build ID: ");
  if (at == std::string::npos) return "";
  // The 10 is the length of "Build ID: ". With the label at 4 and the newline at 18, 18 - 4 - 10 =
  // 4 characters of id are taken.
  return notes.substr(at + 10, notes.find('\n', at) - at - 10);
}

struct SModuleLine {
  uint64_t start = 0, end = 0, bias = 0;
  std::string buildId, path;
};

SModuleLine ParseModule(const std::string& value) {
  SModuleLine module;
  std::istringstream fields(value);
  std::string start, end, bias;
  fields >> start >> end >> bias >> module.buildId;
  // The path comes last and is read to the end of the line, so spaces in it survive; std::ws skips
  // the blank before it.
  std::getline(fields >> std::ws, module.path);
  module.start = std::stoull(start, nullptr, 16);
  module.end = std::stoull(end, nullptr, 16);
  module.bias = std::stoull(bias, nullptr, 16);
  return module;
}

// Every frame's function as eu-addr2line names it, from the file whose
// build-id matches the report's.
std::string ResolveFrames(const std::vector<SCrashReportLine>& report, std::string& problems) {
  // Modules are gathered in a pass of their own because the report lists them after the frames
  // that need them.
  std::vector<SModuleLine> modules;
  for (const auto& line : report) {
    if (line.key == "module") modules.push_back(ParseModule(line.value));
  }
  std::string functions;
  int index = 0;
  for (const auto& line : report) {
    if (line.key != "frame") continue;
    // A caller's frame holds the return address: its call is the byte before.
    const uint64_t pc = std::stoull(line.value, nullptr, 16) - (index++ == 0 ? 0 : 1);
    for (const SModuleLine& module : modules) {
      if (pc < module.start || pc >= module.end) continue;
      // An address looked up in a different build of the file would give plausible but wrong
      // names, so a mismatch is recorded and the frame dropped.
      if (module.buildId == "-" || BuildIdOnDisk(module.path) != module.buildId) {
        problems += "no matching build-id for " + module.path + "; ";
        break;
      }
      char address[32];
      // For example, pc 0x555555555234 with bias 0x555555554000 gives 0x1234, the address
      // eu-addr2line looks up in the file.
      std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(pc - module.bias));
      functions += Run("eu-addr2line -f -C -e '" + module.path + "' " + address + " 2>&1");
      break;
    }
  }
  return functions;
}

std::string FindReport(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("crash-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
      return entry.path().string();
    }
  }
  return "";
}

class CrashHandlerCase : public ::testing::TestWithParam<SCrashCase> {};

TEST_P(CrashHandlerCase, WritesAReportThatNamesTheCrashingFunctionAndStartsTheHelper) {
  const SCrashCase& row = GetParam();
  CTestTempFolder temp;
  const std::string folder = temp.Path() + "/crashes";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The helper copies the report it was given beside it.
    CCrashHandler handler({folder, {"/bin/sh", "-c", "cp \"$1\" \"$1.seen\"", "sh", ""}});
    // Exit code 3 means that nothing was installed, 4 below that the crash did not end the child.
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    if (!handler.IsInstalled()) ::_exit(3);
    Crash(row.function, folder);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), row.signal);

  const std::string path = FindReport(folder);
  ASSERT_FALSE(path.empty());
  // The helper can outlive the child, so waitpid says nothing about it. The path reaches it as $1:
  // "sh" fills $0, and the path takes the place of the final empty argument.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(path + ".seen"); }, std::chrono::seconds(30)));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  EXPECT_LE(text.size(), kMaxReportSize);
  const auto report = ParseCrashReport(text);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0].key, "crash report");
  EXPECT_EQ(report[1].key, "reason");
  EXPECT_EQ(report[1].value, row.reason);
  std::string pid;
  for (const auto& line : report) {
    if (line.key == "pid") pid = line.value;
  }
  EXPECT_EQ(pid, std::to_string(child));
  // Nothing half-written is left behind.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // A leftover temporary file weighs 100, so the total cannot match: with the report and its
    // copy it would be 102 instead of 2.
    files += entry.path().filename().string().rfind(".writing-", 0) == 0 ? 100 : 1;
  }
  // The report and its ".seen" copy; the bus-error case adds the file "empty" that it mapped.
  EXPECT_EQ(files, row.signal == SIGBUS ? 3u : 2u);

  std::string problems;
  const std::string functions = ResolveFrames(report, problems);
  EXPECT_EQ(problems, "");
  EXPECT_NE(functions.find(row.function), std::string::npos) << functions << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    EachWayToCrash, CrashHandlerCase,
    ::testing::Values(SCrashCase{"CrashByNullWrite", SIGSEGV, "signal 11 SIGSEGV"},
                      SCrashCase{"CrashByBusError", SIGBUS, "signal 7 SIGBUS"},
                      SCrashCase{"CrashByIllegalInstruction", SIGILL, "signal 4 SIGILL"},
                      SCrashCase{"CrashByDivisionByZero", SIGFPE, "signal 8 SIGFPE"},
                      SCrashCase{"CrashByAbort", SIGABRT, "signal 6 SIGABRT"},
                      SCrashCase{"CrashByUncaughtException", SIGABRT, "uncaught exception"}),
    [](const ::testing::TestParamInfo<SCrashCase>& info) { return std::string(info.param.function); });

// No helper is given, so the report must be the folder's only file. Header lines and files are
// both counted, because a second report could follow in the same file or stand beside it.
TEST(CrashHandler, AnUncaughtExceptionNamesItsTypeAndTextOnce) {
  CTestTempFolder temp;
  const std::string folder = temp.Path() + "/crashes";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CCrashHandler handler({folder, {}});
    UncaughtOnAThreadOfItsOwn();
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(FindReport(folder), text));
  const auto report = ParseCrashReport(text);
  std::string exception, what;
  int reports = 0;
  for (const auto& line : report) {
    if (line.key == "exception") exception = line.value;
    if (line.key == "what") what = line.value;
    if (line.key == "crash report") ++reports;
  }
  EXPECT_EQ(exception, "std::runtime_error");
  EXPECT_EQ(what, "nobody catches this");
  // The abort that ends it writes no second report.
  EXPECT_EQ(reports, 1);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(CrashHandler, ASignalSentFromOutsideIsReportedAndEndsTheProcess) {
  CTestTempFolder temp;
  const std::string folder = temp.Path() + "/crashes";
  // The child sends a byte once its handler is in place; a signal sent earlier would meet the
  // default action and leave no report.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CCrashHandler handler({folder, {}});
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(::kill(child, SIGSEGV), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // No faulting instruction would raise the signal again after the handler returned, so this shows
  // that the process is ended by it all the same.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(FindReport(folder), text));
  const auto report = ParseCrashReport(text);
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report[1].value, "signal 11 SIGSEGV");
  EXPECT_EQ(report[2].key, "code");
  EXPECT_EQ(report[2].value, "0");  // sent by a process (SI_USER)
}

}  // namespace
}  // namespace Zorv::Platform
