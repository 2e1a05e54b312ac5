// Download throughput of a 50 MB file from a loopback nginx, fetched by curl
// through the local HTTP proxy with its tunnel over a real VTP link to the
// proxy stand-in, through the local proxy with direct loopback tunnels (its
// own cost without VTP), and through tinyproxy, in one run. Each iteration is one
// whole download; bytes per second are the figure to compare.
// The Slow benchmarks fetch the same file with curl limited to 1 MB/s, as a
// slow browser reads: their counters are the proxy process's peak resident
// memory above what it held before the download (sampled every 20 ms; for
// the local proxy the process also holds the stand-in and the VTP link), and
// for the local proxy the most bytes that waited for the browser.
//
// The peers (nginx, tinyproxy) and their folder (with the 50 MB file) go
// when the program ends, on every path: the peers are owned by main and
// stopped when the benchmarks are over or as soon as setting them up failed;
// a fatal signal, std::terminate or an exit from elsewhere kills them by pid
// and removes the folder before the program ends. Every temporary folder of
// the run (also those of the VTP stand-in's certificates) lives in one
// folder of the run's own, given to the whole program as TMPDIR, and that
// is the folder removed.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"
#include "vtp/localproxy/DirectTunnelTestSupport.h"
#include "vtp/localproxy/HttpProxyServer.h"
#include "vtp/localproxy/VtpTunnelTestSupport.h"

namespace {

using Zorv::TestPeers::CPeerProcess;
using Zorv::TestPeers::FindProgram;
using Zorv::TestPeers::FreeTcpPort;
using Zorv::TestPeers::PickLoopbackAddress;
using Vtp::InternetExplorerProxy::HttpProxy::CHttpProxyServer;

constexpr size_t kFileBytes = 50 * 1024 * 1024;

// What must go whatever way the program ends: the peers' process ids and
// the run's folder. Written before the signal handlers can need it; read by them
// with async-signal-safe calls only.
struct SLeftovers {
  std::atomic<pid_t> pids[2] = {-1, -1};
  char folder[PATH_MAX] = {};
  std::atomic<bool> armed{false};
};
SLeftovers gLeftovers;

// Kills the recorded peers (SIGKILL, then reaps them) and removes the
// folder with rm, which a signal handler may start (fork and execve are
// async-signal-safe; std::filesystem is not).
void RemoveLeftovers() {
  if (!gLeftovers.armed.exchange(false)) return;
  for (auto& pid : gLeftovers.pids) {
    const pid_t p = pid.exchange(-1);
    if (p > 0) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  if (gLeftovers.folder[0] == '/') {
    const pid_t rm = ::fork();
    if (rm == 0) {
      char* const argv[] = {const_cast<char*>("rm"), const_cast<char*>("-rf"), const_cast<char*>("--"),
                            gLeftovers.folder, nullptr};
      ::execv("/bin/rm", argv);
      ::_exit(127);
    }
    if (rm > 0) ::waitpid(rm, nullptr, 0);
  }
}

void OnFatalSignal(int signal) {
  RemoveLeftovers();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Makes the run's folder, points TMPDIR at it and arms the exit paths that
// skip the destructors; false when the folder cannot be made.
bool InstallLeftoverRemoval() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorv-bench-localproxy-XXXXXX";
  if (pattern.size() >= sizeof gLeftovers.folder || !::mkdtemp(pattern.data())) return false;
  std::strcpy(gLeftovers.folder, pattern.c_str());
  ::setenv("TMPDIR", pattern.c_str(), 1);
  gLeftovers.armed = true;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction action = {};
    action.sa_handler = OnFatalSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  std::atexit(RemoveLeftovers);
  std::set_terminate([] {
    RemoveLeftovers();
    std::abort();
  });
  return true;
}

// nginx serving one 50 MB file, and both proxies, made once for the run.
// The destructor stops the peers (SIGTERM, SIGKILL after two seconds) and
// removes the folder.
struct SPeers {
  SPeers() {
    if (folder.Path().empty()) {
      error = "no temporary folder";
      return;
    }
    const std::string www = folder.Path() + "/www";
    Zorv::Platform::CreateFolders(www);
    {
      std::ofstream file(www + "/file.bin", std::ios::binary);
      std::string block(1024 * 1024, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
      for (size_t written = 0; written < kFileBytes; written += block.size()) file << block;
    }
    const std::string address = PickLoopbackAddress();
    const uint16_t port = FreeTcpPort(address);
    const std::string f = folder.Path();
    const std::string conf = Zorv::Platform::Format(
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
        "events { worker_connections 64; }\nhttp {\n  access_log off;\n  client_body_temp_path %s/body;\n"
        "  proxy_temp_path %s/proxy;\n  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n"
        "  scgi_temp_path %s/scgi;\n  server {\n    listen %s:%u;\n    root %s;\n  }\n}\n",
        f.c_str(), f.c_str(), f.c_str(), f.c_str(), f.c_str(), f.c_str(), f.c_str(), address.c_str(), port,
        www.c_str());
    Zorv::Platform::WriteFileAtomically(f + "/nginx.conf", conf);
    if (!nginx.Start({FindProgram("nginx"), "-e", f + "/error.log", "-p", f, "-c", f + "/nginx.conf"}, f) ||
        !nginx.WaitForTcp(address, port)) {
      error = "nginx did not start";
      return;
    }
    gLeftovers.pids[0] = nginx.Pid();
    url = "http://" + address + ":" + std::to_string(port) + "/file.bin";

    tinyproxyAddress = PickLoopbackAddress();
    tinyproxyPort = FreeTcpPort(tinyproxyAddress);
    if (!Zorv::TestPeers::StartTinyproxy(tinyproxy, f, tinyproxyAddress, tinyproxyPort)) {
      error = "tinyproxy did not start";
      return;
    }
    gLeftovers.pids[1] = tinyproxy.Pid();
    if (!stack.Start(error)) return;
    localAddress = PickLoopbackAddress();
    localPort = FreeTcpPort(localAddress);
    local.SetListenAddress(localAddress);
    if (!local.Init(Zorv::Ng::FrameworkLock(), &stack.tunnels) || !local.Listen(localPort)) {
      error = "the local proxy did not start";
      return;
    }
    directAddress = PickLoopbackAddress();
    directPort = FreeTcpPort(directAddress);
    direct.SetListenAddress(directAddress);
    if (!directTunnels.ok || !direct.Init(Zorv::Ng::FrameworkLock(), &directTunnels) || !direct.Listen(directPort)) {
      error = "the local proxy with direct tunnels did not start";
      return;
    }
    ok = true;
  }

  // One download through the proxy at address:port; false when it failed
  // or came short.
  bool Download(const std::string& address, uint16_t port, const std::string& rateLimit = "") {
    std::string printed;
    std::vector<std::string> argv = {FindProgram("curl"), "-sS", "--max-time", "300", "-x",
                                     "http://" + address + ":" + std::to_string(port), "-o", "/dev/null", "-w",
                                     "%{size_download}"};
    if (!rateLimit.empty()) argv.insert(argv.end(), {"--limit-rate", rateLimit});
    argv.push_back(url);
    const int status = Zorv::TestPeers::RunCommand(argv, &printed, folder.Path());
    return status == 0 && printed == std::to_string(kFileBytes);
  }

  ~SPeers() {
    direct.CloseAll();
    direct.Shutdown();
    local.CloseAll();
    local.Shutdown();
    nginx.Stop();
    tinyproxy.Stop();
    // The destructors did the work; nothing is left for the exit paths.
    gLeftovers.pids[0] = -1;
    gLeftovers.pids[1] = -1;
  }

  Zorv::Platform::CTestTempFolder folder;
  CPeerProcess nginx, tinyproxy;
  std::string url, tinyproxyAddress, localAddress, error;
  uint16_t tinyproxyPort = 0, localPort = 0;
  Vtp::InternetExplorerProxy::HttpProxy::Testing::CVtpTunnelStack stack;
  CHttpProxyServer local;
  Vtp::InternetExplorerProxy::HttpProxy::Testing::CDirectTcpTunnels directTunnels{Zorv::Ng::FrameworkLock()};
  CHttpProxyServer direct;
  std::string directAddress;
  uint16_t directPort = 0;
  bool ok = false;
};

// The peers of the run, made on first use and owned by main; when setting
// them up fails they are stopped at once and the error kept.
std::unique_ptr<SPeers> gPeers;
std::string gPeersError;

SPeers* Peers() {
  if (!gPeers && gPeersError.empty()) {
    gPeers = std::make_unique<SPeers>();
    if (!gPeers->ok) {
      gPeersError = gPeers->error.empty() ? "the peers did not start" : gPeers->error;
      gPeers.reset();
    }
  }
  return gPeers.get();
}

// Resident memory of a process in bytes (VmRSS), 0 when unknown.
size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return static_cast<size_t>(std::stoull(line.substr(6))) * 1024;
  }
  return 0;
}

// The highest resident memory of `pid` above its level at the start, while
// it is measured.
class CPeakResident {
 public:
  explicit CPeakResident(pid_t pid) : pid_(pid), base_(ResidentBytes(pid)), thread_([this] { Sample(); }) {}
  ~CPeakResident() { Stop(); }
  size_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_ > base_ ? peak_ - base_ : 0;
  }

 private:
  void Sample() {
    while (!stop_) {
      peak_ = std::max(peak_, ResidentBytes(pid_));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a sampling period, not a wait
    }
  }
  const pid_t pid_;
  const size_t base_;
  size_t peak_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// CPU seconds (user and system) a process has used so far: this process
// through getrusage, another through /proc/<pid>/stat.
struct SCpu {
  double user = 0, system = 0;
};
SCpu CpuOf(pid_t pid) {
  SCpu cpu;
  if (pid == ::getpid()) {
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    cpu.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    cpu.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    return cpu;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');  // the command name may hold spaces
  if (end == std::string::npos) return cpu;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = end + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // Fields from the state on: utime is the 12th, stime the 13th (0-based 11, 12).
  if (fields.size() < 13) return cpu;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  cpu.user = std::stod(fields[11]) / tick;
  cpu.system = std::stod(fields[12]) / tick;
  return cpu;
}

enum class EProxy { kLocalOverVtp, kLocalDirect, kTinyproxy };

void Run(benchmark::State& state, EProxy which) {
  SPeers* found = Peers();
  if (!found) {
    state.SkipWithError(gPeersError.c_str());
    return;
  }
  SPeers& peers = *found;
  // The proxy's CPU: for the local proxy this process (which also holds
  // the stand-in and both ends of the VTP link), for tinyproxy its process.
  const pid_t proxy = which == EProxy::kTinyproxy ? peers.tinyproxy.Pid() : ::getpid();
  const SCpu before = CpuOf(proxy);
  for (auto _ : state) {
    const bool done = which == EProxy::kLocalOverVtp ? peers.Download(peers.localAddress, peers.localPort)
                      : which == EProxy::kLocalDirect
                          ? peers.Download(peers.directAddress, peers.directPort)
                          : peers.Download(peers.tinyproxyAddress, peers.tinyproxyPort);
    if (!done) {
      state.SkipWithError("the download failed");
      return;
    }
  }
  const SCpu after = CpuOf(proxy);
  const double megabytes = static_cast<double>(state.iterations() * kFileBytes) / 1e6;
  state.counters["cpu_ms_per_MB"] = (after.user + after.system - before.user - before.system) * 1e3 / megabytes;
  state.counters["sys_ms_per_MB"] = (after.system - before.system) * 1e3 / megabytes;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// One download at 1 MB/s per iteration; the counters in MB.
void RunSlow(benchmark::State& state, bool viaLocal) {
  SPeers* found = Peers();
  if (!found) {
    state.SkipWithError(gPeersError.c_str());
    return;
  }
  SPeers& peers = *found;
  double peakMb = 0;
  for (auto _ : state) {
    CPeakResident resident(viaLocal ? ::getpid() : peers.tinyproxy.Pid());
    const bool done = viaLocal ? peers.Download(peers.localAddress, peers.localPort, "1M")
                               : peers.Download(peers.tinyproxyAddress, peers.tinyproxyPort, "1M");
    peakMb = std::max(peakMb, static_cast<double>(resident.Stop()) / (1024 * 1024));
    if (!done) {
      state.SkipWithError("the download failed");
      return;
    }
  }
  state.counters["peak_rss_growth_MB"] = peakMb;
  if (viaLocal) {
    state.counters["peak_queued_for_browser_MB"] =
        static_cast<double>(peers.local.PeakQueuedForBrowser()) / (1024 * 1024);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_DownloadThroughLocalProxyOverVtp(benchmark::State& state) { Run(state, EProxy::kLocalOverVtp); }
void BM_DownloadThroughLocalProxyDirect(benchmark::State& state) { Run(state, EProxy::kLocalDirect); }
void BM_DownloadThroughTinyproxy(benchmark::State& state) { Run(state, EProxy::kTinyproxy); }
void BM_SlowReaderThroughLocalProxyOverVtp(benchmark::State& state) { RunSlow(state, true); }
void BM_SlowReaderThroughTinyproxy(benchmark::State& state) { RunSlow(state, false); }

BENCHMARK(BM_DownloadThroughLocalProxyOverVtp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadThroughLocalProxyDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadThroughTinyproxy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SlowReaderThroughLocalProxyOverVtp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SlowReaderThroughTinyproxy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!InstallLeftoverRemoval()) {
    std::fprintf(stderr, "bench_localproxy: cannot make a temporary folder\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;  // the run's folder goes at exit
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gPeers.reset();
  RemoveLeftovers();
  return 0;
}
