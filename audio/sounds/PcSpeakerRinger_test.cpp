#include "audio/sounds/PcSpeakerRinger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/PcSpeaker.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using Platform::CFakeClock;
using Platform::Eventually;
using STone = std::pair<uint64_t, uint32_t>;  // (fake time, Hz; 0 silence)

// Shared between the test and the ringer, which owns the fakes.
struct SRecord {
  std::mutex mutex;
  std::vector<STone> tones;
  bool speakerAvailable = true;
  int opens = 0, closes = 0, ringToneStarts = 0, ringToneStops = 0;

  size_t ToneCount() {
    std::lock_guard lock(mutex);
    return tones.size();
  }
};

class CFakeSpeaker final : public CPcSpeakerRinger::ISpeaker {
 public:
  CFakeSpeaker(SRecord& record, CFakeClock& clock) : record_(record), clock_(clock) {}
  bool Open(std::string& what) override {
    std::lock_guard lock(record_.mutex);
    what = record_.speakerAvailable ? "/dev/input/event-spkr" : "none found";
    if (record_.speakerAvailable) ++record_.opens;
    return record_.speakerAvailable;
  }
  void Tone(uint32_t hz) override {
    std::lock_guard lock(record_.mutex);
    record_.tones.emplace_back(clock_.TickCount64(), hz);
  }
  void Close() override {
    std::lock_guard lock(record_.mutex);
    ++record_.closes;
  }

 private:
  SRecord& record_;
  CFakeClock& clock_;
};

class CFakeRingTone final : public CPcSpeakerRinger::IRingTone {
 public:
  explicit CFakeRingTone(SRecord& record) : record_(record) {}
  bool Start() override {
    std::lock_guard lock(record_.mutex);
    ++record_.ringToneStarts;
    return true;
  }
  void Stop() override {
    std::lock_guard lock(record_.mutex);
    ++record_.ringToneStops;
  }

 private:
  SRecord& record_;
};

class PcSpeakerRingerTest : public ::testing::Test {
 protected:
  PcSpeakerRingerTest()
      : ringer_(std::make_unique<CFakeSpeaker>(record_, clock_), std::make_unique<CFakeRingTone>(record_), &clock_) {}

  // Stops the ring from another thread while the clock moves on, so that a
  // beep under way can end.
  void StopRinging() {
    auto stop = std::async(std::launch::async, [&] { ringer_.Stop(); });
    while (stop.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      if (clock_.Waiters() > 0) clock_.Advance(CPcSpeakerRinger::kBeepMs);
  }
  void TearDown() override { StopRinging(); }

  // Once the ring thread has sounded `tones` tone changes and sleeps on the
  // clock, moves the clock on by `ms`.
  void AdvanceAfter(size_t tones, uint64_t ms) {
    ASSERT_TRUE(Eventually([&] { return record_.ToneCount() == tones && clock_.Waiters() == 1; }))
        << record_.ToneCount() << " tones, waiting for " << tones;
    clock_.Advance(ms);
  }
  // Plays one burst: eight beeps, each a tone and its silence, after
  // `before` tone changes of earlier bursts.
  void PlayBurst(size_t before) {
    for (size_t beep = 0; beep < 8; ++beep) AdvanceAfter(before + 2 * beep + 1, CPcSpeakerRinger::kBeepMs);
  }
  std::vector<STone> Tones() {
    std::lock_guard lock(record_.mutex);
    return record_.tones;
  }

  CFakeClock clock_;
  SRecord record_;
  CPcSpeakerRinger ringer_;
};

TEST_F(PcSpeakerRingerTest, RingsInBurstsOfEightBeepsAndASecondOfSilence) {
  const uint64_t t0 = clock_.TickCount64();
  ringer_.Start();
  PlayBurst(0);
  AdvanceAfter(16, CPcSpeakerRinger::kPauseMs);
  PlayBurst(16);
  AdvanceAfter(32, 500);  // into the second pause
  std::vector<STone> expected;
  for (uint64_t burst : {t0, t0 + 1800}) {
    for (uint64_t beep = 0; beep < 8; ++beep) {
      expected.emplace_back(burst + 100 * beep, beep % 2 == 0 ? 1000u : 970u);
      expected.emplace_back(burst + 100 * (beep + 1), 0u);
    }
  }
  EXPECT_EQ(Tones(), expected);
  ringer_.Stop();  // in the pause: at once
  EXPECT_EQ(record_.closes, 1);
  EXPECT_EQ(Tones().size(), 32u);
}

// Stop during a beep lets the beep end (the system's beep cannot be cut
// short) and silences the speaker; nothing sounds after.
TEST_F(PcSpeakerRingerTest, StopDuringABeepReturnsWhenTheBeepIsOver) {
  ringer_.Start();
  AdvanceAfter(1, 100);
  AdvanceAfter(3, 100);
  ASSERT_TRUE(Eventually([&] { return record_.ToneCount() == 5 && clock_.Waiters() == 1; }));  // in beep 3
  std::atomic<uint32_t> stopper{0};
  auto stop = std::async(std::launch::async, [&] {
    stopper = static_cast<uint32_t>(::gettid());
    ringer_.Stop();
  });
  // The beep ends only once Stop is under way and waits: on a loaded machine
  // the stopping thread may not even have started when a fixed time is up,
  // and the ring would then go on into a pause that no clock step ends.
  ASSERT_TRUE(Eventually([&] {
    if (stopper == 0 || !Platform::IsThreadAsleep(stopper)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Platform::IsThreadAsleep(stopper);
  }));
  EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "Stop returned before the beep was over";
  clock_.Advance(100);
  stop.get();
  const std::vector<STone> tones = Tones();
  ASSERT_EQ(tones.size(), 6u);
  EXPECT_EQ(tones.back().second, 0u);
  clock_.Advance(5000);
  EXPECT_EQ(Tones().size(), 6u);
}

TEST_F(PcSpeakerRingerTest, StartingAgainRestartsTheCycleWithOneThread) {
  ringer_.Stop();  // nothing rings: nothing happens
  EXPECT_EQ(record_.closes, 0);
  ringer_.Start();
  PlayBurst(0);
  AdvanceAfter(16, 300);  // in the pause
  ringer_.Start();
  ASSERT_TRUE(Eventually([&] { return record_.ToneCount() == 17 && clock_.Waiters() == 1; }));
  EXPECT_EQ(Tones()[16].second, 1000u) << "the new ring begins with its first beep, at once";
  EXPECT_EQ(Tones()[16].first, Tones()[15].first + 300);
  EXPECT_EQ(clock_.Waiters(), 1) << "one ring thread";
  EXPECT_EQ(record_.opens, 2);
  EXPECT_EQ(record_.closes, 1);
}

std::mutex gTraceMutex;
std::vector<std::string> gTraceLines;

void KeepTraceLine(const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard lock(gTraceMutex);
  gTraceLines.emplace_back(line);
}

bool Traced(const std::string& part) {
  std::lock_guard lock(gTraceMutex);
  for (const std::string& line : gTraceLines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(PcSpeakerRingerTest, WithoutAPcSpeakerTheRingTonePlaysAndTheTraceSaysSo) {
  Ng::LogTrace::CTrace::SetMemoryTraceHook(&KeepTraceLine);
  record_.speakerAvailable = false;
  ringer_.Start();
  EXPECT_EQ(record_.ringToneStarts, 1);
  ringer_.Stop();
  EXPECT_EQ(record_.ringToneStops, 1);
  EXPECT_TRUE(Tones().empty());
  record_.speakerAvailable = true;
  ringer_.Start();
  StopRinging();
  Ng::LogTrace::CTrace::SetMemoryTraceHook(nullptr);
  EXPECT_TRUE(Traced("CPcSpeakerRinger::Start - no PC speaker (none found): playing the ring tone on the sound device instead"));
  EXPECT_TRUE(Traced("CPcSpeakerRinger::Start - ringing on the PC speaker (/dev/input/event-spkr)"));
}

// The ringer as the main window makes it. Where the PC speaker cannot be
// opened (test machines seldom have one) the built-in ring tone plays on the
// preferred sound device until Stop.
TEST(PcSpeakerRingerOnThisMachine, WithoutThePcSpeakerTheRingTonePlaysOnTheSoundDevice) {
  bool speakerUsable = false;
  {
    Platform::CPcSpeaker probe;
    speakerUsable = probe.Open();
  }
  CFakeClock clock;
  Platform::CClockOverride useClock(clock);
  CFakeSoundSystem sound;
  CSoundSystemOverride useSound(sound);
  sound.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
  auto heard = [&] {
    size_t n = 0;
    for (float value : sound.Air("spk")) n += value != 0;
    return n;
  };
  {
    CPcSpeakerRinger ringer;
    ringer.Start();
    if (!speakerUsable) {
      // A second of ringing: the sound device plays the ring tone's beeps.
      ASSERT_TRUE(Eventually([&] {
        if (heard() >= 8000 * 8 / 10) return true;
        if (clock.Waiters() > 0) clock.Advance(5);
        return false;
      }));
    }
    ringer.Stop();
  }
  const size_t afterStop = heard();
  clock.Advance(1000);
  EXPECT_EQ(heard(), afterStop) << "the ring tone stopped";
  EXPECT_EQ(afterStop == 0, speakerUsable);
  CAudioSessions::ResetForTest();
}

}  // namespace
}  // namespace Zorv::Audio
