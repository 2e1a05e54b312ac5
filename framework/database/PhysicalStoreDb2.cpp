/*
 * Keeps configuration values in a database table by means of a state machine driven by
 * asynchronous results. A request sets the state and starts a database call under a fresh cookie.
 * OnDbsResult turns the answer to that call into an event, and Dispatch uses the current state to
 * choose the next call or to complete the request. Writes and removals pass through a queue that
 * moves only while the store is ready and idle, and each completion tries the queue again. The
 * state, the request in progress, the queue and the bound buffers are shared by all these steps,
 * so they are touched only under the framework lock.
 */
#include "framework/database/PhysicalStoreDb2.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::Configuration {

namespace {

using Database::Dbs::kNoDbs;

constexpr const char* kCancelling = "Cancelling connection...";
constexpr const char* kPreparingFailed = "Error preparing statement";
// Not an error text: ProcessBlock stores it as the value of a row whose DATATYPE is null or
// neither 1 nor 2.
constexpr const char* kUnknownDatatype = "Unknown datatype";
constexpr const char* kNotOpen = "The database connection is not open";
constexpr const char* kBusy = "The database store was busy with another request";
constexpr const char* kNoConnection = "The database service opened no connection";
constexpr const char* kInvalidSchema = "The schema name is not a plain SQL identifier";

// The longest name the databases behind the store take.
constexpr size_t kMaxIdentifier = 128;

// These numbers are written to the DATATYPE column and compared with it on load, so they must keep
// matching the rows already in the table.
constexpr SQLSMALLINT kDataTypeInt = 1;
constexpr SQLSMALLINT kDataTypeString = 2;

// Explicit ranges instead of the C library's character classes: the answer does not depend on the
// locale, and bytes above 127 are never letters.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A fetched text: its length from the indicator, within the buffer.
std::string FetchedText(const char* buffer, size_t size, SQLLEN indicator) {
  if (indicator == SQL_NULL_DATA) return {};
  // The indicator's length is preferred because it keeps a zero byte inside the text. A length
  // that does not fit, such as 101 for a buffer of 101 bytes, or a negative one falls through to
  // the search for the terminator, which stays within the buffer.
  if (indicator >= 0 && static_cast<size_t>(indicator) < size) return std::string(buffer, static_cast<size_t>(indicator));
  return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

bool IsSqlIdentifier(const std::string& name) {
  // The test for an empty name must come first, since the next line reads the first character.
  // "APP_1" passes; "1APP", "APP.X" and a name of 129 letters do not.
  if (name.empty() || name.size() > kMaxIdentifier) return false;
  if (!IsAsciiLetter(name[0]) && name[0] != '_') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; });
}

const char* CPhysicalStoreDb2::StateName(uint32_t state) {
  // Indexed by the numeric value of EState, so a new state needs its name at the same position.
  // State 8 gives "HandleWaitRollbackCommit", and 11 is past the end and gives "unknown".
  static constexpr const char* kNames[] = {"Closed",    "HandleOpenDbsWaitResult", "HandleOpeningDbs",
                                           "Ready",     "HandleSelectExecute",     "HandleInsertExecute",
                                           "HandleUpdateExecute", "HandleDeleteExecute", "HandleWaitRollbackCommit",
                                           "HandleRollback",      "HandleCommit"};
  return state < std::size(kNames) ? kNames[state] : "unknown";
}

CPhysicalStoreDb2::CPhysicalStoreDb2(Database::Dbs::CDbs* dbs, CConfigurationStore* store)
    : dbs_(dbs ? *dbs : Database::Dbs::CDbs::GetInstance()), store_(store ? *store : CConfigurationStore::GetInstance()) {}

// Closes the connection without going through Finish, so requests still queued are dropped without
// a report.
CPhysicalStoreDb2::~CPhysicalStoreDb2() {
  CFrameworkLock lock;
  if (connection_ != kNoDbs) dbs_.CloseDbs(connection_);
}

// The data source, user and password take effect at the next Open. The schema is read whenever a
// statement is built, so a change applies to the next statement even on an open connection; that
// is why the statement builders check it again.
void CPhysicalStoreDb2::SetConnectionParameters(const std::string& dataSource, const std::string& userName,
                                                const std::string& password, const std::string& schema) {
  CFrameworkLock lock;
  dataSource_ = dataSource;
  userName_ = userName;
  password_ = password;
  schema_ = schema;
}

uint32_t CPhysicalStoreDb2::GetState() const {
  CFrameworkLock lock;
  return state_;
}

std::vector<uint32_t> CPhysicalStoreDb2::GetLoadBlocks() const {
  CFrameworkLock lock;
  return loadBlocks_;
}

// ---- the requests ----

uint32_t CPhysicalStoreDb2::LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) {
  return Request(eEventLoad, sink, context);
}

uint32_t CPhysicalStoreDb2::ReloadConfiguration(IPhysicalStore* sink, TRequestContext* context) {
  return Request(eEventReload, sink, context);
}

uint32_t CPhysicalStoreDb2::CommitWrites(IPhysicalStore* sink, TRequestContext* context) {
  return Request(eEventCommit, sink, context);
}

uint32_t CPhysicalStoreDb2::RollbackWrites(IPhysicalStore* sink, TRequestContext* context) {
  return Request(eEventRollback, sink, context);
}

// Unlike the requests that go through Request, a write that arrives while another request runs is
// no conflict: it waits its turn, and on a closed connection it waits for the next opening. When
// the store is idle the write starts here, and if it is refused or cannot be prepared the sink is
// called before kPending is returned.
uint32_t CPhysicalStoreDb2::WriteValue(const std::string& keyPath, const std::string& valueName,
                                       const CConfigurationValue& value, IPhysicalStore* sink,
                                       TRequestContext* context, bool lastOne) {
  CFrameworkLock lock;
  queue_.push_back({{context, sink, lastOne}, false, keyPath, valueName, value});
  ProcessQueue();
  return kPending;
}

// Shares the queue with the writes, so a removal and a write of the same value run in the order
// they were asked for. The value is left empty, as neither Refusal nor the DELETE looks at it.
uint32_t CPhysicalStoreDb2::RemoveValue(const std::string& keyPath, const std::string& valueName,
                                        IPhysicalStore* sink, TRequestContext* context, bool lastOne) {
  CFrameworkLock lock;
  queue_.push_back({{context, sink, lastOne}, true, keyPath, valueName, {}});
  ProcessQueue();
  return kPending;
}

// Admits a request by state. Closed takes a load or a reload, ready takes all four requests, and
// waiting for the commit takes only a commit or rollback. Anything else is an intrusion that
// closes the connection: a load while an INSERT runs fails the INSERT, the load and all queued
// writes.
uint32_t CPhysicalStoreDb2::Request(EEvent event, IPhysicalStore* sink, TRequestContext* context) {
  CFrameworkLock lock;
  const SRequester requester{context, sink, false};
  const bool endsBatch = event == eEventCommit || event == eEventRollback;
  if (state_ == eClosed) {
    if (endsBatch) {
      // Nothing was written on a closed connection: said at once, and the
      // writes queued meanwhile stay for the next opening.
      Report(requester, false, kNotOpen);
      return kPending;
    }
  } else if (state_ == eWaitingForCommit ? !endsBatch : state_ != eReady) {
    // The request in progress, this one and the queue all fail, and the
    // connection goes: the state of the table is no longer known.
    ZORV_TRACE("CPhysicalStoreDb2::Request - event %u in state %s", static_cast<unsigned>(event), StateName(state_));
    Finish(false, kCancelling, &requester);
    return kPending;
  }
  // Set before Begin, which may complete the request at once (a reload on an open connection, an
  // invalid schema); Finish reports whatever stands in current_.
  current_ = requester;
  Begin(event);
  return kPending;
}

void CPhysicalStoreDb2::Begin(EEvent event) {
  switch (event) {
    case eEventLoad:
    case eEventReload:
      if (state_ == eReady) {
        // Already open: a load reads the table again, a reload has nothing to do.
        if (event == eEventLoad) {
          StartSelect();
        } else {
          Complete(true, {});
        }
        return;
      }
      // Reached only from the closed state. Checking here avoids opening a connection on which
      // every statement would be refused.
      if (!IsSqlIdentifier(schema_)) {
        Complete(false, kInvalidSchema);
        return;
      }
      // The state records why the connection is being opened: Dispatch goes on to the SELECT for a
      // load and completes at once for a reload.
      state_ = event == eEventLoad ? eOpeningForLoad : eOpeningForWrites;
      Open();
      return;
    case eEventCommit:
      state_ = eCommitting;
      dbs_.Commit(NextCookie(), connection_);
      return;
    case eEventRollback:
      state_ = eRollingBack;
      dbs_.Rollback(NextCookie(), connection_);
      return;
    default:
      return;
  }
}

void CPhysicalStoreDb2::Open() {
  // Cleared first, so that the test after the call can tell whether the service supplied a
  // connection.
  connection_ = kNoDbs;
  dbs_.OpenDbs(NextCookie(), connection_, dataSource_, userName_, password_, this, Database::Dbs::kNoTimeout);
  // A service that is stopping, or out of threads, answers nothing.
  if (connection_ == kNoDbs) Complete(false, kNoConnection);
}

// ---- the database's results ----

void CPhysicalStoreDb2::OnDbsResult(uintptr_t cookie, uint32_t kind, SQLRETURN code, std::string, std::string errorText,
                                    int32_t) {
  CFrameworkLock lock;
  // Only the request in progress counts: a result of a connection closed
  // since, or one the store no longer waits for, is dropped.
  if (cookie == 0 || cookie != expectedCookie_) return;
  EEvent event;
  // The kind is tested before the code, so a timeout is an event of its own whatever code comes
  // with it. That matters for an INSERT, where an error leads to an UPDATE but a timeout fails the
  // request.
  if (kind == Database::Dbs::kTimeout) {
    event = eEventTimeout;
  } else if (code == SQL_SUCCESS) {
    event = eEventSuccess;
  } else if (code == SQL_NO_DATA) {
    event = eEventNoData;
  } else if (code == SQL_ERROR || code == SQL_SUCCESS_WITH_INFO) {
    // Success with information (a value cut to its buffer) counts as an error.
    event = eEventError;
  } else {
    return;
  }
  // Must come before Dispatch, which may start the next database call and so set a new expected
  // cookie. Clearing it afterwards would make the store drop that call's result.
  expectedCookie_ = 0;
  Dispatch(event, errorText);
}

// Advances the request in progress by one step. Each branch either starts another database call
// under the same current_, or sets the state and calls Complete. On success the new state must be
// set before Complete, because Finish runs the queue according to it.
void CPhysicalStoreDb2::Dispatch(EEvent event, const std::string& errorText) {
  const bool lastOne = current_ && current_->lastOne;
  // After the last write of a batch the state is eWaitingForCommit, in which ProcessQueue does
  // nothing, so writes of the next batch stay queued until the commit or rollback is answered.
  const uint32_t afterWrite = lastOne ? eWaitingForCommit : eReady;
  switch (state_) {
    case eOpeningForLoad:
      if (event == eEventSuccess) {
        StartSelect();
      } else {
        Complete(false, errorText);
      }
      return;
    case eOpeningForWrites:
      if (event == eEventSuccess) state_ = eReady;
      Complete(event == eEventSuccess, errorText);
      return;
    case eSelecting:
      if (event == eEventSuccess) {
        // The block is copied out before the next fetch, which fills the same row buffer again.
        // The answer to the SELECT itself also arrives here; if it brought no rows, the count is
        // zero and only the fetch follows.
        ProcessBlock();
        dbs_.FetchNext(NextCookie(), connection_, Database::Dbs::kNoTimeout);
      } else if (event == eEventNoData) {
        state_ = eReady;
        ZORV_TRACE("CPhysicalStoreDb2::Dispatch - loaded %zu blocks from %s", loadBlocks_.size(), Table().c_str());
        Complete(true, errorText);
      } else {
        Complete(false, errorText);
      }
      return;
    case eInserting:
      if (event == eEventSuccess) {
        state_ = afterWrite;
        Complete(true, errorText);
      } else if (event == eEventError) {
        // The row exists (or the INSERT failed otherwise, and so will this).
        state_ = eUpdating;
        // The UPDATE binds the same parameters_ that the INSERT used, in its own order. current_
        // is kept, so the requester hears one outcome for both statements.
        if (!ExecuteStatement(eStatementUpdate)) Complete(false, kPreparingFailed);
      } else {
        Complete(false, errorText);
      }
      return;
    case eUpdating:
      // No data counts as a failure here, unlike for a removal: neither the INSERT nor the UPDATE
      // has then stored the value.
      if (event == eEventSuccess) state_ = afterWrite;
      Complete(event == eEventSuccess, errorText);
      return;
    case eDeleting:
      // No row matched: nothing to remove, which is what was asked.
      if (event == eEventSuccess || event == eEventNoData) {
        state_ = afterWrite;
        Complete(true, errorText);
      } else {
        Complete(false, errorText);
      }
      return;
    case eRollingBack:
    case eCommitting:
      // Holds only if the call succeeded; on a failure Finish closes the connection and replaces
      // this state with eClosed.
      state_ = eReady;
      Complete(event == eEventSuccess, errorText);
      return;
    default:
      // Closed, ready or waiting: no database request is outstanding.
      return;
  }
}

// ---- the statements ----

void CPhysicalStoreDb2::StartSelect() {
  // About 8 MB: allocated when the first load on a connection needs it.
  if (!load_) load_ = std::make_shared<SLoadBuffers>();
  // The buffer may be left from an earlier load on this connection, and an old count would make
  // ProcessBlock read old rows again.
  load_->rowsFetched = 0;
  loadBlocks_.clear();
  std::string error, sqlState;
  // Only the first row is bound. SetRowArray gives the size of a row as the stride, so the key of
  // row 2 lands at the address of this key plus 2 * sizeof(SConfigRow).
  SConfigRow& row = load_->rows[0];
  const auto bind = [&](SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN size, SQLLEN* indicator) {
    return dbs_.BindColumn(connection_, column, cType, target, size, indicator, &error, &sqlState) == SQL_SUCCESS;
  };
  // The chain stops at the first step that fails, so error and sqlState describe that step. If the
  // schema is refused, both stay empty in the trace.
  const bool prepared =
      IsSqlIdentifier(schema_) &&
      dbs_.Prepare(connection_, "SELECT KEY,VALUE,DATATYPE,INTEGER,STRING,ENCRYPTED FROM " + Table(), &error,
                   &sqlState) == SQL_SUCCESS &&
      bind(1, SQL_C_CHAR, row.key, sizeof row.key, &row.keyIndicator) &&
      bind(2, SQL_C_CHAR, row.valueName, sizeof row.valueName, &row.valueNameIndicator) &&
      bind(3, SQL_C_SSHORT, &row.dataType, 0, &row.dataTypeIndicator) &&
      bind(4, SQL_C_SLONG, &row.integer, 0, &row.integerIndicator) &&
      bind(5, SQL_C_CHAR, row.text, sizeof row.text, &row.textIndicator) &&
      bind(6, SQL_C_SSHORT, &row.encrypted, 0, &row.encryptedIndicator) &&
      dbs_.SetRowArray(connection_, kRowsPerBlock, sizeof(SConfigRow), &load_->rowsFetched, &error, &sqlState,
                       nullptr) == SQL_SUCCESS &&
      dbs_.HoldBuffers(connection_, load_);
  if (!prepared) {
    ZORV_TRACE("CPhysicalStoreDb2::StartSelect - %s {%s}", error.c_str(), sqlState.c_str());
    // The requester gets a fixed text; the driver's own message goes only to the trace.
    Complete(false, kPreparingFailed);
    return;
  }
  // Set before the call, because the result is interpreted by the state.
  state_ = eSelecting;
  dbs_.ExecutePrepared(NextCookie(), connection_);
}

// Puts the fetched rows into the configuration store block by block. If a later fetch fails, the
// values of the earlier blocks stay there, although the load is reported as failed.
void CPhysicalStoreDb2::ProcessBlock() {
  // Limited to the size of the array, so the loop stays inside the buffer whatever count was
  // reported.
  const auto count = static_cast<uint32_t>(std::min<SQLULEN>(load_->rowsFetched, kRowsPerBlock));
  if (count == 0) return;
  // A table of 12000 rows read in full blocks leaves 5000, 5000 and 2000 here. Rows skipped below
  // for a null key or name are counted too.
  loadBlocks_.push_back(count);
  for (uint32_t i = 0; i < count; ++i) {
    const SConfigRow& row = load_->rows[i];
    if (row.keyIndicator == SQL_NULL_DATA || row.valueNameIndicator == SQL_NULL_DATA) continue;
    CConfigurationValue value;
    // When the indicator says null, the column's own field is not set for this row and may hold an
    // older value, so the indicator is checked before the field is used.
    const SQLSMALLINT dataType = row.dataTypeIndicator == SQL_NULL_DATA ? 0 : row.dataType;
    if (dataType == kDataTypeInt) {
      value.SetInt(row.integerIndicator == SQL_NULL_DATA ? 0 : row.integer);
    } else if (dataType == kDataTypeString) {
      value.SetString(FetchedText(row.text, sizeof row.text, row.textIndicator));
      value.SetEncrypted(row.encryptedIndicator != SQL_NULL_DATA && row.encrypted == 1);
    } else {
      value.SetString(kUnknownDatatype);
    }
    store_.SetValue(FetchedText(row.key, sizeof row.key, row.keyIndicator),
                    FetchedText(row.valueName, sizeof row.valueName, row.valueNameIndicator), value);
  }
}

// Prepares, binds and starts one statement. The caller must have set state_, current_ and
// parameters_. True means only that the statement was started, its outcome arriving through
// OnDbsResult; on false nothing has been reported, and the caller must call Complete.
bool CPhysicalStoreDb2::ExecuteStatement(EStatement statement) {
  if (!IsSqlIdentifier(schema_)) return false;
  std::string sql;
  switch (statement) {
    case eStatementInsert:
      sql = "INSERT INTO " + Table() + "(KEY,VALUE,DATATYPE,INTEGER,STRING,ENCRYPTED) VALUES (?,?,?,?,?,?)";
      break;
    case eStatementUpdate:
      // The markers stand in a different order from the INSERT's, so the binding calls below must
      // follow this text.
      sql = "UPDATE " + Table() + " SET INTEGER = ?, STRING = ?, DATATYPE = ?, ENCRYPTED = ? WHERE KEY = ? and VALUE = ?";
      break;
    case eStatementDelete:
      sql = "DELETE FROM " + Table() + " WHERE KEY = ? and VALUE = ?";
      break;
  }
  std::string error, sqlState;
  if (dbs_.Prepare(connection_, sql, &error, &sqlState) != SQL_SUCCESS) {
    ZORV_TRACE("CPhysicalStoreDb2::ExecuteStatement - %s {%s}", error.c_str(), sqlState.c_str());
    return false;
  }
  // Binding passes addresses that are read when the statement executes, after this method may have
  // returned. The values and their lengths therefore live in the shared parameters and not in
  // local variables.
  SParameters& p = *parameters_;
  // Raised before each use, so the first marker is number 1, as ODBC counts them.
  SQLUSMALLINT number = 0;
  // Once a binding fails the later ones are skipped, which keeps the first error for the trace.
  bool bound = true;
  // The width is that of the column, the length that of the value: the key path "abc" is bound
  // with width 500 and length 3. An empty text has length 0 and is written as an empty string, not
  // as null.
  const auto text = [&](std::string& value, SQLLEN& length, size_t width) {
    length = static_cast<SQLLEN>(value.size());
    bound = bound && dbs_.BindParameter(connection_, ++number, SQL_C_CHAR, SQL_VARCHAR, width, 0, value.data(),
                                        length, &length, &error, &sqlState) == SQL_SUCCESS;
  };
  // No indicator is passed, which in ODBC means that the value is not null.
  const auto smallInt = [&](SQLSMALLINT& value) {
    bound = bound && dbs_.BindParameter(connection_, ++number, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &value, 0, nullptr,
                                        &error, &sqlState) == SQL_SUCCESS;
  };
  const auto integer = [&](SQLINTEGER& value) {
    bound = bound && dbs_.BindParameter(connection_, ++number, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr,
                                        &error, &sqlState) == SQL_SUCCESS;
  };
  switch (statement) {
    case eStatementInsert:
      text(p.keyPath, p.keyPathLength, kMaxKeyPath);
      text(p.valueName, p.valueNameLength, kMaxValueName);
      smallInt(p.dataType);
      integer(p.integer);
      text(p.text, p.textLength, kMaxText);
      smallInt(p.encrypted);
      break;
    case eStatementUpdate:
      integer(p.integer);
      text(p.text, p.textLength, kMaxText);
      smallInt(p.dataType);
      smallInt(p.encrypted);
      text(p.keyPath, p.keyPathLength, kMaxKeyPath);
      text(p.valueName, p.valueNameLength, kMaxValueName);
      break;
    case eStatementDelete:
      text(p.keyPath, p.keyPathLength, kMaxKeyPath);
      text(p.valueName, p.valueNameLength, kMaxValueName);
      break;
  }
  if (!bound || !dbs_.HoldBuffers(connection_, parameters_)) {
    ZORV_TRACE("CPhysicalStoreDb2::ExecuteStatement - %s {%s}", error.c_str(), sqlState.c_str());
    return false;
  }
  dbs_.ExecutePrepared(NextCookie(), connection_);
  return true;
}

std::string CPhysicalStoreDb2::Refusal(const SRequest& request) const {
  if (request.remove) return {};
  const CConfigurationValue& value = request.value;
  // Checked because ProcessQueue treats whatever is not a string as a number.
  if (value.GetType() != CConfigurationValue::kTypeInt && value.GetType() != CConfigurationValue::kTypeString)
    return "The value has no type";
  // The load reads no more than this; a longer one would fail every load.
  if (request.keyPath.size() > kMaxKeyPath) return "The key path is longer than 500 bytes";
  if (request.valueName.size() > kMaxValueName) return "The value name is longer than 100 bytes";
  // Sizes are in bytes, not characters: 1024 bytes pass and 1025 are refused, and a letter that
  // takes two bytes in UTF-8 counts twice.
  if (value.GetType() == CConfigurationValue::kTypeString && value.GetString().size() > kMaxText)
    return "The text is longer than 1024 bytes";
  return {};
}

// Starts at most one statement and returns; the loop only passes over refused writes. Its
// conditions are tested again after each refusal, because the sink may have made a request of its
// own while it was told.
void CPhysicalStoreDb2::ProcessQueue() {
  while (state_ == eReady && !current_ && !queue_.empty()) {
    SRequest request = std::move(queue_.front());
    // Taken off the queue before any report, so a sink that queues more work and re-enters this
    // method does not meet the same request again.
    queue_.pop_front();
    const std::string refusal = Refusal(request);
    if (!refusal.empty()) {
      // Refused alone, before it reaches the table; the batch goes on.
      state_ = request.requester.lastOne ? eWaitingForCommit : eReady;
      // The state is already settled here. A refused write that carries the last-one flag still
      // ends its batch, so the sink may call CommitWrites from this report, and the loop stops at
      // the waiting state.
      Report(request.requester, false, refusal);
      continue;
    }
    current_ = request.requester;
    parameters_ = std::make_shared<SParameters>();
    SParameters& p = *parameters_;
    const CConfigurationValue& value = request.value;
    const bool isText = value.GetType() == CConfigurationValue::kTypeString;
    p.keyPath = std::move(request.keyPath);
    p.valueName = std::move(request.valueName);
    // The number 7 is written as DATATYPE 1, INTEGER 7, an empty STRING and ENCRYPTED 0. A removal
    // fills these fields too, but the DELETE binds only the key path and the name.
    p.dataType = isText ? kDataTypeString : kDataTypeInt;
    p.integer = isText ? 0 : value.GetInt();
    p.text = isText ? value.GetString() : std::string();
    p.encrypted = isText && value.IsEncrypted() ? 1 : 0;
    state_ = request.remove ? eDeleting : eInserting;
    if (!ExecuteStatement(request.remove ? eStatementDelete : eStatementInsert)) Complete(false, kPreparingFailed);
    return;
  }
}

// ---- completions ----

void CPhysicalStoreDb2::Complete(bool success, const std::string& text) { Finish(success, text, nullptr); }

// Ends the request in progress. On success the caller has already set the next state; on failure
// this method closes everything itself. Outcomes are collected first and delivered last, in the
// order: the request in progress, the intruder, then the queue from its front.
void CPhysicalStoreDb2::Finish(bool success, const std::string& text, const SRequester* intruder) {
  std::vector<SCompletion> completions;
  if (current_) completions.push_back({*current_, success, text});
  // Cleared before delivery, so that a new request made by the sink is not overwritten and the
  // queue can move on.
  current_.reset();
  if (intruder) completions.push_back({*intruder, false, kBusy});
  if (!success) {
    ZORV_TRACE("CPhysicalStoreDb2::Complete - failed in state %s: %s", StateName(state_), text.c_str());
    if (connection_ != kNoDbs) dbs_.CloseDbs(connection_);
    connection_ = kNoDbs;
    // A result of the closed connection that arrives later then matches nothing and is dropped.
    expectedCookie_ = 0;
    // What the closed connection's statement was bound to stays with it.
    parameters_.reset();
    load_.reset();
    for (const SRequest& request : queue_) completions.push_back({request.requester, false, kCancelling});
    // Emptied before delivery: a write that a sink queues while being told of the failure is kept
    // for the next opening and not cancelled with the others.
    queue_.clear();
    state_ = eClosed;
  }
  // The state is settled first: a requester may ask for more while it is told.
  Deliver(completions);
  // After a success this starts the next write. After a failure it does nothing, unless a sink has
  // had the connection opened again and it is ready.
  ProcessQueue();
}

// Leaves the state, current_ and the queue alone, so it suits requests that never started, such as
// a refused write or a commit on a closed connection.
void CPhysicalStoreDb2::Report(const SRequester& requester, bool success, const std::string& text) {
  std::vector<SCompletion> completions{{requester, success, text}};
  Deliver(completions);
}

// Walks a list owned by the caller and not the queue, because a sink may call back into the store
// and change the queue during the loop.
void CPhysicalStoreDb2::Deliver(std::vector<SCompletion>& completions) {
  for (const SCompletion& completion : completions) {
    // A request without a sink is carried out like the others; its outcome is just not reported.
    if (completion.requester.sink == nullptr) continue;
    completion.requester.sink->OnPhysicalStoreCompleted(completion.requester.context, completion.success,
                                                        completion.text, completion.requester.lastOne);
  }
}

}  // namespace Zorv::Ng::Configuration
