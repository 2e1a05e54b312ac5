#include "platform/CoarseCounter.h"

#include <time.h>

#include <mutex>

#include "platform/Thread.h"

namespace Zorv::Platform {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

// Guarded by `mutex`; never destroyed, so a ticker still running while the
// process ends touches nothing that static destruction has taken away.
struct STicker {
  std::mutex mutex;
  uint32_t users = 0;
  CThread thread;
  std::atomic<bool> stop{false};
};

STicker& Ticker() {
  static STicker* const ticker = new STicker;
  return *ticker;
}

void TickerBody(STicker& ticker) {
  while (!ticker.stop.load(std::memory_order_relaxed)) {
    // The monotonic clock itself, not a count of wake-ups: a late wake-up
    // makes the step longer, never the time wrong.
    _Private::gTickerCount.now.store(ReadClock(CLOCK_MONOTONIC), std::memory_order_relaxed);
    SleepMs(kCoarseTickerPeriodMs);
  }
}

}  // namespace

namespace _Private {
constinit STickerCount gTickerCount;
}  // namespace _Private

int64_t CoarseCounter() { return ReadClock(CLOCK_MONOTONIC_COARSE); }

int64_t CoarseCounterFrequency() { return kNanosecondsPerSecond; }

bool StartCoarseTicker() {
  STicker& ticker = Ticker();
  std::lock_guard lock(ticker.mutex);
  if (ticker.users == 0) {
    // Current before the first reader looks, and not a jump later: the
    // count stood still while the ticker was stopped.
    _Private::gTickerCount.now.store(ReadClock(CLOCK_MONOTONIC), std::memory_order_relaxed);
    ticker.stop.store(false);
    if (!ticker.thread.Start("Coarse ticker", [&ticker] { TickerBody(ticker); })) return false;
  }
  ++ticker.users;
  return true;
}

void StopCoarseTicker() {
  STicker& ticker = Ticker();
  std::lock_guard lock(ticker.mutex);
  if (ticker.users == 0 || --ticker.users != 0) return;
  ticker.stop.store(true);
  ticker.thread.Join();
}

bool IsCoarseTickerRunning() {
  STicker& ticker = Ticker();
  std::lock_guard lock(ticker.mutex);
  return ticker.users != 0;
}

}  // namespace Zorv::Platform
