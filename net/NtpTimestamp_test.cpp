/*
 * Checks the time stamps against fixed dates, against the C library's gmtime_r and against a fake
 * clock. The day-number arithmetic is run over three centuries in both directions, and the wire
 * form is tried on both sides of each era boundary, so a slip in a leap rule or in the era choice
 * shows up as a wrong date.
 */
#include "net/NtpTimestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace Sntp {
namespace {

using Zorv::Platform::SSystemTime;

// Leaves dayOfWeek unset, so results built here are compared field by field without it.
SSystemTime Utc(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
                uint16_t second = 0) {
  SSystemTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

TEST(NtpTimestamp, TheStartOf2000IsItsCalendarDate) {
  // 36524 days are 100 * 365 plus the 24 leap days of 1904 to 1996; 1900 had none.
  const CNtpTimestamp start2000(uint64_t{3600} * 24 * 36524);
  const SSystemTime t = start2000.ToCalendar();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.dayOfWeek, 6);  // a Saturday
  EXPECT_EQ(start2000.ToUnixTime(), 946684800);
  EXPECT_EQ(CNtpTimestamp::DayNumber(2000, 1, 1), 2451545u);
}

TEST(NtpTimestamp, DayNumbersAndDatesAgreeWithTheCLibrary) {
  // Every day from 1900 to 2200: the date of a day number, its way back,
  // and the C library's UTC breakdown of the same moment.
  for (uint32_t dayNumber = kDayNumberOf1900; dayNumber < kDayNumberOf1900 + 300 * 366; ++dayNumber) {
    uint32_t year = 0, month = 0, day = 0;
    CNtpTimestamp::DateOfDayNumber(dayNumber, year, month, day);
    ASSERT_EQ(CNtpTimestamp::DayNumber(year, month, day), dayNumber);
    // 45296 is 12:34:56, so a mix-up of hour, minute and second would show. The day count is
    // widened to 64 bits before the multiplication because the seconds pass 32 bits in 2036.
    const CNtpTimestamp stamp(uint64_t{dayNumber - kDayNumberOf1900} * 86400 + 45296);
    const time_t unix = static_cast<time_t>(stamp.ToUnixTime());
    struct tm broken {};
    ASSERT_NE(gmtime_r(&unix, &broken), nullptr);
    const SSystemTime t = stamp.ToCalendar();
    // struct tm counts years from 1900 and months from 0. The range takes in 2000, a leap year,
    // and 2100, which is not one.
    ASSERT_EQ(t.year, broken.tm_year + 1900);
    ASSERT_EQ(t.month, broken.tm_mon + 1);
    ASSERT_EQ(t.day, broken.tm_mday);
    ASSERT_EQ(t.dayOfWeek, broken.tm_wday);
    ASSERT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 45296);
    ASSERT_EQ(CNtpTimestamp::FromCalendar(t).Seconds(), stamp.Seconds());
  }
}

TEST(NtpTimestamp, WireSecondsFindTheirEraSo2036DoesNotWrap) {
  struct Case {
    const char* what;
    uint8_t wire[4];
    SSystemTime utc;
  };
  const Case cases[] = {
      {"2000", {0xBC, 0x17, 0xC2, 0x00}, Utc(2000, 1, 1)},
      {"the last second before the wrap", {0xFF, 0xFF, 0xFF, 0xFF}, Utc(2036, 2, 7, 6, 28, 15)},
      {"the wrap", {0x00, 0x00, 0x00, 0x00}, Utc(2036, 2, 7, 6, 28, 16)},
      {"after the wrap", {0x00, 0x00, 0x00, 0x01}, Utc(2036, 2, 7, 6, 28, 17)},
      {"the era's first half ends in 2104", {0x7F, 0xFF, 0xFF, 0xFF}, Utc(2104, 2, 26, 9, 42, 23)},
      {"the earliest time read is in 1968", {0x80, 0x00, 0x00, 0x00}, Utc(1968, 1, 20, 3, 14, 8)},
  };
  // Each wire value is read, compared as a date and written back; the same four bytes must return
  // although the stamp holds more than 32 bits after the wrap.
  for (const Case& c : cases) {
    const CNtpTimestamp stamp = CNtpTimestamp::FromWire(c.wire);
    const SSystemTime t = stamp.ToCalendar();
    EXPECT_EQ(t.year, c.utc.year) << c.what;
    EXPECT_EQ(t.month, c.utc.month) << c.what;
    EXPECT_EQ(t.day, c.utc.day) << c.what;
    EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, c.utc.hour * 3600 + c.utc.minute * 60 + c.utc.second)
        << c.what;
    uint8_t back[8];
    // Four different bytes, so the checks of the first and last one also catch a reversed byte
    // order.
    stamp.ToWire(back, 0x01020304);
    EXPECT_EQ(0, std::memcmp(back, c.wire, 4)) << c.what;
    EXPECT_EQ(back[4], 1);
    EXPECT_EQ(back[7], 4);
  }
}

TEST(NtpTimestamp, NowIsTheClocksTime) {
  Zorv::Platform::CFakeClock clock(0);
  // As an NTP count this is 4308988800, above 2^32 = 4294967296, so a count cut to 32 bits would
  // fail here.
  clock.SetUnixTimeAtZero(2'100'000'000);  // 2036-07-18, after the 32-bit wrap
  Zorv::Platform::CClockOverride use(clock);
  EXPECT_EQ(CNtpTimestamp::Now().ToUnixTime(), 2'100'000'000);
}

}  // namespace
}  // namespace Sntp
