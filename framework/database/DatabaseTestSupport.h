// For tests only: real databases behind ODBC data sources of the test's own.
//
// CTestDatabases::Get() makes, on first use, one set for the whole test
// program: a throw-away PostgreSQL cluster (support/testpeers/PostgresPeer.h,
// copied from a template kept in the build tree) and an SQLite file in a
// temporary folder, with unixODBC pointed at data sources written there
// (ODBCSYSINI, ODBCINI), so the machine's own data sources are never read.
// Everything goes when the program exits; a program that dies takes its
// server with it.
//
//   const STestDataSource& source = CTestDatabases::Get().Source(EBackend::kPostgres);
//   ASSERT_TRUE(source.ok) << CTestDatabases::Get().Problem();
//   OdbcConnect(connection, source.name, source.user, source.password, {&error});
//   CTestDatabases::Get().Run(EBackend::kPostgres, "CREATE TABLE ...");   // through psql or sqlite3
//
// Call Get() from the test's main thread before the program's first ODBC
// call: the driver manager reads where the data sources are only once, and
// the server ends when the thread that started it ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "framework/database/DatabaseStatus.h"
#include "framework/database/Odbc.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/PostgresPeer.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Database::Testing {

enum class EBackend { kPostgres, kSqlite };

// How long a test waits for a database to get somewhere: only a fault
// reaches it, but a connect can take seconds on a machine busy with builds.
inline constexpr std::chrono::seconds kDatabaseWait{60};

inline const char* BackendName(EBackend backend) { return backend == EBackend::kPostgres ? "PostgreSQL" : "SQLite"; }

// The numbers 1..n as a query of one column, x, in the back end's dialect.
inline std::string SeriesSql(EBackend backend, int n) {
  if (backend == EBackend::kPostgres) return "SELECT x FROM generate_series(1, " + std::to_string(n) + ") AS g(x)";
  return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(n) +
         ") SELECT x FROM c";
}

// One ODBC data source and what a client passes to connect.
struct STestDataSource {
  bool ok = false;
  std::string name;
  std::string user;
  std::string password;
};

class CTestDatabases {
 public:
  static CTestDatabases& Get() {
    // Never destroyed: connection threads may still use the drivers while
    // the program ends; the server and the files go at exit.
    static CTestDatabases* databases = [] {
      auto* made = new CTestDatabases;
      std::atexit([] { Get().postgres_.Stop(); });
      return made;
    }();
    return *databases;
  }

  // PostgreSQL's sources start the server on first use.
  const STestDataSource& Source(EBackend backend) {
    if (backend == EBackend::kSqlite) return sqliteSource_;
    StartPostgres();
    return postgresSource_;
  }
  // The same PostgreSQL database through a data source that carries the
  // user name and password itself (its file readable by the owner only):
  // clients connect with neither.
  const STestDataSource& PostgresWithOwnCredentials() {
    StartPostgres();
    return postgresOwnCredentials_;
  }
  // A data source whose server does not exist.
  const STestDataSource& Unreachable() const { return unreachable_; }
  // Why a source is not ok.
  const std::string& Problem() const { return problem_; }
  TestPeers::CPostgresPeer& Postgres() {
    StartPostgres();
    return postgres_;
  }
  const std::string& SqliteFile() const { return sqliteFile_; }

  // Runs SQL with the backend's own command-line tool (psql, sqlite3): true
  // on success, its output (one row a line, columns split by '|') in *output.
  bool Run(EBackend backend, const std::string& sql, std::string* output = nullptr) {
    if (backend == EBackend::kPostgres) return Postgres().Psql(sql, output);
    return TestPeers::RunCommand({TestPeers::FindProgram("sqlite3"), "-batch", "-bail", sqliteFile_, sql}, output) == 0;
  }

 private:
  CTestDatabases()
      : folder_(Platform::CTestTempFolder::kRemoveAtExit), postgresFolder_(Platform::CTestTempFolder::kRemoveAtExit) {
    const std::string psqlodbc = FindDriver("psqlodbca.so");
    const std::string sqliteodbc = FindDriver("libsqlite3odbc.so");
    if (psqlodbc.empty() || sqliteodbc.empty()) {
      problem_ = "the ODBC drivers are not installed (scripts/setup installs odbc-postgresql and libsqliteodbc)";
      return;
    }
    postgres_.ChooseAddress();
    password_ = Platform::Format("%08x%08x", static_cast<unsigned>(std::random_device{}()),
                                 static_cast<unsigned>(std::random_device{}()));
    sqliteFile_ = folder_ / "test.sqlite";

    // Threading 0: every connection has its environment of its own, and a
    // cancel must reach a statement while another thread waits in it.
    const std::string options = "\nThreading = 0\n";
    const std::string drivers =
        "[ZorvPostgreSQL]\nDriver = " + psqlodbc + options + "\n" + "[ZorvSQLite]\nDriver = " + sqliteodbc + options;
    // The driver puts the bound values into the statement's text itself (as
    // literals it quotes): one round trip a statement instead of three.
    // The driver puts the bound values into the statement it sends (as
    // literals it quotes itself): one round trip a statement, not three.
    const std::string server =
        "Driver = ZorvPostgreSQL\nUseServerSidePrepare = 0\nServername = " + postgres_.Address() +
        "\nPort = " + std::to_string(postgres_.Port()) + "\nDatabase = " + postgres_.Database() + "\n";
    const std::string sources =
        "[zorvpg]\n" + server + "\n" +                                                                        //
        "[zorvpgown]\n" + server + "Username = " + postgres_.User() + "\nPassword = " + password_ + "\n\n" +  //
        "[zorvnowhere]\nDriver = ZorvPostgreSQL\nServername = 127.0.0.1\nPort = 1\nDatabase = none\n\n" +
        "[zorvsqlite]\nDriver = ZorvSQLite\nDatabase = " + sqliteFile_ + "\nTimeout = 60000\n";
    if (!WriteFile(folder_ / "odbcinst.ini", drivers) || !WriteFile(folder_ / "odbc.ini", sources)) {
      problem_ = "cannot write the data sources in " + folder_.Path();
      return;
    }
    ::setenv("ODBCSYSINI", folder_.Path().c_str(), 1);
    ::setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
    postgresSource_ = {false, "zorvpg", postgres_.User(), password_};
    postgresOwnCredentials_ = {false, "zorvpgown", "", ""};
    unreachable_ = {true, "zorvnowhere", "nobody", "nothing"};
    sqliteSource_ = {true, "zorvsqlite", "", ""};
  }

  void StartPostgres() {
    if (postgresTried_) return;
    postgresTried_ = true;
    // A folder of its own, which the server's user (when the test is root)
    // is given: it cannot pass through the test's folders.
    if (!postgres_.Start(postgresFolder_.Path(), std::string(ZORV_BINARY_DIR) + "/test-state/postgres-template")) {
      problem_ = "PostgreSQL did not start: " + postgres_.Output();
      return;
    }
    // The data sources were written with this program's own password.
    if (!postgres_.SetPassword(password_)) {
      problem_ = "PostgreSQL did not take the password: " + postgres_.Output();
      return;
    }
    postgresSource_.ok = postgresOwnCredentials_.ok = true;
  }

  static std::string FindDriver(const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
      const std::filesystem::path candidate = entry.path() / "odbc" / name;
      if (std::filesystem::exists(candidate, error)) return candidate.string();
    }
    return {};
  }

  static bool WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::trunc);
    out << contents;
    out.close();
    return out && ::chmod(path.c_str(), 0600) == 0;
  }

  Platform::CTestTempFolder folder_;
  Platform::CTestTempFolder postgresFolder_;
  TestPeers::CPostgresPeer postgres_;
  std::string sqliteFile_;
  std::string password_;  // the PostgreSQL superuser's
  std::string problem_;
  STestDataSource postgresSource_;
  STestDataSource postgresOwnCredentials_;
  STestDataSource sqliteSource_;
  STestDataSource unreachable_;
  bool postgresTried_ = false;
};

// Holds a table locked against every other session of its database until
// Release (or the object goes): a statement of another connection that
// touches it waits meanwhile, as on a database that does not answer. With
// `readersPass`, only writes wait: other sessions still connect and read.
class CTableLock {
 public:
  ~CTableLock() { Release(); }

  bool Hold(EBackend backend, const std::string& table, std::string* error, bool readersPass = false) {
    backend_ = backend;
    const STestDataSource& source = CTestDatabases::Get().Source(backend);
    if (!OdbcSucceeded(OdbcConnect(connection_, source.name, source.user, source.password, {error}))) return false;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    bool held;
    if (backend == EBackend::kPostgres) {
      const std::string mode = readersPass ? "EXCLUSIVE" : "ACCESS EXCLUSIVE";
      held = OdbcSucceeded(OdbcSetAutocommit(connection_, false, {error})) &&
             OdbcSucceeded(
                 OdbcExecDirect(connection_, statement, "LOCK TABLE " + table + " IN " + mode + " MODE", {}, {error}));
    } else {
      // SQLite locks the whole file: readers wait for an exclusive lock, and
      // only writers for a reserved one.
      held = OdbcSucceeded(
          OdbcExecDirect(connection_, statement, readersPass ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE", {}, {error}));
    }
    if (statement != SQL_NULL_HSTMT) OdbcFreeStatement(statement, {});
    return held;
  }

  void Release() {
    if (connection_.connection == SQL_NULL_HDBC) return;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (backend_ == EBackend::kPostgres) {
      OdbcRollback(connection_, {});
    } else {
      OdbcExecDirect(connection_, statement, "ROLLBACK", {}, {});
      if (statement != SQL_NULL_HSTMT) OdbcFreeStatement(statement, {});
    }
    OdbcDisconnect(connection_, {});
  }

 private:
  EBackend backend_ = EBackend::kPostgres;
  TOdbcConnection connection_;
};

// Records every status report while it lives.
class CStatusRecorder final : public IDatabaseStatusObserver {
 public:
  struct TReport {
    uint32_t number = 0;
    EStatusType type = EStatusType::kOk;
    std::vector<TStatusField> fields;

    // The text of a field, or "<absent>".
    std::string Field(uint32_t id) const {
      for (const TStatusField& field : fields) {
        if (field.id == id) return field.text;
      }
      return "<absent>";
    }
  };

  CStatusRecorder() {
    CFrameworkLock lock;
    SetDatabaseStatusObserver(this);
  }
  ~CStatusRecorder() {
    CFrameworkLock lock;
    SetDatabaseStatusObserver(nullptr);
  }

  void OnDatabaseStatus(uint32_t number, EStatusType type, const std::vector<TStatusField>& fields) override {
    std::lock_guard lock(mutex_);
    reports_.push_back({number, type, fields});
  }
  std::vector<TReport> Reports(uint32_t number) {
    std::lock_guard lock(mutex_);
    std::vector<TReport> found;
    for (const TReport& report : reports_) {
      if (report.number == number) found.push_back(report);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<TReport> reports_;
};

}  // namespace Zorv::Ng::Database::Testing
