/*
 * Serves a map of in-memory files over HTTPS from one background thread, so that a client can be
 * tested against a local web site. The thread accepts a connection, completes the TLS handshake,
 * collects the request head, notes its first line and answers from the map before it takes the
 * next connection. The TLS session does no socket work here: received bytes are fed in, and what
 * it wants to send is flushed out by hand. The files and the request list are shared with the
 * callers' threads under the site's mutex. Stopping wakes the thread through an eventfd and joins
 * it.
 */
#include "tools/demoservice/DemoUpdateSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/TlsContext.h"
#include "platform/TlsSession.h"

namespace Zorv::Tools {

namespace {

// The longest single wait for a connected peer; each wait starts it anew.
constexpr int kIdleMs = 10000;
constexpr size_t kMaxHead = 16 * 1024;

std::string Answer(int status, const char* reason, size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

}  // namespace

class CDemoUpdateSite::CServer {
 public:
  explicit CServer(CDemoUpdateSite& site) : site_(site) {}
  ~CServer() {
    // A start that failed early has no thread to join, but may still have descriptors to close.
    // The join comes before the closes because the thread polls both.
    if (thread_.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (listen_ >= 0) ::close(listen_);
    if (wake_ >= 0) ::close(wake_);
  }

  bool Start(const std::string& address, const std::string& certificateFile, const std::string& keyFile,
             std::string* error) {
    Platform::STlsServerSettings settings;
    settings.certificate.certificateFile = certificateFile;
    settings.certificate.keyFile = keyFile;
    if (!context_.Init(settings)) return Fail(error, "the site's certificate: " + context_.ErrorText());
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return Fail(error, address + " is no address");
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // The port in `local` is still 0, so bind picks a free one and getsockname reads it back.
    socklen_t length = sizeof local;
    if (listen_ < 0 || wake_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      return Fail(error, "the site cannot listen on " + address + ": " + std::strerror(errno));
    }
    port_ = ntohs(local.sin_port);
    // Started last: the thread reads the context and descriptors without a lock, so they must be
    // set by now.
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  uint16_t Port() const { return port_; }

 private:
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }

  // False when the site stops or the peer stays silent too long.
  bool WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (true) {
      const int ready = ::poll(fds, 2, fd == listen_ ? -1 : kIdleMs);
      if (ready < 0 && errno == EINTR) continue;
      // The eventfd is never read, so once written it stays readable and ends every later wait
      // too, in Serve as well as in Run. A hang-up or error on `fd` also counts as readable; the
      // accept or recv that follows reports it.
      return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
  }

  void Run() {
    while (WaitReadable(listen_)) {
      const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Serve(connection);
      ::close(connection);
    }
  }

  bool Flush(int fd, Platform::CTlsSession& session) {
    const uint8_t* data = session.OutputData();
    size_t left = session.OutputLength();
    while (left > 0) {
      // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that
      // would end the process.
      const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      data += sent;
      left -= static_cast<size_t>(sent);
    }
    session.ConsumeOutput();
    return true;
  }

  bool Receive(int fd, Platform::CTlsSession& session) {
    uint8_t buffer[4096];
    if (!WaitReadable(fd)) return false;
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    return received > 0 && session.Feed(buffer, static_cast<size_t>(received));
  }

  void Serve(int fd) {
    Platform::CTlsSession session;
    if (!session.StartServer(context_)) return;
    while (true) {
      const Platform::ETlsStep step = session.Handshake();
      // Flushed before the step is judged, so that output left by a failed or final step still
      // goes out.
      if (!Flush(fd, session) || step == Platform::ETlsStep::Failed) return;
      if (step == Platform::ETlsStep::Done) break;
      if (!Receive(fd, session)) return;
    }
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      // Checked before each read: 16384 bytes without the blank line still read on, 16385 are
      // refused.
      if (head.size() > kMaxHead) return Send(fd, session, Answer(431, "Request Header Fields Too Large", 0));
      uint8_t plain[Platform::CTlsSession::kMaxFragment];
      size_t length = 0;
      const Platform::ETlsRead read = session.Read(plain, sizeof plain, length);
      if (read == Platform::ETlsRead::Data) {
        head.append(reinterpret_cast<const char*>(plain), length);
      } else if (read != Platform::ETlsRead::NeedMore || !Receive(fd, session)) {
        return;
      }
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      // Noted before the method and path are judged, so requests answered with 405 or 404 are
      // listed too.
      std::lock_guard lock(site_.mutex_);
      site_.requests_.push_back(line);
    }
    // "GET /a.txt?v=1 HTTP/1.1" gives the method "GET", the target "/a.txt?v=1", the path "/a.txt"
    // and the key "a.txt". Without a space the whole line is the method and the path stays empty.
    const size_t space = line.find(' ');
    const std::string method = line.substr(0, space);
    std::string target = space == std::string::npos ? std::string() : line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    const std::string path = target.substr(0, target.find('?'));
    if (method != "GET" && method != "HEAD") return Send(fd, session, Answer(405, "Method Not Allowed", 0));
    std::string body;
    bool found = false;
    if (!path.empty() && path.front() == '/') {
      std::lock_guard lock(site_.mutex_);
      const auto file = site_.files_.find(path.substr(1));
      found = file != site_.files_.end();
      // Copied, so that the lock is not held while sending and Put may replace the file meanwhile.
      if (found) body = file->second;
    }
    if (!found) return Send(fd, session, Answer(404, "Not Found", 0));
    Send(fd, session, Answer(200, "OK", body.size()) + (method == "GET" ? body : std::string()));
  }

  void Send(int fd, Platform::CTlsSession& session, const std::string& answer) {
    const auto* data = reinterpret_cast<const uint8_t*>(answer.data());
    if (!session.Write(data, answer.size())) return;
    // Ahead of the flush, so that the answer and the session's closing leave together.
    session.Shutdown();
    Flush(fd, session);
  }

  CDemoUpdateSite& site_;
  Platform::CTlsServerContext context_;
  int listen_ = -1;
  int wake_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

CDemoUpdateSite::CDemoUpdateSite() = default;

// The thread uses the mutex, the files and the requests, which are destroyed before `server_`; it
// must have ended by then.
CDemoUpdateSite::~CDemoUpdateSite() { Stop(); }

void CDemoUpdateSite::Put(const std::string& path, const std::string& contents) {
  std::lock_guard lock(mutex_);
  files_[path] = contents;
}

bool CDemoUpdateSite::Start(const std::string& address, const std::string& certificateFile,
                            const std::string& keyFile, std::string* error) {
  // A failed start therefore leaves the site stopped with port 0, even if it was running before.
  Stop();
  auto server = std::make_unique<CServer>(*this);
  if (!server->Start(address, certificateFile, keyFile, error)) return false;
  port_ = server->Port();
  server_ = std::move(server);
  return true;
}

void CDemoUpdateSite::Stop() {
  // Blocks until the thread has ended; files and noted requests stay for a later Start.
  server_.reset();
  port_ = 0;
}

std::vector<std::string> CDemoUpdateSite::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace Zorv::Tools
