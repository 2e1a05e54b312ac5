// Every row of the telephone-call state machine: from a call brought into
// the row's state the ordinary way, one event, then the next state, the
// messages sent, the UI codes posted (in order, msgUpdateCall included),
// the timers left running, the end cause and what the call asked of its
// media.
#include <gtest/gtest.h>

#include <algorithm>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

// Short name for the code that appears in most rows, so that a row's expected list stays readable;
// the rest of the list is compared in order, so where U stands among the other codes matters.
constexpr uint32_t U = msgUpdateCall;

// Where a row starts.
enum EStart {
  // The outbound values below must keep the order in which a call passes through them, because
  // Reach compares with >= to decide how many steps to play. A new outbound state put in the wrong
  // place would silently change the set-up of its neighbours.
  kFresh,            // a new call in Null
  kOutStarting,      // LocalStarting
  kOutAccepted,      // RemoteAccepted
  kOutRinging,       // RemoteRinging
  kOutConnected,     // Connected
  // Sits between Connected and LocalEnding but is a side branch: Reach tests it with ==, so the
  // later states are reached from Connected and not from a held call.
  kOutHeld,          // LocalHeld
  kOutEnding,        // LocalEnding (hung up while connected)
  kOutFinal,         // Final (after the end's answer)
  // The inbound values are larger than kOutFinal, yet the >= ladder never sees them, since Reach
  // gives each its own case label. An inbound value added without a case would fall into default
  // and play a whole outbound call.
  kInStarting,       // RemoteStarting (no gateway address yet)
  kInAccepted,       // LocalAccepted
  kInRinging,        // LocalRinging
};

// Port 0 stands for media information without a usable gateway address. A call started with it
// stays in RemoteStarting until a SessionMediaInfo with a real port arrives.
IEMediaInfoV2 NoPort() { return GatewayMedia(0); }

// Brings a new call into the row's state by the same calls and messages that a real call would
// get, instead of setting the state directly, so timers and media are as they would be then. The
// start results are only expected, not asserted: a failed start is reported and the row still
// runs, so further mismatches in the same row may just follow from it.
CCall& Reach(CCallRig& rig, EStart start) {
  CCall& call = rig.NewCall();
  switch (start) {
    case kFresh:
      // Leaves before the Clear at the end, as no step has been played; anything NewCall itself
      // recorded would count towards the row.
      return call;
    case kInStarting: {
      // With no gateway port the accepted start goes no further than RemoteStarting, which is the
      // state wanted here.
      const IEMediaInfoV2 media = NoPort();
      EXPECT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
      break;
    }
    case kInAccepted:
    case kInRinging: {
      // A real port lets the call connect its media at once, so the start alone ends in
      // LocalAccepted; both inbound states share this step.
      const IEMediaInfoV2 media = GatewayMedia(5000);
      EXPECT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
      // The first frame from the other side is what turns LocalAccepted into LocalRinging. The
      // temporary vector lives until the end of the whole statement, so the pointer is valid
      // during the call but must not be used after it.
      if (start == kInRinging) call.RemoteData(std::vector<uint8_t>(178).data(), 178, 1);
      break;
    }
    default:
      // Outbound states are built up step by step: the start is always made, then each line below
      // adds one step if the wanted state lies at or beyond it. For kOutEnding that gives start,
      // start response, ringing, connected and hang-up, while the hold and the end's answer are
      // skipped.
      EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
      // The argument 1 makes this a successful answer. With 0 the call ends instead, as the row
      // for an answer without a result expects.
      if (start >= kOutAccepted) call.MessageFromOtherParty(StartResponse(1));
      if (start >= kOutRinging) call.MessageFromOtherParty(CallRinging());
      if (start >= kOutConnected) call.MessageFromOtherParty(CallConnected());
      // Equality and not >=, so that kOutEnding and kOutFinal hang up a call that was never held.
      if (start == kOutHeld) call.Hold(true, false);
      if (start >= kOutEnding) call.End("Onhook button pressed", kEndNormal, 8000);
      // The answer to our own end is what takes the call from LocalEnding to Final; without it the
      // call would still be waiting with ResponseExpected running.
      if (start >= kOutFinal) call.MessageFromOtherParty(SessionEndResponse());
      break;
  }
  // Throws away what the set-up recorded, so the row sees only the effects of its own event.
  // Timers started on the way keep running and do count, which is why outbound rows in Connected
  // still list Ticker.
  rig.Clear();
  return call;
}

// Gives the running timers as one sorted, comma-separated string without spaces, which a row can
// compare as a whole; no running timer gives an empty string.
std::string RunningTimers(CCall& call) {
  // Timers are asked for by name, so one that is not in this list goes unnoticed even if it is
  // left running. A new timer of the call has to be added here as well.
  static const char* kNames[] = {"CleanupCall", "AutoAddContact", "ResponseExpected", "DataTimeout", "Duration",
                                 "Ticker", "NoAnswer", "P2PConnectionTimeout", "DialingTimeout", "VoiceMail",
                                 "VoiceMailLimit", "BeepTimer", "HangingCall", "TestTimer"};
  std::vector<std::string> running;
  for (const char* name : kNames)
    if (call.IsTimerRunning(name)) running.push_back(name);
  // The names above are not in alphabetical order, so the sort fixes the order in which a row must
  // write them. DataTimeout, Ticker and DialingTimeout are found in that order and come out as
  // "DataTimeout,DialingTimeout,Ticker".
  std::sort(running.begin(), running.end());
  std::string text;
  // The comma goes in front of a name only when the text already holds one, so there is no leading
  // or trailing comma to allow for in the rows.
  for (const auto& name : running) text += (text.empty() ? "" : ",") + name;
  return text;
}

// True when `wanted` appears in `log` in this order (other lines between).
bool InOrder(const Log& log, const Log& wanted) {
  // Index of the next wanted line still to be found; it only moves forward. With the log a, b, c
  // and wanted a, c it goes 1, 1, 2 and the result is true; with wanted c, a it reaches 1 at the
  // last line and the result is false. The size check in the loop keeps it from reading past the
  // end once all are found.
  size_t at = 0;
  for (const auto& line : log)
    if (at < wanted.size() && line == wanted[at]) ++at;
  // An empty wanted list is true for whatever log, so a row that names no media lines checks
  // nothing about them.
  return at == wanted.size();
}

// Raises the event directly, without waiting for a timer to run out. That is why the rows for
// evtResponseTimeout still expect ResponseExpected among the running timers, next to CleanupCall.
void Fire(CCall& call, uint32_t event) { call.Event(event); }
// For events whose handling reads the message that came with them, such as the cause in a
// SessionEnd or the codecs in a StartResponse.
void FireMessage(CCall& call, uint32_t event, CVoipSignalingMessageV2 message) { call.Event(event, message); }
// Raises a media event in either direction: evtLocalData for a microphone frame, evtRemoteData for
// one from the other side. The length and sequence set here come back in the rows for played
// frames as "ve frame 178 9".
void Frame(CCall& call, uint32_t event) {
  std::vector<uint8_t> frame(178);
  SCallEventData data;
  // Points into the local vector, so the frame is valid only until Event returns.
  data.frame = frame.data();
  data.length = 178;
  // Higher than the sequence 1 that Reach uses for its first frame, so on a ringing inbound call
  // this counts as a later frame.
  data.sequence = 9;
  call.Event(event, data);
}

// One line of the table. The rows fill it by position, so a new field belongs at the end with a
// default; put anywhere else it would shift the values of existing rows.
struct Row {
  const char* name;
  EStart start;
  // A plain function pointer, so the lambdas in the table cannot capture anything. They get the
  // rig too, which lets a row make a part of it fail just before the event, when the set-up is
  // already done.
  void (*fire)(CCallRig& rig, CCall& call);
  uint32_t next;
  // Compared whole: an extra, absent or reordered message fails the row. Rows that expect nothing
  // to be sent therefore write an empty list.
  Log sent;
  // Also compared whole, repeats included; a rejected ringing call, for instance, has to post
  // msgStopRing twice.
  std::vector<uint32_t> ui;
  // Must be written the way RunningTimers builds it. An empty string is a real expectation, namely
  // that none of the timers it knows is running.
  const char* timers;
  // The cause the call keeps, which may differ from the one it sends: hanging up while the other
  // side rings sends "end 1 1" but leaves cause 3 here.
  int cause = -1;  // -1: not checked
  int location = -1;
  // Null means not checked, while an empty string demands that the end text is empty.
  const char* endText = nullptr;
  // Looked for with InOrder, so other lines may stand between these. To reach this last field a
  // row must write out the ones before it, hence the -1, -1, nullptr in rows without an end.
  Log media = {};  // the voice engine's, the sounds' and the facade's lines, in this order
};

// These can stand in a braced list of uint32_t although they are int, because they are constants
// whose values fit; a variable int there would be a narrowing error.
constexpr int kAppend = msgAppendToHistory;
constexpr int kEnded = msgCallEnded;

// Grouped by the state the row starts in. Rows do not depend on each other or on their order, as
// the test gives each one a new rig.
const Row kRows[] = {
    // ---- Null ----
    {"Null: start claims a slot and sends the start", kFresh,
     [](CCallRig&, CCall& c) { c.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false); },
     kCallLocalStarting, {"start"}, {U, msgAddCallToUI, msgConnecting}, "ResponseExpected,Ticker", -1, -1, nullptr,
     {"claim out"}},
    {"Null: start without a free slot fails at once", kFresh,
     [](CCallRig& r, CCall& c) {
       // Must be set before the start, which is where the slot is claimed. No "start" goes out
       // then, only the statistics, and the call is Final at once with cause 25.
       r.p2p.slotFree = false;
       c.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
     },
     kCallFinal, {"stats"}, {msgCallFailed, msgAppendToHistoryV2, kEnded, U}, "CleanupCall", 25, 4,
     "Unable to start outbound pstn session", {"local 1 183"}},
    {"Null: inbound start refused with the reject cause", kFresh,
     [](CCallRig&, CCall& c) {
       // The media is good, so the refusal comes only from the last argument of the start: 2
       // returns both in "startresponse 2" and as the end cause, where 0 lets the call go on.
       const IEMediaInfoV2 m = GatewayMedia(5000);
       c.StartInboundPSTN(SessionStart(&m), nullptr, 2);
     },
     kCallFinal, {"startresponse 2", "stats"}, {kAppend, kEnded, U, msgAddCallToUI}, "CleanupCall", 2, 4,
     "Multicalls not allowed"},
    {"Null: inbound start without a free slot", kFresh,
     [](CCallRig& r, CCall& c) {
       // Unlike the outbound row without a slot, a caller is already waiting here, so an end with
       // cause 25 is sent before the statistics.
       r.p2p.slotFree = false;
       const IEMediaInfoV2 m = GatewayMedia(5000);
       c.StartInboundPSTN(SessionStart(&m), nullptr, 0);
     },
     kCallFinal, {"end 1 25 StartInboundPSTN failed", "stats"}, {msgCallFailed, msgAppendToHistoryV2, kEnded, U},
     "CleanupCall", 25, 4, "Unable to start inbound pstn session"},
    {"Null: inbound start with the gateway's address connects and accepts", kFresh,
     [](CCallRig&, CCall& c) {
       // Codec 16 is offered first but 2 is taken: it appears in the answer "startresponse 0 2"
       // and again in "ve start 2". The choice thus follows what the call can use and not merely
       // the first entry.
       const IEMediaInfoV2 m = GatewayMedia(5000, {16, 2, 1});
       c.StartInboundPSTN(SessionStart(&m), nullptr, 0);
     },
     kCallLocalAccepted, {"startresponse 0 2"}, {U}, "DataTimeout", -1, -1, nullptr,
     {"claim in 12", "connect 5000 m3 key", "ve start 2", "ve mic 1"}},
    {"Null: inbound start whose media path cannot connect", kFresh,
     [](CCallRig& r, CCall& c) {
       // The path is tried before the start is answered, so no "startresponse" is sent; the caller
       // gets an end with cause 25 and the call goes straight to Final.
       r.p2p.connectOk = false;
       const IEMediaInfoV2 m = GatewayMedia(5000);
       c.StartInboundPSTN(SessionStart(&m), nullptr, 0);
     },
     kCallFinal, {"end 0 25 StartInboundPSTN failed", "stats"}, {kAppend, kEnded, U}, "CleanupCall", 25, 4,
     "Unable to connect pstn session"},
    {"Null: inbound start offering only codecs 16 and 7", kFresh,
     [](CCallRig&, CCall& c) {
       // Neither codec can be used, so the call ends with cause 77. In the row with 16, 2 and 1 it
       // was the 2 that saved the call.
       const IEMediaInfoV2 m = GatewayMedia(5000, {16, 7});
       c.StartInboundPSTN(SessionStart(&m), nullptr, 0);
     },
     kCallFinal, {"end 1 77", "stats"}, {msgCallFailed, kAppend, kEnded, U}, "CleanupCall", 77, 4,
     "Unable to start inbound pstn session"},
    {"Null: inbound start whose voice engine does not start", kFresh,
     [](CCallRig& r, CCall& c) {
       // The positive start response has already gone out when the engine fails. The call
       // therefore ends in the ordinary way, through LocalEnding with ResponseExpected running,
       // and not at once in Final as with a failed connection.
       r.voiceStartOk = false;
       const IEMediaInfoV2 m = GatewayMedia(5000);
       c.StartInboundPSTN(SessionStart(&m), nullptr, 0);
     },
     kCallLocalEnding, {"startresponse 0 1", "end 0 21"}, {U, msgCallFailed}, "ResponseExpected", 21, 4, ""},
    {"Null: inbound start without the gateway's address waits for it", kFresh,
     [](CCallRig&, CCall& c) {
       // The start is answered although no media can be connected yet. The row expects no timer at
       // all while the call waits for the gateway's address.
       const IEMediaInfoV2 m = NoPort();
       c.StartInboundPSTN(SessionStart(&m), nullptr, 0);
     },
     kCallRemoteStarting, {"startresponse 0 1 2 16 18"}, {U}, ""},

    // ---- LocalStarting ----
    {"LocalStarting: ticker plays the ticker sound", kOutStarting,
     [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); }, kCallLocalStarting, {}, {},
     "ResponseExpected,Ticker", -1, -1, nullptr, {"local 0 718"}},
    {"LocalStarting: no answer in time", kOutStarting,
     [](CCallRig&, CCall& c) { Fire(c, evtResponseTimeout); }, kCallFinal, {"stats"},
     {kAppend, kEnded, U, msgCallFailed}, "CleanupCall,ResponseExpected,Ticker", 4, 4, "", {"local 1 183"}},
    {"LocalStarting: refused without a cause", kOutStarting,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U, msgCallFailed}, "CleanupCall,Ticker", 24, 2, ""},
    {"LocalStarting: the user hangs up", kOutStarting,
     [](CCallRig&, CCall& c) { c.End("Onhook button pressed", kEndNormal, 8000); }, kCallLocalEnding, {"end 1 1"},
     {U}, "ResponseExpected,Ticker", 1, 4},
    {"LocalStarting: accepted", kOutStarting,
     [](CCallRig&, CCall& c) { FireMessage(c, evtAccept, StartResponse(1, GatewayMedia(5000, {18, 1}))); },
     kCallRemoteAccepted, {}, {U, msgUpdateBanner}, "DataTimeout,DialingTimeout,Ticker", -1, -1, nullptr,
     {"connect 5000 m3 key", "ve start 18"}},
    {"LocalStarting: accepted but the voice engine does not start", kOutStarting,
     [](CCallRig& r, CCall& c) {
       // Changed only now, after Reach, so the outbound start itself is not affected. The other
       // side has accepted, so it has to be sent an end, and the call waits in LocalEnding for the
       // answer.
       r.voiceStartOk = false;
       FireMessage(c, evtAccept, StartResponse(1));
     },
     kCallLocalEnding, {"end 1 21"}, {U, msgCallFailed, msgUpdateBanner}, "ResponseExpected,Ticker", 21, 4},
    {"LocalStarting: an answer without a result", kOutStarting,
     [](CCallRig&, CCall& c) { FireMessage(c, evtAccept, StartResponse(0)); }, kCallFinal, {"stats"},
     {kAppend, kEnded, U}, "CleanupCall,Ticker", 25, 4, "Some mandatory IE's are missing in the message"},
    {"LocalStarting: the server connection fails", kOutStarting,
     [](CCallRig&, CCall& c) { c.ServerTimeout(); }, kCallFinal, {"stats"}, {kAppend, kEnded, U},
     "CleanupCall,Ticker", 4, 2, ""},

    // ---- RemoteStarting ----
    {"RemoteStarting: the gateway's media information arrives", kInStarting,
     [](CCallRig&, CCall& c) { FireMessage(c, evtAdditionalSessionInfo, SessionMediaInfo(GatewayMedia(6000, {2}))); },
     kCallLocalAccepted, {}, {U}, "DataTimeout", -1, -1, nullptr, {"connect 6000 m3 key", "ve start 2", "ve mic 1"}},
    {"RemoteStarting: the media path cannot connect", kInStarting,
     [](CCallRig& r, CCall& c) {
       // Here a failed connection sends only the statistics, whereas the same failure during the
       // inbound start also sends an end.
       r.p2p.connectOk = false;
       FireMessage(c, evtAdditionalSessionInfo, SessionMediaInfo(GatewayMedia(6000)));
     },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 25, 4, "Unable to connect pstn session"},
    {"RemoteStarting: the voice engine does not start", kInStarting,
     [](CCallRig& r, CCall& c) {
       // The same outcome as an engine failure during the inbound start: cause 21 and LocalEnding,
       // but without a start response, which was sent during the set-up.
       r.voiceStartOk = false;
       FireMessage(c, evtAdditionalSessionInfo, SessionMediaInfo(GatewayMedia(6000)));
     },
     kCallLocalEnding, {"end 0 21"}, {U, msgCallFailed}, "ResponseExpected", 21, 4},
    {"RemoteStarting: the user ends it", kInStarting,
     [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); }, kCallLocalEnding, {"end 1 1"}, {U},
     "ResponseExpected", 1, 4},
    {"RemoteStarting: the caller gives up", kInStarting,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U, msgCallFailed}, "CleanupCall", 1, 2},
    {"RemoteStarting: the server connection fails", kInStarting, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall", 4, 2},

    // ---- LocalAccepted ----
    {"LocalAccepted: a microphone frame is sent", kInAccepted, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallLocalAccepted, {}, {}, "DataTimeout", -1, -1, nullptr, {"media 0 0"}},
    {"LocalAccepted: the first media rings the call", kInAccepted,
     [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); }, kCallLocalRinging, {"ringing"},
     {msgAddCallToUI, msgPresentInboundCall, U}, "DataTimeout", -1, -1, nullptr,
     {"ve sound 180 loop id0", "local stop 0"}},
    {"LocalAccepted: no media", kInAccepted, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 0 27"}, {msgStopRing, U}, "ResponseExpected", 27, 4},
    {"LocalAccepted: the user ends it", kInAccepted, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "ResponseExpected", 1, 4},
    {"LocalAccepted: the caller ends it with a cause", kInAccepted,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd(9, "bad number")); }, kCallFinal,
     {"endresponse", "stats"}, {kAppend, kEnded, U, msgCallFailed}, "CleanupCall", 9, 2, "bad number"},

    // ---- RemoteAccepted ----
    {"RemoteAccepted: session media information moves the media", kOutAccepted,
     [](CCallRig&, CCall& c) { FireMessage(c, evtAdditionalSessionInfo, SessionMediaInfo(GatewayMedia(6000, {18}))); },
     kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout,Ticker", -1, -1, nullptr,
     {"modify 6000 m3 key", "ve codec 18"}},
    {"RemoteAccepted: ticker", kOutAccepted, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout,Ticker", -1, -1, nullptr, {"local 0 718"}},
    {"RemoteAccepted: a microphone frame is sent", kOutAccepted, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout,Ticker", -1, -1, nullptr, {"media 0 0"}},
    {"RemoteAccepted: early media is played", kOutAccepted, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallRemoteAccepted, {}, {}, "DataTimeout,DialingTimeout,Ticker", -1, -1, nullptr, {"ve frame 178 9"}},
    {"RemoteAccepted: ringing", kOutAccepted, [](CCallRig&, CCall& c) { Fire(c, evtRinging); }, kCallRemoteRinging,
     {}, {msgStartRingback, U}, "DataTimeout,NoAnswer,Ticker", -1, -1, nullptr, {"local stop 0", "ve speaker 0"}},
    {"RemoteAccepted: refused while dialling", kOutAccepted,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U, msgCallFailed}, "CleanupCall,Ticker", 24, 2, "", {"local 1 183", "ve stop"}},
    {"RemoteAccepted: the user hangs up", kOutAccepted, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "ResponseExpected,Ticker", 1, 4},
    {"RemoteAccepted: answered at once", kOutAccepted, [](CCallRig&, CCall& c) { Fire(c, evtRemoteConnect); },
     kCallConnected, {}, {msgConnected, U}, "DataTimeout,Duration,Ticker", -1, -1, nullptr,
     {"ve speaker 0", "ve nc 1"}},
    {"RemoteAccepted: the server connection fails", kOutAccepted, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,Ticker", 4, 2},
    {"RemoteAccepted: dialling takes too long", kOutAccepted, [](CCallRig&, CCall& c) { Fire(c, evtDialingTimeout); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,Ticker", 4, 2},

    // ---- LocalRinging ----
    {"LocalRinging: a microphone frame is sent", kInRinging, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallLocalRinging, {}, {}, "DataTimeout", -1, -1, nullptr, {"media 0 0"}},
    {"LocalRinging: media keeps the call", kInRinging, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallLocalRinging, {}, {}, "DataTimeout"},
    {"LocalRinging: the caller hangs up (a missed call)", kInRinging,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd(1, "caller gone")); }, kCallFinal,
     {"endresponse", "stats"}, {msgStopRing, msgStopRing, kAppend, kEnded, U, msgCallFailed}, "CleanupCall", 3, 2,
     "caller gone", {"ve playstop"}},
    {"LocalRinging: the caller's side ends with another cause", kInRinging,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd(5, "no credit")); }, kCallFinal,
     {"endresponse", "stats"},
     {msgStopRing, msgBalanceTooLow, msgNoCreditsToStartCall, msgStopRing, kAppend, kEnded, U, msgCallFailed},
     "CleanupCall", 5, 2, ""},
    {"LocalRinging: the caller's side ends without a cause", kInRinging,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd(0, "", false)); }, kCallFinal, {"stats"},
     {msgStopRing, msgStopRing, kAppend, kEnded, U, msgCallFailed}, "CleanupCall", 3, 2, ""},
    {"LocalRinging: the user rejects the call", kInRinging, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 24"}, {msgStopRing, msgStopRing, U}, "ResponseExpected", 24, 4, "", {"ve playstop"}},
    {"LocalRinging: the user answers", kInRinging, [](CCallRig&, CCall& c) { c.Answer(); }, kCallConnected,
     {"connected"}, {msgStopRing, msgConnected, U, msgStopRing}, "DataTimeout,Duration", -1, -1, nullptr,
     {"ve speaker 0", "ve mic 0", "ve nc 1", "ve playstop"}},
    {"LocalRinging: no media", kInRinging, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {msgStopRing, msgStopRing, U}, "ResponseExpected", 27, 4, "", {"ve playstop"}},
    {"LocalRinging: the server connection fails", kInRinging, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {msgStopRing, msgStopRing, kAppend, kEnded, U}, "CleanupCall", 4, 2, "",
     {"ve playstop"}},
    {"LocalRinging: voicemail answers", kInRinging, [](CCallRig&, CCall& c) { Fire(c, evtActivateVoiceMail); },
     kCallConnected, {"connected"}, {msgStopRing, msgConnected, U, msgStopRing}, "DataTimeout,Duration", -1, -1,
     nullptr, {"ve playstop", "ve mic 1", "ve ec 0", "ve sound 873 id2"}},

    // ---- RemoteRinging ----
    {"RemoteRinging: session media information moves the media", kOutRinging,
     [](CCallRig&, CCall& c) { FireMessage(c, evtAdditionalSessionInfo, SessionMediaInfo(GatewayMedia(6000, {18}))); },
     kCallRemoteRinging, {}, {}, "DataTimeout,NoAnswer,Ticker", -1, -1, nullptr,
     {"modify 6000 m3 key", "ve codec 18"}},
    {"RemoteRinging: ticker stops", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallRemoteRinging, {}, {}, "DataTimeout,NoAnswer"},
    {"RemoteRinging: a microphone frame is sent", kOutRinging, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallRemoteRinging, {}, {}, "DataTimeout,NoAnswer,Ticker", -1, -1, nullptr, {"media 0 0"}},
    {"RemoteRinging: the ring-back is played", kOutRinging, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallRemoteRinging, {}, {}, "DataTimeout,NoAnswer,Ticker", -1, -1, nullptr, {"ve frame 178 9"}},
    {"RemoteRinging: rejected", kOutRinging, [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); },
     kCallFinal, {"endresponse", "stats"}, {kAppend, kEnded, U, msgCallFailed, msgStopRingback}, "CleanupCall,Ticker",
     24, 2},
    {"RemoteRinging: the user hangs up before the answer", kOutRinging,
     [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); }, kCallLocalEnding, {"end 1 1"}, {U, msgStopRingback},
     "ResponseExpected,Ticker", 3, 4},
    {"RemoteRinging: answered", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtRemoteConnect); }, kCallConnected,
     {}, {msgConnected, U, msgStopRingback}, "DataTimeout,Duration,Ticker", -1, -1, nullptr, {"ve nc 1"}},
    {"RemoteRinging: no media", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {U, msgStopRingback}, "ResponseExpected,Ticker", 27, 4},
    {"RemoteRinging: the server connection fails", kOutRinging, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U, msgStopRingback}, "CleanupCall,Ticker", 4, 2},
    {"RemoteRinging: nobody answers", kOutRinging, [](CCallRig&, CCall& c) { Fire(c, evtNoAnswerTimeout); },
     kCallLocalEnding, {"end 1 3"}, {U, msgStopRingback}, "ResponseExpected,Ticker", 3, 4},
    {"RemoteRinging: any other event stops the ring-back", kOutRinging,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteHold, CallHold()); }, kCallRemoteRinging, {},
     {msgStopRingback}, "DataTimeout,NoAnswer,Ticker"},

    // ---- Connected ----
    {"Connected: ticker stops", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallConnected, {}, {}, "DataTimeout,Duration"},
    {"Connected: a microphone frame is sent", kOutConnected, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallConnected, {}, {}, "DataTimeout,Duration,Ticker", -1, -1, nullptr, {"media 0 0"}},
    {"Connected: a frame is played", kOutConnected, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallConnected, {}, {}, "DataTimeout,Duration,Ticker", -1, -1, nullptr, {"ve frame 178 9"}},
    {"Connected: the user hangs up", kOutConnected, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "ResponseExpected,Ticker", 1, 4, "", {"ve stop"}},
    {"Connected: no media", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {U}, "ResponseExpected,Ticker", 27, 4, "", {"ve stop"}},
    {"Connected: the other side hangs up", kOutConnected,
     [](CCallRig& r, CCall& c) {
       r.kernel.connectedCall = 7;
       // The same message without a cause gives cause 1 on a connected outbound call, but 24 while
       // that call is still being set up or is ringing.
       FireMessage(c, evtRemoteEnd, SessionEnd());
     },
     kCallFinal, {"endresponse", "stats"}, {kAppend, kEnded, U}, "CleanupCall,Ticker", 1, 2, "",
     {"ve stop", "local 1 183"}},
    {"Connected: a duration tick updates the view", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtDuration); },
     kCallConnected, {}, {U}, "DataTimeout,Duration,Ticker"},
    {"Connected: a duration tick after a logoff ends the call", kOutConnected,
     [](CCallRig& r, CCall& c) {
       // The logoff alone does nothing in this row; it is the next duration tick that ends the
       // call. This explains the two updates expected: one for the tick, one after the call has
       // ended with cause 22.
       r.kernel.loggedOn = false;
       Fire(c, evtDuration);
     },
     kCallFinal, {"stats"}, {U, kAppend, kEnded, U}, "CleanupCall,Ticker", 22, 4},
    {"Connected: the server connection fails", kOutConnected, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,Ticker", 4, 2, "", {"ve stop"}},
    {"Connected: the user holds", kOutConnected, [](CCallRig&, CCall& c) { c.Hold(true, false); }, kCallLocalHeld, {},
     {msgLocalHeld, U}, "DataTimeout,Duration,Ticker", -1, -1, nullptr, {"local 3 835", "ve sound 835 id0"}},
    {"Connected: an event it does not list is ignored", kOutConnected, [](CCallRig&, CCall& c) { Fire(c, evtRinging); },
     kCallConnected, {}, {}, "DataTimeout,Duration,Ticker"},

    // ---- LocalHeld ----
    {"LocalHeld: frames go on while the hold tone plays", kOutHeld, [](CCallRig&, CCall& c) { Frame(c, evtLocalData); },
     kCallLocalHeld, {}, {}, "DataTimeout,Duration,Ticker", -1, -1, nullptr, {"media 0 0"}},
    {"LocalHeld: after the hold tone the engine holds, once", kOutHeld,
     [](CCallRig& r, CCall& c) {
       // Lets the hold tone's time pass before the frames come. Until then microphone frames still
       // go out as media, as the row above expects; afterwards a frame makes the engine hold.
       r.clock.Advance(CCall::kHoldToneMs);
       Frame(c, evtLocalData);
       Frame(c, evtLocalData);
     },
     kCallLocalHeld, {}, {}, "DataTimeout,Duration,Ticker", -1, -1, nullptr, {"ve hold"}},
    {"LocalHeld: media keeps the call", kOutHeld, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallLocalHeld, {}, {}, "DataTimeout,Duration,Ticker"},
    {"LocalHeld: the user hangs up", kOutHeld, [](CCallRig&, CCall& c) { c.End("x", kEndNormal, 8000); },
     kCallLocalEnding, {"end 1 1"}, {U}, "ResponseExpected,Ticker", 1, 4, "", {"ve stop"}},
    {"LocalHeld: no media", kOutHeld, [](CCallRig&, CCall& c) { Fire(c, evtDataTimeout); }, kCallLocalEnding,
     {"end 1 27"}, {U}, "ResponseExpected,Ticker", 27, 4},
    {"LocalHeld: the other side hangs up", kOutHeld,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U}, "CleanupCall,Ticker", 1, 2, "", {"ve stop", "local 1 183"}},
    {"LocalHeld: a duration tick updates the view", kOutHeld, [](CCallRig&, CCall& c) { Fire(c, evtDuration); },
     kCallLocalHeld, {}, {U}, "DataTimeout,Duration,Ticker"},
    {"LocalHeld: the server connection fails", kOutHeld, [](CCallRig&, CCall& c) { c.ServerTimeout(); }, kCallFinal,
     {"stats"}, {kAppend, kEnded, U}, "CleanupCall,Ticker", 4, 2},
    {"LocalHeld: the user resumes", kOutHeld, [](CCallRig&, CCall& c) { c.Hold(false, false); }, kCallConnected, {},
     {msgConnected, U}, "DataTimeout,Duration,Ticker", -1, -1, nullptr,
     {"ve resume", "local 3 834", "ve sound 834 id0"}},

    // ---- LocalEnding ----
    {"LocalEnding: ticker stops", kOutEnding, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); },
     kCallLocalEnding, {}, {}, "ResponseExpected"},
    {"LocalEnding: the end is answered", kOutEnding,
     [](CCallRig&, CCall& c) { FireMessage(c, evtEndOk, SessionEndResponse()); }, kCallFinal, {"stats"},
     {kAppend, kEnded, U}, "CleanupCall,Ticker"},
    {"LocalEnding: the server connection fails", kOutEnding, [](CCallRig&, CCall& c) { c.ServerTimeout(); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,Ticker"},
    {"LocalEnding: the other side ends too", kOutEnding,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); }, kCallFinal, {"endresponse", "stats"},
     {kAppend, kEnded, U}, "CleanupCall,Ticker", 1, 4},
    {"LocalEnding: no answer to the end", kOutEnding, [](CCallRig&, CCall& c) { Fire(c, evtResponseTimeout); },
     kCallFinal, {"stats"}, {kAppend, kEnded, U}, "CleanupCall,ResponseExpected,Ticker"},
    {"LocalEnding: media is ignored", kOutEnding, [](CCallRig&, CCall& c) { Frame(c, evtRemoteData); },
     kCallLocalEnding, {}, {}, "ResponseExpected,Ticker"},
    {"LocalEnding: a second hang-up is ignored", kOutEnding, [](CCallRig&, CCall& c) { c.End("x", 1, 8000); },
     kCallLocalEnding, {}, {}, "ResponseExpected,Ticker"},

    // ---- Final ----
    {"Final: ticker stops", kOutFinal, [](CCallRig&, CCall& c) { Fire(c, evtStartSilenceTicker); }, kCallFinal, {}, {},
     "CleanupCall"},
    {"Final: cleanup", kOutFinal, [](CCallRig&, CCall& c) { Fire(c, evtCleanup); }, kCallNull, {}, {U, msgCleanup},
     ""},
    {"Final: a hang-up cleans up at once", kOutFinal, [](CCallRig&, CCall& c) { c.End("x", 1, 8000); }, kCallNull, {},
     {U, msgCleanup}, ""},
    {"Final: the voice engine stopped", kOutFinal, [](CCallRig&, CCall& c) { Fire(c, evtVoiceEngineStopped); },
     kCallFinal, {}, {}, "CleanupCall,Ticker"},
    {"Final: the other side's end is ignored", kOutFinal,
     [](CCallRig&, CCall& c) { FireMessage(c, evtRemoteEnd, SessionEnd()); }, kCallFinal, {}, {},
     "CleanupCall,Ticker"},
};

// Uses only EXPECT checks, so a failing row is reported in full and the remaining rows still run.
TEST(CallStateMachinePstnTest, EveryRow) {
  for (const Row& row : kRows) {
    // Puts the row's name into any failure message of this pass; without it the shared check lines
    // below would not tell which row failed.
    SCOPED_TRACE(row.name);
    // A new rig for each row, so switches such as slotFree or loggedOn that one row turns off are
    // back at their defaults for the next.
    CCallRig rig;
    CCall& call = Reach(rig, row.start);
    row.fire(rig, call);
    // Compares the names of the states so that a failure shows readable text instead of two
    // numbers.
    EXPECT_STREQ(CallStateToString(row.next), CallStateToString(call.GetState()));
    EXPECT_EQ(row.sent, rig.TakeSent());
    // Both lists of codes are turned into names for the same reason; order and length are kept, so
    // the comparison is still exact.
    std::vector<std::string> ui, wanted;
    for (uint32_t code : rig.TakeUiCodes(true)) ui.push_back(CallUIMessageToString(code));
    for (uint32_t code : row.ui) wanted.push_back(CallUIMessageToString(code));
    EXPECT_EQ(wanted, ui);
    EXPECT_EQ(row.timers, RunningTimers(call));
    // The guard is needed before the cast, since -1 would otherwise become the largest uint32_t
    // and be compared as a real cause.
    if (row.cause >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(row.cause), call.GetEndCause());
    }
    if (row.location >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(row.location), call.GetEndLocation());
    }
    if (row.endText != nullptr) {
      EXPECT_EQ(row.endText, call.GetEndText());
    }
    // Kept in a variable because it is needed twice, for the check and for the failure text.
    const Log media = rig.TakeMedia();
    // InOrder only says yes or no, so the whole recorded log is printed on failure to show which
    // line was absent or out of order.
    EXPECT_TRUE(InOrder(media, row.media)) << ::testing::PrintToString(media);
  }
}

}  // namespace
}  // namespace Zorv::Calls
