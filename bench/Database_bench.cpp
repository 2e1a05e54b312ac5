// Database access v2 against libpq on the same PostgreSQL cluster and the
// same statements, in one run: 10,000 single-row inserts one after the other
// (each INSERT with two parameters, committed on its own), and a read of
// 100,000 rows of two columns into the same row structure.
//
// The v2 side is a pool of one connection used as a client would: the next
// insert is created in the callback of the one before; the rows come in
// blocks of 1,000 bound row-wise. The libpq side is one connection: each
// insert a PQexecParams of the same text (parsed each time, as the ODBC
// driver's prepare is), the read a PQexecParams whose text values are turned
// into the row structure as the ODBC driver does. Each row's time is the
// real time of the whole batch; the figure is libpq's time over v2's.
//
// The cluster is the tests' throw-away one (a copy of its template, on its
// own loopback address), with fsync and synchronous commit off: the figures
// are the client side's cost, not the disk's.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/database/DatabaseTestSupport.h"
#include "framework/database/DbsV2Pool.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Event.h"

namespace {

using namespace Zorv::Ng;
using namespace Zorv::Ng::DbsV2::ConnectionPool;
using Database::Testing::CTestDatabases;
using Database::Testing::EBackend;

constexpr int kInserts = 10000;
constexpr int kReadRows = 100000;
constexpr uint32_t kRowsPerFetch = 1000;

struct TRow {
  SQLINTEGER id;
  char name[24];
  SQLLEN nameIndicator;
};

// The cluster, the tables, a libpq connection and a v2 pool of one, made
// once per process.
class CBench final : public IConnectionPoolCallback, public Query::INonQueryCallback, public Query::IQueryReader {
 public:
  static CBench& Get() {
    static CBench* bench = new CBench;
    return *bench;
  }

  const std::string& Problem() const { return problem_; }

  // v2: the inserts one after the other; false on an error.
  bool InsertV2() {
    {
      CFrameworkLock lock;
      done_ = 0;
      failed_ = false;
      if (!NextInsert()) return false;
    }
    finished_.Wait();
    return !failed_;
  }

  bool ReadV2() {
    std::vector<Query::TColumnBinding> columns(2);
    columns[0] = {1, SQL_C_LONG, 0, sizeof(TRow), 0, offsetof(TRow, id), false};
    columns[1] = {2,
                  SQL_C_CHAR,
                  sizeof(TRow::name),
                  sizeof(TRow),
                  offsetof(TRow, nameIndicator) / sizeof(SQLLEN),
                  offsetof(TRow, name),
                  true};
    {
      CFrameworkLock lock;
      rows_ = 0;
      failed_ = false;
      Query::QueryHandle query = nullptr;
      if (!service_->query->CreateReaderQuery(pool_, this, 0, query, "SELECT id, name FROM bench_rows", kRowsPerFetch,
                                              nullptr, &columns)) {
        return false;
      }
    }
    finished_.Wait();
    return !failed_ && rows_ == kReadRows;
  }

  bool InsertLibpq() {
    for (int i = 0; i < kInserts; ++i) {
      const std::string id = std::to_string(i);
      const std::string name = "name " + id;
      const char* values[] = {id.c_str(), name.c_str()};
      PGresult* result = PQexecParams(libpq_, "INSERT INTO bench_insert (id, name) VALUES ($1, $2)", 2, nullptr, values,
                                      nullptr, nullptr, 0);
      const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
      if (!ok) return false;
    }
    return true;
  }

  bool ReadLibpq() {
    PGresult* result =
        PQexecParams(libpq_, "SELECT id, name FROM bench_rows", 0, nullptr, nullptr, nullptr, nullptr, 0);
    const int count = PQntuples(result);
    std::vector<TRow> rows(kRowsPerFetch);
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
      TRow& row = rows[static_cast<size_t>(i) % kRowsPerFetch];
      row.id = std::atoi(PQgetvalue(result, i, 0));
      const int length = PQgetlength(result, i, 1);
      std::memcpy(row.name, PQgetvalue(result, i, 1), std::min<size_t>(length, sizeof row.name - 1));
      row.name[std::min<size_t>(length, sizeof row.name - 1)] = 0;
      row.nameIndicator = length;
      sum += row.id;
    }
    benchmark::DoNotOptimize(sum);
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK && count == kReadRows;
    PQclear(result);
    return ok;
  }

  // The same statements through the call layer alone, on the caller's thread.
  bool InsertOdbc() {
    if (odbc_.connection == SQL_NULL_HDBC) {
      const auto& source = CTestDatabases::Get().Source(EBackend::kPostgres);
      if (!Database::OdbcSucceeded(Database::OdbcConnect(odbc_, source.name, source.user, source.password, {})))
        return false;
    }
    for (int i = 0; i < kInserts; ++i) {
      SQLHSTMT statement = SQL_NULL_HSTMT;
      SQLINTEGER id = i;
      std::string name = "name " + std::to_string(i);
      SQLLEN nameLength = static_cast<SQLLEN>(name.size());
      SQLLEN rows = 0;
      bool ok = Database::OdbcPrepare(odbc_, statement, "INSERT INTO bench_insert (id, name) VALUES (?, ?)", {}) ==
                    SQL_SUCCESS &&
                Database::OdbcBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &id, 0,
                                            nullptr, {}) == SQL_SUCCESS &&
                Database::OdbcBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name.data(),
                                            0, &nameLength, {}) == SQL_SUCCESS &&
                Database::OdbcSucceeded(Database::OdbcExecute(statement, {})) &&
                Database::OdbcSucceeded(Database::OdbcRowCount(statement, rows, {}));
      Database::OdbcFreeStatement(statement, {});
      if (!ok) return false;
    }
    return true;
  }

  void ClearInserts() { PQclear(PQexec(libpq_, "TRUNCATE bench_insert")); }

 private:
  CBench() {
    CTestDatabases& databases = CTestDatabases::Get();
    const auto& source = databases.Source(EBackend::kPostgres);
    if (!source.ok) {
      problem_ = databases.Problem();
      return;
    }
    if (!databases.Run(EBackend::kPostgres,
                       "CREATE TABLE bench_insert (id INTEGER, name VARCHAR(20));"
                       "CREATE TABLE bench_rows (id INTEGER, name VARCHAR(20));"
                       "INSERT INTO bench_rows SELECT x, 'row ' || x FROM generate_series(1, " +
                           std::to_string(kReadRows) + ") AS g(x);",
                       &problem_)) {
      return;
    }
    libpq_ = PQconnectdb(databases.Postgres().ConnectionString().c_str());
    if (PQstatus(libpq_) != CONNECTION_OK) {
      problem_ = PQerrorMessage(libpq_);
      return;
    }
    threads_.Init();
    timers_.Init();
    service_ = std::make_unique<Private::CConnectionPoolImplementation>(
        Private::TDbsV2Environment{&timers_, &threads_, nullptr, nullptr});
    CFrameworkLock lock;
    service_->CreatePool(this, 0, pool_, "bench", 1, source.name, source.user, source.password, 1);
    CFrameworkUnlock unlock;
    if (!ready_.Wait(20000)) problem_ = "the pool did not get ready";
  }

  bool NextInsert() {
    id_ = done_;
    name_ = "name " + std::to_string(done_);
    std::vector<Query::TParameterBinding> parameters(2);
    parameters[0].number = 1;
    parameters[0].sqlType = SQL_INTEGER;
    parameters[0].data = &id_;
    parameters[1].number = 2;
    parameters[1].sqlType = SQL_VARCHAR;
    parameters[1].data = name_.data();
    parameters[1].dataLength = static_cast<uint32_t>(name_.size());
    parameters[1].columnSize = 20;
    Query::QueryHandle query = nullptr;
    return service_->query->CreateNonQuery(pool_, this, 0, query, "INSERT INTO bench_insert (id, name) VALUES (?, ?)",
                                           &parameters);
  }

  void OnPoolReady(Private::CConnectionPoolInstance*, uintptr_t) override { ready_.Set(); }
  void OnPoolNotReady(Private::CConnectionPoolInstance*, uintptr_t) override {}
  void OnQueryDone(Query::QueryHandle, uintptr_t, uint32_t) override {
    if (++done_ == kInserts || !NextInsert()) finished_.Set();
  }
  void OnQueryError(Query::QueryHandle, uintptr_t, const std::string& errorText, const std::string&) override {
    problem_ = errorText;
    failed_ = true;
    finished_.Set();
  }
  void OnQueryRows(Query::QueryHandle, uintptr_t, const void* rows, uint32_t count, bool last) override {
    const auto* row = static_cast<const TRow*>(rows);
    int64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += row[i].id;
    benchmark::DoNotOptimize(sum);
    rows_ += count;
    if (last) finished_.Set();
  }

  std::string problem_;
  PGconn* libpq_ = nullptr;
  Database::TOdbcConnection odbc_;
  CFrameworkThreadPool threads_;
  TimersV2::_Private::TimersImplementation timers_{nullptr, &threads_};
  std::unique_ptr<Private::CConnectionPoolImplementation> service_;
  Private::CConnectionPoolInstance* pool_ = nullptr;
  Zorv::Platform::CEvent ready_{Zorv::Platform::CEvent::EReset::Manual};
  Zorv::Platform::CEvent finished_{Zorv::Platform::CEvent::EReset::Auto};
  int done_ = 0;
  uint64_t rows_ = 0;
  bool failed_ = false;
  SQLINTEGER id_ = 0;
  std::string name_;
};

// The processor time of the whole process (every thread), in milliseconds.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

template <bool (CBench::*Run)()>
void Batch(benchmark::State& state) {
  CBench& bench = CBench::Get();
  if (!bench.Problem().empty()) {
    state.SkipWithError(bench.Problem().c_str());
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuMs();
    const bool ok = (bench.*Run)();
    cpu += ProcessCpuMs() - before;
    if (!ok) {
      state.SkipWithError(("the batch failed: " + bench.Problem()).c_str());
      return;
    }
    state.PauseTiming();
    bench.ClearInserts();
    state.ResumeTiming();
  }
  // The client's processor time a batch, all its threads together.
  state.counters["cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void BM_InsertV2(benchmark::State& state) { Batch<&CBench::InsertV2>(state); }
void BM_InsertLibpq(benchmark::State& state) { Batch<&CBench::InsertLibpq>(state); }
void BM_InsertOdbc(benchmark::State& state) { Batch<&CBench::InsertOdbc>(state); }
void BM_Read100kV2(benchmark::State& state) { Batch<&CBench::ReadV2>(state); }
void BM_Read100kLibpq(benchmark::State& state) { Batch<&CBench::ReadLibpq>(state); }

BENCHMARK(BM_InsertV2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_InsertLibpq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_InsertOdbc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Read100kV2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Read100kLibpq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
