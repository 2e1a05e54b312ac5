// The framework lock against std::recursive_mutex: uncontended (outermost
// and nested acquires) and with four threads contending for a short
// critical section. The framework lock measures every outermost hold on the
// kernel's coarse clock; the variant on the system clock's performance
// counter shows what that measurement would cost with a precise clock
// instead, and the coarse clock's own reading is measured alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <thread>

#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/CoarseCounter.h"
#include "platform/Mutex.h"

namespace {

using Zorv::Ng::Synchronization::MeasuredCriticalSection;

// Makes this process multi-threaded from the start, as the program is:
// glibc leaves the bus lock off its mutexes' atomic operations until a
// process has started its first thread, which would make both sides of the
// comparison about three times cheaper.
const bool gMultiThreaded = [] {
  std::thread([] {}).join();
  return true;
}();

void BM_StdRecursiveMutex(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutex);

void BM_FrameworkLock(benchmark::State& state) {
  benchmark::DoNotOptimize(gMultiThreaded);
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

// One reading of the coarse clock; the lock takes two per outermost hold.
void BM_CoarseCounter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Zorv::Platform::CoarseCounter());
}
BENCHMARK(BM_CoarseCounter);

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
