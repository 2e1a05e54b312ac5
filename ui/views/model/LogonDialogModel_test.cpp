// The logon dialog against the real engine on the service's stand-in (TCP
// on loopback): an existing account logs on; every registration result
// becomes its text, caption and focused field; a taken name offers
// suggestions, one of which registers and logs on; after that success the
// dialog offers no new account again; the local checks refuse before
// anything is sent; the wait dialog's Cancel logs off; the fifth failure
// closes the dialog.
#include <gtest/gtest.h>

#include "app/ProfileValues.h"
#include "engine/brand/LabelInfo.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/LogonDialogModel.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
using Rig = Testing::CViewsServiceRig;
namespace Id = LogonDialog;

// One recorded MessageBox call, kept so that the tests can compare text, caption and icon exactly.
struct SBox {
  std::string text, caption;
  uint32_t style = 0;
};

// The dialog's window: records what the dialog shows; its wait dialog runs
// the engine's connection until the dialog ends it.
class CFakeDialogWindow final : public ILogonDialogWindow {
 public:
  // Counted only; the tests read the model's state directly and do not wait for a refresh.
  void Refresh() override { ++refreshes; }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    boxes.push_back({text, caption, style});
    return 1;
  }
  // Stands in for a modal wait: the call returns only when whileBusy has run, so OnOk in a test
  // returns with the registration already decided. A busyResult of -1 means that nobody has ended
  // the wait yet, and it is reset here so that a result from an earlier wait cannot end this one.
  int RunBusy(const std::string& text) override {
    busyTexts.push_back(text);
    busyResult = -1;
    if (whileBusy) whileBusy();
    return busyResult;
  }
  // The first result wins. If a reply ends the wait with 2 and a later call brings 3, busyResult
  // stays 2.
  void EndBusy(int result) override {
    if (busyResult == -1) busyResult = result;
  }
  void EndDialog(int result) override {
    ended = result;
    open = false;
  }
  void NewCaptcha(int length) override { captchas.push_back(length); }
  // An empty text fails even while captchaRight is set, so a test that wants to get past the
  // captcha has to type something.
  bool VerifyCaptcha(const std::string& typed) override { return captchaRight && !typed.empty(); }
  void SetTimer(uint32_t id, uint32_t) override { timers.push_back(id); }
  void KillTimer(uint32_t) override {}
  bool IsOpen() override { return open; }

  std::function<void()> whileBusy;
  std::vector<SBox> boxes;
  std::vector<std::string> busyTexts;
  std::vector<int> captchas;
  std::vector<uint32_t> timers;
  int busyResult = -1;
  int ended = 0;
  int refreshes = 0;
  bool open = true;
  bool captchaRight = true;
};

// Keeps the registration count outside the dialog. The fixture owns one shell for the whole test,
// so a count of 1 from the first dialog is still there when a second one opens.
class CCountingShell final : public ILogonDialogShell {
 public:
  int SuccessfulRegistrations() override { return registrations; }
  void AddSuccessfulRegistration() override { ++registrations; }
  void SelfDestruct() override { ++selfDestructs; }
  int registrations = 0, selfDestructs = 0;
};

class LogonDialogOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(credentials.get());
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    dialogId = rig.bus.Register(&dialogReceiver);
    // The wait runs the connection until the model ends it through EndBusy. ASSERT_TRUE leaves
    // only this lambda, so after a failure here the test body goes on and its own expectations
    // fail as well.
    window.whileBusy = [this] { ASSERT_TRUE(rig.ConnectLogon([&] { return window.busyResult != -1; })); };
  }
  void TearDown() override {
    // The receiver leaves the bus and the rig lets go of the credentials before the fixture's
    // members are destroyed.
    rig.bus.Unregister(dialogId);
    rig.credentials.Set(nullptr);
  }
  // A fresh dialog on `page`, opened.
  std::unique_ptr<CLogonDialogModel> Open(int page) {
    // Replacing the whole window clears boxes, timers, captchas and results from an earlier
    // dialog. It also drops whileBusy, which is why the next line sets it again. Anything a test
    // changes on the window, such as captchaRight, must therefore be set after Open.
    window = CFakeDialogWindow{};
    window.whileBusy = [this] { ASSERT_TRUE(rig.ConnectLogon([&] { return window.busyResult != -1; })); };
    auto model = std::make_unique<CLogonDialogModel>(window, shell, rig.kernel, *credentials, &values);
    model->SetWindowId(dialogId);
    model->SelectPage(page);
    model->Init();
    // This puts the focus back to 0, so a focus found later comes from the step under test and not
    // from opening the dialog.
    model->FocusTaken();  // as the window does once it placed the focus
    // From here on dialogReceiver hands the service's replies to this model. Before the first Open
    // the pointer is null and messages are dropped.
    dialog = model.get();
    return model;
  }
  // Fills in values that pass every local check, so that a test can spoil just one of them. The
  // two passwords are equal and the captcha text is not empty.
  void FillNewPage(CLogonDialogModel& model, const std::string& name) {
    model.OnNewFieldEdited(Id::kNewUserName, name);
    model.OnNewFieldEdited(Id::kEmail, "new@example.org");
    model.OnNewFieldEdited(Id::kNewPassword, "n3wpass");
    model.OnNewFieldEdited(Id::kPasswordAgain, "n3wpass");
    model.OnNewFieldEdited(Id::kCaptchaText, "AbCdEf");
  }
  // Changes only the registration result and its info in the service's script; the other script
  // settings stay as they are. Without `info` the text of an earlier call is emptied.
  void Refuse(uint16_t result, const std::string& info = "") {
    ConnServer::CServiceSessions::SScript script = rig.service.Sessions().Script();
    script.registerResult = result;
    script.registerInfo = info;
    rig.service.Sessions().SetScript(script);
  }

  Rig rig;
  std::unique_ptr<CLoginCredentials> credentials = std::make_unique<CLoginCredentials>();
  App::CProfileValues values;
  CFakeDialogWindow window;
  CCountingShell shell;
  CLogonDialogModel* dialog = nullptr;
  Testing::CBusReceiver mainWindow{[](Engine::SNotification&) {}};
  // Does what the real window does with the two reply messages: it passes the payload on to the
  // model. The pointer may be null, a case the model has to handle itself.
  Testing::CBusReceiver dialogReceiver{[this](Engine::SNotification& n) {
    if (dialog == nullptr) return;
    auto* reply = Engine::PayloadValue<M>(n.payload.get());
    if (n.message == CLogonDialogModel::kRegisterReply) dialog->OnRegistrationReply(reply);
    if (n.message == CLogonDialogModel::kNewsletterReply) dialog->OnNewsletterReply(reply);
  }};
  Engine::WindowId dialogId = Engine::kNoWindow;
};

TEST_F(LogonDialogOnTheService, AnExistingAccountLogsOnFromTheFirstPage) {
  values.WriteProfileInt("Usernames", "Count", 1);
  // The remembered names are a count and numbered values: with Count at 1, Name00 is the whole
  // list, which the dialog shows as {"anna"}.
  values.WriteProfileString("Usernames", "Name00", "anna");
  std::string stored = "s3cret";
  credentials->SetCredentials("anna", stored, false);
  auto model = Open(Id::kPageExisting);

  // A reference to the model's live state, so the expectations after each edit see the new values
  // without asking again.
  const SLogonDialogState& state = model->State();
  EXPECT_EQ(model->Caption(), Engine::GetProductName() + " - Logon");
  EXPECT_EQ(state.tabs, (std::vector<std::string>{"Existing user", "New user"}));
  EXPECT_EQ(state.page, Id::kPageExisting);
  EXPECT_EQ(state.userName, "anna");
  EXPECT_EQ(state.userNames, (std::vector<std::string>{"anna"}));
  EXPECT_EQ(state.password, "");  // kept only with automatic logon
  // The name is already filled in, so the password is what the user types next and its focus timer
  // is the only one started.
  EXPECT_EQ(window.timers, (std::vector<uint32_t>{CLogonDialogModel::kFocusPasswordTimer}));
  EXPECT_FALSE(state.okEnabled);

  model->OnExistingPasswordEdited("s3cret");
  EXPECT_TRUE(state.okEnabled);
  model->OnExistingAutoLogonClicked(true);
  model->OnOk();
  // The dialog closes with 1 at once; the logon itself finishes only in ConnectLogon below.
  EXPECT_EQ(window.ended, 1);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(state.password, "");  // the typed password does not stay in the dialog
  ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  // A newly made credentials object finds the password, so ticking automatic logon stored it
  // outside the fixture's own object.
  EXPECT_EQ(CLoginCredentials().GetPassword(), "s3cret");

  // Typing another name empties the password, and OK goes grey.
  auto again = Open(Id::kPageExisting);
  EXPECT_EQ(again->State().password, "s3cret");
  again->OnExistingUserNameEdited("bert");
  EXPECT_EQ(again->State().password, "");
  EXPECT_FALSE(again->State().okEnabled);
}

TEST_F(LogonDialogOnTheService, EveryRegistrationResultGivesItsTextCaptionAndField) {
  const std::string product = Engine::GetProductName();
  // One scripted answer of the service and what the dialog must make of it. A focus of 0 means
  // that no field is to blame, so none is focused. Result 33 appears twice because its text
  // depends on the info: with one, the info is appended; without one, the text speaks of an
  // unknown error.
  struct Case {
    const char* name;
    uint16_t result;
    std::string info;
    std::string text;
    int focus;
  } cases[] = {
      {"name invalid", 8, "", "Sorry, the username you have chosen is invalid.\r\nPlease choose a different name.",
       Id::kNewUserName},
      {"password invalid", 9, "",
       "Sorry, the password you have chosen is invalid.\r\nPlease choose a different password.", Id::kNewPassword},
      {"connection failure", 14, "",
       "Sorry, we could not register you due to a connection failure.\r\nPlease check your internet connection and "
       "verify that no firewall is blocking the connection.",
       0},
      {"client invalid", 15, "",
       "Sorry, this version of the client is invalid.\r\nPlease download a new version or perform a LiveUpdate.", 0},
      {"e-mail address taken", 18, "",
       "Sorry, this email address has already been registered for " + product +
           ".\r\nPlease login with the appropriate account.",
       Id::kEmail},
      {"refused", 19, "", "Sorry, we could not register you.", 0},
      {"technical problem", 20, "",
       "Sorry, due to a technical problem we could not process your request.\r\nPlease try again later.", 0},
      {"region", 21, "",
       "Sorry, " + product + " is not yet globally available, please check the website for supported regions.", 0},
      {"other with info", 33, "no more today", "Sorry, your registration was denied.\r\nAdditional info: no more today",
       0},
      {"other without info", 33, "", "Sorry, due to an unknown error your registration request was denied.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refuse(c.result, c.info);
    auto model = Open(Id::kPageNew);
    FillNewPage(*model, "newbie");
    ASSERT_TRUE(model->State().okEnabled);
    model->OnOk();
    EXPECT_EQ(window.busyTexts, (std::vector<std::string>{"Registering..."}));
    // A refused registration ends the wait with 2; success gives 1 and the user's cancel 3.
    EXPECT_EQ(window.busyResult, 2);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, c.text);
    // The client's own fault names the product; the others their code.
    EXPECT_EQ(window.boxes[0].caption, c.result == 15 ? "" : "Registration error - (" + std::to_string(c.result) + ")");
    EXPECT_EQ(window.boxes[0].style, CLogonDialogModel::kMbIconError);
    EXPECT_EQ(model->State().focus, c.focus);
    EXPECT_EQ(model->State().page, Id::kPageNew);
    EXPECT_EQ(window.ended, 0);  // the dialog stays open
    // After a refusal the engine has to be back in its idle state, or the next case would start on
    // a connection still in use.
    EXPECT_EQ(rig.State(), Engine::NULL_STATE);
    // A counted registration would take the "New user" tab away from the dialog of the next case.
    EXPECT_EQ(shell.registrations, 0);
  }
}

// Covers the three results that blame one field. Each `changed` value differs from what
// FillNewPage typed, since only a new value in the blamed field may bring OK back.
TEST_F(LogonDialogOnTheService, ARefusedFieldKeepsOkGreyUntilItChanges) {
  struct Case {
    const char* name;
    uint16_t result;
    int field;
    const char* changed;
  } cases[] = {
      {"name", 8, Id::kNewUserName, "newbie2"},
      {"password", 9, Id::kNewPassword, "0therpass"},
      {"e-mail address", 18, Id::kEmail, "other@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refuse(c.result);
    auto model = Open(Id::kPageNew);
    FillNewPage(*model, "newbie");
    model->OnOk();
    EXPECT_FALSE(model->State().okEnabled);
    model->OnNewFieldEdited(Id::kCaptchaText, "xyzXYZ");  // another field changes nothing
    EXPECT_FALSE(model->State().okEnabled);
    model->OnNewFieldEdited(c.field, c.changed);
    EXPECT_TRUE(model->State().okEnabled);
  }
}

TEST_F(LogonDialogOnTheService, ATakenNameOffersSuggestionsOneOfWhichRegistersAndLogsOn) {
  // The newsletter box takes its setting from this profile value, which counts as 1 when it is
  // absent; 0 starts the dialog with the box off.
  values.WriteProfileInt("Accounts", "NewsLetter", 0);
  auto model = Open(Id::kPageNew);
  FillNewPage(*model, "anna");  // the service has an anna
  model->OnOk();
  const SLogonDialogState& state = model->State();
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(state.tabs, (std::vector<std::string>{"Existing user", "New user", "Suggestions"}));
  // Asserted rather than expected, because the loop below makes sense only when suggestions were
  // made.
  ASSERT_EQ(state.page, Id::kPageSuggestions);
  EXPECT_EQ(state.chosen, 0);
  for (size_t i = 0; i < state.suggestions.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& name = state.suggestions[i];
    ASSERT_EQ(name.rfind("anna", 0), 0u);
    // Skips the four letters of "anna", leaving the digits that were appended.
    const std::string digits = name.substr(4);
    const int number = std::stoi(digits);
    EXPECT_EQ(std::to_string(number), digits);  // no leading zeros
    // The ranges follow the forms in MakeSuggestions: index 0 gives 0 to 99, indexes 1 and 2 give
    // 100 to 999, and indexes 3 and 4 give 1000 to 9999.
    const int low = i == 0 ? 0 : i < 3 ? 100 : 1000, high = i == 0 ? 99 : i < 3 ? 999 : 9999;
    EXPECT_GE(number, low);
    EXPECT_LE(number, high);
  }
  EXPECT_TRUE(state.okEnabled);

  // The own name, chosen while empty, greys OK; one letter is enough.
  model->OnSuggestionChosen(5);
  EXPECT_FALSE(state.okEnabled);
  model->OnOwnNameEdited("a");
  EXPECT_TRUE(state.okEnabled);
  model->OnSuggestionChosen(2);
  // Copied before OnOk, because sending takes the suggestions page away and the expectations below
  // still need the name.
  const std::string chosen = state.suggestions[2];
  model->OnOk();

  EXPECT_EQ(window.busyResult, 1);
  EXPECT_EQ(window.ended, 1);
  EXPECT_EQ(state.tabs.size(), 2u);  // sending took the suggestions away
  EXPECT_EQ(shell.registrations, 1);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "Username " + chosen + " was successfully registered for " +
                                      Engine::GetProductName() +
                                      ".\r\n\r\nYour username and password have been sent to you via email.\r\n"
                                      "Please click the link in the email to verify your registration!");
  EXPECT_EQ(window.boxes[0].style, CLogonDialogModel::kMbIconInformation);
  // The wait ends with the registration, while the logon with the new account may still be under
  // way, so the test runs on until it is done.
  ASSERT_TRUE(rig.Until([&] { return rig.LoggedOn(); }));
  EXPECT_EQ(credentials->GetUsername(), chosen);
  // The names are kept newest first, so the account just registered leads the list.
  EXPECT_EQ(state.userNames.front(), chosen);

  // One registration a run: the dialog opens again with only the existing
  // tab, and every tab goes there.
  auto again = Open(Id::kPageNew);
  EXPECT_EQ(again->State().tabs, (std::vector<std::string>{"Existing user"}));
  EXPECT_EQ(again->State().page, Id::kPageExisting);
  // Index 1 was the "New user" tab; with that tab gone, the request must fall back to the existing
  // page.
  again->OnTabChanged(1);
  EXPECT_EQ(again->State().page, Id::kPageExisting);
}

// Each case spoils one field of a page that is otherwise valid. An empty `text` means that the
// exact wording is not checked, only that some text is shown.
TEST_F(LogonDialogOnTheService, LocalChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    int field;
    std::string value;
    std::string text;
    int focus;
  } cases[] = {
      {"name too short", Id::kNewUserName, "abc", "The username is too short, it should be at least 4 characters.", 0},
      {"unsupported character", Id::kNewUserName, "ann a",
       "An unsupported character ' ' was used in the username, please choose a different name.", 0},
      {"only digits", Id::kNewUserName, "12345", "A username must at least contain one letter instead of only digits",
       Id::kNewUserName},
      {"passwords differ", Id::kPasswordAgain, "n3wpasX", "The typed passwords differ, please retype the passwords",
       Id::kNewPassword},
      {"password too short", Id::kNewPassword, "abc", "", Id::kNewPassword},
      {"e-mail address invalid", Id::kEmail, "not-an-address",
       "The email address you supplied is not a valid address", Id::kEmail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = Open(Id::kPageNew);
    FillNewPage(*model, "newbie");
    model->OnNewFieldEdited(c.field, c.value);
    // The short password goes into the repeat field too; otherwise the two would differ and the
    // case would not test the length check alone.
    if (c.field == Id::kNewPassword) model->OnNewFieldEdited(Id::kPasswordAgain, c.value);
    model->OnOk();
    ASSERT_EQ(window.boxes.size(), 1u);
    if (!c.text.empty()) {
      EXPECT_EQ(window.boxes[0].text, c.text);
    }
    EXPECT_FALSE(window.boxes[0].text.empty());
    EXPECT_EQ(model->State().focus, c.focus);
    // With no wait dialog opened and the engine still idle, nothing can have gone out to the
    // service.
    EXPECT_TRUE(window.busyTexts.empty());
    EXPECT_EQ(rig.State(), Engine::NULL_STATE);
  }

  // A wrong captcha: a new one, its field emptied and focused.
  auto model = Open(Id::kPageNew);
  FillNewPage(*model, "newbie");
  // Set after Open, which would otherwise replace the window and turn it back to true.
  window.captchaRight = false;
  model->OnOk();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text,
            "You did not enter the correct text from the image. Please retry.\r\nA new image will be created.");
  // One captcha of six characters from opening the dialog and one more after the wrong answer.
  EXPECT_EQ(window.captchas, (std::vector<int>{6, 6}));
  EXPECT_EQ(model->State().focus, Id::kCaptchaText);
  EXPECT_EQ(model->State().captchaText, "");
  EXPECT_TRUE(window.busyTexts.empty());
}

TEST_F(LogonDialogOnTheService, CancelInTheWaitLogsOffAndTheFifthFailureClosesTheDialog) {
  auto model = Open(Id::kPageNew);
  FillNewPage(*model, "newbie");
  // Cancels only once the engine has left its idle state, so that there is a connection for the
  // cancel to log off.
  window.whileBusy = [&] {
    ASSERT_TRUE(rig.Until([&] { return rig.State() != Engine::NULL_STATE; }));
    model->OnBusyCancel();
  };
  model->OnOk();
  EXPECT_EQ(window.busyResult, 3);
  EXPECT_EQ(window.ended, 0);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(rig.State(), Engine::NULL_STATE);

  // Result 19 blames no field, so OK stays usable and the same entries can be sent again in each
  // round.
  Refuse(19);
  // The cancelling wait is replaced by the usual one, so that the refusals really arrive.
  window.whileBusy = [this] { ASSERT_TRUE(rig.ConnectLogon([&] { return window.busyResult != -1; })); };
  // All five rounds use the same model, which keeps the count. The first round expects 1, so the
  // wait cancelled above did not count as a failure.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    // Checked before each attempt: the dialog must still be open after one to four failures.
    ASSERT_EQ(window.ended, 0);
    window.boxes.clear();
    model->OnOk();
    EXPECT_EQ(model->FailedAttempts(), attempt);
  }
  EXPECT_EQ(window.ended, 2);
  // The boxes are cleared every round, so these two belong to the fifth: the ordinary refusal
  // first, then the message that closes the dialog.
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].text, "Too many registration attempts, please restart the client and try again.");
}

TEST_F(LogonDialogOnTheService, ReplyWithoutMessageEndsTheWait) {
  auto model = Open(Id::kPageNew);
  // Answers in place of the service with no message at all, without running the connection.
  window.whileBusy = [&] { model->OnRegistrationReply(nullptr); };
  FillNewPage(*model, "newbie");
  model->OnOk();
  EXPECT_EQ(window.busyResult, 2);
  ASSERT_EQ(window.boxes.size(), 1u);
  // With no message there is no result code to show; -1 takes its place and the text is the one
  // for an unknown error.
  EXPECT_EQ(window.boxes[0].caption, "Registration error - (-1)");
  EXPECT_EQ(window.boxes[0].text, "Sorry, due to an unknown error your registration request was denied.");
  {
    // The replaced wait never ran the connection to an end, so the test logs the engine off
    // itself, holding the framework lock for the call.
    Ng::CFrameworkLock lock;
    rig.kernel.Logoff(0, "");
  }
}

}  // namespace
}  // namespace Zorv::Views
