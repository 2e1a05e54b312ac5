#include "voice/ImaAdpcmCodec.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <string>
#include <vector>

#include "voice/TestSignals.h"

namespace {

TEST(ImaAdpcmCodec, FirstStepsFollowTheStepAndIndexTables) {
  struct Case {
    const char* name;
    int code;
    int sample;
    int index;
  };
  const Case cases[] = {
      {"7 adds 7/8 + 7 + 3 + 1 of step 7", 7, 11, 8},
      {"8 adds nothing and keeps index 0", 8, 0, 0},
      {"15 subtracts", 15, -11, 8},
      {"0 adds step / 8", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImaAdpcmCodec codec;
    ASSERT_TRUE(codec.Init(CImaAdpcmCodec::kLawLinear, 320));
    EXPECT_EQ(codec.DecodeOne(c.code), c.sample);
    EXPECT_EQ(codec.DecoderIndex(), c.index);
  }
}

TEST(ImaAdpcmCodec, BitExactWithSpandspDvi4OnSpeechAndNoise) {
  const std::vector<int16_t>* signals[] = {&TestSignals::Speech(8000, 60), &TestSignals::Noise(8000, 60)};
  for (const auto* signal : signals) {
    SCOPED_TRACE(signal == signals[0] ? "speech" : "noise");
    ASSERT_GE(signal->size(), 8000u * 59);
    const size_t frames = signal->size() / 160;
    CImaAdpcmCodec ours;
    ASSERT_TRUE(ours.Init(CImaAdpcmCodec::kLawLinear, 320));
    std::vector<uint8_t> stream;
    std::vector<int16_t> decoded;
    for (size_t f = 0; f < frames; ++f) {
      uint8_t payload[80];
      int bytes = 0;
      ASSERT_TRUE(ours.Encode(&(*signal)[f * 160], 320, payload, bytes));
      ASSERT_EQ(bytes, 80);
      stream.insert(stream.end(), payload, payload + bytes);
      int16_t pcm[160];
      ASSERT_TRUE(ours.Decode(payload, bytes, pcm, bytes));
      ASSERT_EQ(bytes, 320);
      decoded.insert(decoded.end(), pcm, pcm + 160);
    }

    // spandsp's DVI4 stream begins with a 4-byte state header (all zero
    // from a fresh encoder); ours carries none.
    ima_adpcm_state_t* encoder = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
    std::vector<uint8_t> peer(stream.size() + 8);
    const int peerBytes = ima_adpcm_encode(encoder, peer.data(), signal->data(), static_cast<int>(frames * 160));
    ima_adpcm_free(encoder);
    ASSERT_EQ(peerBytes, static_cast<int>(stream.size()) + 4);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), peer.begin() + 4)) << "payloads differ from spandsp's";

    ima_adpcm_state_t* decoder = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
    std::vector<int16_t> peerDecoded(decoded.size() + 16);
    const int samples = ima_adpcm_decode(decoder, peerDecoded.data(), peer.data(), peerBytes);
    ima_adpcm_free(decoder);
    peerDecoded.resize(samples);
    EXPECT_TRUE(decoded == peerDecoded) << "decoded samples differ from spandsp's";
  }
}

TEST(ImaAdpcmCodec, RefusesWhatItCannotTake) {
  CImaAdpcmCodec codec;
  ASSERT_TRUE(codec.Init(CImaAdpcmCodec::kLawLinear, 320));
  std::vector<uint8_t> payload(200, 0x37);
  std::vector<int16_t> pcm(400);
  int bytes = -1;
  EXPECT_TRUE(codec.Decode(payload.data(), 81, pcm.data(), bytes));
  EXPECT_EQ(bytes, 324) << "81 bytes are 162 samples";
  EXPECT_FALSE(codec.Decode(payload.data(), 161, pcm.data(), bytes)) << "322 samples exceed the capacity";
  EXPECT_EQ(bytes, 0);
  EXPECT_FALSE(codec.Encode(pcm.data(), 2, payload.data(), bytes)) << "an odd sample count";
  EXPECT_EQ(bytes, 0);
  EXPECT_FALSE(codec.Init(1, 320)) << "only the linear law";
}

}  // namespace
