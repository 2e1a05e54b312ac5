/*
 * Converts a Unix time to local calendar fields with localtime_r and shifts them to the ranges of
 * SSystemTime.
 */
#include "platform/CalendarTime.h"

#include <time.h>

namespace Zorv::Platform {

SSystemTime LocalTimeFromUnixTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  SSystemTime s;
  if (!::localtime_r(&t, &local)) return s;
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  s.year = static_cast<uint16_t>(local.tm_year + 1900);
  s.month = static_cast<uint16_t>(local.tm_mon + 1);
  s.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  s.day = static_cast<uint16_t>(local.tm_mday);
  s.hour = static_cast<uint16_t>(local.tm_hour);
  s.minute = static_cast<uint16_t>(local.tm_min);
  s.second = static_cast<uint16_t>(local.tm_sec);
  return s;
}

}  // namespace Zorv::Platform
