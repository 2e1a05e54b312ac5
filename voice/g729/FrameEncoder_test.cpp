// The frame encoder's contract, run on the stand-in constant data.
#include "voice/g729/FrameEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "voice/g729/Codebooks.h"

namespace G729 {
namespace {

class CEncoder {
 public:
  explicit CEncoder(int32_t codecType = kG729AnnexA, int32_t vad = 0) {
    int32_t size = 0;
    EXPECT_TRUE(G729GetEncoderSize(codecType, &size));
    block_.reset(new uint8_t[size]);
    ok_ = InitEncoderWith(State(), codecType, vad, &StandInCodebooks());
  }
  G729EncoderState* State() { return reinterpret_cast<G729EncoderState*>(block_.get()); }
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<uint8_t[]> block_;
  bool ok_ = false;
};

TEST(G729FrameEncoder, EveryFrameIsSpeechWithDetectionOff) {
  CEncoder encoder;
  ASSERT_TRUE(encoder.ok());
  struct Case {
    const char* name;
    std::vector<int16_t> pcm;
  };
  std::vector<int16_t> tone(800);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 300 * i / 8000.0));
  std::vector<int16_t> loud(800);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 7) % 2 ? 32767 : -32768;
  const Case cases[] = {{"silence", std::vector<int16_t>(800, 0)}, {"tone", tone}, {"full-scale square", loud}};
  for (const Case& c : cases) {
    for (size_t at = 0; at < c.pcm.size(); at += 80) {
      uint8_t frame[15];
      std::memset(frame, 0xEE, sizeof(frame));
      int32_t type = -5;
      ASSERT_TRUE(G729EncodeFrame(encoder.State(), c.pcm.data() + at, frame, kG729AnnexA, &type)) << c.name;
      EXPECT_EQ(type, kG729Frame8k) << c.name;
      EXPECT_EQ(frame[10], 0xEE) << c.name;  // ten bytes written, no more
      // P0 is the parity of the first delay.
      SFrameParameters p;
      Unpack(frame, kG729Frame8k, p);
      EXPECT_EQ(p.value[3], DelayParity(p.value[2])) << c.name;
    }
  }
}

TEST(G729FrameEncoder, RefusesWhatItCannotCode) {
  CEncoder encoder;
  ASSERT_TRUE(encoder.ok());
  const std::vector<int16_t> pcm(80, 100);
  uint8_t frame[15];
  int32_t type = 0;
  EXPECT_FALSE(G729EncodeFrame(nullptr, pcm.data(), frame, kG729AnnexA, &type));
  EXPECT_FALSE(G729EncodeFrame(encoder.State(), nullptr, frame, kG729AnnexA, &type));
  EXPECT_FALSE(G729EncodeFrame(encoder.State(), pcm.data(), nullptr, kG729AnnexA, &type));
  EXPECT_FALSE(G729EncodeFrame(encoder.State(), pcm.data(), frame, kG729AnnexA, nullptr));
  // The paths that are not built refuse rather than code something else.
  EXPECT_FALSE(G729EncodeFrame(encoder.State(), pcm.data(), frame, kG729MainBody, &type));
  CEncoder integrated(kG729Integrated);
  ASSERT_TRUE(integrated.ok());
  EXPECT_FALSE(G729EncodeFrame(integrated.State(), pcm.data(), frame, 4, &type));
  // A foreign marker.
  auto* raw = reinterpret_cast<uint32_t*>(encoder.State());
  raw[1] ^= 0x10;
  std::memset(frame, 0xEE, sizeof(frame));
  EXPECT_FALSE(G729EncodeFrame(encoder.State(), pcm.data(), frame, kG729AnnexA, &type));
  EXPECT_EQ(frame[0], 0xEE);
}

TEST(G729FrameEncoder, InitialisationChecksTheCodecType) {
  int32_t size = 0;
  ASSERT_TRUE(G729GetEncoderSize(kG729AnnexA, &size));
  std::vector<uint8_t> block(size);
  auto* state = reinterpret_cast<G729EncoderState*>(block.data());
  EXPECT_FALSE(InitEncoderWith(state, 5, 0, &StandInCodebooks()));
  EXPECT_FALSE(InitEncoderWith(nullptr, 1, 0, &StandInCodebooks()));
  EXPECT_FALSE(G729InitEncoder(nullptr, 1, 0));
  EXPECT_EQ(G729InitEncoder(state, kG729AnnexA, 0), StandardCodebooks() != nullptr);
}

}  // namespace
}  // namespace G729
