/*
 * Runs the named pools and gives their connections to queries and transactions. The pool service
 * keeps pools and configuration records by name and brings the two together whichever comes first.
 * The query and transaction services ask a pool for a connection, or use the one a transaction
 * already has, and post an item that the connection's thread runs later. Connections report back
 * through UpdateAvailability and RemoveConnection, from which a pool works out its readiness and
 * its end. The tables and lists are guarded by the framework lock, which the services' public
 * operations take themselves.
 */
#include "framework/database/DbsV2Pool.h"

#include <algorithm>

#include "framework/database/DatabaseStatus.h"
#include "framework/database/DbsV2Connection.h"
#include "framework/database/DbsV2Query.h"
#include "framework/database/DbsV2Transaction.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"
#include "platform/ValueCipher.h"

namespace Zorv::Ng::DbsV2::ConnectionPool {

namespace Private {

namespace {

// The check query: what every database behind these data sources answers.
constexpr const char* kCheckQuery = "SELECT 1";
constexpr uint32_t kCheckRowsPerFetch = 100;
// What a configured pool's password is sealed for.
constexpr const char* kPasswordPurpose = "Zorv.Database.PoolPassword";

}  // namespace

CPoolConfiguration::CPoolConfiguration() {
  BindString(name, "Name");
  BindString(dataSource, "DataSource");
  BindString(userName, "Username");
  BindString(password, "Password");
  BindInt(poolSize, "PoolSize", 1);
}

// Copying is written out by hand, so a new field needs a line here, in the assignment and in the
// constructor that binds the names.
CPoolConfiguration::CPoolConfiguration(const CPoolConfiguration& other)
    : CConfigurationSection(other),
      name(other.name),
      dataSource(other.dataSource),
      userName(other.userName),
      password(other.password),
      poolSize(other.poolSize) {}

CPoolConfiguration& CPoolConfiguration::operator=(const CPoolConfiguration& other) {
  CConfigurationSection::operator=(other);
  name = other.name;
  dataSource = other.dataSource;
  userName = other.userName;
  password = other.password;
  poolSize = other.poolSize;
  return *this;
}

bool SealPoolPassword(const std::string& poolName, const std::string& password, std::string& sealed) {
  const Platform::CValueCipher cipher(kPasswordPurpose, Platform::MachineSecret());
  // The pool name is sealed in with the password, in lower case, so a text sealed for "Orders"
  // opens for "ORDERS" but not for another pool.
  return cipher.Seal(password, sealed, Platform::ToLowerAscii(poolName));
}

std::optional<std::string> OpenPoolPassword(const std::string& poolName, const std::string& configured) {
  // An empty password is a valid answer and comes back as an empty string; no value at all means
  // that the text could not be opened, and the caller must tell the two apart.
  if (configured.empty()) return std::string();
  const Platform::CValueCipher cipher(kPasswordPurpose, Platform::MachineSecret());
  return cipher.Open(configured, Platform::ToLowerAscii(poolName));
}

// ---------------------------------------------------------------------------
// A pool.

CConnectionPoolInstance::CConnectionPoolInstance(CConnectionPoolImplementation& service, const std::string& name,
                                                 IConnectionPoolCallback* callback, uintptr_t ownerValue,
                                                 uint32_t minimumAvailable)
    : service_(service),
      minimumAvailable_(minimumAvailable),
      ownerValue_(ownerValue),
      name_(name),
      callback_(callback) {
  statistics_.pool = this;
  statistics_.displayName = name;
  // Listeners hear of the pool while it is being constructed, before Register has entered it in
  // the table and before it has a data source.
  for (IConnectionPoolSignaling* listener : service_.Listeners()) listener->OnPoolCreated(this, name_);
}

CConnectionPoolInstance::~CConnectionPoolInstance() {
  for (IConnectionPoolSignaling* listener : service_.Listeners()) listener->OnPoolDestroyed(this);
}

const TDbsV2Environment& CConnectionPoolInstance::Environment() const { return service_.Environment(); }

void CConnectionPoolInstance::Configure(uint32_t poolSize, const std::string& dataSource, const std::string& userName,
                                        const std::string& password) {
  // The pool grows to the size but never shrinks to it: with 3 connections, a size of 5 adds two
  // and a size of 2 changes nothing. A size of 200 is cut to 150.
  poolSize_ = std::min(poolSize, kMaxPoolConnections);
  // Connection threads read these strings without the framework lock when they connect, so they
  // may be set only while there are no connections.
  if (connections_.empty()) {
    // A pool's data source and credentials never change after this.
    dataSource_ = dataSource;
    userName_ = userName;
    password_ = password;
    // A pool "orders" on "orders-dsn" shows as "orders (orders-dsn)"; when the two differ only in
    // case, the data source stands alone.
    statistics_.displayName = Platform::EqualsNoCase(name_, dataSource)
                                  ? dataSource
                                  : Platform::Format("%s (%s)", name_.c_str(), dataSource.c_str());
  }
  while (connections_.size() < poolSize_) {
    // A thread that cannot be started ends the attempt; the pool goes on with the connections it
    // has.
    if (!AddConnection(false)) break;
  }
}

bool CConnectionPoolInstance::AddConnection(bool temporary) {
  auto* connection = new CDatabaseConnection(*this, temporary);
  // The caller holds the framework lock, and the new thread needs it for its first step. The
  // connection is therefore in the list before the thread can report to the pool or remove itself.
  if (!connection->Start()) {
    ZORV_TRACE("CConnectionPoolInstance::AddConnection - no thread for a connection of pool %s", name_.c_str());
    delete connection;
    return false;
  }
  connections_.push_back(connection);
  statistics_.connections = static_cast<uint32_t>(connections_.size());
  return true;
}

// Picks the first available connection in list order and marks nothing: the connection becomes
// busy only when work is posted to it, so the caller must post under the same hold of the
// framework lock. With A and B busy and C free and last, a request gets C, and a temporary D joins
// at the end.
bool CConnectionPoolInstance::GetConnection(CDatabaseConnection*& connection) {
  bool anyConnected = false;
  for (CDatabaseConnection* candidate : connections_) {
    anyConnected = anyConnected || candidate->IsConnected();
    if (candidate->IsAvailable()) {
      connection = candidate;
      // The last one taken: a reserve joins for the next request.
      if (candidate == connections_.back() && connections_.size() < kMaxPoolConnections) AddConnection(true);
      return true;
    }
  }
  // With at least one connection up, the database has been reached, so work may wait in the queue
  // of one that is still connecting. With none up, the request fails at once instead of waiting.
  if (anyConnected) {
    // None free: one still connecting takes the work into its queue.
    for (CDatabaseConnection* candidate : connections_) {
      // A connection that already has work queued counts as busy, so each one still connecting is
      // given one request at most by this path.
      if (candidate->IsStopping() || candidate->IsBusy()) continue;
      connection = candidate;
      if (candidate == connections_.back() && connections_.size() < kMaxPoolConnections) AddConnection(true);
      return true;
    }
  }
  const std::string reason =
      anyConnected ? Platform::Format("Could not get a connection because we've reached the maximum pool size of %d",
                                      static_cast<int>(kMaxPoolConnections))
                   : "Could not get a connection because there are no connected connections at this moment.";
  Database::SendDatabaseStatus(Database::kStatusConnect, Database::EStatusType::kUnattended,
                               {{Database::kFieldDataSource, dataSource_, true},
                                {Database::kFieldPoolName, name_, true},
                                {Database::kFieldReason, reason, false}});
  return false;
}

// Counts afresh from the connections' own flags instead of adjusting the figures, so a repeated
// report does no harm. Stopping connections are left out here, though the total still includes
// them. The peak only ever rises.
void CConnectionPoolInstance::Recount() {
  uint32_t connected = 0, busy = 0, available = 0;
  for (CDatabaseConnection* connection : connections_) {
    if (connection->IsStopping()) continue;
    if (connection->IsConnected()) ++connected;
    if (connection->IsBusy()) ++busy;
    if (connection->IsAvailable()) ++available;
  }
  statistics_.connected = connected;
  statistics_.busy = busy;
  statistics_.available = available;
  statistics_.peakBusy = std::max(statistics_.peakBusy, busy);
}

void CConnectionPoolInstance::UpdateAvailability(CDatabaseConnection* connection, bool available) {
  Recount();
  if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end()) return;
  // With three permanent connections and a minimum of 2, the pool first becomes ready when all
  // three are available. One taken leaves 2 and changes nothing, a second leaves 1 and ends
  // readiness, and the return to 2 restores it. The ready_ flag makes each change reach the owner
  // once.
  if (available && !ready_) {
    // The first time every connection must be up; after that the minimum will do.
    const bool enough =
        beenReady_ ? statistics_.available >= minimumAvailable_ : statistics_.available == connections_.size();
    if (enough) {
      ready_ = true;
      beenReady_ = true;
      if (callback_) callback_->OnPoolReady(this, ownerValue_);
    }
  } else if (!available && ready_ && statistics_.available < minimumAvailable_) {
    ready_ = false;
    if (callback_) callback_->OnPoolNotReady(this, ownerValue_);
  }
}

// Called by the connection's thread as it ends. The connection leaves the list before it is
// deleted, so the recount does not touch it. The last one out of a closing pool deletes the pool
// as well, so the caller must use neither afterwards.
void CConnectionPoolInstance::RemoveConnection(CDatabaseConnection* connection) {
  connections_.remove(connection);
  delete connection;
  statistics_.connections = static_cast<uint32_t>(connections_.size());
  Recount();
  if (closing_ && connections_.empty()) delete this;
}

// After one connection is lost, finds out whether the idle ones still work: a check that fails as
// lost marks its own connection broken, which then reconnects before a client's work meets the
// failure. Busy connections are skipped, as their own work will show it.
void CConnectionPoolInstance::SendCheckQueries() {
  for (CDatabaseConnection* connection : connections_) {
    if (!connection->IsAvailable()) continue;
    // The pool is itself the reader of the check query, so a failure arrives in OnQueryError
    // below.
    auto* query = new Query::Private::CReaderQuery(*connection, kCheckQuery, 0, this, kCheckRowsPerFetch);
    CQueryImplementation::GetInstance().Adopt(query);
    connection->PostWork(TDatabaseWork::kQuery, query, nullptr);
  }
}

void CConnectionPoolInstance::OnQueryError(Query::QueryHandle query, uintptr_t, const std::string&,
                                           const std::string&) {
  // Called before the report: no status follows for a failed check.
  CQueryImplementation::GetInstance().SetReportErrors(query, false);
}

// The pool must not be used after this call. Without connections it is gone on return; otherwise
// the last RemoveConnection deletes it.
void CConnectionPoolInstance::Close() {
  closing_ = true;
  if (connections_.empty()) {
    delete this;
    return;
  }
  // Stop only sets a flag and wakes the thread. Removal needs the framework lock held here, so the
  // list does not change during the walk.
  for (CDatabaseConnection* connection : connections_) connection->Stop();
}

void CConnectionPoolInstance::DumpState() {
  // The time shown is when the item was posted, not when it began to run; a dash stands for no
  // item or a time that cannot be converted.
  const auto stamp = [](const TDatabaseWork* work) {
    Platform::SSystemTime t;
    if (!work || !Platform::UnixTimeToLocalTime(work->created, t)) return std::string("-");
    return Platform::Format("%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  for (CDatabaseConnection* connection : connections_) {
    ZORV_TRACE("Pool %s connection %p: work since %s, held since %s", name_.c_str(), static_cast<void*>(connection),
               stamp(connection->WorkInProgress()).c_str(), stamp(connection->HeldWork()).c_str());
  }
}

// ---------------------------------------------------------------------------
// The pool service.

CConnectionPoolImplementation::CConnectionPoolImplementation(const TDbsV2Environment& environment)
    : ConnectionPool(&CQueryImplementation::GetInstance(), &CTransactionImplementation::GetInstance()),
      environment_(environment) {
  // Services left null are filled in with the process-wide ones, so later code uses them
  // unchecked. The clock is not filled in, and the connection tests for it.
  if (!environment_.timers) environment_.timers = &TimersV2::_Private::TimersImplementation::GetInstance();
  if (!environment_.threads) environment_.threads = &CFrameworkThreadPool::GetInstance();
  if (!environment_.push) environment_.push = &Configuration::CPushService::GetInstance();
}

CConnectionPoolImplementation::~CConnectionPoolImplementation() {
  CFrameworkLock lock;
  Stop();
  while (liveConnections_ != 0) {
    // The threads need the framework lock to leave Run, so waiting with it held would never end.
    // The count is read again under the lock after each wake, because several endings may share
    // one signal.
    CFrameworkUnlock unlock;
    connectionEnded_.Wait();
  }
  CPoolConfiguration* configuration = nullptr;
  std::string name;
  while (configurations_.GetFirst(name, configuration)) {
    // The entry is removed before its record is deleted, and the loop starts again from the first
    // name, so no position in a changed table is kept.
    configurations_.Remove(name);
    delete configuration;
  }
}

void CConnectionPoolImplementation::ConnectionEnded() {
  // Called with the framework lock held, after the connection has been destroyed, so a count of
  // zero means that no connection refers to the service any more.
  --liveConnections_;
  connectionEnded_.Set();
}

bool CConnectionPoolImplementation::Start() {
  CFrameworkLock lock;
  if (!subscribed_) {
    // The service's own address is the context of the subscription, and Stop hands the same value
    // to UnregisterAll to end it.
    environment_.push->RegisterKey(kConfigurationKey, this, reinterpret_cast<uintptr_t>(this));
    subscribed_ = true;
  }
  return true;
}

// Begins the end of every pool without waiting for it; the destructor does the waiting. A second
// call finds nothing subscribed and no pools.
void CConnectionPoolImplementation::Stop() {
  CFrameworkLock lock;
  if (subscribed_) {
    environment_.push->UnregisterAll(reinterpret_cast<uintptr_t>(this));
    subscribed_ = false;
  }
  std::string name;
  CConnectionPoolInstance* pool = nullptr;
  while (pools_.GetFirst(name, pool)) {
    // Out of the table first, because Close may delete the pool at once.
    pools_.Remove(name);
    pool->Close();
  }
}

bool CConnectionPoolImplementation::Register(IConnectionPoolCallback* callback, uintptr_t ownerValue,
                                             CConnectionPoolInstance*& pool, const std::string& name,
                                             uint32_t minimumAvailable) {
  auto* created = new CConnectionPoolInstance(*this, name, callback, ownerValue, minimumAvailable);
  // A name already taken makes the insert fail. Listeners have then heard of the new pool's
  // creation, and the delete tells them of its end.
  if (!pools_.Insert(name, created, kMemDbsAtTail)) {
    delete created;
    pool = nullptr;
    return false;
  }
  pool = created;
  return true;
}

bool CConnectionPoolImplementation::CreatePool(IConnectionPoolCallback* callback, uintptr_t ownerValue,
                                               CConnectionPoolInstance*& pool, const std::string& name,
                                               uint32_t poolSize, const std::string& dataSource,
                                               const std::string& userName, const std::string& password,
                                               uint32_t minimumAvailable) {
  CFrameworkLock lock;
  if (!Register(callback, ownerValue, pool, name, minimumAvailable)) return false;
  // The handle is already stored, and the connection threads wait for the lock held here, so
  // OnPoolReady cannot come before the caller's variable is set.
  pool->Configure(poolSize, dataSource, userName, password);
  return true;
}

bool CConnectionPoolImplementation::CreateConfiguredPool(IConnectionPoolCallback* callback, uintptr_t ownerValue,
                                                         CConnectionPoolInstance*& pool, const std::string& name,
                                                         uint32_t minimumAvailable) {
  CFrameworkLock lock;
  if (!Register(callback, ownerValue, pool, name, minimumAvailable)) return false;
  // Without a record the pool stays empty and gives out no connections until IPushServiceSetChange
  // finds it by its name.
  if (const CPoolConfiguration* configuration = FindConfiguration(name)) Configure(*pool, *configuration);
  return true;
}

void CConnectionPoolImplementation::ClosePool(CConnectionPoolInstance* pool) {
  CFrameworkLock lock;
  if (pool == nullptr) return;
  CConnectionPoolInstance* registered = nullptr;
  // The name is free as soon as a pool is closed, while its connections may take longer to end.
  // Comparing the pointers keeps another pool that has taken the name in the table.
  if (pools_.Find(pool->Name(), registered) && registered == pool) pools_.Remove(pool->Name());
  pool->Close();
}

void CConnectionPoolImplementation::AddSignaling(IConnectionPoolSignaling* listener) {
  CFrameworkLock lock;
  // Adding a listener twice has no effect, so it hears each event once.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
  std::string name;
  CConnectionPoolInstance* pool = nullptr;
  // Pools that exist already are reported now, so a listener may join at any time and still know
  // them all.
  for (bool found = pools_.GetFirst(name, pool); found; found = pools_.FindNext(name, pool)) {
    listener->OnPoolCreated(pool, pool->Name());
  }
}

void CConnectionPoolImplementation::RemoveSignaling(IConnectionPoolSignaling* listener) {
  CFrameworkLock lock;
  listeners_.remove(listener);
}

void CConnectionPoolImplementation::GetStatistics(std::vector<const TConnectionPoolStatistics*>& statistics) {
  CFrameworkLock lock;
  std::string name;
  CConnectionPoolInstance* pool = nullptr;
  for (bool found = pools_.GetFirst(name, pool); found; found = pools_.FindNext(name, pool)) {
    // The pointers lead into the pools themselves and end with them, so they are to be read before
    // the framework lock is given up. The entries are added to whatever the vector holds.
    statistics.push_back(&pool->Statistics());
  }
}

void CConnectionPoolImplementation::Configure(CConnectionPoolInstance& pool, const CPoolConfiguration& record) {
  const std::optional<std::string> password = OpenPoolPassword(record.name, record.password);
  // A password that does not open stops the whole configuration, so no connection is tried with
  // wrong credentials. An empty one passes this test.
  if (!password) {
    ZORV_TRACE("CConnectionPoolImplementation::Configure - the password of pool %s is not sealed for it on this "
               "machine; the pool is not configured",
               record.name.c_str());
    return;
  }
  // A negative size becomes 0 before the cast; otherwise -1 would turn into 4294967295 and be cut
  // to the full 150 connections.
  pool.Configure(static_cast<uint32_t>(std::max(record.poolSize, 0)), record.dataSource, record.userName, *password);
}

const CPoolConfiguration* CConnectionPoolImplementation::FindConfiguration(const std::string& name) {
  CPoolConfiguration* configuration = nullptr;
  return configurations_.Find(name, configuration) ? configuration : nullptr;
}

Configuration::CConfigurationSection* CConnectionPoolImplementation::CreateSection(uintptr_t, const std::string&) {
  // The push service receives an empty section here and gives it back through ReleaseSection. The
  // records in configurations_ are separate copies.
  return new CPoolConfiguration;
}

void CConnectionPoolImplementation::IPushServiceSetChange(uintptr_t, const std::string&,
                                                          const Configuration::CConfigurationSection* oldSection,
                                                          const Configuration::CConfigurationSection& newSection) {
  CFrameworkLock lock;
  const auto& changed = static_cast<const CPoolConfiguration&>(newSection);
  CPoolConfiguration* kept = nullptr;
  // A section may have been renamed. When "orders" becomes "billing", the record under "orders"
  // goes here and the new one is entered under "billing" below.
  if (oldSection != nullptr) {
    const std::string& oldName = static_cast<const CPoolConfiguration*>(oldSection)->name;
    if (configurations_.Find(oldName, kept)) {
      configurations_.Remove(oldName);
      delete kept;
    }
  }
  // The table does not take a second record of the same name, so one left from another section is
  // removed first and the newest wins.
  if (configurations_.Find(changed.name, kept)) {
    configurations_.Remove(changed.name);
    delete kept;
  }
  // Copied because the section passed in belongs to the push service, while this record must last
  // until it is replaced or deleted.
  auto* record = new CPoolConfiguration(changed);
  configurations_.Insert(record->name, record, kMemDbsAtTail);
  CConnectionPoolInstance* pool = nullptr;
  // A pool that already has connections can only grow from this; a new data source or password
  // does not reach it.
  if (pools_.Find(record->name, pool)) Configure(*pool, *record);
}

void CConnectionPoolImplementation::IPushServiceSetDelete(uintptr_t, const std::string&,
                                                          const Configuration::CConfigurationSection& oldSection) {
  CFrameworkLock lock;
  // The pool of that name keeps running as it is.
  const std::string& name = static_cast<const CPoolConfiguration&>(oldSection).name;
  CPoolConfiguration* kept = nullptr;
  if (configurations_.Find(name, kept)) {
    // A pool created under this name later waits for a new record to arrive.
    configurations_.Remove(name);
    delete kept;
  }
}

void CConnectionPoolImplementation::ReleaseSection(uintptr_t, const std::string&,
                                                   Configuration::CConfigurationSection* section) {
  delete section;
}

// ---------------------------------------------------------------------------
// The query service.

CQueryImplementation& CQueryImplementation::GetInstance() {
  // Never deleted, like the pool service, so connection threads can still use it while the program
  // ends.
  static CQueryImplementation* instance = new CQueryImplementation;
  return *instance;
}

// Turns a reference into the connection that will run the query. A transaction always gives its
// own, even a busy one, since its queries must follow each other there; a pool chooses one. Null
// means no connection, and the caller then returns false without a callback.
CDatabaseConnection* CQueryImplementation::FindConnection(IDbsV2Reference* reference) {
  if (reference == nullptr) return nullptr;
  if (reference->IsTransaction()) {
    auto* transaction = static_cast<TransactionApi::Private::CTransactionInstance*>(reference);
    // A transaction becomes invalid when its connection has to reconnect, for instance. Its
    // queries are then refused, as another connection would run them outside the transaction.
    if (transaction->IsValid()) return &transaction->Connection();
    std::vector<Database::TStatusField> fields = {
        {Database::kFieldDataSource, transaction->Connection().Pool().Name(), true}};
    // The error kept from the begin is added when there is one, because BeginTransaction returned
    // before the begin ran and could not report it.
    if (!transaction->BeginSqlState().empty()) {
      fields.push_back({Database::kFieldSqlState, transaction->BeginSqlState(), false});
      fields.push_back({Database::kFieldErrorText, transaction->BeginErrorText(), false});
    }
    fields.push_back({Database::kFieldReason,
                      "Could not get a connection for this query because the transaction is no longer valid.", false});
    Database::SendDatabaseStatus(Database::kStatusQueryFailed, Database::EStatusType::kUnattended, fields);
    return nullptr;
  }
  CDatabaseConnection* connection = nullptr;
  return static_cast<CConnectionPoolInstance*>(reference)->GetConnection(connection) ? connection : nullptr;
}

void CQueryImplementation::Post(CDatabaseConnection& connection, QueryApi::Private::CQueryInstance* query) {
  Adopt(query);
  connection.PostWork(TDatabaseWork::kQuery, query, nullptr);
}

bool CQueryImplementation::CreateReaderQuery(IDbsV2Reference* reference, QueryApi::IQueryReader* callback,
                                             uintptr_t clientValue, QueryApi::QueryHandle& query,
                                             const std::string& sql, uint32_t rowsPerFetch,
                                             std::vector<QueryApi::TParameterBinding>* parameters,
                                             const std::vector<QueryApi::TColumnBinding>* columns) {
  CFrameworkLock lock;
  // A row buffer of at most this many bytes: a block is held in memory whole.
  constexpr uint64_t kMaxRowBuffer = 256u << 20;
  // Every column carries the same row size, so the first one will do. Without columns the size is
  // 0, and only the row count is tested.
  const uint64_t rowSize = columns && !columns->empty() ? columns->front().rowSize : 0;
  // The product is formed in 64 bits and cannot overflow. Rows of 4096 bytes may come 65536 at a
  // time, which is exactly the limit; 65537 are refused. The test comes before FindConnection,
  // which may add a connection to the pool.
  if (rowsPerFetch == 0 || rowSize * rowsPerFetch > kMaxRowBuffer) {
    ZORV_TRACE("CQueryImplementation::CreateReaderQuery - %u rows of %llu bytes refused", rowsPerFetch,
               static_cast<unsigned long long>(rowSize));
    return false;
  }
  CDatabaseConnection* connection = FindConnection(reference);
  if (connection == nullptr) return false;
  auto created =
      std::make_unique<QueryApi::Private::CReaderQuery>(*connection, sql, clientValue, callback, rowsPerFetch);
  // Unusable bindings destroy the query here, before it is posted, so no callback follows and the
  // caller's handle keeps its old value.
  if ((parameters && !created->CopyParameters(*parameters)) || (columns && !created->SetColumns(*columns))) {
    return false;
  }
  // The handle is stored before posting, and the thread needs the framework lock to fetch the
  // item, so the client knows its query before the first callback.
  query = created.release();
  Post(*connection, query);
  return true;
}

bool CQueryImplementation::CreateNonQuery(IDbsV2Reference* reference, QueryApi::INonQueryCallback* callback,
                                          uintptr_t clientValue, QueryApi::QueryHandle& query, const std::string& sql,
                                          std::vector<QueryApi::TParameterBinding>* parameters) {
  CFrameworkLock lock;
  CDatabaseConnection* connection = FindConnection(reference);
  if (connection == nullptr) return false;
  auto created = std::make_unique<QueryApi::Private::CNonQuery>(*connection, sql, clientValue, callback);
  // As for a reader, the query is still owned here and is destroyed on failure.
  if (parameters && !created->CopyParameters(*parameters)) return false;
  query = created.release();
  Post(*connection, query);
  return true;
}

void CQueryImplementation::CancelQuery(QueryApi::QueryHandle query) {
  CFrameworkLock lock;
  // The handle is only compared with the live queries and not followed until it is found, so one
  // whose query has already been destroyed is ignored.
  if (live_.count(query) != 0) query->Cancel();
}

void CQueryImplementation::SetReportErrors(QueryApi::QueryHandle query, bool report) {
  CFrameworkLock lock;
  if (live_.count(query) != 0) query->SetReportErrors(report);
}

// ---------------------------------------------------------------------------
// The transaction service.

CTransactionImplementation& CTransactionImplementation::GetInstance() {
  static CTransactionImplementation* instance = new CTransactionImplementation;
  return *instance;
}

// True means that the begin is queued, not that it succeeded. Queries may be posted to the handle
// at once, as they line up behind the begin on the same connection; if it fails, FindConnection
// refuses later ones.
bool CTransactionImplementation::BeginTransaction(CConnectionPoolInstance* pool, uintptr_t clientValue,
                                                  TransactionApi::TransactionHandle& transaction) {
  CFrameworkLock lock;
  CDatabaseConnection* connection = nullptr;
  if (pool == nullptr || !pool->GetConnection(connection)) return false;
  transaction = new TransactionApi::Private::CTransactionInstance(*connection, clientValue);
  // Posted under the same hold of the lock as GetConnection, which makes the connection busy
  // before another request can be given it.
  connection->PostWork(TDatabaseWork::kBeginTransaction, nullptr, transaction);
  return true;
}

void CTransactionImplementation::CommitTransaction(TransactionApi::TransactionHandle transaction,
                                                   TransactionApi::ITransactionCallback* callback) {
  CFrameworkLock lock;
  if (transaction == nullptr) return;
  // Set before the item is posted, so the outcome goes to this callback. The commit waits behind
  // queries already queued, and afterwards DestroyWork deletes the transaction unless the callback
  // kept it open.
  transaction->SetCallback(callback);
  transaction->Connection().PostWork(TDatabaseWork::kCommit, nullptr, transaction);
}

void CTransactionImplementation::RollbackTransaction(TransactionApi::TransactionHandle transaction,
                                                     TransactionApi::ITransactionCallback* callback) {
  CFrameworkLock lock;
  if (transaction == nullptr) return;
  // A null callback is allowed and means that nobody hears the outcome. The rollback is queued
  // like a commit and does not overtake queries posted before it.
  transaction->SetCallback(callback);
  transaction->Connection().PostWork(TDatabaseWork::kRollback, nullptr, transaction);
}

void CTransactionImplementation::AbandonTransaction(TransactionApi::TransactionHandle transaction) {
  RollbackTransaction(transaction, nullptr);
}

}  // namespace Private

ConnectionPool& GetInstance() {
  // Never destroyed: connection threads may still report while the program ends.
  static Private::CConnectionPoolImplementation* instance = new Private::CConnectionPoolImplementation;
  return *instance;
}

}  // namespace Zorv::Ng::DbsV2::ConnectionPool
