// NTP time stamps of the SNTP client: seconds since 1900-01-01 00:00 UTC,
// with the calendar arithmetic on day numbers that turns them into dates.
//
// On the wire the seconds are 32 bits and wrap on 2036-02-07 06:28:16 UTC.
// Read back, a value with its top bit set lies in 1968-2036 and any other
// in 2036-2104 (the era pivot of RFC 4330), so the wrap goes unnoticed.
//
// A value type; no state shared between threads.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace Sntp {

// Seconds from 1900-01-01 to 1970-01-01.
inline constexpr int64_t kNtpSecondsAt1970 = 2208988800;
// Day number of 1900-01-01.
inline constexpr uint32_t kDayNumberOf1900 = 2415021;

class CNtpTimestamp {
 public:
  CNtpTimestamp() = default;
  explicit CNtpTimestamp(uint64_t seconds) : seconds_(seconds) {}

  // The current time of the process-wide clock (Platform::Clock), in
  // whole seconds.
  static CNtpTimestamp Now();
  // A UTC calendar time (days before 1900 count as 1900-01-01).
  static CNtpTimestamp FromCalendar(const Zorv::Platform::SSystemTime& utc);
  // The 32 seconds bits at `bytes` (big-endian), placed in their era.
  static CNtpTimestamp FromWire(const uint8_t* bytes);

  // The low 32 bits of the seconds, big-endian, then `fraction`.
  void ToWire(uint8_t* bytes, uint32_t fraction = 0) const;
  // UTC calendar fields with the day of the week (0 = Sunday).
  Zorv::Platform::SSystemTime ToCalendar() const;
  // Seconds since 1970-01-01 UTC.
  int64_t ToUnixTime() const { return static_cast<int64_t>(seconds_) - kNtpSecondsAt1970; }
  uint64_t Seconds() const { return seconds_; }

  // Day number of a Gregorian date (2000-01-01 gives 2451545), and back.
  static uint32_t DayNumber(uint32_t year, uint32_t month, uint32_t day);
  static void DateOfDayNumber(uint32_t dayNumber, uint32_t& year, uint32_t& month, uint32_t& day);

 private:
  uint64_t seconds_ = 0;
};

}  // namespace Sntp
