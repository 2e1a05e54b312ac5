/*
 * Carries notifications from the posting threads to whichever thread calls Deliver, through one
 * queue. A window is looked up when a notification is posted and again when it is delivered, so
 * one that left in between gets nothing. Receivers and the destructors of dropped payloads run
 * without the mutex, which lets them call back into the bus.
 */
#include "engine/bus/NotificationBus.h"

#include <vector>

namespace Zorv::Engine {

WindowId CNotificationBus::Register(INotificationReceiver* receiver, bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts up from 1, so 0 stays kNoWindow and a late post to an old id cannot reach a newer
  // window.
  const WindowId id = nextId_++;
  windows_[id] = SWindow{receiver, visible};
  return id;
}

void CNotificationBus::Unregister(WindowId window) {
  std::deque<std::pair<WindowId, SNotification>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(window);
    std::deque<std::pair<WindowId, SNotification>> kept;
    // Splits the queue in one pass; the other windows' notifications keep their order.
    for (auto& entry : queue_) (entry.first == window ? dropped : kept).push_back(std::move(entry));
    queue_.swap(kept);
  }
  // The payloads of `dropped` are freed here, outside the lock: a payload's
  // destructor may do anything.
}

void CNotificationBus::SetVisible(WindowId window, bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.visible = visible;
}

bool CNotificationBus::Post(WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
                            std::unique_ptr<INotificationPayload> payload) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windows_.count(window) != 0) {
      queue_.emplace_back(window, SNotification{message, wParam, lParam, std::move(payload)});
      return true;
    }
  }
  return false;  // `payload` is freed on return
}

bool CNotificationBus::IsWindow(WindowId window) {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.count(window) != 0;
}

bool CNotificationBus::IsWindowVisible(WindowId window) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.visible;
}

size_t CNotificationBus::Deliver() {
  std::deque<std::pair<WindowId, SNotification>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the whole queue at once: a receiver that posts while handling a notification adds to
    // the next batch, and cannot keep this loop running.
    batch.swap(queue_);
  }
  size_t delivered = 0;
  for (auto& [window, notification] : batch) {
    INotificationReceiver* receiver = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Looked up afresh for each entry, because an earlier receiver may have unregistered this
      // window, and Unregister searches only queue_, not the batch.
      auto it = windows_.find(window);
      if (it != windows_.end()) receiver = it->second.receiver;
    }
    // A window that left between post and delivery: the payload dies here.
    if (receiver == nullptr) continue;
    receiver->Receive(window, std::move(notification));
    ++delivered;
  }
  return delivered;
}

size_t CNotificationBus::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace Zorv::Engine
