// The 11.8 kbit/s coder (codec type 3) and the integrated coder (codec
// type 4): round trips through our own decoder (no other implementation
// of this rate is at hand), the backward filter, the two code books, the
// delay tracker, the bit-level rules of the frames, and concealment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "voice/TestSignals.h"
#include "voice/g729/BackwardLp.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/CodebooksAnnexE.h"
#include "voice/g729/FixedPoint.h"
#include "voice/g729/FrameDecoder.h"
#include "voice/g729/FrameEncoder.h"

namespace {

using namespace G729;

struct SFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

class CCoder {
 public:
  explicit CCoder(int32_t codecType) {
    int32_t size = 0;
    G729GetEncoderSize(codecType, &size);
    encoder_.reset(static_cast<G729EncoderState*>(std::malloc(size)));
    G729GetDecoderSize(codecType, &size);
    decoder_.reset(static_cast<G729DecoderState*>(std::malloc(size)));
    ok_ = G729InitEncoder(encoder_.get(), codecType, 0) && G729InitDecoder(decoder_.get(), codecType);
  }
  bool ok() const { return ok_; }
  G729EncoderState* Encoder() { return encoder_.get(); }
  G729DecoderState* Decoder() { return decoder_.get(); }

 private:
  std::unique_ptr<G729EncoderState, SFreeDeleter> encoder_;
  std::unique_ptr<G729DecoderState, SFreeDeleter> decoder_;
  bool ok_ = false;
};

struct SCoded {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int32_t> types;
  std::vector<int16_t> decoded;
};

// Codes pcm frame by frame at the rate rateOf(frame) and decodes each
// frame at once with the same codec type.
template <typename RateOf>
SCoded RoundTrip(int32_t codecType, const std::vector<int16_t>& pcm, RateOf rateOf) {
  CCoder coder(codecType);
  EXPECT_TRUE(coder.ok());
  SCoded out;
  for (size_t at = 0, i = 0; at + 80 <= pcm.size(); at += 80, ++i) {
    uint8_t frame[15];
    int32_t type = -2;
    EXPECT_TRUE(G729EncodeFrame(coder.Encoder(), pcm.data() + at, frame, rateOf(i), &type));
    out.frames.emplace_back(frame, frame + FrameSize(type));
    out.types.push_back(type);
    int16_t samples[80];
    EXPECT_TRUE(G729DecodeFrame(coder.Decoder(), frame, type, samples));
    out.decoded.insert(out.decoded.end(), samples, samples + 80);
  }
  return out;
}

constexpr size_t kCoderDelay = 40;
double SegSnr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
  const std::vector<int16_t> aligned(decoded.begin() + kCoderDelay, decoded.end());
  return TestSignals::SegmentalSnr(input, aligned);
}

// A steady chord with a slow vibrato: the kind of signal backward LP is for.
std::vector<int16_t> Chord(int seconds) {
  std::vector<int16_t> pcm(static_cast<size_t>(8000 * seconds));
  const double notes[] = {220.0, 277.2, 329.6, 440.0, 659.3};
  for (size_t n = 0; n < pcm.size(); ++n) {
    const double t = static_cast<double>(n) / 8000.0;
    double v = 0;
    for (double f : notes) v += std::sin(2 * M_PI * f * t + 0.3 * std::sin(2 * M_PI * 5 * t)) / (f / 220.0);
    pcm[n] = static_cast<int16_t>(3500 * v);
  }
  return pcm;
}

class CAnnexE : public ::testing::Test {
 protected:
  void SetUp() override {
    if (StandardCodebooks() == nullptr) GTEST_SKIP() << "the recommendation's constant data is not in this build";
  }
};

// A waveform measure of a G.729 coder on speech stays near 3 dB (it keeps
// the spectrum and the pitch, not the waveform), so the higher rate is held
// to the 8 kbit/s coder's measure on the same speech and decoder.
TEST_F(CAnnexE, SpeechRoundTripIsAtLeastAsGoodAsAtEightKbit) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  ASSERT_FALSE(speech.empty());
  const SCoded high = RoundTrip(kG729AnnexE, speech, [](size_t) { return kG729AnnexE; });
  const SCoded base = RoundTrip(kG729MainBody, speech, [](size_t) { return kG729MainBody; });
  for (int32_t type : high.types) ASSERT_EQ(type, kG729Frame11k8);
  const double highSnr = SegSnr(speech, high.decoded);
  const double baseSnr = SegSnr(speech, base.decoded);
  RecordProperty("snr11k8", std::to_string(highSnr));
  RecordProperty("snr8k", std::to_string(baseSnr));
  EXPECT_GE(highSnr, baseSnr) << "11.8 kbit/s " << highSnr << " dB, 8 kbit/s " << baseSnr << " dB";
}

// On a steady chord the coder settles on backward LP; the decoder, which
// computes the same order-30 filters from its own synthesis, rebuilds the
// encoder's excitation sample for sample in every frame, forward or
// backward, and at every rate of the integrated coder; at 11.8 kbit/s
// alone also the synthesis.
TEST_F(CAnnexE, DecoderFollowsTheEncoderExactly) {
  const std::vector<int16_t> chord = Chord(6);
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  struct SCase {
    const char* name;
    int32_t codecType;
    const std::vector<int16_t>* pcm;
    int backwardAtLeast;
  };
  const SCase cases[] = {
      {"chord at 11.8 kbit/s", kG729AnnexE, &chord, 150},
      {"speech at 11.8 kbit/s", kG729AnnexE, &speech, 0},
      {"chord with the rate changing", kG729Integrated, &chord, 10},
  };
  const int32_t rates[] = {kG729AnnexE, kG729MainBody, kG729AnnexE, kG729AnnexD};
  for (const SCase& c : cases) {
    CCoder coder(c.codecType);
    ASSERT_TRUE(coder.ok());
    int backward = 0;
    int differing = 0;
    for (size_t at = 0, i = 0; at + 80 <= c.pcm->size(); at += 80, ++i) {
      uint8_t frame[15];
      int32_t type = -2;
      const int32_t rate = c.codecType == kG729Integrated ? rates[(i / 20) % 4] : c.codecType;
      ASSERT_TRUE(G729EncodeFrame(coder.Encoder(), c.pcm->data() + at, frame, rate, &type));
      if (type == kG729Frame11k8 && (frame[0] >> 6) == 3) ++backward;
      int16_t samples[80];
      ASSERT_TRUE(G729DecodeFrame(coder.Decoder(), frame, type, samples));
      int16_t sent[80];
      ViewEncoderExcitation(coder.Encoder(), sent);
      const SDecoderView view = ViewDecoder(coder.Decoder());
      if (std::memcmp(sent, view.excitation, sizeof(sent)) != 0) ++differing;
      // The synthesis the backward analysis reads, too, at a single rate:
      // the decoder's synthesis of 6.4 kbit/s frames is phase-dispersed,
      // the encoder's is not, and the backward filters of later frames
      // inherit the difference.
      int16_t synthesis[80];
      ViewEncoderSynthesis(coder.Encoder(), synthesis);
      if (c.codecType == kG729AnnexE && std::memcmp(synthesis, view.synthesis, sizeof(synthesis)) != 0) ++differing;
    }
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_GE(backward, c.backwardAtLeast) << c.name;
  }
}

// Codec type 4 codes each frame at the rate the caller names; frames of
// all three rates mixed decode in one decoder.
TEST_F(CAnnexE, IntegratedCoderTakesTheRateOfEveryFrame) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  const int32_t rates[] = {kG729MainBody, kG729AnnexD, kG729AnnexE};
  const SCoded mixed = RoundTrip(kG729Integrated, speech, [&](size_t i) { return rates[(i / 7) % 3]; });
  const int32_t expected[] = {kG729Frame8k, kG729Frame6k4, kG729Frame11k8};
  for (size_t i = 0; i < mixed.types.size(); ++i) ASSERT_EQ(mixed.types[i], expected[(i / 7) % 3]) << i;
  const SCoded low = RoundTrip(kG729AnnexD, speech, [](size_t) { return kG729AnnexD; });
  // Mixing rates costs little against the lowest rate alone.
  EXPECT_GE(SegSnr(speech, mixed.decoded), SegSnr(speech, low.decoded) - 0.5);
}

TEST_F(CAnnexE, IntegratedCoderRates) {
  struct SCase {
    const char* name;
    int32_t rate;
    bool coded;
    int32_t type;
    int bytes;
  };
  const SCase cases[] = {
      {"rate 0 is an 8 kbit/s frame", 0, true, kG729Frame8k, 10},
      {"rate 2 is a 6.4 kbit/s frame", 2, true, kG729Frame6k4, 8},
      {"rate 3 is an 11.8 kbit/s frame", 3, true, kG729Frame11k8, 15},
      {"rate 4 fails", 4, false, 0, 0},
      {"rate 1 fails", 1, false, 0, 0},
  };
  CCoder coder(kG729Integrated);
  ASSERT_TRUE(coder.ok());
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  for (const SCase& c : cases) {
    uint8_t frame[16];
    std::memset(frame, 0xEE, sizeof(frame));
    int32_t type = -2;
    EXPECT_EQ(G729EncodeFrame(coder.Encoder(), speech.data() + 8000, frame, c.rate, &type), c.coded) << c.name;
    if (c.coded) {
      EXPECT_EQ(type, c.type) << c.name;
      EXPECT_EQ(FrameSize(type), c.bytes) << c.name;
      EXPECT_EQ(frame[c.bytes], 0xEE) << c.name;
      if (type == kG729Frame11k8) {
        EXPECT_EQ(frame[14] & 3, 0) << c.name;
      }
    } else {
      EXPECT_EQ(frame[0], 0xEE) << c.name;
    }
  }
}

// Decodes frames [0, n) of a stream from a fresh decoder, frame `k`
// replaced by `replacement` (or erased when it is empty).
std::vector<int16_t> DecodeWith(const SCoded& coded, size_t n, size_t k, const std::vector<uint8_t>* replacement) {
  CCoder coder(kG729AnnexE);
  std::vector<int16_t> out;
  for (size_t i = 0; i < n; ++i) {
    int16_t samples[80];
    const std::vector<uint8_t>& frame = (i == k && replacement != nullptr) ? *replacement : coded.frames[i];
    const int32_t type = (i == k && replacement != nullptr && replacement->empty()) ? kG729FrameErased : coded.types[i];
    EXPECT_TRUE(G729DecodeFrame(coder.Decoder(), frame.empty() ? nullptr : frame.data(), type, samples));
    out.insert(out.end(), samples, samples + 80);
  }
  return out;
}

std::vector<int16_t> FrameOf(const std::vector<int16_t>& pcm, size_t k) {
  return {pcm.begin() + static_cast<long>(80 * k), pcm.begin() + static_cast<long>(80 * k + 80)};
}

// Mode bits 01 and 10 read as backward; the parity covers bits 7 to 1 of
// the first delay, and a parity error loses that delay (so two frames with
// different errors there decode alike) but nothing else.
TEST_F(CAnnexE, FrameBitsTheDecoderReads) {
  const SCoded chord = RoundTrip(kG729AnnexE, Chord(3), [](size_t) { return kG729AnnexE; });
  size_t k = 0;
  for (size_t i = 100; i < chord.frames.size() && k == 0; ++i)
    if ((chord.frames[i][0] >> 6) == 3) k = i;
  ASSERT_NE(k, 0u) << "no backward frame";
  const size_t n = k + 3;
  const std::vector<int16_t> reference = DecodeWith(chord, n, n, nullptr);
  auto variant = [&](auto change) {
    std::vector<uint8_t> frame = chord.frames[k];
    change(frame);
    return FrameOf(DecodeWith(chord, n, k, &frame), k);
  };
  // Backward layout: mode (2 bits), P1 (8), P0 (1): P1 is bits 2 to 9.
  auto flipDelayBit = [](int bit) {
    return [bit](std::vector<uint8_t>& f) {
      const int at = 2 + 7 - bit;  // bit position in the frame, MSB first
      f[at / 8] = static_cast<uint8_t>(f[at / 8] ^ (0x80 >> (at % 8)));
    };
  };
  const std::vector<int16_t> mine = FrameOf(reference, k);
  EXPECT_EQ(variant([](std::vector<uint8_t>& f) { f[0] = static_cast<uint8_t>((f[0] & 0x3F) | 0x40); }), mine)
      << "mode 01";
  EXPECT_EQ(variant([](std::vector<uint8_t>& f) { f[0] = static_cast<uint8_t>((f[0] & 0x3F) | 0x80); }), mine)
      << "mode 10";
  const std::vector<int16_t> bit1 = variant(flipDelayBit(1));
  EXPECT_NE(bit1, mine);
  EXPECT_EQ(variant(flipDelayBit(2)), bit1) << "both lose the first delay";
  EXPECT_EQ(variant(flipDelayBit(7)), bit1) << "both lose the first delay";
  EXPECT_NE(variant(flipDelayBit(0)), bit1) << "bit 0 is outside the parity: a plain different delay";
}

// An erased 11.8 kbit/s frame is concealed at that rate: the delay repeats
// without growing, the output goes on, and a long loss fades out.
TEST_F(CAnnexE, ErasedFramesAreConcealedAndFade) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  const SCoded coded = RoundTrip(kG729AnnexE, speech, [](size_t) { return kG729AnnexE; });
  CCoder coder(kG729AnnexE);
  const size_t start = 300;
  int16_t samples[80];
  for (size_t i = 0; i < start; ++i)
    ASSERT_TRUE(G729DecodeFrame(coder.Decoder(), coded.frames[i].data(), kG729Frame11k8, samples));
  const Word16 delay = ViewDecoder(coder.Decoder()).previousDelay;
  std::vector<double> energy;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(G729DecodeFrame(coder.Decoder(), nullptr, kG729FrameErased, samples));
    const SDecoderView view = ViewDecoder(coder.Decoder());
    EXPECT_EQ(view.frameClass, kG729Frame11k8);
    EXPECT_EQ(view.previousDelay, delay) << "erased frame " << i;
    double e = 0;
    for (int16_t s : samples) e += double(s) * s;
    energy.push_back(e);
  }
  EXPECT_GT(energy[0], 0.0);
  EXPECT_LT(energy[59], energy[0] / 100) << "a long loss fades";
  // Good frames take over again.
  for (size_t i = start + 60; i < start + 70; ++i)
    EXPECT_TRUE(G729DecodeFrame(coder.Decoder(), coded.frames[i].data(), kG729Frame11k8, samples));
}

TEST(CAnnexEDelayTracker, ReplacesMultiplesByTheStableDelay) {
  struct SCase {
    const char* name;
    SDelayTracker before;
    Word16 t;
    Word16 fraction;
    Word16 expectT;
    Word16 expectFraction;
    SDelayTracker after;
  };
  const SCase cases[] = {
      {"a close delay counts as stable", {50, 3, 49, 0}, 52, 1, 52, 1, {52, 4, 52, 1}},
      {"the count stops at 7", {50, 7, 49, 0}, 46, -1, 46, -1, {46, 7, 46, -1}},
      {"a doubled delay takes the stable one", {50, 3, 49, 1}, 101, 0, 49, 1, {49, 2, 49, 1}},
      {"a halved delay takes the stable one", {90, 1, 91, 0}, 46, 0, 91, 0, {91, 0, 91, 0}},
      {"a near multiple with no stable count stays", {60, 0, 61, 0}, 121, 1, 121, 1, {121, 0, 61, 0}},
      {"a jump to no multiple restarts", {50, 5, 50, 0}, 77, -1, 77, -1, {77, 0, 77, -1}},
      {"four times within 4", {30, 2, 31, 0}, 123, 0, 31, 0, {31, 1, 31, 0}},
  };
  for (const SCase& c : cases) {
    SDelayTracker tracker = c.before;
    Word16 t = c.t;
    Word16 fraction = c.fraction;
    TrackDelay(tracker, t, fraction);
    EXPECT_EQ(t, c.expectT) << c.name;
    EXPECT_EQ(fraction, c.expectFraction) << c.name;
    EXPECT_EQ(tracker.previous, c.after.previous) << c.name;
    EXPECT_EQ(tracker.count, c.after.count) << c.name;
    EXPECT_EQ(tracker.stable, c.after.stable) << c.name;
    EXPECT_EQ(tracker.stableFraction, c.after.stableFraction) << c.name;
  }
}

TEST(CAnnexEEnergy, LogarithmicFrameEnergy) {
  struct SCase {
    const char* name;
    int ones;  // samples of value 1: the energy
    int scale;
    Word16 expected;
  };
  const SCase cases[] = {
      {"silence", 0, 1, 1},
      {"below 16 is almost nothing", 15, 1, 1},
      {"16 without a halving still adds one step", 16, 1, 2466 + 617},
      {"32 is the table's end", 32, 1, 3083 + 617},
      {"64 halves once", 64, 1, 3083 + 617},
      {"4 x 64 halves three times", 64, 2, 3083 + 3 * 617},
  };
  for (const SCase& c : cases) {
    Word16 frame[80] = {};
    for (int i = 0; i < c.ones && i < 80; ++i) frame[i] = static_cast<Word16>(c.scale);
    if (c.ones == 64 && c.scale == 2) {
      // 4 x 64 = 256 = 32 x 2^3.
      for (int i = 0; i < 64; ++i) frame[i] = 2;
    }
    EXPECT_EQ(FrameEnergy(frame), c.expected) << c.name;
  }
}

TEST(CAnnexEDominance, BackwardFramesDominateAtFourToOne) {
  SBackwardDominance counts{};
  for (int i = 0; i < 9; ++i) CountMode(counts, true);
  EXPECT_EQ(counts.dominant, 0) << "fewer than 10 frames";
  CountMode(counts, true);
  EXPECT_EQ(counts.dominant, 1);
  CountMode(counts, false);
  CountMode(counts, false);
  CountMode(counts, false);
  EXPECT_EQ(counts.dominant, 0) << "10 backward against 3 forward";
  for (int i = 0; i < 87; ++i) CountMode(counts, true);  // the 100th frame halves both
  EXPECT_EQ(counts.backward, 48);
  EXPECT_EQ(counts.forward, 1);
  EXPECT_EQ(counts.dominant, 1);
}

// The backward filter of a steady signal predicts it well.
TEST(CAnnexEBackwardLp, PredictsASteadySignal) {
  const std::vector<int16_t> chord = Chord(1);
  SBackwardLp lp;
  ResetBackwardLp(lp);
  Word16 a[kBackwardSize];
  for (size_t at = 0; at + kBackwardHistory <= 4000; at += 80) BackwardAnalysis(lp, chord.data() + at, a);
  EXPECT_EQ(a[0], 4096);
  const size_t at = 4000;
  double signal = 0;
  double residual = 0;
  for (size_t n = at; n < at + 80; ++n) {
    double r = chord[n];
    for (int i = 1; i <= kBackwardOrder; ++i) r += a[i] / 4096.0 * chord[n - i];
    signal += double(chord[n]) * chord[n];
    residual += r * r;
  }
  EXPECT_GT(10 * std::log10(signal / residual), 20.0);
}

// The searches find the pulses a target was made of, and their words
// decode to the code vector they report.
TEST(CAnnexECodebooks, SearchesFindThePulsesOfTheTarget) {
  std::mt19937 random(7);
  Word16 h[kSubframe] = {};
  for (int i = 0; i < kSubframe; ++i) h[i] = static_cast<Word16>(4096 * std::pow(0.6, i) * (i % 3 == 2 ? -0.5 : 1.0));
  for (int round = 0; round < 20; ++round) {
    for (bool backward : {false, true}) {
      // A code vector of the codebook's own shape.
      Word16 words[kTracks];
      for (int j = 0; j < kTracks; ++j) words[j] = static_cast<Word16>(random() & 0x7F);
      if (backward) {
        words[0] = static_cast<Word16>((random() % 5) << 10 | (random() & 0x3FF));
        words[1] = static_cast<Word16>(random() & 0x3FF);
      }
      Word16 code[kSubframe];
      if (backward) {
        DecodeBackwardPulses(words, code);
      } else {
        DecodeForwardPulses(words, code);
      }
      // Words whose pulses cancel (a third pulse back on the first with
      // the opposite sign) make a vector the search does not aim at.
      int units = 0;
      for (Word16 c : code) units += std::abs(c) / 4096;
      if (units != (backward ? 12 : 10)) continue;
      Word16 x[kSubframe];
      for (int n = 0; n < kSubframe; ++n) {
        int64_t acc = 0;
        for (int k = 0; k <= n; ++k) acc += int64_t{code[k]} * h[n - k];
        x[n] = static_cast<Word16>(std::clamp<int64_t>(acc >> 12, -32768, 32767));
      }
      Word16 found[kTracks];
      Word16 foundCode[kSubframe];
      Word16 y[kSubframe];
      if (backward) {
        SearchBackwardPulses(x, h, found, foundCode, y);
      } else {
        SearchForwardPulses(x, h, found, foundCode, y);
      }
      Word16 decoded[kSubframe];
      if (backward) {
        DecodeBackwardPulses(found, decoded);
      } else {
        DecodeForwardPulses(found, decoded);
      }
      EXPECT_EQ(std::vector<Word16>(decoded, decoded + kSubframe), std::vector<Word16>(foundCode, foundCode + kSubframe));
      // The target is the code vector filtered: its correlation with the
      // found vector's filtered version is (nearly) perfect.
      double xy = 0;
      double xx = 0;
      double yy = 0;
      for (int n = 0; n < kSubframe; ++n) {
        xy += double(x[n]) * y[n];
        xx += double(x[n]) * x[n];
        yy += double(y[n]) * y[n];
      }
      EXPECT_GT(xy / std::sqrt(xx * yy), 0.97) << (backward ? "backward" : "forward") << " round " << round;
    }
  }
}

}  // namespace
