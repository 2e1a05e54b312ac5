#include "audio/sounds/SoundRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

class SoundRecorderTest : public ::testing::Test {
 protected:
  SoundRecorderTest() {
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 22050}});
    // What the microphone hears: a ramp that never repeats within a test.
    std::vector<float> ramp(200000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>((i % 20000) + 1) / 32768.0f;
    sound_.SetSource("mic", ramp, false);
  }
  ~SoundRecorderTest() override { CAudioSessions::ResetForTest(); }

  // Moves the devices' time on by `ms`, 5 ms at a time, each step only once
  // the capture device's thread has taken what the last one brought and
  // sleeps again: on a loaded machine the clock never runs ahead of it, and
  // the device never overflows.
  void Record(uint64_t ms) {
    const uint64_t until = clock_.TickCount64() + ms;
    ASSERT_TRUE(Platform::Eventually([&] {
      if (clock_.TickCount64() >= until) return true;
      if (clock_.Waiters() > 0 && CaptureThreadAsleep()) clock_.Advance(5);
      return false;
    }));
  }
  static bool CaptureThreadAsleep() {
    bool found = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (!std::getline(comm, name) || name != "WaveIn device") continue;
      found = true;
      if (!Platform::IsThreadAsleep(static_cast<uint32_t>(std::stoul(task.path().filename().string())))) return false;
    }
    return found;
  }
  static std::vector<int16_t> Samples(const uint8_t* data, uint32_t length) {
    return {reinterpret_cast<const int16_t*>(data), reinterpret_cast<const int16_t*>(data) + length / 2};
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
};

// The voicemail greeting: 22050 Hz, 16 bits, mono. Two 4096-byte buffers
// take turns, and what was captured up to Stop is all in the recording.
TEST_F(SoundRecorderTest, RecordsWhatTheMicrophoneHeardUpToStop) {
  CSoundRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.Open(kWaveMapper, "Microphone", false, 22050, 16, nullptr, &error)) << error;
  ASSERT_TRUE(recorder.Start(error)) << error;
  EXPECT_TRUE(recorder.IsRecording());
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(recorder.GetRecording(data, length)) << "not while recording";
  Record(250);  // 5512 samples: two buffers and a part of the next
  recorder.Stop();
  EXPECT_FALSE(recorder.IsRecording());
  ASSERT_TRUE(recorder.GetRecording(data, length));
  EXPECT_GT(length, 2 * CSoundRecorder::kBufferBytes);
  const std::vector<int16_t> samples = Samples(data, length);
  // The recording is the source, from its first sample on, without a gap.
  ASSERT_FALSE(samples.empty());
  const int16_t first = samples[0];
  EXPECT_GE(first, 1);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], first + static_cast<int16_t>(i)) << i;
  // Nothing is appended once Stop has returned.
  clock_.Advance(100);
  const uint8_t* again = nullptr;
  uint32_t againLength = 0;
  ASSERT_TRUE(recorder.GetRecording(again, againLength));
  EXPECT_EQ(againLength, length);
}

// Twenty buffers grow the block from 32768 to 131072 bytes; the next
// recording starts at byte 0 of the same block.
TEST_F(SoundRecorderTest, TheRecordingGrowsByDoublingAndIsReused) {
  CSoundRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.Open(0, "Microphone", false, 22050, 16, nullptr, &error));
  EXPECT_EQ(recorder.GetRecordingCapacity(), 32768u);
  ASSERT_TRUE(recorder.Start(error));
  Record(20 * 2048 * 1000 / 22050 + 5);  // 20 buffers of 2048 samples
  recorder.Stop();
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(recorder.GetRecording(data, length));
  EXPECT_GE(length, 20 * CSoundRecorder::kBufferBytes);
  EXPECT_EQ(recorder.GetRecordingCapacity(), 131072u);

  ASSERT_TRUE(recorder.Start(error));
  Record(50);
  recorder.Stop();
  const uint8_t* second = nullptr;
  uint32_t secondLength = 0;
  ASSERT_TRUE(recorder.GetRecording(second, secondLength));
  EXPECT_EQ(second, data) << "the same block";
  EXPECT_LT(secondLength, length);
  EXPECT_EQ(recorder.GetRecordingCapacity(), 131072u);
}

// Opening again on the same device keeps it open in its first format.
TEST_F(SoundRecorderTest, OpeningTheSameDeviceAgainKeepsItsFormat) {
  CSoundRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.Open(0, "Microphone", false, 22050, 16, nullptr, &error));
  sound_.SetOpenError("mic", -EBUSY);
  ASSERT_TRUE(recorder.Open(0, "Microphone", false, 8000, 16, nullptr, &error)) << "no reopen";
  ASSERT_TRUE(recorder.Start(error));
  Record(200);
  recorder.Stop();
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(recorder.GetRecording(data, length));
  EXPECT_GT(length, 2 * 8000 * 200 / 1000) << "recorded at 22050 Hz, not 8000";

  uint32_t code = 0;
  EXPECT_FALSE(recorder.Open(0, "Other microphone", false, 8000, 16, &code, &error)) << "another name reopens";
  EXPECT_EQ(code, kWaveAllocated);
  EXPECT_EQ(error, WaveErrorText(kWaveAllocated));
  EXPECT_FALSE(recorder.IsOpen());
}

TEST_F(SoundRecorderTest, FailuresExplainThemselves) {
  CSoundRecorder recorder;
  std::string error = "Greeting: ";
  EXPECT_FALSE(recorder.Start(error));
  EXPECT_EQ(error, "Greeting: Device not open for recording");
  uint32_t code = 0;
  EXPECT_FALSE(recorder.Open(3, "Microphone", false, 22050, 16, &code, &error));
  EXPECT_EQ(code, kWaveBadDeviceId);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(recorder.GetRecording(data, length)) << "nothing recorded";

  ASSERT_TRUE(recorder.Open(0, "Microphone", false, 22050, 16, nullptr, &error));
  ASSERT_TRUE(recorder.Start(error));
  recorder.Stop();  // before the device captured anything
  EXPECT_FALSE(recorder.GetRecording(data, length)) << "a recording of 0 bytes";
  recorder.Close();
  EXPECT_FALSE(recorder.IsOpen());
}

}  // namespace
}  // namespace Zorv::Audio
