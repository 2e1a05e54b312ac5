/*
 * Converts between Unix seconds and local calendar fields through the C library's localtime_r and
 * mktime, which apply the time zone and daylight saving.
 */
#include "platform/LocalTime.h"

#include <time.h>

namespace Zorv::Platform {

bool UnixTimeToLocalTime(int64_t unixTime, SSystemTime& out) {
  const time_t value = static_cast<time_t>(unixTime);
  struct tm parts {};
  if (localtime_r(&value, &parts) == nullptr) return false;
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out.year = static_cast<uint16_t>(parts.tm_year + 1900);
  out.month = static_cast<uint16_t>(parts.tm_mon + 1);
  out.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  out.day = static_cast<uint16_t>(parts.tm_mday);
  out.hour = static_cast<uint16_t>(parts.tm_hour);
  out.minute = static_cast<uint16_t>(parts.tm_min);
  out.second = static_cast<uint16_t>(parts.tm_sec);
  out.milliseconds = 0;
  return true;
}

int64_t LocalTimeToUnixTime(const SSystemTime& local) {
  struct tm parts {};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;  // let the system decide
  // mktime carries fields that are out of range over: 31 April becomes 1 May, not -1.
  const time_t value = mktime(&parts);
  return static_cast<int64_t>(value);
}

}  // namespace Zorv::Platform
