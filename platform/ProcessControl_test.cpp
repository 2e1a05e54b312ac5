/*
 * Tries the starting and ending of programs on real processes: a shell script, a fork of the test
 * program and /bin/sleep. A detached program is no child that could be waited for, so the script
 * leaves its session and arguments in a file that the test polls for. The forked child is first
 * spared, then killed and reaped, because its id only becomes free once it has been reaped.
 */
#include "platform/ProcessControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

// Polls every 10 ms for up to 20 seconds. A file counts only when it ends in a line feed, so an
// empty or half-written one is read again.
bool WaitForFile(const std::string& path, std::string& contents) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadWholeFile(path, contents) && !contents.empty() && contents.back() == '\n') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. A killed child
// that was not yet reaped still counts as alive.
bool Alive(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(ProcessControl, StartsAProgramOnItsOwnWithItsArgumentsAsGiven) {
  CTestTempFolder folder;
  const std::string script = folder / "record.sh";
  // The script writes to "$out.tmp" and then renames it, so the awaited name appears with its
  // whole contents. The brackets around each argument make the empty one visible as "<>".
  ASSERT_TRUE(WriteFileAtomically(script,
                                  "#!/bin/sh\n"
                                  "out=\"$1\"; shift\n"
                                  "{ ps -o sid= -p $$; for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo; } > \"$out.tmp\"\n"
                                  "mv \"$out.tmp\" \"$out\"\n",
                                  0700));
  uint32_t pid = 0;
  ASSERT_TRUE(StartDetached(script, {folder / "out", "-a", "b c", "$(id);|&", ""}, &pid)) << GetLastError();
  EXPECT_NE(pid, 0u);
  std::string contents;
  ASSERT_TRUE(WaitForFile(folder / "out", contents));
  // Its own session, and every argument one argument, unread by a shell.
  const std::string session = contents.substr(0, contents.find('\n'));
  EXPECT_NE(std::stoul(session), static_cast<unsigned long>(::getsid(0)));
  EXPECT_NE(contents.find("<-a><b c><$(id);|&><>"), std::string::npos) << contents;

  SetLastError(kErrorSuccess);
  EXPECT_FALSE(StartDetached(folder / "missing", {}));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(ProcessControl, EndsOnlyTheProcessThatIsTheOne) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) ::pause();
  }
  const uint32_t pid = static_cast<uint32_t>(child);
  // The child runs this very program (it is a fork of it).
  EXPECT_TRUE(RunsThisProgram(pid));
  // 1u << 30 is 1073741824, above the highest process id Linux gives out (4194304), so no process
  // can have it.
  EXPECT_FALSE(RunsThisProgram(1u << 30));

  bool asked = false;
  EXPECT_FALSE(TerminateProcessIf(pid, [&](uint32_t p) {
    asked = p == pid;
    return false;
  }));
  EXPECT_TRUE(asked);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(Alive(pid));

  EXPECT_TRUE(TerminateProcessIf(pid, [](uint32_t p) { return RunsThisProgram(p); }));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // Gone: nothing is asked and nothing is ended.
  asked = false;
  EXPECT_FALSE(TerminateProcessIf(pid, [&](uint32_t) { return asked = true; }));
  EXPECT_FALSE(asked);
  // To kill(), 0 means the caller's whole process group, so id 0 has to be refused even when the
  // answer is yes.
  EXPECT_FALSE(TerminateProcessIf(0, [](uint32_t) { return true; }));
}

TEST(ProcessControl, AnotherProgramIsNotThisOne) {
  uint32_t pid = 0;
  ASSERT_TRUE(StartDetached("/bin/sleep", {"30"}, &pid));
  // StartDetached returns once the program runs: the process is sleep now.
  EXPECT_FALSE(RunsThisProgram(pid));
  EXPECT_FALSE(TerminateProcessIf(pid, [](uint32_t p) { return RunsThisProgram(p); }));
  EXPECT_TRUE(Alive(pid));
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace
}  // namespace Zorv::Platform
