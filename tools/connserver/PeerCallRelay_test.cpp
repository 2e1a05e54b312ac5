#include "tools/connserver/PeerCallRelay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "platform/TestSupport.h"
#include "tools/connserver/GatewayStandIn.h"
#include "tools/connserver/ServiceSessions.h"
#include "tools/connserver/ServiceTestClient.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::ConnServer {
namespace {

using M = CVoipSignalingMessageV2;
using Platform::Eventually;
using std::chrono::seconds;

constexpr uint32_t kAnnasCallId = 5;
// Works out to 0x45. Its low six bits, 5, are what others put into the first byte of datagrams for
// Anna: 0x85 for a test message, 0x45 for media.
constexpr uint32_t kAnnasStream = kAnnasCallId | 0x40;

// The service with the gateway and the relay (attached after it), and two
// clients played by the test; what the service pushes is kept per client.
class CRelayBench {
 public:
  CRelayBench() : anna(service, 1000, "anna"), bert(service, 1001, "bert") {
    std::vector<SServiceAccount> accounts;
    // Carl has an account but never logs on, which sets him apart from a name the service does not
    // know at all.
    for (const char* name : {"anna", "bert", "carl"}) {
      SServiceAccount account;
      account.userName = name;
      account.password = "s3cret";
      accounts.push_back(account);
    }
    service.SetAccounts(accounts);
    // Installed before the clients log on, so that nothing pushed to them is missed. Messages are
    // kept by client number: 1000 is Anna, 1001 is Bert.
    service.SetSender([this](uint64_t client, const std::vector<uint8_t>& bytes) {
      std::lock_guard lock(mutex);
      pushed[client].push_back(bytes);
      return true;
    });
    std::string error;
    EXPECT_TRUE(gateway.Start(TestPeers::PickLoopbackAddress(), std::vector<uint8_t>(14, 7), &error)) << error;
    // The relay keeps the handlers it finds as its fallback, so the gateway has to be there first
    // for telephone calls to reach it.
    gateway.Attach(service);
    EXPECT_TRUE(relay.Start(TestPeers::PickLoopbackAddress(), &error)) << error;
    relay.Attach(service);
    for (CServiceTestClient* client : {&anna, &bert}) {
      EXPECT_TRUE(client->KeyExchange());
      client->Logon("s3cret");
    }
  }
  ~CRelayBench() {
    // Stops both while mutex and pushed still exist. These are declared last and would otherwise
    // be destroyed before the relay and the gateway.
    relay.Stop();
    gateway.Stop();
  }

  // What the service pushed to `client` since the last call, opened.
  std::vector<M> Pushed(CServiceTestClient& client, uint64_t id) {
    std::vector<std::vector<uint8_t>> bytes;
    {
      std::lock_guard lock(mutex);
      // The swap leaves an empty list behind, so each call returns new messages only, and opening
      // them happens outside the lock.
      bytes.swap(pushed[id]);
    }
    return client.Open(bytes);
  }

  // Anna's call to `user`, her NAT of type `nat`.
  static M Start(const std::string& user, uint32_t nat) {
    M start = Message(M::mtSessionStart, true);
    start.SetPresent(M::ieDestinationV1);
    // Any type but ptPSTN makes this a call between users. For a SessionStart the relay takes the
    // target from here and not from the user name below.
    start.m_tDestinationV1 = {LegacyEnums::ptUndetermined, user};
    start.SetPresent(M::ieUsernameV1);
    start.m_tUsernameV1.username = user;
    start.SetPresent(M::ieSourceV3);
    start.m_tSourceV3.eType = LegacyEnums::ptClient;
    start.m_tSourceV3.sSource = "anna";
    start.SetPresent(M::ieCryptoKeyV1);
    start.m_tCryptoKeyV1.length = 4;
    start.SetPresent(M::ieMediaInfoV2);
    IEMediaInfoV2& media = start.m_tMediaInfoV2;
    media.eInternetConnectionType = static_cast<LegacyEnums::ENatType>(nat);
    // Nothing listens on this address. The tests only compare it, to see whether the relay passed
    // it on or replaced it.
    media.tPublicAddress = {0x7f000001, 40000};
    media.tPrivateAddress = media.tPublicAddress;
    media.ePublicPortInfoType = LegacyEnums::ppiKnown;
    media.uiNrOfPublicPorts = 1;
    media.uiStreamId = kAnnasStream;
    // Two codecs with the A-law one second, so that a test can tell keeping the order, dropping
    // one and picking by preference apart.
    media.tCodecs.ValidCodecs = 2;
    media.tCodecs.Codecs[0] = 9;
    media.tCodecs.Codecs[1] = 1;
    media.tMediaEncapsulation.bZorvCustom3 = true;
    return start;
  }
  // A message of Anna's call (`fromCaller`) or of Bert's answer to it.
  static M Message(uint32_t type, bool fromCaller) {
    M message;
    message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
    // Without the peer flag the relay would take the message for a telephone call's and pass it to
    // the gateway.
    message.m_tHeader.P2PMessage = true;
    message.SetPresent(M::ieHeaderV2);
    message.SetPresent(M::ieCallIdV1);
    // Both sides use Anna's call id; the flag says whether the sender is the one who began the
    // call.
    message.m_tCallIdV1 = {fromCaller, kAnnasCallId};
    message.SetPresent(M::ieUsernameV1);
    // Names the receiver, not the sender: the relay delivers by this name.
    message.m_tUsernameV1.username = fromCaller ? "bert" : "anna";
    if (type == M::mtSessionStartResponse) {
      message.SetPresent(M::ieResultV1);
      message.m_tResultV1.result = 1;
      message.SetPresent(M::ieMediaInfoV2);
      message.m_tMediaInfoV2.tPublicAddress = {0x7f000001, 40002};
    }
    if (type == M::mtSessionEnd) {
      message.SetPresent(M::ieEndCauseV1);
      message.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(1);
    }
    return message;
  }

  // Declared first and so destroyed last, as the clients are built on it and the relay's handlers
  // are attached to it.
  CServiceSessions service;
  CGatewayStandIn gateway;
  CPeerCallRelay relay;
  CServiceTestClient anna, bert;
  std::mutex mutex;
  std::map<uint64_t, std::vector<std::vector<uint8_t>>> pushed;
};

// A UDP socket of the test on a loopback address.
class CUdp {
 public:
  CUdp() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, TestPeers::PickLoopbackAddress().c_str(), &local.sin_addr);
    // The port is left at zero, so the system picks a free one.
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  }
  ~CUdp() { ::close(socket_); }
  void SendTo(const SLegacyEndpoint& to, const std::vector<uint8_t>& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.address);
    address.sin_port = htons(static_cast<uint16_t>(to.port));
    ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // The next datagram within `ms` (empty: none), and where it came from.
  std::vector<uint8_t> Receive(SLegacyEndpoint* from = nullptr, int ms = 10000) {
    pollfd poll{socket_, POLLIN, 0};
    // A timeout gives an empty result, and so does an empty datagram; the tests send none of the
    // latter.
    if (::poll(&poll, 1, ms) != 1) return {};
    std::vector<uint8_t> bytes(2048);
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t got = ::recvfrom(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sender), &size);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    // Turned into host order, so that it compares directly with the endpoints in media
    // descriptions.
    if (from) *from = {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
    return bytes;
  }

 private:
  int socket_ = -1;
};

TEST(PeerCallRelayTest, CallMessagesGoToTheNamedUserWithTheSendersIdentifierAndTelephoneCallsToTheGateway) {
  CRelayBench bench;
  M start = CRelayBench::Start("bert", LegacyEnums::natOpenInternet);
  // The sender gets no direct answer, since the message has only been passed on.
  EXPECT_TRUE(bench.anna.Send(start).empty());
  std::vector<M> atBert = bench.Pushed(bench.bert, 1001);
  ASSERT_EQ(atBert.size(), 1u);
  EXPECT_EQ(atBert[0].m_tHeader.messagetype, M::mtSessionStart);
  EXPECT_TRUE(atBert[0].m_tHeader.P2PMessage);
  ASSERT_TRUE(atBert[0].IsPresent(M::ieClientIdentifierV1));
  EXPECT_EQ(atBert[0].m_tClientIdentifierV1.uiConnectionServerId, CPeerCallRelay::kConnectionServerId);
  EXPECT_EQ(atBert[0].m_tClientIdentifierV1.uiSessionId, bench.anna.Session());
  EXPECT_EQ(atBert[0].m_tMediaInfoV2.tPublicAddress, start.m_tMediaInfoV2.tPublicAddress);  // a direct path
  EXPECT_FALSE(atBert[0].IsPresent(M::ieUseP2PProxyV1));

  // Each message of the call, both ways.
  const struct {
    uint32_t type;
    bool fromCaller;
  } messages[] = {{M::mtSessionStartResponse, false}, {M::mtCallRinging, false}, {M::mtCallConnected, false},
                  {M::mtCallHold, true},              {M::mtCallResume, true},   {M::mtSessionMediaInfo, true},
                  {M::mtSessionEnd, false},           {M::mtSessionEndResponse, true}};
  // The start of the call went through above. The rest follow in the order of a call, each sent by
  // one side and expected at the other exactly once.
  for (const auto& m : messages) {
    SCOPED_TRACE(m.type);
    M message = CRelayBench::Message(m.type, m.fromCaller);
    CServiceTestClient& from = m.fromCaller ? bench.anna : bench.bert;
    CServiceTestClient& to = m.fromCaller ? bench.bert : bench.anna;
    EXPECT_TRUE(from.Send(message).empty());
    const std::vector<M> got = bench.Pushed(to, m.fromCaller ? 1001 : 1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].m_tHeader.messagetype, m.type);
    // The relay hands the initiator flag on unchanged, so the receiver can still tell whose call
    // id it is.
    EXPECT_EQ(got[0].m_tCallIdV1.bInitiator, m.fromCaller);
    EXPECT_EQ(got[0].m_tClientIdentifierV1.uiSessionId, from.Session());
  }
  // The SessionStart and the eight messages of the loop.
  EXPECT_EQ(bench.relay.Relayed().size(), 9u);
  EXPECT_TRUE(bench.service.Faults().empty());

  // A telephone number is the gateway's.
  M dial;
  dial.m_tHeader.messagetype = M::mtSessionStart;
  dial.SetPresent(M::ieCallIdV1);
  dial.m_tCallIdV1 = {true, 6};
  dial.SetPresent(M::ieDestinationV1);
  dial.m_tDestinationV1 = {LegacyEnums::ptPSTN, "31201234567"};
  const std::vector<M> answer = bench.anna.Send(dial);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].m_tHeader.messagetype, M::mtSessionStartResponse);
  ASSERT_EQ(bench.gateway.Calls().size(), 1u);
  EXPECT_EQ(bench.gateway.Calls()[0].number, "31201234567");
  // Still nine: the call to the number went to the gateway without being recorded as relayed.
  EXPECT_EQ(bench.relay.Relayed().size(), 9u);
}

TEST(PeerCallRelayTest, AnOfferCanBeNarrowedToTheCodecsTheRelayLetsThrough) {
  const struct {
    std::vector<int16_t> letThrough;
    // An empty list lets all through; {1} removes 9; {1, 9} shows that Anna's order wins over the
    // list's; {16} matches nothing, and Bert still gets the SessionStart, with no codecs.
    std::vector<int16_t> offered;  // at Bert, from Anna's 9, 1
  } cases[] = {{{}, {9, 1}}, {{1}, {1}}, {{1, 9}, {9, 1}}, {{16}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.letThrough));
    // A new bench for each case, so that no call or setting of the last one carries over.
    CRelayBench bench;
    bench.relay.SetOfferedCodecs(c.letThrough);
    M start = CRelayBench::Start("bert", LegacyEnums::natOpenInternet);
    EXPECT_TRUE(bench.anna.Send(start).empty());
    const std::vector<M> atBert = bench.Pushed(bench.bert, 1001);
    ASSERT_EQ(atBert.size(), 1u);
    const SLegacyCodecs& codecs = atBert[0].m_tMediaInfoV2.tCodecs;
    EXPECT_EQ(std::vector<int16_t>(codecs.Codecs.begin(), codecs.Codecs.begin() + codecs.ValidCodecs), c.offered);
  }
}

TEST(PeerCallRelayTest, ACallToAUserWhoIsNotThereIsRefused) {
  const struct {
    const char* user;
    uint16_t result;
  } cases[] = {{"carl", 7}, {"nobody", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    CRelayBench bench;
    M start = CRelayBench::Start(c.user, LegacyEnums::natOpenInternet);
    const std::vector<M> answer = bench.anna.Send(start);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].m_tHeader.messagetype, M::mtSessionStartResponse);
    EXPECT_EQ(answer[0].m_tResultV1.result, c.result);
    EXPECT_EQ(answer[0].m_tCallIdV1.uiCallId, kAnnasCallId);
    // The refusal comes from the far side of the call, so the id is Anna's but the flag is not
    // set.
    EXPECT_FALSE(answer[0].m_tCallIdV1.bInitiator);
    EXPECT_EQ(bench.relay.OpenPaths(), 0u);
  }
}

// A caller behind a symmetric NAT, or one that asks, goes through the
// proxy: each side is told the socket facing it, and the proxy forwards
// both ways once it knows both clients.
TEST(PeerCallRelayTest, ProxiedCallsAreToldTheProxysSocketsAndItsDatagramsCrossBothWays) {
  const struct {
    const char* name;
    uint32_t nat;
    // Either reason must be enough alone: type 9 is one of those the relay counts as symmetric,
    // and the second caller has an open connection but asks.
    bool asks;
  } cases[] = {{"symmetric NAT", 9, false}, {"asked for", LegacyEnums::natOpenInternet, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRelayBench bench;
    M start = CRelayBench::Start("bert", c.nat);
    if (c.asks) {
      start.SetPresent(M::ieUseP2PProxyV1);
      start.m_tUseP2PProxyV1 = {true, kAnnasCallId};
    }
    bench.anna.Send(start);
    const std::vector<M> atBert = bench.Pushed(bench.bert, 1001);
    ASSERT_EQ(atBert.size(), 1u);
    ASSERT_TRUE(atBert[0].IsPresent(M::ieUseP2PProxyV1));
    const SLegacyEndpoint towardsBert = atBert[0].m_tMediaInfoV2.tPublicAddress;
    // The address Bert sees is no longer Anna's own but that of the proxy's socket facing him.
    EXPECT_NE(towardsBert, start.m_tMediaInfoV2.tPublicAddress);

    M answer = CRelayBench::Message(M::mtSessionStartResponse, false);
    answer.SetPresent(M::ieUseP2PProxyV1);
    bench.bert.Send(answer);
    const std::vector<M> atAnna = bench.Pushed(bench.anna, 1000);
    ASSERT_EQ(atAnna.size(), 1u);
    ASSERT_TRUE(atAnna[0].IsPresent(M::ieUseP2PProxyV1));
    // Both messages must name the same path, although each gives a different socket.
    EXPECT_EQ(atAnna[0].m_tUseP2PProxyV1.usSessionId, atBert[0].m_tUseP2PProxyV1.usSessionId);
    const SLegacyEndpoint towardsAnna = atAnna[0].m_tMediaInfoV2.tPublicAddress;
    EXPECT_NE(towardsAnna, towardsBert);
    EXPECT_EQ(bench.relay.OpenPaths(), 1u);

    CUdp annas, berts;
    // Anna's probes reach Bert once the proxy knows him (they repeat, as a
    // client's do); Bert's probe reaches Anna if the proxy knew her by then.
    berts.SendTo(towardsBert, {0x80, 0});
    SLegacyEndpoint from;
    std::vector<uint8_t> probe;
    // The two sockets have no fixed order between them, and the proxy drops Anna's probes until it
    // has heard from Bert. Up to 100 tries with 100 ms of waiting each allow about ten seconds.
    for (int attempt = 0; attempt < 100 && probe.empty(); ++attempt) {
      annas.SendTo(towardsAnna, {0x81, 0});
      probe = berts.Receive(&from, 100);
    }
    EXPECT_EQ(probe, (std::vector<uint8_t>{0x81, 0}));
    // The datagram has to leave from the socket Bert was told about, not from the one that
    // received it.
    EXPECT_EQ(from, towardsBert);
    berts.SendTo(towardsBert, {0x45, 1, 2, 3});
    std::vector<uint8_t> media = annas.Receive(&from);
    // Bert's first probe gets through only if Anna's address was known by then. It may therefore
    // arrive ahead of the media and is skipped.
    if (media == std::vector<uint8_t>{0x80, 0}) media = annas.Receive(&from);
    EXPECT_EQ(media, (std::vector<uint8_t>{0x45, 1, 2, 3}));
    EXPECT_EQ(from, towardsAnna);

    // The end the service sees closes the path.
    M end = CRelayBench::Message(M::mtSessionEnd, true);
    bench.anna.Send(end);
    // The SessionEnd only marks the path as closed; the sockets go when the relay's thread comes
    // round, so the count is awaited.
    EXPECT_TRUE(Eventually([&] { return bench.relay.OpenPaths() == 0; }, seconds(10)));
  }
}

TEST(PeerCallRelayTest, TheEchoUserAnswersAtOnceAndSendsEverythingBack) {
  CRelayBench bench;
  M start = CRelayBench::Start("echo123", LegacyEnums::natOpenInternet);
  const std::vector<M> answers = bench.anna.Send(start);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].m_tHeader.messagetype, M::mtSessionStartResponse);
  EXPECT_EQ(answers[1].m_tHeader.messagetype, M::mtCallRinging);
  EXPECT_EQ(answers[2].m_tHeader.messagetype, M::mtCallConnected);
  const M& accepted = answers[0];
  EXPECT_EQ(accepted.m_tResultV1.result, 1);
  EXPECT_EQ(accepted.m_tSourceV3.eType, LegacyEnums::ptSipClient);  // no key exchange
  EXPECT_FALSE(accepted.IsPresent(M::ieCryptoKeyV1));
  EXPECT_EQ(accepted.m_tMediaInfoV2.tCodecs.ValidCodecs, 1);
  EXPECT_EQ(accepted.m_tMediaInfoV2.tCodecs.Codecs[0], 1);  // G.711 A-law, offered second
  for (const M& answer : answers) EXPECT_EQ(answer.m_tCallIdV1.uiCallId, kAnnasCallId);

  CUdp annas;
  const SLegacyEndpoint echo = accepted.m_tMediaInfoV2.tPublicAddress;
  // The first echo call takes slot 0, announced as 0x40, which leaves 0 in the low six bits.
  const uint8_t echoStream = static_cast<uint8_t>(accepted.m_tMediaInfoV2.uiStreamId & 0x3f);
  annas.SendTo(echo, {static_cast<uint8_t>(0x80 | echoStream), 0});  // a probe
  // The answer carries Anna's stream, not the echo's: 0x80 | 5 is 0x85, and the 1 after it marks a
  // reply to the probe.
  EXPECT_EQ(annas.Receive(), (std::vector<uint8_t>{0x80 | (kAnnasStream & 0x3f), 1}));
  annas.SendTo(echo, {static_cast<uint8_t>(0x40 | echoStream), 0x80, 8, 0, 1, 9, 9});
  // Only the first byte differs from what was sent; the rest must come back byte for byte.
  EXPECT_EQ(annas.Receive(), (std::vector<uint8_t>{0x40 | (kAnnasStream & 0x3f), 0x80, 8, 0, 1, 9, 9}));
  ASSERT_EQ(bench.relay.EchoCalls().size(), 1u);
  // One and not two, because the probe is counted separately as a test message.
  EXPECT_EQ(bench.relay.EchoCalls()[0].echoed, 1u);

  M end = CRelayBench::Message(M::mtSessionEnd, true);
  // Message names Bert as the receiver, and the relay would send the end to him instead of ending
  // the echo call.
  end.m_tUsernameV1.username = "echo123";
  // The echo confirms an end only when this is present; without it the list of answers would be
  // empty.
  end.SetPresent(M::ieResponseRequiredV1);
  const std::vector<M> ended = bench.anna.Send(end);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].m_tHeader.messagetype, M::mtSessionEndResponse);
  // An ended echo call stays in the list until another call takes its slot.
  EXPECT_TRUE(bench.relay.EchoCalls()[0].ended);
}

}  // namespace
}  // namespace Zorv::ConnServer
