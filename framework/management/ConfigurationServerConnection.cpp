/*
 * Runs a configuration node's links and hands their events and bytes to the message handler. Start
 * opens the listeners and begins the outbound cycle: Query finds the server by DNS and Connect
 * opens the link, or Connect runs at once when only an address is set. A failed query, a failed
 * attempt or a closed outbound link starts the reconnect timer, whose expiry enters the cycle
 * again. Accepted links report to inbound_, the outbound one to the connection itself. The
 * callbacks take no lock because they arrive with the framework lock held, which guards the shared
 * state.
 */
#include "framework/management/ConfigurationServerConnection.h"

#include <arpa/inet.h>

#include <sstream>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/StatusMessage.h"
#include "framework/trace/Trace.h"
#include "net/tcp/ConnectionError.h"
#include "net/tcp/Tcp.h"
#include "platform/Process.h"

namespace Zorv::Ng::Configuration {

// Receives the events of the accepted links.
class CConfigurationServerConnection::CInbound final : public Connections::IAsyncTcp64Client {
 public:
  explicit CInbound(CConfigurationServerConnection& owner) : owner_(owner) {}
  // A closed accepted link is only forgotten and reported: it must not touch the outbound state or
  // start the reconnect timer, as the connection's own close event does.
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t, const Connections::SConnectionError*) override {
    owner_.inboundLinks_.erase(link);
    owner_.handler_->OnPeerDisconnected(link, owner_.RemoteAddressText(link));
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    owner_.handler_->OnData(data, length, link);
  }

 private:
  CConfigurationServerConnection& owner_;
};

CConfigurationServerConnection::CConfigurationServerConnection(SSettings settings)
    : CConfigurationServerConnection(std::move(settings), SParts{}) {}

// Members are initialised in the order of their declaration. settings_ comes first, so the later
// ones must read from it and not from the parameter, which has been moved from.
CConfigurationServerConnection::CConfigurationServerConnection(SSettings settings, SParts parts)
    : settings_(std::move(settings)),
      engine_(parts.engine ? *parts.engine : Connections::CTcp::GetInstance()),
      timers_(parts.timers ? *parts.timers : Timers::CTimers::GetInstance()),
      status_(parts.status ? *parts.status : Fcr::CFcrMessageConnection::GetInstance()),
      inbound_(std::make_unique<CInbound>(*this)),
      handler_(std::make_unique<CManagementMsgHandler>(*this, settings_.identity, parts.handler)),
      serverAddress_(settings_.serverAddress) {
  // Called in the body, when all members are constructed, so a call back into this object finds
  // them ready.
  if (settings_.root) handler_->RunAsRoot();
}

// Stop comes first, so that links and timer are cancelled while the handler their events go to
// still exists. It releases the lock, which is taken again to destroy the handler.
CConfigurationServerConnection::~CConfigurationServerConnection() {
  Stop();
  CFrameworkLock lock;
  handler_.reset();
}

// All nine ports of kPortPlan have a case here; a port added there without one would give its
// links class 6.
uint32_t CConfigurationServerConnection::ClassOfListeningPort(uint16_t port) {
  switch (port) {
    case 20690: case 16100: case 4503: return 1;
    case 20693: case 16103: return 0;
    case 20692: case 16102: return 2;
    case 20691: case 16101: return 3;
    default: return 6;
  }
}

uint32_t CConfigurationServerConnection::ClassOfOutboundLink(int32_t kind) {
  switch (kind) {
    case 0: return 2;
    case 2: return 3;
    case 1: case 3: return 4;
    default: return 6;
  }
}

// The port tells the node above which kind is calling: ClassOfListeningPort turns it back into the
// same number. Kind 2, for example, connects to 16102 and is accepted there as class 2.
uint16_t CConfigurationServerConnection::OutboundPort(int32_t kind) {
  switch (kind) {
    case 0: return 16103;
    case 1: return 16100;
    case 2: return 16102;
    case 3: return 16101;
    default: return 0;
  }
}

std::string CConfigurationServerConnection::GetErrorText() const {
  CFrameworkLock lock;
  return errorText_;
}

std::string CConfigurationServerConnection::GetServerAddress() const {
  CFrameworkLock lock;
  return serverAddress_;
}

// A second call while started changes nothing and returns true. True does not mean that the
// outbound link is up, only that its cycle has begun.
bool CConfigurationServerConnection::Start() {
  CFrameworkLock lock;
  if (started_) return true;
  if (settings_.listen) {
    // The address is in host order, so the shift leaves its first byte: 0x7F000001 gives 127. The
    // whole 127 network passes, not just the default address.
    if (settings_.listenAddress >> 24 != 127) {
      errorText_ = "The management links listen on the loopback address only (links from other machines need mutual TLS)";
      return false;
    }
    for (const uint16_t port : kPortPlan) {
      uint32_t link = 0;
      Connections::SConnectionError error;
      // The port travels as the listener's context and comes back in IAsyncTcp64ServerAccept, so
      // no table from listener to port is needed.
      if (!engine_.Server().AddListenSocket(this, reinterpret_cast<void*>(static_cast<uintptr_t>(port)), port, link,
                                            Connections::kConnectionTypeZorvAsync, false, settings_.listenAddress,
                                            nullptr, &error)) {
        errorText_ = "Listening on port " + std::to_string(port) + " failed: " + Connections::ConnectionErrorMessage(error);
        // All ports or none: the listeners already open are closed, and started_ stays false, so
        // Start can be tried again.
        for (uint32_t opened : listeners_) engine_.Server().CloseListenSocket(opened);
        listeners_.clear();
        return false;
      }
      listeners_.push_back(link);
    }
  }
  // These flags must be set before Query or Connect, since an attempt that fails at once calls
  // StartReconnectTimer, which does nothing unless started.
  started_ = true;
  stopping_ = false;
  initialConfigurationLoaded_ = false;
  // A name takes precedence over an address. With neither, the node only listens and makes no
  // outbound link.
  if (!settings_.serverName.empty()) {
    Query();
  } else if (!serverAddress_.empty()) {
    Connect();
  }
  return true;
}

void CConfigurationServerConnection::Stop() {
  CFrameworkLock lock;
  timers_.StopTimer(this);
  // Wakes the threads in WaitForInitialConfiguration, which would otherwise sit out their timeout.
  // They then need the lock, so they read the flag after this call has released it.
  loadedEvent_.Set();
  stopping_ = true;
  if (dnsReference_ != 0) Dns::CancelQuery(&dnsReference_);
  if (outboundLink_ != 0) engine_.Client().Cancel(outboundLink_);
  outboundLink_ = 0;
  outboundConnected_ = false;
  // The links accepted from the nodes below go too: their reports must not
  // reach this object once it is gone.
  for (uint32_t link : inboundLinks_) engine_.Client().Cancel(link);
  inboundLinks_.clear();
  if (!started_) return;
  for (uint32_t link : listeners_) engine_.Server().CloseListenSocket(link);
  listeners_.clear();
  started_ = false;
}

bool CConfigurationServerConnection::WaitForInitialConfiguration(uint32_t timeoutMs) {
  // Waits without the lock: holding it would keep out the very events that bring the
  // configuration.
  if (!loadedEvent_.Wait(timeoutMs)) return false;
  CFrameworkLock lock;
  return initialConfigurationLoaded_;
}

bool CConfigurationServerConnection::IsInitialConfigurationLoaded() const {
  CFrameworkLock lock;
  return initialConfigurationLoaded_;
}

bool CConfigurationServerConnection::HasOutboundLink() const {
  CFrameworkLock lock;
  return outboundConnected_;
}

std::string CConfigurationServerConnection::RemoteAddressText(uint32_t link) {
  const std::string address = engine_.GetRemoteAddress(link);
  return address.empty() ? "?" : address;
}

void CConfigurationServerConnection::SendLinkStatus(int32_t type, const std::string& address,
                                                    const std::string& errorText) {
  Fcr::CStatusMessage status(kLinkStatus, type);
  status.AddStringField(1000, address);
  status.AddStringField(1003, address);
  // A plain close has no error text, and its status then goes without this field.
  if (!errorText.empty()) status.AddStringField(1043, errorText);
  status_.SendStatusMessage(status, "", 171, -1, 0, 1);
}

bool CConfigurationServerConnection::WriteToPeer(uint32_t peerId, const uint8_t* data, uint32_t length) {
  // The handler's peer id is the link number it was given when the peer connected, so it needs no
  // translation.
  return engine_.Client().Write(peerId, data, length);
}

void CConfigurationServerConnection::OnInitialConfigurationLoaded(bool success) {
  Fcr::CStatusMessage status(kInitialConfigurationStatus, success ? Fcr::CStatusMessage::kOk : Fcr::CStatusMessage::kError);
  status.AddStringField(1043, kInitialConfigurationText);
  status_.SendStatusMessage(status, "", 0, -1, 0, 1);
  initialConfigurationLoaded_ = success;
  // Only success sets the event. After a failed load, waiting threads go on until a later success,
  // Stop or their timeout.
  if (success) loadedEvent_.Set();
}

void CConfigurationServerConnection::IAsyncTcp64ServerAccept(void* context, uint32_t, uint32_t newLink) {
  // A link that cannot be taken over is neither remembered nor reported to the handler.
  if (!engine_.Client().AcceptConnection(newLink, inbound_.get(), nullptr)) return;
  inboundLinks_.insert(newLink);
  const auto port = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(context));
  const std::string address = RemoteAddressText(newLink);
  handler_->OnPeerConnected(newLink, address, address, ClassOfListeningPort(port));
}

void CConfigurationServerConnection::IAsyncTcp64ClientConnect(void*, uint32_t link) {
  const std::string address = RemoteAddressText(link);
  // Connect stores the link number when the attempt starts, but only this event marks it as
  // connected. In between, Stop can already cancel it while HasOutboundLink still answers false.
  outboundConnected_ = true;
  SendLinkStatus(Fcr::CStatusMessage::kOk, address, "");
  handler_->OnOutboundConnected(link, address, address, ClassOfOutboundLink(settings_.identity.kind));
}

void CConfigurationServerConnection::IAsyncTcp64ClientConnectError(void*, uint32_t link, const char*, uint32_t,
                                                                   const Connections::SConnectionError* error) {
  const std::string address = serverAddress_.empty() ? "?" : serverAddress_;
  SendLinkStatus(Fcr::CStatusMessage::kError, address,
                 error ? Connections::ConnectionErrorMessage(*error) : std::string("?"));
  handler_->OnPeerDisconnected(link, address);
  // The comparison keeps a late event of an older link from clearing the number of a newer one.
  if (link == outboundLink_) outboundLink_ = 0;
  StartReconnectTimer();
}

void CConfigurationServerConnection::IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                                                            const Connections::SConnectionError*) {
  const std::string address = serverAddress_.empty() ? "?" : serverAddress_;
  SendLinkStatus(Fcr::CStatusMessage::kError, address, "");
  handler_->OnPeerDisconnected(link, address);
  if (link == outboundLink_) {
    outboundLink_ = 0;
    outboundConnected_ = false;
  }
  StartReconnectTimer();
}

void CConfigurationServerConnection::IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data,
                                                           uint32_t length) {
  handler_->OnData(data, length, link);
}

void CConfigurationServerConnection::StartReconnectTimer() {
  if (!started_ || stopping_) return;
  // The timer's key is this object, which is also what Stop passes to StopTimer.
  timers_.StartTimer(this, this, kReconnectMs, false);
}

void CConfigurationServerConnection::ITimersExpiry(const void*) {
  if (!started_ || stopping_) return;
  // With a name, DNS is asked again on each retry, so a changed record is followed.
  if (!settings_.serverName.empty()) {
    Query();
  } else {
    Connect();
  }
}

void CConfigurationServerConnection::Connect() {
  const uint16_t port = OutboundPort(settings_.identity.kind);
  // A kind without an outbound port starts no timer, as retrying could not change that.
  if (port == 0 || serverAddress_.empty()) return;
  Connections::SConnectionError error;
  uint32_t link = 0;
  if (!engine_.Client().StartConnection(this, nullptr, serverAddress_, port, link,
                                        Connections::kConnectionTypeZorvAsync, false, std::nullopt, &error)) {
    // An attempt refused at once is retried after the same delay as one that fails later.
    StartReconnectTimer();
    return;
  }
  outboundLink_ = link;
}

void CConfigurationServerConnection::Query() {
  // A reference other than 0 means that a query is under way, so there is one at most. Both
  // answers reset it, or no further query could start.
  if (dnsReference_ != 0) return;
  if (settings_.dnsServer.empty()) {
    Dns::StartQuery(Dns::kTransportTcp, Dns::kTypeText, settings_.serverName, this, 0, &dnsReference_);
  } else {
    Dns::StartQuery(Dns::kTransportTcp, Dns::kTypeText, settings_.serverName, settings_.dnsServer, this, 0,
                    &dnsReference_);
  }
}

void CConfigurationServerConnection::IDns_Failed(uint32_t, uint32_t, const std::string&, int32_t) {
  dnsReference_ = 0;
  StartReconnectTimer();
}

void CConfigurationServerConnection::IDns_Success(uint32_t, uint32_t, const std::vector<std::string>& results) {
  dnsReference_ = 0;
  const std::vector<Platform::SIPv4Address> interfaces = Platform::LocalIPv4Addresses();
  if (interfaces.empty() || results.empty()) return;
  for (const std::string& record : results) {
    std::istringstream words(record);
    std::string network, server;
    // A record is a network and a server, parted by white space. One with fewer than two words is
    // skipped, and further words are ignored.
    if (!(words >> network >> server)) continue;
    in_addr parsed{};
    if (inet_pton(AF_INET, network.c_str(), &parsed) != 1) continue;
    const uint32_t networkAddress = ntohl(parsed.s_addr);
    int count = 0;
    for (const Platform::SIPv4Address& row : interfaces) {
      // The record must give the network address itself: with the mask 0xFFFFFF00 the interface's
      // last byte becomes 0, so a record whose network ends in another number does not match.
      // ntohl above puts both sides in host order.
      if ((row.address & row.mask) != networkAddress) continue;
      ++count;
      serverAddress_ = server;
      ZORV_LOG("Found DNS entry: %s", server.c_str());
    }
    // The first record that matches an interface wins, so the order of the results matters.
    // Several matching interfaces only raise the count, since they all take the server from this
    // one record.
    if (count == 0) continue;
    if (count > 1) ZORV_LOG("Found Multiple records, all the same so connect!");
    Connect();
    return;
  }
}

}  // namespace Zorv::Ng::Configuration
