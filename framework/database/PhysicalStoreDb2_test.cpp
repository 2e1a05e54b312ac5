/*
 * Runs the database-backed configuration store against PostgreSQL and SQLite and checks its
 * outcomes, states and stored rows. A fixture helper takes the framework lock and hands the
 * request to the configuration store, or for a rollback straight to the physical store; the
 * outcome comes back later as a callback into COutcomes. The test then waits for a total number of
 * outcomes and looks up its own by cookie. Outcomes are kept for the whole test, so a wait has to
 * count the earlier ones too. Rows are prepared and verified with the back end's command-line
 * tool, outside the store under test.
 */
#include "framework/database/PhysicalStoreDb2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/config/Configuration.h"
#include "framework/config/ConfigurationValueTestSupport.h"
#include "framework/config/PushService.h"
#include "framework/database/DatabaseTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {
namespace {

using Database::Testing::CTestDatabases;
using Database::Testing::EBackend;

// The outcome of one forwarded request, as its requester hears it.
struct SOutcome {
  uintptr_t cookie = 0;
  bool success = false;
  std::string text;
  bool lastOne = false;
};

// Hears the requests forwarded by the configuration store and, as a sink
// of its own, those made to the physical store directly (the context
// standing for the cookie).
class COutcomes final : public IConfigurationStore, public IPhysicalStore {
 public:
  // The callback is expected under the framework lock, but the test thread reads the outcomes
  // without it, so the list has a mutex of its own.
  void OnConfigurationResult(uintptr_t cookie, bool success, const std::string& text, bool lastOne) override {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    std::lock_guard lock(mutex_);
    outcomes_.push_back({cookie, success, text, lastOne});
    added_.notify_all();
  }
  void OnPhysicalStoreCompleted(TRequestContext* context, bool success, const std::string& text,
                                bool lastOne) override {
    // The context is a cookie cast to a pointer in Rollback; it is cast back here and not
    // dereferenced.
    OnConfigurationResult(reinterpret_cast<uintptr_t>(context), success, text, lastOne);
  }
  // Waits until `count` outcomes have arrived.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate looks at the total heard so far, so outcomes that arrived before the wait
    // count as well. The result is false when the time runs out first.
    return added_.wait_for(lock, Database::Testing::kDatabaseWait, [&] { return outcomes_.size() >= count; });
  }
  // The outcomes by cookie; a cookie heard twice fails the test.
  std::map<uintptr_t, SOutcome> ByCookie() {
    std::lock_guard lock(mutex_);
    std::map<uintptr_t, SOutcome> found;
    for (const SOutcome& outcome : outcomes_) {
      // emplace keeps the first outcome of a cookie and answers false in second for a repeat,
      // which is what fails the test.
      EXPECT_TRUE(found.emplace(outcome.cookie, outcome).second) << "cookie " << outcome.cookie << " completed twice";
    }
    return found;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<SOutcome> outcomes_;
};

const char* SchemaOf(EBackend backend) { return backend == EBackend::kPostgres ? "zorvcfg" : "main"; }

// Drops what an earlier test left, so that each test starts with an empty table. The primary key
// is the pair KEY and VALUE: VALUE holds the name of a value, while its content goes to INTEGER or
// STRING as DATATYPE says. SQLite does not enforce VARCHAR lengths, so there the limits of 500 and
// 1024 rest on the store's own checks.
std::string CreateTableSql(EBackend backend) {
  const std::string schema = SchemaOf(backend);
  const std::string prefix = backend == EBackend::kPostgres
                                 ? "DROP SCHEMA IF EXISTS zorvcfg CASCADE; CREATE SCHEMA zorvcfg; "
                                 : "DROP TABLE IF EXISTS main.CONFIG; ";
  return prefix + "CREATE TABLE " + schema +
         ".CONFIG (KEY VARCHAR(500) NOT NULL, VALUE VARCHAR(100) NOT NULL, DATATYPE SMALLINT NOT NULL, "
         "INTEGER INTEGER, STRING VARCHAR(1024), ENCRYPTED SMALLINT, PRIMARY KEY (KEY, VALUE));";
}

// The store on a database service of its own, feeding a configuration
// store of its own.
class CStoreFixture {
 protected:
  // The database service is built on the timers and the thread pool, so both come up before it,
  // and the store is made last, on top of the service.
  void StartServices() {
    threads_.Init();
    ASSERT_TRUE(timers_.Start());
    dbs_ = std::make_unique<Database::Dbs::CDbs>(&timers_, &threads_);
    dbs_->Init();
    configuration_.SetRegistryKey(Platform::kRegCurrentUser, "");
    configuration_.TerminateBasePath();
    configuration_.SetPhysicalStore(&Store());
  }
  // Takes down in the reverse order: the store holds a raw pointer to the database service and
  // must go first. Resetting an empty pointer does nothing, so a test may have destroyed the store
  // already.
  void StopServices() {
    store_.reset();
    dbs_.reset();
    timers_.Stop();
  }

  // Builds the store at the first call, which must come after dbs_ is set because the pointer is
  // taken then. A call after store_.reset() would build a new store that configuration_ has not
  // been given.
  CPhysicalStoreDb2& Store() {
    if (!store_) store_ = std::make_unique<CPhysicalStoreDb2>(dbs_.get(), &configuration_);
    return *store_;
  }
  void Connect(const Database::Testing::STestDataSource& source, const std::string& schema) {
    Store().SetConnectionParameters(source.name, source.user, source.password, schema);
  }

  // The framework lock covers just the request and is free again on return. Waiting for the
  // outcome with the lock still held would keep out the callback, which runs under that same lock.
  uint32_t Load(uintptr_t cookie) {
    CFrameworkLock lock;
    return configuration_.LoadConfiguration(&outcomes_, cookie);
  }
  uint32_t Reload(uintptr_t cookie) {
    CFrameworkLock lock;
    return configuration_.ReloadConfiguration(&outcomes_, cookie);
  }
  // lastOne marks the end of a batch; the store hands it back in the outcome of the same write.
  uint32_t Write(uintptr_t cookie, const std::string& keyPath, const std::string& name, const CConfigurationValue& value,
                 bool lastOne = false) {
    CFrameworkLock lock;
    return configuration_.WriteValue(keyPath, name, value, &outcomes_, cookie, lastOne);
  }
  uint32_t Remove(uintptr_t cookie, const std::string& keyPath, const std::string& name, bool lastOne = false) {
    CFrameworkLock lock;
    return configuration_.RemoveValue(keyPath, name, &outcomes_, cookie, lastOne);
  }
  uint32_t Commit(uintptr_t cookie) {
    CFrameworkLock lock;
    return configuration_.CommitWrites(&outcomes_, cookie);
  }
  uint32_t Rollback(uintptr_t cookie) {
    CFrameworkLock lock;
    // The configuration store never forwards a rollback: asked directly.
    return Store().RollbackWrites(&outcomes_, reinterpret_cast<TRequestContext*>(cookie));
  }

  // Waits for the outcome of `cookie`, the `count`-th one heard.
  SOutcome Outcome(uintptr_t cookie, size_t count) {
    // A count too low could return before this cookie's outcome is in, and a count too high runs
    // into the time limit. With several requests under way, pass the total expected after all of
    // them.
    EXPECT_TRUE(outcomes_.WaitFor(count)) << "no outcome for " << cookie;
    const auto all = outcomes_.ByCookie();
    const auto found = all.find(cookie);
    if (found == all.end()) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and an empty outcome, with success false, goes back.
      ADD_FAILURE() << "no outcome for " << cookie;
      return {};
    }
    return found->second;
  }

  Zorv::Ng::Testing::CSteppedClock clock_;
  CFrameworkThreadPool threads_;
  // Members are built in the order of declaration, so the clock and the thread pool the timers
  // point to have to stand above them.
  Timers::CTimers timers_{&clock_, &threads_};
  std::unique_ptr<Database::Dbs::CDbs> dbs_;
  CConfigurationStore configuration_;
  std::unique_ptr<CPhysicalStoreDb2> store_;
  COutcomes outcomes_;
};

class PhysicalStoreDb2Test : public ::testing::TestWithParam<EBackend>, public CStoreFixture {
 protected:
  // The table is created with the command-line tool before the services start, so the store has no
  // connection open while the schema is dropped and made again.
  void SetUp() override {
    source_ = CTestDatabases::Get().Source(GetParam());
    ASSERT_TRUE(source_.ok) << CTestDatabases::Get().Problem();
    std::string output;
    ASSERT_TRUE(CTestDatabases::Get().Run(GetParam(), CreateTableSql(GetParam()), &output)) << output;
    StartServices();
    Connect(source_, SchemaOf(GetParam()));
  }
  void TearDown() override { StopServices(); }

  // Runs SQL with the back end's command-line tool, answering its output.
  std::string Query(const std::string& sql) {
    std::string output;
    EXPECT_TRUE(CTestDatabases::Get().Run(GetParam(), sql, &output)) << output;
    return output;
  }
  // Qualified with the schema, because the command-line tool runs its SQL without the store's
  // schema setting.
  std::string Table() const { return std::string(SchemaOf(GetParam())) + ".CONFIG"; }

  Database::Testing::STestDataSource source_;
};

TEST_P(PhysicalStoreDb2Test, LoadsTwelveThousandRowsInBlocksOfFiveThousand) {
  // Every third value a number, the others texts, every tenth of those kept
  // enciphered; the last row has a type the store does not know and the one
  // before it a text that is NULL.
  Query("INSERT INTO " + Table() +
        " SELECT '\\Load\\K' || (x / 1000), 'v' || x, CASE WHEN x = 12000 THEN 7 WHEN x % 3 = 0 THEN 1 ELSE 2 END, "
        "x, CASE WHEN x = 11999 THEN NULL ELSE 'text ' || x END, CASE WHEN x % 10 = 1 THEN 1 ELSE 0 END FROM (" +
        Database::Testing::SeriesSql(GetParam(), 12000) + ") AS s;");

  ASSERT_EQ(Load(1), CPhysicalStore::kPending);
  const SOutcome loaded = Outcome(1, 1);
  EXPECT_TRUE(loaded.success) << loaded.text;
  // The last block is the short one: 12000 rows less two blocks of 5000 leave 2000.
  EXPECT_EQ(Store().GetLoadBlocks(), (std::vector<uint32_t>{5000, 5000, 2000}));
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eReady);

  size_t count = 0;
  std::string keyPath, name;
  CConfigurationValue value;
  // Counts the entries in the configuration store, not the rows fetched. Each row has its own
  // name, 'v' and x, so a row lost or merged between blocks would show as a count below 12000.
  for (bool more = configuration_.GetFirstEntry(keyPath, name, value); more;
       more = configuration_.GetNextEntry(keyPath, name, value)) {
    ++count;
  }
  EXPECT_EQ(count, 12000u);

  // Each case follows from the row number x. For 5011 the key is K5 by integer division, 5011 % 3
  // is 1, so it is a text, and 5011 % 10 is 1, so it is enciphered. 12000 is divisible by 3 too,
  // but the CASE tests it first and gives it type 7. The rows were inserted with mixed case in the
  // key, yet they are looked up in lower case.
  struct SCase {
    const char* what;
    const char* keyPath;
    const char* name;
    CConfigurationValue expected;
  } const cases[] = {
      {"a number", "\\load\\k0", "v3", Int(3)},
      {"a text", "\\load\\k1", "v1000", Text("text 1000")},
      {"a text kept enciphered", "\\load\\k5", "v5011", Text("text 5011", true)},
      {"a value of the last block", "\\load\\k11", "v11998", Text("text 11998")},
      {"a NULL text, as the empty text", "\\load\\k11", "v11999", Text("")},
      {"an unknown type", "\\load\\k12", "v12000", Text("Unknown datatype")},
  };
  for (const SCase& c : cases) {
    CConfigurationValue found;
    ASSERT_TRUE(configuration_.GetValue(c.keyPath, c.name, found)) << c.what;
    EXPECT_EQ(found, c.expected) << c.what << ": " << found.MaskedText();
  }
}

// The contents are chosen to break a store that pastes them into SQL or into a format string:
// quotes, percent signs, backslashes and a whole statement. The case named empty also changes its
// type, from text to number, and longest sits exactly at the limit of 1024 bytes.
TEST_P(PhysicalStoreDb2Test, WritesStoreEveryValueVerbatimAndAnExistingKeyIsUpdated) {
  struct SCase {
    const char* name;
    CConfigurationValue first;
    CConfigurationValue second;  // written over the first
  } const cases[] = {
      {"quote", Text("O'Brien"), Text("O''Brien's")},
      {"percents", Text("%%"), Text("100%% %s %d")},
      {"injection", Text("'; DROP TABLE CONFIG; --"), Text("x' OR '1'='1")},
      {"backslashes", Text("C:\\temp\\new"), Text("\\\\server\\share\\")},
      {"empty", Text(""), Int(0)},
      {"number", Int(42), Int(-7)},
      {"enciphered", Text("0a1b2c3d", true), Text("fe", true)},
      {"utf8", Text("Zo\xc3\xab \xe2\x80\x93 \xe6\x9d\xb1\xe4\xba\xac"), Text("\xc3\xa9t\xc3\xa9")},
      {"longest", Text(std::string(1024, 'x')), Text(std::string(1024, 'y'))},
  };
  const size_t n = std::size(cases);

  // A write made while the store is closed waits in a queue, so a reload opens the connection
  // before the batches begin.
  ASSERT_EQ(Reload(1), CPhysicalStore::kPending);
  ASSERT_TRUE(Outcome(1, 1).success);
  // Two batches: the first inserts, the second updates every row.
  size_t heard = 1;
  for (int round = 0; round < 2; ++round) {
    // Keeps the cookies of the rounds apart: the nine writes use 100 to 108 and then 200 to 208,
    // and the commits 199 and 299. None of them meets the 1 of the reload or the 999 used further
    // down.
    const uintptr_t base = 100 * (round + 1);
    for (size_t i = 0; i < n; ++i) {
      const CConfigurationValue& value = round == 0 ? cases[i].first : cases[i].second;
      ASSERT_EQ(Write(base + i, "\\Written\\Key", cases[i].name, value, i + 1 == n), CPhysicalStore::kPending);
    }
    // The running total goes from 1 to 10 with the nine writes and to 11 with the commit, then to
    // 20 and 21 in the second round.
    heard += n;
    ASSERT_TRUE(outcomes_.WaitFor(heard));
    // After the write flagged as the last one, the store stays in this state until a commit or a
    // rollback ends the batch.
    EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eWaitingForCommit);
    ASSERT_EQ(Commit(base + 99), CPhysicalStore::kPending);
    ++heard;
    const SOutcome committed = Outcome(base + 99, heard);
    EXPECT_TRUE(committed.success) << committed.text;
    const auto outcomes = outcomes_.ByCookie();
    for (size_t i = 0; i < n; ++i) {
      const auto found = outcomes.find(base + i);
      ASSERT_NE(found, outcomes.end()) << cases[i].name;
      EXPECT_TRUE(found->second.success) << cases[i].name << ": " << found->second.text;
      // The flag must come back with the ninth write and with no other.
      EXPECT_EQ(found->second.lastOne, i + 1 == n) << cases[i].name;
    }
  }
  EXPECT_EQ(outcomes_.Count(), heard) << "a request completed more than once";
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eReady);

  // The back end's own tool reads what the second round wrote, and the
  // table is still there.
  const std::string rows = Query("SELECT VALUE, DATATYPE, INTEGER, STRING, ENCRYPTED FROM " + Table() +
                                 " WHERE KEY = '\\written\\key' ORDER BY VALUE;");
  std::map<std::string, std::string> byName;
  // Splits the tool's output into lines and each line at its first bar, so "number|1|-7||0" is
  // filed under "number" as "1|-7||0". When the last line has no newline, find answers npos, and
  // min turns that into the end of the text.
  for (size_t at = 0; at < rows.size();) {
    const size_t end = std::min(rows.find('\n', at), rows.size());
    const std::string line = rows.substr(at, end - at);
    if (!line.empty()) byName[line.substr(0, line.find('|'))] = line.substr(line.find('|') + 1);
    at = end + 1;
  }
  EXPECT_EQ(byName.size(), n) << rows;
  for (const SCase& c : cases) {
    const CConfigurationValue& v = c.second;
    // A number leaves STRING empty and ENCRYPTED at 0, and a text leaves INTEGER at 0. The second
    // enciphered value is therefore expected as "2|0|fe|1": the text is stored as it was given and
    // the flag has a column of its own.
    const std::string expected = v.GetType() == CConfigurationValue::kTypeInt
                                     ? "1|" + std::to_string(v.GetInt()) + "||0"
                                     : "2|0|" + v.GetString() + "|" + (v.IsEncrypted() ? "1" : "0");
    // A missing row yields an empty string here, so it fails the comparison by name and the
    // remaining cases are still checked.
    EXPECT_EQ(byName[c.name], expected) << c.name;
  }

  // And a load on a store of its own reads each value back as it was written.
  CConfigurationStore reread;
  reread.SetRegistryKey(Platform::kRegCurrentUser, "");
  // Shares the database service but has its own parameters and state, so what it loads comes from
  // the table and not from anything the first store remembers.
  CPhysicalStoreDb2 second(dbs_.get(), &reread);
  second.SetConnectionParameters(source_.name, source_.user, source_.password, SchemaOf(GetParam()));
  reread.SetPhysicalStore(&second);
  {
    // The inner scope frees the framework lock before the wait below, as the callback needs it.
    CFrameworkLock lock;
    ASSERT_EQ(reread.LoadConfiguration(&outcomes_, 999), CPhysicalStore::kPending);
  }
  EXPECT_TRUE(Outcome(999, heard + 1).success);
  for (const SCase& c : cases) {
    CConfigurationValue found;
    ASSERT_TRUE(reread.GetValue("\\written\\key", c.name, found)) << c.name;
    EXPECT_EQ(found, c.second) << c.name;
  }
}

TEST_P(PhysicalStoreDb2Test, RemovesARowAndCallsAMissingOneRemovedToo) {
  Query("INSERT INTO " + Table() + " VALUES ('\\k', 'kept', 1, 1, '', 0), ('\\k', 'gone', 1, 2, '', 0);");
  ASSERT_EQ(Load(1), CPhysicalStore::kPending);
  ASSERT_TRUE(Outcome(1, 1).success);
  // Both removals are sent before either outcome is awaited. That is why the two lookups below
  // wait for a total of 3, the load included.
  Remove(2, "\\k", "gone");
  Remove(3, "\\k", "never there", /*lastOne=*/true);
  EXPECT_TRUE(Outcome(2, 3).success);
  EXPECT_TRUE(Outcome(3, 3).success);
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eWaitingForCommit);
  ASSERT_EQ(Rollback(4), CPhysicalStore::kPending);
  EXPECT_TRUE(Outcome(4, 4).success);
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eReady);
  // Autocommit: each statement held already; the rollback ends the batch.
  EXPECT_EQ(Platform::TrimBlanks(Query("SELECT VALUE FROM " + Table() + " ORDER BY VALUE;")), "kept");
}

// Cookies are handed out in sequence, one for each request, so the total to wait for equals the
// newest cookie, as in Outcome(5, 5).
TEST_P(PhysicalStoreDb2Test, EveryPendingRequestCompletesOnce) {
  // Closed: a commit has nothing to commit, said at once.
  ASSERT_EQ(Commit(1), CPhysicalStore::kPending);
  const SOutcome closedCommit = Outcome(1, 1);
  EXPECT_FALSE(closedCommit.success);
  EXPECT_EQ(closedCommit.text, "The database connection is not open");

  // Ready: a reload, a commit and a load each complete.
  Reload(2);
  ASSERT_TRUE(Outcome(2, 2).success);
  Reload(3);
  EXPECT_TRUE(Outcome(3, 3).success);
  Commit(4);
  EXPECT_TRUE(Outcome(4, 4).success);
  Load(5);
  EXPECT_TRUE(Outcome(5, 5).success);

  // A value the table cannot hold is refused alone; the next is written.
  Write(6, "\\k", "none", CConfigurationValue());
  Write(7, std::string(501, 'k'), "long key", Int(1));
  // One byte over the limit, as is the key path of 501 bytes above. The write test stores exactly
  // 1024 bytes with success.
  Write(8, "\\k", "long text", Text(std::string(1025, 't')));
  Write(9, "\\k", "fine", Int(9));
  const std::string refused[] = {"The value has no type", "The key path is longer than 500 bytes",
                                 "The text is longer than 1024 bytes"};
  // Waits for the refusals and the good write together, so their order among each other does not
  // matter.
  ASSERT_TRUE(outcomes_.WaitFor(9));
  for (uintptr_t cookie = 6; cookie <= 8; ++cookie) {
    const SOutcome outcome = Outcome(cookie, 9);
    EXPECT_FALSE(outcome.success) << cookie;
    // Cookies 6 to 8 map to entries 0 to 2.
    EXPECT_EQ(outcome.text, refused[cookie - 6]);
  }
  EXPECT_TRUE(Outcome(9, 9).success);

  // A load while a write waits on a locked table: the write, the load and
  // the write queued behind fail, each once, and the connection closes.
  Database::Testing::CTableLock lock;
  std::string error;
  ASSERT_TRUE(lock.Hold(GetParam(), Table(), &error)) << error;
  Write(10, "\\k", "blocked", Int(10));
  // The table lock keeps the statement from finishing, so this state can be checked without a
  // race.
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eInserting);
  Write(11, "\\k", "queued", Int(11));
  Load(12);
  // All three fail in one go when the load finds the store busy, but the texts differ: the load is
  // told why it was refused, while the running and the queued write are told of the cancelled
  // connection.
  ASSERT_TRUE(outcomes_.WaitFor(12));
  const auto outcomes = outcomes_.ByCookie();
  EXPECT_EQ(outcomes.at(10).text, "Cancelling connection...");
  EXPECT_EQ(outcomes.at(11).text, "Cancelling connection...");
  EXPECT_EQ(outcomes.at(12).text, "The database store was busy with another request");
  for (uintptr_t cookie = 10; cookie <= 12; ++cookie) EXPECT_FALSE(outcomes.at(cookie).success) << cookie;
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eClosed);
  // The next load reads this same table, so the lock has to be gone before it.
  lock.Release();

  // The next load opens a new connection.
  Load(13);
  const SOutcome reloaded = Outcome(13, 13);
  EXPECT_TRUE(reloaded.success) << reloaded.text;
  EXPECT_EQ(outcomes_.Count(), 13u) << "a request completed more than once";
}

// Guards the lifetime of bound values: a statement may still run after its store has closed the
// connection or has been destroyed, so it must not read from memory the store reuses or frees. The
// two texts differ in length and content, so a shared buffer would show in the rows.
TEST_P(PhysicalStoreDb2Test, AStatementStillRunningOnAClosedConnectionWritesItsOwnValues) {
  // The first write waits on a table locked against writers when a load
  // cuts in: the store closes its connection, but the statement goes on
  // there. A write on the next connection waits too, and the store goes
  // (as at the program's end). Once the lock goes, each write lands with
  // its own values.
  Reload(1);
  ASSERT_TRUE(Outcome(1, 1).success);
  Database::Testing::CTableLock lock;
  std::string error;
  // Readers must get through, because the reload below reads this table while the first write is
  // still blocked on it.
  ASSERT_TRUE(lock.Hold(GetParam(), Table(), &error, /*readersPass=*/true)) << error;
  Write(2, "\\cut", "first", Text("the first"));
  ASSERT_EQ(Store().GetState(), CPhysicalStoreDb2::eInserting);
  Load(3);
  ASSERT_TRUE(outcomes_.WaitFor(3));
  ASSERT_EQ(Store().GetState(), CPhysicalStoreDb2::eClosed);
  Reload(4);
  ASSERT_TRUE(Outcome(4, 4).success);
  {
    // Asked of the store itself: nobody waits for its outcome.
    CFrameworkLock framework;
    // The null sink and context mean no callback is due, which fits a store that is destroyed
    // before the write can finish.
    Store().WriteValue("\\cut", "second", Text(std::string(300, 's')), nullptr, nullptr, false);
  }
  ASSERT_EQ(Store().GetState(), CPhysicalStoreDb2::eInserting);
  // Destroys the store in the middle of its write. The database service lives on and carries the
  // statement to its end once the table is unlocked.
  store_.reset();
  lock.Release();
  // Each connection's thread ends after its statement.
  ASSERT_TRUE(
      Platform::Eventually([&] { return dbs_->GetLiveConnectionCount() == 0; }, Database::Testing::kDatabaseWait));
  // Both connections have ended by now, so neither write can still be under way when the rows are
  // read.
  const std::string rows = Query("SELECT VALUE, STRING FROM " + Table() + " WHERE KEY = '\\cut' ORDER BY VALUE;");
  EXPECT_EQ(Platform::TrimBlanks(rows), "first|the first\nsecond|" + std::string(300, 's'));
}

// The write is sent while the store is closed, so it waits in the queue until the load opens the
// connection. The load then fails on the dropped table and takes the queued write down with it.
TEST_P(PhysicalStoreDb2Test, ADatabaseErrorFailsTheLoadWithItsTextAndTheQueue) {
  Query("DROP TABLE " + Table() + ";");
  Write(1, "\\k", "queued while closed", Int(1));
  Load(2);
  const SOutcome load = Outcome(2, 2);
  EXPECT_FALSE(load.success);
  // The wording belongs to the back end and differs between the two, so it is enough that there is
  // a text.
  EXPECT_FALSE(load.text.empty());
  const SOutcome queued = Outcome(1, 2);
  EXPECT_FALSE(queued.success);
  EXPECT_EQ(queued.text, "Cancelling connection...");
  EXPECT_EQ(Store().GetState(), CPhysicalStoreDb2::eClosed);

  // With the table back, the same store loads again: the failure closed the connection but left
  // the store usable.
  Query(CreateTableSql(GetParam()));
  Load(3);
  EXPECT_TRUE(Outcome(3, 3).success);
}

// Goes through the configuration object instead of the fixture's Load. No outcome is awaited here,
// so the value has to be in the configuration store by the time Start returns.
TEST_P(PhysicalStoreDb2Test, TheConfigurationObjectLoadsItAtTheStart) {
  Query("INSERT INTO " + Table() + " VALUES ('\\Storage\\Trace', 'MemTraceLevel', 1, 3, '', 0);");
  CPushService push(&configuration_);
  CConfiguration object(&configuration_, &push);
  object.SetDatabaseStore(&Store());
  CConfiguration::SIdentity identity;
  identity.kind = CConfiguration::kKindDatabase;
  identity.connectionParameters = {{"datasource", source_.name},
                                   {"username", source_.user},
                                   {"password", source_.password},
                                   {"scheme", SchemaOf(GetParam())}};
  ASSERT_TRUE(object.Init(identity));
  ASSERT_TRUE(object.Start()) << object.GetErrorText();
  CConfigurationValue value;
  ASSERT_TRUE(configuration_.GetValue("\\storage\\trace", "memtracelevel", value));
  EXPECT_EQ(value, Int(3));
  object.Stop();
}

// Runs each parameterised test once for each back end; the lambda puts the back end's name into
// the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Backends, PhysicalStoreDb2Test, ::testing::Values(EBackend::kPostgres, EBackend::kSqlite),
                         [](const auto& info) { return std::string(Database::Testing::BackendName(info.param)); });

// SQL cannot take a schema name as a bound parameter, so the name has to stand in the statement
// text itself. A letter or an underscore may come first and digits may follow; blanks, dots,
// quotes and letters outside ASCII are refused, and the length may reach 128 but not 129.
TEST(PhysicalStoreDb2SchemaTest, OnlyAPlainIdentifierNamesTheSchema) {
  struct SCase {
    const char* schema;
    bool accepted;
  } const cases[] = {
      {"zorv", true},          {"_Config2", true},    {"", false},           {"1st", false},
      {"a b", false},          {"a.b", false},        {"x;DROP TABLE y", false}, {"\"quoted\"", false},
      {"s--", false},          {"\xc3\xa4", false},   {"a'b", false},
  };
  for (const SCase& c : cases) EXPECT_EQ(IsSqlIdentifier(c.schema), c.accepted) << c.schema;
  EXPECT_TRUE(IsSqlIdentifier(std::string(128, 'a')));
  EXPECT_FALSE(IsSqlIdentifier(std::string(129, 'a')));
}

// Starts the services without creating a table, since the test on this fixture must fail before
// any database is reached.
class PhysicalStoreDb2RefusalTest : public ::testing::Test, public CStoreFixture {
 protected:
  void SetUp() override { StartServices(); }
  void TearDown() override { StopServices(); }
};

TEST_F(PhysicalStoreDb2RefusalTest, ASchemaThatIsNoIdentifierFailsTheLoadBeforeAnyConnection) {
  Connect(CTestDatabases::Get().Source(EBackend::kSqlite), "main.CONFIG; DROP TABLE CONFIG; --");
  Write(1, "\\k", "v", Int(1));
  ASSERT_EQ(Load(2), CPhysicalStore::kPending);
  ASSERT_TRUE(outcomes_.WaitFor(2));
  const auto outcomes = outcomes_.ByCookie();
  EXPECT_EQ(outcomes.at(2).text, "The schema name is not a plain SQL identifier");
  EXPECT_FALSE(outcomes.at(2).success);
  // The write queued ahead of the load must not be left hanging: it fails along with the load.
  EXPECT_FALSE(outcomes.at(1).success);
  // Shows that the name is checked before connecting, not after the database has rejected a
  // statement.
  EXPECT_EQ(dbs_->GetLiveConnectionCount(), 0u);
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
