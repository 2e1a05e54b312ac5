// The other side's messages to a call: the event each type raises, what
// the answer to a call start leaves in the call, and the types a call
// ignores.
#include <gtest/gtest.h>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;
using M = CVoipSignalingMessageV2;

// Puts a telephone call on a rig, feeds it messages through MessageFromOtherParty and checks the
// state, end cause, window posts and problem reports that follow. Outbound is the common start: it
// dials, names the call and, if asked, takes it on to accepted (1) or connected (2). It clears the
// rig last, so the lists compared later hold only what the message under test caused. The returned
// call belongs to the rig and must not be used after it. The tables build a new rig for each row,
// so no row sees another's state.
CCall& Outbound(CCallRig& rig, uint32_t acceptedUpTo = 0) {
  CCall& call = rig.NewCall();
  EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
  call.SetName("+31201234567");
  // The steps add up: 2 sends the accepting answer and then CallConnected, while 0 leaves the call
  // in kCallLocalStarting.
  if (acceptedUpTo >= 1) call.MessageFromOtherParty(StartResponse(1));
  if (acceptedUpTo >= 2) call.MessageFromOtherParty(CallConnected());
  rig.Clear();
  return call;
}

// A row gives the state to start from and the state expected afterwards. Where the two are equal,
// as for CallResume on a connected call, the row shows that the message does not move the call.
// Types 309, 310 and 999 reach the default branch of MessageFromOtherParty, which returns before
// it raises an event.
TEST(CallMessagesTest, EachTypeRaisesItsEvent) {
  struct Case {
    const char* name;
    uint32_t connectedFirst;  // 0 dialling, 1 accepted, 2 connected
    CVoipSignalingMessageV2 message;
    uint32_t next;
  };
  const Case cases[] = {
      {"CallRinging", 1, CallRinging(), kCallRemoteRinging},
      {"CallConnected", 1, CallConnected(), kCallConnected},
      {"SessionEnd", 2, SessionEnd(), kCallFinal},
      {"SessionMediaInfo", 1, SessionMediaInfo(GatewayMedia(7000)), kCallRemoteAccepted},
      {"CallHold: a telephone call is never held by its far side", 2, CallHold(), kCallConnected},
      {"CallResume", 2, CallResume(), kCallConnected},
      {"CallForwardResponse is ignored", 1, Message(309), kCallRemoteAccepted},
      {"Data is ignored", 1, Message(310), kCallRemoteAccepted},
      {"an unknown type is ignored", 1, Message(999), kCallRemoteAccepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = Outbound(rig, c.connectedFirst);
    call.MessageFromOtherParty(c.message);
    // Compared as text, so that a failure prints the names of the states instead of two numbers.
    EXPECT_STREQ(CallStateToString(c.next), CallStateToString(call.GetState()));
  }
  // SessionEndResponse answers a hang-up from this side, so it needs a call that has been ended
  // first and does not fit the table.
  CCallRig rig;
  CCall& call = Outbound(rig, 2);
  call.End("x", kEndNormal, 8000);
  call.MessageFromOtherParty(SessionEndResponse());
  EXPECT_EQ(kCallFinal, call.GetState());
}

// Results 3 and 7 arrive without an end cause and still end with one, because
// MessageFromOtherParty writes it into its copy. Result 5 has no case of its own and ends the call
// with the cause from the message, here 9, or with kEndRejected when there is none.
TEST(CallMessagesTest, ResultsOfTheAnswerToAStart) {
  struct Case {
    const char* name;
    uint16_t result;
    uint32_t endCause;  // 0: no end-cause element
    uint32_t next;
    uint32_t cause;
    uint32_t location;
    const char* text;
    // The codes in the order they were posted. The whole list is compared, so an extra, missing or
    // reordered post fails the row.
    std::vector<uint32_t> ui;
  };
  const Case cases[] = {
      {"accepted", 1, 0, kCallRemoteAccepted, 0, 0, "", {msgUpdateCall, msgUpdateBanner}},
      {"not found", 3, 0, kCallFinal, kEndOtherPartyNotFound, kEndAtFarSide, "",
       {msgOtherPartyNotFound, msgAppendToHistory, msgCallEnded, msgUpdateCall, msgCallFailed}},
      {"not logged on", 7, 0, kCallFinal, kEndOtherPartyNotLoggedOn, kEndAtFarSide, "",
       {msgAppendToHistory, msgCallEnded, msgUpdateCall, msgCallFailed}},
      {"forwarded: a telephone call takes no forward", 31, 0, kCallLocalStarting, 0, 0, "", {}},
      {"refused with a cause", 5, 9, kCallFinal, 9, kEndAtFarSide, "no such number",
       {msgAppendToHistory, msgCallEnded, msgUpdateCall, msgCallFailed}},
      {"refused without a cause", 5, 0, kCallFinal, kEndRejected, kEndAtFarSide, "",
       {msgAppendToHistory, msgCallEnded, msgUpdateCall, msgCallFailed}},
      {"no result at all", 0, 0, kCallFinal, kEndRejected, kEndAtFarSide, "",
       {msgAppendToHistory, msgCallEnded, msgUpdateCall, msgCallFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = Outbound(rig);
    auto answer = StartResponse(c.result);
    // The element must be marked present as well as filled in: the call looks at the mark before
    // it reads the value.
    if (c.endCause != 0) {
      answer.SetPresent(M::ieEndCauseV1);
      answer.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(c.endCause);
      answer.m_tEndCauseV1.sCause = "no such number";
    }
    call.MessageFromOtherParty(answer);
    EXPECT_STREQ(CallStateToString(c.next), CallStateToString(call.GetState()));
    EXPECT_EQ(c.cause, call.GetEndCause());
    EXPECT_EQ(c.location, call.GetEndLocation());
    EXPECT_EQ(c.text, call.GetEndText());
    const auto posts = rig.ui.Take();
    std::vector<uint32_t> codes;
    for (const auto& post : posts) codes.push_back(post.wParam);
    EXPECT_EQ(c.ui, codes);
    if (c.result == 3) {
      const std::string* name = PayloadValue<std::string>(posts[0].payload.get());
      ASSERT_NE(nullptr, name);
      EXPECT_EQ("+31201234567", *name);  // the window names who was not found
    }
  }
}

// Each optional element is marked and filled, then read back through the call's getters. An
// element without its mark would leave the call as it was.
TEST(CallMessagesTest, TheAnswerLeavesItsInformationInTheCall) {
  CCallRig rig;
  CCall& call = Outbound(rig);
  auto answer = StartResponse(1);
  answer.m_tMediaInfoV2.eInternetConnectionType = LegacyEnums::natPortRestrictedCone;
  answer.SetPresent(M::ieChargeInfoV2);
  // Tariffs count millionths of the currency unit: 20000 reads as 0.02 and the 90000 below as
  // 0.09.
  answer.m_tChargeInfoV2.iTariff = 20000;
  answer.SetPresent(M::ieAlternativeChargeInfoV2);
  answer.m_tAlternativeChargeInfoV2.sProductName = "Fixed line";
  answer.m_tAlternativeChargeInfoV2.iTariff = 90000;
  answer.SetPresent(M::ieFairUsePolicyExceededV1);
  answer.SetPresent(M::ieClientIdentifierV1);
  answer.m_tClientIdentifierV1 = {11, 12};
  answer.SetPresent(M::ieProcessVersionV1);
  // The version is kept only for process 1. The cast takes the field's own type, whatever that is.
  answer.m_tProcessVersionV1.process = static_cast<decltype(answer.m_tProcessVersionV1.process)>(1);
  answer.m_tProcessVersionV1.major = 4;
  answer.m_tProcessVersionV1.minor = 2;
  answer.m_tProcessVersionV1.build = 981;
  call.MessageFromOtherParty(answer);
  EXPECT_EQ(3u, call.GetOtherPartyConnectionType());
  std::string text;
  ASSERT_TRUE(call.GetTariff(text));
  EXPECT_EQ("0.02 / Minute (fair use policy exceeded)", text);
  ASSERT_TRUE(call.GetAlternativeTariff(text));
  EXPECT_EQ("Fixed line would have charged 0.09 / Minute", text);
  EXPECT_EQ(11u, call.GetOtherPartyClientIdentifier().uiConnectionServerId);
  EXPECT_EQ(12u, call.GetOtherPartyClientIdentifier().uiSessionId);
  uint32_t major = 0, minor = 0, build = 0;
  ASSERT_TRUE(call.GetCallerClientVersion(major, minor, build));
  EXPECT_EQ(981u, build);
  EXPECT_EQ((Log{}), rig.kernel.reports);  // the gateway's answer is no peer's
}

// The error code is kept only when the source is a SIP client and the result is 30. That result
// has no case in the switch, so the call then ends by way of evtRemoteEnd.
TEST(CallMessagesTest, ASipClientsErrorIsKeptForTheEndText) {
  CCallRig rig;
  CCall& call = Outbound(rig);
  auto answer = StartResponse(30);
  answer.m_tResultV1.errorcode = 486;
  answer.SetPresent(M::ieSourceV3);
  answer.m_tSourceV3.eType = LegacyEnums::ptSipClient;
  call.MessageFromOtherParty(answer);
  EXPECT_EQ(486, call.GetSipEndCause());
  EXPECT_EQ(kPartySipClient, call.GetOtherPartyType());
  EXPECT_EQ(kEndRejected, call.GetEndCause());  // a telephone call's refusal default
}

// The report needs a message marked P2PMessage, a source that is not a SIP client, and none of the
// forward, start-forward and SAR elements. The second half sends the same answer with just the SAR
// element added, and the report stays away.
TEST(CallMessagesTest, APeersAnswerWithoutItsFeaturesIsReported) {
  CCallRig rig;
  CCall& call = Outbound(rig);
  auto answer = StartResponse(1);
  answer.m_tHeader.P2PMessage = true;
  call.MessageFromOtherParty(answer);
  EXPECT_EQ((Log{"Non sar request to a sar-only client|Outbound\r\nOther party: +31201234567"}), rig.kernel.reports);
  EXPECT_EQ(kCallRemoteAccepted, call.GetState());  // handled all the same
  // A rig of its own, so that the report of the first half cannot show up in the second list.
  CCallRig second;
  CCall& withFeature = Outbound(second);
  answer.SetPresent(M::ieSAREnabledV1);
  withFeature.MessageFromOtherParty(answer);
  EXPECT_EQ((Log{}), second.kernel.reports);
}

}  // namespace
}  // namespace Zorv::Calls
