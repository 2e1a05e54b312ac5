/*
 * Runs a client's SQL on a connection's thread and hands rows, a row count or an error to the
 * client's callback. An attempt prepares the text, binds, executes, fetches where there are rows,
 * and frees the statement; a failing step's code then goes to HandleFailure, which chooses between
 * another attempt and a report. A cancel comes from another thread and meets the running query in
 * the statement handle, the cancel flag and cancelDone_. For that reason a statement is freed
 * through CloseStatement, which must be called without the framework lock.
 */
#include "framework/database/DbsV2Query.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/database/DatabaseStatus.h"
#include "framework/database/DbsV2Connection.h"
#include "framework/database/DbsV2Pool.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::DbsV2::ConnectionPool::Query::Private {

using Database::OdbcSucceeded;
using Database::TOdbcDiagnostics;

namespace {

// Room after a parameter's data: a terminator for any text (a wide one
// included), and the width of the widest fixed-size C type, so that a value
// given shorter than its type is read as zero-padded.
constexpr size_t kParameterPadding = 32;

// The end of a result is a normal outcome for a reader, so SQL_NO_DATA counts here, while
// OdbcSucceeded leaves it out.
bool FetchEnded(SQLRETURN code) { return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO || code == SQL_NO_DATA; }

// The bytes a fixed-size C type writes; 0 for a type whose width is the
// buffer length (texts, binary data) or that is not known.
uint32_t FixedSize(SQLSMALLINT cType) {
  // The widths are those the driver writes, whatever the compiler's types measure: SQL_C_LONG is 4
  // bytes even where long has 8. A date is three 16-bit fields, 6 bytes; a timestamp is six of
  // them and a 32-bit fraction, 16 bytes.
  switch (cType) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      return 1;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 2;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return 8;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
      return 6;
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_GUID:
      return 16;
    case SQL_C_NUMERIC:
      return sizeof(SQL_NUMERIC_STRUCT);
    default:
      return 0;
  }
}

}  // namespace

// For types with an implied size the client's lengths are overwritten, and CopyParameters then
// reads that many bytes from the client's data: 4 for SQL_INTEGER, whatever length was given.
// Other types keep the client's lengths. The C type changes only where the client left
// SQL_C_DEFAULT.
void NormaliseParameter(TParameterBinding& binding) {
  const auto sized = [&](uint32_t size) { binding.columnSize = binding.dataLength = size; };
  const auto defaultC = [&](SQLSMALLINT cType) {
    if (binding.cType == SQL_C_DEFAULT) binding.cType = cType;
  };
  switch (binding.sqlType) {
    case SQL_DECIMAL:
      // The order counts: both sizes become 12, then the data length is cut to the 8 bytes of a
      // double. With 12 the copy would read past the client's value.
      sized(12), binding.dataLength = 8, defaultC(SQL_C_DOUBLE);
      break;
    case SQL_DOUBLE:
      defaultC(SQL_C_DOUBLE);
      break;
    case SQL_INTEGER:
      sized(4), defaultC(SQL_C_LONG);
      break;
    case SQL_SMALLINT:
      sized(2), defaultC(SQL_C_SHORT);
      break;
    case SQL_FLOAT:
      defaultC(SQL_C_FLOAT);
      break;
    case SQL_VARCHAR:
      defaultC(SQL_C_CHAR);
      break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      sized(6);
      break;
    case SQL_TYPE_TIMESTAMP:
      sized(16);
      break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      defaultC(SQL_C_WCHAR);
      break;
    case SQL_BIGINT:
      sized(8), defaultC(SQL_C_SBIGINT);
      break;
    case SQL_BINARY:
      defaultC(SQL_C_BINARY);
      break;
    default:
      break;
  }
}

CQueryInstance::CQueryInstance(PoolPrivate::CDatabaseConnection& connection, const std::string& sql,
                               uintptr_t clientValue)
    : connection_(connection), sql_(sql), clientValue_(clientValue) {}

// A client may still pass the handle to CancelQuery after the query has ended, so the
// implementation has to know that it is gone.
CQueryInstance::~CQueryInstance() { PoolPrivate::CQueryImplementation::GetInstance().Forget(this); }

// The check follows the normalising, which may raise a length from 0: an SQL_INTEGER without data
// has length 4 by then and is refused, while an empty text without data passes as a buffer of
// zeros. After false, earlier parameters are already copied, so the query is not to be run.
bool CQueryInstance::CopyParameters(std::vector<TParameterBinding>& parameters) {
  for (TParameterBinding& given : parameters) {
    NormaliseParameter(given);
    if (given.dataLength != 0 && given.data == nullptr) {
      ZORV_TRACE("CQueryInstance::CopyParameters - parameter %u has %u bytes but no data", given.number,
                 given.dataLength);
      return false;
    }
    auto copy = std::make_unique<TPrivParameterBinding>();
    copy->number = given.number;
    copy->sqlType = given.sqlType;
    copy->cType = given.cType;
    copy->columnSize = given.columnSize;
    copy->decimalDigits = given.decimalDigits;
    // Other types are bound without a length, so the driver reads a text up to its first zero
    // byte; a zero inside the text would cut it short.
    if (given.sqlType == SQL_BINARY || given.cType == SQL_C_BINARY) copy->lengthOrIndicator = given.dataLength;
    copy->data.reset(new (std::nothrow) uint8_t[given.dataLength + kParameterPadding]());
    if (!copy->data) return false;
    if (given.dataLength != 0) std::memcpy(copy->data.get(), given.data, given.dataLength);
    // Each copy has its own allocation, so the addresses given to the driver do not move when the
    // vector grows.
    parameters_.push_back(std::move(copy));
  }
  return true;
}

// The token is the data address that BindParameters gave the driver, which belongs to one
// parameter.
bool CQueryInstance::FindParameterData(SQLPOINTER token, SQLPOINTER& data, SQLLEN& length) {
  for (const auto& binding : parameters_) {
    if (binding->data.get() != token) continue;
    data = binding->data.get();
    length = binding->lengthOrIndicator;
    return true;
  }
  return false;
}

SQLRETURN CQueryInstance::BindParameters(SQLHSTMT statement, TOdbcDiagnostics out) {
  for (const auto& binding : parameters_) {
    // Binary data may contain zero bytes, so its length goes along by address. The driver reads
    // data and length at execution, not now, so the copies have to stay in place until then.
    const bool binary = binding->sqlType == SQL_BINARY || binding->cType == SQL_C_BINARY;
    const SQLRETURN code =
        binary
            ? Database::OdbcBindParameter(statement, binding->number, SQL_PARAM_INPUT, binding->cType, binding->sqlType,
                                          0, 0, binding->data.get(), 0, &binding->lengthOrIndicator, out)
            : Database::OdbcBindParameter(statement, binding->number, SQL_PARAM_INPUT, binding->cType, binding->sqlType,
                                          binding->columnSize, binding->decimalDigits, binding->data.get(), 0, nullptr,
                                          out);
    if (code != SQL_SUCCESS) return code;
  }
  return SQL_SUCCESS;
}

SQLRETURN CQueryInstance::ExecuteStatement(SQLHSTMT statement, TOdbcDiagnostics out) {
  SQLRETURN code = Database::OdbcExecute(statement, out);
  while (code == SQL_NEED_DATA) code = Database::OdbcPutParameterData(statement, *this, out);
  return code;
}

SQLRETURN CQueryInstance::Prepare(SQLHSTMT& statement, TOdbcDiagnostics out) {
  statement = SQL_NULL_HSTMT;
  const SQLRETURN code = Database::OdbcPrepare(connection_.Odbc(), statement, sql_, out);
  CFrameworkLock lock;
  // Stored even after a failed prepare, so CloseStatement frees whatever handle was made. A cancel
  // before this point finds no statement; a reader then notices the flag in FetchRows before its
  // first fetch.
  statement_ = statement;
  return code;
}

void CQueryInstance::CloseStatement() {
  // Copied out so that the wait below happens without the lock. The cancel thread needs the lock
  // to read the handle and to set the event; waiting with it held would block both.
  SQLHSTMT statement;
  bool cancelling;
  {
    CFrameworkLock lock;
    // Taking the handle and reading the flag in one hold of the lock settles the race with Cancel:
    // an earlier cancel shows in the flag and is waited for, a later one finds no statement and
    // starts no thread. A second call finds no handle and returns.
    statement = std::exchange(statement_, static_cast<SQLHSTMT>(SQL_NULL_HSTMT));
    cancelling = cancelRequested_;
  }
  if (statement == SQL_NULL_HSTMT) return;
  // The cancel thread may still be inside SQLCancel on this statement.
  if (cancelling) cancelDone_.Wait();
  Database::OdbcFreeStatement(statement, {});
}

// Drops the callback at once and leaves the call to the database to a thread, so that the caller
// does not wait for it with the framework lock held. A second cancel changes nothing.
void CQueryInstance::Cancel() {
  if (cancelRequested_) return;
  cancelRequested_ = true;
  DropCallback();
  if (statement_ == SQL_NULL_HSTMT || !connection_.Pool().Environment().threads->StartThread(
                                          &CQueryInstance::CancelThread, this, "Cancel Query Connection[%p] Query[%p]",
                                          static_cast<void*>(&connection_), static_cast<void*>(this))) {
    // No thread will set the event, so it is set here; CloseStatement would otherwise see the flag
    // and wait for ever.
    cancelDone_.Set();
  }
}

void CQueryInstance::CancelThread(void* query) {
  auto* self = static_cast<CQueryInstance*>(query);
  SQLHSTMT statement;
  {
    CFrameworkLock lock;
    // Read anew, since the query may have closed its statement before this thread started. A
    // handle found here stays valid without the lock, because CloseStatement waits for the event
    // before it frees it.
    statement = self->statement_;
  }
  if (statement != SQL_NULL_HSTMT) Database::OdbcCancel(statement, {});
  // The last touch: the query may be freed once the lock is given up.
  CFrameworkLock lock;
  self->cancelDone_.Set();
}

// When a session is lost on both attempts, the first failure keeps its texts and returns with
// retry set, the work not released and nothing reported; the second releases the work and reports
// once. A cancelled query gets no second attempt.
void CQueryInstance::HandleFailure(SQLRETURN code, const std::string& errorText, const std::string& sqlState,
                                   uint32_t attempt, bool& retry) {
  PoolPrivate::TResultClass result{true, false, false};
  PoolPrivate::ClassifyResult(code, sqlState, result);
  retry = result.retry;
  if (!result.connected || result.lost) connection_.MarkBroken();
  if (retry && attempt == 1 && !cancelRequested_) {
    keptErrorText_ = errorText;
    keptSqlState_ = sqlState;
    return;
  }
  retry = false;
  connection_.ReleaseWork();
  // A second attempt that failed without a SQLSTATE says less than the first.
  const bool useKept = sqlState.empty() && !keptSqlState_.empty();
  const std::string& text = useKept ? keptErrorText_ : errorText;
  const std::string& state = useKept ? keptSqlState_ : sqlState;
  ReportError(text, state);
}

// After a cancel NotifyError reaches nobody, because the callback is gone, but the status report
// is still sent.
void CQueryInstance::ReportError(const std::string& errorText, const std::string& sqlState) {
  NotifyError(errorText, sqlState);
  if (reportErrors_) ReportStatus(errorText, sqlState);
}

void CQueryInstance::ReportStatus(const std::string& errorText, const std::string& sqlState) {
  const PoolPrivate::CConnectionPoolInstance& pool = connection_.Pool();
  std::vector<Database::TStatusField> fields = {{Database::kFieldDataSource, pool.Name(), true},
                                                {Database::kFieldQueryDataSource, pool.DataSource(), false}};
  if (!sqlState.empty()) fields.push_back({Database::kFieldSqlState, sqlState, false});
  fields.push_back({Database::kFieldErrorText, errorText, false});
  fields.push_back({Database::kFieldSqlText, sql_, false});
  Database::SendDatabaseStatus(Database::kStatusQueryFailed, Database::EStatusType::kUnattended, fields);
}

CReaderQuery::CReaderQuery(PoolPrivate::CDatabaseConnection& connection, const std::string& sql, uintptr_t clientValue,
                           IQueryReader* callback, uint32_t rowsPerFetch)
    : CQueryInstance(connection, sql, clientValue), callback_(callback), rowsPerFetch_(rowsPerFetch) {}

bool CReaderQuery::SetColumns(const std::vector<TColumnBinding>& columns) {
  for (const TColumnBinding& column : columns) {
    // The driver writes a fixed-size type at its full width even if the client gave a shorter
    // buffer length or none, so the larger counts. The sum below is made in 64 bits and cannot
    // wrap round and seem to fit.
    const uint64_t width = std::max<uint64_t>(column.bufferLength, FixedSize(column.cType));
    const bool valueFits = width != 0 && column.valueOffset + width <= column.rowSize;
    // The position counts in SQLLEN units from the row's start. With an 8-byte SQLLEN, position 6
    // covers bytes 48 to 55 and needs a row of (6 + 1) * 8 = 56 bytes.
    const bool indicatorFits =
        !column.hasIndicator || (uint64_t{column.indicatorPosition} + 1) * sizeof(SQLLEN) <= column.rowSize;
    if (!valueFits || !indicatorFits) {
      ZORV_TRACE("CReaderQuery::SetColumns - column %u lies outside its row of %u bytes", column.columnNumber,
                 column.rowSize);
      return false;
    }
  }
  columns_ = columns;
  return true;
}

void CReaderQuery::NotifyError(const std::string& errorText, const std::string& sqlState) {
  if (callback_) callback_->OnQueryError(this, clientValue_, errorText, sqlState);
}

SQLRETURN CReaderQuery::BindColumns(SQLHSTMT statement, uint8_t* rows, TOdbcDiagnostics out) {
  // The addresses are those of the first row; the driver reaches later rows by adding the row size
  // set with OdbcSetRowArray.
  for (const TColumnBinding& column : columns_) {
    auto* indicator =
        column.hasIndicator ? reinterpret_cast<SQLLEN*>(rows + column.indicatorPosition * sizeof(SQLLEN)) : nullptr;
    const SQLRETURN code = Database::OdbcBindColumn(statement, column.columnNumber, column.cType,
                                                    rows + column.valueOffset, column.bufferLength, indicator, out);
    if (code != SQL_SUCCESS) return code;
  }
  return SQL_SUCCESS;
}

SQLRETURN CReaderQuery::FetchRows(SQLHSTMT statement, const uint8_t* rows, TOdbcDiagnostics out) {
  SQLRETURN code = SQL_SUCCESS;
  for (bool last = false; !last;) {
    {
      CFrameworkLock lock;
      // Leaves with the code of the last good fetch, or SQL_SUCCESS before the first, so Execute
      // takes this for a normal end and reports nothing.
      if (CancelRequested()) break;
    }
    // A driver need not touch the counter when nothing is left.
    connection_.RowsFetched() = 0;
    code = Database::OdbcFetchNext(statement, out);
    if (!FetchEnded(code)) break;
    const auto fetched = static_cast<uint32_t>(connection_.RowsFetched());
    // With 100 rows a fetch, 250 rows end at the block of 50. For 200 rows the second block is
    // full, so a third fetch finds nothing and the client gets a last call with 0 rows.
    last = code == SQL_NO_DATA || fetched < rowsPerFetch_;
    // Comes before the lock is taken, because CloseStatement takes it itself and may wait for the
    // cancel thread.
    if (last) CloseStatement();
    CFrameworkLock lock;
    if (last) connection_.ReleaseWork();
    // The next fetch overwrites the same buffer, so the client has to take what it needs during
    // the call.
    if (callback_) callback_->OnQueryRows(this, clientValue_, rows, fetched, last);
  }
  return code;
}

void CReaderQuery::Execute(uint32_t attempt, bool& retry) {
  retry = false;
  const uint32_t rowSize = columns_.empty() ? 0 : columns_.front().rowSize;
  // The driver steps through the block by a single row size, so columns laid out for different
  // rows cannot share it. SetColumns checked each column against its own row size; this makes
  // those checks hold for the common buffer.
  if (std::any_of(columns_.begin(), columns_.end(), [&](const TColumnBinding& c) { return c.rowSize != rowSize; })) {
    static const std::string kMixedRows = "Not all columns are bound to the same structure. This is not allowed.";
    CFrameworkLock lock;
    connection_.ReleaseWork();
    ReportError(kMixedRows, {});
    return;
  }
  std::unique_ptr<uint8_t[]> rows;
  // Room for one block: 100 rows of 56 bytes take 5600. A failed allocation becomes SQL_ERROR
  // below and takes the same path as a database error.
  if (rowSize != 0) rows.reset(new (std::nothrow) uint8_t[size_t{rowSize} * rowsPerFetch_]());
  connection_.RowsFetched() = 0;

  std::string errorText, sqlState;
  const TOdbcDiagnostics out{&errorText, &sqlState, nullptr};
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLRETURN code = rowSize != 0 && !rows ? SQL_ERROR : Prepare(statement, out);
  if (OdbcSucceeded(code)) code = BindParameters(statement, out);
  if (OdbcSucceeded(code)) code = BindColumns(statement, rows.get(), out);
  if (OdbcSucceeded(code)) {
    code = Database::OdbcSetRowArray(statement, rowsPerFetch_, rowSize, &connection_.RowsFetched(), out);
  }
  if (OdbcSucceeded(code)) code = ExecuteStatement(statement, out);
  if (OdbcSucceeded(code)) code = FetchRows(statement, rows.get(), out);
  // Has no effect if FetchRows closed the statement at the last block. It has to precede the
  // release of the buffer, whose addresses are still bound to the statement.
  CloseStatement();
  rows.reset();
  if (FetchEnded(code)) return;
  CFrameworkLock lock;
  HandleFailure(code, errorText, sqlState, attempt, retry);
}

CNonQuery::CNonQuery(PoolPrivate::CDatabaseConnection& connection, const std::string& sql, uintptr_t clientValue,
                     INonQueryCallback* callback)
    : CQueryInstance(connection, sql, clientValue), callback_(callback) {}

void CNonQuery::NotifyError(const std::string& errorText, const std::string& sqlState) {
  if (callback_) callback_->OnQueryError(this, clientValue_, errorText, sqlState);
}

void CNonQuery::Execute(uint32_t attempt, bool& retry) {
  retry = false;
  std::string errorText, sqlState;
  const TOdbcDiagnostics out{&errorText, &sqlState, nullptr};
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLRETURN code = Prepare(statement, out);
  if (OdbcSucceeded(code)) code = BindParameters(statement, out);
  if (OdbcSucceeded(code)) code = ExecuteStatement(statement, out);
  SQLLEN rows = 0;
  if (OdbcSucceeded(code)) {
    code = Database::OdbcRowCount(statement, rows, out);
  } else if (code == SQL_NO_DATA) {
    // A searched UPDATE or DELETE that matched no row.
    code = SQL_SUCCESS;
  }
  CloseStatement();
  CFrameworkLock lock;
  if (OdbcSucceeded(code)) {
    connection_.ReleaseWork();
    // A driver that does not know the count answers -1, which the client gets as 0.
    if (callback_) callback_->OnQueryDone(this, clientValue_, static_cast<uint32_t>(std::max<SQLLEN>(rows, 0)));
    return;
  }
  HandleFailure(code, errorText, sqlState, attempt, retry);
}

}  // namespace Zorv::Ng::DbsV2::ConnectionPool::Query::Private
