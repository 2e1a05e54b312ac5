// Timer lateness on the real clock: how long after its expiry a timer's
// callback runs, with 100 and with 10,000 repeating timers armed (intervals
// spread from 20 ms to 2 s, so the thread is always busy somewhere). Each
// service is measured as its owners see it: the three callback services at
// the callback, the per-owner timer thread when its owner takes the timer
// (that one wakes its owner 16 ms late on purpose).
//
// The anchor is the least a timer thread can do on this machine: one thread
// that sleeps with nanosecond precision until the next deadline of the same
// timers (std::this_thread::sleep_until over a heap) and measures how late
// it wakes. Its figures show what the system's scheduling costs under the
// current load; what a service adds on top is its own.
//
// Counters: p50_us, p99_us and max_us of the lateness, samples = firings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimerEngine.h"
#include "framework/timers/TimerThread.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"

namespace {

using namespace Zorv;
using namespace Zorv::Ng;

constexpr uint32_t kShortestMs = 20;
constexpr uint32_t kLongestMs = 2000;
constexpr auto kRunTime = std::chrono::seconds(3);

int64_t NowNs() { return Platform::Clock().PerformanceCounter(); }

// System milliseconds minus the service's milliseconds, read until a
// reading is not split by a millisecond step.
template <typename F>
int64_t ClockOffsetMs(F serviceNow) {
  for (;;) {
    const auto before = static_cast<int64_t>(Platform::Clock().TickCount64());
    const auto service = static_cast<int64_t>(serviceNow());
    const auto after = static_cast<int64_t>(Platform::Clock().TickCount64());
    if (before == after) return before - service;
  }
}

// One timer: its interval and the expiry it is due at next, on the
// service's clock. Guarded by the framework lock.
struct STimer {
  uint32_t item = 0;  // the named-timer member
  uint32_t interval = 0;
  uint64_t due = 0;
};

class CLateness {
 public:
  CLateness() { samples_.reserve(1 << 20); }
  void Fired(uint64_t dueMs, int64_t offsetMs) {
    samples_.push_back(NowNs() - (static_cast<int64_t>(dueMs) + offsetMs) * 1'000'000);
  }
  void Report(benchmark::State& state) {
    std::sort(samples_.begin(), samples_.end());
    if (samples_.empty()) return;
    auto at = [&](double q) { return static_cast<double>(samples_[static_cast<size_t>(q * (samples_.size() - 1))]) / 1000.0; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
    state.counters["samples"] = static_cast<double>(samples_.size());
  }

 private:
  std::vector<int64_t> samples_;
};

std::vector<STimer> MakeTimers(size_t count) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<uint32_t> interval(kShortestMs, kLongestMs);
  std::vector<STimer> timers(count);
  for (STimer& t : timers) t.interval = interval(random);
  return timers;
}

// Arms every timer through `arm`, which answers the expiry it armed for.
template <typename Arm>
void ArmAll(std::vector<STimer>& timers, Arm arm) {
  CFrameworkLock lock;
  for (STimer& t : timers) t.due = arm(t);
}

// ---- timer engine V2 ------------------------------------------------------

class CV2Owner final : public TimersV2::ITimers {
 public:
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override {
    auto* t = static_cast<STimer*>(context);
    lateness.Fired(timers->GetExpiry(handle) - t->interval, offset);  // re-armed already
  }
  TimersV2::_Private::TimersImplementation* timers = nullptr;
  int64_t offset = 0;
  CLateness lateness;
};

void BM_LatenessTimersV2(benchmark::State& state) {
  for (auto _ : state) {
    CFrameworkThreadPool pool;
    pool.Init();
    auto timers = std::make_unique<TimersV2::_Private::TimersImplementation>(nullptr, &pool);
    CV2Owner owner;
    owner.timers = timers.get();
    owner.offset = ClockOffsetMs([&] { return timers->Now(); });
    std::vector<STimer> armed = MakeTimers(static_cast<size_t>(state.range(0)));
    std::vector<TimersV2::TimerHandle> handles(armed.size());
    timers->Init();
    {
      CFrameworkLock lock;
      for (size_t i = 0; i < armed.size(); ++i) {
        timers->StartTimer(armed[i].interval, true, &owner, &armed[i], &handles[i], "bench");
      }
    }
    std::this_thread::sleep_for(kRunTime);
    {
      CFrameworkLock lock;
      timers->Stop();
    }
    pool.JoinAll();
    owner.lateness.Report(state);
  }
}
BENCHMARK(BM_LatenessTimersV2)->Arg(100)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- timer engine ("Timers") ----------------------------------------------

class CV1Owner final : public Timers::ITimers {
 public:
  void ITimersExpiry(const void* key) override {
    auto* t = static_cast<STimer*>(const_cast<void*>(key));
    lateness.Fired(t->due, offset);
    t->due += t->interval;
  }
  int64_t offset = 0;
  CLateness lateness;
};

void BM_LatenessTimers(benchmark::State& state) {
  for (auto _ : state) {
    CFrameworkThreadPool pool;
    pool.Init();
    auto timers = std::make_unique<Timers::CTimers>(nullptr, &pool);
    CV1Owner owner;
    owner.offset = ClockOffsetMs([&] { return timers->Now(); });
    std::vector<STimer> armed = MakeTimers(static_cast<size_t>(state.range(0)));
    timers->Start();
    ArmAll(armed, [&](STimer& t) {
      for (;;) {
        const uint64_t before = timers->Now();
        timers->StartTimer(&owner, &t, t.interval, true);
        if (timers->Now() == before) return before + t.interval;
      }
    });
    std::this_thread::sleep_for(kRunTime);
    {
      CFrameworkLock lock;
      timers->Stop();
    }
    pool.JoinAll();
    owner.lateness.Report(state);
  }
}
BENCHMARK(BM_LatenessTimers)->Arg(100)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- named timers -----------------------------------------------------------

class CNamedOwner final : public CTimerBase {
 public:
  void TimerHandler(uint32_t* item) override {
    auto* t = reinterpret_cast<STimer*>(item);  // item is the first member
    lateness.Fired(t->due, offset);
    t->due += t->interval;
  }
  const char* GetTimerName(const uint32_t*) override { return "Bench"; }
  int64_t offset = 0;
  CLateness lateness;
};

void BM_LatenessNamedTimers(benchmark::State& state) {
  for (auto _ : state) {
    CTimerEngine engine;
    engine.Start(&FrameworkLock());
    CNamedOwner owner;
    owner.offset = ClockOffsetMs([&] {
      CFrameworkLock lock;
      return engine.Now();
    });
    std::vector<STimer> armed = MakeTimers(static_cast<size_t>(state.range(0)));
    ArmAll(armed, [&](STimer& t) {
      for (;;) {
        const uint64_t before = engine.Now();
        engine.StartTimer(&owner, &t.item, t.interval, true);
        if (engine.Now() == before) return before + t.interval;
      }
    });
    std::this_thread::sleep_for(kRunTime);
    engine.Stop();
    owner.lateness.Report(state);
  }
}
BENCHMARK(BM_LatenessNamedTimers)->Arg(100)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- per-owner timer thread -------------------------------------------------

struct SThreadOwner {
  CTimerThread timers;
  std::vector<STimer>* armed = nullptr;
  int64_t offset = 0;
  CLateness lateness;

  // Woken without a lock; takes one due timer per wake-up, as the client
  // engine does.
  static void Wake(void* self) {
    auto* owner = static_cast<SThreadOwner*>(self);
    CFrameworkLock lock;
    uint32_t id[4];
    if (!owner->timers.GetExpiredTimer(id[0], id[1], id[2], id[3])) return;
    STimer& t = (*owner->armed)[id[0]];
    owner->lateness.Fired(t.due, owner->offset);
    t.due += t.interval;
  }
};

void BM_LatenessTimerThread(benchmark::State& state) {
  for (auto _ : state) {
    SThreadOwner owner;
    std::vector<STimer> armed = MakeTimers(static_cast<size_t>(state.range(0)));
    owner.armed = &armed;
    owner.timers.Start(&SThreadOwner::Wake, &owner);
    owner.offset = ClockOffsetMs([&] { return owner.timers.Now(); });
    {
      CFrameworkLock lock;
      for (size_t i = 0; i < armed.size(); ++i) {
        for (;;) {
          const uint64_t before = owner.timers.Now();
          owner.timers.StartTimer(static_cast<uint32_t>(i), 0, 0, 0, armed[i].interval, true);
          if (owner.timers.Now() == before) {
            armed[i].due = before + armed[i].interval;
            break;
          }
        }
      }
    }
    std::this_thread::sleep_for(kRunTime);
    owner.timers.Stop();
    owner.lateness.Report(state);
  }
}
BENCHMARK(BM_LatenessTimerThread)->Arg(100)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the anchor ------------------------------------------------------------

void BM_LatenessAnchorSleepUntil(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    std::vector<STimer> armed = MakeTimers(static_cast<size_t>(state.range(0)));
    using SDue = std::pair<Clock::time_point, size_t>;
    std::priority_queue<SDue, std::vector<SDue>, std::greater<>> heap;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < armed.size(); ++i) heap.push({start + std::chrono::milliseconds(armed[i].interval), i});
    std::vector<int64_t> lateness;
    lateness.reserve(1 << 20);
    while (Clock::now() - start < kRunTime) {
      const auto [due, i] = heap.top();
      heap.pop();
      std::this_thread::sleep_until(due);
      lateness.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - due).count());
      heap.push({due + std::chrono::milliseconds(armed[i].interval), i});
    }
    std::sort(lateness.begin(), lateness.end());
    auto at = [&](double q) { return static_cast<double>(lateness[static_cast<size_t>(q * (lateness.size() - 1))]) / 1000.0; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
    state.counters["samples"] = static_cast<double>(lateness.size());
  }
}
BENCHMARK(BM_LatenessAnchorSleepUntil)->Arg(100)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
