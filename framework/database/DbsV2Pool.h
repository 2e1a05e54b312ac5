// The working parts of database v2's pools (DbsV2.h): one pool instance per
// named pool with its connections, and the pool service that creates,
// configures and closes them, with the query and transaction services.
//
// A pool becomes ready the first time once every one of its connections is
// available, and afterwards whenever at least its minimum is; it stops
// being ready when fewer are. Taking a pool's last connection adds a
// temporary one (up to 150 in all). When a connection is found broken the
// pool sends a check query over each of its other available connections,
// so that those lost with it reconnect as well.
//
// Guarded by the framework lock: every operation is called with it held.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/PushService.h"
#include "framework/database/DbsV2.h"
#include "framework/database/DbsV2Reference.h"
#include "framework/tables/MemDbs.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
}

namespace Zorv::Ng::DbsV2::ConnectionPool {

namespace Query::Private {
class CQueryInstance;
}

namespace Private {

class CDatabaseConnection;
class CConnectionPoolImplementation;

// The services the pools run on; tests hand in their own.
struct TDbsV2Environment {
  TimersV2::Timers* timers = nullptr;       // the temporary connections' destroy timers
  CFrameworkThreadPool* threads = nullptr;  // the connections' and the cancels' threads
  // The reconnect wait; null waits in real time.
  Platform::IClock* clock = nullptr;
  Configuration::CPushService* push = nullptr;
};

// A pool's configuration: one sub-key of "database\connectionpools\".
class CPoolConfiguration final : public Configuration::CConfigurationSection {
 public:
  CPoolConfiguration();
  CPoolConfiguration(const CPoolConfiguration& other);
  CPoolConfiguration& operator=(const CPoolConfiguration& other);

  std::string name;
  std::string dataSource;
  std::string userName;
  std::string password;
  int32_t poolSize = 1;
};

// The configured password of a pool as the configuration keeps it: sealed
// with this machine's key for the pool's name (names compared without
// regard to case), so that it opens on this machine for this pool only.
// False when the library fails.
bool SealPoolPassword(const std::string& poolName, const std::string& password, std::string& sealed);
// The password of a configured pool: empty for an empty value, the opened
// text for a sealed one; nothing for anything else (a password in the clear,
// or one sealed elsewhere or for another pool).
std::optional<std::string> OpenPoolPassword(const std::string& poolName, const std::string& configured);

class CConnectionPoolInstance final : public IDbsV2Reference, public Query::IQueryReader {
 public:
  CConnectionPoolInstance(CConnectionPoolImplementation& service, const std::string& name,
                          IConnectionPoolCallback* callback, uintptr_t ownerValue, uint32_t minimumAvailable);
  // Tells every listener.
  ~CConnectionPoolInstance();
  CConnectionPoolInstance(const CConnectionPoolInstance&) = delete;
  CConnectionPoolInstance& operator=(const CConnectionPoolInstance&) = delete;

  // The first configuration creates the permanent connections; a later one
  // can only add connections.
  void Configure(uint32_t poolSize, const std::string& dataSource, const std::string& userName,
                 const std::string& password);
  // The connection a new query or transaction takes; false (reported to the
  // local agent) when there is none.
  bool GetConnection(CDatabaseConnection*& connection);
  // From a connection's thread whenever its availability may have changed.
  void UpdateAvailability(CDatabaseConnection* connection, bool available);
  // A connection's thread's last step: the connection leaves the pool (and
  // is destroyed); a closing pool without connections is destroyed too.
  void RemoveConnection(CDatabaseConnection* connection);
  void SendCheckQueries();
  // Stops every connection; the pool goes with the last of them.
  void Close();

  bool IsTransaction() const override { return false; }
  void DumpState() override;

  const std::string& Name() const { return name_; }
  const std::string& DataSource() const { return dataSource_; }
  const std::string& UserName() const { return userName_; }
  const std::string& Password() const { return password_; }
  bool IsReady() const { return ready_; }
  TConnectionPoolStatistics& Statistics() { return statistics_; }
  const TDbsV2Environment& Environment() const;
  CConnectionPoolImplementation& Service() { return service_; }
  void CountQueryPosted() { ++statistics_.queriesPosted; }
  size_t ConnectionCount() const { return connections_.size(); }

 private:
  // The check queries' callbacks: rows are not looked at, and a failure is
  // not reported to the local agent.
  void OnQueryError(Query::QueryHandle query, uintptr_t, const std::string&, const std::string&) override;
  void OnQueryRows(Query::QueryHandle, uintptr_t, const void*, uint32_t, bool) override {}
  // Creates, starts and appends a connection.
  bool AddConnection(bool temporary);
  void Recount();

  CConnectionPoolImplementation& service_;
  TConnectionPoolStatistics statistics_;
  const uint32_t minimumAvailable_;
  const uintptr_t ownerValue_;
  const std::string name_;
  IConnectionPoolCallback* const callback_;
  uint32_t poolSize_ = 0;
  std::string dataSource_;
  std::string userName_;
  std::string password_;
  bool closing_ = false;
  bool beenReady_ = false;
  bool ready_ = false;
  // In order of creation.
  std::list<CDatabaseConnection*> connections_;
};

class CConnectionPoolImplementation final : public ConnectionPool, private Configuration::IPushServiceSet {
 public:
  static constexpr const char* kConfigurationKey = "database\\connectionpools\\";

  // Tests build their own on services of their own.
  explicit CConnectionPoolImplementation(const TDbsV2Environment& environment = {});
  // Stops and waits until every connection's thread has ended.
  ~CConnectionPoolImplementation();
  CConnectionPoolImplementation(const CConnectionPoolImplementation&) = delete;
  CConnectionPoolImplementation& operator=(const CConnectionPoolImplementation&) = delete;

  // The framework's start and stop hooks: the subscription to the pools'
  // configuration; the stop also closes every pool.
  bool Start();
  void Stop();

  bool CreatePool(IConnectionPoolCallback* callback, uintptr_t ownerValue, CConnectionPoolInstance*& pool,
                  const std::string& name, uint32_t poolSize, const std::string& dataSource,
                  const std::string& userName, const std::string& password, uint32_t minimumAvailable) override;
  bool CreateConfiguredPool(IConnectionPoolCallback* callback, uintptr_t ownerValue, CConnectionPoolInstance*& pool,
                            const std::string& name, uint32_t minimumAvailable) override;
  void ClosePool(CConnectionPoolInstance* pool) override;
  void AddSignaling(IConnectionPoolSignaling* listener) override;
  void RemoveSignaling(IConnectionPoolSignaling* listener) override;
  void GetStatistics(std::vector<const TConnectionPoolStatistics*>& statistics) override;

  const TDbsV2Environment& Environment() const { return environment_; }
  const std::list<IConnectionPoolSignaling*>& Listeners() const { return listeners_; }
  // Connections count themselves in and out (their threads outlive the
  // pool's close).
  void ConnectionStarted() { ++liveConnections_; }
  void ConnectionEnded();
  size_t GetLiveConnectionCount() const { return liveConnections_; }
  // A configuration record by pool name, or null.
  const CPoolConfiguration* FindConfiguration(const std::string& name);

 private:
  // Configures a pool with its configuration record, unless the record's
  // password is refused.
  void Configure(CConnectionPoolInstance& pool, const CPoolConfiguration& record);
  // Creates and registers a pool; false when the name is taken.
  bool Register(IConnectionPoolCallback* callback, uintptr_t ownerValue, CConnectionPoolInstance*& pool,
                const std::string& name, uint32_t minimumAvailable);

  Configuration::CConfigurationSection* CreateSection(uintptr_t clientReference, const std::string& keyPath) override;
  void IPushServiceSetChange(uintptr_t clientReference, const std::string& keyPath,
                             const Configuration::CConfigurationSection* oldSection,
                             const Configuration::CConfigurationSection& newSection) override;
  void IPushServiceSetDelete(uintptr_t clientReference, const std::string& keyPath,
                             const Configuration::CConfigurationSection& oldSection) override;
  void OnSetChangesComplete(uintptr_t) override {}
  void ReleaseSection(uintptr_t clientReference, const std::string& keyPath,
                      Configuration::CConfigurationSection* section) override;

  TDbsV2Environment environment_;
  CMemDbs<CMemDbsString<70>, CConnectionPoolInstance*> pools_{kMemDbsUnique, "DbsV2 connection pools"};
  CMemDbs<CMemDbsString<70>, CPoolConfiguration*> configurations_{kMemDbsUnique, "DbsV2 pool configurations"};
  std::list<IConnectionPoolSignaling*> listeners_;
  bool subscribed_ = false;
  size_t liveConnections_ = 0;
  Platform::CEvent connectionEnded_{Platform::CEvent::EReset::Auto};
};

// The query service: creates queries on a pool's or a transaction's
// connection and posts them. Knows which queries are still alive, so that a
// late cancel of an ended query does nothing.
// The query and transaction namespaces, named where the services' own
// class names hide them.
namespace QueryApi = ::Zorv::Ng::DbsV2::ConnectionPool::Query;
namespace TransactionApi = ::Zorv::Ng::DbsV2::ConnectionPool::Transaction;

class CQueryImplementation final : public QueryApi::Query {
 public:
  static CQueryImplementation& GetInstance();

  bool CreateReaderQuery(IDbsV2Reference* reference, QueryApi::IQueryReader* callback, uintptr_t clientValue,
                         QueryApi::QueryHandle& query, const std::string& sql, uint32_t rowsPerFetch,
                         std::vector<QueryApi::TParameterBinding>* parameters,
                         const std::vector<QueryApi::TColumnBinding>* columns) override;
  bool CreateNonQuery(IDbsV2Reference* reference, QueryApi::INonQueryCallback* callback, uintptr_t clientValue,
                      QueryApi::QueryHandle& query, const std::string& sql,
                      std::vector<QueryApi::TParameterBinding>* parameters) override;
  void CancelQuery(QueryApi::QueryHandle query) override;
  void SetReportErrors(QueryApi::QueryHandle query, bool report) override;

  // A query counts as alive from its posting until its destructor.
  void Adopt(QueryApi::Private::CQueryInstance* query) { live_.insert(query); }
  void Forget(QueryApi::Private::CQueryInstance* query) { live_.erase(query); }

 private:
  // The connection a new query runs on, or null (reported).
  CDatabaseConnection* FindConnection(IDbsV2Reference* reference);
  void Post(CDatabaseConnection& connection, QueryApi::Private::CQueryInstance* query);

  std::set<QueryApi::Private::CQueryInstance*> live_;
};

class CTransactionImplementation final : public TransactionApi::Transaction {
 public:
  static CTransactionImplementation& GetInstance();

  bool BeginTransaction(CConnectionPoolInstance* pool, uintptr_t clientValue,
                        TransactionApi::TransactionHandle& transaction) override;
  void CommitTransaction(TransactionApi::TransactionHandle transaction,
                         TransactionApi::ITransactionCallback* callback) override;
  void RollbackTransaction(TransactionApi::TransactionHandle transaction,
                           TransactionApi::ITransactionCallback* callback) override;
  void AbandonTransaction(TransactionApi::TransactionHandle transaction) override;
};

}  // namespace Private
}  // namespace Zorv::Ng::DbsV2::ConnectionPool
