#include "tools/natemu/NatEmulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace Zorv::Tools {

namespace {

using Endpoint = CNatTable::Endpoint;
constexpr uint16_t kSipPort = 5060;
// A real NAT drops in silence what reaches a public port it has no mapping
// for; a loopback port with no socket answers with an ICMP error instead,
// which a client's socket reports. So the emulator also holds the ports
// around each mapping's (where the next mappings and a peer's predictions
// fall) and drops what reaches them.
constexpr int kHeldPorts = 32;

std::optional<uint32_t> ParseAddress(const std::string& dotted) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) return std::nullopt;
  return parsed.s_addr;
}

std::string Text(const Endpoint& endpoint) {
  return std::string(::inet_ntoa(in_addr{endpoint.first})) + ":" + std::to_string(endpoint.second);
}

sockaddr_in SocketAddress(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = endpoint.first;
  address.sin_port = htons(endpoint.second);
  return address;
}

// The position of `key` in `text`, ASCII letters compared without case.
size_t FindNoCase(const std::string& text, const std::string& key) {
  const auto it = std::search(text.begin(), text.end(), key.begin(), key.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
  return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

// The digits after `key` (spaces skipped): where they start and how many.
std::optional<std::pair<size_t, size_t>> NumberAfter(const std::string& text, const std::string& key) {
  size_t at = FindNoCase(text, key);
  if (at == std::string::npos) return std::nullopt;
  at += key.size();
  while (at < text.size() && text[at] == ' ') ++at;
  size_t end = at;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == at) return std::nullopt;
  return std::make_pair(at, end - at);
}

// The text after `key` up to the end of its line.
std::string LineAfter(const std::string& text, const std::string& key) {
  size_t at = FindNoCase(text, key);
  if (at == std::string::npos) return {};
  at += key.size();
  while (at < text.size() && text[at] == ' ') ++at;
  return text.substr(at, text.find("\r\n", at) - at);
}

}  // namespace

class CNatEmulator::CPrivate {
 public:
  explicit CPrivate(Platform::IClock* clock) : clock_(clock) {}

  struct SClient {
    uint32_t privateAddress = 0;
    std::unique_ptr<CNatTable> nat;
    std::map<std::string, uint16_t> sipMedia;  // Call-ID of an INVITE: the media mapping's public port
    std::vector<std::string> mappings;          // guarded by mutex_
    uint64_t from = 0, to = 0;                  // guarded by mutex_
  };
  struct SServer {
    uint32_t front = 0, address = 0;
    std::vector<uint16_t> ports;
    uint64_t from = 0, to = 0;  // guarded by mutex_
  };
  struct SSocket {
    int fd = -1;
    Endpoint at;
  };

  bool Open(std::string* error);
  void Run();
  void Close();
  int Bind(const Endpoint& at, std::string* error);
  void OnDatagram(const SSocket& socket, const sockaddr_in& from, std::string data);
  void FromClient(int client, const Endpoint& source, const Endpoint& destination, std::string& data);
  void FromServer(const Endpoint& source, const Endpoint& at, std::string& data);
  // The socket of a mapping's public endpoint, bound when first needed.
  int MappingSocket(int client, const Endpoint& at);
  void Send(int fd, const Endpoint& to, const std::string& data);
  void Drop() {
    std::lock_guard lock(mutex_);
    ++dropped_;
  }
  // The SIP-aware helper's two rewrites.
  void RewriteInvite(SClient& client, const Endpoint& source, std::string& data);
  void RewriteAnswer(SClient& client, std::string& data);

  Platform::IClock* clock_;
  std::vector<SClient> clients_;
  std::vector<SServer> servers_;
  std::vector<SSocket> sockets_;           // fronts, then mappings' public sockets (thread only once started)
  std::map<Endpoint, int> frontServer_;    // front endpoint: host
  std::map<Endpoint, Endpoint> toFront_;   // a host's own endpoint: its front
  std::map<Endpoint, int> publicClient_;   // a mapping's public endpoint: client
  std::map<Endpoint, int> publicSocket_;   // a public endpoint held: socket fd
  std::set<Endpoint> mapped_;              // the public endpoints of mappings made
  int stopEvent_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards the counters, the clients' mapping lists and the waiting state
  uint64_t received_ = 0, handled_ = 0, dropped_ = 0;
  bool waiting_ = false;            // the thread is in poll, over the sockets below
  std::vector<int> waitingFds_;
};

int CNatEmulator::CPrivate::Bind(const Endpoint& at, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in local = SocketAddress(at);
  const int on = 1;  // each datagram's time of arrival, for the order of translation
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    if (error) *error = "cannot bind " + Text(at);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  sockets_.push_back({fd, at});
  return fd;
}

bool CNatEmulator::CPrivate::Open(std::string* error) {
  for (size_t s = 0; s < servers_.size(); ++s) {
    for (uint16_t port : servers_[s].ports) {
      const Endpoint front{servers_[s].front, port};
      if (Bind(front, error) < 0) return false;
      frontServer_[front] = static_cast<int>(s);
      toFront_[{servers_[s].address, port}] = front;
    }
  }
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopEvent_ < 0) {
    if (error) *error = "cannot make the stop event";
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CNatEmulator::CPrivate::Run() {
  std::string buffer(65536, '\0');
  struct SWaiting {
    timespec arrived{};
    SSocket socket;
    sockaddr_in from{};
    std::string data;
  };
  std::vector<SWaiting> round;
  for (;;) {
    // Mapping sockets come and go with the traffic: the list is read anew.
    std::vector<pollfd> polls;
    for (const SSocket& socket : sockets_) polls.push_back({socket.fd, POLLIN, 0});
    polls.push_back({stopEvent_, POLLIN, 0});
    {
      std::lock_guard lock(mutex_);
      waitingFds_.clear();
      for (const SSocket& socket : sockets_) waitingFds_.push_back(socket.fd);
      waiting_ = true;
    }
    const int ready = ::poll(polls.data(), polls.size(), -1);
    {
      std::lock_guard lock(mutex_);
      waiting_ = false;
    }
    if (ready < 0) continue;
    if (polls.back().revents) return;
    // What waits on the sockets is taken all at once and translated in the
    // order it reached them (the kernel's time of arrival), as one wire
    // would carry it: taken socket by socket, a datagram sent later to one
    // port would be translated before one sent earlier to another. Taking
    // goes on while a pass finds datagrams that arrived before the round
    // began (one may reach its socket after a pass looked at it, though
    // sent before another the pass took).
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    auto before = [](const timespec& a, const timespec& b) {
      return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
    };
    round.clear();
    for (bool again = true; again;) {
      again = false;
      if (::poll(polls.data(), polls.size() - 1, 0) <= 0) break;
      for (size_t i = 0; i + 1 < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        for (;;) {
          SWaiting waiting;
          waiting.socket = sockets_[i];
          iovec part{buffer.data(), buffer.size()};
          alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
          msghdr message{};
          message.msg_name = &waiting.from;
          message.msg_namelen = sizeof waiting.from;
          message.msg_iov = &part;
          message.msg_iovlen = 1;
          message.msg_control = control;
          message.msg_controllen = sizeof control;
          const ssize_t n = ::recvmsg(waiting.socket.fd, &message, MSG_DONTWAIT);
          if (n < 0) break;
          for (cmsghdr* each = CMSG_FIRSTHDR(&message); each; each = CMSG_NXTHDR(&message, each))
            if (each->cmsg_level == SOL_SOCKET && each->cmsg_type == SCM_TIMESTAMPNS)
              std::memcpy(&waiting.arrived, CMSG_DATA(each), sizeof waiting.arrived);
          waiting.data.assign(buffer.data(), static_cast<size_t>(n));
          again = again || !before(began, waiting.arrived);
          round.push_back(std::move(waiting));
          std::lock_guard lock(mutex_);
          ++received_;
        }
      }
    }
    std::stable_sort(round.begin(), round.end(),
                     [&](const SWaiting& a, const SWaiting& b) { return before(a.arrived, b.arrived); });
    for (SWaiting& each : round) {
      OnDatagram(each.socket, each.from, std::move(each.data));
      std::lock_guard lock(mutex_);
      ++handled_;
    }
  }
}

void CNatEmulator::CPrivate::Close() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
    thread_.join();
  }
  for (const SSocket& socket : sockets_) ::close(socket.fd);
  sockets_.clear();
  if (stopEvent_ >= 0) ::close(stopEvent_);
  stopEvent_ = -1;
}

void CNatEmulator::CPrivate::Send(int fd, const Endpoint& to, const std::string& data) {
  const sockaddr_in address = SocketAddress(to);
  // A full socket buffer loses the datagram, as a network may.
  ::sendto(fd, data.data(), data.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void CNatEmulator::CPrivate::OnDatagram(const SSocket& socket, const sockaddr_in& from, std::string data) {
  const Endpoint source{from.sin_addr.s_addr, ntohs(from.sin_port)};
  for (size_t c = 0; c < clients_.size(); ++c) {
    if (clients_[c].privateAddress != source.first) continue;
    {
      std::lock_guard lock(mutex_);
      ++clients_[c].from;
    }
    FromClient(static_cast<int>(c), source, socket.at, data);
    return;
  }
  const auto front = toFront_.find(source);
  if (front == toFront_.end()) return Drop();  // no one the emulator knows
  {
    std::lock_guard lock(mutex_);
    ++servers_[frontServer_.at(front->second)].from;
  }
  FromServer(source, socket.at, data);
}

int CNatEmulator::CPrivate::MappingSocket(int client, const Endpoint& at) {
  auto hold = [&](const Endpoint& endpoint) {
    if (publicSocket_.count(endpoint)) return;
    const int fd = Bind(endpoint, nullptr);
    if (fd < 0) return;  // someone else's port: left alone
    publicSocket_[endpoint] = fd;
    publicClient_[endpoint] = client;
  };
  hold(at);
  const auto found = publicSocket_.find(at);
  if (found == publicSocket_.end()) return -1;
  if (mapped_.insert(at).second) {
    for (int offset = -kHeldPorts; offset <= kHeldPorts; ++offset) {
      const int port = at.second + offset;
      if (port > 1024 && port <= 65535) hold({at.first, static_cast<uint16_t>(port)});
    }
    std::lock_guard lock(mutex_);
    clients_[client].mappings.push_back(Text(at));
  }
  return found->second;
}

void CNatEmulator::CPrivate::FromClient(int c, const Endpoint& source, const Endpoint& destination,
                                        std::string& data) {
  SClient& client = clients_[c];
  if (destination.second == kSipPort && data.rfind("INVITE ", 0) == 0 && IsSipAware(client.nat->Model().kind))
    RewriteInvite(client, source, data);
  const CNatTable::SMapping& mapping = client.nat->Outbound(source, destination);
  const std::optional<uint32_t> address = ParseAddress(mapping.publicAddress);
  const int fd = address ? MappingSocket(c, {*address, mapping.publicPort}) : -1;
  if (fd < 0) return Drop();
  const Endpoint publicSource{*address, mapping.publicPort};

  const auto server = frontServer_.find(destination);
  if (server != frontServer_.end()) {
    {
      std::lock_guard lock(mutex_);
      ++servers_[server->second].to;
    }
    return Send(fd, {servers_[server->second].address, destination.second}, data);
  }
  const auto peer = publicClient_.find(destination);
  if (peer == publicClient_.end()) return Drop();
  SClient& receiver = clients_[peer->second];
  const std::optional<Endpoint> local =
      receiver.nat->Inbound(publicSource, ::inet_ntoa(in_addr{destination.first}), destination.second);
  if (!local) return Drop();
  {
    std::lock_guard lock(mutex_);
    ++receiver.to;
  }
  Send(fd, *local, data);
}

void CNatEmulator::CPrivate::FromServer(const Endpoint& source, const Endpoint& at, std::string& data) {
  const auto owner = publicClient_.find(at);
  if (owner == publicClient_.end()) return Drop();  // the host wrote to a front or an address never mapped
  SClient& client = clients_[owner->second];
  const Endpoint front = toFront_.at(source);
  const std::optional<Endpoint> local = client.nat->Inbound(front, ::inet_ntoa(in_addr{at.first}), at.second);
  if (!local) return Drop();
  if (source.second == kSipPort && IsSipAware(client.nat->Model().kind)) RewriteAnswer(client, data);
  const auto frontSocket =
      std::find_if(sockets_.begin(), sockets_.end(), [&](const SSocket& s) { return s.at == front; });
  {
    std::lock_guard lock(mutex_);
    ++client.to;
  }
  Send(frontSocket->fd, *local, data);
}

void CNatEmulator::CPrivate::RewriteInvite(SClient& client, const Endpoint& source, std::string& data) {
  const auto media = NumberAfter(data, "m=audio");
  if (!media) return;
  const unsigned long port = std::strtoul(data.substr(media->first, media->second).c_str(), nullptr, 10);
  if (!port || port > 65535) return;
  const uint16_t publicPort = client.nat->AnnounceSipMedia({source.first, static_cast<uint16_t>(port)});
  client.sipMedia[LineAfter(data, "Call-ID:")] = publicPort;
  data.replace(media->first, media->second, std::to_string(publicPort));
  // The body's length follows the new port.
  const size_t bodyAt = data.find("\r\n\r\n");
  const auto length = NumberAfter(data, "Content-Length:");
  if (bodyAt == std::string::npos || !length || length->first > bodyAt) return;
  const size_t bodySize = data.size() - bodyAt - 4;
  data.replace(length->first, length->second, std::to_string(bodySize));
}

void CNatEmulator::CPrivate::RewriteAnswer(SClient& client, std::string& data) {
  const auto found = client.sipMedia.find(LineAfter(data, "Call-ID:"));
  const auto rport = NumberAfter(data, "rport=");
  if (found == client.sipMedia.end() || !rport) return;
  data.replace(rport->first, rport->second, std::to_string(found->second));
}

CNatEmulator::CNatEmulator(Platform::IClock* clock) : p_(std::make_unique<CPrivate>(clock)) {}

CNatEmulator::~CNatEmulator() { Stop(); }

int CNatEmulator::AddClient(const std::string& privateAddress, const SNatModel& model) {
  CPrivate::SClient client;
  client.privateAddress = ParseAddress(privateAddress).value_or(0);
  client.nat = std::make_unique<CNatTable>(model, p_->clock_);
  p_->clients_.push_back(std::move(client));
  return static_cast<int>(p_->clients_.size()) - 1;
}

int CNatEmulator::AddServer(const std::string& frontAddress, const std::string& address,
                            const std::vector<uint16_t>& ports) {
  CPrivate::SServer server;
  server.front = ParseAddress(frontAddress).value_or(0);
  server.address = ParseAddress(address).value_or(0);
  server.ports = ports;
  p_->servers_.push_back(std::move(server));
  return static_cast<int>(p_->servers_.size()) - 1;
}

bool CNatEmulator::Start(std::string* error) {
  for (const CPrivate::SClient& client : p_->clients_) {
    if (!client.privateAddress) {
      if (error) *error = "a client's private address is not an IPv4 address";
      return false;
    }
  }
  for (const CPrivate::SServer& server : p_->servers_) {
    if (!server.front || !server.address) {
      if (error) *error = "a host's address is not an IPv4 address";
      return false;
    }
  }
  if (p_->Open(error)) return true;
  p_->Close();
  return false;
}

void CNatEmulator::Stop() { p_->Close(); }

bool CNatEmulator::Idle() const {
  std::vector<pollfd> polls;
  {
    std::lock_guard lock(p_->mutex_);
    if (!p_->waiting_) return false;
    for (int fd : p_->waitingFds_) polls.push_back({fd, POLLIN, 0});
  }
  // The sockets stay open until Stop; a datagram queued on one is not yet
  // handled, even where the thread has not woken for it.
  if (::poll(polls.data(), polls.size(), 0) < 0) return false;
  for (const pollfd& each : polls)
    if (each.revents) return false;
  return true;
}

uint64_t CNatEmulator::Received() const {
  std::lock_guard lock(p_->mutex_);
  return p_->received_;
}

uint64_t CNatEmulator::Handled() const {
  std::lock_guard lock(p_->mutex_);
  return p_->handled_;
}

uint64_t CNatEmulator::Dropped() const {
  std::lock_guard lock(p_->mutex_);
  return p_->dropped_;
}

uint64_t CNatEmulator::FromClient(int client) const {
  std::lock_guard lock(p_->mutex_);
  return p_->clients_.at(client).from;
}

uint64_t CNatEmulator::ToClient(int client) const {
  std::lock_guard lock(p_->mutex_);
  return p_->clients_.at(client).to;
}

uint64_t CNatEmulator::FromServer(int server) const {
  std::lock_guard lock(p_->mutex_);
  return p_->servers_.at(server).from;
}

uint64_t CNatEmulator::ToServer(int server) const {
  std::lock_guard lock(p_->mutex_);
  return p_->servers_.at(server).to;
}

std::vector<std::string> CNatEmulator::Mappings(int client) const {
  std::lock_guard lock(p_->mutex_);
  return p_->clients_.at(client).mappings;
}

}  // namespace Zorv::Tools
