// A 64-bit millisecond clock over the multimedia timer, and a stopwatch on
// it. The audio pipeline, the WAN test and the VTP configuration adaptor each
// keep their own; an object is used by one thread at a time.
//
// The clock raises the timer resolution to the finest period available for
// as long as it lives. Its zero is the timer's zero plus the counted wraps,
// so only differences of readings mean anything.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace Zorv::Ng {

class CMillisecondClock {
 public:
  CMillisecondClock();
  ~CMillisecondClock();
  CMillisecondClock(const CMillisecondClock&) = delete;
  CMillisecondClock& operator=(const CMillisecondClock&) = delete;

  uint64_t Now();
  // The same clock in 100-ns units.
  uint64_t Now100ns() { return Now() * 10000; }

 private:
  Platform::IClock& clock_;
  uint32_t previous_ = 0;
  uint64_t wrapOffset_ = 0;
  Platform::STimerCaps caps_{};
  bool periodRaised_ = false;
};

class CMillisecondStopwatch {
 public:
  CMillisecondStopwatch() : mark_(clock_.Now()) {}

  uint64_t Mark() { return mark_ = clock_.Now(); }
  uint64_t ElapsedMs() { return clock_.Now() - mark_; }
  uint64_t ElapsedMicroseconds() { return (clock_.Now() - mark_) * 1000; }
  // Microseconds since the mark, cut to 32 bits, and a new mark.
  uint32_t ElapsedMicrosecondsAndMark();

 private:
  CMillisecondClock clock_;  // constructed before mark_ reads it
  uint64_t mark_;
};

}  // namespace Zorv::Ng
