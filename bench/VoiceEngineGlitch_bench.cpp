// A call's audio against a framework lock that others hold for long, in real
// time: the real voice engine on the fake sound system, which here runs on
// the process's own clock, its payloads looped back into it by an owner that
// takes the lock for each, as a call does. After 600 ms of call the client
// engine loads 10,000 contacts and a 10,000-entry history under the lock
// while a window thread holds it 30 ms of every 40; the call then goes on
// for a second. One iteration is one such call (row argument: 0 the classic
// buffer-queue devices, 1 the core-audio style ones); its time is the load's,
// and its counters cover the load and the second after it:
//   late      microphone frames handled more than a frame late
//   underruns times the speaker ran dry
//   overruns  times captured audio was lost
//   missing   payloads that never reached the owner, of those the time made
// audio/VoiceEngineGlitch_test.cpp checks on the fake clock that no audio
// thread waits for the lock; what this measures is whether the audio keeps
// up with real time on the machine as loaded as it is
// (bench/glitch-figures.sh runs it in five processes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio/VoiceEngine.h"
#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "bench/HistorySamples.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/history/HistoryList.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace {

using namespace Zorv;
using namespace Zorv::Audio;
using Testing::SLockingOwner;

constexpr int kContacts = 10000;
constexpr int kHistoryItems = 10000;

// A history file of `kHistoryItems` calls in the user's data folder.
std::string WriteHistory() {
  std::string path;
  if (!CHistoryList::GetFileName("glitch", path)) return {};
  CHistoryList list;  // no user name: adding writes nothing
  for (int i = 0; i < kHistoryItems; ++i) {
    list.Add(Bench::SampleCall(i));
  }
  return Platform::WriteFileAtomically(path, list.Serialize()) ? path : std::string();
}

// What the client engine does after a logon, all under the framework lock.
void LoadContactsAndHistory(const std::string& historyPath) {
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
  benchmark::DoNotOptimize(store.GetCount() + history.GetCount(CHistoryList::kCall));
}

void BM_LockHeldDuringLoad(benchmark::State& state) {
  Platform::CTestTempFolder folder;
  Platform::SetEnv("XDG_DATA_HOME", folder.Path());
  const std::string historyPath = WriteHistory();
  if (historyPath.empty()) {
    state.SkipWithError("could not write the history file");
    return;
  }
  CAudioBackEndOverride useBackEnd(state.range(0) ? EAudioBackEnd::CoreAudio : EAudioBackEnd::BufferQueue);
  double late = 0, underruns = 0, overruns = 0, missing = 0;
  for (auto _ : state) {
    CFakeSoundSystem sound;
    CSoundSystemOverride useSound(sound);
    sound.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound.SetGenerator("mic", CFakeSoundSystem::Tone(440, 0.3));
    SLockingOwner owner;
    CVoiceEngine engine;
    owner.engine = &engine;
    if (!engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SLockingOwner::OnEvent,
                     &SLockingOwner::OnFrame, false) ||
        !engine.Start(1, &owner)) {
      state.SkipWithError("the voice engine did not start");
      return;
    }
    engine.SetNoiseCancellingOn(false);
    engine.SetEchoCancelerOn(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the call under way
    engine.ClearStats();
    const uint16_t sentBefore = owner.sequence;

    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread window([&] {
      while (!done) {
        {
          Ng::CFrameworkLock lock;
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    LoadContactsAndHistory(historyPath);
    const std::chrono::duration<double> busy = std::chrono::steady_clock::now() - start;
    done = true;
    window.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the loop settles again

    VoiceEngineStatistics stats;
    engine.GetStatistics(stats);
    const double made = (busy.count() + 1) * 50;  // 20 ms frames
    const double sent = static_cast<uint16_t>(owner.sequence - sentBefore);
    late += stats.lateFrames;
    underruns += stats.playbackUnderruns;
    overruns += stats.captureOverruns;
    missing += std::max(0.0, made - 2 - sent);  // less the frame in hand at either end
    engine.StopAndShutdown();
    CAudioSessions::ResetForTest();
    state.SetIterationTime(busy.count());
  }
  state.counters["late"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
  state.counters["underruns"] = benchmark::Counter(underruns, benchmark::Counter::kAvgIterations);
  state.counters["overruns"] = benchmark::Counter(overruns, benchmark::Counter::kAvgIterations);
  state.counters["missing"] = benchmark::Counter(missing, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LockHeldDuringLoad)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
