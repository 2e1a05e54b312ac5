#include "net/client/ZorvAsyncSocks.h"

#include <arpa/inet.h>

#include <algorithm>

#include "framework/trace/LogTraceFacade.h"
#include "net/client/TunnelHandshake.h"
#include "net/io/CompletionPort.h"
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

}  // namespace

// One tunnelled link.
struct CZorvAsyncSocks::TTunnelEntry {
  explicit TTunnelEntry(CTunnelHandshake shake) : handshake(std::move(shake)) {}
  CTunnelHandshake handshake;
  // The handshake is not finished: the link's events are the tunnel's.
  bool inHandshake = true;
  // The owner was told of a refusal: the rest of the link is not reported.
  bool refused = false;
  // The target's name is being resolved (the lookup's number), 0 once the
  // target is known.
  uint64_t lookup = 0;
  // The link to the proxy stands; the first request waits for the target.
  bool proxyUp = false;
  // The target's name did not resolve: the link's end says so.
  bool lookupFailed = false;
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

// The links' final events still come through Signal, the target lookups'
// answers through the DNS worker: both end before the members go.
CZorvAsyncSocks::~CZorvAsyncSocks() {
  CDnsQuery::GetInstance().Cancel(this);
  Exit();
}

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
  // Lookups of an earlier run answer nobody.
  CDnsQuery::GetInstance().Cancel(this);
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
  const std::string name = host ? host : "";
  if (name.empty()) return Fail(error, systemError, eGetHostNameFailed, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  // Only the exact dotted form is an address ("010.0.0.1" is a name).
  uint32_t address = 0;
  const bool dotted = Zorv::Net::Io::ParseIPv4(name, address) && Zorv::Net::Io::FormatIPv4(address) == name;
  if (dotted) target.sin_addr.s_addr = htonl(address);
  // Held while the link starts, so that its first event (and its target's
  // answer) finds its entry.
  std::lock_guard<std::mutex> hold(tunnelLock_);
  TLink* created = nullptr;
  if (mode_ == eDirect) {
    // A name goes to the engine's own resolver.
    if (!StartConnection(name.c_str(), port, connectData, connectDataLength, kTunnelConnectionType, &created,
                         nullptr, error, systemError)) {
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
    if (!dotted) {
      entry->lookup = ++lastLookup_;
      if (!CDnsQuery::GetInstance().Query(name, CDnsQuery::kTypeAddress, this, static_cast<uintptr_t>(entry->lookup))) {
        // The owner never hears of the link it was not given.
        entry->refused = true;
        tunnels_[created] = std::move(entry);
        EndConnection(created, nullptr, nullptr);
        return Fail(error, systemError, eGetHostNameFailed, 0);
      }
    }
    tunnels_[created] = std::move(entry);
  }
  if (link) *link = created;
  return true;
}

void CZorvAsyncSocks::IDnsQueryFailed(uintptr_t context, const std::string&, const uint32_t&) {
  TargetResolved(context, {});
}

void CZorvAsyncSocks::IDnsQuerySuccess(uintptr_t context, const std::vector<std::string>& addresses,
                                       const std::vector<std::string>&, const std::vector<std::string>&) {
  TargetResolved(context, addresses.empty() ? std::string() : addresses.front());
}

void CZorvAsyncSocks::TargetResolved(uint64_t lookup, const std::string& address) {
  std::unique_lock<std::mutex> hold(tunnelLock_);
  const auto found = std::find_if(tunnels_.begin(), tunnels_.end(),
                                  [lookup](const auto& tunnel) { return tunnel.second->lookup == lookup; });
  if (found == tunnels_.end()) return;  // the link ended meanwhile
  TLink* const link = found->first;
  TTunnelEntry& entry = *found->second;
  entry.lookup = 0;
  uint32_t value = 0;
  if (!Zorv::Net::Io::ParseIPv4(address, value)) {
    entry.lookupFailed = true;
    hold.unlock();
    EndConnection(link, nullptr, nullptr);
    return;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = entry.handshake.Target().sin_port;
  target.sin_addr.s_addr = htonl(value);
  entry.handshake.SetTarget(target);
  if (!entry.proxyUp) return;  // the request goes when the link to the proxy stands
  const std::vector<uint8_t> request = entry.handshake.Start();
  hold.unlock();
  SendRaw(link, request.data(), request.size());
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
    if (gone->lookupFailed) {
      Report(a, eConnectError, "", eGetHostNameFailed, 0);
      return;
    }
    if (a.event == eConnectError) {
      PassOn(a);  // the proxy could not be reached
    } else {
      Report(a, eConnectError, gone->handshake.ClosedText(), a.error, a.systemError);
    }
    return;
  }

  if (entry.refused) return;
  if (a.event == eConnected) {
    entry.proxyUp = true;
    if (entry.lookup != 0) return;  // the request goes once the target is known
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
