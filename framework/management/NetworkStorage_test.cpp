/*
 * Drives the storage against a physical store whose completions the test triggers by hand and a
 * clock it steps by hand, so the order of results and the timing are exact. Requests go in through
 * Store, CompleteNext brings their results back through the configuration store, and the listener
 * records what the storage reports. Covered are batches answered at once, pending batches, and the
 * reload that follows a failed write.
 */
#include "framework/management/NetworkStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/management/ManagementTestSupport.h"

namespace Zorv::Ng::Configuration {
namespace {

using Testing::CLaterStore;
using Testing::IntValue;

class CListener final : public INetworkStorage {
 public:
  void OnBatchStored(uint32_t batchId, bool success) override { stored.emplace_back(batchId, success); }
  std::vector<std::pair<uint32_t, bool>> stored;
};

// The storage refers to the store and the timers, so it is declared after them and destroyed
// before them.
class NetworkStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    store_.TerminateBasePath();
    store_.SetPhysicalStore(&physical_);
    storage_.SetListener(&listener_);
    ASSERT_TRUE(timers_.Start());
  }
  void TearDown() override {
    physical_.CompleteAll(true);  // the store's request records go with their completions
    // The timers stop and the pool is joined while the storage still exists, so no expiry can
    // reach it during its destruction.
    timers_.Stop();
    pool_.JoinAll();
  }
  // Takes the framework lock, which StoreBatch expects its caller to hold.
  uint32_t Store(std::vector<CNetworkStorage::SEntry> entries, uint32_t batchId) {
    CFrameworkLock lock;
    return storage_.StoreBatch(entries, batchId);
  }
  static std::vector<CNetworkStorage::SEntry> Entries(int count) {
    std::vector<CNetworkStorage::SEntry> entries;
    // The entry with index 1 is a delete, the others are writes: Entries(3) writes v0, deletes v1
    // and writes v2, while Entries(1) is a single write.
    for (int i = 0; i < count; ++i) entries.push_back({"\\k", "v" + std::to_string(i), IntValue(i), i == 1});
    return entries;
  }
  void Advance(uint64_t ms) {
    ASSERT_TRUE(clock_.Settle());
    clock_.Advance(ms);
    ASSERT_TRUE(clock_.Settle());
  }

  Zorv::Ng::Testing::CSteppedClock clock_;
  CFrameworkThreadPool pool_;
  Timers::CTimers timers_{&clock_, &pool_};
  CConfigurationStore store_;
  CLaterStore physical_;
  CNetworkStorage storage_{&store_, &timers_};
  CListener listener_;
};

TEST_F(NetworkStorageTest, ABatchDoneAtOnceLeavesNothingOpenAndTellsNobody) {
  physical_.answer = CPhysicalStore::kDone;
  EXPECT_EQ(Store(Entries(1), 4), CNetworkStorage::kDone);
  EXPECT_EQ(Store(Entries(3), 5), CNetworkStorage::kDone);
  EXPECT_EQ(storage_.GetOpenBatchCount(), 0u);
  EXPECT_TRUE(listener_.stored.empty());
  // One request from batch 4 and three from batch 5, so index 2 is the delete of v1 and index 3
  // the last of its batch.
  ASSERT_EQ(physical_.requests.size(), 4u);
  EXPECT_EQ(physical_.requests[2].what, 'r') << "the delete flag removes";
  EXPECT_TRUE(physical_.requests[3].lastOne);
  EXPECT_FALSE(physical_.requests[2].lastOne);
}

// Three pending writes: the batch is reported once, on the result that
// carries the last-one flag, and committed when it succeeded.
TEST_F(NetworkStorageTest, APendingBatchIsReportedOnceOnItsLastResult) {
  struct SCase {
    std::vector<bool> results;
    bool reported;
    int commits;
  };
  // The second case separates commit from report: the last result succeeds, so there is one
  // commit, yet the earlier failure makes the report false. In the third the last request itself
  // fails and nothing is committed.
  const SCase cases[] = {{{true, true, true}, true, 1},
                         {{false, true, true}, false, 1},
                         {{true, true, false}, false, 0}};
  uint32_t batchId = 10;
  for (const SCase& c : cases) {
    // A storage of its own for each case, because a failed case leaves it reloading and it would
    // refuse the next batch. The physical store is shared, so its commit count starts again from
    // 0.
    CNetworkStorage storage(&store_, &timers_);
    CListener listener;
    storage.SetListener(&listener);
    physical_.commits = 0;
    {
      CFrameworkLock lock;
      ASSERT_EQ(storage.StoreBatch(Entries(3), batchId), CNetworkStorage::kPending);
    }
    EXPECT_EQ(storage.GetOpenBatchCount(), 1u);
    for (size_t i = 0; i < c.results.size(); ++i) {
      physical_.CompleteNext(c.results[i]);
      // Nothing may be reported before the third result, even when the first has already failed.
      EXPECT_EQ(listener.stored.size(), i + 1 == c.results.size() ? 1u : 0u) << i;
    }
    ASSERT_EQ(listener.stored.size(), 1u);
    EXPECT_EQ(listener.stored[0], std::make_pair(batchId, c.reported));
    EXPECT_EQ(physical_.commits, c.commits);
    EXPECT_EQ(storage.GetOpenBatchCount(), 0u);
    EXPECT_EQ(storage.IsReloading(), !c.reported) << "a failed write reloads the configuration";
    ++batchId;
  }
}

TEST_F(NetworkStorageTest, AFailedWriteRefusesBatchesUntilAReloadSucceedsRetryingEveryTenSeconds) {
  ASSERT_EQ(Store(Entries(1), 1), CNetworkStorage::kPending);
  physical_.CompleteNext(false);
  ASSERT_TRUE(storage_.IsReloading());
  EXPECT_EQ(Store(Entries(2), 2), CNetworkStorage::kFailed);
  EXPECT_TRUE(physical_.pending.empty()) << "nothing forwarded while reloading";

  // Stops 1 ms short of the wait, at 9999 ms, to show that the reload doesn't come early; the next
  // step reaches 10000 ms.
  Advance(CNetworkStorage::kReloadMs - 1);
  EXPECT_TRUE(physical_.pending.empty());
  Advance(1);
  ASSERT_EQ(physical_.pending.size(), 1u);
  EXPECT_EQ(physical_.pending[0].what, 'l');
  physical_.CompleteNext(false);  // the reload fails: again in 10 s
  // The wait starts anew when the reload fails, so a full 10 s must pass before the second
  // attempt.
  Advance(CNetworkStorage::kReloadMs);
  ASSERT_EQ(physical_.pending.size(), 1u);
  physical_.CompleteNext(true);
  EXPECT_FALSE(storage_.IsReloading());
  EXPECT_EQ(Store(Entries(1), 3), CNetworkStorage::kPending);
}

TEST_F(NetworkStorageTest, AStoreWhoseReloadIsDoneAtOnceEndsTheReload) {
  class CAtOnce final : public CPhysicalStore {
   public:
    uint32_t LoadConfiguration(IPhysicalStore*, TRequestContext*) override { return kDone; }
    // Answers pending so that the write can fail later, which is what starts a reload. Only the
    // latest request is remembered, enough for the single write of this test.
    uint32_t WriteValue(const std::string&, const std::string&, const CConfigurationValue&, IPhysicalStore* sink,
                        TRequestContext* context, bool lastOne) override {
      sink_ = sink;
      context_ = context;
      last_ = lastOne;
      return kPending;
    }
    uint32_t RemoveValue(const std::string&, const std::string&, IPhysicalStore*, TRequestContext*, bool) override {
      return kDone;
    }
    uint32_t CommitWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
    uint32_t RollbackWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
    void Fail() {
      CFrameworkLock lock;
      sink_->OnPhysicalStoreCompleted(context_, false, "no", last_);
    }
    IPhysicalStore* sink_ = nullptr;
    TRequestContext* context_ = nullptr;
    bool last_ = false;
  } atOnce;  // its reload is the default one: done at once
  store_.SetPhysicalStore(&atOnce);
  ASSERT_EQ(Store(Entries(1), 1), CNetworkStorage::kPending);
  atOnce.Fail();
  ASSERT_TRUE(storage_.IsReloading());
  // No completion arrives for this reload: the answer to the request itself has to end the
  // reloading state.
  Advance(CNetworkStorage::kReloadMs);
  EXPECT_FALSE(storage_.IsReloading());
  // atOnce is local and goes away before store_ does, so the fixture's store is put back first.
  store_.SetPhysicalStore(&physical_);
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
