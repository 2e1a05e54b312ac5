/*
 * Drives the configuration object against a fake physical store and a fake server connection,
 * checking what each configuration kind sets up and how a start ends. The fake store either
 * answers a load at once or keeps the sink and context until a test completes it. Tests of pending
 * loads therefore need two threads, one inside Start and one that waits for the load counter to
 * rise before it completes the load or stops the configuration.
 */
#include "framework/config/Configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Configuration {
namespace {

// A physical store that records how it was driven and completes its load
// when told, on the thread that tells it.
class CFakeStore final : public CRegistryPhysicalStore, public CDatabasePhysicalStore {
 public:
  uint32_t LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) override {
    ++loads;
    // With pending false the load is done at once and no completion may follow, so the sink and
    // context are not kept.
    if (!pending) return kDone;
    sink_ = sink;
    context_ = context;
    return kPending;
  }
  uint32_t WriteValue(const std::string&, const std::string&, const CConfigurationValue&, IPhysicalStore*,
                      TRequestContext*, bool) override {
    return kDone;
  }
  uint32_t RemoveValue(const std::string&, const std::string&, IPhysicalStore*, TRequestContext*, bool) override {
    return kDone;
  }
  uint32_t CommitWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  uint32_t RollbackWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  void Start() override { log += "start;"; }
  void Stop() override { log += "stop;"; }
  void SetConnectionParameters(const std::string& dataSource, const std::string& userName, const std::string& password,
                               const std::string& schema) override {
    log += "parameters " + dataSource + "," + userName + "," + password + "," + schema + ";";
  }
  void Complete(bool success, const std::string& text) {
    CFrameworkLock lock;  // completions come with the framework lock held
    sink_->OnPhysicalStoreCompleted(context_, success, text, true);
  }

  bool pending = true;
  // Atomic because one thread polls it while another is inside Start.
  std::atomic<int> loads{0};
  std::string log;

 private:
  IPhysicalStore* sink_ = nullptr;
  TRequestContext* context_ = nullptr;
};

class CServerConnection final : public IConfigurationServerConnection {
 public:
  bool Start() override {
    ++starts;
    return startResult;
  }
  void Stop() override { ++stops; }
  bool startResult = true;
  int starts = 0;
  int stops = 0;
};

class ConfigurationTest : public ::testing::Test {
 protected:
  ConfigurationTest() {
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    // One fake serves as both stores; the log tells them apart, since "start;" and "stop;" come
    // from the registry interface and "parameters ..." from the database one.
    configuration_.SetRegistryStore(&physical_);
    configuration_.SetDatabaseStore(&physical_);
    configuration_.SetServerConnection(&server_);
  }
  CConfiguration::SIdentity Identity(int32_t kind) {
    // No password is listed, which is why kinds 3 and 4 expect an empty third field in "parameters
    // dsn,u,,s;".
    return {kind, "Host", "Plovik", "3", {{"datasource", "dsn"}, {"username", "u"}, {"scheme", "s"}}};
  }

  CConfigurationStore store_;
  CPushService push_{&store_};
  CConfiguration configuration_{&store_, &push_};
  CFakeStore physical_;
  CServerConnection server_;
};

TEST_F(ConfigurationTest, TheKindChoosesTheStoreAndTheBasePath) {
  // Base paths are expected in lower case although the identity says "Host" and "Plovik". Kind 9
  // shows that an unlisted kind still initialises, with an empty base path and no store driven.
  struct Case {
    int32_t kind;
    const char* base;
    bool machineBased;
    const char* driven;
    int loads;  // by Start
  } cases[] = {
      {0, "\\machines\\host\\plovik\\3\\", true, "", 0},
      {1, "\\", false, "", 0},
      {2, "\\machines\\host\\", false, "start;", 1},
      {3, "\\", false, "parameters dsn,u,,s;", 1},
      {4, "\\", false, "parameters dsn,u,,s;", 1},
      {9, "", false, "", 0},
  };
  for (const Case& c : cases) {
    // Fresh objects for each case, so the log and load count start empty.
    CConfigurationStore store;
    CPushService push(&store);
    CConfiguration configuration(&store, &push);
    CFakeStore physical;
    physical.pending = false;
    configuration.SetRegistryStore(&physical);
    configuration.SetDatabaseStore(&physical);
    ASSERT_TRUE(configuration.Init(Identity(c.kind))) << c.kind;
    EXPECT_EQ(store.GetBasePath(), c.base) << c.kind;
    EXPECT_EQ(store.IsMachineBased(), c.machineBased) << c.kind;
    EXPECT_EQ(physical.log, c.driven) << c.kind;
    EXPECT_TRUE(store.IsReady());
    EXPECT_TRUE(configuration.Start()) << c.kind << ": nothing pending to fail";
    EXPECT_EQ(physical.loads.load(), c.loads) << c.kind;
    configuration.Stop();
    EXPECT_EQ(physical.log, std::string(c.driven) + (c.kind == 2 ? "stop;" : "")) << c.kind;
  }
}

TEST_F(ConfigurationTest, AKindWithoutItsStoreFailsWithAText) {
  CConfiguration bare(&store_, &push_);
  EXPECT_FALSE(bare.Init(Identity(2)));
  EXPECT_EQ(bare.GetErrorText(), "the registry store is not available");
  EXPECT_FALSE(bare.Init(Identity(3)));
  EXPECT_EQ(bare.GetErrorText(), "the database store is not available");
  // The same object succeeds after two failures, which shows that Init clears the earlier error
  // text.
  EXPECT_TRUE(bare.Init(Identity(0)));
  EXPECT_EQ(bare.GetErrorText(), "");
}

TEST_F(ConfigurationTest, StartWaitsForThePendingLoadAndAnswersItsOutcome) {
  ASSERT_TRUE(configuration_.Init(Identity(3)));
  // Failure comes first, so the second round also proves that a successful start clears the old
  // error text.
  for (bool success : {false, true}) {
    // Start blocks this thread until the load completes, so the completion has to come from
    // another one.
    std::thread completer([&] {
      ASSERT_TRUE(Platform::Eventually([&] { return physical_.loads > 0; }));
      physical_.Complete(success, "table CONFIG missing");
    });
    EXPECT_EQ(configuration_.Start(), success);
    completer.join();
    EXPECT_EQ(configuration_.GetErrorText(), success ? "" : "table CONFIG missing");
    // Without this reset the next round's completer would see the old count and complete before
    // the new load arrives.
    physical_.loads = 0;
  }
  // Two starts in two rounds: the server connection is started even when the load fails.
  EXPECT_EQ(server_.starts, 2);
  // A management network that does not come up fails the start too.
  server_.startResult = false;
  // The load now succeeds at once, leaving the server connection as the only cause of failure.
  physical_.pending = false;
  EXPECT_FALSE(configuration_.Start());
  configuration_.Stop();
  EXPECT_EQ(server_.stops, 1);
}

TEST_F(ConfigurationTest, StopReleasesAStartThatWaits) {
  ASSERT_TRUE(configuration_.Init(Identity(2)));
  // Begins as true so that the final check passes only if Start itself returned false.
  bool started = true;
  std::thread starter([&] { started = configuration_.Start(); });
  ASSERT_TRUE(Platform::Eventually([&] { return physical_.loads > 0; }));
  configuration_.Stop();
  starter.join();
  EXPECT_FALSE(started) << "no outcome arrived";
  EXPECT_EQ(physical_.log, "start;stop;");
  physical_.Complete(false, "stopped");  // the store answers late: nobody waits any more
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
