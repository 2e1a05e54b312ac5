// How late the jitter buffer's timed wait ends: a Get with a deadline on an
// empty precise frame queue, measured from the deadline (the requested wait
// plus the queue's timer period) to the moment Get returns, with 20-ms waits
// as the jitter buffer makes them.
//
// The anchor is what a careful user writes for the same wait: a
// std::condition_variable waited on with wait_until the same deadline on
// the monotonic clock. Its figures show what the system's scheduling costs
// under the current load; what the queue adds on top is its own.
//
// Counters: p50_us, p99_us and max_us of the lateness, samples = waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/jitter/PreciseWaitableQueue.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWaitMs = 20;

struct SFrame {
  uint8_t payload[64] = {};
};

void Report(benchmark::State& state, std::vector<double>& lateUs) {
  if (lateUs.empty()) return;
  std::sort(lateUs.begin(), lateUs.end());
  state.counters["p50_us"] = lateUs[lateUs.size() / 2];
  state.counters["p99_us"] = lateUs[lateUs.size() * 99 / 100];
  state.counters["max_us"] = lateUs.back();
  state.counters["samples"] = static_cast<double>(lateUs.size());
}

double MicrosecondsSince(Clock::time_point deadline) {
  return std::chrono::duration<double, std::micro>(Clock::now() - deadline).count();
}

void BM_PreciseQueueTimedGet(benchmark::State& state) {
  Zorv::Audio::CPreciseWaitableQueue<SFrame> queue;
  queue.Init(200, false);
  std::vector<double> lateUs;
  for (auto _ : state) {
    SFrame frame;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs + queue.Period());
    if (queue.Get(frame, kWaitMs) == Zorv::Ng::kQueueNoItem) lateUs.push_back(MicrosecondsSince(deadline));
  }
  Report(state, lateUs);
}
BENCHMARK(BM_PreciseQueueTimedGet)->Iterations(150)->UseRealTime();

void BM_AnchorConditionVariableWaitUntil(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  bool posted = false;
  std::vector<double> lateUs;
  for (auto _ : state) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs + 5);
    std::unique_lock lock(mutex);
    if (!wake.wait_until(lock, deadline, [&] { return posted; })) lateUs.push_back(MicrosecondsSince(deadline));
  }
  Report(state, lateUs);
}
BENCHMARK(BM_AnchorConditionVariableWaitUntil)->Iterations(150)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
