/*
 * Runs CMicrophone against a fake sound system and a fake clock, so that 20 ms buffers fill
 * without real devices or real waiting. The tests move the clock in 5 ms steps and after each step
 * wait until the capture thread has returned every buffer. SOwner stands in for the pipeline and
 * keeps the frames, times and learned records for the checks. Since Cancel joins the thread and
 * stores the record, the tests call it before they look at either.
 */
#include "audio/computation/Microphone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Audio {
namespace {

// The mutex guards what OnMicFrame adds from the capture thread. The records need no lock, because
// Init and Cancel reach them on the test's own thread.
struct SOwner final : IMicrophoneOwner {
  std::mutex mutex;
  std::vector<std::vector<int16_t>> frames;
  std::vector<uint64_t> times;
  std::vector<bool> replaced;
  std::map<std::string, MicSpecificRecord> records;

  void OnMicFrame(const int16_t* samples, uint32_t bytes, uint64_t time, bool wasReplaced) override {
    std::lock_guard lock(mutex);
    frames.emplace_back(samples, samples + bytes / 2);
    times.push_back(time);
    replaced.push_back(wasReplaced);
  }
  void OnSoundEvent(int, int) override {}
  bool FindMicSpecific(const std::string& identity, MicSpecificRecord& record) override {
    auto it = records.find(identity);
    if (it == records.end()) return false;
    record = it->second;
    return true;
  }
  void StoreMicSpecific(const std::string& identity, const MicSpecificRecord& record) override {
    records[identity] = record;
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

// The tests choose devices by the order they are added in: 0 is the USB microphone, 1 the ESS
// chip, and 9 does not exist.
class MicrophoneTest : public ::testing::Test {
 protected:
  MicrophoneTest() {
    sound_.AddDevice({"usb", "USB Mic", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"ess", "ESS 1969 Solo-1", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
    sound_.SetGenerator("usb", CFakeSoundSystem::Tone(500, 0.5));
    sound_.SetGenerator("ess", CFakeSoundSystem::Tone(500, 0.5));
  }
  // Levels and mutes are set through static calls, so they would otherwise carry over into the
  // next test.
  ~MicrophoneTest() override { CAudioSessions::ResetForTest(); }

  // Each buffer takes four steps of 5 ms, and 500 steps allow 2.5 s of fake time. A failed ASSERT
  // only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void CaptureUntil(CMicrophone& mic, size_t count) {
    ASSERT_TRUE(Platform::Eventually([&] { return clock_.Waiters() > 0; }));
    for (int step = 0; step < 500 && owner_.Count() < count; ++step) {
      ASSERT_TRUE(sound_.AdvanceAndSettle(clock_, 5));
      ASSERT_TRUE(Platform::Eventually([&] { return mic.AllBuffersQueued(); }));
    }
    ASSERT_GE(owner_.Count(), count);
  }

  // The order matters: each override follows the object it points to, so it is undone before that
  // object is destroyed.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  SOwner owner_;
};

TEST_F(MicrophoneTest, RecordsAtTheDevicesRateAndHandsFramesAtTheCallRate) {
  struct Case {
    const char* name;
    int device;
    std::string identity;
    int factor;
    uint32_t bufferBytes;
  } cases[] = {
      {"an ordinary device records at 48 kHz", 0, "USB Mic_48000", 6, 1920},
      {"the chip that cannot records at the call's rate", 1, "ESS 1969 Solo-1_8000", 1, 320},
  };
  for (const Case& c : cases) {
    // Declared before the microphone, so it outlives it: the destructor may still call the owner
    // through Cancel.
    SOwner owner;
    CMicrophone mic;
    ASSERT_TRUE(mic.Init(&owner, nullptr, 320, 8000, 50, c.device, false)) << c.name;
    EXPECT_EQ(mic.Identity(), c.identity) << c.name;
    EXPECT_EQ(mic.DecimationFactor(), c.factor) << c.name;
    EXPECT_EQ(mic.BufferBytes(), c.bufferBytes) << c.name;
    ASSERT_TRUE(mic.Start()) << c.name;
    // The device's thread stamps the buffers: each step ends when it sleeps again.
    ASSERT_TRUE(Platform::Eventually([&] { return clock_.Waiters() > 0; })) << c.name;
    // Each step also waits until the frames thread gave every buffer back:
    // a late thread would leave the device without buffers to fill.
    for (int step = 0; step < 500 && owner.Count() < 12; ++step) {
      ASSERT_TRUE(sound_.AdvanceAndSettle(clock_, 5));
      ASSERT_TRUE(Platform::Eventually([&] { return mic.AllBuffersQueued(); })) << c.name;
    }
    mic.Cancel();
    std::lock_guard lock(owner.mutex);
    ASSERT_GE(owner.frames.size(), 12u) << c.name;
    // 20 ms at 8000 Hz are 160 samples, whether decimated by 6 or recorded at that rate.
    EXPECT_EQ(owner.frames[10].size(), 160u) << c.name;
    double sum = 0;
    for (int16_t s : owner.frames[10]) sum += (s / 32768.0) * (s / 32768.0);
    // A sine of amplitude 0.5 has an RMS of 0.354, about -9.03 dB. The frame holds ten whole
    // periods of 500 Hz, so the result does not depend on the phase.
    EXPECT_NEAR(10 * std::log10(sum / 160), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.6) << c.name;
    // The first frame's time is its stamp; then 20 ms apart. The frames the
    // thread still hands on while the test stops it are not timed by the
    // test's steps, nor is how far the filters settle on them.
    for (size_t i = 1; i < 12; ++i)
      EXPECT_NEAR(static_cast<double>(owner.times[i] - owner.times[i - 1]), 200000.0, 100.0) << c.name << " " << i;
    ASSERT_EQ(owner.records.count(c.identity), 1u) << c.name;
    EXPECT_NEAR(owner.records[c.identity].StepSize, 200000.0f, 50.0f) << c.name;
  }
  EXPECT_TRUE(trace_.Contains("Mic - Audiodevice is manufactured by ESS, special handling activated"));
  EXPECT_TRUE(trace_.Contains("Mic - Init [USB Mic] completed"));
}

TEST_F(MicrophoneTest, LearnedIntervalIsCheckedAndStoredAgain) {
  struct Case {
    const char* name;
    float stored;
    float used;
  } cases[] = {
      {"a plausible interval is used", 200400, 200400},
      {"too long is replaced", 260000, 200000},
      {"too short is replaced", 140000, 200000},
  };
  for (const Case& c : cases) {
    SOwner owner;
    // The key has the capture rate of 48000, not the call's 16000. The zero delay values make Init
    // fall back to its defaults, which are checked below.
    owner.records["USB Mic_48000"] = {c.stored, 0, 0};
    CMicrophone mic;
    ASSERT_TRUE(mic.Init(&owner, nullptr, 640, 16000, 50, 0, false)) << c.name;
    mic.Cancel();  // nothing captured: the filters still hold their start
    const MicSpecificRecord& kept = owner.records["USB Mic_48000"];
    // Exact equality works because no interval passed through the filters. Stored steps from
    // 150000 to 250000 are kept; others become 200000.
    EXPECT_EQ(kept.StepSize, c.used) << c.name;
    EXPECT_FLOAT_EQ(kept.TimeLine1, 199992.171875f) << c.name;
    EXPECT_FLOAT_EQ(kept.TimeLine2, -196469.265625f) << c.name;
  }
}

TEST_F(MicrophoneTest, MutedMicrophoneHandsReplacedSilence) {
  CMicrophone mic;
  ASSERT_TRUE(mic.Init(&owner_, nullptr, 640, 16000, 50, 0, false));
  // Set before Start, so that even the first frame is silent.
  mic.SetMicMute(true);
  ASSERT_TRUE(mic.Start());
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(mic, 3));
  mic.Cancel();
  std::lock_guard lock(owner_.mutex);
  for (size_t i = 0; i < owner_.frames.size(); ++i) {
    EXPECT_TRUE(owner_.replaced[i]);
    EXPECT_TRUE(std::all_of(owner_.frames[i].begin(), owner_.frames[i].end(), [](int16_t s) { return s == 0; }));
  }
}

TEST_F(MicrophoneTest, EnforcedMicrophoneHoldsItsLevelForTheCall) {
  CAudioSessions::SetMicrophoneLevel("USB Mic", 20000);
  CAudioSessions::SetMicrophoneMute("USB Mic", true);
  {
    // The inner block ends the call: the destructor runs Cancel, which closes the mixer, and only
    // then are the old level and mute expected back.
    CMicrophone mic;
    ASSERT_TRUE(mic.Init(&owner_, nullptr, 640, 16000, 50, 0, true));
    EXPECT_FALSE(CAudioSessions::IsMicrophoneMuted("USB Mic"));
    CAudioSessions::SetMicrophoneLevel("USB Mic", 60000);  // the level controller's doing
  }
  EXPECT_EQ(CAudioSessions::MicrophoneLevel("USB Mic"), 20000u);
  EXPECT_TRUE(CAudioSessions::IsMicrophoneMuted("USB Mic"));
  CMicrophone missing;
  // Fails at the name lookup, before any thread or device is started.
  EXPECT_FALSE(missing.Init(&owner_, nullptr, 640, 16000, 50, 9, false));
  EXPECT_TRUE(trace_.Contains("CVoipTransport::CMicrophone::Init - Could not open device ["));
}

}  // namespace
}  // namespace Zorv::Audio
