/*
 * Routes client requests to connections that each run on their own thread, and brings results back
 * to the client's callback. An open registers a connection under a handle; later requests look the
 * handle up and post an event, while prepare and bind calls go straight to the connection. Results
 * and expired timers name the connection by pointer and are traced back to its registration.
 * Closing removes that entry, so a late result finds nothing and is dropped. The framework lock
 * guards all of this state.
 */
#include "framework/database/Dbs.h"

#include <algorithm>

#include "framework/database/DatabaseStatus.h"
#include "framework/database/DbsConnection.h"
#include "framework/database/DbsConnectionPool.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::Database::Dbs {

CDbs& CDbs::GetInstance() {
  // Never destroyed: connection threads may still report while the program ends.
  static CDbs* instance = new CDbs;
  return *instance;
}

CDbs::CDbs(Timers::CTimers* timers, CFrameworkThreadPool* threads)
    : timers_(timers ? timers : &Timers::CTimers::GetInstance()),
      threads_(threads ? threads : &CFrameworkThreadPool::GetInstance()),
      pool_(&CConnectionPool::GetInstance()) {}

CDbs::~CDbs() {
  CFrameworkLock lock;
  Shutdown();
  // OnConnectionEnded needs the framework lock, so it is given up for the wait and held again when
  // the count is read. Several endings may merge into one signal, which is why the count decides
  // and not the number of wake-ups.
  while (liveConnections_ != 0) {
    CFrameworkUnlock unlock;
    connectionEnded_.Wait();
  }
}

bool CDbs::Init() {
  CFrameworkLock lock;
  started_ = true;
  pool_->Start();
  return true;
}

void CDbs::Stop() {
  CFrameworkLock lock;
  // Nothing happens without a preceding Init or on a second call. Unlike the destructor, Stop does
  // not wait for the connections' threads.
  if (!started_) return;
  Shutdown();
  pool_->Stop();
  started_ = false;
}

void CDbs::Shutdown() {
  shuttingDown_ = true;
  while (!registry_.empty()) {
    const auto first = registry_.begin();
    // The thread destroys the connection after the shutdown event, so the timer keyed by its
    // address must go as well.
    timers_->StopTimer(first->second.connection);
    first->second.connection->Post(CDbsConnection::MakeEvent(eEventShutdown));
    registry_.erase(first);
  }
}

CConnectionPool& CDbs::Pool() { return *pool_; }

size_t CDbs::GetLiveConnectionCount() {
  CFrameworkLock lock;
  return liveConnections_;
}

CDbs::TRegistration* CDbs::Find(TDbsHandle handle) {
  // Once shutdown has begun every handle counts as unknown, which turns the requests that look one
  // up into no-ops.
  if (shuttingDown_) return nullptr;
  const auto found = registry_.find(handle);
  return found == registry_.end() ? nullptr : &found->second;
}

// A linear search, since the map is keyed by handle. The pointer is only compared, so it may name
// a connection that is already gone.
std::map<TDbsHandle, CDbs::TRegistration>::iterator CDbs::FindByConnection(const CDbsConnection* connection) {
  return std::find_if(registry_.begin(), registry_.end(),
                      [&](const auto& entry) { return entry.second.connection == connection; });
}

bool CDbs::Post(TDbsHandle handle, uint32_t event, uintptr_t cookie, const std::string& sql) {
  TRegistration* registration = Find(handle);
  if (!registration) return false;
  CDbsConnection::TEvent posted = CDbsConnection::MakeEvent(event, cookie);
  posted.sql = sql;
  registration->connection->Post(std::move(posted));
  return true;
}

// Forgets the connection but does not end its thread. An unknown handle is accepted, which
// OnConnectionResult relies on.
void CDbs::Unregister(TDbsHandle handle) {
  const auto found = registry_.find(handle);
  if (found == registry_.end()) return;
  timers_->StopTimer(found->second.connection);
  registry_.erase(found);
}

void CDbs::OpenDbs(uintptr_t cookie, TDbsHandle& handle, const std::string& dataSource, const std::string& userName,
                   const std::string& password, IDbs* callback, int32_t timeoutMs) {
  CFrameworkLock lock;
  if (shuttingDown_) return;
  auto* connection = new CDbsConnection(*this);
  // The new thread waits for its first event, so it can start before the registration exists. If
  // no thread starts, the connection is still owned here and is deleted; `handle` keeps its old
  // value and no callback comes.
  if (!threads_->StartThread(&CDbsConnection::ThreadMain, connection, "Dbs connection thread for %s",
                             dataSource.c_str())) {
    ZORV_TRACE("CDbs::OpenDbs - no thread for the connection to %s", dataSource.c_str());
    delete connection;
    return;
  }
  ++liveConnections_;
  // Counting up from kNoDbs makes the first handle 1. It is stored before the open is posted, so
  // the client has it when the result arrives.
  handle = ++lastHandle_;
  registry_[handle] = {callback, cookie, dataSource, connection};
  if (timeoutMs != kNoTimeout) timers_->StartTimer(this, connection, static_cast<uint32_t>(timeoutMs), false);
  CDbsConnection::TEvent open;
  open.type = eEventOpenDbs;
  open.dataSource = dataSource;
  open.userName = userName;
  open.password = password;
  open.cookie = cookie;
  connection->Post(std::move(open));
}

void CDbs::CloseDbs(TDbsHandle handle) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  if (!registration) return;
  // Copied out because Unregister erases the entry that `registration` points to.
  CDbsConnection* connection = registration->connection;
  Unregister(handle);
  connection->Post(CDbsConnection::MakeEvent(eEventShutdown));
}

void CDbs::ExecuteDirect(uintptr_t cookie, TDbsHandle handle, const std::string& sql) {
  CFrameworkLock lock;
  Post(handle, eEventExecuteDirect, cookie, sql);
}

void CDbs::ExecutePrepared(uintptr_t cookie, TDbsHandle handle) { ExecuteDirect(cookie, handle, {}); }

// The handle is looked up first so that no timer is armed for an unknown one. With timeoutMs 3000,
// a connection that reports nothing in that time is closed by ITimersExpiry.
void CDbs::FetchNext(uintptr_t cookie, TDbsHandle handle, int32_t timeoutMs) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  if (!registration) return;
  if (timeoutMs != kNoTimeout) {
    timers_->StartTimer(this, registration->connection, static_cast<uint32_t>(timeoutMs), false);
  }
  Post(handle, eEventFetchNext, cookie);
}

void CDbs::Commit(uintptr_t cookie, TDbsHandle handle) {
  CFrameworkLock lock;
  Post(handle, eEventCommit, cookie);
}

void CDbs::Rollback(uintptr_t cookie, TDbsHandle handle) {
  CFrameworkLock lock;
  Post(handle, eEventRollback, cookie);
}

// Bypasses the queue, so no request that uses the statement may be outstanding. For an unknown
// handle the text outputs stay untouched.
SQLRETURN CDbs::Prepare(TDbsHandle handle, const std::string& sql, std::string* errorText, std::string* sqlState) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  return registration ? registration->connection->Prepare(sql, {errorText, sqlState}) : SQL_ERROR;
}

SQLRETURN CDbs::BindColumn(TDbsHandle handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                           SQLLEN bufferLength, SQLLEN* lengthOrIndicator, std::string* errorText,
                           std::string* sqlState) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  return registration ? registration->connection->BindColumn(column, cType, target, bufferLength, lengthOrIndicator,
                                                             {errorText, sqlState})
                      : SQL_ERROR;
}

SQLRETURN CDbs::BindParameter(TDbsHandle handle, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                              SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                              SQLLEN* lengthOrIndicator, std::string* errorText, std::string* sqlState) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  return registration
             ? registration->connection->BindParameter(number, cType, sqlType, columnSize, decimalDigits, value,
                                                       bufferLength, lengthOrIndicator, {errorText, sqlState})
             : SQL_ERROR;
}

SQLRETURN CDbs::SetRowArray(TDbsHandle handle, SQLULEN rowsPerFetch, SQLULEN rowSize, SQLULEN* rowsFetched,
                            std::string* errorText, std::string* sqlState, int32_t* nativeError) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  return registration ? registration->connection->SetRowArray(rowsPerFetch, rowSize, rowsFetched,
                                                              {errorText, sqlState, nativeError})
                      : SQL_ERROR;
}

bool CDbs::HoldBuffers(TDbsHandle handle, std::shared_ptr<const void> buffers) {
  CFrameworkLock lock;
  TRegistration* registration = Find(handle);
  if (!registration) return false;
  registration->connection->HoldBuffers(std::move(buffers));
  return true;
}

void CDbs::OnConnectionResult(CDbsConnection* connection, uintptr_t cookie, SQLRETURN code, const std::string& sqlState,
                              const std::string& errorText, int32_t nativeError, bool close) {
  CFrameworkLock lock;
  // Any result counts as an answer, whichever request it belongs to, and disarms the timer.
  timers_->StopTimer(connection);
  if (shuttingDown_) return;
  const auto found = FindByConnection(connection);
  if (found == registry_.end()) return;
  // Copied before the callback, which may close the connection and so invalidate the iterator.
  const TDbsHandle handle = found->first;
  if (IDbs* callback = found->second.callback) {
    callback->OnDbsResult(cookie, kResult, code, sqlState, errorText, nativeError);
  }
  // The callback may have closed the connection already.
  if (close) Unregister(handle);
}

void CDbs::OnConnectionEnded() {
  CFrameworkLock lock;
  --liveConnections_;
  // Set with the lock held, so the destructor cannot leave its wait loop and destroy the event
  // during this call.
  connectionEnded_.Set();
}

void CDbs::ITimersExpiry(const void* key) {
  CFrameworkLock lock;
  if (shuttingDown_) return;
  const auto found = FindByConnection(static_cast<const CDbsConnection*>(key));
  if (found == registry_.end()) return;
  const TDbsHandle handle = found->first;
  // A copy, because the callback may erase the entry while the data source is still needed for the
  // status below.
  const TRegistration registration = found->second;
  if (registration.callback) {
    // The cookie is that of the open request even when a fetch timed out, and the code is
    // SQL_SUCCESS, so a client recognises a time-out by its kind.
    registration.callback->OnDbsResult(registration.cookie, kTimeout, SQL_SUCCESS, {},
                                       "Dbs connection timeout. Connection closed.", 0);
  }
  CloseDbs(handle);
  SendDatabaseStatus(kStatusDbsTimeout, EStatusType::kUnattended, {{kFieldDataSource, registration.dataSource, true}});
}

}  // namespace Zorv::Ng::Database::Dbs
