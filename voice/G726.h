// The ADPCM transcoder of ITU-T G.726 at 16, 24, 32 and 40 kbit/s on its
// 14-bit linear interface.
//
// One SState is one direction of one stream: the adaptive quantiser's scale
// factors, the pole and zero predictor and the tone and transition
// detectors, all in the recommendation's fixed-point formats. An encoder
// and a decoder fed the same codes from fresh states reconstruct the same
// signal. Plain value types; the owner serialises calls on one state.
//
//   G726::SState state;
//   G726::Reset(state);
//   int code = G726::EncodeSample(state, G726::kRate32, sample >> 2);
//   int reconstructed = G726::DecodeCode(other, G726::kRate32, code);
#pragma once

#include <cstdint>

namespace G726 {

// Bits per code: 2 (16 kbit/s), 3 (24), 4 (32) or 5 (40).
enum ERate : int { kRate16 = 2, kRate24 = 3, kRate32 = 4, kRate40 = 5 };

struct SState {
  int32_t yl;     // slow quantiser scale factor
  int32_t yu;     // fast quantiser scale factor
  int32_t dms;    // short-term mean of F(I)
  int32_t dml;    // long-term mean of F(I)
  int32_t ap;     // speed control
  int32_t a[2];   // pole predictor coefficients
  int32_t b[6];   // zero predictor coefficients
  int32_t pk[2];  // signs of the partial signal estimate, this and last sample
  int32_t dq[6];  // quantised differences, floating format
  int32_t sr[2];  // reconstructed signal, floating format
  int32_t td;     // tone detected
};

// The state the recommendation starts from (and resets to).
void Reset(SState& state);

// One 14-bit linear sample (-8192..8191) to one code of `rate` bits.
int EncodeSample(SState& state, ERate rate, int sample);
// One code to one reconstructed 14-bit sample.
int DecodeCode(SState& state, ERate rate, int code);

// Whole buffers: count samples (16-bit, shifted right by 2 on the way in)
// to count codes, and count codes to 16-bit samples (shifted left by 2).
void EncodeSamples(SState& state, ERate rate, const int16_t* samples, int count, uint8_t* codes);
void DecodeCodes(SState& state, ERate rate, const uint8_t* codes, int count, int16_t* samples);

}  // namespace G726
