// Calls between users: every row of their state machine (from a call
// brought into the row's state the ordinary way, one event, then the next
// state, the messages sent, the UI codes posted in order, the timers left
// running, the end cause and what the call asked of its media, facade and
// call group), then the starts, the second attempt through the proxy and a
// forwarded call's group.
#include <gtest/gtest.h>

#include <algorithm>

#include "calls/Call.h"
#include "calls/CallFacadeTestSupport.h"
#include "calls/CallTestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;
using M = CVoipSignalingMessageV2;

// Shorthands for the UI codes that recur in the rows below. EveryRow turns codes into their
// printed names before comparing, so a failing row shows names, not numbers.
constexpr uint32_t U = msgUpdateCall;
constexpr uint32_t kAppend = msgAppendToHistory;
constexpr uint32_t kEnded = msgCallEnded;

// Another client's media: our framings, its codecs.
IEMediaInfoV2 PeerMedia(std::vector<int16_t> codecs = {10, 2}) {
  // Port 6000 is the peer's, and it comes back in the rows as "connect out 6000" and on the real
  // facade as the slot's peerPort. A test that needs another peer port has to change those
  // expectations too.
  IEMediaInfoV2 media = GatewayMedia(6000, codecs);
  media.tMediaEncapsulation = {true, true, true, false};
  return media;
}

// 301 from another user: a client (type 1) or a SIP client (3).
CVoipSignalingMessageV2 UserStart(bool proxy = false, uint32_t type = kPartyClient, bool key = true, bool sar = true,
                                  std::vector<int16_t> codecs = {10, 2}) {
  // The codec list is the caller's order of preference, and a test picks the outcome through it:
  // {10, 2} makes our side answer with 10, while {7, 6} leaves nothing we take inbound and is
  // refused with 77.
  const IEMediaInfoV2 media = PeerMedia(codecs);
  // The rows expect the same 12 in the facade's line, as in "p2p in 12 codecs1 type1 5000 -1".
  CVoipSignalingMessageV2 message = SessionStart(&media, "alice", 12);
  // The type set here must agree with the type given to StartInboundP2P, because the tests pass
  // both. A SIP client's start is built with key set to false, a client's with true.
  message.m_tSourceV3.eType = static_cast<LegacyEnums::EPartyType>(type);
  message.SetPresent(M::ieClientIdentifierV1);
  message.m_tClientIdentifierV1 = {3, 4};
  // With the key present the facade line reads "connect in key"; without it, as for a SIP client,
  // it reads "connect in".
  if (key) {
    message.SetPresent(M::ieCryptoKeyV1);
    // The length alone is filled in; the key bytes keep the values the message came with. What the
    // call makes of the key is steered by the rig's switches keysOpen, keysPeer and keysImport,
    // not by these bytes.
    message.m_tCryptoKeyV1.length = 64;
  }
  // A client's start without this element is refused with result 0 and reported to the kernel, so
  // leave it out only to test that refusal, as InboundStartRefusals does.
  if (sar) message.SetPresent(M::ieSAREnabledV1);
  if (proxy) {
    message.SetPresent(M::ieUseP2PProxyV1);
    // The 77 identifies the proxy's record. It shows up as "relay77" in the facade's line and as
    // relayPath 77 in the real facade's slot, which proves that the record was handed on and not
    // just the flag.
    message.m_tUseP2PProxyV1 = {true, 77};
  }
  return message;
}

// 302 accepting an outbound call.
CVoipSignalingMessageV2 UserAccept(bool key = true, uint32_t type = kPartyClient, bool proxy = false,
                                   std::vector<int16_t> codecs = {10}) {
  // The answering client keeps the first framing we offered.
  IEMediaInfoV2 media = PeerMedia(codecs);
  media.tMediaEncapsulation = {true, false, false, false};
  // Result 1 accepts the call. The other results used in these tests are 3 (user not found), 30 (a
  // SIP client's refusal) and 31 (forwarded).
  CVoipSignalingMessageV2 message = StartResponse(1, media);
  message.SetPresent(M::ieSourceV3);
  // The type of the answering party decides whether a missing key matters: type 3 without a key
  // connects as "connect out 6000 m3", while type 1 without a key ends the call with cause 26 and
  // "Missing encryption key".
  message.m_tSourceV3.eType = static_cast<LegacyEnums::EPartyType>(type);
  message.m_tSourceV3.sSource = "bob";
  message.SetPresent(M::ieSAREnabledV1);
  if (key) {
    message.SetPresent(M::ieCryptoKeyV1);
    message.m_tCryptoKeyV1.length = 64;
  }
  // The answer can name the proxy even when the call was started on the direct path; the connect
  // line then ends in "relay".
  if (proxy) {
    message.SetPresent(M::ieUseP2PProxyV1);
    message.m_tUseP2PProxyV1 = {true, 77};
  }
  return message;
}

// 302 with result 31: the service forwards the call.
CVoipSignalingMessageV2 Forward(bool telephoneLeg, bool restart, std::vector<std::string> destinations) {
  // Result 31 does not by itself say what becomes of the call. With telephoneLeg the call lives on
  // as a telephone call in its own slot; without it the call ends with cause 25 and only the newly
  // started calls remain.
  CVoipSignalingMessageV2 message = StartResponse(31);
  message.SetPresent(M::ieSAREnabledV1);
  message.SetPresent(M::ieStartForwardInfoV1);
  message.m_tStartForwardInfoV1.bPSTNCallStarted = telephoneLeg;
  // Restart asks for one more call to the user first dialled, next to the listed destinations.
  // With restart and {"carol", "", "dave"} three starts go out: bob again, carol and dave; the
  // empty entry is skipped.
  message.m_tStartForwardInfoV1.bRestartP2PCall = restart;
  // The message is filled with three destinations at most, so a longer list is cut off here
  // instead of writing past the third entry. Entries not given stay as the message made them and
  // start no call.
  for (size_t i = 0; i < destinations.size() && i < 3; ++i)
    message.m_tStartForwardInfoV1.asNewP2PDestination[i] = destinations[i];
  return message;
}

// The answer to a call whose acceptance named no codec: the media information comes with the
// connected message instead, so the codec has to be chosen at that moment.
CVoipSignalingMessageV2 ConnectedWithCodecs(std::vector<int16_t> codecs) {
  CVoipSignalingMessageV2 message = CallConnected();
  message.SetPresent(M::ieMediaInfoV2);
  message.m_tMediaInfoV2 = PeerMedia(codecs);
  return message;
}

// The result is returned and not checked here, because some rows expect the start to fail. The
// null id pointer is allowed; tests that need the call's id call StartOutboundP2P themselves.
bool StartBob(CCall& call, bool proxy = false, uint32_t type = kPartyClient) {
  return call.StartOutboundP2P("bob", 31, proxy, nullptr, "", nullptr, type, false);
}

// Delivers the outcome of the search for the own public address. Code 0 is success; in the rows 3
// and 10 end a waiting call with cause 4, and 5 leaves it as it was.
void Nat(CCall& call, uint32_t code) {
  // The address is filled in for failure codes as well, so a row with code 3 or 10 shows that the
  // call goes by the code and not by whether a port is present.
  SMediaDescription own;
  own.publicPort = 41000;
  call.P2PNATMessage(code, own);
}

// Where a row starts.
enum EStart {
  // The order of the outbound values matters: the default branch of Reach compares with >=, so
  // each later state runs through the steps of the earlier ones. Put a new outbound state where
  // its predecessors belong to its path. The inbound values stand last and must each have their
  // own case in Reach, or they would be driven as outbound calls right up to Final.
  kFresh,               // a new call in Null
  kOutWaiting,          // LocalStarting, waiting for the own public address
  kOutStarting,         // LocalStarting, SessionStart sent (direct path)
  kOutAccepted,         // RemoteAccepted
  kOutRinging,          // RemoteRinging
  kOutRingingNoCodec,   // RemoteRinging, the peer named no codec
  kOutConnected,        // Connected
  kOutLocalHeld,        // LocalHeld
  kOutRemoteHeld,       // RemoteHeld
  kOutBothHeld,         // LocalAndRemoteHeld
  kOutEnding,           // LocalEnding (hung up while connected)
  kOutFinal,            // Final (after the end's answer)
  kInWaiting,           // RemoteStarting
  kInAccepted,          // LocalAccepted
  kInAcceptedSip,       // LocalAccepted, from a SIP client
  kInRinging,           // LocalRinging
};

// Brings a new call into the state through its public calls and messages, not by setting the
// state, so timers and media are as they would be in use. Failures are recorded with EXPECT
// because the fatal ASSERT macros need a function returning void; a row whose preparation fails
// therefore still runs and reports further mismatches.
CCall& Reach(CCallRig& rig, EStart start) {
  CCall& call = rig.NewCall();
  switch (start) {
    case kFresh:
      return call;
    case kInWaiting:
      // Result 2 tells the call that its own public address is still to come, which keeps it in
      // RemoteStarting. It has to be set before the start, since the start is what asks the
      // facade.
      rig.p2p.inboundResult = 2;
      EXPECT_TRUE(call.StartInboundP2P(UserStart(), nullptr, 0, false, kPartyClient));
      // Back to success, so that the event the row fires afterwards meets an ordinary facade
      // unless the row itself changes it.
      rig.p2p.inboundResult = 0;
      break;
    case kInAccepted:
    case kInRinging:
      EXPECT_TRUE(call.StartInboundP2P(UserStart(), nullptr, 0, false, kPartyClient));
      // The first test message from the caller is what takes a client's call from LocalAccepted to
      // LocalRinging; the same start without it stays at kInAccepted.
      if (start == kInRinging) call.TestMessage();
      break;
    case kInAcceptedSip:
      // Without a key, as a SIP client sends it. This state is kept apart because a SIP client's
      // ringing message makes the call ring here, while the same message from a client merely
      // stops HangingCall.
      EXPECT_TRUE(call.StartInboundP2P(UserStart(false, kPartySipClient, false), nullptr, 0, false, kPartySipClient));
      break;
    case kOutWaiting:
      // Holds the outbound call in LocalStarting with no start sent and no timer running, until
      // Nat brings the result.
      rig.p2p.outboundResult = 2;
      EXPECT_TRUE(StartBob(call));
      rig.p2p.outboundResult = 0;
      break;
    case kOutRingingNoCodec:
      EXPECT_TRUE(StartBob(call));
      // Codec 0 stands for no codec named, so the call gets as far as RemoteRinging without one
      // selected. The row using this state then watches the choice being made when the peer
      // answers.
      call.MessageFromOtherParty(UserAccept(true, kPartyClient, false, {0}));
      call.MessageFromOtherParty(CallRinging());
      break;
    default:
      // The path shared by the remaining outbound states. For kOutRemoteHeld, for example, it runs
      // start, accept, ringing and connected, then the peer's hold, and stops there.
      EXPECT_TRUE(StartBob(call));
      if (start >= kOutAccepted) call.MessageFromOtherParty(UserAccept());
      if (start >= kOutRinging) call.MessageFromOtherParty(CallRinging());
      if (start >= kOutConnected) call.MessageFromOtherParty(CallConnected());
      // A held state is one particular way off the connected path, so these lines test for
      // equality; with >= the call would also be held on its way to kOutEnding and kOutFinal.
      if (start == kOutLocalHeld) call.Hold(true, false);
      if (start == kOutRemoteHeld || start == kOutBothHeld) call.MessageFromOtherParty(CallHold());
      // The peer's hold came first, on the line above, and the user's follows. The row for
      // LocalHeld covers the opposite order and expects the same LocalAndRemoteHeld.
      if (start == kOutBothHeld) call.Hold(true, false);
      // Both kOutEnding and kOutFinal hang up while connected, which leaves the call waiting for
      // an answer to its end. Only kOutFinal goes on to receive that answer.
      if (start >= kOutEnding) call.End("Onhook button pressed", kEndNormal, 8000);
      if (start >= kOutFinal) call.MessageFromOtherParty(SessionEndResponse());
      break;
  }
  // Empties the rig's logs so that a row sees the effects of its own event alone. Timers are left
  // running on purpose: a row's timer list includes those started on the way here, such as
  // P2PConnectionTimeout. The clock has not been moved either, so each of them still has its full
  // time to run.
  rig.Clear();
  return call;
}

std::string RunningTimers(CCall& call) {
  // The names asked for, one by one, because the call is queried by name. A timer missing from
  // this list would go unnoticed in every row, so add any new timer of the call here.
  static const char* kNames[] = {"CleanupCall", "AutoAddContact", "ResponseExpected", "DataTimeout", "Duration",
                                 "Ticker", "NoAnswer", "P2PConnectionTimeout", "DialingTimeout", "VoiceMail",
                                 "VoiceMailLimit", "BeepTimer", "HangingCall", "TestTimer"};
  std::vector<std::string> running;
  for (const char* name : kNames)
    if (call.IsTimerRunning(name)) running.push_back(name);
  // Sorting makes the result independent of the order above, so the rows must list their timers
  // alphabetically, as in "DataTimeout,DialingTimeout,P2PConnectionTimeout", with commas and no
  // spaces.
  std::sort(running.begin(), running.end());
  std::string text;
  // The comma goes before each name but the first; with no timer running the result is the empty
  // string, which is what a row with "" expects.
  for (const auto& name : running) text += (text.empty() ? "" : ",") + name;
  return text;
}

// True when `wanted` appears in `log` in this order (other lines between).
bool InOrder(const Log& log, const Log& wanted) {
  // Index of the next wanted line still to be found. It moves on by one at each match, so a line
  // wanted twice must occur twice: {"end 0 31", "stats", "end 0 31", "stats"} is not satisfied by
  // a single pair.
  size_t at = 0;
  // Taking the first match each time is enough: if the lines occur in order at all, the earliest
  // occurrence leaves the most log for the rest. Once all are found the bounds check keeps
  // wanted[at] from being read past its end.
  for (const auto& line : log)
    if (at < wanted.size() && line == wanted[at]) ++at;
  // An empty wanted list is met by any log, so a row that gives no media lines places no demand on
  // the media log. An unwanted extra line does not fail the comparison either.
  return at == wanted.size();
}

// For events that carry no data, mostly timer events. Firing one directly avoids moving the clock,
// which could set off other timers before the one under test.
void Fire(CCall& call, uint32_t event) { call.Event(event); }
// Stands for one media frame from either side: evtLocalData for the microphone, evtRemoteData for
// the peer.
void Frame(CCall& call, uint32_t event) {
  std::vector<uint8_t> frame(178);
  SCallEventData data;
  // The event data points into the local vector and does not own it, so the bytes are valid only
  // until this function returns.
  data.frame = frame.data();
  data.length = 178;
  // Length 178 and sequence 9 are there to be recognised: a frame that reaches the voice engine is
  // logged as "ve frame 178 9".
  data.sequence = 9;
  call.Event(event, data);
}

// One transition: the state to start from, the event, and what must be seen afterwards. Rows are
// filled by position, so a row that needs a later field must spell out the ones before it; that is
// why many carry -1, -1, nullptr ahead of their media lines.
struct Row {
  const char* name;
  EStart start;
  // A plain function pointer, so the lambdas in the rows cannot capture anything and reach the
  // test's state through the two parameters. A check that has no field in this struct, such as the
  // sub-state or the selected codec, is made inside fire.
  void (*fire)(CCallRig& rig, CCall& call);
  uint32_t next;
  // Compared as a whole: an extra, missing or reordered message fails the row. An empty list means
  // that nothing may be sent.
  Log sent;
  // Also compared exactly and in order, duplicates included; answering a ringing call, for
  // instance, posts msgStopRing twice and the row has to list both.
  std::vector<uint32_t> ui;
  // The complete set of timers running after the event, in the form RunningTimers returns. It must
  // name timers that the event left alone as well as those it started.
  const char* timers;
  // Zero is a real end cause here, as when the peer refuses without giving one, so "not checked"
  // needs a value outside the range. The same holds for the location below.
  int cause = -1;  // -1: not checked
  int location = -1;
  // Null skips the check, while "" demands that the end text is empty. The two are not
  // interchangeable.
  const char* endText = nullptr;
  Log media = {};  // the voice engine's, sounds', facade's and group's lines, in this order
  // Used where a switch of the rig has to be in place before the call is started. Most rows flip
  // their switch inside fire instead, so that Reach still runs under ordinary conditions.
  void (*setup)(CCallRig& rig) = nullptr;  // before the call is brought into its state
};

// Grouped by starting state, with the state named first in each row's text, since that text is
// what a failure is traced by. The rows are independent of each other and may be reordered or
// extended freely, as each gets its own rig.
const Row kRows[] = {
    // ---- Null ----
    {"Null: outbound start on a ready direct path sends the start and waits 4 s for the path", kFresh,
     [](CCallRig&, CCall& c) { StartBob(c); }, kCallLocalStarting, {"start"}, {U, msgAddCallToUI},
     "P2PConnectionTimeout,ResponseExpected", -1, -1, nullptr, {"ve init 18", "ve speaker 1", "p2p out 5000 -1"}},
    {"Null: outbound start through the proxy has no path time-out", kFresh,
     [](CCallRig&, CCall& c) { StartBob(c, true); }, kCallLocalStarting, {"start"}, {U, msgAddCallToUI},
     "ResponseExpected"},
    {"Null: outbound start waits for the own public address", kFresh,
     [](CCallRig& r, CCall& c) {
       // With the address pending, no start goes out and no timer runs, though the call is already
       // added to the UI. The LocalStarting rows for kOutWaiting pick up from here with the result
       // of the detection.
       r.p2p.outboundResult = 2;
       StartBob(c);
     },
     kCallLocalStarting, {}, {U, msgAddCallToUI}, ""},
    {"Null: outbound start without a free slot", kFresh,
     [](CCallRig& r, CCall& c) {
       // No slot was claimed, so unlike the next row there is no "endsession" to expect. The call
       // stays in Null and its single UI code is msgCallFailed.
       r.p2p.outboundResult = 9;
       EXPECT_FALSE(StartBob(c));
     },
     kCallNull, {}, {msgCallFailed}, "", 25, 4, "No free call id's available"},
    {"Null: outbound start the facade fails ends its session", kFresh,
     [](CCallRig& r, CCall& c) {
       // The facade had given the call its slot before failing, so the session has to be given
       // back: the 7 in "endsession 7" is the id of the rig's first call.
       r.p2p.outboundResult = 3;
       EXPECT_FALSE(StartBob(c));
     },
     kCallNull, {"endsession 7"}, {msgCallFailed}, "", 25, 4, "Unable to start outbound P2P session"},
    {"Null: inbound start on a ready path answers with our codec and waits for test messages", kFresh,
     [](CCallRig&, CCall& c) { EXPECT_TRUE(c.StartInboundP2P(UserStart(), nullptr, 0, false, 1)); },
     kCallLocalAccepted, {"startresponse 0 10"}, {U}, "DataTimeout,HangingCall", -1, -1, nullptr,
     {"ve init 18", "p2p in 12 codecs1 type1 5000 -1", "connect in key"}},
    {"Null: inbound start through the proxy hands over the proxy's record", kFresh,
     [](CCallRig&, CCall& c) { c.StartInboundP2P(UserStart(true), nullptr, 0, false, 1); }, kCallLocalAccepted,
     {"startresponse 0 10"}, {U}, "DataTimeout,HangingCall", -1, -1, nullptr,
     {"p2p in 12 codecs1 type1 relay77 5000 -1", "connect in key"}},
    {"Null: inbound start from a SIP client has no key", kFresh,
     [](CCallRig&, CCall& c) { c.StartInboundP2P(UserStart(false, 3, false), nullptr, 0, false, 3); },
     kCallLocalAccepted, {"startresponse 0 10"}, {U}, "DataTimeout,HangingCall", -1, -1, nullptr,
     {"p2p in 12 codecs1 type3 5000 -1", "connect in"}},
    {"Null: inbound start waits for the own public address", kFresh,
     [](CCallRig& r, CCall& c) {
       // The caller gets no answer yet: neither a start response nor a timer is expected until the
       // address is known.
       r.p2p.inboundResult = 2;
       c.StartInboundP2P(UserStart(), nullptr, 0, false, 1);
     },
     kCallRemoteStarting, {}, {U}, ""},
    {"Null: inbound start the facade fails", kFresh,
     [](CCallRig& r, CCall& c) {
       // The words sent to the caller and the words kept in the call differ: the message says
       // "Unable to start inbound P2P session", while GetEndText returns "Unable to connect
       // inbound P2P session (2)".
       r.p2p.inboundResult = 3;
       c.StartInboundP2P(UserStart(), nullptr, 0, false, 1);
     },
     kCallFinal, {"end 1 25 Unable to start inbound P2P session", "stats"}, {msgCallFailed, kAppend, kEnded, U},
     "CleanupCall", 25, 4, "Unable to connect inbound P2P session (2)"},
    {"Null: inbound start whose path cannot connect is refused with its media", kFresh,
     [](CCallRig& r, CCall& c) {
       // Here the facade takes the inbound start and the failure comes at the connect that
       // follows. No acceptance has gone out yet, so the caller is told in the start response
       // itself, "startresponse 25 10", and no separate end is needed.
       r.p2p.connectP2POk = false;
       c.StartInboundP2P(UserStart(), nullptr, 0, false, 1);
     },
     kCallFinal, {"startresponse 25 10", "stats"}, {kAppend, kEnded, U}, "CleanupCall", 25, 4,
     "Unable to connect inbound P2P session (1)"},
    {"Null: inbound start refused with the reject cause carries no media", kFresh,
     [](CCallRig&, CCall& c) { EXPECT_FALSE(c.StartInboundP2P(UserStart(), nullptr, 2, false, 1)); }, kCallFinal,
     {"startresponse 2", "stats"}, {msgAppendToHistoryV2, kEnded, U, msgAddCallToUI}, "CleanupCall", 2, 4,
     "Multicalls not allowed"},
    {"Null: inbound start without a codec we take carries no media", kFresh,
     [](CCallRig&, CCall& c) { c.StartInboundP2P(UserStart(false, 1, true, true, {7, 6}), nullptr, 0, false, 1); },
     kCallFinal, {"startresponse 77", "stats"}, {msgCallFailed, msgAppendToHistoryV2, kEnded, U}, "CleanupCall", 77, 4,
     "No supported codec found"},

    // ---- LocalStarting ----
    {"LocalStarting: ticker plays the ticker sound", kOutStarting,
     [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); }, kCallLocalStarting, {}, {},
     "P2PConnectionTimeout,ResponseExpected", -1, -1, nullptr, {"local 0 718"}},
    {"LocalStarting: hung up after the start went out tells the other side, no answer awaited", kOutStarting,
     [](CCallRig&, CCall& c) { c.End("Onhook button pressed", kEndNormal, 8000); }, kCallFinal, {"end 0 1", "stats"},
     {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout,ResponseExpected", 1, 4, ""},
    {"LocalStarting: hung up while waiting for the own address sends nothing", kOutWaiting,
     [](CCallRig&, CCall& c) { c.End("Onhook button pressed", kEndNormal, 8000); }, kCallFinal, {"stats"},
     {kAppend, kEnded, U}, "CleanupCall", 1, 4},
    {"LocalStarting: the own public address sends the start", kOutWaiting,
     [](CCallRig&, CCall& c) { Nat(c, 0); }, kCallLocalStarting, {"start"}, {},
     "P2PConnectionTimeout,ResponseExpected"},
    {"LocalStarting: the NAT detection fails", kOutWaiting, [](CCallRig&, CCall& c) { Nat(c, 3); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 4, "Public address could not be retrieved"},
    {"LocalStarting: the NAT detection times out", kOutWaiting, [](CCallRig&, CCall& c) { Nat(c, 10); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 4, "Public address could not be retrieved"},
    {"LocalStarting: other NAT results change nothing", kOutWaiting, [](CCallRig&, CCall& c) { Nat(c, 5); },
     kCallLocalStarting, {}, {}, ""},
    {"LocalStarting: no answer within 30 s", kOutStarting, [](CCallRig& r, CCall&) { r.Advance(30000); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 4, ""},
    {"LocalStarting: accepted by a client with its key", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(UserAccept()); }, kCallRemoteAccepted, {}, {U},
     "DataTimeout,DialingTimeout,P2PConnectionTimeout", -1, -1, nullptr, {"connect out 6000 m1 key"}},
    {"LocalStarting: accepted by a SIP client, without a key exchange", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(UserAccept(false, 3)); }, kCallRemoteAccepted, {}, {U},
     "DataTimeout,DialingTimeout,P2PConnectionTimeout", -1, -1, nullptr, {"connect out 6000 m3"}},
    {"LocalStarting: accepted through the proxy", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(UserAccept(true, 1, true)); }, kCallRemoteAccepted, {}, {U},
     "DataTimeout,DialingTimeout,P2PConnectionTimeout", -1, -1, nullptr, {"connect out 6000 m1 key relay"}},
    {"LocalStarting: accepted by a client without a key", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(UserAccept(false)); }, kCallFinal,
     {"end 1 0 Missing encryption key", "stats"}, {kAppend, kEnded, U, msgDisplayText},
     "CleanupCall,P2PConnectionTimeout", 26, 4, ""},
    {"LocalStarting: accepted with a key that does not import", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(UserAccept()); }, kCallFinal, {"stats"}, {kAppend, kEnded, U},
     "CleanupCall,P2PConnectionTimeout", 26, 4, "", {}, [](CCallRig& r) { r.keysImport = false; }},
    {"LocalStarting: the other user is not found", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(StartResponse(3)); }, kCallFinal, {"stats"},
     {msgOtherPartyNotFound, kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout,ResponseExpected", 29, 5},
    {"LocalStarting: refused without a cause", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout,ResponseExpected", 0, 5, ""},
    {"LocalStarting: forwarded to a telephone leg only", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(Forward(true, false, {})); }, kCallLocalStarting,
     {"forwardresponse", "group 65"}, {msgRemoveCallFromUI, msgAddCallToUI}, "P2PConnectionTimeout,ResponseExpected",
     -1, -1, nullptr, {"group new bob", "convert 7 f1", "group add 7"}},
    {"LocalStarting: forwarded to a telephone leg, the same user again and two others", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(Forward(true, true, {"carol", "", "dave"})); },
     kCallLocalStarting, {"forwardresponse", "start", "start", "start", "group 65"},
     {msgRemoveCallFromUI, msgAddCallToUI, U, msgAddCallToUI, U, msgAddCallToUI, U, msgAddCallToUI},
     "P2PConnectionTimeout,ResponseExpected", -1, -1, nullptr,
     {"group new bob", "convert 7 f1", "group add 7", "p2p out 5000 -1", "group add 8", "p2p out 5000 -1",
      "group add 9", "p2p out 5000 -1", "group add 10"}},
    {"LocalStarting: forwarded without a telephone leg to three other users", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(Forward(false, false, {"carol", "dave", "erin"})); },
     kCallFinal, {"stats", "start", "start", "start", "group 65"},
     {kAppend, kEnded, U, msgRemoveCallFromUI, U, msgAddCallToUI, U, msgAddCallToUI, U, msgAddCallToUI},
     "CleanupCall,P2PConnectionTimeout,ResponseExpected", 25, 5, "",
     {"group new bob", "group add 8", "group add 9", "group add 10"}},
    {"LocalStarting: forwarded to nobody leaves no group", kOutStarting,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(Forward(false, false, {})); }, kCallFinal, {"stats"},
     {kAppend, kEnded, U, msgRemoveCallFromUI}, "CleanupCall,P2PConnectionTimeout,ResponseExpected", 25, 5, ""},
    {"LocalStarting: forwarded but the slot cannot become a telephone call's", kOutStarting,
     [](CCallRig& r, CCall& c) {
       // The slot must be converted before anything else happens, so a failed conversion stops the
       // forwarding at once: no forward response, no call to carol and no UI code. Cause 25 is
       // recorded, but the call remains in LocalStarting with both timers running.
       r.p2p.convertOk = false;
       c.MessageFromOtherParty(Forward(true, true, {"carol"}));
     },
     kCallLocalStarting, {}, {}, "P2PConnectionTimeout,ResponseExpected", 25, 4,
     "Unable to convert outbound P2P session to PSTN"},
    {"LocalStarting: forwarded to a telephone leg whose key container does not open", kOutStarting,
     [](CCallRig& r, CCall& c) {
       // Flipped only now, because starting a call to a client needs the key container as well and
       // Reach would already have failed. The conversion has been done by the time the container
       // is needed, which is why the UI first sees the call removed and added again.
       r.keysOpen = false;
       c.MessageFromOtherParty(Forward(true, false, {}));
     },
     kCallFinal, {"stats"}, {msgRemoveCallFromUI, msgAddCallToUI, kAppend, kEnded, U},
     "CleanupCall,P2PConnectionTimeout,ResponseExpected", 26, 4, "Failed to start encryption"},

    // ---- RemoteStarting ----
    {"RemoteStarting: the own public address answers and connects", kInWaiting,
     [](CCallRig&, CCall& c) { Nat(c, 0); }, kCallLocalAccepted, {"startresponse 0 10"}, {U}, "DataTimeout", -1, -1,
     nullptr, {"connect in key"}},
    {"RemoteStarting: the own public address, but the path cannot connect", kInWaiting,
     [](CCallRig& r, CCall& c) {
       // The address arrives, so the acceptance "startresponse 0 10" is sent before the connect is
       // tried and fails. Compare the row for a fresh call, where the failing connect is known in
       // time to answer with 25.
       r.p2p.connectP2POk = false;
       Nat(c, 0);
     },
     kCallFinal, {"startresponse 0 10", "stats"}, {kAppend, kEnded, U}, "CleanupCall", 25, 4,
     "Unable to connect inbound P2P session"},
    {"RemoteStarting: the NAT detection fails", kInWaiting, [](CCallRig&, CCall& c) { Nat(c, 3); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 4, "Unable to get public address"},
    {"RemoteStarting: the NAT detection times out", kInWaiting, [](CCallRig&, CCall& c) { Nat(c, 10); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 4, "Unable to get public address"},
    {"RemoteStarting: the user declines", kInWaiting, [](CCallRig&, CCall& c) { c.End("x", kEndRejected, 8000); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 24, 4, ""},

    // ---- RemoteAccepted ----
    {"RemoteAccepted: ticker plays the ticker sound", kOutAccepted,
     [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); }, kCallRemoteAccepted, {}, {},
     "DataTimeout,DialingTimeout,P2PConnectionTimeout", -1, -1, nullptr, {"local 0 718"}},
    {"RemoteAccepted: a test message shows the path works", kOutAccepted,
     [](CCallRig&, CCall& c) { c.TestMessage(); }, kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout"},
    {"RemoteAccepted: media shows the path works and is played", kOutAccepted,
     [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); }, kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout",
     -1, -1, nullptr, {"ve frame 178 9"}},
    {"RemoteAccepted: a microphone frame is sent", kOutAccepted, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout,P2PConnectionTimeout", -1, -1, nullptr, {"media 0 0"}},
    {"RemoteAccepted: it rings at the peer", kOutAccepted,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallRinging()); }, kCallRemoteRinging, {},
     {msgStartRingback, U}, "DataTimeout,NoAnswer,P2PConnectionTimeout", -1, -1, nullptr, {"local stop 0"}},
    {"RemoteAccepted: the peer ends", kOutAccepted, [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd()); },
     kCallFinal, {"endresponse", "stats"}, {kAppend, kEnded, U, msgCallFailed}, "CleanupCall,P2PConnectionTimeout",
     24, 5, ""},
    {"RemoteAccepted: the user hangs up", kOutAccepted, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "P2PConnectionTimeout,ResponseExpected", 1, 4},
    {"RemoteAccepted: connected without ringing starts the call's audio", kOutAccepted,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallConnected()); }, kCallConnected, {},
     {msgStopRingback, msgConnected, U}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"ve speaker 0", "ve start 10"}},
    {"RemoteAccepted: connected without ringing, but the voice engine does not start", kOutAccepted,
     [](CCallRig& r, CCall& c) {
       // The switch is set after Reach, just before the peer's connected message makes the call
       // start its audio. The peer believes it is in a call by then, so it is told with "end 1 21"
       // and the call waits in LocalEnding for the answer.
       r.voiceStartOk = false;
       c.MessageFromOtherParty(CallConnected());
     },
     kCallLocalEnding, {"end 1 21"}, {msgStopRingback, U, msgCallFailed}, "P2PConnectionTimeout,ResponseExpected", 21,
     4},
    {"RemoteAccepted: the server connection fails", kOutAccepted, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 4, 5},
    {"RemoteAccepted: dialing takes too long", kOutAccepted, [](CCallRig&, CCall& c) { Fire(c, evtDialingTimeout); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 4, 5},
    {"RemoteAccepted: no path within 4 s: cause 32, then again through the proxy without a timer", kOutAccepted,
     [](CCallRig& r, CCall& c) {
       // Reach did not move the clock, so these 4000 ms are exactly the limit begun when the start
       // was sent. Of the three timers running before, none may survive; the new attempt has just
       // ResponseExpected.
       r.Advance(4000);
       // The state name alone would not tell this second LocalStarting from the first; the proxy
       // flag does.
       EXPECT_TRUE(c.UsesP2PProxy());
     },
     kCallLocalStarting, {"end 0 32 P2P communication is not possible", "start"}, {U, U}, "ResponseExpected"},

    // ---- RemoteRinging ----
    {"RemoteRinging: ticker stops", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallRemoteRinging, {}, {}, "DataTimeout,NoAnswer,P2PConnectionTimeout"},
    {"RemoteRinging: a test message keeps the call", kOutRinging, [](CCallRig&, CCall& c) { c.TestMessage(); },
     kCallRemoteRinging, {}, {}, "DataTimeout,NoAnswer,P2PConnectionTimeout"},
    {"RemoteRinging: the peer declines normally", kOutRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd(1, "declined")); }, kCallFinal,
     {"endresponse", "stats"}, {kAppend, kEnded, U, msgStopRingback, msgCallFailed},
     "CleanupCall,P2PConnectionTimeout", 24, 5, ""},
    {"RemoteRinging: the peer is busy", kOutRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd(2, "busy here")); }, kCallFinal,
     {"endresponse", "stats"}, {kAppend, kEnded, U, msgStopRingback, msgCallFailed},
     "CleanupCall,P2PConnectionTimeout", 2, 5, "busy here", {"local 1 182"}},
    {"RemoteRinging: the peer ends without a cause", kOutRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U, msgStopRingback, msgCallFailed}, "CleanupCall,P2PConnectionTimeout", 24, 5, ""},
    {"RemoteRinging: the user hangs up: no answer", kOutRinging,
     [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); }, kCallLocalEnding, {"end 1 1"}, {U, msgStopRingback},
     "P2PConnectionTimeout,ResponseExpected", 3, 4, ""},
    {"RemoteRinging: the peer answers", kOutRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallConnected()); }, kCallConnected, {},
     {msgStopRingback, msgConnected, U}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"ve speaker 0", "ve start 10"}},
    {"RemoteRinging: the peer answers without our codec: the first codec the path takes", kOutRingingNoCodec,
     [](CCallRig& r, CCall& c) {
       // The peer offers 7, 10 and 2. The facade refuses 7, takes 10, and the search ends there,
       // so "codec 7" and "codec 10" are expected before the engine starts with 10.
       r.p2p.codecsRefused = {7};
       c.MessageFromOtherParty(ConnectedWithCodecs({7, 10, 2}));
       // Confirms that the call remembers the codec the facade took, not the first one offered.
       EXPECT_EQ(10u, c.GetSelectedCodec());
     },
     kCallConnected, {}, {msgStopRingback, msgConnected, U}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1,
     nullptr, {"ve speaker 0", "codec 7", "codec 10", "ve start 10"}},
    {"RemoteRinging: the peer answers but the voice engine does not start", kOutRinging,
     [](CCallRig& r, CCall& c) {
       // Same failure as in RemoteAccepted, but after ringing; the expected messages, UI codes and
       // timers are identical, so both ways into Connected have to handle it alike.
       r.voiceStartOk = false;
       c.MessageFromOtherParty(CallConnected());
     },
     kCallLocalEnding, {"end 1 21"}, {msgStopRingback, U, msgCallFailed}, "P2PConnectionTimeout,ResponseExpected", 21,
     4},
    {"RemoteRinging: no media", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {msgStopRingback, U}, "P2PConnectionTimeout,ResponseExpected", 27, 4},
    {"RemoteRinging: the server connection fails", kOutRinging, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {msgStopRingback, kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 4, 5},
    {"RemoteRinging: nobody answers", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtNoAnswerTimeout); },
     kCallLocalEnding, {"end 1 3"}, {U, msgStopRingback}, "P2PConnectionTimeout,ResponseExpected", 3, 4},
    {"RemoteRinging: the path time-out changes nothing", kOutRinging,
     [](CCallRig&, CCall& c) { Fire(c, evtP2PConnectionTimeout); }, kCallRemoteRinging, {}, {},
     "DataTimeout,NoAnswer,P2PConnectionTimeout"},
    {"RemoteRinging: any other event stops the ring-back", kOutRinging,
     [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); }, kCallRemoteRinging, {}, {msgStopRingback},
     "DataTimeout,NoAnswer,P2PConnectionTimeout"},

    // ---- Connected ----
    {"Connected: ticker stops", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallConnected, {}, {}, "DataTimeout,Duration,P2PConnectionTimeout"},
    {"Connected: a test message keeps the call", kOutConnected, [](CCallRig&, CCall& c) { c.TestMessage(); },
     kCallConnected, {}, {}, "DataTimeout,Duration,P2PConnectionTimeout"},
    {"Connected: a microphone frame is sent", kOutConnected, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallConnected, {}, {}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr, {"media 0 0"}},
    {"Connected: media is played", kOutConnected, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallConnected, {}, {}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr, {"ve frame 178 9"}},
    {"Connected: the user hangs up", kOutConnected, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "P2PConnectionTimeout,ResponseExpected", 1, 4, "", {"ve stop"}},
    {"Connected: no media", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {U}, "P2PConnectionTimeout,ResponseExpected", 27, 4},
    {"Connected: the peer hangs up", kOutConnected,
     [](CCallRig& r, CCall& c) {
       // The rig's first call has id 7, so this names the call under test as the kernel's
       // connected call when the peer hangs up. The engine has to be stopped before the end tone,
       // "local 1 183", is played.
       r.kernel.connectedCall = 7;
       c.MessageFromOtherParty(SessionEnd(1));
     },
     kCallFinal, {"endresponse", "stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 1, 5, "",
     {"ve stop", "local 1 183"}},
    {"Connected: a duration tick updates the view", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtDuration); },
     kCallConnected, {}, {U}, "DataTimeout,Duration,P2PConnectionTimeout"},
    {"Connected: the server connection fails", kOutConnected, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 4, 5},
    {"Connected: the user holds", kOutConnected, [](CCallRig&, CCall& c) { c.Hold(true, false); }, kCallLocalHeld,
     {"hold"}, {msgLocalHeld, U}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"trickle", "local 3 835", "ve hold"}},
    {"Connected: the peer holds", kOutConnected, [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallHold()); },
     kCallRemoteHeld, {}, {msgRemoteHeld, U}, "Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"trickle", "local 3 835"}},

    // ---- LocalHeld, RemoteHeld, LocalAndRemoteHeld ----
    {"LocalHeld: the peer holds too", kOutLocalHeld, [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallHold()); },
     kCallLocalAndRemoteHeld, {}, {U}, "Duration,P2PConnectionTimeout"},
    {"LocalHeld: the user resumes", kOutLocalHeld, [](CCallRig&, CCall& c) { c.Hold(false, false); }, kCallConnected,
     {"resume"}, {msgConnected, U}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"ve resume", "local 3 834"}},
    {"LocalHeld: a test message keeps the call", kOutLocalHeld, [](CCallRig&, CCall& c) { c.TestMessage(); },
     kCallLocalHeld, {}, {}, "DataTimeout,Duration,P2PConnectionTimeout"},
    {"LocalHeld: microphone frames are not sent", kOutLocalHeld, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallLocalHeld, {}, {}, "DataTimeout,Duration,P2PConnectionTimeout"},
    {"LocalHeld: the user hangs up", kOutLocalHeld, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "P2PConnectionTimeout,ResponseExpected", 1, 4, "", {"ve stop"}},
    {"LocalHeld: a duration tick updates the view", kOutLocalHeld, [](CCallRig&, CCall& c) { Fire(c, evtDuration); },
     kCallLocalHeld, {}, {U}, "DataTimeout,Duration,P2PConnectionTimeout"},
    {"LocalHeld: the peer hangs up, the end tone plays", kOutLocalHeld,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd(1)); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 1, 5, "", {"ve stop", "local 1 183"}},
    {"RemoteHeld: the user holds too", kOutRemoteHeld, [](CCallRig&, CCall& c) { c.Hold(true, false); },
     kCallLocalAndRemoteHeld, {"hold"}, {U}, "Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"local 3 835", "ve hold"}},
    {"RemoteHeld: media from the peer ends its hold", kOutRemoteHeld,
     [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); }, kCallConnected, {}, {msgConnected, U},
     "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr, {"ve frame 178 9"}},
    {"RemoteHeld: the peer resumes", kOutRemoteHeld, [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallResume()); },
     kCallConnected, {}, {msgConnected, U}, "DataTimeout,Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"local 3 834"}},
    {"RemoteHeld: a resume of the user's is ignored", kOutRemoteHeld, [](CCallRig&, CCall& c) { Fire(c, evtLocalResume); },
     kCallRemoteHeld, {}, {}, "Duration,P2PConnectionTimeout"},
    {"RemoteHeld: no media", kOutRemoteHeld, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {U}, "P2PConnectionTimeout,ResponseExpected", 27, 4},
    {"LocalAndRemoteHeld: the user resumes", kOutBothHeld, [](CCallRig&, CCall& c) { c.Hold(false, false); },
     kCallRemoteHeld, {"resume"}, {msgRemoteHeld, U}, "Duration,P2PConnectionTimeout", -1, -1, nullptr,
     {"ve resume"}},
    {"LocalAndRemoteHeld: the peer resumes", kOutBothHeld,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallResume()); }, kCallLocalHeld, {}, {msgLocalHeld, U},
     "Duration,P2PConnectionTimeout"},
    {"LocalAndRemoteHeld: media is ignored", kOutBothHeld, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallLocalAndRemoteHeld, {}, {}, "Duration,P2PConnectionTimeout"},
    {"LocalAndRemoteHeld: the server connection fails", kOutBothHeld, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 4, 5},

    // ---- LocalAccepted ----
    {"LocalAccepted: ticker plays the ticker sound", kInAccepted,
     [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); }, kCallLocalAccepted, {}, {},
     "DataTimeout,HangingCall", -1, -1, nullptr, {"local 0 718"}},
    {"LocalAccepted: the caller's first test message rings here", kInAccepted,
     [](CCallRig&, CCall& c) { c.TestMessage(); }, kCallLocalRinging, {"ringing"},
     {msgAddCallToUI, U, msgPresentInboundCall}, "DataTimeout", -1, -1, nullptr, {"local stop 0"}},
    {"LocalAccepted: a client's ringing only stops the hanging-call timer", kInAccepted,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallRinging()); }, kCallLocalAccepted, {}, {}, "DataTimeout"},
    {"LocalAccepted: a SIP client's ringing rings here", kInAcceptedSip,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(CallRinging()); }, kCallLocalRinging, {"ringing"},
     {msgAddCallToUI, U, msgPresentInboundCall}, "DataTimeout"},
    {"LocalAccepted: the caller gives up the direct path: no history", kInAccepted,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd(32, "P2P communication is not possible", false)); },
     kCallFinal, {"stats"}, {kEnded, U, msgCallFailed}, "CleanupCall", 32, 5},
    {"LocalAccepted: the caller ends", kInAccepted, [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd()); },
     kCallFinal, {"endresponse", "stats"}, {kAppend, kEnded, U, msgCallFailed}, "CleanupCall", 1, 5, ""},
    {"LocalAccepted: the user ends", kInAccepted, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "ResponseExpected", 1, 4},
    {"LocalAccepted: the server connection fails", kInAccepted, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 5},
    {"LocalAccepted: no test message for 60 s", kInAccepted, [](CCallRig& r, CCall&) { r.Advance(60000); },
     kCallFinal, {"end 1 27", "stats"}, {kAppend, kEnded, U}, "CleanupCall", 27, 4},

    // ---- LocalRinging ----
    {"LocalRinging: the user answers", kInRinging, [](CCallRig&, CCall& c) { c.Answer(); }, kCallConnected,
     {"connected"}, {msgStopRing, msgStopRing, msgConnected, U}, "DataTimeout,Duration", -1, -1, nullptr,
     {"ve start 10", "ve speaker 0", "ve mic 0"}},
    {"LocalRinging: the user answers but the voice engine does not start", kInRinging,
     [](CCallRig& r, CCall& c) {
       // The user's answer is sent before the engine is started, so the caller sees "connected"
       // and then "end 1 21".
       r.voiceStartOk = false;
       c.Answer();
     },
     kCallLocalEnding, {"connected", "end 1 21"}, {msgStopRing, msgStopRing, U, msgCallFailed}, "ResponseExpected",
     21, 4},
    {"LocalRinging: a test message keeps the call", kInRinging, [](CCallRig&, CCall& c) { c.TestMessage(); },
     kCallLocalRinging, {}, {}, "DataTimeout"},
    {"LocalRinging: the caller hangs up: a missed call", kInRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd(1, "bye")); }, kCallFinal, {"endresponse", "stats"},
     {msgStopRing, msgStopRing, kAppend, kEnded, U}, "CleanupCall", 3, 5, ""},
    {"LocalRinging: answered elsewhere keeps the caller's words", kInRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd(85, "elsewhere")); }, kCallFinal,
     {"endresponse", "stats"}, {msgStopRing, msgStopRing, kAppend, kEnded, U}, "CleanupCall", 85, 5, "elsewhere"},
    {"LocalRinging: the caller ends without a cause", kInRinging,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {msgStopRing, msgStopRing, kAppend, kEnded, U}, "CleanupCall", 3, 5, ""},
    {"LocalRinging: the user declines", kInRinging, [](CCallRig&, CCall& c) { c.End("x", kEndRejected, 8000); },
     kCallLocalEnding, {"end 1 24"}, {msgStopRing, msgStopRing, U}, "ResponseExpected", 24, 4},
    {"LocalRinging: the server connection fails", kInRinging, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {msgStopRing, kAppend, kEnded, U}, "CleanupCall", 4, 5},
    {"LocalRinging: no test message for 60 s", kInRinging, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); },
     kCallFinal, {"end 1 27", "stats"}, {msgStopRing, kAppend, kEnded, U}, "CleanupCall", 27, 4},
    {"LocalRinging: voicemail answers with the greeting", kInRinging,
     [](CCallRig&, CCall& c) {
       Fire(c, evtActivateVoiceMail);
       // Connected looks the same whether a person or the voicemail answered; the sub-state shows
       // that the greeting is what runs. The media lines add that the microphone is muted and the
       // greeting sound started.
       EXPECT_EQ(uint32_t{kSubStateGreeting}, c.GetSubState());
     },
     kCallConnected, {"connected"}, {msgStopRing, msgStopRing, msgConnected, U}, "DataTimeout,Duration", -1, -1,
     nullptr, {"ve start 10", "ve mic 1", "ve ec 0", "ve sound 873 id2"}},
    {"LocalRinging: any other event stops the ring", kInRinging, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallLocalRinging, {}, {msgStopRing}, "DataTimeout"},

    // ---- LocalEnding ----
    {"LocalEnding: the end is answered", kOutEnding,
     [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEndResponse()); }, kCallFinal, {"stats"},
     {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout"},
    {"LocalEnding: the other side ends too", kOutEnding, [](CCallRig&, CCall& c) { c.MessageFromOtherParty(SessionEnd()); },
     kCallFinal, {"endresponse", "stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout", 1, 4},
    {"LocalEnding: no answer to the end", kOutEnding, [](CCallRig& r, CCall&) { r.Advance(30000); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall"},
    {"LocalEnding: ticker stops", kOutEnding, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallLocalEnding, {}, {}, "P2PConnectionTimeout,ResponseExpected"},
    {"LocalEnding: the server connection fails", kOutEnding, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,P2PConnectionTimeout"},
    {"LocalEnding: test messages are ignored", kOutEnding, [](CCallRig&, CCall& c) { c.TestMessage(); },
     kCallLocalEnding, {}, {}, "P2PConnectionTimeout,ResponseExpected"},

    // ---- Final ----
    {"Final: ticker stops", kOutFinal, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); }, kCallFinal, {},
     {}, "CleanupCall,P2PConnectionTimeout"},
    {"Final: cleanup", kOutFinal, [](CCallRig&, CCall& c) { Fire(c, evtCleanup); }, kCallNull, {}, {U, msgCleanup}, ""},
    {"Final: a hang-up changes nothing", kOutFinal, [](CCallRig&, CCall& c) { c.End("x", 1, 8000); }, kCallFinal, {},
     {}, "CleanupCall,P2PConnectionTimeout"},
    {"Final: the voice engine stopped", kOutFinal, [](CCallRig&, CCall& c) { Fire(c, evtVoiceEngineStopped); },
     kCallFinal, {}, {}, "CleanupCall,P2PConnectionTimeout"},
    {"Final: test messages are ignored", kOutFinal, [](CCallRig&, CCall& c) { c.TestMessage(); }, kCallFinal, {}, {},
     "CleanupCall,P2PConnectionTimeout"},
};

// Runs each row on its own: prepare, fire, compare. The comparisons are non-fatal, so one run
// lists every deviation of every row.
TEST(CallStateMachineP2PTest, EveryRow) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // A fresh rig per row starts the clock, the logs and the call ids anew; the rows rely on the
    // first call being 7 and the next ones 8, 9 and 10.
    CCallRig rig;
    // Has to come before Reach, which already starts the call.
    if (row.setup != nullptr) row.setup(rig);
    CCall& call = Reach(rig, row.start);
    row.fire(rig, call);
    // Compared as names so that a failure prints the two states in words.
    EXPECT_STREQ(CallStateToString(row.next), CallStateToString(call.GetState()));
    EXPECT_EQ(row.sent, rig.TakeSent());
    std::vector<std::string> ui, wanted;
    // The codes are taken out of the rig and translated, like the wanted ones, before the two
    // lists are compared as a whole.
    for (uint32_t code : rig.TakeUiCodes(true)) ui.push_back(CallUIMessageToString(code));
    for (uint32_t code : row.ui) wanted.push_back(CallUIMessageToString(code));
    EXPECT_EQ(wanted, ui);
    EXPECT_EQ(row.timers, RunningTimers(call));
    // The cast is safe for the values checked because -1 has been excluded; without the guard it
    // would become a huge unsigned number and fail.
    if (row.cause >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(row.cause), call.GetEndCause());
    }
    if (row.location >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(row.location), call.GetEndLocation());
    }
    // The pointer decides whether to check; the comparison itself is by content, because the
    // call's text is a string object.
    if (row.endText != nullptr) {
      EXPECT_EQ(row.endText, call.GetEndText());
    }
    // Taken once and kept, since the comparison and the failure message both need it.
    const Log media = rig.TakeMedia();
    // A bare true or false would not show what went wrong, so the whole log is printed when a line
    // is missing or out of order.
    EXPECT_TRUE(InOrder(media, row.media)) << ::testing::PrintToString(media);
  }
}


// The direct path stays silent: the call gives it up with cause 32 and asks
// again through the proxy; the peer's first attempt leaves no history, the
// second runs over the proxy's record, and no 4 s limit applies any more.
TEST(CallStateMachineP2PTest, SecondAttemptThroughTheProxy) {
  CCallRig rig;
  // Both ends of the call live in one rig and write to the same logs. Nothing travels between them
  // by itself: the test hands each side the message the other would have sent.
  CCall& caller = rig.NewCall();
  ASSERT_TRUE(StartBob(caller));
  // Acceptance moves the caller to RemoteAccepted but does not prove that the path works, so the 4
  // s timer goes on running.
  caller.MessageFromOtherParty(UserAccept());
  CCall& callee = rig.NewCall();
  ASSERT_TRUE(callee.StartInboundP2P(UserStart(), nullptr, 0, false, kPartyClient));
  rig.Clear();

  // One millisecond short of the limit, where nothing may have been sent; the single millisecond
  // after it must set off both messages. Together the two steps pin the limit exactly.
  rig.Advance(CCall::kP2PConnectionTimeoutMs - 1);
  EXPECT_EQ(Log{}, rig.TakeSent());
  rig.Advance(1);
  EXPECT_EQ((Log{"end 0 32 P2P communication is not possible", "start"}), rig.TakeSent());
  EXPECT_TRUE(caller.UsesP2PProxy());
  // The same call object starts over, so a holder of the call keeps its reference across the
  // second attempt.
  EXPECT_EQ(kCallLocalStarting, caller.GetState());

  // This end does not ask for an answer, so the callee sends no "endresponse", just its
  // statistics. Cause 32 is also what keeps the abandoned attempt out of the history.
  callee.MessageFromOtherParty(SessionEnd(32, "P2P communication is not possible", false));
  EXPECT_EQ(kCallFinal, callee.GetState());
  EXPECT_FALSE(callee.IsAppendedToHistory());
  EXPECT_EQ(Log{"stats"}, rig.TakeSent());

  // The peer's second call answers over the proxy.
  caller.MessageFromOtherParty(UserAccept(true, kPartyClient, true));
  // "relay" at the end shows that the second attempt connects with the proxy's record from the
  // answer.
  EXPECT_TRUE(InOrder(rig.TakeP2P(), {"connect out 6000 m1 key relay"}));
  EXPECT_EQ(kCallRemoteAccepted, caller.GetState());
  EXPECT_FALSE(caller.IsTimerRunning("P2PConnectionTimeout"));
  // Three times the limit, 12 s in all, passes in silence. A path timer wrongly restarted for the
  // proxy would have fired and sent a third attempt, which the empty log at the end rules out.
  rig.Advance(CCall::kP2PConnectionTimeoutMs * 3);
  caller.MessageFromOtherParty(CallRinging());
  caller.MessageFromOtherParty(CallConnected());
  EXPECT_EQ(kCallConnected, caller.GetState());
  EXPECT_EQ(Log{}, rig.TakeSent());
}

// A test message or media within the 4 s keeps the direct path.
TEST(CallStateMachineP2PTest, DirectPathThatWorksIsKept) {
  // Two kinds of sign of life are tried, each on a fresh rig, because either one alone must stop
  // the path timer.
  for (bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "test message");
    CCallRig rig;
    CCall& call = rig.NewCall();
    ASSERT_TRUE(StartBob(call));
    call.MessageFromOtherParty(UserAccept());
    // 3 s of the 4 s are used up, so the timer is still running when the sign arrives.
    rig.Advance(3000);
    if (media)
      Frame(call, evtRemoteData);
    else
      call.TestMessage();
    // Throws away the start and anything else sent so far, leaving the log to show what the
    // following 10 s bring.
    rig.TakeSent();
    // Takes the call to 13 s after its start, well beyond the 4 s. Giving up the path would show
    // as an end with cause 32 and a new start.
    rig.Advance(10000);
    EXPECT_EQ(Log{}, rig.TakeSent());
    EXPECT_FALSE(call.UsesP2PProxy());
  }
}

// Forwarded to a telephone leg, the same user again and two others: four
// calls in one group; the first to be answered ends the other three with
// cause 31, and only the telephone leg runs on as a telephone call.
TEST(CallStateMachineP2PTest, ForwardedGroupFirstAnsweredEndsTheOthers) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  int id = -1;
  ASSERT_TRUE(call.StartOutboundP2P("bob", 31, false, &id, "", nullptr, kPartyClient, false));
  // The ids follow the order of starting: 7 is the call itself, now the telephone leg, 8 is bob
  // again, 9 is carol and 10 is dave.
  call.MessageFromOtherParty(Forward(true, true, {"carol", "dave"}));
  // Fatal, because the next line takes the first group by index.
  ASSERT_EQ(1u, rig.kernel.callGroups.size());
  IKernelCallGroup& group = *rig.kernel.callGroups[0];
  EXPECT_EQ(65, group.GetId());
  EXPECT_EQ("bob", group.GetName());
  EXPECT_EQ((std::vector<int>{7, 8, 9, 10}), group.GetMembers());
  // The call was started to a user, and its type changes along with its slot; the object and its
  // id 7 stay the same.
  EXPECT_EQ(kCallPstnOut, call.GetCallType());
  EXPECT_TRUE(call.IsFreeCall());
  EXPECT_EQ(65, call.GetGroupId());

  // Carol is 9 and not 8, because the restarted call to bob is made before the listed
  // destinations.
  CCall* carol = rig.FindCall(9);
  ASSERT_NE(nullptr, carol);
  EXPECT_EQ("carol", carol->GetName());
  EXPECT_TRUE(carol->IsFreeCall());
  EXPECT_EQ(65, carol->GetGroupId());
  // Drops the four starts and the forward response, so that the messages checked at the end are
  // those of the other calls being ended.
  rig.Clear();
  carol->MessageFromOtherParty(UserAccept());
  carol->MessageFromOtherParty(CallRinging());
  carol->MessageFromOtherParty(CallConnected());
  EXPECT_EQ(kCallConnected, carol->GetState());
  // The group is told which call was answered, and this is what makes it end the rest.
  EXPECT_TRUE(InOrder(rig.TakeMedia(), {"group answered 9"}));
  for (int other : {7, 8, 10}) {
    SCOPED_TRACE(other);
    CCall* ended = rig.FindCall(other);
    ASSERT_NE(nullptr, ended);
    // Cause 31 with the location at this client: the other calls are ended from here, not by their
    // peers.
    EXPECT_EQ(kEndAnswered, ended->GetEndCause());
    EXPECT_EQ(kEndAtClient, ended->GetEndLocation());
  }
  // The telephone leg was starting: it tells the gateway and waits; the
  // calls to users had sent their start: they tell the other side and end.
  EXPECT_EQ(kCallLocalEnding, call.GetState());
  EXPECT_EQ(kCallFinal, rig.FindCall(8)->GetState());
  // "end 1 31" comes from call 7, which still waits for its answer and so has no "stats" yet.
  // Calls 8 and 10 each give "end 0 31" and, being final at once, their "stats".
  EXPECT_TRUE(InOrder(rig.TakeSent(), {"end 1 31", "end 0 31", "stats", "end 0 31", "stats"}));
}

// A forked call that fails while another of its group rings plays no
// failure tone.
TEST(CallStateMachineP2PTest, ForkedCallFailingWhileTheGroupRingsIsSilent) {
  for (bool ringing : {false, true}) {
    CCallRig rig;
    CCall& call = rig.NewCall();
    ASSERT_TRUE(StartBob(call));
    // The fake group writes into the rig's media log, so its lines and the sounds end up in one
    // sequence.
    CFakeCallGroup group("bob", rig.media, nullptr);
    group.ringing = ringing;
    // The call is put into the group by hand, without a forwarding, which leaves the group's
    // ringing flag as the one thing that differs between the two rounds.
    call.SetCallGroup(&group);
    rig.Clear();
    call.MessageFromOtherParty(StartResponse(3));
    const Log media = rig.TakeMedia();
    // The tone must be there when the group is not ringing and absent when it is; with the flag
    // false a missing tone fails, with it true a played one does.
    EXPECT_EQ(!ringing, InOrder(media, {"local 1 183"})) << ::testing::PrintToString(media);
    // The call belongs to the rig and the group is a local declared after it, so the group is
    // destroyed first. Detaching it here keeps the call from holding a pointer to a group that is
    // gone.
    call.SetCallGroup(nullptr);
  }
}

// Without a group maker the forwarding still starts its calls.
TEST(CallStateMachineP2PTest, ForwardingWithoutGroups) {
  CCallRig rig;
  rig.callGroupsAvailable = false;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(StartBob(call));
  // No telephone leg and no restart: the original call 7 ends and carol's new call gets id 8.
  call.MessageFromOtherParty(Forward(false, false, {"carol"}));
  EXPECT_TRUE(rig.kernel.callGroups.empty());
  ASSERT_NE(nullptr, rig.FindCall(8));
  // -1 stands for belonging to no group, and both the forwarded call and the new one must report
  // it.
  EXPECT_EQ(-1, rig.FindCall(8)->GetGroupId());
  EXPECT_EQ(-1, call.GetGroupId());
}

TEST(CallStateMachineP2PTest, OutboundStart) {
  // The expected key size and codecs matter only for starts that succeed; they have defaults so
  // that the failing cases can leave them out.
  struct Case {
    const char* name;
    uint32_t otherPartyType;
    void (*setup)(CCallRig&);
    bool started;
    uint32_t cause;
    const char* text;
    // 64 for a client, whose start carries our public key, and 0 for a SIP client, which gets
    // none.
    size_t keyBytes = 0;
    std::vector<int16_t> codecs = {};
  };
  // The pair of cases with keysOpen off shows that the container is opened for clients only: the
  // same switch fails a client's start with a crypto error and leaves a SIP client's untouched.
  const Case cases[] = {
      {"a client: our public key and the wideband codec first", kPartyClient, nullptr, true, 0, "", 64,
       {7, 6, 10, 2, 1}},
      {"a SIP client: no key, G.711 only", kPartySipClient, nullptr, true, 0, "", 0, {1, 2}},
      {"no voice engine", kPartyClient, [](CCallRig& r) { r.voiceEngineAvailable = false; }, false,
       kEndSoundDeviceProblems, "Unable to init"},
      {"the key container does not open", kPartyClient, [](CCallRig& r) { r.keysOpen = false; }, false,
       kEndCryptoError, "Failed to start encryption"},
      {"a SIP client needs no key container", kPartySipClient, [](CCallRig& r) { r.keysOpen = false; }, true, 0, "",
       0, {1, 2}},
      {"no public key", kPartyClient, [](CCallRig& r) { r.keysBlob = false; }, false, kEndCryptoError,
       "Failed to get public encryption key"},
      {"logged off", kPartyClient, [](CCallRig& r) { r.kernel.loggedOn = false; }, false, kEndClientLoggedOff, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    if (c.setup != nullptr) c.setup(rig);
    CCall& call = rig.NewCall();
    // A value no call has. A failed start must leave it as it is, so that a caller cannot take it
    // for a usable id.
    int id = -1;
    EXPECT_EQ(c.started, call.StartOutboundP2P("bob", 31, false, &id, "", nullptr, c.otherPartyType, true, 1043));
    if (!c.started) {
      EXPECT_EQ(-1, id);
      EXPECT_EQ(c.cause, call.GetEndCause());
      EXPECT_EQ(kEndAtClient, call.GetEndLocation());
      EXPECT_EQ(c.text, call.GetEndText());
      // Each of these failures is found before the start is sent, so the other side must not hear
      // of the call.
      EXPECT_EQ(Log{}, rig.TakeSent());
      // The remaining checks read the call's key and the last media sent, which exist for a
      // successful start.
      continue;
    }
    EXPECT_EQ(7, id);
    EXPECT_EQ(kCallP2POut, call.GetCallType());
    EXPECT_EQ("bob", call.GetName());
    EXPECT_TRUE(call.IsDestinationContact());
    EXPECT_EQ(c.keyBytes, call.GetMediaKey().size());
    const IEMediaInfoV2& sent = rig.kernel.lastMedia;
    // The own public address given by the rig's facade has found its way into the offer.
    EXPECT_EQ(40000u, sent.tPublicAddress.port);
    // The codec array has room for more entries than are in use, so just the first ValidCodecs are
    // compared. The order is checked too, as it tells the peer our preference.
    EXPECT_EQ(std::vector<int16_t>(sent.tCodecs.Codecs.begin(), sent.tCodecs.Codecs.begin() + sent.tCodecs.ValidCodecs),
              c.codecs);
  }
}

TEST(CallStateMachineP2PTest, InboundStartRefusals) {
  struct Case {
    const char* name;
    // Each case holds its own copy of the message, so a case can change one element without
    // touching the others.
    CVoipSignalingMessageV2 message;
    void (*setup)(CCallRig&);
    const char* sent;
    uint32_t cause;
    const char* text;
    // Also decides the report count checked at the end: a refusal that goes into the history is
    // not reported, and the one that does not is reported exactly once.
    bool history;
  };
  CVoipSignalingMessageV2 noMedia = UserStart();
  // Marks the media element as absent in an otherwise valid start, so the refusal can have no
  // other reason.
  noMedia.SetPresent(M::ieMediaInfoV2, false);
  const Case cases[] = {
      {"a client without the SAR flag is refused with cause 0 and reported", UserStart(false, 1, true, false),
       nullptr, "startresponse refused 0", 0, "", false},
      {"no media information", noMedia, nullptr, "startresponse 25", 25, "Missing MediaInfo", true},
      {"the key container does not open", UserStart(), [](CCallRig& r) { r.keysOpen = false; }, "startresponse 26",
       26, "", true},
      {"no key for the peer", UserStart(), [](CCallRig& r) { r.keysPeer = false; }, "startresponse 26", 26,
       "Failed to create public encryption key", true},
      {"logged off", UserStart(), [](CCallRig& r) { r.kernel.loggedOn = false; }, "startresponse 22", 22, "", true},
      {"no voice engine", UserStart(), [](CCallRig& r) { r.voiceEngineAvailable = false; }, "startresponse 21", 21,
       "Unable to init", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    if (c.setup != nullptr) c.setup(rig);
    CCall& call = rig.NewCall();
    int id = -1;
    EXPECT_FALSE(call.StartInboundP2P(c.message, &id, 0, false, kPartyClient));
    EXPECT_EQ(-1, id);
    // One line exactly: the refusal is the whole conversation, with no further end or statistics.
    EXPECT_EQ(Log{c.sent}, rig.TakeSent());
    EXPECT_EQ(c.cause, call.GetEndCause());
    EXPECT_EQ(c.text, call.GetEndText());
    const std::vector<uint32_t> ui = rig.TakeUiCodes();
    // Searches for the one history code because the other UI codes differ between the refusals and
    // are not the point here.
    EXPECT_EQ(c.history, std::find(ui.begin(), ui.end(), msgAppendToHistoryV2) != ui.end());
    EXPECT_EQ(c.history ? 0u : 1u, rig.kernel.reports.size());
  }
}

TEST(CallStateMachineP2PTest, InboundStartTakesTheCaller) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  // A start that would be accepted as it is; the elements added below are extra information that
  // the call must take over.
  CVoipSignalingMessageV2 start = UserStart();
  start.m_tSourceV3.bDummySource = true;
  start.SetPresent(M::ieCallerIdV2);
  start.m_tCallerIdV2.CallerId = "+31201234567";
  start.SetPresent(M::ieProcessVersionV1);
  start.m_tProcessVersionV1.process = static_cast<LegacyEnums::EProcess>(1);
  // The version is read back through GetCallerClientVersion, whose result also tells whether the
  // caller gave one.
  start.m_tProcessVersionV1.major = 4;
  int id = -1;
  ASSERT_TRUE(call.StartInboundP2P(start, &id, 0, true, kPartyClient));
  EXPECT_EQ(7, id);
  EXPECT_EQ(kCallP2PIn, call.GetCallType());
  EXPECT_EQ("+31201234567", call.GetNumber());
  EXPECT_TRUE(call.IsNameHidden());
  EXPECT_EQ(64u, call.GetMediaKey().size());  // the session key wrapped for the caller
  uint32_t major = 0, minor = 0, build = 0;
  EXPECT_TRUE(call.GetCallerClientVersion(major, minor, build));
  EXPECT_EQ(4u, major);
  // The caller's list is {10, 2}, and its first entry is one we take.
  EXPECT_EQ(10u, call.GetSelectedCodec());

  CCall& hidden = rig.NewCall();
  // The caller id may hold this phrase in place of a number. It must not be shown as one, so
  // GetNumber has to return an empty string. Everything else in the message is the same as for the
  // first call.
  start.m_tCallerIdV2.CallerId = "presentation restricted";
  ASSERT_TRUE(hidden.StartInboundP2P(start, nullptr, 0, false, kPartyClient));
  EXPECT_EQ("", hidden.GetNumber());
}

// A SIP client's refusal with its SIP error: the code is kept for the text.
TEST(CallStateMachineP2PTest, SipClientRefusalKeepsItsSipError) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(StartBob(call, false, kPartySipClient));
  CVoipSignalingMessageV2 refusal = StartResponse(30);
  // 486 is the SIP status for a busy callee. It is kept in GetSipEndCause beside the end cause,
  // which stays undefined, and the end text stays empty.
  refusal.m_tResultV1.errorcode = 486;
  refusal.SetPresent(M::ieSourceV3);
  // The refusal names its sender as a SIP client, matching the type the call was started with.
  refusal.m_tSourceV3.eType = static_cast<LegacyEnums::EPartyType>(kPartySipClient);
  call.MessageFromOtherParty(refusal);
  EXPECT_EQ(kCallFinal, call.GetState());
  EXPECT_EQ(486, call.GetSipEndCause());
  EXPECT_EQ(kEndUndefined, call.GetEndCause());
  EXPECT_EQ(kEndAtOtherUser, call.GetEndLocation());
  EXPECT_EQ("", call.GetEndText());
}


// The calls on the real facade: what the call hands over (the peer's
// description narrowed to the codec, the proxy's record, the key container)
// lands in the right slot, and a forwarded call's slot becomes a telephone
// call's.
TEST(CallStateMachineP2PTest, OnTheRealFacade) {
  // Declared before the rig, and therefore destroyed after it, so the calls the rig holds never
  // outlive the facade they use.
  CFacadeForCalls facade;
  CCallRig rig;
  // Must happen before the first NewCall, so that the calls work on the real facade instead of the
  // rig's fake one.
  rig.env.p2p = &facade.P2P();

  CCall& out = rig.NewCall();
  int outId = -1;
  ASSERT_TRUE(out.StartOutboundP2P("bob", 31, false, &outId, "", nullptr, kPartyClient, false));
  EXPECT_EQ(Log{"start"}, rig.TakeSent());
  EXPECT_NE(0u, rig.kernel.lastMedia.tPublicAddress.port);
  // The call was started on the direct path and is accepted through the proxy, so the slot has to
  // be switched over to the proxy's record at this point.
  out.MessageFromOtherParty(UserAccept(true, kPartyClient, true));
  // A copy of the slot's state at this moment, not a live view; it is fetched again after each
  // later start.
  CFacadeForCalls::SSlot slot = facade.Slot(outId);
  EXPECT_TRUE(slot.claimed && slot.isP2P && !slot.inbound);
  EXPECT_TRUE(slot.relayed);
  EXPECT_EQ(77, slot.relayPath);
  EXPECT_FALSE(slot.connected) << "an encrypted path is tested through the proxy too";
  EXPECT_EQ(6000u, slot.peerPort);
  // The answer offered codec 10 alone.
  EXPECT_EQ(10u, slot.codec);
  EXPECT_TRUE(slot.cipher);
  EXPECT_LT(0u, facade.Sent()) << "test messages go out";

  struct Case {
    const char* name;
    CVoipSignalingMessageV2 start;
    bool relayed;
    bool cipher;
  };
  // All three offer {16, 2, 10}. Codec 16 is passed over and 2 is chosen before 10, so the
  // caller's order counts, not ours, where 10 stands ahead of 2.
  const Case cases[] = {
      {"a client on a direct path", UserStart(false, kPartyClient, true, true, {16, 2, 10}), false, true},
      {"a client through the proxy", UserStart(true, kPartyClient, true, true, {16, 2, 10}), true, true},
      {"a SIP client", UserStart(false, kPartySipClient, false, true, {16, 2, 10}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCall& in = rig.NewCall();
    int inId = -1;
    // The type is taken from the message itself, so the two cannot disagree.
    ASSERT_TRUE(in.StartInboundP2P(c.start, &inId, 0, false, c.start.m_tSourceV3.eType));
    EXPECT_EQ(kCallLocalAccepted, in.GetState());
    slot = facade.Slot(inId);
    EXPECT_TRUE(slot.claimed && slot.isP2P && slot.inbound);
    EXPECT_EQ(c.relayed, slot.relayed);
    if (c.relayed) {
      EXPECT_EQ(77, slot.relayPath);
    }
    EXPECT_EQ(2u, slot.codec) << "narrowed to the codec chosen";
    EXPECT_EQ(c.cipher, slot.cipher);
  }

  CCall& forwarded = rig.NewCall();
  int forwardedId = -1;
  ASSERT_TRUE(forwarded.StartOutboundP2P("bob", 31, false, &forwardedId, "", nullptr, kPartyClient, false));
  forwarded.MessageFromOtherParty(Forward(true, false, {}));
  EXPECT_EQ(kCallPstnOut, forwarded.GetCallType());
  // The slot keeps its id and stays claimed while it stops being a user call's: it is converted in
  // place, not released and claimed anew.
  EXPECT_FALSE(facade.Slot(forwardedId).isP2P);
  EXPECT_TRUE(facade.Slot(forwardedId).claimed);
}


// The local conference as a call uses it.
class CRecordingConference final : public IKernelConference {
 public:
  // Takes the log by reference, so the log has to outlive the conference. The test passes the
  // rig's media log, which puts joins and leaves in one sequence with the voice engine's lines.
  explicit CRecordingConference(Log& log) : log_(log) {}
  // Joins as the real conference does: the call learns its conference.
  bool Add(IKernelCall& call) override {
    log_.push_back("conference add " + call.GetName());
    // The downcast holds because the calls in these tests are all CCall objects. Without this step
    // the call would not know its conference and would have nothing to leave when held.
    static_cast<CCall&>(call).SetConference(this);
    return true;
  }
  // Records the request and leaves the call's own link to the conference alone.
  void PullFromConference(IKernelCall& call) override { log_.push_back("conference pull " + call.GetName()); }

 private:
  Log& log_;
};

// A call started to join the conference joins it when answered, leaves it
// when held; a forwarded call's new calls join the conference it belongs to.
TEST(CallStateMachineP2PTest, ConferenceOnAnswerAndHold) {
  CCallRig rig;
  CRecordingConference conference(rig.media);
  CCall& call = rig.NewCall();
  // The conference is handed over at the start, yet the call joins it only once it is connected.
  ASSERT_TRUE(call.StartOutboundP2P("bob", 31, false, nullptr, "", &conference, kPartyClient, false));
  call.MessageFromOtherParty(UserAccept());
  call.MessageFromOtherParty(CallRinging());
  // Clears the log while the call still rings, so that a join recorded afterwards is due to the
  // answer.
  rig.Clear();
  call.MessageFromOtherParty(CallConnected());
  EXPECT_TRUE(call.IsInConference());
  call.Hold(true, false);
  // The order matters as much as the lines: the engine has to run before the call joins, and the
  // call leaves the conference before the engine is put on hold.
  EXPECT_TRUE(InOrder(rig.TakeMedia(), {"ve start 10", "conference add bob", "conference pull bob", "ve hold"}));

  CCall& forwarded = rig.NewCall();
  ASSERT_TRUE(StartBob(forwarded));
  // Set directly on a call that is still starting, to show that the calls made by the forwarding
  // take over the conference of the call they come from.
  forwarded.SetConference(&conference);
  forwarded.MessageFromOtherParty(Forward(false, false, {"carol"}));
  // The two calls made above are 7 and 8, which makes carol's new call 9.
  CCall* carol = rig.FindCall(9);
  ASSERT_NE(nullptr, carol);
  carol->MessageFromOtherParty(UserAccept());
  carol->MessageFromOtherParty(CallRinging());
  rig.Clear();
  carol->MessageFromOtherParty(CallConnected());
  // Carol's call joins the conference first and is then reported to the group as answered.
  EXPECT_TRUE(InOrder(rig.TakeMedia(), {"conference add carol", "group answered 9"}));
  EXPECT_TRUE(carol->IsInConference());
}

}  // namespace
}  // namespace Zorv::Calls
