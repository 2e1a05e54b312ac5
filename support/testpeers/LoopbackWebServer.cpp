/*
 * Serves files of one folder over HTTP/1.0 from a background thread. Start listens before it
 * launches the thread, which accepts one connection at a time, reads the request head, records its
 * first line and answers with a page or a 404. The stop flag ends the thread's loop, and the mutex
 * guards the request list that Requests copies out.
 */
#include "support/testpeers/LoopbackWebServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/testpeers/TestPeers.h"

namespace Zorv::TestPeers {

namespace {

// A client that sends nothing for this long is given up.
constexpr int kReadLimitMs = 10000;
// How often the serving thread looks at its stop flag.
constexpr int kStopPollMs = 50;

bool ReadHead(int connection, std::string& head) {
  char bytes[4096];
  // The search covers everything received so far, so a blank line split between two reads is still
  // found. The time limit applies to each wait, not to the whole head.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd wait{connection, POLLIN, 0};
    if (::poll(&wait, 1, kReadLimitMs) <= 0) return false;
    const ssize_t got = ::recv(connection, bytes, sizeof bytes, 0);
    if (got <= 0) return false;
    head.append(bytes, static_cast<size_t>(got));
  }
  return true;
}

void SendAll(int connection, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which would end the test program.
    const ssize_t written = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (written <= 0) return;
    sent += static_cast<size_t>(written);
  }
}

// The file a request path names, or false: only paths below the folder.
bool ReadPage(const std::string& folder, const std::string& target, std::string& page) {
  // Without a '?' find gives npos and substr keeps the whole target; "/a.html?x=1" becomes
  // "/a.html".
  const std::string path = target.substr(0, target.find('?'));
  if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) return false;
  std::ifstream file(folder + path, std::ios::binary);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  page = contents.str();
  return true;
}

}  // namespace

bool CLoopbackWebServer::Start(const std::string& folder) {
  folder_ = folder;
  address_ = PickLoopbackAddress();
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, address_.c_str(), &local.sin_addr);
  socklen_t length = sizeof local;
  // sin_port is still zero, so bind lets the system pick the port and getsockname writes it back
  // into local.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return false;
  }
  port_ = ntohs(local.sin_port);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CLoopbackWebServer::Stop() {
  stop_ = true;
  // Joining comes first because Run may still poll or accept on the listener; a repeated Stop
  // finds nothing left to join or close.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::string CLoopbackWebServer::BaseUrl() const { return "http://" + address_ + ":" + std::to_string(port_); }

std::vector<std::string> CLoopbackWebServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void CLoopbackWebServer::Run() {
  while (!stop_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, kStopPollMs) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Serve(connection);
    ::close(connection);
  }
}

void CLoopbackWebServer::Serve(int connection) {
  std::string head;
  if (!ReadHead(connection, head)) return;
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(line);
  }
  std::istringstream words(line);
  std::string method, target;
  words >> method >> target;
  std::string page;
  if (method != "GET" || !ReadPage(folder_, target, page)) {
    SendAll(connection, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  SendAll(connection, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                          "\r\nConnection: close\r\n\r\n" + page);
}

}  // namespace Zorv::TestPeers
