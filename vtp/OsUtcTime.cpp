/*
 * Keeps the last server time with the tick count at which it came, and derives the current time
 * from the two. Start launches a query and keeps its handle; success or failure clears the handle
 * and arms a single retry timer, whose expiry calls Start again, so the cycle runs until Cancel
 * ends both. The framework lock covers the handles, while timeMutex_ covers the time alone, so a
 * reader of the time never waits for the framework lock.
 */
#include "vtp/OsUtcTime.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"

namespace VtpImplementations {

using Zorv::Ng::CFrameworkLock;
namespace TimersV2 = Zorv::Ng::TimersV2;

Zorv::Platform::IClock& COs_UtcTime::TimeSource() const {
  return clock_ != nullptr ? *clock_ : Zorv::Platform::Clock();
}

COs_UtcTime& COs_UtcTime::GetInstance() {
  static COs_UtcTime time;
  return time;
}

COs_UtcTime::COs_UtcTime(TimersV2::Timers* timers, Zorv::Platform::IClock* clock)
    : timers_(timers != nullptr ? *timers : TimersV2::_Private::TimersImplementation::GetInstance()), clock_(clock) {}

COs_UtcTime::~COs_UtcTime() {
  // The process-wide instance goes at exit, after the facade's Exit has
  // cancelled everything; the framework lock may be gone by then.
  if (query_ != nullptr || retryTimer_ != TimersV2::kNoTimer) Cancel();
}

void COs_UtcTime::Start() {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "VtpImplementations::COs_UtcTime::Start");
  // A query that still runs is superseded; it would report to nobody.
  if (query_ != nullptr) Sntp::Cancel(query_);
  Sntp::Start(this, 0, query_);
}

void COs_UtcTime::Cancel() {
  CFrameworkLock lock;
  if (query_ != nullptr) Sntp::Cancel(query_);
  query_ = nullptr;
  if (retryTimer_ != TimersV2::kNoTimer) timers_.StopTimer(retryTimer_);
  retryTimer_ = TimersV2::kNoTimer;
}

uint32_t COs_UtcTime::IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() {
  std::lock_guard lock(timeMutex_);
  if (!synchronised_) return static_cast<uint32_t>(TimeSource().UnixTime());
  // The unsigned difference stays right when the tick count wraps: an answer at tick 4294967000
  // read at tick 704 gives 1000 ms, so one second is added. It holds while the answer is less than
  // 2^32 ms old, about 49 days.
  const uint32_t elapsedMs = TimeSource().TickCount() - tickAtAnswer_;
  return static_cast<uint32_t>(serverSeconds_ + elapsedMs / 1000);
}

void COs_UtcTime::ISntpSuccess(Sntp::SntpHandle, uint32_t, int64_t unixTime) {
  query_ = nullptr;
  {
    // All three values change under one lock, or a reader could add the ticks since the old answer
    // to the new seconds.
    std::lock_guard lock(timeMutex_);
    synchronised_ = true;
    serverSeconds_ = unixTime;
    tickAtAnswer_ = TimeSource().TickCount();
  }
  ArmRetryTimer("Sntp retry timer 1");
}

void COs_UtcTime::ISntpFailed(Sntp::SntpHandle, uint32_t, const std::string& text) {
  ZORV_TRACE("VtpImplementations::COs_UtcTime::ISntpFailed - %s", text.c_str());
  query_ = nullptr;
  ArmRetryTimer("Sntp retry timer 2");
}

void COs_UtcTime::ITimersTimerExpired(TimersV2::TimerHandle, void*) {
  // The handle has just fired, so it is forgotten before Start; otherwise ArmRetryTimer or Cancel
  // would later stop a timer that is gone.
  retryTimer_ = TimersV2::kNoTimer;
  Start();
}

void COs_UtcTime::ArmRetryTimer(const char* name) {
  // Start leaves a waiting timer alone, so an outcome can arrive with one still armed; stopping it
  // first keeps a single retry pending.
  if (retryTimer_ != TimersV2::kNoTimer) timers_.StopTimer(retryTimer_);
  timers_.StartTimer(kRetryIntervalMs, false, this, nullptr, &retryTimer_, name);
}

bool COs_UtcTime::QueryRunning() {
  CFrameworkLock lock;
  return query_ != nullptr;
}

bool COs_UtcTime::RetryTimerArmed() {
  CFrameworkLock lock;
  return retryTimer_ != TimersV2::kNoTimer;
}

}  // namespace VtpImplementations
