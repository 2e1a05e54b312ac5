// The encoder's silence frames on synthetic analyses, and the comfort
// noise's excitation, run on the stand-in constant data.
#include "voice/g729/SilenceEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"

namespace G729 {
namespace {

// The encoder's side of a run of frames whose LP analysis is a flat
// spectrum at a given level: the frame types the SID rule gives.
class CSilenceRun {
public:
  CSilenceRun() {
    ResetSilenceEncoder(dtx_);
    ResetComfortNoise(noise_, 0);
    ResetLevinson(levinson_);
    ResetLsfPredictor(lsfMemory_);
    for (int i = 0; i < kOrder; ++i)
      previousLspQ_[i] = kInitialLsp[i];
  }
  // One frame at `exponent` (each step is 3 dB); 'S' speech, 'D' SID,
  // '-' nothing sent.
  char Frame(Word16 exponent, bool active) {
    Word16 r[kOrder + 1] = {16384};
    KeepFrameAutocorrelation(dtx_, r, exponent, active ? 1 : 0);
    char type = 'S';
    if (!active) {
      Word16 a[2 * (kOrder + 1)];
      Word16 delays[2];
      Word16 gains[2];
      const SSilenceFrame f =
          EncodeSilence(dtx_, noise_, StandInCodebooks(), levinson_,
                        previousActive_, previousLspQ_, lsfMemory_,
                        excitation_ + kExcitationHistory, a, delays, gains);
      type = f.sendSid ? 'D' : '-';
    }
    previousActive_ = active ? 1 : 0;
    return type;
  }

private:
  SSilenceEncoder dtx_;
  SComfortNoise noise_;
  SLevinsonMemory levinson_;
  SLsfPredictorMemory lsfMemory_;
  Word16 previousLspQ_[kOrder];
  Word16 previousActive_ = 1;
  Word16 excitation_[kExcitationHistory + kFrame] = {};
};

TEST(G729SilenceEncoder, SidFramesFollowTheSpacingAndChangeRule) {
  struct Case {
    const char *name;
    std::string
        levels; // per frame: 'S' speech, digits: the background's exponent step
    std::string types;
  };
  const Case cases[] = {
      {"first inactive frame after speech is a SID, then nothing while steady",
       "SS555555", "SSD-----"},
      // The SID energy averages the last two analyses, each over two
      // frames, so a step in level shows in it over a few frames.
      {"a change during the two frames after a SID waits for the third",
       "S5885555", "SD--D--D"},
      {"a change after the spacing is sent as soon as it shows", "S55558888",
       "SD----D--"},
      {"each talk spurt's end is a SID again", "S55S55", "SD-SD-"},
  };
  for (const Case &c : cases) {
    CSilenceRun run;
    std::string types;
    for (char level : c.levels) {
      const bool active = level == 'S';
      // Lower exponents are louder frames: 3 steps is about 9 dB.
      types += run.Frame(
          static_cast<Word16>(active ? -20 : -(level - '0') - 10), active);
    }
    EXPECT_EQ(types, c.types) << c.name;
  }
}

// The random excitation meets its target: 40 samples of energy gain^2
// (the gain in Q3), with or without an adaptive part from the past.
TEST(G729SilenceEncoder, ComfortNoiseExcitationHasTheTargetEnergy) {
  for (Word16 gain : {Word16{80}, Word16{401}, Word16{2010}}) {
    for (bool past : {false, true}) {
      SComfortNoise noise;
      ResetComfortNoise(noise, gain);
      noise.currentGain = gain;
      std::vector<Word16> exc(kExcitationHistory + 4 * kFrame, 0);
      Word16 seed = 7;
      if (past)
        for (int i = 0; i < kExcitationHistory; ++i)
          exc[i] = static_cast<Word16>(Random(seed) / 64);
      for (int frame = 0; frame < 4; ++frame) {
        Word16 *at = exc.data() + kExcitationHistory + frame * kFrame;
        RandomExcitation(noise, StandInCodebooks(), at, nullptr, nullptr);
        for (int sub = 0; sub < 2; ++sub) {
          double energy = 0;
          for (int i = 0; i < kSubframe; ++i)
            energy += double(at[sub * kSubframe + i]) * at[sub * kSubframe + i];
          const double target = kSubframe * (gain / 8.0) * (gain / 8.0);
          // Within 1.5 dB: the pulses' gain is a rounded root, and with no
          // real root the target itself is 0.75 of the full one.
          EXPECT_NEAR(10 * std::log10(energy / target), 0.0, 1.5)
              << "gain " << gain << (past ? " with" : " without")
              << " a past, frame " << frame << "." << sub;
        }
      }
    }
  }
}

} // namespace
} // namespace G729
