// The queries of database v2 (DbsV2.h): a reader query fetches rows in
// blocks into a row buffer laid out as the client's columns say; a
// non-query reports how many rows it changed. Each runs on its
// connection's thread as one work item and is destroyed with it.
//
// A query copies its parameters when it is created, so the client's data
// may go at once. A cancel stops the fetching and cancels what runs on the
// database from a thread of its own ("Cancel Query ..."); the statement is
// freed only after that thread is done with it.
//
// Guarded by the framework lock: the callback, the cancel and report flags
// and the statement handle. The thread of the connection owns the rest
// while it runs the query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/database/DbsV2.h"
#include "framework/database/Odbc.h"
#include "platform/Event.h"

namespace Zorv::Ng::DbsV2::ConnectionPool {

namespace Private {
class CDatabaseConnection;
}

namespace Query::Private {

// The query's own copy of one parameter.
struct TPrivParameterBinding {
  uint32_t number = 0;
  SQLSMALLINT sqlType = 0;
  SQLSMALLINT cType = SQL_C_DEFAULT;
  // The data length, handed to the driver for binary data.
  SQLLEN lengthOrIndicator = 0;
  SQLSMALLINT decimalDigits = 0;
  uint32_t columnSize = 0;
  // The data, with zero bytes after it: a text without its own terminator
  // still ends, and a fixed-size value shorter than its type is padded.
  std::unique_ptr<uint8_t[]> data;
};

// Fills in the column size, data length and C type that an SQL type
// implies (the client's record is changed).
void NormaliseParameter(TParameterBinding& binding);

class CQueryInstance : private Database::IOdbcParameterData {
 public:
  CQueryInstance(PoolPrivate::CDatabaseConnection& connection, const std::string& sql, uintptr_t clientValue);
  virtual ~CQueryInstance();
  CQueryInstance(const CQueryInstance&) = delete;
  CQueryInstance& operator=(const CQueryInstance&) = delete;

  // Copies the parameters (normalising the client's records); false for a
  // binding that cannot be used.
  bool CopyParameters(std::vector<TParameterBinding>& parameters);

  // Runs the query on the connection's thread. `retry` asks for another
  // attempt.
  virtual void Execute(uint32_t attempt, bool& retry) = 0;
  // No callback follows.
  virtual void DropCallback() = 0;

  // With the framework lock held.
  void Cancel();
  void SetReportErrors(bool report) { reportErrors_ = report; }

 protected:
  // Binds every parameter in order; stops at the first failure.
  SQLRETURN BindParameters(SQLHSTMT statement, Database::TOdbcDiagnostics out);
  // SQLExecute, then the data at execution while the driver asks for it.
  SQLRETURN ExecuteStatement(SQLHSTMT statement, Database::TOdbcDiagnostics out);
  // Prepares the text on a new statement, which a cancel can then reach.
  SQLRETURN Prepare(SQLHSTMT& statement, Database::TOdbcDiagnostics out);
  // Frees the statement (once the cancel thread is done with it).
  void CloseStatement();
  bool CancelRequested() const { return cancelRequested_; }
  // A failed attempt: marks the connection broken when it looks lost, asks
  // for one more attempt when the failure allows it, else reports the error.
  // With the framework lock held.
  void HandleFailure(SQLRETURN code, const std::string& errorText, const std::string& sqlState, uint32_t attempt,
                     bool& retry);
  // The client's error callback, with the framework lock held.
  virtual void NotifyError(const std::string& errorText, const std::string& sqlState) = 0;
  // The client's error callback, and the local agent's report unless
  // turned off; with the framework lock held.
  void ReportError(const std::string& errorText, const std::string& sqlState);
  void ReportStatus(const std::string& errorText, const std::string& sqlState);

  PoolPrivate::CDatabaseConnection& connection_;
  const std::string sql_;
  const uintptr_t clientValue_;

 private:
  static void CancelThread(void* query);
  bool FindParameterData(SQLPOINTER token, SQLPOINTER& data, SQLLEN& length) override;

  bool cancelRequested_ = false;
  bool reportErrors_ = true;
  std::string keptErrorText_;
  std::string keptSqlState_;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
  Platform::CEvent cancelDone_{Platform::CEvent::EReset::Auto};
  // In the order given. The driver names a parameter that needs its data
  // at execution by the address of its data: a query has a handful of
  // parameters, found by a walk over this list (a table of its own would
  // cost every query more than any lookup saves).
  std::vector<std::unique_ptr<TPrivParameterBinding>> parameters_;
};

class CReaderQuery final : public CQueryInstance {
 public:
  CReaderQuery(PoolPrivate::CDatabaseConnection& connection, const std::string& sql, uintptr_t clientValue,
               IQueryReader* callback, uint32_t rowsPerFetch);

  // Copies the column bindings; false when one would write outside the
  // row it names.
  bool SetColumns(const std::vector<TColumnBinding>& columns);

  void Execute(uint32_t attempt, bool& retry) override;
  void DropCallback() override { callback_ = nullptr; }

 private:
  void NotifyError(const std::string& errorText, const std::string& sqlState) override;
  SQLRETURN BindColumns(SQLHSTMT statement, uint8_t* rows, Database::TOdbcDiagnostics out);
  // Fetches block by block until the last one; answers the last code.
  SQLRETURN FetchRows(SQLHSTMT statement, const uint8_t* rows, Database::TOdbcDiagnostics out);

  IQueryReader* callback_;
  const uint32_t rowsPerFetch_;
  std::vector<TColumnBinding> columns_;
};

class CNonQuery final : public CQueryInstance {
 public:
  CNonQuery(PoolPrivate::CDatabaseConnection& connection, const std::string& sql, uintptr_t clientValue,
            INonQueryCallback* callback);

  void Execute(uint32_t attempt, bool& retry) override;
  void DropCallback() override { callback_ = nullptr; }

 private:
  void NotifyError(const std::string& errorText, const std::string& sqlState) override;

  INonQueryCallback* callback_;
};

}  // namespace Query::Private
}  // namespace Zorv::Ng::DbsV2::ConnectionPool
