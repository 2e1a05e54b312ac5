// CNetworkChanges: calls back when the machine's network changes (an
// address comes or goes, a link goes up or down, a route changes), as the
// kernel announces it on a routing socket. A thread of its own sleeps on
// that socket; a burst of announcements gives one call.
//
//   CNetworkChanges changes;
//   changes.Start([&] { RetryNow(); });   // false: the system tells nothing
//   ...
//   changes.Stop();                       // waits for a call under way
//
// Start and Stop on one thread; the callback runs on the watch's thread and
// must not call Stop.
#pragma once

#include <functional>
#include <thread>

namespace Zorv::Platform {

class CNetworkChanges {
 public:
  CNetworkChanges() = default;
  ~CNetworkChanges() { Stop(); }
  CNetworkChanges(const CNetworkChanges&) = delete;
  CNetworkChanges& operator=(const CNetworkChanges&) = delete;

  bool Start(std::function<void()> changed);
  void Stop();
  bool IsRunning() const { return thread_.joinable(); }

 private:
  void Run();
  std::function<void()> changed_;
  int socket_ = -1;
  int stop_ = -1;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace Zorv::Platform
