#include "framework/util/MillisecondClock.h"

namespace Zorv::Ng {

namespace {
constexpr uint32_t kUpperHalf = 0x80000000u;
constexpr uint64_t kWrap = 0x100000000ull;
}  // namespace

CMillisecondClock::CMillisecondClock() : clock_(Platform::Clock()) {
  if (clock_.GetTimerCaps(caps_)) periodRaised_ = clock_.BeginTimerPeriod(caps_.periodMin);
  previous_ = clock_.MultimediaTime();
}

CMillisecondClock::~CMillisecondClock() {
  if (periodRaised_) clock_.EndTimerPeriod(caps_.periodMin);
}

uint64_t CMillisecondClock::Now() {
  const uint32_t t = clock_.MultimediaTime();
  // Only a step from the upper half down into the lower half is a wrap; a
  // small backward step is not, and the reading steps back with it.
  if (previous_ > t && previous_ > kUpperHalf && t < kUpperHalf) wrapOffset_ += kWrap;
  previous_ = t;
  return t + wrapOffset_;
}

uint32_t CMillisecondStopwatch::ElapsedMicrosecondsAndMark() {
  const uint64_t t = clock_.Now();
  const auto result = static_cast<uint32_t>((t - mark_) * 1000);
  mark_ = t;
  return result;
}

}  // namespace Zorv::Ng
