// Costs of the platform primitives that the framework's hot paths use.
#include <benchmark/benchmark.h>

#include <mutex>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Text.h"

namespace {

using namespace Zorv::Platform;

// The mutex is local and never locked twice in a row, so each pass costs one lock and unlock pair
// with neither waiting nor nesting.
void BM_RecursiveMutexUncontended(benchmark::State& state) {
  CRecursiveMutex mutex;
  for (auto _ : state) {
    mutex.Lock();
    mutex.Unlock();
  }
}
BENCHMARK(BM_RecursiveMutexUncontended);

// Baseline for the row above: the same loop on the standard mutex, so the two are comparable only
// while their bodies match.
void BM_StdRecursiveMutexUncontended(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutexUncontended);

void BM_EventSetAndWait(benchmark::State& state) {
  CEvent event;
  for (auto _ : state) {
    event.Set();
    // No other thread signals this event, so the Set before it must come first.
    benchmark::DoNotOptimize(event.Wait(0));
  }
}
BENCHMARK(BM_EventSetAndWait);

void BM_TickCount64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Clock().TickCount64());
}
BENCHMARK(BM_TickCount64);

void BM_Format(benchmark::State& state) {
  // The 7u matches %u, which takes an unsigned argument.
  for (auto _ : state) benchmark::DoNotOptimize(Format("%s - value %d of %u", "CClass::Method", 42, 7u));
}
BENCHMARK(BM_Format);

}  // namespace

BENCHMARK_MAIN();
