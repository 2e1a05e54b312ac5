// A configuration change pushed into the management network, to 1,000
// subscribers spread over 10 node processes on loopback: the time from the
// change's write at the root until the last subscriber has it. Against the
// anchor a careful user would write for the same fan-out without the
// framework: one TCP connection from the sender to each process, a
// length-prefixed text per change, a reader thread per process that calls
// its 100 callbacks.
//
//   bench_managementpush [rounds per run, default 20]
//
// The root of the management network is a process of its own (this program
// with -root:<address>), so is each node (-node:<address>:<instance>) and
// each anchor process (-anchor:<port>); the driver is the management tool
// that writes the change to the root (port 20690). Each node prints the
// monotonic time at which its 100th subscriber heard round r; the round's
// figure is the latest of the ten minus the time of the write. Five runs of
// each side, interleaved; each run's figure is the median of its rounds.
// The figures: median of the five runs [lowest..highest], and the load.
//
// Then the restart: the root is ended right after it was sent a batch of
// 100 changes (one value per subscriber of each node) and started again
// with the values the batch set; the nodes reconnect (10 s) and every
// subscriber must have its value: nothing lost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <csignal>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/management/ConfigurationServerConnection.h"
#include "framework/management/ManagementRootTestSupport.h"
#include "framework/management/NetworkStorage.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace {

using namespace Zorv::Ng;
using namespace Zorv::Ng::Configuration;
namespace TestPeers = Zorv::TestPeers;

constexpr int kProcesses = 10;
// Counted per process: 10 processes times 100 give the 1,000 subscribers of the report. The value
// names "s0" to "s99" and the count that completes a round or a batch depend on it too.
constexpr int kSubscribers = 100;
constexpr int kRuns = 5;
constexpr const char* kKey = "\\applications\\bench";

// The monotonic clock has one origin for all processes of a machine, so a time printed by a node
// or an anchor can be compared with the t0 the driver took. Steps of the wall clock do not disturb
// it.
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Takes the first field, the one-minute average. The result stays 0 when the file cannot be read.
double Load() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// The flush matters: into a pipe, stdout is buffered in blocks, and the driver waits for these
// lines while the process keeps running.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// ---- a node: 100 subscribers of the value "v" (rounds) and one value each ("s<i>", the restart's batch)

class CSubscriber final : public IPushService {
 public:
  // `heard` and `round` belong to RunNode and are shared by all subscribers of the process; only
  // `index_` and `batchValue` are a subscriber's own.
  CSubscriber(int index, std::atomic<int>* heard, int* round) : index_(index), heard_(heard), round_(round) {}
  void OnValueChanged(uintptr_t, const std::string&, const std::string& valueName, const CConfigurationValue& value,
                      bool deleted) override {
    if (deleted || value.GetType() != CConfigurationValue::kTypeInt) return;
    if (valueName == "v") {
      // Under the framework lock: the count of this round.
      if (value.GetInt() != *round_) {
        *round_ = value.GetInt();
        // The first subscriber to hear a new number opens the round for all of them: it clears the
        // count, and its own call is then counted as 1. A repeat of the current number clears
        // nothing, so the count runs on past 100 and no second line is printed for that round.
        heard_->store(0);
      }
      // fetch_add returns the count before this call, so only the call that finds 99 prints. The
      // time is thus that of the last subscriber of the process.
      if (heard_->fetch_add(1) + 1 == kSubscribers) Say("round " + std::to_string(*round_) + " " + std::to_string(NowNs()));
    } else if (valueName == "s" + std::to_string(index_)) {
      batchValue = value.GetInt();
    }
  }
  void OnChangesComplete(uintptr_t) override {}
  int batchValue = -1;  // guarded by the framework lock

 private:
  const int index_;
  std::atomic<int>* heard_;
  int* round_;
};

// Builds the client side of the network from the bottom up, registers the subscribers and only
// then starts the connection, so they are in place when the first values arrive. Returns 1 when a
// step of the start fails; after "ready" it never returns and runs until the process is ended from
// outside.
int RunNode(const std::string& upstream, int instance) {
  CFrameworkThreadPool::GetInstance().Init();
  CFrameworkThreadPool pool;
  Timers::CTimers timers(nullptr, &pool);
  TimersV2::_Private::TimersImplementation timersV2(nullptr, &pool);
  if (!timers.Start() || !timersV2.Init()) return 1;
  Connections::CAsyncTcp64 engine;
  engine.SetTimers(&timersV2);
  if (!engine.Init(FrameworkLock(), 0, 2, false, false)) return 1;
  CConfigurationStore store;
  store.SetRegistryKey(Zorv::Platform::kRegCurrentUser, "");
  store.SetMachineBasePath("pc", "bench", std::to_string(instance));
  CPushService push(&store);
  push.SetConfigurationKind(0);
  CNetworkStorage storage(&store, &timers);
  Fcr::CFcrMessageConnection status;
  CConfigurationServerConnection::SSettings settings;
  // All nodes share "pc" and "bench"; the instance number alone tells them apart, here as in the
  // store's base path.
  settings.identity = {0, "pc", "bench", std::to_string(instance), "1.0"};
  settings.listen = false;
  settings.serverAddress = upstream;
  CConfigurationServerConnection connection(settings, {{&store, &push, &storage, &timersV2}, &engine, &timers, &status});
  std::atomic<int> heard{0};
  int round = -1;
  std::vector<std::unique_ptr<CSubscriber>> subscribers;
  {
    // Held for the registrations only. The block must end before the wait for the initial
    // configuration, because the subscribers are called under this same lock.
    CFrameworkLock lock;
    push.SetManagementRegistrations(&connection.Handler());
    for (int i = 0; i < kSubscribers; ++i) {
      subscribers.push_back(std::make_unique<CSubscriber>(i, &heard, &round));
      // Every subscriber registers on the same key and picks its "s<i>" by name in OnValueChanged.
      // Its address serves as the registration's identifier as well; it stays valid while the
      // vector grows because the vector holds pointers, not the objects.
      push.RegisterAtBase(kKey, "", subscribers.back().get(), reinterpret_cast<uintptr_t>(subscribers.back().get()));
    }
  }
  if (!connection.Start() || !connection.WaitForInitialConfiguration(60000)) return 1;
  Say("ready");
  // Reports the batch values on request (a file named in the folder).
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The path is relative: the driver starts each node in its temporary folder and puts the
    // request file there.
    if (std::ifstream("report-" + std::to_string(instance)).good()) {
      int have = 0;
      {
        CFrameworkLock lock;
        // Each comparison adds 0 or 1. 777 is the number the driver's batch sets; the root starts
        // with 0 for these values, so a match can only come from the batch or from the restarted
        // root.
        for (const auto& subscriber : subscribers) have += subscriber->batchValue == 777;
      }
      Say("batch " + std::to_string(have));
      // Removing the file ends the request; otherwise the node would answer again on every turn of
      // the loop.
      std::remove(("report-" + std::to_string(instance)).c_str());
    }
  }
}

// ---- the anchor's process: a reader thread and 100 callbacks

int RunAnchor(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // All 100 callbacks stand under the one key "\applications\bench|v", hence a multimap;
  // equal_range below yields the whole group.
  std::multimap<std::string, std::function<void(const std::string&)>> callbacks;
  std::atomic<int> heard{0};
  for (int i = 0; i < kSubscribers; ++i) {
    callbacks.emplace(std::string(kKey) + "|v", [&heard](const std::string& value) {
      if (heard.fetch_add(1) + 1 == kSubscribers) Say("round " + value + " " + std::to_string(NowNs()));
    });
  }
  Say("ready");
  std::string buffer;
  char chunk[4096];
  for (;;) {
    // TCP keeps no message borders: one read may bring part of a frame or several frames, so the
    // bytes are collected in `buffer`. A closed or failed connection ends the process with 0.
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return 0;
    buffer.append(chunk, static_cast<size_t>(got));
    while (buffer.size() >= 4) {
      uint32_t length = 0;
      std::memcpy(&length, buffer.data(), 4);
      // An incomplete frame waits for the next read. For "\applications\bench|v=21" the length is
      // 24 and the frame 28 bytes; with 20 bytes in the buffer the loop stops and leaves them
      // there.
      if (buffer.size() < 4 + length) break;
      const std::string text = buffer.substr(4, length);
      buffer.erase(0, 4 + length);
      const size_t equals = text.find('=');
      // One thread reads and calls, so all callbacks of a frame have run before the next one
      // clears the count.
      heard.store(0);
      const auto [first, last] = callbacks.equal_range(text.substr(0, equals));
      for (auto it = first; it != last; ++it) it->second(text.substr(equals + 1));
    }
  }
}

// ---- the driver

// A management tool's link to the root: writes messages once connected.
class CTool final : public Connections::IAsyncTcp64ClientOutbound {
 public:
  explicit CTool(Connections::CAsyncTcp64& engine) : engine_(engine) {}
  // Only begins the connection. The outcome arrives in the callbacks below, so the caller polls
  // Connected() before the first Write. `link_` receives the number that Write and Close use.
  bool Open(const std::string& address) {
    CFrameworkLock lock;
    return engine_.Client().StartConnection(this, nullptr, address, 20690, link_, Connections::kConnectionTypeZorvAsync,
                                            false, std::nullopt, nullptr);
  }
  bool Write(CManagementServiceMessage& message) {
    message.Encode();
    // The encoded message lies at the end of its buffer, so its start is counted back from the
    // end: with an end of 100 and a length of 60 it begins at byte 40. Encode must run first,
    // since it sets these values.
    const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
    CFrameworkLock lock;
    return connected_ && engine_.Client().Write(link_, start, message.GetEncodedLength());
  }
  void Close() {
    CFrameworkLock lock;
    // A link of 0 means there is none; a second Close therefore does not reach the engine.
    if (link_ != 0) engine_.Client().Cancel(link_);
    link_ = 0;
    connected_ = false;
  }
  bool Connected() {
    CFrameworkLock lock;
    return connected_;
  }
  void IAsyncTcp64ClientConnect(void*, uint32_t) override { connected_ = true; }
  void IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {
    connected_ = false;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {
    connected_ = false;
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t, const uint8_t*, uint32_t) override {}

 private:
  Connections::CAsyncTcp64& engine_;
  uint32_t link_ = 0;
  bool connected_ = false;  // guarded by the framework lock
};

// Puts one insert per pair into a single message, so the batch of 100 values goes out in one
// write, just like a change of one value.
CManagementServiceMessage Change(const std::vector<std::pair<std::string, int32_t>>& values) {
  CManagementServiceMessage change;
  change.SetMessageType(CManagementServiceMessage::eMT_CONFIGURATION);
  change.SetVersion(2);
  for (const auto& [name, number] : values) change.AddIntData(CManagementServiceMessage::eO_INSERT, kKey, name, number);
  return change;
}

// The latest "round <r> <ns>" of every peer, minus t0; -1 when one is missing.
double RoundMs(std::vector<std::unique_ptr<TestPeers::CPeerProcess>>& peers, int round, int64_t t0) {
  int64_t latest = 0;
  // The space at the end keeps "round 1 " from matching the line of round 12.
  const std::string prefix = "round " + std::to_string(round) + " ";
  for (auto& peer : peers) {
    // Waiting for the peers one after another does not distort the figure: the time is taken from
    // the text each peer printed, not from when the driver reads it.
    if (!peer->WaitForOutput(prefix, std::chrono::seconds(30))) return -1;
    const std::string output = peer->Output();
    const size_t at = output.find(prefix);
    latest = std::max<int64_t>(latest, std::stoll(output.substr(at + prefix.size())));
  }
  return double(latest - t0) / 1e6;
}

// Works on its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: of 20 rounds, index 10, the eleventh smallest. The list must not be empty; main
// ensures at least one round.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Builds "key|name=number;" entries, one for "v" and one for each "s<i>", in the form RunRoot
// hands to the root.
std::string RootValues(int v, bool batch) {
  std::string values = std::string(kKey) + "|v=" + std::to_string(v) + ";";
  for (int i = 0; i < kSubscribers; ++i) values += std::string(kKey) + "|s" + std::to_string(i) + "=" + (batch ? "777" : "0") + ";";
  return values;
}

// Passes the values through the environment and returns only after the root has reported that it
// listens, so that nodes started next find it there.
bool StartRoot(TestPeers::CPeerProcess& root, const std::string& folder, const std::string& address, const std::string& values) {
  return root.Start({Zorv::Platform::ExecutablePath(), "-root:" + address}, folder, {"ZORV_ROOT_VALUES=" + values}) &&
         root.WaitForOutput("root listening");
}

// Brings up the root, the nodes, the anchors and the tool's link before the first round, so no
// figure contains start-up time. The exit code tells whether the restart lost nothing; the
// measured times have no influence on it.
int RunDriver(int rounds) {
  Zorv::Platform::CTestTempFolder folder;
  const std::string rootAddress = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess root;
  if (!StartRoot(root, folder.Path(), rootAddress, RootValues(0, false))) {
    std::fprintf(stderr, "the root did not start: %s\n", root.Output().c_str());
    return 1;
  }
  std::vector<std::unique_ptr<TestPeers::CPeerProcess>> nodes;
  for (int i = 0; i < kProcesses; ++i) {
    nodes.push_back(std::make_unique<TestPeers::CPeerProcess>());
    if (!nodes.back()->Start({Zorv::Platform::ExecutablePath(), "-node:" + rootAddress + ":" + std::to_string(i)},
                             folder.Path())) {
      return 1;
    }
  }
  for (auto& node : nodes) {
    if (!node->WaitForLine("ready", std::chrono::seconds(60))) {
      std::fprintf(stderr, "a node did not come up: %s\n", node->Output().c_str());
      return 1;
    }
  }

  // The anchor's processes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so the kernel picks a free one at the bind; getsockname then writes it
  // into `local`, from where the anchors get it.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
  ::listen(listener, kProcesses);
  socklen_t length = sizeof local;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
  std::vector<std::unique_ptr<TestPeers::CPeerProcess>> anchors;
  std::vector<int> anchorSockets;
  for (int i = 0; i < kProcesses; ++i) {
    anchors.push_back(std::make_unique<TestPeers::CPeerProcess>());
    anchors.back()->Start({Zorv::Platform::ExecutablePath(), "-anchor:" + std::to_string(ntohs(local.sin_port))},
                          folder.Path());
    // Blocks until the anchor just started has connected, so sockets and processes stand in the
    // same order.
    anchorSockets.push_back(::accept(listener, nullptr, nullptr));
    const int one = 1;
    ::setsockopt(anchorSockets.back(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  for (auto& anchor : anchors) anchor->WaitForLine("ready");

  CFrameworkThreadPool::GetInstance().Init();
  CFrameworkThreadPool pool;
  TimersV2::_Private::TimersImplementation timersV2(nullptr, &pool);
  timersV2.Init();
  Connections::CAsyncTcp64 engine;
  engine.SetTimers(&timersV2);
  engine.Init(FrameworkLock(), 0, 2, false, false);
  CTool tool(engine);
  tool.Open(rootAddress);
  if (!Zorv::Platform::Eventually([&] { return tool.Connected(); }, std::chrono::seconds(10))) return 1;

  // Starts at the number the root already serves, so the first change, 1, differs from what the
  // subscribers hold.
  int round = 0;
  std::vector<double> framework, anchor;
  std::vector<double> loads;
  for (int run = 0; run < kRuns; ++run) {
    loads.push_back(Load());
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      ++round;
      CManagementServiceMessage change = Change({{"v", round}});
      // The message is built before the clock starts; its encoding and the wait for the framework
      // lock happen inside Write and count.
      const int64_t t0 = NowNs();
      if (!tool.Write(change)) return 1;
      const double ms = RoundMs(nodes, round, t0);
      if (ms < 0) {
        std::fprintf(stderr, "round %d did not reach every subscriber\n", round);
        return 1;
      }
      times.push_back(ms);
    }
    framework.push_back(Median(times));
    times.clear();
    for (int r = 0; r < rounds; ++r) {
      // Both sides draw from one counter, so no number comes twice. With 20 rounds the network
      // gets 1 to 20, the anchor 21 to 40, and the next run begins at 41.
      ++round;
      const std::string text = std::string(kKey) + "|v=" + std::to_string(round);
      const uint32_t size = static_cast<uint32_t>(text.size());
      // The explicit 4 is needed because the length contains zero bytes, which would end a C
      // string. It is in the machine's own byte order, as RunAnchor copies it back on the same
      // machine.
      std::string frame(reinterpret_cast<const char*>(&size), 4);
      frame += text;
      const int64_t t0 = NowNs();
      for (const int fd : anchorSockets) {
        if (::send(fd, frame.data(), frame.size(), 0) != ssize_t(frame.size())) return 1;
      }
      const double ms = RoundMs(anchors, round, t0);
      if (ms < 0) return 1;
      times.push_back(ms);
    }
    anchor.push_back(Median(times));
  }
  auto row = [](const char* name, const std::vector<double>& runs) {
    std::printf("%-28s %7.2f ms [%.2f..%.2f]\n", name, Median(runs), *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()));
  };
  std::printf("1,000 subscribers over %d processes, %d rounds a run, median of %d interleaved runs, load %.1f..%.1f\n",
              kProcesses, rounds, kRuns, *std::min_element(loads.begin(), loads.end()),
              *std::max_element(loads.begin(), loads.end()));
  row("management network", framework);
  row("anchor (plain TCP fan-out)", anchor);
  // Above 1 the management network is the faster side: 4 ms for the anchor and 2 ms for the
  // network give 2.00x.
  std::printf("ratio %.2fx (anchor time / network time)\n", Median(anchor) / Median(framework));
  std::fflush(stdout);

  // The restart in the middle of a batch.
  std::vector<std::pair<std::string, int32_t>> batch;
  for (int i = 0; i < kSubscribers; ++i) batch.push_back({"s" + std::to_string(i), 777});
  CManagementServiceMessage change = Change(batch);
  tool.Write(change);
  // SIGKILL cannot be caught, so the root gets no chance to finish its work. The wait for its exit
  // comes before the restart, which needs the same address.
  root.Signal(SIGKILL);
  root.WaitForExit();
  tool.Close();
  // What the nodes had of the batch when the root went.
  int before = 0;
  for (int i = 0; i < kProcesses; ++i) {
    std::ofstream(folder.Path() + "/report-" + std::to_string(i)) << "?";
    if (!nodes[i]->WaitForOutput("batch ", std::chrono::seconds(10))) continue;
    const std::string output = nodes[i]->Output();
    // Counts processes, not values: a node with 99 of the 100 adds nothing, nor does one that gave
    // no answer in time.
    before += std::stoi(output.substr(output.rfind("batch ") + 6)) == kSubscribers;
  }
  TestPeers::CPeerProcess restarted;
  if (!StartRoot(restarted, folder.Path(), rootAddress, RootValues(round, true))) return 1;
  const auto restartedAt = std::chrono::steady_clock::now();
  int complete = 0;
  for (int i = 0; i < kProcesses; ++i) {
    // A node answers each request once with its count at that moment, so the request is written
    // anew on every try until the full count appears or the minute is over.
    const bool all = Zorv::Platform::Eventually(
        [&] {
          std::ofstream(folder.Path() + "/report-" + std::to_string(i)) << "?";
          return nodes[i]->WaitForLine("batch " + std::to_string(kSubscribers), std::chrono::milliseconds(500));
        },
        std::chrono::seconds(60));
    complete += all;
  }
  std::printf("upstream ended right after the batch's write: %d of %d processes had all of it; restarted: %d of %d have "
              "every value (%.1f s)\n",
              before, kProcesses, complete, kProcesses,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - restartedAt).count());
  for (const int fd : anchorSockets) ::close(fd);
  ::close(listener);
  // The engine was given the timers, so it is shut down and waited for before they stop.
  engine.Shutdown();
  engine.WaitUntilStopped(10000);
  timersV2.Stop();
  return complete == kProcesses ? 0 : 1;
}

int RunRoot(const std::string& address) {
  const char* values = std::getenv("ZORV_ROOT_VALUES");
  Testing::CManagementRoot root(address, values ? values : "");
  if (!root.Start()) {
    std::fprintf(stderr, "%s\n", root.ErrorText().c_str());
    return 1;
  }
  Say("root listening");
  Zorv::Platform::CEvent never;
  // Nothing sets this event; the wait only keeps the root alive until it is killed or the time
  // runs out.
  never.Wait(3600000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string argument = argc > 1 ? argv[1] : "";
  if (argument.rfind("-root:", 0) == 0) return RunRoot(argument.substr(6));
  if (argument.rfind("-node:", 0) == 0) {
    // Splits at the last colon, so the address may contain colons itself. In "-node:host:3" it is
    // at position 10: four characters from position 6 give "host", the rest is instance 3.
    const size_t colon = argument.rfind(':');
    return RunNode(argument.substr(6, colon - 6), std::stoi(argument.substr(colon + 1)));
  }
  if (argument.rfind("-anchor:", 0) == 0) return RunAnchor(static_cast<uint16_t>(std::stoi(argument.substr(8))));
  // Text that is no number becomes 0 in atoi and is raised to one round, which Median needs.
  return RunDriver(argc > 1 ? std::max(1, std::atoi(argv[1])) : 20);
}
