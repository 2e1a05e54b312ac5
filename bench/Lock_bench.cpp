// The framework lock against std::recursive_mutex: uncontended (outermost
// and nested acquires) and with four threads contending for a short
// critical section. The framework lock measures every outermost hold on the
// coarse ticker, which runs here as it does while the lock-usage watch
// runs; the variant on the system clock's performance counter shows what
// that measurement would cost with a precise clock instead.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/CoarseCounter.h"
#include "platform/Mutex.h"

namespace {

using Zorv::Ng::Synchronization::MeasuredCriticalSection;

// Its thread writes the counter's cache line every few milliseconds, as in
// the program; a stopped ticker would flatter the lock. It also makes this
// process multi-threaded from the start, as the program is: glibc leaves
// the bus lock off its mutexes' atomic operations while a process has one
// thread, which makes both sides of the comparison about three times
// cheaper until the first thread starts.
const bool gTickerRunning = Zorv::Platform::StartCoarseTicker();

void BM_StdRecursiveMutex(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutex);

void BM_FrameworkLock(benchmark::State& state) {
  if (!gTickerRunning) state.SkipWithError("the coarse ticker did not start");
  MeasuredCriticalSection lock;
  for (auto _ : state) {
    lock.Lock();
    lock.Unlock();
  }
}
BENCHMARK(BM_FrameworkLock);

// The scope guard on the process-wide lock, as framework code takes it.
void BM_FrameworkLockScope(benchmark::State& state) {
  for (auto _ : state) {
    Zorv::Ng::CFrameworkLock lock;
  }
}
BENCHMARK(BM_FrameworkLockScope);

void BM_FrameworkLockOnPerformanceCounter(benchmark::State& state) {
  MeasuredCriticalSection lock(&Zorv::Platform::Clock());
  for (auto _ : state) {
    lock.Lock();
    lock.Unlock();
  }
}
BENCHMARK(BM_FrameworkLockOnPerformanceCounter);

// The platform's recursive mutex the framework lock is built on, unmeasured.
void BM_PlatformRecursiveMutex(benchmark::State& state) {
  Zorv::Platform::CRecursiveMutex mutex;
  for (auto _ : state) {
    mutex.Lock();
    mutex.Unlock();
  }
}
BENCHMARK(BM_PlatformRecursiveMutex);

void BM_StdRecursiveMutexNested(benchmark::State& state) {
  std::recursive_mutex mutex;
  mutex.lock();
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
  mutex.unlock();
}
BENCHMARK(BM_StdRecursiveMutexNested);

void BM_FrameworkLockNested(benchmark::State& state) {
  MeasuredCriticalSection lock;
  lock.Lock();
  for (auto _ : state) {
    lock.Lock();
    lock.Unlock();
  }
  lock.Unlock();
}
BENCHMARK(BM_FrameworkLockNested);

// Four threads, each taking the lock for a counter increment.
std::recursive_mutex gStdMutex;
MeasuredCriticalSection* gFrameworkLock = new MeasuredCriticalSection;
uint64_t gCounter = 0;

void BM_StdRecursiveMutexContended(benchmark::State& state) {
  for (auto _ : state) {
    gStdMutex.lock();
    benchmark::DoNotOptimize(++gCounter);
    gStdMutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutexContended)->Threads(4)->UseRealTime();

void BM_FrameworkLockContended(benchmark::State& state) {
  for (auto _ : state) {
    gFrameworkLock->Lock();
    benchmark::DoNotOptimize(++gCounter);
    gFrameworkLock->Unlock();
  }
}
BENCHMARK(BM_FrameworkLockContended)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
