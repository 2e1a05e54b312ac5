/*
 * Switches a connection to manual commit to begin a transaction, then commits or rolls back to end
 * it. Both methods make the ODBC call outside their own framework lock scopes and take the lock
 * afterwards to update shared state. A failed begin is kept as text and state to be read later,
 * while End tells the callback at once.
 */
#include "framework/database/DbsV2Transaction.h"

#include "framework/database/DbsV2Connection.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Ng::DbsV2::ConnectionPool::Transaction::Private {

using PoolPrivate::ClassifyResult;
using PoolPrivate::TResultClass;

void CTransactionInstance::Begin(uint32_t attempt, bool& retry) {
  retry = false;
  std::string errorText, sqlState;
  const SQLRETURN code = Database::OdbcSetAutocommit(connection_.Odbc(), false, {&errorText, &sqlState});
  CFrameworkLock lock;
  if (Database::OdbcSucceeded(code)) {
    // The connection is busy until the transaction ends.
    connection_.SetTransaction(this);
    return;
  }
  TResultClass result{true, false, false};
  ClassifyResult(code, sqlState, result);
  retry = result.retry;
  if (!result.connected || result.lost) connection_.MarkBroken();
  // Only attempt 1 passes the retry on, leaving the transaction valid; on attempt 2 the same
  // failure falls through, clears retry and invalidates it.
  if (retry && attempt == 1) return;
  retry = false;
  valid_ = false;
  connection_.ReleaseWork();
  connection_.SetTransaction(nullptr);
  if (!sqlState.empty()) {
    errorText_ = errorText;
    sqlState_ = sqlState;
  }
}

void CTransactionInstance::End(bool commit) {
  {
    CFrameworkLock lock;
    if (!valid_) {
      if (callback_) callback_->OnTransactionError(this, clientValue_, "Transaction is no longer valid", {});
      return;
    }
  }
  std::string errorText, sqlState;
  const SQLRETURN code = commit ? Database::OdbcCommit(connection_.Odbc(), {&errorText, &sqlState})
                                : Database::OdbcRollback(connection_.Odbc(), {&errorText, &sqlState});
  CFrameworkLock lock;
  if (!Database::OdbcSucceeded(code)) {
    TResultClass result{true, false, false};
    ClassifyResult(code, sqlState, result);
    if (!result.connected || result.lost) connection_.MarkBroken();
    valid_ = false;
    connection_.ReleaseWork();
    connection_.SetTransaction(nullptr);
    if (callback_) callback_->OnTransactionError(this, clientValue_, errorText, sqlState);
    return;
  }
  // Reset before the callback, so a client that leaves the flag alone, or no client at all,
  // unbinds the connection below.
  keepOpen_ = false;
  connection_.ReleaseWork();
  if (callback_) callback_->OnTransactionDone(this, clientValue_, commit ? 1 : 0, &keepOpen_);
  if (!keepOpen_) connection_.SetTransaction(nullptr);
}

}  // namespace Zorv::Ng::DbsV2::ConnectionPool::Transaction::Private
