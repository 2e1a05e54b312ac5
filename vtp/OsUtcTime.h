// COs_UtcTime: the service's UTC time for the VTP core, kept right by an
// SNTP query every 10 minutes (Sntp.h). Before the first answer it is the
// system's own UTC time; afterwards the last answer plus the milliseconds
// the tick count has moved since. A failed query only delays the next one;
// it never clears a time already obtained.
//
//   COs_UtcTime& time = COs_UtcTime::GetInstance();
//   time.Start();                       // the facade's Init
//   time.IOs_UtcTime_TimeQueryOff();    // while RTP media run over UDP
//   time.Cancel();                      // the facade's Exit
//
// Threads: Start, Cancel, TimeQueryOn and TimeQueryOff take the framework
// lock, under which the SNTP answers and the retry timer arrive, so a
// query's completion and its cancellation never overlap. The time itself
// may be read on any thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/timers/TimersImplementation.h"
#include "net/Sntp.h"
#include "platform/Clock.h"
#include "vtp/OsAdaptors.h"

namespace VtpImplementations {

class COs_UtcTime final : public Vtp::IOs_UtcTime,
                          public Sntp::ISntp,
                          public Zorv::Ng::TimersV2::ITimers {
 public:
  static constexpr uint32_t kRetryIntervalMs = 600000;

  static COs_UtcTime& GetInstance();

  // `timers`: the timer service of the retries (nullptr: the framework's);
  // `clock`: of the tick count and the system's time (nullptr: Clock()).
  explicit COs_UtcTime(Zorv::Ng::TimersV2::Timers* timers = nullptr, Zorv::Platform::IClock* clock = nullptr);
  ~COs_UtcTime() override;
  COs_UtcTime(const COs_UtcTime&) = delete;
  COs_UtcTime& operator=(const COs_UtcTime&) = delete;

  void Start();
  void Cancel();

  uint32_t IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() override;
  void IOs_UtcTime_TimeQueryOff() override { Cancel(); }
  void IOs_UtcTime_TimeQueryOn() override { Start(); }

  void ISntpSuccess(Sntp::SntpHandle query, uint32_t context, int64_t unixTime) override;
  void ISntpFailed(Sntp::SntpHandle query, uint32_t context, const std::string& text) override;
  void ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle handle, void* context) override;

  // For tests.
  bool QueryRunning();
  bool RetryTimerArmed();

 private:
  void ArmRetryTimer(const char* name);
  Zorv::Platform::IClock& TimeSource() const;

  Zorv::Ng::TimersV2::Timers& timers_;
  Zorv::Platform::IClock* const clock_;
  // Guarded by the framework lock.
  Sntp::SntpHandle query_ = nullptr;
  Zorv::Ng::TimersV2::TimerHandle retryTimer_ = Zorv::Ng::TimersV2::kNoTimer;
  std::mutex timeMutex_;
  bool synchronised_ = false;    // guarded by timeMutex_
  uint32_t tickAtAnswer_ = 0;    // guarded by timeMutex_
  int64_t serverSeconds_ = 0;    // guarded by timeMutex_
};

}  // namespace VtpImplementations
