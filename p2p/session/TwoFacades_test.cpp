// Two client stacks, each a session host over a real peer-to-peer facade,
// joined in memory through a connection server that relays between them and
// two NATs: a session starts through the server, the direct path forms with
// probes, replies and acknowledgements, the session runs enciphered over it
// and ends.
#include <gtest/gtest.h>

#include <map>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "p2p/session/FacadeBridge.h"
#include "p2p/session/InMemoryP2PNetwork.h"
#include "p2p/session/P2PSession.h"
#include "p2p/testing/OpenSslKeyContainer.h"
#include "platform/TestSupport.h"

namespace {

using Msg = CVoipSignalingMessageV2;
using Zorv::Ng::CFrameworkLock;

SMediaDescription ToNeutral(const IEMediaInfoV2& m) {
  SMediaDescription d;
  d.natType = m.eInternetConnectionType;
  d.privateAddress = m.tPrivateAddress.address;
  d.privatePort = m.tPrivateAddress.port;
  d.publicAddress = m.tPublicAddress.address;
  d.publicPort = m.tPublicAddress.port;
  d.portInfo = m.ePublicPortInfoType;
  d.portCount = m.uiNrOfPublicPorts;
  d.portStep = m.iPublicPortStep;
  d.streamId = m.uiStreamId;
  d.validCodecs = m.tCodecs.ValidCodecs;
  for (int i = 0; i < 5; ++i) d.codecs[i] = m.tCodecs.Codecs[i];
  d.encryption = m.Encryption;
  d.custom1 = m.tMediaEncapsulation.bZorvCustom1;
  d.custom2 = m.tMediaEncapsulation.bZorvCustom2;
  d.custom3 = m.tMediaEncapsulation.bZorvCustom3;
  d.rtp = m.tMediaEncapsulation.bRtp;
  return d;
}

IEMediaInfoV2 FromNeutral(const SMediaDescription& d) {
  IEMediaInfoV2 m;
  m.eInternetConnectionType = static_cast<LegacyEnums::ENatType>(d.natType);
  m.tPrivateAddress = {d.privateAddress, d.privatePort};
  m.tPublicAddress = {d.publicAddress, d.publicPort};
  m.ePublicPortInfoType = static_cast<LegacyEnums::EPublicPortInfoType>(d.portInfo);
  m.uiNrOfPublicPorts = d.portCount;
  m.iPublicPortStep = d.portStep;
  m.uiStreamId = d.streamId;
  m.tCodecs.ValidCodecs = static_cast<uint8_t>(d.validCodecs);
  for (int i = 0; i < 5; ++i) m.tCodecs.Codecs[i] = static_cast<int16_t>(d.codecs[i]);
  m.Encryption = d.encryption;
  m.tMediaEncapsulation = {d.custom1, d.custom2, d.custom3, d.rtp};
  return m;
}

// The engine's part of one client: the session host over the facade, and
// the routing of what the facade receives to the sessions.
class CClient final : public IP2PSessionHost, public IFacadeBridgeEvents {
 public:
  CClient(CP2PInterface& facade, Zorv::Ng::TimersV2::Timers& timers, std::string name)
      : bridge_(facade, *this), timers_(timers), name_(std::move(name)) {}
  ~CClient() override {
    CFrameworkLock lock;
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

  // ---- IFacadeBridgeEvents: the engine's routing ----
  void FacadeBridge_Signalling(int, const uint8_t* bytes, uint32_t length) override {
    Msg message;
    if (!message.Decode(Msg::kCheckPeerToPeerReceived, bytes, length, true)) return;
    if (message.m_tHeader.messagetype == Msg::mtSessionStart) {
      auto* session = new CP2PSession(*this, nullptr, 1);
      inbound.push_back(session);
      if (checkVersion) session->SetMinimalOtherPartyVersion(4, 1, 462, -1);
      if (session->StartInbound(message, -1)) {
        session->AcceptInbound(60000);
      } else if (session->GetSlotId() == -1) {
        inbound.pop_back();  // refused before it held a slot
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
    if (CP2PSession* session = GetP2PSession(callId)) session->P2PNATMessage(code, FromNeutral(media));
  }

  // ---- IP2PSessionHost ----
  uint32_t StartOutboundP2PSession(CP2PSession* owner, int& id, IEMediaInfoV2& media, int predictionMs,
                                   int testMs) override {
    SMediaDescription own = ToNeutral(media);
    const uint32_t code = bridge_.StartOutbound(owner, id, own, predictionMs, testMs);
    media = FromNeutral(own);
    if (id >= 0) sessions[id] = owner;
    return code;
  }
  uint32_t StartInboundP2PSession(CP2PSession* owner, const IEMediaInfoV2& caller, const IEClientIdentifierV1& client,
                                  int remoteCallIndex, int& id, IEMediaInfoV2& media, int relayMode, int predictionMs,
                                  int testMs) override {
    SMediaDescription own = ToNeutral(media);
    const uint32_t code = bridge_.StartInbound(owner, ToNeutral(caller), client.uiConnectionServerId,
                                               client.uiSessionId, remoteCallIndex, id, own, relayMode, predictionMs,
                                               testMs);
    media = FromNeutral(own);
    if (id >= 0) sessions[id] = owner;
    return code;
  }
  bool ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peer, ICryptKeyContainer* cipher,
                                 int relayMode) override {
    return bridge_.ConnectOutbound(id, ToNeutral(peer), cipher, relayMode);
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
  uint32_t GetLocalIpAddress() override { return bridge_.GetIpAddress(); }
  std::unique_ptr<ICryptKeyContainer> CreateKeyContainer() override {
    if (!keysAvailable) return nullptr;
    return std::make_unique<COpenSslKeyContainer>();
  }
  void EndSession(int slot) override {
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
  CFacadeBridge bridge_;
  Zorv::Ng::TimersV2::Timers& timers_;
  std::string name_;
};

class TwoFacadesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(timers.Init());
    CFrameworkLock lock;
    ASSERT_TRUE(anna.Init());
    ASSERT_TRUE(ben.Init());
    network.Configure(0, 2);
    network.Configure(1, 2);
  }
  template <class F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }

  Zorv::Platform::CFakeClock clock;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers{&clock};
  CInMemoryP2PNetwork network{&clock};
  CClient anna{network.Facade(0), timers, "anna"};
  CClient ben{network.Facade(1), timers, "ben"};
};

TEST_F(TwoFacadesTest, ASessionFindsTheDirectPathCarriesDataAndEnds) {
  auto* session = new CP2PSession(anna, nullptr, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
  // SessionStart through the server; Ben accepts, probes Anna's public
  // address, she replies and he acknowledges: both slots connect.
  network.Pump();
  ASSERT_EQ(ben.inbound.size(), 1u);
  CP2PSession* theirs = ben.inbound[0];
  EXPECT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionConnectedDirect);
  EXPECT_EQ(Locked([&] { return theirs->GetState(); }), CP2PSession::SessionConnectedDirect);
  EXPECT_GT(anna.testMessages, 0);
  EXPECT_GT(ben.testMessages, 0);

  // Data now goes straight to the peer, enciphered with the session key.
  Locked([&] {
    Msg data;
    data.m_tHeader.messagetype = Msg::mtData;
    data.m_tChatTextV1.Text = "over the direct path";
    data.SetPresent(Msg::ieChatTextV1);
    return session->SendSessionMessage(data);
  });
  network.Pump();
  EXPECT_EQ(ben.received, std::vector<std::string>{"over the direct path"});

  session->End(Msg::ecNormal);
  network.Pump();
  uint32_t cause = 0, location = 0;
  theirs->GetEndCause(cause, location);
  EXPECT_EQ(cause, uint32_t{Msg::ecNormal});
  EXPECT_EQ(location, uint32_t{CP2PSession::EndRemote});
}

// Starts that end without a session, by what the two clients have.
TEST_F(TwoFacadesTest, RefusedStartsGiveTheirCauses) {
  struct Case {
    const char* name;
    void (*setUp)(CClient& anna, CClient& ben);
    uint32_t cause;
  };
  const Case cases[] = {
      {"Anna's version below Ben's minimum",
       [](CClient& a, CClient& b) {
         b.checkVersion = true;
         a.version[1] = 0;
       },
       Msg::ecInvalidVersion},
      {"Ben has no key container", [](CClient&, CClient& b) { b.keysAvailable = false; }, Msg::ecCryptoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp(anna, ben);
    auto* session = new CP2PSession(anna, nullptr, 1);
    ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
    network.Pump();
    EXPECT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionEnded);
    uint32_t cause = 0, location = 0;
    session->GetEndCause(cause, location);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(location, uint32_t{CP2PSession::EndRemote});
    ben.checkVersion = false;
    ben.keysAvailable = true;
    anna.version[1] = 2;
  }
  // Without a key container of her own Anna cannot start at all, and sends nothing.
  anna.keysAvailable = false;
  auto* session = new CP2PSession(anna, nullptr, 1);
  EXPECT_FALSE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
  EXPECT_EQ(network.Pump(), 0u);
  delete session;
}

TEST_F(TwoFacadesTest, ADirectSessionEndsWhenTestMessagesStop) {
  auto* session = new CP2PSession(anna, nullptr, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
  network.Pump();
  ASSERT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionConnectedDirect);
  // The facades trickle a test message every second each way: the session lives on.
  for (int second = 0; second < 8; ++second) {
    const auto counts = [&] { return Locked([&] { return std::make_pair(anna.testMessages, ben.testMessages); }); };
    const auto before = counts();
    clock.Advance(1000 + 16);
    ASSERT_TRUE(Zorv::Platform::Eventually([&] {
      network.Pump();
      const auto now = counts();
      return now.first > before.first && now.second > before.second;
    })) << "second " << second;
  }
  EXPECT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionConnectedDirect);
  // The path breaks: nothing is delivered any more, and after 5 s the session ends.
  clock.Advance(5000);
  ASSERT_TRUE(Zorv::Platform::Eventually(
      [&] { return Locked([&] { return session->GetState() == CP2PSession::SessionEnded; }); }));
  uint32_t cause = 0, location = 0;
  session->GetEndCause(cause, location);
  EXPECT_EQ(cause, uint32_t{Msg::ecNetworkFailure});
  EXPECT_EQ(location, uint32_t{CP2PSession::EndLocal});
}

}  // namespace
