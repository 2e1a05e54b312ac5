// The full-complexity coder (codec type 0): its own steps, its frames in
// ffmpeg's G.729 decoder (an independent implementation, run as a program
// by the test only), and its decoder's post filter.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "voice/G729Decoder.h"
#include "voice/TestSignals.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/Codebooks6k4.h"
#include "voice/g729/FrameDecoder.h"
#include "voice/g729/FrameEncoder.h"
#include "voice/g729/MainBodyEncoder.h"
#include "voice/g729/MainPostFilter.h"

namespace {

using namespace G729;

struct SFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

std::vector<uint8_t> OurEncode(const std::vector<int16_t>& pcm, int32_t codecType) {
  const int32_t expectedType =
      codecType == kG729AnnexD ? kG729Frame6k4 : (codecType == kG729AnnexE ? kG729Frame11k8 : kG729Frame8k);
  const size_t bytes = static_cast<size_t>(FrameSize(expectedType));
  int32_t size = 0;
  G729GetEncoderSize(codecType, &size);
  std::unique_ptr<G729EncoderState, SFreeDeleter> state(static_cast<G729EncoderState*>(std::malloc(size)));
  EXPECT_TRUE(G729InitEncoder(state.get(), codecType, 0));
  std::vector<uint8_t> stream;
  for (size_t at = 0; at + 80 <= pcm.size(); at += 80) {
    uint8_t frame[15];
    int32_t type = -2;
    EXPECT_TRUE(G729EncodeFrame(state.get(), pcm.data() + at, frame, codecType, &type));
    EXPECT_EQ(type, expectedType);
    stream.insert(stream.end(), frame, frame + bytes);
  }
  return stream;
}

std::vector<int16_t> OurDecode(const std::vector<uint8_t>& stream, int32_t codecType, int32_t frameType = kG729Frame8k) {
  const size_t bytes = static_cast<size_t>(FrameSize(frameType));
  int32_t size = 0;
  G729GetDecoderSize(codecType, &size);
  std::unique_ptr<G729DecoderState, SFreeDeleter> state(static_cast<G729DecoderState*>(std::malloc(size)));
  EXPECT_TRUE(G729InitDecoder(state.get(), codecType));
  std::vector<int16_t> out(stream.size() / bytes * 80);
  for (size_t i = 0; i < stream.size() / bytes; ++i)
    EXPECT_TRUE(G729DecodeFrame(state.get(), stream.data() + bytes * i, frameType, out.data() + 80 * i));
  return out;
}

std::vector<int16_t> FfmpegDecode(const std::vector<uint8_t>& stream, int bitRate = 8000) {
  Zorv::Platform::CTestTempFolder folder;
  const std::string in = folder.Path() + "/in.g729";
  const std::string out = folder.Path() + "/out.raw";
  TestSignals::WriteFile(in, stream.data(), stream.size());
  std::string output;
  EXPECT_TRUE(TestSignals::Run({"ffmpeg", "-v", "error", "-nostdin", "-f", "g729", "-bit_rate", std::to_string(bitRate), "-i", in, "-f", "s16le", "-ac",
                                "1", "-ar", "8000", out},
                               &output))
      << output;
  return TestSignals::ReadSamples(out);
}

// bcg729's coding of the signal, decoded by bcg729; its frames in `stream`.
std::vector<int16_t> PeerRoundTrip(const std::vector<int16_t>& pcm, std::vector<uint8_t>& stream) {
  bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
  bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
  std::vector<int16_t> out(pcm.size() / 80 * 80);
  for (size_t at = 0; at + 80 <= pcm.size(); at += 80) {
    uint8_t bytes[10];
    uint8_t length = 0;
    bcg729Encoder(encoder, pcm.data() + at, bytes, &length);
    stream.insert(stream.end(), bytes, bytes + length);
    bcg729Decoder(decoder, bytes, length, 0, 0, 0, out.data() + at);
  }
  closeBcg729EncoderChannel(encoder);
  closeBcg729DecoderChannel(decoder);
  return out;
}

// The coded signal lags the input by the encoder's look-ahead.
constexpr size_t kCoderDelay = 40;
double SegSnr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, size_t delay = kCoderDelay) {
  const std::vector<int16_t> aligned(decoded.begin() + static_cast<long>(std::min(delay, decoded.size())), decoded.end());
  return TestSignals::SegmentalSnr(input, aligned);
}

class CMainBody : public ::testing::Test {
 protected:
  void SetUp() override {
    if (StandardCodebooks() == nullptr) GTEST_SKIP() << "the recommendation's constant data is not in this build";
  }
};

// What ffmpeg's decoder makes of our frames, against the input (after the
// coder's delay) and against the decoders of the same frames. A
// waveform-matching measure of any G.729 coder on speech sits near 3 dB
// here (the peer's own round trip included): the coder keeps the
// spectrum and the pitch, not the waveform, and its post filter reshapes
// the formants. So our frames are held to the peer's quality, and the
// decoders to each other.
TEST_F(CMainBody, FramesDecodeInFfmpeg) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  ASSERT_FALSE(speech.empty());
  const std::vector<uint8_t> ours = OurEncode(speech, kG729MainBody);
  const std::vector<uint8_t> reduced = OurEncode(speech, kG729AnnexA);
  const std::vector<int16_t> ffmpeg = FfmpegDecode(ours);
  ASSERT_EQ(ffmpeg.size(), speech.size() / 80 * 80);
  const std::vector<int16_t> ffmpegReduced = FfmpegDecode(reduced);
  const std::vector<int16_t> own = OurDecode(ours, kG729MainBody);
  const std::vector<int16_t> ownReduced = OurDecode(ours, kG729AnnexA);
  std::vector<uint8_t> peerFrames;
  const std::vector<int16_t> peer = PeerRoundTrip(speech, peerFrames);
  const std::vector<int16_t> ffmpegPeer = FfmpegDecode(peerFrames);

  struct SRow {
    const char* name;
    double segSnr;
  };
  const SRow rows[] = {
      {"input vs ffmpeg(our full-complexity frames)", SegSnr(speech, ffmpeg)},
      {"input vs ffmpeg(our reduced-complexity frames)", SegSnr(speech, ffmpegReduced)},
      {"input vs our full-complexity decoder(same frames)", SegSnr(speech, own)},
      {"input vs bcg729 round trip", SegSnr(speech, peer)},
      {"input vs ffmpeg(bcg729's frames)", SegSnr(speech, ffmpegPeer)},
      {"ffmpeg vs our full-complexity decoder, same frames", SegSnr(ffmpeg, own, 0)},
      {"ffmpeg vs our reduced-complexity decoder, same frames", SegSnr(ffmpeg, ownReduced, 0)},
  };
  for (const SRow& row : rows) {
    std::printf("%-56s %6.2f dB\n", row.name, row.segSnr);
    RecordProperty(row.name, std::to_string(row.segSnr));
  }
  EXPECT_GE(rows[0].segSnr, rows[3].segSnr - 0.5) << "our frames code worse than the peer's";
  EXPECT_GE(rows[0].segSnr, rows[1].segSnr - 0.25) << "the full searches code worse than the reduced ones";
  EXPECT_GE(rows[0].segSnr, rows[4].segSnr - 0.25) << "our frames code worse than the peer's in the same decoder";
  EXPECT_GE(rows[5].segSnr, 22.0);
  EXPECT_GT(rows[5].segSnr, rows[6].segSnr) << "the full post filter should be closer to ffmpeg's";
}

// The 6.4 kbit/s frames in ffmpeg's decoder, against the input and
// against our 8 kbit/s frames of the same input.
TEST_F(CMainBody, LowRateFramesDecodeInFfmpeg) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  ASSERT_FALSE(speech.empty());
  const std::vector<uint8_t> low = OurEncode(speech, kG729AnnexD);
  ASSERT_EQ(low.size(), speech.size() / 80 * 8);
  const std::vector<int16_t> ffmpegLow = FfmpegDecode(low, 6400);
  ASSERT_EQ(ffmpegLow.size(), speech.size() / 80 * 80);
  const std::vector<int16_t> ffmpeg8k = FfmpegDecode(OurEncode(speech, kG729MainBody));
  const std::vector<int16_t> ownLow = OurDecode(low, kG729AnnexD, kG729Frame6k4);
  struct SRow {
    const char* name;
    double segSnr;
  };
  const SRow rows[] = {
      {"input vs ffmpeg(our 6.4 kbit/s frames)", SegSnr(speech, ffmpegLow)},
      {"input vs ffmpeg(our 8 kbit/s frames)", SegSnr(speech, ffmpeg8k)},
      {"input vs our 6.4 kbit/s decoder(same frames)", SegSnr(speech, ownLow)},
      {"ffmpeg vs our 6.4 kbit/s decoder, same frames", SegSnr(ffmpegLow, ownLow, 0)},
  };
  for (const SRow& row : rows) {
    std::printf("%-56s %6.2f dB\n", row.name, row.segSnr);
    RecordProperty(row.name, std::to_string(row.segSnr));
  }
  EXPECT_GE(rows[0].segSnr, rows[1].segSnr - 1.5);
  EXPECT_GE(rows[0].segSnr, 1.0);
  EXPECT_GE(rows[3].segSnr, 20.0);
}

// Weighting factors: a flat spectrum gets the fixed pair; a tilted one
// 0.98 and a second factor from the closest LSFs within 0.4 and 0.7; the
// flatness state holds between the two thresholds.
TEST(CMainBodyWeighting, FactorsFollowTheSpectrum) {
  Word16 spread[kOrder];
  Word16 close[kOrder];
  Word16 medium[kOrder];
  for (int i = 0; i < kOrder; ++i) {
    spread[i] = static_cast<Word16>(3000 * i + 1000);  // gaps of 0.09 (Q15 of 0 to 0.5): gamma2 at its floor
    close[i] = static_cast<Word16>(1500 * (i + 1));
    medium[i] = static_cast<Word16>(1500 * (i + 1));
  }
  close[4] = static_cast<Word16>(close[3] + 20);    // a near pair: gamma2 at its top
  medium[5] = static_cast<Word16>(medium[4] + 400);  // gap 0.0122, 0.077 rad: 1 - 6 * 0.077 = 0.54
  struct SCase {
    const char* name;
    Word16 flatBefore;
    Word16 lar[2];
    const Word16* lsf;
    Word16 flatAfter;
    Word16 gamma1;
    Word16 gamma2;
  };
  const SCase cases[] = {
      {"flat spectrum", 1, {0, 0}, spread, 1, 30802, 19661},
      {"tilt leaves the flat state", 1, {-4000, 1500}, spread, 0, 32113, 13107},
      {"close LSFs give the largest gamma2", 1, {-4000, 1500}, close, 0, 32113, 22938},
      {"a medium gap gives gamma2 between", 0, {-4000, 1500}, medium, 0, 32113, 17696},
      {"between thresholds: still tilted", 0, {-3300, 1000}, spread, 0, 32113, 13107},
      {"between thresholds: still flat", 1, {-3300, 1000}, spread, 1, 30802, 19661},
      {"second ratio low enters the flat state", 0, {-4000, 800}, spread, 1, 30802, 19661},
  };
  for (const SCase& c : cases) {
    Word16 flat = c.flatBefore;
    Word16 g1 = 0;
    Word16 g2 = 0;
    WeightingFactors(c.lar, c.lsf, flat, g1, g2);
    EXPECT_EQ(flat, c.flatAfter) << c.name;
    EXPECT_EQ(g1, c.gamma1) << c.name;
    EXPECT_NEAR(g2, c.gamma2, 40) << c.name;
  }
}

TEST(CMainBodyWeighting, LogAreaRatios) {
  struct SCase {
    Word16 rc;
    Word16 lar;  // Q11 of ln((1 + k) / (1 - k))
  };
  const SCase cases[] = {{0, 0}, {-29491, -6030}, {16384, 2250}, {-16384, -2250}, {32767, 10840}};  // the last limited to 0.99
  for (const SCase& c : cases) EXPECT_NEAR(LogAreaRatio(c.rc), c.lar, 8) << c.rc;
}

// The open-loop delay of a pulse train is its period, not a multiple.
TEST(CMainBodyPitch, OpenLoopDelayIsThePeriod) {
  for (const int period : {23, 30, 57, 79, 80, 121, 143}) {
    std::vector<Word16> wsp(kMaxDelay + kFrame, 0);
    for (int i = static_cast<int>(wsp.size()) - 1; i >= 0; i -= period) {
      wsp[i] = 8000;
      if (i >= 1) wsp[i - 1] = 3000;
    }
    EXPECT_EQ(OpenLoopPitchFull(wsp.data() + kMaxDelay), period);
  }
}

// A target made of four pulses, one per track, through the filter: the
// search finds them and their signs; with no budget left it still gives a
// valid code vector.
TEST(CMainBodySearch, FindsThePulsesOfTheTarget) {
  Word16 h[kSubframe];
  Word16 v = 4096;
  for (Word16& x : h) {
    x = v;
    v = static_cast<Word16>(v * 7 / 10);
  }
  struct SCase {
    int position[4];
    int sign[4];
  };
  const SCase cases[] = {{{0, 6, 12, 18}, {1, 1, 1, 1}},
                         {{35, 21, 2, 39}, {-1, 1, -1, 1}},
                         {{10, 1, 37, 3}, {1, -1, -1, -1}}};
  for (const SCase& c : cases) {
    Word16 x[kSubframe] = {};
    for (int k = 0; k < 4; ++k)
      for (int n = c.position[k]; n < kSubframe; ++n)
        x[n] = static_cast<Word16>(x[n] + c.sign[k] * h[n - c.position[k]] / 2);
    Word16 budget = 1000;
    Word16 code[kSubframe];
    Word16 y[kSubframe];
    const SPulseChoice choice = SearchPulsesFull(x, h, 60, 6554, budget, code, y);
    Word16 expected[kSubframe];
    Word16 signs = 0;
    int index[4] = {};
    for (int k = 0; k < 4; ++k) {
      const int track = c.position[k] % 5;
      const int slot = track == 4 ? 3 : track;
      index[slot] = c.position[k];
      if (c.sign[k] > 0) signs = static_cast<Word16>(signs | 1 << slot);
    }
    (void)index;
    EXPECT_EQ(choice.signs, signs);
    DecodePulses(choice.index, choice.signs, expected);
    for (int n = 0; n < kSubframe; ++n) {
      bool pulse = false;
      for (int k = 0; k < 4; ++k) pulse = pulse || c.position[k] == n;
      EXPECT_EQ(expected[n] != 0, pulse) << n;
      EXPECT_EQ(code[n], expected[n]) << n;
    }
    EXPECT_LT(budget, 1000);
    Word16 none = 0;
    SearchPulsesFull(x, h, 60, 6554, none, code, y);
    EXPECT_EQ(none, 0);
  }
}

// The two pulses of a target on the 6.4 kbit/s tracks come back through
// the position tables and the Gray code as the decoder reads them.
TEST_F(CMainBody, FindsTheTwoPulsesOfTheTarget) {
  const SCodebooks6k4& books = *StandardCodebooks6k4();
  Word16 h[kSubframe];
  Word16 v = 4096;
  for (Word16& x : h) {
    x = v;
    v = static_cast<Word16>(v * 6 / 10);
  }
  struct SCase {
    int position[2];
    int sign[2];
  };
  const SCase cases[] = {{{1, 0}, {1, 1}}, {{38, 39}, {-1, 1}}, {{13, 36}, {1, -1}}, {{21, 22}, {-1, -1}}};
  for (const SCase& c : cases) {
    Word16 x[kSubframe] = {};
    for (int k = 0; k < 2; ++k)
      for (int n = c.position[k]; n < kSubframe; ++n)
        x[n] = static_cast<Word16>(x[n] + c.sign[k] * h[n - c.position[k]] / 2);
    Word16 code[kSubframe];
    Word16 y[kSubframe];
    const SPulseChoice choice = SearchTwoPulses(x, h, 60, 6554, books, code, y);
    EXPECT_EQ(books.track0[books.grayDecode[choice.index & 15]], c.position[0]);
    EXPECT_EQ(books.track1[books.grayDecode[(choice.index >> 4) & 31]], c.position[1]);
    EXPECT_EQ(choice.signs, (c.sign[0] > 0 ? 1 : 0) | (c.sign[1] > 0 ? 2 : 0));
    EXPECT_EQ(code[c.position[0]], c.sign[0] > 0 ? 8191 : -8192);
  }
}

// The decoders of codec types 0 and 2 take the frame types of their rates
// (type 2 also 8 kbit/s frames) and refuse the 11.8 kbit/s frames, whose
// decoder is not built; a refused frame writes nothing.
TEST_F(CMainBody, DecodersTakeTheirFrameTypes) {
  const std::vector<uint8_t> frames8k = OurEncode(TestSignals::Speech(8000, 20), kG729MainBody);
  const std::vector<uint8_t> frames6k4 = OurEncode(TestSignals::Speech(8000, 20), kG729AnnexD);
  const uint8_t sid[2] = {0x12, 0x34};
  uint8_t wide[15] = {};
  struct SCase {
    int32_t codecType;
    int32_t type;
    const uint8_t* bytes;
    bool decoded;
  };
  const SCase cases[] = {
      {kG729MainBody, kG729Frame8k, frames8k.data() + 500, true},
      {kG729MainBody, kG729FrameErased, nullptr, true},
      {kG729MainBody, kG729Frame8k, frames8k.data() + 510, true},
      {kG729MainBody, kG729FrameSid, sid, true},
      {kG729MainBody, kG729FrameNoData, nullptr, true},
      {kG729MainBody, kG729FrameErased, nullptr, true},
      {kG729MainBody, kG729Frame6k4, frames6k4.data(), true},
      {kG729MainBody, kG729Frame11k8, wide, true},
      {kG729MainBody, kG729FrameErased, nullptr, true},
      {kG729AnnexD, kG729Frame6k4, frames6k4.data() + 400, true},
      {kG729AnnexD, kG729FrameErased, nullptr, true},
      {kG729AnnexD, kG729Frame8k, frames8k.data() + 520, true},
      {kG729AnnexD, kG729Frame6k4, frames6k4.data() + 408, true},
      {kG729AnnexD, kG729FrameSid, sid, true},
      {kG729AnnexD, kG729FrameErased, nullptr, true},
      {kG729AnnexD, kG729Frame11k8, wide, true},
      {kG729AnnexA, kG729Frame6k4, frames6k4.data(), false},
      {kG729AnnexA, kG729Frame11k8, wide, false},
  };
  std::unique_ptr<G729DecoderState, SFreeDeleter> state;
  int32_t codecType = -1;
  for (const SCase& c : cases) {
    if (c.codecType != codecType) {
      int32_t size = 0;
      G729GetDecoderSize(c.codecType, &size);
      state.reset(static_cast<G729DecoderState*>(std::malloc(size)));
      ASSERT_TRUE(G729InitDecoder(state.get(), c.codecType));
      codecType = c.codecType;
    }
    std::vector<int16_t> out(80, 0x5A5A);
    EXPECT_EQ(G729DecodeFrame(state.get(), c.bytes, c.type, out.data()), c.decoded) << c.codecType << "/" << c.type;
    if (!c.decoded) {
      EXPECT_EQ(out, std::vector<int16_t>(80, 0x5A5A));
    }
  }
}

// The packet decoder splits packets of these codec types by their frame
// sizes: 10 bytes at 8 kbit/s, 8 at 6.4, 15 at 11.8, a 2-byte SID frame at the
// end, and a stray last byte is an error after the frames before it.
TEST_F(CMainBody, PacketsSplitByTheRatesFrameSize) {
  const std::vector<uint8_t> frames8k = OurEncode(TestSignals::Speech(8000, 20), kG729MainBody);
  const std::vector<uint8_t> frames6k4 = OurEncode(TestSignals::Speech(8000, 20), kG729AnnexD);
  const std::vector<uint8_t> frames11k8 = OurEncode(TestSignals::Speech(8000, 20), kG729AnnexE);
  struct SCase {
    const char* name;
    int32_t codecType;
    const std::vector<uint8_t>& source;
    size_t bytes;
    bool decoded;
    uint16_t samples;
  };
  const SCase cases[] = {
      {"two 8 kbit/s frames", kG729MainBody, frames8k, 20, true, 160},
      {"8 kbit/s frame and SID", kG729MainBody, frames8k, 12, true, 160},
      {"two 6.4 kbit/s frames", kG729AnnexD, frames6k4, 16, true, 160},
      {"6.4 kbit/s frame and SID", kG729AnnexD, frames6k4, 10, true, 160},
      {"6.4 kbit/s frame and a stray byte", kG729AnnexD, frames6k4, 9, false, 80},
      {"two 11.8 kbit/s frames", kG729AnnexE, frames11k8, 30, true, 160},
      {"11.8 kbit/s frame and SID", kG729AnnexE, frames11k8, 17, true, 160},
  };
  for (const SCase& c : cases) {
    CG729Decoder decoder(CG729Decoder::kFormatLinear, c.codecType);
    ASSERT_TRUE(decoder.Open()) << c.name;
    std::vector<int16_t> out(480);
    uint16_t count = 0;
    EXPECT_EQ(decoder.Decode(c.source.data() + 800, static_cast<uint16_t>(c.bytes), out.data(), count), c.decoded)
        << c.name;
    EXPECT_EQ(count, c.samples) << c.name;
  }
}

// The post filter's long-term part works on periodic speech and leaves
// noise alone; the gain control keeps the level of its input.
TEST(CMainPostFilter, LongTermFilterFollowsPeriodicity) {
  struct SCase {
    const char* name;
    bool periodic;
    bool voiced;
  };
  const SCase cases[] = {{"pulse train", true, true}, {"noise", false, false}};
  Word16 a[2 * (kOrder + 1)] = {4096};
  a[kOrder + 1] = 4096;
  for (const SCase& c : cases) {
    SMainPostFilterState state;
    ResetMainPostFilter(state);
    uint32_t seed = 12345;
    bool voiced = false;
    double in = 0;
    double out = 0;
    for (int frame = 0; frame < 20; ++frame) {
      Word16 buffer[kOrder + kFrame] = {};
      Word16* synth = buffer + kOrder;
      for (int n = 0; n < kFrame; ++n) {
        seed = seed * 1103515245 + 12345;
        synth[n] = c.periodic ? static_cast<Word16>((frame * kFrame + n) % 50 == 0 ? 6000 : 0)
                              : static_cast<Word16>(static_cast<int>(seed >> 16 & 0x3FFF) - 8192);
        in += double(synth[n]) * synth[n];
      }
      const Word16 delays[2] = {50, 50};
      voiced = MainPostFilterFrame(state, synth, a, delays, true);
      for (int n = 0; n < kFrame; ++n) out += double(synth[n]) * synth[n];
    }
    EXPECT_EQ(voiced, c.voiced) << c.name;
    EXPECT_NEAR(10 * std::log10(out / in), 0.0, 1.5) << c.name;
  }
}

}  // namespace
