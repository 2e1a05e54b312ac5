// For tests only: a web server in the test's own process, for a client that
// fetches pages over plain HTTP. It listens from Start on, so a client that
// comes at once waits in the queue and is never refused, and there is no
// program to start and wait for. It serves on a fresh 127.x.y.z at a port
// of the system's choice, answers each GET with the file of its folder that
// the path names (the query left out), or 404, and closes the connection.
//
//   CLoopbackWebServer site;
//   ASSERT_TRUE(site.Start(folder.Path()));
//   ... fetch site.BaseUrl() + "/banner/banner.aspx?username=anna" ...
//
// Threads: one thread of its own serves the connections one after the
// other; every operation is safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zorv::TestPeers {

class CLoopbackWebServer {
 public:
  CLoopbackWebServer() = default;
  ~CLoopbackWebServer() { Stop(); }
  CLoopbackWebServer(const CLoopbackWebServer&) = delete;
  CLoopbackWebServer& operator=(const CLoopbackWebServer&) = delete;

  // Serves `folder`; false when no socket could listen.
  bool Start(const std::string& folder);
  void Stop();

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  // "http://address:port"
  std::string BaseUrl() const;
  // The request lines so far ("GET /banner/banner.aspx?username=anna HTTP/1.1").
  std::vector<std::string> Requests() const;

 private:
  void Run();
  void Serve(int connection);

  std::string folder_;
  std::string address_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace Zorv::TestPeers
