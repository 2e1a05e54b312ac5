/*
 * Checks the microphone mixer against the session lines in CAudioSessions, and the level
 * controller against worked volumes. The mixer test changes process-wide session state and resets
 * it at its end. The controller tests need no device: they feed dB values to Step and compare the
 * volume, boost and state that come back, with SStore standing in for the settings.
 */
#include "audio/devices/WaveInMixer.h"

#include <gtest/gtest.h>

#include <map>

#include "audio/devices/AudioSessions.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Audio {
namespace {

TEST(WaveInMixerTest, WorksOnTheMicrophonesOwnLineAndSaysWhatIsNotSupported) {
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace;
  CAudioSessions::SetMicrophoneLevel("USB Microphone", 30000);
  CAudioSessions::SetMicrophoneMute("USB Microphone", true);
  {
    // The inner scope ends the mixer's life, so the checks after it see what the destructor's
    // Close restored.
    CWaveInMixer mixer;
    ASSERT_TRUE(mixer.Open("USB Microphone"));
    EXPECT_TRUE(trace.Contains("the recording source is chosen by the sound server: not supported"));
    EXPECT_TRUE(trace.Contains("microphone boost and automatic gain belong to the sound server: not supported"));
    EXPECT_FALSE(mixer.IsNoMixerMuted());  // released for the call
    // Records 30000 before SetLevel moves the line to 50000; that is the level expected back
    // below.
    mixer.EnforceMicrophone();
    mixer.SetLevel(50000);
    EXPECT_EQ(CAudioSessions::MicrophoneGain("USB Microphone"), static_cast<float>(50000 / 65535.0));
    EXPECT_FALSE(mixer.HasBoost());
    EXPECT_FALSE(mixer.SetBoost(true));
  }
  EXPECT_EQ(CAudioSessions::MicrophoneLevel("USB Microphone"), 30000u);
  EXPECT_TRUE(CAudioSessions::IsMicrophoneMuted("USB Microphone"));
  CAudioSessions::ResetForTest();
}

// Keeps the records in a map the test can fill beforehand and read afterwards; Find leaves its
// outputs alone for an unknown key.
struct SStore final : IMicLevelStore {
  std::map<std::string, std::pair<int, bool>> records;
  bool Find(const std::string& key, int& gain, bool& boost) override {
    auto it = records.find(key);
    if (it == records.end()) return false;
    gain = it->second.first;
    boost = it->second.second;
    return true;
  }
  void Store(const std::string& key, int gain, bool boost) override { records[key] = {gain, boost}; }
};

TEST(MicLevelControllerTest, StepsFollowTheMeasuredLevel) {
  struct Case {
    const char* name;
    int state;  // 0 raising, 1 settling
    bool boostAvailable, boost;
    float level;
    uint16_t volume;
    uint16_t expected;
    bool expectedBoost;
    int expectedState;
  } cases[] = {
      {"quiet raises by 50 per 5 dB", 0, false, false, -20, 30000, 30100, false, 0},
      {"quieter raises more", 0, false, false, -40, 30000, 30300, false, 0},
      {"too quiet to tell", 0, false, false, -50, 30000, 30000, false, 0},
      {"overload lowers by 850", 0, false, false, -3, 30000, 29150, false, 1},
      {"top of the range switches the boost on", 0, true, false, -30, 64980, 45000, true, 0},
      {"bottom of the range switches it off", 1, true, true, -3, 400, 64500, false, 1},
  };
  for (const Case& c : cases) {
    CMicLevelController controller;
    // No store is given, so nothing is looked up or saved; the upper target is -5 dB, which makes
    // -3 dB an overload.
    ASSERT_TRUE(controller.Init(nullptr, c.boostAvailable, "key", -5));
    uint16_t volume = c.volume;
    bool boost = c.boost;
    if (c.state == 1) {
      // A volume of its own takes this first overload, so the case's volume still enters the
      // measured Step unchanged.
      uint16_t v = 30000;
      bool b = c.boost;
      controller.Step(0, 0, v, b);  // an overload starts the settling
    }
    controller.Step(c.level, 0, volume, boost);
    EXPECT_EQ(volume, c.expected) << c.name;
    EXPECT_EQ(boost, c.expectedBoost) << c.name;
    EXPECT_EQ(controller.State(), c.expectedState) << c.name;
  }
}

TEST(MicLevelControllerTest, SettlesAndKeepsWhatItEndedWith) {
  SStore store;
  // Above the controller's maximum on purpose: GetInitial has to answer 65000, not 70000.
  store.records["spk-mic[16000]"] = {70000, false};
  CMicLevelController controller;
  ASSERT_TRUE(controller.Init(&store, false, "spk-mic[16000]", -5));
  uint16_t volume = 0;
  bool boost = true;
  controller.GetInitial(volume, boost);
  EXPECT_EQ(volume, 65000);
  EXPECT_FALSE(boost);
  // -1 dB is an overload in state 0, so both steps apply: 65000 - 350 - 500 = 64150.
  ASSERT_TRUE(controller.Step(-1, 0, volume, boost));
  EXPECT_EQ(volume, 64150);
  // 150 frames still leave state 1; the 151st moves it to 2.
  for (int i = 0; i < 151; ++i) controller.Step(-30, 0, volume, boost);
  EXPECT_EQ(controller.State(), 2);
  EXPECT_FALSE(controller.Step(-30, 0, volume, boost));  // settled: no more raising
  controller.Stop();
  EXPECT_EQ(store.records["spk-mic[16000]"], (std::pair<int, bool>{64150, false}));

  store.records["quiet"] = {50, true};
  // Declared after the store, so it is destroyed first and its destructor can still write its
  // record.
  CMicLevelController other;
  other.Init(&store, true, "quiet", -5);
  other.GetInitial(volume, boost);
  EXPECT_EQ(volume, 100);
  EXPECT_TRUE(boost);
}

}  // namespace
}  // namespace Zorv::Audio
