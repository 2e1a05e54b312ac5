#include "audio/sounds/SoundPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "audio/sounds/WaveSound.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "audio/devices/PulseAudioTestServer.h"
#include "audio/devices/SinkMonitorTestSupport.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using SPost = std::tuple<WindowHandle, uint32_t, uintptr_t, intptr_t>;

class CRecordingPoster final : public IWindowMessagePoster {
 public:
  CRecordingPoster() { SetWindowMessagePoster(this); }
  ~CRecordingPoster() { SetWindowMessagePoster(nullptr); }
  void PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    std::lock_guard lock(mutex_);
    posts_.emplace_back(window, message, wParam, lParam);
  }
  std::vector<SPost> Posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }

 private:
  std::mutex mutex_;
  std::vector<SPost> posts_;
};

// A sound of `count` 16-bit samples, none of them silent.
std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(1000 + 10 * i);
  return samples;
}

const uint8_t* Bytes(const std::vector<int16_t>& samples) { return reinterpret_cast<const uint8_t*>(samples.data()); }
uint32_t Length(const std::vector<int16_t>& samples) { return static_cast<uint32_t>(samples.size() * 2); }

class SoundPlayerTest : public ::testing::Test {
 protected:
  SoundPlayerTest() {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"ring", "Ring device", EDataFlow::Render, {ESampleType::Int16, 2, 16000}});
  }
  ~SoundPlayerTest() override { CAudioSessions::ResetForTest(); }

  // Moves the devices' time on, a few milliseconds at a time, until
  // `done` holds. Between steps the device threads get real time to catch
  // up, so a step never runs ahead of what they have written.
  template <typename F>
  bool RunDevicesUntil(F done) {
    return Platform::Eventually([&] {
      if (done()) return true;
      if (clock_.Waiters() > 0) clock_.Advance(5);
      return false;
    });
  }
  bool PlayToTheEnd(CSoundPlayer& player) {
    return RunDevicesUntil([&] { return !player.IsPlaying(); });
  }
  // The samples a device played that were not silence, as 16-bit values.
  std::vector<int16_t> Heard(const std::string& device) {
    std::vector<int16_t> heard;
    for (float value : sound_.Air(device))
      if (value != 0) heard.push_back(static_cast<int16_t>(std::lround(value * 32768)));
    return heard;
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  CRecordingPoster poster_;
};

TEST_F(SoundPlayerTest, PlaysASoundOnTheDeviceAndPostsItsEnd) {
  CSoundPlayer player;
  std::string error;
  ASSERT_TRUE(player.Open(kWaveMapper, "Speakers", false, 8000, 16, WindowHandle{7}, 0x8001, 3, -4, nullptr, &error))
      << error;
  EXPECT_TRUE(player.IsOpen());
  const std::vector<int16_t> samples = Ramp(160);  // 20 ms
  ASSERT_TRUE(player.Play(Bytes(samples), Length(samples), 1, error)) << error;
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(PlayToTheEnd(player));
  EXPECT_EQ(poster_.Posts(), (std::vector<SPost>{{7, 0x8001, 3, -4}}));
  EXPECT_TRUE(player.IsOpen());
}

TEST_F(SoundPlayerTest, ALoopRepeatsTheSoundUntilItsCountOrStop) {
  CSoundPlayer player;
  std::string error;
  ASSERT_TRUE(player.Open(0, "Speakers", false, 8000, 16, nullptr, &error)) << error;
  const std::vector<int16_t> samples = Ramp(80);  // 10 ms
  ASSERT_TRUE(player.Play(Bytes(samples), Length(samples), 3, error));
  ASSERT_TRUE(PlayToTheEnd(player));
  std::vector<int16_t> thrice;
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), samples.begin(), samples.end());
  EXPECT_EQ(Heard("spk"), thrice);

  // The ring tone's loop runs until Stop, which waits for the device.
  ASSERT_TRUE(player.Play(Bytes(samples), Length(samples), 10000, error));
  ASSERT_TRUE(RunDevicesUntil([&] { return Heard("spk").size() >= thrice.size() + 5 * samples.size(); }));
  EXPECT_TRUE(player.IsPlaying());
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  const size_t heardAtStop = Heard("spk").size();
  clock_.Advance(50);
  EXPECT_EQ(Heard("spk").size(), heardAtStop) << "nothing plays after Stop";
  EXPECT_TRUE(poster_.Posts().empty()) << "opened without a window";
}

// Opening again with the same parameters keeps the device (a sound goes on
// playing, and a device that would now refuse is not asked); any other
// parameter reopens it.
TEST_F(SoundPlayerTest, OpeningAgainReopensOnlyForOtherParameters) {
  CSoundPlayer player;
  std::string error;
  ASSERT_TRUE(player.Open(1, "Ring device", true, 16000, 16, WindowHandle{9}, 0x8002, 1, 2, nullptr, &error));
  const std::vector<int16_t> samples = Ramp(3200);  // 100 ms of stereo
  ASSERT_TRUE(player.Play(Bytes(samples), Length(samples), 1, error));
  sound_.SetOpenError("ring", -EBUSY);
  ASSERT_TRUE(player.Open(1, "Ring device", true, 16000, 16, nullptr, &error));
  EXPECT_TRUE(player.IsPlaying()) << "the same device plays on";

  uint32_t code = 0;
  EXPECT_FALSE(player.Open(1, "Ring device", true, 22050, 16, &code, &error)) << "another rate reopens";
  EXPECT_EQ(code, kWaveAllocated);
  EXPECT_EQ(error, WaveErrorText(kWaveAllocated));
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(poster_.Posts(), (std::vector<SPost>{{9, 0x8002, 1, 2}})) << "the reopen stopped the sound";
  sound_.SetOpenError("ring", 0);
  EXPECT_TRUE(player.Open(1, "Ring device", true, 22050, 16, nullptr, &error)) << "the next Open tries again";
}

TEST_F(SoundPlayerTest, FailuresExplainThemselves) {
  CSoundPlayer player;
  std::string error = "Ring tone: ";
  const std::vector<int16_t> samples = Ramp(80);
  EXPECT_FALSE(player.Play(Bytes(samples), Length(samples), 1, error));
  EXPECT_EQ(error, "Ring tone: Device not open for playing");

  struct Case {
    const char* name;
    int device;
    uint32_t rate, bits;
    uint32_t code;
  } cases[] = {
      {"no such device", 5, 8000, 16, kWaveBadDeviceId},
      {"a sound that was no wave image (rate and bits 0)", kWaveMapper, 0, 0, kWaveBadFormat},
      {"24-bit samples", kWaveMapper, 8000, 24, kWaveBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t code = 0;
    std::string text;
    EXPECT_FALSE(player.Open(c.device, "Speakers", false, c.rate, c.bits, &code, &text));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text, WaveErrorText(c.code));
    EXPECT_FALSE(player.IsOpen());
  }
  CWaveSound raw;
  raw.LoadFromResourceImage(std::vector<uint8_t>{1, 2, 3});
  EXPECT_FALSE(player.Open(kWaveMapper, "Speakers", raw.IsStereo(), raw.GetSampleRate(), raw.GetBitsPerSample(),
                           nullptr, nullptr));
}

// The built-in ring tone, as the main window plays it.
TEST_F(SoundPlayerTest, TheRingTonePlaysFromItsBuiltInSound) {
  CWaveSound ring;
  ASSERT_TRUE(ring.LoadFromResource(185));
  CSoundPlayer player;
  std::string error;
  ASSERT_TRUE(player.Open(0, "Speakers", ring.IsStereo(), ring.GetSampleRate(), ring.GetBitsPerSample(), nullptr,
                          &error))
      << error;
  ASSERT_TRUE(player.Play(ring.GetData(), ring.GetLength(), 1, error));
  ASSERT_TRUE(PlayToTheEnd(player));
  // Its own pauses are silence too: compare what was not.
  std::vector<int16_t> expected;
  for (uint32_t i = 0; i < ring.GetLength() / 2; ++i)
    if (int16_t v = reinterpret_cast<const int16_t*>(ring.GetData())[i]; v != 0) expected.push_back(v);
  EXPECT_EQ(Heard("spk"), expected);
  player.Close();
  EXPECT_FALSE(player.IsOpen());
}

#if defined(__SANITIZE_THREAD__)
// The PulseAudio client library (reached through ALSA's pulse plugin) is not
// built for the thread sanitizer: its threads hand data over through
// shared memory, futexes and its own lock-free queues, which the sanitizer
// sees only in part and reports as races. What it does inside itself is
// left out; our own code is checked as everywhere else.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulse.so.0\n"
         "called_from_lib:libpulsecommon-16.1.so\n"
         "called_from_lib:libasound_module_pcm_pulse.so\n";
}
#endif

// The beep peaks at 13107.
constexpr int16_t kLoud = 2000;

// The player on a real sound server: a PulseAudio daemon of the test's own
// with a null sink, whose monitor hears what the player played.
TEST(SoundPlayerOnPulseAudio, TheBeepIsHeardOnTheNullSinkAndItsEndPosted) {
  Testing::CPulseAudioTestServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.Output();
  const std::string server = "PulseAudio Sound Server";
  const int playback = Testing::WaveDeviceNamed(EDataFlow::Render, server),
            capture = Testing::WaveDeviceNamed(EDataFlow::Capture, server);
  ASSERT_GE(playback, 0);
  ASSERT_GE(capture, 0);
  CRecordingPoster poster;

  Testing::CSinkMonitor monitor;
  ASSERT_TRUE(monitor.Start(capture));
  // The null sink's monitor delivers in large blocks at first: the beep
  // plays once two seconds of (silent) monitor have come through.
  ASSERT_TRUE(Platform::Eventually([&] { return monitor.Count() >= 16000; }, std::chrono::seconds(30)));

  CWaveSound beep;
  ASSERT_TRUE(beep.LoadFromResource(874));  // 250 ms of 1000 Hz
  CSoundPlayer player;
  std::string error;
  ASSERT_TRUE(player.Open(playback, server, beep.IsStereo(), beep.GetSampleRate(), beep.GetBitsPerSample(),
                          WindowHandle{11}, 0x8003, 5, 6, nullptr, &error))
      << error;
  ASSERT_TRUE(player.Play(beep.GetData(), beep.GetLength(), 4, error)) << error;
  ASSERT_TRUE(Platform::Eventually([&] { return !poster.Posts().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(poster.Posts(), (std::vector<SPost>{{11, 0x8003, 5, 6}}));
  // The device posts the end before it marks the buffer done, so the player
  // may still answer "playing" for a moment after the message is seen.
  EXPECT_TRUE(Platform::Eventually([&] { return !player.IsPlaying(); }, std::chrono::seconds(5)));

  // The beep sounds four times (2000 samples each, 90 percent of them above
  // the threshold) at 1000 Hz. A loaded machine may drop a little on the
  // way through the server; more than two and a half beeps show the loop.
  const size_t expected = 2000 * 9 / 10 * 5 / 2;
  ASSERT_TRUE(Platform::Eventually([&] { return monitor.CountLoud(kLoud) >= expected; }, std::chrono::seconds(30)))
      << monitor.CountLoud(kLoud) << " loud samples";
  monitor.StopRequeue();
  ASSERT_EQ(monitor.Reset(), kWaveOk);
  EXPECT_EQ(monitor.Close(), kWaveOk);
  const std::vector<int16_t> heard = monitor.Heard();
  const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return v > kLoud; });
  ASSERT_NE(first, heard.end());
  // 200 ms into the sound: zero crossings of the tone itself.
  size_t crossings = 0;
  for (auto it = first + 1; it < first + 1600 && it < heard.end(); ++it) crossings += (*(it - 1) < 0) != (*it < 0);
  EXPECT_NEAR(crossings / 2.0 / 0.2, 1000.0, 50.0);
  player.Close();
  CAudioSessions::ResetForTest();
}

}  // namespace
}  // namespace Zorv::Audio
