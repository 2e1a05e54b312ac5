// The segmentation and retransmission layer over the in-process path of its
// tests (net/udp/SarTestShim.h): two layers, a fake clock, a seeded
// generator that drops packets. Each iteration sends a burst of messages
// from one side and runs both layers until everything is acknowledged
// (retransmitting a lost packet takes one interval of the fake clock, which
// costs no real time).
//
// Arguments: message size in bytes, loss in percent. Counters: bytes and
// messages per second of payload delivered, and ns per message (the whole
// exchange: cutting, the path's copies, reassembly, acknowledgements).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "net/udp/SarTestShim.h"

namespace {

using SarTesting::CSarShim;
using SarTesting::SPathSettings;

constexpr int kBurst = 64;

int64_t ThreadCpuNs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void BM_SarExchange(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  SPathSettings path;
  path.lossPercent = static_cast<uint32_t>(state.range(1));
  path.reorderWindow = path.lossPercent ? 4 : 1;
  CSarShim shim(12345, path);
  // The peer-to-peer transport's settings, with enough sendings that the
  // lossy runs never give up.
  shim.Init(534, 4000, 50, 100, 1);
  const std::vector<uint8_t> message(size, 0x5A);
  uint64_t messages = 0;
  const int64_t cpuStart = ThreadCpuNs();
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) shim.Send(CSarShim::kA, message);
    if (!shim.Run(100000)) {
      state.SkipWithError("the exchange did not settle");
      break;
    }
    messages += shim.Delivered(CSarShim::kB).size();
    shim.ForgetDelivered();
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
  state.SetBytesProcessed(static_cast<int64_t>(messages * size));
  // CPU time of this thread: the machine's other load does not count.
  const double cpuNs = static_cast<double>(ThreadCpuNs() - cpuStart);
  state.counters["ns_per_message"] = messages ? cpuNs / static_cast<double>(messages) : 0;
  state.counters["datagrams_per_message"] =
      messages ? static_cast<double>(shim.DatagramsSent()) / static_cast<double>(messages) : 0;
}

BENCHMARK(BM_SarExchange)
    ->ArgNames({"size", "loss"})
    ->Args({200, 0})
    ->Args({200, 5})
    ->Args({4000, 0})
    ->Args({4000, 5})
    ->Unit(benchmark::kMicrosecond);

// A long queue drained: the owner hands in `queued` messages at once, the
// outstanding limit holds all but the first hundred back, and each
// acknowledgement releases the next. Measures what one queued message costs
// from its copy into a pool buffer to the buffer's release.
void BM_SarDrainQueue(benchmark::State& state) {
  const auto queued = static_cast<int>(state.range(0));
  CSarShim shim(12345, SPathSettings{});
  shim.Init(534, 4000, 4, 100, 1);
  const std::vector<uint8_t> message(200, 0x5A);
  // One drain first, untimed: the pages are faulted in once, as in a
  // program that has run for a while.
  for (int i = 0; i < queued; ++i) shim.Send(CSarShim::kA, message);
  shim.Run(100000);
  shim.ForgetDelivered();
  uint64_t messages = 0;
  const int64_t cpuStart = ThreadCpuNs();
  for (auto _ : state) {
    for (int i = 0; i < queued; ++i) shim.Send(CSarShim::kA, message);
    if (!shim.Run(100000)) {
      state.SkipWithError("the queue did not drain");
      break;
    }
    messages += shim.Delivered(CSarShim::kB).size();
    shim.ForgetDelivered();
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
  const double cpuNs = static_cast<double>(ThreadCpuNs() - cpuStart);
  state.counters["ns_per_message"] = messages ? cpuNs / static_cast<double>(messages) : 0;
}

BENCHMARK(BM_SarDrainQueue)->ArgNames({"queued"})->Arg(10000)->Arg(40000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
