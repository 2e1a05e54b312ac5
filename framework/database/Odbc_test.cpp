/*
 * Checks the ODBC call functions against real drivers. Tests that need no connection cover the
 * diagnostic text and the calls on null handles. OdbcCallsTest runs each of its cases on
 * PostgreSQL and on SQLite, with a fresh table and connection per case, and the remaining tests
 * look at one back end or at the connect itself. The data sources come from CTestDatabases, which
 * is also used to look at the tables apart from the connection under test.
 */
#include "framework/database/Odbc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/database/DatabaseTestSupport.h"

namespace Zorv::Ng::Database {
namespace {

using Testing::BackendName;
using Testing::CTestDatabases;
using Testing::EBackend;

// The SQLSTATE and the native error are the same for all cases, so only the treatment of the line
// end varies. The one-character message guards the length check, and the message of just "\r\n"
// shows that an empty one is still formatted.
TEST(OdbcDiagnosticTest, TextCarriesStateAndNativeErrorWithoutTheLineEnd) {
  struct Case {
    const char* name;
    const char* message;
    const char* expected;
  } cases[] = {
      {"line end cut", "no such table: t\r\n", "no such table: t -- SQLstate{42S02} NativeErrorCode{7}"},
      {"one character kept", "x", "x -- SQLstate{42S02} NativeErrorCode{7}"},
      {"only a line end", "\r\n", " -- SQLstate{42S02} NativeErrorCode{7}"},
      {"lone line feed kept", "a\n", "a\n -- SQLstate{42S02} NativeErrorCode{7}"},
  };
  for (const Case& c : cases) EXPECT_EQ(OdbcFormatDiagnostic(c.message, "42S02", 7), c.expected) << c.name;
}

TEST(OdbcDiagnosticTest, DisconnectWithoutConnectionAnswersMinusOne) {
  CTestDatabases::Get();  // before the driver manager's first use
  TOdbcConnection connection;
  // Both handles are null, so this takes the early return.
  EXPECT_EQ(OdbcDisconnect(connection, {}), SQL_ERROR);
  // An environment left by a failed connect goes all the same.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &connection.environment), SQL_SUCCESS);
  // The set environment gets past the early return this time. The code is still SQL_ERROR because
  // there was no connection to disconnect, but the environment must be freed and cleared.
  EXPECT_EQ(OdbcDisconnect(connection, {}), SQL_ERROR);
  EXPECT_TRUE(connection.environment == SQL_NULL_HENV);
}

// The outputs start with old values to prove that the cancel resets them even though no record is
// read.
TEST(OdbcDiagnosticTest, CancelWithoutStatementSaysSo) {
  std::string error, state = "stale";
  int32_t native = 5;
  EXPECT_EQ(OdbcCancel(SQL_NULL_HSTMT, {&error, &state, &native}), SQL_ERROR);
  EXPECT_EQ(error, "Statement handle was NULL");
  EXPECT_EQ(state, "");
  EXPECT_EQ(native, 0);
}

// One table of cases on every back end: each runs on a connection of its
// own to a table of 250 rows.
class OdbcCallsTest : public ::testing::TestWithParam<EBackend> {
 protected:
  // Deliberately not a multiple of the 100 rows fetched at a time below, so that the last block is
  // a partial one.
  static constexpr int kRows = 250;

  // The table is dropped and filled again for every test, so rows changed or added by one test do
  // not reach the next. Row x is named "row x", which lets the tests work out the expected name
  // from the id.
  void SetUp() override {
    CTestDatabases& databases = CTestDatabases::Get();
    const Testing::STestDataSource& source = databases.Source(GetParam());
    ASSERT_TRUE(source.ok) << databases.Problem();
    ASSERT_TRUE(databases.Run(GetParam(),
                              "DROP TABLE IF EXISTS odbc_rows; CREATE TABLE odbc_rows (id INTEGER, name VARCHAR(20));"
                              "INSERT INTO odbc_rows SELECT x, 'row ' || x FROM (" +
                                  Testing::SeriesSql(GetParam(), kRows) + ") AS s;"));
    std::string error;
    ASSERT_TRUE(OdbcSucceeded(OdbcConnect(connection_, source.name, source.user, source.password, {&error}))) << error;
  }
  // Runs even when SetUp failed halfway, so both handles may still be null here. The statement is
  // freed first because it belongs to the connection.
  void TearDown() override {
    if (statement_ != SQL_NULL_HSTMT) OdbcFreeStatement(statement_, {});
    OdbcDisconnect(connection_, {});
  }

  TOdbcConnection connection_;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

TEST_P(OdbcCallsTest, PreparedQueryWithParameterFetchesRowArraysOfOneHundred) {
  // One row as the driver writes it, each value followed by its length or null indicator. The name
  // has 21 characters: 20 for the column and one for the terminating null.
  struct Row {
    SQLINTEGER id;
    SQLLEN idIndicator;
    char name[21];
    SQLLEN nameIndicator;
  };
  std::string error;
  ASSERT_EQ(OdbcPrepare(connection_, statement_, "SELECT id, name FROM odbc_rows WHERE id >= ? ORDER BY id", {&error}),
            SQL_SUCCESS)
      << error;
  // Bound by address and read only at OdbcExecute, so it has to stay alive until then.
  SQLINTEGER from = 1;
  ASSERT_EQ(
      OdbcBindParameter(statement_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, nullptr, {&error}),
      SQL_SUCCESS)
      << error;
  // Sized once and not changed afterwards: the driver holds addresses into this storage, and
  // growing the vector would move it.
  std::vector<Row> rows(100);
  // Only the first row is bound. The driver reaches the others by adding sizeof(Row) per row, so
  // the id of the third row goes to the address of rows[0].id plus 2 * sizeof(Row), which is
  // rows[2].id.
  ASSERT_EQ(OdbcBindColumn(statement_, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idIndicator, {&error}), SQL_SUCCESS)
      << error;
  ASSERT_EQ(
      OdbcBindColumn(statement_, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameIndicator, {&error}),
      SQL_SUCCESS)
      << error;
  SQLULEN fetched = 0;
  ASSERT_EQ(OdbcSetRowArray(statement_, rows.size(), sizeof(Row), &fetched, {&error}), SQL_SUCCESS) << error;
  ASSERT_TRUE(OdbcSucceeded(OdbcExecute(statement_, {&error}))) << error;

  std::vector<SQLULEN> blocks;
  int expectedId = 1;
  SQLRETURN code;
  // `fetched` is rewritten by each fetch, and only that many rows of the array are valid; in the
  // last block rows[50] and later still hold old data. The expected id runs on across the blocks.
  while ((code = OdbcFetchNext(statement_, {&error})) == SQL_SUCCESS) {
    blocks.push_back(fetched);
    for (SQLULEN i = 0; i < fetched; ++i, ++expectedId) {
      ASSERT_EQ(rows[i].id, expectedId);
      ASSERT_EQ(std::string(rows[i].name), "row " + std::to_string(expectedId));
    }
  }
  EXPECT_EQ(code, SQL_NO_DATA) << error;
  // 250 rows in blocks of 100 give two full blocks and one of 50. The end is reported by a
  // separate fetch that delivers nothing, so it adds no fourth entry.
  EXPECT_EQ(blocks, (std::vector<SQLULEN>{100, 100, 50}));
  EXPECT_EQ(error, "No error message") << "the end of the rows has no diagnostic record";
}

TEST_P(OdbcCallsTest, FailedStatementReportsItsDiagnosticRecord) {
  std::string error, state;
  // A value the test sets itself, so that the comparison with the text below shows the output was
  // written.
  int32_t native = -99;
  ASSERT_EQ(OdbcAllocStatement(connection_, statement_, {&error}), SQL_SUCCESS) << error;
  // The statement allocated above is replaced here, since a text is given. The record is therefore
  // read from the new one.
  const SQLRETURN code =
      OdbcExecDirect(connection_, statement_, "SELECT * FROM no_such_table", {}, {&error, &state, &native});
  EXPECT_EQ(code, SQL_ERROR);
  EXPECT_EQ(state.size(), 5u) << state;
  EXPECT_NE(state, "00000");
  EXPECT_NE(error.find("no_such_table"), std::string::npos) << error;
  // The text is put together again from the separate outputs, so all three must come from the same
  // record. The exact codes are not compared, because they differ between the drivers.
  EXPECT_NE(error.find(" -- SQLstate{" + state + "} NativeErrorCode{" + std::to_string(native) + "}"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("\r\n"), std::string::npos) << error;
}

TEST_P(OdbcCallsTest, DisconnectInsideATransactionRollsItBackAndFreesTheTable) {
  std::string error;
  // Without this the update would be committed at once, and there would be no open transaction at
  // the disconnect.
  ASSERT_EQ(OdbcSetAutocommit(connection_, false, {&error}), SQL_SUCCESS) << error;
  ASSERT_TRUE(OdbcSucceeded(
      OdbcExecDirect(connection_, statement_, "UPDATE odbc_rows SET name = 'changed' WHERE id = 1", {}, {&error})))
      << error;
  OdbcFreeStatement(statement_, {});
  // OdbcFreeStatement takes the handle by value and cannot clear it. Left set, TearDown would free
  // it a second time.
  statement_ = SQL_NULL_HSTMT;
  // Success is expected whether the driver disconnects at the first try or only after the
  // rollback. TearDown then finds both handles null and its disconnect does nothing.
  EXPECT_EQ(OdbcDisconnect(connection_, {&error}), SQL_SUCCESS) << error;
  std::string name;
  ASSERT_TRUE(CTestDatabases::Get().Run(GetParam(), "SELECT name FROM odbc_rows WHERE id = 1", &name))
      << "the table is free again: " << name;
  // The old name shows that the update was rolled back and not committed; the line end is part of
  // what Run returns.
  EXPECT_EQ(name, "row 1\n");
}

TEST_P(OdbcCallsTest, CancelOfAnIdleStatementSucceedsAndSaysWhatItGot) {
  std::string error;
  ASSERT_EQ(OdbcAllocStatement(connection_, statement_, {&error}), SQL_SUCCESS) << error;
  EXPECT_EQ(OdbcCancel(statement_, {&error}), SQL_SUCCESS);
  char expected[128];
  // The handle is compared as printed text, so both sides must use %p. The 0 is SQL_SUCCESS, which
  // OdbcCancel reports in its last branch.
  std::snprintf(expected, sizeof expected, "Unknown result (0) from SQLCancel on statement handle %p", statement_);
  EXPECT_EQ(error, expected);
}

TEST_P(OdbcCallsTest, ParameterDataAtExecutionIsPutWhenAsked) {
  // The finder hands over the one text parameter whose token it knows.
  struct Finder final : IOdbcParameterData {
    char text[12] = "late name";
    bool FindParameterData(SQLPOINTER token, SQLPOINTER& data, SQLLEN& length) override {
      // The token is compared as an address, not by content: it is the pointer handed to
      // OdbcBindParameter below.
      if (token != text) return false;
      data = text;
      length = static_cast<SQLLEN>(std::strlen(text));
      return true;
    }
  } finder;
  std::string error;
  ASSERT_EQ(OdbcPrepare(connection_, statement_, "INSERT INTO odbc_rows (id, name) VALUES (1000, ?)", {&error}),
            SQL_SUCCESS)
      << error;
  // Marks the parameter as supplied later and announces its length. ODBC encodes this as -100
  // minus the length, so the 9 characters of "late name" give -109. The variable is bound by
  // address and must live until the execute.
  SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(std::strlen(finder.text)));
  ASSERT_EQ(OdbcBindParameter(statement_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, finder.text, 0,
                              &atExecution, {&error}),
            SQL_SUCCESS)
      << error;
  SQLRETURN code = OdbcExecute(statement_, {&error});
  // The insert has not run yet at this point; it waits for the value.
  ASSERT_EQ(code, SQL_NEED_DATA) << error;
  while (code == SQL_NEED_DATA) code = OdbcPutParameterData(statement_, finder, {&error});
  ASSERT_EQ(code, SQL_SUCCESS) << error;
  std::string name;
  // The id 1000 lies outside the 250 rows of SetUp, so the row can only come from this insert.
  ASSERT_TRUE(CTestDatabases::Get().Run(GetParam(), "SELECT name FROM odbc_rows WHERE id = 1000", &name));
  EXPECT_EQ(name, "late name\n");

  // Asked again when nothing needs data, it says what it got.
  code = OdbcPutParameterData(statement_, finder, {&error});
  // The exact code is left open. The text has to show the same code widened and unsigned, so -1
  // would read 4294967295.
  EXPECT_NE(code, SQL_NEED_DATA);
  EXPECT_EQ(error, "The SQLParamData did not return the expected SQL_NEED_DATA but " +
                       std::to_string(static_cast<uint32_t>(static_cast<int32_t>(code))));
}

// SQLite's driver refuses a row array of 0 rows (PostgreSQL's takes it).
TEST(OdbcSqliteTest, RowArrayStopsAtTheFirstRefusedAttribute) {
  const Testing::STestDataSource& source = CTestDatabases::Get().Source(EBackend::kSqlite);
  TOdbcConnection connection_;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
  std::string error;
  ASSERT_TRUE(OdbcSucceeded(OdbcConnect(connection_, source.name, source.user, source.password, {&error}))) << error;
  ASSERT_EQ(OdbcAllocStatement(connection_, statement_, {&error}), SQL_SUCCESS) << error;
  SQLULEN fetched = 0;
  // The row count is the first of the three attributes, so its refusal must keep the other two
  // from being set.
  EXPECT_EQ(OdbcSetRowArray(statement_, 0, 64, &fetched, {&error}), SQL_ERROR) << "a row array of 0 rows";
  // Both variables start with values other than the defaults, so the checks below pass only if the
  // driver really answered with its defaults: binding by column and no address for the row count.
  SQLULEN bindType = 99;
  SQLPOINTER fetchedPointer = &fetched;
  ASSERT_TRUE(OdbcSucceeded(SQLGetStmtAttr(statement_, SQL_ATTR_ROW_BIND_TYPE, &bindType, 0, nullptr)));
  ASSERT_TRUE(OdbcSucceeded(SQLGetStmtAttr(statement_, SQL_ATTR_ROWS_FETCHED_PTR, &fetchedPointer, 0, nullptr)));
  EXPECT_EQ(bindType, SQL_BIND_BY_COLUMN);
  EXPECT_TRUE(fetchedPointer == nullptr);
  // The statement is not freed separately: SQLDisconnect frees the statements still allocated on
  // its connection.
  OdbcDisconnect(connection_, {});
}

// Each case gets past the allocations and fails in SQLConnect, the step that has to undo both
// handles. The unknown name is refused by the driver manager, the other two by the PostgreSQL
// driver, so records from both sources are covered.
TEST(OdbcConnectTest, RefusedConnectLeavesNoHandles) {
  CTestDatabases& databases = CTestDatabases::Get();
  struct Case {
    const char* name;
    Testing::STestDataSource source;
    const char* state;
    const char* says;
  } cases[] = {
      {"unknown data source", {true, "zorv-no-such-source", "u", "p"}, "IM002", "Data source name not found"},
      {"server not there", databases.Unreachable(), "08001", "Connection refused"},
      {"wrong password",
       {true, "zorvpg", databases.Postgres().User(), "wrong"},
       "08001",
       "password authentication failed"},
  };
  for (const Case& c : cases) {
    TOdbcConnection connection;
    // The old text must be gone afterwards, since OdbcConnect replaces it with that of the record.
    std::string error = "stale", state;
    int32_t native = 0;
    const SQLRETURN code =
        OdbcConnect(connection, c.source.name, c.source.user, c.source.password, {&error, &state, &native});
    EXPECT_EQ(code, SQL_ERROR) << c.name;
    EXPECT_EQ(state, c.state) << c.name << ": " << error;
    EXPECT_NE(error.find("SQLstate{" + std::string(c.state) + "}"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(connection.environment == SQL_NULL_HENV) << c.name;
    EXPECT_TRUE(connection.connection == SQL_NULL_HDBC) << c.name;
  }
}

// Empty user name and password are passed on as empty strings, not as null, and the connect must
// still succeed with what the data source itself holds.
TEST(OdbcConnectTest, DataSourceMayCarryItsOwnCredentials) {
  const Testing::STestDataSource& source = CTestDatabases::Get().PostgresWithOwnCredentials();
  ASSERT_TRUE(source.ok) << CTestDatabases::Get().Problem();
  TOdbcConnection connection;
  std::string error;
  EXPECT_TRUE(OdbcSucceeded(OdbcConnect(connection, source.name, "", "", {&error}))) << error;
  OdbcDisconnect(connection, {});
}

// Runs every TEST_P above once per back end. The generator puts the back end into the test name,
// where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, OdbcCallsTest, ::testing::Values(EBackend::kPostgres, EBackend::kSqlite),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

}  // namespace
}  // namespace Zorv::Ng::Database
