#include "p2p/P2PConnection.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimerThread.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "net/client/ZorvAsyncSocks.h"
#include "net/udp/SarLayer.h"
#include "p2p/P2PDetection.h"
#include "p2p/P2PUdp.h"

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::CFrameworkUnlock;
using TLink = CZorvAsyncSocket::TLink;

namespace {

// The retransmission timer of the calls' TCP segmentation: kind 0.
constexpr uint32_t kRetransmitTimer = 0;

// Sizes of test messages and voice frames: no trace lines for them.
bool IsMediaSized(uint32_t length) { return length == 2 || length == 163 || length == 172; }

uint64_t Handle(TLink* link) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(link)); }
TLink* LinkOf(uint64_t handle) { return reinterpret_cast<TLink*>(static_cast<uintptr_t>(handle)); }

std::string DottedAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// The engine's event text: with its terminating zero, or empty.
std::string EventText(const void* data, uint32_t length) {
  if (data == nullptr || length == 0) return {};
  const char* text = static_cast<const char*>(data);
  return std::string(text, strnlen(text, length));
}

P2PResult ConnectionResult(uint32_t code, uint32_t method, int32_t sessionId, const std::string& description) {
  P2PResult result;
  result.code = code;
  result.type = RT_CONNECTION;
  result.connectionMethod = method;
  result.sessionId = sessionId;
  result.description = description;
  return result;
}

}  // namespace

uint16_t SP2PLinkSlot::RelayPathId() const {
  uint16_t id = 0;
  std::memcpy(&id, relayDescriptor + 2, sizeof id);
  return id;
}

class CP2PConnection::CPrivate {
 public:
  CPrivate(CP2PConnection* self, const SEnvironment& environment)
      : self_(self),
        udp_(environment.udpTimers, environment.clock, environment.network),
        detection_(environment.detection ? environment.detection : &CP2PDetection::GetInstance()),
        timer_(environment.clock),
        tcpSar_(environment.clock) {}

  // ---- state (framework lock) ----
  CP2PConnection* self_;
  CP2PUdp udp_;
  CP2PDetection* detection_;
  IP2PLinkSlots* slots_ = nullptr;
  bool initialized_ = false;
  void* owner_ = nullptr;
  DataCallback data_ = nullptr;
  ResultCallback result_ = nullptr;
  uint32_t sequence_ = 0;
  uint32_t type_ = kUdp;
  sockaddr_in server_{};
  bool serverConnected_ = false;
  TLink* serverLink_ = nullptr;
  bool tryProxyDetection_ = true;
  // The engine keeps the real clock: its watchdog must not see a test's
  // fake time jump.
  CZorvAsyncSocks tcp_;
  bool tcpStarted_ = false;
  bool stopping_ = false;
  sockaddr_in proxy_{};
  std::string proxyUser_;
  std::string proxyPassword_;
  _Private::CProxyDetectPriv* detector_ = nullptr;
  uint32_t detectionsStarted_ = 0;
  std::string detectionUrl_;
  Zorv::Ng::CTimerThread timer_;
  CSarLayer tcpSar_;

  SP2PLinkSlot* Slot(int callId) {
    if (slots_ == nullptr || callId < 0 || callId >= kCallIds) return nullptr;
    return slots_->LinkSlot(callId);
  }
  SP2PLinkSlot* ClaimedSlot(int callId) {
    SP2PLinkSlot* slot = Slot(callId);
    return slot != nullptr && slot->claimed ? slot : nullptr;
  }
  int CallOfPathLink(TLink* link) {
    for (int id = 0; id < kCallIds; ++id) {
      SP2PLinkSlot* slot = ClaimedSlot(id);
      if (slot != nullptr && slot->pathLink != 0 && slot->pathLink == Handle(link)) return id;
    }
    return -1;
  }
  int CallOfListenLink(uint64_t socket) {
    for (int id = 0; id < kCallIds; ++id) {
      SP2PLinkSlot* slot = ClaimedSlot(id);
      if (slot != nullptr && slot->listenLink != 0 && slot->listenLink == socket) return id;
    }
    return -1;
  }

  void Report(const P2PResult& result) {
    if (result_ != nullptr) result_(owner_, self_, result);
  }

  // The transport of a send (receive: `forReceive`) for call `callId`.
  uint32_t Transport(int callId, bool forcedUdp, bool forReceive) {
    uint32_t transport = type_;
    if (callId == kConnectionServerId) return transport;
    SP2PLinkSlot* slot = Slot(callId);
    if (slot == nullptr || !slot->isP2P) return transport;
    if (slot->connected) return slot->transport;
    if (forReceive) return slot->pathConnected ? transport : kUdp;
    return forcedUdp ? kUdp : transport;
  }

  bool StartTcp(uint32_t mode, const sockaddr_in* proxy) {
    uint32_t error = 0;
    int32_t system = 0;
    const char* user = proxyUser_.empty() ? nullptr : proxyUser_.c_str();
    const char* password = proxyPassword_.empty() ? nullptr : proxyPassword_.c_str();
    if (!tcp_.Init(mode, proxy, user, password, &CBAsyncSocketFunction, this, &error, &system)) {
      ZORV_TRACE("CP2PConnection - the TCP engine did not start: %s",
                 CZorvAsyncSocket::GetErrorText(error, system).c_str());
      return false;
    }
    tcpStarted_ = true;
    tcpSar_.Init(this, &TcpTransmitHandler, &TcpSarCloseHandler, &TcpReceiveHandler, kTcpDatagram,
                 kTcpRetransmitMs, kTcpRetries, kTcpOutstanding, kTcpPrefix);
    tcpSar_.SetLossCallback(&TcpSarLossHandler);
    timer_.StartTimer(kRetransmitTimer, 0, 0, 0, kTcpTimerMs, true);
    return true;
  }

  void ConnectServer(const std::string& host, uint32_t port) {
    uint32_t error = 0;
    int32_t system = 0;
    TLink* link = nullptr;
    const uint32_t sequence = sequence_;
    if (!tcp_.Connect(host.c_str(), port, &sequence, sizeof sequence, &link, &error, &system)) {
      ZORV_TRACE("CP2PConnection - connect to %s:%u failed: %s", host.c_str(), port,
                 CZorvAsyncSocket::GetErrorText(error, system).c_str());
      link = nullptr;
    }
    serverLink_ = link;
  }

  bool Write(TLink* link, const void* data, uint32_t length, std::string* errorText) {
    uint32_t error = 0;
    int32_t system = 0;
    if (tcp_.Write(link, data, length, nullptr, &error, &system)) return true;
    if (errorText != nullptr) *errorText = CZorvAsyncSocket::GetErrorText(error, system);
    return false;
  }

  void CloseLink(TLink* link) { tcp_.CloseConnection(link, nullptr, nullptr); }

  void StopTcp() {
    if (!tcpStarted_) return;
    tcpStarted_ = false;
    timer_.StopAllTimers();
    tcpSar_.CloseAll();
    stopping_ = true;
    {
      // The engine's threads take the framework lock for every event.
      CFrameworkUnlock unlock;
      tcp_.Exit();
    }
    stopping_ = false;
    serverLink_ = nullptr;
    serverConnected_ = false;
  }

  void OnTcpEvent(uint32_t event, TLink* link, uint32_t sequence, const void* data, uint32_t length);

  // ---- callbacks of the layers below ----
  static void UdpDataHandler(void* self, CP2PUdp* udp, CP2PUdp::Socket socket, int tag, const sockaddr_in& from,
                             const uint8_t* data, uint32_t length, bool reassembled) {
    CFrameworkLock lock;
    auto* p = static_cast<CPrivate*>(self);
    if (p->data_ == nullptr) return;
    const ESocketKind kind = socket == udp->MainSocket() ? kUdpMainSocket : kUdpOtherSocket;
    p->data_(p->owner_, p->self_, socket, tag, from, data, length, reassembled ? 1 : 0, kUdp, kind);
  }
  static void UdpStopHandler(void* self, CP2PUdp* udp, CP2PUdp::Socket socket, int, const char* text) {
    CFrameworkLock lock;
    ZORV_TRACE("CP2PConnection::UdpStopHandler");
    auto* p = static_cast<CPrivate*>(self);
    const int32_t session = socket == udp->MainSocket() ? kConnectionServerId : p->CallOfListenLink(socket);
    p->Report(ConnectionResult(P2P_CLOSED, kUdp, session, text ? text : ""));
  }
  static void UdpSarClosedHandler(void* self, CP2PUdp*, CP2PUdp::Socket socket, const sockaddr_in& peer,
                                  uint64_t refId, uint32_t reason) {
    CFrameworkLock lock;
    ZORV_TRACE("CP2PConnection::UdpSarClosedHandler");
    P2PResult result;
    result.code = P2P_CLOSED;
    result.type = RT_SAR;
    result.socket = socket;
    result.address = peer;
    result.sessionId = static_cast<int32_t>(refId);
    result.closeReason = reason;
    static_cast<CPrivate*>(self)->Report(result);
  }
  static void CBAsyncSocketFunction(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t, TLink* link,
                                    const void*, uint32_t, const void* connectData, uint32_t connectDataLength,
                                    const void* data, uint32_t length, uint32_t, uint32_t, int32_t) {
    Zorv::Ng::LogTrace::CTraceOutputPause pause(IsMediaSized(length));
    CFrameworkLock lock;
    ZORV_TRACE("CP2PConnection::CBAsyncSocketFunction");
    uint32_t sequence = 0;
    const bool hasSequence = connectData != nullptr && connectDataLength == sizeof sequence;
    if (hasSequence) std::memcpy(&sequence, connectData, sizeof sequence);
    auto* p = static_cast<CPrivate*>(context);
    // A link that ended is freed when this returns: forget its handle
    // whatever attempt it belonged to.
    const bool final = event == CZorvAsyncSocket::eConnectError || event == CZorvAsyncSocket::eClosed;
    if (final && link == p->serverLink_ && (!hasSequence || sequence != p->sequence_)) p->serverLink_ = nullptr;
    if (p->stopping_ || !hasSequence || sequence != p->sequence_) return;
    p->OnTcpEvent(event, link, sequence, data, length);
  }
  static int TcpTransmitHandler(void* self, uint64_t refId, uint8_t* frame, uint32_t length) {
    CFrameworkLock lock;
    ZORV_TRACE("CP2PConnection::TcpTransmitHandler");
    auto* p = static_cast<CPrivate*>(self);
    SP2PLinkSlot* slot = p->ClaimedSlot(static_cast<int>(refId));
    if (slot == nullptr || slot->pathLink == 0 || length < kTcpPrefix) return 0;
    const uint16_t path = slot->RelayPathId();
    frame[0] = static_cast<uint8_t>(path >> 8);
    frame[1] = static_cast<uint8_t>(path);
    frame[2] = static_cast<uint8_t>(slot->remoteCallIndex);
    return p->Write(LinkOf(slot->pathLink), frame, length, nullptr) ? 1 : 0;
  }
  static void TcpReceiveHandler(void* self, uint64_t refId, void*, const uint8_t* data, uint32_t length,
                                int reset) {
    CFrameworkLock lock;
    ZORV_TRACE("CP2PConnection::TcpReceiveHandler");
    auto* p = static_cast<CPrivate*>(self);
    SP2PLinkSlot* slot = p->ClaimedSlot(static_cast<int>(refId));
    if (slot == nullptr || p->data_ == nullptr) return;
    slot->sarReset = reset != 0;
    sockaddr_in from{};
    p->tcp_.GetRemoteAddress(LinkOf(slot->pathLink), &from, nullptr, nullptr);
    p->data_(p->owner_, p->self_, slot->pathLink, kPathPort, from, data, length, 1, kTcp, kTcpCallLink);
  }
  static void TcpSarCloseHandler(void* self, uint64_t refId, uint32_t reason) {
    CFrameworkLock lock;
    ZORV_TRACE("CP2PConnection::TcpSarCloseHandler");
    auto* p = static_cast<CPrivate*>(self);
    SP2PLinkSlot* slot = p->ClaimedSlot(static_cast<int>(refId));
    if (slot == nullptr) return;
    P2PResult result;
    result.code = P2P_CLOSED;
    result.type = RT_SAR;
    result.socket = slot->pathLink;
    result.sessionId = static_cast<int32_t>(refId);
    result.closeReason = reason;
    p->Report(result);
  }
  // Messages the segmentation dropped while the call's connection stays up
  // (the peer started its numbering afresh): reported as a close that left
  // messages undelivered.
  static void TcpSarLossHandler(void* self, uint64_t refId, uint32_t) {
    TcpSarCloseHandler(self, refId, CSarLayer::EnforcedClose);
  }
  static void TimerWake(void* self) {
    CFrameworkLock lock;
    auto* p = static_cast<CPrivate*>(self);
    uint32_t id[4];
    while (p->timer_.GetExpiredTimer(id[0], id[1], id[2], id[3])) {
      if (id[0] == kRetransmitTimer && p->tcpStarted_) p->tcpSar_.RetransmitCycle();
    }
  }
};

void CP2PConnection::CPrivate::OnTcpEvent(uint32_t event, TLink* link, uint32_t, const void* data,
                                          uint32_t length) {
  sockaddr_in from{};
  tcp_.GetRemoteAddress(link, &from, nullptr, nullptr);
  const bool serverLink = link == serverLink_;
  switch (event) {
    case CZorvAsyncSocket::eConnected:
      if (serverLink) {
        serverConnected_ = true;
        Report(ConnectionResult(P2P_OK, kTcp, -1, ""));
      } else if (SP2PLinkSlot* slot = ClaimedSlot(CallOfPathLink(link))) {
        slot->pathConnected = true;
      }
      break;
    case CZorvAsyncSocket::eConnectError:
      if (serverLink) {
        serverLink_ = nullptr;
        if (tryProxyDetection_) {
          tryProxyDetection_ = false;
          if (detector_ != nullptr) CProxyDetect::Cancel(detector_);
          detector_ = nullptr;
          ++detectionsStarted_;
          if (!CProxyDetect::Start(self_, 0, &detector_, detectionUrl_.c_str())) {
            detector_ = nullptr;
            self_->IProxyDetectFailed(nullptr, 0, "the detection could not start");
          }
        } else {
          serverConnected_ = false;
          Report(ConnectionResult(P2P_ERROR, kTcp, -1, EventText(data, length)));
        }
      } else if (SP2PLinkSlot* slot = ClaimedSlot(CallOfPathLink(link))) {
        // The link is gone once this returns: its handle goes too.
        slot->pathConnected = false;
        slot->pathLink = 0;
      }
      break;
    case CZorvAsyncSocket::eClosed:
      if (serverLink) {
        serverLink_ = nullptr;
        if (serverConnected_) {
          serverConnected_ = false;
          Report(ConnectionResult(P2P_CLOSED, kTcp, kConnectionServerId, ""));
        }
      } else {
        const int callId = CallOfPathLink(link);
        if (SP2PLinkSlot* slot = ClaimedSlot(callId)) {
          slot->pathLink = 0;
          slot->pathConnected = false;
          Report(ConnectionResult(P2P_CLOSED, kTcp, callId, ""));
        }
      }
      break;
    case CZorvAsyncSocket::eData:
      if (data_ != nullptr) {
        const ESocketKind kind = serverLink ? kTcpServerLink : kTcpCallLink;
        data_(owner_, self_, Handle(link), serverLink ? 0 : kPathPort, from, static_cast<const uint8_t*>(data),
              length, 0, kTcp, kind);
      }
      break;
    default: break;
  }
}

// ---- CP2PConnection ----

CP2PConnection& CP2PConnection::GetInstance() {
  static CP2PConnection instance;
  return instance;
}

CP2PConnection::CP2PConnection() : CP2PConnection(SEnvironment{}) {}

CP2PConnection::CP2PConnection(const SEnvironment& environment)
    : p_(std::make_unique<CPrivate>(this, environment)) {}

CP2PConnection::~CP2PConnection() {
  // The process-wide instance is destroyed at the process exit, after the
  // threads' trace contexts: once shut down (the facade's Shutdown does it)
  // it has nothing left to end, and its destructor neither traces nor takes
  // the lock.
  if (!p_->initialized_ && p_->detector_ == nullptr && !p_->tcpStarted_) return;
  CFrameworkLock lock;
  Shutdown();
}

void CP2PConnection::SetSlots(IP2PLinkSlots* slots) { p_->slots_ = slots; }

bool CP2PConnection::Init(const std::string& brandDomain, void* owner, DataCallback data, ResultCallback result,
                          uint32_t connectionType) {
  ZORV_TRACE("CP2PConnection::Init");
  ZORV_TRACE_SCOPE();
  if (p_->initialized_) return true;
  p_->detectionUrl_ = "http://www." + brandDomain + "/";
  p_->owner_ = owner;
  p_->data_ = data;
  p_->result_ = result;
  p_->type_ = connectionType;
  p_->serverConnected_ = false;
  p_->serverLink_ = nullptr;
  p_->tryProxyDetection_ = true;
  p_->proxy_ = sockaddr_in{};
  const bool udpStarted = p_->udp_.Init(p_.get(), &CPrivate::UdpDataHandler, &CPrivate::UdpStopHandler,
                                        &CPrivate::UdpSarClosedHandler, kUdpDatagram, kUdpRetransmitMs,
                                        kUdpRetries, kUdpOutstanding);
  bool initialized = false;
  if (udpStarted) {
    initialized = connectionType != kUdp || p_->detection_->Init(brandDomain, this, &p_->udp_);
  }
  if (initialized) {
    p_->timer_.Start(&CPrivate::TimerWake, p_.get());
  } else {
    p_->detection_->Shutdown();
    p_->udp_.Shutdown();
  }
  p_->initialized_ = initialized;
  return initialized;
}

void CP2PConnection::Shutdown() {
  ZORV_TRACE("CP2PConnection::Shutdown");
  ZORV_TRACE_SCOPE();
  if (p_->detector_ != nullptr) {
    CProxyDetect::Cancel(p_->detector_);
    p_->detector_ = nullptr;
  }
  p_->StopTcp();
  if (p_->initialized_) {
    p_->initialized_ = false;
    {
      CFrameworkUnlock unlock;
      p_->timer_.Stop();
    }
    p_->detection_->Shutdown();
    p_->udp_.Shutdown();
  }
}

bool CP2PConnection::IsInitialized() const { return p_->initialized_; }

uint32_t CP2PConnection::GetConnectionType() const {
  ZORV_TRACE("CP2PConnection::GetConnectionType");
  return p_->type_;
}

void CP2PConnection::SetConnectionType(uint32_t connectionType) {
  ZORV_TRACE("CP2PConnection::SetConnectionType");
  p_->type_ = connectionType;
}

void CP2PConnection::IncreaseConnectSequenceNumber() {
  ZORV_TRACE("CP2PConnection::IncreaseConnectSequenceNumber");
  ++p_->sequence_;
}

uint32_t CP2PConnection::ConnectSequenceNumber() const { return p_->sequence_; }

bool CP2PConnection::SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName,
                                                const char* proxyUser, const char* proxyPassword) {
  ZORV_TRACE("CP2PConnection::SetConnectionServerAddress");
  ZORV_TRACE_SCOPE();
  p_->server_ = address;
  IncreaseConnectSequenceNumber();
  if (proxyUser != nullptr) {
    p_->proxyUser_ = proxyUser;
    if (proxyPassword != nullptr) p_->proxyPassword_ = proxyPassword;
  }
  std::string error;
  switch (p_->type_) {
    case kUdp:
      if (!p_->udp_.ClaimInternalSourcePort(error)) return false;
      p_->detection_->StartNatDetection(userName);
      return true;
    case kTcp: {
      p_->tryProxyDetection_ = true;
      p_->proxy_ = sockaddr_in{};
      // A detection of the earlier attempt would open a second link.
      if (p_->detector_ != nullptr) {
        CProxyDetect::Cancel(p_->detector_);
        p_->detector_ = nullptr;
      }
      if (p_->tcpStarted_) {
        // The earlier attempt's link goes, connected or still connecting:
        // its events are ignored from now on, so nothing else would end it.
        p_->serverConnected_ = false;
        if (p_->serverLink_ != nullptr) p_->CloseLink(p_->serverLink_);
        p_->serverLink_ = nullptr;
        p_->tcp_.SetDirect();
      } else if (!p_->StartTcp(CZorvAsyncSocks::eDirect, nullptr)) {
        return false;
      }
      p_->ConnectServer(DottedAddress(address), ntohs(address.sin_port));
      p_->udp_.ClaimInternalSourcePort(error);
      return true;
    }
    default: return true;
  }
}

bool CP2PConnection::IsUsingProxy(sockaddr_in* proxy) const {
  ZORV_TRACE("CP2PConnection::IsUsingProxy");
  if (p_->proxy_.sin_addr.s_addr == 0) return false;
  if (proxy != nullptr) *proxy = p_->proxy_;
  return true;
}

uint64_t CP2PConnection::GetTcpLinkHandle() const { return Handle(p_->serverLink_); }

bool CP2PConnection::IsServerLinkConnected() const { return p_->serverConnected_; }

void CP2PConnection::ReleaseSourcePort() {
  ZORV_TRACE("CP2PConnection::ReleaseSourcePort");
  p_->detection_->StopNatDetection();
  if (p_->type_ == kUdp) p_->udp_.ReleaseInternalSourcePort();
}

bool CP2PConnection::DelListenSocket(uint64_t socket, uint32_t* errorCode, uint32_t* systemError,
                                     bool closeFlag) {
  ZORV_TRACE("CP2PConnection::DelListenSocket");
  switch (p_->type_) {
    case kUdp: return p_->udp_.DelListenSocket(socket, errorCode, systemError, closeFlag);
    case kTcp:
      // A call's own socket is a socket of the UDP layer whatever the
      // connection type: it is closed there, never handed to the TCP engine.
      p_->udp_.DelListenSocket(socket, errorCode, systemError, closeFlag);
      return true;
    default: return true;
  }
}

bool CP2PConnection::SendTo(int callId, const sockaddr_in& to, const void* data, uint32_t length, bool forcedUdp,
                            bool segmented, int receiver, std::string* error) {
  if (!IsMediaSized(length)) ZORV_TRACE("CP2PConnection::SendTo");
  if (callId < 0 || callId > kConnectionServerId) return false;
  const uint32_t transport = p_->Transport(callId, forcedUdp, false);
  SP2PLinkSlot* slot = p_->Slot(callId);
  if (transport == kUdp) {
    CP2PUdp::Socket socket = p_->udp_.MainSocket();
    if (slot != nullptr && slot->listenLink != 0) socket = slot->listenLink;
    uint32_t code = 0, system = 0;
    if (p_->udp_.SendTo(socket, to, data, length, &code, &system, segmented, callId, receiver)) return true;
    if (error != nullptr) *error = CP2PUdp::ErrorText(code, system);
    return false;
  }
  if (transport != kTcp) return true;
  if (callId == kConnectionServerId) {
    if (!p_->serverConnected_ || p_->serverLink_ == nullptr) return true;
    return p_->Write(p_->serverLink_, data, length, error);
  }
  if (slot == nullptr || !slot->pathConnected) return true;
  if (segmented) {
    const bool accepted = p_->tcpSar_.TransmitMessage(static_cast<uint64_t>(callId), data, length, slot->sarReset);
    slot->sarReset = false;
    if (!accepted && error != nullptr) *error = "message too long for segmentation";
    return accepted;
  }
  return p_->Write(LinkOf(slot->pathLink), data, length, error);
}

void CP2PConnection::ReassembleData(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* data,
                                    uint32_t length, int callId, int receiver) {
  ZORV_TRACE("CP2PConnection::ReassembleData");
  if (callId < 0 || callId > kConnectionServerId) return;
  const uint32_t transport = p_->Transport(callId, false, true);
  if (transport == kUdp) {
    p_->udp_.ReassembleData(link, tag, from, data, length, callId, receiver);
    return;
  }
  if (transport != kTcp || callId == kConnectionServerId || !p_->tcpStarted_) return;
  SP2PLinkSlot* slot = p_->Slot(callId);
  if (slot != nullptr && slot->remoteCallIndex == -1 && receiver >= 0 && receiver < kCallIds) {
    slot->remoteCallIndex = receiver;
  }
  // Two bytes of room put the segmentation header where sent frames have
  // it, behind the 3-byte call prefix.
  std::vector<uint8_t> frame(length + 2);
  if (length != 0) std::memcpy(frame.data() + 2, data, length);
  p_->tcpSar_.ReceiveMessage(static_cast<uint64_t>(callId), nullptr, frame.data(),
                             static_cast<uint32_t>(frame.size()));
}

void CP2PConnection::CloseConnection(int callId, bool closeFlag) {
  ZORV_TRACE("CP2PConnection::CloseConnection");
  if (callId == kConnectionServerId) {
    p_->detection_->StopNatDetection();
    // Over TCP the session with the server ends with its link. Left open,
    // what the server still sends on it (the pushes of the session just
    // left) would reach the next attempt, which runs on the same sequence
    // number until it connects, and break its logon. The writes already
    // started (a logoff) still go out first.
    if (p_->serverLink_ != nullptr) {
      IncreaseConnectSequenceNumber();
      p_->CloseLink(p_->serverLink_);
      p_->serverLink_ = nullptr;
      p_->serverConnected_ = false;
    }
  }
  p_->udp_.CloseConnection(callId, closeFlag);
}

void CP2PConnection::ClaimPSTNCommunicationPath(int callId) {
  ZORV_TRACE("CP2PConnection::ClaimPSTNCommunicationPath");
  ZORV_TRACE_SCOPE();
  if (p_->type_ != kTcp || !p_->tcpStarted_) return;
  SP2PLinkSlot* slot = p_->Slot(callId);
  if (slot == nullptr) return;
  const std::string host = DottedAddress(slot->remoteAddress);
  ZORV_TRACE("* cAddress = %s", host.c_str());
  ZORV_TRACE("* iPort    = %u", static_cast<uint32_t>(ntohs(slot->remoteAddress.sin_port)));
  uint32_t error = 0;
  int32_t system = 0;
  TLink* link = nullptr;
  const uint32_t sequence = p_->sequence_;
  if (!p_->tcp_.Connect(host.c_str(), kPathPort, &sequence, sizeof sequence, &link, &error, &system)) link = nullptr;
  slot->pathLink = Handle(link);
}

void CP2PConnection::ClearPSTNCommunicationPath(int callId) {
  ZORV_TRACE("CP2PConnection::ClearPSTNCommunicationPath");
  if (p_->type_ != kTcp) return;
  SP2PLinkSlot* slot = p_->Slot(callId);
  if (slot == nullptr || !slot->pathConnected) return;
  p_->CloseLink(LinkOf(slot->pathLink));
  slot->pathConnected = false;
}

void CP2PConnection::ClosePSTNCommunicationPath(int callId) {
  ZORV_TRACE("CP2PConnection::ClosePSTNCommunicationPath");
  if (p_->type_ != kTcp) return;
  SP2PLinkSlot* slot = p_->Slot(callId);
  if (slot == nullptr || !slot->pathConnected) return;
  p_->CloseLink(LinkOf(slot->pathLink));
}

CP2PUdp& CP2PConnection::Udp() { return p_->udp_; }
CP2PDetection& CP2PConnection::Detection() { return *p_->detection_; }

void CP2PConnection::IProxyDetectSuccess(_Private::CProxyDetectPriv*, uint32_t, const sockaddr_in* address) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PConnection::IProxyDetectSuccess");
  ZORV_TRACE_SCOPE();
  p_->detector_ = nullptr;
  if (address == nullptr) return;
  p_->proxy_ = *address;
  const char* user = p_->proxyUser_.empty() ? nullptr : p_->proxyUser_.c_str();
  const char* password = p_->proxyPassword_.empty() ? nullptr : p_->proxyPassword_.c_str();
  if (p_->tcpStarted_) {
    p_->tcp_.SetHttpProxy(*address, user, password);
  } else if (!p_->StartTcp(CZorvAsyncSocks::eHttpConnect, address)) {
    p_->Report(ConnectionResult(P2P_ERROR, kTcp, -1, "the TCP engine did not start"));
    return;
  }
  p_->ConnectServer(DottedAddress(p_->server_), kPathPort);
}

void CP2PConnection::IProxyDetectFailed(_Private::CProxyDetectPriv*, uint32_t, const char* text) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PConnection::IProxyDetectFailed");
  p_->detector_ = nullptr;
  p_->proxy_ = sockaddr_in{};
  p_->Report(ConnectionResult(P2P_ERROR, kTcp, -1,
                              "Https direct method failed and Proxy detection failed [" +
                                  std::string(text ? text : "") + "]"));
}

void CP2PConnection::P2PResult_Signal(const P2PResult& result) {
  ZORV_TRACE("CP2PConnection::P2PDetectionHandler");
  p_->Report(result);
}

bool CP2PConnection::IsProxyDetectionRunning() const {
  CFrameworkLock lock;
  return p_->detector_ != nullptr;
}

uint32_t CP2PConnection::ProxyDetectionsStarted() const {
  CFrameworkLock lock;
  return p_->detectionsStarted_;
}

void CP2PConnection::RunTcpRetransmitCycle() {
  CFrameworkLock lock;
  if (p_->tcpStarted_) p_->tcpSar_.RetransmitCycle();
}
