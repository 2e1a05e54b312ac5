/*
 * Drives the audio test over fake sound devices and a fake clock, so recordings of seconds pass in
 * 10 ms steps and the number of level reports can be foretold. The rig holds the clock, the
 * devices, the timers and the collected reports; each test makes its own CAudioTest on them, moves
 * time with Run, and then judges the reports, the state, the open streams and the samples that
 * reached a speaker. Time stands still between calls of Run, so what is checked right after a
 * request must have happened within that request. Every test body ends in Shutdown, because a
 * CAudioTest that goes out of scope does not stop its timers.
 */
#include "ui/options/audio/AudioTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/TestSupport.h"
#include "voice/TestSignals.h"

namespace Zorv::Options {
namespace {

using Audio::CFakeSoundSystem;
using Audio::EDataFlow;
using Audio::ESampleType;
using R = CAudioTest;

// What the owner hears: every report in order.
struct SReports {
  // Guards the list, since reports can come from timer and pipeline threads while the test body
  // reads it.
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> reports;

  static void Report(void* context, uint32_t code, uint32_t value) {
    auto* self = static_cast<SReports*>(context);
    std::lock_guard lock(self->mutex);
    self->reports.emplace_back(code, value);
  }
  // Hands out a copy made under the lock, so the caller can walk it while further reports come in.
  std::vector<uint32_t> Codes() {
    std::lock_guard lock(mutex);
    std::vector<uint32_t> codes;
    for (const auto& r : reports) codes.push_back(r.first);
    return codes;
  }
  // The codes other than the level reports.
  std::vector<uint32_t> Outcomes() {
    // Takes no lock here: Codes takes it, and a std::mutex must not be locked twice by one thread.
    std::vector<uint32_t> codes;
    for (uint32_t c : Codes())
      if (c != R::kReportMicrophoneLevel && c != R::kReportSpeakerLevel) codes.push_back(c);
    return codes;
  }
  // Turns each value back from its bit pattern into the dB it carries; meaningful only for the two
  // level codes.
  std::vector<float> Levels(uint32_t code) {
    std::lock_guard lock(mutex);
    std::vector<float> levels;
    for (const auto& r : reports)
      if (r.first == code) levels.push_back(std::bit_cast<float>(r.second));
    return levels;
  }
  void Clear() {
    std::lock_guard lock(mutex);
    reports.clear();
  }
};

// One microphone that hears a 440 Hz tone, a speaker and a headset, all at
// the call's rate; the test's timers on the same fake clock.
class AudioTestRig : public ::testing::Test {
 protected:
  // The order matters: devices are numbered per direction, so the microphone is capture 0, the
  // speakers are playback 0 and the headset is playback 1, as kMic, kSpeaker and kHeadset say.
  AudioTestRig() {
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"hs", "USB Headset", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(440, 0.3));
    timers_.Init();
  }
  // The timers stop while the clock, the pool and the report list they work with still exist.
  ~AudioTestRig() override {
    timers_.Stop();
    Audio::CAudioSessions::ResetForTest();
  }

  // Goes in steps of 10 ms, so a length that is no multiple of 10 is rounded up. A failed step
  // ends only Run, not the test that called it.
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(clock_, 10));
  }
  std::string State(CAudioTest& test) {
    Ng::CFrameworkLock lock;
    return test.StateName();
  }
  // The file's length in seconds as sox reads it.
  static double SoxiSeconds(const std::string& path) {
    // Gives -1 when the command cannot be started or prints no number, which then fails the
    // caller's lower bound on the length.
    FILE* pipe = ::popen(("soxi -D '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
  }
  // The level (dB of full scale) of `count` samples from `from`.
  static double RmsDb(const std::vector<float>& samples, size_t from, size_t count) {
    // The mean of the squares as 10 * log10: a constant 0.1 has a mean square of 0.01 and gives
    // -20 dB. A range past the end is cut to the samples present; an empty or wholly silent one
    // gives -200 instead of the logarithm of zero.
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < samples.size() && i < from + count; ++i, ++n) sum += double(samples[i]) * samples[i];
    return n == 0 || sum == 0 ? -200 : 10 * std::log10(sum / static_cast<double>(n));
  }

  static constexpr int kMic = 0, kSpeaker = 0, kHeadset = 1;

  // Members are built in this order and destroyed in reverse: the clock and the pool must stand
  // above the timers that hold pointers to them, and each override below the object it installs.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  Ng::CFrameworkThreadPool pool_;
  Ng::TimersV2::_Private::TimersImplementation timers_{&clock_, &pool_};
  Platform::CTestTempFolder folder_;
  SReports owner_;
};

// N seconds of the microphone go to a wave file of N seconds that holds
// what the microphone heard; the owner sees ten levels a second, then 7.
// Playing it back brings the speech to the speaker with its levels, then 15.
TEST_F(AudioTestRig, RecordingOfNSecondsIsAFileOfNSecondsThatPlaysBack) {
  // Four seconds at 8000 samples a second make the 32000 checked next, longer than the longest
  // recording of 3 s.
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 4);
  ASSERT_EQ(speech.size(), 32000u) << "no speech (espeak-ng, sox)";
  std::vector<float> voice(speech.size());
  for (size_t i = 0; i < speech.size(); ++i) voice[i] = speech[i] / 32768.0f;
  const double speechDb = RmsDb(voice, 0, voice.size());
  for (int seconds : {1, 3}) {
    SCOPED_TRACE(seconds);
    owner_.Clear();
    sound_.SetSource("mic", voice, true);
    const std::string file = folder_ / ("AT_Recording" + std::to_string(seconds) + ".wav");
    CAudioTest test(&timers_);
    ASSERT_TRUE(test.Init(&SReports::Report, &owner_));
    test.TestInputDevice(kMic, kSpeaker, seconds, file);
    EXPECT_EQ(State(test), "TestingInputDevice");
    // Marks where the speaker's output stands now, so that only what is played during the
    // recording is measured below.
    const size_t airBefore = sound_.Air("spk").size();
    // Stops 50 ms before the end, at 950 ms for one second; the next 100 ms carry the clock past
    // it to 1050 ms.
    Run(seconds * 1000 - 50);
    EXPECT_TRUE(owner_.Outcomes().empty()) << "the recording ended early";
    Run(100);
    EXPECT_EQ(owner_.Outcomes(), std::vector<uint32_t>{R::kReportRecordingToFileFinished});
    EXPECT_EQ(owner_.Codes().back(), R::kReportRecordingToFileFinished) << "levels after the end";
    EXPECT_EQ(State(test), "Null");
    const std::vector<float> levels = owner_.Levels(R::kReportMicrophoneLevel);
    // For one second that is exactly 10 levels. The last falls due together with the end of the
    // recording, so it must still be reported, and before the finish.
    EXPECT_EQ(levels.size(), static_cast<size_t>(seconds * 10)) << "a level every 100 ms up to the end";
    ASSERT_FALSE(levels.empty());
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), -20.0f);
    EXPECT_LE(*std::max_element(levels.begin(), levels.end()), 0.0f);
    // While recording the speaker stays muted: the voice goes only into the file.
    const std::vector<float> air = sound_.Air("spk");
    EXPECT_LT(RmsDb(air, airBefore, air.size() - airBefore), -60);

    const double length = SoxiSeconds(file);
    // For three seconds the file may last from just over 2.85 s to 3.02 s: a little may be missing
    // at the start or end, but hardly anything may be added.
    EXPECT_GT(length, seconds - 0.15) << "the file is short";
    EXPECT_LE(length, seconds + 0.02) << "the file is long";
    Audio::SWaveFormat format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Audio::ReadWaveFile(file, format, bytes, nullptr));
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.bitsPerSample, 16u);
    // Two bytes make one sample; memcpy reads them without asking for an aligned buffer.
    std::vector<float> recorded(bytes.size() / 2);
    for (size_t i = 0; i < recorded.size(); ++i) {
      int16_t v;
      std::memcpy(&v, bytes.data() + i * 2, 2);
      recorded[i] = v / 32768.0f;
    }
    // The voice at about its level (the pipeline's level control shapes it).
    EXPECT_NEAR(RmsDb(recorded, 0, recorded.size()), speechDb, 10);

    // Back on the speaker; the microphone goes silent so what plays is the file.
    owner_.Clear();
    sound_.SetGenerator("mic", CFakeSoundSystem::Silence());
    const size_t playedFrom = sound_.Air("spk").size();
    test.TestOutputDevice(kMic, kSpeaker, false);
    EXPECT_EQ(State(test), "TestingOutputDevice");
    // For one second this checks at 800 ms that the sound still plays; the 1000 ms after it leave
    // room for the pipeline's delay before the finish is due.
    Run(seconds * 1000 - 200);
    EXPECT_TRUE(owner_.Outcomes().empty()) << "the playback ended early";
    Run(1000);
    EXPECT_EQ(owner_.Outcomes(), std::vector<uint32_t>{R::kReportPlaybackFinished});
    EXPECT_EQ(owner_.Codes().back(), R::kReportPlaybackFinished);
    const std::vector<float> played = sound_.Air("spk");
    // Measures a stretch as long as the recording, from the point where playback was asked for;
    // the 6 dB allow for a late start and for what the pipeline does to the level.
    EXPECT_NEAR(RmsDb(played, playedFrom, static_cast<size_t>(seconds) * 8000), RmsDb(recorded, 0, recorded.size()), 6)
        << "the recording did not come back on the speaker";
    const std::vector<float> speaker = owner_.Levels(R::kReportSpeakerLevel);
    // One level fewer than in the recording is accepted, 9 for one second, because the end of
    // playback comes from the pipeline and not from a timer in step with the levels.
    EXPECT_GE(speaker.size(), static_cast<size_t>(seconds * 10 - 1));
    ASSERT_FALSE(speaker.empty());
    EXPECT_GT(*std::max_element(speaker.begin(), speaker.end()), -20.0f);
    EXPECT_EQ(State(test), "Null");
    EXPECT_TRUE(test.Shutdown());
  }
}

// Each running test ends on its stop with its own report; stops of the
// other kind and second requests leave it running.
TEST_F(AudioTestRig, StopsEndTheirTestAndTheOthersAreIgnored) {
  const std::string file = folder_ / "AT_Recording.wav";
  // One row is a test to start, requests it must ignore while running, the stop that ends it, the
  // single outcome expected then, and the level code it reports meanwhile.
  struct Case {
    const char* name;
    std::function<void(CAudioTest&)> start;
    std::function<void(CAudioTest&)> ignored;
    std::function<void(CAudioTest&)> stop;
    uint32_t report;
    uint32_t level;
  } cases[] = {
      {"microphone on the speaker", [](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker); },
       [](CAudioTest& t) { t.StopTestPlayback(); }, [](CAudioTest& t) { t.StopTestRecording(); },
       R::kReportMicrophoneTestAborted, R::kReportMicrophoneLevel},
      {"recording to a file", [&](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker, 10, file); },
       [&](CAudioTest& t) {
         t.StopTestPlayback();
         t.TestInputDevice(kMic, kSpeaker, 1, file);
       },
       [](CAudioTest& t) { t.StopTestRecording(); }, R::kReportRecordingToFileAborted, R::kReportMicrophoneLevel},
      {"a built-in sound", [](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false, 1035); },
       [](CAudioTest& t) {
         // This sound is not looped, so it has to last longer than the 1000 ms run, or its own
         // finish would be reported before the stop.
         t.StopTestRecording();
         t.TestOutputDevice(kMic, kSpeaker, false, 1035);
       },
       [](CAudioTest& t) { t.StopTestPlayback(); }, R::kReportPlaybackAborted, R::kReportSpeakerLevel},
      {"shutdown while recording", [&](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker, 10, file); },
       [](CAudioTest&) {}, [](CAudioTest& t) { EXPECT_TRUE(t.Shutdown()); }, R::kReportRecordingToFileAborted,
       R::kReportMicrophoneLevel},
      {"shutdown while playing", [](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, true, 1035); },
       [](CAudioTest&) {}, [](CAudioTest& t) { EXPECT_TRUE(t.Shutdown()); }, R::kReportPlaybackAborted,
       R::kReportSpeakerLevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.Clear();
    CAudioTest test(&timers_);
    ASSERT_TRUE(test.Init(&SReports::Report, &owner_));
    c.start(test);
    Run(500);
    c.ignored(test);
    Run(500);
    EXPECT_TRUE(owner_.Outcomes().empty());
    // Two runs of 500 ms make ten periods of 100 ms; nine levels are enough, so one may be late.
    EXPECT_GE(owner_.Levels(c.level).size(), 9u);
    c.stop(test);
    // The clock has not moved since the stop, so the report must be made before the stop returns,
    // and only once.
    EXPECT_EQ(owner_.Outcomes(), std::vector<uint32_t>{c.report});
    EXPECT_EQ(State(test), "Null");
    const size_t after = owner_.Codes().size();
    // A level timer left running would add about five reports in this time.
    Run(500);
    EXPECT_EQ(owner_.Codes().size(), after) << "reports after the end: the timers run on";
    // In the two shutdown cases this is the second call and returns false, so its result is not
    // checked.
    test.Shutdown();
  }
}

// Requests that cannot run are refused with their report and leave nothing
// running: after Shutdown (0), before Init (nothing, no report function),
// without a file to record to (17), without a sound (3).
TEST_F(AudioTestRig, RefusedRequestsReportAndLeaveNothingRunning) {
  // Has to stay absent through all rows: the refused recording names it too, and a later row
  // expects report 3 because nothing is there.
  const std::string missing = folder_ / "none.wav";
  const std::string notWave = folder_ / "text.wav";
  {
    FILE* f = std::fopen(notWave.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a wave file", f);
    std::fclose(f);
  }
  struct Case {
    const char* name;
    // Whether the row calls Init, and then Shutdown, before its request.
    bool init, shutdown;
    std::function<void(CAudioTest&)> request;
    std::vector<uint32_t> reports;
  } cases[] = {
      {"microphone after shutdown", true, true, [](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker); }, {0}},
      {"recording after shutdown", true, true,
       [&](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker, 1, missing); }, {0}},
      {"sound after shutdown", true, true, [](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false, 1035); },
       {0}},
      {"file after shutdown", true, true,
       [&](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false, missing); }, {0}},
      {"last recording after shutdown", true, true,
       [](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false); }, {0}},
      {"before init", false, false, [](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker); }, {}},
      {"recording without a file", true, false, [](CAudioTest& t) { t.TestInputDevice(kMic, kSpeaker, 1, ""); },
       {17}},
      {"a file that is not there", true, false,
       [&](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false, missing); }, {3}},
      {"a file that is not a wave", true, false,
       [&](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false, notWave); }, {3}},
      {"no such built-in sound", true, false,
       [](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false, 99999); }, {3}},
      {"no recording yet", true, false, [](CAudioTest& t) { t.TestOutputDevice(kMic, kSpeaker, false); }, {3}},
      {"no such microphone", true, false, [](CAudioTest& t) { t.TestInputDevice(7, kSpeaker); }, {2}},
      {"no such speaker", true, false, [](CAudioTest& t) { t.TestOutputDevice(kMic, 7, false, 1035); }, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.Clear();
    CAudioTest test(&timers_);
    if (c.init) {
      ASSERT_TRUE(test.Init(&SReports::Report, &owner_));
    }
    if (c.shutdown) {
      EXPECT_TRUE(test.Shutdown());
    }
    EXPECT_EQ(test.IsInitialized(), c.init && !c.shutdown);
    c.request(test);
    EXPECT_EQ(State(test), "Null");
    Run(300);
    // Compares all codes, not just the outcomes, so a single level report would fail the row; a
    // running timer would bring about three in 300 ms.
    EXPECT_EQ(owner_.Codes(), c.reports) << "no levels: no timer runs";
    EXPECT_EQ(sound_.OpenStreams("mic") + sound_.OpenStreams("spk"), 0u) << "no pipeline runs";
    // True only for a test still initialised; a second Shutdown, or one without Init, gives false.
    EXPECT_EQ(test.Shutdown(), c.init && !c.shutdown);
  }
}

// The devices change under a running test: the sound moves to the headset
// and plays on; the same devices again change nothing.
TEST_F(AudioTestRig, ChangingTheSpeakerMovesARunningSound) {
  CAudioTest test(&timers_);
  ASSERT_TRUE(test.Init(&SReports::Report, &owner_));
  // With a silent microphone, whatever is heard on the headset later can only be the test sound.
  sound_.SetGenerator("mic", CFakeSoundSystem::Silence());
  // Looped, so that the sound cannot finish by itself during the two seconds of the test.
  test.TestOutputDevice(kMic, kSpeaker, true, 1035);
  Run(1000);
  EXPECT_GT(sound_.OpenStreams("spk"), 0u);
  EXPECT_EQ(sound_.OpenStreams("hs"), 0u);
  test.SetAudioDevice(kMic, kSpeaker);
  EXPECT_GT(sound_.OpenStreams("spk"), 0u);
  test.SetAudioDevice(kMic, kHeadset);
  Run(1000);
  EXPECT_EQ(sound_.OpenStreams("spk"), 0u);
  EXPECT_GT(sound_.OpenStreams("hs"), 0u);
  const std::vector<float> air = sound_.Air("hs");
  // Also keeps the subtraction below from wrapping round, since the size is unsigned.
  ASSERT_GT(air.size(), 4000u);
  float peak = 0;
  // Looks at the last 4000 samples, half a second at 8000 a second, to show that the sound still
  // plays there and did not just sound briefly at the switch.
  for (size_t i = air.size() - 4000; i < air.size(); ++i) peak = std::max(peak, std::abs(air[i]));
  EXPECT_GT(peak, 0.1f) << "the sound did not move to the headset";
  // Moving to another device is not an end of the test: neither an abort nor a finish may be
  // reported until Shutdown.
  EXPECT_EQ(owner_.Outcomes(), std::vector<uint32_t>{});
  EXPECT_TRUE(test.Shutdown());
  EXPECT_EQ(owner_.Outcomes(), std::vector<uint32_t>{R::kReportPlaybackAborted});
}

}  // namespace
}  // namespace Zorv::Options
