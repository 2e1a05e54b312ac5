// The G.726 engine that the vocoder's G.726 decoder and encoder run: one
// stream in each direction on the 14-bit interface, with the payload
// packing of the wire.
//
// Packing: 4-bit codes two to a byte, the first in the high nibble; 2, 3 and
// 5-bit codes as one little-endian bit stream (the first code in the least
// significant bits of the first byte). 16-bit samples enter shifted right
// by 2 and leave shifted left by 2.
//
//   CG726Codec codec;
//   codec.Init(CG726Codec::kLawLinear, CG726Codec::kRateCode32, 320);
//   codec.Encode(pcm, 320, payload, payloadBytes);   // 80 bytes
//   codec.Decode(payload, 80, pcm, pcmBytes);        // 320 bytes
//
// The owner serialises calls (one thread per direction, as the vocoder's
// parts use it: the encoder and decoder states are separate).
#pragma once

#include <cstdint>
#include <memory>

#include "voice/G726.h"

class CG726Codec {
 public:
  static constexpr int kLawMulaw = 0;
  static constexpr int kLawAlaw = 1;
  static constexpr int kLawLinear = 2;

  // Rate codes and their rates.
  static constexpr int kRateCode16 = 17;
  static constexpr int kRateCode24 = 22;
  static constexpr int kRateCode32 = 23;
  static constexpr int kRateCode40 = 24;

  CG726Codec() = default;
  ~CG726Codec() { Release(); }
  CG726Codec(const CG726Codec&) = delete;
  CG726Codec& operator=(const CG726Codec&) = delete;

  // Fresh states for `rateCode` and a buffer for `capacity` codes. Only the linear law is supported; false for any other law or
  // rate code, or when memory runs out (nothing stays allocated).
  bool Init(int law, int rateCode, int capacity);
  void Release();
  bool Running() const { return encoderState_ != nullptr; }

  // One payload of n bytes to 16-bit samples; pcmBytes = 2 × codes. False
  // when not running, when the codes would exceed the capacity or when n is
  // not a whole number of groups (see WholeGroupBytes).
  bool Decode(const uint8_t* payload, int n, int16_t* pcm, int& pcmBytes);
  // b bytes of 16-bit samples to one payload. False when not running, when
  // the samples exceed the capacity or do not fill whole groups (the
  // encoder state has then advanced over them).
  bool Encode(const int16_t* pcm, int b, uint8_t* payload, int& payloadBytes);

  int BitsPerCode() const { return bitsPerCode_; }

 private:
  // A payload's length must be a multiple of this. At 16 and 32 kbit/s it
  // is the codes per group (4 and 2), which keeps the wire's rule for them;
  // at 24 and 40 kbit/s it is the bytes per group (3 and 5): their codes
  // per group (8) would refuse the 60 and 100 bytes of a 20 ms frame.
  int WholeGroupBytes() const { return bitsPerCode_ == 2 || bitsPerCode_ == 4 ? codesPerGroup_ : bytesPerGroup_; }

  std::unique_ptr<G726::SState> decoderState_;
  std::unique_ptr<G726::SState> encoderState_;
  int law_ = kLawLinear;
  int rateCode_ = 0;
  std::unique_ptr<uint8_t[]> codes_;
  int capacity_ = 0;
  int codesPerGroup_ = 0;
  int bytesPerGroup_ = 0;
  int bitsPerCode_ = 0;
  uint8_t codeMask_ = 0;
};
