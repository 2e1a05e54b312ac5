// The getting-started wizard's window offscreen on the engine with its
// fakes beneath: the buttons follow the steps, the introduction's choice
// leads to the logon or the sign-up page, "Next >" appears on the logon
// page once both fields are typed, the sign-up page shows the model's text,
// the closing page's link. The option steps against their stand-ins: the
// bandwidth test against the stand-in server on loopback, the audio pages
// on the fake sound system, the test call logged off. Pictures of each of
// its pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <random>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "calls/CallEnvironment.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "support/testpeers/TestPeers.h"
#include "tools/bandwidth/BandwidthStandIn.h"
#include "ui/options/audio/AudioPageTestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/account/GettingStarted.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace GettingStarted;
namespace Logon = LogonDialog;

// Stands in for the main window: it is never logged on, reports no reason for a failed logon and
// hands out fixed audio devices. What the wizard changes is kept in public fields for the tests to
// read.
class CShell final : public IGettingStartedShell {
 public:
  int SuccessfulRegistrations() override { return registrations; }
  void AddSuccessfulRegistration() override { ++registrations; }
  void SelfDestruct() override {}
  // Puts the last message back to its initial -1, so that nothing from an earlier attempt is taken
  // for an answer to the new one.
  void BeginWizardLogon() override { lastEvent = -1; }
  int32_t LastEngineMessage() override { return lastEvent; }
  SWizardMessage LogonFailure() override { return {}; }
  bool IsLoggedOn() override { return false; }
  SAudioDevices AudioDevices() override { return devices; }
  // Each call is appended rather than overwriting the last, so a test comparing the whole list
  // also notices a second, unwanted hand-over.
  void UseAudioDevices(const SAudioDevices& chosen) override { used.push_back(chosen); }
  int registrations = 0;
  int32_t lastEvent = -1;
  SAudioDevices devices{"Microphone", "Speakers", "Speakers"};
  std::vector<SAudioDevices> used;
};

// The generator sits behind a shared pointer, so copies of the returned function continue one
// common sequence. Two separate calls with the same seed give two generators that produce equal
// numbers, which lets a test work out a captcha independently.
CCaptchaCtrl::Random Seeded(uint32_t seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] { return static_cast<uint32_t>((*engine)()); };
}

// Runs the wizard without any option pages. The wizard object is built with the fixture, before
// SetUp, but its window is created only in Open, when the application and the skin are ready.
class GettingStartedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    GetSkinManager().Load();
    ASSERT_TRUE(engine.Init());
    // Answers each message box at once with OK and keeps its text. Without it a box would wait for
    // a user.
    SetMessageBoxHandler([this](const SMessageBoxRequest& box) {
      boxes.push_back(box.text);
      return kIdOk;
    });
  }
  // The handler holds a pointer to this fixture and must go before the fixture is destroyed.
  void TearDown() override { SetMessageBoxHandler({}); }
  // Qt reports a widget as visible only when its parents are shown too, so this is meaningful only
  // after Open has shown the wizard.
  bool Shown(int id) { return wizard.ItemWidget(id)->isVisible(); }
  void Click(int id) {
    // click() does nothing on a disabled button but does work on a hidden one. A test that cares
    // whether the user could reach the button has to ask Shown as well.
    qobject_cast<QAbstractButton*>(wizard.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  void Type(CDialogWindow& page, int id, const char* text) {
    // setText replaces the whole content and emits textChanged, not textEdited, so the page's
    // reaction has to hang on the former.
    qobject_cast<QLineEdit*>(page.ItemWidget(id))->setText(QString::fromUtf8(text));
    UiTest::ProcessEvents();
  }
  void Open() {
    std::string none;
    credentials.SetCredentials("anna", none, false);  // a remembered user without a password
    wizard.SetFirstStart(true);
    ASSERT_TRUE(wizard.Create());
    wizard.Show(true);
    UiTest::ProcessEvents();
  }

  // The order of these members matters: the wizard is given references and pointers to the ones
  // above it, so it stands last and is destroyed first. The profile scope stands first and
  // therefore encloses the life of all the others.
  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  Engine::CNotificationBus bus;
  CLoginCredentials credentials;
  App::CProfileValues values;
  CShell shell;
  std::vector<std::string> boxes;
  // The seed must be the one the first test uses to work out the captcha's text.
  CGettingStarted wizard{engine.kernel, credentials, &values, shell, &bus, kNoWindow, Seeded(5)};
};

// Walks both branches of the introduction in one wizard: new user up to the filled form, back,
// then existing user through logon and abort. Going back in between also shows that the choice can
// be changed after a page was visited.
TEST_F(GettingStartedWindow, TheButtonsFollowTheStepsAndTheChoiceLeadsToItsPage) {
  Open();
  EXPECT_EQ(wizard.GetText(), "Getting started with " + Engine::GetProductName());
  CChildDialog& introduction = *wizard.Page(kIntroduction);
  ASSERT_TRUE(introduction.IsVisible());
  EXPECT_TRUE(introduction.IsButtonChecked(kNewUserChoice));
  EXPECT_TRUE(Shown(kNext));
  EXPECT_FALSE(Shown(kPrevious));
  EXPECT_FALSE(Shown(kSkip));
  EXPECT_FALSE(Shown(kAbort));
  // The page lies inside the frame, right of the picture band.
  const QRect frame = wizard.ItemWidget(kTabs)->geometry();
  // geometry() is given in the parent's coordinates, so the comparison relies on the tab frame and
  // the page having the same parent.
  EXPECT_TRUE(frame.contains(introduction.Widget()->geometry()));
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-introduction");

  Click(kNext);
  CChildDialog& create = *wizard.Page(kNew);
  ASSERT_TRUE(create.IsVisible());
  EXPECT_FALSE(introduction.IsVisible());
  EXPECT_TRUE(Shown(kPrevious));
  EXPECT_TRUE(Shown(kSkip));
  EXPECT_FALSE(Shown(kNext));
  Type(create, Logon::kNewUserName, "newbie");
  Type(create, Logon::kEmail, "new@example.org");
  Type(create, Logon::kNewPassword, "n3wpass");
  Type(create, Logon::kPasswordAgain, "n3wpass");
  EXPECT_FALSE(Shown(kNext));  // the captcha's text is missing
  // A fresh generator with the wizard's seed yields the same text as the captcha's first draw. If
  // the wizard drew a second text before this point, the two would no longer agree.
  Type(create, Logon::kCaptchaText, CCaptchaCtrl::MakeText(CLogonPageFields::kCaptchaLength, Seeded(5)).c_str());
  EXPECT_TRUE(Shown(kNext));
  EXPECT_EQ(wizard.GetItemText(kNext), "Register >");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-new-account");

  // Back, and the other choice: the logon page, "Next >" once both are typed.
  Click(kPrevious);
  ASSERT_TRUE(introduction.IsVisible());
  // This button belongs to the page, not to the wizard, so the Click helper cannot reach it. The
  // click passes through the page's OnCommand and arrives in the model as 1.
  qobject_cast<QAbstractButton*>(introduction.ItemWidget(kExistingUserChoice))->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(wizard.Model().State().choice, 1);
  Click(kNext);
  CChildDialog& existing = *wizard.Page(kExisting);
  ASSERT_TRUE(existing.IsVisible());
  EXPECT_FALSE(Shown(kNext));
  // The remembered name is filled in already, yet "Next >" stays hidden until the password is
  // typed too.
  EXPECT_EQ(existing.GetItemText(Logon::kExistingUserName), "anna");
  EXPECT_FALSE(Shown(kNext));
  Type(existing, Logon::kExistingPassword, "s3cret");
  EXPECT_TRUE(Shown(kNext));
  EXPECT_EQ(wizard.GetItemText(kNext), "Logon >");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-logon");

  // "Logon >": the sign-up page logs on and offers only Abort.
  Click(kNext);
  CChildDialog& busy = *wizard.Page(kBusy);
  ASSERT_TRUE(busy.IsVisible());
  EXPECT_EQ(busy.GetItemText(CChildBusyModel::kText), "Logging on...");
  EXPECT_TRUE(Shown(kAbort));
  EXPECT_FALSE(Shown(kNext));
  // The engine has left its idle state, which shows that the logon was really started and not only
  // displayed.
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(credentials.GetUsername(), "anna");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-busy");
  // Abort has to reach both sides: the busy page's model is finished and the engine is back in
  // NULL_STATE, so no logon goes on behind the wizard.
  Click(kAbort);
  EXPECT_TRUE(wizard.Model().Busy().Finished());
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::NULL_STATE);
}

// Jumps straight to steps through the model, which avoids a sign-up with a server. ShowPage takes
// the step's number, not a page index such as kSuggestions.
TEST_F(GettingStartedWindow, TheSuggestionsAndTheClosingPage) {
  Open();
  wizard.Model().LogonFields().MakeSuggestions("anna");
  wizard.Model().ShowPage(3);
  UiTest::ProcessEvents();
  CChildDialog& suggestions = *wizard.Page(kSuggestions);
  ASSERT_TRUE(suggestions.IsVisible());
  // rfind with position 0 can match only at the start, so this asks whether the suggestion begins
  // with the typed name.
  EXPECT_EQ(suggestions.GetItemText(Logon::kFirstSuggestion).rfind("anna", 0), 0u);
  EXPECT_TRUE(Shown(kNext));
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-suggestions");

  // A step of the options: the frame stays empty, the buttons work.
  wizard.Model().ShowPage(5);
  UiTest::ProcessEvents();
  // This fixture passes no option pages, so step 5 has nothing to show. Each of the wizard's own
  // pages must be hidden, or an old one would stay in the frame.
  for (int page : {kIntroduction, kExisting, kNew, kSuggestions, kBusy, kFinished}) {
    EXPECT_FALSE(wizard.Page(page)->IsVisible()) << page;
  }
  EXPECT_TRUE(Shown(kSkip));
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-bandwidth");

  wizard.Model().ShowPage(14);
  UiTest::ProcessEvents();
  CChildDialog& finished = *wizard.Page(kFinished);
  ASSERT_TRUE(finished.IsVisible());
  EXPECT_EQ(wizard.GetItemText(kNext), "Finish");
  const std::string text = CGettingStartedFinished::Text();
  // The address must have landed in the link's target, which proves the order of the filled
  // values. The next check, that no "%s" is left, proves that there are enough of them.
  EXPECT_NE(text.find("<A HREF=" + Engine::GetWwwBaseUrl() + "/smsrates>"), std::string::npos) << text;
  EXPECT_EQ(text.find("%s"), std::string::npos);
  EXPECT_NE(text.find("calls with " + Engine::GetProductName() + "."), std::string::npos);
  EXPECT_NE(CGettingStartedIntroductionDlg::Text().find("<B>" + Engine::GetProductName() + "\xC2\xA9.</B>"),
            std::string::npos);
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-finished");
  Click(kNext);
  // "Finish" ends the dialog with kIdCancel, whereas closing it during a bandwidth test ends with
  // kIdOk, as the last test expects.
  EXPECT_EQ(wizard.GetResult(), kIdCancel);
}

// The connection over TCP: no WAN test.
class CBandwidthEnvironment final : public Options::IBandwidthTestEnvironment {
 public:
  // With this answer the rating has to come from the TCP measurement alone. The remaining methods
  // give empty answers: a null test and -1 for delay and loss.
  bool ConnectionIsUdp() override { return false; }
  void CancelMainWindowWanTest() override {}
  WanTest::WanTestRef StartWanTest(WanTest::IWanTest*) override { return nullptr; }
  void CancelWanTest(WanTest::WanTestRef) override {}
  int32_t WanTestDelay(WanTest::WanTestRef, int32_t) override { return -1; }
  int32_t WanTestLoss(WanTest::WanTestRef, int32_t) override { return -1; }
};

// Adds nothing to the interface's default behaviour, which is enough here because the test call is
// refused while logged off.
struct SNoCallHost final : Options::ITestCallHost {};

// Runs the wizard with its option pages on real sockets over loopback, but with clocks that the
// test controls. The wizard is built only in Open, since its settings need the address of the
// started server.
class GettingStartedOptionSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    GetSkinManager().Load();
    RegisterControlPictures();  // the stars, as the program does at its start
    Ng::CFrameworkThreadPool::GetInstance().Init();
    // A failed ASSERT here skips the test's body, but TearDown still runs.
    ASSERT_TRUE(engine.Init());
    ASSERT_TRUE(tcp.Init(Ng::FrameworkLock(), 0, 3, false, false));
    ASSERT_TRUE(deadlines.Init());
    SetMessageBoxHandler([this](const SMessageBoxRequest& box) {
      boxes.push_back(box.text);
      return kIdOk;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    // Shutdown only starts the stop, so the wait follows, up to 30 seconds. The members are
    // destroyed after TearDown, and the connections' work should be over by then.
    tcp.Shutdown();
    tcp.WaitUntilStopped(30000);
  }
  // The wizard with the option pages, its bandwidth test against the stand-in.
  void Open(const Tools::SBandwidthStandInOptions& server) {
    std::string error;
    // Port 0 leaves the choice of a free port to the system. The server must therefore be running
    // before its address and port are copied into the settings below.
    ASSERT_TRUE(standIn.Start(TestPeers::PickLoopbackAddress(), 0, server, &error)) << error;
    SGettingStartedOptions options;
    options.bandwidth = &bandwidth;
    Options::SBandwidthPageSettings settings;
    settings.server = standIn.Address();
    settings.port = standIn.Port();
    settings.test.tcp = &tcp;
    // These deadlines hang on deadlineClock, which no test here moves on. A slow machine thus
    // cannot make the bandwidth test time out.
    settings.test.timers = &deadlines;
    options.bandwidthSettings = settings;
    options.recordingFile = audio.Folder() + "/AT_Recording.wav";
    options.audioTimers = audio.Timers();
    options.testCallHost = &callHost;
    options.callEnvironment = &callEnvironment;
    // The captcha gets no generator of its own, as these tests skip the sign-up page and never
    // need its text.
    wizard = std::make_unique<CGettingStarted>(engine.kernel, credentials, &values, shell, &bus, kNoWindow,
                                               CCaptchaCtrl::Random{}, options);
    wizard->SetFirstStart(true);
    ASSERT_TRUE(wizard->Create());
    wizard->Show(true);
    UiTest::ProcessEvents();
    // A new user who has no account yet: on to the bandwidth step.
    Click(kNext);
    Click(kSkip);
    // A failed ASSERT leaves only this function, not the test. The callers wrap Open in
    // ASSERT_NO_FATAL_FAILURE so that they do not go on with a half-made wizard.
    ASSERT_EQ(State().record, 5);
  }
  const SGettingStartedState& State() { return wizard->Model().State(); }
  bool Shown(int id) { return wizard->ItemWidget(id)->isVisible(); }
  void Click(int id) { Click(*wizard, id); }
  // For buttons that belong to a page, such as play or record. The overload above is for the
  // wizard's own buttons.
  static void Click(CDialogWindow& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  // The step shows its page, alone, inside the frame.
  void ExpectPage(int page) {
    const QRect frame = wizard->ItemWidget(kTabs)->geometry();
    // Goes over all pages, the option pages included, so a page left visible beneath the expected
    // one is noticed as well.
    for (int other = 0; other < kPageCount; ++other) {
      CChildDialog* window = wizard->Page(other);
      ASSERT_NE(window, nullptr) << other;
      EXPECT_EQ(window->IsVisible(), other == page) << other;
    }
    EXPECT_TRUE(frame.contains(wizard->Page(page)->Widget()->geometry()));
  }
  // The audio pages' clock in 10 ms steps, the posted reports delivered after each.
  void RunAudio(uint64_t ms) {
    // 500 ms make 50 steps, and an odd amount is rounded up: 95 ms run as 10 steps, 100 ms. Events
    // are processed after each step, so the pages see the reports in the order of time and not all
    // at the end.
    for (uint64_t t = 0; t < ms; t += 10) {
      ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(audio.Clock(), 10));
      UiTest::ProcessEvents();
    }
  }
  static void Choose(CDialogWindow& page, int list, const char* name) {
    auto* box = qobject_cast<QComboBox*>(page.ItemWidget(list));
    ASSERT_NE(box, nullptr);
    const int index = box->findText(QString::fromUtf8(name));
    // findText returns -1 for a name that is not in the list.
    ASSERT_GE(index, 0) << name;
    box->setCurrentIndex(index);
    // Qt emits activated only for a user's own choice. setCurrentIndex alone would change the
    // display without it, so the signal is sent by hand.
    Q_EMIT box->activated(index);  // as the user's choice
    UiTest::ProcessEvents();
  }

  App::Testing::CProfileScope profile;
  Options::Testing::CAudioPageRig audio;
  Engine::Test::SKernelBench engine;
  Engine::CNotificationBus bus;
  CLoginCredentials credentials;
  App::CProfileValues values;
  CShell shell;
  std::vector<std::string> boxes;
  // The order counts here too: the deadlines keep a pointer to the clock above them, and the
  // wizard, which uses nearly everything else, is last and so the first to be destroyed.
  Ng::Connections::CAsyncTcp64 tcp;
  Platform::CFakeClock deadlineClock;
  Ng::TimersV2::_Private::TimersImplementation deadlines{&deadlineClock};
  Tools::CBandwidthStandIn standIn;
  CBandwidthEnvironment bandwidth;
  SNoCallHost callHost;
  Calls::SCallEnvironment callEnvironment = Calls::DefaultCallEnvironment();
  std::unique_ptr<CGettingStarted> wizard;
};

// Follows steps 5 to 14 in order with one wizard, because later steps depend on earlier ones: the
// devices chosen at 9 and 10 are checked at 11 and handed to the shell on leaving 12.
TEST_F(GettingStartedOptionSteps, TheBandwidthAudioAndTestCallStepsShowTheirPages) {
  Tools::SBandwidthStandInOptions server;
  server.qUpload = 0;  // any rate over loopback is above it
  ASSERT_NO_FATAL_FAILURE(Open(server));
  Options::CBandwidthTestDlg& test = *wizard->BandwidthPage();
  ExpectPage(kBandwidthTest);
  EXPECT_EQ(wizard->GetItemText(kNext), "Start >");
  EXPECT_FALSE(test.IsRunning()) << "the step waits for Start";

  // "Start >": the test runs while only Abort is offered; its end leads on.
  Click(kNext);
  EXPECT_EQ(State().record, 6);
  // Over loopback the test may be finished by the time the click's events are processed, so either
  // state is accepted.
  EXPECT_TRUE(test.IsRunning() || test.IsFinished());
  EXPECT_TRUE(Shown(kAbort));
  EXPECT_FALSE(Shown(kNext));
  ASSERT_TRUE(UiTest::WaitFor([&] { return State().record == 7; }, 60000));
  EXPECT_TRUE(test.IsFinished());
  // The rating is waited for separately, as it may be shown later than the change to step 7. Until
  // then it is -1.
  ASSERT_TRUE(UiTest::WaitFor([&] { return test.ShownRating() != -1; }, 30000));
  EXPECT_GE(test.ShownRating(), 3);  // finished, the upload above its threshold, no WAN test over TCP
  ExpectPage(kBandwidthTest);
  EXPECT_TRUE(Shown(kPrevious));
  EXPECT_TRUE(Shown(kNext));
  EXPECT_FALSE(Shown(kAbort));
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-bandwidth-tested");

  // The audio steps: the main window's devices to start with.
  Click(kNext);
  ASSERT_EQ(State().record, 8);
  ExpectPage(kAudioWelcome);
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-audio-welcome");
  Click(kNext);
  ASSERT_EQ(State().record, 9);
  ExpectPage(kSpeakerSetup);
  Options::CAudioWizardSpeakerSetupDlg& speaker = *wizard->SpeakerPage();
  auto* speakers = qobject_cast<QComboBox*>(speaker.ItemWidget(Options::SpeakerSetup::kSpeakerList));
  ASSERT_NE(speakers, nullptr);
  // The count is exact, so another device added to the fake sound system would fail here.
  EXPECT_EQ(speakers->count(), 2);
  EXPECT_EQ(speakers->currentText().toStdString(), "Speakers");
  Choose(speaker, Options::SpeakerSetup::kSpeakerList, "USB Headset");
  Click(speaker, Options::SpeakerSetup::kSpeakerPlay);
  RunAudio(500);
  EXPECT_TRUE(speaker.Model().IsPlaying(false));
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-audio-speaker");

  Click(kNext);
  ASSERT_EQ(State().record, 10);
  ExpectPage(kMicrophoneSetup);
  EXPECT_FALSE(speaker.Model().IsPlaying(false)) << "leaving the page stops its sound";
  Options::CAudioWizardMicrophoneSetupDlg& microphone = *wizard->MicrophonePage();
  EXPECT_EQ(GetWindowTextOf(microphone.GetItem(Options::MicrophoneSetup::kList)), "Microphone");
  Choose(microphone, Options::MicrophoneSetup::kList, "Headset Microphone");
  RunAudio(500);
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-audio-microphone");

  Click(kNext);
  ASSERT_EQ(State().record, 11);
  ExpectPage(kVerifySetup);
  Options::CAudioWizardVerifySetupDlg& verify = *wizard->VerifyPage();
  EXPECT_EQ(verify.Model().InputDevice(), "Headset Microphone");
  EXPECT_EQ(verify.Model().OutputDevice(), "USB Headset");
  Click(verify, Options::VerifySetup::kRecord);
  // 10100 ms are deliberately 100 ms more than the limit. Without a limit 101 tenths would be
  // recorded, so the 100 expected below shows that the recording stopped by itself.
  RunAudio(10100);
  EXPECT_EQ(verify.Model().RecordedTenths(), 100) << "the wizard's ten seconds";
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-audio-verify");

  Click(kNext);
  ASSERT_EQ(State().record, 12);
  ExpectPage(kAudioFinish);
  // The choices live only in the wizard up to this step. Leaving the wizard before the next click
  // would leave the main window's devices as they were.
  EXPECT_TRUE(shell.used.empty());
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-audio-finish");

  // The test call goes over the devices just chosen: they are the main window's now.
  Click(kNext);
  ASSERT_EQ(State().record, 13);
  ExpectPage(kTestCall);
  // Exactly one hand-over is expected. The third device was not offered for choice on the way and
  // keeps the value the shell gave.
  EXPECT_EQ(shell.used, (std::vector<SAudioDevices>{{"Headset Microphone", "USB Headset", "Speakers"}}));
  Options::CTestCallDlg& call = *wizard->TestCallPage();
  EXPECT_EQ(call.GetItemText(Options::TestCall::kButton), "Make a free test call");
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-test-call");
  Click(call, Options::TestCall::kButton);
  EXPECT_EQ(boxes, std::vector<std::string>{"The client is not logged on"});
  EXPECT_FALSE(call.IsBusy());
  Click(kNext);
  EXPECT_EQ(State().record, 14);
  ExpectPage(kFinished);
}

// Ends a running test in two ways, by Abort and by closing. The server never answers, so no test
// can end by itself and hide a stop that did not work.
TEST_F(GettingStartedOptionSteps, AbortAndClosingStopTheRunningBandwidthTest) {
  Tools::SBandwidthStandInOptions server;
  server.fault = Tools::EBandwidthFault::kSilent;  // the test runs until it is stopped
  ASSERT_NO_FATAL_FAILURE(Open(server));
  Options::CBandwidthTestDlg& test = *wizard->BandwidthPage();
  Click(kNext);
  ASSERT_EQ(State().record, 6);
  EXPECT_TRUE(test.IsRunning());
  UiTest::WritePng(wizard->TopWidget(), "dialog-1038-getting-started-bandwidth-testing");
  // Abort stops it; the stopped test leads on to its record.
  Click(kAbort);
  EXPECT_TRUE(test.IsStopped());
  // The test counts as stopped at once, but the step changes only when its end has been reported,
  // hence the wait.
  ASSERT_TRUE(UiTest::WaitFor([&] { return State().record == 7; }, 30000));
  // Back and again: closing now stops the test and then ends the wizard.
  Click(kPrevious);
  // Going back from 7 leads to 5, the step before the start, and not to 6, which stands for a
  // running test.
  ASSERT_EQ(State().record, 5);
  EXPECT_TRUE(test.IsStopped()) << "coming back does not start the test";
  Click(kNext);
  ASSERT_EQ(State().record, 6);
  EXPECT_TRUE(test.IsRunning());
  wizard->Model().OnClose();
  EXPECT_FALSE(test.IsRunning());
  // Closing stops the test immediately, but the dialog's result is set only later, after the stop
  // has been reported.
  ASSERT_TRUE(UiTest::WaitFor([&] { return wizard->GetResult() == kIdOk; }, 30000));
}

}  // namespace
}  // namespace Zorv::Views
