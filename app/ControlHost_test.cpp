// The control interface's host on the real engine (not logged on here; the
// calls it places are run end to end by the test client's tests) and a
// recording main window: what the commands find in the engine's contacts
// and history, what reaches the window, and what is answered without one.
#include "app/ControlHost.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/SettingsCalvanet.h"
#include "calls/CallStates.h"
#include "engine/Kernel.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/history/HistoryCall.h"
#include "framework/timers/SteppedClock.h"
#include "platform/TestSupport.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::App {
namespace {

using Control::CVoipAPI;
using Control::Testing::CTestProgram;
using Strings = std::vector<std::string>;

// Writes one line of text per action it receives, so a test can compare what reached the window
// and in which order. The getters return fixed values and leave no line, which keeps questions out
// of the log.
class CRecordingWindow final : public IControlWindow {
 public:
  void BringToFront() override { Record("front"); }
  void HideToTray() override { Record("tray"); }
  void ShowTab(uint32_t tabId) override { Record("tab " + std::to_string(tabId)); }
  void PostKey(uint32_t key) override { Record("key " + std::to_string(key)); }
  void ClearDialText() override { Record("clear"); }
  void SetDialText(const std::string& text) override { Record("dialtext " + text); }
  std::string GetDialText() override { return "0201234567"; }
  uint32_t GetCurrentTab() override { return 1054; }
  void ShowDirectCallNumbers(const std::string& to, const std::string& from) override {
    Record("direct numbers " + to + " " + from);
  }
  bool DialDirect(uint32_t callType, const std::string& target, uint32_t& callId) override {
    Record("direct " + std::to_string(callType) + " " + target);
    // A fixed id that differs from the 9 in Dial, so an answer shows which of the two paths placed
    // the call.
    callId = 7;
    return true;
  }
  std::optional<bool> Dial(uint32_t callType, const std::string& target, bool contact, uint32_t& callId) override {
    // Returns before anything is recorded, so an empty log shows that the call was left to the
    // host.
    if (!dialling) return std::nullopt;
    Record("type " + std::to_string(callType) + " " + target + (contact ? " contact" : ""));
    callId = 9;
    // The one target that makes the window dial and fail, as opposed to not dialling at all.
    return target != "refused";
  }
  bool dialling = false;
  bool SendSms(const std::string& recipients, const std::string& originator, const std::string& text) override {
    Record("sms " + recipients + " from " + originator + ": " + text);
    return true;
  }
  void SetUserStatus(int32_t status, bool forget) override {
    Record("status " + std::to_string(status) + (forget ? " forget" : ""));
  }
  bool GetOwnProfile(CContactRecord& profile) override {
    profile = CContactRecord();
    profile.kind = CContactRecord::kKindUser;
    profile.userName = "anna";
    profile.presenceStatus = CContactRecord::kStatusAway;
    // The three lists go together by position. The first two numbers are of type 3 and verified;
    // the third is of type 3 but not verified, the fourth is verified but of type 1, and the last
    // is empty. The first two are therefore what the sender tests expect to see offered.
    profile.numbers = {"+31611111111", "+31622222222", "+31633333333", "+3120444", ""};
    profile.numberTypes = {3, 3, 3, 1, 5};
    profile.verified = {true, true, false, true, false};
    return true;
  }
  // Hands over the log and leaves it empty, so the next comparison starts fresh. The lock is
  // needed because lines are recorded on the interface's thread while the test reads them on its
  // own.
  Strings Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(log_, {});
  }

 private:
  void Record(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  }
  std::mutex mutex_;
  Strings log_;
};

// Runs a real interface on a socket in a temporary folder, with the host behind it and one program
// connected. Commands take the whole way from text to host and back, while engine state is
// prepared directly in the process-wide kernel.
class ControlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api_.Start(false, &host_, folder_ / "h.VoipAPI"));
    ASSERT_TRUE(program_.Connect(api_.GetSocketPath()));
  }
  void TearDown() override {
    // The interface stops first, so no request is running while the stores are emptied. Settings,
    // contacts and history are shared by the whole process and would otherwise turn up in the next
    // test.
    api_.Stop();
    CSettingsCalvanet::GetInstance().Clear();
    Engine::CKernel::GetInstance().GetContactStore().RemoveAll();
    Engine::CKernel::GetInstance().GetHistoryList().RemoveAll(false);
  }
  // An empty list means that no text came back, which is how an absent window shows.
  Strings Ask(const std::string& command) { return program_.Texts(command); }

  // Never moved: no timer of the interface fires (its status broadcast
  // would come in the middle of an exchange).
  Ng::Testing::CSteppedClock clock_;
  Platform::CTestTempFolder folder_;
  // The order of these members matters: the interface takes the clock's address and the host takes
  // the interface, so each is constructed after what it uses and destroyed before it.
  CVoipAPI api_{&clock_};
  // No kernel is given, so the host asks the process's one, the same that the tests fill through
  // GetInstance. 528 is the Netherlands.
  CControlHost host_{api_, {Engine::kNoWindow, 0, 528}};
  CTestProgram program_;
  CRecordingWindow window_;
};

TEST_F(ControlHost, TheWindowsActionsReachItAndWithoutItNothingIsAnswered) {
  const struct {
    const char* command;
    const char* answer;
    const char* done;
  } cases[] = {
      {"FOCUS", "FOCUS", "front"},
      {"MINIMIZE", "MINIMIZE", "tray"},
      {"OPEN START", "OPEN START", "tab 1050"},
      {"OPEN ACTIVE", "OPEN ACTIVE", "tab 1056"},
      {"BTN_PRESSED \xC3\xA9", "BTN_PRESSED \xC3\xA9", "key 233"},
      {"BTN_PRESSED UP", "BTN_PRESSED UP", "key 38"},
      {"BTN_RELEASED RIGHT", "BTN_RELEASED RIGHT", "key 39"},
      {"BTN_PRESSED NO", "BTN_PRESSED NO", "key 27"},
      {"BTN_PRESSED DELETE", "DELETE", "key 46"},
      {"BTN_PRESSED DELETE ALL", "DELETE ALL", "clear"},
      {"SET DIALTEXT 020", "DIALTEXT ", "dialtext 020"},
  };
  // Without a window WindowAction reports kAbsent for these commands, and the program gets no
  // text, not even an error.
  for (const auto& c : cases) EXPECT_EQ(Ask(c.command), Strings{}) << c.command;
  host_.SetWindow(&window_);
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.command), Strings{c.answer}) << c.command;
    // The log is taken after each command, so a line too many shows at the command that caused it.
    // The key 233 is the code point of the two bytes C3 A9.
    EXPECT_EQ(window_.Take(), Strings{c.done}) << c.command;
  }
  // The hook command comes back under the name of the button it stands for, and reaches the window
  // as Enter (13).
  EXPECT_EQ(Ask("HOOK OFF"), Strings{"BTN_PRESSED YES"});
  EXPECT_EQ(window_.Take(), Strings{"key 13"});
  EXPECT_EQ(Ask("GET DIALTEXT"), Strings{"DIALTEXT 0201234567"});
  // The window gives the tab as the number 1054, and the interface turns it into a word.
  EXPECT_EQ(Ask("GET ACTIVETAB"), Strings{"GET ACTIVETAB SMS"});
  // A key press without its key is refused.
  EXPECT_EQ(Ask("BTN_PRESSED"), Strings{"ERROR 90 Internal error"});
  // window_ is declared after host_ and so is destroyed before it; the host lets go of the pointer
  // first.
  host_.SetWindow(nullptr);
}

TEST_F(ControlHost, DirectCallsGoThroughTheWindowsPane) {
  // There is no window yet, so this number is just kept by the host; the log at the end shows that
  // it was not lost.
  EXPECT_EQ(Ask("SET DIRECTCALL_TO 0612345678"), Strings{"SET DIRECTCALL TO 0612345678"});
  // A direct call has no path of its own in the host: without a window it fails and has no id.
  EXPECT_EQ(Ask("DIRECTCALL"), Strings{"CALL 0 STATUS FAILED"});
  host_.SetWindow(&window_);
  EXPECT_EQ(Ask("SET DIRECTCALL_FROM 0201234567"), Strings{"SET DIRECTCALL FROM 0201234567"});
  EXPECT_EQ(Ask("DIRECTCALL"), Strings{"DIRECTCALL 7 STATUS ROUTING"});
  // One line of numbers, not two: setting the first number had no window to show it, and setting
  // the second shows both.
  EXPECT_EQ(window_.Take(), (Strings{"direct numbers 0612345678 0201234567", "direct 0 0612345678"}));
  host_.SetWindow(nullptr);
}

// A window that dials (the main window's own dialling) takes the calls; one
// that does not leaves them to the host.
TEST_F(ControlHost, CallsGoThroughTheWindowsDiallingWhenItDials) {
  window_.dialling = true;
  host_.SetWindow(&window_);
  uint32_t id = 0;
  // The contact's name is not passed to the window, just whether there was one, hence the word
  // "contact" in the log.
  EXPECT_TRUE(host_.PlaceCall(1, "bert", id, false, "Bert", 1));
  EXPECT_EQ(id, 9u);
  // The window's refusal is the result; the host does not try the call itself afterwards.
  EXPECT_FALSE(host_.PlaceCall(0, "refused", id, false, "", 0));
  EXPECT_EQ(window_.Take(), (Strings{"type 1 bert contact", "type 0 refused"}));
  // Not logged on, the host's own placing refuses, and the window hears nothing.
  window_.dialling = false;
  // The window now answers with an empty optional, which takes PlaceCall on to its own dialling
  // and there to the logon test.
  EXPECT_FALSE(host_.PlaceCall(0, "0201234567", id, false, "", 0));
  EXPECT_EQ(window_.Take(), Strings{});
  host_.SetWindow(nullptr);
}

TEST_F(ControlHost, TheSmsTextAndSenderAndTheSending) {
  std::string text;
  // Twenty times ten digits make 200 characters, 40 more than are kept.
  for (int i = 0; i < 20; ++i) text += "0123456789";
  EXPECT_EQ(Ask("SET SMS_MESSAGE " + text), Strings{"SMS_MESSAGE " + text.substr(0, 160)});
  // Without the window there is no own profile: no verified numbers, and
  // the sender the settings hold.
  EXPECT_EQ(Ask("GET SMS_ORIGINATOR"), Strings{"SMS ORIGINATOR "});
  // The sending belongs to the window's pane, so without one there is no answer.
  EXPECT_EQ(Ask("SEND SMS_MESSAGE +31612345678"), Strings{});
  CSettingsCalvanet::GetInstance().SetCallerIdForSms("+31600000000");
  // This number is verified in the window's profile, but the profile cannot be reached yet, so the
  // stored sender comes back in its place.
  EXPECT_EQ(Ask("SET SMS_ORIGINATOR +31611111111"), Strings{"SMS ORIGINATOR +31600000000"});
  host_.SetWindow(&window_);
  EXPECT_EQ(Ask("GET SMS_ORIGINATOR"), Strings{"SMS ORIGINATOR +31611111111, +31622222222"});
  // Choosing a verified number also stores it as the caller id. The two fallbacks below therefore
  // give this number and no longer +31600000000.
  EXPECT_EQ(Ask("SET SMS_ORIGINATOR 0031622222222"), Strings{"SMS ORIGINATOR +31622222222"});
  // A number that is no verified mobile number of the user: the stored sender.
  EXPECT_EQ(Ask("SET SMS_ORIGINATOR +31633333333"), Strings{"SMS ORIGINATOR +31622222222"});
  EXPECT_EQ(Ask("SET SMS_ORIGINATOR"), Strings{"SMS ORIGINATOR +31622222222"});
  // The message was set before there was a window; it is kept in the host and goes out now. The
  // recipients reach the window as one text, not split.
  EXPECT_EQ(Ask("SEND SMS_MESSAGE +31612345678, +31687654321"),
            Strings{"SEND SMS_MESSAGE +31612345678, +31687654321"});
  EXPECT_EQ(window_.Take(),
            Strings{"sms +31612345678, +31687654321 from +31622222222: " + text.substr(0, 160)});
  host_.SetWindow(nullptr);
}

TEST_F(ControlHost, StatusWordsAndTheOwnRecord) {
  // The rows run in order on one host, so the status column is also what the next row starts from.
  // The last row expects 7 because a refused word leaves the status of the row before.
  const struct {
    const char* command;
    const char* answer;
    int32_t status;
  } cases[] = {{"SET USERSTATUS Away", "USERSTATUS AWAY", 4},
               {"SET USERSTATUS notAVAILABLE", "USERSTATUS NA", 5},
               {"SET USERSTATUS busy", "USERSTATUS BUSY", 6},
               {"SET USERSTATUS APPEAROFFLINE", "USERSTATUS APPEAROFFLINE", 7},
               {"SET USERSTATUS holiday", "ERROR 113 Internal error", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.command), Strings{c.answer}) << c.command;
    EXPECT_EQ(host_.GetOwnStatus(), c.status) << c.command;
  }
  // Not logged on and no window: no own record.
  EXPECT_EQ(Ask("GET USERSTATUS"), Strings{"USERSTATUS OFFLINE"});
  EXPECT_EQ(Ask("GET CURRENTUSERHANDLE"), Strings{});
  // The window's own profile.
  host_.SetWindow(&window_);
  // AWAY comes from the window's profile, not from the 7 that the host remembers.
  EXPECT_EQ(Ask("GET CONNSTATUS"), Strings{"CONNSTATUS AWAY"});
  EXPECT_EQ(Ask("GET CURRENTUSERHANDLE"), Strings{"CURRENTUSERHANDLE anna"});
  // With the window, the window chooses the status as its menu does (its
  // idle timer and its sign-out question with it).
  window_.Take();
  for (const char* word : {"online", "AWAY", "offline", "SignOutAndForgetPassword", "holiday"}) {
    Ask(std::string("SET USERSTATUS ") + word);
  }
  // Five words give four lines: "holiday" is refused before the window is asked. The two ways to
  // sign out share status 2 and differ in the forget flag.
  EXPECT_EQ(window_.Take(), (Strings{"status 3", "status 4", "status 2", "status 2 forget"}));
  host_.SetWindow(nullptr);
}

TEST_F(ControlHost, ContactsComeFromTheEnginesStore) {
  CContactStore& store = Engine::CKernel::GetInstance().GetContactStore();
  auto anna = std::make_unique<CContactRecord>();
  anna->kind = CContactRecord::kKindUser;
  // The space is deliberate test data: the interface writes it as "&" in lists and accepts it that
  // way in questions.
  anna->userName = "anna berg";
  anna->displayName = "Anna";
  anna->presenceStatus = CContactRecord::kStatusOnline;
  anna->p2pCallCapable = true;
  anna->country = 528;
  anna->SetLanguage(0);
  auto pete = std::make_unique<CContactRecord>();
  pete->kind = CContactRecord::kKindPhone;
  // No display name is set, so the full name has to be built from the first and last name. The
  // user name is in lower case, which lets the search for "Pete" tell the two apart.
  pete->userName = "pete";
  pete->firstName = "Pete";
  pete->lastName = "Jansen";
  pete->numbers[0] = "+31612345678";
  pete->presenceStatus = CContactRecord::kStatusUnknown;
  store.AddContact(std::move(anna));
  store.AddContact(std::move(pete));
  // A phone contact is listed by its number, a user by the user name.
  EXPECT_EQ(Ask("SEARCH FRIENDS ALL"), Strings{"USERS anna&berg, +31612345678"});
  EXPECT_EQ(Ask("SEARCH FRIENDS PSTN"), Strings{"USERS +31612345678"});
  EXPECT_EQ(Ask("GET USER anna&berg FULLNAME"), Strings{"USER anna&berg FULLNAME Anna"});
  EXPECT_EQ(Ask("GET USER anna&berg COUNTRY"), Strings{"USER anna&berg COUNTRY Netherlands"});
  EXPECT_EQ(Ask("GET USER anna&berg LANGUAGE"), Strings{"USER anna&berg LANGUAGE Unknown"});
  // The same contact is found by its user name here and by its telephone number below, the two
  // keys GetContacts compares.
  EXPECT_EQ(Ask("GET USER pete DISPLAYNAME").size(), 1u);
  EXPECT_NE(Ask("GET USER pete FULLNAME")[0].find("Pete"), std::string::npos);
  EXPECT_EQ(Ask("GET USER +31612345678 ONLINESTATUS"), Strings{"USER +31612345678 ONLINESTATUS ZEZOROV"});
}

TEST_F(ControlHost, TheHistoryColumnsComeFromTheEnginesHistory) {
  auto call = std::make_unique<CHistoryCall>();
  call->number = "31201234567";
  call->name = "Gateway";
  call->callType = 2;
  call->endCause = 1;
  call->endLocation = 4;
  call->endCauseString = "Call ended";
  call->callStartTime = 1'000'000'000;
  call->duration = 192;
  // A copy, so the two records differ in just the name, the type and the duration set below.
  auto unnamed = std::make_unique<CHistoryCall>(*call);
  unnamed->name.clear();
  unnamed->callType = 3;
  unnamed->duration = 0;
  Engine::CKernel::GetInstance().GetHistoryList().Add(std::move(call));
  Engine::CKernel::GetInstance().GetHistoryList().Add(std::move(unnamed));
  // Two calls give 1: the answer is the highest index, and the questions below use 0 and 1.
  EXPECT_EQ(Ask("GET CALL_HISTORY"), Strings{"CALL_HISTORY 1"});
  EXPECT_EQ(Ask("GET CALL_HISTORY_OTHERPARTY 0"), Strings{"GET CALL_HISTORY_OTHERPARTY Gateway"});
  // With an empty name the other party is shown by number.
  EXPECT_EQ(Ask("GET CALL_HISTORY_OTHERPARTY 1"), Strings{"GET CALL_HISTORY_OTHERPARTY 31201234567"});
  EXPECT_EQ(Ask("GET CALL_HISTORY_CALLTYPE 0"), Strings{"GET CALL_HISTORY_CALLTYPE PSTNOut"});
  EXPECT_EQ(Ask("GET CALL_HISTORY_CALLTYPE 1"), Strings{"GET CALL_HISTORY_CALLTYPE P2PIn"});
  // 192 seconds are 3 minutes and 12 seconds.
  EXPECT_EQ(Ask("GET CALL_HISTORY_DURATION 0"), Strings{"GET CALL_HISTORY_DURATION 00:03:12"});
  EXPECT_EQ(Ask("GET CALL_HISTORY_DURATION 1"), Strings{"GET CALL_HISTORY_DURATION 00:00:00"});
  const Strings endCause = Ask("GET CALL_HISTORY_ENDCAUSESTRING 0");
  ASSERT_EQ(endCause.size(), 1u);
  // The wording is left open; the test asks just that something follows the command's name.
  EXPECT_GT(endCause[0].size(), std::string("GET CALL_HISTORY_ENDCAUSESTRING ").size());
  // 2001-09-09, not today: the date is part of it.
  const Strings started = Ask("GET CALL_HISTORY_STARTTIME 0");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find("2001"), std::string::npos) << started[0];
}

TEST_F(ControlHost, RequestsAboutCallsThatAreNotThere) {
  // A status is sent for a call that exists and for no other, so there is silence here, whereas
  // the type below is answered with an empty word.
  EXPECT_EQ(Ask("GET CALL 3 STATUS"), Strings{});
  EXPECT_EQ(Ask("SEARCH ACTIVECALLS"), Strings{"CALLS NO ACTIVECALLS"});
  EXPECT_EQ(Ask("GET CALL 3 TYPE"), Strings{"CALL 3 TYPE "});
  // SendDtmf refuses a call that is neither connected nor held, and the interface turns that into
  // its error with the id as it was given.
  EXPECT_EQ(Ask("SET CALL 3 DTMF 12"), Strings{"ERROR 9 No call found for callid 3"});
  EXPECT_EQ(Ask("SET CALL DTMF 12"), Strings{"ERROR 9 No call found for callid "});
  // Not logged on: nothing is dialled.
  EXPECT_EQ(Ask("CALL 0201234567"), Strings{"CALL 0 STATUS FAILED"});
  // The call UI codes of any call reach the programs; this host placed none.
  program_.Send(1, "VoipAPIDiscover");
  ASSERT_TRUE(program_.Next());
  // False for all three, as placed_ is empty; the programs are notified all the same.
  EXPECT_FALSE(host_.OnCallMessage(Calls::msgStartRingback, 4));
  EXPECT_FALSE(host_.OnCallMessage(Calls::msgRemoteHeld, 4));
  EXPECT_FALSE(host_.OnCallMessage(Calls::msgUpdateCall, 4));
  // Three codes went out but two texts arrive before PONG: the update code has no status text. The
  // remote hold shows that the info path ends in a status line too.
  EXPECT_EQ(Ask("PING"), (Strings{"CALL 4 STATUS RINGING", "CALL 4 STATUS REMOTEHOLD", "PONG"}));
}

TEST_F(ControlHost, DevicesAreKeptForTheCalls) {
  // There are no calls to hand the device to, so this checks what the host keeps.
  EXPECT_EQ(Ask("SET AUDIO_IN Headset Mic"), Strings{"AUDIO_IN Headset Mic"});
  EXPECT_EQ(Ask("SET AUDIO_OUT_SP Desk"), Strings{"AUDIO_OUT_SP Desk"});
  EXPECT_EQ(Ask("GET AUDIO_IN"), Strings{"AUDIO_IN Headset Mic"});
  EXPECT_EQ(Ask("GET AUDIO_OUT_SP"), Strings{"AUDIO_OUT_SP Desk"});
  // The input and the speakerphone output were set, the plain output was not; an empty answer
  // shows that the names are kept apart.
  EXPECT_EQ(Ask("GET AUDIO_OUT"), Strings{"AUDIO_OUT "});
}

}  // namespace
}  // namespace Zorv::App
