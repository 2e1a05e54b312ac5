// Calendar conversion of a given moment (the clocks convert only the current
// time): what a date field set from a time value shows.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace Zorv::Platform {

// Seconds since 1970-01-01 UTC as local calendar time (the TZ rules of the
// process); milliseconds 0.
SSystemTime LocalTimeFromUnixTime(int64_t seconds);

}  // namespace Zorv::Platform
