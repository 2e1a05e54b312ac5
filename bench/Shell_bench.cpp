// The client program as a user meets it, on Qt's offscreen platform:
//   BM_StartToRunning   from the program's start to the main window made
//                       and the logon started ("running"); the counter
//                       exit_ms is the time from the desktop session's end
//                       (SIGTERM) to the process's end, through the whole
//                       exit sequence (its one logoff tick of 1 s included)
//   BM_HandOver         from a second start with a "callto:" link to the
//                       running client's receipt of the number; the counter
//                       second_ms is the second start's whole life
//   BM_StartToLoggedOn  from the program's start to its main window logged
//                       on to the service's stand-in program
//                       (plovik-connserver on loopback, named by the
//                       engine's settings); the counter painted_ms is the
//                       time to the main window's first paint, painted_cpu_ms
//                       the processor time the program had used when the
//                       paint was seen (/proc/<pid>/stat, in steps of the
//                       clock tick), which a busy machine disturbs less
// Each start gets user folders of its own; the program must end with
// status 0 (it fails on any thread left running). ZORV_PLOVIK_PROGRAM in
// the environment names another build of the program, so that runs of two
// builds can be interleaved on the same machine load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Program() {
  const char* other = std::getenv("ZORV_PLOVIK_PROGRAM");
  return other != nullptr && *other != '\0' ? other : ZORV_PLOVIK_PROGRAM;
}

// One plovik process with its standard output on a pipe.
class CProgram {
 public:
  bool Start(const std::vector<std::string>& arguments, const std::string& folder) {
    return StartProgram(Program(), arguments, folder);
  }
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& each : all) argv.push_back(each.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"XDG_RUNTIME_DIR=" + folder, "XDG_STATE_HOME=" + folder + "/state",
                                          "XDG_DATA_HOME=" + folder + "/data",
                                          "XDG_CONFIG_HOME=" + folder + "/config", "HOME=" + folder,
                                          "QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry; ++entry) {
      const std::string inherited = *entry;
      const std::string name = inherited.substr(0, inherited.find('=') + 1);
      bool replaced = false;
      for (const std::string& own : variables) replaced = replaced || own.rfind(name, 0) == 0;
      if (!replaced) variables.push_back(inherited);
    }
    std::vector<char*> envp;
    for (std::string& each : variables) envp.push_back(each.data());
    envp.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
    return error == 0;
  }
  // Reads lines until one starts with `prefix` (kept in `line`); false at
  // the end or after 30 s.
  bool WaitForLine(const std::string& prefix, std::string* found = nullptr) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      const size_t lineEnd = buffer_.find('\n');
      if (lineEnd != std::string::npos) {
        const std::string line = buffer_.substr(0, lineEnd);
        buffer_.erase(0, lineEnd + 1);
        if (line.rfind(prefix, 0) == 0) {
          if (found != nullptr) *found = line;
          return true;
        }
        continue;
      }
      pollfd wait{output_, POLLIN, 0};
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0 || ::poll(&wait, 1, left) <= 0) return false;
      char chunk[4096];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }
  // The processor time the process has used so far (all its threads, the
  // ended ones too), in milliseconds; 0 when it cannot be read.
  double ProcessorMs() const {
    std::string stat;
    if (FILE* file = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r"); file != nullptr) {
      char chunk[1024];
      const size_t got = std::fread(chunk, 1, sizeof chunk, file);
      stat.assign(chunk, got);
      std::fclose(file);
    }
    // The fields after the name, which may hold blanks and brackets.
    const size_t nameEnd = stat.rfind(')');
    unsigned long user = 0, system = 0;
    if (nameEnd == std::string::npos ||
        std::sscanf(stat.c_str() + nameEnd + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2) {
      return 0;
    }
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
};

std::string NewFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "plovik-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void BM_StartToRunning(benchmark::State& state) {
  double exitMs = 0;
  for (auto _ : state) {
    const std::string folder = NewFolder();
    CProgram program;
    const auto start = Clock::now();
    if (!program.Start({"-nosplash"}, folder) || !program.WaitForLine("running ")) {
      state.SkipWithError("the program did not start");
      break;
    }
    state.SetIterationTime(MsSince(start) / 1000.0);
    const auto end = Clock::now();
    program.Signal(SIGTERM);
    const int status = program.Wait();
    exitMs += MsSince(end);
    std::filesystem::remove_all(folder);
    if (status != 0) {
      state.SkipWithError("the program did not end cleanly");
      break;
    }
  }
  state.counters["exit_ms"] = benchmark::Counter(exitMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HandOver(benchmark::State& state) {
  const std::string folder = NewFolder();
  CProgram first;
  if (!first.Start({"-nosplash"}, folder) || !first.WaitForLine("running ")) {
    state.SkipWithError("the first client did not start");
    return;
  }
  double secondMs = 0;
  int number = 100;
  for (auto _ : state) {
    const std::string text = std::to_string(++number);
    CProgram second;
    const auto start = Clock::now();
    if (!second.Start({"-callto:callto://" + text}, folder) || !first.WaitForLine("handover number " + text)) {
      state.SkipWithError("the hand-over did not arrive");
      break;
    }
    state.SetIterationTime(MsSince(start) / 1000.0);
    if (second.Wait() != 0) {
      state.SkipWithError("the second start did not end cleanly");
      break;
    }
    secondMs += MsSince(start);
  }
  state.counters["second_ms"] = benchmark::Counter(secondMs, benchmark::Counter::kAvgIterations);
  first.Signal(SIGTERM);
  first.Wait();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HandOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The engine's settings naming the service, as the registry file holds them.
bool WriteServiceSettings(const std::string& folder, const std::string& address, unsigned udpPort,
                          unsigned tcpPort) {
  const std::filesystem::path config = std::filesystem::path(folder) / "config/Plovik";
  std::error_code error;
  std::filesystem::create_directories(config, error);
  if (error) return false;
  char ports[128];
  std::snprintf(ports, sizeof ports, "\"ConnectionServerUdpPort\"=dword:%08x\n\"ConnectionServerTcpPort\"=dword:%08x\n",
                udpPort, tcpPort);
  const std::string text = "ZorvRegistry 1\n[]\n[Software]\n[Software\\Zorv]\n[Software\\Zorv\\Ng]\n"
                           "[Software\\Zorv\\Ng\\Configuration]\n[Software\\Zorv\\Ng\\Configuration\\system]\n"
                           "[Software\\Zorv\\Ng\\Configuration\\system\\Engine]\n"
                           "\"ConnectionServerAddress\"=sz:\"" + address + "%00\"\n" + ports + "#end\n";
  FILE* file = std::fopen((config / "CurrentUser.reg").c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

void BM_StartToLoggedOn(benchmark::State& state) {
  const std::string serviceFolder = NewFolder();
  {
    FILE* accounts = std::fopen((serviceFolder + "/accounts.txt").c_str(), "w");
    if (accounts == nullptr) return state.SkipWithError("no accounts file");
    std::fputs("[account]\nuser=anna\npassword=s3cret\ndisplay=Anna Berg\ncontact=bert,1,0,Bert\n", accounts);
    std::fclose(accounts);
  }
  // An address of its own on loopback: the stand-in also listens on its port 443.
  const std::string address = "127." + std::to_string(1 + ::getpid() % 200) + "." + std::to_string(::getpid() / 200 % 250) + ".7";
  CProgram service;
  std::string ready;
  unsigned udpPort = 0, tcpPort = 0;
  if (!service.StartProgram(ZORV_CONNSERVER_PROGRAM, {"--accounts", serviceFolder + "/accounts.txt", address, "0", "0"},
                            serviceFolder) ||
      !service.WaitForLine("Connection-server stand-in", &ready) ||
      std::sscanf(ready.c_str(), "Connection-server stand-in on %*s UDP %u, TCP %u", &udpPort, &tcpPort) != 2) {
    state.SkipWithError("the service's stand-in did not start");
    return;
  }
  double paintedMs = 0, paintedCpuMs = 0;
  for (auto _ : state) {
    const std::string folder = NewFolder();
    if (!WriteServiceSettings(folder, address, udpPort, tcpPort)) {
      state.SkipWithError("the settings could not be written");
      break;
    }
    CProgram program;
    const auto start = Clock::now();
    if (!program.Start({"-nosplash", "-Username:anna", "-Password:s3cret"}, folder) ||
        !program.WaitForLine("painted")) {
      state.SkipWithError("the main window was not painted");
      break;
    }
    paintedMs += MsSince(start);
    paintedCpuMs += program.ProcessorMs();
    if (!program.WaitForLine("logged on")) {
      state.SkipWithError("the program did not log on");
      break;
    }
    state.SetIterationTime(MsSince(start) / 1000.0);
    program.Signal(SIGTERM);
    const int status = program.Wait();
    std::filesystem::remove_all(folder);
    if (status != 0) {
      state.SkipWithError("the program did not end cleanly");
      break;
    }
  }
  state.counters["painted_ms"] = benchmark::Counter(paintedMs, benchmark::Counter::kAvgIterations);
  state.counters["painted_cpu_ms"] = benchmark::Counter(paintedCpuMs, benchmark::Counter::kAvgIterations);
  service.Signal(SIGTERM);
  service.Wait();
  std::filesystem::remove_all(serviceFolder);
}
BENCHMARK(BM_StartToLoggedOn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
