// For the main window's tests: the window, offscreen, over the real engine
// logged on to the service's stand-in on loopback (MainWindowOnTheService),
// and with a second user of the service as well (MainWindowWithAPeer). The
// fixture records what the window asks of the program around it (message
// boxes, opened pages, the options, the live update, the wizards) and
// answers it as the test sets.
//
//   TEST_F(MainWindowOnTheService, Something) {
//     LogOn();
//     ASSERT_TRUE(window->RunCommand(33198));
//     ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !opened.empty(); }, 30000));
//   }
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/SettingsCalvanet.h"
#include "app/WindowTimerTable.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainPanes.h"
#include "app/mainwindow/MainStatusBar.h"
#include "calls/CallEnvironment.h"
#include "calls/CallKernel.h"
#include "calls/CallP2P.h"
#include "calls/CallTestSupport.h"
#include "calls/CallsServices.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/brand/UserFolders.h"
#include "engine/keys/CryptKeyContainer.h"
#include "engine/webconfig/WebConfigValues.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimerEngine.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/vstun/VStunStandIn.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "ui/platform/Application.h"
#include "ui/platform/Menu.h"
#include "ui/platform/TestSupport.h"
#include "ui/views/contacts/AddContactPagePSTN.h"
#include "ui/views/logon/ChildDlgLogon.h"
#include "ui/views/logon/ChildDlgStarting.h"
#include "ui/views/model/LoginCredentials.h"
#include "update/VersionChecker.h"

namespace Zorv::App {

inline std::vector<ConnServer::SServiceAccount> Accounts() {
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";
  anna.displayName = "Anna Berg";
  anna.balance = -1250000;
  anna.contacts = {{"bert", 1, 0, "Bert", ""}, {"shop", 2, 0, "Shop", "31201234567"}};
  anna.groups = {{1, 0, "Friends"}};
  // Someone the directory search finds.
  ConnServer::SServiceAccount cleo;
  cleo.userName = "cleo";
  cleo.password = "hunter2";
  cleo.displayName = "Cleo Vos";
  // Users who ask Anna's approval.
  ConnServer::SServiceAccount dirk = cleo, erik = cleo, fred = cleo;
  dirk.userName = "dirk";
  dirk.displayName = "Dirk Smit";
  erik.userName = "erik";
  erik.displayName = "Erik Lund";
  fred.userName = "fred";
  fred.displayName = "Fred";
  cleo.email = "cleo@example.org";
  return {anna, cleo, dirk, erik, fred};
}

// A number the gateway stand-in answers.
inline constexpr const char* kNumber = "4930123456";

// The desktop's idle time as a test sets it; unknown unless set.
class CTestIdle final : public IIdleTime {
 public:
  std::optional<uint64_t> IdleMs() override {
    const int64_t ms = ms_.load();
    return ms < 0 ? std::nullopt : std::optional<uint64_t>(ms);
  }
  void Set(uint64_t ms) { ms_ = static_cast<int64_t>(ms); }

 private:
  std::atomic<int64_t> ms_{-1};
};

class CNoKeepAwake final : public IKeepAwake {
 public:
  void SetKeepAwake(bool) override {}
};

class MainWindowOnTheService : public ::testing::Test {
 protected:
  // The engine's three starts on the test's engine: the kernel wired to the
  // window's bus and started for its window.
  class CTestEngineParts final : public IEngineParts {
   public:
    CTestEngineParts(MainWindowOnTheService& test, const SEngineWindows& windows) : test_(test), windows_(windows) {}
    bool StartSocketEngine(uint32_t&, int32_t&) override { return true; }
    bool StartKernel(int32_t& result, int32_t& code) override { return test_.StartKernel(windows_, result, code); }
    bool StartDnsWorker() override { return true; }
    void Logoff(uint32_t reason, const std::string& text) override { test_.kernel.Logoff(reason, text); }
    bool IsLoggedOff() override { return test_.kernel.IsDisconnected(); }
    void KernelShutdown(int, uint32_t, const std::string&) override {}
    void StopSocketEngine() override {}

   private:
    MainWindowOnTheService& test_;
    SEngineWindows windows_;
  };

  void SetUp() override {
    Ui::UiTest::Application();
    std::string error;
    ASSERT_TRUE(service.Start(Accounts(), &error) && service.StartGateway(Calls::AesMediaMasterSalt(), &error))
        << error;
    GetTimerEngine().Start(&Ng::FrameworkLock());
    // The account remembered with its password: the window logs on by itself.
    std::string password = "s3cret";
    account.SetCredentials("anna", password, true);
    Ui::SetMessageBoxHandler([this](const Ui::SMessageBoxRequest& request) {
      boxes.push_back(request.text);
      // Every question is answered No or Cancel: nothing is left or ended.
      return (request.type & 0xF) == Ui::kMbOk ? Ui::kIdOk : Ui::kIdCancel;
    });

    SMainWindowServices services;
    services.makeEngineParts = [this](const SEngineWindows& windows) -> std::unique_ptr<IEngineParts> {
      engineWindows = windows;
      return std::make_unique<CTestEngineParts>(*this, windows);
    };
    services.controller.kernel = &kernel;
    services.controller.callEnvironment = &env;
    services.controller.webConfig = [this] { return webConfig; };
    services.controller.settings = &settings;
    services.controller.startExitWatchdog = [](uint32_t) {};
    services.account = &account;
    services.controller.clock = controllerClock;
    services.idle = &idle;
    services.keepAwake = &keepAwake;
    services.showAbout = [this] { ++aboutShown; };
    services.logonDialog = [this](int page) {
      logonPages.push_back(page);
      return Ui::kIdCancel;
    };
    services.gettingStarted = [this](bool firstStart) {
      wizardModes.push_back(firstStart);
      return Ui::kIdCancel;
    };
    services.audioWizard = [this](std::string& input, std::string& output, std::string& ring) {
      return audioWizard ? audioWizard(input, output, ring) : Ui::kIdCancel;
    };
    services.openUrl = [this](const std::string& url) { opened.push_back(url); };
    services.options = [this](int page) {
      optionsPages.push_back(page);
      return !realOptions;
    };
    services.liveUpdate = [this](bool autoUpdate, int32_t reason) {
      liveUpdates.push_back({autoUpdate, reason});
      return !realLiveUpdate;
    };
    services.updateEnvironment = updateEnvironment;
    services.bandwidthTest = [this] {
      ++bandwidthTests;
      return true;
    };
    services.restart = [this] {
      ++restarts;
      return false;
    };
    services.endAfterFailedStart = [] { ADD_FAILURE() << "the engine did not start"; };
    services.controlSocket = profile.Path() + "/Plovik.VoipAPI";
    services.hasSwitch = [this](const std::string& name) { return switches.count(name) != 0; };
    services.switchValue = [this](const std::string& name, std::string& value) {
      const auto found = switchValues.find(name);
      if (found == switchValues.end()) return false;
      value = found->second;
      return true;
    };
    ASSERT_NO_FATAL_FAILURE(BeforeTheWindow());
    services.mailModuleFolder = mailModuleFolder;
    window = CCalvanetDlg::Make(std::move(services));
    ASSERT_NE(window, nullptr);
  }

  bool StartKernel(const SEngineWindows& windows, int32_t& result, int32_t& code) {
    Calls::SCallsServices calls;
    calls.kernel = &kernel;
    calls.bus = windows.bus;
    Calls::SetCallsServices(calls);
    callP2P = Calls::MakeCallP2PFacade(engine.options.facade);
    env = Calls::DefaultCallEnvironment();
    env.p2p = callP2P.get();
    callKernel = Calls::MakeCallKernel(&kernel);
    env.kernel = callKernel.get();
    env.ui = windows.bus;
    env.sounds = &sounds;
    env.createVoiceEngine = [this]() -> std::unique_ptr<Calls::ICallVoiceEngine> {
      auto voiceEngine = std::make_unique<Calls::Test::CFakeVoiceEngine>(media, voiceInitOk, voiceStartOk);
      lastVoiceEngine = voiceEngine.get();
      return voiceEngine;
    };
    const std::string keyFolder = profile.Path() + "/keys";
    env.createKeyContainer = [keyFolder]() -> std::unique_ptr<ICryptKeyContainer> {
      return std::make_unique<Engine::CCryptKeyContainer>(keyFolder);
    };
    env.createAesMediaContext = [this] { return Calls::MakeAesMediaContext(kernel.GetLogonSessionKey()); };
    env.appDataFolder = [] { return std::string(); };

    Engine::Test::CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &account;
    wiring.bus = windows.bus;
    wiring.mainWindow = windows.mainWindow;
    wiring.engineMessage = CMainController::kEngineMessage;
    wiring.callMessage = CMainController::kCallMessage;
    wiring.sessionMessage = CMainController::kSessionMessage;
    wiring.click2CallMessage = CMainController::kClick2CallMessage;
    wiring.commandLine = commandLine.empty() ? service.TcpCommandLine() : commandLine;
    return engine.Start(wiring, result, code);
  }

  void TearDown() override {
    engine.Stop();
    window.reset();
    Ui::SetMessageBoxHandler({});
    Calls::SetCallsServices({});
    GetTimerEngine().Stop();
  }

  // What a test stores in the profile before the window starts.
  virtual void BeforeTheWindow() {}

  std::string StatusText() { return window->StatusBar()->Text(); }

  // The window starts the logon with the remembered account: the logon
  // pane shows it and gives way to the progress pane, which goes once the
  // client is logged on. The engine's internet test and web configuration
  // are the test's.
  void LogOn() {
    window->StartLogon();
    Views::CChildDlgLogon& logon = *window->Panes().LogonPane();
    Views::CChildDlgStarting& progress = *window->Panes().ProgressPane();
    EXPECT_TRUE(logon.IsPageVisible());
    EXPECT_EQ(logon.GetItemText(Views::LogonPane::kUserName), "anna");
    ASSERT_EQ(kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return progress.IsPageVisible(); }, 30000));
    EXPECT_FALSE(logon.IsPageVisible());
    engine.AnswerTheChecks();
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return StatusText() == "The client is logged on"; }, 30000)) << StatusText();
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !progress.IsPageVisible(); }, 30000));
    EXPECT_FALSE(logon.IsPageVisible());
  }
  // The contact list's row of a contact.
  bool Listed(const std::string& userName, int32_t kind) {
    return window->Panes().ContactsPane()->List().Model().FindContactItem(userName, kind) != nullptr;
  }
  // Fills the add-contact dialog's phone page (the names, then the numbers
  // in the page's order), adds the contact and waits for the window's box
  // that tells the user it was added.
  void AddPhoneContact(Views::CAddContactPagePSTN& page, const std::string& firstName, const std::string& lastName,
                       const std::vector<std::string>& numbers) {
    using Page = Views::CAddContactPagePSTN;
    ASSERT_LE(numbers.size(), Page::kNumbers.size());
    std::vector<std::pair<int, std::string>> fields = {{Page::kFirstName, firstName}, {Page::kLastName, lastName}};
    for (size_t i = 0; i < numbers.size(); ++i) fields.emplace_back(Page::kNumbers[i], numbers[i]);
    for (const auto& [id, text] : fields) {
      auto* edit = qobject_cast<QLineEdit*>(page.ItemWidget(id));
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(text));
    }
    page.AddContact();
    const std::string told = "User " + firstName + " " + lastName + " was successfully added to your contactlist.";
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return std::count(boxes.begin(), boxes.end(), told) == 1; }, 30000))
        << ::testing::PrintToString(boxes);
  }
  // Whether the service keeps `contact` among `owner`'s contacts.
  bool ServiceHolds(const std::string& owner, const std::string& contact) {
    for (const auto& a : service.Sessions().Accounts()) {
      if (a.userName != owner) continue;
      for (const auto& c : a.contacts) {
        if (c.userName == contact) return true;
      }
    }
    return false;
  }

  Testing::CProfileScope profile;
  Views::CLoginCredentials account;
  // The controller's timers; nullptr: the process's clock.
  Platform::IClock* controllerClock = nullptr;
  Engine::Test::CStandInService service;
  Engine::Test::CKernelOnStandIn engine{profile.Path()};
  Engine::CKernel& kernel = engine.kernel;
  std::unique_ptr<Calls::ICallP2P> callP2P;
  std::unique_ptr<Calls::ICallKernel> callKernel;
  Calls::SCallEnvironment env;
  Calls::Test::Log media;
  // The fake voice engine reads its answers through references.
  bool voiceInitOk = true;
  bool voiceStartOk = true;
  // The voice engine of the call started last (the call owns it).
  std::atomic<Calls::Test::CFakeVoiceEngine*> lastVoiceEngine{nullptr};
  Calls::Test::CFakeLocalSounds sounds{media};
  CSettingsCalvanet settings;
  // The web configuration the window reads; the WAN test is off, as it
  // would look for the service's test servers on the internet.
  CWebConfigValues webConfig = [] {
    CWebConfigValues values;
    values.wanTestingEnabled = false;
    return values;
  }();
  CTestIdle idle;
  CNoKeepAwake keepAwake;
  std::vector<std::string> boxes;
  std::vector<std::string> opened;
  int aboutShown = 0;
  std::vector<int> optionsPages;  // the pages the options were asked for
  std::vector<std::pair<bool, int32_t>> liveUpdates;  // automatic or not, the check's reason
  int bandwidthTests = 0;
  bool realOptions = false;       // the options sheet itself opens
  bool realLiveUpdate = false;    // the live-update dialog itself opens
  VersionChecker::IVersionCheckEnvironment* updateEnvironment = nullptr;  // nullptr: this program's
  std::vector<int> logonPages;  // the logon dialog's first page, each time it opened
  std::function<int(std::string&, std::string&, std::string&)> audioWizard;  // answers the audio wizard
  std::vector<bool> wizardModes;  // the getting-started wizard's runs, each with its mode
  int restarts = 0;
  // The command line's switches as the window reads them.
  std::set<std::string> switches;
  std::map<std::string, std::string> switchValues;
  // The engine's command line; empty: the service over TCP.
  std::string commandLine;
  // What the window gave the engine's parts.
  SEngineWindows engineWindows;
  // Where the mail client's interface module comes from; empty: the program's.
  std::string mailModuleFolder;
  std::unique_ptr<CCalvanetDlg> window;
};

// A picture's name: as given on Qt's offscreen platform, with "-x11" on an
// X server (the Xvfb run of these tests).
inline std::string PictureName(const std::string& name) {
  return QGuiApplication::platformName() == QLatin1String("xcb") ? name + "-x11" : name;
}

// The main window and a second user of the service: the headless test
// client as bert (each in the other's contacts), with the service's relay
// of sessions between users and the V-Stun stand-in as both sides' NAT. The
// window's engine logs on over UDP.
class MainWindowWithAPeer : public MainWindowOnTheService {
 protected:
  void BeforeTheWindow() override {
    // The sessions' timers (a finished session cleans itself up on one),
    // started as the program's start starts them; the pool made first goes
    // last at the exit.
    Ng::CFrameworkThreadPool::GetInstance();
    ASSERT_TRUE(Ng::TimersV2::_Private::TimersImplementation::GetInstance().Init());
    std::string error;
    ASSERT_TRUE(relay.Start(TestPeers::PickLoopbackAddress(), &error)) << error;
    relay.Attach(service.Sessions());
    std::mt19937 random(std::random_device{}());
    vstunAddress = TestPeers::PickLoopbackAddress();
    for (int attempt = 0; attempt < 20 && vstunPort == 0; ++attempt) {
      const auto base = static_cast<uint16_t>(20000 + random() % 40000);
      if (vstun.Start(vstunAddress, base, Tools::SNatModel{}, &error)) vstunPort = base;
    }
    ASSERT_NE(vstunPort, 0) << error;
    std::vector<ConnServer::SServiceAccount> accounts = service.Sessions().Accounts();
    ConnServer::SServiceAccount bert;
    bert.userName = "bert";
    bert.password = "s3cret";
    bert.displayName = "Bert";
    bert.contacts = {{"anna", 1, 0, "Anna", ""}};
    accounts.push_back(bert);
    service.Sessions().SetAccounts(accounts);
    commandLine = "plovik -udp -server:" + service.address + " -port:" + std::to_string(UdpPort());
    // The engine's user folder is the program's (transfers are written
    // there, the own pictures read from there).
    std::string pictures;
    ASSERT_TRUE(::GetUserSubFolder("anna", "My Display Pictures", pictures));
    engine.host.pictureFolder = pictures.substr(0, pictures.rfind('/'));
    // The test host joins a sub-folder's name as it stands; the program's
    // folders encode it ("My%20Display%20Pictures"): the plain name leads there.
    ASSERT_EQ(::symlink(pictures.c_str(), (engine.host.pictureFolder + "/My Display Pictures").c_str()), 0);
    // As the program wires it: the engine's settings are the program's store.
    engine.options.settings = &CSettingsCalvanet::GetInstance();
  }
  void TearDown() override {
    MainWindowOnTheService::TearDown();
    relay.Stop();
    vstun.Stop();
  }
  uint16_t UdpPort() const { return ntohs(service.net.UdpAddress().sin_port); }

  // The window logs on; the NAT detection runs on the engine's own clock,
  // stepped while the datagrams are settled, until it has found the NAT.
  void LogOnOverUdp() {
    ASSERT_TRUE(engine.stack.NameVStun(vstunAddress, vstunPort));
    window->StartLogon();
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.GetConnectionState() == Engine::CHECKING_INTERNET; }, 30000));
    engine.AnswerTheChecks();
    Engine::Test::CEngineOnLoopback& stack = engine.stack;
    for (int step = 0; step < 600 && stack.DetectionRunning(); ++step) {
      // Once logged on the server's datagrams count too.
      ASSERT_TRUE(Ui::UiTest::WaitFor(
          [&] {
            return !stack.DetectionRunning() || kernel.IsLoggedOn() ||
                   (stack.Sent() == vstun.Received() && vstun.Received() == vstun.Handled() &&
                    vstun.Sent() == stack.Handled());
          },
          30000));
      if (!stack.DetectionRunning()) break;
      stack.Advance(100);
    }
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return StatusText() == "The client is logged on"; }, 60000)) << StatusText();
    ASSERT_TRUE(kernel.IsNatDetectionSucceeded());
  }

  // bert logs on and waits until his NAT is known.
  void PeerLogsOn() {
    ASSERT_TRUE(peer.Start(service.address, UdpPort(), {"-vstun:" + vstunAddress + ":" + std::to_string(vstunPort)}));
    ASSERT_GE(peer.WaitFor("ready"), 0) << peer.Transcript();
    peer.Send("logon bert s3cret");
    ASSERT_GE(peer.WaitFor("engine msgLOGGED_ON"), 0) << peer.Transcript();
    ASSERT_TRUE(Platform::Eventually([&] {
      const size_t from = peer.Count();
      peer.Send("nat");
      const std::string line = peer.Line(peer.WaitFor("nat ", from));
      return line.rfind("nat type=", 0) == 0 && line.rfind("nat type=0 ", 0) != 0;
    }, std::chrono::seconds(90))) << peer.Transcript();
  }

  ConnServer::CPeerCallRelay relay;
  Tools::CVStunStandIn vstun;
  std::string vstunAddress;
  uint16_t vstunPort = 0;
  Tools::Test::CClientProcess peer;
};

// The commands of a menu and its sub-menus, in order.
inline void CollectCommands(const Ui::CMenu& menu, std::vector<int>& commands) {
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    const int id = menu.GetItemId(position);
    if (id == -1) {
      CollectCommands(*menu.GetSubMenu(position), commands);
    } else if (id != 0) {
      commands.push_back(id);
    }
  }
}

}  // namespace Zorv::App
