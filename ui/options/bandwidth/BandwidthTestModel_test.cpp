/*
 * Checks the bandwidth page's model in two ways. The table test plays the tests' callbacks by hand
 * on its own thread, with a recording view and a scripted environment, and so reaches each scoring
 * case without a network. The fixture tests run real bandwidth tests over loopback, where reports
 * come from framework threads; there the view is read through Read and the end is awaited by
 * polling the model's state.
 */
#include "ui/options/bandwidth/BandwidthTestModel.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/bandwidth/BandwidthStandIn.h"

namespace Zorv::Options {
namespace {

using namespace BandwidthPage;
using Ng::CFrameworkLock;

// The page as the model leaves it.
class CView final : public IBandwidthTestView {
 public:
  // The model may call from a framework thread while the test reads, so each setter takes the
  // mutex.
  void SetText(int id, const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts[id] = text;
  }
  void SetProgress(int id, int percent) override {
    std::lock_guard lock(mutex_);
    bars[id] = percent;
  }
  void EnableProgressBars() override {
    std::lock_guard lock(mutex_);
    barsEnabled = true;
  }
  void ShowWanTestControls() override {
    std::lock_guard lock(mutex_);
    wanShown = true;
  }
  void SetRating(int32_t value) override {
    std::lock_guard lock(mutex_);
    rating = value;
  }
  // Runs f under the view's mutex and returns its result by value. The mutex is not recursive, so
  // f must not call the view's setters or Read. Even a lookup with texts[id] needs the lock, as it
  // inserts a missing entry.
  template <typename F>
  auto Read(F f) {
    std::lock_guard lock(mutex_);
    return f();
  }

  std::map<int, std::string> texts;
  std::map<int, int> bars;
  bool barsEnabled = false;
  bool wanShown = false;
  // Neither -1 nor a star count, so a test can tell that the model has set a rating at all.
  int32_t rating = -2;

 private:
  std::mutex mutex_;
};

// A WAN test that the test finishes by hand.
class CEnvironment final : public IBandwidthTestEnvironment {
 public:
  bool ConnectionIsUdp() override { return udp; }
  void CancelMainWindowWanTest() override { ++mainWindowCancels; }
  // Keeps the listener so that the test can report progress and the result itself, when it
  // chooses.
  WanTest::WanTestRef StartWanTest(WanTest::IWanTest* listener) override {
    this->listener = listener;
    ++started;
    // Any non-null value will do, as nothing here looks through it. With null the model would take
    // the WAN test as not running and ignore its result.
    return reinterpret_cast<WanTest::WanTestRef>(&started);
  }
  void CancelWanTest(WanTest::WanTestRef) override { ++cancelled; }
  int32_t WanTestDelay(WanTest::WanTestRef, int32_t) override { return delay; }
  int32_t WanTestLoss(WanTest::WanTestRef, int32_t) override { return loss; }

  // Off by default, so a run ends with the bandwidth test unless a case turns it on.
  bool udp = false;
  int32_t delay = 0, loss = 0;
  WanTest::IWanTest* listener = nullptr;
  int started = 0, cancelled = 0, mainWindowCancels = 0;
};

// Each case plays one whole run: thresholds, then rates or a failure, then the WAN result where
// the connection is UDP.
TEST(BandwidthTestModel, TheRatingCountsPointsStrictlyAboveAndBelowTheThresholds) {
  struct Case {
    const char* what;
    int64_t upload, download;  // bytes per second
    int32_t qUpload, qDownload, qDelay, qLoss;
    bool bandwidthFails;
    bool udp;
    // Only read when udp is set; the cases over TCP carry kNone.
    enum { kNone, kSuccess, kFailure } wan;
    int32_t delay, loss;
    int32_t rating;
    const char* uploadText;
    const char* delayText;
    const char* lossText;
  };
  // The first case: 250'000 bytes a second are 2000 kbps, above 256, and 500'000 are 4000, above
  // 512, so 1 + 1 + 1, and 1 more in place of the WAN test, make 4. Without thresholds, 0 is above
  // -1 twice but never below it, which leaves 3.
  const Case cases[] = {
      {"fast over TCP", 250'000, 500'000, 256, 512, 100, 2, false, false, Case::kNone, 0, 0, 4, "2000 kbps", "--", "--"},
      {"fast over UDP, delay good, loss not", 250'000, 500'000, 256, 512, 100, 2, false, true, Case::kSuccess, 80, 3, 4,
       "2000 kbps", "80", "3%"},
      {"all good over UDP", 250'000, 500'000, 256, 512, 100, 2, false, true, Case::kSuccess, 99, 1, 5, "2000 kbps",
       "99", "1%"},
      {"a delay and a loss equal to their thresholds", 250'000, 500'000, 256, 512, 100, 2, false, true, Case::kSuccess,
       100, 2, 3, "2000 kbps", "100", "2%"},
      {"an upload equal to its threshold", 250'000, 500'000, 2000, 512, 100, 2, false, false, Case::kNone, 0, 0, 3,
       "2000 kbps", "--", "--"},
      {"slow both ways", 10'000, 10'000, 256, 512, 100, 2, false, false, Case::kNone, 0, 0, 2, "80 kbps", "--", "--"},
      {"999 bytes a second show 0 kbps", 999, 1999, 256, 512, 100, 2, false, false, Case::kNone, 0, 0, 2, "0 kbps",
       "--", "--"},
      {"no thresholds: any rate earns, no delay or loss does", 0, 0, -1, -1, -1, -1, false, true, Case::kSuccess, 0, 0,
       3, "0 kbps", "0", "0%"},
      {"the bandwidth test fails over TCP", 0, 0, 256, 512, 100, 2, true, false, Case::kNone, 0, 0, 2, "0 kbps", "--",
       "--"},
      {"the bandwidth test fails, the WAN test is good", 0, 0, -1, -1, 100, 2, true, true, Case::kSuccess, 10, 0, 3,
       "0 kbps", "10", "0%"},
      {"the WAN test fails: the bandwidth points stand", 250'000, 500'000, 256, 512, 100, 2, false, true,
       Case::kFailure, 0, 0, 3, "2000 kbps", "--", "--"},
  };
  // View, environment and model are new for each case, so no rating or text carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CView view;
    CEnvironment environment;
    environment.udp = c.udp;
    environment.delay = c.delay;
    environment.loss = c.loss;
    SBandwidthPageSettings settings;
    settings.server = "127.0.0.1";
    settings.port = 1;  // the test the model starts fails; the reports below are the test's own
    CBandwidthTestModel model(view, environment, settings);
    // The reports below expect the framework lock to be held by their caller, as on a framework
    // thread.
    CFrameworkLock lock;
    model.Stop();  // no test of its own runs
    model.ResetDisplay();
    // The view started at -2, so this shows that the first reset got through SetRating's check for
    // an unchanged value.
    EXPECT_EQ(view.rating, -1);
    // These must come before the success report, which compares the rates with them at once.
    model.QualityParametersReceived(nullptr, 0, c.qUpload, c.qDownload, c.qDelay, c.qLoss);
    if (c.bandwidthFails) {
      model.BandwidthTestFailed(nullptr, 0, "The dns query failed");
      EXPECT_EQ(view.texts[kFailure], "The dns query failed");
    } else {
      model.BandwidthUploadProgress(nullptr, 0, 100, c.upload);
      model.BandwidthDownloadProgress(nullptr, 0, 100, c.download);
      model.BandwidthTestSuccess(nullptr, 0);
    }
    // The WAN step depends on UDP alone: it follows a failed bandwidth test as well as a
    // successful one.
    EXPECT_EQ(view.wanShown, c.udp);
    EXPECT_EQ(environment.started, c.udp ? 1 : 0);
    EXPECT_EQ(environment.mainWindowCancels, c.udp ? 1 : 0);
    if (c.udp) {
      EXPECT_FALSE(model.IsFinished());  // the WAN test's points are still to come
      EXPECT_EQ(view.rating, -1);
      // The listener is the model itself, handed over when it started the WAN test.
      environment.listener->IWanTestProgress(0, 40);
      EXPECT_EQ(view.texts[kWanPercent], "40 %");
      if (c.wan == Case::kSuccess) {
        environment.listener->IWanTestSuccess(0, 1);
        EXPECT_EQ(view.bars[kWanBar], 100);
      } else {
        // Adds no points and leaves "--" in the delay and loss fields, as ResetDisplay wrote them.
        environment.listener->IWanTestFailed(0, "no servers");
      }
    }
    EXPECT_TRUE(model.IsFinished());
    EXPECT_EQ(view.rating, c.rating);
    // After a failed bandwidth test this is still the "0 kbps" of ResetDisplay, since no rate was
    // reported.
    EXPECT_EQ(view.texts[kUploadRate], c.uploadText);
    EXPECT_EQ(view.texts[kDelay], c.delayText);
    EXPECT_EQ(view.texts[kLoss], c.lossText);
  }
}

TEST(BandwidthTestModel, PortByTheSystemsName) {
  // The first name carries an edition and a build after the matched part, and Windows 10 shows
  // that the vendor's name alone is not enough.
  const std::pair<const char*, int32_t> cases[] = {
      {"Microsoft\u00ae Windows 7 Professional Service Pack 1 (build 7601), 64-bit", 8888},
      {"Microsoft\u00ae Server 2008 R2 Standard", 8888},
      {"Microsoft\u00ae Windows 10 Pro", 443},
      {"Linux", 443},
  };
  for (const auto& [name, port] : cases) EXPECT_EQ(CBandwidthTestModel::PortFor(name), port) << name;
}

// The page's model against the stand-in over loopback: the rates, the
// thresholds the server sent and the rating at the end.
class BandwidthTestModelOnStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    Ng::CFrameworkThreadPool::GetInstance().Init();
    Platform::SetRegistryFolder(folder_.Path());
    ASSERT_TRUE(tcp_.Init(Ng::FrameworkLock(), 0, 3, false, false));
    ASSERT_TRUE(timers_.Init());
    // The settings point into the fixture, so a model built from them must not outlive it.
    settings_.test.tcp = &tcp_;
    // These timers follow deadlineClock_, which no test here moves.
    settings_.test.timers = &timers_;
  }
  void TearDown() override {
    tcp_.Shutdown();
    // Shutdown alone does not show that the work has ended; the members must not be destroyed
    // before it has.
    tcp_.WaitUntilStopped(30000);
    Platform::SetRegistryFolder("");
  }
  Platform::CTestTempFolder folder_;
  Ng::Connections::CAsyncTcp64 tcp_;
  Platform::CFakeClock deadlineClock_;
  Ng::TimersV2::_Private::TimersImplementation timers_{&deadlineClock_};
  SBandwidthPageSettings settings_;
};

TEST_F(BandwidthTestModelOnStandIn, ARunShowsRatesAndRatesTheConnection) {
  Tools::CBandwidthStandIn server;
  Tools::SBandwidthStandInOptions options;
  options.qUpload = 0;          // any rate over loopback is above it
  options.qDownload = 1 << 30;  // no rate is
  std::string error;
  ASSERT_TRUE(server.Start(TestPeers::PickLoopbackAddress(), 0, options, &error)) << error;
  settings_.server = server.Address();
  settings_.port = server.Port();
  CView view;
  CEnvironment environment;  // over TCP
  CBandwidthTestModel model(view, environment, settings_);
  model.Start();
  EXPECT_TRUE(view.Read([&] { return view.barsEnabled; }));
  // Polled without holding the framework lock, which the reports need in order to come through.
  ASSERT_TRUE(Platform::Eventually([&] { return model.IsFinished(); }, std::chrono::seconds(60)));
  view.Read([&] {
    EXPECT_EQ(view.rating, 3);  // 1, +1 for the upload, +1 in place of the WAN test
    EXPECT_EQ(view.bars[kUploadBar], 100);
    EXPECT_EQ(view.bars[kDownloadBar], 100);
    EXPECT_NE(view.texts[kUploadRate], "0 kbps");
    EXPECT_EQ(view.texts[kFailure], "");
    EXPECT_FALSE(view.wanShown);
  });

  // Against nobody the page shows the reason, and a new start clears it.
  TestPeers::CRawTcpPeer refusing(false);
  // The first model took its settings by value, so changing them here affects only the next one.
  settings_.server = "127.0.0.1";
  settings_.port = refusing.Port();
  // Shares the view with the first model. Its own shownRating_ starts at -2, so Start writes -1
  // over the 3 stars left there.
  CBandwidthTestModel failing(view, environment, settings_);
  failing.Start();
  ASSERT_TRUE(Platform::Eventually([&] { return failing.IsFinished(); }, std::chrono::seconds(60)));
  view.Read([&] {
    EXPECT_EQ(view.texts[kFailure], Bandwidth::kReasonConnectFailed);
    // 1 for the failed test and 1 in place of the WAN test.
    EXPECT_EQ(view.rating, 2);
  });
}

// Stops a run in mid-connection and checks both ends: the model's state and the link at the
// server.
TEST_F(BandwidthTestModelOnStandIn, StopCancelsTheRunningTest) {
  Tools::CBandwidthStandIn server;
  Tools::SBandwidthStandInOptions options;
  options.fault = Tools::EBandwidthFault::kSilent;
  std::string error;
  ASSERT_TRUE(server.Start(TestPeers::PickLoopbackAddress(), 0, options, &error)) << error;
  settings_.server = server.Address();
  settings_.port = server.Port();
  CView view;
  CEnvironment environment;
  CBandwidthTestModel model(view, environment, settings_);
  model.Start();
  EXPECT_TRUE(model.IsRunning());
  // Waits until the server has the client's version text, so that Stop meets a connected test and
  // not one still connecting.
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        const auto sessions = server.Sessions();
        return sessions.size() == 1 && !sessions[0].versionText.empty();
      },
      std::chrono::seconds(60)));
  model.Stop();
  EXPECT_TRUE(model.IsStopped());
  // The state alone would change even if nothing were cancelled; the closed link shows that the
  // cancel reached the connection.
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        const auto sessions = server.Sessions();
        return sessions[0].closedLinks == 1;
      },
      std::chrono::seconds(60)));
  // Still the -1 from Start: a stopped run gets no stars.
  EXPECT_EQ(view.Read([&] { return view.rating; }), -1);
}

}  // namespace
}  // namespace Zorv::Options
