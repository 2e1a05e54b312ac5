// The G.729 frame decoder: plain routines on a caller-allocated state.
//
//   int32_t size; G729GetDecoderSize(kG729AnnexA, &size);
//   auto* state = static_cast<G729DecoderState*>(std::malloc(size));
//   G729InitDecoder(state, kG729AnnexA);
//   G729DecodeFrame(state, bytes, kG729Frame8k, samples);  // 80 samples
//
// A frame of any type (erased, no data, SID, speech) gives 80 samples of
// 8000 Hz speech or comfort noise. A state is used by one thread at a
// time; states share only constant tables. The reduced-complexity decoder
// (codec type 1, frame types -1, 0, 1 and 3) and the full-complexity
// decoder are built: codec types 0, 2, 3 and 4 take 8, 6.4 and 11.8
// kbit/s frames in any order, each with its own concealment and post
// filtering.
#pragma once

#include <cstdint>

#include "voice/g729/Bitstream.h"

struct G729DecoderState;

namespace G729 {
struct SCodebooks;
// Initialises with a given set of constant data (the tests' stand-in set).
bool InitDecoderWith(G729DecoderState* state, int32_t codecType, const SCodebooks* books);

// What a test can see of a decoder between frames.
struct SDecoderView {
  int16_t frameClass;  // of the last frame: 0 no data, 1 SID, 2 to 4 speech by rate
  int16_t previousDelay;
  int16_t sidGain;
  int16_t noiseGain;
  int16_t excitation[80];  // of the last frame
  // The 6.4 kbit/s phase dispersion's adaptive gains (Q14, newest first)
  // and its last code gain (Q1).
  int16_t dispersionGains[6];
  int16_t dispersionCodeGain;
  // The synthesis of the last frame before the post filter, as the
  // backward analysis of the 11.8 kbit/s frames keeps it (codec types 0, 2
  // to 4).
  int16_t synthesis[80];
};
SDecoderView ViewDecoder(const G729DecoderState* state);
}  // namespace G729

// The size of a state in bytes, the same for every codec type.
bool G729GetDecoderSize(int32_t codecType, int32_t* size);
// False for a codec type outside 0 to 4 (the state untouched) or when the
// coder's constant data is not in this build.
bool G729InitDecoder(G729DecoderState* state, int32_t codecType);
// Decodes one frame into 80 samples; false, with nothing written and the
// state unchanged, for a null pointer, a state that was not initialised or
// a frame type the codec does not take.
bool G729DecodeFrame(G729DecoderState* state, const uint8_t* frame, int32_t frameType, int16_t* samples);
