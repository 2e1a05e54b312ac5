/*
 * Drives a start and an exit of the framework object with recording fakes in its service slots,
 * then compares the recorded calls with expected lists. A test builds a framework around one
 * recorder, sets result flags or pending counts on the fakes, and calls InitZorvFramework and
 * ExitZorvFramework. Each recorded call lands in the shared recorder, marked when its thread held
 * the framework lock, so the lists pin down the locking as well as the order. Fakes have to be set
 * up before the start that reads them. With an observer the start runs on its own thread, and the
 * tests wait for recorded events instead of a return value.
 */
#include "framework/Zorv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng {
namespace {

// Every call of every service, with " [locked]" when the calling thread held
// the framework lock.
class CRecorder {
 public:
  // The lock question is answered for the calling thread, so Add has to run on the thread that
  // made the service call. The recorder's own mutex lets the start thread, an exiting thread and
  // the test use one list.
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(FrameworkLock().IsHeldByCurrentThread() ? event + " [locked]" : event);
  }
  // Hands out a copy, so a test can search and iterate while other threads go on recording; two
  // calls in a row may therefore return different lists.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Plain service for the slots that need no special behaviour. Init and Start record first and then
// return their flag, so a step that is made to fail still appears in the list; the failure cases
// rely on this to find the failing call.
class CService : public IConfigurationService {
 public:
  CService(CRecorder& recorder, std::string name) : recorder_(recorder), name_(std::move(name)) {}
  bool Init() override {
    recorder_.Add(name_ + ".Init");
    return initOk;
  }
  bool Start() override {
    recorder_.Add(name_ + ".Start");
    return startOk;
  }
  void Exit() override { recorder_.Add(name_ + ".Exit"); }
  // Not recorded, so asking for the text leaves the exact event lists unchanged.
  std::string GetErrorText() override { return errorText; }

  bool initOk = true;
  bool startOk = true;
  std::string errorText;

 private:
  CRecorder& recorder_;
  std::string name_;
};

// Guard whose wait can be held open by a test. With otherInstanceGone left null, WaitForOthers
// returns at once, which is what the synchronous tests use.
class CGuard : public IDuplicateInstanceGuard {
 public:
  explicit CGuard(CRecorder& recorder) : recorder_(recorder) {}
  bool Init() override {
    recorder_.Add("guard.Init");
    return initOk;
  }
  void WaitForOthers() override {
    // Recorded before the wait, so a test on another thread can see that the start has arrived
    // here while it is still blocked.
    recorder_.Add("guard.WaitForOthers");
    // Another instance holds the guard until the test lets it go.
    if (otherInstanceGone) otherInstanceGone->Wait(Platform::kInfinite);
  }
  bool initOk = true;
  Platform::CEvent* otherInstanceGone = nullptr;

 private:
  CRecorder& recorder_;
};

// Reports the verdict a test chose. The default 3 lets the start go on; the failure cases use 1, 2
// and 9 to end it with different texts.
class CVersionServer : public IVersionServerService {
 public:
  explicit CVersionServer(CRecorder& recorder) : recorder_(recorder) {}
  void Init() override { recorder_.Add("versionServer.Init"); }
  void WaitForVerdict(uint32_t& result) override {
    recorder_.Add("versionServer.WaitForVerdict");
    result = verdict;
  }
  void Exit() override { recorder_.Add("versionServer.Exit"); }
  uint32_t verdict = 3;

 private:
  CRecorder& recorder_;
};

// Keeps the three exit steps apart, because the expected exit runs steps 1 and 3 under the
// framework lock and step 2 without it.
class CMessageQueues : public IMessageQueueSenderService {
 public:
  explicit CMessageQueues(CRecorder& recorder) : recorder_(recorder) {}
  void Init() override { recorder_.Add("mq.Init"); }
  void ExitStep1() override { recorder_.Add("mq.ExitStep1"); }
  void ExitStep2() override { recorder_.Add("mq.ExitStep2"); }
  void ExitStep3() override { recorder_.Add("mq.ExitStep3"); }

 private:
  CRecorder& recorder_;
};

class CPortals : public IPortalListService {
 public:
  explicit CPortals(CRecorder& recorder) : recorder_(recorder) {}
  void StopAll() override { recorder_.Add("portals.StopAll"); }
  // Call number n takes entry n of pending, counted from 0. Past the end of the list the counters
  // stay as the caller passed them, so an empty list never reports pending work by itself. The
  // round is recorded in either case.
  void SumCounters(SPortalCounters& counters) override {
    const size_t round = rounds_++;
    recorder_.Add("portals.SumCounters");
    if (round < pending.size()) {
      counters.pendingA = pending[round].first;
      counters.pendingB = pending[round].second;
    }
  }
  void Announce() override { recorder_.Add("portals.Announce"); }
  void DeleteAll() override { recorder_.Add("portals.DeleteAll"); }
  // One pair per drain round, first for pendingA and second for pendingB. Fill it before the exit,
  // since rounds_ only moves forward and is never reset.
  std::vector<std::pair<uint32_t, uint32_t>> pending;

 private:
  CRecorder& recorder_;
  size_t rounds_ = 0;
};

// Gives progress texts the prefixes "title: ", "line: " and "append: " and the window calls the
// prefix "splash.", so tests can pick out one sort of entry by its beginning.
class CSplash : public ISplashScreen {
 public:
  explicit CSplash(CRecorder& recorder) : recorder_(recorder) {}
  void Open() override { recorder_.Add("splash.Open"); }
  void SetTitle(const std::string& text) override { recorder_.Add("title: " + text); }
  void AddLine(const std::string& text) override { recorder_.Add("line: " + text); }
  void AppendToLastLine(const std::string& text) override { recorder_.Add("append: " + text); }
  void EnableFileButtons() override { recorder_.Add("splash.EnableFileButtons"); }
  void Close() override { recorder_.Add("splash.Close"); }

 private:
  CRecorder& recorder_;
};

// A framework whose every service slot records its calls.
class CRecordedFramework {
 public:
  // The body runs after every member has been built, so it can take the addresses of fakes that
  // are declared further down.
  explicit CRecordedFramework(CFrameworkOptions options) : options_(std::move(options)) {
    SFrameworkServices& s = application_.Services();
    // Empties the slots first, so that a slot not assigned below keeps its default and nothing
    // from the application's construction stays in use.
    s = SFrameworkServices();
    s.logTrace = &logTrace;
    s.localDiskWriter = &localDiskWriter;
    s.storage = &storage;
    s.threadPool = &threadPool;
    s.timersV2 = &timersV2;
    s.timers = &timers;
    s.systemReferences = &systemReferences;
    s.duplicateGuard = &guard;
    s.lockUsageWatch = &lockUsageWatch;
    s.configuration = &configuration;
    s.dnsWorker = &dnsWorker;
    s.tcp = &tcp;
    s.udp = &udp;
    s.tls = &tls;
    s.configurationConnection = &configurationConnection;
    s.networkStorage = &networkStorage;
    s.localAgent = &localAgent;
    s.versionServer = &versionServer;
    s.mail = &mail;
    s.splash = &splash;
    s.resourceController = &resourceController;
    s.rdc = &rdc;
    s.databaseV1 = &databaseV1;
    s.databaseV2Pool = &databaseV2Pool;
    s.itemOperations = &itemOperations;
    s.eventAnalysis = &eventAnalysis;
    s.messageQueueSender = &messageQueues;
    s.portals = &portals;
  }

  // The declaration order matters. The recorder comes first because the fakes keep a reference to
  // it, and options_ comes before application_ and zorv, which are built from it. Destruction runs
  // backwards: the fakes go before zorv, so a start or exit must be over before this object leaves
  // scope.
  CRecorder recorder;
  CFrameworkOptions options_;
  CFrameworkApplication application_{options_};
  CLegacyLayerStatus legacy_;
  CZorv zorv{options_, application_, legacy_};

  CService logTrace{recorder, "logTrace"}, localDiskWriter{recorder, "localDiskWriter"}, storage{recorder, "storage"},
      threadPool{recorder, "threadPool"}, timersV2{recorder, "timersV2"}, timers{recorder, "timers"},
      systemReferences{recorder, "systemReferences"}, lockUsageWatch{recorder, "lockUsageWatch"},
      configuration{recorder, "configuration"}, dnsWorker{recorder, "dnsWorker"}, tcp{recorder, "tcp"},
      udp{recorder, "udp"}, tls{recorder, "tls"}, configurationConnection{recorder, "configurationConnection"},
      networkStorage{recorder, "networkStorage"}, localAgent{recorder, "localAgent"}, mail{recorder, "mail"},
      resourceController{recorder, "resourceController"}, rdc{recorder, "rdc"}, databaseV1{recorder, "databaseV1"},
      databaseV2Pool{recorder, "databaseV2Pool"}, itemOperations{recorder, "itemOperations"},
      eventAnalysis{recorder, "eventAnalysis"};
  CGuard guard{recorder};
  CVersionServer versionServer{recorder};
  CMessageQueues messageQueues{recorder};
  CPortals portals{recorder};
  CSplash splash{recorder};
};

// Leaves the other options at their defaults. The name "App" shows up in the expected title
// "App[4]" and in the fallback file "App[0].trc"; the number in brackets is the instance number.
CFrameworkOptions AllOn() {
  CFrameworkOptions options;
  options.applicationName = "App";
  options.waitForVersionVerdict = 1;
  return options;
}

// Runs in a folder of its own: a failed start writes its fallback file into
// the current directory.
class ZorvTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = Platform::CurrentDirectory();
    ASSERT_TRUE(Platform::SetCurrentDirectory(folder_.Path()));
    // Without an -n argument the instance number is 0, which the fallback file name in the failure
    // cases depends on.
    const char* arguments[] = {"program"};
    Platform::SetCommandLine(1, arguments);
    // An empty list is a setting of its own, a machine without addresses, and makes the
    // environment production whatever network the test machine is in.
    Platform::SetLocalIPv4AddressesForTest(std::vector<Platform::SIPv4Address>{});
  }
  void TearDown() override {
    Platform::SetLocalIPv4AddressesForTest(std::nullopt);
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time folder_ goes away.
    Platform::SetCurrentDirectory(previous_);
  }
  Platform::CTestTempFolder folder_;
  std::string previous_;
};

// Compares both lists entry by entry, so an added, missing or moved call fails the test, and so
// does a call that gains or loses the lock. A deliberate change to the start or exit order has to
// be made in these lists too.
TEST_F(ZorvTest, StartAndExitRunEveryServiceInOrderWithTheirProgressTexts) {
  const char* arguments[] = {"program", "-n:4"};
  Platform::SetCommandLine(2, arguments);
  CRecordedFramework framework(AllOn());

  ASSERT_TRUE(framework.zorv.InitZorvFramework());
  EXPECT_EQ(framework.zorv.GetErrorText(), "No error");
  EXPECT_EQ(framework.application_.GetErrorText(), "No error");
  // Entries without " [locked]" show where the start runs without the lock: the first splash
  // texts, the wait for other instances, the legacy step, the management service's start and the
  // wait for the version verdict. The lock is taken again after each wait, as the entry that
  // follows shows.
  const std::vector<std::string> start = {
      "title: App[4]",
      "splash.Open",
      "line: Getting environment...",
      "append: production",
      "line: Running preinitialization...",
      // Pre-initialisation.
      "logTrace.Init [locked]",
      "threadPool.Init [locked]",
      "localDiskWriter.Init [locked]",
      "timersV2.Init [locked]",
      "timers.Init [locked]",
      "systemReferences.Init [locked]",
      "guard.Init [locked]",
      "line: Duplicate instance protector initialized [locked]",
      "guard.WaitForOthers",
      "dnsWorker.Start [locked]",
      "databaseV1.Init [locked]",
      "configuration.Init [locked]",
      "databaseV2Pool.Init [locked]",
      "tcp.Init [locked]",
      "udp.Init [locked]",
      "tls.Init [locked]",
      "localAgent.Init [locked]",
      "networkStorage.Init [locked]",
      "splash.EnableFileButtons [locked]",
      "line: Preinitialization finished [locked]",
      "line: Initializing legacy",
      // Initialisation.
      "line: Connect to RuvevuderoDadivevId",
      "configuration.Start",
      "line: Start connections [locked]",
      "configurationConnection.Start [locked]",
      "line: Init resource controller [locked]",
      "resourceController.Init [locked]",
      "line: Init rdc [locked]",
      "rdc.Init [locked]",
      "line: Start logtrace... [locked]",
      "logTrace.Start [locked]",
      "append: done [locked]",
      "line: Init storage... [locked]",
      "storage.Start [locked]",
      "append: done [locked]",
      "line: Init itemoperations... [locked]",
      "itemOperations.Start [locked]",
      "append: done [locked]",
      "line: Init portalv2... [locked]",
      "append: done [locked]",
      "line: Init versionserver... [locked]",
      "versionServer.Init [locked]",
      "append: done [locked]",
      "line: Waiting on versionserver response... [locked]",
      "versionServer.WaitForVerdict",
      "line: Application Version is OK [locked]",
      "line: Init Microsoft MQ... [locked]",
      "mq.Init [locked]",
      "append: done [locked]",
      "line: Start Mail... [locked]",
      "append: done [locked]",
      "line: Init event analysis... [locked]",
      "eventAnalysis.Start [locked]",
      "append: done [locked]",
      "line: Start synchronization config [locked]",
      "lockUsageWatch.Start [locked]",
      "line: Init done. [locked]",
      "splash.Close [locked]",
  };
  EXPECT_EQ(framework.recorder.Events(), start);

  // Drops the start's entries so that the second list holds the exit alone.
  framework.recorder.Clear();
  framework.zorv.ExitZorvFramework();
  // The pending list is empty here, so one SumCounters round ends the drain without an Announce.
  // Mail, step 2 of the message queues and the local agent stop without the lock, and from
  // threadPool.Exit to the end nothing holds it.
  const std::vector<std::string> exit = {
      "portals.StopAll [locked]",
      "portals.SumCounters [locked]",
      "lockUsageWatch.Exit [locked]",
      "versionServer.Exit [locked]",
      "eventAnalysis.Exit [locked]",
      "mail.Exit",
      "mq.ExitStep1 [locked]",
      "mq.ExitStep2",
      "mq.ExitStep3 [locked]",
      "portals.DeleteAll [locked]",
      "dnsWorker.Exit [locked]",
      "databaseV2Pool.Exit [locked]",
      "databaseV1.Exit [locked]",
      "configuration.Exit [locked]",
      "localAgent.Exit",
      "resourceController.Exit [locked]",
      "configurationConnection.Exit [locked]",
      "tcp.Exit [locked]",
      "udp.Exit [locked]",
      "tls.Exit [locked]",
      "itemOperations.Exit [locked]",
      "rdc.Exit [locked]",
      "timersV2.Exit [locked]",
      "timers.Exit [locked]",
      "threadPool.Exit",
      "systemReferences.Exit",
      "logTrace.Exit",
      "localDiskWriter.Exit",
      "storage.Exit",
  };
  EXPECT_EQ(framework.recorder.Events(), exit);
  EXPECT_EQ(framework.application_.GetErrorText(), "Not Initialized");
  EXPECT_FALSE(FrameworkLock().IsHeldByCurrentThread());

  // A second exit does nothing.
  framework.recorder.Clear();
  framework.zorv.ExitZorvFramework();
  EXPECT_TRUE(framework.recorder.Events().empty());
}

TEST_F(ZorvTest, TheClientsOptionsShowNothingAndSkipGuardVersionCheckAndManagementService) {
  CFrameworkOptions options;
  options.showSplash = 0;
  options.connectManagementService = 0;
  options.unusedFlag = 0;
  options.connectLocalAgent = 0;
  options.skipDuplicateInstanceGuard = 1;
  options.skipVersionCheck = 1;
  options.applicationName = "Plovik";
  CRecordedFramework framework(options);

  ASSERT_TRUE(framework.zorv.InitZorvFramework());
  const auto events = framework.recorder.Events();
  // These are checks for absence: no progress line, window call or version server call may occur
  // anywhere in an entry. The management service check compares the whole string, so
  // configuration.Init and configurationConnection.Start may still appear.
  for (const std::string& event : events) {
    EXPECT_EQ(event.find("line:"), std::string::npos) << event;
    EXPECT_EQ(event.find("splash."), std::string::npos) << event;
    EXPECT_EQ(event.find("versionServer"), std::string::npos) << event;
    EXPECT_NE(event, "configuration.Start") << "the management service is never touched";
  }
  EXPECT_EQ(framework.application_.GetDistribution(), 0);
  EXPECT_EQ(framework.application_.GetDistributionSize(), 1);
  framework.zorv.ExitZorvFramework();
  for (const std::string& event : framework.recorder.Events()) EXPECT_NE(event, "versionServer.Exit [locked]");
}

// Breaks one service per case and checks the error text, the last call made, the released lock,
// the fallback file and the exit afterwards. The tcp case ends at tls.Init, not at tcp.Init,
// because tcp, udp and tls are all initialised before their results lead to a failure.
TEST_F(ZorvTest, EachFailureEndsItsPhaseWithItsText) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer. It is applied to a fresh
    // framework before the start, so no case sees another's broken service.
    void (*breakIt)(CRecordedFramework&);
    const char* error;
    const char* lastEvent;  // nothing after it was started
  } const cases[] = {
      {"guard", [](CRecordedFramework& f) { f.guard.initOk = false; },
       "DuplicateInstanceProtector failed to initialize", "guard.Init [locked]"},
      {"configuration",
       [](CRecordedFramework& f) {
         // The service's own text ends up in braces behind the framework's message, giving
         // "ng.configuration.init failed! {no store}".
         f.configuration.initOk = false;
         f.configuration.errorText = "no store";
       },
       "ng.configuration.init failed! {no store}", "configuration.Init [locked]"},
      {"tcp", [](CRecordedFramework& f) { f.tcp.initOk = false; }, "ng.connection.init failed!",
       "tls.Init [locked]"},
      {"tls", [](CRecordedFramework& f) { f.tls.initOk = false; }, "ng.connection.init failed!",
       "tls.Init [locked]"},
      {"local agent", [](CRecordedFramework& f) { f.localAgent.initOk = false; }, "ng.fcr.init failed!",
       "localAgent.Init [locked]"},
      {"network storage", [](CRecordedFramework& f) { f.networkStorage.initOk = false; },
       "ng.networkstorage.init failed!", "networkStorage.Init [locked]"},
      {"management service", [](CRecordedFramework& f) { f.configuration.startOk = false; },
       "ng.configuration.Start failed!", "configuration.Start"},
      {"resource controller", [](CRecordedFramework& f) { f.resourceController.initOk = false; },
       "ng.resourcecontroller.init failed!", "resourceController.Init [locked]"},
      {"rdc", [](CRecordedFramework& f) { f.rdc.initOk = false; }, "ng.Rdc.init failed!", "rdc.Init [locked]"},
      {"version not configured", [](CRecordedFramework& f) { f.versionServer.verdict = 1; },
       "FRAMEWORK can not start because \"VersionNotConfigured\"",
       "line: FRAMEWORK can not start because \"VersionNotConfigured\" [locked]"},
      {"version too old", [](CRecordedFramework& f) { f.versionServer.verdict = 2; },
       "FRAMEWORK can not start because \"VersionLessThanRequiredVersion\"",
       "line: FRAMEWORK can not start because \"VersionLessThanRequiredVersion\" [locked]"},
      {"unexpected verdict", [](CRecordedFramework& f) { f.versionServer.verdict = 9; },
       "FRAMEWORK can not start: Unexpected result 9 from versionserver",
       "append: FRAMEWORK can not start: Unexpected result 9 from versionserver [locked]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordedFramework framework(AllOn());
    c.breakIt(framework);
    EXPECT_FALSE(framework.zorv.InitZorvFramework());
    EXPECT_EQ(framework.zorv.GetErrorText(), c.error);
    EXPECT_FALSE(FrameworkLock().IsHeldByCurrentThread()) << "every return path releases the lock";
    auto events = framework.recorder.Events();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap around to a huge
    // unsigned value.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "splash.Close [locked]");
    // Closing the splash is the last thing a failed start does, so the entry before it is the last
    // step the start reached.
    EXPECT_EQ(events[events.size() - 2], c.lastEvent);

    // The fallback file in the current directory has the text.
    std::string fallback;
    ASSERT_TRUE(Platform::ReadWholeFile(folder_ / "App[0].trc", fallback));
    EXPECT_NE(fallback.find(c.error), std::string::npos) << fallback;
    // The cases share one file name. Deleting it makes the next case prove that its own start
    // wrote the file.
    Platform::DeleteFile(folder_ / "App[0].trc");

    // Exit stops what was started.
    framework.zorv.ExitZorvFramework();
    // Holds even for the guard case, whose start ended early: the exit still runs through to its
    // last service.
    EXPECT_EQ(framework.recorder.Events().back(), "storage.Exit");
  }
}

// The upper end of the range is exclusive: the address ending in FE counts as test, the one ending
// in FF no longer does. One matching address is enough, wherever it stands in the list.
TEST_F(ZorvTest, EnvironmentIsTestOnlyInsideTheTestNetwork) {
  struct Case {
    const char* name;
    std::vector<uint32_t> addresses;
    bool test;
  } const cases[] = {
      {"first address of the test network", {0x0A650100}, true},
      {"last test address", {0x0A650AFE}, true},
      {"the end of the range is production", {0x0A650AFF}, false},
      {"below the range", {0x0A6500FF}, false},
      {"any and loopback never count", {0x00000000, 0x7F000001}, false},
      {"one test address among others", {0xC0A80001, 0x0A650505}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Platform::SIPv4Address> rows;
    // The rows differ in the address alone; mask, interface name and the remaining fields are the
    // same throughout, so they can't be what decides a case.
    for (uint32_t address : c.addresses) rows.push_back({address, 0xFFFFFF00, "eth0", 2, 0});
    Platform::SetLocalIPv4AddressesForTest(rows);
    CRecordedFramework framework(AllOn());
    ASSERT_TRUE(framework.zorv.InitZorvFramework());
    EXPECT_EQ(framework.zorv.IsTestEnvironment(), c.test);
    const auto events = framework.recorder.Events();
    // The first appended text is the answer to "Getting environment...", as in the full start
    // list. rfind with position 0 only matches at the beginning, so it serves as a prefix test.
    const auto append = std::find_if(events.begin(), events.end(),
                                     [](const std::string& e) { return e.rfind("append: ", 0) == 0; });
    ASSERT_NE(append, events.end());
    EXPECT_EQ(*append, std::string("append: ") + (c.test ? "test" : "production"));
    framework.zorv.ExitZorvFramework();
  }
}

TEST_F(ZorvTest, ExitDrainsThePortalsInOneSecondSteps) {
  Platform::CFakeClock clock;
  // Declared after the clock and before the framework, so the fake clock is in force for the
  // framework's whole life and outlives the override.
  Platform::CClockOverride useClock(clock);
  CRecordedFramework framework(AllOn());
  // Round 1 finds 3 and 1 and announces, round 2 finds the same counts and stays silent, round 3
  // finds 1 and 0 and announces again, and round 4 finds nothing and ends the drain. That makes
  // four rounds with three sleeps between them.
  framework.portals.pending = {{3, 1}, {3, 1}, {1, 0}, {0, 0}};
  ASSERT_TRUE(framework.zorv.InitZorvFramework());
  framework.recorder.Clear();

  std::atomic<bool> done{false};
  // The exit sleeps on the fake clock, so it needs its own thread while this one moves the time
  // forward.
  std::thread exiting([&] {
    framework.zorv.ExitZorvFramework();
    done = true;
  });
  // One advance per sleep: only after another round of the drain has run,
  // and never after the last round (it finds nothing pending and does not
  // sleep; the services stopped after it may wait on the clock themselves).
  const int lastRound = int(framework.portals.pending.size());
  auto rounds = [&] {
    const auto events = framework.recorder.Events();
    return int(std::count(events.begin(), events.end(), "portals.SumCounters [locked]"));
  };
  int sleeps = 0;
  while (!done) {
    const int seen = rounds();
    // After round 1, seen is 1 and sleeps is 0, so the clock moves and sleeps becomes 1. Until
    // round 2 is recorded, 1 > 1 is false, and a waiter that has not woken yet can't cause a
    // second advance. At round 4, seen equals lastRound and the clock stays still.
    if (clock.Waiters() > 0 && seen > sleeps && seen < lastRound) {
      clock.Advance(1000);
      ++sleeps;
    }
    std::this_thread::yield();
  }
  exiting.join();
  EXPECT_EQ(sleeps, 3);
  auto events = framework.recorder.Events();
  // Only the drain and the first service stopped after it matter here. Were there fewer than eight
  // entries, resize would add empty strings and the comparison would fail.
  events.resize(8);
  EXPECT_EQ(events, (std::vector<std::string>{"portals.StopAll [locked]", "portals.SumCounters [locked]",
                                              "portals.Announce [locked]", "portals.SumCounters [locked]",
                                              "portals.SumCounters [locked]", "portals.Announce [locked]",
                                              "portals.SumCounters [locked]", "lockUsageWatch.Exit [locked]"}));
}

// Stores the outcome before setting the event, so a test that has waited for done can read result
// and text from its own thread. The manual reset keeps the event set after a wait.
class CObserver : public IInitObserver {
 public:
  void InitDone(bool ok, const std::string& errorText) override {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    result = ok;
    text = errorText;
    done.Set();
  }
  bool result = false;
  std::string text;
  Platform::CEvent done{Platform::CEvent::EReset::Manual};
};

TEST_F(ZorvTest, WithAnObserverTheStartRunsOnItsOwnThreadAndReports) {
  CRecordedFramework framework(AllOn());
  framework.rdc.initOk = false;
  CObserver observer;
  framework.zorv.SetObserver(&observer);
  // With an observer, false does not mean that the start failed: it is still running on its own
  // thread, and the outcome arrives through InitDone. The next test gets false as well, although
  // its start runs to the end.
  EXPECT_FALSE(framework.zorv.InitZorvFramework());
  ASSERT_TRUE(observer.done.Wait(10000));
  EXPECT_FALSE(observer.result);
  EXPECT_EQ(observer.text, "ng.Rdc.init failed!");
  // The observer can be told before the splash closes, so this has to be awaited. It also keeps
  // the framework alive until the start thread has recorded its last event. Unlike in the
  // synchronous start, the close happens without the lock.
  ASSERT_TRUE(Platform::Eventually([&] { return framework.recorder.Events().back() == "splash.Close"; }));
  const auto events = framework.recorder.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "append: finished [locked]"), events.end());
  framework.zorv.ExitZorvFramework();
}

TEST_F(ZorvTest, AnExitDuringTheAsynchronousStartLeavesTheObserverUntold) {
  CRecordedFramework framework(AllOn());
  Platform::CEvent otherInstanceGone(Platform::CEvent::EReset::Manual);
  // Has to be set before the start, whose thread reads the pointer when it reaches the guard.
  framework.guard.otherInstanceGone = &otherInstanceGone;
  CObserver observer;
  framework.zorv.SetObserver(&observer);
  EXPECT_FALSE(framework.zorv.InitZorvFramework());
  // Searches the whole list, because the start and the exit add entries from two threads and the
  // position of an event says little.
  auto happened = [&](const char* event) {
    const auto events = framework.recorder.Events();
    return std::find(events.begin(), events.end(), event) != events.end();
  };
  // Makes sure the start is at the guard, where it does not hold the framework lock, before the
  // exit begins.
  ASSERT_TRUE(Platform::Eventually([&] { return happened("guard.WaitForOthers"); }));

  // The splash window's Cancel, while the start waits without the lock.
  framework.zorv.ExitZorvFramework();
  // The exit is complete at this point although the start thread is still blocked in the guard.
  EXPECT_TRUE(framework.zorv.HasExited());
  EXPECT_TRUE(happened("storage.Exit"));

  otherInstanceGone.Set();
  // The start adds its remaining entries behind those of the exit, so the last one changes from
  // storage.Exit to splash.Close. Only after that does the check that the observer was not told
  // mean anything; earlier it would pass merely because the start was unfinished.
  ASSERT_TRUE(Platform::Eventually([&] { return framework.recorder.Events().back() == "splash.Close"; }));
  EXPECT_TRUE(happened("lockUsageWatch.Start [locked]")) << "the start itself ran to its end";
  EXPECT_FALSE(observer.done.IsSet()) << "nobody is told after the exit";
}

// Looks at the process-wide object without starting it. The other tests here build their own
// CZorv, so their exits leave this one's HasExited false. A setting without an override gives back
// the fallback passed in.
TEST(ZorvObjectTest, OneProcessWideObjectAndSettingOverrides) {
  CZorv& zorv = CZorv::GetInstance();
  EXPECT_EQ(&zorv, &CZorv::GetInstance());
  EXPECT_EQ(&zorv.Options(), &GetFrameworkOptions());
  EXPECT_EQ(&zorv.Application(), &CFrameworkApplication::GetInstance());
  EXPECT_EQ(zorv.GetErrorText(), "No error");
  EXPECT_EQ(zorv.GetConfigurationKind(), 0);
  EXPECT_EQ(zorv.GetSettingOverride("Anything", "fallback"), "fallback");
  EXPECT_FALSE(zorv.HasExited());
}

}  // namespace
}  // namespace Zorv::Ng
