// The main window's controller over the real engine, logged on to the
// service's stand-in over TCP on loopback, with recording views: the logon's
// status texts and timers, every refused logon the service can answer, a
// second logon elsewhere and the logon again, the balance, the logoff;
// contact requests, presence notices, queued messages, an SMS and its
// delivery report, and an inbound call's row.
#include <gtest/gtest.h>

#include <chrono>

#include "app/AppTestSupport.h"
#include "app/MainController.h"
#include "app/MainControllerTestSupport.h"
#include "app/SettingsCalvanet.h"
#include "app/UsageStatistics.h"
#include "calls/Call.h"
#include "calls/CallEnvironment.h"
#include "calls/CallKernel.h"
#include "calls/CallTestSupport.h"
#include "calls/CallsServices.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/history/SmsItem.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimerEngine.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ServiceTestClient.h"

namespace Zorv::App {
namespace {

using M = CVoipSignalingMessageV2;
using Testing::CFakeViews;
using std::chrono::seconds;

// The tests lean on these exact values: the contact bert is awaited as the row "bert/1", the
// display name is read back from the controller's own contact, and the balance turns up in the
// skin text. A change here has to be followed in the expectations below. The account bert carries
// only a login, as nothing here logs on with it.
std::vector<ConnServer::SServiceAccount> Accounts() {
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";
  anna.displayName = "Anna Berg";
  // The service's balance is the negated credit, in 1/100000 of the currency.
  anna.balance = -1250000;
  anna.contacts = {{"bert", 1, 0, "Bert", ""}, {"shop", 2, 0, "Shop", "31201234567"}};
  ConnServer::SServiceAccount bert;
  bert.userName = "bert";
  bert.password = "hunter2";
  return {anna, bert};
}

// A message travels the whole real path here: the service sends it over TCP, the engine handles it
// and posts to the bus, the bus hands it to the controller, and the controller calls the recording
// views in fakes. A test therefore acts at one end, through service or kernel, and looks at the
// other, in the log and fields of fakes.
class MainControllerOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, but TearDown still runs, so
    // TearDown can meet a fixture that is only partly set up.
    std::string error;
    ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
    GetTimerEngine().Start(&Ng::FrameworkLock());
    fakes.history.SetList(&kernel.GetHistoryList());
    // The calls the controller starts: the real facade's slots, the calls'
    // fakes for the sound and the keys.
    Calls::SCallsServices calls;
    calls.kernel = &kernel;
    calls.bus = &bus;
    Calls::SetCallsServices(calls);
    callP2P = Calls::MakeCallP2PFacade(engine.options.facade);
    env = Calls::DefaultCallEnvironment();
    // The environment holds plain pointers. The facade and the call kernel are owned by fixture
    // members, which have to stay alive as long as a call may use env.
    env.p2p = callP2P.get();
    callKernel = Calls::MakeCallKernel(&kernel);
    env.kernel = callKernel.get();
    env.ui = &bus;
    env.sounds = &sounds;
    // The factory reads voiceOk when a call asks for its voice engine, not when SetUp runs, so a
    // test may still change the flag after the logon and before the call.
    env.createVoiceEngine = [this]() -> std::unique_ptr<Calls::ICallVoiceEngine> {
      return std::make_unique<Calls::Test::CFakeVoiceEngine>(media, voiceOk, voiceOk);
    };
    env.createKeyContainer = []() -> std::unique_ptr<ICryptKeyContainer> {
      return std::make_unique<Calls::Test::CCallRig::CFakeKeys>(true, true);
    };

    SMainControllerServices services;
    services.kernel = &kernel;
    services.callEnvironment = &env;
    services.webConfig = [] { return CWebConfigValues(); };
    services.settings = &settings;
    services.userSettings = &userSettings;
    services.countUsageEvent = [this](uint32_t event) {
      // The lock lets the controller report an event on one thread while UsageCounted searches the
      // list on another.
      std::lock_guard lock(usageMutex);
      usage.push_back(event);
    };
    services.clock = &uiClock;
    services.credentials = &credentials;
    controller = std::make_unique<CMainController>(fakes.Views(), services);
    // The window id comes into being with the registration, and both the controller and the wiring
    // below need it. That is why the controller is built and registered first and the engine
    // started last: from its first step on, the engine has a window to post to.
    window = bus.Register(controller.get());
    controller->SetWindow(window);

    Engine::Test::CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &credentials;
    wiring.bus = &bus;
    wiring.mainWindow = window;
    wiring.engineMessage = CMainController::kEngineMessage;
    wiring.callMessage = CMainController::kCallMessage;
    wiring.sessionMessage = CMainController::kSessionMessage;
    wiring.click2CallMessage = CMainController::kClick2CallMessage;
    wiring.commandLine = service.TcpCommandLine();
    int32_t result = 0, code = 0;
    ASSERT_TRUE(engine.Start(wiring, result, code)) << result << "," << code;
  }

  void TearDown() override {
    // The engine stops first, which ends the source of new messages before the window is
    // unregistered and the controller destroyed. The services set in SetUp point at the kernel and
    // the bus of this fixture, so they are cleared before those members go.
    engine.Stop();
    bus.Unregister(window);
    controller.reset();
    Calls::SetCallsServices({});
    GetTimerEngine().Stop();
  }

  // Delivers the bus to the controller until `done` holds.
  bool Until(const std::function<bool()>& done, seconds limit = seconds(30)) {
    // Bus messages reach the controller inside Deliver, on the test's own thread. What the engine
    // posts thus has no effect on the controller or the views until a test waits here. When the
    // limit passes the result is false, which is why callers wrap the call in ASSERT_TRUE or
    // EXPECT_TRUE.
    return Platform::Eventually(
        [&] {
          bus.Deliver();
          return done();
        },
        limit);
  }
  int32_t State() { return kernel.GetConnectionState(); }
  void Logon(const std::string& user, const std::string& password) {
    // The engine was given a pointer to these credentials in SetUp, so they are filled in before
    // Logon starts. The logon then stops at the internet check until AnswerTheChecks lets it go
    // on. A failing ASSERT leaves just this helper, not the test that called it.
    credentials.user = user;
    credentials.password = password;
    kernel.Logon();
    ASSERT_EQ(State(), Engine::CHECKING_INTERNET);
    engine.AnswerTheChecks();
  }
  void LogonAsAnna() {
    Logon("anna", "s3cret");
    // Both conditions are needed. The kernel's state changes in the engine, while the status text
    // follows when the bus has delivered the news, so waiting for the state alone could return
    // before the controller has done its part of the logon.
    ASSERT_TRUE(Until([&] { return State() == Engine::LOGGED_ON && fakes.view.statusText == "The client is logged on"; }))
        << ::testing::PrintToString(fakes.log);
  }
  bool UsageCounted(uint32_t event) {
    // Takes the same lock as the callback that fills the list, so the search doesn't run over a
    // vector that is growing.
    std::lock_guard lock(usageMutex);
    return std::find(usage.begin(), usage.end(), event) != usage.end();
  }
  // Pushes a message of the service to anna.
  void Push(M& message) { ASSERT_TRUE(service.Sessions().Push("anna", message)); }
  // The statuses the status bar showed, in order, once each.
  std::vector<std::string> StatusTexts() {
    std::vector<std::string> texts;
    for (const std::string& line : fakes.log) {
      // rfind with position 0 is a prefix test, and substr(7) cuts off the seven characters of
      // "status ". Only neighbouring repeats are dropped: the texts A, A, B give A, B, but A, B, A
      // stays as three entries, so a status that comes back later is still seen.
      if (line.rfind("status ", 0) == 0 && (texts.empty() || texts.back() != line.substr(7))) {
        texts.push_back(line.substr(7));
      }
    }
    return texts;
  }

  // The order of the members matters. The profile comes first because the engine is built from its
  // path, and kernel is a reference into engine. Destruction runs backwards, so the controller,
  // declared last, goes before the views, settings and clock it was given pointers to.
  Testing::CProfileScope profile;
  Engine::Test::CStandInService service;
  Engine::Test::CFakeCredentials credentials;
  Engine::Test::CKernelOnStandIn engine{profile.Path()};
  Engine::CKernel& kernel = engine.kernel;
  Engine::CNotificationBus bus;
  Engine::WindowId window = Engine::kNoWindow;
  std::unique_ptr<Calls::ICallP2P> callP2P;
  std::unique_ptr<Calls::ICallKernel> callKernel;
  Calls::SCallEnvironment env;
  Calls::Test::Log media;
  Calls::Test::CFakeLocalSounds sounds{media};
  bool voiceOk = true;
  Platform::CFakeClock uiClock;
  CSettingsCalvanet settings;
  SUserSettings userSettings;
  std::mutex usageMutex;
  std::vector<uint32_t> usage;
  CFakeViews fakes;
  std::unique_ptr<CMainController> controller;
};

TEST_F(MainControllerOnTheService, LogonShowsItsStepsStartsItsTimersAndLogoffUndoesThem) {
  LogonAsAnna();
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{"Checking internet connection...", "Connecting...",
                                                     "Logging on...", "The client is logged on"}));
  // The reference stays good across the logoff below, as the controller is not rebuilt between the
  // two sets of checks.
  CMainTimers& timers = controller->Timers();
  EXPECT_FALSE(timers.IsRunning(CMainController::kTimerConnectBlink));
  EXPECT_EQ(timers.Interval(CMainController::kTimerAutoAway), 1000u);
  EXPECT_EQ(timers.Interval(CMainController::kTimerWanTest), 30000u);
  EXPECT_EQ(timers.Interval(CMainController::kTimerHandOver), 500u);
  EXPECT_FALSE(timers.IsRunning(CMainController::kTimerUsStats));
  // The tray and the status picture use the same numbers as GetOwnStatus: 3 while online here, and
  // 2 after the logoff further down.
  EXPECT_TRUE(fakes.Logged("tray 3"));
  // The status picture shows the status logged on with, though the engine
  // told of no change.
  EXPECT_TRUE(fakes.Logged("icon 3")) << ::testing::PrintToString(fakes.log);
  EXPECT_EQ(controller->GetOwnStatus(), 3);
  EXPECT_TRUE(fakes.Logged("loggedon+"));
  EXPECT_EQ(fakes.view.selectedButton, Tab::kStart);
  EXPECT_EQ(controller->OwnContact().userName, "anna");
  EXPECT_EQ(controller->OwnContact().displayName, "Anna Berg");
  EXPECT_TRUE(UsageCounted(kUsageLogonOk));

  // The account's contacts and balance follow the logon.
  ASSERT_TRUE(Until([&] { return fakes.contacts.rows.count("bert/1") != 0 && controller->IsBalanceReceived(); }));
  // Either ending is accepted, so the test does not depend on the second number of the line.
  EXPECT_TRUE(fakes.Logged("count 2 0") || fakes.Logged("count 2 1")) << ::testing::PrintToString(fakes.log);
  // The service sent -1250000. Negated and divided by 100000 that is 12.50, the amount looked for
  // in the text, while LastBalance keeps the raw number with its sign.
  EXPECT_NE(fakes.view.skinTexts["credits"].find("12.50"), std::string::npos) << fakes.view.skinTexts["credits"];
  EXPECT_EQ(controller->LastBalance(), -1250000);
  EXPECT_FALSE(controller->IsSmsLimited());
  EXPECT_TRUE(fakes.Logged("account info"));

  // Take empties the log, so the Logged checks that follow can be met only by what the logoff
  // itself writes.
  fakes.Take();
  kernel.Logoff(0, "");
  ASSERT_TRUE(Until([&] { return fakes.view.statusText == "The client is not logged on"; }));
  EXPECT_EQ(fakes.view.caption, "Plovik - The client is not logged on");
  EXPECT_EQ(fakes.view.infoText, "The client is not logged on\r\nClick this screen to logon");
  EXPECT_TRUE(fakes.Logged("broadcast logged off"));
  EXPECT_TRUE(fakes.Logged("tray 2"));
  EXPECT_TRUE(fakes.Logged("contacts off"));
  EXPECT_EQ(controller->GetOwnStatus(), 2);
  EXPECT_FALSE(timers.IsRunning(CMainController::kTimerAutoAway));
  // The logoff also drops what belonged to the account: the balance counts as not received, and
  // the own contact loses its name, so the next user does not start with the values of the last
  // one.
  EXPECT_FALSE(controller->IsBalanceReceived());
  EXPECT_EQ(controller->OwnContact().userName, "");
}

TEST_F(MainControllerOnTheService, EveryRefusedLogonShowsItsTextAndOffersTheLogonDialog) {
  struct SCase {
    const char* name;
    uint16_t result;
    // The service's text reaches the user for result 70 only. Result 50 sends "whatever" too, yet
    // the box shows the general text for an unknown error.
    const char* info;
    // Zero means that the service named no interval. Result 51 with 15 warns of a lockout of 15
    // minutes, while 51 with 0 falls back to the plain text about the username and password.
    // Result 52 behaves the same way.
    uint32_t lockoutMinutes;
    const char* text;
    uint32_t style;
    // False just for result 15: a new password would not help there, so the box offers the update
    // instead of the logon dialog.
    bool logonDialog;
  } cases[] = {
      {"wrong password", 3, "", 0, "The username/password is invalid.", Box::kOk, true},
      {"account problems 8", 8, "", 0, "The username/password is invalid.", Box::kIconInformation, true},
      {"account problems 11", 11, "", 0, "The username/password is invalid.", Box::kIconInformation, true},
      {"an old client", 15, "", 0,
       "Sorry, this version of the client is invalid.\r\nPlease download a new version or perform a LiveUpdate.",
       Box::kIconInformation, false},
      {"the service's own error", 50, "whatever", 0,
       "Sorry, due to an unknown error we could not log you on at this moment.", Box::kOk, true},
      {"one attempt left", 51, "", 15,
       "The username/password is wrong.\r\n\r\nYou have only one attempt left to login correctly.\r\nIf this "
       "attempt fails you will be locked out for 15 minutes.",
       Box::kIconExclamation, true},
      {"one attempt left, no interval", 51, "", 0, "The username/password is invalid.", Box::kIconExclamation, true},
      {"locked out", 52, "", 30,
       "The maximum number of login attempts has been exceeded.\r\nYou are locked out of the system for 30 minutes.",
       Box::kIconError, true},
      {"locked out, no interval", 52, "", 0, "The username/password is invalid.", Box::kIconError, true},
      {"another result with a text", 70, "Account closed", 0,
       "Sorry, we could not log you on at this time.\r\nAdditional info: Account closed", Box::kOk, true},
      {"another result without one", 70, "", 0,
       "Sorry, due to an unknown error we could not log you on at this moment.", Box::kOk, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The current script is fetched, changed in three fields and set again, which leaves its other
    // settings as they were.
    auto script = service.Sessions().Script();
    script.logonResult = c.result;
    script.logonInfo = c.info;
    script.logonLockoutMinutes = c.lockoutMinutes;
    service.Sessions().SetScript(script);
    // Without a fresh log, the case for result 15 would find the "logon dialog" line of the cases
    // before it and fail.
    fakes.Take();
    // The wait below ends as soon as a box has been shown. A count left from the previous case
    // would end it at once, and the checks would read the old box.
    fakes.boxes.shown = 0;
    fakes.boxes.answers = {2};  // "Close" of the update question
    // Result 3 goes with a password that really is wrong. In the other cases the password is
    // right, so the refusal comes from the script.
    Logon("anna", c.result == 3 ? "wrong" : "s3cret");
    ASSERT_TRUE(Until([&] { return fakes.boxes.shown > 0; })) << ::testing::PrintToString(fakes.log);
    EXPECT_EQ(fakes.boxes.lastText, c.text);
    // The service's result stands in brackets in the caption, such as (52) for a lockout.
    EXPECT_EQ(fakes.boxes.lastCaption, "Plovik - (" + std::to_string(c.result) + ")");
    EXPECT_EQ(fakes.boxes.lastStyle, c.style);
    EXPECT_EQ(fakes.Logged("logon dialog"), c.logonDialog);
    if (c.result == 15) {
      EXPECT_EQ(fakes.boxes.lastButtons, "Update now\nClose");
    }
    EXPECT_EQ(fakes.view.statusText, "The client is not logged on") << "logged off before the box";
    EXPECT_EQ(controller->GetOwnStatus(), 2);
    EXPECT_FALSE(controller->Timers().IsRunning(CMainController::kTimerConnectBlink));
    // The next round has to begin from the idle state, because Logon asserts that the kernel goes
    // straight to the internet check.
    ASSERT_TRUE(Until([&] { return State() == Engine::NULL_STATE; }));
  }
  // Asked once after the loop, so it shows that a failure was counted, not that every case counted
  // one.
  EXPECT_TRUE(UsageCounted(kUsageLogonFail));
}

TEST_F(MainControllerOnTheService, ALogonElsewhereOffersTheLogonAgain) {
  LogonAsAnna();
  // This second client works on the service's sessions directly, without another kernel. Its key
  // exchange has to succeed before it can log on, and its logon as anna is what ends the session
  // of the controller.
  ConnServer::CServiceTestClient elsewhere(service.Sessions(), 5000, "anna");
  ASSERT_TRUE(elsewhere.KeyExchange());
  elsewhere.Logon("s3cret");
  ASSERT_TRUE(Until([&] { return fakes.tray.IsVisible(ITrayPopups::kLogon); })) << ::testing::PrintToString(fakes.log);
  EXPECT_EQ(fakes.tray.texts[ITrayPopups::kLogon],
            "You have logged in to Plovik on another computer. Click here to log in again.");
  EXPECT_EQ(fakes.view.statusText, "The client is not logged on");
  // The first test reads false here once the balance has come; after the lost session the answer
  // is true.
  EXPECT_TRUE(controller->IsSmsLimited());
  // The popup can appear before the kernel is back in its idle state, and a new logon has to start
  // from there.
  ASSERT_TRUE(Until([&] { return State() == Engine::NULL_STATE; }));
  fakes.Take();
  LogonAsAnna();
  EXPECT_TRUE(fakes.Logged("popup close 3")) << "the logon closes the offer";
}

TEST_F(MainControllerOnTheService, ContactRequestsAreApprovedOrRefusedAndPresenceIsTold) {
  LogonAsAnna();
  // The contact list arrives after the logon. Waiting for bert's row makes sure that the presence
  // notices below concern a contact the controller already knows.
  ASSERT_TRUE(Until([&] { return fakes.contacts.rows.count("bert/1") != 0; }));
  auto request = [&](const std::string& name) {
    M message;
    message.m_tHeader.messagetype = M::mtContact;
    // Each element has to be marked present as well as filled in, since the receiving code asks
    // IsPresent before it reads one.
    message.SetPresent(M::ieResultV1);
    message.m_tResultV1.result = 1;
    message.SetPresent(M::ieUserInfoV2);
    message.m_tUserInfoV2.username = name;
    message.m_tUserInfoV2.type = static_cast<LegacyEnums::EContactType>(1);
    message.m_tUserInfoV2.status = static_cast<LegacyEnums::EUserStatus>(CContactRecord::kStatusShouldBeApproved);
    Push(message);
  };
  // The answers are used up in order: 1 approves erik, who gets a row, and 2 refuses fred, whose
  // request is answered with a delete.
  fakes.dialogs.approvalAnswers = {1, 2};
  request("erik");
  ASSERT_TRUE(Until([&] { return fakes.Logged("contact erik 1"); })) << ::testing::PrintToString(fakes.log);
  EXPECT_TRUE(fakes.Logged("approve? erik 1"));
  EXPECT_TRUE(Until([&] { return service.Sessions().Count(M::mtApproveContact) == 1; }));
  request("fred");
  ASSERT_TRUE(Until([&] { return fakes.Logged("approve? fred 1"); }));
  EXPECT_TRUE(Until([&] { return service.Sessions().Count(M::mtDeleteContact) == 1; }));
  // Checked only after the delete has reached the service, when the refusal has been carried out
  // and a row would have had its chance to appear.
  EXPECT_FALSE(fakes.Logged("contact fred 1")) << "a refused request gets no row";

  // Bert goes offline and comes back: the user hears of it.
  ASSERT_TRUE(service.Sessions().PushContactStatus("anna", "bert", CContactRecord::kStatusOffline));
  ASSERT_TRUE(Until([&] { return fakes.Logged("api user bert 1 2"); }));
  ASSERT_TRUE(service.Sessions().PushContactStatus("anna", "bert", CContactRecord::kStatusOnline));
  ASSERT_TRUE(Until([&] { return fakes.Logged("api user bert 1 3"); }));
  ASSERT_EQ(fakes.tray.created.size(), 1u) << ::testing::PrintToString(fakes.log);
  EXPECT_EQ(fakes.tray.created[0].text, "Bert\r\nis online");
  ASSERT_EQ(fakes.tray.created[0].entries.size(), 1u);
  EXPECT_EQ(fakes.tray.created[0].entries[0].text, "bert");
  EXPECT_TRUE(fakes.Logged("chats hear bert"));
  // From away to online says nothing.
  ASSERT_TRUE(service.Sessions().PushContactStatus("anna", "bert", CContactRecord::kStatusAway));
  ASSERT_TRUE(service.Sessions().PushContactStatus("anna", "bert", CContactRecord::kStatusOnline));
  // The line was logged once already, when bert came back from offline. Only a count of 2 proves
  // that the second online has been handled, so that the unchanged number of popups means
  // something.
  ASSERT_TRUE(Until([&] { return std::count(fakes.log.begin(), fakes.log.end(), "api user bert 1 3") == 2; }));
  EXPECT_EQ(fakes.tray.created.size(), 1u);
}

TEST_F(MainControllerOnTheService, QueuedMessagesReachTheHistoryAndAreAcknowledged) {
  LogonAsAnna();
  auto queued = [&](uint32_t id, LegacyEnums::EQueuedMessageType type, const std::string& text) {
    M message;
    message.m_tHeader.messagetype = M::mtQueuedMessage;
    message.SetPresent(M::ieQueuedMessageV2);
    message.m_tQueuedMessageV2.messageId = id;
    message.m_tQueuedMessageV2.messagetype = type;
    message.m_tQueuedMessageV2.sender = "service";
    message.m_tQueuedMessageV2.message = text;
    M::SetLegacyDateTimeFromCTime(message.m_tQueuedMessageV2.creationdate, 1'700'000'000);
    Push(message);
  };
  queued(901, LegacyEnums::qmtGeneral, "Hello<BR>and welcome");
  queued(902, LegacyEnums::qmtGeneral, "");
  queued(903, LegacyEnums::qmtMissedCall, "+31201234567");
  auto acknowledged = [&](uint32_t id) {
    // One copy of the list is taken, so that begin and end belong to the same vector while the
    // service may be adding ids.
    const auto ids = service.Sessions().Acknowledged();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The empty message 902 has to be acknowledged as well, although it leaves nothing in the
  // history.
  ASSERT_TRUE(Until([&] { return acknowledged(901) && acknowledged(902) && acknowledged(903); }));
  EXPECT_TRUE(fakes.Logged("history message service: Hello\r\nand welcome"));
  EXPECT_TRUE(fakes.Logged("next unread"));
  // Of the three messages only 901 counts here: 902 is empty, and 903 is a missed call, logged as
  // "history call". The line break tag of 901 arrives as a carriage return and line feed.
  EXPECT_EQ(std::count_if(fakes.log.begin(), fakes.log.end(),
                          [](const std::string& l) { return l.rfind("history message", 0) == 0; }),
            1)
      << "an empty message is only acknowledged";
  EXPECT_TRUE(fakes.Logged("history call +31201234567 3"));
  // The counter is kept per user name. The default of 0 makes a value that was not written differ
  // from the expected 1.
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 1u);
  EXPECT_EQ(controller->MissedCallCaller(), "+31201234567");
  EXPECT_EQ(controller->MissedCallNotice(),
            "You have missed a call from +31201234567.\r\n\r\nClick the green dial button below to call back now.");
  EXPECT_EQ(controller->Timers().Interval(CMainController::kTimerMissedCall), 5000u);
}

TEST_F(MainControllerOnTheService, AnSmsAnswerAndItsDeliveryReportReachItsHistoryItem) {
  LogonAsAnna();
  CSmsItem* sms = nullptr;
  {
    // The list and the item are shared with the engine, so both are touched under the framework
    // lock. The block ends before the wait below, because the handling of the answers needs that
    // lock too.
    Ng::CFrameworkLock lock;
    auto item = std::make_unique<CSmsItem>();
    item->SetNumber("+31612345678");
    item->SetTextW("See you at eight");
    // The list takes over ownership in Add, so a plain pointer is kept for the checks. It stays
    // good as long as the item is in the list, which the last line of the test confirms.
    sms = item.get();
    kernel.GetHistoryList().Add(std::move(item));
    ASSERT_TRUE(sms->Start(kernel));
  }
  // The guid ties the log lines to this item. Were it empty, the wait below would look for a line
  // that names no item at all.
  const std::string guid = sms->GetGuid();
  ASSERT_FALSE(guid.empty());
  // The answer and the delivery report each redraw the item; the report is acknowledged.
  ASSERT_TRUE(Until([&] {
    return std::count(fakes.log.begin(), fakes.log.end(), "history sms " + guid) == 2 &&
           !service.Sessions().Acknowledged().empty();
  })) << ::testing::PrintToString(fakes.log);
  EXPECT_TRUE(fakes.Logged("api sms DELIVERED"));
  Ng::CFrameworkLock lock;
  EXPECT_EQ(sms->GetState(), CSmsItem::kStateSent);
  EXPECT_EQ(kernel.GetHistoryList().GetSms(guid), sms);
}

TEST_F(MainControllerOnTheService, InboundCallsGetTheirRowsWhetherRefusedOrRinging) {
  LogonAsAnna();
  // Starting from the contacts tab makes the switch to the active calls visible when the first
  // call comes in.
  controller->ShowTab(Tab::kContacts);
  // This local hides the fixture's member of the same name, which is the log of the fake sounds
  // and voice engines.
  const IEMediaInfoV2 media = Calls::Test::GatewayMedia(5000);
  auto inbound = [&](const std::string& from, uint32_t serverCallId) {
    M start = Calls::Test::SessionStart(&media, from, serverCallId);
    start.SetPresent(M::ieDestinationV1);
    start.m_tDestinationV1.sDestination = "anna";
    Push(start);
  };
  // Only contacts may call: a stranger's call is refused at once, and shown.
  userSettings.allowCalls = 1;
  // The number belongs to none of anna's contacts; the shop is listed with a different one.
  inbound("+31209999999", 12);
  ASSERT_TRUE(Until([&] { return fakes.Logged("api call 0 8") && !fakes.activeCalls.rows.empty(); }))
      << ::testing::PrintToString(fakes.log);
  EXPECT_EQ(fakes.view.selectedButton, Tab::kActive);
  EXPECT_FALSE(fakes.Logged("ring+"));
  // The row stays for the user to see, though the kernel no longer has a call in progress under
  // its id.
  EXPECT_FALSE(kernel.IsCallInProgress(fakes.activeCalls.rows.front()));
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Missed Calls", 0), 0u) << "a refused call is not missed";

  // Anyone may call: the call is set up, and rings once the gateway's first
  // voice frame arrives.
  userSettings.allowCalls = 0;
  // Clears the lines of the refused call, so "ring+" below can only come from the second one.
  fakes.Take();
  inbound("+31201234567", 13);
  int id = -1;
  ASSERT_TRUE(Until([&] {
    std::vector<int> ids;
    kernel.GetActiveCalls(&ids);
    // The id is -1 until the kernel lists the call. The voice frame below has to name an existing
    // call, so it cannot be handed over earlier.
    id = ids.empty() ? -1 : ids.front();
    return id >= 0;
  }));
  std::vector<uint8_t> frame(12 + 160, 0xd5);
  // The frame of 12 + 160 = 172 bytes goes straight into the kernel's callback, so no gateway has
  // to send sound for the call to begin ringing.
  kernel.ClassP2PCallBack(64, id, frame.data(), static_cast<uint32_t>(frame.size()), false, 1, false);
  ASSERT_TRUE(Until([&] { return fakes.activeCalls.HasCall(id) && fakes.Logged("ring+"); }))
      << ::testing::PrintToString(fakes.log);
  EXPECT_TRUE(fakes.shell.high);
  ASSERT_EQ(fakes.tray.created.size(), 1u);
  EXPECT_NE(fakes.tray.created[0].text.find(" is calling you."), std::string::npos) << fakes.tray.created[0].text;
  ASSERT_EQ(fakes.tray.created[0].entries.size(), 2u);
  // The entry carries the call's id, the same value that is handed back with the request below to
  // decline this very call.
  EXPECT_EQ(fakes.tray.created[0].entries[0].callId, id);
  uint32_t direction = 0;
  EXPECT_TRUE(kernel.IsCallRinging(id, direction));
  EXPECT_EQ(direction, Engine::kCallInbound);
  // The user declines it from the popup.
  controller->OnTaskbarWndRequest(1, id, "");
  EXPECT_TRUE(Until([&] { return fakes.Logged("ring-"); }));
}

}  // namespace
}  // namespace Zorv::App
