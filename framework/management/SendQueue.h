// The send queue: paces the batches of a large answer of the management
// message handler, one message per peer every 1500 ms, and marks the last
// one as the last batch of the initial configuration.
//
//   queue.Enqueue(peerId, batch);   // a copy is kept
//   ...
//   queue.StartSending(peerId, observer);
//
// A peer that left gets nothing more: its messages are dropped one per
// period and the last one stops the timer.
//
// Threads: callers hold the framework lock; the timer calls back on the
// second timer service's thread with it held.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "framework/management/ManagementLinks.h"
#include "framework/management/ManagementServiceMessage.h"
#include "framework/management/PeerTable.h"
#include "framework/timers/TimersImplementation.h"

namespace Zorv::Ng::Configuration {

class CSendQueue final : public TimersV2::ITimers {
 public:
  static constexpr uint32_t kPeriodMs = 1500;

  // The peer table and links of the handler that fills it; null timers:
  // the process-wide second timer service.
  CSendQueue(const CPeerTable& peers, IManagementLinks& links, TimersV2::Timers* timers = nullptr);
  ~CSendQueue();
  CSendQueue(const CSendQueue&) = delete;
  CSendQueue& operator=(const CSendQueue&) = delete;

  void Enqueue(uint32_t peerId, const CManagementServiceMessage& message);
  void StartSending(uint32_t peerId, IManagementObserver* callback);
  // Peers with queued messages.
  size_t GetPeerCount() const { return queues_.size(); }
  size_t GetQueuedCount(uint32_t peerId) const;
  size_t GetTimerCount() const { return timers_.size(); }

  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

 private:
  void SendQueued(CManagementServiceMessage& message, uint32_t peerId, TimersV2::TimerHandle handle);

  const CPeerTable& peers_;
  IManagementLinks& links_;
  TimersV2::Timers& timerService_;
  std::map<uint32_t, std::deque<std::unique_ptr<CManagementServiceMessage>>> queues_;
  std::map<TimersV2::TimerHandle, IManagementObserver*> timers_;
};

}  // namespace Zorv::Ng::Configuration
