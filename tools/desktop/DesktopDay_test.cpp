// A new user's first day with the real program, driven as the user drives
// it (clicks and keys through the X server) on the rig's desktop
// (DesktopTestRig.h): the program starts without an account and shows the
// "Getting Started" wizard; the user signs up (first copying the captcha's
// letters wrongly, which the wizard refuses with its message), skips the
// option steps, adds the second demo user as a contact, chats with that
// user (the headless test client), calls it from the chat, sends an SMS,
// changes an option, and finds the call and the SMS in the history. Each
// step leaves a picture of what the user sees in ui-png (plovik-day-*).
//
// The captcha's letters come from the process's random source: the test
// loads a library into the program that makes that source known
// (testdata/KnownRandom.cpp), so that the letters read "AAAAAA".
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "tools/desktop/DesktopTestRig.h"
#include "tools/testclient/ClientProcessTestSupport.h"

namespace Zorv::Tools {
namespace {

using Platform::Eventually;
using std::chrono::seconds;
using Testing::CDesktopTestRig;
using TestPeers::CPeerProcess;

// The first start under the sanitizers, on a loaded machine, takes a while.
constexpr seconds kShows{120};
constexpr std::chrono::milliseconds kPoll{200};
constexpr const char* kUser = "kim.new";
constexpr const char* kSmsNumber = "+31612345678";
constexpr const char* kSmsText = "See you at eight";

// Where the user clicks, in pixels of the window (the skin's and the
// templates' layout at the rig's screen).
struct SPoint {
  int x, y;
};
constexpr SPoint kWizardNext{520, 463};
constexpr SPoint kWizardSkip{614, 463};
constexpr SPoint kWizardFinish{518, 463};
constexpr SPoint kCaptchaText{589, 285};
constexpr SPoint kAddContactButton{254, 52};
constexpr SPoint kOptionsButton{371, 52};
constexpr SPoint kSmsTab{277, 102};
constexpr SPoint kHistoryTab{323, 102};
constexpr SPoint kSmsRecipients{202, 175};
constexpr SPoint kSmsText_{246, 240};
constexpr SPoint kSmsSend{162, 342};
constexpr SPoint kUserRadio{304, 28};
constexpr SPoint kHelloNext{290, 200};
constexpr SPoint kChatCall{421, 305};
constexpr SPoint kAwayMinutes{533, 54};
constexpr SPoint kOptionsOk{600, 404};

class DesktopDayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Platform::CreateFolders(ZORV_BINARY_DIR + "/ui-png", 0755)); }

  // What the user sees of `window` at this step.
  void Picture(const std::string& window, const std::string& step) {
    EXPECT_TRUE(rig.Screenshot(window, ZORV_BINARY_DIR + "/ui-png/plovik-day-" + step + ".png")) << step;
  }
  ::testing::AssertionResult Click(const std::string& window, SPoint at) { return rig.Click(window, at.x, at.y); }
  // The program's message box (titled as the program) once it shows.
  std::string MessageBox() { return rig.Window(program, "^Plovik$", kShows); }
  // Return closes the message box; true once it has gone.
  bool Dismiss(const std::string& box) {
    return rig.Keys(box, {"Return"}) &&
           Eventually([&] { return !rig.Shows(program, "^Plovik$"); }, kShows, kPoll);
  }
  std::string File(const std::string& path) {
    std::string text;
    Platform::ReadWholeFile(path, text);
    std::erase(text, '\r');
    return text;
  }

  CDesktopTestRig rig;
  CPeerProcess program;
};

TEST_F(DesktopDayTest, ANewUserSignsUpAddsAFriendChatsCallsTextsSetsAnOptionAndFindsItAllInTheHistory) {
  ASSERT_TRUE(rig.Start(false));
  ASSERT_TRUE(rig.StartProgram(program, {"-nosplash"}, ZORV_KNOWN_RANDOM_MODULE));

  // No account yet: the wizard, a new user chosen.
  const std::string wizard = rig.Window(program, "^Getting started with Plovik$", kShows);
  ASSERT_FALSE(wizard.empty()) << program.Output();
  Picture(wizard, "1-wizard");
  ASSERT_TRUE(Click(wizard, kWizardNext));

  // The new account, the captcha's letters copied wrongly first: refused.
  ASSERT_TRUE(rig.Type(wizard, kUser));
  for (const char* next : {"kim@example.org", "s3cret", "s3cret"}) {
    ASSERT_TRUE(rig.Keys(wizard, {"Tab"}));
    ASSERT_TRUE(rig.Type(wizard, next));
  }
  ASSERT_TRUE(Click(wizard, kCaptchaText));
  ASSERT_TRUE(rig.Type(wizard, "ABCDEF"));
  Picture(wizard, "2-sign-up");
  ASSERT_TRUE(rig.Keys(wizard, {"Return"}));
  std::string box = MessageBox();
  ASSERT_FALSE(box.empty()) << program.Output();
  Picture(box, "3-wrong-captcha");
  ASSERT_TRUE(Dismiss(box));
  EXPECT_EQ(program.Output().find("logged on"), std::string::npos);

  // Copied right into the emptied field: the account is made at the service
  // and the user logged on.
  ASSERT_TRUE(Click(wizard, kCaptchaText));
  ASSERT_TRUE(rig.Type(wizard, "AAAAAA"));
  ASSERT_TRUE(rig.Keys(wizard, {"Return"}));
  ASSERT_TRUE(program.WaitForLine("logged on", kShows)) << program.Output() << rig.Demo().Output();
  box = MessageBox();
  ASSERT_FALSE(box.empty()) << program.Output();
  Picture(box, "4-registered");
  ASSERT_TRUE(Dismiss(box));

  // The option steps skipped, the wizard finished: the main window.
  for (int step = 0; step < 3; ++step) ASSERT_TRUE(Click(wizard, kWizardSkip));
  Picture(wizard, "5-wizard-finished");
  ASSERT_TRUE(Click(wizard, kWizardFinish));
  const std::string window = rig.Window(program, std::string("^Plovik - ") + kUser + "$", kShows);
  ASSERT_FALSE(window.empty()) << program.Output();
  Picture(window, "6-main-window");

  // The second demo user, online as the headless test client.
  Tools::Test::CClientProcess friend_;
  const CDemoService::SInfo& info = rig.Info();
  ASSERT_TRUE(friend_.Start(info.address, info.udpPort,
                            {"-vstun:" + info.vstunAddress + ":" + std::to_string(info.vstunPort)}));
  ASSERT_GE(friend_.WaitFor("ready"), 0) << friend_.Transcript();
  friend_.Send("logon " + info.secondUser + " " + info.secondPassword);
  ASSERT_GE(friend_.WaitFor("engine msgLOGGED_ON"), 0) << friend_.Transcript();

  // Added as a contact: a user of the service, by name; the request with
  // its greeting reaches the friend.
  size_t from = friend_.Count();
  ASSERT_TRUE(Click(window, kAddContactButton));
  const std::string add = rig.Window(program, "^Add a contact$", kShows);
  ASSERT_FALSE(add.empty()) << program.Output();
  ASSERT_TRUE(Click(add, kUserRadio));
  ASSERT_TRUE(rig.Type(add, info.secondUser));
  Picture(add, "7-add-contact");
  ASSERT_TRUE(rig.Keys(add, {"Return"}));
  const std::string hello = rig.Window(program, "^Say hello to your new contact", kShows);
  ASSERT_FALSE(hello.empty()) << program.Output();
  ASSERT_TRUE(Click(hello, kHelloNext));
  box = MessageBox();
  ASSERT_FALSE(box.empty()) << program.Output();
  Picture(box, "8-contact-added");
  ASSERT_TRUE(Dismiss(box));
  EXPECT_GE(friend_.WaitFor("engine msgCONTACT_RECEIVED", from), 0) << friend_.Transcript();

  // The friend writes: the chat opens; the user answers with Return.
  friend_.Send(std::string("chat ") + kUser + " Hello Kim, welcome");
  const std::string chat = rig.Window(program, "^Chat - " + info.secondUser + "$", kShows);
  ASSERT_FALSE(chat.empty()) << program.Output() << friend_.Transcript();
  from = friend_.Count();
  ASSERT_TRUE(rig.Type(chat, "Hi, thanks"));
  ASSERT_TRUE(rig.Keys(chat, {"Return"}));
  const int answer = friend_.WaitFor(std::string("chat view ") + kUser + " ||" + kUser, from);
  ASSERT_GE(answer, 0) << friend_.Transcript();
  EXPECT_NE(friend_.Line(answer).find("Hi, thanks"), std::string::npos) << friend_.Transcript();
  Picture(chat, "9-chat");

  // Called from the chat; the friend answers; Escape on the main window
  // hangs up, as the user ended it.
  from = friend_.Count();
  ASSERT_TRUE(Click(chat, kChatCall));
  // Answered once it rings at the friend's.
  ASSERT_GE(friend_.WaitFor("call msgPresentInboundCall", from), 0) << friend_.Transcript() << program.Output();
  friend_.Send("answer");
  ASSERT_GE(friend_.WaitFor("call msgConnected", from), 0) << friend_.Transcript();
  ASSERT_TRUE(rig.Raise(window));
  Picture(window, "10-call");
  from = friend_.Count();
  ASSERT_TRUE(rig.Keys(window, {"Escape"}));
  const int ended = friend_.WaitFor("history ", from);
  ASSERT_GE(ended, 0) << friend_.Transcript();
  EXPECT_NE(friend_.Line(ended).find("endCause=1"), std::string::npos) << friend_.Line(ended);

  // An SMS to a mobile number; sent with the user name as the sender, as
  // the program offers when the user has no number of their own.
  ASSERT_TRUE(Click(window, kSmsTab));
  ASSERT_TRUE(Click(window, kSmsRecipients));
  ASSERT_TRUE(rig.Type(window, kSmsNumber));
  ASSERT_TRUE(Click(window, kSmsText_));
  ASSERT_TRUE(rig.Type(window, kSmsText));
  Picture(window, "11-sms");
  ASSERT_TRUE(Click(window, kSmsSend));
  box = MessageBox();
  ASSERT_FALSE(box.empty()) << program.Output();
  Picture(box, "12-sms-sender");
  ASSERT_TRUE(Dismiss(box));
  ASSERT_TRUE(rig.Demo().WaitForLine(std::string("sms ") + kSmsNumber + " " + kSmsText, kShows))
      << rig.Demo().Output();

  // An option: away after ten minutes of no use, kept in the user's settings.
  ASSERT_TRUE(rig.Raise(window));
  ASSERT_TRUE(Click(window, kOptionsButton));
  const std::string options = rig.Window(program, "^Plovik - Options$", kShows);
  ASSERT_FALSE(options.empty()) << program.Output();
  ASSERT_TRUE(Click(options, kAwayMinutes));
  ASSERT_TRUE(rig.Keys(options, {"ctrl+a"}));
  ASSERT_TRUE(rig.Type(options, "10"));
  Picture(options, "13-options");
  ASSERT_TRUE(Click(options, kOptionsOk));
  const std::string settings = rig.Folder() + "/config/Plovik/CurrentUser.reg";
  EXPECT_TRUE(Eventually([&] { return File(settings).find("\"AwayMinutes\"=dword:0000000a") != std::string::npos; },
                         kShows, kPoll))
      << File(settings);

  // The history: the call, ended by the user, and the SMS, sent.
  ASSERT_TRUE(rig.Raise(window));
  ASSERT_TRUE(Click(window, kHistoryTab));
  const std::string historyFile = rig.Folder() + "/data/Plovik/History_" + kUser + ".dat";
  std::string history;
  EXPECT_TRUE(Eventually([&] {
    history = File(historyFile);
    return history.find("TYPE=SMS\n") != std::string::npos && history.find("STATE=4\n") != std::string::npos;
  }, kShows, kPoll)) << history;
  EXPECT_NE(history.find("TYPE=CALL\nNUMBER=\nNAME=" + info.secondUser + "\n"), std::string::npos) << history;
  EXPECT_NE(history.find("ENDCAUSE=1\n"), std::string::npos) << history;
  EXPECT_NE(history.find(std::string("OTHERPARTYNUMBER=") + kSmsNumber + "\n"), std::string::npos) << history;
  EXPECT_NE(history.find(std::string("MESSAGEW=") + kSmsText + "\n"), std::string::npos) << history;
  Picture(window, "14-history");

  EXPECT_EQ(friend_.Quit(), 0) << friend_.Transcript();
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(kShows)) << program.Output();
  EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
}

}  // namespace
}  // namespace Zorv::Tools
