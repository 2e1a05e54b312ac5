// The direct-call pane, the dial pad and the account-page holder on the
// engine with its fakes (logged on): caller ids from the own profile, the
// own number kept per user, the price request and its answer's texts, the
// access-number note, Call through Dial1; the dial pad's keys; end reasons
// to account-page actions.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "app/SettingsCalvanet.h"
#include "app/TextFormats.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/AccountPage.h"
#include "ui/views/model/DialPadModel.h"
#include "ui/views/model/DirectCallModel.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsTestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
using Testing::Logged;

// SetUp registers this id on the bus and gives the same one to the pane, so both calls must keep
// using one constant.
constexpr Engine::WindowId kPaneWindow = 31;

// A charge-information answer.
M ChargeAnswer(int64_t setupA, int64_t tariffA, int64_t setupB, int64_t tariffB, int reason = 0, int result = 1) {
  // Each part is filled first and then marked present, since filling a struct doesn't mark it. The
  // defaults build an accepted answer: result 1 and no reason.
  M answer;
  answer.m_tHeader.messagetype = M::mtChargeInfoResponse;
  answer.m_tResultV1.result = static_cast<uint16_t>(result);
  answer.SetPresent(M::ieResultV1);
  answer.m_tClickToCallChargeInfoV1.iASideSetupCharge = setupA;
  answer.m_tClickToCallChargeInfoV1.iASideTariff = tariffA;
  answer.m_tClickToCallChargeInfoV1.iBSideSetupCharge = setupB;
  answer.m_tClickToCallChargeInfoV1.iBSideTariff = tariffB;
  answer.SetPresent(M::ieClickToCallChargeInfoV1);
  // Reason 0 leaves the extended part out altogether, so every case without a reason also covers
  // an answer that lacks that part.
  if (reason != 0) {
    answer.m_tExtendedChargeInfoV1.eReason = static_cast<uint32_t>(reason);
    answer.SetPresent(M::ieExtendedChargeInfoV1);
  }
  return answer;
}

// Members are built in the order of declaration and destroyed in reverse. The log must therefore
// come before the host and window that are given it, and the pane must stay last because its
// constructor takes nearly all the others.
class DirectCallPane : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on a half-built engine.
    ASSERT_TRUE(engine.Init());
    // This sets the kernel's own state only. The pane still has to be told, which is why the tests
    // call OnConnectionState(LOGGED_ON) themselves.
    engine.kernel.SetStateForTest(Engine::LOGGED_ON);
    engine.kernel.SetSessionId(77);
    engine.bus.AddWindow(kPaneWindow);
    std::string password = "s3cret";
    // The user name decides the profile section: "anna" here is the "anna" in the section that
    // StoredOwnNumber reads.
    credentials.SetCredentials("anna", password, false);
    // The two lists run in parallel by index. Entries 0 and 3 are verified, entry 1 is a number
    // without verification, and 2 and 4 are empty slots, so a refresh has to skip both kinds.
    host.own.numbers = {"+31201234567", "+4930123456", "", "+31612345678", ""};
    host.own.verified = {true, false, false, true, false};
    pane.SetWindowId(kPaneWindow);
    pane.Init();
  }
  const SDirectCallState& S() { return pane.State(); }
  std::string StoredOwnNumber() { return values.GetProfileString("Click2Call\\anna", "Cli", "<none>"); }
  // Counts every message the fake network recorded, whatever its kind, so tests compare it with an
  // earlier count and not with a fixed number.
  size_t Sent() { return engine.p2p.messages.size(); }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CLoginCredentials credentials;
  App::CSettingsCalvanet settings;
  App::CProfileValues values;
  Testing::ViewLog log;
  Testing::CFakeViewsHost host{log};
  Testing::CFakeDirectCallWindow window{log};
  CDirectCallModel pane{window, host, engine.kernel, credentials, settings, &values};
};

TEST_F(DirectCallPane, LogonFillsTheCallerIdsFromTheVerifiedNumbers) {
  EXPECT_FALSE(S().enabledLook);
  pane.OnConnectionState(Engine::LOGGED_ON);
  EXPECT_TRUE(S().enabledLook);
  // The verified numbers, the last one added first and selected.
  EXPECT_EQ(S().callerIds, (std::vector<std::string>{"+31612345678", "+31201234567"}));
  // The selected entry and the own number differ here: index 0 is "+31612345678", while the own
  // number is the entry at index 1.
  EXPECT_EQ(S().selectedCallerId, 0);
  // No caller id chosen for calls: the profile's first verified number,
  // also when another own number was stored.
  EXPECT_EQ(S().ownNumber, "+31201234567");
  EXPECT_EQ(StoredOwnNumber(), "+31201234567");
  // Written directly to the profile, so that the refresh meets a stored number that differs from
  // the one it should pick.
  values.WriteProfileString("Click2Call\\anna", "Cli", "+4930999");
  pane.RefreshCallerIds();
  EXPECT_EQ(S().ownNumber, "+31201234567");

  // A caller id chosen for calls: a stored own number stays; without one,
  // the entry that begins with the setting is selected.
  settings.SetCallerIdForCalls("+316");
  // Written again so that this check doesn't depend on what the refresh above left in the profile.
  values.WriteProfileString("Click2Call\\anna", "Cli", "+4930999");
  pane.RefreshCallerIds();
  EXPECT_EQ(S().ownNumber, "+4930999");
  // An empty stored value counts as no own number, which sends the refresh to the setting.
  values.WriteProfileString("Click2Call\\anna", "Cli", "");
  pane.RefreshCallerIds();
  // The own number becomes the setting's text as it stands, not the full number that it matches.
  // Entry 0, "+31612345678", begins with "+316"; entry 1, "+31201234567", does not.
  EXPECT_EQ(S().ownNumber, "+316");
  EXPECT_EQ(S().selectedCallerId, 0);

  // Any other state: the looks go, the list empties, Call is disabled.
  pane.OnDestinationEdited("+4930123");
  // Call must be enabled first, otherwise the check after the logoff would pass without showing
  // anything.
  EXPECT_TRUE(S().callEnabled);
  pane.OnConnectionState(Engine::LOGGING_OFF);
  EXPECT_FALSE(S().enabledLook);
  EXPECT_TRUE(S().callerIds.empty());
  EXPECT_EQ(S().ownNumber, "");
  EXPECT_FALSE(S().callEnabled);
}

TEST_F(DirectCallPane, CallGoesThroughDial1AsAServerSetUpCall) {
  pane.OnConnectionState(Engine::LOGGED_ON);
  EXPECT_FALSE(S().callEnabled);
  pane.OnDestinationEdited("+49 30\r\n123456");
  // The line break is taken out and the space stays: "+49 30", CR LF, "123456" becomes one line
  // that is dialled in just this form.
  EXPECT_EQ(S().destination, "+49 30123456");
  EXPECT_TRUE(S().callEnabled);
  pane.OnCall();
  EXPECT_TRUE(Logged(log, "dial 2 +49 30123456 direct"));
  pane.OnDestinationEdited("");
  EXPECT_FALSE(S().callEnabled);

  // The phonebook's choice becomes the destination.
  pane.OnPhonebook();
  // OnPhonebook only asks the host to open the phonebook. The chosen number comes back later
  // through OnPhonebookNumber.
  EXPECT_TRUE(Logged(log, "phonebook"));
  pane.OnPhonebookNumber("+3120555");
  EXPECT_EQ(S().destination, "+3120555");
  EXPECT_TRUE(S().callEnabled);

  // The own number typed or chosen is kept for the user.
  pane.OnOwnNumberEdited("+4930123456");
  EXPECT_EQ(StoredOwnNumber(), "+4930123456");
  // The index counts in the pane's caller-id list, not in the host's numbers. Entry 1 of that list
  // is "+31201234567", while numbers[1] is the unverified "+4930123456".
  pane.OnOwnNumberChosen(1);
  EXPECT_EQ(S().ownNumber, "+31201234567");
  EXPECT_EQ(StoredOwnNumber(), "+31201234567");
  pane.OnHelp();
  EXPECT_TRUE(Logged(log, "url http://www.plovik.example/directcall?lang=en"));
}

TEST_F(DirectCallPane, HoveringAsksThePriceOnceAfterEachChange) {
  pane.OnConnectionState(Engine::LOGGED_ON);
  pane.OnDestinationEdited("+4930123456");
  // Logging on and editing may already have sent something, so only the difference from this count
  // matters.
  const size_t before = Sent();
  pane.OnMouseOverCall();
  ASSERT_EQ(Sent(), before + 1);
  const M request = engine.p2p.messages.back().Decoded();
  EXPECT_EQ(request.m_tHeader.messagetype, M::mtChargeInfoRequest);
  // Query 0 stands for no pending query, so a real one must differ from it.
  const uint16_t query = pane.PendingQuery();
  ASSERT_NE(query, 0);
  pane.OnMouseOverCall();  // nothing changed: no second request
  EXPECT_EQ(Sent(), before + 1);

  // Another query's answer is dropped.
  const M both = ChargeAnswer(100000, 200000, 50000, 30000);
  // The query id travels in the upper 16 bits of the first argument and the status in the lower
  // ones. An id one too high matches nothing, so the price stays empty.
  pane.OnChargeInfoReply(static_cast<uint32_t>(query + 1) << 16, &both);
  EXPECT_EQ(pane.PriceText(), "");
  pane.OnChargeInfoReply(static_cast<uint32_t>(query) << 16, &both);
  EXPECT_EQ(pane.TooltipText(DirectCall::kCall), pane.PriceText());
  EXPECT_FALSE(pane.PriceText().empty());
  EXPECT_EQ(pane.TooltipText(DirectCall::kDestination), "");
  // Taking the answer also releases the request in the kernel; a query left pending there would
  // outlive its use.
  EXPECT_FALSE(engine.kernel.IsRequestPending(query));

  // A time-out forgets the query; a change asks again.
  pane.OnDestinationEdited("+4930999");
  pane.OnMouseOverCall();
  const uint16_t second = pane.PendingQuery();
  // The old price goes as soon as a new request is out, so the tooltip can't show the last
  // destination's price for this one.
  EXPECT_EQ(pane.PriceText(), "");
  // A time-out has 1 in the low word and no message, so the reply handler must not touch the
  // pointer in this case.
  pane.OnChargeInfoReply((static_cast<uint32_t>(second) << 16) | 1, nullptr);
  EXPECT_EQ(pane.PendingQuery(), 0);
  EXPECT_FALSE(engine.kernel.IsRequestPending(second));

  // Price requests turned off: nothing asked, the price forgotten.
  host.chargeInfo = false;
  // The edit makes a new request due. Without it, the hover would send nothing anyway and the
  // switch would go untested.
  pane.OnDestinationEdited("+4930888");
  const size_t sent = Sent();
  pane.OnMouseOverCall();
  EXPECT_EQ(Sent(), sent);
}

TEST_F(DirectCallPane, PriceTextsForFeeRateBothAndFree) {
  // The expected amounts are the sums of both sides: 100000 + 50000 for the fee, 200000 + 30000
  // for the rate. Using the same formatter keeps the test free of how an amount is written.
  const std::string fee = App::FormatCreditAmount(150000);
  const std::string rate = App::FormatCreditAmount(230000);
  struct Case {
    const char* name;
    M answer;
    std::string text;
  };
  const Case cases[] = {
      {"a fee only", ChargeAnswer(100000, 0, 50000, 0), fee + " per call"},
      {"a rate only", ChargeAnswer(0, 200000, 0, 30000), rate + " / Minute"},
      {"both", ChargeAnswer(100000, 200000, 50000, 30000), rate + " / Minute (connection fee: " + fee + ")"},
      {"free", ChargeAnswer(0, 0, 0, 0), "This call is FREE!"},
      {"free with the free days gone", ChargeAnswer(0, 0, 0, 0, 1),
       "This call is FREE! (Your freedays have expired; normal rates will be applied.)"},
      {"a rate beyond the fair use", ChargeAnswer(0, 200000, 0, 30000, 2),
       rate + " / Minute (You have exceeded the fair use policy)"},
      {"another reason adds nothing", ChargeAnswer(0, 0, 0, 0, 6), "This call is FREE!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CDirectCallModel::FormatChargeInfo(c.answer), c.text);
  }
  // With no charge part marked present there is no text at all, which differs from a part full of
  // zeros, which reads as free.
  M bare;
  EXPECT_EQ(CDirectCallModel::FormatChargeInfo(bare), "");
  // Amounts that would overflow their sum saturate rather than wrap.
  EXPECT_FALSE(CDirectCallModel::FormatChargeInfo(ChargeAnswer(INT64_MAX, 0, INT64_MAX, 0)).empty());

  // A result other than 1 shows no price.
  pane.OnConnectionState(Engine::LOGGED_ON);
  pane.OnDestinationEdited("+4930123456");
  pane.OnMouseOverCall();
  // The charges are all zero, so if the result 4 were ignored the pane would say "This call is
  // FREE!" instead of nothing.
  const M refused = ChargeAnswer(0, 0, 0, 0, 0, 4);
  pane.OnChargeInfoReply(static_cast<uint32_t>(pane.PendingQuery()) << 16, &refused);
  EXPECT_EQ(pane.PriceText(), "");
}

TEST_F(DirectCallPane, TheAccessNumberNoteNeedsAnInternationalOwnNumberOfTheProfile) {
  // The note depends on this country having an entry in accessNumbers, so both lines must use the
  // same key.
  host.own.country = 528;
  // The angle brackets are there to show that the number is escaped before it goes into the note's
  // HTML.
  host.accessNumbers[528] = "020 <555> 1234";
  pane.OnConnectionState(Engine::LOGGED_ON);
  struct Case {
    const char* name;
    std::string own;
    bool note;
  };
  const Case cases[] = {
      {"a number of the profile with +", "+31201234567", true},
      {"the same with 00", "0031201234567", true},
      {"international but not the profile's", "+31209999999", false},
      {"the profile's without a prefix", "31201234567", false},
      {"a country without access numbers", "+4930123456", false},
      {"one character", "+", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each edit builds the note anew from the own number, so a case without a note also proves
    // that the note of an earlier case was removed.
    pane.OnOwnNumberEdited(c.own);
    if (c.note) {
      EXPECT_EQ(S().noteHtml,
                "NOTE: To use Plovik without a computer, dial our local access number: <b>020 &lt;555&gt; 1234</b>.");
    } else {
      EXPECT_EQ(S().noteHtml, "");
    }
  }
  // The area is drawn again only when the note changes.
  log.clear();
  // The loop ended on "+", which has no note, so this edit brings one and invalidates the area.
  // The "00" form then gives the same text and causes no second drawing.
  pane.OnOwnNumberEdited("+31201234567");
  pane.OnOwnNumberEdited("0031201234567");
  EXPECT_EQ(std::count(log.begin(), log.end(), "note invalidated"), 1);
}

TEST(DialPad, EachKeySendsItsToneAndAppendsOneCharacter) {
  Testing::ViewLog log;
  Testing::CFakeViewsHost host(log);
  CDialPadModel pad(host);
  std::string keys;
  // The loop relies on the key ids being consecutive from kZero to kHash, in the order 0 to 9,
  // star, hash.
  for (int id = DialPad::kZero; id <= DialPad::kHash; ++id) {
    pad.OnKey(id);
    // KeyOf builds one string and OnKey fills the host's number; both are compared with the same
    // text, so the two can't drift apart.
    keys += CDialPadModel::KeyOf(id);
  }
  EXPECT_EQ(keys, "0123456789*#");
  EXPECT_EQ(host.number, "0123456789*#");
  EXPECT_TRUE(Logged(log, "dtmf *"));
  EXPECT_TRUE(Logged(log, "dtmf #"));
  pad.OnKey(DialPad::kInfo);  // not a key
  EXPECT_EQ(host.number, "0123456789*#");

  EXPECT_EQ(CDialPadModel::TooltipText(DialPad::kZero), "The '0' digit");
  EXPECT_EQ(CDialPadModel::TooltipText(DialPad::kNine), "The '9' digit");
  EXPECT_EQ(CDialPadModel::TooltipText(DialPad::kHash), "The hash");
  EXPECT_EQ(CDialPadModel::TooltipText(DialPad::kInfo), "");
  // "0" is bound after "9", though its id comes first.
  const auto& bindings = CDialPadModel::Bindings();
  // A position in the bindings therefore can't be worked out from the control id.
  EXPECT_EQ(bindings[9].controlId, DialPad::kNine);
  EXPECT_EQ(bindings[10].controlId, DialPad::kZero);
  EXPECT_STREQ(bindings[10].skinId, "numpad.0");
}

TEST(AccountPage, EndReasonsGiveTheAccountPagesActions) {
  struct Case {
    uint32_t reason;
    uint32_t forCall;
    uint32_t forClick2Call;
  };
  // No reason gives an action for both kinds of call: 12 to 16 serve only Click2Call and 17 to 22
  // only ordinary calls. 15, 21 and 5 give 0 on both sides, meaning no action.
  const Case cases[] = {{12, 0, 9},  {13, 0, 10}, {14, 0, 11}, {15, 0, 0}, {16, 0, 12}, {17, 3, 0},
                        {18, 4, 0}, {19, 5, 0},  {20, 6, 0},  {21, 0, 0}, {22, 7, 0},  {5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(AccountActionForCallEnd(c.reason), c.forCall);
    EXPECT_EQ(AccountActionForClick2CallEnd(c.reason), c.forClick2Call);
  }
  EXPECT_STREQ(AccountActionName(kActionBalanceTooLowCall), "BalanceTooLowCall");
  EXPECT_STREQ(AccountActionName(kActionMaxFreeTrialCallsReachedClick2Call), "MaxFreeTrialCallsReachedClick2Call");
  // An unknown action gives an empty string and not a null pointer, so callers can use the result
  // directly.
  EXPECT_STREQ(AccountActionName(99), "");

  CAccountPageDlg page;
  EXPECT_FALSE(page.LinkNotifies());
  EXPECT_EQ(page.DoModalForCall("Buy credit", 18), 0);
  // DoModalForCall takes an end reason and maps it: 18 gives action 4 in the table above.
  EXPECT_EQ(page.Action(), kActionBalanceTooLowCall);
  EXPECT_TRUE(page.LinkNotifies());
  // A second request replaces the first.
  EXPECT_EQ(page.DoModalForClick2Call("Limit reached", 13), 0);
  EXPECT_EQ(page.Text(), "Limit reached");
  EXPECT_EQ(page.Action(), kActionFreeTimeLimitReachedClick2Call);
  // DoModal takes the action itself, with no mapping from an end reason.
  EXPECT_EQ(page.DoModal("Low", kActionLowBalance), 0);
  EXPECT_EQ(page.Action(), kActionLowBalance);
}

}  // namespace
}  // namespace Zorv::Views
