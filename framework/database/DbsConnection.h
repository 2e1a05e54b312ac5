// One connection of database access v1 (Dbs.h): its ODBC handles, its
// queue of events and the worker thread that works the queue off in order.
//
// The service posts events from any thread (under the queue's own lock, an
// inner lock); the connection's thread takes them one at a time, runs the
// ODBC call of each without the framework lock and reports the result to
// the service. A failed open, an event that is not valid while the
// connection is idle, a close and a shutdown end the thread, after the
// events still queued; the thread then destroys the connection.
//
// The synchronous operations of the service (prepare, bind, row array,
// holding buffers) run on the caller's thread between requests and touch
// the statement, the prepared text and the held buffers; the client's order
// of calls keeps them apart from the thread's use. The held buffers go with
// the connection, on its thread, after the last event: a statement still
// running when the connection was closed reads them until then.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/database/Dbs.h"
#include "framework/database/Odbc.h"
#include "platform/Event.h"

namespace Zorv::Ng::Database::Dbs {

// The events a connection handles.
enum EDbsEvent : uint32_t {
  eEventOpenDbs = 0,
  eEventCloseDbs = 1,
  eEventShutdown = 2,
  eEventExecute = 3,
  eEventExecuteDirect = 4,
  eEventFetchNext = 5,
  eEventMoreResults = 6,
  eEventNeedMoreData = 7,
  eEventCloseStatement = 8,
  eEventCommit = 9,
  eEventRollback = 10,
};
const char* DbsEventName(uint32_t event);

enum EDbsState : uint32_t { eStateIdle = 0, eStateOpen = 1 };
const char* DbsStateName(uint32_t state);

class CDbsConnection final : private IOdbcParameterData {
 public:
  // One queued event, copied into and out of the queue.
  struct TEvent {
    uint32_t type = eEventOpenDbs;
    std::string dataSource;
    std::string userName;
    std::string password;
    std::string sql;
    uintptr_t cookie = 0;
  };

  // An event that carries nothing but its type and cookie.
  static TEvent MakeEvent(uint32_t type, uintptr_t cookie = 0) {
    TEvent event;
    event.type = type;
    event.cookie = cookie;
    return event;
  }

  explicit CDbsConnection(_Private::IConnection& owner) : owner_(owner) {}
  // Only the thread destroys a connection it has run.
  ~CDbsConnection();
  CDbsConnection(const CDbsConnection&) = delete;
  CDbsConnection& operator=(const CDbsConnection&) = delete;

  // The thread's body (a pool thread's function); destroys the connection
  // when it ends.
  static void ThreadMain(void* connection);

  // Any thread: appends at the tail and wakes the thread.
  void Post(TEvent event);

  // The caller's-thread operations of the service.
  SQLRETURN Prepare(const std::string& sql, TOdbcDiagnostics out);
  SQLRETURN BindColumn(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                       SQLLEN* lengthOrIndicator, TOdbcDiagnostics out);
  SQLRETURN BindParameter(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                          SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* lengthOrIndicator,
                          TOdbcDiagnostics out);
  SQLRETURN SetRowArray(SQLULEN rowsPerFetch, SQLULEN rowSize, SQLULEN* rowsFetched, TOdbcDiagnostics out);
  void HoldBuffers(std::shared_ptr<const void> buffers);

 private:
  void Run();
  // Takes the oldest event; false when the queue is empty.
  bool Take(TEvent& event);
  void Handle(const TEvent& event);
  void HandleIdle(const TEvent& event);
  void HandleOpen(const TEvent& event);
  void Report(uintptr_t cookie, SQLRETURN code, const std::string& sqlState, const std::string& errorText,
              int32_t nativeError, bool close);
  void SendOpenStatus(const TEvent& event, SQLRETURN code);
  // Data at execution: the token is the data's address, and the 32-bit
  // word just before it holds the data's length.
  bool FindParameterData(SQLPOINTER token, SQLPOINTER& data, SQLLEN& length) override;

  TOdbcConnection odbc_;
  // Written by the thread (a direct execute allocates a new statement) and
  // by the caller's-thread operations.
  std::atomic<SQLHSTMT> statement_{SQL_NULL_HSTMT};
  std::mutex queueLock_;
  std::deque<TEvent> queue_;  // guarded by queueLock_
  Platform::CEvent queueEvent_{Platform::CEvent::EReset::Auto};
  Platform::CEvent stopEvent_{Platform::CEvent::EReset::Auto};
  _Private::IConnection& owner_;
  std::string preparedSql_;
  // The buffers bound to the statement, kept until it is freed.
  std::vector<std::shared_ptr<const void>> heldBuffers_;
  uint32_t state_ = eStateIdle;  // the thread's own
};

}  // namespace Zorv::Ng::Database::Dbs
