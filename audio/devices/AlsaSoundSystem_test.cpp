// Real-time runs on ALSA's "pulse" device against a PulseAudio daemon of the
// test's own: what is played to its null sink is captured from the sink's
// monitor.
#include "audio/devices/AlsaSoundSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/devices/PulseAudioTestServer.h"
#include "audio/devices/WaveDevices.h"
#include "audio/devices/WmAudioDevice.h"

// PulseAudio's client library, which ALSA's pulse plugin loads, is not built
// for ThreadSanitizer: its own locking and atomics are invisible to it and
// would show as races inside the library.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulsecommon\nrace:libpulse.so\n"; }

namespace Zorv::Audio {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPeriod = 960;  // 20 ms

class CQuietDevice final : public CWmAudioDevice {
 public:
  ~CQuietDevice() override { Shutdown(); }
  void OnSessionVolumeChanged(float, bool) override {}
  void OnSessionDisconnected(EDisconnectReason) override {}
};

std::string NameOf(const std::string& id, EDataFlow flow) {
  for (const SSoundDevice& device : AlsaSoundSystem().Devices(flow))
    if (device.id == id) return device.name;
  return {};
}

double Rms(const std::vector<float>& samples, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += samples[i] * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// A speaker and a microphone on the daemon, the microphone hearing the
// speaker through the null sink's monitor.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse_.Start()) << pulse_.Output();
    const std::string name = NameOf("pulse", EDataFlow::Render);
    ASSERT_FALSE(name.empty());
    std::string error;
    ASSERT_TRUE(speaker_.Init(&kProgramAudioSession, name, EDataFlow::Render, error)) << error;
    ASSERT_TRUE(microphone_.Init(&kProgramAudioSession, NameOf("pulse", EDataFlow::Capture), EDataFlow::Capture,
                                 error))
        << error;
    uint32_t latency;
    ASSERT_TRUE(speaker_.Play_Prepare(3000, speakerFormat_, latency, error)) << error;
    ASSERT_TRUE(microphone_.Record_Prepare(20, 3000, microphoneFormat_, error)) << error;
    // The null sink works in blocks of up to two seconds until its streams
    // ask for less, and takes a few seconds to get there: the runs begin once
    // 25 periods in a row were read less than 45 ms after their capture.
    ASSERT_TRUE(microphone_.Record_Start());
    for (int i = 0; i < 5; ++i) Write(Frame(0));
    ASSERT_TRUE(speaker_.Play_Start());
    int period = 0;
    for (int steady = 0; steady < 25; ++period) {
      ASSERT_LT(period, 1500) << "the monitor never settled";
      Run(1, [](int) { return 0.0; });
      steady = Now100ns() - stamps_.back() < 450'000 ? steady + 1 : 0;
    }
    std::printf("the monitor settled after %d periods\n", period);
    heard_.clear();
    stamps_.clear();
  }
  void TearDown() override { CAudioSessions::ResetForTest(); }

  // 20 ms of a 1 kHz tone (or silence) in the speaker's format, continuing
  // the tone's phase.
  std::vector<uint8_t> Frame(double amplitude) {
    std::vector<uint8_t> frame(size_t{kPeriod} * speakerFormat_.BlockAlign());
    for (uint32_t i = 0; i < kPeriod; ++i, ++phase_) {
      const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * phase_ / kRate));
      for (uint32_t c = 0; c < speakerFormat_.channels; ++c)
        WriteSample(speakerFormat_, frame.data() + size_t{i} * speakerFormat_.BlockAlign(), c, value);
    }
    return frame;
  }

  void Write(const std::vector<uint8_t>& frame, bool* underrun = nullptr) {
    uint32_t taken;
    bool ran = false;
    speaker_.WritePlay(frame.data(), static_cast<uint32_t>(frame.size()), taken, ran);
    written_ += taken / speakerFormat_.BlockAlign();
    if (underrun) *underrun = ran;
  }

  // Captures `periods` periods, writing one speaker frame per period
  // captured; keeps the heard signal (channel 0) and each period's time.
  void Run(int periods, const std::function<double(int)>& amplitude) {
    for (int done = 0; done < periods;) {
      ASSERT_TRUE(microphone_.WaitForRecord(2000)) << "the microphone stopped";
      const uint8_t* data;
      uint32_t bytes;
      int64_t time;
      while (done < periods && microphone_.ReadRecord(data, bytes, time)) {
        for (uint32_t i = 0; i < bytes / microphoneFormat_.BlockAlign(); ++i)
          heard_.push_back(ReadSample(microphoneFormat_, data + size_t{i} * microphoneFormat_.BlockAlign(), 0));
        stamps_.push_back(time);
        Write(Frame(amplitude(done)));
        ++done;
      }
    }
  }

  // The first heard sample louder than `level` at or after `from`.
  size_t Onset(size_t from, float level = 0.1f) {
    for (size_t i = from; i < heard_.size(); ++i)
      if (std::fabs(heard_[i]) > level) return i;
    return heard_.size();
  }
  int64_t TimeOf(size_t sample) const {
    return stamps_[sample / kPeriod] + static_cast<int64_t>(sample % kPeriod) * 10'000'000 / kRate;
  }

  Testing::CPulseAudioTestServer pulse_;
  CQuietDevice speaker_, microphone_;
  SPcmFormat speakerFormat_, microphoneFormat_;
  uint64_t phase_ = 0;
  uint64_t written_ = 0;  // speaker frames
  std::vector<float> heard_;
  std::vector<int64_t> stamps_;
};

TEST_F(PulseTest, TheSoundServerIsListedAndOpensInItsOwnFormat) {
  EXPECT_EQ(NameOf("pulse", EDataFlow::Render), "PulseAudio Sound Server");
  EXPECT_EQ(speakerFormat_, (SPcmFormat{ESampleType::Float32, 2, kRate}));
  EXPECT_EQ(microphoneFormat_, (SPcmFormat{ESampleType::Float32, 2, kRate}));
  std::unique_ptr<IPcmStream> stream;
  std::string error;
  EXPECT_LT(AlsaSoundSystem().Open("no-such-device", EDataFlow::Render, nullptr, stream, error), 0);
  EXPECT_NE(error.find("no-such-device"), std::string::npos) << error;
}

TEST_F(PulseTest, ToneIsHeardAtItsLevelAndPositionsMatchWhatWasHeard) {
  // 2 s of tone at half scale, then silence. The speaker is asked where it
  // was when the tone's first sample was heard as soon as it is heard.
  const uint64_t toneStart = written_;
  const int64_t toneWritten = Now100ns();
  const auto amplitude = [](int period) { return period < 100 ? 0.5 : 0.0; };
  size_t onset = 0;
  double positionErrorMs = 1e9;
  int period = 0;
  for (; period < 150 && onset == heard_.size(); ++period) {
    Run(1, [&](int) { return amplitude(period); });
    onset = Onset(0);
    if (onset < heard_.size())
      positionErrorMs = (static_cast<double>(speaker_.GetPlayPosition(TimeOf(onset))) - static_cast<double>(toneStart)) *
                        1000.0 / kRate;
  }
  ASSERT_LT(onset, heard_.size()) << "the tone was not heard";
  Run(150 - period, [&](int done) { return amplitude(period + done); });

  // The typical period of the second that follows: a period lost while a
  // loaded machine held up a stream does not lower the tone's level.
  std::vector<double> levels;
  for (size_t at = onset + kRate / 2; at + kPeriod <= onset + kRate / 2 + kRate; at += kPeriod)
    levels.push_back(Rms(heard_, at, kPeriod));
  std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
  const double level = levels[levels.size() / 2];
  EXPECT_NEAR(20 * std::log10(level), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
  // The monitor hears what the sink renders a sink latency (about 10 ms)
  // before the speaker's position, which counts until it would be heard,
  // gets there: within one period of that.
  EXPECT_LT(std::fabs(positionErrorMs), 20.0 + 10.0);
  // From handing the tone to the speaker to hearing it on the monitor.
  const double delayMs = (TimeOf(onset) - toneWritten) / 1e4;
  std::printf("tone heard: level %.2f dBFS, %.1f ms after it was written; the speaker's position then was %.2f ms "
              "from the tone's start\n",
              20 * std::log10(level), delayMs, positionErrorMs);
  RecordProperty("delay_ms", std::to_string(delayMs));
  RecordProperty("position_error_ms", std::to_string(positionErrorMs));
}

TEST_F(PulseTest, PredictedPositionsMatchTheLaterReadings) {
  std::vector<double> errorsMs;
  uint64_t predicted = 0;
  int64_t predictedFor = 0;
  for (int period = 0; period < 100; ++period) {
    Run(1, [](int) { return 0.2; });
    const int64_t now = Now100ns();
    const uint64_t position = speaker_.GetPlayPosition(now);
    if (predictedFor != 0 && period > 10) {
      // What was predicted for the time of this reading, against the reading.
      const double errorMs = (static_cast<double>(predicted) - static_cast<double>(speaker_.GetPlayPosition(predictedFor))) *
                             1000.0 / kRate;
      errorsMs.push_back(std::fabs(errorMs));
    }
    predictedFor = now + 200000;  // 20 ms ahead
    predicted = speaker_.GetPlayPosition(predictedFor);
    ASSERT_GT(position, 0u);
  }
  // A late period on a loaded machine lets the speaker run dry once in a
  // while, which no prediction foresees: the typical error counts.
  std::sort(errorsMs.begin(), errorsMs.end());
  const double median = errorsMs[errorsMs.size() / 2];
  std::printf("position prediction 20 ms ahead: median error %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n",
              median, errorsMs[errorsMs.size() * 9 / 10], errorsMs.back());
  EXPECT_LT(median, 5.0);
}

TEST_F(PulseTest, SessionVolumeAndMuteChangeWhatTheMonitorHears) {
  Run(40, [](int) { return 0.5; });
  const size_t full = heard_.size();
  ASSERT_TRUE(speaker_.SetVolume(0.5f));
  Run(40, [](int) { return 0.5; });
  const size_t half = heard_.size();
  ASSERT_TRUE(speaker_.SetMute(true));
  Run(40, [](int) { return 0.5; });

  // The peaks of the last 200 ms of each step (what was queued before a
  // change has played by then; a late period on a loaded machine leaves a
  // gap but no peak changes).
  const size_t window = kRate / 5;
  const auto peak = [&](size_t end) {
    float most = 0;
    for (size_t i = end - window; i < end; ++i) most = std::max(most, std::fabs(heard_[i]));
    return most;
  };
  EXPECT_NEAR(peak(full), 0.5f, 0.01f);
  EXPECT_NEAR(peak(half), 0.25f, 0.01f);
  EXPECT_LT(peak(heard_.size()), 1e-4f);
}

TEST_F(PulseTest, SpeakerThatRanDryReportsTheUnderrunAndPlaysAgain) {
  // Capture without feeding the speaker until it has played everything.
  for (int done = 0; speaker_.GetPendingPlayBytes() != 0;) {
    ASSERT_LT(done, 500) << "the speaker never ran dry";
    ASSERT_TRUE(microphone_.WaitForRecord(2000));
    const uint8_t* data;
    uint32_t bytes;
    int64_t time;
    while (microphone_.ReadRecord(data, bytes, time)) ++done;
  }
  bool underrun = false;
  Write(Frame(0.3), &underrun);
  EXPECT_TRUE(underrun);
  Write(Frame(0.3), &underrun);
  EXPECT_FALSE(underrun);
  Run(20, [](int) { return 0.3; });
  EXPECT_LT(Onset(0), heard_.size());
  EXPECT_GT(speaker_.GetPlayPosition(Now100ns()), written_ - 20 * kPeriod);
}

// The buffer-queue devices on the same daemon: 8 kHz mono in and out.
struct SWaveRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  CWaveInDevice* requeueOn = nullptr;
  std::vector<int16_t> heard;
  static void Callback(void* instance, EWaveMessage message, SWaveHeader* header) {
    if (message != EWaveMessage::Done) return;
    auto* self = static_cast<SWaveRecorder*>(instance);
    std::lock_guard lock(self->mutex);
    if (self->requeueOn) {
      const auto* samples = reinterpret_cast<const int16_t*>(header->data);
      self->heard.insert(self->heard.end(), samples, samples + header->bytesRecorded / 2);
      self->requeueOn->AddBuffer(header);
    }
    ++self->done;
    self->changed.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done >= count; });
  }
};

TEST_F(PulseTest, BufferQueueDevicesPlayAndCaptureThroughTheServer) {
  const SPcmFormat format{ESampleType::Int16, 1, 8000};
  int playback = -1, capture = -1;
  for (int i = 0; i < static_cast<int>(WaveDeviceCount(EDataFlow::Render)); ++i) {
    std::string name;
    if (WaveDeviceName(EDataFlow::Render, i, name) == kWaveOk && name == "PulseAudio Sound Server") playback = i;
  }
  for (int i = 0; i < static_cast<int>(WaveDeviceCount(EDataFlow::Capture)); ++i) {
    std::string name;
    if (WaveDeviceName(EDataFlow::Capture, i, name) == kWaveOk && name == "PulseAudio Sound Server") capture = i;
  }
  ASSERT_GE(playback, 0);
  ASSERT_GE(capture, 0);

  SWaveRecorder played, recorded;
  CWaveInDevice in;
  recorded.requeueOn = &in;
  ASSERT_EQ(in.Open(capture, format, &SWaveRecorder::Callback, &recorded), kWaveOk);
  std::vector<std::vector<int16_t>> inBuffers(4, std::vector<int16_t>(160));
  std::vector<SWaveHeader> inHeaders(4);
  for (size_t i = 0; i < 4; ++i) {
    inHeaders[i].data = reinterpret_cast<uint8_t*>(inBuffers[i].data());
    inHeaders[i].bufferLength = 320;
    ASSERT_EQ(in.Prepare(&inHeaders[i]), kWaveOk);
    ASSERT_EQ(in.AddBuffer(&inHeaders[i]), kWaveOk);
  }
  ASSERT_EQ(in.Start(), kWaveOk);

  CWaveOutDevice out;
  ASSERT_EQ(out.Open(playback, format, &SWaveRecorder::Callback, &played), kWaveOk);
  // One second of a 1 kHz tone at half scale in 50 buffers of 20 ms.
  std::vector<std::vector<int16_t>> outBuffers(50, std::vector<int16_t>(160));
  std::vector<SWaveHeader> outHeaders(50);
  for (size_t b = 0; b < 50; ++b) {
    for (size_t i = 0; i < 160; ++i)
      outBuffers[b][i] = static_cast<int16_t>(16384 * std::sin(2 * std::numbers::pi * 1000.0 * (b * 160 + i) / 8000));
    outHeaders[b].data = reinterpret_cast<uint8_t*>(outBuffers[b].data());
    outHeaders[b].bufferLength = 320;
    ASSERT_EQ(out.Prepare(&outHeaders[b]), kWaveOk);
    ASSERT_EQ(out.Write(&outHeaders[b]), kWaveOk);
  }
  ASSERT_TRUE(played.WaitFor(50));
  uint32_t position = 0;
  ASSERT_EQ(out.GetPosition(position), kWaveOk);
  EXPECT_EQ(position, 50u * 320);
  int recordedSoFar;
  {
    std::lock_guard lock(recorded.mutex);
    recordedSoFar = recorded.done;
  }
  ASSERT_TRUE(recorded.WaitFor(recordedSoFar + 10));  // what was still on its way
  {
    std::lock_guard lock(recorded.mutex);
    recorded.requeueOn = nullptr;
  }
  ASSERT_EQ(in.Reset(), kWaveOk);
  EXPECT_EQ(in.Close(), kWaveOk);
  EXPECT_EQ(out.Close(), kWaveOk);

  std::vector<float> heard;
  {
    std::lock_guard lock(recorded.mutex);
    for (int16_t sample : recorded.heard) heard.push_back(sample / 32768.0f);
  }
  size_t onset = 0;
  while (onset < heard.size() && std::fabs(heard[onset]) < 0.1f) ++onset;
  ASSERT_LT(onset + 4000, heard.size()) << "the tone was not heard";
  EXPECT_NEAR(20 * std::log10(Rms(heard, onset + 1000, 2000)), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
}

}  // namespace
}  // namespace Zorv::Audio
