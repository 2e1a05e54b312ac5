// The G.729 frames as bit strings: codec and frame types, frame sizes, the
// bit reader and writer, the parameter layout of every frame type, the
// parity bit of the first delay and the delay codes.
//
// A frame is its parameters one after another, each most significant bit
// first, filling every byte from its top bit down. No header: the frame
// type travels beside the bytes (the packet layer tells it by length).
#pragma once

#include <cstdint>

#include "voice/g729/BasicOps.h"

// The coder of a state: main body, Annex A, Annex D, Annex E, or the
// integrated coder that chooses the rate of every frame.
enum G729CodecType : int32_t {
  kG729MainBody = 0,
  kG729AnnexA = 1,
  kG729AnnexD = 2,
  kG729AnnexE = 3,
  kG729Integrated = 4,
};

enum G729FrameType : int32_t {
  kG729FrameErased = -1,
  kG729FrameNoData = 0,
  kG729FrameSid = 1,
  kG729Frame6k4 = 2,
  kG729Frame8k = 3,
  kG729Frame11k8 = 4,
};

namespace G729 {

// Bytes of a frame of the type: 2, 8, 10, 15; 0 for anything else.
int FrameSize(int32_t frameType);

// Parameter words of one frame, in the order of the frame's layout.
constexpr int kMaxParameters = 20;
struct SFrameParameters {
  Word16 value[kMaxParameters] = {};
};

// Bit widths of the parameters of each frame type (0 ends a layout). The
// 11.8 kbit/s layout depends on its mode bits: forward or backward.
struct SLayout {
  const uint8_t* widths;
  int count;
};
SLayout Layout8k();
SLayout Layout6k4();
SLayout LayoutSid();
SLayout Layout11k8Forward();
SLayout Layout11k8Backward();

// Reads n (1 to 16) bits, most significant first.
class CBitReader {
 public:
  explicit CBitReader(const uint8_t* bytes) : bytes_(bytes) {}
  Word16 Read(int n);

 private:
  const uint8_t* bytes_;
  int bit_ = 0;
};

// Writes n bits, most significant first; unwritten bits of the last byte
// stay 0.
class CBitWriter {
 public:
  explicit CBitWriter(uint8_t* bytes, int size);
  void Write(Word16 value, int n);

 private:
  uint8_t* bytes_;
  int bit_ = 0;
};

// Reads a frame's parameters by its layout; the 11.8 kbit/s frame first
// reads its two mode bits (any non-zero pair is backward mode) into
// value[0] as 0 or 1.
void Unpack(const uint8_t* bytes, int32_t frameType, SFrameParameters& out);
// Writes a frame's parameters; returns its size in bytes.
int Pack(const SFrameParameters& in, int32_t frameType, uint8_t* bytes);

// Parity of the first delay index: one plus the sum of bits 7 to 2 (8 kbit/s)
// or 7 to 1 (11.8 kbit/s), modulo 2.
Word16 DelayParity(Word16 index);
Word16 DelayParity11k8(Word16 index);
// Non-zero when the received parity bit does not match the delay index.
Word16 ParityError(Word16 index, Word16 parity);
Word16 ParityError11k8(Word16 index, Word16 parity);

// Delay codes: the first subframe's 8-bit index, the second subframe's
// 5-bit index relative to the first delay, and the 4-bit one of 6.4 kbit/s.
Word16 EncodeFirstDelay(Word16 t, Word16 fraction);
void DecodeFirstDelay(Word16 index, Word16& t, Word16& fraction);
// The search range of the second subframe around the first delay.
void SecondDelayRange(Word16 firstT, Word16& tMin, Word16& tMax);
Word16 EncodeSecondDelay(Word16 t, Word16 fraction, Word16 tMin);
void DecodeSecondDelay(Word16 index, Word16 tMin, Word16& t, Word16& fraction);
Word16 EncodeSecondDelay6k4(Word16 t, Word16 fraction, Word16 tMin);
void DecodeSecondDelay6k4(Word16 index, Word16 tMin, Word16& t, Word16& fraction);

}  // namespace G729
