// The legacy signalling's date and time records, apart from its elements so
// that a program can hold them without the element records (whose names the
// peer-to-peer layer also uses for its own).
#pragma once

#include <cstdint>

// Date and time records: three or six 16-bit parts. A new date is 1980-01-01,
// a new time 00:00:00.
struct SLegacyDate {
  uint16_t year = 1980;
  uint16_t month = 1;
  uint16_t day = 1;
  bool operator==(const SLegacyDate&) const = default;
};

struct SLegacyTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  bool operator==(const SLegacyTime&) const = default;
};

struct SLegacyDateTime {
  uint16_t year = 1980;
  uint16_t month = 1;
  uint16_t day = 1;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  bool operator==(const SLegacyDateTime&) const = default;
};
