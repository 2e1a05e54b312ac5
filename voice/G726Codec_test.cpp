#include "voice/G726Codec.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <string>
#include <vector>

#include "voice/TestSignals.h"

namespace {

constexpr int kFrameSamples = 160;

// Encodes a signal frame by frame; the payloads end to end.
std::vector<uint8_t> EncodeAll(CG726Codec& codec, const std::vector<int16_t>& signal) {
  std::vector<uint8_t> stream;
  uint8_t payload[kFrameSamples];
  for (size_t at = 0; at + kFrameSamples <= signal.size(); at += kFrameSamples) {
    int bytes = 0;
    EXPECT_TRUE(codec.Encode(&signal[at], 2 * kFrameSamples, payload, bytes));
    stream.insert(stream.end(), payload, payload + bytes);
  }
  return stream;
}

std::vector<int16_t> DecodeAll(CG726Codec& codec, const std::vector<uint8_t>& stream, int payloadBytes) {
  std::vector<int16_t> signal;
  int16_t pcm[kFrameSamples];
  for (size_t at = 0; at + payloadBytes <= stream.size(); at += payloadBytes) {
    int bytes = 0;
    EXPECT_TRUE(codec.Decode(&stream[at], payloadBytes, pcm, bytes));
    signal.insert(signal.end(), pcm, pcm + bytes / 2);
  }
  return signal;
}

struct RateCase {
  const char* name;
  int rateCode;
  int bitRate;
  int spandspPacking;  // the packing that matches ours
  int payloadBytes;    // of 160 samples
};

const RateCase kRates[] = {
    {"16 kbit/s, first code in the low bits", CG726Codec::kRateCode16, 16000, G726_PACKING_RIGHT, 40},
    {"24 kbit/s", CG726Codec::kRateCode24, 24000, G726_PACKING_RIGHT, 60},
    {"32 kbit/s, first code in the high nibble", CG726Codec::kRateCode32, 32000, G726_PACKING_LEFT, 80},
    {"40 kbit/s", CG726Codec::kRateCode40, 40000, G726_PACKING_RIGHT, 100},
};

TEST(G726Codec, BitExactWithSpandspOnSpeechAndNoise) {
  const std::vector<int16_t>* signals[] = {&TestSignals::Speech(8000, 60), &TestSignals::Noise(8000, 60)};
  ASSERT_GE(signals[0]->size(), 8000u * 59);
  ASSERT_EQ(signals[1]->size(), 8000u * 60);
  for (const RateCase& rate : kRates) {
    for (const auto* signal : signals) {
      SCOPED_TRACE(std::string(rate.name) + (signal == signals[0] ? ", speech" : ", noise"));
      CG726Codec ours;
      ASSERT_TRUE(ours.Init(CG726Codec::kLawLinear, rate.rateCode, 320));
      const std::vector<uint8_t> stream = EncodeAll(ours, *signal);
      ASSERT_EQ(stream.size(), signal->size() / kFrameSamples * rate.payloadBytes);

      g726_state_t* encoder = g726_init(nullptr, rate.bitRate, G726_ENCODING_LINEAR, rate.spandspPacking);
      std::vector<uint8_t> peerStream(stream.size() + 8);
      const int peerBytes = g726_encode(encoder, peerStream.data(), signal->data(),
                                        static_cast<int>(signal->size() / kFrameSamples * kFrameSamples));
      g726_free(encoder);
      peerStream.resize(peerBytes);
      EXPECT_TRUE(stream == peerStream) << "payloads differ from spandsp's";

      const std::vector<int16_t> decoded = DecodeAll(ours, stream, rate.payloadBytes);
      g726_state_t* decoder = g726_init(nullptr, rate.bitRate, G726_ENCODING_LINEAR, rate.spandspPacking);
      std::vector<int16_t> peerDecoded(decoded.size() + 16);
      const int samples = g726_decode(decoder, peerDecoded.data(), stream.data(), static_cast<int>(stream.size()));
      g726_free(decoder);
      peerDecoded.resize(samples);
      EXPECT_TRUE(decoded == peerDecoded) << "decoded samples differ from spandsp's";
      EXPECT_GT(TestSignals::SegmentalSnr(*signal, decoded), rate.bitRate >= 32000 ? 15.0 : 5.0);
    }
  }
}

// ffmpeg's G.726 decoder is not bit-exact with the recommendation's
// (spandsp and ours agree sample for sample; ffmpeg's adaptation drifts by
// a step now and then), so its samples follow ours closely rather than
// exactly. Read with the other bit order, the same payloads are noise: the
// packing is what the rows check.
TEST(G726Codec, FfmpegDecodesOurPayloadsInTheirPacking) {
  struct Case {
    const char* name;
    int rateCode;
    const char* format;  // ffmpeg's raw G.726 format to read them with
    const char* codeSize;
    int payloadBytes;
    bool samePacking;
  };
  const Case cases[] = {
      {"32 kbit/s read big-endian", CG726Codec::kRateCode32, "g726", "4", 80, true},
      {"16 kbit/s read little-endian", CG726Codec::kRateCode16, "g726le", "2", 40, true},
      {"32 kbit/s read little-endian", CG726Codec::kRateCode32, "g726le", "4", 80, false},
      {"16 kbit/s read big-endian", CG726Codec::kRateCode16, "g726", "2", 40, false},
  };
  const std::vector<int16_t> speech(TestSignals::Speech(8000, 60).begin(),
                                    TestSignals::Speech(8000, 60).begin() + 8000 * 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CG726Codec ours;
    ASSERT_TRUE(ours.Init(CG726Codec::kLawLinear, c.rateCode, 320));
    const std::vector<uint8_t> stream = EncodeAll(ours, speech);
    const std::vector<int16_t> decoded = DecodeAll(ours, stream, c.payloadBytes);

    Zorv::Platform::CTestTempFolder folder;
    const std::string in = folder.Path() + "/payloads.g726";
    const std::string out = folder.Path() + "/decoded.raw";
    TestSignals::WriteFile(in, stream.data(), stream.size());
    std::string output;
    ASSERT_TRUE(TestSignals::Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", c.format, "-code_size",
                                  c.codeSize, "-sample_rate", "8000", "-i", in, "-f", "s16le", "-y", out},
                                 &output))
        << output;
    const std::vector<int16_t> peer = TestSignals::ReadSamples(out);
    ASSERT_EQ(peer.size(), decoded.size());
    const double snr = TestSignals::SegmentalSnr(decoded, peer);
    if (c.samePacking) {
      EXPECT_GT(snr, 40.0);
    } else {
      EXPECT_LT(snr, 5.0);
    }
  }
}

TEST(G726Codec, PacksTheFirstCodeWhereTheWireExpectsIt) {
  struct Case {
    const char* name;
    int rateCode;
    G726::ERate rate;
    std::vector<uint8_t> payload;
    std::vector<int> codes;  // in the order they are decoded
  };
  const Case cases[] = {
      {"16 kbit/s 0xE4 is 0, 1, 2, 3", CG726Codec::kRateCode16, G726::kRate16, {0xE4, 0x00, 0x00, 0x00}, {0, 1, 2, 3}},
      {"32 kbit/s 0x1F is 1 then 15", CG726Codec::kRateCode32, G726::kRate32, {0x1F, 0x00}, {1, 15, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CG726Codec codec;
    ASSERT_TRUE(codec.Init(CG726Codec::kLawLinear, c.rateCode, 320));
    int16_t pcm[32];
    int bytes = 0;
    ASSERT_TRUE(codec.Decode(c.payload.data(), static_cast<int>(c.payload.size()), pcm, bytes));
    G726::SState reference;
    G726::Reset(reference);
    for (size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(pcm[i], G726::DecodeCode(reference, c.rate, c.codes[i]) * 4) << i;
    }
  }
}

TEST(G726Codec, EncoderPacksCodesAsTheDecoderUnpacksThem) {
  // Samples that drive a fresh encoder to known codes: whatever they are,
  // the bytes must unpack to the same codes in the same order.
  const std::vector<int16_t> ramp = {0, 4000, -4000, 12000, -12000, 200, -200, 30000};
  for (const RateCase& rate : kRates) {
    SCOPED_TRACE(rate.name);
    CG726Codec packed;
    ASSERT_TRUE(packed.Init(CG726Codec::kLawLinear, rate.rateCode, 320));
    uint8_t payload[16] = {};
    int bytes = 0;
    ASSERT_TRUE(packed.Encode(ramp.data(), 16, payload, bytes));
    G726::SState encoder;
    G726::Reset(encoder);
    std::vector<int> codes;
    for (int16_t sample : ramp) codes.push_back(G726::EncodeSample(encoder, static_cast<G726::ERate>(packed.BitsPerCode()), sample >> 2));
    const int bits = packed.BitsPerCode();
    for (size_t i = 0; i < codes.size(); ++i) {
      int code = 0;
      if (bits == 4) {
        code = i % 2 == 0 ? payload[i / 2] >> 4 : payload[i / 2] & 0x0F;
      } else {
        const size_t bit = i * bits;
        const int word = payload[bit / 8] | (bit / 8 + 1 < 16 ? payload[bit / 8 + 1] << 8 : 0);
        code = (word >> (bit % 8)) & ((1 << bits) - 1);
      }
      EXPECT_EQ(code, codes[i]) << i;
    }
  }
}

TEST(G726Codec, RefusesPayloadsAndFramesOutsideItsLimits) {
  struct Case {
    const char* name;
    int rateCode;
    int payloadBytes;
    bool decodes;
    int pcmBytes;
  };
  const Case cases[] = {
      {"32 kbit/s, one frame", CG726Codec::kRateCode32, 80, true, 320},
      {"32 kbit/s, odd length", CG726Codec::kRateCode32, 81, false, 0},
      {"32 kbit/s, more codes than the capacity", CG726Codec::kRateCode32, 162, false, 0},
      {"16 kbit/s, one frame", CG726Codec::kRateCode16, 40, true, 320},
      {"16 kbit/s, not a multiple of 4", CG726Codec::kRateCode16, 42, false, 0},
      {"empty", CG726Codec::kRateCode32, 0, true, 0},
  };
  const std::vector<uint8_t> payload(200, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CG726Codec codec;
    ASSERT_TRUE(codec.Init(CG726Codec::kLawLinear, c.rateCode, 320));
    std::vector<int16_t> pcm(1000);
    int bytes = -1;
    EXPECT_EQ(codec.Decode(payload.data(), c.payloadBytes, pcm.data(), bytes), c.decodes);
    EXPECT_EQ(bytes, c.pcmBytes);
  }
  CG726Codec codec;
  EXPECT_FALSE(codec.Init(CG726Codec::kLawAlaw, CG726Codec::kRateCode32, 320)) << "only the linear law";
  EXPECT_FALSE(codec.Init(CG726Codec::kLawLinear, 25, 320)) << "no such rate code";
  ASSERT_TRUE(codec.Init(CG726Codec::kLawLinear, CG726Codec::kRateCode16, 320));
  const std::vector<int16_t> pcm(200, 1000);
  uint8_t out[400];
  int bytes = -1;
  EXPECT_FALSE(codec.Encode(pcm.data(), 6, out, bytes)) << "3 samples are no whole group";
  EXPECT_EQ(bytes, 0);
  EXPECT_FALSE(codec.Encode(pcm.data(), 2 * 322, out, bytes)) << "more samples than the capacity";
}

}  // namespace
