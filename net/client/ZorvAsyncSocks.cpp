#include "net/client/ZorvAsyncSocks.h"

#include <arpa/inet.h>
#include <netdb.h>

#include "framework/trace/LogTraceFacade.h"
#include "net/client/TunnelHandshake.h"
#include "net/tcp/LinkFraming.h"

using Zorv::Net::Client::CTunnelHandshake;
using Zorv::Net::Client::ETunnelKind;
using Zorv::Net::Client::STunnelStep;

namespace {

constexpr uint32_t kTunnelConnectionType = Zorv::Ng::Connections::eZorvAsyncSocket;
constexpr uint32_t kHandshakeConnectionType = Zorv::Ng::Connections::eRawSocket;

bool Fail(uint32_t* error, int32_t* systemError, uint32_t code, int32_t system) {
  if (error) *error = code;
  if (systemError) *systemError = system;
  return false;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  return text;
}

// The first IPv4 address of `host`; false with the resolver's code.
bool ResolveIPv4(const std::string& host, in_addr& address, int& code) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0) return false;
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

// One tunnelled link.
struct CZorvAsyncSocks::TTunnelEntry {
  explicit TTunnelEntry(CTunnelHandshake shake) : handshake(std::move(shake)) {}
  CTunnelHandshake handshake;
  // The handshake is not finished: the link's events are the tunnel's.
  bool inHandshake = true;
  // The owner was told of a refusal: the rest of the link is not reported.
  bool refused = false;
};

struct CZorvAsyncSocks::SEventArgs {
  uint32_t event;
  uint32_t port;
  TLink* link;
  const void* listenData;
  uint32_t listenDataLength;
  const void* connectData;
  uint32_t connectDataLength;
  const void* data;
  uint32_t length;
  uint32_t reference;
  uint32_t error;
  int32_t systemError;
};

CZorvAsyncSocks::CZorvAsyncSocks(Zorv::Platform::IClock* clock) : CZorvAsyncSocket(clock) {}

// The links' final events still come through Signal: stop before members go.
CZorvAsyncSocks::~CZorvAsyncSocks() { Exit(); }

bool CZorvAsyncSocks::Init(uint32_t mode, const sockaddr_in* proxyAddress, const char* proxyUser,
                           const char* proxyPassword, CallbackEx callback, void* context, uint32_t* error,
                           int32_t* systemError) {
  if (mode > eDirect) return Fail(error, systemError, eUnknownConnectionType, static_cast<int32_t>(mode));
  if (mode != eDirect && !proxyAddress) return Fail(error, systemError, eInvalidNullHandle, 0);
  const std::string user = proxyUser ? proxyUser : "";
  const std::string password = proxyPassword ? proxyPassword : "";
  if (mode == eSocks5 && (user.size() > CTunnelHandshake::kMaxSocks5Credential ||
                          password.size() > CTunnelHandshake::kMaxSocks5Credential)) {
    return Fail(error, systemError, eBufferTooSmall, 0);
  }
  {
    std::lock_guard<std::mutex> hold(tunnelLock_);
    mode_ = mode;
    proxyAddress_ = proxyAddress ? *proxyAddress : sockaddr_in{};
    proxyUser_ = user;
    proxyPassword_ = password;
    callback_ = callback;
    context_ = context;
    // Entries of links an earlier run left behind when it stopped.
    tunnels_.clear();
  }
  return InitEx(&CZorvAsyncSocks::Signal, this, kDefaultWatchdogIntervalMs, 0, -1, false, error, systemError);
}

void CZorvAsyncSocks::SetDirect() {
  std::lock_guard<std::mutex> hold(tunnelLock_);
  mode_ = eDirect;
}

void CZorvAsyncSocks::SetHttpProxy(const sockaddr_in& proxyAddress, const char* proxyUser,
                                   const char* proxyPassword) {
  std::lock_guard<std::mutex> hold(tunnelLock_);
  mode_ = eHttpConnect;
  proxyAddress_ = proxyAddress;
  proxyUser_ = proxyUser ? proxyUser : "";
  proxyPassword_ = proxyPassword ? proxyPassword : "";
}

uint32_t CZorvAsyncSocks::Mode() {
  std::lock_guard<std::mutex> hold(tunnelLock_);
  return mode_;
}

size_t CZorvAsyncSocks::TunnelCount() {
  std::lock_guard<std::mutex> hold(tunnelLock_);
  return tunnels_.size();
}

bool CZorvAsyncSocks::Connect(const char* host, uint32_t port, const void* connectData, uint32_t connectDataLength,
                              TLink** link, uint32_t* error, int32_t* systemError) {
  if (link) *link = nullptr;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  int code = 0;
  if (!ResolveIPv4(host ? host : "", target.sin_addr, code)) {
    return Fail(error, systemError, eGetHostNameFailed, code);
  }
  // Held while the link starts, so that its first event finds its entry.
  std::lock_guard<std::mutex> hold(tunnelLock_);
  TLink* created = nullptr;
  if (mode_ == eDirect) {
    if (!StartConnection(AddressText(target).c_str(), port, connectData, connectDataLength, kTunnelConnectionType,
                         &created, nullptr, error, systemError)) {
      return false;
    }
  } else {
    // Each link keeps its own target and credentials: a later Connect or
    // SetHttpProxy does not change a handshake under way.
    const auto kind = static_cast<ETunnelKind>(mode_);
    auto entry = std::make_unique<TTunnelEntry>(CTunnelHandshake(kind, target, proxyUser_, proxyPassword_));
    if (!StartConnection(AddressText(proxyAddress_).c_str(), ntohs(proxyAddress_.sin_port), connectData,
                         connectDataLength, kHandshakeConnectionType, &created, nullptr, error, systemError)) {
      return false;
    }
    tunnels_[created] = std::move(entry);
  }
  if (link) *link = created;
  return true;
}

void CZorvAsyncSocks::Signal(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t port, TLink* link,
                             const void* listenData, uint32_t listenDataLength, const void* connectData,
                             uint32_t connectDataLength, const void* data, uint32_t length, uint32_t reference,
                             uint32_t error, int32_t systemError) {
  static_cast<CZorvAsyncSocks*>(context)->OnSignal({event, port, link, listenData, listenDataLength, connectData,
                                                    connectDataLength, data, length, reference, error,
                                                    systemError});
}

void CZorvAsyncSocks::PassOn(const SEventArgs& a) {
  if (!callback_) return;
  callback_(context_, this, a.event, a.port, a.link, a.listenData, a.listenDataLength, a.connectData,
            a.connectDataLength, a.data, a.length, a.reference, a.error, a.systemError);
}

void CZorvAsyncSocks::Report(const SEventArgs& a, uint32_t event, const std::string& text, uint32_t error,
                             int32_t systemError) {
  SEventArgs reported = a;
  reported.event = event;
  reported.data = text.c_str();
  reported.length = static_cast<uint32_t>(text.size() + 1);
  reported.reference = 0;
  reported.error = error;
  reported.systemError = systemError;
  PassOn(reported);
}

void CZorvAsyncSocks::SendRaw(TLink* link, const void* data, size_t size) {
  uint32_t error = 0;
  int32_t system = 0;
  if (Write(link, data, static_cast<uint32_t>(size), nullptr, &error, &system)) return;
  // The link's end follows and tells the owner where the handshake stood.
  Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().Log("CZorvAsyncSocks - [%p] handshake write failed: %s",
                                                         static_cast<void*>(link),
                                                         GetErrorText(error, system).c_str());
  EndConnection(link, nullptr, nullptr);
}

void CZorvAsyncSocks::OnSignal(const SEventArgs& a) {
  const bool final = a.event == eConnectError || a.event == eClosed || a.event == eListenStopped;
  std::unique_lock<std::mutex> hold(tunnelLock_);
  const auto found = tunnels_.find(a.link);
  if (found == tunnels_.end() || (!found->second->inHandshake && !found->second->refused)) {
    if (final && found != tunnels_.end()) tunnels_.erase(found);
    hold.unlock();
    PassOn(a);
    return;
  }
  TTunnelEntry& entry = *found->second;

  if (final) {
    const std::unique_ptr<TTunnelEntry> gone = std::move(found->second);
    tunnels_.erase(found);
    hold.unlock();
    if (gone->refused) return;  // the owner already heard why
    if (a.event == eConnectError) {
      PassOn(a);  // the proxy could not be reached
    } else {
      Report(a, eConnectError, gone->handshake.ClosedText(), a.error, a.systemError);
    }
    return;
  }

  if (entry.refused) return;
  if (a.event == eConnected) {
    const std::vector<uint8_t> request = entry.handshake.Start();
    hold.unlock();
    SendRaw(a.link, request.data(), request.size());
    return;
  }
  if (a.event != eData) {
    hold.unlock();
    PassOn(a);
    return;
  }

  const STunnelStep step = entry.handshake.Receive(static_cast<const uint8_t*>(a.data), a.length);
  switch (step.action) {
    case STunnelStep::kWait:
      return;
    case STunnelStep::kSend:
      hold.unlock();
      SendRaw(a.link, step.bytes.data(), step.bytes.size());
      return;
    case STunnelStep::kUp: {
      entry.inHandshake = false;
      hold.unlock();
      SetConnectionType(a.link, kTunnelConnectionType, nullptr, nullptr);
      Report(a, eConnected, step.reply, 0, 0);
      if (step.used < a.length) {
        DeliverReceived(a.link, static_cast<const uint8_t*>(a.data) + step.used,
                        static_cast<uint32_t>(a.length - step.used));
      }
      return;
    }
    case STunnelStep::kRefused:
      entry.refused = true;
      hold.unlock();
      Report(a, eConnectError, step.text, eNoError, static_cast<int32_t>(step.status));
      EndConnection(a.link, nullptr, nullptr);
      return;
    case STunnelStep::kClose:
      hold.unlock();
      CloseConnection(a.link, nullptr, nullptr);
      return;
  }
}
