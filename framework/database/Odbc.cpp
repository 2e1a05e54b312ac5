/*
 * Wraps the calls to the ODBC driver manager so that a failed call turns into a text, an SQLSTATE
 * and a native error for the caller. OdbcConnect builds the environment and then the connection.
 * Statements are allocated on that connection, prepared or executed, fetched from and freed, and
 * OdbcDisconnect takes the connection down again. Most calls after connecting go through
 * OnStatement or OnConnection, which read the diagnostics of the handle the call was made on. The
 * one state shared between connections is the mutex around connecting and disconnecting.
 */
#include "framework/database/Odbc.h"

#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "platform/Text.h"

namespace Zorv::Ng::Database {

namespace {

// The message buffer of a diagnostic record, in characters.
constexpr SQLSMALLINT kDiagnosticMessageLength = 512;

// The struct is passed by value, but its pointers lead to the caller's variables, so the text
// still arrives there. An absent output is skipped.
void SetText(const TOdbcDiagnostics& out, std::string text) {
  if (out.errorText) *out.errorText = std::move(text);
}

// The 16-bit code widened with its sign and printed unsigned: -1 prints as
// 4294967295, as the texts that carry a code have always shown it.
uint32_t Widened(SQLRETURN code) { return static_cast<uint32_t>(static_cast<int32_t>(code)); }

// Connecting and disconnecting run one thread at a time: the driver
// manager keeps what it reads of its configuration files in buffers of its
// own, and the PostgreSQL driver sets the process's locale while it
// connects, neither of them safe on two threads at once. Statements of
// different connections still run in parallel.
std::mutex& ConnectMutex() {
  // Created on first use, which the language makes safe between threads, so nothing has to set it
  // up before the first connect.
  static std::mutex mutex;
  return mutex;
}

// The lock lives only for the one statement: it is taken and given back at once. OdbcConnect calls
// this while it does not hold ConnectMutex, so the two locks are never held together here and a
// thread that owns the framework lock cannot deadlock with a connecting one.
void PassThroughFrameworkLock(bool enabled) {
  if (enabled) CFrameworkLock pass;
}

// Frees and clears a handle when it is set.
template <typename Handle>
void FreeHandle(SQLSMALLINT type, Handle& handle) {
  // The result of the free is not looked at. The handle is null afterwards either way, so a second
  // call does nothing.
  if (handle != nullptr) SQLFreeHandle(type, handle);
  handle = nullptr;
}

}  // namespace

// The size check comes first because size() - 2 would wrap round for a shorter message. "x\r\n"
// has 3 characters, matches at position 1 and is cut to "x"; a lone "\n" at the end stays.
std::string OdbcFormatDiagnostic(std::string message, const std::string& sqlState, int32_t nativeError) {
  if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0) message.resize(message.size() - 2);
  return Platform::Format("%s -- SQLstate{%s} NativeErrorCode{%d}", message.c_str(), sqlState.c_str(), nativeError);
}

// Reads record 1 only, even if the handle holds more. It has to run before another ODBC call on
// the same handle, since that call discards the records.
SQLRETURN OdbcGetDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, TOdbcDiagnostics out) {
  // An SQLSTATE has five characters; the sixth holds the terminating null.
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  // The terminating null takes one place, so at most 511 characters of message survive. For a
  // message of 700 characters the driver reports length 700, and the minimum below brings it back
  // to 511.
  SQLCHAR message[kDiagnosticMessageLength] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN code =
      SQLGetDiagRec(handleType, handle, 1, state, &native, message, kDiagnosticMessageLength, &length);
  std::string sqlState;
  if (code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO) {
    // A message longer than the buffer comes back cut, with its full length.
    const size_t kept = std::min<size_t>(length < 0 ? 0 : length, kDiagnosticMessageLength - 1);
    sqlState = reinterpret_cast<const char*>(state);
    SetText(out, OdbcFormatDiagnostic(std::string(reinterpret_cast<const char*>(message), kept), sqlState, native));
  } else {
    SetText(out, code == SQL_NO_DATA ? "No error message" : "Unknown error");
    // Without a record the outputs still get defined values: an empty SQLSTATE and 0, not whatever
    // the caller had in them before.
    native = 0;
  }
  if (out.sqlState) *out.sqlState = sqlState;
  if (out.nativeError) *out.nativeError = native;
  return code;
}

// Both handles in `connection` must be null on entry: the allocations below write over them
// without freeing what was there. The mutex is released between steps so that other connects can
// go on while this thread waits for the framework lock.
SQLRETURN OdbcConnect(TOdbcConnection& connection, const std::string& dataSource, const std::string& userName,
                      const std::string& password, TOdbcDiagnostics out, bool passThroughFrameworkLock) {
  // Only the text is cleared here. The SQLSTATE and the native error are written when a diagnostic
  // record is read.
  SetText(out, {});
  PassThroughFrameworkLock(passThroughFrameworkLock);
  std::unique_lock serial(ConnectMutex());
  SQLRETURN code = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &connection.environment);
  if (code != SQL_SUCCESS) {
    connection.environment = SQL_NULL_HENV;
    // There is no handle yet to read a record from, so the text is fixed.
    SetText(out, "Unable to allocate environment handle");
    return code;
  }
  serial.unlock();
  PassThroughFrameworkLock(passThroughFrameworkLock);
  serial.lock();
  // The version has to be set before the connection is allocated, because the driver manager
  // refuses a connection handle on an environment without one. The attribute is an integer carried
  // in the pointer argument itself, not an address.
  code = SQLSetEnvAttr(connection.environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                       SQL_IS_INTEGER);
  if (code != SQL_SUCCESS) {
    // The environment stays for the next OdbcDisconnect.
    SetText(out, "Unable to set environment attribute");
    return code;
  }
  serial.unlock();
  PassThroughFrameworkLock(passThroughFrameworkLock);
  serial.lock();
  code = SQLAllocHandle(SQL_HANDLE_DBC, connection.environment, &connection.connection);
  if (code != SQL_SUCCESS) {
    connection.connection = SQL_NULL_HDBC;
    // A failed allocation is recorded on the parent handle, here the environment, so it is read
    // before the environment is freed.
    OdbcGetDiagnostics(SQL_HANDLE_ENV, connection.environment, out);
    FreeHandle(SQL_HANDLE_ENV, connection.environment);
    return code;
  }
  serial.unlock();
  PassThroughFrameworkLock(passThroughFrameworkLock);
  serial.lock();
  // ODBC declares its input strings as non-const, hence the casts. SQL_NTS tells it to find the
  // length by the terminating null.
  code = SQLConnect(connection.connection, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dataSource.c_str())), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(userName.c_str())), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(password.c_str())), SQL_NTS);
  serial.unlock();
  // Unlike the steps before, a success with information counts as connected. The code goes back as
  // it is, and the error text stays empty.
  if (!OdbcSucceeded(code)) {
    PassThroughFrameworkLock(passThroughFrameworkLock);
    // The record must be read before SQLDisconnect, which would replace it with its own. After
    // that the connection goes before the environment, because an environment that still has a
    // connection cannot be freed.
    OdbcGetDiagnostics(SQL_HANDLE_DBC, connection.connection, out);
    serial.lock();
    SQLDisconnect(connection.connection);
    FreeHandle(SQL_HANDLE_DBC, connection.connection);
    FreeHandle(SQL_HANDLE_ENV, connection.environment);
    return code;
  }
  PassThroughFrameworkLock(passThroughFrameworkLock);
  PassThroughFrameworkLock(passThroughFrameworkLock);
  return code;
}

// The handles are freed and null afterwards whatever the driver answers, so the connection can be
// used for a new OdbcConnect even after a failed disconnect.
SQLRETURN OdbcDisconnect(TOdbcConnection& connection, TOdbcDiagnostics out) {
  // Nothing to do: the outputs are left as they were. With only an environment set the code goes
  // on, frees it below and still answers SQL_ERROR.
  if (connection.connection == SQL_NULL_HDBC && connection.environment == SQL_NULL_HENV) return SQL_ERROR;
  std::lock_guard serial(ConnectMutex());
  SQLRETURN code = SQL_ERROR;
  if (connection.connection != SQL_NULL_HDBC) {
    code = SQLDisconnect(connection.connection);
    if (code != SQL_SUCCESS) {
      // The state is read into a local string because the check for "25000" needs it even when the
      // caller gave no place for it.
      std::string state;
      OdbcGetDiagnostics(SQL_HANDLE_DBC, connection.connection, {out.errorText, &state, out.nativeError});
      // A transaction still open keeps the connection (and the locks it
      // holds) alive: it is rolled back, and the disconnect tried again.
      if (code == SQL_ERROR && state == "25000" &&
          OdbcSucceeded(SQLEndTran(SQL_HANDLE_DBC, connection.connection, SQL_ROLLBACK))) {
        code = SQLDisconnect(connection.connection);
        state.clear();
        if (code != SQL_SUCCESS)
          OdbcGetDiagnostics(SQL_HANDLE_DBC, connection.connection, {out.errorText, &state, out.nativeError});
      }
      // When the second try succeeded this hands out an empty SQLSTATE with code 0, while the text
      // and the native error still describe the first refusal.
      if (out.sqlState) *out.sqlState = state;
    }
    FreeHandle(SQL_HANDLE_DBC, connection.connection);
  }
  FreeHandle(SQL_HANDLE_ENV, connection.environment);
  return code;
}

// The old statement goes first, together with its bindings, attributes and open result set, so
// these have to be set again on the new one. With SQL_SUCCESS_WITH_INFO the new handle is kept,
// although the diagnostics are filled.
SQLRETURN OdbcAllocStatement(const TOdbcConnection& connection, SQLHSTMT& statement, TOdbcDiagnostics out) {
  FreeHandle(SQL_HANDLE_STMT, statement);
  const SQLRETURN code = SQLAllocHandle(SQL_HANDLE_STMT, connection.connection, &statement);
  if (code != SQL_SUCCESS) {
    OdbcGetDiagnostics(SQL_HANDLE_DBC, connection.connection, out);
    if (!OdbcSucceeded(code)) statement = SQL_NULL_HSTMT;
  }
  return code;
}

// If SQLPrepare fails, the new statement stays allocated in `statement`, and the caller has to
// free it or reuse the variable in another call.
SQLRETURN OdbcPrepare(const TOdbcConnection& connection, SQLHSTMT& statement, const std::string& sql,
                      TOdbcDiagnostics out) {
  SQLRETURN code = OdbcAllocStatement(connection, statement, out);
  if (code != SQL_SUCCESS) return code;
  code = SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  if (code != SQL_SUCCESS) OdbcGetDiagnostics(SQL_HANDLE_STMT, statement, out);
  return code;
}

SQLRETURN OdbcExecDirect(const TOdbcConnection& connection, SQLHSTMT& statement, const std::string& sql,
                         const std::string& preparedSql, TOdbcDiagnostics out) {
  const std::string* text = &preparedSql;
  // An empty `sql` keeps the current statement, and with it the parameters and columns bound to
  // it. A new text gets a new statement without bindings.
  if (!sql.empty()) {
    const SQLRETURN code = OdbcAllocStatement(connection, statement, out);
    if (code != SQL_SUCCESS) return code;
    text = &sql;
  }
  const SQLRETURN code =
      SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text->c_str())), SQL_NTS);
  // This includes SQL_NO_DATA, which ODBC answers for an update or delete that touched no row.
  if (code != SQL_SUCCESS) OdbcGetDiagnostics(SQL_HANDLE_STMT, statement, out);
  return code;
}

namespace {

// One statement call whose failure reads the statement's diagnostics.
template <typename Call>
SQLRETURN OnStatement(SQLHSTMT statement, TOdbcDiagnostics out, Call call) {
  const SQLRETURN code = call();
  if (code != SQL_SUCCESS) OdbcGetDiagnostics(SQL_HANDLE_STMT, statement, out);
  return code;
}

// The counterpart for calls on the connection handle. The code returned is that of the call, not
// of reading the record, and after code 0 the outputs keep their old contents.
template <typename Call>
SQLRETURN OnConnection(const TOdbcConnection& connection, TOdbcDiagnostics out, Call call) {
  const SQLRETURN code = call();
  if (code != SQL_SUCCESS) OdbcGetDiagnostics(SQL_HANDLE_DBC, connection.connection, out);
  return code;
}

}  // namespace

SQLRETURN OdbcExecute(SQLHSTMT statement, TOdbcDiagnostics out) {
  return OnStatement(statement, out, [&] { return SQLExecute(statement); });
}

// The end of the rows is not code 0 either, so it also fills the outputs, normally with "No error
// message". The offset 0 has no meaning for SQL_FETCH_NEXT.
SQLRETURN OdbcFetchNext(SQLHSTMT statement, TOdbcDiagnostics out) {
  return OnStatement(statement, out, [&] { return SQLFetchScroll(statement, SQL_FETCH_NEXT, 0); });
}

SQLRETURN OdbcMoreResults(SQLHSTMT statement, TOdbcDiagnostics out) {
  return OnStatement(statement, out, [&] { return SQLMoreResults(statement); });
}

SQLRETURN OdbcFreeStatement(SQLHSTMT statement, TOdbcDiagnostics out) {
  // The driver manager checks the handle before it reads a record, so a
  // handle it refused answers "Unknown error".
  return OnStatement(statement, out, [&] { return SQLFreeHandle(SQL_HANDLE_STMT, statement); });
}

// Given the connection handle, SQLEndTran ends the transaction of this connection alone. It
// matters once autocommit is off.
SQLRETURN OdbcCommit(const TOdbcConnection& connection, TOdbcDiagnostics out) {
  return OnConnection(connection, out, [&] { return SQLEndTran(SQL_HANDLE_DBC, connection.connection, SQL_COMMIT); });
}

SQLRETURN OdbcRollback(const TOdbcConnection& connection, TOdbcDiagnostics out) {
  return OnConnection(connection, out, [&] { return SQLEndTran(SQL_HANDLE_DBC, connection.connection, SQL_ROLLBACK); });
}

// The driver keeps the addresses and writes to them at each fetch, so the target and the indicator
// must outlive the last fetch.
SQLRETURN OdbcBindColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                         SQLLEN bufferLength, SQLLEN* lengthOrIndicator, TOdbcDiagnostics out) {
  return OnStatement(statement, out,
                     [&] { return SQLBindCol(statement, column, cType, target, bufferLength, lengthOrIndicator); });
}

SQLRETURN OdbcSetRowArray(SQLHSTMT statement, SQLULEN rowsPerFetch, SQLULEN rowSize, SQLULEN* rowsFetched,
                          TOdbcDiagnostics out) {
  return OnStatement(statement, out, [&] {
    // The row count and the row size travel as numbers inside the pointer argument, while
    // rowsFetched is a real address that must stay valid while rows are fetched. With row-wise
    // binding, row i of a column lands at its bound address plus i * rowSize.
    SQLRETURN code = SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0);
    if (code != SQL_SUCCESS) return code;
    code = SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(rowSize), 0);
    if (code != SQL_SUCCESS) return code;
    return SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, rowsFetched, 0);
  });
}

// The value and the indicator are read when the statement executes, not here, so both must still
// exist then.
SQLRETURN OdbcBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT inputOutputType, SQLSMALLINT cType,
                            SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                            SQLLEN bufferLength, SQLLEN* lengthOrIndicator, TOdbcDiagnostics out) {
  return OnStatement(statement, out, [&] {
    return SQLBindParameter(statement, number, inputOutputType, cType, sqlType, columnSize, decimalDigits, value,
                            bufferLength, lengthOrIndicator);
  });
}

SQLRETURN OdbcSetAutocommit(const TOdbcConnection& connection, bool on, TOdbcDiagnostics out) {
  return OnConnection(connection, out, [&] {
    return SQLSetConnectAttr(connection.connection, SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                             SQL_IS_UINTEGER);
  });
}

SQLRETURN OdbcRowCount(SQLHSTMT statement, SQLLEN& rowCount, TOdbcDiagnostics out) {
  return OnStatement(statement, out, [&] { return SQLRowCount(statement, &rowCount); });
}

SQLRETURN OdbcPutParameterData(SQLHSTMT statement, IOdbcParameterData& find, TOdbcDiagnostics out) {
  SQLPOINTER token = nullptr;
  // The token is the value pointer the parameter was bound with, which lets `find` recognise the
  // parameter by its address.
  SQLRETURN code = SQLParamData(statement, &token);
  if (code != SQL_NEED_DATA) {
    SetText(out, Platform::Format("The SQLParamData did not return the expected SQL_NEED_DATA but %u", Widened(code)));
    return code;
  }
  SQLPOINTER data = nullptr;
  SQLLEN length = 0;
  if (!find.FindParameterData(token, data, length)) {
    SetText(out, "Could not find binding for parameter");
    return SQL_NEED_DATA;
  }
  // The whole value is sent in one piece.
  code = SQLPutData(statement, data, length);
  if (code == SQL_SUCCESS) {
    // Tells the driver that the value is complete. When no other parameter waits for data, this
    // call runs the statement and its result is the result of the execute.
    code = SQLParamData(statement, &token);
    if (code == SQL_SUCCESS) return code;
  }
  OdbcGetDiagnostics(SQL_HANDLE_STMT, statement, out);
  return code;
}

SQLRETURN OdbcCancel(SQLHSTMT statement, TOdbcDiagnostics out) {
  // Cleared first because only the branch that reads a record fills them; the others set the text
  // alone.
  if (out.sqlState) out.sqlState->clear();
  if (out.nativeError) *out.nativeError = 0;
  if (statement == SQL_NULL_HSTMT) {
    SetText(out, "Statement handle was NULL");
    return SQL_ERROR;
  }
  // A driver that fails here answers a code: nothing is raised that could
  // be caught.
  const SQLRETURN code = SQLCancel(statement);
  if (code == SQL_ERROR || code == SQL_SUCCESS_WITH_INFO) {
    OdbcGetDiagnostics(SQL_HANDLE_STMT, statement, out);
  } else if (code == SQL_INVALID_HANDLE) {
    SetText(out, Platform::Format("Statement handle %p was invalid", statement));
  } else {
    // Plain success ends up here too, so a cancel that worked leaves "Unknown result (0) from
    // SQLCancel ..." in the text. Callers must go by the code, not by whether the text is empty.
    SetText(out,
            Platform::Format("Unknown result (%u) from SQLCancel on statement handle %p", Widened(code), statement));
  }
  return code;
}

}  // namespace Zorv::Ng::Database
