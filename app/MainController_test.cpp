// The main window's controller on the engine with recording fakes beneath
// it and recording views above it: every call event code to its rows and
// tab, dialling's classification and refusals, answering, hold and hang-up,
// the dial field, tabs and call buttons, sessions and click-to-calls, and
// the exit with an engine that never logs off (fake clock).
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ControlHost.h"
#include "app/ControlNotices.h"
#include "app/MainController.h"
#include "app/MainControllerTestSupport.h"
#include "app/ProfileKeys.h"
#include "app/SettingsCalvanet.h"
#include "app/UsageStatistics.h"
#include "calls/Call.h"
#include "calls/CallStates.h"
#include "calls/CallTestSupport.h"
#include "calls/CallsServices.h"
#include "calls/Click2Call.h"
#include "calls/Conference.h"
#include "calls/ConferenceTestSupport.h"
#include "calls/EndCauses.h"
#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TextFileLines.h"
#include "engine/history/SmsItem.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/SteppedClock.h"
#include "framework/util/RegistryHelpers.h"
#include "p2p/session/P2PSessionHost.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::App {
namespace {

using Engine::Test::CFakeCall;
using Testing::CFakeViews;
using M = CVoipSignalingMessageV2;

// Calls started by the controller get slots from here up. The tests give their own fake calls
// slots below it, 2 to 6, so the two do not meet.
constexpr int kFirstSlot = 10;

// The calls' facade fake, whose claimed slots the engine finds.
class CSlotsP2P final : public Calls::Test::CForwardingCallP2P {
 public:
  // Keeps a reference to the engine's own table of slots, so a call started through this facade
  // can be found by the engine, and through it by the controller.
  CSlotsP2P(Calls::ICallP2P& inner, std::map<int, CP2PReference*>& slots)
      : CForwardingCallP2P(inner), slots_(slots) {}
  // The slot is claimed only if the forwarded start succeeded. Claim then replaces the id that the
  // inner facade gave.
  bool StartOutboundPSTNSession(CP2PReference* owner, int& id, SMediaDescription& media) override {
    return CForwardingCallP2P::StartOutboundPSTNSession(owner, id, media) && Claim(owner, id);
  }
  bool StartInboundPSTNSession(CP2PReference* owner, int serverCallId, int& id, SMediaDescription& media) override {
    return CForwardingCallP2P::StartInboundPSTNSession(owner, serverCallId, id, media) && Claim(owner, id);
  }
  uint32_t StartOutboundP2PSession(CP2PReference* owner, int& id, SMediaDescription& media, uint32_t prediction,
                                   int32_t testTimeout) override {
    const uint32_t result = CForwardingCallP2P::StartOutboundP2PSession(owner, id, media, prediction, testTimeout);
    // Results 0 and 2 take a slot; with other results there is no entry in the engine's table and
    // `id` stays as the inner facade left it.
    if (result == 0 || result == 2) Claim(owner, id);
    return result;
  }
  // Takes the lowest free slot from kFirstSlot up: with 10 and 11 in use the id becomes 12. It
  // answers true every time, so it can end an && chain.
  bool Claim(CP2PReference* owner, int& id) {
    id = kFirstSlot;
    while (slots_.count(id) != 0) ++id;
    slots_[id] = owner;
    return true;
  }

 private:
  std::map<int, CP2PReference*>& slots_;
};

// A mixer that accepts everything and mixes nothing, so conferences can be set up without sound
// devices. Each participant gets the same stream id, and statistics, filter and levels are
// reported as not available.
class CNullMixer final : public Calls::IConferenceMixer {
 public:
  bool InitConference(const std::string&, uint32_t, const std::string&, const std::string&, void*, EventCallback,
                      StreamCallback, bool) override {
    return true;
  }
  bool IsInitialised() override { return true; }
  bool AddToConference(uint32_t, int32_t& streamId) override {
    streamId = 1;
    return true;
  }
  void StartConferenceOutput(int32_t) override {}
  void RemoveFromConference(int32_t) override {}
  void WriteConferenceFrame(int32_t, const uint8_t*, uint32_t, uint16_t) override {}
  void StopAndShutdown() override {}
  bool GetStatistics(void*) override { return false; }
  bool RetrieveFilter(uint8_t*, uint32_t, uint32_t&) override { return false; }
  bool GetPeakLevels(float (&)[4]) override { return false; }
};

// The controller with the real engine on its fakes, calls on the calls'
// fakes, and the recording views.
class MainControllerTest : public ::testing::Test {
 protected:
  // The window id registered on both buses and given to the controller.
  static constexpr Engine::WindowId kWindow = 7;

  MainControllerTest() : callP2P(&media), callTimers(clock), callSounds(media) {}

  void SetUp() override {
    // Comes before the engine starts, so that what reads the platform's clock from then on gets
    // the fake time.
    Platform::SetClock(&clock);
    ASSERT_TRUE(engine.Init());
    // Puts the engine straight into the logged-on state, so no test has to play a logon first.
    engine.kernel.SetStateForTest(Engine::LOGGED_ON);
    engine.bus.AddWindow(kWindow);
    ui.AddWindow(kWindow);
    // Calls see this fake kernel as their environment, while the controller works on the real
    // engine below. To make a call fail for want of a logon, a test changes callKernel.loggedOn
    // and not the engine's state.
    env.kernel = &callKernel;
    env.p2p = &slotsP2P;
    env.timers = &callTimers;
    env.sounds = &callSounds;
    env.clock = &clock;
    env.ui = &ui;
    // Captures the fixture and reads voiceOk when a call creates its engine, so a test can change
    // the flag after SetUp.
    env.createVoiceEngine = [this]() -> std::unique_ptr<Calls::ICallVoiceEngine> {
      return std::make_unique<Calls::Test::CFakeVoiceEngine>(media, voiceOk, voiceOk);
    };
    env.createKeyContainer = []() -> std::unique_ptr<ICryptKeyContainer> {
      return std::make_unique<Calls::Test::CCallRig::CFakeKeys>(true, true);
    };
    Calls::SCallsServices calls;
    calls.kernel = &engine.kernel;
    // Messages that calls post to the window end in this recording sink and do not reach the
    // controller. The tests pass such events to OnCallMessage themselves, which gives them control
    // over the order.
    calls.bus = &ui;
    // A click-to-call has no media of its own here: claiming a slot is all that starting its
    // session does.
    calls.startClick2CallSession = [this](CP2PReference* owner, int& id) { return slotsP2P.Claim(owner, id); };
    Calls::SetCallsServices(calls);
    // Makes entries added through the history pane land in the engine's list, where the tests
    // count them.
    fakes.history.SetList(&engine.kernel.GetHistoryList());
    services.kernel = &engine.kernel;
    services.callEnvironment = &env;
    services.conference = &conference;
    // Asked through a function, so a test can change webConfig after the controller has been made.
    services.webConfig = [this] { return webConfig; };
    services.settings = &settings;
    services.userSettings = &userSettings;
    services.countUsageEvent = [this](uint32_t event) { usage.push_back(event); };
    services.clock = &clock;
    services.credentials = &engine.credentials;
    // Made last, when the services are complete. A test that changes `services` afterwards makes a
    // new controller.
    controller = std::make_unique<CMainController>(fakes.Views(), services);
    controller->SetWindow(kWindow);
    // A timer that the controller does not recognise as its own is logged, so it shows up in the
    // log instead of vanishing.
    controller->Timers().SetExpiry([this](uint32_t id) {
      if (!controller->OnTimer(id)) fakes.log.push_back("timer " + std::to_string(id));
    });
  }

  // The order matters: the controller goes first, while the calls it may refer to still exist,
  // then the calls, while their services are still set. The fake clock is taken away last.
  void TearDown() override {
    controller.reset();
    DeleteCalls();
    Calls::SetCallsServices({});
    Platform::SetClock(nullptr);
  }

  // The calls and click-to-calls the controller started (the engine owns
  // them; here nobody cleans them up).
  void DeleteCalls() {
    // The calls are deleted with the framework lock held.
    Ng::CFrameworkLock lock;
    for (auto& [slot, owner] : engine.p2p.references) {
      // The table also holds fake calls, which belong to fakeCalls. Deleting just the real calls
      // and click-to-calls keeps those from being deleted twice.
      if (dynamic_cast<Calls::CCall*>(owner) != nullptr || dynamic_cast<Calls::CClick2Call*>(owner) != nullptr) {
        delete owner;
      }
    }
    // Empties the whole table, so slots of fake calls go too, and the next call the controller
    // starts gets slot 10 again.
    engine.p2p.references.clear();
  }
  // A fresh controller over the same engine, for the next case of a table.
  void NextCase() {
    // The controller goes before its calls, and the log is emptied after both so that lines from
    // their end do not count for the next case. Contacts, speed dials, settings, registry values
    // and visible popups are kept, so a table can prepare them once. The new controller has no
    // timer expiry set.
    controller.reset();
    DeleteCalls();
    fakeCalls.clear();
    callLog.clear();
    fakes.Take();
    fakes.activeCalls.rows.clear();
    fakes.boxes.answers.clear();
    callKernel.loggedOn = true;
    controller = std::make_unique<CMainController>(fakes.Views(), services);
    controller->SetWindow(kWindow);
  }

  // A call of the test's own in `slot`, with a row when asked.
  CFakeCall& FakeCall(int slot, uint32_t type, uint32_t state, uint32_t direction, bool row = true) {
    auto call = std::make_unique<CFakeCall>(&callLog, slot, type);
    call->state = state;
    call->direction = direction;
    engine.p2p.references[slot] = call.get();
    if (row) fakes.activeCalls.rows.push_back(slot);
    fakeCalls.push_back(std::move(call));
    return *fakeCalls.back();
  }
  // The call the controller started last.
  Calls::CCall* StartedCall() {
    Calls::CCall* last = nullptr;
    // The map is ordered by slot, so this ends with the highest one. That is the newest call
    // because slots are handed out upwards and are not freed in between. Fake calls do not match
    // the cast and are passed over.
    for (auto& [slot, owner] : engine.p2p.references) {
      if (auto* call = dynamic_cast<Calls::CCall*>(owner)) last = call;
    }
    return last;
  }
  // The contact is online from the start, and `number` fills the first of its numbers.
  void AddContact(const std::string& name, uint32_t kind, const std::string& display, const std::string& number = {}) {
    auto contact = std::make_unique<CContactRecord>();
    contact->userName = name;
    contact->kind = kind;
    contact->displayName = display;
    contact->numbers[0] = number;
    contact->presenceStatus = CContactRecord::kStatusOnline;
    engine.kernel.GetContactStore().AddContact(std::move(contact));
  }
  // Moves the clock and runs the controller's timers that fell due.
  void Advance(uint64_t ms) {
    // Goes in steps of at most 100 ms and runs the timers after each, so a timer started by
    // another one can still fall due within the same call. Advance(250) makes steps of 100, 100
    // and 50.
    for (uint64_t done = 0; done < ms; done += 100) {
      clock.Advance(std::min<uint64_t>(100, ms - done));
      controller->Timers().RunDue();
    }
  }

  // Declared first so that it is in place before the other members are built and outlives them.
  Testing::CProfileScope profile;
  Platform::CFakeClock clock;
  Engine::Test::SKernelBench engine;
  Calls::Test::Log media;
  Calls::Test::CFakeCallKernel callKernel;
  Calls::Test::CFakeCallP2P callP2P;
  // Needs callP2P and the engine's table, so it must be declared after both.
  CSlotsP2P slotsP2P{callP2P, engine.p2p.references};
  Calls::Test::CFakeCallTimers callTimers;
  Calls::Test::CFakeLocalSounds callSounds;
  Engine::Test::CRecordingNotificationSink ui;
  Calls::SCallEnvironment env;
  bool voiceOk = true;
  Calls::CConference conference{std::make_unique<CNullMixer>()};
  CWebConfigValues webConfig;
  CSettingsCalvanet settings;
  SUserSettings userSettings;
  std::vector<uint32_t> usage;
  SMainControllerServices services;
  CFakeViews fakes;
  // The fake calls write here what they are asked, with the slot in front: "4:hold flag" or
  // "3:answer". It is declared before fakeCalls, so it outlives the calls that point to it.
  Engine::Test::CallLog callLog;
  std::vector<std::unique_ptr<CFakeCall>> fakeCalls;
  // The last member, so it is destroyed before everything it uses, even if a test ends without
  // TearDown having reset it.
  std::unique_ptr<CMainController> controller;
};

// ---- Dialling ----

TEST_F(MainControllerTest, DialClassifiesAndRefusesAsTheTableSays) {
  // One row for each way a text can be taken. A callType of 0 covers both refusals and texts
  // passed on to the contacts pane; `started` tells those two apart.
  struct SCase {
    const char* name;
    uint32_t type;
    const char* text;
    bool started;            // Dial1's answer
    uint32_t callType;       // of the call that started (0: none)
    const char* destination;  // its number or user name
    const char* logged;      // a line the views logged (prefix)
  };
  // Kept outside the table because a case holds just the pointer from c_str(), which is valid only
  // while this string lives.
  const std::string tooLong(41, '5');
  // Type 0 leaves the classification to the controller and type 2 insists on a number. In the
  // first case "+31 (0)20-555 0100" loses the "(0)", the spaces and the dash and becomes
  // "+31205550100".
  const SCase cases[] = {
      {"an international number with (0) and punctuation", 0, "+31 (0)20-555 0100", true, Engine::kCallPstnOut,
       "+31205550100", "history+ +31205550100"},
      {"digits only", 0, "0205550100", true, Engine::kCallPstnOut, "0205550100", "keytones"},
      {"a leading # hides the number and is dropped", 0, "#0205550100", true, Engine::kCallPstnOut, "0205550100",
       "keytones"},
      {"a user name", 0, "  bert  ", true, Engine::kCallP2POut, "bert", "mostused bert 1"},
      {"a contact's user name goes to the contacts pane", 0, "dora", true, 0, "", "call contact dora"},
      {"a contact's display name", 0, "Dora Berg", true, 0, "", "call contact dora"},
      {"a speed-dial key", 0, "1", true, 0, "", "call contact carl"},
      {"a name two contacts show", 0, "Twin", false, 0, "",
       "box Multiple contacts found.\nPlease select the contact you want to call from your contactlist."},
      {"empty", 0, "", false, 0, "", "box Empty number"},
      {"punctuation only as a number", 2, "(-) / .", false, 0, "", "box Empty number"},
      {"the own user name in another case", 0, "ANNA", false, 0, "", "box Sorry, you cannot call yourself."},
      {"a number too long for the start message", 0, tooLong.c_str(), false, 0, "", "box Unable to start the call."},
      {"the echo user in any case", 0, "Echo123", true, Engine::kCallP2POut, "ECHO123", "history+ ECHO123"},
  };
  AddContact("dora", CContactRecord::kKindUser, "Dora Berg");
  // Two contacts of different kinds show the same name, so the text "Twin" cannot be resolved and
  // the user has to choose.
  AddContact("twin1", CContactRecord::kKindUser, "Twin");
  AddContact("twin2", CContactRecord::kKindPhone, "Twin", "+4930555111");
  CContactRecord carl;
  carl.userName = "carl";
  // Key "1" would also pass as a number; the case with it shows that a speed dial is looked up
  // first.
  fakes.parts.speedDial["1"] = carl;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    // Neither a slot nor the -1 of a refusal, so finding -1 afterwards proves that Dial1 wrote the
    // value.
    int id = -2;
    EXPECT_EQ(controller->Dial1(c.type, c.text, false, false, &id), c.started);
    EXPECT_TRUE(fakes.LoggedStart(c.logged)) << ::testing::PrintToString(fakes.log);
    Calls::CCall* call = StartedCall();
    if (c.callType == 0) {
      EXPECT_EQ(call, nullptr);
      // Holds for calls passed to the contacts pane too: they answer true, but no id is known
      // here.
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(id, call->GetId());
    EXPECT_EQ(call->GetCallType(), c.callType);
    // The destination of a telephone call is its number, that of a call between users the name.
    EXPECT_EQ(c.callType == Engine::kCallPstnOut ? call->GetNumber() : call->GetName(), c.destination);
    // For "#0205550100" the mark is taken off the number and turned into the restricted
    // presentation; the other cases must not be restricted.
    EXPECT_EQ(call->IsPresentationRestricted(), std::string(c.text)[0] == '#');
    EXPECT_TRUE(fakes.activeCalls.HasCall(id));
    EXPECT_EQ(fakes.view.selectedButton, Tab::kActive);
  }
}

TEST_F(MainControllerTest, DialRefusesWhileACallIsSetUpOrTheUserIsLoggedOff) {
  // A call ringing in blocks dialling, with a text that differs from the one for an outgoing call
  // being set up.
  FakeCall(3, Engine::kCallPstnIn, Engine::kCallLocalRinging, Engine::kCallInbound);
  EXPECT_FALSE(controller->Dial1(0, "0205550100"));
  EXPECT_TRUE(fakes.LoggedStart("box Someone is calling you"));
  // The check goes by the rows of the pane: call 3 is still in the engine's table, but without its
  // row the next refusal is about call 4.
  fakes.activeCalls.rows.clear();
  FakeCall(4, Engine::kCallPstnOut, Engine::kCallRemoteRinging, Engine::kCallOutbound);
  EXPECT_FALSE(controller->Dial1(0, "0205550100"));
  EXPECT_TRUE(fakes.LoggedStart("box You are already calling someone"));
  // The check can be skipped (a transfer of the number from elsewhere).
  EXPECT_TRUE(controller->Dial1(0, "0205550100", false, false, nullptr, true));
  EXPECT_EQ(callLog.back(), "4:hold flag") << "the other row's call is held";

  fakes.activeCalls.rows.clear();
  // The refusal now comes from starting the call and not from the checks before it, so the text
  // carries an error after "Unable to start the call.".
  callKernel.loggedOn = false;
  fakes.Take();
  EXPECT_FALSE(controller->Dial1(0, "bert"));
  EXPECT_TRUE(fakes.LoggedStart("box Unable to start the call.\r\nError: ")) << ::testing::PrintToString(fakes.log);
  // Asked by another program: the error goes to the tray popup, no box waits.
  EXPECT_FALSE(controller->Dial1(0, "", false, true));
  EXPECT_EQ(fakes.tray.texts[ITrayPopups::kDial], "Empty number");
}

// With Shift held the contact dora is not looked up: her name is read as a number, no digits
// remain, and the box says that the number is empty. The echo user is exempt and is still called
// by name.
TEST_F(MainControllerTest, ShiftMakesEveryTextANumberButTheEchoUser) {
  AddContact("dora", CContactRecord::kKindUser, "Dora Berg");
  fakes.shell.shift = true;
  EXPECT_FALSE(controller->Dial1(0, "dora"));
  EXPECT_TRUE(fakes.Logged("box Empty number"));
  EXPECT_TRUE(controller->Dial1(0, "echo123"));
  EXPECT_EQ(StartedCall()->GetName(), "ECHO123");
}

// No holds the connected call and dials bert on his own. With yes Dial1 answers false and the
// first call is not put on hold, since both are to be talked to together.
TEST_F(MainControllerTest, TheConferenceQuestionDecidesBetweenHoldAndConference) {
  for (const int answer : {Box::kAnswerNo, Box::kAnswerYes}) {
    SCOPED_TRACE(answer == Box::kAnswerYes ? "yes" : "no");
    NextCase();
    FakeCall(2, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
    // Has to follow NextCase, which empties the queue of answers.
    fakes.boxes.answers = {answer};
    EXPECT_EQ(controller->Dial1(0, "bert"), answer == Box::kAnswerNo);
    EXPECT_TRUE(fakes.LoggedStart("box Do you want to start a conference call?"));
    EXPECT_EQ(std::count(callLog.begin(), callLog.end(), "2:hold flag"), answer == Box::kAnswerNo ? 1 : 0);
  }
  // Asked by another program, nobody is asked.
  fakes.Take();
  // The fourth argument says that another program asks, which leaves out the question; the sixth
  // skips the check for a call being set up.
  EXPECT_TRUE(controller->Dial1(0, "carl", false, true, nullptr, true));
  EXPECT_FALSE(fakes.LoggedStart("box Do you want"));
}

// The last flag given to Dial1 asks for a phone-to-phone call, which needs the user's own number.
// ownNumber is still empty here, so the first dialog counts as cancelled.
TEST_F(MainControllerTest, DirectCallsAskForTheOwnNumberOnceAndRefuseUserNames) {
  // Cancelled: nothing starts, nothing is stored.
  EXPECT_FALSE(controller->Dial1(0, "0205550100", false, false, nullptr, false, true));
  EXPECT_TRUE(fakes.Logged("own number?"));
  EXPECT_EQ(controller->GetClick2CallNumber(), "");
  // Given: stored, the pane switches, and the service gets the click-to-call.
  fakes.dialogs.ownNumber = "+31205550199";
  int id = -1;
  EXPECT_TRUE(controller->Dial1(0, "0205550100", false, false, &id, false, true));
  EXPECT_EQ(controller->GetClick2CallNumber(), "+31205550199");
  EXPECT_TRUE(fakes.Logged("click2call mode+"));
  // The id is a slot claimed through startClick2CallSession, which shows that a session was really
  // started.
  EXPECT_GE(id, kFirstSlot);
  // One event and not two: the cancelled attempt is not counted.
  EXPECT_EQ(usage, std::vector<uint32_t>{kUsageStartClick2Call});
  // A user name cannot be called that way; No shows the start tab.
  fakes.boxes.answers = {Box::kAnswerNo};
  // Type 1 insists on a user name, which a phone-to-phone call cannot reach.
  EXPECT_FALSE(controller->Dial1(1, "bert", false, false, nullptr, false, true));
  EXPECT_TRUE(fakes.LoggedStart("box Sorry, 'Phone-to-phone'"));
  EXPECT_EQ(fakes.view.selectedButton, Tab::kStart);
}

// The cases share one controller and build on each other. Reasons 9, 8 and 0x10009, whose low word
// is 9, use up the three prompts, so the next 8 and 9 are refused. Reasons 3 and 4 are not counted
// and stay possible.
TEST_F(MainControllerTest, TheVerificationPromptAfterCallsComesThreeTimesPerUser) {
  controller->WriteClick2CallNumber("+31205550199");
  struct SCase {
    uint32_t reason;
    bool due;
    const char* number;
  };
  const SCase cases[] = {
      {3, true, ""},                     // the bonus query: the profile, no count
      {4, true, ""},                     // the menu
      {9, true, "+31205550199"},         // after a click-to-call: its own number
      {8, true, ""},                     // after a call: no number known
      {0x10009, true, "+31205550199"},   // the reason is the low word
      {8, false, ""},                    // the fourth time after calls
      {9, false, ""},
      {4, true, ""},                     // the menu still opens it
  };
  for (const SCase& c : cases) {
    // A text that no case expects, so the comparison shows that the number is written even when no
    // prompt is due: it is then emptied.
    std::string number = "<untouched>";
    EXPECT_EQ(controller->TakeNumberVerificationPrompt(c.reason, number), c.due) << c.reason;
    EXPECT_EQ(number, c.number) << c.reason;
  }
}

// ---- Answer, hold, hang-up ----

TEST_F(MainControllerTest, AnsweringEndsOrKeepsTheOutgoingSetUpAsTheUserSays) {
  // Three calls in different states: 3 rings in, 4 is still being set up and 5 is connected. The
  // question is about call 4 alone.
  CFakeCall& incoming = FakeCall(3, Engine::kCallPstnIn, Engine::kCallLocalRinging, Engine::kCallInbound);
  FakeCall(4, Engine::kCallPstnOut, Engine::kCallRemoteRinging, Engine::kCallOutbound);
  FakeCall(5, Engine::kCallP2POut, Engine::kCallConnected, Engine::kCallOutbound);
  fakes.boxes.answers = {Box::kAnswerNo};
  controller->AnswerCall(3);
  // After No the incoming call is ended and not answered, and calls 4 and 5 hear nothing.
  EXPECT_EQ(callLog, (Engine::Test::CallLog{"3:end 'Incoming call refused because an outgoing is in progress' 2 8000"}));
  callLog.clear();
  // Set back to ringing so that the same call can be answered in the second round.
  incoming.state = Engine::kCallLocalRinging;
  fakes.boxes.answers = {Box::kAnswerYes};
  controller->AnswerCall(3);
  // The order is part of the check: the outgoing call ends first, then the incoming one is
  // answered, then the others are put on hold. Call 4 is asked to hold as well, although it has
  // just been ended.
  EXPECT_EQ(callLog, (Engine::Test::CallLog{"4:end 'Incoming call answered' 3 8000", "3:answer", "4:hold flag",
                                             "5:hold flag"}));
}

TEST_F(MainControllerTest, HangupEndsTheCallInProgressTheSelectedOnesOrAllWhenConfirmed) {
  // A single call in progress is ended without a question.
  FakeCall(3, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
  controller->Hangup("Onhook button pressed", 1);
  EXPECT_EQ(callLog, (Engine::Test::CallLog{"3:end 'Onhook button pressed' 1 8000"}));
  EXPECT_TRUE(fakes.Logged("rows reset pending"));
  FakeCall(4, Engine::kCallPstnOut, Engine::kCallLocalHeld, Engine::kCallOutbound);
  FakeCall(5, Engine::kCallP2PIn, Engine::kCallConnected, Engine::kCallInbound);
  // With several calls a selection decides: call 4 ends although it is held, and the connected
  // call 5 is left alone.
  fakes.activeCalls.selected = {4};
  callLog.clear();
  controller->Hangup("Onhook button pressed", 1);
  EXPECT_EQ(callLog, (Engine::Test::CallLog{"4:end 'Onhook button pressed' 1 8000"}));
  // Without a selection the user is asked first. Cancel must leave no line in the log of the
  // calls, and OK gives three.
  fakes.activeCalls.selected.clear();
  callLog.clear();
  fakes.boxes.answers = {Box::kAnswerCancel};
  controller->Hangup("Onhook button pressed", 1);
  EXPECT_TRUE(callLog.empty());
  fakes.boxes.answers = {Box::kAnswerOk};
  controller->Hangup("Hangup Hotkey pressed", 1);
  EXPECT_EQ(callLog.size(), 3u);
  // The tray's items and the popups end calls by their ids.
  callLog.clear();
  // A menu command counts from kFirstEndCallCommand into this list, so the command with +1 means
  // the second entry, which is call 4.
  controller->SetEndCallMenuIds({5, 4});
  controller->OnEndCallFromTray(CMainController::kFirstEndCallCommand + 1);
  // Request 1 from a popup names the call by its id and does not use the menu's list.
  controller->OnTaskbarWndRequest(1, 5, "");
  EXPECT_EQ(callLog, (Engine::Test::CallLog{"4:end 'End call from traypopup' 1 8000",
                                             "5:end 'End call by taskwindow-button' 1 8000"}));
}

// ---- Call events ----

TEST_F(MainControllerTest, EveryCallCodeReachesItsRowsTabAndNotices) {
  // The skin must have this control for automatic hiding of the active calls tab to have something
  // to show and hide.
  fakes.view.skinControls.insert("show.activecalls");
  controller->SetActiveCallsTabAutoHide(true);
  // This is the tab that must come back once the last row is gone.
  controller->ShowTab(Tab::kHistory);
  // Made without a row, since adding it is what the first step checks.
  CFakeCall& call = FakeCall(6, Engine::kCallPstnIn, Engine::kCallLocalRinging, Engine::kCallInbound, false);
  call.name = "Bert";
  userSettings.callMe = 1;
  // The steps are the life of a single call and depend on each other: the row comes with the first
  // and goes with the last, and the state is changed on the way.
  struct SStep {
    uint32_t code;
    const char* logged;  // a line that must be logged (prefix), "" none
  } steps[] = {
      {Calls::msgAddCallToUI, "row+ 6"},
      {Calls::msgPresentInboundCall, "created Bert is calling you."},
      {Calls::msgStopRing, "ring-"},
      {Calls::msgConnecting, "api call 6 4"},
      {Calls::msgConnected, "api call 6 7"},
      {Calls::msgLocalHeld, "api call 6 15"},
      {Calls::msgRemoteHeld, "api detail 6 10 "},
      {Calls::msgDestinationNotFree, "notice 3 Sorry, you do not have enough credit"},
      {Calls::msgBalanceTooLow, "notice 4 Sorry, you do not have enough credit"},
      {Calls::msgNoCreditsToStartCall, "account reason 26 "},
      {Calls::msgOneMinuteLeft, "account reason 28 Within 1 minute"},
      {Calls::msgMaxFreeTrialCallsReached, "account reason 22 You have reached the maximum"},
      {Calls::msgCallFailed, "api call 6 5"},
      {Calls::msgCallEnded, "api call 6 9"},
      {Calls::msgAppendToHistory, ""},
      {Calls::msgCleanup, "row- 6"},
  };
  EXPECT_FALSE(fakes.shell.high);
  for (const SStep& step : steps) {
    SCOPED_TRACE(Calls::CallUIMessageToString(step.code));
    fakes.Take();
    // The state is set before the message is sent, because the controller reads it from the call
    // and not from the code.
    if (step.code == Calls::msgConnected) call.state = Engine::kCallConnected;
    if (step.code == Calls::msgCallEnded) call.state = Engine::kCallFinal;
    // At clean-up the engine deletes the call, so the fixture must give up its ownership or the
    // call would be deleted twice.
    if (step.code == Calls::msgCleanup) fakeCalls.back().release();  // the engine deletes it
    controller->OnCallMessage(step.code, 6, nullptr);
    if (*step.logged != '\0') {
      EXPECT_TRUE(fakes.LoggedStart(step.logged)) << ::testing::PrintToString(fakes.log);
    }
    if (step.code == Calls::msgAddCallToUI) {
      // The first row raises the priority of the process, brings up the active calls tab and shows
      // its button, all within this one message.
      EXPECT_TRUE(fakes.shell.high);
      EXPECT_EQ(fakes.view.selectedButton, Tab::kActive);
      EXPECT_TRUE(fakes.Logged("show show.activecalls"));
    }
    if (step.code == Calls::msgConnected) {
      // The blinking lasts as long as a call is connected: started here and stopped by
      // msgCallEnded.
      EXPECT_TRUE(controller->Timers().IsRunning(CMainController::kTimerCallBlink));
    }
    if (step.code == Calls::msgCallEnded) {
      EXPECT_FALSE(controller->Timers().IsRunning(CMainController::kTimerCallBlink));
      EXPECT_TRUE(fakes.Logged("wan test")) << "the WAN test runs once calls are over";
    }
  }
  // The last row gone: normal priority, the tab shown before the call.
  EXPECT_FALSE(fakes.shell.high);
  EXPECT_EQ(fakes.view.selectedButton, Tab::kHistory);
  EXPECT_TRUE(fakes.Logged("hide show.activecalls"));
}

TEST_F(MainControllerTest, RingTonesFollowTheCallsThatRemain) {
  FakeCall(2, Engine::kCallP2POut, Engine::kCallRemoteRinging, Engine::kCallOutbound);
  FakeCall(3, Engine::kCallPstnOut, Engine::kCallRemoteRinging, Engine::kCallOutbound);
  controller->OnCallMessage(Calls::msgStartRingback, 2, nullptr);
  controller->OnCallMessage(Calls::msgStartRingback, 3, nullptr);
  // A telephone call's ring-back comes with its own media: only the call between users rings here.
  EXPECT_EQ(std::count(fakes.log.begin(), fakes.log.end(), "ringback+"), 1);
  // A connected call ends while another rings in: the knock stops, the ring starts.
  fakes.Take();
  FakeCall(4, Engine::kCallPstnIn, Engine::kCallLocalRinging, Engine::kCallInbound);
  // Calls 2 and 3 are over, so only call 4 is left, and it is ringing. A knock is meant for a user
  // in conversation, so it gives way to the ring.
  fakeCalls[0]->state = Engine::kCallFinal;
  fakeCalls[1]->state = Engine::kCallFinal;
  controller->OnCallMessage(Calls::msgCallEnded, 2, nullptr);
  EXPECT_TRUE(fakes.Logged("knock-") && fakes.Logged("ring+")) << ::testing::PrintToString(fakes.log);
  // With one held call left it is resumed.
  fakes.Take();
  // Index 2 is the call in slot 4, as fakeCalls follows the order in which the calls were made.
  fakeCalls[2]->state = Engine::kCallLocalHeld;
  controller->OnCallMessage(Calls::msgCallEnded, 3, nullptr);
  EXPECT_EQ(callLog.back(), "4:resume flag");
}

TEST_F(MainControllerTest, AClickOnTheMissedCallsNoticeCountsThemSeenAndTheLeftOneShowsTheHistory) {
  struct Case {
    const char* name;
    bool right;
    int tab;
    bool front;
  } cases[] = {{"left", false, Tab::kHistory, true}, {"right", true, Tab::kStart, false}};
  // Both clicks mark the calls as seen and close the popup. They differ in the tab and in whether
  // the window comes to the front.
  for (const Case& c : cases) {
    NextCase();
    controller->ShowTab(Tab::kStart);
    // Three missed calls stored for the user anna, so that a reset can be told from a value that
    // was 0 before.
    Ng::AppRegWriteInt("CallHistory\\anna", "Missed Calls", 3);
    fakes.tray.visible = {ITrayPopups::kMissedCalls};
    fakes.Take();
    controller->OnMissedCallsPopupClick(c.right);
    // The default of 9 is returned if the value is missing, so 0 proves that it was written and
    // not removed.
    EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 9), 0u) << c.name;
    EXPECT_EQ(controller->GetCurrentTab(), c.tab) << c.name;
    EXPECT_EQ(fakes.Logged("front"), c.front) << c.name;
    EXPECT_FALSE(fakes.tray.IsVisible(ITrayPopups::kMissedCalls)) << c.name;
    EXPECT_FALSE(controller->AreMissedCallsPending()) << c.name;
    EXPECT_TRUE(fakes.Logged("next unread")) << c.name;
    if (!c.right) {
      // No return tab is kept, so nothing takes the user away from the history they asked for.
      EXPECT_EQ(controller->GetReturnTab(), Tab::kNone);
    }
  }
  // Builds on the last case of the table, a right click, which left the start tab current. The
  // right click here must close the popup and keep that tab.
  fakes.tray.visible = {ITrayPopups::kVoicemail};
  controller->OnVoicemailPopupClick(true);
  EXPECT_EQ(controller->GetCurrentTab(), Tab::kStart);
  EXPECT_FALSE(fakes.tray.IsVisible(ITrayPopups::kVoicemail));
}

TEST_F(MainControllerTest, MissedCallsCountInboundCallsNotAnswered) {
  CFakeCall& inbound = FakeCall(3, Engine::kCallPstnIn, Engine::kCallFinal, Engine::kCallInbound);
  // Both calls get the same end cause, so only the direction can make the difference between them.
  inbound.endCause = 3;
  CFakeCall& outbound = FakeCall(4, Engine::kCallPstnOut, Engine::kCallFinal, Engine::kCallOutbound);
  outbound.endCause = 3;
  controller->OnCallMessage(Calls::msgCallEnded, 4, nullptr);
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 0u);
  controller->OnCallMessage(Calls::msgCallEnded, 3, nullptr);
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 1u);
  EXPECT_EQ(fakes.tray.texts[ITrayPopups::kMissedCalls], "You have one missed call.");
  // The same call is reported again, which counts again. From two on the text uses the number
  // instead of the word.
  controller->OnCallMessage(Calls::msgCallEnded, 3, nullptr);
  EXPECT_EQ(fakes.tray.texts[ITrayPopups::kMissedCalls], "You have 2 missed calls.");
  // With a queued message on the screen the notice waits.
  fakes.tray.visible = {ITrayPopups::kMessage};
  controller->OnCallMessage(Calls::msgCallEnded, 3, nullptr);
  EXPECT_TRUE(controller->AreMissedCallsPending());
  // The stored count grows even while the notice waits: just the popup is put off.
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 3u);
}

TEST_F(MainControllerTest, ForkedCallsShareOneRowThatGoesWithTheEmptiedGroup) {
  auto group = std::make_unique<Engine::Test::CFakeCallGroup>("bert", std::vector<int>{3, 4});
  // The engine gives the group an id of its own, and that id stands in the pane in place of the
  // ids of its calls.
  const int groupId = engine.kernel.AddCallGroup(std::move(group));
  // Two attempts to reach the same user, one between users and one by telephone. Both name the
  // group, and neither gets a row beforehand.
  FakeCall(3, Engine::kCallP2POut, Engine::kCallRemoteRinging, Engine::kCallOutbound, false).group = groupId;
  FakeCall(4, Engine::kCallPstnOut, Engine::kCallRemoteRinging, Engine::kCallOutbound, false).group = groupId;
  controller->OnCallMessage(Calls::msgAddCallToUI, 3, nullptr);
  controller->OnCallMessage(Calls::msgAddCallToUI, 4, nullptr);
  // The second call finds the row of its group already there and adds none.
  EXPECT_EQ(fakes.activeCalls.rows, std::vector<int>{groupId});
  // Given up by the fixture because the clean-up message makes the engine delete the call; the
  // same goes for the second call below.
  fakeCalls[0].release();
  controller->OnCallMessage(Calls::msgCleanup, 3, nullptr);
  EXPECT_EQ(fakes.activeCalls.rows, std::vector<int>{groupId}) << "one call of the group is left";
  fakeCalls[1].release();
  controller->OnCallMessage(Calls::msgCleanup, 4, nullptr);
  EXPECT_TRUE(fakes.activeCalls.rows.empty());
}

TEST_F(MainControllerTest, AnInvalidNumberInTheHistoryTellsTheUserOnce) {
  CHistoryCall record;
  record.number = "12";
  record.endCause = 9;
  // The call is described by the record alone, so the id is -1 and no call needs to exist. End
  // cause 9 is what brings the notice here, and the record still goes into the history.
  controller->OnCallMessage(Calls::msgAppendToHistoryV2, -1, Engine::MakePayload(record));
  EXPECT_TRUE(fakes.LoggedStart("attention Invalid phone number | Call ended: the number you dialed is invalid."));
  EXPECT_EQ(engine.kernel.GetHistoryList().GetCount(CHistoryList::kCall), 1u);
}

// ---- Tabs, dial field, buttons ----

TEST_F(MainControllerTest, TabsWrapSkipHiddenButtonsAndTheDialpadEmptiesTheField) {
  // Takes "show.start" away, so the skin has no start page and the contacts tab replaces it.
  fakes.view.skinProperties.clear();
  controller->ShowTab(Tab::kStart);
  EXPECT_EQ(controller->GetCurrentTab(), Tab::kContacts) << "a skin without a start page";
  // -1 shows the current tab again, whereas 0 hides the pane without choosing another.
  controller->ShowTab(-1);
  EXPECT_EQ(fakes.view.shownPane, Tab::kContacts);
  controller->ShowTab(0);
  EXPECT_EQ(fakes.view.shownPane, 0);
  fakes.view.dialText = "0205";
  controller->ShowTab(Tab::kDialpad);
  EXPECT_EQ(fakes.view.dialText, "");
  controller->ShowTab(Tab::kActive);
  // With a single visible button the search for the next tab must come back to where it began
  // instead of running on without end.
  fakes.view.visibleButtons = {Tab::kActive};
  controller->ShowNextTab();
  EXPECT_EQ(controller->GetCurrentTab(), Tab::kActive);
  // From the active calls the search wraps round to contacts and passes over the hidden buttons
  // between them; going back wraps the other way.
  fakes.view.visibleButtons = {Tab::kActive, Tab::kContacts};
  controller->ShowNextTab();
  EXPECT_EQ(controller->GetCurrentTab(), Tab::kContacts);
  controller->ShowPreviousTab();
  EXPECT_EQ(controller->GetCurrentTab(), Tab::kActive);
}

// The field goes from "0205" to "02055" and back, then gets a letter of two bytes. Backspace must
// take both bytes off, or half a character would remain. None of these changes by the program may
// be reported, otherwise attached programs would hear their own edits.
TEST_F(MainControllerTest, OnlyTheUsersOwnEditsReachAttachedPrograms) {
  controller->SetDialText("0205");
  controller->AppendDialChar('5');
  controller->DialTextBackspace();
  controller->AppendDialText("\xC3\xA9");
  controller->DialTextBackspace();
  EXPECT_EQ(fakes.view.dialText, "0205");
  EXPECT_FALSE(fakes.LoggedStart("api dialtext"));
  // Plays the message that comes when the user types. Only this path passes the text on and marks
  // it as changed.
  controller->OnDialTextEdited();
  EXPECT_TRUE(fakes.Logged("api dialtext 0205"));
  EXPECT_TRUE(controller->IsDialTextChanged());
}

TEST_F(MainControllerTest, OffHookRestsTwoSecondsUnlessACallRings) {
  fakes.view.dialText = "bert";
  // Two clicks in a row: the second falls into the rest period and must not start another call, so
  // the line of the dialled user appears once.
  controller->OnBnClickedButtonOffhook();
  controller->OnBnClickedButtonOffhook();
  EXPECT_EQ(std::count_if(fakes.log.begin(), fakes.log.end(), [](auto& l) { return l == "mostused bert 1"; }), 1);
  EXPECT_FALSE(fakes.view.offHookEnabled);
  // A ringing call is answered at once.
  fakes.activeCalls.rows.clear();
  FakeCall(3, Engine::kCallPstnIn, Engine::kCallLocalRinging, Engine::kCallInbound);
  // The button asks the pane for a ringing call first, so the rest period does not keep the user
  // from answering.
  fakes.activeCalls.ringing = 3;
  controller->OnBnClickedButtonOffhook();
  EXPECT_EQ(callLog.back(), "3:answer");
  controller->UpdateCallButtons();
  // A ringing call enables both buttons, although the two seconds are not over yet.
  EXPECT_TRUE(fakes.view.offHookEnabled && fakes.view.onHookEnabled);
  fakes.activeCalls.ringing = -1;
  fakes.activeCalls.rows.clear();
  // 1900 ms after the first click the button is still disabled; 200 ms more makes 2100, past the
  // two seconds.
  Advance(1900);
  controller->UpdateCallButtons();
  EXPECT_FALSE(fakes.view.offHookEnabled);
  Advance(200);
  controller->UpdateCallButtons();
  EXPECT_TRUE(fakes.view.offHookEnabled);
  // DirectCall with an empty field still dials, and hears of the empty number.
  fakes.view.dialText.clear();
  fakes.dialogs.ownNumber = "+31205550199";
  controller->OnBnClickedButtonDirectcall();
  EXPECT_TRUE(fakes.Logged("box Empty number"));
}

TEST_F(MainControllerTest, PopupClicksAndTheCallNameReachTheirHandlers) {
  // Request 2 from a popup calls the user named in the text. Code 9 below belongs to no handler
  // and has no effect.
  controller->OnTaskbarWndRequest(2, -1, "bert");
  EXPECT_EQ(StartedCall()->GetName(), "bert");
  EXPECT_TRUE(StartedCall()->IsDestinationContact());
  controller->OnTaskbarWndRequest(9, -1, "nothing");
  const int id = StartedCall()->GetId();
  const std::string name = "Bert Berg";
  // The new name goes to the call, and its row is told once to redraw.
  controller->OnSetCallName(id, &name);
  EXPECT_EQ(StartedCall()->GetName(), "Bert Berg");
  EXPECT_EQ(fakes.activeCalls.updates[id], 1);
  // Closing the window sends it to the tray and does not begin an exit.
  controller->OnClose();
  EXPECT_TRUE(fakes.Logged("to tray"));
}

// ---- Sessions and click-to-calls ----

TEST_F(MainControllerTest, ChatsFromStrangersAreRefusedWhenOnlyContactsMayChat) {
  userSettings.allowChats = 1;
  // Builds a session message as the engine would post it. With `text` set the record also carries
  // a chat text; the record owns that message, so it has to be moved into the payload.
  auto post = [&](uint32_t event, int slot, bool text) {
    SP2PSessionNotification record;
    record.slotId = slot;
    record.sessionType = 3;
    if (text) {
      record.message = std::make_unique<M>();
      record.message->SetPresent(M::ieChatTextV1);
    }
    controller->OnSessionMessage(event, Engine::MakePayload(std::move(record)));
  };
  post(1, 20, false);  // nobody in slot 20: a stranger
  EXPECT_TRUE(fakes.log.empty());
  // The setting does not hold this one back: event 101 opens window 1 for session 20 and is then
  // passed on to it.
  post(101, 20, true);
  EXPECT_TRUE(fakes.Logged("chat new 20"));
  EXPECT_TRUE(fakes.Logged("chat 1 event 101 session 20"));
  // The window of an earlier session takes the user's next message.
  fakes.chats.windows[1].user = "";
  // The window is found by its session, 20, and stays open with the session off.
  post(2, 20, false);
  EXPECT_TRUE(fakes.Logged("chat off 1"));
}

TEST_F(MainControllerTest, ClickToCallCodesKeepTheirRowHistoryAndNotices) {
  controller->ShowTab(Tab::kContacts);
  // No click-to-call exists in slot 30, so these codes have to work from the id and the payload
  // alone.
  controller->OnClick2CallMessage(Calls::CClick2Call::kUiStarted, 30, nullptr);
  EXPECT_EQ(fakes.activeCalls.rows, std::vector<int>{30});
  EXPECT_EQ(fakes.view.selectedButton, Tab::kActive);
  controller->OnClick2CallMessage(Calls::CClick2Call::kUiASideAnswered, 30, Engine::MakePayload<std::string>("+31205550199"));
  // The number from which the user answered is stored as their own number for later phone-to-phone
  // calls.
  EXPECT_EQ(controller->GetClick2CallNumber(), "+31205550199");
  controller->OnClick2CallMessage(Calls::CClick2Call::kUiTimeLimit, 30, Engine::MakePayload<std::string>("60"));
  // The seconds come as text in the payload and are put into the sentence as they are.
  EXPECT_TRUE(fakes.LoggedStart("notice 10 The 60 seconds time limit"));
  controller->OnClick2CallMessage(Calls::CClick2Call::kUiNoSuchUser, 30, Engine::MakePayload<std::string>("x"));
  // Comes without a payload and still has to leave exactly one entry in the list.
  controller->OnClick2CallMessage(Calls::CClick2Call::kUiAppendToHistory, 30, nullptr);
  EXPECT_EQ(engine.kernel.GetHistoryList().GetCount(CHistoryList::kClick2Call), 1u);
  controller->OnClick2CallMessage(Calls::CClick2Call::kUiCleanedUp, 30, nullptr);
  EXPECT_TRUE(fakes.activeCalls.rows.empty());
  EXPECT_EQ(fakes.view.selectedButton, Tab::kContacts) << "back where it started";
}


// ---- Engine events without the service ----

TEST_F(MainControllerTest, ALogonFailureWithoutAResultAsksForTheLogonUntilBothAreGiven) {
  // Both are emptied so that the first confirmed dialog is not enough.
  engine.credentials.user.clear();
  engine.credentials.password.clear();
  fakes.dialogs.logonAnswers = {true, true, false};
  int shown = 0;
  // The first dialog is confirmed with nothing filled in, which brings the box about mandatory
  // fields and a second dialog. That one fills in both, the settings are saved, and the third
  // answer is never needed.
  fakes.dialogs.onLogonDialog = [&] {
    if (++shown == 2) engine.credentials.user = "anna", engine.credentials.password = "s3cret";
  };
  // A null payload means that no result came, so the text speaks of an unknown error.
  controller->OnEngineMessage(Engine::msgLOGON_FAIL, 0, nullptr);
  EXPECT_EQ(fakes.Take(),
            (Testing::ViewLog{"status The client is not logged on", "icon 2",
                              "box Sorry, due to an unknown error, we could not log you on.\r\nPlease try again later.",
                              "logon dialog",
                              "box The username and password are mandatory and should be at least 4 characters long",
                              "logon dialog", "save settings"}));
  // While the getting-started wizard runs it finds the failure, and nothing is shown.
  controller->SetGettingStarted(true);
  // The same event, this time with a result. The text, caption and icon a box would have had are
  // kept for the wizard to pick up.
  M reply;
  reply.SetPresent(M::ieResultV1);
  reply.m_tResultV1.result = 8;
  controller->OnEngineMessage(Engine::msgLOGON_FAIL, 0, Engine::MakePayload(reply));
  EXPECT_FALSE(fakes.LoggedStart("box") || fakes.Logged("logon dialog"));
  EXPECT_EQ(controller->WizardLogon().lastEvent, Engine::msgLOGON_FAIL);
  EXPECT_EQ(controller->WizardLogon().text, "The username/password is invalid.");
  EXPECT_EQ(controller->WizardLogon().caption, "Plovik - (8)");
  EXPECT_EQ(controller->WizardLogon().style, Box::kIconInformation);
}

TEST_F(MainControllerTest, TheReconnectDialogNeedsItsSwitchAndFollowsTheEngine) {
  // Without the switch "rd" the request is dropped and leaves no line.
  controller->OnEngineMessage(Engine::msgShowReloginDlg, 5000, nullptr);
  EXPECT_TRUE(fakes.log.empty());
  fakes.shell.switches.insert("rd");
  // Runs while the dialog is open. The second request must change the countdown of that dialog and
  // not open another one inside it.
  fakes.dialogs.whileRelogon = [&] {
    // The engine tells the open dialog the next wait, then that it may go.
    controller->OnEngineMessage(Engine::msgShowReloginDlg, 3000, nullptr);
    controller->OnEngineMessage(Engine::msgCloseReloginDlg, 0, nullptr);
  };
  controller->OnEngineMessage(Engine::msgShowReloginDlg, 5000, nullptr);
  ASSERT_EQ(fakes.log.size(), 3u);
  // Only the start is compared, as the line ends with the number of the attempt.
  EXPECT_EQ(fakes.log[0].rfind("relogon run 5000 ", 0), 0u);
  EXPECT_EQ(fakes.log[1].rfind("relogon set 3000 ", 0), 0u);
  EXPECT_EQ(fakes.log[2], "relogon end");
  controller->OnEngineMessage(Engine::msgCloseReloginDlg, 0, nullptr);
  EXPECT_EQ(fakes.log.size(), 3u) << "nothing is open any more";
}

TEST_F(MainControllerTest, EventsBeyondTheTableOrAfterShutDownAreDroppedWithTheirPayloads) {
  // Code 32 lies past the end of the table of handlers. The payload is handed over, so it must be
  // released even though nobody looks at it.
  controller->OnEngineMessage(32, 0, Engine::MakePayload<std::string>("beyond"));
  // The window is gone for one message and back for the next; the comparison below shows that the
  // first was dropped and not kept for later.
  fakes.view.isWindow = false;
  controller->OnEngineMessage(Engine::msgPopupMessage, 0, Engine::MakePayload<std::string>("gone"));
  fakes.view.isWindow = true;
  controller->OnEngineMessage(Engine::msgPopupMessage, 0, Engine::MakePayload<std::string>("Maintenance at 2:00"));
  EXPECT_EQ(fakes.Take(), (Testing::ViewLog{"front", "box Maintenance at 2:00"}));
  // Takes the engine through its shut-down, after which messages still under way must not open a
  // box.
  engine.kernel.Shutdown7();
  controller->OnEngineMessage(Engine::msgPopupMessage, 0, Engine::MakePayload<std::string>("late"));
  EXPECT_TRUE(fakes.log.empty());
}

// A credit is negative here: -25000 stands for 0.25, so 1000 units make a cent. That is 25 cents,
// below a limit of 30 but not below one of 25. Zero and the positive 150000, a debt, limit SMS and
// give no notice.
TEST_F(MainControllerTest, TheLowCreditNoticeNeedsACreditBelowTheThresholdAndNoFreePeriod) {
  // The registry section of the user anna where "LowBalance" records that the notice has been
  // shown.
  const std::string section = UserKeyName("anna") + "\\AutoLogon";
  struct Case {
    const char* name;
    int64_t balance;
    int32_t cents;
    int stored;  // "LowBalance" written first; -1: left as it is (missing until a case writes it)
    bool expiry;
    bool notice;
    bool smsLimited;
  } cases[] = {
      {"0.25 under 30 cents", -25000, 30, -1, false, true, false},
      {"0.25 is not below 25 cents", -25000, 25, -1, false, false, false},
      {"an expiry element never shows it", -25000, 30, -1, true, false, false},
      {"no credit limits SMS and shows nothing", 0, 30, -1, false, false, true},
      {"a debt", 150000, 30, -1, false, false, true},
      {"the start pane already showed it", -25000, 30, 1, false, false, false},
      {"the value reads 0 again", -25000, 30, 0, false, true, false},
  };
  for (const Case& c : cases) {
    NextCase();
    // NextCase does not clear the registry, so a value written by one case is still there for the
    // next. The last case therefore writes 0 itself.
    if (c.stored >= 0) Ng::AppRegWriteInt(section, "LowBalance", static_cast<uint32_t>(c.stored));
    webConfig.lowBalanceMessageCents = c.cents;
    M balance;
    balance.SetPresent(M::ieBalanceV4);
    balance.m_tBalanceV4.balance = c.balance;
    balance.m_tBalanceV4.currency = "EUR";
    // The mere presence of the element is enough to suppress the notice.
    if (c.expiry) balance.SetPresent(M::ieVoucherExpirationInfoV1);
    controller->ShowBalance(&balance);
    EXPECT_EQ(fakes.LoggedStart("notice 1 You have almost run out of credits"), c.notice) << c.name;
    EXPECT_EQ(controller->IsSmsLimited(), c.smsLimited) << c.name;
    // Kept with the sign in which it came, also when nothing was shown.
    EXPECT_EQ(controller->LastBalance(), c.balance) << c.name;
  }
}

// The three bonus answers give two lines: with result 1 the end cause decides between the number
// prompt and the credit page, and with result 7 nothing is shown although the end cause is still
// set.
TEST_F(MainControllerTest, BonusAnswersAndUserServerStatisticsAsTheServiceSaysThem) {
  M bonus;
  bonus.SetPresent(M::ieResultV1);
  bonus.m_tResultV1.result = 1;
  bonus.SetPresent(M::ieEndCauseV1);
  bonus.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(55);
  controller->OnEngineMessage(Engine::msgBonusQueryResponse, 0, Engine::MakePayload(bonus));
  bonus.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(30);
  controller->OnEngineMessage(Engine::msgBonusQueryResponse, 0, Engine::MakePayload(bonus));
  bonus.m_tResultV1.result = 7;
  controller->OnEngineMessage(Engine::msgBonusQueryResponse, 0, Engine::MakePayload(bonus));
  EXPECT_EQ(fakes.Take(),
            (Testing::ViewLog{"verify 3 3", "account 7 Sorry, you do not have enough credit to complete this "
                                             "call.\r\nPlease buy credit here."}));
  M stats;
  stats.SetPresent(M::ieResultV1);
  stats.m_tResultV1.result = 1;
  stats.SetPresent(M::ieUserServerStatsV1);
  stats.m_tUserServerStatsV1.UsersOnline = 4321;
  // Gives the status bar a text beforehand, because the statistics make the controller show the
  // current text again. The line is then compared without a number of users in it.
  controller->SetStatusText("The client is logged on");
  fakes.Take();
  controller->OnEngineMessage(Engine::msgUSStats, 0, Engine::MakePayload(stats));
  EXPECT_TRUE(controller->UserServerStatsPresent());
  EXPECT_EQ(controller->UserServerStats().UsersOnline, 4321u);
  EXPECT_EQ(fakes.Take(), (Testing::ViewLog{"status The client is logged on"}));
}

TEST_F(MainControllerTest, InboundCallsFollowThePrivacyAndMultiCallSettings) {
  const IEMediaInfoV2 media = Calls::Test::GatewayMedia(5000);
  const M stranger = Calls::Test::SessionStart(&media, "+31209999999", 12);
  // Only contacts may call. The stranger's call is refused as busy and is not counted as missed,
  // so the user hears nothing of it.
  userSettings.allowCalls = 1;
  controller->OnEngineMessage(Engine::msgINBOUND_CALL, 0, Engine::MakePayload(stranger));
  ASSERT_NE(StartedCall(), nullptr);
  EXPECT_EQ(StartedCall()->GetEndCause(), Calls::kEndBusy) << "refused as a rejected start is";
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 0u);
  // Removes the refused call, so that what follows starts from an empty table.
  DeleteCalls();
  // Another call is active and only one is allowed: busy, and one missed call.
  userSettings.allowCalls = 0;
  FakeCall(3, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
  controller->OnEngineMessage(Engine::msgINBOUND_CALL, 0, Engine::MakePayload(stranger));
  // Here the call was allowed but could not be taken, so unlike the refused stranger it counts as
  // missed.
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 1u);
  EXPECT_EQ(fakes.tray.texts[ITrayPopups::kMissedCalls], "You have one missed call.");
  // A call from a contact's number takes the contact's name.
  fakeCalls.back()->state = Engine::kCallFinal;
  // The display name is empty, so the call has to fall back on the user name "shop".
  AddContact("shop", CContactRecord::kKindPhone, "", "+31201234567");
  const M shop = Calls::Test::SessionStart(&media, "+31201234567", 13);
  controller->OnEngineMessage(Engine::msgINBOUND_CALL, 0, Engine::MakePayload(shop));
  Calls::CCall* call = nullptr;
  // Looks for the number instead of using StartedCall, since an earlier inbound call may be in the
  // table as well.
  for (auto& [slot, owner] : engine.p2p.references) {
    if (auto* c = dynamic_cast<Calls::CCall*>(owner); c != nullptr && c->GetNumber() == "+31201234567") call = c;
  }
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->GetName(), "shop");
}

// ---- SMS delivery reports ----

TEST_F(MainControllerTest, ADeliveryReportReachesTheFirstItemOfItsIdOnly) {
  // A report with status 8, which takes an item from sending to sent.
  const std::string delivered =
      "<?xml version=\"1.0\"?><smsdc-notify><notification><Status>8</Status></notification></smsdc-notify>";
  // queued and binary say which parts the message carries; both are needed before the report is
  // looked at.
  struct SCase {
    const char* name;
    bool queued, binary;
    std::string id;
    std::string data;
    const char* guidOut;  // what the out-value holds afterwards
    uint32_t firstState, secondState;
  };
  // The out-value is left alone if a part is missing or the id is empty. Otherwise it receives the
  // id as it was sent, "SMS-ONE" for instance, even if no item has it or the report has no bytes.
  const SCase cases[] = {
      {"the id in another case", true, true, "SMS-ONE", delivered, "SMS-ONE", CSmsItem::kStateSent,
       CSmsItem::kStateSending},
      {"no binary data", true, false, "sms-one", delivered, "untouched", CSmsItem::kStateSending,
       CSmsItem::kStateSending},
      {"no queued message", false, true, "sms-one", delivered, "untouched", CSmsItem::kStateSending,
       CSmsItem::kStateSending},
      {"an empty id, though an item has none", true, true, "", delivered, "untouched", CSmsItem::kStateSending,
       CSmsItem::kStateSending},
      {"an id nobody has", true, true, "sms-two", delivered, "sms-two", CSmsItem::kStateSending,
       CSmsItem::kStateSending},
      {"no bytes", true, true, "sms-one", "", "sms-one", CSmsItem::kStateSending, CSmsItem::kStateSending},
      {"a zero byte ends the report", true, true, "sms-one", delivered + std::string(1, '\0') + "<broken",
       "sms-one", CSmsItem::kStateSent, CSmsItem::kStateSending},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CHistoryList& list = engine.kernel.GetHistoryList();
    // Emptied for each case, because the states changed by the one before would otherwise carry
    // over.
    list.RemoveAll(false);
    // Two items share an id, to show that only the first is changed, and one has none, to show
    // that an empty id does not match it.
    for (const char* guid : {"sms-one", "sms-one", ""}) {
      auto item = std::make_unique<CSmsItem>();
      // STATE=1 loads as kStateSending, the state from which the cases start.
      const std::string text = std::string("GUID=") + guid + "\r\nSTATE=1\r\nDIRECTION=2\r\n";
      TextLines::CLineReader lines(text);
      ASSERT_TRUE(item->Load(lines));
      list.Add(std::move(item));
    }
    std::vector<CSmsItem*> items;
    // The list's own walk, with `id` moved on by each call and 0 ending it. The order found here
    // is the one in which "the first item" is meant.
    for (uint32_t id = 0, more = list.GetFirst(id); more; more = list.GetNext(id)) items.push_back(list.GetSms(id));
    ASSERT_EQ(items.size(), 3u);
    M message;
    message.m_tHeader.messagetype = M::mtQueuedMessage;
    if (c.queued) {
      message.SetPresent(M::ieQueuedMessageV2);
      message.m_tQueuedMessageV2.message = c.id;
    }
    if (c.binary) {
      message.SetPresent(M::ieBinaryDataV1);
      // Passed with its size, so the case with a zero byte in the middle reaches the controller
      // whole.
      message.m_tBinaryDataV1.Set(c.data.data(), c.data.size());
    }
    std::string out = "untouched";
    controller->HandleSmsResponse(message, &out);
    EXPECT_EQ(out, c.guidOut);
    EXPECT_EQ(list.GetSms("sms-one"), items[0]) << "the first in the list's order";
    EXPECT_EQ(items[0]->GetState(), c.firstState);
    EXPECT_EQ(items[1]->GetState(), c.secondState);
    EXPECT_EQ(items[2]->GetState(), CSmsItem::kStateSending);
  }
  // Without an out-value the item is found all the same.
  M message;
  message.SetPresent(M::ieQueuedMessageV2);
  message.m_tQueuedMessageV2.message = "sms-one";
  message.SetPresent(M::ieBinaryDataV1);
  message.m_tBinaryDataV1.Set(delivered.data(), delivered.size());
  CHistoryList& list = engine.kernel.GetHistoryList();
  list.RemoveAll(false);
  auto item = std::make_unique<CSmsItem>();
  TextLines::CLineReader lines("GUID=sms-one\r\nSTATE=1\r\n");
  ASSERT_TRUE(item->Load(lines));
  CSmsItem* only = item.get();
  list.Add(std::move(item));
  controller->HandleSmsResponse(message, nullptr);
  EXPECT_EQ(only->GetState(), CSmsItem::kStateSent);
}

// ---- Attached programs ----

TEST_F(MainControllerTest, ProgramsAttachedToTheControlInterfaceHearTheCallsAndTheDialText) {
  // The control interface runs on a clock of its own here, separate from the fixture's fake clock.
  Ng::Testing::CSteppedClock apiClock;
  Platform::CTestTempFolder folder;
  Control::CVoipAPI api{&apiClock};
  CControlHost host(api, {Engine::kNoWindow, 0, 528});
  ASSERT_TRUE(api.Start(false, &host, folder / "c.VoipAPI"));
  Control::Testing::CTestProgram program;
  ASSERT_TRUE(program.Connect(api.GetSocketPath()));
  program.Send(1, "VoipAPIDiscover");
  // Waits for the answer to the greeting, so the program counts as attached before the first
  // notice is sent.
  ASSERT_TRUE(program.Next());
  CControlNotices notices(api);
  // Replaces the recording fake by the real notices, so what the program reads has passed through
  // the real interface.
  controller->SetControlNotices(&notices);
  FakeCall(3, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
  controller->OnCallMessage(Calls::msgCallFailed, 3, nullptr);
  controller->OnCallMessage(Calls::msgRemoteHeld, 3, nullptr);
  fakes.view.dialText = "020";
  controller->OnDialTextEdited();
  // Notices arrive in the order they were sent, so once the answer to PING is there, everything
  // before it has been received and no waiting time is needed.
  EXPECT_EQ(program.Texts("PING"),
            (std::vector<std::string>{"CALL 3 STATUS FAILED", "CALL 3 STATUS REMOTEHOLD", "DIALTEXT 020", "PONG"}));
  // The controller must let go of the notices before the local object is destroyed; the controller
  // itself lives on until TearDown.
  controller->SetControlNotices(nullptr);
  api.Stop();
}

// "Your Outlook Contacts": each command flips the setting and saves it;
// switched on, the mail-client module is loaded and started, switched off
// it stops. A failure the module reports stops it, switches the feature
// off and tells the user (a version or export problem asks for the program
// to be installed again).
TEST_F(MainControllerTest, YourOutlookContactsDrivesTheMailClientModule) {
  ASSERT_FALSE(settings.GetShowYourOutlookContacts());
  fakes.Take();
  controller->OnShowYourOutlookContacts();
  EXPECT_TRUE(settings.GetShowYourOutlookContacts());
  EXPECT_FALSE(fakes.LoggedStart("box")) << "loaded and started";
  controller->OnShowYourOutlookContacts();
  EXPECT_FALSE(settings.GetShowYourOutlookContacts());
  EXPECT_TRUE(fakes.Logged("module stop"));

  // Switched on once more, so that the failure finds something to stop and to switch off.
  controller->OnShowYourOutlookContacts();
  fakes.Take();
  // A wrong version adds the sentence about installing again. Code 104 further down gives the same
  // text without it.
  controller->OnMailContactsFailed(6, "MajorVersionWrong");
  EXPECT_TRUE(fakes.Logged("module stop"));
  EXPECT_FALSE(settings.GetShowYourOutlookContacts());
  const std::string product = Engine::GetProductName();
  EXPECT_EQ(fakes.boxes.lastText, "Unable to display your outlook contacts.\r\nThe version of the Outlook interface is "
                                  "wrong, please reinstall " + product + "\r\n\r\nError: MajorVersionWrong (6)\r\n\r\n"
                                  "This feature is now disabled. You can re-enable it in the view menu.");
  EXPECT_EQ(fakes.boxes.lastCaption, product);
  // The feature is already off at this point, and the user is told all the same.
  controller->OnMailContactsFailed(104, "UnableToLogonToMapi");
  EXPECT_EQ(fakes.boxes.lastText, "Unable to display your outlook contacts.\r\n\r\nError: UnableToLogonToMapi (104)"
                                  "\r\n\r\nThis feature is now disabled. You can re-enable it in the view menu.");

  // A module that cannot be loaded: told, and the feature is off again.
  fakes.module.loadError = 1;
  controller->OnShowYourOutlookContacts();
  EXPECT_FALSE(settings.GetShowYourOutlookContacts());
  EXPECT_EQ(fakes.boxes.lastCaption, "Outlook contacts error");
}

// ---- Exit ----

TEST_F(MainControllerTest, ExitWaitsForTheModuleAndTheLogoffThenTheWatchdogEndsTheProcess) {
  // Atomic because the watchdog may set it from outside the test's own thread, which is also why
  // the last check waits for it.
  std::atomic<bool> ended{false};
  CExitWatchdog watchdog([&] { ended = true; });
  services.startExitWatchdog = [&](uint32_t ms) { watchdog.Start(ms); };
  // The start function of the watchdog was set after SetUp, so a new controller is needed, and its
  // timers need their expiry again.
  controller = std::make_unique<CMainController>(fakes.Views(), services);
  controller->Timers().SetExpiry([this](uint32_t id) { controller->OnTimer(id); });
  fakes.module.running = true;  // never stops by itself
  // A logoff that waits for the server's answer, which never comes.
  engine.kernel.SetRegistrationModeForTest(true);
  fakes.Take();
  const uint64_t start = clock.TickCount64();
  ASSERT_TRUE(controller->ExitApplication(8, "The user exited the client", false));
  EXPECT_EQ(usage, std::vector<uint32_t>{kUsageAutoStops});
  // The exit stops at step 3, waiting for the module, and goes on from there by timers.
  EXPECT_EQ(controller->ExitStep(), 3);
  uint64_t forcedAt = 0, stepFiveAt = 0;
  // The engine never logs off: its fake server never answers.
  for (int tick = 0; tick < 200 && controller->ExitStep() < 14; ++tick) {
    Advance(100);
    // Notes the first moment only, with the precision of one step, 100 ms.
    if (forcedAt == 0 && fakes.Logged("module unload forced")) forcedAt = clock.TickCount64() - start;
    if (stepFiveAt == 0 && controller->ExitStep() > 4) stepFiveAt = clock.TickCount64() - start;
  }
  // Four ticks in 4000 ms, so this timer runs once a second. The module refuses to unload until
  // the fourth tick forces it.
  EXPECT_EQ(forcedAt, 4000u) << "the fourth tick of timer 102";
  // 4000 ms for the module and 6000 for the logoff make 10000.
  EXPECT_EQ(stepFiveAt, 10000u) << "the sixth tick of timer 100, six seconds after the logoff";
  EXPECT_EQ(controller->ExitStep(), 14);
  EXPECT_TRUE(fakes.Logged("exit end window"));
  EXPECT_FALSE(engine.kernel.IsInitialised()) << "the engine's seven steps ran";
  EXPECT_FALSE(ended);
  // The watchdog ends the process 15 s after the exit began, whatever happened since.
  clock.Advance(start + 14999 - clock.TickCount64());
  EXPECT_FALSE(ended);
  clock.Advance(1);
  EXPECT_TRUE(Platform::Eventually([&] { return ended.load(); }));
}

// Cancel must leave everything as it was: no step taken, no usage event counted and no part of the
// window shut down.
TEST_F(MainControllerTest, AConfirmedExitCanBeDeclined) {
  fakes.boxes.answers = {Box::kAnswerCancel};
  FakeCall(3, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
  EXPECT_FALSE(controller->ExitApplication(8, "The user exited the client", true));
  // The number of calls in progress is put into the question.
  EXPECT_EQ(fakes.boxes.lastText,
            "There are 1 calls in progress, exiting the application will end them.\r\nAre you sure you want to exit "
            "the application?");
  // The key under which the answer to this question can be remembered.
  EXPECT_EQ(fakes.boxes.lastMemory, "Exit");
  // -1 means that no exit has begun.
  EXPECT_EQ(controller->ExitStep(), -1);
  EXPECT_TRUE(usage.empty());
  EXPECT_FALSE(fakes.Logged("exit unload skin"));
}


// ---- A question open while the exit runs ----

// The desktop session ends while the window asks the user something: the
// exit runs inside the question's loop to its end (the engine's shut-down
// included), and when the question returns, what its answer would have done
// never reaches the engine.
enum class EQuestion {
  kConference,
  kDirectCallToAUser,
  kOwnNumber,
  kAnswerWhileCalling,
  kEndAllCalls,
  kUserNotFound,
  kContactApproval,
  kLogonFailed,
  kUpdateNow,
  kLogonDialog,
};

// Pairs the question with a name that is used both in the test's own name and in messages about
// it.
struct SQuestionCase {
  const char* name;
  EQuestion question;
};

// Found by GoogleTest through the type's namespace. Without it a failing case would be printed as
// raw bytes.
void PrintTo(const SQuestionCase& c, std::ostream* out) { *out << c.name; }

// Runs a whole exit inside whichever box or dialog the test opens and marks where the log stood at
// its end. Whatever is logged after the mark was caused by the late answer.
class MainControllerExitDuringQuestion : public MainControllerTest,
                                         public ::testing::WithParamInterface<SQuestionCase> {
 protected:
  void SetUp() override {
    MainControllerTest::SetUp();
    // No real watchdog: the fake clock would bring its end.
    services.startExitWatchdog = [](uint32_t) {};
    controller = std::make_unique<CMainController>(fakes.Views(), services);
    controller->SetWindow(kWindow);
    controller->Timers().SetExpiry([this](uint32_t id) { controller->OnTimer(id); });
    // Does nothing if an exit is already running, so a second question inside it does not begin
    // another. The assertions inside need a function that returns nothing, as this lambda does.
    const auto exitNow = [this] {
      if (controller->Exiting()) return;
      ASSERT_TRUE(controller->ExitApplication(9, "The desktop session ends", false));
      // Moves time in small steps so that the exit's timers can fire one after another, with 200
      // steps as the limit.
      for (int tick = 0; tick < 200 && controller->ExitStep() < CExitSequence::kLastStep; ++tick) Advance(100);
      ASSERT_EQ(controller->ExitStep(), CExitSequence::kLastStep);
      // Set once the exit is complete; 0 therefore means that no question was asked.
      exitEnded = fakes.log.size();
    };
    // Set on boxes and dialogs alike, so the exit runs in the first of them to open.
    fakes.boxes.whileOpen = exitNow;
    fakes.dialogs.whileOpen = exitNow;
  }
  // What the views heard after the exit's end: nothing may follow it.
  Testing::ViewLog AfterTheExit() const {
    // Gives a line of its own when the exit did not run, so a comparison with an empty log fails
    // instead of passing for the wrong reason.
    return exitEnded == 0 ? Testing::ViewLog{"(the exit never ran)"}
                          : Testing::ViewLog(fakes.log.begin() + static_cast<ptrdiff_t>(exitEnded), fakes.log.end());
  }
  size_t exitEnded = 0;
};

TEST_P(MainControllerExitDuringQuestion, TheAnswerIsDroppedAndTheEngineLeftAlone) {
  // Sends a failed logon with the given result, which three of the questions start from.
  const auto logonFailure = [&](int32_t result) {
    M reply;
    reply.SetPresent(M::ieResultV1);
    reply.m_tResultV1.result = result;
    controller->OnEngineMessage(Engine::msgLOGON_FAIL, 0, Engine::MakePayload(reply));
  };
  switch (GetParam().question) {
    case EQuestion::kConference:
      // The connected call is what makes the controller ask about a conference.
      FakeCall(2, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
      fakes.boxes.answers = {Box::kAnswerYes};
      EXPECT_FALSE(controller->Dial1(0, "0205550100"));
      EXPECT_EQ(conference.GetCount(), 0);
      break;
    case EQuestion::kDirectCallToAUser:
      fakes.boxes.answers = {Box::kAnswerYes};
      // The user's own number is passed as the last argument, so the dialog asking for it does not
      // come first and the box is the question under test.
      EXPECT_FALSE(controller->Dial1(1, "bert", false, false, nullptr, false, true, "+31205550199"));
      break;
    case EQuestion::kOwnNumber:
      fakes.dialogs.ownNumber = "+31205550199";
      EXPECT_FALSE(controller->Dial1(0, "0205550100", false, false, nullptr, false, true));
      // The exit counts an event as well, so the list may hold something; what counts is that the
      // last one is not a started click-to-call.
      EXPECT_TRUE(usage.empty() || usage.back() != kUsageStartClick2Call);
      break;
    case EQuestion::kAnswerWhileCalling:
      FakeCall(3, Engine::kCallPstnIn, Engine::kCallLocalRinging, Engine::kCallInbound);
      FakeCall(4, Engine::kCallPstnOut, Engine::kCallRemoteRinging, Engine::kCallOutbound);
      fakes.boxes.answers = {Box::kAnswerYes};
      controller->AnswerCall(3);
      break;
    case EQuestion::kEndAllCalls:
      FakeCall(4, Engine::kCallPstnOut, Engine::kCallConnected, Engine::kCallOutbound);
      FakeCall(5, Engine::kCallP2PIn, Engine::kCallConnected, Engine::kCallInbound);
      fakes.boxes.answers = {Box::kAnswerOk};
      controller->Hangup("Onhook button pressed", 1);
      break;
    case EQuestion::kUserNotFound:
      fakes.boxes.answers = {Box::kAnswerYes};
      // No call needs to exist in slot 3: the name the question is about comes in the payload.
      controller->OnCallMessage(Calls::msgOtherPartyNotFound, 3, Engine::MakePayload<std::string>("bertt"));
      break;
    case EQuestion::kContactApproval: {
      auto contact = std::make_unique<CContactRecord>();
      contact->userName = "dora";
      contact->kind = CContactRecord::kKindUser;
      // This status is what makes the controller ask for approval when the contact is received.
      contact->presenceStatus = CContactRecord::kStatusShouldBeApproved;
      engine.kernel.GetContactStore().AddContact(std::move(contact));
      fakes.dialogs.approvalAnswers = {1};
      controller->OnEngineMessage(Engine::msgCONTACT_RECEIVED, 0,
                                  Engine::MakePayload(Engine::SContactKey{"dora", CContactRecord::kKindUser}));
      break;
    }
    case EQuestion::kLogonFailed:
      // The exit runs in the box about the failure, so the logon dialog that would follow it must
      // not open.
      logonFailure(8);
      EXPECT_FALSE(fakes.Logged("logon dialog"));
      break;
    case EQuestion::kUpdateNow:
      // Result 15 leads to a question about updating; the update window must not open after the
      // exit.
      logonFailure(15);
      EXPECT_FALSE(fakes.LoggedStart("liveupdate"));
      break;
    case EQuestion::kLogonDialog:
      // With valid credentials a confirmed dialog would go straight on to saving the settings,
      // which is the effect that must be missing.
      engine.credentials.user = "anna";
      engine.credentials.password = "s3cret";
      // The error box comes before the logon dialog. Without this line the exit would already run
      // in the box and the dialog would not be reached.
      fakes.boxes.whileOpen = nullptr;
      fakes.dialogs.logonAnswers = {true};
      logonFailure(0);
      EXPECT_FALSE(fakes.Logged("save settings"));
      break;
  }
  // Guards the checks below, which would mean nothing had the exit not run.
  EXPECT_NE(exitEnded, 0u) << "no question was asked";
  EXPECT_EQ(AfterTheExit(), Testing::ViewLog{});
  // The calls the test made heard only the exit's shut-down, nothing the
  // answer would have done; no call of the controller's own started.
  for (const std::string& line : callLog) {
    EXPECT_EQ(line.find("answer"), std::string::npos) << line;
    EXPECT_EQ(line.find("hold"), std::string::npos) << line;
    EXPECT_EQ(line.find("Onhook"), std::string::npos) << line;
    EXPECT_EQ(line.find("Incoming call"), std::string::npos) << line;
  }
  EXPECT_EQ(StartedCall(), nullptr);
  // Once the exit has begun nothing is dialled any more.
  EXPECT_FALSE(controller->Dial1(0, "0205550100"));
  EXPECT_EQ(StartedCall(), nullptr);
}

// One test for each value of EQuestion, so a new question needs a line here and a branch in the
// switch. The last argument makes the name the test's suffix, and GoogleTest accepts only unique
// names of letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    EveryQuestion, MainControllerExitDuringQuestion,
    ::testing::Values(SQuestionCase{"Conference", EQuestion::kConference},
                      SQuestionCase{"DirectCallToAUser", EQuestion::kDirectCallToAUser},
                      SQuestionCase{"OwnNumber", EQuestion::kOwnNumber},
                      SQuestionCase{"AnswerWhileCalling", EQuestion::kAnswerWhileCalling},
                      SQuestionCase{"EndAllCalls", EQuestion::kEndAllCalls},
                      SQuestionCase{"UserNotFound", EQuestion::kUserNotFound},
                      SQuestionCase{"ContactApproval", EQuestion::kContactApproval},
                      SQuestionCase{"LogonFailed", EQuestion::kLogonFailed},
                      SQuestionCase{"UpdateNow", EQuestion::kUpdateNow},
                      SQuestionCase{"LogonDialog", EQuestion::kLogonDialog}),
    [](const ::testing::TestParamInfo<SQuestionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Zorv::App
