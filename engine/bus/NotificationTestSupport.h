// For tests: a notification bus that records every post instead of
// queueing it. Windows are ids the test declares alive (and visible); a post
// to any other id is refused and its payload freed, as the real bus does.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "engine/bus/NotificationBus.h"

namespace Zorv::Engine::Test {

class CRecordingNotificationSink final : public INotificationBus {
 public:
  struct SPost {
    WindowId window = kNoWindow;
    uint32_t message = 0;
    uint32_t wParam = 0;
    int64_t lParam = 0;
    std::shared_ptr<INotificationPayload> payload;
  };

  void AddWindow(WindowId window, bool visible = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_[window] = visible;
  }
  void RemoveWindow(WindowId window) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(window);
  }

  bool Post(WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
            std::unique_ptr<INotificationPayload> payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windows_.count(window) == 0) {
      ++refused_;
      return false;
    }
    posts_.push_back(SPost{window, message, wParam, lParam, std::move(payload)});
    return true;
  }
  bool IsWindow(WindowId window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.count(window) != 0;
  }
  bool IsWindowVisible(WindowId window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second;
  }

  std::vector<SPost> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SPost> taken;
    taken.swap(posts_);
    return taken;
  }
  std::vector<SPost> Posts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }
  // wParams of the posts to `window` with `message`, in order.
  std::vector<uint32_t> Codes(WindowId window, uint32_t message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> codes;
    for (const SPost& post : posts_)
      if (post.window == window && post.message == message) codes.push_back(post.wParam);
    return codes;
  }
  int Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<WindowId, bool> windows_;
  std::vector<SPost> posts_;
  int refused_ = 0;
};

}  // namespace Zorv::Engine::Test
