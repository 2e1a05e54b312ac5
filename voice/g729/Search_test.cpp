// The encoder's codebook searches on targets whose answer is known.
#include "voice/g729/Search.h"

#include <gtest/gtest.h>

#include <cstring>

#include "voice/g729/Codebooks.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/Lpc.h"
#include "voice/g729/Pitch.h"

namespace G729 {
namespace {

// A response that decays over a few samples, in Q12.
void Response(Word16* h) {
  std::memset(h, 0, sizeof(Word16) * kSubframe);
  const Word16 shape[6] = {4096, 2600, 1200, 400, -200, -100};
  std::memcpy(h, shape, sizeof(shape));
}

// The focused search recovers a clean four-pulse target: the target is
// the response to that code, so its correlations peak at the pulses and
// the depth-first passes reach them whichever track the last pulse is on.
// (Pulses closer than the response's length can mislead it: the search
// is not exhaustive.)
TEST(G729Search, FocusedSearchRecoversAFourPulseTarget) {
  struct Case {
    const char* name;
    int positions[4];  // tracks 0, 1, 2, 3/4
    int signs[4];
  };
  const Case cases[] = {
      {"last pulse on track 3, all positive", {0, 11, 27, 38}, {1, 1, 1, 1}},
      {"last pulse on track 4, mixed signs", {15, 6, 32, 9}, {-1, 1, -1, 1}},
      {"pulses spread over the subframe", {30, 1, 17, 24}, {1, -1, -1, 1}},
  };
  Word16 h[kSubframe];
  Response(h);
  for (const Case& c : cases) {
    Word16 code[kSubframe] = {};
    for (int k = 0; k < 4; ++k) code[c.positions[k]] = static_cast<Word16>(c.signs[k] > 0 ? 8191 : -8192);
    Word16 x[kSubframe];
    Convolve(code, h, x);
    Word16 found[kSubframe];
    Word16 y[kSubframe];
    const SPulseChoice choice = SearchPulses(x, h, 60, 6554, found, y);
    Word16 decoded[kSubframe];
    DecodePulses(choice.index, choice.signs, decoded);
    for (int n = 0; n < kSubframe; ++n) EXPECT_EQ(decoded[n], code[n]) << c.name << " at " << n;
    // Without sharpening (delay beyond the subframe) the code is the plain
    // pulses and y their signed sum of responses.
    EXPECT_EQ(std::memcmp(found, code, sizeof(code)), 0) << c.name;
    Word16 expected[kSubframe] = {};
    for (int k = 0; k < 4; ++k)
      for (int n = c.positions[k]; n < kSubframe; ++n)
        expected[n] = static_cast<Word16>(expected[n] + c.signs[k] * h[n - c.positions[k]]);
    EXPECT_EQ(std::memcmp(y, expected, sizeof(expected)), 0) << c.name;
  }
}

// With the recommendation's data, a target made of a codebook entry's own
// gains is quantised back to that entry: the unquantised optimum lies on
// it, so the preselection keeps it and the distance is smallest there.
TEST(G729Search, GainQuantiserReturnsTheEntryThatMadeTheTarget) {
  const SCodebooks* books = StandardCodebooks();
  if (books == nullptr) GTEST_SKIP() << "the recommendation's constant data is not in this build";
  Word16 h[kSubframe];
  Response(h);
  Word16 code[kSubframe] = {};
  code[3] = 8191;
  code[14] = -8192;
  code[22] = 8191;
  code[36] = 8191;
  Word16 y2[kSubframe] = {};
  for (int p = 0; p < kSubframe; ++p)
    if (code[p] != 0)
      for (int n = p; n < kSubframe; ++n) y2[n] = static_cast<Word16>(y2[n] + (code[p] > 0 ? h[n - p] : -h[n - p]));
  // A filtered adaptive vector unlike the code's.
  Word16 y1[kSubframe];
  for (int n = 0; n < kSubframe; ++n) y1[n] = static_cast<Word16>(3000 * ((n * 7) % 11 - 5) / 5);
  for (Word16 index : {Word16{0x12}, Word16{0x35}, Word16{0x4A}, Word16{0x67}}) {
    // A loud past, so that the code's share of the target is as large as
    // the adaptive vector's.
    SGainPredictor predictor{{15360, 15360, 15360, 15360}};
    SGainPredictor decoderPredictor = predictor;
    Word16 gp = 0;
    Word16 gc = 0;
    DecodeGains(index, code, *books, decoderPredictor, gp, gc);
    // x = gp y1 (Q14) + gc y2 (Q1 x Q12).
    Word16 x[kSubframe];
    for (int n = 0; n < kSubframe; ++n)
      x[n] = static_cast<Word16>((int32_t{gp} * y1[n] >> 14) + (int32_t{gc} * y2[n] >> 13));
    Word16 coeff[4];
    PitchGain(x, y1, coeff);
    const SGainChoice chosen = SearchGains(x, y1, y2, code, coeff, false, *books, predictor);
    EXPECT_EQ(chosen.index, index) << "index " << index;
    EXPECT_EQ(chosen.pitchGain, gp) << "index " << index;
    EXPECT_EQ(chosen.codeGain, gc) << "index " << index;
    EXPECT_EQ(predictor.past[0], decoderPredictor.past[0]) << "index " << index;
  }
}

}  // namespace
}  // namespace G729
