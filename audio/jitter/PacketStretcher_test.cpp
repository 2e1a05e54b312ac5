/*
 * Runs a stretcher with N = 160 over sines, speech and silence and checks lengths, reasons and the
 * smoothness of the joints. Smoothness means that a result set back between its neighbouring
 * frames shows no larger step, by LargestStep, than the untouched signal. The literals in the
 * expected lengths belong to N = 160: a shift is at least S = 32 samples, and one merge pass drops
 * at most S + R = 32 + 80 = 112.
 */
#include "audio/jitter/PacketStretcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/jitter/JitterTestSupport.h"

namespace Zorv::Audio {
namespace {

using Testing::LargestStep;

constexpr int kN = 160;  // 20 ms at 8000 Hz

class PacketStretcherTest : public ::testing::Test {
 protected:
  // With k = 8 the longest input and output are 2 * 8 * 160 = 2560 samples. A fatal failure here
  // keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(stretcher_.Init(8000, kN, 8)); }
  CPacketStretcher stretcher_;
};

TEST_F(PacketStretcherTest, LengthensAndShortensASineTowardTheRangeWithoutJumps) {
  // A period of whole samples (20), so the best shift matches the phase.
  const std::vector<int16_t> sine = Testing::Sine(400, 8000, 4 * kN, 10000);
  const int ownStep = LargestStep(sine);
  // The bound 128 of the shortenings is 160 - 32, as one step drops at least 32 samples. The
  // result may stay above `to`: from 120, say, a further step would reach 88 at most, under the
  // floor of 96, so 120 stands although 100 was asked for.
  struct Case {
    const char* name;
    int from, to;
    int atLeast, atMost;
  } cases[] = {
      {"one step longer", 200, 960, 200, 200 + 32 + 120},
      {"two frames", 320, 960, 320, 960},
      {"a little shorter", 48, 120, 48, 128},
      {"never below the floor after the first step", 96, 100, 96, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> out(static_cast<size_t>(stretcher_.OutputCapacity()));
    int length = 0;
    CStretchReason reason;
    ASSERT_TRUE(stretcher_.Stretch(sine.data() + 2 * kN, kN, sine.data() + kN, kN, out.data(), length, c.from, c.to,
                                   &reason));
    EXPECT_STREQ(reason.Text(), "Ok");
    EXPECT_GE(length, c.atLeast);
    EXPECT_LE(length, c.atMost);
    out.resize(static_cast<size_t>(length));
    // It starts where the packet starts and ends where it ends, so it joins
    // what came before and what follows; inside, no step beyond the sine's.
    EXPECT_EQ(out.front(), sine[2 * kN]);
    EXPECT_EQ(out.back(), sine[3 * kN - 1]);
    std::vector<int16_t> joined(sine.begin(), sine.begin() + 2 * kN);
    joined.insert(joined.end(), out.begin(), out.end());
    joined.insert(joined.end(), sine.begin() + 3 * kN, sine.end());
    EXPECT_LE(LargestStep(joined), ownStep);
  }
}

TEST_F(PacketStretcherTest, SpeechStretchedEitherWayKeepsItsOwnSteps) {
  const std::vector<int16_t> speech = Testing::Speech();
  ASSERT_GT(speech.size(), 40u * kN);
  const int ownStep = LargestStep(speech);
  std::vector<int16_t> out(static_cast<size_t>(stretcher_.OutputCapacity()));
  // The first range asks for at least twice the packet, the second for a cut of 48 to 64 samples.
  for (const auto& [from, to] : {std::pair{320, 960}, std::pair{96, 112}}) {
    int worst = 0;
    // The first and last whole frames serve only as neighbours: a packet needs one frame before it
    // as history and one after it for the joint.
    for (size_t frame = 1; frame + 1 < speech.size() / kN; ++frame) {
      int length = 0;
      ASSERT_TRUE(stretcher_.Stretch(speech.data() + frame * kN, kN, speech.data() + (frame - 1) * kN, kN,
                                     out.data(), length, from, to, nullptr));
      std::vector<int16_t> joined(speech.begin() + static_cast<long>((frame - 1) * kN),
                                  speech.begin() + static_cast<long>(frame * kN));
      joined.insert(joined.end(), out.begin(), out.begin() + length);
      joined.insert(joined.end(), speech.begin() + static_cast<long>((frame + 1) * kN),
                    speech.begin() + static_cast<long>((frame + 2) * kN));
      worst = std::max(worst, LargestStep(joined));
    }
    EXPECT_LE(worst, ownStep) << from << ".." << to;
  }
}

TEST_F(PacketStretcherTest, EqualEndsCopyAndBadInputsAreRefusedWithTheirReasons) {
  const std::vector<int16_t> sine = Testing::Sine(300, 8000, 20 * kN, 8000);
  std::vector<int16_t> out(static_cast<size_t>(stretcher_.OutputCapacity()));
  // Starts at -1 so that the length each call writes shows. The copy must also clear the stale
  // reason, not set "Ok".
  int length = -1;
  CStretchReason reason;
  reason.Set("stale");
  ASSERT_TRUE(stretcher_.Stretch(sine.data(), kN, sine.data(), kN, out.data(), length, 200, 200, &reason));
  EXPECT_EQ(length, kN);
  EXPECT_STREQ(reason.Text(), "");
  EXPECT_TRUE(std::equal(sine.begin(), sine.begin() + kN, out.begin()));

  // The range 320 to 960 asks a 160-sample packet to grow, which makes the missing previous packet
  // a refusal. Even 2561 samples from 160 on end inside the sine's 3200.
  struct Case {
    const char* name;
    int a, b;
    bool previous;
    const char* reason;
  } refusals[] = {
      {"empty", 0, kN, true, "Length of inputbuffer is zero"},
      {"beyond 2NK", 2 * kN * 8 + 1, kN, true, "Input buffer too large, actual 2561, maximal 2560"},
      {"long previous", kN, kN + 1, true, "Input buffer previous packet too large, actual 161, maximal 160"},
      {"no previous to lengthen from", kN, 0, false, "No previous packet to lengthen from"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    length = -1;
    EXPECT_FALSE(stretcher_.Stretch(sine.data() + kN, c.a, c.previous ? sine.data() : nullptr, c.b, out.data(),
                                    length, 320, 960, &reason));
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(reason.Text(), c.reason);
  }
}

TEST_F(PacketStretcherTest, MergeJoinsAtTheBestShiftOrAFixedCut) {
  const std::vector<int16_t> sine = Testing::Sine(250, 8000, 2 * kN, 9000);
  // Older samples then newer ones that continue them: the search drops
  // between S + 1 and S + R samples and fades across the joint.
  std::vector<int16_t> buffer(sine);
  int length = 2 * kN;
  CStretchReason reason;
  // The minimum of 272 does not bind the first pass: a drop of 112 leaves 208, which the lower
  // bound admits. Any drop leaves at most 287, below the target 320, so one pass is enough.
  ASSERT_TRUE(stretcher_.Merge(buffer.data(), length, kN, 2 * kN - 48, 2 * kN, 0, &reason));
  EXPECT_STREQ(reason.Text(), "Ok");
  EXPECT_GE(length, 2 * kN - (32 + 80));
  EXPECT_LE(length, 2 * kN - 33);
  buffer.resize(static_cast<size_t>(length));
  EXPECT_EQ(buffer.front(), sine.front());
  EXPECT_EQ(buffer.back(), sine.back());
  EXPECT_LE(LargestStep(buffer), LargestStep(sine));

  // A fixed cut drops exactly length - minimum samples, but never more
  // than lie on either side of the split.
  struct Cut {
    // The first cut drops 320 - 272 = 48. The second wants 48 but has 40 samples before the split;
    // the third wants 100 but has 200 - 160 = 40 after it. A minimum above the length drops
    // nothing.
    int length, split, minimum, expected;
  } cuts[] = {{320, 160, 272, 272}, {320, 40, 272, 280}, {200, 160, 100, 160}, {320, 160, 400, 320}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(testing::Message() << c.length << " split " << c.split << " minimum " << c.minimum);
    std::vector<int16_t> b(sine.begin(), sine.begin() + c.length);
    int l = c.length;
    ASSERT_TRUE(stretcher_.Merge(b.data(), l, c.split, c.minimum, c.length, 1, nullptr));
    EXPECT_EQ(l, c.expected);
  }

  struct Refusal {
    int length, split;
    const char* reason;
  } refusals[] = {{0, 0, "Length of inputbuffer is zero"},
                  {100, 101, "Splitposition (101) beyond end of packet (100)"},
                  {100, 31, "Splitposition (31) smaller than PacketSize/5 (32)"}};
  for (const Refusal& r : refusals) {
    int l = r.length;
    EXPECT_FALSE(stretcher_.Merge(buffer.data(), l, r.split, 0, l, 0, &reason));
    EXPECT_STREQ(reason.Text(), r.reason);
  }
}

TEST_F(PacketStretcherTest, TheLongestInputAcceptedIsStretchedEitherWay) {
  // 2 N K samples: shortened toward nothing and lengthened toward the most
  // the output holds, within the buffers.
  const std::vector<int16_t> sine = Testing::Sine(400, 8000, 2 * kN * 8 + kN, 9000);
  std::vector<int16_t> out(static_cast<size_t>(stretcher_.OutputCapacity()));
  int length = 0;
  ASSERT_TRUE(stretcher_.Stretch(sine.data() + kN, 2 * kN * 8, nullptr, 0, out.data(), length, 0, 1, nullptr));
  EXPECT_LT(length, 2 * kN * 8);
  // 2360 samples leave room for 200 more, and 100000 is out of reach, so the output capacity has
  // to end the lengthening.
  ASSERT_TRUE(stretcher_.Stretch(sine.data() + kN, 2 * kN * 8 - 200, sine.data(), kN, out.data(), length, 100000,
                                 100000, nullptr));
  EXPECT_LE(length, stretcher_.OutputCapacity());
  ASSERT_TRUE(stretcher_.Stretch(sine.data() + kN, kN, sine.data(), kN, out.data(), length, 6 * kN, 16 * kN, nullptr));
  EXPECT_GE(length, 6 * kN);
  EXPECT_LE(length, stretcher_.OutputCapacity());
}

TEST_F(PacketStretcherTest, EqualCorrelationsKeepTheEarliestLag) {
  // On silence every lag correlates alike: a merge takes the earliest
  // candidate (the largest drop, S + R), a shortening the smallest shift S.
  std::vector<int16_t> silence(static_cast<size_t>(stretcher_.OutputCapacity()), 0);
  int length = 2 * kN;
  // The 208 samples left are already below the target 320, so the length shows the drop of a
  // single pass.
  ASSERT_TRUE(stretcher_.Merge(silence.data(), length, kN, 0, 2 * kN, 0, nullptr));
  EXPECT_EQ(length, 2 * kN - (32 + 80));
  std::vector<int16_t> out(static_cast<size_t>(stretcher_.OutputCapacity()));
  // 160 - 32 = 128 lies within 100 to 140, so the shortening ends after one step and the length
  // shows its shift.
  ASSERT_TRUE(stretcher_.Stretch(silence.data(), kN, silence.data(), kN, out.data(), length, 100, 140, nullptr));
  EXPECT_EQ(length, kN - 32);
}

TEST(CrossFadeTest, MixesLinearlyAndPinsNearFullScale) {
  const int16_t x[4] = {1000, 1000, 32767, -32767};
  const int16_t y[4] = {-1000, -1000, 32767, -32767};
  int16_t out[4];
  // y has weight j / 4, so the last sample still holds a quarter of x. The full-scale pairs mix to
  // 32767 and -32767, beyond the pinning threshold.
  CrossFade(x, y, out, 4);
  EXPECT_EQ(out[0], 1000);   // all x
  EXPECT_EQ(out[1], 500);    // (3000 - 1000) / 4
  EXPECT_EQ(out[2], 32760);  // beyond 32670: pinned
  EXPECT_EQ(out[3], -32760);
}

}  // namespace
}  // namespace Zorv::Audio
