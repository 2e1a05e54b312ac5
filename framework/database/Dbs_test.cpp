/*
 * Exercises the asynchronous database service, and the state machine of a single connection
 * beneath it, against PostgreSQL, SQLite and an unreachable source. Requests go in under the
 * framework lock and are answered later from other threads; the answers pile up in arrival order,
 * and a test waits for one by its index. Service tests run their timers on a clock the test
 * advances, so a timeout needs no real delay. Connection tests leave the service out: they post
 * events straight to a connection and listen as its owner.
 */
#include "framework/database/Dbs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "framework/database/DatabaseTestSupport.h"
#include "framework/database/DbsConnection.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"

namespace Zorv::Ng::Database::Dbs {
namespace {

using Testing::CStatusRecorder;
using Testing::CTestDatabases;
using Testing::EBackend;

// One result as a client or the service hears it.
struct TResult {
  uintptr_t cookie = 0;
  uint32_t kind = kResult;
  SQLRETURN code = 0;
  std::string sqlState;
  std::string errorText;
  // Filled only from the connection's owner callback, where it says whether the connection ends
  // with this result; the service's client has no such argument and stores false.
  bool close = false;
};

// Collects results from any thread; the test waits for them.
class CResults {
 public:
  void Add(TResult result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    added_.notify_all();
  }
  // The n-th result (from 0), waiting for it.
  bool Wait(size_t n, TResult& result) {
    // Results are never removed, so an index stays valid and a result that came before the wait is
    // returned at once. On a timeout the output is left as it was.
    std::unique_lock lock(mutex_);
    if (!added_.wait_for(lock, Testing::kDatabaseWait, [&] { return results_.size() > n; })) return false;
    result = results_[n];
    return true;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<TResult> results_;
};

class CRecordingClient final : public IDbs, public CResults {
 public:
  void OnDbsResult(uintptr_t cookie, uint32_t kind, SQLRETURN code, std::string sqlState, std::string errorText,
                   int32_t) override {
    // Callbacks come from other threads, so this checks on each one that the service calls its
    // client with the framework lock held.
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    Add({cookie, kind, code, std::move(sqlState), std::move(errorText), false});
  }
};

// The service on a timer service of its own, whose clock the test moves.
class CDbsFixture {
 protected:
  void StartService() {
    pool_.Init();
    ASSERT_TRUE(timers_.Start());
    // The service is given pointers to the timers and the thread pool, so both are brought up
    // before it is created.
    dbs_ = std::make_unique<CDbs>(&timers_, &pool_);
    dbs_->Init();
  }
  void StopService() {
    // Reverse of the start: the service goes first, while the timer service it points to is still
    // running.
    dbs_.reset();
    timers_.Stop();
  }

  // Opens a connection and waits for its result.
  TDbsHandle Open(uintptr_t cookie = 1) {
    TDbsHandle handle = kNoDbs;
    {
      CFrameworkLock lock;
      dbs_->OpenDbs(cookie, handle, source_.name, source_.user, source_.password, &client_, kNoTimeout);
    }
    TResult opened;
    EXPECT_TRUE(client_.Wait(client_.Count(), opened));
    EXPECT_EQ(opened.code, SQL_SUCCESS) << opened.errorText;
    return handle;
  }

  Testing::STestDataSource source_;
  Zorv::Ng::Testing::CSteppedClock clock_;
  CFrameworkThreadPool pool_;
  // Declared after the clock and the pool because it keeps their addresses; members are destroyed
  // in reverse order, so both outlive it.
  Timers::CTimers timers_{&clock_, &pool_};
  std::unique_ptr<CDbs> dbs_;
  CRecordingClient client_;
};

// Runs once per backend on a freshly built table of 250 rows, which makes two full blocks of 100
// and a rest of 50.
class DbsTest : public ::testing::TestWithParam<EBackend>, public CDbsFixture {
 protected:
  void SetUp() override {
    source_ = CTestDatabases::Get().Source(GetParam());
    ASSERT_TRUE(source_.ok) << CTestDatabases::Get().Problem();
    ASSERT_TRUE(CTestDatabases::Get().Run(GetParam(),
                                          "DROP TABLE IF EXISTS dbs_rows; CREATE TABLE dbs_rows (id INTEGER, "
                                          "name VARCHAR(20)); INSERT INTO dbs_rows SELECT x, 'row ' || x FROM (" +
                                              Testing::SeriesSql(GetParam(), 250) + ") AS s;"));
    StartService();
  }
  void TearDown() override { StopService(); }
};

// For cases that need no table and no particular backend, so it is not parameterised.
class DbsServiceTest : public ::testing::Test, public CDbsFixture {
 protected:
  void SetUp() override { StartService(); }
  void TearDown() override { StopService(); }
};

TEST_P(DbsTest, PreparedQueryFetchesBlocksOfOneHundredUntilNoData) {
  // Created before the open so that the connect report is caught.
  CStatusRecorder statuses;
  const TDbsHandle handle = Open(7);
  TResult opened;
  ASSERT_TRUE(client_.Wait(0, opened));
  EXPECT_EQ(opened.cookie, 7u);
  // The text names the data source and user but shows asterisks in place of the password.
  EXPECT_EQ(opened.errorText, "Successfully opened database[" + source_.name + "-" + source_.user + "-*****]");
  const auto connects = statuses.Reports(kStatusConnect);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].type, EStatusType::kOk);
  EXPECT_EQ(connects[0].Field(kFieldDataSource), source_.name);
  EXPECT_EQ(connects[0].Field(kFieldUserName), source_.user);

  // One row of the result as the driver writes it, each value followed by its length or null
  // indicator. The name takes 21 bytes: 20 characters and the terminator.
  struct Row {
    SQLINTEGER id;
    SQLLEN idIndicator;
    char name[21];
    SQLLEN nameIndicator;
  } rows[100];
  // Bound by address, as are the rows and the fetched count, so these locals must stay alive until
  // the last fetch has been answered.
  SQLINTEGER from = 1;
  SQLULEN fetched = 0;
  std::string error, state;
  {
    CFrameworkLock lock;
    ASSERT_EQ(dbs_->Prepare(handle, "SELECT id, name FROM dbs_rows WHERE id >= ? ORDER BY id", &error, &state),
              SQL_SUCCESS)
        << error;
    ASSERT_EQ(dbs_->BindParameter(handle, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, nullptr, &error, &state),
              SQL_SUCCESS)
        << error;
    ASSERT_EQ(dbs_->BindColumn(handle, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idIndicator, &error, &state),
              SQL_SUCCESS);
    ASSERT_EQ(dbs_->BindColumn(handle, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameIndicator, &error,
                               &state),
              SQL_SUCCESS);
    // Columns are bound to the first row only; the row size passed here is the step to the next
    // one, so row 3 is written at three times sizeof(Row) from the start.
    ASSERT_EQ(dbs_->SetRowArray(handle, 100, sizeof(Row), &fetched, &error, &state, nullptr), SQL_SUCCESS) << error;
    dbs_->ExecutePrepared(20, handle);
  }
  TResult executed;
  ASSERT_TRUE(client_.Wait(1, executed));
  ASSERT_EQ(executed.code, SQL_SUCCESS) << executed.errorText;
  EXPECT_EQ(executed.cookie, 20u);

  std::vector<SQLULEN> blocks;
  TResult result;
  // Starts at 2 because result 0 was the open and result 1 the execute. The next fetch is sent
  // only after the previous answer, since all blocks land in the same buffer.
  for (size_t n = 2;; ++n) {
    {
      CFrameworkLock lock;
      dbs_->FetchNext(100 + n, handle, kNoTimeout);
    }
    ASSERT_TRUE(client_.Wait(n, result));
    EXPECT_EQ(result.cookie, 100 + n);
    // Leaves before the buffer is read: after the last block there is no new row to look at.
    if (result.code != SQL_SUCCESS) break;
    blocks.push_back(fetched);
    // Ids run from 1 without gaps, so the last id of a block follows from its position: the third
    // block has 2 * 100 + 50 = 250.
    EXPECT_EQ(rows[fetched - 1].id,
              static_cast<SQLINTEGER>(blocks.size() - 1) * 100 + static_cast<SQLINTEGER>(fetched));
  }
  EXPECT_EQ(blocks, (std::vector<SQLULEN>{100, 100, 50}));
  EXPECT_EQ(result.code, SQL_NO_DATA);
  EXPECT_EQ(result.errorText, "No error message");
}

TEST_P(DbsTest, FetchThatDoesNotAnswerInTimeEndsTheConnection) {
  CStatusRecorder statuses;
  const TDbsHandle handle = Open(3);
  Testing::CTableLock tableLock;
  std::string error;
  // With the table locked elsewhere, the SELECT cannot finish, and the fetch queued behind it goes
  // unanswered.
  ASSERT_TRUE(tableLock.Hold(GetParam(), "dbs_rows", &error)) << error;
  {
    CFrameworkLock lock;
    dbs_->ExecuteDirect(4, handle, "SELECT id FROM dbs_rows");
    dbs_->FetchNext(5, handle, 3000);
  }
  ASSERT_TRUE(clock_.Settle());
  // Stops one millisecond short of the 3000 given to the fetch, to show that the timeout does not
  // come early; the single step further on triggers it.
  clock_.Advance(2999);
  ASSERT_TRUE(clock_.Settle());
  EXPECT_EQ(client_.Count(), 1u) << "only the open so far";
  clock_.Advance(1);
  TResult timedOut;
  ASSERT_TRUE(client_.Wait(1, timedOut));
  // A timeout is told apart by its kind, not its code, which stays SQL_SUCCESS. It carries cookie
  // 3 from the open rather than 5 from the fetch that ran out of time.
  EXPECT_EQ(timedOut.kind, kTimeout);
  EXPECT_EQ(timedOut.cookie, 3u) << "the open request's cookie";
  EXPECT_EQ(timedOut.code, SQL_SUCCESS);
  EXPECT_EQ(timedOut.errorText, "Dbs connection timeout. Connection closed.");
  // The report follows the callback under the same hold of the lock.
  const auto timeouts = (CFrameworkLock(), statuses.Reports(kStatusDbsTimeout));
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].type, EStatusType::kUnattended);
  EXPECT_EQ(timeouts[0].Field(kFieldDataSource), source_.name);

  // Once the table is free the execute and the fetch end, unheard.
  tableLock.Release();
  ASSERT_TRUE(Platform::Eventually([&] { return dbs_->GetLiveConnectionCount() == 0; }, Testing::kDatabaseWait));
  // The open and the timeout remain the only two results; what the execute and the fetch returned
  // after the release never reached the client.
  EXPECT_EQ(client_.Count(), 2u);
  std::string ignored;
  CFrameworkLock lock;
  EXPECT_EQ(dbs_->Prepare(handle, "SELECT 1", &ignored, &ignored), SQL_ERROR) << "the handle is gone";
}

TEST_P(DbsTest, StopEndsEveryConnectionAndLaterRequestsAreIgnored) {
  const TDbsHandle first = Open(1);
  Open(2);
  Open(3);
  ASSERT_EQ(dbs_->GetLiveConnectionCount(), 3u);
  dbs_->Stop();
  // Stop does not wait for the connections to end, so the count is polled until it drops to zero.
  ASSERT_TRUE(Platform::Eventually([&] { return dbs_->GetLiveConnectionCount() == 0; }, Testing::kDatabaseWait));
  // An arbitrary marker: if the stopped service wrote to the handle at all, the comparison below
  // would show it.
  TDbsHandle untouched = 12345;
  std::string ignored;
  {
    CFrameworkLock lock;
    dbs_->OpenDbs(9, untouched, source_.name, source_.user, source_.password, &client_, kNoTimeout);
    dbs_->ExecuteDirect(10, first, "SELECT 1");
    EXPECT_EQ(dbs_->Prepare(first, "SELECT 1", &ignored, &ignored), SQL_ERROR);
  }
  EXPECT_EQ(untouched, 12345u);
  EXPECT_EQ(dbs_->GetLiveConnectionCount(), 0u);
  EXPECT_EQ(client_.Count(), 3u) << "only the three opens were answered";
}

TEST_F(DbsServiceTest, UnreachableDatabaseIsReportedOnceAndClosed) {
  CStatusRecorder statuses;
  const Testing::STestDataSource& nowhere = CTestDatabases::Get().Unreachable();
  TDbsHandle handle = kNoDbs;
  {
    CFrameworkLock lock;
    dbs_->OpenDbs(5, handle, nowhere.name, nowhere.user, nowhere.password, &client_, kNoTimeout);
  }
  TResult failed;
  ASSERT_TRUE(client_.Wait(0, failed));
  EXPECT_EQ(failed.code, SQL_ERROR);
  // SQLSTATE 08001 is the standard code for a client that could not establish its connection.
  EXPECT_EQ(failed.sqlState, "08001") << failed.errorText;
  ASSERT_TRUE(Platform::Eventually([&] { return dbs_->GetLiveConnectionCount() == 0; }, Testing::kDatabaseWait));
  const auto connects = statuses.Reports(kStatusConnect);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].type, EStatusType::kError);
  EXPECT_EQ(connects[0].Field(kFieldDataSource), nowhere.name);
  EXPECT_EQ(connects[0].Field(kFieldUserName), nowhere.user);
  CFrameworkLock lock;
  // The failed open has already ended the connection, so this request finds nothing to run on and
  // the open's failure stays the only result.
  dbs_->ExecuteDirect(6, handle, "SELECT 1");
  EXPECT_EQ(client_.Count(), 1u);
}

// The connection's own state machine, driven without the service.
class CRecordingOwner final : public _Private::IConnection, public CResults {
 public:
  void OnConnectionResult(CDbsConnection*, uintptr_t cookie, SQLRETURN code, const std::string& sqlState,
                          const std::string& errorText, int32_t, bool close) override {
    // Keeps the close flag, which the tests below use to tell a refused event from one that ends
    // the connection.
    Add({cookie, kResult, code, sqlState, errorText, close});
  }
  void OnConnectionEnded() override { ended_.Set(); }
  bool WaitEnded() { return ended_.Wait(60000); }

 private:
  // Manual reset keeps the event set, so a test may wait for the end itself and TearDown can wait
  // again without blocking.
  Platform::CEvent ended_{Platform::CEvent::EReset::Manual};
};

// Runs a bare connection on a pool thread with the recording owner in the service's place, so
// refused events and their close flag can be seen directly.
class DbsConnectionTest : public ::testing::TestWithParam<EBackend> {
 protected:
  void SetUp() override {
    source_ = CTestDatabases::Get().Source(GetParam());
    ASSERT_TRUE(source_.ok) << CTestDatabases::Get().Problem();
    pool_.Init();
    connection_ = new CDbsConnection(owner_);
    ASSERT_TRUE(pool_.StartThread(&CDbsConnection::ThreadMain, connection_, "Dbs connection thread for test"));
  }
  void TearDown() override {
    // A test whose connection has already ended sets the pointer to null, and then no event is
    // posted to it. The wait for the end applies either way, because the thread uses the owner, a
    // member of this fixture.
    if (connection_) connection_->Post(CDbsConnection::MakeEvent(eEventShutdown));
    EXPECT_TRUE(owner_.WaitEnded());
  }

  CDbsConnection::TEvent OpenEvent(uintptr_t cookie) const {
    CDbsConnection::TEvent open = CDbsConnection::MakeEvent(eEventOpenDbs, cookie);
    open.dataSource = source_.name;
    open.userName = source_.user;
    open.password = source_.password;
    return open;
  }

  Testing::STestDataSource source_;
  CFrameworkThreadPool pool_;
  CRecordingOwner owner_;
  CDbsConnection* connection_ = nullptr;
};

// Posts all three events without waiting in between; they are handled in order, so results 0, 1
// and 2 belong to cookies 1, 2 and 3. The query's success proves that the refusal left the
// connection usable.
TEST_P(DbsConnectionTest, SecondOpenIsRefusedAndTheConnectionStaysOpen) {
  connection_->Post(OpenEvent(1));
  connection_->Post(OpenEvent(2));
  CDbsConnection::TEvent query = CDbsConnection::MakeEvent(eEventExecuteDirect, 3);
  query.sql = "SELECT 1";
  connection_->Post(query);
  TResult opened, refused, queried;
  ASSERT_TRUE(owner_.Wait(0, opened));
  ASSERT_EQ(opened.code, SQL_SUCCESS) << opened.errorText;
  ASSERT_TRUE(owner_.Wait(1, refused));
  EXPECT_EQ(refused.cookie, 2u);
  EXPECT_EQ(refused.code, SQL_ERROR);
  EXPECT_EQ(refused.errorText, "Received {eEventOpenDbs}. Not valid for state {eStateOpen}");
  EXPECT_FALSE(refused.close);
  ASSERT_TRUE(owner_.Wait(2, queried));
  EXPECT_EQ(queried.code, SQL_SUCCESS) << queried.errorText;
}

// The same kind of refusal as for a second open, but in the idle state it closes the connection,
// which then ends without a shutdown event.
TEST_P(DbsConnectionTest, RequestBeforeTheOpenEndsTheConnection) {
  connection_->Post(CDbsConnection::MakeEvent(eEventFetchNext, 4));
  TResult refused;
  ASSERT_TRUE(owner_.Wait(0, refused));
  EXPECT_EQ(refused.code, SQL_ERROR);
  EXPECT_EQ(refused.errorText, "Received {eEventFetchNext}. Not valid for state {eStateIdle}");
  EXPECT_TRUE(refused.close);
  ASSERT_TRUE(owner_.WaitEnded());
  connection_ = nullptr;  // gone with its thread
}

const auto kBackends = ::testing::Values(EBackend::kPostgres, EBackend::kSqlite);
// Gives each instance the backend's name as its suffix in place of the default index.
const auto kBackendName = [](const auto& info) { return std::string(Testing::BackendName(info.param)); };
INSTANTIATE_TEST_SUITE_P(Backends, DbsTest, kBackends, kBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, DbsConnectionTest, kBackends, kBackendName);

}  // namespace
}  // namespace Zorv::Ng::Database::Dbs
