// The call messages as they leave through CKernel::Send, decoded again:
// which call types each builder serves, its elements, where the message
// goes (route, slot, peer flag) and the values the other side reads.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;

// What Send adds to every message, and to every peer message.
const std::set<int> kSendElements = {M::ieHeaderV2, M::ieAppInfo, M::ieLanguageV1};
// Unlike kSendElements, these are not merged in by Elements itself. A row passes them as the
// second argument, and the start to a user does not use them: its list names the username directly
// and has no client identifier.
const std::set<int> kUserExtras = {M::ieUsernameV1, M::ieClientIdentifierV1};

// Takes the first set by value, so the caller's list (networkStart, for example) stays unchanged
// while it is widened. Since these are sets, an element named in both lists counts once. The
// answer to a user's call, for instance, lists 7 elements, gets 3 from kSendElements and 2 from
// kUserExtras, and so expects exactly 12.
std::set<int> Elements(std::set<int> elements, const std::set<int>& more = {}) {
  elements.insert(kSendElements.begin(), kSendElements.end());
  elements.insert(more.begin(), more.end());
  return elements;
}

// The elements of a decoded message, without the older versions the encoder
// writes beside newer ones.
std::set<int> Present(const M& message) {
  // These four are dropped from the result, so a comparison with Present says nothing about them,
  // whether they were written or not. A new element that the encoder derives from a newer one has
  // to be added here, or the exact set comparisons fail.
  static const std::set<int> derived = {M::ieSourceV1, M::ieSourceV2, M::ieMediaInfoV1, M::ieClientStatsV1};
  std::set<int> present;
  for (int element = 0; element < M::kElementCount; ++element) {
    if (message.IsPresent(static_cast<M::EIE>(element)) && derived.count(element) == 0) present.insert(element);
  }
  return present;
}

// A kernel that is ready to send, plus the fake calls handed to it. Tests change fields of the
// call or the bench first, then run one builder and read the result from p2p.messages, directly or
// through Last.
struct SCallBench : SKernelBench {
  SCallBench() {
    EXPECT_TRUE(Init());
    // State and session id are set directly, with no logon exchange. They come after Init so that
    // Init cannot overwrite them.
    kernel.SetStateForTest(LOGGED_ON);
    kernel.SetSessionId(77);
    // Comes back as PublicAddress in the call statistics.
    p2p.natAddress = "198.51.100.7";
  }
  // Makes a call with slot 9 that the bench owns. The returned reference stays valid when later
  // calls are added: the vector may move its unique_ptrs, but the calls they point to stay where
  // they are.
  CFakeCall& Call(uint32_t type, uint32_t otherParty = kPartyClient) {
    calls.push_back(std::make_unique<CFakeCall>(&log, 9, type, otherParty));
    CFakeCall& call = *calls.back();
    // The first part is the initiator flag, true for the three outbound types named here; the
    // second is the call id that the tests expect back as uiCallId. A new outbound type must be
    // added to this condition to get the flag.
    call.callId = {type == kCallPstnOut || type == kCallP2POut || type == kCallPstnOutPlugin, 4321};
    call.number = "+3120555";
    // Only the two user call types get a name. It is the other party's, and it is what the
    // messages carry as username and as destination; network calls are addressed by number
    // instead.
    call.name = type == kCallP2PIn || type == kCallP2POut ? "bert" : "";
    // Read back from the client identifier element: 11 as the connection server id, 12 as the
    // session id.
    call.client = {11, 12};
    call.mediaKey = {1, 2, 3, 4};
    return call;
  }
  // Decodes the newest message into a fresh copy, so an earlier result does not change when more
  // is sent. At least one message must have been sent, because back() on an empty container is
  // undefined.
  M Last() const { return p2p.messages.back().Decoded(); }
  // Declared before calls because each fake call holds a pointer to it. Members are destroyed in
  // reverse order, so the calls go first and the log outlives them.
  CallLog log;
  std::vector<std::unique_ptr<CFakeCall>> calls;
};

// Only the public address and one codec are filled in. The private address is left unset on
// purpose for the tests: a start to the network must send it as 0, while a start to a user must
// fill it with the local endpoint.
IEMediaInfoV2 Media() {
  IEMediaInfoV2 media;
  media.tPublicAddress = {0x01020304, 5004};
  media.tCodecs.ValidCodecs = 1;
  media.tCodecs.Codecs[0] = 9;
  return media;
}

TEST(KernelCallMessages, TypesElementsAndRoutingOfEachBuilder) {
  const IEMediaInfoV2 media = Media();
  const uint32_t refused = 19;
  using Build = std::function<void(CKernel&, IKernelCall&)>;
  // The builders that need media or the refusal cause capture them by reference, and the table
  // stores pointers to these function objects. All of them must therefore stay in scope until the
  // loop below has finished.
  const Build start = [&](CKernel& k, IKernelCall& c) { k.SendCallStartMessage(c, media); };
  const Build accept = [&](CKernel& k, IKernelCall& c) { k.SendCallStartResponseMessage(c, &media); };
  // A null media pointer is what turns the answer into a refusal. The cause then travels as the
  // end cause element, and the media element is missing from the message.
  const Build refuse = [&](CKernel& k, IKernelCall& c) { k.SendCallStartResponseMessage(c, nullptr, refused); };
  const Build ringing = [](CKernel& k, IKernelCall& c) { k.SendCallRingingMessage(c); };
  const Build connected = [](CKernel& k, IKernelCall& c) { k.SendCallConnectedMessage(c); };
  const Build end = [](CKernel& k, IKernelCall& c) { k.SendCallEndMessage(c, true, 3, "bye"); };
  const Build endResponse = [](CKernel& k, IKernelCall& c) { k.SendCallEndResponseMessage(c); };
  const Build hold = [](CKernel& k, IKernelCall& c) { k.SendCallHoldMessage(c); };
  const Build resume = [](CKernel& k, IKernelCall& c) { k.SendCallResumeMessage(c); };
  const Build forward = [&](CKernel& k, IKernelCall& c) { k.SendCallForwardResponseMessage(c, media); };
  const Build dtmf = [](CKernel& k, IKernelCall& c) { k.SendDtmfSignaling(c, "5"); };
  const Build stats = [](CKernel& k, IKernelCall& c) { k.SendCallStatsMessage(c); };

  // The set for a call with default settings. Caller id, wan, gateway and node elements are absent
  // because the table sets none of them; StartToTheNetwork covers those. Compared with the start
  // to a user, this one has media encryption and start statistics where the other has a username
  // and a key.
  const std::set<int> networkStart = {M::ieCallIdV1,        M::ieSessionTypeV1,        M::ieProcessVersionV1,
                                      M::ieMacAddressV1,    M::ieSourceV3,             M::ieDateTimeV1,
                                      M::ieDestinationV1,   M::ieMediaInfoV2,          M::iePSTNCallStartStatsV1,
                                      M::ieMediaEncryptionV1, M::ieHttpsProxyAbleV1};
  const std::set<int> userStart = {M::ieCallIdV1,      M::ieSessionTypeV1, M::ieProcessVersionV1, M::ieMacAddressV1,
                                   M::ieSourceV3,      M::ieDateTimeV1,    M::ieDestinationV1,    M::ieMediaInfoV2,
                                   M::ieUsernameV1,    M::ieCryptoKeyV1,   M::ieSAREnabledV1};
  // Slot -1 stands for a message that is not sent to a peer. When sent is false the loop stops
  // after checking that nothing left, so the message type, elements, route and slot of such a row
  // are never read.
  struct Case {
    const char* name;
    const Build* build;
    uint32_t callType;
    uint32_t otherParty;
    bool sent;
    uint32_t messageType;
    std::set<int> elements;
    int32_t route;
    int slot;
  };
  // A peer message names the call's slot and carries SourceV3 (set by Send).
  const int kSlot = 9;
  // The rows go by both call type and other party. An inbound user call accepted for a client goes
  // by route 1 and carries a key; the same call type with a SIP client goes by route 2 without
  // one. The forward answer and the statistics go out with slot -1 even though their call is
  // between users.
  const Case cases[] = {
      {"start to the network", &start, kCallPstnOut, kPartyPstn, true, M::mtSessionStart, Elements(networkStart), 1,
       -1},
      {"start through a plug-in", &start, kCallPstnOutPlugin, kPartyPstn, true, M::mtSessionStart,
       Elements(networkStart), 1, -1},
      {"start to a user", &start, kCallP2POut, kPartyClient, true, M::mtSessionStart, Elements(userStart), 1, kSlot},
      {"no start for an inbound network call", &start, kCallPstnIn, kPartyPstn, false, 0, {}, 0, 0},
      {"no start for an inbound user call", &start, kCallP2PIn, kPartyClient, false, 0, {}, 0, 0},
      {"no start for a SIP call", &start, kCallSipP2POut, kPartySipClient, false, 0, {}, 0, 0},
      {"accept a network call", &accept, kCallPstnIn, kPartyPstn, true, M::mtSessionStartResponse,
       Elements({M::ieResultV1, M::ieCallIdV1, M::ieProcessVersionV1, M::ieMediaInfoV2, M::iePSTNCallStartStatsV1,
                 M::ieMediaEncryptionV1}),
       1, -1},
      {"accept a user's call", &accept, kCallP2PIn, kPartyClient, true, M::mtSessionStartResponse,
       Elements({M::ieResultV1, M::ieCallIdV1, M::ieProcessVersionV1, M::ieMediaInfoV2, M::ieCryptoKeyV1,
                 M::ieSAREnabledV1, M::ieSourceV3},
                kUserExtras),
       1, kSlot},
      {"accept a SIP client's call: no key", &accept, kCallP2PIn, kPartySipClient, true, M::mtSessionStartResponse,
       Elements({M::ieResultV1, M::ieCallIdV1, M::ieProcessVersionV1, M::ieMediaInfoV2, M::ieSAREnabledV1,
                 M::ieSourceV3},
                kUserExtras),
       2, kSlot},
      {"refuse a network call", &refuse, kCallPstnIn, kPartyPstn, true, M::mtSessionStartResponse,
       Elements({M::ieResultV1, M::ieEndCauseV1, M::ieCallIdV1, M::ieProcessVersionV1, M::iePSTNCallStartStatsV1,
                 M::ieMediaEncryptionV1}),
       1, -1},
      {"no answer for an outbound call", &accept, kCallPstnOut, kPartyPstn, false, 0, {}, 0, 0},
      {"ringing of a network call", &ringing, kCallPstnIn, kPartyPstn, true, M::mtCallRinging,
       Elements({M::ieCallIdV1}), 1, -1},
      {"ringing of a user's call", &ringing, kCallP2PIn, kPartyClient, true, M::mtCallRinging,
       Elements({M::ieCallIdV1, M::ieSourceV3}, kUserExtras), 1, kSlot},
      {"no ringing for an outbound call", &ringing, kCallP2POut, kPartyClient, false, 0, {}, 0, 0},
      {"connected of a user's call", &connected, kCallP2PIn, kPartyClient, true, M::mtCallConnected,
       Elements({M::ieCallIdV1, M::ieSourceV3}, kUserExtras), 1, kSlot},
      {"no connected for an outbound call", &connected, kCallPstnOut, kPartyPstn, false, 0, {}, 0, 0},
      {"end of a network call without a voice engine", &end, kCallPstnOut, kPartyPstn, true, M::mtSessionEnd,
       Elements({M::ieCallIdV1, M::ieEndCauseV1, M::ieResponseRequiredV1}), 1, -1},
      {"end of a user's call", &end, kCallP2POut, kPartyClient, true, M::mtSessionEnd,
       Elements({M::ieCallIdV1, M::ieEndCauseV1, M::ieResponseRequiredV1, M::ieSourceV3}, kUserExtras), 1, kSlot},
      {"end of a SIP client's call goes to the server", &end, kCallP2POut, kPartySipClient, true, M::mtSessionEnd,
       Elements({M::ieCallIdV1, M::ieEndCauseV1, M::ieResponseRequiredV1, M::ieSourceV3}, kUserExtras), 2, kSlot},
      {"no end for a SIP call type", &end, kCallSipP2PIn, kPartySipClient, false, 0, {}, 0, 0},
      {"end response of a network call", &endResponse, kCallPstnIn, kPartyPstn, true, M::mtSessionEndResponse,
       Elements({M::ieCallIdV1}), 1, -1},
      {"end response of a user's call", &endResponse, kCallP2PIn, kPartyClient, true, M::mtSessionEndResponse,
       Elements({M::ieCallIdV1, M::ieSourceV3}, kUserExtras), 1, kSlot},
      {"hold", &hold, kCallPstnOut, kPartyPstn, true, M::mtCallHold, Elements({M::ieCallIdV1}), 1, -1},
      {"hold of a user's call", &hold, kCallP2POut, kPartyClient, true, M::mtCallHold,
       Elements({M::ieCallIdV1, M::ieSourceV3}, kUserExtras), 1, kSlot},
      {"resume", &resume, kCallPstnIn, kPartyPstn, true, M::mtCallResume, Elements({M::ieCallIdV1}), 1, -1},
      {"no hold for a SIP call type", &hold, kCallSipP2POut, kPartySipClient, false, 0, {}, 0, 0},
      {"forward answer", &forward, kCallP2PIn, kPartyClient, true, M::mtCallForwardResponse,
       Elements({M::ieCallIdV1, M::ieMediaInfoV2, M::ieHttpsProxyAbleV1}), 1, -1},
      {"DTMF digits", &dtmf, kCallPstnOut, kPartyPstn, true, M::mtGatewayInfo,
       Elements({M::ieCallIdV1, M::ieDtmfInfoV1}), 1, -1},
      {"call statistics", &stats, kCallP2POut, kPartyClient, true, M::mtStats, Elements({M::ieCallStatsV3}), 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each row keeps messages and sequence numbers from carrying over, so the size
    // check below proves that the builder sent exactly one message.
    SCallBench bench;
    CFakeCall& call = bench.Call(c.callType, c.otherParty);
    (*c.build)(bench.kernel, call);
    if (!c.sent) {
      EXPECT_TRUE(bench.p2p.messages.empty());
      continue;
    }
    // ASSERT rather than EXPECT, since the next line takes the last message and there may be none.
    // A failure here ends the whole test, including the rows still to come.
    ASSERT_EQ(bench.p2p.messages.size(), 1u);
    const SSentMessage& sent = bench.p2p.messages.back();
    const M message = sent.Decoded();
    EXPECT_EQ(static_cast<uint32_t>(message.m_tHeader.messagetype), c.messageType);
    // An exact comparison: an extra element fails the row just as a missing one does.
    EXPECT_EQ(Present(message), c.elements);
    EXPECT_EQ(sent.route, c.route);
    EXPECT_EQ(sent.slot, c.slot);
    // The peer flag has to agree with the slot: set when the message names slot 9, clear when the
    // slot is -1.
    EXPECT_EQ(message.m_tHeader.P2PMessage, c.slot == kSlot);
    EXPECT_TRUE(sent.encipher);
    // The statistics message has no call id element, so its decoded field stays 0. The other
    // messages in the table return the id 4321 given by Call.
    EXPECT_EQ(message.m_tCallIdV1.uiCallId, c.messageType == M::mtStats ? 0u : 4321u);
    if (message.IsPresent(M::ieUsernameV1)) {
      EXPECT_EQ(message.m_tUsernameV1.username, "bert");
    }
    if (message.IsPresent(M::ieClientIdentifierV1)) {
      EXPECT_EQ(message.m_tClientIdentifierV1.uiConnectionServerId, 11u);
      EXPECT_EQ(message.m_tClientIdentifierV1.uiSessionId, 12u);
    }
  }
}

TEST(KernelCallMessages, StartToTheNetwork) {
  struct Case {
    const char* name;
    const char* commandLine;
    int32_t callWan;
    uint32_t connectionType;
    bool wanPresent;
    IEWanSpecifierV2 wan;
    uint8_t encryptionCount;
  };
  // A call wan of -1 means none. In the second row the call's 3 is sent with fixed false; in the
  // third the command line's 7 replaces that same 3 and is sent with fixed true.
  const Case cases[] = {
      {"no wan over UDP", "plovik", -1, 0, false, {}, 2},
      {"the call's wan is a wish", "plovik", 3, 1, true, {false, 3}, 2},
      {"the command line's wan is fixed", "plovik -wan=7 -gateway=12 -node=5", 3, 0, true, {true, 7}, 2},
      {"over VTP no media encryption", "plovik", -1, 2, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCallBench bench;
    // Set after the bench has already run Init, so the row depends on the kernel reading the
    // command line later than that.
    bench.host.line = CCommandLine(c.commandLine);
    bench.p2p.type = c.connectionType;
    CFakeCall& call = bench.Call(kCallPstnOut, kPartyPstn);
    call.wan = c.callWan;
    call.callerId = "+3120999";
    call.destinationIsContact = true;
    call.overruleForwarding = true;
    bench.kernel.SendCallStartMessage(call, Media());
    const M sent = bench.Last();
    EXPECT_EQ(sent.IsPresent(M::ieWanSpecifierV2), c.wanPresent);
    if (c.wanPresent) {
      EXPECT_EQ(sent.m_tWanSpecifierV2.fixed, c.wan.fixed);
      EXPECT_EQ(sent.m_tWanSpecifierV2.wannumber, c.wan.wannumber);
    }
    // Gateway and node are judged together by one search for "gateway" in the command line. A row
    // with only one of the two switches would need separate expectations.
    const bool switches = std::string(c.commandLine).find("gateway") != std::string::npos;
    EXPECT_EQ(sent.IsPresent(M::ieGatewaySpecifierV1), switches);
    EXPECT_EQ(sent.IsPresent(M::ieNodeSpecifierV1), switches);
    if (switches) {
      EXPECT_EQ(sent.m_tGatewaySpecifierV1.specifier, 12u);
      EXPECT_EQ(sent.m_tNodeSpecifierV1.specifier, 5u);
    }
    EXPECT_EQ(sent.m_tMediaEncryptionV1.uiMediaEncryptionCount, c.encryptionCount);
    // The order of the two entries is checked as well: 1 comes first, then 3. With a count of 0
    // the entries are not looked at.
    if (c.encryptionCount == 2) {
      EXPECT_EQ(sent.m_tMediaEncryptionV1.MediaEncryption[0], 1u);
      EXPECT_EQ(sent.m_tMediaEncryptionV1.MediaEncryption[1], 3u);
    }
    EXPECT_EQ(sent.m_tDestinationV1.eType, M::ptPSTN);
    EXPECT_EQ(sent.m_tDestinationV1.sDestination, "+3120555");
    EXPECT_EQ(sent.m_tSourceV3.sSource, "anna");
    EXPECT_EQ(sent.m_tSourceV3.Country, 56);
    EXPECT_FALSE(sent.m_tSourceV3.bPresentationRest);
    EXPECT_EQ(sent.m_tCallerIdV2.CallerId, "+3120999");
    EXPECT_TRUE(sent.IsPresent(M::ieDestinationIsContactV1));
    EXPECT_TRUE(sent.IsPresent(M::ieOverruleForwardingV1));
    EXPECT_EQ(sent.m_tSessionTypeV1.eSessionType, M::stCall);
    EXPECT_EQ(sent.m_tPSTNCallStartStatsV1.InputDevice, "mic");
    EXPECT_EQ(sent.m_tPSTNCallStartStatsV1.OutputDevice, "speaker");
    // Source is this side of the call and destination the network, which is expected as 0. The 3
    // is the same in all rows although p2p.type changes between 0, 1 and 2, so it does not follow
    // that field.
    EXPECT_EQ(static_cast<uint32_t>(sent.m_tPSTNCallStartStatsV1.SourceConnType), 3u);
    EXPECT_EQ(static_cast<uint32_t>(sent.m_tPSTNCallStartStatsV1.DestConnType), 0u);
    EXPECT_EQ(sent.m_tMediaInfoV2.tCodecs.Codecs[0], 9);
    EXPECT_EQ(sent.m_tMediaInfoV2.tPublicAddress.port, 5004u);
    // The network's media description is sent as the call gave it.
    EXPECT_EQ(sent.m_tMediaInfoV2.tPrivateAddress.address, 0u);
  }
}

TEST(KernelCallMessages, PresentationRestrictedByFlagOrByTheCallerIdText) {
  struct Case {
    const char* callerId;
    bool flag;
    bool restricted;
  };
  // The first two rows differ only in the flag. The other two leave the flag off and show that the
  // caller id text alone can restrict the presentation, but only when it matches: the last text
  // differs in case and has an extra character, and has no effect.
  const Case cases[] = {{"", false, false},
                        {"", true, true},
                        {"Presentation Restricted", false, true},
                        {"presentation restricted!", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callerId);
    SCallBench bench;
    CFakeCall& call = bench.Call(kCallPstnOut, kPartyPstn);
    call.callerId = c.callerId;
    call.presentationRestricted = c.flag;
    bench.kernel.SendCallStartMessage(call, Media());
    EXPECT_EQ(bench.Last().m_tSourceV3.bPresentationRest, c.restricted);
  }
}

TEST(KernelCallMessages, StartToAUserCarriesTheKeyAndTheLocalEndpoint) {
  SCallBench bench;
  CFakeCall& call = bench.Call(kCallP2POut, kPartyClient);
  call.p2pProxy = true;
  bench.kernel.SendCallStartMessage(call, Media());
  M sent = bench.Last();
  EXPECT_EQ(sent.m_tDestinationV1.eType, M::ptClient);
  EXPECT_EQ(sent.m_tDestinationV1.sDestination, "bert");
  ASSERT_EQ(sent.m_tCryptoKeyV1.length, 4);
  EXPECT_EQ(sent.m_tCryptoKeyV1.key[3], 4);
  EXPECT_TRUE(sent.m_tMediaInfoV2.Encryption);
  // Media() gave no private address, so the kernel filled in its local one, in network byte order.
  // The port 5004 is the one Media() set for the public address.
  EXPECT_EQ(sent.m_tMediaInfoV2.tPrivateAddress.address, htonl(0x7f000105));
  EXPECT_EQ(sent.m_tMediaInfoV2.tPrivateAddress.port, 5004u);
  ASSERT_TRUE(sent.IsPresent(M::ieUseP2PProxyV1));
  EXPECT_TRUE(sent.m_tUseP2PProxyV1.bSessionId);
  // The same 9 that Call passes as the call's slot. The element appears because p2pProxy is set;
  // the start to a user in the table, with the default, goes without it.
  EXPECT_EQ(sent.m_tUseP2PProxyV1.usSessionId, 9);

  // Without a key the media is not marked encrypted; a private endpoint the
  // call already has stays.
  call.mediaKey.clear();
  IEMediaInfoV2 media = Media();
  // Port 6000 differs from the public 5004, so the check below can tell a kept endpoint from one
  // filled in by the kernel.
  media.tPrivateAddress = {htonl(0x0a000001), 6000};
  bench.kernel.SendCallStartMessage(call, media);
  sent = bench.Last();
  EXPECT_EQ(sent.m_tCryptoKeyV1.length, 0);
  EXPECT_FALSE(sent.m_tMediaInfoV2.Encryption);
  EXPECT_EQ(sent.m_tMediaInfoV2.tPrivateAddress.address, htonl(0x0a000001));
  EXPECT_EQ(sent.m_tMediaInfoV2.tPrivateAddress.port, 6000u);
}

TEST(KernelCallMessages, AnswersAcceptOrRefuse) {
  SCallBench bench;
  CFakeCall& network = bench.Call(kCallPstnIn, kPartyPstn);
  bench.kernel.SendCallStartResponseMessage(network, nullptr, 19u);
  M sent = bench.Last();
  // The result is 30 for a refusal and 1 for an acceptance.
  EXPECT_EQ(sent.m_tResultV1.result, 30);
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tEndCauseV1.eCause), 19u);
  // Reversed against an outbound start: the network is now the source with 0, and this side is the
  // destination with 3.
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tPSTNCallStartStatsV1.SourceConnType), 0u);
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tPSTNCallStartStatsV1.DestConnType), 3u);

  IEMediaInfoV2 media = Media();
  // Starts as the opposite of what is expected, so the test shows that the builder clears the flag
  // for a SIP client. Further down it starts as false and must come out true for a user. The SIP
  // call does have a media key from Call; it is just not sent.
  media.Encryption = true;
  CFakeCall& sip = bench.Call(kCallP2PIn, kPartySipClient);
  bench.kernel.SendCallStartResponseMessage(sip, &media);
  sent = bench.Last();
  EXPECT_EQ(sent.m_tResultV1.result, 1);
  EXPECT_FALSE(sent.m_tMediaInfoV2.Encryption);
  EXPECT_FALSE(sent.IsPresent(M::ieCryptoKeyV1));

  media.Encryption = false;
  CFakeCall& user = bench.Call(kCallP2PIn, kPartyClient);
  bench.kernel.SendCallStartResponseMessage(user, &media);
  sent = bench.Last();
  EXPECT_TRUE(sent.m_tMediaInfoV2.Encryption);
  EXPECT_EQ(sent.m_tCryptoKeyV1.length, 4);
  EXPECT_EQ(sent.m_tMediaInfoV2.tPrivateAddress.port, 5004u);
}

TEST(KernelCallMessages, EndCarriesCauseTextAndTheVoiceEnginesFigures) {
  SCallBench bench;
  CFakeCall& call = bench.Call(kCallPstnOut, kPartyPstn);
  // Without a voice engine the end message has no end statistics element, as the table's row for a
  // network call shows.
  call.hasVoiceEngine = true;
  call.engineStatistics = {500, 7, 2};
  bench.kernel.SendCallEndMessage(call, false, 22, "Busy here");
  M sent = bench.Last();
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tEndCauseV1.eCause), 22u);
  EXPECT_EQ(sent.m_tEndCauseV1.sCause, "Busy here");
  // The second argument of SendCallEndMessage decides this element; the table passes true and
  // finds it present.
  EXPECT_FALSE(sent.IsPresent(M::ieResponseRequiredV1));
  ASSERT_TRUE(sent.IsPresent(M::iePSTNCallEndStatsV1));
  EXPECT_EQ(sent.m_tPSTNCallEndStatsV1.PacketsReceived, 500u);
  EXPECT_EQ(sent.m_tPSTNCallEndStatsV1.PacketsLost, 7u);
  EXPECT_EQ(sent.m_tPSTNCallEndStatsV1.AudibleSilencePeriods, 2u);

  // New figures between the two messages show that the end response fetches them again: it must
  // report 900, not the 500 sent before.
  call.engineStatistics = {900, 8, 3};
  bench.kernel.SendCallEndResponseMessage(call);
  EXPECT_EQ(bench.Last().m_tPSTNCallEndStatsV1.PacketsReceived, 900u);

  // A call between users never sends the network's figures.
  CFakeCall& user = bench.Call(kCallP2PIn, kPartyClient);
  user.hasVoiceEngine = true;
  bench.kernel.SendCallEndMessage(user, true, 1);
  sent = bench.Last();
  EXPECT_FALSE(sent.IsPresent(M::iePSTNCallEndStatsV1));
  EXPECT_EQ(sent.m_tEndCauseV1.sCause, "");

  // Ending a click-to-call object gives the same message type, with its own id 40 and the
  // initiator flag set. It is not a peer message.
  CFakeClick2Call click(nullptr, 40);
  bench.kernel.SendCallEndMessage(click, false, 5);
  // The stored message is kept beside the decoded one because the slot is only found there.
  const SSentMessage& last = bench.p2p.messages.back();
  sent = last.Decoded();
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tHeader.messagetype), M::mtSessionEnd);
  EXPECT_TRUE(sent.m_tCallIdV1.bInitiator);
  EXPECT_EQ(sent.m_tCallIdV1.uiCallId, 40u);
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tEndCauseV1.eCause), 5u);
  EXPECT_EQ(sent.m_tEndCauseV1.sCause, "");
  EXPECT_FALSE(sent.m_tHeader.P2PMessage);
  EXPECT_EQ(last.slot, -1);
}

TEST(KernelCallMessages, PeerMessagesCountTheCallsOwnSequence) {
  SCallBench bench;
  CFakeCall& user = bench.Call(kCallP2PIn, kPartyClient);
  CFakeCall& network = bench.Call(kCallPstnIn, kPartyPstn);
  bench.kernel.SendCallRingingMessage(user);
  bench.kernel.SendCallRingingMessage(network);
  bench.kernel.SendCallConnectedMessage(user);
  bench.kernel.SendCallConnectedMessage(network);
  std::vector<uint32_t> sequence;
  for (const SSentMessage& sent : bench.p2p.messages) sequence.push_back(sent.Decoded().m_tHeader.sequencenr);
  // Index 1 is the network call's ringing message. Its number is taken as the starting point
  // instead of a fixed value, since only the step matters. The user's call counts 1, 2 by itself,
  // and the network messages between them go from first to first + 1 without being disturbed.
  const uint32_t first = sequence[1];
  EXPECT_EQ(sequence, (std::vector<uint32_t>{1, first, 2, first + 1}));
}

TEST(KernelCallMessages, ForwardAnswerAndDigits) {
  SCallBench bench;
  CFakeCall& call = bench.Call(kCallP2PIn, kPartyClient);
  bench.kernel.SendCallForwardResponseMessage(call, Media());
  EXPECT_FALSE(bench.Last().IsPresent(M::ieCallerIdV2));
  call.callerId = "+3120999";
  bench.kernel.SendCallForwardResponseMessage(call, Media());
  M sent = bench.Last();
  EXPECT_EQ(sent.m_tCallerIdV2.CallerId, "+3120999");
  EXPECT_FALSE(sent.m_tCallerIdV2.bDoNotModifyCallerId);

  // The call here is an inbound user call, so digits are not limited to the outbound network call
  // used in the table.
  bench.kernel.SendDtmfSignaling(call, "#");
  sent = bench.Last();
  EXPECT_EQ(sent.m_tDtmfInfoV1.eDtmfDirection, 2u);
  EXPECT_EQ(sent.m_tDtmfInfoV1.sDtmf, "#");
}

TEST(KernelCallMessages, StatisticsFollowTheDirection) {
  struct Case {
    const char* name;
    uint32_t direction;
    const char* source;
    const char* destination;
    uint32_t sourceConn;
    uint32_t destConn;
  };
  // Both rows use the same call type, kCallP2POut, and change only the direction field. That field
  // alone decides which side is the source: this side is "anna" with connection type 3, the other
  // is "bert" with 5, and inbound swaps both pairs.
  const Case cases[] = {
      {"outbound", kCallOutbound, "anna", "bert", 3, 5},
      {"inbound", kCallInbound, "bert", "anna", 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCallBench bench;
    CFakeCall& call = bench.Call(kCallP2POut, kPartyClient);
    call.direction = c.direction;
    call.otherConnectionType = 5;
    call.codec = 4;
    call.endCause = 2;
    call.endLocation = 1;
    call.startTime = 1700000000;
    // In order: dialing starts, ringing starts, ringing ends, connected, ended. Dialing is 1800 -
    // 1000 = 800, ringing 5800 - 1800 = 4000 and the connection 66000 - 6000 = 60000. The 200
    // between the end of ringing and the connect counts in none of them.
    call.ticks = {1000, 1800, 5800, 6000, 66000};
    call.statistics = {3000, 12, 1};
    call.engineStatistics = {9999, 9999, 9999};  // the stored figures count, not a fresh fetch
    call.hasVoiceEngine = true;
    bench.kernel.SendCallStatsMessage(call);
    // Binding the reference to a member of the temporary message keeps the whole message alive
    // until the end of the scope, so no copy is needed.
    const IECallStatsV3& stats = bench.Last().m_tCallStatsV3;
    EXPECT_EQ(stats.CallType, M::ECallType(kCallP2POut));
    EXPECT_EQ(stats.Source, c.source);
    EXPECT_EQ(stats.Destination, c.destination);
    EXPECT_EQ(stats.PublicAddress, "198.51.100.7");
    EXPECT_EQ(stats.MacAddress, "00-1B-21-3A-4C-5E");
    // The expected date is made with the message class's own conversion, so this checks that
    // startTime is passed on, not how the conversion works.
    SLegacyDateTime start;
    M::SetLegacyDateTimeFromCTime(start, 1700000000);
    EXPECT_EQ(stats.CallStart, start);
    EXPECT_EQ(stats.ConnectionStart, SLegacyDateTime({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stats.DialingDuration, 800u);
    EXPECT_EQ(stats.RingingDuration, 4000u);
    EXPECT_EQ(stats.ConnectDuration, 60000u);
    EXPECT_EQ(stats.Codec, 4);
    EXPECT_EQ(static_cast<uint32_t>(stats.EndCause), 2u);
    EXPECT_EQ(static_cast<uint32_t>(stats.EndLocation), 1u);
    EXPECT_EQ(stats.ClientVersion, "3.01 build 722");
    EXPECT_EQ(stats.InputDevice, "mic");
    EXPECT_EQ(static_cast<uint32_t>(stats.SourceConnType), c.sourceConn);
    EXPECT_EQ(static_cast<uint32_t>(stats.DestConnType), c.destConn);
    EXPECT_EQ(stats.PacketsReceived, 3000u);
    EXPECT_EQ(stats.PacketsLost, 12u);
    EXPECT_EQ(stats.AudibleSilencePeriods, 1u);
  }
}

TEST(KernelCallMessages, DurationsOfACallThatNeverRangOrConnected) {
  SCallBench bench;
  CFakeCall& call = bench.Call(kCallPstnOut, kPartyPstn);
  // Ringing never started (0), ended before it began, no connect.
  call.ticks = {5000, 0, 0, 0, 9000};
  bench.kernel.SendCallStatsMessage(call);
  const IECallStatsV3& stats = bench.Last().m_tCallStatsV3;
  // Simple subtraction would go wrong here: dialing would be 0 - 5000, below zero and huge as an
  // unsigned value, and the connection 9000 - 0 = 9000 although there was none. A duration whose
  // start or end is missing must be sent as 0.
  EXPECT_EQ(stats.DialingDuration, 0u);
  EXPECT_EQ(stats.RingingDuration, 0u);
  EXPECT_EQ(stats.ConnectDuration, 0u);
  // A network call is reported by its number, where a user's call is reported by name.
  EXPECT_EQ(stats.Destination, "+3120555");
}

}  // namespace
}  // namespace Zorv::Engine::Test
