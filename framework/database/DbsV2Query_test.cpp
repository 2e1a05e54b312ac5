/*
 * Runs queries through the service and reads the outcome from the recording client, which turns
 * its callbacks into short texts: "rows 1 100" is a block of 100 rows for the query with client
 * value 1, "done 4 3" means three changed rows, and "error" is followed by the value, the SQLSTATE
 * and the message. The first fixture runs on PostgreSQL and SQLite with a table of 250 rows; the
 * second needs a server whose sessions it can end. Queries are created with the framework lock
 * held, and the waits come after its release, since the callbacks need it.
 */
#include "framework/database/DbsV2Query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/database/DatabaseTestSupport.h"
#include "framework/database/DbsV2Connection.h"
#include "framework/database/DbsV2TestSupport.h"
#include "framework/database/DbsV2Transaction.h"

namespace Zorv::Ng::DbsV2::ConnectionPool {
namespace {

using Database::Testing::CStatusRecorder;
using Database::Testing::CTableLock;
using Database::Testing::CTestDatabases;
using Database::Testing::EBackend;
using Private::CConnectionPoolInstance;
using Query::TColumnBinding;
using Query::TParameterBinding;
using Testing::CDbsV2Rig;
using Testing::CRecordingDbsClient;

// The rows of v2_rows as the client lays them out.
struct TRow {
  // With an 8-byte SQLLEN the id lies at 0, the name at 4 to 44 and, after padding, the indicator
  // at 48, which makes rows of 56 bytes.
  SQLINTEGER id;
  // Forty characters, the width of the table's column, and the terminator.
  char name[41];
  SQLLEN nameIndicator;
};

std::vector<TColumnBinding> RowColumns() {
  TColumnBinding id;
  id.columnNumber = 1;
  // No buffer length is given for the id: its width follows from the C type.
  id.cType = SQL_C_LONG;
  id.rowSize = sizeof(TRow);
  id.valueOffset = offsetof(TRow, id);
  TColumnBinding name;
  name.columnNumber = 2;
  name.cType = SQL_C_CHAR;
  name.bufferLength = sizeof(TRow::name);
  name.rowSize = sizeof(TRow);
  name.valueOffset = offsetof(TRow, name);
  // Counted in SQLLEN units, not in bytes: 48 / 8 = 6. The division leaves no remainder because
  // the member is aligned to its size.
  name.indicatorPosition = offsetof(TRow, nameIndicator) / sizeof(SQLLEN);
  name.hasIndicator = true;
  return {id, name};
}

class DbsV2QueryTest : public ::testing::TestWithParam<EBackend> {
 protected:
  void SetUp() override {
    source_ = CTestDatabases::Get().Source(GetParam());
    ASSERT_TRUE(source_.ok) << CTestDatabases::Get().Problem();
    // The table is made anew for each test, so rows that one test adds or changes do not reach the
    // next. This goes past the pool, which does not exist yet.
    ASSERT_TRUE(
        Run("DROP TABLE IF EXISTS v2_rows; CREATE TABLE v2_rows (id INTEGER, name VARCHAR(40));"
            "INSERT INTO v2_rows SELECT x, 'row ' || x FROM (" +
            Database::Testing::SeriesSql(GetParam(), 250) + ") AS s;"));
    {
      CFrameworkLock lock;
      ASSERT_TRUE(
          rig_.Service().CreatePool(&client_, 0, pool_, "v2", 2, source_.name, source_.user, source_.password, 1));
    }
    // Until a connection is up the pool has none to give.
    ASSERT_TRUE(client_.WaitFor("ready"));
  }

  bool Run(const std::string& sql, std::string* output = nullptr) {
    return CTestDatabases::Get().Run(GetParam(), sql, output);
  }
  // Without a reference the query goes to the pool; with a transaction as reference it joins the
  // queue of that transaction. The handle is handed out for a later cancel.
  bool Reader(uintptr_t value, const std::string& sql, uint32_t rowsPerFetch,
              const std::vector<TColumnBinding>& columns, Private::IDbsV2Reference* reference = nullptr,
              std::vector<TParameterBinding>* parameters = nullptr, Query::QueryHandle* handle = nullptr) {
    Query::QueryHandle query = nullptr;
    CFrameworkLock lock;
    const bool created = rig_.Service().query->CreateReaderQuery(reference ? reference : pool_, &client_, value, query,
                                                                 sql, rowsPerFetch, parameters, &columns);
    if (handle) *handle = query;
    return created;
  }
  bool NonQuery(uintptr_t value, const std::string& sql, std::vector<TParameterBinding>* parameters = nullptr,
                Private::IDbsV2Reference* reference = nullptr) {
    Query::QueryHandle query = nullptr;
    CFrameworkLock lock;
    return rig_.Service().query->CreateNonQuery(reference ? reference : pool_, &client_, value, query, sql, parameters);
  }

  Database::Testing::STestDataSource source_;
  // The client outlives the service, which calls it until its end.
  CRecordingDbsClient client_;
  CDbsV2Rig rig_;
  CConnectionPoolInstance* pool_ = nullptr;
};

TEST_P(DbsV2QueryTest, ReaderDeliversBlocksOfOneHundredWithTheLastMarked) {
  // Set before the query starts, because the rows have to be copied during the callback: the query
  // reuses its buffer for the next block.
  client_.KeepRows(sizeof(TRow));
  ASSERT_TRUE(Reader(1, "SELECT id, name FROM v2_rows ORDER BY id", 100, RowColumns()));
  ASSERT_TRUE(client_.WaitFor("rows 1 50 last"));
  // 250 rows in blocks of 100 give 100, 100 and 50. The short block tells the query that nothing
  // follows, so it is marked as the last without a further fetch.
  EXPECT_EQ(client_.Events("rows"), (std::vector<std::string>{"rows 1 100", "rows 1 100", "rows 1 50 last"}));
  const std::vector<TRow> rows = client_.Rows<TRow>();
  ASSERT_EQ(rows.size(), 250u);
  for (int i = 0; i < 250; ++i) {
    ASSERT_EQ(rows[i].id, i + 1);
    ASSERT_EQ(std::string(rows[i].name), "row " + std::to_string(i + 1));
    // The indicator gives the length without the terminator: 5 for "row 7".
    ASSERT_EQ(rows[i].nameIndicator, static_cast<SQLLEN>(std::strlen(rows[i].name)));
  }

  ASSERT_TRUE(Reader(2, "SELECT id, name FROM v2_rows WHERE id > 1000", 100, RowColumns()));
  ASSERT_TRUE(client_.WaitFor("rows 2 0 last")) << "no rows: one call with none";
}

// The names hold a quote, percent signs and a whole statement. Bound as parameters they stay data:
// the read at the end shows the exact texts and that the table still stands.
TEST_P(DbsV2QueryTest, ParametersAreCopiedAndStoredAsGiven) {
  std::vector<std::string> names = {"O'Brien", "%%", "'; DROP TABLE v2_rows; --"};
  for (size_t i = 0; i < names.size(); ++i) {
    SQLINTEGER id = static_cast<SQLINTEGER>(1001 + i);
    std::string name = names[i];
    std::vector<TParameterBinding> parameters(2);
    parameters[0].number = 1;
    parameters[0].sqlType = SQL_INTEGER;
    parameters[0].data = &id;
    parameters[1].number = 2;
    parameters[1].sqlType = SQL_VARCHAR;
    parameters[1].data = name.data();
    // The terminator is not counted; the query's copy has zero bytes of its own after the text.
    parameters[1].dataLength = static_cast<uint32_t>(name.size());
    parameters[1].columnSize = 40;
    ASSERT_TRUE(NonQuery(10 + i, "INSERT INTO v2_rows (id, name) VALUES (?, ?)", &parameters));
    // The client's records now say what the integer was taken as.
    EXPECT_EQ(parameters[0].cType, SQL_C_LONG);
    EXPECT_EQ(parameters[0].dataLength, 4u);
    // The query may not have run yet. Overwriting the values now makes the stored rows prove that
    // it works from its own copy.
    id = 0;
    name.assign(name.size(), 'x');
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // The pool has two connections, so the inserts may finish in another order; each is awaited by
    // its own client value, 10 to 12.
    ASSERT_TRUE(client_.WaitFor("done " + std::to_string(10 + i) + " 1")) << ::testing::PrintToString(client_.Events());
  }
  std::string stored;
  ASSERT_TRUE(Run("SELECT name FROM v2_rows WHERE id > 1000 ORDER BY id", &stored));
  EXPECT_EQ(stored, "O'Brien\n%%\n'; DROP TABLE v2_rows; --\n");
}

TEST_P(DbsV2QueryTest, UpdateOfNoRowIsDoneWithNone) {
  // No row has an id below 0. Whether the driver answers SQL_NO_DATA or a count of 0, the client
  // hears the same.
  ASSERT_TRUE(NonQuery(3, "UPDATE v2_rows SET name = 'x' WHERE id < 0"));
  ASSERT_TRUE(client_.WaitFor("done 3 0"));
  ASSERT_TRUE(NonQuery(4, "UPDATE v2_rows SET name = 'x' WHERE id <= 3"));
  ASSERT_TRUE(client_.WaitFor("done 4 3"));
}

TEST_P(DbsV2QueryTest, ColumnsOfDifferentRowsAreRefusedWhenTheQueryRuns) {
  CStatusRecorder statuses;
  std::vector<TColumnBinding> columns = RowColumns();
  // Both columns lie inside the row they name, so the creation accepts them; the two sizes, 56 and
  // 64, are compared only when the query runs.
  columns[1].rowSize = sizeof(TRow) + 8;
  ASSERT_TRUE(Reader(5, "SELECT id, name FROM v2_rows", 100, columns));
  // The SQLSTATE between the two spaces is missing, because this error does not come from the
  // database.
  ASSERT_TRUE(client_.WaitFor("error 5  Not all columns are bound to the same structure. This is not allowed."));
  EXPECT_TRUE(client_.Events("rows").empty());
  CFrameworkLock lock;
  ASSERT_EQ(statuses.Reports(Database::kStatusQueryFailed).size(), 1u);
}

TEST_P(DbsV2QueryTest, KeptOpenTransactionGoesOnUntilTheNextEnd) {
  Transaction::TransactionHandle transaction = nullptr;
  {
    CFrameworkLock lock;
    ASSERT_TRUE(rig_.Service().transaction->BeginTransaction(pool_, 0, transaction));
  }
  ASSERT_TRUE(NonQuery(1, "INSERT INTO v2_rows (id, name) VALUES (2001, 'first')", nullptr, transaction));
  ASSERT_TRUE(client_.WaitFor("done 1 1"));
  // Set before the commit, whose outcome it changes: the work is committed, but the transaction
  // keeps its connection and takes further queries.
  client_.KeepOpen(true);
  {
    CFrameworkLock lock;
    rig_.Service().transaction->CommitTransaction(transaction, &client_);
  }
  ASSERT_TRUE(client_.WaitFor("committed"));
  std::string stored;
  // Run uses a session outside the transaction, so it sees the row only if the commit has really
  // taken place.
  ASSERT_TRUE(Run("SELECT name FROM v2_rows WHERE id > 2000", &stored));
  EXPECT_EQ(stored, "first\n");

  // Still the same transaction: a rollback takes back only what came after.
  ASSERT_TRUE(NonQuery(2, "INSERT INTO v2_rows (id, name) VALUES (2002, 'second')", nullptr, transaction));
  ASSERT_TRUE(client_.WaitFor("done 2 1"));
  client_.KeepOpen(false);
  {
    CFrameworkLock lock;
    EXPECT_EQ(rig_.Statistics(pool_).busy, 1u) << "the transaction holds its connection";
    rig_.Service().transaction->RollbackTransaction(transaction, &client_);
  }
  ASSERT_TRUE(client_.WaitFor("rolled back"));
  ASSERT_TRUE(Run("SELECT name FROM v2_rows WHERE id > 2000", &stored));
  EXPECT_EQ(stored, "first\n");
  // The client no longer keeps the transaction open, so the rollback ends it and the connection
  // goes back to the pool.
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.Statistics(pool_).busy == 0; }, Database::Testing::kDatabaseWait));
}

TEST_P(DbsV2QueryTest, QueryCancelledBeforeItRunsReportsNothing) {
  Transaction::TransactionHandle transaction = nullptr;
  {
    CFrameworkLock lock;
    ASSERT_TRUE(rig_.Service().transaction->BeginTransaction(pool_, 0, transaction));
  }
  // The lock on the table keeps the first query from ending. A transaction runs its queries in
  // order on one connection, so the second is still waiting when it is cancelled.
  CTableLock tableLock;
  std::string error;
  ASSERT_TRUE(tableLock.Hold(GetParam(), "v2_rows", &error)) << error;
  // Three queries in the transaction's queue; the first waits for the table.
  Query::QueryHandle second = nullptr;
  ASSERT_TRUE(Reader(1, "SELECT id, name FROM v2_rows WHERE id = 1", 10, RowColumns(), transaction));
  ASSERT_TRUE(Reader(2, "SELECT id, name FROM v2_rows WHERE id = 2", 10, RowColumns(), transaction, nullptr, &second));
  ASSERT_TRUE(Reader(3, "SELECT id, name FROM v2_rows WHERE id = 3", 10, RowColumns(), transaction));
  {
    CFrameworkLock lock;
    rig_.Service().query->CancelQuery(second);
  }
  tableLock.Release();
  // The third query runs after the second's turn, so once its row is here, a row from the second
  // would have come too.
  ASSERT_TRUE(client_.WaitFor("rows 3 1 last"));
  EXPECT_EQ(client_.Events("rows"), (std::vector<std::string>{"rows 1 1 last", "rows 3 1 last"}));
  {
    CFrameworkLock lock;
    rig_.Service().query->CancelQuery(second);  // long gone: ignored
    rig_.Service().transaction->AbandonTransaction(transaction);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.Statistics(pool_).busy == 0; }, Database::Testing::kDatabaseWait));
}

INSTANTIATE_TEST_SUITE_P(Backends, DbsV2QueryTest, ::testing::Values(EBackend::kPostgres, EBackend::kSqlite),
                         [](const auto& info) { return std::string(Database::Testing::BackendName(info.param)); });

// What only a server does: end a session from outside, and cancel a
// statement while it runs.
class DbsV2ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = CTestDatabases::Get().Source(EBackend::kPostgres);
    ASSERT_TRUE(source_.ok) << CTestDatabases::Get().Problem();
    // With a single connection the first query already takes the last one, and the pool adds a
    // reserve. The tests wait for ready themselves, after setting up their status recorder.
    CFrameworkLock lock;
    ASSERT_TRUE(
        rig_.Service().CreatePool(&client_, 0, pool_, "server", 1, source_.name, source_.user, source_.password, 1));
  }

  bool Reader(uintptr_t value, const std::string& sql, Query::QueryHandle* handle = nullptr) {
    Query::QueryHandle query = nullptr;
    CFrameworkLock lock;
    const bool created =
        rig_.Service().query->CreateReaderQuery(pool_, &client_, value, query, sql, 10, nullptr, &columns_);
    if (handle) *handle = query;
    return created;
  }

  Database::Testing::STestDataSource source_;
  // The client outlives the service, which calls it until its end.
  CRecordingDbsClient client_;
  CDbsV2Rig rig_;
  CConnectionPoolInstance* pool_ = nullptr;
  // One 8-byte integer fills the row. There is no indicator to mark a null, so a row that is
  // fetched has to hold a value; the driver widens smaller integers such as a process id.
  std::vector<TColumnBinding> columns_ = {{1, SQL_C_SBIGINT, 0, sizeof(int64_t), 0, 0, false}};
};

TEST_F(DbsV2ServerTest, SessionEndedByTheServerIsReconnectedAndTheQueryRunsAgain) {
  CStatusRecorder statuses;
  ASSERT_TRUE(client_.WaitFor("ready"));
  client_.KeepRows(sizeof(int64_t));
  ASSERT_TRUE(Reader(1, "SELECT pg_backend_pid()"));
  ASSERT_TRUE(client_.WaitFor("rows 1 1 last"));
  // The process id names the server session behind the pool's connection, which the next step ends
  // from another session.
  const int64_t pid = client_.Rows<int64_t>().at(0);
  std::string out;
  ASSERT_TRUE(CTestDatabases::Get().Postgres().Psql("SELECT pg_terminate_backend(" + std::to_string(pid) + ")", &out))
      << out;

  ASSERT_TRUE(Reader(2, "SELECT count(*) FROM pg_stat_activity"));
  ASSERT_TRUE(client_.WaitFor("rows 2 1 last")) << ::testing::PrintToString(client_.Events());
  CFrameworkLock lock;
  const auto connects = statuses.Reports(Database::kStatusConnect);
  // The number is left open upwards, because a reserve's connect is reported under the same
  // status.
  EXPECT_GE(connects.size(), 1u) << "the reconnect";
  for (const auto& connect : connects) EXPECT_EQ(connect.type, Database::EStatusType::kOk);
}

TEST_F(DbsV2ServerTest, LostOnBothAttemptsIsReportedOnceAfterTheSecond) {
  CStatusRecorder statuses;
  ASSERT_TRUE(client_.WaitFor("ready"));
  // Counts sessions ended, by the server's own log, since the client does not hear of the first
  // loss.
  const auto ended = [] {
    const std::string log = CTestDatabases::Get().Postgres().Output();
    size_t count = 0;
    for (size_t at = log.find("terminating connection due to administrator command"); at != std::string::npos;
         at = log.find("terminating connection due to administrator command", at + 1)) {
      ++count;
    }
    return count;
  };
  // The log may already hold sessions ended by earlier tests, so the difference is what counts.
  const size_t endedBefore = ended();
  // Each attempt ends its own session.
  ASSERT_TRUE(Reader(1, "SELECT CASE WHEN pg_terminate_backend(pg_backend_pid()) THEN 1::int8 END"));
  ASSERT_TRUE(
      Platform::Eventually([&] { return !client_.Events("error 1").empty(); }, Database::Testing::kDatabaseWait));
  const std::vector<std::string> errors = client_.Events("error 1");
  ASSERT_EQ(errors.size(), 1u);
  // 57P01 is PostgreSQL's state for a session ended by an administrator.
  EXPECT_NE(errors[0].find("57P01"), std::string::npos) << errors[0];
  EXPECT_EQ(ended() - endedBefore, 2u) << "the query ran once more after a reconnect";
  CFrameworkLock lock;
  const auto failures = statuses.Reports(Database::kStatusQueryFailed);
  // The first attempt keeps its error back for the retry; otherwise there would be two reports.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Field(Database::kFieldDataSource), "server");
  EXPECT_EQ(failures[0].Field(Database::kFieldQueryDataSource), source_.name);
  EXPECT_EQ(failures[0].Field(Database::kFieldSqlText),
            "SELECT CASE WHEN pg_terminate_backend(pg_backend_pid()) THEN 1::int8 END");
}

TEST_F(DbsV2ServerTest, CancelEndsAStatementThatIsRunning) {
  CStatusRecorder statuses;
  ASSERT_TRUE(client_.WaitFor("ready"));
  Query::QueryHandle query = nullptr;
  ASSERT_TRUE(Reader(1, "SELECT 1::int8 FROM pg_sleep(600)", &query));
  std::string running;
  // The cancel is meant to hit a statement that runs, so the test waits until the server shows it
  // as active. The asking query contains the same text and leaves itself out by its process id.
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        return CTestDatabases::Get().Postgres().Psql(
                   "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%pg_sleep(600)%' "
                   "AND pid <> pg_backend_pid()",
                   &running) &&
               running == "1\n";
      },
      std::chrono::seconds(20), std::chrono::milliseconds(50)));
  {
    CFrameworkLock lock;
    rig_.Service().query->CancelQuery(query);
  }
  // The connection is free again long before the sleep would end.
  ASSERT_TRUE(Platform::Eventually([&] { return rig_.Statistics(pool_).busy == 0; }, Database::Testing::kDatabaseWait));
  EXPECT_TRUE(client_.Events("rows 1").empty());
  EXPECT_TRUE(client_.Events("error 1").empty()) << "a cancelled query calls nobody back";
  CFrameworkLock lock;
  const auto failures = statuses.Reports(Database::kStatusQueryFailed);
  // The local report is still made although the client hears nothing, and made once, because a
  // cancelled query is not run again. 57014 is PostgreSQL's state for a cancelled statement.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Field(Database::kFieldSqlState), "57014");
}

TEST_F(DbsV2ServerTest, ErrorOutsideTheLostClassesIsReportedAtOnceAndTheConnectionStays) {
  CStatusRecorder statuses;
  ASSERT_TRUE(client_.WaitFor("ready"));
  // An unknown table, 42P01, says nothing against the connection, so the query is not tried again.
  ASSERT_TRUE(Reader(1, "SELECT count(*) FROM no_such_table"));
  ASSERT_TRUE(
      Platform::Eventually([&] { return !client_.Events("error 1 42P01").empty(); }, Database::Testing::kDatabaseWait))
      << ::testing::PrintToString(client_.Events());
  ASSERT_TRUE(Reader(2, "SELECT 2::int8"));
  ASSERT_TRUE(client_.WaitFor("rows 2 1 last"));
  // Its own connect and the reserve's: no reconnect.
  ASSERT_TRUE(
      Platform::Eventually([&] { return rig_.Statistics(pool_).connected == 2; }, Database::Testing::kDatabaseWait));
  CFrameworkLock lock;
  // A reconnect after the error would make it three. The wait above lets the reserve come up
  // first, so that its connect is counted.
  EXPECT_EQ(statuses.Reports(Database::kStatusConnect).size(), 2u);
}

}  // namespace
}  // namespace Zorv::Ng::DbsV2::ConnectionPool
