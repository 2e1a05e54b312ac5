// The call's audio against a framework lock that others hold for long: the
// real voice engine on the fake sound system, while the client engine loads
// its contacts and history and a window thread keeps the lock as a busy user
// interface would.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "audio/VoiceEngine.h"
#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/history/HistoryList.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using Testing::TonePowerDb;

// How many times slower than an optimised build this one runs, about: the
// clock moves that much slower against real time, so that the engine's load
// and the window's holds take as long against the audio as they would.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif

constexpr int kContacts = 10000;
constexpr int kHistoryItems = 10000;
constexpr double kTone = 440;

// A call's owner: like a call, it takes the framework lock for every
// payload it is handed, and sends it straight back into the engine (the
// audio test's loop), so the speaker plays what the microphone heard.
struct SLockingOwner {
  CVoiceEngine* engine = nullptr;
  std::atomic<uint16_t> sequence{0};
  static void OnFrame(void* context, uint8_t* data, int length) {
    auto* self = static_cast<SLockingOwner*>(context);
    Ng::CFrameworkLock lock;
    self->engine->WriteFrame(data, length, self->sequence++);
  }
  static void OnEvent(void*, int32_t, int32_t) { Ng::CFrameworkLock lock; }
};

// A history file of `kHistoryItems` calls in the user's data folder.
std::string WriteHistory() {
  std::string path;
  if (!CHistoryList::GetFileName("glitch", path)) return {};
  CHistoryList list;  // no user name: adding writes nothing
  for (int i = 0; i < kHistoryItems; ++i) {
    auto call = std::make_unique<CHistoryCall>();
    call->number = "+3120" + std::to_string(1000000 + i);
    call->name = "Contact " + std::to_string(i);
    call->callType = 1 + i % 4;
    call->endCause = 1;
    call->endCauseString = "Normal";
    call->callStartTime = 1236416700 + int64_t{i} * 600;
    call->connectTime = call->callStartTime + 7;
    call->callEndTime = call->connectTime + i % 3600;
    call->duration = i % 3600;
    list.Add(std::move(call));
  }
  return Platform::WriteFileAtomically(path, list.Serialize()) ? path : std::string();
}

// What the client engine does after a logon, all under the framework lock:
// its 10,000 contacts from the service, its 10,000-entry history from disk.
void LoadContactsAndHistory(const std::string& historyPath, size_t& contacts, size_t& items) {
  Ng::CFrameworkLock lock;
  CContactStore store;
  for (int i = 0; i < kContacts; ++i) {
    auto record = std::make_unique<CContactRecord>();
    const bool user = i % 5 != 0;
    record->kind = user ? CContactRecord::kKindUser : CContactRecord::kKindPhone;
    record->userName = user ? "user.name" + std::to_string(100000 + i) : "+3120" + std::to_string(5000000 + i);
    record->displayName = "Contact " + std::to_string(i);
    record->numbers[0] = "+3161" + std::to_string(1000000 + i);
    record->country = 528;
    store.AddContact(std::move(record));
  }
  CHistoryList history;
  history.Load(historyPath);
  contacts = store.GetCount();
  items = history.GetCount(CHistoryList::kCall);
}

class GlitchTest : public ::testing::TestWithParam<EAudioBackEnd> {
 protected:
  GlitchTest() {
    Platform::SetEnv("XDG_DATA_HOME", folder_.Path());
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(kTone, 0.3));
  }
  ~GlitchTest() override { CAudioSessions::ResetForTest(); }

  // Moves the clock a frame at a time, each time until every thread but
  // `running` sleeps again: threads that wait for the framework lock fall
  // behind the clock as they would behind the devices. While others run
  // (`running` not empty) the clock goes at most as fast as real time
  // (slowed down as the build is), and on past `ms` while `until` does not
  // hold.
  void Run(uint64_t ms, const std::set<uint32_t>& running, const std::function<bool()>& until = {}) {
    auto next = std::chrono::steady_clock::now();
    for (uint64_t t = 0; t < ms || (until && !until()); t += 20) {
      next += std::chrono::milliseconds(20 * kSlowdown);
      if (!running.empty()) std::this_thread::sleep_until(next);
      clock_.Advance(20);
      ASSERT_TRUE(Testing::WaitUntilOthersAsleep(running));
    }
  }

  Platform::CTestTempFolder folder_;
  CAudioBackEndOverride useBackEnd_{GetParam()};
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
};

INSTANTIATE_TEST_SUITE_P(Devices, GlitchTest, ::testing::Values(EAudioBackEnd::BufferQueue, EAudioBackEnd::CoreAudio),
                         [](const ::testing::TestParamInfo<EAudioBackEnd>& info) {
                           return std::string(info.param == EAudioBackEnd::CoreAudio ? "CoreAudio" : "Classic");
                         });

// During a call the client engine loads 10,000 contacts and a 10,000-entry
// history, and a window thread holds the framework lock 30 ms of every 40:
// the microphone's frames are all handled in time, the speaker never runs
// dry and no captured audio is lost (the capture threads held the lock for
// every frame, and the frames waited for it). The payloads still reach the
// owner, in bursts, and the far end's voice still plays.
TEST_P(GlitchTest, AFrameworkLockHeldForLongLeavesNoGapInTheAudio) {
  const std::string historyPath = WriteHistory();
  ASSERT_FALSE(historyPath.empty());
  SLockingOwner owner;
  CVoiceEngine engine;
  owner.engine = &engine;
  ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SLockingOwner::OnEvent,
                          &SLockingOwner::OnFrame, false));
  ASSERT_TRUE(engine.Start(1, &owner));
  engine.SetNoiseCancellingOn(false);  // a steady tone is what it removes
  engine.SetEchoCancelerOn(false);     // no echo path here
  Run(600, {});
  engine.ClearStats();
  const uint16_t sentBefore = owner.sequence;

  std::atomic<bool> done{false}, loaded{false};
  std::atomic<uint32_t> windowId{0}, loaderId{0};
  size_t contacts = 0, items = 0;
  std::thread window([&] {
    windowId = static_cast<uint32_t>(::gettid());
    while (!done) {
      {
        Ng::CFrameworkLock lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(30 * kSlowdown));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * kSlowdown));
    }
  });
  std::thread loader([&] {
    loaderId = static_cast<uint32_t>(::gettid());
    LoadContactsAndHistory(historyPath, contacts, items);
    loaded = true;
  });
  ASSERT_TRUE(Platform::Eventually([&] { return windowId != 0 && loaderId != 0; }, std::chrono::seconds(20)));
  const uint64_t loadStart = clock_.TickCount64();
  Run(600, {windowId, loaderId}, [&] { return loaded.load(); });
  const uint64_t busyMs = clock_.TickCount64() - loadStart;
  loader.join();
  done = true;
  window.join();
  // The loop through the owner lagged with the lock; it settles again.
  Run(1000, {});

  EXPECT_EQ(contacts, static_cast<size_t>(kContacts));
  EXPECT_EQ(items, static_cast<size_t>(kHistoryItems));
  VoiceEngineStatistics stats;
  engine.GetStatistics(stats);
  EXPECT_EQ(stats.captureOverruns, 0u);
  EXPECT_EQ(stats.playbackUnderruns, 0u);
  EXPECT_EQ(stats.lateFrames, 0u);
  EXPECT_EQ(stats.glitches, 0u);
  EXPECT_GE(static_cast<uint16_t>(owner.sequence - sentBefore), (busyMs + 1000) / 20 - 2) << "every frame went out";
  const std::vector<float> air = sound_.Air("spk");
  ASSERT_GT(air.size(), 48000u / 2);
  EXPECT_GT(TonePowerDb(air, air.size() - 48000 / 2, 48000 / 2, kTone, 48000), -20) << "the loop plays on";
  engine.StopAndShutdown();
}

// The counters count: a clock that jumps ahead leaves the microphone's
// frames to be handled late, lets the speaker run dry, and, once it jumps
// further than the capture device holds (the classic device's ring 100 ms,
// the core-audio one's buffer 3 s), loses captured audio.
TEST_P(GlitchTest, FramesHandledLateASpeakerRunDryAndLostCaptureAreCounted) {
  SLockingOwner owner;
  CVoiceEngine engine;
  owner.engine = &engine;
  ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SLockingOwner::OnEvent,
                          &SLockingOwner::OnFrame, false));
  ASSERT_TRUE(engine.Start(1, &owner));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  VoiceEngineStatistics stats;
  engine.GetStatistics(stats);
  EXPECT_EQ(stats.glitches, 0u) << "a steady clock";

  ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 300));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  engine.GetStatistics(stats);
  EXPECT_GT(stats.lateFrames, 0u);
  EXPECT_GT(stats.playbackUnderruns, 0u);
  const bool classic = GetParam() == EAudioBackEnd::BufferQueue;
  EXPECT_EQ(stats.captureOverruns > 0, classic);

  const uint32_t overruns = stats.captureOverruns;
  ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 4000));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  engine.GetStatistics(stats);
  EXPECT_GT(stats.captureOverruns, overruns);
  EXPECT_EQ(stats.glitches, stats.captureOverruns + stats.playbackUnderruns + stats.lateFrames);

  engine.ClearStats();
  engine.GetStatistics(stats);
  EXPECT_EQ(stats.glitches, 0u);
  engine.StopAndShutdown();
}

}  // namespace
}  // namespace Zorv::Audio
