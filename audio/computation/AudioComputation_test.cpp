/*
 * Drives the processing of microphone frames end to end through two fake pipelines and checks what
 * comes out. The scripted one gives a test direct control of the speaker history, the play
 * position and the restart flag, and notes the calls it receives. The other runs over a simulated
 * room whose speaker and microphone clocks can differ, which gives the drift control something to
 * learn. The usual course is Init, then one 20 ms frame at a time, then a look at the processed
 * frame, the noted calls, the read position or the trace. The pipeline is declared before the
 * computation everywhere, since the computation's destructor still reaches the pipeline's settings
 * store.
 */
#include "audio/computation/AudioComputation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "audio/computation/EchoPathTestSupport.h"
#include "audio/computation/SettingsStore.h"
#include "audio/sounds/WaveFile.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/TestSupport.h"
#include "voice/TestSignals.h"

namespace Zorv::Audio {
namespace {

constexpr int kRate = 8000;
constexpr int kN = 160;
// One frame is 20 ms: 8000 Hz * 0.02 s = 160 samples, at two bytes each 320 bytes. Play and read
// positions count bytes, the history counts samples.
constexpr int kBytes = 320;
const std::string kKey = "Speakers-Mic[8000]";

// A pipeline whose speaker history is a vector written by the test and
// whose play position the test sets.
class CScriptedPipeline : public IAudioComputationOwner {
 public:
  std::vector<int16_t> history;
  uint32_t playPosition = 0;
  bool restartPending = false;
  bool boostSupported = false;
  std::vector<std::vector<int16_t>> sent;
  std::vector<uint16_t> holdSequences;
  std::vector<uint16_t> volumes;
  std::vector<bool> boosts;
  int conferenceMixes = 0;
  CSettingsStore store;

  // Ignores the capture time, so the tests on this pipeline can pass 0 and place the speaker
  // through `playPosition` alone.
  uint32_t GetLastSpeakerPlayOutPosition(uint64_t) override { return playPosition; }
  // The comma expression stores 1.0 and then returns true: both clocks count as measured and in
  // step from the first frame on, so no drift disturbs the positions a test expects.
  bool GetMicRateRatio(double& ratio) override { return ratio = 1.0, true; }
  bool GetSpeakerRateRatio(double& ratio) override { return ratio = 1.0, true; }
  const uint8_t* GetLastSpeakerFrameMix(uint32_t position, bool& ahead, bool& restarted) override {
    return Frame(position, ahead, restarted);
  }
  const uint8_t* GetLastSpeakerFrame(uint32_t position, bool& ahead, bool& restarted) override {
    return Frame(position, ahead, restarted);
  }
  void MixPlayedFrames(uint32_t, int16_t*) override { ++conferenceMixes; }
  // Leaves the frame as it is, so `sent` shows exactly what the computation produced.
  void MixMicrophone(int16_t*, const int16_t*) override {}
  void SendEncodedFrame(int16_t* frame, int bytes) override { sent.emplace_back(frame, frame + bytes / 2); }
  void WriteHoldFrame(const int16_t*, int, uint16_t sequence) override { holdSequences.push_back(sequence); }
  bool IsMicBoostSupported() override { return boostSupported; }
  void SetMicBoost(bool on) override { boosts.push_back(on); }
  void SetMicVolume(uint16_t volume) override { volumes.push_back(volume); }
  CSettingsStore& SettingsStore() override { return store; }

 private:
  // Serves both history queries from the same vector, so the mixed signal and the call's own
  // signal are identical here. `position` is in bytes and is halved to index samples.
  const uint8_t* Frame(uint32_t position, bool& ahead, bool& restarted) {
    restarted = restartPending;
    // A restart is reported once, to whichever query comes first, and then forgotten, as the
    // interface's "since the last query" asks.
    restartPending = false;
    const size_t at = position / 2;
    ahead = at >= history.size();
    // A frame that starts inside the history but runs past its end gives null without `ahead`.
    // With 4000 samples, byte 7680 (sample 3840) is the last position that fits; 7700 gives null
    // with `ahead` false, 8000 gives null with `ahead` true.
    if (at + kN > history.size()) return nullptr;
    return reinterpret_cast<const uint8_t*>(&history[at]);
  }
};

// `amplitude` is a fraction of full scale and must stay below 1, since 32768 does not fit a 16-bit
// sample; 0.5 peaks at about 16384. Every call starts at phase zero, and a frame holds 8.8 periods
// of 440 Hz, so consecutive frames do not join smoothly.
std::vector<int16_t> Sine(double amplitude, size_t count = kN) {
  std::vector<int16_t> x(count);
  for (size_t i = 0; i < count; ++i)
    x[i] = static_cast<int16_t>(std::lrint(32768 * amplitude * std::sin(2 * std::numbers::pi * 440 * i / kRate)));
  return x;
}

class AudioComputationTest : public ::testing::Test {
 protected:
  // Takes the frame by value because it is processed in place: the caller's samples stay as they
  // were and `last_` keeps the result. The frame must hold kN samples, as the byte count passed on
  // is fixed.
  void Process(std::vector<int16_t> frame, bool notMicrophone = false) {
    computation_.ProcessFrame(frame.data(), kBytes, 0, notMicrophone);
    last_ = frame;
  }
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  CScriptedPipeline pipeline_;
  CAudioComputation computation_{&pipeline_};
  std::vector<int16_t> last_;
};

TEST_F(AudioComputationTest, SendsEveryProcessedFrameAndLimitsItsPeaks) {
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  for (int i = 0; i < 5; ++i) Process(Sine(0.3));
  // The sine before peaks near 9830, far below the limiter's knee of 27700. This frame sits at
  // full scale, so only the limiter can bring it to 28400 or less.
  Process(std::vector<int16_t>(kN, 32767));
  ASSERT_EQ(pipeline_.sent.size(), 6u);
  EXPECT_EQ(pipeline_.conferenceMixes, 6);
  for (int16_t sample : pipeline_.sent.back()) EXPECT_LE(sample, CAudioComputation::kLimiterCeiling);
}

TEST_F(AudioComputationTest, FirstFramesAnchorTheReadPositionAtThePlayPosition) {
  pipeline_.history.assign(100000, 0);
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  // Anchoring puts the read position at 640, and the frame read from there moves it on to 960
  // bytes. That is still less than ten frames (3200 bytes), which is why the next play position is
  // taken over as well.
  pipeline_.playPosition = 640;
  Process(Sine(0.1));
  // Anchored, then moved on by the history it consumed.
  EXPECT_EQ(computation_.ReadPosition(), 640u + kBytes);
  pipeline_.playPosition = 8000;  // still below ten frames: anchored again
  Process(Sine(0.1));
  EXPECT_EQ(computation_.ReadPosition(), 8000u + kBytes);
  pipeline_.playPosition = 20000;  // anchored for good
  Process(Sine(0.1));
  // The read position was 8320, past the ten frames, so the jump of the play position to 20000 is
  // ignored and only one more frame of history is consumed: 8640.
  EXPECT_EQ(computation_.ReadPosition(), 8000u + 2 * kBytes);
}

TEST_F(AudioComputationTest, ReadPositionStandsWhileTheSpeakerIsDryAndReanchorsAfterAnUnderrun) {
  pipeline_.history.assign(4000, 0);  // 8000 bytes
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  // Byte 7680 is where the last whole frame of the history starts. The first frame uses it up and
  // brings the read position to the end at 8000; the later ones find nothing to read.
  pipeline_.playPosition = 7680;
  for (int i = 0; i < 4; ++i) Process(Sine(0.1));
  const uint32_t dry = computation_.ReadPosition();
  EXPECT_GE(dry, 8000u);
  Process(Sine(0.1));
  EXPECT_EQ(computation_.ReadPosition(), dry);
  pipeline_.history.resize(40000, 0);
  pipeline_.playPosition = 12000;
  // The flag has to come with new history and a new play position: the restart makes the
  // computation drop its old read position and anchor at 12000, although it is long past the first
  // ten frames.
  pipeline_.restartPending = true;
  Process(Sine(0.1));
  EXPECT_TRUE(trace_.Contains("Underrun end discovered (cleared filter)"));
  EXPECT_EQ(computation_.ReadPosition(), 12000u + kBytes);
}

// Levels are measured by the echo canceller's path or by the level controller, and the two report
// peak and power in opposite order. With neither running, or with a replaced frame, the levels
// stay at their floor.
TEST_F(AudioComputationTest, LevelsFollowTheEchoPathOrTheLevelController) {
  struct Case {
    const char* name;
    bool echo;
    bool agc;
    bool notMicrophone;
    bool measured;
    bool peakFirst;  // L1 is the peak and L2 the power, or the other way round
  } cases[] = {
      {"echo cancelling", true, false, false, true, true},
      {"level controller", false, true, false, true, false},
      {"neither", false, false, false, false, false},
      {"replaced frame", true, false, true, false, false},
  };
  for (const Case& c : cases) {
    CScriptedPipeline pipeline;
    CAudioComputation computation(&pipeline);
    computation.SetEchoCancelerOn(c.echo);
    ASSERT_TRUE(computation.Init(kRate, kBytes, "Mic", kKey, c.agc));
    auto frame = Sine(0.5);
    computation.ProcessFrame(frame.data(), kBytes, 0, c.notMicrophone);
    float l1, l2, l3, l4;
    computation.GetPeakLevels(l1, l2, l3, l4);
    if (!c.measured) {
      EXPECT_EQ(l1, CAudioComputation::kNoLevel) << c.name;
      EXPECT_EQ(l2, CAudioComputation::kNoLevel) << c.name;
      continue;
    }
    const float peak = c.peakFirst ? l1 : l2, power = c.peakFirst ? l2 : l1;
    // A sine of amplitude 0.5 has its peak at 20*log10(0.5) = -6.0 dB and a mean square of 0.5 *
    // 0.5 / 2 = 0.125, or -9.0 dB. The 3 dB between them is well beyond the tolerance, so swapped
    // levels would fail.
    EXPECT_NEAR(peak, 20 * std::log10(0.5), 0.1) << c.name;
    EXPECT_NEAR(power, 10 * std::log10(0.125), 0.1) << c.name;
    // Reading the maxima resets them, so a second call with no frame in between finds all four at
    // the floor.
    computation.GetPeakLevels(l1, l2, l3, l4);
    for (float level : {l1, l2, l3, l4}) EXPECT_EQ(level, CAudioComputation::kNoLevel) << c.name;
  }
}

TEST_F(AudioComputationTest, AReplacedFrameNeverReachesTheEchoPath) {
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  pipeline_.history.assign(100000, 0);
  pipeline_.playPosition = 640;
  Process(Sine(0.2), true);
  Process(Sine(0.2), true);
  // The frame count belongs to the drift control. It stands still for replaced frames, although
  // history and play position are available, and starts with the first real microphone frame.
  EXPECT_EQ(computation_.FrameCount(), 0u);
  Process(Sine(0.2));
  EXPECT_EQ(computation_.FrameCount(), 1u);
}

TEST_F(AudioComputationTest, WhileHeldSilenceGoesToTheJitterBufferAndNothingIsSent) {
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  Process(Sine(0.2));
  computation_.Hold();
  for (int i = 0; i < 3; ++i) Process(Sine(0.2));
  EXPECT_EQ(pipeline_.sent.size(), 1u);
  EXPECT_EQ(pipeline_.holdSequences, (std::vector<uint16_t>{0, 1, 2}));
  // The held frame is silenced in place, so the caller's buffer holds no microphone sound either.
  EXPECT_EQ(last_, std::vector<int16_t>(kN, 0));
  computation_.Resume();
  Process(Sine(0.2));
  EXPECT_EQ(pipeline_.sent.size(), 2u);
  computation_.Hold();
  Process(Sine(0.2));
  // The sequence starts again at 0 with each hold instead of going on from 3.
  EXPECT_EQ(pipeline_.holdSequences.back(), 0);
}

// A hot card aims 2 dB lower: a steady -5 dB frame overloads it only.
TEST_F(AudioComputationTest, HotCardsGetALowerLevelTarget) {
  struct Case {
    // The cases show how the name is matched: regardless of case and with other text after it, but
    // not when its last characters are missing.
    const char* microphone;
    bool lowered;
  } cases[] = {{"Santa Cruz(TM) Audio", true}, {"SANTA CRUZ(tm)", true}, {"santa cruz(t", false}, {"USB Mic", false}};
  for (const Case& c : cases) {
    CScriptedPipeline pipeline;
    CAudioComputation computation(&pipeline);
    computation.SetEchoCancelerOn(false);
    ASSERT_TRUE(computation.Init(kRate, kBytes, c.microphone, kKey, true));
    std::vector<int16_t> square(kN);
    // A square wave has equal peak and power, here 18000 / 32768 = 0.55 or -5.2 dB, so the outcome
    // does not depend on which of the two is compared with the target.
    for (int i = 0; i < kN; ++i) square[static_cast<size_t>(i)] = (i / 10) % 2 ? 18000 : -18000;  // about -5.2 dB
    auto frame = square;
    computation.ProcessFrame(frame.data(), kBytes, 0, false);
    ASSERT_GE(pipeline.volumes.size(), 1u) << "the start applies the controller's first level";
    // The first volume comes from the start, so only a second one shows that the controller
    // reacted to the frame.
    EXPECT_EQ(pipeline.volumes.size() > 1, c.lowered) << c.microphone;
    EXPECT_TRUE(trace_.Contains("Mixer agc started"));
  }
}

// Freeze and noise cancelling have to be set after Init to have an effect on a call; echo
// cancelling may be chosen before it.
TEST_F(AudioComputationTest, InitResetsFreezeAndNoiseSwitchesButKeepsEchoCancelling) {
  computation_.SetFreezeFilterOn(true);
  computation_.SetNoiseCancellingOn(false);
  computation_.SetEchoCancelerOn(false);
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  EXPECT_FALSE(computation_.IsFreezeFilterOn());
  EXPECT_TRUE(computation_.IsNoiseCancellingOn());
  EXPECT_FALSE(computation_.IsEchoCancelerOn());
}

TEST_F(AudioComputationTest, DiagnosticRecordingStartsAnewInTheNextCallsRate) {
  Platform::CTestTempFolder folder;
  const std::string file = folder.Path() + "/VE_ECperform.wav";
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  computation_.SetEcPerformRecording(true, file);
  for (int i = 0; i < 3; ++i) Process(Sine(0.2));
  // The recording is still switched on when the first call stops, so the next Init has to open the
  // file again with the new rate.
  computation_.Stop();
  ASSERT_TRUE(computation_.Init(16000, 640, "Mic", "Speakers-Mic[16000]", false));
  std::vector<int16_t> frame(320, 1000);
  computation_.ProcessFrame(frame.data(), 640, 0, false);
  computation_.SetEcPerformRecording(false, file);
  SWaveFormat format;
  std::vector<uint8_t> samples;
  ASSERT_TRUE(ReadWaveFile(file, format, samples));
  EXPECT_EQ(format.samplesPerSec, 16000u);
  EXPECT_EQ(format.channels, 2);
  // 320 samples * 2 channels * 2 bytes = 1280. Had the first call's three frames been kept,
  // another 1920 bytes would be there.
  EXPECT_EQ(samples.size(), 1280u) << "one stereo frame of the second call";
}

TEST_F(AudioComputationTest, RecordingsNeedARunningComputation) {
  Platform::CTestTempFolder folder;
  EXPECT_FALSE(computation_.StartSpeakerRecording(folder.Path() + "/speaker.wav"));
  ASSERT_TRUE(computation_.Init(kRate, kBytes, "Mic", kKey, false));
  ASSERT_TRUE(computation_.StartSpeakerRecording(folder.Path() + "/speaker.wav"));
  ASSERT_TRUE(computation_.StartCallRecording(folder.Path() + "/call.wav"));
  Process(Sine(0.2));
  computation_.StopSpeakerRecording();
  computation_.StopCallRecording();
  SWaveFormat format;
  std::vector<uint8_t> samples;
  ASSERT_TRUE(ReadWaveFile(folder.Path() + "/call.wav", format, samples));
  EXPECT_EQ(samples.size(), static_cast<size_t>(kBytes));
  ASSERT_TRUE(ReadWaveFile(folder.Path() + "/speaker.wav", format, samples));
  EXPECT_EQ(samples.size(), static_cast<size_t>(kBytes));
}

}  // namespace
}  // namespace Zorv::Audio

namespace Zorv::Audio {
namespace {

// The pipeline over the fake room: the history is what the speaker was
// given, the play position comes from the speaker's stream, the rates from
// the devices' clocks.
class CRoomPipeline : public IAudioComputationOwner {
 public:
  // Keeps a reference to the room, which must therefore outlive the pipeline.
  CRoomPipeline(Testing::CEchoRoom& room, int rate) : room_(room), rate_(rate) {}
  std::vector<int16_t> sent;
  CSettingsStore store;
  // Frames captured so far, set by the test before each ProcessFrame; the clock ratios are worked
  // out from it.
  int frames = 0;

  uint32_t GetLastSpeakerPlayOutPosition(uint64_t captureTime) override {
    uint64_t played = 0;
    int64_t time = 0;
    room_.Render().Position(played, time);
    // Goes back from the time of the speaker's position report to the capture time, both in 100-ns
    // units: 200000 units (20 ms) at 8000 Hz are 160 samples, so 320 bytes earlier. The difference
    // is signed because the capture may also be later than the report, which moves the position
    // forward.
    const double back = static_cast<double>(time - static_cast<int64_t>(captureTime)) * rate_ / 1e7;
    return static_cast<uint32_t>(2 * (static_cast<int64_t>(played) - std::llround(back)));
  }
  bool GetMicRateRatio(double& ratio) override { return Ratio("mic", ratio); }
  bool GetSpeakerRateRatio(double& ratio) override { return Ratio("spk", ratio); }
  const uint8_t* GetLastSpeakerFrameMix(uint32_t position, bool& ahead, bool& restarted) override {
    return Frame(position, ahead, restarted);
  }
  const uint8_t* GetLastSpeakerFrame(uint32_t position, bool& ahead, bool& restarted) override {
    return Frame(position, ahead, restarted);
  }
  void MixPlayedFrames(uint32_t, int16_t*) override {}
  void MixMicrophone(int16_t*, const int16_t*) override {}
  // Joins the frames into one stream, so that sample i lines up with sample i of the recorded
  // microphone.
  void SendEncodedFrame(int16_t* frame, int bytes) override { sent.insert(sent.end(), frame, frame + bytes / 2); }
  void WriteHoldFrame(const int16_t*, int, uint16_t) override {}
  bool IsMicBoostSupported() override { return false; }
  void SetMicBoost(bool) override {}
  void SetMicVolume(uint16_t) override {}
  CSettingsStore& SettingsStore() override { return store; }

 private:
  bool Ratio(const char* device, double& ratio) {
    // Unmeasured for the first second: over 8000 samples a single sample is already 125 ppm, too
    // coarse for the 200 ppm to be found. After 150 s one sample is less than 1 ppm.
    if (frames < 50) return false;
    ratio = static_cast<double>(room_.Sound().DeviceFrames(device)) / (frames * 0.02 * rate_);
    return true;
  }
  const uint8_t* Frame(uint32_t position, bool& ahead, bool& restarted) {
    restarted = false;
    const auto& written = room_.Written();
    const size_t at = position / 2;
    ahead = at >= written.size();
    if (at + static_cast<size_t>(rate_ / 50) > written.size()) return nullptr;
    return reinterpret_cast<const uint8_t*>(&written[at]);
  }
  Testing::CEchoRoom& room_;
  int rate_;
};

// Speaker and microphone clocks 200 ppm apart: the drift control moves the
// read position while it learns, then resamples at the devices' ratio and
// keeps the echo cancelled; the factor is stored for the device pair and the
// next call with the same pair starts with it. Clocks in step: no
// resampling, the echo cancelled all the same.
TEST(AudioComputationOnFakeDevices, LearnsTheClockDriftAndTheNextCallStartsWithIt) {
  for (const double skew : {0.0, 100.0, -100.0}) {
    SCOPED_TRACE(testing::Message() << "speaker " << skew << " ppm, microphone " << -skew << " ppm");
    Testing::CEchoRoom room(kRate, skew, -skew);
    room.SetEcho(2, Testing::RoomResponse(kRate, 40, 3));
    ASSERT_TRUE(room.Start());
    CRoomPipeline pipeline(room, kRate);
    CAudioComputation computation(&pipeline);
    ASSERT_TRUE(computation.Init(kRate, kBytes, "Mic", kKey, false));
    const auto& speech = TestSignals::Speech(kRate, 32);
    ASSERT_FALSE(speech.empty());
    std::vector<int16_t> played, captured, mic;
    const int frames = (skew == 0 ? 20 : 150) * 50;
    for (int i = 0; i < frames; ++i) {
      SCapturePacket packet;
      // The speech repeats after 30 s (1500 frames), which stays inside the 32 s requested, so a
      // whole frame can always be read at `at`.
      const size_t at = static_cast<size_t>(i % (30 * 50)) * kN;
      ASSERT_TRUE(room.Step(&speech[at], played, captured, &packet));
      // Copied before ProcessFrame overwrites `captured`, as the unprocessed echo is needed for
      // the comparison at the end.
      mic.insert(mic.end(), captured.begin(), captured.end());
      pipeline.frames = i + 1;
      // Stamped, as the microphones do, with the time its last sample came.
      const auto captureTime = static_cast<uint64_t>(packet.time100ns + 20 * 10000);
      computation.ProcessFrame(captured.data(), kBytes, captureTime, false);
    }
    // Speaker rate over microphone rate: for 100 and -100 ppm 1.0001 / 0.9999 = 1.0002. The
    // tolerance of 3e-5 is about a seventh of that offset.
    const double ratio = (1 + skew * 1e-6) / (1 - skew * 1e-6);
    const bool resampling = computation.State() == CResamplingControl::kRunningResampling ||
                            computation.State() == CResamplingControl::kProbingResampling;
    EXPECT_EQ(resampling, skew != 0) << CResamplingControl::GetStateName(computation.State());
    EXPECT_NEAR(computation.CurrentFactor(), ratio, 3e-5);
    // The echo stays cancelled to the end. With the clocks apart, the
    // canceller keeps hardly any of it until the resampling has taken over
    // (after about 110 s), and from then on it swings between 11 and 18 dB
    // from one ten seconds to the next.
    double in = 0, out = 0;
    for (size_t i = mic.size() - 10 * kRate; i < mic.size(); ++i)
      in += double(mic[i]) * mic[i], out += double(pipeline.sent[i]) * pipeline.sent[i];
    EXPECT_GT(10 * std::log10(in / out), skew == 0 ? 15 : 10) << "ERLE over the last 10 s";

    // Stop puts the learnt factor into the store; the text written from it then carries the factor
    // over to the next pipeline's store.
    computation.Stop();
    const std::string text = pipeline.store.Write(CSettingsStore::kVersionHigh, CSettingsStore::kVersionLow);
    CRoomPipeline next(room, kRate);
    ASSERT_TRUE(next.store.Read(text));
    double stored = 0;
    int storedFrames = 0;
    ASSERT_TRUE(next.store.FindCorrection(kKey, stored, storedFrames));
    EXPECT_NEAR(stored, ratio, 3e-5);
    CAudioComputation second(&next);
    ASSERT_TRUE(second.Init(kRate, kBytes, "Mic", kKey, false));
    // No frame has been processed yet, so factor and frame count must be exactly the stored ones.
    EXPECT_EQ(second.CurrentFactor(), stored);
    EXPECT_EQ(second.FrameCount(), static_cast<uint32_t>(storedFrames));
    EXPECT_NE(second.State(), CResamplingControl::kStartNoHistory);
  }
}

}  // namespace
}  // namespace Zorv::Audio

namespace Zorv::Audio {
namespace {

// The user's controls come from another thread while frames are processed.
TEST(AudioComputationThreads, ControlsAndRecordingsMeetFramesSafely) {
  Platform::CTestTempFolder folder;
  CScriptedPipeline pipeline;
  pipeline.history.assign(200000, 0);
  for (size_t i = 0; i < pipeline.history.size(); ++i)
    pipeline.history[i] = static_cast<int16_t>(3000 * std::sin(0.05 * static_cast<double>(i)));
  // The read position starts here and moves about 320 bytes a frame, so 100 frames end near byte
  // 40000 of 400000 and the history never runs dry.
  pipeline.playPosition = 8000;
  CAudioComputation computation(&pipeline);
  ASSERT_TRUE(computation.Init(kRate, kBytes, "Mic", kKey, true));
  std::atomic<bool> done{false};
  std::thread control([&] {
    std::vector<float> taps(512);
    // Recordings alternate every round and hold comes every third, so six rounds bring each
    // recording state together with both held and running frames.
    for (int round = 0; !done; ++round) {
      const bool on = round % 2 == 0;
      computation.SetEcPerformRecording(on, folder.Path() + "/perform.wav");
      computation.SetMicVadRecording(on, folder.Path() + "/micvad.wav");
      if (on) computation.StartCallRecording(folder.Path() + "/call.wav");
      else computation.StopCallRecording();
      computation.SetFreezeFilterOn(on);
      computation.SetNoiseCancellingOn(!on);
      float l1, l2, l3, l4;
      computation.GetPeakLevels(l1, l2, l3, l4);
      int count = 0;
      computation.RetrieveFilter(taps.data(), 512, count);
      EXPECT_EQ(count, 512);
      if (round % 3 == 0) computation.Hold();
      else computation.Resume();
    }
  });
  for (int i = 0; i < 100; ++i) {
    auto frame = Sine(0.2);
    computation.ProcessFrame(frame.data(), kBytes, 0, false);
  }
  done = true;
  // The control thread ends before Stop, so its check for 512 taps only ever meets an initialised
  // computation.
  control.join();
  computation.Stop();
  // However the holds fall, each frame is either sent or replaced by one hold frame, so none is
  // lost or counted twice.
  EXPECT_EQ(pipeline.sent.size() + pipeline.holdSequences.size(), 100u);
}

}  // namespace
}  // namespace Zorv::Audio
