/*
 * Tests pools from the client's side: when a pool reports itself ready or not, how it grows past
 * its size and shrinks again, how names and listeners are handled, and which configured passwords
 * it accepts. Beginning a transaction takes a connection out of the pool and abandoning it gives
 * the connection back, so the tests steer the load that way. Connections come up on threads of
 * their own; counts that depend on them are waited for, while counts that change within the call
 * are checked at once.
 */
#include "framework/database/DbsV2Pool.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/database/DatabaseTestSupport.h"
#include "framework/database/DbsV2TestSupport.h"

namespace Zorv::Ng::DbsV2::ConnectionPool {
namespace {

using Database::Testing::CStatusRecorder;
using Database::Testing::CTestDatabases;
using Database::Testing::EBackend;
using Private::CConnectionPoolInstance;
using Testing::CDbsV2Rig;
using Testing::CRecordingDbsClient;

// Pools whose database does not matter run on SQLite, which connects at
// once.
class DbsV2PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = CTestDatabases::Get().Source(EBackend::kSqlite);
    ASSERT_TRUE(source_.ok) << CTestDatabases::Get().Problem();
  }

  // Does not wait for the connections: the caller does that through the client's events. Null
  // comes back if the creation failed, which also fails the test.
  CConnectionPoolInstance* Create(const std::string& name, uint32_t size, uint32_t minimum) {
    CConnectionPoolInstance* pool = nullptr;
    CFrameworkLock lock;
    EXPECT_TRUE(rig_.Service().CreatePool(&client_, 0, pool, name, size, source_.name, "", "", minimum));
    return pool;
  }
  // Answers null when the pool has no connection to give; the handle starts as null and the call's
  // own result is not looked at.
  Transaction::TransactionHandle Begin(CConnectionPoolInstance* pool) {
    Transaction::TransactionHandle transaction = nullptr;
    CFrameworkLock lock;
    rig_.Service().transaction->BeginTransaction(pool, 0, transaction);
    return transaction;
  }
  void Abandon(Transaction::TransactionHandle transaction) {
    CFrameworkLock lock;
    rig_.Service().transaction->AbandonTransaction(transaction);
  }

  Database::Testing::STestDataSource source_;
  CRecordingDbsClient client_;
  // Declared after the client and so destroyed before it, because the service may call the client
  // until its own end.
  CDbsV2Rig rig_;
};

// With three connections and a minimum of two, the events follow the available count: 3 gives
// ready, 2 gives nothing, 1 gives not ready, 2 gives ready again, and the final 3 adds nothing.
TEST_F(DbsV2PoolTest, PoolIsReadyOnceAllAreUpThenByItsMinimum) {
  CConnectionPoolInstance* pool = Create("ready", 3, 2);
  ASSERT_TRUE(client_.WaitFor("ready"));
  EXPECT_EQ(rig_.Statistics(pool).available, 3u) << "the first time every connection is up";

  const Transaction::TransactionHandle first = Begin(pool);
  // The count has to reach two before the missing event means anything; checked right after Begin,
  // it could be missing merely because the pool had not got that far.
  ASSERT_TRUE(
      Platform::Eventually([&] { return rig_.Statistics(pool).available == 2; }, Database::Testing::kDatabaseWait));
  EXPECT_EQ(client_.Count("not ready"), 0u) << "two left: still enough";
  const Transaction::TransactionHandle second = Begin(pool);
  ASSERT_TRUE(client_.WaitFor("not ready"));
  Abandon(second);
  // The second argument is the number of such events to wait for; the ready from the start would
  // already satisfy a wait for one.
  ASSERT_TRUE(client_.WaitFor("ready", 2));
  Abandon(first);
  ASSERT_TRUE(
      Platform::Eventually([&] { return rig_.Statistics(pool).available == 3; }, Database::Testing::kDatabaseWait));
  EXPECT_EQ(client_.Events(), (std::vector<std::string>{"ready", "not ready", "ready"}));
  EXPECT_EQ(rig_.Statistics(pool).connections, 3u) << "no reserve: the last one was never taken";
  EXPECT_EQ(rig_.Statistics(pool).peakBusy, 2u);
}

// The pool is created one short of the limit, 149 of 150, which leaves room for a single reserve.
// The 149th transaction takes the last permanent connection and brings the reserve, the 150th
// takes the reserve itself, and the 151st finds nothing left.
TEST_F(DbsV2PoolTest, TakingTheLastAddsReservesUpToTheLimitWhichEndWhenIdle) {
  CStatusRecorder statuses;
  CConnectionPoolInstance* pool = Create("reserve", kMaxPoolConnections - 1, 1);
  // 149 connects, one after the other.
  ASSERT_TRUE(client_.WaitFor("ready", 1, std::chrono::minutes(2)));
  std::vector<Transaction::TransactionHandle> transactions;
  for (uint32_t i = 0; i < kMaxPoolConnections - 1; ++i) transactions.push_back(Begin(pool));
  // The reserve counts as a connection from the moment it is added, so this needs no wait; the
  // next line waits until it is up and can be taken.
  EXPECT_EQ(rig_.Statistics(pool).connections, kMaxPoolConnections) << "the last permanent one brought a reserve";
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.Statistics(pool).available == 1; }, std::chrono::minutes(1)));

  transactions.push_back(Begin(pool));
  ASSERT_NE(transactions.back(), nullptr);
  EXPECT_EQ(rig_.Statistics(pool).connections, kMaxPoolConnections) << "never more than the limit";
  EXPECT_EQ(Begin(pool), nullptr) << "all busy";
  {
    CFrameworkLock lock;
    // Successful connects are reported under this status too, so the refusal is looked for as the
    // latest report and not as the sole one.
    const auto refusals = statuses.Reports(Database::kStatusConnect);
    ASSERT_FALSE(refusals.empty());
    EXPECT_EQ(refusals.back().type, Database::EStatusType::kUnattended);
    EXPECT_EQ(refusals.back().Field(Database::kFieldPoolName), "reserve");
    // The limit is written out in the expected text, so a change of kMaxPoolConnections needs a
    // change here as well.
    EXPECT_EQ(refusals.back().Field(Database::kFieldReason),
              "Could not get a connection because we've reached the maximum pool size of 150");
  }

  for (Transaction::TransactionHandle transaction : transactions) Abandon(transaction);
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.Statistics(pool).available == kMaxPoolConnections; },
                                   std::chrono::minutes(1)));
  // The reserve ends after 30 s without work; the permanent ones stay.
  ASSERT_TRUE(rig_.Clock().Settle());
  // One millisecond short of the 30 s: 29999 keeps the reserve, and the single one added below
  // makes 30000 and ends it.
  rig_.Clock().Advance(29999);
  ASSERT_TRUE(rig_.Clock().Settle());
  EXPECT_EQ(rig_.Statistics(pool).connections, kMaxPoolConnections);
  rig_.Clock().Advance(1);
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.Statistics(pool).connections == kMaxPoolConnections - 1; },
                                   Database::Testing::kDatabaseWait));
  // The pool's own count is not enough: the number of live connections that the rig sees has to
  // fall as well.
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.LiveConnections() == kMaxPoolConnections - 1; },
                                   Database::Testing::kDatabaseWait));
}

TEST_F(DbsV2PoolTest, NameIsTakenOnce) {
  CConnectionPoolInstance* pool = Create("Orders", 1, 1);
  // Starts as a valid pool, so the check for null below shows that a refused creation clears the
  // caller's pointer.
  CConnectionPoolInstance* second = pool;
  CFrameworkLock lock;
  EXPECT_FALSE(rig_.Service().CreatePool(&client_, 0, second, "ORDERS", 2, source_.name, "", "", 1))
      << "names are compared without regard to case";
  EXPECT_EQ(second, nullptr);
  std::vector<const TConnectionPoolStatistics*> statistics;
  rig_.Service().GetStatistics(statistics);
  // The refused pool leaves no trace: one entry remains, with the first pool's size of 1 rather
  // than 2 and the name as it was first spelled.
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics[0]->pool, pool);
  EXPECT_EQ(statistics[0]->connections, 1u);
  EXPECT_EQ(statistics[0]->displayName, "Orders (" + source_.name + ")");
}

// Beta is created before alpha but heard after it, because a listener added late is told of the
// existing pools by name. Adding it twice has no further effect, or the list would hold doubled
// entries.
TEST_F(DbsV2PoolTest, ListenersHearOfEveryPoolInNameOrder) {
  struct CListener final : IConnectionPoolSignaling {
    std::vector<std::string> heard;
    void OnPoolCreated(CConnectionPoolInstance*, const std::string& name) override { heard.push_back("+" + name); }
    // Reads the name from the pool, which therefore has to be intact still during this call.
    void OnPoolDestroyed(CConnectionPoolInstance* pool) override { heard.push_back("-" + pool->Name()); }
  } listener;
  CFrameworkLock lock;
  CConnectionPoolInstance* beta = nullptr;
  CConnectionPoolInstance* alpha = nullptr;
  // Pools without configuration have no connections yet.
  ASSERT_TRUE(rig_.Service().CreateConfiguredPool(&client_, 0, beta, "beta", 1));
  ASSERT_TRUE(rig_.Service().CreateConfiguredPool(&client_, 0, alpha, "alpha", 1));
  rig_.Service().AddSignaling(&listener);
  rig_.Service().AddSignaling(&listener);
  CConnectionPoolInstance* gamma = nullptr;
  ASSERT_TRUE(rig_.Service().CreateConfiguredPool(&client_, 0, gamma, "gamma", 1));
  rig_.Service().ClosePool(beta);
  // Removed before alpha closes, so that closing is not heard. The listener also has to go before
  // the test ends: it is a local, while the service lives on in the fixture with gamma still open.
  rig_.Service().RemoveSignaling(&listener);
  rig_.Service().ClosePool(alpha);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"+alpha", "+beta", "+gamma", "-beta"}));
}

// A pool's configuration as the management side delivers it: into the
// configuration store, then to the push service as one batch.
void DeliverPoolConfiguration(CDbsV2Rig& rig, const std::string& name, const std::string& dataSource,
                              const std::string& userName, const std::string& password) {
  CFrameworkLock lock;
  Configuration::CConfigurationStore& store = Configuration::CConfigurationStore::GetInstance();
  const std::string key =
      store.ResolveKeyPath(std::string(Private::CConnectionPoolImplementation::kConfigurationKey) + name);
  Configuration::CConfigurationValue size;
  size.SetInt(1);
  const std::vector<std::pair<std::string, Configuration::CConfigurationValue>> values = {
      {"Name", Configuration::CConfigurationValue(name)},
      {"DataSource", Configuration::CConfigurationValue(dataSource)},
      {"Username", Configuration::CConfigurationValue(userName)},
      {"Password", Configuration::CConfigurationValue(password)},
      {"PoolSize", size}};
  // The store gets a value before the push service hears of it. The last two arguments mark the
  // ends of the batch: of the five values, i = 0 opens it and i = 4 closes it.
  for (size_t i = 0; i < values.size(); ++i) {
    store.SetValue(key, values[i].first, values[i].second);
    rig.Push().NotifyChange(key, values[i].first, false, {}, values[i].second, false, i == 0, i + 1 == values.size());
  }
}

// Each pool gets its configuration before it is created. Where the password is accepted the pool
// has one connection at once; otherwise it is created all the same but stays without connections.
TEST(DbsV2PoolPasswordTest, AConfiguredPasswordIsTakenOnlySealedForItsPoolOnThisMachine) {
  const Database::Testing::STestDataSource& source = CTestDatabases::Get().Source(EBackend::kPostgres);
  ASSERT_TRUE(source.ok) << CTestDatabases::Get().Problem();
  const Database::Testing::STestDataSource& own = CTestDatabases::Get().PostgresWithOwnCredentials();
  std::string sealed, sealedForAnother;
  // Pool names are compared without regard to case; so is the seal's.
  ASSERT_TRUE(Private::SealPoolPassword("sealed", source.password, sealed));
  ASSERT_TRUE(Private::SealPoolPassword("another", source.password, sealedForAnother));
  EXPECT_EQ(sealed.find(source.password), std::string::npos);

  struct SCase {
    const char* pool;
    std::string dataSource;
    std::string userName;
    std::string password;
    bool configured;
  } const cases[] = {
      {"Sealed", source.name, source.user, sealed, true},
      {"OwnCredentials", own.name, "", "", true},
      {"InTheClear", source.name, source.user, source.password, false},
      {"SealedForAnother", source.name, source.user, sealedForAnother, false},
  };
  CRecordingDbsClient client;  // outlives the pools
  CDbsV2Rig rig;
  std::vector<CConnectionPoolInstance*> pools;
  for (const SCase& c : cases) {
    DeliverPoolConfiguration(rig, c.pool, c.dataSource, c.userName, c.password);
    CConnectionPoolInstance* pool = nullptr;
    {
      CFrameworkLock lock;
      ASSERT_TRUE(rig.Service().CreateConfiguredPool(&client, 0, pool, c.pool, 1)) << c.pool;
    }
    EXPECT_EQ(rig.Statistics(pool).connections, c.configured ? 1u : 0u) << c.pool;
    pools.push_back(pool);
  }
  // The two configured ones connect: the sealed password opened to the right one.
  ASSERT_TRUE(client.WaitFor("ready", 2)) << ::testing::PrintToString(client.Events());
  CFrameworkLock lock;
  for (CConnectionPoolInstance* pool : pools) rig.Service().ClosePool(pool);
}

}  // namespace
}  // namespace Zorv::Ng::DbsV2::ConnectionPool
