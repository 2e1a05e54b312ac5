// The logon pane and the progress pane on the engine with its fakes beneath
// (the connection states it posts are handed to the panes as their windows
// would) and recording windows above: the fields and boxes as the stored
// credentials say, what typing and the boxes change, the refusals before
// the engine, Cancel, Forget me, the resume after sleep, the tooltips, and
// the progress pane's texts, dots and Cancel.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/UserFolders.h"
#include "engine/bus/NotificationTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/LogonPaneModel.h"
#include "ui/views/model/LogonProgressModel.h"
#include "ui/views/model/ViewsTestSupport.h"

namespace Zorv::Views {
namespace {

using EFocus = SLogonPaneState::EFocus;
using Testing::Logged;

constexpr Engine::WindowId kLogonWindow = 21;
constexpr Engine::WindowId kProgressWindow = 22;

class LogonPanes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.Init());
    engine.bus.AddWindow(kLogonWindow);
    engine.bus.AddWindow(kProgressWindow);
    logon.SetWindowId(kLogonWindow);
    logon.SetProgressPane(&progress);
    progress.SetWindowId(kProgressWindow);
    progress.SetLogonPane(&logon);
  }

  // Hands the connection states the engine posted to the panes.
  std::vector<int32_t> Deliver() {
    std::vector<int32_t> states;
    for (const auto& post : engine.bus.Take()) {
      if (post.window == kLogonWindow && post.message == CLogonPaneModel::kStateMessage) {
        logon.OnConnectionState(static_cast<int32_t>(post.wParam));
      } else if (post.window == kProgressWindow && post.message == CLogonProgressModel::kStateMessage) {
        states.push_back(static_cast<int32_t>(post.wParam));
        progress.OnConnectionState(static_cast<int32_t>(post.wParam));
      }
    }
    return states;
  }
  void Store(const std::string& user, const std::string& password, bool autoLogon) {
    std::string copy = password;
    credentials.SetCredentials(user, copy, autoLogon);
  }
  const SLogonPaneState& S() { return logon.State(); }
  int32_t EngineState() { return engine.kernel.GetConnectionState(); }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CLoginCredentials credentials;
  App::CProfileValues values;
  Testing::ViewLog log;
  Testing::CFakeLogonWindow logonWindow{log, &values};
  Testing::CFakeProgressWindow progressWindow{log};
  CLogonPaneModel logon{logonWindow, engine.kernel, credentials};
  CLogonProgressModel progress{progressWindow, engine.kernel};
};

TEST_F(LogonPanes, ShowFillsTheFieldsFromTheStoredCredentials) {
  values.WriteProfileInt("Usernames", "Count", 2);
  values.WriteProfileString("Usernames", "Name00", "bert");
  values.WriteProfileString("Usernames", "Name01", "anna");
  Store("anna", "s3cret", true);

  logon.Show("", "");
  EXPECT_TRUE(logonWindow.visible);
  EXPECT_EQ(S().userNames, (std::vector<std::string>{"bert", "anna"}));
  EXPECT_EQ(S().userName, "anna") << "the stored name, not the list's first";
  EXPECT_EQ(S().password, "s3cret");
  EXPECT_TRUE(S().rememberUserName && S().rememberPassword && S().autoLogon);
  EXPECT_TRUE(S().autoLogonEnabled);
  EXPECT_FALSE(S().messageVisible);
  EXPECT_TRUE(S().signupVisible);
  EXPECT_EQ(S().userNameHint, "Username");
  EXPECT_EQ(S().passwordHint, "Password");

  // Another name given: it is taken, and no password is shown for it.
  logon.Show("Please log on again", "bert");
  EXPECT_EQ(S().userName, "bert");
  EXPECT_EQ(S().password, "");
  EXPECT_TRUE(S().messageVisible);
  EXPECT_EQ(S().message, "Please log on again");
  EXPECT_EQ(S().focus, EFocus::kPassword);

}

TEST_F(LogonPanes, WithNothingStoredTheListsFirstNameIsTaken) {
  values.WriteProfileInt("Usernames", "Count", 1);
  values.WriteProfileString("Usernames", "Name00", "carl");
  logon.Show("", "");
  EXPECT_EQ(S().userName, "carl");
  EXPECT_EQ(credentials.GetUsername(), "carl");
  EXPECT_TRUE(S().rememberUserName);
  EXPECT_FALSE(S().rememberPassword);
  EXPECT_FALSE(S().autoLogonEnabled);
  // No name anywhere: every box set and enabled, as for a first logon.
  values.WriteProfileInt("Usernames", "Count", 0);
  credentials.SetUsername("");
  logon.Show("", "");
  EXPECT_EQ(S().userName, "");
  EXPECT_TRUE(S().rememberUserName && S().rememberUserNameEnabled && S().rememberPasswordEnabled);
}

TEST_F(LogonPanes, TypingAndTheBoxesFollowTheirRules) {
  Store("anna", "s3cret", true);
  logon.Show("", "");
  logon.Logon();  // nothing typed differs: logs on
  EXPECT_EQ(EngineState(), Engine::CHECKING_INTERNET);
  engine.kernel.Logoff(9, "test");
  Deliver();

  // Typing a name empties the password and the message; the boxes stay.
  logon.Show("shown", "");
  logon.OnUserNameEdited("annabel");
  EXPECT_EQ(S().userName, "annabel");
  EXPECT_EQ(S().password, "");
  EXPECT_FALSE(S().messageVisible);
  EXPECT_TRUE(S().rememberPassword && S().autoLogon);

  // Unchecking automatic logon unchecks the password box too, empties the
  // field, disables the box and removes the stored password.
  logon.OnUserNameChosen(0);
  logon.OnPasswordEdited("s3cret");
  logon.OnAutoLogonClicked(false);
  EXPECT_FALSE(S().rememberPassword);
  EXPECT_FALSE(S().autoLogon);
  EXPECT_FALSE(S().autoLogonEnabled);
  EXPECT_EQ(S().password, "");
  CLoginCredentials restarted;
  EXPECT_EQ(restarted.GetPassword(), "");
  EXPECT_FALSE(restarted.GetAutoLogon());

  // Checking "Remember my password" alone leaves both unchecked.
  logon.OnPasswordEdited("s3cret");
  logon.OnRememberPasswordClicked(true);
  EXPECT_FALSE(S().rememberPassword);
  EXPECT_FALSE(S().autoLogon);

  // Unchecking "Remember my username" forgets the name in the list and
  // empties both fields.
  logon.OnUserNameEdited("anna");
  logon.OnPasswordEdited("s3cret");
  logon.Logon();
  EXPECT_EQ(S().userNames, (std::vector<std::string>{"anna"}));
  engine.kernel.Logoff(9, "test");
  logon.OnRememberUserNameClicked(false);
  EXPECT_TRUE(S().userNames.empty());
  EXPECT_EQ(S().userName, "");
  EXPECT_EQ(S().password, "");
  EXPECT_EQ(values.GetProfileInt("Usernames", "Count", -1), 0);
}

TEST_F(LogonPanes, AMissingNameOrPasswordNeverReachesTheEngine) {
  logon.Show("", "");
  logon.OnUserNameEdited("anna");
  logon.Logon();
  EXPECT_EQ(S().message, "Please enter your password.");
  EXPECT_TRUE(S().messageVisible);
  EXPECT_EQ(S().focus, EFocus::kPassword);
  EXPECT_EQ(EngineState(), Engine::NULL_STATE);
  // The next change of the password hides the line again.
  logon.OnPasswordEdited("x");
  EXPECT_FALSE(S().messageVisible);

  logon.OnUserNameEdited("");
  logon.OnPasswordEdited("s3cret");
  logon.Logon();
  EXPECT_EQ(S().message, "Please enter your username.");
  EXPECT_EQ(S().focus, EFocus::kUserName);
  EXPECT_EQ(EngineState(), Engine::NULL_STATE);
}

TEST_F(LogonPanes, TypedAndPastedTextIsCutOrCleaned) {
  logon.Show("", "");
  struct Case {
    const char* name;
    std::string typed;
    std::string kept;
  };
  const Case names[] = {
      {"ten thousand characters", std::string(10000, 'n'), std::string(39, 'n')},
      {"a pasted line break", "an\r\nna", "anna"},
      {"invalid UTF-8", "ann\xC3(a", "ann"},
  };
  for (const Case& c : names) {
    SCOPED_TRACE(c.name);
    logon.OnUserNameEdited(c.typed);
    EXPECT_EQ(S().userName, c.kept);
    logon.OnPasswordEdited(c.typed);
    EXPECT_EQ(S().password, c.kept);
    logon.Logon();
    EXPECT_EQ(credentials.GetUsername(), c.kept);
    EXPECT_EQ(credentials.GetPassword(), c.kept);
    engine.kernel.Logoff(9, "test");
  }
}

TEST_F(LogonPanes, CancelEndsTheProgramUnlessShiftIsHeld) {
  logon.Show("", "");
  logon.OnCancel(true);
  EXPECT_FALSE(logonWindow.visible);
  EXPECT_FALSE(Logged(log, "exit 9 Logon aborted"));
  logon.Show("", "");
  logon.OnCancel(false);
  EXPECT_TRUE(Logged(log, "exit 9 Logon aborted"));
}

TEST_F(LogonPanes, ForgetMeRemovesTheAccountsDataAndStoredLogin) {
  Store("anna", "s3cret", true);
  values.WriteProfileInt("Usernames", "Count", 2);
  values.WriteProfileString("Usernames", "Name00", "anna");
  values.WriteProfileString("Usernames", "Name01", "bert");
  std::string annasFolder, bertsFolder;
  ASSERT_TRUE(::GetUserFolder("anna", annasFolder));
  ASSERT_TRUE(::GetUserFolder("bert", bertsFolder));
  ASSERT_TRUE(Platform::WriteFileAtomically(annasFolder + "/History_anna.dat", "x"));

  logon.Show("", "");
  logon.OnForgetMe();
  EXPECT_TRUE(Logged(log, "delete anna"));
  EXPECT_FALSE(Platform::FolderExists(annasFolder));
  EXPECT_TRUE(Platform::FolderExists(bertsFolder));
  EXPECT_EQ(S().userNames, (std::vector<std::string>{"bert"}));
  EXPECT_EQ(S().userName, "");
  EXPECT_EQ(S().password, "");
  EXPECT_EQ(S().focus, EFocus::kUserName);
  CLoginCredentials restarted;
  EXPECT_EQ(restarted.GetPassword(), "");
  EXPECT_FALSE(restarted.GetAutoLogon());

  // A name whose data cannot be removed is only logged.
  logon.OnUserNameEdited("..");
  logon.OnForgetMe();
  EXPECT_TRUE(Logged(log, "log Failed to delete user related info"));
  EXPECT_TRUE(Platform::FolderExists(bertsFolder));
}

TEST_F(LogonPanes, LinksSignupAndTooltips) {
  logon.Show("", "");
  logon.OnAbout();
  logon.OnTermsOfUse();
  logon.OnForgotPassword();
  EXPECT_TRUE(Logged(log, "about"));
  EXPECT_TRUE(Logged(log, "shell http://www.plovik.example?lang=en"));
  EXPECT_TRUE(Logged(log, "url http://www.plovik.example/retrievepassword?lang=en"));

  logonWindow.signupResult = 2;
  logon.OnSignup();
  EXPECT_EQ(S().message, "Signup canceled");
  EXPECT_TRUE(S().messageVisible);

  EXPECT_EQ(logon.TooltipText(LogonPane::kUserName), "Enter your username");
  EXPECT_EQ(logon.TooltipText(LogonPane::kSignin), "Logon to Plovik");
  EXPECT_EQ(logon.TooltipText(LogonPane::kForgetMe), "Remove my login information from this computer");
  EXPECT_EQ(logon.TooltipText(LogonPane::kSignup), "");
  logon.OnAutoLogonClicked(false);
  EXPECT_EQ(logon.TooltipText(LogonPane::kAutoLogon), "") << "no tip while the box is disabled";
}

TEST_F(LogonPanes, ConnectingStatesBringTheProgressPaneWhichClosesWhenLoggedOn) {
  logon.Show("", "");
  logon.Show("", "");  // registered once, however often shown
  logon.OnUserNameEdited("anna");
  logon.OnPasswordEdited("s3cret");
  logon.Logon();
  EXPECT_EQ(Deliver(), std::vector<int32_t>{});
  EXPECT_FALSE(logonWindow.visible);
  EXPECT_TRUE(progressWindow.visible);
  // The state that brought the progress pane up went out before it
  // registered: it has it from the logon pane.
  EXPECT_EQ(progress.LastState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(progress.CurrentText(), "Checking internet availability");

  // The states as the engine would report them, one after another.
  for (int32_t state : {Engine::CHECKING_INTERNET, Engine::CONNECTING, Engine::LOGGING_ON}) {
    progress.OnConnectionState(state);
    logon.OnConnectionState(state);
  }
  EXPECT_EQ(progress.CurrentText(), "Logging on");
  EXPECT_EQ(progress.PreviousText(), "Connecting");
  EXPECT_EQ(progress.HtmlText(), "<B>Plovik</B><BR><FONT SIZE=14>Logging on</FONT>");
  EXPECT_TRUE(progressWindow.timers.count(1));
  logon.OnConnectionState(Engine::LOGGED_ON);  // never hides the logon pane
  progress.OnConnectionState(Engine::LOGGED_ON);
  EXPECT_EQ(progress.CurrentText(), "Logged on");
  EXPECT_FALSE(progressWindow.visible);
  EXPECT_FALSE(progressWindow.timers.count(1));
  EXPECT_FALSE(progress.IsRegistered());

  // The pane hears nothing more: a logoff's states no longer reach it.
  engine.kernel.Logoff(9, "test");
  EXPECT_EQ(Deliver(), std::vector<int32_t>{});
}

// The engine went on to logged on while the logon pane's first state was
// still on its way: the progress pane, registered too late to hear it, must
// not stay up saying "Logging on".
TEST_F(LogonPanes, AProgressPaneThatRegistersAfterTheLogonEndsHidden) {
  logon.Show("", "");
  logon.OnUserNameEdited("anna");
  logon.OnPasswordEdited("s3cret");
  logon.Logon();
  // Nothing delivered yet; the engine is logged on by now.
  std::vector<int32_t> pending;
  for (const auto& post : engine.bus.Take()) {
    if (post.window == kLogonWindow) pending.push_back(static_cast<int32_t>(post.wParam));
  }
  engine.kernel.SetStateForTest(Engine::LOGGED_ON);
  ASSERT_FALSE(pending.empty());
  logon.OnConnectionState(pending.front());
  EXPECT_EQ(progress.LastState(), Engine::LOGGED_ON);
  EXPECT_FALSE(progressWindow.visible);
  EXPECT_FALSE(progressWindow.timers.count(1)) << "no dots left running";
}

TEST_F(LogonPanes, TheProgressPaneDrawsEachStateOnceAndAnimatesItsDots) {
  progress.Show("Starting");
  EXPECT_EQ(progress.HtmlText(), "<B>Plovik</B><BR><FONT SIZE=14>Starting</FONT>");
  EXPECT_EQ(progressWindow.timers[1], 300u);

  progress.OnConnectionState(Engine::CHECKING_INTERNET);
  EXPECT_EQ(progress.HtmlText(),
            "<B>Plovik</B><BR><FONT SIZE=14>Checking internet availability<BR>Starting</FONT>");
  const int redraws = progressWindow.redraws;
  progress.OnConnectionState(Engine::CHECKING_INTERNET);
  EXPECT_EQ(progressWindow.redraws, redraws) << "the same state twice redraws nothing";

  // The dots: empty, one, two, three, empty again.
  std::vector<std::string> dots;
  for (int tick = 0; tick < 5; ++tick) {
    progress.OnTimer(CLogonProgressModel::kDotsTimer);
    dots.push_back(progress.Dots());
  }
  EXPECT_EQ(dots, (std::vector<std::string>{" .", " . .", " . . .", "", " ."}));

  // Back to NULL from the internet check: the dots go on.
  progress.OnConnectionState(Engine::NULL_STATE);
  EXPECT_EQ(progress.CurrentText(), "Logged off");
  EXPECT_TRUE(progressWindow.timers.count(1));
  // A VTP step changes no text but counts as the last state.
  progress.OnConnectionState(Engine::CONNECTING_VTP_STEP1);
  EXPECT_EQ(progress.CurrentText(), "Logged off");
  EXPECT_EQ(progress.LastState(), Engine::CONNECTING_VTP_STEP1);
  progress.OnConnectionState(Engine::NULL_STATE);
  EXPECT_FALSE(progressWindow.timers.count(1));

  // A text from outside is shown as text.
  CLogonProgressModel other(progressWindow, engine.kernel);
  progressWindow.visible = false;
  other.Show("<img src=http://x/>");
  EXPECT_EQ(other.HtmlText(), "<B>Plovik</B><BR><FONT SIZE=14>&lt;img src=http://x/&gt;</FONT>");
}

TEST_F(LogonPanes, ProgressCancelLogsOffAndBringsTheLogonPaneBack) {
  logon.Show("", "");
  logon.OnUserNameEdited("anna");
  logon.OnPasswordEdited("s3cret");
  logon.Logon();
  Deliver();
  progress.OnConnectionState(Engine::CONNECTING);
  ASSERT_TRUE(progressWindow.visible);
  progress.OnCancel();
  EXPECT_EQ(EngineState(), Engine::NULL_STATE);
  EXPECT_FALSE(progressWindow.visible);
  EXPECT_TRUE(logonWindow.visible);
  EXPECT_FALSE(S().messageVisible);
  EXPECT_FALSE(progressWindow.timers.count(1));
}

TEST_F(LogonPanes, AResumeLogsOnWhenAutomaticLogonIsSet) {
  Store("anna", "s3cret", false);
  logon.Show("", "");
  EXPECT_EQ(logon.OnPowerEvent(CLogonPaneModel::kResumeSuspend), 1);
  EXPECT_EQ(EngineState(), Engine::NULL_STATE) << "automatic logon is off";

  Store("anna", "s3cret", true);
  logon.Show("", "");
  EXPECT_EQ(logon.OnPowerEvent(4), 1);  // a suspend: nothing
  EXPECT_EQ(EngineState(), Engine::NULL_STATE);
  EXPECT_EQ(logon.OnPowerEvent(CLogonPaneModel::kResumeAutomatic), 1);
  EXPECT_EQ(EngineState(), Engine::CHECKING_INTERNET);
  // While connecting another resume does nothing more.
  EXPECT_EQ(logon.OnPowerEvent(CLogonPaneModel::kResumeCritical), 1);
  EXPECT_EQ(EngineState(), Engine::CHECKING_INTERNET);
}

}  // namespace
}  // namespace Zorv::Views
