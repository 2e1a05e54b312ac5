// The IMA ADPCM engine of the vocoder's type 10: 4-bit codes, two to a
// byte with the first in the high nibble, no block header. Each direction
// keeps its predictor and step index from frame to frame; both start at 0,
// and nothing of that state travels with the payload.
//
//   CImaAdpcmCodec codec;
//   codec.Init(CImaAdpcmCodec::kLawLinear, 320);
//   codec.Encode(pcm, 320, payload, payloadBytes);   // 80 bytes
//   codec.Decode(payload, 80, pcm, pcmBytes);        // 320 bytes
//
// The owner serialises calls on each direction.
#pragma once

#include <cstdint>
#include <memory>

class CImaAdpcmCodec {
 public:
  static constexpr int kLawLinear = 2;

  CImaAdpcmCodec() = default;
  ~CImaAdpcmCodec() { Release(); }
  CImaAdpcmCodec(const CImaAdpcmCodec&) = delete;
  CImaAdpcmCodec& operator=(const CImaAdpcmCodec&) = delete;

  // Buffers for `capacity` samples and codes, all state at 0. Only the
  // linear law is supported.
  bool Init(int law, int capacity);
  void Release();
  bool Running() const { return samples_ != nullptr; }

  // n bytes to 2 × n samples (4 × n bytes); false when 2 × n exceeds the
  // capacity or the engine is not running.
  bool Decode(const uint8_t* payload, int n, int16_t* pcm, int& pcmBytes);
  // b bytes of samples to b / 4 bytes; false when the samples exceed the
  // capacity or their count is odd (the state has then advanced over them).
  bool Encode(const int16_t* pcm, int b, uint8_t* payload, int& payloadBytes);

  // One step of each direction, for tests of the algorithm.
  int DecodeOne(int code);
  int EncodeOne(int sample);
  int DecoderPredictor() const { return decoderPredictor_; }
  int DecoderIndex() const { return decoderIndex_; }

 private:
  int32_t decoderPredictor_ = 0;
  int32_t decoderIndex_ = 0;
  int32_t encoderPredictor_ = 0;
  int32_t encoderIndex_ = 0;
  int law_ = kLawLinear;
  std::unique_ptr<uint8_t[]> codes_;
  std::unique_ptr<int16_t[]> samples_;
  int capacity_ = 0;
};
