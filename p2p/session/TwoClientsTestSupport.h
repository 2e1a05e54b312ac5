// Two client engines for tests of sessions between two real facades: each
// is the session host over its facade and routes what the facade receives
// to its sessions, creating an inbound session for every SessionStart and
// accepting it (once the session has its public port).
//
// Threads: as the session host's, under the framework lock.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "p2p/session/FacadeBridge.h"
#include "p2p/session/MessageMediaInfo.h"
#include "p2p/session/P2PSession.h"
#include "p2p/testing/OpenSslKeyContainer.h"

namespace P2PSessionTest {

using Msg = CVoipSignalingMessageV2;

// The engine's part of one client: the session host over the facade, and
// the routing of what the facade receives to the sessions.
class CClient final : public IP2PSessionHost, public IFacadeBridgeEvents {
 public:
  CClient(CP2PInterface& facade, Zorv::Ng::TimersV2::Timers& timers, std::string name)
      : bridge_(facade, *this), timers_(timers), name_(std::move(name)) {}
  ~CClient() override {
    Zorv::Ng::CFrameworkLock lock;
    while (!sessions.empty()) delete sessions.begin()->second;
  }
  bool Init() { return bridge_.InitFacade("example.net", 0); }

  std::map<int, CP2PSession*> sessions;
  std::vector<CP2PSession*> inbound;
  std::vector<std::string> received;  // chat texts of Data messages
  int testMessages = 0;
  uint32_t version[3] = {4, 2, 500};
  bool checkVersion = false;  // inbound sessions want at least 4.1 build 462
  bool keysAvailable = true;
  uint32_t privateAddress = 0;  // host order; 0: the machine's own

  // ---- IFacadeBridgeEvents: the engine's routing ----
  void FacadeBridge_Signalling(int, const uint8_t* bytes, uint32_t length) override {
    Msg message;
    if (!message.Decode(Msg::kCheckPeerToPeerReceived, bytes, length, true)) return;
    if (message.m_tHeader.messagetype == Msg::mtSessionStart) {
      auto* session = new CP2PSession(*this, nullptr, 1);
      inbound.push_back(session);
      if (checkVersion) session->SetMinimalOtherPartyVersion(4, 1, 462, -1);
      if (session->StartInbound(message, -1)) {
        // A session whose public port is still being found is accepted
        // once it has it, as the user sees it offered only then.
        if (!waiting_.count(session)) session->AcceptInbound(60000);
      } else if (session->GetSlotId() == -1) {
        inbound.pop_back();  // refused before it held a slot
        waiting_.erase(session);
        delete session;
      }
      return;
    }
    if (message.m_tHeader.messagetype == Msg::mtData) received.push_back(message.m_tChatTextV1.Text);
    const IECallIdV1& callId = message.m_tCallIdV1;
    for (auto& [slot, session] : sessions) {
      const bool mine = callId.bInitiator ? session->GetPeerCallId() == static_cast<int>(callId.uiCallId)
                                          : slot == static_cast<int>(callId.uiCallId);
      if (message.IsPresent(Msg::ieCallIdV1) && mine) {
        session->MessageFromOtherParty(message);
        return;
      }
    }
  }
  void FacadeBridge_TestMessage(int callId) override {
    ++testMessages;
    if (CP2PSession* session = GetP2PSession(callId)) session->TestMessage();
  }
  void FacadeBridge_CallSetup(uint32_t code, int callId, const SMediaDescription& media) override {
    CP2PSession* session = GetP2PSession(callId);
    if (!session) return;
    session->P2PNATMessage(code, FromNeutralMedia(media));
    if (waiting_.erase(session) != 0) session->AcceptInbound(60000);
  }

  // ---- IP2PSessionHost ----
  uint32_t StartOutboundP2PSession(CP2PSession* owner, int& id, IEMediaInfoV2& media, int predictionMs,
                                   int testMs) override {
    SMediaDescription own = ToNeutralMedia(media);
    const uint32_t code = bridge_.StartOutbound(owner, id, own, predictionMs, testMs);
    media = FromNeutralMedia(own);
    if (id >= 0) sessions[id] = owner;
    return code;
  }
  uint32_t StartInboundP2PSession(CP2PSession* owner, const IEMediaInfoV2& caller, const IEClientIdentifierV1& client,
                                  int remoteCallIndex, int& id, IEMediaInfoV2& media, int relayMode, int predictionMs,
                                  int testMs) override {
    SMediaDescription own = ToNeutralMedia(media);
    const uint32_t code = bridge_.StartInbound(owner, ToNeutralMedia(caller), client.uiConnectionServerId,
                                               client.uiSessionId, remoteCallIndex, id, own, relayMode, predictionMs,
                                               testMs);
    media = FromNeutralMedia(own);
    if (id >= 0) sessions[id] = owner;
    if (code == kWaitForResult) waiting_.insert(owner);
    return code;
  }
  bool ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peer, ICryptKeyContainer* cipher,
                                 int relayMode) override {
    return bridge_.ConnectOutbound(id, ToNeutralMedia(peer), cipher, relayMode);
  }
  bool ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher) override {
    return bridge_.ConnectInbound(id, cipher);
  }
  void StartTrickleMode(int id) override { bridge_.StartTrickleMode(id); }
  void StopSendingTestMessages(int id) override { bridge_.StopSendingTestMessages(id); }
  void EndConnection(int id) override { bridge_.EndConnection(id); }
  bool GetLocalListeningPort(uint16_t& port) override { return bridge_.GetLocalListeningPort(port); }
  bool SendSignalingMessage(uint8_t* bytes, uint32_t length, bool encrypt, int route, int id) override {
    return bridge_.SendSignalingMessage(bytes, length, encrypt, route, id);
  }
  uint32_t GetSessionId() override { return 1; }
  std::string GetOwnUserName() override { return name_; }
  std::string GetOwnDisplayName() override { return name_; }
  std::string GetContactDisplayName(const std::string& user) override { return user; }
  bool IsContact(const std::string&) override { return true; }
  bool GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override {
    major = version[0];
    minor = version[1];
    build = version[2];
    return true;
  }
  uint32_t GetLocalIpAddress() override { return privateAddress != 0 ? privateAddress : bridge_.GetIpAddress(); }
  std::unique_ptr<ICryptKeyContainer> CreateKeyContainer() override {
    if (!keysAvailable) return nullptr;
    return std::make_unique<COpenSslKeyContainer>();
  }
  void EndSession(int slot) override {
    if (CP2PSession* session = GetP2PSession(slot)) waiting_.erase(session);
    bridge_.EndSession(slot);
    sessions.erase(slot);
  }
  CP2PSession* GetP2PSession(int slot) override {
    auto it = sessions.find(slot);
    return it == sessions.end() ? nullptr : it->second;
  }
  std::string GetCallDisplayName(int slot) override { return "Callid " + std::to_string(slot); }
  bool ReadWebConfigFlag(const std::string&) override { return true; }
  std::string GetTransferFolder() override { return {}; }
  std::string GetContactPictureFolder() override { return {}; }
  std::string GetOwnPictureFolder() override { return {}; }
  std::string GetMyDisplayPicture() override { return {}; }
  Zorv::Ng::TimersV2::Timers& GetTimers() override { return timers_; }

 private:
  static constexpr uint32_t kWaitForResult = 2;  // the facade's start code

  CFacadeBridge bridge_;
  std::set<CP2PSession*> waiting_;  // inbound sessions waiting for their public port
  Zorv::Ng::TimersV2::Timers& timers_;
  std::string name_;
};

}  // namespace P2PSessionTest
