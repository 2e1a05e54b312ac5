// The G.729 packet decoder and the frame encoder together, run on the
// stand-in constant data: packets split by size, companded output, and
// speech that goes through our encoder and decoder comes back.
#include "voice/G729Decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "voice/G711.h"
#include "voice/TestSignals.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/FrameDecoder.h"
#include "voice/g729/FrameEncoder.h"

namespace {

class CEncoder {
public:
  explicit CEncoder(int32_t vad = 0) {
    int32_t size = 0;
    EXPECT_TRUE(G729GetEncoderSize(kG729AnnexA, &size));
    block_.reset(new uint8_t[size]);
    EXPECT_TRUE(G729::InitEncoderWith(State(), kG729AnnexA, vad,
                                      &G729::StandInCodebooks()));
  }
  G729EncoderState *State() {
    return reinterpret_cast<G729EncoderState *>(block_.get());
  }
  // Codes whole 10 ms frames of `pcm`, one 10-byte frame each.
  std::vector<uint8_t> Encode(const std::vector<int16_t> &pcm) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 80 <= pcm.size(); at += 80) {
      uint8_t frame[15];
      int32_t type = -5;
      EXPECT_TRUE(
          G729EncodeFrame(State(), pcm.data() + at, frame, kG729AnnexA, &type));
      EXPECT_EQ(type, kG729Frame8k);
      out.insert(out.end(), frame, frame + 10);
    }
    return out;
  }

private:
  std::unique_ptr<uint8_t[]> block_;
};

std::vector<int16_t> DecodeAll(const std::vector<uint8_t> &bits) {
  CG729Decoder decoder(CG729Decoder::kFormatLinear, kG729AnnexA);
  EXPECT_TRUE(decoder.OpenWith(&G729::StandInCodebooks()));
  std::vector<int16_t> out(bits.size() / 10 * 80);
  for (size_t at = 0; at + 20 <= bits.size(); at += 20) {
    uint16_t count = 0;
    EXPECT_TRUE(
        decoder.Decode(bits.data() + at, 20, out.data() + at / 10 * 80, count));
    EXPECT_EQ(count, 160);
  }
  return out;
}

// The decoder rebuilds exactly the excitation the encoder chose, frame by
// frame: both sides agree on every parameter and every memory.
// With silence compression on, the same holds through SID and no-data
// frames: the encoder synthesises the comfort noise the decoder plays.
TEST(G729Decoder, DecoderRebuildsTheEncodersExcitation) {
  const std::vector<int16_t> &source = TestSignals::Speech(8000, 6);
  ASSERT_GE(source.size(), 48000u);
  for (int32_t vad : {0, 1}) {
    // Speech with a second of quiet background before it and in the middle.
    std::vector<int16_t> speech(source);
    if (vad == 1) {
      uint32_t seed = 1;
      for (size_t i = 0; i < speech.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int16_t hiss =
            static_cast<int16_t>((static_cast<int>(seed >> 16) - 32768) / 512);
        if (i < 8000 || (i >= 24000 && i < 32000))
          speech[i] = hiss;
      }
    }
    size_t silenceFrames = 0;
    CEncoder encoder(vad);
    int32_t size = 0;
    ASSERT_TRUE(G729GetDecoderSize(kG729AnnexA, &size));
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    auto *decoder = reinterpret_cast<G729DecoderState *>(block.get());
    ASSERT_TRUE(
        G729::InitDecoderWith(decoder, kG729AnnexA, &G729::StandInCodebooks()));
    for (size_t at = 0; at + 80 <= speech.size(); at += 80) {
      uint8_t frame[15];
      int32_t type = 0;
      ASSERT_TRUE(G729EncodeFrame(encoder.State(), speech.data() + at, frame,
                                  kG729AnnexA, &type));
      int16_t out[80];
      ASSERT_TRUE(G729DecodeFrame(decoder, frame, type, out));
      int16_t chosen[80];
      G729::ViewEncoderExcitation(encoder.State(), chosen);
      const G729::SDecoderView view = G729::ViewDecoder(decoder);
      ASSERT_EQ(0, std::memcmp(chosen, view.excitation, sizeof(chosen)))
          << "vad " << vad << ", frame " << at / 80;
      silenceFrames += type < kG729Frame6k4;
    }
    if (vad == 1) {
      EXPECT_GE(silenceFrames, 20u);
    } else {
      EXPECT_EQ(silenceFrames, 0u);
    }
  }
}

TEST(G729Decoder, PacketsSplitIntoFramesBySize) {
  CEncoder encoder;
  const std::vector<int16_t> tone = TestSignals::Speech(8000, 1);
  ASSERT_FALSE(tone.empty());
  const std::vector<uint8_t> bits =
      encoder.Encode({tone.begin(), tone.begin() + 160});
  ASSERT_EQ(bits.size(), 20u);
  struct Case {
    const char *name;
    std::vector<uint8_t> packet;
    bool result;
    uint16_t count;
  };
  std::vector<uint8_t> speechAndSid(bits.begin(), bits.begin() + 10);
  speechAndSid.push_back(0x12);
  speechAndSid.push_back(0x34);
  std::vector<uint8_t> stray(bits.begin(), bits.begin() + 10);
  stray.push_back(0x77);
  const Case cases[] = {
      {"two speech frames", bits, true, 160},
      {"speech frame and SID frame", speechAndSid, true, 160},
      {"SID frame alone", {0x12, 0x34}, true, 80},
      {"empty packet", {}, true, 0},
      {"speech frame and a stray byte", stray, false, 80},
      {"one byte", {0x55}, false, 0},
  };
  for (const Case &c : cases) {
    CG729Decoder decoder(CG729Decoder::kFormatLinear, kG729AnnexA);
    ASSERT_TRUE(decoder.OpenWith(&G729::StandInCodebooks()));
    std::vector<int16_t> out(80 * (c.packet.size() / 2 + 1));
    uint16_t count = 999;
    EXPECT_EQ(decoder.Decode(c.packet.data(),
                             static_cast<uint16_t>(c.packet.size()), out.data(),
                             count),
              c.result)
        << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}

TEST(G729Decoder, CompandedOutputHoldsOneCodePerWord) {
  CEncoder encoder;
  const std::vector<int16_t> &speech = TestSignals::Speech(8000, 2);
  ASSERT_GE(speech.size(), 16000u);
  const std::vector<uint8_t> bits = encoder.Encode(speech);
  CG729Decoder linear(CG729Decoder::kFormatLinear, kG729AnnexA);
  CG729Decoder alaw(CG729Decoder::kFormatAlaw, kG729AnnexA);
  CG729Decoder ulaw(CG729Decoder::kFormatMulaw, kG729AnnexA);
  ASSERT_TRUE(linear.OpenWith(&G729::StandInCodebooks()));
  ASSERT_TRUE(alaw.OpenWith(&G729::StandInCodebooks()));
  ASSERT_TRUE(ulaw.OpenWith(&G729::StandInCodebooks()));
  for (size_t at = 0; at + 20 <= bits.size(); at += 20) {
    int16_t pcm[160];
    int16_t a[160];
    int16_t u[160];
    uint16_t n = 0;
    ASSERT_TRUE(linear.Decode(bits.data() + at, 20, pcm, n));
    ASSERT_TRUE(alaw.Decode(bits.data() + at, 20, a, n));
    ASSERT_TRUE(ulaw.Decode(bits.data() + at, 20, u, n));
    for (int i = 0; i < 160; ++i) {
      ASSERT_EQ(a[i] & 0xFF00, 0);
      ASSERT_EQ(u[i] & 0xFF00, 0);
      ASSERT_EQ(a[i], G711::LinearToAlaw(pcm[i]));
      ASSERT_EQ(u[i], G711::LinearToUlaw(pcm[i]));
    }
  }
}

TEST(G729Decoder, OpenFailsWithoutTheStandardDataAndKeepsNothing) {
  CG729Decoder unknown(CG729Decoder::kFormatLinear, 5);
  EXPECT_FALSE(unknown.OpenWith(&G729::StandInCodebooks()));
  int16_t out[80];
  uint16_t count = 7;
  const uint8_t frame[10] = {};
  EXPECT_FALSE(unknown.Decode(frame, 10, out, count));
  EXPECT_EQ(count, 0);
  CG729Decoder standard(CG729Decoder::kFormatLinear, kG729AnnexA);
  EXPECT_EQ(standard.Open(), G729::StandardCodebooks() != nullptr);
  standard.Close();
  standard.Close();
}

// Our encoder's frames through our decoder: the coder's own loop. The
// output lags the input by the encoder's 5 ms look-ahead.
TEST(G729Decoder, SpeechSurvivesTheCoderLoop) {
  const std::vector<int16_t> &speech = TestSignals::Speech(8000, 6);
  ASSERT_GE(speech.size(), 48000u);
  CEncoder encoder;
  const std::vector<int16_t> decoded = DecodeAll(encoder.Encode(speech));
  std::vector<int16_t> aligned(decoded.begin() + 40, decoded.end());
  const double snr = TestSignals::SegmentalSnr(speech, aligned);
  RecordProperty("segmental_snr_db", std::to_string(snr));
  EXPECT_GT(snr, 2.0);
  // The level comes back within 3 dB.
  double in = 0;
  double out = 0;
  for (size_t i = 0; i < aligned.size(); ++i) {
    in += double(speech[i]) * speech[i];
    out += double(aligned[i]) * aligned[i];
  }
  EXPECT_NEAR(10 * std::log10(out / in), 0.0, 3.0);
}

} // namespace
