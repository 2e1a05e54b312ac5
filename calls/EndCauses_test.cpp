/*
 * Checks the texts a user reads about a call: why it ended, its state, duration, start time and
 * tariff. The first tests hand plain values to EndCauseText and CallTypeToString and compare the
 * results with tables of expected wording. The later ones take a CCall from a CCallRig, drive it
 * with start, response and connect messages, and read its texts on the way. The rig supplies a
 * clock that the tests set by hand and a record of what was posted to the window, so durations,
 * dates and window codes come out exact. The order of the messages matters, because several texts
 * exist only in certain states of the call.
 */
#include "calls/EndCauses.h"

#include <gtest/gtest.h>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "engine/brand/LabelInfo.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

// Every cause with its own text, at the far side (2 and 5), this client (4)
// and no location (0, or any other value).
struct TextCase {
  uint32_t cause;
  const char* otherSide;
  const char* client;
  const char* none;
};

// Causes 0 and 33 expect the same three texts, the general wording for an unknown error. A cause
// belongs in this table only if its text changes with the location; the tables further down hold
// those that follow the direction or have one wording.
const TextCase kByLocation[] = {
    {1, "The other party ended the call", "You ended the call", "The call was ended"},
    {4, "Sorry, a remote network problem ended this call", "Sorry, a local network problem ended this call",
     "Sorry, a network problem ended this call"},
    {21, "The call failed due to sound device problems at the other party",
     "The call failed due to sound device problems on this computer", "The call failed due to sound device problems"},
    {22, "The other party logged off", "The call was ended because you logged off",
     "The call was ended due to a logoff"},
    {23, "The other party ended the client", "The call was ended because you exited the client",
     "The call was ended because the client was exited"},
    {25, "The other party experienced a system error", "The call was ended due to a system error",
     "A system error ended this call"},
    {26, "The other party experienced a cryptographic error", "The call was ended due to a cryptographic error",
     "A cryptographic error ended this call"},
    {27, "Sorry, the other party was unable to receive data", "Sorry, no data received from the other party",
     "Sorry, no media data received"},
    {31, "This forwarded call was answered on another line", "The call was answered on another line. (local)",
     "The call was answered on another line."},
    {0, "The other party ended the call due to an unknown error", "Due to an unknown error this client ended the call",
     "Due to an unknown error the call was ended"},
    {33, "The other party ended the call due to an unknown error", "Due to an unknown error this client ended the call",
     "Due to an unknown error the call was ended"},
};

TEST(EndCausesTest, TextsThatDependOnTheLocation) {
  for (const TextCase& c : kByLocation) {
    // The assertions below stand on the same lines for every row, so the trace is what tells which
    // cause failed.
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(c.otherSide, EndCauseText({c.cause, kEndAtFarSide}));
    EXPECT_EQ(c.otherSide, EndCauseText({c.cause, kEndAtOtherUser}));
    EXPECT_EQ(c.client, EndCauseText({c.cause, kEndAtClient}));
    EXPECT_EQ(c.none, EndCauseText({c.cause, kEndAtNone}));
    EXPECT_EQ(c.none, EndCauseText({c.cause, 3}));  // an unknown location counts as none
  }
}

// For these causes the direction of the call picks the text and the location must have no
// influence. Cause 2 inbound reads "You were busy with another call" whether the location is 0, 2,
// 4 or 5.
TEST(EndCausesTest, TextsThatDependOnTheDirection) {
  struct Case {
    uint32_t cause;
    const char* inbound;
    const char* outbound;
  };
  const Case cases[] = {
      {2, "You were busy with another call", "The other party was busy"},
      {3, "You missed this call", "The other party did not answer your call"},
      {24, "You rejected the call", "The other party rejected the call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    for (uint32_t location : {0u, 2u, 4u, 5u}) {
      EXPECT_EQ(c.inbound, EndCauseText({c.cause, location, kCallInbound}));
      EXPECT_EQ(c.outbound, EndCauseText({c.cause, location, kCallOutbound}));
      // A direction of 0 gets the outbound wording, so a caller that doesn't know the direction
      // still gets a text.
      EXPECT_EQ(c.outbound, EndCauseText({c.cause, location, 0}));
    }
  }
}

TEST(EndCausesTest, TextsOfOneWordingForEveryLocation) {
  struct Case {
    uint32_t cause;
    // A std::string and not a const char*, because the text of cause 5 is put together at run time
    // around GetWwwBaseUrl().
    std::string text;
  };
  // Several causes share a wording on purpose: 7, 19 and 20 the time limit, 8, 16, 17 and 18 the
  // refusal, 10, 12 and 15 the network problem. Cause 10 keeps its neutral text at every location,
  // while cause 4 in the first table says whether the problem was local or remote.
  const Case cases[] = {
      {5, "Sorry, you do not have enough credit to complete this call. <a href=\"" + GetWwwBaseUrl() +
              "\">Go to your accountpage to buy credit!</a>"},
      {6, "Sorry, this destination is not free. Please buy credit and call again"},
      {7, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"},
      {19, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"},
      {20, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"},
      {8, "Sorry, you are not allowed to make this call"},
      {16, "Sorry, you are not allowed to make this call"},
      {17, "Sorry, you are not allowed to make this call"},
      {18, "Sorry, you are not allowed to make this call"},
      {9, "The number you dialed is invalid"},
      {10, "Sorry, a network problem ended this call"},
      {12, "Sorry, a network problem ended this call"},
      {15, "Sorry, a network problem ended this call"},
      {11, "There is a problem with your account, please go to your account page."},
      {28, "The person you want to call is not logged on"},
      {29, "The person you want to call does not exist"},
      {30, "The maximum free calls has been reached"},
      {34, "You have exceeded the fair use policy"},
      {35, "This phone number cannot be called. (35)"},
      {38, "The maximum recording time was reached"},
      {47, "Sorry, your voip provider is out of credits. Contact your voip provider to solve this problem."},
      {77, "Unsupported media type. No codec found that is supported by the client."},
      {85, "The call has been answered at another place."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    for (uint32_t location : {0u, 2u, 4u, 5u}) EXPECT_EQ(c.text, EndCauseText({c.cause, location}));
  }
}

// Location 2 gets the neutral text here, unlike in the first table, where 2 and 5 read alike.
// Cause 1 at location 2 gives "The other party ended the call", but cause 32 at location 2 gives
// the same text as location 0.
TEST(EndCausesTest, ComputerToComputerTextsCountTheGatewayAsNoLocation) {
  EXPECT_EQ("Sorry, the other party is not able to receive computer-to-computer calls", EndCauseText({32, 5}));
  EXPECT_EQ("Sorry, you are not able to make computer-to-computer calls", EndCauseText({32, 4}));
  EXPECT_EQ("Sorry, computer-to-computer calls are impossible", EndCauseText({32, 2}));
  EXPECT_EQ("Sorry, computer-to-computer calls are impossible", EndCauseText({32, 0}));
}

// The SIP number appears only when three things hold: the cause has no text of its own, the party
// is a SIP client and there is a SIP code. Each line after the first breaks one of them: -1 stands
// for no code, kPartyClient is not a SIP client, and cause 1 keeps its own text despite the 486.
TEST(EndCausesTest, SipErrorOfASipClientWhenNoOtherTextApplies) {
  EXPECT_EQ("The other party ended the call with SIP error 486", EndCauseText({0, 5, 2, kPartySipClient, 486}));
  EXPECT_EQ("The other party ended the call due to an unknown error", EndCauseText({0, 5, 2, kPartySipClient, -1}));
  EXPECT_EQ("The other party ended the call due to an unknown error", EndCauseText({0, 5, 2, kPartyClient, 486}));
  EXPECT_EQ("The other party ended the call", EndCauseText({1, 5, 2, kPartySipClient, 486}));
}

TEST(EndCausesTest, CallTypeNames) {
  // Types 10 and 11 share one name. Type 66 lies just past the highest named type here, and 32 and
  // 43 lie between named ones, so the fallback is checked inside the range as well as at its ends.
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "PSTNIn"},  {2, "PSTNOut"},        {3, "P2PIn"},   {4, "P2POut"},  {10, "Click2Call"},
      {11, "Click2Call"}, {31, "PSTNOutPlugin"}, {34, "PhoneNrVerificationByNarrator"}, {65, "OnNet"},
      {0, "Unknown"}, {32, "Unknown"},       {43, "Unknown"}, {66, "Unknown"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  for (const auto& [type, name] : cases) EXPECT_STREQ(name, CallTypeToString(type)) << type;
}

// ---- The call's own texts ----

TEST(CallTextsTest, EndCausesThatTellTheWindow) {
  struct Case {
    uint32_t cause;
    bool connectedOnce;
    // The codes in the order they must be posted; empty when the cause posts nothing, as for cause
    // 1.
    std::vector<uint32_t> codes;
    // What GetEndText returns afterwards. It is empty for causes 19, 20 and 30 although the call
    // was given a text; for 19 and 20 that text travels to the window as the payload instead.
    const char* storedText;
    const char* payload;  // the heap text posted with the first code, or nullptr
  };
  const Case cases[] = {
      {5, false, {msgBalanceTooLow, msgNoCreditsToStartCall}, "given", nullptr},
      {6, true, {msgDestinationNotFree, msgNoCreditsToCompleteCall}, "given", nullptr},
      {19, false, {msgFreeTimeLimitReached, msgNoCreditsToStartCall}, "", "given"},
      {20, true, {msgTestTimeLimitReached, msgNoCreditsToCompleteCall}, "", "given"},
      {29, false, {msgOtherPartyNotFound}, "given", "+31201234567"},
      {30, false, {msgMaxFreeTrialCallsReached}, "", nullptr},
      {1, false, {}, "given", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    CCallRig rig;
    CCall& call = rig.NewCall();
    call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false);
    // Name and number are equal, so the payload expected for cause 29 does not tell which of the
    // two was sent.
    call.SetName("+31201234567");
    // Having been connected once decides the second code of the credit causes:
    // msgNoCreditsToCompleteCall after a connection, msgNoCreditsToStartCall without one.
    if (c.connectedOnce) {
      call.MessageFromOtherParty(StartResponse(1));
      call.MessageFromOtherParty(CallConnected());
    }
    // Drops what starting and connecting left behind, so that the posts taken below come from
    // SetEndCause alone.
    rig.Clear();
    call.SetEndCause(c.cause, kEndAtFarSide, "given");
    const auto posts = rig.ui.Take();
    std::vector<uint32_t> codes;
    for (const auto& post : posts) codes.push_back(post.wParam);
    EXPECT_EQ(c.codes, codes);
    EXPECT_EQ(c.storedText, call.GetEndText());
    if (c.payload != nullptr) {
      // ASSERT leaves the test at once, so posts[0] is not read when nothing was posted.
      ASSERT_FALSE(posts.empty());
      const std::string* text = Engine::PayloadValue<std::string>(posts[0].payload.get());
      ASSERT_NE(nullptr, text);
      EXPECT_EQ(c.payload, *text);
    }
    call.End("x", 1, 8000);
  }
}

// Follows one outbound call through its whole life. Each step relies on the state the step before
// it left, so the lines can't be reordered.
TEST(CallTextsTest, StateTexts) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  EXPECT_EQ("", call.GetStateText());
  call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
  EXPECT_EQ("Connecting...", call.GetStateText());
  call.MessageFromOtherParty(StartResponse(1));
  EXPECT_EQ("Dialing...", call.GetStateText());
  call.MessageFromOtherParty(CallRinging());
  EXPECT_EQ("Ringing...", call.GetStateText());
  call.MessageFromOtherParty(CallConnected());
  EXPECT_EQ("Connected", call.GetStateText());
  call.Hold(true, false);
  EXPECT_EQ("On hold", call.GetStateText());
  // Ending the call locally is only half of it: the text stays at "Disconnecting..." until the
  // other side's SessionEndResponse arrives.
  call.End("x", kEndNormal, 8000);
  EXPECT_EQ("Disconnecting...", call.GetStateText());
  call.MessageFromOtherParty(SessionEndResponse());
  // The words in brackets are the end cause's text for this client, the same as in the client
  // column of cause 1.
  EXPECT_EQ("Call ended (You ended the call)", call.GetStateText());

  CCall& inbound = rig.NewCall();
  const IEMediaInfoV2 media = GatewayMedia(5000);
  inbound.StartInboundPSTN(SessionStart(&media), nullptr, 0);
  // The temporary vector lives until the end of this statement, so its buffer is valid for the
  // length of the call to RemoteData and no longer.
  inbound.RemoteData(std::vector<uint8_t>(178).data(), 178, 1);
  EXPECT_EQ("Incoming call...", inbound.GetStateText());
  inbound.End("x", kEndNormal, 8000);
}

TEST(CallTextsTest, DurationTextWhileConnectedAndAfterwards) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  // A marker value: it shows that GetDurationText leaves the caller's string alone when it returns
  // false.
  std::string text = "unchanged";
  call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallConnected());
  // No time has passed since the connection, and a duration of zero seconds yields no text.
  EXPECT_FALSE(call.GetDurationText(text));
  EXPECT_EQ("unchanged", text);
  // No media arrives during the long jump of the clock, so the data timeout must not end the call
  // meanwhile.
  call.SetDataTimeoutOff(true);
  // 3725000 ms are 3725 s: 1 hour (3600), 2 minutes (120) and 5 seconds, hence "01:02:05".
  rig.Advance(3725000);
  ASSERT_TRUE(call.GetDurationText(text));
  EXPECT_EQ("01:02:05", text);
  EXPECT_EQ(0u, call.GetDuration());  // the query stores nothing
  call.End("x", kEndNormal, 8000);
  ASSERT_TRUE(call.GetDurationText(text));
  EXPECT_EQ("01:02:05", text);

  CCall& brief = rig.NewCall();
  brief.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
  brief.MessageFromOtherParty(StartResponse(1));
  brief.MessageFromOtherParty(CallConnected());
  // One millisecond short of a second: the duration is cut down to whole seconds, gives 0, and so
  // there is no text even after a finished connection.
  rig.clock.Advance(999);
  brief.MessageFromOtherParty(SessionEnd());
  text = "unchanged";
  EXPECT_FALSE(brief.GetDurationText(text));
  EXPECT_EQ(0u, brief.GetDuration());
}

TEST(CallTextsTest, TimeTextNamesTodayYesterdayOrTheWeekday) {
  // The fake clock's local time is UTC; 2023-11-14 22:13:20 is a Tuesday.
  struct Case {
    int64_t startOffset;  // seconds before now
    const char* text;
  };
  const Case cases[] = {
      {0, "Today, 14-11-2023 22:13:20"},
      {86400, "Yesterday, 13-11-2023 22:13:20"},
      {2 * 86400, "Sunday, 12-11-2023 22:13:20"},
  };
  for (const Case& c : cases) {
    CCallRig rig;
    // The clock's present time is this base plus 1000 s. For the second row that makes 1700000000
    // - 86400, exactly one day before the moment at which the text is read.
    rig.clock.SetUnixTimeAtZero(1'700'000'000 - 1000 - c.startOffset);  // the clock starts at 1000 s
    CCall& call = rig.NewCall();
    // Moves the present to 1700000000 after the call was made. The call keeps the start time it
    // took at its creation, so only the distance between the two grows.
    rig.clock.SetUnixTimeAtZero(1'700'000'000 - 1000);
    EXPECT_EQ(c.text, call.GetTimeText(false));
    EXPECT_EQ("22:13:20", call.GetTimeText(true));
  }
}

// The start lies 86400 s back, just like the "Yesterday" row of the test before, but in another
// month. The weekday is the expected text there.
TEST(CallTextsTest, TimeTextOfTheLastDayOfThePreviousMonthIsItsWeekday) {
  CCallRig rig;
  // Start 2023-10-31 12:00:00 (a Tuesday); now 2023-11-01 12:00:00.
  rig.clock.SetUnixTimeAtZero(1698753600 - 1000);
  CCall& call = rig.NewCall();
  rig.clock.SetUnixTimeAtZero(1698840000 - 1000);
  EXPECT_EQ("Tuesday, 31-10-2023 12:00:00", call.GetTimeText(false));
}

TEST(CallTextsTest, TariffTexts) {
  struct Case {
    const char* name;
    // Amounts count millionths of the currency unit: 20000 is 0.02 and 150000 is 0.15.
    int64_t setup, tariff;
    bool freeCall, fairUse;
    const char* text;
  };
  // A text shows at least two decimals and more only when needed, so 12345 becomes 0.012345. The
  // free-call row has a tariff of 20000, which shows that the flag wins over the amount.
  const Case cases[] = {
      {"tariff only", 0, 20000, false, false, "0.02 / Minute"},
      {"set-up only", 150000, 0, false, false, "0.15 per call"},
      {"both", 100000, 20000, false, false, "0.02 / Minute (connection fee: 0.10)"},
      {"both zero", 0, 0, false, false, "This call is FREE!"},
      {"free call", 0, 20000, true, false, "This call is FREE!"},
      {"fair use", 0, 20000, false, true, "0.02 / Minute (fair use policy exceeded)"},
      {"a fraction of a cent", 0, 12345, false, false, "0.012345 / Minute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = rig.NewCall();
    call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
    IEChargeInfoV2 charge;
    charge.iSetupCharge = c.setup;
    charge.iTariff = c.tariff;
    call.SetChargeInfo(charge);
    call.SetFreeCall(c.freeCall);
    call.SetFairUseExceeded(c.fairUse);
    std::string text;
    EXPECT_FALSE(call.GetTariff(text));  // not in LocalStarting
    call.MessageFromOtherParty(StartResponse(1));
    call.MessageFromOtherParty(CallConnected());
    ASSERT_TRUE(call.GetTariff(text));
    EXPECT_EQ(c.text, text);
    call.End("x", 1, 8000);
  }
}

TEST(CallTextsTest, TariffWithoutChargeInformation) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  std::string text;
  call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
  EXPECT_FALSE(call.GetTariff(text));
  EXPECT_EQ("", text);
  call.End("x", 1, 8000);
  // Made without the rig and filled from text by Load, so GetTariff must work on a record that
  // never went through the call states.
  CCall record;  // a history record of a call between users
  // Type 4 is the one that CallTypeToString names "P2POut". The record has no charge information,
  // yet counts as free, where the outbound call above gives no tariff.
  TextLines::CLineReader reader("NUMBER=\nNAME=anna\nCALLTYPEV2=4\n----------\n");
  ASSERT_TRUE(record.Load(reader, {}));
  record.SetFairUseExceeded(true);
  ASSERT_TRUE(record.GetTariff(text));
  EXPECT_EQ("This call is FREE! (fair use policy exceeded)", text);
}

TEST(CallTextsTest, AlternativeTariff) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  std::string text;
  EXPECT_FALSE(call.GetAlternativeTariff(text));
  IEAlternativeChargeInfoV2 other;
  other.sProductName = "Fixed line";
  call.SetAlternativeChargeInfo(other);
  EXPECT_FALSE(call.GetAlternativeTariff(text));  // both amounts 0
  // With only a set-up amount the connection fee stands without brackets; once a tariff joins it
  // below, the fee moves into brackets behind it.
  other.iSetupCharge = 100000;
  call.SetAlternativeChargeInfo(other);
  ASSERT_TRUE(call.GetAlternativeTariff(text));
  EXPECT_EQ("Fixed line would have charged connection fee: 0.10", text);
  other.iTariff = 50000;
  call.SetAlternativeChargeInfo(other);
  ASSERT_TRUE(call.GetAlternativeTariff(text));
  EXPECT_EQ("Fixed line would have charged 0.05 / Minute (connection fee: 0.10)", text);
}

// One million units make 1.00. Trailing zeros are cut down to two decimals: 1500000 gives 1.50 and
// not 1.500000, while a single unit keeps all six.
TEST(CallTextsTest, PlainCreditAmounts) {
  EXPECT_EQ("1.50", FormatPlainCreditAmount(1500000));
  EXPECT_EQ("-2.50", FormatPlainCreditAmount(-2500000));
  EXPECT_EQ("0.000001", FormatPlainCreditAmount(1));
  EXPECT_EQ("0.00", FormatPlainCreditAmount(0));
}

}  // namespace
}  // namespace Zorv::Calls
