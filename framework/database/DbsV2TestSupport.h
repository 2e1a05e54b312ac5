// For tests only: the database v2 pool service on services of the test's
// own (thread pool, second timer service on a stepped clock, push service),
// and a client that records every callback it gets.
//
//   CDbsV2Rig rig;
//   CRecordingDbsClient client;
//   CConnectionPoolInstance* pool = nullptr;
//   rig.Service().CreatePool(&client, 0, pool, "orders", 2, source.name, source.user, source.password, 1);
//   ASSERT_TRUE(client.WaitFor("ready"));
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/config/PushService.h"
#include "framework/database/DatabaseTestSupport.h"
#include "framework/database/DbsV2Pool.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Text.h"

namespace Zorv::Ng::DbsV2::ConnectionPool::Testing {

class CDbsV2Rig {
 public:
  CDbsV2Rig() {
    threads_.Init();
    timers_.Init();
    service_ = std::make_unique<Private::CConnectionPoolImplementation>(
        Private::TDbsV2Environment{&timers_, &threads_, &clock_, &push_});
    service_->Start();
  }
  ~CDbsV2Rig() {
    service_.reset();
    timers_.Stop();
  }

  Private::CConnectionPoolImplementation& Service() { return *service_; }
  Zorv::Ng::Testing::CSteppedClock& Clock() { return clock_; }
  Configuration::CPushService& Push() { return push_; }
  size_t LiveConnections() {
    CFrameworkLock lock;
    return service_->GetLiveConnectionCount();
  }
  TConnectionPoolStatistics Statistics(Private::CConnectionPoolInstance* pool) {
    CFrameworkLock lock;
    return pool->Statistics();
  }

 private:
  Zorv::Ng::Testing::CSteppedClock clock_;
  CFrameworkThreadPool threads_;
  TimersV2::_Private::TimersImplementation timers_{&clock_, &threads_};
  Configuration::CPushService push_;
  std::unique_ptr<Private::CConnectionPoolImplementation> service_;
};

// Every callback as one line of text ("ready", "rows 100 last", "done 3",
// "error 42P01 <text>", "committed 1", "transaction error <text>"), and the
// rows of the last block in their bytes.
class CRecordingDbsClient final : public IConnectionPoolCallback,
                                  public Query::IQueryReader,
                                  public Query::INonQueryCallback,
                                  public Transaction::ITransactionCallback {
 public:
  void OnPoolReady(Private::CConnectionPoolInstance*, uintptr_t) override { Add("ready"); }
  void OnPoolNotReady(Private::CConnectionPoolInstance*, uintptr_t) override { Add("not ready"); }
  void OnQueryError(Query::QueryHandle, uintptr_t value, const std::string& errorText,
                    const std::string& sqlState) override {
    Add(Platform::Format("error %llu %s %s", static_cast<unsigned long long>(value), sqlState.c_str(),
                         errorText.c_str()));
  }
  void OnQueryRows(Query::QueryHandle, uintptr_t value, const void* rows, uint32_t count, bool last) override {
    {
      std::lock_guard lock(mutex_);
      if (rowSize_ != 0 && count != 0) {
        const auto* bytes = static_cast<const uint8_t*>(rows);
        rows_.insert(rows_.end(), bytes, bytes + size_t{count} * rowSize_);
      }
    }
    Add(Platform::Format("rows %llu %u%s", static_cast<unsigned long long>(value), count, last ? " last" : ""));
  }
  void OnQueryDone(Query::QueryHandle, uintptr_t value, uint32_t rows) override {
    Add(Platform::Format("done %llu %u", static_cast<unsigned long long>(value), rows));
  }
  void OnTransactionDone(Transaction::TransactionHandle, uintptr_t, uint32_t committed, bool* keepOpen) override {
    *keepOpen = keepOpen_;
    Add(committed ? "committed" : "rolled back");
  }
  void OnTransactionError(Transaction::TransactionHandle, uintptr_t, const std::string& errorText,
                          const std::string&) override {
    Add("transaction error " + errorText);
  }

  // The next commit or rollback keeps its transaction open.
  void KeepOpen(bool keep) { keepOpen_ = keep; }
  // Rows of this many bytes are kept from every block.
  void KeepRows(uint32_t rowSize) { rowSize_ = rowSize; }
  template <typename Row>
  std::vector<Row> Rows() {
    std::lock_guard lock(mutex_);
    std::vector<Row> rows(rows_.size() / sizeof(Row));
    if (!rows.empty()) std::memcpy(rows.data(), rows_.data(), rows.size() * sizeof(Row));
    return rows;
  }

  // Waits until `event` has come `times` times in all (false after `limit`).
  bool WaitFor(const std::string& event, size_t times = 1,
               std::chrono::milliseconds limit = Database::Testing::kDatabaseWait) {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, [&] { return CountLocked(event) >= times; });
  }
  size_t Count(const std::string& event) {
    std::lock_guard lock(mutex_);
    return CountLocked(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Events that start with `prefix`.
  std::vector<std::string> Events(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& event : events_) {
      if (event.rfind(prefix, 0) == 0) found.push_back(event);
    }
    return found;
  }

 private:
  void Add(std::string event) {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread()) << event;
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    added_.notify_all();
  }
  size_t CountLocked(const std::string& event) const {
    size_t count = 0;
    for (const std::string& each : events_) count += each == event;
    return count;
  }

  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> events_;
  std::vector<uint8_t> rows_;
  uint32_t rowSize_ = 0;
  bool keepOpen_ = false;
};

}  // namespace Zorv::Ng::DbsV2::ConnectionPool::Testing
