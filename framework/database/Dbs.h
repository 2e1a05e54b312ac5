// Database access, first generation: an asynchronous request-and-callback
// front end to ODBC in which every open connection has a worker thread of
// its own.
//
// A client opens a connection with a data source, a user name, a password
// and its callback (IDbs); it then posts requests (execute, fetch, commit,
// rollback) that the connection's thread carries out in order, and receives
// each result through OnDbsResult, tagged with the cookie it passed with
// the request. Preparing a statement, binding its columns and parameters and
// setting its row array run at once on the caller's thread, between
// requests.
//
//   CFrameworkLock lock;
//   CDbs& dbs = CDbs::GetInstance();
//   dbs.OpenDbs(kOpenCookie, handle, "orders", "app", password, this, /*timeoutMs=*/-1);
//   ... OnDbsResult(kOpenCookie, kResult, 0, ...) ...
//   dbs.Prepare(handle, "SELECT k, v FROM t WHERE k = ?", &error, &state);
//   dbs.BindParameter(handle, 1, SQL_C_CHAR, SQL_VARCHAR, 100, 0, key, 0, &keyLength, &error, &state);
//   dbs.BindColumn(handle, 1, SQL_C_CHAR, row.k, sizeof row.k, &row.kIndicator, &error, &state);
//   dbs.ExecutePrepared(kExecuteCookie, handle);
//   ... OnDbsResult(kExecuteCookie, ...) ... dbs.FetchNext(kFetchCookie, handle, 3000);
//
// A result is kind kResult (the request's cookie) or kTimeout (the cookie of
// the open request: the connection did not answer within the time-out that
// OpenDbs or FetchNext gave, and it has been closed). Failures come back as
// the ODBC code, SQLSTATE, error text and native error of the call
// (Odbc.h); the service neither retries nor reconnects.
//
// Threads: every operation takes the framework lock for its whole run;
// OnDbsResult is called on the connection's thread (or the timer thread)
// with the framework lock held. A connection's thread never holds the lock
// during an ODBC call, so the other connections go on while one waits on
// its database. Buffers handed to BindColumn and BindParameter belong to the
// client and must stay until the statement is prepared again or the
// connection's thread has ended; a client that closes a connection while a
// statement may still run on it (CloseDbs does not wait) hands the buffers'
// ownership to the connection with HoldBuffers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/database/Odbc.h"
#include "framework/timers/Timers.h"
#include "platform/Event.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
}

namespace Zorv::Ng::Database::Dbs {

// A connection as its client names it: never 0, never used twice.
using TDbsHandle = uint64_t;
inline constexpr TDbsHandle kNoDbs = 0;

// The kinds of OnDbsResult.
inline constexpr uint32_t kResult = 0;
inline constexpr uint32_t kTimeout = 1;

// A time-out argument that arms no timer.
inline constexpr int32_t kNoTimeout = -1;

class IDbs {
 public:
  virtual void OnDbsResult(uintptr_t cookie, uint32_t kind, SQLRETURN code, std::string sqlState, std::string errorText,
                           int32_t nativeError) = 0;

 protected:
  ~IDbs() = default;
};

class CDbsConnection;
class CConnectionPool;

namespace _Private {

// How a connection reports each result to the service; `close` says that
// the connection is ending.
class IConnection {
 public:
  virtual void OnConnectionResult(CDbsConnection* connection, uintptr_t cookie, SQLRETURN code,
                                  const std::string& sqlState, const std::string& errorText, int32_t nativeError,
                                  bool close) = 0;
  // A connection's thread has ended; called last, without the framework lock.
  virtual void OnConnectionEnded() = 0;

 protected:
  ~IConnection() = default;
};

}  // namespace _Private

class CDbs final : public _Private::IConnection, public Timers::ITimers {
 public:
  static CDbs& GetInstance();

  // Tests build their own, with a timer service and a thread pool of their
  // own (nullptr: the process-wide ones). The destructor stops the service
  // and waits until every connection's thread has ended.
  explicit CDbs(Timers::CTimers* timers = nullptr, CFrameworkThreadPool* threads = nullptr);
  ~CDbs();
  CDbs(const CDbs&) = delete;
  CDbs& operator=(const CDbs&) = delete;

  // Framework start and exit. After Stop every operation does nothing.
  bool Init();
  void Stop();

  // Starts a connection's thread, stores the new handle in `handle` and
  // posts the open. With a time-out, a connection that has not answered
  // within it is closed and reported as kTimeout.
  void OpenDbs(uintptr_t cookie, TDbsHandle& handle, const std::string& dataSource, const std::string& userName,
               const std::string& password, IDbs* callback, int32_t timeoutMs);
  // Ends the connection; nothing more is reported for it.
  void CloseDbs(TDbsHandle handle);
  // Executes `sql` on a new statement.
  void ExecuteDirect(uintptr_t cookie, TDbsHandle handle, const std::string& sql);
  // Executes the text of the last Prepare on its statement.
  void ExecutePrepared(uintptr_t cookie, TDbsHandle handle);
  void FetchNext(uintptr_t cookie, TDbsHandle handle, int32_t timeoutMs);
  void Commit(uintptr_t cookie, TDbsHandle handle);
  void Rollback(uintptr_t cookie, TDbsHandle handle);

  // At once on the caller's thread, between requests; -1 for an unknown
  // handle or a stopped service.
  SQLRETURN Prepare(TDbsHandle handle, const std::string& sql, std::string* errorText, std::string* sqlState);
  SQLRETURN BindColumn(TDbsHandle handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                       SQLLEN bufferLength, SQLLEN* lengthOrIndicator, std::string* errorText, std::string* sqlState);
  // Statements are never built from values: each value is a parameter.
  SQLRETURN BindParameter(TDbsHandle handle, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                          SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                          SQLLEN* lengthOrIndicator, std::string* errorText, std::string* sqlState);
  SQLRETURN SetRowArray(TDbsHandle handle, SQLULEN rowsPerFetch, SQLULEN rowSize, SQLULEN* rowsFetched,
                        std::string* errorText, std::string* sqlState, int32_t* nativeError);
  // The connection shares the ownership of `buffers` (those bound to its
  // statement) until the next Prepare frees the statement or its thread
  // ends, even after CloseDbs; false for an unknown handle.
  bool HoldBuffers(TDbsHandle handle, std::shared_ptr<const void> buffers);

  CConnectionPool& Pool();

  // Connections whose threads still run (for tests).
  size_t GetLiveConnectionCount();

 private:
  struct TRegistration {
    IDbs* callback = nullptr;
    uintptr_t cookie = 0;
    std::string dataSource;
    CDbsConnection* connection = nullptr;
  };

  void OnConnectionResult(CDbsConnection* connection, uintptr_t cookie, SQLRETURN code, const std::string& sqlState,
                          const std::string& errorText, int32_t nativeError, bool close) override;
  void OnConnectionEnded() override;
  void ITimersExpiry(const void* key) override;

  // The registration of a handle, or null; with the framework lock held.
  TRegistration* Find(TDbsHandle handle);
  std::map<TDbsHandle, TRegistration>::iterator FindByConnection(const CDbsConnection* connection);
  // Posts to a registered connection; false for an unknown handle.
  bool Post(TDbsHandle handle, uint32_t event, uintptr_t cookie, const std::string& sql = {});
  void Unregister(TDbsHandle handle);
  // Ends every registered connection; nothing works afterwards.
  void Shutdown();

  Timers::CTimers* const timers_;
  CFrameworkThreadPool* const threads_;
  CConnectionPool* pool_;
  bool started_ = false;       // guarded by the framework lock
  bool shuttingDown_ = false;  // guarded by the framework lock
  TDbsHandle lastHandle_ = kNoDbs;
  // Ordered by handle, which is the order of opening.
  std::map<TDbsHandle, TRegistration> registry_;  // guarded by the framework lock
  size_t liveConnections_ = 0;                    // guarded by the framework lock
  Platform::CEvent connectionEnded_{Platform::CEvent::EReset::Auto};
};

}  // namespace Zorv::Ng::Database::Dbs
