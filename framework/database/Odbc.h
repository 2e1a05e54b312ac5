// The ODBC call layer: the one place where the framework's database access
// calls the ODBC driver manager (unixODBC).
//
// Each operation issues one ODBC call, or a fixed short sequence of them,
// and returns the ODBC return code unchanged (0 SQL_SUCCESS, 1
// SQL_SUCCESS_WITH_INFO, 99 SQL_NEED_DATA, 100 SQL_NO_DATA, -1 SQL_ERROR,
// -2 SQL_INVALID_HANDLE). Unless an operation says otherwise, every code
// but 0 fills the diagnostic outputs from the first diagnostic record of
// the failing handle: an error text "<message> -- SQLstate{<state>}
// NativeErrorCode{<native>}", the SQLSTATE and the native error. Callers
// decide which codes they accept (most accept 0 and 1).
//
//   TOdbcConnection connection;
//   std::string error, state;
//   if (!OdbcSucceeded(OdbcConnect(connection, "orders", "app", password, {&error, &state}))) ...
//   SQLHSTMT statement = SQL_NULL_HSTMT;
//   OdbcPrepare(connection, statement, "SELECT id FROM t WHERE k = ?", {&error});
//   ...
//   OdbcDisconnect(connection);
//
// Both generations of the database access use it: version 1 (Dbs.h) and
// version 2 (DbsV2ConnectionPool.h). The layer keeps no state beyond the
// handles it is given and takes no lock of its own; the caller serialises
// the calls for one connection (its worker thread), except the cancel,
// which another thread may issue while the worker is inside a call on the
// same statement.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace Zorv::Ng::Database {

// The handles of one database connection; both null while not connected.
struct TOdbcConnection {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
};

// The three diagnostic outputs every operation fills on failure; any of
// them may be absent (null) and is then not written.
struct TOdbcDiagnostics {
  std::string* errorText = nullptr;
  std::string* sqlState = nullptr;
  int32_t* nativeError = nullptr;
};

inline bool OdbcSucceeded(SQLRETURN code) { return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO; }

// The first diagnostic record of a handle into the outputs: "No error
// message" (empty SQLSTATE, native 0) when it has none, "Unknown error" when
// it cannot be read. Answers the SQLGetDiagRec code.
SQLRETURN OdbcGetDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, TOdbcDiagnostics out);
// The error text of one record: a trailing CR LF is cut from the message.
std::string OdbcFormatDiagnostic(std::string message, const std::string& sqlState, int32_t nativeError);

// Allocates the environment (ODBC 3) and the connection and connects to the
// data source. On failure both handles are null again, except after a
// failed SQLSetEnvAttr, which leaves the environment for OdbcDisconnect.
// With passThroughFrameworkLock the caller's thread waits at each step
// until no other thread holds the framework lock (database access v1 does).
SQLRETURN OdbcConnect(TOdbcConnection& connection, const std::string& dataSource, const std::string& userName,
                      const std::string& password, TOdbcDiagnostics out, bool passThroughFrameworkLock = false);
// Disconnects and frees both handles; -1 when there was no connection
// handle (an environment left by a failed connect is still freed).
SQLRETURN OdbcDisconnect(TOdbcConnection& connection, TOdbcDiagnostics out);

// Frees `statement` when set, then allocates a new one into it.
SQLRETURN OdbcAllocStatement(const TOdbcConnection& connection, SQLHSTMT& statement, TOdbcDiagnostics out);
// OdbcAllocStatement, then (only when that answered exactly 0) SQLPrepare.
SQLRETURN OdbcPrepare(const TOdbcConnection& connection, SQLHSTMT& statement, const std::string& sql,
                      TOdbcDiagnostics out);
// Version 1: executes `sql` on a new statement, or with an empty `sql` the
// connection's prepared text on its current statement.
SQLRETURN OdbcExecDirect(const TOdbcConnection& connection, SQLHSTMT& statement, const std::string& sql,
                         const std::string& preparedSql, TOdbcDiagnostics out);
SQLRETURN OdbcExecute(SQLHSTMT statement, TOdbcDiagnostics out);
// The next block of rows; 100 at the end of the result set.
SQLRETURN OdbcFetchNext(SQLHSTMT statement, TOdbcDiagnostics out);
SQLRETURN OdbcMoreResults(SQLHSTMT statement, TOdbcDiagnostics out);
// Frees the statement; the caller clears its handle (version 1 only when
// this answered 0).
SQLRETURN OdbcFreeStatement(SQLHSTMT statement, TOdbcDiagnostics out);
SQLRETURN OdbcCommit(const TOdbcConnection& connection, TOdbcDiagnostics out);
SQLRETURN OdbcRollback(const TOdbcConnection& connection, TOdbcDiagnostics out);
SQLRETURN OdbcBindColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                         SQLLEN bufferLength, SQLLEN* lengthOrIndicator, TOdbcDiagnostics out);
// Row-wise binding of `rowsPerFetch` rows of `rowSize` bytes; the driver
// writes the number of rows each fetch delivered to *rowsFetched. Stops at
// the first attribute that fails.
SQLRETURN OdbcSetRowArray(SQLHSTMT statement, SQLULEN rowsPerFetch, SQLULEN rowSize, SQLULEN* rowsFetched,
                          TOdbcDiagnostics out);
SQLRETURN OdbcBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT inputOutputType, SQLSMALLINT cType,
                            SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                            SQLLEN bufferLength, SQLLEN* lengthOrIndicator, TOdbcDiagnostics out);
SQLRETURN OdbcSetAutocommit(const TOdbcConnection& connection, bool on, TOdbcDiagnostics out);
SQLRETURN OdbcRowCount(SQLHSTMT statement, SQLLEN& rowCount, TOdbcDiagnostics out);

// Data at execution: supplies the data of the one parameter SQLParamData
// asks for. `find` turns the driver's token into the data and its length
// (false: no such parameter). Called while the execute answers 99; answers
// 99 again while further parameters need data, 0 when the statement ran.
class IOdbcParameterData {
 public:
  virtual bool FindParameterData(SQLPOINTER token, SQLPOINTER& data, SQLLEN& length) = 0;

 protected:
  ~IOdbcParameterData() = default;
};
SQLRETURN OdbcPutParameterData(SQLHSTMT statement, IOdbcParameterData& find, TOdbcDiagnostics out);

// Cancels what runs on the statement; may be called from another thread
// than the one inside the statement's call. The error text always says
// what happened, also on success.
SQLRETURN OdbcCancel(SQLHSTMT statement, TOdbcDiagnostics out);

}  // namespace Zorv::Ng::Database
