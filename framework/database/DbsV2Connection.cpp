/*
 * Drives one ODBC connection from a worker thread: each turn of Run connects if necessary, waits
 * for the wake event, takes one item of work and runs it. Callers queue work, set flags and signal
 * the event, and the thread acts on them at its next turn. Connecting and running work happen
 * without the framework lock, while the flags and work pointers change under it. An item that asks
 * for another attempt is held and goes before the queue. On its way out the thread drops what is
 * left and has the pool destroy the connection.
 */
#include "framework/database/DbsV2Connection.h"

#include "framework/database/DatabaseStatus.h"
#include "framework/database/DbsV2Pool.h"
#include "framework/database/DbsV2Query.h"
#include "framework/database/DbsV2Transaction.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"

namespace Zorv::Ng::DbsV2::ConnectionPool::Private {

using Database::EStatusType;
using Database::OdbcSucceeded;

namespace {

// SQLSTATEs that say the connection is gone (or in a state only a new one
// mends); "58" is the class of system errors. PostgreSQL reports a session
// the server ended (pg_terminate_backend, a shutdown) as 57P01 or 57P02.
bool LooksLost(const std::string& sqlState) {
  static const char* const kLost[] = {"40003", "08S01", "08001", "08003", "08007", "HY000", "HY010", "57P01", "57P02"};
  // Searching backwards from position 0 can match only at the start, so 58030 counts as lost and
  // 42580 does not.
  if (sqlState.rfind("58", 0) == 0) return true;
  for (const char* lost : kLost) {
    if (sqlState == lost) return true;
  }
  return false;
}

}  // namespace

void ClassifyResult(SQLRETURN code, const std::string& sqlState, TResultClass& result) {
  // The flags are in and out. 08S01 gives connected false, lost true and retry true; a plain error
  // such as 23505 clears lost and retry but leaves connected as the caller set it, and a code not
  // listed here changes nothing.
  switch (code) {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    case SQL_NEED_DATA:
    case SQL_NO_DATA:
      result = {true, false, false};
      return;
    case SQL_INVALID_HANDLE:
      result = {false, true, true};
      return;
    case SQL_ERROR:
      if (LooksLost(sqlState)) {
        result = {false, true, true};
      } else if (sqlState == "08506") {
        // The database moved elsewhere; the same connection can go on.
        result = {true, false, true};
      } else {
        result.lost = false;
        result.retry = false;
      }
      return;
    default:
      return;
  }
}

CDatabaseConnection::CDatabaseConnection(CConnectionPoolInstance& pool, bool temporary)
    : pool_(pool), temporary_(temporary) {}

CDatabaseConnection::~CDatabaseConnection() { Database::OdbcDisconnect(odbc_, {}); }

bool CDatabaseConnection::Start() {
  if (!queue_.Init(5)) return false;
  if (!pool_.Environment().threads->StartThread(&CDatabaseConnection::ThreadMain, this, "Database connection")) {
    return false;
  }
  // Counted only once the thread runs; the matching ConnectionEnded is the last step of Run.
  pool_.Service().ConnectionStarted();
  return true;
}

void CDatabaseConnection::Stop() {
  stopRequested_ = true;
  wake_.Set();
}

bool CDatabaseConnection::IsBusy() {
  // A broken connection counts as busy until it reconnects, and queued work counts before the
  // thread has fetched it, so a connection is not handed out again in between.
  return transaction_ != nullptr || broken_ || inProgress_ != nullptr || queue_.GetCount() != 0;
}

bool CDatabaseConnection::IsAvailable() { return !stopRequested_ && connected_ && !IsBusy(); }

void CDatabaseConnection::PostWork(uint32_t type, Query::Private::CQueryInstance* query,
                                   Transaction::Private::CTransactionInstance* transaction) {
  // Stopped before the item is queued, so that an idle timeout cannot end a temporary connection
  // that has just been given work.
  StopDestroyTimer();
  auto* work = new TDatabaseWork;
  work->type = type;
  work->query = query;
  work->transaction = transaction;
  work->created = Platform::Clock().UnixTime();
  queue_.Post(work);
  wake_.Set();
  if (type == TDatabaseWork::kQuery) pool_.CountQueryPosted();
}

void CDatabaseConnection::ReportAvailability() {
  lastAvailability_ = IsAvailable();
  pool_.UpdateAvailability(this, lastAvailability_);
}

void CDatabaseConnection::ReleaseWork() {
  inProgress_ = nullptr;
  ReportAvailability();
}

void CDatabaseConnection::SetConnected(bool connected) {
  connected_ = connected;
  ReportAvailability();
}

void CDatabaseConnection::SetTransaction(Transaction::Private::CTransactionInstance* transaction) {
  transaction_ = transaction;
  if (transaction == nullptr) {
    // The thread switches autocommit back on itself, outside the lock and before it takes its next
    // item; the wake makes it do so even with an empty queue.
    restoreAutocommit_ = true;
    wake_.Set();
  }
}

void CDatabaseConnection::MarkBroken() {
  // Set before the other steps: it makes this connection unavailable, so the report counts it as
  // busy and SendCheckQueries passes it over.
  broken_ = true;
  wake_.Set();
  ReportAvailability();
  pool_.SendCheckQueries();
}

void CDatabaseConnection::ThreadMain(void* connection) { static_cast<CDatabaseConnection*>(connection)->Run(); }

bool CDatabaseConnection::ConnectPhase() {
  for (;;) {
    {
      CFrameworkLock lock;
      if (stopRequested_) return false;
      if (connected_) return true;
      // A reconnect ends whatever transaction the lost connection carried.
      if (transaction_ != nullptr) {
        transaction_->Invalidate();
        SetTransaction(nullptr);
      }
    }
    { CFrameworkLock pass; }
    std::string errorText, sqlState;
    int32_t native = 0;
    Database::OdbcDisconnect(odbc_, {});
    const SQLRETURN code = Database::OdbcConnect(odbc_, pool_.DataSource(), pool_.UserName(), pool_.Password(),
                                                 {&errorText, &sqlState, &native});
    TResultClass result;
    ClassifyResult(code, sqlState, result);
    {
      CFrameworkLock lock;
      // A connect that succeeded with a notice is a success too.
      Database::SendDatabaseStatus(Database::kStatusConnect,
                                   OdbcSucceeded(code) ? EStatusType::kOk : EStatusType::kError,
                                   {{Database::kFieldDataSource, pool_.DataSource(), true},
                                    {Database::kFieldSqlState, sqlState, false},
                                    {Database::kFieldErrorText, errorText, false}});
      SetConnected(result.connected);
      // Held work goes on to its next attempt even when this connect failed, instead of waiting
      // for a later one. New work stays in the queue until connected.
      if (connected_ || held_ != nullptr) {
        // The wait below may have used up the signal of work posted meanwhile, so it is given
        // again for Run to look at the queue.
        wake_.Set();
        return true;
      }
    }
    // Waiting on the wake event rather than sleeping lets Stop cut the pause short; posted work
    // also brings the next try forward.
    Platform::IClock* clock = pool_.Environment().clock;
    if (clock) {
      clock->WaitEvent(wake_, kReconnectWaitMs);
    } else {
      wake_.Wait(kReconnectWaitMs);
    }
  }
}

void CDatabaseConnection::Run() {
  for (;;) {
    if (!ConnectPhase()) break;
    bool holding;
    {
      CFrameworkLock lock;
      ReportAvailability();
      holding = held_ != nullptr;
    }
    // Held work has no signal of its own, so waiting here could leave it lying until something
    // else wakes the thread.
    if (!holding) wake_.Wait();
    bool restore;
    {
      CFrameworkLock lock;
      ReportAvailability();
      restore = restoreAutocommit_;
      restoreAutocommit_ = false;
    }
    if (restore && !OdbcSucceeded(Database::OdbcSetAutocommit(odbc_, true, {}))) {
      CFrameworkLock lock;
      broken_ = true;
    }
    TDatabaseWork* work = nullptr;
    {
      CFrameworkLock lock;
      // Checked before any work is taken, so held and queued items stay where they are while the
      // next turn reconnects.
      if (broken_) {
        broken_ = false;
        SetConnected(false);
        continue;
      }
      if (held_ != nullptr) {
        std::swap(work, held_);
      } else if (connected_) {
        queue_.Get(work, 0);
      }
      inProgress_ = work;
    }
    if (work != nullptr) {
      RunWork(*work);
      CFrameworkLock lock;
      if (work->retry) {
        // The item also stays in inProgress_, which keeps the connection busy until the next
        // attempt.
        held_ = work;
        continue;
      }
      inProgress_ = nullptr;
      DestroyWork(work);
    }
    {
      CFrameworkLock lock;
      if (queue_.GetCount() == 0 && transaction_ == nullptr && temporary_) {
        if (stopRequested_) break;
        StartDestroyTimer();
      }
    }
    // The event remembers one signal however many items were posted. With three queued and one
    // wake, this brings the thread round for the second and third.
    if (queue_.GetCount() != 0) wake_.Set();
  }
  Database::OdbcDisconnect(odbc_, {});
  CFrameworkLock lock;
  StopDestroyTimer();
  // Work still queued goes without a callback.
  TDatabaseWork* left = nullptr;
  while (queue_.Get(left, 0) == kQueueOk) DestroyWork(left);
  if (held_ != nullptr) DestroyWork(std::exchange(held_, nullptr));
  // Fetched first because RemoveConnection destroys this connection, and with the last one of a
  // closing pool the pool too; no member may be used after that call.
  CConnectionPoolImplementation& service = pool_.Service();
  pool_.RemoveConnection(this);  // destroys this connection
  service.ConnectionEnded();
}

void CDatabaseConnection::RunWork(TDatabaseWork& work) {
  ++work.attempts;
  switch (work.type) {
    case TDatabaseWork::kQuery:
      work.query->Execute(work.attempts, work.retry);
      break;
    case TDatabaseWork::kBeginTransaction:
      work.transaction->Begin(work.attempts, work.retry);
      break;
    case TDatabaseWork::kCommit:
    case TDatabaseWork::kRollback:
      work.transaction->End(work.type == TDatabaseWork::kCommit);
      // A commit or rollback gets one run, since a new connection would not carry the transaction.
      work.retry = false;
      break;
  }
}

void CDatabaseConnection::DestroyWork(TDatabaseWork* work) {
  delete work->query;
  // Only the item that ends a transaction destroys it, and not when the transaction is still valid
  // and its callback kept it open. A begin item leaves it alone, because the client goes on using
  // the handle.
  if ((work->type == TDatabaseWork::kCommit || work->type == TDatabaseWork::kRollback) &&
      !(work->transaction->IsValid() && work->transaction->KeptOpen())) {
    delete work->transaction;
  }
  delete work;
}

void CDatabaseConnection::StartDestroyTimer() {
  // A timer already running is left alone, so further turns without work do not extend the idle
  // time.
  if (destroyTimer_ != TimersV2::kNoTimer) return;
  pool_.Environment().timers->StartTimer(
      kTemporaryIdleMs, /*repeating=*/false, this, nullptr, &destroyTimer_,
      "Zorv::Ng::DbsV2::ConnectionPool::Private::CDatabaseConnection::StartDestroyTimer");
}

void CDatabaseConnection::StopDestroyTimer() {
  if (destroyTimer_ == TimersV2::kNoTimer) return;
  pool_.Environment().timers->StopTimer(destroyTimer_);
  destroyTimer_ = TimersV2::kNoTimer;
}

void CDatabaseConnection::ITimersTimerExpired(TimersV2::TimerHandle, void*) {
  // The one-shot timer's record is freed after this call.
  destroyTimer_ = TimersV2::kNoTimer;
  // Runs after the handle is cleared, so the StopDestroyTimer at the end of Run does not touch the
  // freed timer.
  Stop();
}

}  // namespace Zorv::Ng::DbsV2::ConnectionPool::Private
