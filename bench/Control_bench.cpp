// The control interface on its socket: commands per second and the time
// from a program's command to what it waits for, for PING (answered to the
// sender) and GET CALL n STATUS (answered by a notification to every
// attached program, so with ten programs each hears ten per round), from
// one and from ten attached programs, each in a thread of its own sending
// its next command once the last is answered. The host answers at once, as
// the main window would with its status word. Target: p99 under 1 ms.
// Beside the figures, per command, how often the transmit and the message
// thread waited for work (tx_wakeups, rx_wakeups) and were preempted
// (tx_preempted, rx_preempted), and the share of the time each was on a
// processor (tx_busy, rx_busy): where the time goes on a loaded machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/LocalSocket.h"
#include "platform/TestSupport.h"
#include "update/control/VoipApi.h"

namespace {

using namespace Zorv;

class CBenchHost final : public Control::IVoipApiHost {
 public:
  explicit CBenchHost(Control::CVoipAPI& api) : api_(api) {}
  bool GetContacts(uint32_t, const std::string&, std::vector<Control::SVoipApiContact>&) override { return false; }
  bool GetCallHistory(std::vector<Control::SVoipApiHistoryCall>&) override { return false; }
  bool AudioDevice(uint32_t, std::string&) override { return false; }
  bool PlaceCall(uint32_t, const std::string&, uint32_t&, bool, const std::string&, uint32_t) override { return false; }
  bool PostRequest(uint32_t callId, uint32_t request) override {
    if (request == 9) api_.NotifyCallInfo(static_cast<int>(callId), 9, "INPROGRESS");
    return true;
  }
  Control::EVoipApiAction UserInterfaceAction(uint32_t, const std::string&, std::string&) override {
    return Control::EVoipApiAction::kAbsent;
  }

 private:
  Control::CVoipAPI& api_;
};

class CProgram {
 public:
  bool Connect(const std::string& path) { return socket_.Connect(path); }
  void Send(uint32_t id, const std::string& text) {
    const uint8_t head[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                             static_cast<uint8_t>(id >> 24)};
    socket_.Send(head, text);
  }
  // Waits for the message with this id and text; false after 10 s.
  bool WaitFor(uint32_t id, const std::string& text) {
    for (;;) {
      size_t length = 0;
      const Platform::EPacketResult result = socket_.Receive(buffer_, length);
      if (result == Platform::EPacketResult::kWouldBlock) {
        Platform::SHandleWait wait{socket_.Handle(), true};
        if (Platform::WaitForHandles({&wait, 1}, 10000) <= 0) return false;
        continue;
      }
      if (result != Platform::EPacketResult::kDone || length < 4) return false;
      uint32_t got = 0;
      for (int i = 0; i < 4; ++i) got |= static_cast<uint32_t>(static_cast<uint8_t>(buffer_[i])) << (8 * i);
      if (got == id && std::string_view(buffer_.data() + 4, length - 4) == text) return true;
    }
  }

 private:
  Platform::CLocalPacketSocket socket_;
  std::string buffer_ = std::string(64 * 1024, '\0');
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double Percentile(std::vector<int64_t>& values, double share) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return static_cast<double>(values[at]) / 1000.0;
}

// The context switches of this process's threads whose names begin with
// `prefix` (voluntary ones are waits for work, each ended by a wake-up; the
// others preemptions, by the machine's other work or by a thread just
// woken) and their processor time in clock ticks.
void CountSwitches(const std::string& prefix, int64_t& voluntary, int64_t& preempted, int64_t& ticks) {
  voluntary = preempted = ticks = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream stat(task.path() / "stat");
    std::string fields;
    std::getline(stat, fields);
    // After the name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream rest(fields.substr(fields.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i >= 14) ticks += std::stoll(field);
    }
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary += std::stoll(line.substr(24));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) preempted += std::stoll(line.substr(27));
    }
  }
}

// state.range(0): programs; state.range(1): 0 PING, 1 GET CALL n STATUS.
void BM_ControlInterface(benchmark::State& state) {
  const int programs = static_cast<int>(state.range(0));
  const bool status = state.range(1) != 0;
  constexpr int kCommandsPerRound = 2000;
  Platform::CTestTempFolder folder;
  Control::CVoipAPI api;
  CBenchHost host(api);
  if (!api.Start(false, &host, folder / "bench.VoipAPI")) {
    state.SkipWithError("the interface did not start");
    return;
  }
  std::vector<CProgram> clients(static_cast<size_t>(programs));
  for (CProgram& client : clients) {
    client.Connect(api.GetSocketPath());
    client.Send(1, "VoipAPIDiscover");
    client.WaitFor(1, "VoipAPIAttach 0");
  }
  std::vector<int64_t> latencies;
  int64_t commands = 0;
  std::atomic<bool> failed{false};
  int64_t wakeupsBefore = 0, preemptedBefore = 0, ticksBefore = 0;
  CountSwitches("VoipAPI Trans", wakeupsBefore, preemptedBefore, ticksBefore);
  int64_t readerWakeupsBefore = 0, readerPreemptedBefore = 0, readerTicksBefore = 0;
  CountSwitches("VoipAPI Messa", readerWakeupsBefore, readerPreemptedBefore, readerTicksBefore);
  const int64_t startNs = NowNs();
  for (auto _ : state) {
    std::vector<std::vector<int64_t>> measured(clients.size());
    std::vector<std::thread> threads;
    for (size_t p = 0; p < clients.size(); ++p) {
      threads.emplace_back([&, p] {
        const std::string command = status ? "GET CALL " + std::to_string(p + 1) + " STATUS" : "PING";
        const std::string awaited = status ? "CALL " + std::to_string(p + 1) + " STATUS INPROGRESS" : "PONG";
        for (uint32_t i = 0; i < kCommandsPerRound; ++i) {
          const uint32_t id = 2 + i;
          const int64_t sent = NowNs();
          clients[p].Send(id, command);
          if (!clients[p].WaitFor(status ? 0 : id, awaited)) {
            failed = true;
            return;
          }
          measured[p].push_back(NowNs() - sent);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (auto& each : measured) latencies.insert(latencies.end(), each.begin(), each.end());
    commands += static_cast<int64_t>(clients.size()) * kCommandsPerRound;
  }
  int64_t wakeups = 0, preempted = 0, ticks = 0;
  CountSwitches("VoipAPI Trans", wakeups, preempted, ticks);
  int64_t readerWakeups = 0, readerPreempted = 0, readerTicks = 0;
  CountSwitches("VoipAPI Messa", readerWakeups, readerPreempted, readerTicks);
  const double seconds = static_cast<double>(NowNs() - startNs) / 1e9;
  api.Stop();
  if (failed) state.SkipWithError("an answer did not come");
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = Percentile(latencies, 0.50);
  state.counters["p99_us"] = Percentile(latencies, 0.99);
  // Per command: how often the transmit thread waited for work and how
  // often the machine took its processor away.
  const double perCommand = commands > 0 ? 1.0 / static_cast<double>(commands) : 0.0;
  state.counters["tx_wakeups"] = static_cast<double>(wakeups - wakeupsBefore) * perCommand;
  state.counters["tx_preempted"] = static_cast<double>(preempted - preemptedBefore) * perCommand;
  // The share of the time the transmit and the message thread were on a
  // processor.
  const double perTick = seconds > 0 ? 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds : 0.0;
  state.counters["tx_busy"] = static_cast<double>(ticks - ticksBefore) * perTick;
  state.counters["rx_wakeups"] = static_cast<double>(readerWakeups - readerWakeupsBefore) * perCommand;
  state.counters["rx_preempted"] = static_cast<double>(readerPreempted - readerPreemptedBefore) * perCommand;
  state.counters["rx_busy"] = static_cast<double>(readerTicks - readerTicksBefore) * perTick;
}
BENCHMARK(BM_ControlInterface)
    ->ArgNames({"programs", "status"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
