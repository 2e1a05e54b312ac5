// One whole bandwidth test (engine/bandwidth, as the bandwidth test page
// runs it) against the bandwidth-test stand-in: the upload and download
// rates the test reports, in kbit/s, and the test's length.
//
// ZORV_BANDWIDTH_SERVER=address:port points it at a running server; that is
// how bench/bandwidth-figures.sh measures it behind an 8 Mbit/s shaped link
// in a network namespace, beside iperf3 on the same link. Without it the
// stand-in runs in this process on loopback (unshaped: the figure is then
// the client's and the stand-in's own cost).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/bandwidth/BandwidthTest.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/bandwidth/BandwidthStandIn.h"

namespace {

using namespace Zorv;

// Waits for the test's end; keeps the last rates it reported.
class COwner final : public Bandwidth::ITest {
 public:
  void QualityParametersReceived(Bandwidth::CTest*, uintptr_t, int32_t, int32_t, int32_t, int32_t) override {}
  void BandwidthUploadProgress(Bandwidth::CTest*, uintptr_t, int32_t, int64_t bytesPerSecond) override {
    upload = bytesPerSecond;
  }
  void BandwidthDownloadProgress(Bandwidth::CTest*, uintptr_t, int32_t, int64_t bytesPerSecond) override {
    download = bytesPerSecond;
  }
  void BandwidthTestFailed(Bandwidth::CTest*, uintptr_t, const std::string& why) override { End(false, why); }
  void BandwidthTestSuccess(Bandwidth::CTest*, uintptr_t) override { End(true, ""); }

  // False when the test did not end within `seconds`.
  bool Wait(int seconds) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; });
  }
  bool Succeeded() {
    std::lock_guard lock(mutex_);
    return succeeded_;
  }
  std::string Reason() {
    std::lock_guard lock(mutex_);
    return reason_;
  }

  // Written under the framework lock, read after the end.
  int64_t upload = 0, download = 0;
  Bandwidth::CTest* test = nullptr;

 private:
  void End(bool succeeded, const std::string& why) {
    test = nullptr;  // it deletes itself
    std::lock_guard lock(mutex_);
    succeeded_ = succeeded;
    reason_ = why;
    done_ = true;
    ended_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false, succeeded_ = false;
  std::string reason_;
};

void BM_BandwidthTest(benchmark::State& state) {
  // The client's id and the engine's settings go to a folder of the run.
  Platform::CTestTempFolder folder;
  Platform::SetRegistryFolder(folder.Path());
  Ng::CFrameworkThreadPool::GetInstance().Init();
  Ng::Connections::CAsyncTcp64 tcp;
  Ng::TimersV2::_Private::TimersImplementation timers;
  if (!tcp.Init(Ng::FrameworkLock(), 0, 3, false, false) || !timers.Init()) {
    state.SkipWithError("the TCP engine or the timers did not start");
    return;
  }
  Tools::CBandwidthStandIn standIn;
  std::string host;
  int32_t port = 0;
  if (const char* server = std::getenv("ZORV_BANDWIDTH_SERVER")) {
    const std::string text = server;
    const size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = colon == std::string::npos ? 443 : std::atoi(text.c_str() + colon + 1);
  } else {
    Tools::SBandwidthStandInOptions options;
    options.uploadCount = options.downloadCount = 3000;
    options.messageSize = 1000;
    std::string error;
    if (!standIn.Start(TestPeers::PickLoopbackAddress(), 0, options, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    host = standIn.Address();
    port = standIn.Port();
  }
  Bandwidth::STestSettings settings;
  settings.tcp = &tcp;
  settings.timers = &timers;
  for (auto _ : state) {
    COwner owner;
    const auto start = std::chrono::steady_clock::now();
    {
      Ng::CFrameworkLock lock;
      Bandwidth::CTest::Start(&owner, 0, &owner.test, host, port, settings);
    }
    const bool ended = owner.Wait(200);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (!ended) {
      Ng::CFrameworkLock lock;
      Bandwidth::CTest::Cancel(&owner.test);
      state.SkipWithError("the test did not end within 200 s");
      break;
    }
    if (!owner.Succeeded()) {
      state.SkipWithError(("the test failed: " + owner.Reason()).c_str());
      break;
    }
    Ng::CFrameworkLock lock;
    state.counters["upload_kbit_s"] = static_cast<double>(owner.upload) * 8 / 1000;
    state.counters["download_kbit_s"] = static_cast<double>(owner.download) * 8 / 1000;
  }
  tcp.Shutdown();
  tcp.WaitUntilStopped(30000);
  Platform::SetRegistryFolder("");
}
BENCHMARK(BM_BandwidthTest)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
