/*
 * Runs speech through the iLBC encoder and decoder and judges the result by segmental
 * signal-to-noise ratio, against the ffmpeg program's decoder and against the speech itself.
 * Encode packs payloads back to back with no framing, so readers step through them by the mode's
 * fixed payload size. Codec instances carry state from block to block: payloads are decoded in
 * order from a fresh instance, and two decoders are comparable only after the same history.
 */
#include "voice/ilbc/Ilbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "voice/TestSignals.h"
#include "voice/ilbc/IlbcCore.h"

namespace {

struct SRun {
  std::vector<uint8_t> payloads;
  std::vector<int16_t> decoded;  // ours
};

// Rounds to the nearest integer and clamps before narrowing, so a decoder overshoot such as
// 32767.6 becomes 32767 instead of wrapping to a negative sample.
std::vector<int16_t> ToSamples(const float* x, int n) {
  std::vector<int16_t> out(n);
  for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i]), -32768L, 32767L));
  return out;
}

// Codes whole blocks only and drops the tail: 1000 samples in 20 ms mode give 6 payloads (228
// bytes) and leave 40 samples out. The mode must be 20 or 30, since a refused mode gives a block
// length of 0 and the loop would never advance.
std::vector<uint8_t> Encode(const std::vector<int16_t>& speech, int mode) {
  Ilbc::iLBC_Enc_Inst_t encoder;
  const int blockl = Ilbc::initEncode(&encoder, mode);
  std::vector<uint8_t> payloads;
  std::vector<float> block(blockl);
  std::vector<uint8_t> payload(encoder.no_of_bytes);
  for (size_t at = 0; at + blockl <= speech.size(); at += blockl) {
    // The floats keep the 16-bit scale; nothing is normalised to the range of 1.
    std::copy(speech.begin() + at, speech.begin() + at + blockl, block.begin());
    Ilbc::iLBC_encode(payload.data(), block.data(), &encoder);
    payloads.insert(payloads.end(), payload.begin(), payload.end());
  }
  return payloads;
}

// The last argument of iLBC_decode marks the payload as received; 0 there asks for concealment.
// With the enhancer on, the output has the same length but lags by the enhancer's delay.
std::vector<int16_t> Decode(const std::vector<uint8_t>& payloads, int mode, bool enhancer) {
  Ilbc::iLBC_Dec_Inst_t decoder;
  const int blockl = Ilbc::initDecode(&decoder, mode, enhancer ? 1 : 0);
  std::vector<int16_t> out;
  std::vector<float> block(blockl);
  for (size_t at = 0; at + decoder.no_of_bytes <= payloads.size(); at += decoder.no_of_bytes) {
    Ilbc::iLBC_decode(block.data(), &payloads[at], &decoder, 1);
    const auto samples = ToSamples(block.data(), blockl);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  return out;
}

// An empty result means that ffmpeg failed, with its message in error; callers must check for that
// before comparing.
std::vector<int16_t> FfmpegDecode(const std::vector<uint8_t>& payloads, int mode, std::string& error) {
  Zorv::Platform::CTestTempFolder folder;
  const std::string in = folder.Path() + "/speech.lbc";
  const std::string out = folder.Path() + "/speech.raw";
  // The header line of the iLBC storage format tells ffmpeg which frame size follows, as the
  // payloads themselves do not say.
  std::string file = mode == 20 ? "#!iLBC20\n" : "#!iLBC30\n";
  file.append(payloads.begin(), payloads.end());
  TestSignals::WriteFile(in, file.data(), file.size());
  if (!TestSignals::Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", in, "-f", "s16le", "-y", out}, &error)) {
    return {};
  }
  return TestSignals::ReadSamples(out);
}

// The speech as the codec's input and output high-pass filters leave it:
// what a perfect coder between them would give.
std::vector<int16_t> HighPassed(const std::vector<int16_t>& speech) {
  std::vector<float> x(speech.begin(), speech.end());
  std::vector<float> y(x.size());
  // Each filter has its own memory, zeroed because nothing precedes the first sample. The signal
  // stays in float between the two filters and is rounded once, at the end.
  float in[4] = {};
  float out[4] = {};
  Ilbc::Core::HighPass(x.data(), static_cast<int>(x.size()), Ilbc::Tables::kHighPassInZeros, Ilbc::Tables::kHighPassInPoles, in, y.data());
  Ilbc::Core::HighPass(y.data(), static_cast<int>(y.size()), Ilbc::Tables::kHighPassOutZeros, Ilbc::Tables::kHighPassOutPoles, out, x.data());
  return ToSamples(x.data(), static_cast<int>(x.size()));
}

// Shifts x later by delay samples at unchanged length, so {1, 2, 3, 4} with delay 2 becomes {0, 0,
// 1, 2}. An input shorter than the delay gives just the zeros.
std::vector<int16_t> Delayed(const std::vector<int16_t>& x, int delay) {
  std::vector<int16_t> out(delay, 0);
  out.insert(out.end(), x.begin(), x.end() - std::min<size_t>(delay, x.size()));
  return out;
}

TEST(Ilbc, PayloadSizesOfBothModes) {
  struct Case {
    int mode;
    int blockl;
    int bytes;
  };
  for (const Case& c : {Case{20, 160, 38}, Case{30, 240, 50}}) {
    Ilbc::iLBC_Enc_Inst_t encoder;
    Ilbc::iLBC_Dec_Inst_t decoder;
    EXPECT_EQ(Ilbc::initEncode(&encoder, c.mode), c.blockl);
    EXPECT_EQ(Ilbc::initDecode(&decoder, c.mode, 1), c.blockl);
    EXPECT_EQ(encoder.no_of_bytes, c.bytes);
    EXPECT_EQ(decoder.no_of_bytes, c.bytes);
  }
  Ilbc::iLBC_Enc_Inst_t encoder;
  // An unsupported mode is refused by a block length of 0.
  EXPECT_EQ(Ilbc::initEncode(&encoder, 25), 0);
}

// ffmpeg's decoder has no enhancer: it is compared with ours without it.
// Both also lose the same to the codec's high-pass filters, so the coding
// itself is measured against the speech as those filters leave it.
TEST(Ilbc, FfmpegDecodesOurFramesAsWeDo) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  ASSERT_GE(speech.size(), 8000u * 19);
  const std::vector<int16_t> highPassed = HighPassed(speech);
  for (int mode : {20, 30}) {
    SCOPED_TRACE(mode);
    const std::vector<uint8_t> payloads = Encode(speech, mode);
    // There are 8 samples to a millisecond, and the integer division counts whole blocks as Encode
    // does: 160000 samples in 30 ms mode are 666 blocks, or 33300 bytes.
    ASSERT_EQ(payloads.size(), speech.size() / (mode * 8) * (mode == 20 ? 38 : 50));
    std::string error;
    const std::vector<int16_t> peer = FfmpegDecode(payloads, mode, error);
    ASSERT_FALSE(peer.empty()) << error;
    const std::vector<int16_t> plain = Decode(payloads, mode, false);
    ASSERT_EQ(peer.size(), plain.size());
    // A ratio rather than equality, since two implementations may round differently.
    EXPECT_GE(TestSignals::SegmentalSnr(peer, plain), 30.0) << "the two decoders disagree";
    EXPECT_NEAR(TestSignals::SegmentalSnr(speech, plain), TestSignals::SegmentalSnr(speech, peer), 1.0);
    EXPECT_GE(TestSignals::SegmentalSnr(highPassed, plain), 11.0) << "the encoder codes poorly";
  }
}

TEST(Ilbc, EnhancerSmoothsWithinItsBound) {
  // The enhancer moves each block only so far from the decoded one, and
  // delays by 40 or 80 samples.
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  const std::vector<int16_t> highPassed = HighPassed(speech);
  for (int mode : {20, 30}) {
    SCOPED_TRACE(mode);
    const int delay = mode == 20 ? 40 : 80;
    const std::vector<uint8_t> payloads = Encode(speech, mode);
    const std::vector<int16_t> plain = Decode(payloads, mode, false);
    const std::vector<int16_t> enhanced = Decode(payloads, mode, true);
    // The plain output is shifted first; otherwise the ratio would measure the delay and not the
    // enhancer's change. The floor of 8 dB allows a difference of about 0.4 of the signal's level.
    const double change = TestSignals::SegmentalSnr(Delayed(plain, delay), enhanced);
    EXPECT_GT(change, 8.0);
    EXPECT_LT(change, 30.0) << "the enhancer changed nothing";
    EXPECT_GT(TestSignals::SegmentalSnr(Delayed(highPassed, delay), enhanced),
              TestSignals::SegmentalSnr(highPassed, plain) - 3.0);
  }
}

TEST(Ilbc, DamagedAndLostFramesAreConcealed) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 5);
  for (int mode : {20, 30}) {
    SCOPED_TRACE(mode);
    const std::vector<uint8_t> payloads = Encode(speech, mode);
    const int bytes = mode == 20 ? 38 : 50;
    const int blockl = mode * 8;
    // Fields in the first class of the payload: the LSF indices (20 or 40
    // bits) come first, then the start position (2 or 3 bits).
    struct Case {
      const char* name;
      int bit;
      int width;
      int value;
    };
    // Bits count from the top bit of the first byte. The empty-frame bit is the payload's last,
    // number 303 in 20 ms mode and 399 in 30 ms mode.
    const Case cases[] = {
        {"empty-frame bit set", bytes * 8 - 1, 1, 1},
        {"start position 0", mode == 20 ? 20 : 40, mode == 20 ? 2 : 3, 0},
        {"start position past the frame", 40, 3, 7},  // only 30 ms frames have room for it
    };
    for (const Case& c : cases) {
      if (mode == 20 && c.value == 7) continue;
      SCOPED_TRACE(c.name);
      // Payload 10 is the one due after the ten good frames decoded below.
      std::vector<uint8_t> damaged(payloads.begin() + 10 * bytes, payloads.begin() + 11 * bytes);
      // Writes the value top bit first. Value 7 in 3 bits at bit 40 sets masks 0x80, 0x40 and 0x20
      // of byte 5; value 0 in 2 bits at bit 20 clears 0x08 and 0x04 of byte 2.
      for (int i = 0; i < c.width; ++i) {
        const int b = c.bit + i;
        const auto mask = static_cast<uint8_t>(0x80 >> (b % 8));
        const bool set = (c.value >> (c.width - 1 - i)) & 1;
        damaged[b / 8] = static_cast<uint8_t>(set ? damaged[b / 8] | mask : damaged[b / 8] & ~mask);
      }
      // Concealment draws on past frames, so both decoders get the same ten before one sees the
      // damaged payload and the other a loss. With equal state the outputs can be compared
      // exactly.
      Ilbc::iLBC_Dec_Inst_t a;
      Ilbc::iLBC_Dec_Inst_t b;
      Ilbc::initDecode(&a, mode, 1);
      Ilbc::initDecode(&b, mode, 1);
      std::vector<float> x(blockl), y(blockl);
      for (int f = 0; f < 10; ++f) {
        Ilbc::iLBC_decode(x.data(), &payloads[f * bytes], &a, 1);
        Ilbc::iLBC_decode(y.data(), &payloads[f * bytes], &b, 1);
      }
      Ilbc::iLBC_decode(x.data(), damaged.data(), &a, 1);
      Ilbc::iLBC_decode(y.data(), nullptr, &b, 0);
      EXPECT_EQ(x, y) << "a damaged payload decodes as a lost one";
    }

    // A long loss fades to silence; the next payload brings the speech back.
    Ilbc::iLBC_Dec_Inst_t decoder;
    Ilbc::initDecode(&decoder, mode, 1);
    std::vector<float> out(blockl);
    for (int f = 0; f < 10; ++f) Ilbc::iLBC_decode(out.data(), &payloads[f * bytes], &decoder, 1);
    float lastLevel = 0;
    for (int f = 0; f < 20; ++f) {
      Ilbc::iLBC_decode(out.data(), nullptr, &decoder, 0);
      // Reset for each frame, so that only the peak of the last of the 20 lost frames is judged.
      lastLevel = 0;
      for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        lastLevel = std::max(lastLevel, std::fabs(v));
      }
    }
    EXPECT_LT(lastLevel, 1.0f);
    // Not reset between frames: the speech may take up to four payloads to return.
    float level = 0;
    for (int f = 10; f < 14; ++f) {
      Ilbc::iLBC_decode(out.data(), &payloads[f * bytes], &decoder, 1);
      for (float v : out) level = std::max(level, std::fabs(v));
    }
    EXPECT_GT(level, 100.0f);
  }
}

}  // namespace
