// One connection of a database v2 pool (DbsV2.h): its ODBC handles, its
// queue of work and the worker thread that connects, reconnects and runs
// the work one item at a time.
//
// The thread connects (retrying every 5000 ms while the database cannot be
// reached), waits for work, runs each item without the framework lock and
// reports the connection's availability to its pool whenever it may have
// changed. Work that fails as if the connection were lost marks it broken:
// the thread reconnects and runs the work once more. A temporary connection
// ends after 30000 ms without work (a timer of the second timer service);
// a stopped one ends at its next turn, dropping the work still queued.
//
// Guarded by the framework lock: the flags, the bound transaction, the work
// in progress and held, the destroy timer. The queue has its own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/database/Odbc.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Event.h"

namespace Zorv::Ng::DbsV2::ConnectionPool {

namespace Query::Private {
class CQueryInstance;
}
namespace Transaction::Private {
class CTransactionInstance;
}

namespace Private {

class CConnectionPoolInstance;

// One item of a connection's work.
struct TDatabaseWork {
  enum EType : uint32_t { kQuery = 0, kBeginTransaction = 1, kCommit = 2, kRollback = 3 };

  uint32_t type = kQuery;
  Query::Private::CQueryInstance* query = nullptr;
  Transaction::Private::CTransactionInstance* transaction = nullptr;
  // Counted up before each run.
  uint32_t attempts = 0;
  // Set by a run that asks for another attempt.
  bool retry = false;
  // Seconds since 1970.
  int64_t created = 0;
};

// How a result reads for the connection; the flags are in and out.
struct TResultClass {
  bool connected = false;
  bool lost = false;
  bool retry = false;
};
void ClassifyResult(SQLRETURN code, const std::string& sqlState, TResultClass& result);

class CDatabaseConnection final : public TimersV2::ITimers {
 public:
  static constexpr uint32_t kReconnectWaitMs = 5000;
  static constexpr uint32_t kTemporaryIdleMs = 30000;

  CDatabaseConnection(CConnectionPoolInstance& pool, bool temporary);
  ~CDatabaseConnection();
  CDatabaseConnection(const CDatabaseConnection&) = delete;
  CDatabaseConnection& operator=(const CDatabaseConnection&) = delete;

  // Starts the thread "Database connection"; false when it could not be
  // started (the connection is then the caller's to destroy).
  bool Start();
  // The thread ends at its next turn.
  void Stop();
  void PostWork(uint32_t type, Query::Private::CQueryInstance* query,
                Transaction::Private::CTransactionInstance* transaction);
  // The work in progress is done with; reports availability.
  void ReleaseWork();
  // Binds a transaction, or with null ends the binding (autocommit is then
  // restored before the next work).
  void SetTransaction(Transaction::Private::CTransactionInstance* transaction);
  // The connection looks lost: it reconnects, and the pool checks its other
  // connections.
  void MarkBroken();

  bool IsStopping() const { return stopRequested_; }
  bool IsConnected() const { return connected_; }
  bool IsBusy();
  bool IsAvailable();
  bool IsTemporary() const { return temporary_; }
  Transaction::Private::CTransactionInstance* BoundTransaction() const { return transaction_; }
  const TDatabaseWork* WorkInProgress() const { return inProgress_; }
  const TDatabaseWork* HeldWork() const { return held_; }

  // For the work, on the connection's thread.
  const Database::TOdbcConnection& Odbc() const { return odbc_; }
  SQLULEN& RowsFetched() { return rowsFetched_; }
  CConnectionPoolInstance& Pool() { return pool_; }

 private:
  static void ThreadMain(void* connection);
  void Run();
  // Connects until connected (true) or asked to stop (false).
  bool ConnectPhase();
  void SetConnected(bool connected);
  void ReportAvailability();
  void RunWork(TDatabaseWork& work);
  // Destroys the item and what it owns; with the framework lock held.
  void DestroyWork(TDatabaseWork* work);
  void StartDestroyTimer();
  void StopDestroyTimer();
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

  CConnectionPoolInstance& pool_;
  Transaction::Private::CTransactionInstance* transaction_ = nullptr;
  Platform::CEvent wake_{Platform::CEvent::EReset::Auto};
  Database::TOdbcConnection odbc_;  // the thread's own
  bool connected_ = false;
  bool stopRequested_ = false;
  bool restoreAutocommit_ = false;
  bool broken_ = false;
  bool lastAvailability_ = false;
  const bool temporary_;
  TimersV2::TimerHandle destroyTimer_ = TimersV2::kNoTimer;
  TDatabaseWork* inProgress_ = nullptr;
  TDatabaseWork* held_ = nullptr;
  CWaitableQueue<TDatabaseWork*> queue_;
  SQLULEN rowsFetched_ = 0;  // the thread's own
};

}  // namespace Private
}  // namespace Zorv::Ng::DbsV2::ConnectionPool
