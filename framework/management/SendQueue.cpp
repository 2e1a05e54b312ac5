/*
 * Holds a list of message copies per peer and lets a repeating timer send them one at a time.
 * Enqueue fills the list, StartSending starts a timer that carries the peer id as its context, and
 * each expiry takes the front message. The timer handle also leads to the observer that is told
 * about each message sent.
 */
#include "framework/management/SendQueue.h"

#include "framework/lock/FrameworkLock.h"

namespace Zorv::Ng::Configuration {

CSendQueue::CSendQueue(const CPeerTable& peers, IManagementLinks& links, TimersV2::Timers* timers)
    : peers_(peers),
      links_(links),
      timerService_(timers ? *timers : TimersV2::_Private::TimersImplementation::GetInstance()) {}

CSendQueue::~CSendQueue() {
  CFrameworkLock lock;  // the timers' tables
  for (const auto& [handle, callback] : timers_) timerService_.StopTimer(handle);
}

void CSendQueue::Enqueue(uint32_t peerId, const CManagementServiceMessage& message) {
  queues_[peerId].push_back(std::make_unique<CManagementServiceMessage>(message));
}

void CSendQueue::StartSending(uint32_t peerId, IManagementObserver* callback) {
  TimersV2::TimerHandle handle = TimersV2::kNoTimer;
  timerService_.StartTimer(kPeriodMs, true, this, reinterpret_cast<void*>(static_cast<uintptr_t>(peerId)), &handle,
                           "Zorv::Ng::Configuration::CSendQueue::StartSending");
  timers_[handle] = callback;
}

size_t CSendQueue::GetQueuedCount(uint32_t peerId) const {
  auto found = queues_.find(peerId);
  return found == queues_.end() ? 0 : found->second.size();
}

// With three messages queued and one timer, the first two expiries send one each; the third marks
// its message as the last batch, drops the list and stops the timer.
void CSendQueue::ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) {
  const auto peerId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  auto queue = queues_.find(peerId);
  if (queue == queues_.end() || queue->second.empty()) {
    // Nothing left for this timer (a second StartSending for the peer
    // finished the list): it stops too.
    if (timers_.erase(handle) != 0) timerService_.StopTimer(handle);
    return;
  }
  std::unique_ptr<CManagementServiceMessage> message = std::move(queue->second.front());
  queue->second.pop_front();
  if (!queue->second.empty()) {
    SendQueued(*message, peerId, handle);
    return;
  }
  message->SetLastBatch(true);
  // The message was moved out of the list, so it outlives this erase. A message enqueued by the
  // observer during the send starts a new list.
  queues_.erase(queue);
  SendQueued(*message, peerId, handle);
  // The timer entry goes after the send because SendQueued looks up the observer through it.
  timerService_.StopTimer(handle);
  timers_.erase(handle);
}

void CSendQueue::SendQueued(CManagementServiceMessage& message, uint32_t peerId, TimersV2::TimerHandle handle) {
  if (!peers_.IsKnownPeer(peerId)) return;
  message.SetVersion(2);
  message.Encode();
  // The encoded bytes end at the end offset: with end 100 and length 30, they start at offset 70.
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  links_.WriteToPeer(peerId, start, message.GetEncodedLength());
  auto timer = timers_.find(handle);
  if (timer != timers_.end() && timer->second != nullptr) timer->second->OnMessagePassed(peerId, false, true);
}

}  // namespace Zorv::Ng::Configuration
