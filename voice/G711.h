// G.711 companding (ITU-T G.711): 16-bit linear samples to 8-bit A-law or
// mu-law codes and back.
//
// The encoders take the top 13 (A-law) or 14 (mu-law) bits of a 16-bit
// sample; the decoders give the decision level's midpoint on the 16-bit
// scale. Plain functions over tables built once; safe from any thread.
//
//   uint8_t code = G711::LinearToAlaw(sample);
//   int16_t back = G711::AlawToLinear(code);
#pragma once

#include <cstddef>
#include <cstdint>

namespace G711 {

uint8_t LinearToAlaw(int16_t sample);
uint8_t LinearToUlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);
int16_t UlawToLinear(uint8_t code);

// Whole buffers: count samples to count codes, and back.
void EncodeAlaw(const int16_t* samples, size_t count, uint8_t* codes);
void EncodeUlaw(const int16_t* samples, size_t count, uint8_t* codes);
void DecodeAlaw(const uint8_t* codes, size_t count, int16_t* samples);
void DecodeUlaw(const uint8_t* codes, size_t count, int16_t* samples);

}  // namespace G711
