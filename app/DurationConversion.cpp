#include "app/DurationConversion.h"

namespace Zorv::App {

namespace {

// The smallest unit counts as a thousandth of a millisecond: the service
// sends it that way, whatever its name says.
constexpr uint64_t kUnitInSmallest[] = {0, 1, 1000, 1000000, 60000000, 3600000000};

}  // namespace

bool ConvertDuration(SLegacyInterval& duration, int32_t target) {
  const int32_t source = duration.unit;
  if (source < kDurationNanoSeconds || source > kDurationHours) return false;
  if (target < kDurationNanoSeconds || target > kDurationHours) return false;
  // Hours and the smallest unit are too far apart for 32 bits either way.
  if ((source == kDurationHours && target == kDurationNanoSeconds) ||
      (source == kDurationNanoSeconds && target == kDurationHours)) {
    return false;
  }
  const uint64_t from = kUnitInSmallest[source];
  const uint64_t to = kUnitInSmallest[target];
  if (from >= to) {
    const auto factor = static_cast<uint32_t>(from / to);
    duration.value = duration.value * factor;  // wraps in 32 bits
  } else {
    duration.value = static_cast<uint32_t>(duration.value / (to / from));
  }
  duration.unit = static_cast<uint16_t>(target);
  return true;
}

}  // namespace Zorv::App
