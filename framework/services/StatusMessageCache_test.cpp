/*
 * Exercises the status-message cache by itself, with a timer service of its own driven by a
 * stepped clock. The tests put entries in under chosen keys and positions, then check through
 * Find, FindByPosition, GetNext and GetCount that the entries by key and the order by position
 * agree after each change. The fixture is also the target of the timers it starts, so it can count
 * how many a removal has stopped.
 */
#include "framework/services/StatusMessageCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/SteppedClock.h"

namespace Zorv::Ng::Fcr {
namespace {

// The words follow the order MakeKey uses: type, process, instance, number, valueA, valueB.
// 0xFFFFFFFF is a valueB of -1, so two keys here differ just in number, host or key text.
CStatusMessageCache::TKey Key(uint32_t number, const std::string& host, const std::string& keyText = "K-") {
  CMemDbsMWData<6> words{{CStatusMessage::kError, 174, 1, number, 0, 0xFFFFFFFF}};
  return {words, {host, keyText}};
}

// Process, number and type agree with Key, but the cache position must be given by hand because
// the cache does not assign one.
TCachedStatusMessage Entry(uint32_t number, uint64_t position) {
  TCachedStatusMessage entry;
  entry.process = 174;
  entry.message.SetNumber(number);
  entry.message.SetType(CStatusMessage::kError);
  entry.cachePosition = position;
  return entry;
}

class StatusMessageCacheTest : public ::testing::Test, public TimersV2::ITimers {
 protected:
  // The tests leave clock_ where it stands, so no expiry has to be handled.
  void ITimersTimerExpired(TimersV2::TimerHandle, void*) override {}

  TimersV2::TimerHandle StartTimer() {
    CFrameworkLock lock;
    TimersV2::TimerHandle handle = TimersV2::kNoTimer;
    timers_.StartTimer(30000, false, this, nullptr, &handle, "test");
    return handle;
  }
  size_t TimerCount() {
    CFrameworkLock lock;
    return timers_.GetTimerCount();
  }
  // The numbers of the statuses a walk from position 0 visits.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> numbers;
    uint64_t position = 0;
    TCachedStatusMessage* entry = nullptr;
    while (cache_.GetNext(position, entry)) {
      EXPECT_EQ(entry->cachePosition, position);
      numbers.push_back(entry->message.GetNumber());
    }
    return numbers;
  }

  // The order matters: timers_ points to clock_ and cache_ to timers_, so each must be built
  // after, and destroyed before, the one it uses.
  Testing::CSteppedClock clock_;
  TimersV2::_Private::TimersImplementation timers_{&clock_};
  CStatusMessageCache cache_{&timers_};
};

TEST_F(StatusMessageCacheTest, AnEmptyCacheHasNothingToWalk) {
  uint64_t position = 0;
  TCachedStatusMessage* entry = nullptr;
  EXPECT_FALSE(cache_.GetNext(position, entry));
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(cache_.GetCount(), 0u);
  // Removing or marking an absent position must do nothing.
  cache_.RemoveByPosition(1, true);
  cache_.MarkTransmitted(1);
  EXPECT_FALSE(cache_.FindByPosition(1, entry));
}

TEST_F(StatusMessageCacheTest, AddKeepsThePresentEntryAndPosition) {
  ASSERT_TRUE(cache_.Add(Key(1285, "host"), Entry(1285, 1)));
  // The same key at another position, another key at the same position.
  TCachedStatusMessage other = Entry(9999, 2);
  EXPECT_FALSE(cache_.Add(Key(1285, "host"), other));
  // Here the key is free but position 1 is taken. The call before had the opposite clash, and
  // either one alone must refuse the entry.
  EXPECT_FALSE(cache_.Add(Key(1286, "host"), Entry(1286, 1)));
  EXPECT_EQ(cache_.GetCount(), 1u);
  TCachedStatusMessage* entry = nullptr;
  uint64_t position = 0;
  ASSERT_TRUE(cache_.Find(Key(1285, "host"), entry, position));
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(entry->message.GetNumber(), 1285u);
  // A refused Add must not leave its position behind, or a walk would meet a position without an
  // entry of its own.
  EXPECT_FALSE(cache_.FindByPosition(2, entry));
}

TEST_F(StatusMessageCacheTest, TextsOfTheKeyIgnoreLetterCase) {
  ASSERT_TRUE(cache_.Add(Key(1285, "Host-Link", "ABC-"), Entry(1285, 1)));
  EXPECT_FALSE(cache_.Add(Key(1285, "host-link", "abc-"), Entry(1285, 2)));
  TCachedStatusMessage* entry = nullptr;
  uint64_t position = 0;
  EXPECT_TRUE(cache_.Find(Key(1285, "HOST-LINK", "Abc-"), entry, position));
  EXPECT_EQ(position, 1u);
  EXPECT_FALSE(cache_.Find(Key(1285, "host-link2", "abc-"), entry, position));
}

TEST_F(StatusMessageCacheTest, AWalkFollowsTheOrderOfArrival) {
  // Keys sort otherwise than their positions.
  ASSERT_TRUE(cache_.Add(Key(3, "a"), Entry(3, 1)));
  ASSERT_TRUE(cache_.Add(Key(1, "b"), Entry(1, 2)));
  ASSERT_TRUE(cache_.Add(Key(2, "c"), Entry(2, 3)));
  // Sorted by key the walk would give 1, 2, 3; positions 1, 2, 3 hold the numbers 3, 1, 2.
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{3, 1, 2}));

  // Removed and added again: last, under its new position.
  cache_.RemoveByKey(Key(3, "a"), true);
  ASSERT_TRUE(cache_.Add(Key(3, "a"), Entry(3, 4)));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 2, 3}));

  // A walk goes on from where an entry was removed.
  uint64_t position = 2;
  cache_.RemoveByPosition(2, true);
  TCachedStatusMessage* entry = nullptr;
  // Position 2 is gone, so the first one above it is 3, which holds number 2.
  ASSERT_TRUE(cache_.GetNext(position, entry));
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(entry->message.GetNumber(), 2u);
  EXPECT_EQ(cache_.GetCount(), 2u);
  EXPECT_FALSE(cache_.FindByPosition(2, entry));
}

TEST_F(StatusMessageCacheTest, RemovingStopsTheEntrysTimerOnlyWhenAsked) {
  struct SCase {
    const char* name;
    bool byKey;
    bool stopTimer;
  };
  const SCase cases[] = {
      {"by position, stopping", false, true},
      {"by position, leaving it", false, false},
      {"by key, stopping", true, true},
      {"by key, leaving it", true, false},
  };
  uint64_t position = 0;
  for (const SCase& c : cases) {
    ++position;
    TCachedStatusMessage entry = Entry(1285, position);
    entry.timer = StartTimer();
    // The same key is added in all four cases, so this also fails if the previous case left its
    // entry behind.
    ASSERT_TRUE(cache_.Add(Key(1285, "host"), entry)) << c.name;
    const size_t before = TimerCount();
    if (c.byKey) {
      cache_.RemoveByKey(Key(1285, "HOST"), c.stopTimer);
    } else {
      cache_.RemoveByPosition(position, c.stopTimer);
    }
    EXPECT_EQ(cache_.GetCount(), 0u) << c.name;
    TCachedStatusMessage* found = nullptr;
    EXPECT_FALSE(cache_.FindByPosition(position, found)) << c.name;
    // With one timer running, a stopping removal takes the count from 1 to 0; the other kind
    // leaves it at 1.
    EXPECT_EQ(TimerCount(), c.stopTimer ? before - 1 : before) << c.name;
    if (!c.stopTimer) {
      CFrameworkLock lock;
      // The entry is gone but its timer still runs, so it is stopped through the local copy's
      // handle before the next case counts.
      timers_.StopTimer(entry.timer);
    }
  }
}

TEST_F(StatusMessageCacheTest, MarkTransmittedFlagsTheEntryAtThePosition) {
  ASSERT_TRUE(cache_.Add(Key(1, "a"), Entry(1, 10)));
  ASSERT_TRUE(cache_.Add(Key(2, "a"), Entry(2, 11)));
  cache_.MarkTransmitted(11);
  TCachedStatusMessage* entry = nullptr;
  ASSERT_TRUE(cache_.FindByPosition(10, entry));
  EXPECT_EQ(entry->acknowledged, 0);
  ASSERT_TRUE(cache_.FindByPosition(11, entry));
  EXPECT_EQ(entry->acknowledged, 1);
}

}  // namespace
}  // namespace Zorv::Ng::Fcr
