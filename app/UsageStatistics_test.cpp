// The counters survive restarts, count what each event names, and go to
// the service once a week, also when the machine's clock was set back.
#include "app/UsageStatistics.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "framework/util/RegistryKey.h"
#include "platform/Clock.h"

namespace Zorv::App {
namespace {

using Testing::CProfileScope;
using Testing::CTraceCapture;

// The suffix makes the products 64 bits wide; the 400 days used below are 34560000000 ms. The fake
// clock is moved in milliseconds, while the stored start time is in seconds.
constexpr uint64_t kHourMs = 3600 * 1000ull;
constexpr uint64_t kDayMs = 24 * kHourMs;

// Opens the section anew, creating it if it is missing, so the checks see what was stored and not
// what a CUsageStatistics object holds in memory.
std::unique_ptr<Ng::CRegistryKey> Stats() {
  auto key = std::make_unique<Ng::CRegistryKey>();
  EXPECT_TRUE(key->Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\Stats", true));
  return key;
}

// Gives 0 for a missing value, so "nothing written yet" can be compared as a number.
uint64_t StoredStartTime() {
  uint64_t value = 0;
  Ng::CRegistryKey::SQuery query;
  query.number64 = &value;
  return Stats()->QueryValue("StatStartTime", query) ? value : 0;
}

// Collects the reports in place of the engine. The function from Sender keeps a pointer to this
// object, so the object must outlive it and must not be moved meanwhile.
struct CReports {
  std::vector<Engine::SUsageCounters> sent;
  std::function<void(const Engine::SUsageCounters&)> Sender() {
    return [this](const Engine::SUsageCounters& counters) { sent.push_back(counters); };
  }
};

TEST(UsageStatistics, AFirstStartWritesItsStartTimeAndCountsTheStart) {
  CProfileScope profile;
  Platform::CFakeClock clock;
  Platform::CClockOverride installed(clock);
  CUsageStatistics stats;
  stats.LoadUsageStatistics();
  EXPECT_EQ(StoredStartTime(), 0u);  // nothing written before the first count
  stats.CountUsageEvent(kUsageStarts);
  EXPECT_EQ(StoredStartTime(), static_cast<uint64_t>(clock.UnixTime()));
  EXPECT_EQ(Stats()->GetDWORD("Starts", 0), 1u);

  // The next start goes on from the stored counts.
  clock.Advance(kHourMs);
  // A second object stands for the next run of the client. The clock has moved on by an hour, so
  // an equal start time proves that it was read from the profile and not taken from the clock.
  CUsageStatistics next;
  next.LoadUsageStatistics();
  EXPECT_EQ(next.GetStartTime(), static_cast<int64_t>(StoredStartTime()));
  next.CountUsageEvent(kUsageStarts);
  // 2 and not 1: the new object went on from the stored 1 instead of counting from 0.
  EXPECT_EQ(Stats()->GetDWORD("Starts", 0), 2u);
}

TEST(UsageStatistics, EachEventCountsItsOwnCounter) {
  CProfileScope profile;
  CUsageStatistics stats;
  stats.LoadUsageStatistics();
  // 10 is left out because it counts nothing; it is tried on its own below, as is 13, which is
  // past the last event.
  const uint32_t events[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
  for (uint32_t event : events) {
    // Each event is counted once more than its number, so the totals all differ and a mix-up of
    // slots shows: event 8 must leave 9 under "ConnPSTN" and event 11 must leave 12 under
    // "StartClick2Call".
    for (uint32_t n = 0; n <= event; ++n) stats.CountUsageEvent(event);
  }
  stats.CountUsageEvent(kUsageNone);
  stats.CountUsageEvent(13);
  std::unique_ptr<Ng::CRegistryKey> key = Stats();
  for (uint32_t event : events) {
    SCOPED_TRACE(event);
    EXPECT_EQ(key->GetDWORD(GetUsageEventName(event), 0), event + 1);
    EXPECT_EQ(stats.GetCount(event), static_cast<int32_t>(event + 1));
  }
  EXPECT_EQ(GetUsageEventName(10), "Unknown");
  EXPECT_EQ(GetUsageEventName(13), "Unknown");
  // The exact number also shows that events 10 and 13 left no value of their own, such as one
  // named "Unknown".
  EXPECT_EQ(key->GetValueCount(), 13u);  // twelve counters and the start time
}

TEST(UsageStatistics, RetiredValuesDisappearAtTheNextStart) {
  CProfileScope profile;
  {
    // The key lives in a block of its own, so it is gone before the load opens the same section.
    std::unique_ptr<Ng::CRegistryKey> key = Stats();
    key->SetDWORD("PingAvgWan0", 12);
    key->SetDWORD("PingCountWan", 3);
    // A counter still in use, placed beside the retired values to show that the cleanup leaves it
    // alone.
    key->SetDWORD("Crashes", 4);
  }
  CUsageStatistics stats;
  stats.LoadUsageStatistics();
  EXPECT_EQ(stats.GetCount(kUsageCrashes), 4);
  uint32_t size = 0;
  EXPECT_FALSE(Stats()->GetValueSize("PingAvgWan0", size));
  EXPECT_FALSE(Stats()->GetValueSize("PingCountWan", size));
}

TEST(UsageStatistics, TheReportGoesOnceAWeekWhileLoggedOn) {
  CProfileScope profile;
  Platform::CFakeClock clock;
  Platform::CClockOverride installed(clock);
  CUsageStatistics stats;
  stats.LoadUsageStatistics();
  stats.CountUsageEvent(kUsageStarts);
  stats.CountUsageEvent(kUsageStartPstn);
  stats.CountUsageEvent(kUsageConnPstn);
  stats.CountUsageEvent(kUsageStartClick2Call);
  stats.CountUsageEvent(kUsageConnClick2Call);
  CReports reports;

  // One hour short of the week: only whole days count, so this is still day 6.
  clock.Advance(6 * kDayMs + 23 * kHourMs);
  EXPECT_FALSE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  clock.Advance(kHourMs);  // seven whole days
  // The report is due but nobody is logged on. Nothing is sent and nothing is reset, so the next
  // call can still send it.
  EXPECT_FALSE(stats.SendWeeklyReportIfDue(false, reports.Sender()));
  EXPECT_TRUE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  ASSERT_EQ(reports.sent.size(), 1u);
  EXPECT_EQ(reports.sent[0].starts, 1u);
  EXPECT_EQ(reports.sent[0].startPstn, 1u);
  EXPECT_EQ(reports.sent[0].connPstn, 1u);
  EXPECT_EQ(reports.sent[0].logonOk, 0u);

  // A new period: every counter 0 in the profile, the click-to-call ones too.
  EXPECT_EQ(StoredStartTime(), static_cast<uint64_t>(clock.UnixTime()));
  std::unique_ptr<Ng::CRegistryKey> key = Stats();
  // The default of 99 tells a stored 0 from a missing value, which would come back as 99.
  for (uint32_t event : {0u, 6u, 8u, 11u, 12u}) EXPECT_EQ(key->GetDWORD(GetUsageEventName(event), 99), 0u) << event;
  EXPECT_FALSE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  // One second short of the new week, which is counted from the first report and not from the
  // first start.
  clock.Advance(7 * kDayMs - 1000);
  EXPECT_FALSE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  clock.Advance(1000);
  // Nothing was counted in this period; a report of zeros is sent all the same.
  EXPECT_TRUE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  EXPECT_EQ(reports.sent.size(), 2u);
}

TEST(UsageStatistics, AClockSetBackStartsThePeriodAgainWithoutLosingCounts) {
  CProfileScope profile;
  // Starts at day 400 so that the clock can go back 365 days to day 35 without falling below zero.
  Platform::CFakeClock clock(400 * kDayMs);
  Platform::CClockOverride installed(clock);
  CUsageStatistics stats;
  stats.LoadUsageStatistics();
  stats.CountUsageEvent(kUsageLogonOk);
  CReports reports;

  clock.SetTime(35 * kDayMs);  // the clock goes back a year
  CTraceCapture trace;
  EXPECT_FALSE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  EXPECT_TRUE(CTraceCapture::Contains("lies ahead of the clock"));
  EXPECT_EQ(StoredStartTime(), static_cast<uint64_t>(clock.UnixTime()));
  EXPECT_EQ(stats.GetCount(kUsageLogonOk), 1);

  // Seven days from the corrected start are enough. With the old start time the report would have
  // had to wait until day 407.
  clock.Advance(7 * kDayMs);
  EXPECT_TRUE(stats.SendWeeklyReportIfDue(true, reports.Sender()));
  ASSERT_EQ(reports.sent.size(), 1u);
  // The logon counted before the clock went back is still in the report, as the correction moves
  // the start time and leaves the counters alone.
  EXPECT_EQ(reports.sent[0].logonOk, 1u);
}

}  // namespace
}  // namespace Zorv::App
