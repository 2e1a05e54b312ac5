/*
 * Works off one connection's events on its thread and turns them into ODBC calls. Post fills the
 * queue, Run drains it, and Handle picks the idle or open handler by the state, which a successful
 * open changes. Outcomes go to the owner through Report, except that of a shutdown in the open
 * state. A stop event ends Run once the queue is drained, and ThreadMain then deletes the object.
 * Prepare and the binding calls bypass the queue but share the statement with the thread.
 */
#include "framework/database/DbsConnection.h"

#include <cstring>

#include "framework/database/DatabaseStatus.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Ng::Database::Dbs {

const char* DbsEventName(uint32_t event) {
  // Indexed by the event's value, so the order must follow EDbsEvent: 4 gives eEventExecuteDirect,
  // while 11 is past the end and gives Unknown.
  static const char* const kNames[] = {"eEventOpenDbs",     "eEventCloseDbs",      "eEventShutdown",
                                       "eEventExecute",     "eEventExecuteDirect", "eEventFetchNext",
                                       "eEventMoreResults", "eEventNeedMoreData",  "eEventCloseStatement",
                                       "eEventCommit",      "eEventRollback"};
  return event < std::size(kNames) ? kNames[event] : "Unknown";
}

const char* DbsStateName(uint32_t state) {
  switch (state) {
    case eStateIdle:
      return "eStateIdle";
    case eStateOpen:
      return "eStateOpen";
    default:
      return "Unknown";
  }
}

CDbsConnection::~CDbsConnection() {
  // A connection ends only through OdbcDisconnect; a statement left over
  // from a failed free goes with its connection.
  if (statement_.load() != SQL_NULL_HSTMT && odbc_.connection != SQL_NULL_HDBC)
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  OdbcDisconnect(odbc_, {});
  // Only now is no statement left that reads them.
  heldBuffers_.clear();
}

void CDbsConnection::ThreadMain(void* connection) {
  auto* self = static_cast<CDbsConnection*>(connection);
  // Fetched now because owner_ goes with the object. The owner is told last: its destructor may be
  // waiting for this ending and finish right after it.
  _Private::IConnection& owner = self->owner_;
  self->Run();
  delete self;
  owner.OnConnectionEnded();
}

void CDbsConnection::Post(TEvent event) {
  {
    std::lock_guard lock(queueLock_);
    queue_.push_back(std::move(event));
  }
  // Several posts may leave a single signal, so Run empties the queue at each wake-up.
  queueEvent_.Set();
}

bool CDbsConnection::Take(TEvent& event) {
  std::lock_guard lock(queueLock_);
  if (queue_.empty()) return false;
  event = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void CDbsConnection::Run() {
  for (;;) {
    // The queue first: events posted before the stop are handled first.
    if (Platform::WaitAny({&queueEvent_, &stopEvent_}, Platform::kInfinite) != 0) return;
    TEvent event;
    // The framework lock is taken and released before each event. The service posts with it held,
    // so getting it proves that the poster has left Post; otherwise a shutdown could destroy the
    // connection while Post is still about to set queueEvent_.
    while (Take(event)) {
      { CFrameworkLock pass; }
      Handle(event);
    }
  }
}

void CDbsConnection::Handle(const TEvent& event) {
  if (state_ == eStateIdle) {
    HandleIdle(event);
  } else {
    HandleOpen(event);
  }
}

void CDbsConnection::Report(uintptr_t cookie, SQLRETURN code, const std::string& sqlState, const std::string& errorText,
                            int32_t nativeError, bool close) {
  // The owner comes first: on a close it removes the registration, so no handle leads here once
  // the stop lets the thread destroy the connection.
  owner_.OnConnectionResult(this, cookie, code, sqlState, errorText, nativeError, close);
  if (close) stopEvent_.Set();
}

void CDbsConnection::SendOpenStatus(const TEvent& event, SQLRETURN code) {
  CFrameworkLock lock;
  SendDatabaseStatus(kStatusConnect, OdbcSucceeded(code) ? EStatusType::kOk : EStatusType::kError,
                     {{kFieldDataSource, event.dataSource, true}, {kFieldUserName, event.userName, true}});
}

void CDbsConnection::HandleIdle(const TEvent& event) {
  std::string errorText, sqlState;
  int32_t native = 0;
  // A commit arriving here, for example, reports "Received {eEventCommit}. Not valid for state
  // {eStateIdle}" and ends the connection. Events queued behind a failed open also land here, but
  // their reports find no registration.
  if (event.type != eEventOpenDbs) {
    errorText =
        Platform::Format("Received {%s}. Not valid for state {%s}", DbsEventName(event.type), DbsStateName(state_));
    Report(event.cookie, SQL_ERROR, sqlState, errorText, native, true);
    return;
  }
  const SQLRETURN code = OdbcConnect(odbc_, event.dataSource, event.userName, event.password,
                                     {&errorText, &sqlState, &native}, /*passThroughFrameworkLock=*/true);
  SendOpenStatus(event, code);
  if (!OdbcSucceeded(code)) {
    Report(event.cookie, code, sqlState, errorText, native, true);
    return;
  }
  // The password is never shown.
  errorText =
      Platform::Format("Successfully opened database[%s-%s-*****]", event.dataSource.c_str(), event.userName.c_str());
  state_ = eStateOpen;
  Report(event.cookie, code, sqlState, errorText, native, false);
}

void CDbsConnection::HandleOpen(const TEvent& event) {
  std::string errorText, sqlState;
  int32_t native = 0;
  const TOdbcDiagnostics out{&errorText, &sqlState, &native};
  // Stays SQL_ERROR for an event that no case handles, such as a second open; unlike in the idle
  // state, the connection then goes on.
  SQLRETURN code = SQL_ERROR;
  bool close = false;
  switch (event.type) {
    case eEventCloseDbs:
      code = OdbcDisconnect(odbc_, out);
      statement_ = SQL_NULL_HSTMT;
      close = true;
      break;
    case eEventShutdown:
      OdbcDisconnect(odbc_, {});
      // Cleared so that the destructor does not free a statement of the closed connection. The
      // service has already dropped the registration, so nothing is reported and the stop is set
      // here instead of in Report.
      statement_ = SQL_NULL_HSTMT;
      stopEvent_.Set();
      return;
    case eEventExecute:
      code = OdbcExecute(statement_, out);
      break;
    case eEventExecuteDirect: {
      // A plain local takes the handle that the call may replace, since statement_ is atomic.
      // ExecutePrepared arrives here too, without a text of its own, hence preparedSql_ beside
      // event.sql.
      SQLHSTMT statement = statement_;
      code = OdbcExecDirect(odbc_, statement, event.sql, preparedSql_, out);
      statement_ = statement;
      break;
    }
    case eEventFetchNext:
      code = OdbcFetchNext(statement_, out);
      break;
    case eEventMoreResults:
      code = OdbcMoreResults(statement_, out);
      break;
    case eEventNeedMoreData:
      code = OdbcPutParameterData(statement_, *this, out);
      break;
    case eEventCloseStatement:
      code = OdbcFreeStatement(statement_, out);
      // A failed release keeps the handle, so a later one frees it again.
      if (code == SQL_SUCCESS) statement_ = SQL_NULL_HSTMT;
      break;
    case eEventCommit:
      code = OdbcCommit(odbc_, out);
      break;
    case eEventRollback:
      code = OdbcRollback(odbc_, out);
      break;
    default:
      errorText =
          Platform::Format("Received {%s}. Not valid for state {%s}", DbsEventName(event.type), DbsStateName(state_));
      break;
  }
  Report(event.cookie, code, sqlState, errorText, native, close);
}

bool CDbsConnection::FindParameterData(SQLPOINTER token, SQLPOINTER& data, SQLLEN& length) {
  if (token == nullptr) return false;
  int32_t stored = 0;
  // For data at address 1004 the length is read from bytes 1000 to 1003. Copying bytes avoids any
  // demand on the alignment of that word.
  std::memcpy(&stored, static_cast<const char*>(token) - sizeof stored, sizeof stored);
  data = token;
  length = stored;
  return true;
}

// Only stores the text and allocates a statement; the SQL is not passed to ODBC here, so a mistake
// in it does not show in the returned code.
SQLRETURN CDbsConnection::Prepare(const std::string& sql, TOdbcDiagnostics out) {
  preparedSql_ = sql;
  SQLHSTMT statement = statement_;
  const SQLRETURN code = OdbcAllocStatement(odbc_, statement, out);
  statement_ = statement;
  // The statement the buffers were bound to is freed.
  heldBuffers_.clear();
  return code;
}

// Calls add up until the next Prepare clears the list, so buffers must be handed over after the
// Prepare they are meant for.
void CDbsConnection::HoldBuffers(std::shared_ptr<const void> buffers) { heldBuffers_.push_back(std::move(buffers)); }

// ODBC keeps both pointers and writes through them at each later fetch, not during this call.
SQLRETURN CDbsConnection::BindColumn(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                                     SQLLEN* lengthOrIndicator, TOdbcDiagnostics out) {
  return OdbcBindColumn(statement_, column, cType, target, bufferLength, lengthOrIndicator, out);
}

// The value and its length are read when the statement executes, so the client may fill them in
// after binding.
SQLRETURN CDbsConnection::BindParameter(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                        SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                                        SQLLEN* lengthOrIndicator, TOdbcDiagnostics out) {
  return OdbcBindParameter(statement_, number, SQL_PARAM_INPUT, cType, sqlType, columnSize, decimalDigits, value,
                           bufferLength, lengthOrIndicator, out);
}

// Applies to the current statement, so it has to be repeated after a Prepare.
SQLRETURN CDbsConnection::SetRowArray(SQLULEN rowsPerFetch, SQLULEN rowSize, SQLULEN* rowsFetched,
                                      TOdbcDiagnostics out) {
  return OdbcSetRowArray(statement_, rowsPerFetch, rowSize, rowsFetched, out);
}

}  // namespace Zorv::Ng::Database::Dbs
