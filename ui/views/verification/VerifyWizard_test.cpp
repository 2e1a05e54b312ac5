// The number-verification wizard offscreen on the real engine, logged on to
// the service's stand-in with its verification server; its countdowns run
// on a stepped clock. The way through by SMS (the countdown, the code check,
// a refused code, the right one, Finish), a call that fails, a code already
// received, a number already verified, and a number that is refused before
// anything is shown. Pictures of every page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "messaging/VerificationServerV2Message.h"
#include "tools/connserver/VerificationServerStandIn.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsServiceTestSupport.h"
#include "ui/views/verification/VerifyWizard.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace VerifyWizard;
using ConnServer::CVerificationServerStandIn;
using VM = CVerificationServerV2Message;

constexpr const char* kMobile = "+31612345678";

// Drives the wizard without its modal loop: Open creates the window, and the tests then alternate
// between clicking, processing events and looking at the model's state. Time moves only through
// Second.
class VerifyWizardOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    rig.credentials.Set(&credentials);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    verification.Attach(rig.service.Sessions());
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, true);
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
    ASSERT_TRUE(timers.Start());
    ASSERT_TRUE(clock.Settle());
  }
  void TearDown() override {
    // The wizard goes first, as it was given references to the kernel and the timers.
    wizard.reset();
    {
      // The braces release the lock before JoinAll, because work still in the pool may need it to
      // finish.
      Ng::CFrameworkLock lock;
      timers.Stop();
    }
    pool.JoinAll();
    // credentials is declared after rig and so destroyed before it; without this the rig would be
    // left with a dangling pointer.
    rig.credentials.Set(nullptr);
  }
  void Open(const std::string& number = kMobile) {
    // Create is used in place of Run, which would not return until the wizard ended.
    wizard = std::make_unique<CVerifyWizard>(rig.kernel, timers,
                                             SVerificationRequest{"anna", 7, number, Testing::CViewsServiceRig::kNetherlands},
                                             kNoWindow);
    ASSERT_TRUE(wizard->Create());
    // Next waits for the verified numbers, which cannot be in before the
    // GUI takes its events.
    EXPECT_FALSE(wizard->ItemWidget(kNext)->isEnabled());
    wizard->Show(true);
    UiTest::ProcessEvents();
  }
  // Processes the GUI's events until `done` holds.
  bool Until(const std::function<bool()>& done) {
    // Events are processed before each check, because work the wizard posts to itself runs only
    // when its messages are handled.
    return rig.Until([&] {
      UiTest::ProcessEvents();
      return done();
    });
  }
  const SVerificationWizardState& State() { return wizard->Model().State(); }
  bool Enabled(int id) { return wizard->ItemWidget(id)->isEnabled(); }
  // isHidden looks at the item's own flag, so an item can count as shown while its page is hidden.
  // isVisible would also depend on the parents.
  bool Shown(int page, int id) { return !wizard->Page(page)->ItemWidget(id)->isHidden(); }
  std::string Text(int page, int id) { return wizard->Page(page)->GetItemText(id); }
  // For the frame's buttons; ClickOnPage is for those on a page. click() does nothing on a
  // disabled button, so the tests wait for Next to be enabled before they click it.
  void Click(int id) {
    qobject_cast<QAbstractButton*>(wizard->ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  void ClickOnPage(int page, int id) {
    qobject_cast<QAbstractButton*>(wizard->Page(page)->ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  // Replaces the whole text. The page must be one that has a code edit.
  void Type(int page, const char* text) {
    qobject_cast<QLineEdit*>(wizard->Page(page)->ItemWidget(kCodeEdits[page]))->setText(QString::fromUtf8(text));
    UiTest::ProcessEvents();
  }
  // One second of the countdown, its tick handed to the GUI.
  void Second() {
    ASSERT_TRUE(clock.Settle());
    clock.Advance(kTickMs);
    ASSERT_TRUE(clock.Settle());
    // Several rounds, since handling one message may post another.
    for (int i = 0; i < 5; ++i) UiTest::ProcessEvents();
  }
  size_t RequestsOf(int32_t type) {
    size_t count = 0;
    for (const auto& r : verification.Requests()) count += r.type == type;
    return count;
  }
  void Png(const char* name) { UiTest::WritePng(wizard->TopWidget(), name); }

  Testing::CViewsServiceRig rig;
  CVerificationServerStandIn verification;
  CLoginCredentials credentials;
  Testing::CBusReceiver mainWindow{[](Engine::SNotification&) {}};
  // clock and pool must stand before timers, which takes their addresses, and so outlive it.
  // wizard comes last and is destroyed first.
  Ng::Testing::CSteppedClock clock;
  Ng::CFrameworkThreadPool pool;
  Ng::Timers::CTimers timers{&clock, &pool};
  std::unique_ptr<CVerifyWizard> wizard;
};

TEST_F(VerifyWizardOnTheService, BySmsCountsDownChecksTheCodeAndFinishes) {
  CVerificationServerStandIn::SScript script;
  script.code = "4711";
  verification.SetScript(script);
  Open();
  EXPECT_EQ(wizard->GetText(), "Choose verification method, page 1 of 3");
  ASSERT_TRUE(Until([&] { return Enabled(kNext); }));
  EXPECT_FALSE(Enabled(kBack));
  EXPECT_EQ(wizard->PictureOf(kMethodPage, kSmsImage), kSmsPicture);
  EXPECT_TRUE(wizard->Page(kMethodPage)->IsButtonChecked(kSmsRadio));
  Png("dialog-106-verify-method");

  Click(kNext);
  EXPECT_EQ(State().page, kSmsPage);
  EXPECT_EQ(wizard->GetText(), "Verification: by text message, page 2 of 3");
  ASSERT_TRUE(Until([&] { return Text(kSmsPage, 1777) == "Verification code successfully sent!"; }));
  EXPECT_EQ(wizard->PictureOf(kSmsPage, 1786), kSuccessIcon);
  // The last request carries the number and the label 7 that Open passed in.
  EXPECT_EQ(verification.Requests().back().number, kMobile);
  EXPECT_EQ(verification.Requests().back().label, 7);
  // While the countdown runs and no code is typed, Back is the only way on: Next lacks a code and
  // Resend lacks the end of the countdown.
  EXPECT_TRUE(Enabled(kBack));
  EXPECT_FALSE(Enabled(kNext));
  EXPECT_FALSE(wizard->Page(kSmsPage)->ItemWidget(kResend)->isEnabled());
  Png("dialog-1139-verify-sms");

  // 19 down to 1, then the hint and Resend.
  for (int shown = 19; shown >= 1; --shown) {
    Second();
    ASSERT_EQ(Text(kSmsPage, kCountdown), std::to_string(shown));
    ASSERT_TRUE(Shown(kSmsPage, kCountdown));
    ASSERT_FALSE(wizard->Page(kSmsPage)->ItemWidget(kResend)->isEnabled());
  }
  Second();
  for (int id : {kCountdown, kWithin, kSeconds, kPatience}) EXPECT_FALSE(Shown(kSmsPage, id)) << id;
  EXPECT_TRUE(Shown(kSmsPage, kResendHint));
  EXPECT_TRUE(wizard->Page(kSmsPage)->ItemWidget(kResend)->isEnabled());
  Png("dialog-1139-verify-sms-resend");

  // Four characters, letters too, enable Next; three or five do not.
  struct SCase {
    const char* code;
    bool next;
  };
  // "ab1ä" is five bytes in UTF-8 but four characters, so it shows that the length is counted in
  // characters.
  for (const SCase& c : {SCase{"471", false}, SCase{"4711", true}, SCase{"47111", false}, SCase{"ab1ä", true}}) {
    Type(kSmsPage, c.code);
    EXPECT_EQ(Enabled(kNext), c.next) << c.code;
    EXPECT_TRUE(Enabled(kBack)) << c.code;
  }

  // A refused code leaves the page with the server's text.
  Type(kSmsPage, "4712");
  Click(kNext);
  // Both conditions are needed: the text differs from the interim one also before the check
  // begins, and the message about the sent code counts as a success, so neither of them can end
  // the wait early.
  ASSERT_TRUE(Until([&] { return State().statusText != "Validating code..." && !State().statusSuccess; }));
  EXPECT_EQ(State().page, kSmsPage);
  EXPECT_EQ(Text(kSmsPage, 1777), Task::Verification::GetVerificationResultText(100000));
  EXPECT_EQ(wizard->PictureOf(kSmsPage, 1786), kErrorIcon);

  Type(kSmsPage, "4711");
  Click(kNext);
  ASSERT_TRUE(Until([&] { return State().page == kReadyPage; }));
  EXPECT_EQ(wizard->GetText(), "Verification: completed, page 3 of 3");
  EXPECT_EQ(Text(kReadyPage, 1780),
            "The phone number +31612345678 was successfully verified! Press FINISH to proceed.");
  // On the last page Finish takes the place of Next.
  EXPECT_FALSE(wizard->ItemWidget(kNext)->isVisible());
  EXPECT_TRUE(Enabled(kFinish));
  Png("dialog-1142-verify-ready");
  Click(kFinish);
  EXPECT_EQ(State().result, kFinished);
  EXPECT_EQ(verification.Verified("anna"), (std::vector<std::string>{kMobile}));
  // Neither the refused code nor the second try sent another SMS.
  EXPECT_EQ(RequestsOf(VM::IEMessageType::kStartSmsVerify), 1u);
}

TEST_F(VerifyWizardOnTheService, AFailedCallOffersRedialAtOnceAndBackThenNextCallsAgain) {
  CVerificationServerStandIn::SScript script;
  // Each request for a call is answered with result 1003, whose text the page has to show.
  script.refusals[VM::IEMessageType::kStartNarratorVerify] = 1003;
  verification.SetScript(script);
  Open();
  ASSERT_TRUE(Until([&] { return Enabled(kNext); }));
  ClickOnPage(kMethodPage, kNarratorRadio);
  Click(kNext);
  EXPECT_EQ(State().page, kNarratorPage);
  // Redial before the 20 seconds are over (the clock stands): the call
  // will not come.
  ASSERT_TRUE(Until([&] { return wizard->Page(kNarratorPage)->ItemWidget(kRedial)->isEnabled(); }));
  EXPECT_EQ(Text(kNarratorPage, 1778), Task::Verification::GetVerificationResultText(1003));
  EXPECT_EQ(wizard->PictureOf(kNarratorPage, 1785), kErrorIcon);
  Png("dialog-1140-verify-call");

  ClickOnPage(kNarratorPage, kRedial);
  // Two calls: the first from Next, the second from Redial. The Next further down makes it three.
  ASSERT_TRUE(Until([&] { return RequestsOf(VM::IEMessageType::kStartNarratorVerify) == 2; }));

  // Back, then Next again: a new call.
  Click(kBack);
  EXPECT_EQ(State().page, kMethodPage);
  ASSERT_TRUE(Until([&] { return Enabled(kNext); }));
  // The choice is kept in the model, so it survives the way back.
  EXPECT_TRUE(wizard->Page(kMethodPage)->IsButtonChecked(kNarratorRadio));
  Click(kNext);
  ASSERT_TRUE(Until([&] { return RequestsOf(VM::IEMessageType::kStartNarratorVerify) == 3; }));
  EXPECT_EQ(State().page, kNarratorPage);
}

TEST_F(VerifyWizardOnTheService, ACodeAlreadyReceivedIsValidated) {
  Open();
  ASSERT_TRUE(Until([&] { return Enabled(kNext); }));
  ClickOnPage(kMethodPage, kHaveCodeRadio);
  Click(kNext);
  EXPECT_EQ(State().page, kHaveCodePage);
  EXPECT_EQ(wizard->GetText(), "Verification: by have code, page 2 of 3");
  EXPECT_FALSE(Shown(kHaveCodePage, 1779));
  Type(kHaveCodePage, "1234");
  Png("dialog-1141-verify-have-code");
  Click(kNext);
  ASSERT_TRUE(Until([&] { return State().page == kReadyPage; }));
  // No SMS and no call went out.
  EXPECT_EQ(RequestsOf(VM::IEMessageType::kStartSmsVerify) + RequestsOf(VM::IEMessageType::kStartNarratorVerify), 0u);
}

TEST_F(VerifyWizardOnTheService, AVerifiedNumberGoesStraightToTheLastPage) {
  // The matching number is the second in the list, so a first entry that differs must not settle
  // the answer.
  verification.AddVerified("anna", "+4930123456");
  verification.AddVerified("anna", kMobile);
  // With the Netherlands as own country the leading 0 gives way to +31, which makes +31612345678,
  // equal to kMobile. Next is not clicked: the list of verified numbers alone moves the wizard on.
  Open("06 1234 5678");  // the national form of the same number
  ASSERT_TRUE(Until([&] { return State().page == kReadyPage; }));
  EXPECT_TRUE(Enabled(kFinish));
  EXPECT_EQ(RequestsOf(VM::IEMessageType::kStartSmsVerify), 0u);
}

TEST_F(VerifyWizardOnTheService, LoggedOffThePageTellsTheUnknownError) {
  // The logoff has to be complete before Open, so that the wizard starts without a connection.
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  Open();
  // No waiting here: the error is on the page by the time Open returns.
  EXPECT_TRUE(Shown(kMethodPage, kMethodErrorText));
  EXPECT_EQ(Text(kMethodPage, kMethodErrorText), Task::Verification::GetVerificationResultText(0));
  EXPECT_EQ(wizard->PictureOf(kMethodPage, kMethodErrorImage), kErrorIcon);
  EXPECT_FALSE(Enabled(kNext));
  Click(kCancel);
  EXPECT_EQ(State().result, kCancelled);
}

TEST(VerifyWizard, NumbersThatCannotBeVerifiedAreRefusedWithoutAWindow) {
  struct SCase {
    const char* number;
    bool verifiable;
  };
  // The accepted numbers carry their country code, as + or as 00, and may contain spaces.
  // IsVerifiableNumber is given no own country to complete a national number with.
  const SCase cases[] = {{"+31612345678", true}, {"0031 6 1234 5678", true}, {"+4930123456", true},
                         {"", false},            {"1", false},               {"+99999", false},
                         {"abc", false}};
  for (const SCase& c : cases) EXPECT_EQ(CVerificationWizardModel::IsVerifiableNumber(c.number), c.verifiable) << c.number;
  Engine::CKernel* none = nullptr;
  // The number is one the table accepts, so the refusal comes from the missing kernel. It comes
  // before the timers are looked up or a window is made, which is why this test needs no fixture.
  EXPECT_FALSE(StartNumberVerification({none, nullptr, 528}, "anna", 1, "+31612345678", kNoWindow));
}

}  // namespace
}  // namespace Zorv::Views
