// Database access, second generation: named pools of ODBC connections, and
// the queries and transactions that run on them.
//
// A pool has a name, a data source with user name and password, a number of
// permanent connections and a minimum number of available ones. Each
// connection runs on a worker thread of its own, connects and reconnects by
// itself, and works off its queue of work one item at a time. A query or
// transaction names a pool (or, for a query, a transaction) and takes one of
// the pool's available connections; when the last one is taken the pool
// adds a temporary connection (up to 150 in all), which ends after 30 s
// without work. Results come through the client's callbacks on the
// connection's thread. A failure that looks like a lost connection marks the
// connection broken (it reconnects) and the work runs once more.
//
//   CFrameworkLock lock;
//   ConnectionPool& service = GetInstance();
//   service.CreatePool(this, 0, pool, "orders", 3, "orders-dsn", "app", password, 2);
//   ... OnPoolReady(pool, 0) ...
//   std::vector<Query::TColumnBinding> columns = {...};
//   service.query->CreateReaderQuery(pool, this, 0, query, "SELECT id, name FROM t", 100, nullptr, &columns);
//   ... OnQueryRows(query, 0, rows, count, last) ...
//
// Pools can also come from the configuration: the sub-keys of
// "database\connectionpools\" each describe one by "Name", "DataSource",
// "Username", "Password" and "PoolSize". A configured password is never kept
// in the clear: it is either empty, so that the data source's own
// credentials apply (kept in its odbc.ini, readable by its owner only), or
// sealed on this machine for its pool (SealPoolPassword, DbsV2Pool.h). A
// pool whose configured password is neither is not configured.
//
// Threads: every operation is called with the framework lock held; every
// callback comes with it held, on a connection's thread (the pool's
// readiness and the query and transaction results) or on the caller's.
// The ODBC calls run without it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::DbsV2::ConnectionPool {

namespace Private {
class CConnectionPoolInstance;
class IDbsV2Reference;
}  // namespace Private
// The pools' private parts, named from the query and transaction namespaces
// (where "ConnectionPool" names the service's class).
namespace PoolPrivate = Private;

// The most connections a pool holds, temporary ones included.
inline constexpr uint32_t kMaxPoolConnections = 150;

// A pool's figures, kept up to date by the pool under the framework lock.
struct TConnectionPoolStatistics {
  Private::CConnectionPoolInstance* pool = nullptr;
  // The pool's name until it is configured, then its data source (with the
  // name in front when the two differ).
  std::string displayName;
  uint32_t connections = 0;
  uint32_t connected = 0;
  uint32_t available = 0;
  uint32_t busy = 0;
  uint32_t peakBusy = 0;
  uint32_t queriesPosted = 0;
};

// The pool's owner hears when the pool becomes ready (enough connections
// available) and when it stops being ready.
class IConnectionPoolCallback {
 public:
  virtual void OnPoolReady(Private::CConnectionPoolInstance* pool, uintptr_t ownerValue) = 0;
  virtual void OnPoolNotReady(Private::CConnectionPoolInstance* pool, uintptr_t ownerValue) = 0;

 protected:
  ~IConnectionPoolCallback() = default;
};

// Listeners hear of every pool created and destroyed.
class IConnectionPoolSignaling {
 public:
  virtual void OnPoolCreated(Private::CConnectionPoolInstance* pool, const std::string& name) = 0;
  virtual void OnPoolDestroyed(Private::CConnectionPoolInstance* pool) = 0;

 protected:
  ~IConnectionPoolSignaling() = default;
};

namespace Query {

namespace Private {
class CQueryInstance;
}

// One result column, bound row-wise into the client's row structure.
struct TColumnBinding {
  SQLUSMALLINT columnNumber = 0;
  SQLSMALLINT cType = 0;
  uint32_t bufferLength = 0;
  // The size of one row; the same for every column of a query.
  uint32_t rowSize = 0;
  // Where the column's length/indicator lies, counted in SQLLEN words (the
  // driver's pointer-sized length type) from the start of a row.
  uint32_t indicatorPosition = 0;
  // Where the value lies, in bytes from the start of a row.
  uint32_t valueOffset = 0;
  bool hasIndicator = false;
};

// One parameter. C type 99 (SQL_C_DEFAULT) takes the SQL type's usual one.
// The query copies `dataLength` bytes from `data` when it is created.
struct TParameterBinding {
  uint32_t number = 0;
  SQLSMALLINT sqlType = 0;
  SQLSMALLINT cType = SQL_C_DEFAULT;
  const void* data = nullptr;
  uint32_t dataLength = 0;
  uint32_t columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
};

using QueryHandle = Private::CQueryInstance*;

class IQueryReader {
 public:
  virtual void OnQueryError(QueryHandle query, uintptr_t clientValue, const std::string& errorText,
                            const std::string& sqlState) = 0;
  // One block of rows in the client's row layout; the buffer is the
  // query's and valid only during the call.
  virtual void OnQueryRows(QueryHandle query, uintptr_t clientValue, const void* rows, uint32_t rowCount,
                           bool last) = 0;

 protected:
  ~IQueryReader() = default;
};

class INonQueryCallback {
 public:
  virtual void OnQueryError(QueryHandle query, uintptr_t clientValue, const std::string& errorText,
                            const std::string& sqlState) = 0;
  virtual void OnQueryDone(QueryHandle query, uintptr_t clientValue, uint32_t rowsAffected) = 0;

 protected:
  ~INonQueryCallback() = default;
};

// The query service. A query belongs to the service once posted and is
// destroyed after its last callback; its handle is valid until then.
class Query {
 public:
  // `reference` is a pool or a transaction. False (and `query` untouched)
  // when no connection can be had or the bindings are not usable.
  virtual bool CreateReaderQuery(PoolPrivate::IDbsV2Reference* reference, IQueryReader* callback, uintptr_t clientValue,
                                 QueryHandle& query, const std::string& sql, uint32_t rowsPerFetch,
                                 std::vector<TParameterBinding>* parameters,
                                 const std::vector<TColumnBinding>* columns) = 0;
  virtual bool CreateNonQuery(PoolPrivate::IDbsV2Reference* reference, INonQueryCallback* callback,
                              uintptr_t clientValue, QueryHandle& query, const std::string& sql,
                              std::vector<TParameterBinding>* parameters) = 0;
  // No callback follows; what runs on the database is cancelled. A query
  // that has ended already is ignored.
  virtual void CancelQuery(QueryHandle query) = 0;
  // Whether a failure of the query is also reported to the local agent.
  virtual void SetReportErrors(QueryHandle query, bool report) = 0;

 protected:
  ~Query() = default;
};

}  // namespace Query

namespace Transaction {

namespace Private {
class CTransactionInstance;
}

using TransactionHandle = Private::CTransactionInstance*;

class ITransactionCallback {
 public:
  // `committed` is 1 after a commit, 0 after a rollback. Setting *keepOpen
  // keeps the transaction and its connection: further queries on it run in
  // the same transaction until the next commit or rollback.
  virtual void OnTransactionDone(TransactionHandle transaction, uintptr_t clientValue, uint32_t committed,
                                 bool* keepOpen) = 0;
  virtual void OnTransactionError(TransactionHandle transaction, uintptr_t clientValue, const std::string& errorText,
                                  const std::string& sqlState) = 0;

 protected:
  ~ITransactionCallback() = default;
};

// The transaction service. A transaction is destroyed after its commit or
// rollback has been reported, unless the callback kept it open.
class Transaction {
 public:
  virtual bool BeginTransaction(PoolPrivate::CConnectionPoolInstance* pool, uintptr_t clientValue,
                                TransactionHandle& transaction) = 0;
  virtual void CommitTransaction(TransactionHandle transaction, ITransactionCallback* callback) = 0;
  virtual void RollbackTransaction(TransactionHandle transaction, ITransactionCallback* callback) = 0;
  // A rollback whose outcome nobody hears.
  virtual void AbandonTransaction(TransactionHandle transaction) = 0;

 protected:
  ~Transaction() = default;
};

}  // namespace Transaction

// The pool service's public face.
class ConnectionPool {
 public:
  ConnectionPool(Query::Query* queryService, Transaction::Transaction* transactionService)
      : query(queryService), transaction(transactionService) {}

  Query::Query* const query;
  Transaction::Transaction* const transaction;

  // False (and `pool` null) when a pool of that name exists already.
  virtual bool CreatePool(IConnectionPoolCallback* callback, uintptr_t ownerValue,
                          Private::CConnectionPoolInstance*& pool, const std::string& name, uint32_t poolSize,
                          const std::string& dataSource, const std::string& userName, const std::string& password,
                          uint32_t minimumAvailable) = 0;
  // A pool configured from "database\connectionpools\": at once when its
  // configuration is known, else when it arrives.
  virtual bool CreateConfiguredPool(IConnectionPoolCallback* callback, uintptr_t ownerValue,
                                    Private::CConnectionPoolInstance*& pool, const std::string& name,
                                    uint32_t minimumAvailable) = 0;
  // The pool ends once its connections have ended.
  virtual void ClosePool(Private::CConnectionPoolInstance* pool) = 0;
  virtual void AddSignaling(IConnectionPoolSignaling* listener) = 0;
  virtual void RemoveSignaling(IConnectionPoolSignaling* listener) = 0;
  // Every registered pool's figures, in name order.
  virtual void GetStatistics(std::vector<const TConnectionPoolStatistics*>& statistics) = 0;

 protected:
  ~ConnectionPool() = default;
};

// The process's pool service.
ConnectionPool& GetInstance();

}  // namespace Zorv::Ng::DbsV2::ConnectionPool
