// The getting-started wizard against the real engine on the service's
// stand-in (TCP on loopback): its page table walked for a new user who
// registers, for a taken name that goes through the suggestions, and for an
// existing user who logs on (and one whose logon fails); the sign-up page's
// outcomes for every refusal; closing while a page runs. The timers are the
// fake window's: a test fires them itself.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "app/ProfileValues.h"
#include "engine/ConnectionStates.h"
#include "engine/brand/LabelInfo.h"
#include "ui/views/model/GettingStartedModel.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
using Rig = Testing::CViewsServiceRig;
using namespace GettingStarted;
namespace Id = LogonDialog;

// One message box as the wizard asked for it, kept so a test can compare its text and caption
// afterwards.
struct SBox {
  std::string text, caption;
  uint32_t style = 0;
};

// Records what the wizard asks of its window and does nothing by itself. Timers never fire here,
// so a test decides when a tick happens by calling OnTimer.
class CFakeWizardWindow final : public IGettingStartedWindow {
 public:
  void Refresh() override { ++refreshes; }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    boxes.push_back({text, caption, style});
    return 1;
  }
  // Keyed by id, so setting a timer again replaces its interval, and killing one that is not set
  // does nothing.
  void SetTimer(uint32_t id, uint32_t ms) override { timers[id] = ms; }
  void KillTimer(uint32_t id) override { timers.erase(id); }
  void EndDialog(int result) override { ended = result; }
  void NewCaptcha(int length) override { captchas.push_back(length); }
  // An empty text fails even while captchaRight is true.
  bool VerifyCaptcha(const std::string& typed) override { return captchaRight && !typed.empty(); }
  bool Running(uint32_t id) const { return timers.count(id) != 0; }

  std::vector<SBox> boxes;
  std::map<uint32_t, uint32_t> timers;
  std::vector<int> captchas;
  // 0 means the dialog is still open; the wizard ends it with 1 (kIdOk) or 2 (kIdCancel).
  int ended = 0;
  int refreshes = 0;
  bool captchaRight = true;
};

// Stands in for the main window. The counters and events are plain values a test can read or set,
// but IsLoggedOn asks the real engine through the rig.
class CFakeShell final : public IGettingStartedShell {
 public:
  explicit CFakeShell(Rig& rig) : rig_(rig) {}
  int SuccessfulRegistrations() override { return registrations; }
  void AddSuccessfulRegistration() override { ++registrations; }
  void SelfDestruct() override { ++selfDestructs; }
  void BeginWizardLogon() override {
    ++logons;
    // Forgets the last event, so a failure left from an earlier attempt does not end the new one
    // on its first tick.
    lastEvent = -1;
  }
  int32_t LastEngineMessage() override { return lastEvent; }
  SWizardMessage LogonFailure() override { return {"The username/password is invalid.", "Logon failed", 0x10}; }
  bool IsLoggedOn() override { return rig_.LoggedOn(); }
  SAudioDevices AudioDevices() override { return devices; }
  void UseAudioDevices(const SAudioDevices& chosen) override { used.push_back(chosen); }

  int registrations = 0, selfDestructs = 0, logons = 0;
  int32_t lastEvent = -1;
  // In the order input, output, ring, as the expected strings of the audio test spell them.
  SAudioDevices devices{"Microphone", "Speakers", "Speakers"};
  // A list rather than the last value, so a test can tell that the devices were handed over
  // exactly once.
  std::vector<SAudioDevices> used;

 private:
  Rig& rig_;
};

// A page of the options: it runs from Start until it is stopped or told
// to succeed.
class CFakeOptionPage final : public IWizardPage {
 public:
  void Start() override { ++starts, running = true; }
  // Only counts the request and leaves running set, which lets a test hold the page between being
  // told to stop and having stopped.
  void Stop() override { ++stops; }
  // Stays true once a test sets it, so a second run of the page succeeds on its first tick.
  bool Succeeded() override { return succeeded; }
  bool IsRunning() override { return running; }
  int starts = 0, stops = 0;
  bool running = false, succeeded = false;
};

// The audio pages: what the wizard hands them, in order, and what the user
// chose on them.
class CFakeAudioPages final : public IGettingStartedAudioPages {
 public:
  void Prepare(int seconds, const std::string& finishText) override {
    calls.push_back("prepare " + std::to_string(seconds) + " " + finishText);
  }
  void SetSpeakerDevices(const SAudioDevices& d) override {
    calls.push_back("speaker " + d.input + "/" + d.output + "/" + d.ring);
  }
  // Reading a choice is not logged; calls holds only what the wizard hands to the pages.
  void GetSpeakerChoice(std::string& output, std::string& ring) override {
    output = speaker;
    ring = bell;
  }
  void SetMicrophoneDevices(const std::string& input, const std::string& output) override {
    calls.push_back("microphone " + input + "/" + output);
  }
  std::string MicrophoneChoice() override { return microphone; }
  void SetVerifyDevices(const std::string& input, const std::string& output) override {
    calls.push_back("verify " + input + "/" + output);
  }
  // Empties the log as it returns it, so each check sees just the calls made since the one before.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::string speaker, bell, microphone;
};

// Joins the wizard to a real engine and a scripted service, with fakes for the window, the shell
// and the option pages. A test presses the wizard's buttons, runs the engine until something has
// happened and then fires the timer itself.
class GettingStartedOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The credentials are in place before the rig starts the engine.
    rig.credentials.Set(credentials.get());
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    wizardId = rig.bus.Register(&wizardReceiver);
    // The busy page needs the id of a registered receiver, as registration replies arrive there
    // and are passed on to it.
    wizard.Busy().SetWindowId(wizardId);
    // Only the bandwidth page is replaced; the audio and test-call pages stay plain ones.
    wizard.SetPage(kBandwidthTest, &bandwidth);
  }
  void TearDown() override {
    rig.bus.Unregister(wizardId);
    // Members are destroyed in reverse order, so the credentials go before the rig, which must not
    // be left pointing at them.
    rig.credentials.Set(nullptr);
  }
  const SGettingStartedState& State() { return wizard.State(); }
  // Goes through the same edit calls as typing, so "Next >" is worked out again after each field.
  void FillNewPage(const std::string& name) {
    ILogonPagesOwner& pages = wizard.Logon();
    pages.OnNewFieldEdited(Id::kNewUserName, name);
    pages.OnNewFieldEdited(Id::kEmail, "new@example.org");
    pages.OnNewFieldEdited(Id::kNewPassword, "n3wpass");
    pages.OnNewFieldEdited(Id::kPasswordAgain, "n3wpass");
    pages.OnNewFieldEdited(Id::kCaptchaText, "AbCdEf");
  }
  // Changes only the result and info of the current script, and holds for later registrations
  // until it is set again.
  void Refuse(uint16_t result, const std::string& info = "") {
    ConnServer::CServiceSessions::SScript script = rig.service.Sessions().Script();
    script.registerResult = result;
    script.registerInfo = info;
    rig.service.Sessions().SetScript(script);
  }
  // Runs the engine until the sign-up page has its answer.
  void AwaitAnswer() {
    // A result of 0 means no answer yet. The assertion leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(rig.ConnectLogon([&] { return wizard.Busy().Result() != 0; })) << "state " << rig.State();
  }
  // The record shown, its page, and which buttons it offers.
  void ExpectRecord(int record, int page, const std::string& title, bool previous, bool next, bool skip, bool abort) {
    // Names the record in each failure, since this helper is called many times in one test.
    SCOPED_TRACE("record " + std::to_string(record));
    EXPECT_EQ(State().record, record);
    EXPECT_EQ(State().page, page);
    EXPECT_EQ(State().title, title);
    EXPECT_EQ(State().previousShown, previous);
    EXPECT_EQ(State().nextShown, next);
    EXPECT_EQ(State().skipShown, skip);
    EXPECT_EQ(State().abortShown, abort);
  }
  void LogOff() {
    // The engine is reached under the framework lock, which is held until the call returns.
    Ng::CFrameworkLock lock;
    rig.kernel.Logoff(0, "");
  }

  // The order of the members matters: the shell and the wizard hold references to those above
  // them, so they are built after them and destroyed before them.
  Rig rig;
  std::unique_ptr<CLoginCredentials> credentials = std::make_unique<CLoginCredentials>();
  App::CProfileValues values;
  CFakeWizardWindow window;
  CFakeShell shell{rig};
  CFakeOptionPage bandwidth;
  CGettingStartedModel wizard{window, shell, rig.kernel, *credentials, &values};
  Testing::CBusReceiver mainWindow{[this](Engine::SNotification& n) {
    // As the main window keeps them for the wizard: the connection's codes
    // and a failed logon, not the news that follow a logon.
    if (n.message == Rig::kEngineMessage && (n.wParam <= Engine::msgLOGGING_OFF || n.wParam == Engine::msgLOGON_FAIL)) {
      // The wizard reads this through LastEngineMessage when its outcome timer ticks on the busy
      // page.
      shell.lastEvent = static_cast<int32_t>(n.wParam);
    }
  }};
  Testing::CBusReceiver wizardReceiver{[this](Engine::SNotification& n) {
    if (n.message == CChildBusyModel::kRegisterReply) wizard.Busy().OnRegistrationReply(Engine::PayloadValue<M>(n.payload.get()));
  }};
  Engine::WindowId wizardId = Engine::kNoWindow;
};

// Walks the whole table without an account, checking titles, buttons and steps on the way, and
// both directions where they differ.
TEST_F(GettingStartedOnTheService, EveryRecordOffersItsButtonsAndLeadsWhereTheTableSays) {
  wizard.Init(true);
  EXPECT_EQ(State().caption, "Getting started with " + Engine::GetProductName());
  EXPECT_EQ(window.captchas, (std::vector<int>{6}));
  ExpectRecord(0, kIntroduction, "Introduction", false, true, false, false);
  EXPECT_TRUE(State().choiceShown);
  EXPECT_EQ(State().nextText, "Next >");

  // "a new User" leads to creating an account, "an existing User" to the logon.
  wizard.OnNext();
  // Off the logon path the extra step counts: 0 + 1 + 1 = 2.
  ExpectRecord(2, kNew, "1. Create an account", true, false, true, false);
  EXPECT_EQ(State().nextText, "Register >");
  EXPECT_EQ(wizard.Busy().Text(), "Registering at the server...");
  EXPECT_FALSE(wizard.Busy().LogonMode());
  // Goes back two records, past the logon page at 1, and needs no captcha.
  wizard.OnPrevious();
  ExpectRecord(0, kIntroduction, "Introduction", false, true, false, false);
  // Choosing shows nothing new yet; the path is settled by the OnNext that follows.
  wizard.OnChoice(1);
  wizard.OnNext();
  ExpectRecord(1, kExisting, "1. Logon to your account", true, false, true, false);
  EXPECT_EQ(State().nextText, "Logon >");
  EXPECT_TRUE(wizard.Busy().LogonMode());
  EXPECT_EQ(wizard.Busy().Text(), "Logging on...");
  // "Next >" waits for both the name and the password; Enter meanwhile does nothing.
  wizard.Logon().OnExistingUserNameEdited("anna");
  EXPECT_FALSE(State().nextShown);
  // Enter reaches OnForwardKey, which does nothing while "Next >" is hidden.
  wizard.Logon().OnForward();
  EXPECT_EQ(State().record, 1);
  wizard.Logon().OnExistingPasswordEdited("s3cret");
  EXPECT_TRUE(State().nextShown);

  // Skipping the logon: the bandwidth, audio and test-call steps in turn.
  wizard.OnSkip();
  // Record 1 skips by 4, past the sign-up records and the busy page.
  ExpectRecord(5, kBandwidthTest, "2. Test your bandwidth", true, true, true, false);
  EXPECT_EQ(State().nextText, "Start >");
  // Record 5 has no outcome steps, so nothing polls it although its page is the one that will run
  // the test.
  EXPECT_FALSE(window.Running(CGettingStartedModel::kOutcomeTimer));
  wizard.OnNext();
  ExpectRecord(6, kBandwidthTest, "2. Testing your bandwidth", false, false, false, true);
  // Records 5 and 6 share a page, and it is started on the step between them.
  EXPECT_EQ(bandwidth.starts, 1);
  ASSERT_TRUE(window.Running(CGettingStartedModel::kOutcomeTimer));
  EXPECT_EQ(window.timers[CGettingStartedModel::kOutcomeTimer], 250u);
  // The fake page has not succeeded, so this tick changes nothing.
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  EXPECT_EQ(State().record, 6);  // still testing
  bandwidth.succeeded = true;
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  ExpectRecord(7, kBandwidthTest, "2. Tested your bandwidth", true, true, false, false);
  // ShowPage stopped the timer on leaving record 6, and record 7 does not set it again.
  EXPECT_FALSE(window.Running(CGettingStartedModel::kOutcomeTimer));
  // The records from 8 to 13 follow one another by the default step of one; only the audio welcome
  // and the test call offer "Skip >>".
  const struct {
    int record, page;
    std::string title;
    bool skip;
  } steps[] = {
      {8, kAudioWelcome, "3. Configure your audio devices (1/5)", true},
      {9, kSpeakerSetup, "3. Configure your audio devices (2/5)", false},
      {10, kMicrophoneSetup, "3. Configure your audio devices (3/5)", false},
      {11, kVerifySetup, "3. Configure your audio devices (4/5)", false},
      {12, kAudioFinish, "3. Configure your audio devices (5/5)", false},
      {13, kTestCall, "4. Make a testcall", true},
  };
  for (const auto& step : steps) {
    wizard.OnNext();
    ExpectRecord(step.record, step.page, step.title, true, true, step.skip, false);
  }
  // Back from the test call to the audio welcome, and skipping the audio.
  wizard.OnPrevious();
  // 13 - 5 = 8, back over all the audio setup pages at once.
  EXPECT_EQ(State().record, 8);
  wizard.OnPrevious();
  // 8 - 3 = 5, the start of the test and not its result.
  EXPECT_EQ(State().record, 5);
  EXPECT_EQ(bandwidth.starts, 1);  // coming back from the audio does not start the test
  wizard.OnNext();
  bandwidth.succeeded = true;
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  wizard.OnNext();
  // Skipping from the audio welcome at 8 goes five on, to the test call at 13.
  wizard.OnSkip();
  EXPECT_EQ(State().record, 13);
  wizard.OnSkip();
  ExpectRecord(14, kFinished, "6. Finished", false, true, false, false);
  EXPECT_EQ(State().nextText, "Finish");
  wizard.OnNext();
  // "Finish" closes with the cancel result, unlike OnClose, which uses kIdOk.
  EXPECT_EQ(window.ended, CGettingStartedModel::kIdCancel);
}

// Follows the chosen devices through the audio steps: each page must get what its neighbours
// chose, and the shell must hear of them only at the end.
TEST_F(GettingStartedOnTheService, TheAudioStepsCarryTheChosenDevicesAndTheTestCallUsesThem) {
  CFakeAudioPages audio;
  wizard.SetAudioPages(&audio);
  wizard.Init(true);
  // Init prepares the pages once, with the recording time of 10 seconds and the text of the finish
  // page.
  EXPECT_EQ(audio.Take(), std::vector<std::string>{"prepare 10 Click <b>'Next'</b> to continue"});
  EXPECT_EQ(wizard.AudioDevices(), shell.devices);
  wizard.OnNext();  // a new user
  wizard.OnSkip();  // no account now
  ASSERT_EQ(State().record, 5);
  // Skipping the audio leaves the main window's devices alone.
  wizard.OnSkip();
  ASSERT_EQ(State().record, 8);
  wizard.OnSkip();
  ASSERT_EQ(State().record, 13);
  // Record 13 was reached from the welcome page, not from the finish page, so no devices are
  // handed over.
  EXPECT_TRUE(shell.used.empty());
  wizard.OnPrevious();
  ASSERT_EQ(State().record, 8);
  // Coming back to the welcome page from the test call, there is no speaker page being left whose
  // choice could be read.
  EXPECT_TRUE(audio.Take().empty());

  // Each page gets the devices the pages before it chose, also going back.
  const struct {
    // The rows run in sequence from record 8. Each gives the direction, what the pages hold when
    // the wizard leaves them, the record reached and the calls expected.
    bool forward;
    const char* speaker;  // what the user chose on the pages meanwhile
    const char* bell;
    const char* microphone;
    int record;
    // Empty where the page reached takes no devices. The return to record 8 still reads the
    // speaker page, which shows in the next row, where the ring device is "Bell".
    std::vector<std::string> calls;
  } steps[] = {
      {true, "", "", "", 9, {"speaker Microphone/Speakers/Speakers"}},
      {true, "Headset", "Speakers", "", 10, {"microphone Microphone/Headset"}},
      {false, "Headset", "Speakers", "Headset microphone", 9, {"speaker Headset microphone/Headset/Speakers"}},
      {false, "Headset", "Bell", "Headset microphone", 8, {}},
      {true, "Headset", "Bell", "Headset microphone", 9, {"speaker Headset microphone/Headset/Bell"}},
      {true, "Headset", "Bell", "Headset microphone", 10, {"microphone Headset microphone/Headset"}},
      {true, "Headset", "Bell", "Webcam", 11, {"verify Webcam/Headset"}},
      {true, "Headset", "Bell", "Webcam", 12, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE("to record " + std::to_string(step.record));
    // Set before the move, because the wizard reads a choice while leaving the page.
    audio.speaker = step.speaker;
    audio.bell = step.bell;
    audio.microphone = step.microphone;
    step.forward ? wizard.OnNext() : wizard.OnPrevious();
    ASSERT_EQ(State().record, step.record);
    EXPECT_EQ(audio.Take(), step.calls);
    // Holds in every row, since only the step from record 12 to 13 hands the devices over.
    EXPECT_TRUE(shell.used.empty());
  }
  // On to the test call: the choice becomes the main window's, once.
  wizard.OnNext();
  ASSERT_EQ(State().record, 13);
  const SAudioDevices chosen{"Webcam", "Headset", "Bell"};
  // The microphone is the one of the last visit to its page, "Webcam", not the earlier "Headset
  // microphone".
  EXPECT_EQ(wizard.AudioDevices(), chosen);
  EXPECT_EQ(shell.used, std::vector<SAudioDevices>{chosen});
  wizard.OnNext();
  EXPECT_EQ(State().record, 14);
  // Leaving the test call does not hand the devices over a second time.
  EXPECT_EQ(shell.used.size(), 1u);
}

// Follows a registration from the form to the logon, including a wrong captcha and the changed
// introduction afterwards.
TEST_F(GettingStartedOnTheService, ANewUserRegistersAndTheIntroductionThenOnlyLeadsOn) {
  wizard.Init(false);
  EXPECT_EQ(State().caption, "");  // the template's
  wizard.OnNext();
  ASSERT_EQ(State().record, 2);
  // The blanks around the name are deliberate: they must be gone from what is sent further down.
  FillNewPage("  newbie ");
  EXPECT_TRUE(State().nextShown);

  // A wrong captcha keeps the wizard on the page with a new one, its field
  // emptied and focused: "Next >" waits for the new letters.
  window.captchaRight = false;
  wizard.OnNext();
  EXPECT_EQ(State().record, 2);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text,
            "You did not enter the correct text from the image. Please retry.\r\nA new image will be created.");
  // One captcha from Init and one for the refused text.
  EXPECT_EQ(window.captchas, (std::vector<int>{6, 6}));
  EXPECT_EQ(wizard.Logon().State().focus, Id::kCaptchaText);
  EXPECT_EQ(wizard.Logon().State().captchaText, "");
  // The emptied captcha field alone hides the button; the other fields keep their values.
  EXPECT_FALSE(State().nextShown);
  window.captchaRight = true;
  window.boxes.clear();
  wizard.Logon().OnNewFieldEdited(Id::kCaptchaText, "GhIjKl");
  EXPECT_TRUE(State().nextShown);

  wizard.OnNext();
  ExpectRecord(4, kBusy, "1. Busy, Please wait...", false, false, false, true);
  // Entering the busy page trimmed "  newbie " before passing it on.
  EXPECT_EQ(wizard.Busy().Data().userName, "newbie");
  AwaitAnswer();
  EXPECT_TRUE(wizard.Busy().Succeeded());
  EXPECT_FALSE(wizard.Busy().Finished());
  EXPECT_EQ(values.GetProfileInt("GettingStarted", "RegisterUserSucceeded", 0), 1);
  // This count, together with being logged on, is what later changes the introduction.
  EXPECT_EQ(shell.registrations, 1);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "Username newbie was successfully registered for " + Engine::GetProductName() +
                                      ".\r\n\r\nYour username and password have been sent to you via email.\r\n"
                                      "Please click the link in the email to verify your registration!");
  EXPECT_EQ(window.boxes[0].caption, Engine::GetProductName());

  // The logon must be complete before the tick below: the introduction is rebuilt on entering
  // record 5 only if the shell is logged on by then.
  ASSERT_TRUE(rig.Until([&] { return rig.LoggedOn(); }));
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  // The user came as a new one, but success turns the wizard to the logon path.
  EXPECT_TRUE(wizard.LogonPath());
  EXPECT_EQ(State().record, 5);
  EXPECT_EQ(credentials->GetUsername(), "newbie");

  // Back at the introduction there is no choice left, and "Next >" leads
  // straight to the bandwidth test.
  wizard.OnPrevious();
  ExpectRecord(0, kIntroduction, "Introduction", false, true, false, false);
  EXPECT_FALSE(State().choiceShown);
  EXPECT_EQ(State().choice, 1);
  wizard.OnNext();
  // 0 + 5 = 5: the rebuilt introduction has a longer step and no extra one.
  EXPECT_EQ(State().record, 5);
  LogOff();
}

// A taken name is neither success nor the end of the page, so it takes the third outcome, to the
// suggestions, and from there back to a second attempt.
TEST_F(GettingStartedOnTheService, ATakenNameLeadsToTheSuggestionsAndOneOfThemRegisters) {
  wizard.Init(true);
  wizard.OnNext();
  FillNewPage("anna");  // the service has an anna
  wizard.OnNext();
  ASSERT_EQ(State().record, 4);
  AwaitAnswer();
  // With NameTaken set and Finished not, the tick goes 4 - 1 = 3 instead of back to the
  // introduction.
  EXPECT_TRUE(wizard.Busy().NameTaken());
  EXPECT_FALSE(wizard.Busy().Finished());
  // The user is told by the suggestions page, not by a box.
  EXPECT_TRUE(window.boxes.empty());
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  ExpectRecord(3, kSuggestions, "1. Create an account (suggestions)", true, true, false, false);
  const SLogonDialogState& fields = wizard.Logon().State();
  // Searching backwards from position 0 can match only at the start, so this checks that each
  // suggestion begins with the taken name.
  for (const std::string& name : fields.suggestions) EXPECT_EQ(name.rfind("anna", 0), 0u) << name;
  // Entry 5 is the user's own name, and its field is still empty.
  wizard.Logon().OnSuggestionChosen(5);
  EXPECT_FALSE(State().nextShown);
  wizard.Logon().OnOwnNameEdited("annabel");
  EXPECT_TRUE(State().nextShown);

  // "Next >" goes back to the sign-up page, with the chosen name.
  wizard.OnNext();
  ASSERT_EQ(State().record, 4);
  // Only the name comes from this page; password and e-mail address are still those typed on
  // record 2.
  EXPECT_EQ(wizard.Busy().Data().userName, "annabel");
  AwaitAnswer();
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  EXPECT_EQ(State().record, 5);
  EXPECT_EQ(credentials->GetUsername(), "annabel");
  ASSERT_TRUE(rig.Until([&] { return rig.LoggedOn(); }));
  LogOff();
}

// Covers both ends of a logon, which the busy page learns from the engine messages the shell keeps
// and not from a registration reply.
TEST_F(GettingStartedOnTheService, AnExistingUserLogsOnAndAFailedLogonReturnsToTheIntroduction) {
  wizard.Init(true);
  wizard.OnChoice(1);
  wizard.OnNext();
  wizard.Logon().OnExistingUserNameEdited("anna");
  wizard.Logon().OnExistingPasswordEdited("wrong");
  // Both fields are filled now, so Enter is taken, and the wizard goes 1 + 3 = 4.
  wizard.Logon().OnForward();  // Enter: "Next >"
  ASSERT_EQ(State().record, 4);
  // Starting the busy page in logon mode asks the shell for exactly one logon.
  EXPECT_EQ(shell.logons, 1);
  ASSERT_TRUE(rig.ConnectLogon([&] { return shell.lastEvent == Engine::msgLOGON_FAIL; }));
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  // The failure leads 4 - 4 = 0, with the shell's message shown once.
  EXPECT_EQ(State().record, 0);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "The username/password is invalid.");
  EXPECT_EQ(window.boxes[0].caption, "Logon failed");

  // Again with the right password: the failure of before is forgotten.
  wizard.OnNext();
  // The choice of an existing user has survived the failure, so "Next >" leads to the logon page
  // again.
  ASSERT_EQ(State().record, 1);
  // The name is still in its field from the first attempt, so only the password is typed again.
  wizard.Logon().OnExistingPasswordEdited("s3cret");
  wizard.OnNext();
  ASSERT_EQ(State().record, 4);
  // The new logon cleared the event, so the tick that follows cannot take the old failure for its
  // own.
  EXPECT_EQ(shell.lastEvent, -1);
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  EXPECT_EQ(State().record, 4);
  ASSERT_TRUE(rig.ConnectLogon([&] { return shell.lastEvent == Engine::msgLOGGED_ON; }));
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  EXPECT_EQ(State().record, 5);
  EXPECT_TRUE(wizard.LogonPath());
  EXPECT_EQ(credentials->GetUsername(), "anna");
  LogOff();
}

// Sends each result code through a whole registration and checks the code kept, the flags, the box
// and the way back, then the limit on failed attempts.
TEST_F(GettingStartedOnTheService, EveryRefusalEndsTheSignUpPageWithItsText) {
  const std::string product = Engine::GetProductName();
  struct Case {
    const char* name;
    uint16_t sent;
    std::string info;
    // Differs from the code sent in the last row only: the unknown 33 is kept as 22.
    int kept;
    std::string text;
    // At most one flag is set in a row. It marks the field that "Next >" will wait for on the next
    // visit.
    bool nameFlag, passwordFlag, emailFlag;
  } cases[] = {
      {"name invalid", 8, "", 8, "Sorry, the username you have chosen is invalid.\r\nPlease choose a different name.",
       true, false, false},
      {"password invalid", 9, "", 9,
       "Sorry, the password you have chosen is invalid.\r\nPlease choose a different password.", false, true, false},
      {"connection failure", 14, "", 14,
       "Sorry, we could not register you due to a connection failure.\r\nPlease check your internet connection and "
       "verify that no firewall is blocking the connection.",
       false, false, false},
      {"client invalid", 15, "", 15,
       "Sorry, this version of the client is invalid.\r\nPlease download a new version or perform a LiveUpdate.", false,
       false, false},
      {"e-mail address taken", 18, "", 18,
       "Sorry, this email address has already been registered for " + product +
           ".\r\nPlease login with the appropriate account.",
       false, false, true},
      {"refused", 19, "", 19, "Sorry, we could not register you.", false, false, false},
      {"technical problem", 20, "", 20,
       "Sorry, due to a technical problem we could not process your request.\r\nPlease try again later.", false, false,
       false},
      {"region", 21, "", 21,
       "Sorry, " + product + " is not yet globally available, please check the website for supported regions.", false,
       false, false},
      {"unknown result", 33, "no more today", 22, "Sorry, your registration was denied.\r\nAdditional info: no more today",
       false, false, false},
  };
  wizard.Init(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refuse(c.sent, c.info);
    window.boxes.clear();
    // Puts each round back at the introduction; the choice is set again too, so that it leads to
    // record 2.
    wizard.ShowPage(0);
    wizard.OnChoice(0);
    wizard.OnNext();
    ASSERT_EQ(State().record, 2);
    // Other values each time: a refused one would keep "Next >" hidden.
    const std::string n = std::to_string(c.sent);
    FillNewPage("newbie" + n);
    wizard.Logon().OnNewFieldEdited(Id::kEmail, "new" + n + "@example.org");
    wizard.Logon().OnNewFieldEdited(Id::kNewPassword, "pass" + n);
    wizard.Logon().OnNewFieldEdited(Id::kPasswordAgain, "pass" + n);
    ASSERT_TRUE(State().nextShown);
    wizard.OnNext();
    ASSERT_EQ(State().record, 4);
    AwaitAnswer();
    CChildBusyModel& busy = wizard.Busy();
    EXPECT_EQ(busy.Result(), c.kept);
    EXPECT_TRUE(busy.Finished());
    EXPECT_FALSE(busy.Succeeded());
    EXPECT_EQ(busy.UserNameRejected(), c.nameFlag);
    EXPECT_EQ(busy.PasswordRejected(), c.passwordFlag);
    EXPECT_EQ(busy.EmailRejected(), c.emailFlag);
    // At least one, because the fifth failure adds a second box about too many attempts.
    ASSERT_GE(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, c.text);
    // The caption carries the code as sent, so it says 33 even where 22 is kept; code 15 has no
    // caption.
    EXPECT_EQ(window.boxes[0].caption, c.sent == 15 ? "" : "Registration error - (" + std::to_string(c.sent) + ")");
    // A refusal leads back to the introduction.
    wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
    EXPECT_EQ(State().record, 0);
    EXPECT_EQ(rig.State(), Engine::NULL_STATE);
  }
  // 15, 19, 20, 21 and 33 failed; the fifth ended the wizard.
  EXPECT_EQ(wizard.Busy().FailedAttempts(), 5);
  EXPECT_EQ(window.ended, CGettingStartedModel::kIdCancel);
  // The boxes are cleared in each round, so both belong to the last case.
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].text, "Too many registration attempts, please restart the client and try again.");
  EXPECT_EQ(window.boxes[1].caption, product);
  EXPECT_EQ(shell.registrations, 0);
}

// After a refusal the button must stay hidden for the same value and return when that one field
// changes, whichever of the three it is.
TEST_F(GettingStartedOnTheService, ARefusedFieldKeepsNextHiddenUntilItChanges) {
  struct Case {
    const char* name;
    uint16_t result;
    // The field the result code blames, with a new value for it in the next member.
    int field;
    const char* changed;
  } cases[] = {
      {"name", 8, Id::kNewUserName, "newbie2"},
      {"password", 9, Id::kNewPassword, "0therpass"},
      {"e-mail address", 18, Id::kEmail, "other@example.org"},
  };
  wizard.Init(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refuse(c.result);
    wizard.ShowPage(0);
    wizard.OnNext();
    FillNewPage("newbie");
    // OnNext does not look at nextShown, so the same values can be sent in each round even if a
    // refusal from the round before hides the button.
    wizard.OnNext();
    AwaitAnswer();
    wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
    ASSERT_EQ(State().record, 0);
    wizard.OnNext();
    ASSERT_EQ(State().record, 2);
    EXPECT_FALSE(State().nextShown);  // the fields still hold what was refused
    // Changing another field must not bring the button back.
    wizard.Logon().OnNewFieldEdited(Id::kCaptchaText, "xyzXYZ");
    EXPECT_FALSE(State().nextShown);
    wizard.Logon().OnNewFieldEdited(c.field, c.changed);
    EXPECT_TRUE(State().nextShown);
  }
}

// Drives the busy page directly for the checks made before anything is sent, then aborts a
// registration that has begun, and last gives the page an empty reply.
TEST_F(GettingStartedOnTheService, TheSignUpPageChecksLocallyAndStopsOnAbort) {
  CChildBusyModel& busy = wizard.Busy();
  wizard.Init(true);
  // '@' is refused here (the logon dialog accepts it); nothing is sent.
  struct Case {
    const char* name;
    std::string userName, password, again, email;
    // The local checks use the same codes as the service's refusals; the e-mail checks give 8
    // here, not 18.
    int result;
    std::string text;
  } cases[] = {
      {"'@'", "anna@home", "n3wpass", "n3wpass", "a@example.org", 8,
       "An unsupported character '@' was used in the username, please choose a different name."},
      {"too short", "abc", "n3wpass", "n3wpass", "a@example.org", 8,
       "The username is too short, it should be at least 4 characters."},
      {"only digits", "12345", "n3wpass", "n3wpass", "a@example.org", 8,
       "A username must at least contain one letter instead of only digits"},
      {"passwords differ", "newbie", "n3wpass", "n3wpasX", "a@example.org", 9,
       "The typed passwords differ, please retype the passwords"},
      {"no e-mail address", "newbie", "n3wpass", "n3wpass", "", 8, "The email address is mandatory"},
      {"e-mail address invalid", "newbie", "n3wpass", "n3wpass", "nothing", 8,
       "The email address you supplied is not a valid address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.boxes.clear();
    // Set by hand because these cases do not pass through the new-account page, which would
    // otherwise choose the mode.
    busy.SetLogonMode(false);
    busy.Data() = {c.userName, c.password, c.again, c.email, "", true, 0};
    busy.Start();
    // The result is there as soon as Start returns, with no engine run in between.
    EXPECT_EQ(busy.Result(), c.result);
    EXPECT_TRUE(busy.Finished());
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, c.text);
    // The engine has not left its idle state, which shows that no connection was tried.
    EXPECT_EQ(rig.State(), Engine::NULL_STATE);
  }

  // A registration under way: Abort logs off and ends the page.
  wizard.ShowPage(0);
  wizard.OnNext();
  FillNewPage("newbie");
  wizard.OnNext();
  ASSERT_EQ(State().record, 4);
  EXPECT_FALSE(busy.Finished());
  // Waits until the connection has begun, so that there is something to abort.
  ASSERT_TRUE(rig.Until([&] { return rig.State() != Engine::NULL_STATE; }));
  wizard.OnAbort();
  EXPECT_TRUE(busy.Finished());
  // Aborting ends the page but leaves the record; the tick further down makes the move.
  EXPECT_EQ(State().record, 4);
  // The log-off goes on after OnAbort has returned, so the engine is run until it is idle again.
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  wizard.OnTimer(CGettingStartedModel::kOutcomeTimer);
  EXPECT_EQ(State().record, 0);

  // A reply without a message ends the page as one without a result.
  window.boxes.clear();
  busy.OnRegistrationReply(nullptr);
  // A null message must still give a result, or the wizard would wait on the busy page for an
  // answer.
  EXPECT_EQ(busy.Result(), CChildBusyModel::kNoResult);
  EXPECT_TRUE(busy.Finished());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].caption, "Registration error - (-1)");
}

// Closing during a test must first stop the page and end the dialog only when it no longer runs.
TEST_F(GettingStartedOnTheService, ClosingWaitsForARunningPageToStop) {
  wizard.Init(true);
  wizard.OnNext();
  wizard.OnSkip();
  ASSERT_EQ(State().record, 5);
  // Goes to record 6 and starts the fake page, which then runs until the test clears its flag.
  wizard.OnNext();
  ASSERT_TRUE(bandwidth.running);
  wizard.OnClose();
  EXPECT_EQ(bandwidth.stops, 1);
  // The page was asked to stop but still runs, so the dialog must be open.
  EXPECT_EQ(window.ended, 0);
  ASSERT_TRUE(window.Running(CGettingStartedModel::kCloseTimer));
  // A tick while the page runs keeps both the dialog and the timer.
  wizard.OnTimer(CGettingStartedModel::kCloseTimer);
  EXPECT_EQ(window.ended, 0);
  bandwidth.running = false;  // the test stopped
  wizard.OnTimer(CGettingStartedModel::kCloseTimer);
  EXPECT_EQ(window.ended, CGettingStartedModel::kIdOk);
  // Killed along with the close, so no later tick ends the dialog twice.
  EXPECT_FALSE(window.Running(CGettingStartedModel::kCloseTimer));

  // On a page that runs nothing the wizard closes at once.
  window.ended = 0;
  // Record 0 shows the introduction, a plain page that is not running, so no timer is needed.
  wizard.ShowPage(0);
  wizard.OnClose();
  EXPECT_EQ(window.ended, CGettingStartedModel::kIdOk);
}

}  // namespace
}  // namespace Zorv::Views
