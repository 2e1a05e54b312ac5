/*
 * Converts between a 64-bit count of seconds, its calendar fields and its 32-bit wire form. Both
 * calendar directions go through a day number: FromCalendar takes the days since 1900 from
 * DayNumber and adds the time of day, while ToCalendar splits the count again and hands the day to
 * DateOfDayNumber. In memory the count runs on past 2036; FromWire and ToWire alone deal with the
 * wrapping form.
 */
#include "net/NtpTimestamp.h"

#include "platform/ByteOrder.h"

namespace Sntp {

namespace {

constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kEraSeconds = uint64_t{1} << 32;
constexpr uint32_t kEraTopBit = 0x80000000u;

}  // namespace

uint32_t CNtpTimestamp::DayNumber(uint32_t year, uint32_t month, uint32_t day) {
  // March-based years: January and February count with the year before.
  const uint32_t a = month < 3 ? year - 1 : year;
  // Starting the year in March puts the leap day last, so (153 * month - 457) / 5 is the days
  // before a month: 0 for March, 31 for April. 2000-01-01 has a = 1999 and sums to 306 + 693960 +
  // 36159 + 1 + 1721119 = 2451545.
  return ((month < 3 ? 1836 : 0) + 153 * month - 457) / 5 + (a / 100) * 146097 / 4 + (a % 100) * 1461 / 4 + day +
         1721119;
}

void CNtpTimestamp::DateOfDayNumber(uint32_t dayNumber, uint32_t& year, uint32_t& month, uint32_t& day) {
  // The day number must be above 1721119: at j = 0 the unsigned 4 * j - 1 would wrap.
  uint64_t j = dayNumber - 1721119u;
  const uint64_t century = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * century;
  uint64_t d = j / 4;
  const uint64_t yearOfCentury = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * yearOfCentury;
  d = (d + 4) / 4;
  uint64_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  uint64_t y = 100 * century + yearOfCentury;
  // Here m counts from March = 0, so 10 and 11 belong to the next calendar year: 2451545 arrives
  // with y = 1999, m = 10 and leaves as January 2000.
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    ++y;
  }
  year = static_cast<uint32_t>(y);
  month = static_cast<uint32_t>(m);
  day = static_cast<uint32_t>(d);
}

CNtpTimestamp CNtpTimestamp::Now() { return FromCalendar(Zorv::Platform::Clock().UtcTime()); }

CNtpTimestamp CNtpTimestamp::FromCalendar(const Zorv::Platform::SSystemTime& utc) {
  const uint32_t dayNumber = DayNumber(utc.year, utc.month, utc.day);
  // Compared first because the unsigned difference would wrap. The time of day is still added:
  // noon on 1899-12-31 gives 43200.
  const uint64_t days = dayNumber > kDayNumberOf1900 ? dayNumber - kDayNumberOf1900 : 0;
  return CNtpTimestamp(((days * 24 + utc.hour) * 60 + utc.minute) * 60 + utc.second);
}

CNtpTimestamp CNtpTimestamp::FromWire(const uint8_t* bytes) {
  const uint32_t seconds = Zorv::Platform::GetBigEndian32(bytes);
  return CNtpTimestamp((seconds & kEraTopBit) ? seconds : seconds + kEraSeconds);
}

void CNtpTimestamp::ToWire(uint8_t* bytes, uint32_t fraction) const {
  // The cast drops the era, which FromWire can restore for 1968 to 2104.
  const uint32_t seconds = static_cast<uint32_t>(seconds_);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(seconds >> (24 - 8 * i));
    bytes[4 + i] = static_cast<uint8_t>(fraction >> (24 - 8 * i));
  }
}

Zorv::Platform::SSystemTime CNtpTimestamp::ToCalendar() const {
  Zorv::Platform::SSystemTime time;
  uint64_t rest = seconds_;
  time.second = static_cast<uint16_t>(rest % 60);
  rest /= 60;
  time.minute = static_cast<uint16_t>(rest % 60);
  rest /= 60;
  time.hour = static_cast<uint16_t>(rest % 24);
  const uint32_t dayNumber = static_cast<uint32_t>(kDayNumberOf1900 + seconds_ / kSecondsPerDay);
  // 2451545 gives 2451546 % 7 = 6, a Saturday.
  time.dayOfWeek = static_cast<uint16_t>((dayNumber + 1) % 7);
  uint32_t year = 0, month = 0, day = 0;
  DateOfDayNumber(dayNumber, year, month, day);
  time.year = static_cast<uint16_t>(year);
  time.month = static_cast<uint16_t>(month);
  time.day = static_cast<uint16_t>(day);
  return time;
}

}  // namespace Sntp
