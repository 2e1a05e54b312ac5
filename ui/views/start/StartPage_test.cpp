// The start page: its credit and expiration lines for the account's cases,
// the free days counted down when the service's day ends, and the account
// link that logs on once with a one-time GUID before it opens the page (the
// page is captured, no browser runs); the notices' actions recorded per user.
#include <gtest/gtest.h>

#include <optional>

#include "app/AppTestSupport.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "app/ProfileKeys.h"
#include "app/TextFormats.h"
#include "engine/brand/LabelInfo.h"
#include "framework/util/RegistryHelpers.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/views/start/ChildDlgStart.h"
#include "ui/views/model/AccountPage.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using M = CVoipSignalingMessageV2;

// An amount as the user's currency format shows it.
std::string Money(const std::string& amount) {
  // Goes through the same formatter as the code under test, so the expected lines hold whatever
  // currency format the computer uses. EXPECT and not ASSERT, because a gtest ASSERT can only
  // stand in a function returning void.
  std::string money;
  EXPECT_TRUE(App::FormatCurrency("XYZ", amount, money, -1));
  return money;
}

TEST(StartPageTexts, CreditAndExpirationForEachCaseOfTheAccount) {
  // Takes the amount as the message stores it, with the sign reversed: -100000 is a credit of
  // 1.00.
  const auto balance = [](int64_t stored) {
    SAccountValues a;
    a.balanceKnown = true;
    a.balance = stored;
    a.currency = "XYZ";
    return a;
  };
  struct SCase {
    const char* what;
    SAccountValues account;
    std::string credit, expiration;
  };
  std::vector<SCase> cases;
  // 1234567 units are 12.34567; the digits past the second decimal are cut, not rounded, hence
  // 12.34 and not 12.35.
  cases.push_back({"a credit", balance(-1234567), "Your account credit is: " + Money("12.34") + "", ""});
  cases.push_back({"a debt", balance(1234567), "Your account credit is: " + Money("-12.34") + "", ""});
  SAccountValues zeroFree = balance(0);
  zeroFree.freeDaysActive = true;
  zeroFree.freeDaysLeft = 3;
  cases.push_back({"zero with free days", zeroFree,
                   "Your account credit is: " + Money("0.00") + " (You cannot call non free destinations now)",
                   "You have 3 freedays left. After this period, normal rates will be applied."});
  SAccountValues zeroTrial = balance(0);
  // All three flags are needed: the trial wording asks for the feature, a bonus, and calls or SMS
  // among its kinds.
  zeroTrial.bonusEnabled = zeroTrial.bonus = zeroTrial.bonusCalls = true;
  cases.push_back({"zero with trial calls", zeroTrial,
                   "Your account credit is: " + Money("0.00") + " (Only FREE/BONUS trial calls available)", ""});
  cases.push_back({"zero", balance(0),
                   "Your account credit is: " + Money("0.00") + " (FREE trial calls available, check your registration email)", ""});
  SAccountValues lastDay = balance(-100000);
  lastDay.freeDaysActive = true;
  lastDay.freeDaysLeft = 1;
  cases.push_back({"the last free day", lastDay, "Your account credit is: " + Money("1.00") + "",
                   "This is your last freeday. Tomorrow, normal rates will be applied."});
  SAccountValues expired = balance(-100000);
  expired.freeDaysActive = true;
  // A count below zero must read as expired, just like zero.
  expired.freeDaysLeft = -2;
  expired.bonusEnabled = expired.bonus = expired.bonusFreeDays = true;
  cases.push_back({"expired with bonus days", expired, "Your account credit is: " + Money("1.00") + "",
                   "Your normal freedays have expired, bonus freeday(s) received."});
  // The first three durations reach the day, hour and minute branches, each with the begun unit
  // added: 61 seconds are 1 minute and 1 second, so 2 minutes. 59 and 0 take the two texts without
  // a number.
  for (const auto& [seconds, text] : std::vector<std::pair<int64_t, std::string>>{
           {90000, "You have 2 days left for UNLIMITED FREE calls"},
           {7200, "You have 3 hours left for UNLIMITED FREE calls"},
           {61, "You have 2 minutes left for UNLIMITED FREE calls"},
           {59, "You have less than one minute left for UNLIMITED FREE calls"},
           {0, "No credit information available"}}) {
    SAccountValues unlimited;
    unlimited.unlimitedActive = true;
    unlimited.unlimitedSecondsLeft = seconds;
    // Free days are set as well, so the empty expiration expected here proves that the unlimited
    // branch removes their sentence.
    unlimited.freeDaysActive = true;
    unlimited.freeDaysLeft = 4;
    cases.push_back({"unlimited", unlimited, text, ""});
  }
  cases.push_back({"nothing known", SAccountValues{}, "No credit information available", ""});
  for (const SCase& c : cases) {
    // The cases share one loop, so the trace is what names the failing one in the output.
    SCOPED_TRACE(c.what);
    const SStartPageTexts texts = StartPageTextsOf(c.account);
    EXPECT_EQ(c.credit, texts.credit);
    EXPECT_EQ(c.expiration, texts.expiration);
  }
}

TEST(StartPageTexts, AFreeDayEndsAtTheLastSecondOfTheServicesDay) {
  // The date is fixed because the result depends on the time of day alone; the date is merely
  // checked for range.
  const auto at = [](uint16_t hour, uint16_t minute, uint16_t second) {
    return SLegacyDateTime{2026, 12, 18, hour, minute, second};
  };
  struct SCase {
    const char* what;
    // Without a value the loop passes a null pointer, the way a caller says that the service gave
    // no date.
    std::optional<SLegacyDateTime> time;
    uint32_t ms;
  };
  // The day ends at second 86399, so midday, second 43200, leaves 43199 seconds. The last four
  // rows fail the null or range checks and get the whole day; without the check on seconds,
  // 23:59:60 would come out as -1 second.
  const SCase cases[] = {
      {"an hour before midnight", at(23, 0, 0), 3599000},
      {"midnight", at(0, 0, 0), 86399000},
      {"the day's last second", at(23, 59, 59), 0},
      {"midday on a leap day", SLegacyDateTime{2028, 2, 29, 12, 0, 0}, 43199000},
      {"no date", std::nullopt, CChildDlgStart::kDayMs},
      {"an hour past the day", at(24, 0, 0), CChildDlgStart::kDayMs},
      {"a leap second", at(23, 59, 60), CChildDlgStart::kDayMs},
      {"the empty record", SLegacyDateTime{0, 0, 0, 0, 0, 0}, CChildDlgStart::kDayMs},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FreeDayTimerMs(c.time ? &*c.time : nullptr), c.ms);
  }
}

// Gives each test a start page inside a real popup window, logged on as anna against a test
// kernel. Messages the page sends collect in engine.p2p, addresses it opens collect in opened, and
// a test plays the service by calling Answer.
class StartPage : public ::testing::Test {
 protected:
  static constexpr Engine::WindowId kPaneWindow = 41;
  void SetUp() override {
    UiTest::Application();
    ASSERT_TRUE(engine.Init());
    engine.kernel.SetStateForTest(Engine::LOGGED_ON);
    engine.kernel.SetSessionId(77);
    // The same number goes to the pane through SetBusId below; the two must agree for the pane to
    // stand for this bus window.
    engine.bus.AddWindow(kPaneWindow);
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, false);
    ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 420, 420), kPopupFrameless, kNoWindow));
    main.Show(true);
    pane.SetBusId(kPaneWindow);
    // Must be replaced before any click, since this is where the page's addresses go.
    pane.SetOpenUrl([this](const std::string& url) { opened.push_back(url); });
    ASSERT_TRUE(pane.Create(CChildDlgStart::kTemplateId, main.GetId()));
    pane.MoveWindow(SRect::FromSize(0, 0, 420, 420));
    pane.Show(true);
  }
  // The request the link sent, and the stand-in's answer with its result.
  M Sent() { return engine.p2p.messages.back().Decoded(); }
  void Answer(const M& request, int32_t result) {
    M answer;
    answer.m_tHeader.messagetype = M::mtLogonToMyAccountResponse;
    answer.m_tResultV1.result = result;
    answer.SetPresent(M::ieResultV1);
    // The reply handler takes the query id in the upper 16 bits of its first argument, so the id
    // of the sent request is shifted there; id 5 becomes 327680.
    pane.OnLogonToMyAccountReply(static_cast<uint32_t>(request.m_tQueryIdV1.queryid) << 16, &answer);
  }

  // Members are destroyed in reverse order: the pane goes before the credentials and the kernel it
  // was built on, and the profile scope ends last.
  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CLoginCredentials credentials;
  CWindow main;
  CChildDlgStart pane{engine.kernel, credentials, kNoWindow};
  std::vector<std::string> opened;
};

// Follows one click from request to opened page, then a repeated answer, an impatient second click
// and a refusal.
TEST_F(StartPage, TheAccountLinkLogsOnOnceWithANewGuidThenOpensThePage) {
  SAccountValues account;
  account.balanceKnown = true;
  account.balance = -1234567;
  account.currency = "EUR";
  account.freeDaysActive = true;
  account.freeDaysLeft = 5;
  pane.ShowAccountInfo(account, true);
  pane.SetContactCount(12, 3);
  ASSERT_NE(pane.GetItem(CChildDlgStart::kContactCount), kNoWindow);
  EXPECT_EQ(pane.GetItemText(CChildDlgStart::kAccountHeading), "Your Account");
  EXPECT_EQ(pane.GetItemText(CChildDlgStart::kContactCount), "You have a total of 12 contacts (3 online)");

  // Counted first, so that messages sent before the click do not matter.
  const size_t sent = engine.p2p.messages.size();
  pane.OnAccountLinkClicked();
  // Asserted before Sent(), which takes the last message and needs one to be there.
  ASSERT_EQ(engine.p2p.messages.size(), sent + 1);
  const M request = Sent();
  EXPECT_EQ(request.m_tHeader.messagetype, M::mtLogonToMyAccount);
  EXPECT_EQ(request.m_tGuidV1.Text, pane.Guid());
  // The text form of a GUID: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(pane.Guid().size(), 36u);
  // The page has to wait for the answer; the GUID is of use only once the service has accepted it.
  EXPECT_TRUE(opened.empty());
  // The stand-in knows the GUID: the page opens once, logged on.
  Answer(request, 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], Engine::GetAutoLogonUrl() + "?username=anna&guid=" + pane.Guid() + "&actionid=0");
  // The answer ends the request, which is why the same answer given again below is ignored.
  EXPECT_FALSE(pane.IsRequestPending());
  Answer(request, 1);  // a repeated answer opens nothing more
  EXPECT_EQ(opened.size(), 1u);

  // The next click has a GUID of its own; a click while it waits sends
  // nothing and opens the page without logging on.
  const std::string first = pane.Guid();
  pane.OnAccountLinkClicked();
  ASSERT_EQ(engine.p2p.messages.size(), sent + 2);
  // A GUID is good for one logon, so a new request must not reuse the earlier one.
  EXPECT_NE(pane.Guid(), first);
  pane.OnAccountLinkClicked();
  EXPECT_EQ(engine.p2p.messages.size(), sent + 2);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], pane.LinkAddress());
  // A refusal opens nothing.
  Answer(Sent(), 0);
  // Still the two pages from before: the refused request adds none, not even the plain one.
  EXPECT_EQ(opened.size(), 2u);
  UiTest::WritePng(pane.TopWidget(), "start-page");
}

// The timer first runs to the end of the service's day and from then on for whole days, taking one
// free day off each time it fires.
TEST_F(StartPage, TheFreeDaysCountDownWhenTheServicesDayEndsThenDaily) {
  SAccountValues account;
  account.freeDaysActive = true;
  account.freeDaysLeft = 5;
  const SLegacyDateTime evening{2026, 12, 18, 23, 0, 0};
  // One hour before midnight, less the last second: 3599 seconds.
  pane.ShowAccountInfo(account, true, &evening);
  EXPECT_TRUE(pane.HasTimer(CChildDlgStart::kFreeDayTimer));
  EXPECT_EQ(pane.FreeDayTimerMs(), 3599000u);
  // Shown again without restarting: the countdown keeps its end.
  pane.ShowAccountInfo(account, false);
  // A restart without a date would give the whole day, 86400000, so the old value shows that the
  // timer was left alone.
  EXPECT_EQ(pane.FreeDayTimerMs(), 3599000u);

  // At the day's last second the day is over: one day less, then a day on.
  const SLegacyDateTime last{2026, 12, 18, 23, 59, 59};
  // The remaining time is 0 ms here, so the timer fires at once and the test need not wait for a
  // real midnight.
  pane.ShowAccountInfo(account, true, &last);
  ASSERT_TRUE(UiTest::WaitFor([&] { return pane.Account().freeDaysLeft == 4; }, 10000));
  // Checked after the count has dropped: the timer has been set again, now for the full day.
  EXPECT_EQ(pane.FreeDayTimerMs(), CChildDlgStart::kDayMs);
  EXPECT_EQ(pane.GetItemText(CChildDlgStart::kExpiration),
            "You have 4 freedays left. After this period, normal rates will be applied.");

  // No free days left, or none at all: nothing counts down.
  for (const bool active : {true, false}) {
    account.freeDaysActive = active;
    account.freeDaysLeft = 0;
    pane.ShowAccountInfo(account, true, &evening);
    EXPECT_FALSE(pane.HasTimer(CChildDlgStart::kFreeDayTimer));
    EXPECT_EQ(pane.FreeDayTimerMs(), 0u);
  }
}

TEST_F(StartPage, ARequestThatCannotGoOutLeavesNothingPendingAndOpensThePlainPage) {
  // In this state the request cannot be sent, so the click has no answer to wait for and must fall
  // back at once.
  engine.kernel.SetStateForTest(Engine::LOGGING_OFF);
  pane.SetAccountAction("", 0);
  pane.OnAccountLinkClicked();
  // A request left pending would make the next click believe that an answer is still to come.
  EXPECT_FALSE(pane.IsRequestPending());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], Engine::GetWwwBaseUrl() + "/myaccount");
}

TEST_F(StartPage, NoticesAreRecordedPerUserTheLowBalanceOnlyOnce) {
  pane.ShowAccountNotice("low", kActionLowBalance);
  pane.ShowAccountNotice("not free", kActionDestinationNotFreeCall);
  // The notices are stored below the user's own key, so another user of this computer starts
  // without them.
  const std::string user = App::UserKeyName("anna") + "\\AutoLogon";
  EXPECT_EQ(Ng::AppRegGetInt(user, "LowBalance", 0), 1u);
  EXPECT_EQ(Ng::AppRegGetInt(user, "DestinationNotFreeCall", 0), 1u);
  // The notice writes 1, so a 7 planted here tells afterwards whether the value was written again
  // or left alone.
  Ng::AppRegWriteInt(user, "LowBalance", 7);
  Ng::AppRegWriteInt(user, "DestinationNotFreeCall", 7);
  pane.ShowAccountNotice("low", kActionLowBalance);
  pane.ShowAccountNotice("not free", kActionDestinationNotFreeCall);
  // The 7 survives, as a low balance is recorded once; the other notice goes back to 1 because it
  // is recorded every time.
  EXPECT_EQ(Ng::AppRegGetInt(user, "LowBalance", 0), 7u);
  EXPECT_EQ(Ng::AppRegGetInt(user, "DestinationNotFreeCall", 0), 1u);
}

TEST(TipList, AReadMarkCountsOnlyForItsUserAndItsNumber) {
  App::Testing::CProfileScope profile;
  const struct {
    const char* what;
    uint32_t id;
    uint32_t stored;  // 0: none
    bool read;
  } cases[] = {
      {"tip 0 always counts as read", 0, 0, true},
      {"no mark", 1, 0, false},
      {"another number under its name", 1, 2, false},
      {"its own number", 1, 1, true},
  };
  // The rows share one profile and depend on their order: the row without a mark must run before
  // those that store one for tip 1, and the last row overwrites the 2 with a 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored != 0) Ng::AppRegWriteInt(CTip::ReadKey("anna"), std::to_string(c.id), c.stored);
    // A new list for each row, since a tip looks up its mark only when it is added.
    CTipList tips;
    tips.SetUser("anna");
    EXPECT_EQ(tips.AddTip(c.id, "tip").IsRead(), c.read);
  }
  CTipList empty;
  EXPECT_EQ(empty.FindFirstUnreadTip(), nullptr);
  // Read by anna, still unread for bert; marked for bert, read on his next logon.
  CTipList bert;
  bert.SetUser("bert");
  CTip& tip = bert.AddTip(1, "tip");
  EXPECT_EQ(bert.FindFirstUnreadTip(), &tip);
  // Changes the tip in memory and stores the mark; the list built next can only know it from the
  // stored one.
  tip.SetRead(true);
  EXPECT_EQ(bert.FindFirstUnreadTip(), nullptr);
  CTipList again;
  again.SetUser("bert");
  EXPECT_TRUE(again.AddTip(1, "tip").IsRead());
}

// Runs a tip through its whole life: offered after the logon, shown, followed by its link, closed,
// and not offered to the same user again.
TEST_F(StartPage, ATipIsShownOncePerUserAfterTheLogon) {
  // The built-in skin enables the tip box.
  GetSkinManager().Load();
  pane.TipBox().ApplySkin(GetSkinManager(), "skin/view/view/html", "tip");
  ASSERT_TRUE(pane.TipBox().IsSkinEnabled());
  pane.OnConnectionState(Engine::LOGGED_ON);
  // The logon itself fills the list; the test adds no tip.
  ASSERT_NE(pane.Tips().FindFirstUnreadTip(), nullptr);
  pane.ShowNextTip();
  EXPECT_TRUE(pane.TipBox().IsVisible());
  EXPECT_EQ(pane.TipBox().GetText(), "<a href=import outlook contacts>Import contacts from outlook</a><br>");
  int imports = 0;
  pane.SetImportContacts([&] { ++imports; });
  pane.OnSkinHtmlLink(&pane.TipBox(), "import outlook contacts");
  // Only the known link may run the import. This second one must do nothing, so the count stays at
  // 1.
  pane.OnSkinHtmlLink(&pane.TipBox(), "javascript:x");
  EXPECT_EQ(imports, 1);
  UiTest::WritePng(pane.TopWidget(), "start-page-tip");
  pane.TipBox().Show(false);
  // Closing the box is what marks the tip as read, so this has to come before the logoff that
  // empties the list.
  pane.OnSkinHtmlClose(&pane.TipBox());
  // The next logon of the same user offers nothing; another user's does.
  pane.OnConnectionState(Engine::LOGGING_OFF);
  EXPECT_EQ(pane.Tips().Count(), 0u);
  pane.OnConnectionState(Engine::LOGGED_ON);
  EXPECT_EQ(pane.Tips().FindFirstUnreadTip(), nullptr);
  std::string password = "pw";
  credentials.SetCredentials("bert", password, false);
  // The list is built for the new user name, under which no mark is stored yet.
  pane.OnConnectionState(Engine::LOGGED_ON);
  EXPECT_NE(pane.Tips().FindFirstUnreadTip(), nullptr);
}

}  // namespace
}  // namespace Zorv::Views
