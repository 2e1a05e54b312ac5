/*
 * Translates between the neutral media description and the facade's record, forwards calls to the
 * facade, and passes the facade's reports to the events interface. CEngine receives those reports,
 * so InitFacade has to hand it over before they can arrive. The two start calls use their media
 * argument both ways: it is converted, passed in and overwritten with what the facade left in its
 * record. Facade and events are held by reference and must outlive the bridge.
 */
#include "p2p/session/FacadeBridge.h"

#include <arpa/inet.h>

#include "p2p/facade/P2PInterface.h"
#include "p2p/session/FacadeMediaInfo.h"

// Values are copied field by field without any byte swapping. A new field has to be added here and
// in FromFacadeMediaInfo, or it falls back to its default on the way through.
IEMediaInfoV2 ToFacadeMediaInfo(const SMediaDescription& d) {
  IEMediaInfoV2 m;
  m.eInternetConnectionType = d.natType;
  m.privateAddress = d.privateAddress;
  m.privatePort = d.privatePort;
  m.publicAddress = d.publicAddress;
  m.publicPort = d.publicPort;
  m.ePublicPortInfoType = d.portInfo;
  m.uiNrOfPublicPorts = d.portCount;
  m.iPublicPortStep = d.portStep;
  m.uiStreamId = d.streamId;
  m.validCodecs = d.validCodecs;
  // Codec numbers are signed on the neutral side and unsigned here: -1 goes out as 0xFFFFFFFF and
  // comes back as -1.
  for (int i = 0; i < 5; ++i) m.codecs[i] = static_cast<uint32_t>(d.codecs[i]);
  m.encryption = d.encryption;
  m.bZorvCustom1 = d.custom1;
  m.bZorvCustom2 = d.custom2;
  m.bZorvCustom3 = d.custom3;
  m.bRtp = d.rtp;
  return m;
}

SMediaDescription FromFacadeMediaInfo(const IEMediaInfoV2& m) {
  SMediaDescription d;
  d.natType = m.eInternetConnectionType;
  d.privateAddress = m.privateAddress;
  d.privatePort = m.privatePort;
  d.publicAddress = m.publicAddress;
  d.publicPort = m.publicPort;
  d.portInfo = m.ePublicPortInfoType;
  d.portCount = m.uiNrOfPublicPorts;
  d.portStep = m.iPublicPortStep;
  d.streamId = m.uiStreamId;
  d.validCodecs = m.validCodecs;
  for (int i = 0; i < 5; ++i) d.codecs[i] = static_cast<int32_t>(m.codecs[i]);
  // Any nonzero flag becomes true, so the neutral record keeps whether a flag is set but not its
  // number.
  d.encryption = m.encryption != 0;
  d.custom1 = m.bZorvCustom1 != 0;
  d.custom2 = m.bZorvCustom2 != 0;
  d.custom3 = m.bZorvCustom3 != 0;
  d.rtp = m.bRtp != 0;
  return d;
}


// Connection and heartbeat results end in empty bodies, and NAT detection is answered here, so the
// events interface learns of none of these.
class CFacadeBridge::CEngine final : public IP2PEngine {
 public:
  CEngine(CP2PInterface& facade, IFacadeBridgeEvents& events) : facade_(facade), events_(events) {}
  void P2PConnectionCallBack(const P2PResult&) override {}
  void ClassP2PCallBack(uint32_t kind, int callId, const uint8_t* bytes, uint32_t length, bool, uint32_t, uint16_t,
                        bool) override {
    // Call id -1: from the connection server, which relays the other party's messages too.
    if (kind == kSignaling) events_.FacadeBridge_Signalling(callId, bytes, length);
    // A test message is passed on only with a slot's id, since -1 names no slot whose session
    // could be told.
    if (kind == kTestMessage && callId >= 0) events_.FacadeBridge_TestMessage(callId);
  }
  void P2PCallSetupCallback(uint32_t code, int callId, const IEMediaInfoV2* media) override {
    // Null media becomes a description of zeros and false, which the listener cannot tell from a
    // record that really holds them. The temporary dies when the call returns, so the listener has
    // to copy what it keeps.
    events_.FacadeBridge_CallSetup(code, callId, media ? FromFacadeMediaInfo(*media) : SMediaDescription{});
  }
  // A NAT that is SIP-aware keeps one public port for the socket the
  // detection claimed: that socket becomes the main one, as the client's
  // kernel does on the same result.
  void P2PNatDetectionCallback(uint32_t code, const char*, uint32_t) override {
    if (code == P2P_OK_SWITCH_SOCKET) facade_.SwitchUpdSockets();
  }
  void P2PHeartbeatDeterminationCallBack(uint32_t, uint32_t) override {}

 private:
  CP2PInterface& facade_;
  IFacadeBridgeEvents& events_;
};

CFacadeBridge::CFacadeBridge(CP2PInterface& facade, IFacadeBridgeEvents& events)
    : facade_(facade), engine_(std::make_unique<CEngine>(facade, events)) {}

// Defaulted here, where CEngine is complete, because unique_ptr cannot delete an incomplete type
// in the header.
CFacadeBridge::~CFacadeBridge() = default;

bool CFacadeBridge::InitFacade(const char* domain, uint32_t connectionType) {
  // The facade gets a raw pointer while engine_ keeps ownership, so the facade must not report
  // once the bridge is gone.
  return facade_.Init(domain, engine_.get(), connectionType);
}

uint32_t CFacadeBridge::StartOutbound(CP2PReference* owner, int& id, SMediaDescription& media, int predictionMs,
                                      int testMs) {
  IEMediaInfoV2 own = ToFacadeMediaInfo(media);
  const uint32_t code = facade_.StartOutboundP2PSession(owner, id, own, static_cast<uint32_t>(predictionMs), testMs);
  // Copied back whatever the code says, so after a failure too the caller's media may differ from
  // what it passed in.
  media = FromFacadeMediaInfo(own);
  return code;
}

uint32_t CFacadeBridge::StartInbound(CP2PReference* owner, const SMediaDescription& caller, uint32_t serverId,
                                     uint32_t sessionId, int remoteCallIndex, int& id, SMediaDescription& media,
                                     int relayMode, int predictionMs, int testMs) {
  // Only media travels both ways; the caller's description is converted into a temporary, and
  // nothing comes back from it.
  IEMediaInfoV2 own = ToFacadeMediaInfo(media);
  const uint32_t code =
      facade_.StartInboundP2PSession(owner, ToFacadeMediaInfo(caller), SClientIdentifier{serverId, sessionId}, remoteCallIndex,
                                     id, own, relayMode, nullptr, static_cast<uint32_t>(predictionMs), testMs);
  media = FromFacadeMediaInfo(own);
  return code;
}

bool CFacadeBridge::ConnectOutbound(int id, const SMediaDescription& peer, ICryptKeyContainer* cipher, int relayMode) {
  return facade_.ConnectOutboundP2PSession(id, ToFacadeMediaInfo(peer), cipher, relayMode, nullptr);
}

bool CFacadeBridge::ConnectInbound(int id, ICryptKeyContainer* cipher) {
  return facade_.ConnectInboundP2PSession(id, cipher);
}

void CFacadeBridge::StartTrickleMode(int id) { facade_.StartTrickleMode(id); }
void CFacadeBridge::StopSendingTestMessages(int id) { facade_.StopSendingTestMessages(id); }
void CFacadeBridge::EndConnection(int id) { facade_.EndConnection(id, true); }
void CFacadeBridge::EndSession(int id) { facade_.EndSession(id, true, false); }
bool CFacadeBridge::GetLocalListeningPort(uint16_t& port) { return facade_.GetLocalListeningPort(port); }

bool CFacadeBridge::SendSignalingMessage(uint8_t* bytes, uint32_t length, bool encrypt, int route, int id) {
  // A local copy is passed, so a change the facade might make to the route does not reach the
  // caller.
  int32_t chosen = route;
  return facade_.SendSignalingMessage(bytes, length, encrypt, chosen, id);
}

uint32_t CFacadeBridge::GetIpAddress() {
  uint32_t address = 0;
  return facade_.GetIpAddress(address) ? ntohl(address) : 0;
}
