/*
 * Bridges the kernel's peer-to-peer interface and the facade in both directions. Calls from the
 * kernel go down through p_ to the facade, its connection object or its NAT detection, mostly
 * unchanged. Callbacks come up through CPrivate, the engine object given to the facade in Init,
 * which turns them into neutral records for the kernel's event sink. That sink is stored by Init,
 * and callbacks arriving before it are dropped. CVStunDns stands to one side, answering the
 * detection's server lookups.
 */
#include "engine/P2PFacadeService.h"

#include "engine/brand/EngineSettings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/dns/DnsInterface.h"
#include "p2p/P2PConnection.h"
#include "p2p/P2PDetection.h"
#include "p2p/facade/P2PInterface.h"
#include "p2p/session/FacadeMediaInfo.h"

namespace Zorv::Engine {

namespace {

// The V-Stun server's lookups of the NAT detection, on a client DNS
// interface of their own: "<name>.<domain>", one of its addresses at random
// with the detection's port.
class CVStunDns final : public IVStunDns {
 public:
  // The answer function and its context are stored before the interface starts, because OnResult
  // calls answer_ without a null test and can run as soon as there is a worker.
  bool Init(const std::string& domain, Answer answer, void* context) override {
    answer_ = answer;
    context_ = context;
    Ng::CFrameworkUnlock unlock;  // the interface starts its worker without the lock
    return dns_.Init(domain, &CVStunDns::OnResult, this);
  }
  // The address comes later through OnResult, so scratch is never read here and true does not mean
  // that the name was resolved.
  bool GetRandomAddress(const std::string& name, uint16_t port) override {
    sockaddr_in scratch{};
    dns_.GetRandomAddress(name, CDnsInterface::kFlagAsynchronous | CDnsInterface::kPortModeFixed, port, &scratch,
                          false, false);
    return true;
  }
  void CancelAsyncSession() override { dns_.CancelAsyncSession(); }
  void Exit() override {
    // The lock stays released until the scope ends, so the whole of dns_.Exit runs without it; the
    // caller must hold it on entry.
    Ng::CFrameworkUnlock unlock;
    dns_.Exit();
  }

 private:
  // Static, so that it fits a plain callback, with the object coming back as self. Every nonzero
  // result is reduced to 1 and carries a zeroed address: a result of 5 arrives as code 1, whatever
  // address came with it.
  static void OnResult(void* self, const std::string&, int32_t result, const sockaddr_in* address) {
    auto* dns = static_cast<CVStunDns*>(self);
    const sockaddr_in none{};
    dns->answer_(dns->context_, result == 0 ? 0 : 1, result == 0 && address != nullptr ? *address : none);
  }

  CDnsInterface dns_;
  Answer answer_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

// The facade's engine: every callback becomes the kernel's neutral one.
class CP2PFacadeService::CPrivate final : public IP2PEngine {
 public:
  // A null part selects the process-wide object. The three are bound as references, so they cannot
  // be exchanged later and must outlive this object.
  explicit CPrivate(const SParts& parts)
      : facade(parts.facade != nullptr ? *parts.facade : CP2PInterface::GetInstance()),
        connection(parts.connection != nullptr ? *parts.connection : CP2PConnection::GetInstance()),
        detection(parts.detection != nullptr ? *parts.detection : CP2PDetection::GetInstance()) {
    if (parts.vstunLookups) detection.SetDns(&vstunDns);
  }

  void P2PConnectionCallBack(const P2PResult& result) override {
    if (events == nullptr) return;
    SP2PConnectionReport report;
    // RT_SAR alone counts as segmentation; every other result type is reported as a link event.
    report.layer = result.type == RT_SAR ? SP2PConnectionReport::kSegmentation : SP2PConnectionReport::kLink;
    report.code = result.code;
    report.https = result.connectionMethod == CP2PConnection::kTcp;
    report.slot = result.sessionId;  // the call id, 64 the connection server
    report.reason = result.closeReason;
    events->P2PConnectionCallBack(report);
  }
  void ClassP2PCallBack(uint32_t kind, int callId, const uint8_t* bytes, uint32_t length, bool p2p, uint32_t,
                        uint16_t sequence, bool isNg) override {
    if (events != nullptr) events->ClassP2PCallBack(kind, callId, bytes, length, p2p, sequence, isNg);
  }
  // A call without media reaches the kernel as a default description, so the sink has no null
  // pointer to test for.
  void P2PCallSetupCallback(uint32_t code, int callId, const IEMediaInfoV2* media) override {
    if (events == nullptr) return;
    events->P2PCallSetupCallback(code, callId, media != nullptr ? FromFacadeMediaInfo(*media) : SMediaDescription{});
  }
  // Only the code is passed on; the kernel fetches the address, port and type through
  // GetNatResult.
  void P2PNatDetectionCallback(uint32_t code, const char*, uint32_t) override {
    if (events != nullptr) events->P2PNatDetectionCallback(code);
  }
  void P2PHeartbeatDeterminationCallBack(uint32_t code, uint32_t heartbeatMs) override {
    if (events != nullptr) events->P2PHeartbeatDeterminationCallBack(code, heartbeatMs);
  }

  CVStunDns vstunDns;
  CP2PInterface& facade;
  CP2PConnection& connection;
  CP2PDetection& detection;
  // Not owned, and null until Init. Shutdown leaves it set, so the sink must live for as long as
  // the facade can call back.
  IKernelP2PEvents* events = nullptr;
};

CP2PFacadeService::CP2PFacadeService() : CP2PFacadeService(SParts{}) {}
CP2PFacadeService::CP2PFacadeService(const SParts& parts) : p_(std::make_unique<CPrivate>(parts)) {}

CP2PFacadeService::~CP2PFacadeService() {
  // Taken here because the facade expects its callers to hold it. Members are destroyed after this
  // body, so the facade is shut down while its engine object still exists.
  Ng::CFrameworkLock lock;
  p_->facade.Shutdown();
  if (p_->detection.State() == CP2PDetection::NatIdle) p_->detection.SetDns(nullptr);
}

CP2PInterface& CP2PFacadeService::Facade() { return p_->facade; }
CP2PConnection& CP2PFacadeService::Connection() { return p_->connection; }
CP2PDetection& CP2PFacadeService::Detection() { return p_->detection; }

bool CP2PFacadeService::Init(const std::string& domain, IKernelP2PEvents* events) {
  // Set before the facade starts, so that a callback made during its Init already finds the sink.
  p_->events = events;
  if (!p_->facade.Init(domain, p_.get(), IP2PLink::kUdp)) return false;
  // A V-Stun server the settings name is asked instead of the DNS name's;
  // a call from another user cannot be answered without the NAT detection.
  const std::string vstun = ReadEngineText(kVStunServerAddressValue, "");
  const int32_t port = ReadEngineInt(kVStunServerPortValue, 0);
  // The range is tested before the cast, which would turn 70000 into port 4464. An unusable
  // setting is only traced and Init still succeeds; an empty name skips the whole test.
  if (!vstun.empty() && (port <= 0 || port > 65535 || !p_->detection.SetVStunInTest(vstun, static_cast<uint16_t>(port)))) {
    ZORV_TRACE("CP2PFacadeService::Init - the V-Stun server %s:%d of the settings cannot be used", vstun.c_str(), port);
  }
  return true;
}

void CP2PFacadeService::Shutdown() { p_->facade.Shutdown(); }
uint32_t CP2PFacadeService::GetConnectionType() { return p_->facade.GetConnectionType(); }
void CP2PFacadeService::SetConnectionType(uint32_t type) { p_->facade.SetConnectionType(type); }

bool CP2PFacadeService::SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName,
                                                   const std::string& proxyUser, const std::string& proxyPassword) {
  return p_->facade.SetConnectionServerAddress(address, userName, proxyUser.c_str(), proxyPassword.c_str());
}

void CP2PFacadeService::SetConnectionServerEncryption(ICryptKeyContainer* cipher) {
  p_->facade.SetConnectionServerEncryption(cipher);
}

void CP2PFacadeService::SetLocalListeningPort(int port) { p_->facade.SetLocalListeningPort(port); }
bool CP2PFacadeService::GetLocalListeningPort(uint16_t& port) { return p_->facade.GetLocalListeningPort(port); }
void CP2PFacadeService::SwitchUdpSockets() { p_->facade.SwitchUpdSockets(); }
void CP2PFacadeService::StartHeartbeatDetection(uint32_t ms) { p_->facade.StartHeartbeatDetection(ms); }
void CP2PFacadeService::StopHeartbeatDetection() { p_->facade.StopHeartbeatDetection(); }
bool CP2PFacadeService::IsHeartbeatDetectionRunning() { return p_->facade.IsHeartbeatDetectionRunning(); }
bool CP2PFacadeService::IsAnyHeartbeatReceived() { return p_->facade.IsAnyHeartbeatReceived(); }

void CP2PFacadeService::EndSession(int slot, bool closeFlag, bool connectionOnly) {
  p_->facade.EndSession(slot, closeFlag, connectionOnly);
}

int CP2PFacadeService::GetClaimedCount() { return p_->facade.GetClaimedCount(); }

CP2PReference* CP2PFacadeService::GetReference(int slot) { return p_->facade.GetReference(slot); }

int CP2PFacadeService::FindSlotByServerCallId(uint32_t callId) {
  // The facade searches by signed id, so anything above 2147483647 is answered with -1 here
  // instead of being searched for as a negative number.
  return callId > static_cast<uint32_t>(INT32_MAX) ? -1 : p_->facade.FindInboundPSTNCall(static_cast<int>(callId));
}

int CP2PFacadeService::FindSlotByPeer(uint32_t connectionServerId, uint32_t sessionId, uint32_t callId) {
  SClientIdentifier client;
  client.connectionServerId = connectionServerId;
  client.sessionId = sessionId;
  // Unlike the server's call id, the peer's keeps its bit pattern: 4294967295 is searched for as
  // -1.
  return p_->facade.FindInboundP2PSession(client, static_cast<int32_t>(callId));
}

bool CP2PFacadeService::SendSignalingMessage(uint8_t* buffer, uint32_t length, bool encipher, int32_t& route,
                                             int slot) {
  return p_->facade.SendSignalingMessage(buffer, length, encipher, route, slot);
}

void CP2PFacadeService::IncreaseConnectSequenceNumber() { p_->connection.IncreaseConnectSequenceNumber(); }

void CP2PFacadeService::ResetForReconnect() {
  // The detection is stopped first, so it has been told to end before the source port is given up.
  // The port is released only on a UDP connection; other types keep theirs.
  p_->detection.StopNatDetection();
  if (p_->connection.GetConnectionType() == CP2PConnection::kUdp) p_->connection.ReleaseSourcePort();
}

bool CP2PFacadeService::GetNatResult(std::string& address, uint32_t& port, uint32_t& natType) {
  CP2PInterface::NatResult result;
  const bool valid = p_->facade.GetNatResult(result);
  // The outputs are overwritten even when the result is not valid, so callers must check the
  // return value before using them.
  address = result.address;
  port = result.port;
  natType = result.type;
  return valid;
}

bool CP2PFacadeService::IsUsingProxy(sockaddr_in& proxy) { return p_->connection.IsUsingProxy(&proxy); }

}  // namespace Zorv::Engine
