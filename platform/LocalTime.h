// Conversion between a point in time (seconds since 1970-01-01 UTC) and the
// calendar time of the machine's time zone, daylight saving as the system
// rules it.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace Zorv::Platform {

// The local calendar time of `unixTime`; false (and `out` untouched) when
// the system cannot represent it.
bool UnixTimeToLocalTime(int64_t unixTime, SSystemTime& out);

// The point in time of a local calendar time (dayOfWeek and milliseconds are
// ignored; daylight saving is decided by the system); -1 when the calendar
// time cannot be represented.
int64_t LocalTimeToUnixTime(const SSystemTime& local);

}  // namespace Zorv::Platform
