// The music detector's rules on constructed frames: which frames it
// forces active at 11.8 kbit/s, how its block counts become rates, and
// what clears them.
#include "voice/g729/MusicDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace G729 {
namespace {

// Drives the detector frame by frame with a steady spectrum and pitch.
class CMusicRun {
 public:
  CMusicRun() { ResetMusicDetector(detector_); }
  // The whole pitch history at one gain (Q14) and delay.
  void Pitch(Word16 gain, Word16 delay) {
    for (int i = 0; i < 5; ++i) {
      KeepPitchGain(detector_, gain);
      detector_.lags[i] = delay;
    }
  }
  Word16 Frame(Word16 active, bool rate11k8 = false, Word16 vadEnergy = 0, bool backward = false) {
    frame_ = static_cast<Word16>(frame_ + 1);
    const SMusicInput in{rate11k8, false, 16384, 0, 1, rc_, backward, frame_, previous_, vadEnergy};
    previous_ = DetectMusic(detector_, in, active);
    return previous_;
  }
  void Frames(int n, Word16 active, bool backward = false) {
    for (int i = 0; i < n; ++i) Frame(active, false, 0, backward);
  }
  Word16 rc_[kOrder] = {0, 20000};  // a second coefficient that is not steady
  SMusicDetector detector_;
  Word16 frame_ = 0;
  Word16 previous_ = 0;
};

TEST(CMusicDetector, ForcesActivityOnlyAt11k8) {
  struct SCase {
    const char* name;
    int framesBefore;  // inactive frames at 8 kbit/s first
    bool rate11k8;
    Word16 vadEnergy;
    Word16 rc0;        // a spectrum far from the learnt background when large
    Word16 expected;
  };
  const SCase cases[] = {
      {"8 kbit/s never forces", 10, false, 20000, 30000, 0},
      {"first 64 frames above the floor", 10, true, 1500, 0, 1},
      {"first 64 frames at the floor", 10, true, 1433, 0, 0},
      {"after 64 quiet frames, no music seen", 200, true, 5000, 0, 0},
      {"loud and far from the background", 200, true, 10241, 30000, 1},
      {"far from the background but not loud", 200, true, 10240, 30000, 0},
  };
  for (const SCase& c : cases) {
    CMusicRun run;
    run.Pitch(0, 40);
    run.Frames(c.framesBefore, 0);
    run.rc_[0] = c.rc0;
    EXPECT_EQ(run.Frame(0, c.rate11k8, c.vadEnergy), c.expected) << c.name;
    // An active decision always stands.
    EXPECT_EQ(run.Frame(1, c.rate11k8, c.vadEnergy), 1) << c.name;
  }
}

// Every 64 frames a count becomes its rate: copied after the first block,
// then smoothed (the backward rate with 0.9 and 0.1; the tone rate with
// weights that grow with the count).
TEST(CMusicDetector, BlockCountsBecomeRates) {
  struct SCase {
    const char* name;
    bool tone;             // a strong pitch in the second block
    int backwardFrames;    // active backward frames in the second block
    double weightOld;      // of the smoothing
    int secondCount;       // the second block's count, Q8
  };
  const SCase cases[] = {
      {"tone count above 6400", true, 0, 0.98, 64 * 256},
      {"backward count", false, 30, 0.9, 30 * 256},
  };
  for (const SCase& c : cases) {
    CMusicRun run;
    run.Pitch(c.tone ? 16384 : 0, 40);
    run.Frames(64, 1, true);  // a first block of backward frames
    const Word16 firstBackward = run.detector_.backwardRate;
    const Word16 firstTone = run.detector_.toneRate;
    EXPECT_EQ(firstBackward, 64 * 256) << c.name;
    run.Frames(c.backwardFrames, 1, true);
    run.Frames(64 - c.backwardFrames, 1, false);
    const double old = c.tone ? firstTone : firstBackward;
    const double expected = c.weightOld * old + (1 - c.weightOld) * c.secondCount;
    const Word16 rate = c.tone ? run.detector_.toneRate : run.detector_.backwardRate;
    EXPECT_NEAR(rate, expected, 2.0) << c.name;
  }
}

TEST(CMusicDetector, ToneRateWeightsFollowTheCount) {
  // Tone frames in the second block: the count decides the smoothing.
  struct SCase {
    int toneFrames;
    double weightOld;
  };
  const SCase cases[] = {{26, 0.98}, {21, 0.95}, {20, 0.9}, {5, 0.9}};
  for (const SCase& c : cases) {
    CMusicRun run;
    run.Pitch(16384, 40);
    run.Frames(64, 1);
    const Word16 first = run.detector_.toneRate;
    ASSERT_GT(first, 0);
    // The tone flag of each frame of the second block, set through the
    // mean pitch gain.
    for (int i = 0; i < 64; ++i) {
      const bool tone = i < c.toneFrames;
      run.Pitch(tone ? 32767 : 0, 40);
      run.detector_.meanPitchGain = tone ? 16384 : 0;
      run.Frame(1);
    }
    const double count = 256.0 * c.toneFrames;
    EXPECT_NEAR(run.detector_.toneRate, c.weightOld * first + (1 - c.weightOld) * count, 2.0)
        << c.toneFrames << " tone frames";
  }
}

TEST(CMusicDetector, LongEmptyCountsAndSteadySpectraClearTheRates) {
  struct SCase {
    const char* name;
    bool steady;           // second coefficient within 0..14746, weak pitch
    int emptyFrames;       // frames after the first block
    bool toneCleared;
    bool backwardCleared;
  };
  const SCase cases[] = {
      {"100 frames without tone keep the tone rate", false, 100, false, false},
      {"101 frames without tone clear it", false, 101, true, false},
      {"500 frames without backward frames keep its rate", false, 500, true, false},
      {"501 clear it", false, 501, true, true},
      {"151 steady frames clear both", true, 151, true, true},
  };
  for (const SCase& c : cases) {
    CMusicRun run;
    run.Pitch(16384, 40);
    run.Frames(64, 1, true);
    ASSERT_GT(run.detector_.toneRate, 0) << c.name;
    ASSERT_GT(run.detector_.backwardRate, 0) << c.name;
    run.Pitch(0, 40);
    run.detector_.meanPitchGain = 0;
    if (c.steady) run.rc_[1] = 1000;
    // The block counts are cleared at frame 64; a frame with an empty count
    // counts from then on. The steady run starts with the first frame.
    for (int i = 0; i < c.emptyFrames; ++i) {
      run.Frame(1, false, 0, false);
      // Keep the smoothed rates away from zero so that only the rules clear them.
      if ((run.frame_ & 0x3F) == 0) {
        if (run.detector_.toneRate != 0) run.detector_.toneRate = 1000;
        if (run.detector_.backwardRate != 0) run.detector_.backwardRate = 1000;
      }
    }
    EXPECT_EQ(run.detector_.toneRate == 0, c.toneCleared) << c.name;
    EXPECT_EQ(run.detector_.backwardRate == 0, c.backwardCleared) << c.name;
  }
}

TEST(CMusicDetector, BackgroundMeansLearnOnInactiveFramesOnly) {
  CMusicRun run;
  run.rc_[0] = 16384;
  run.Frames(20, 1);
  EXPECT_EQ(run.detector_.meanRc[0], 0);
  EXPECT_EQ(run.detector_.meanResidualEnergy, 0);
  run.Frames(1, 0);
  EXPECT_NEAR(run.detector_.meanRc[0], 1638, 1);  // 0.1 of the coefficient
  EXPECT_NE(run.detector_.meanResidualEnergy, 0);
}

TEST(CMusicDetector, DelayHistoryKeepsHalvesAndThirdsOfMultiples) {
  struct SCase {
    Word16 delay;
    Word16 kept;
  };
  const SCase cases[] = {{80, 40}, {84, 42}, {120, 40}, {126, 42}, {57, 57}, {40, 40}, {100, 100}};
  for (const SCase& c : cases) {
    SMusicDetector d;
    ResetMusicDetector(d);
    for (Word16& lag : d.lags) lag = 40;
    KeepOpenLoopDelay(d, c.delay);
    EXPECT_EQ(d.lags[4], c.kept) << c.delay;
  }
}

}  // namespace
}  // namespace G729
