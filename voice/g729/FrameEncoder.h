// The G.729 frame encoder: plain routines on a caller-allocated state.
//
//   int32_t size; G729GetEncoderSize(kG729AnnexA, &size);
//   auto* state = static_cast<G729EncoderState*>(std::malloc(size));
//   G729InitEncoder(state, kG729AnnexA, 0);  // voice-activity detection off
//   int32_t type; G729EncodeFrame(state, samples, bytes, kG729AnnexA, &type);
//
// Every call codes 80 samples (10 ms at 8000 Hz) into one frame and tells
// its type. The reduced-complexity encoder (codec type 1) is built, with
// voice-activity detection off (every frame speech) or on (inactive frames
// become a 2-byte SID frame or nothing, type 1 or 0), and the
// full-complexity encoder at 8 kbit/s (codec type 0, rate 0), 6.4 kbit/s
// (codec type 2, rate 2) and 11.8 kbit/s (codec type 3, rate 3), and the
// integrated coder (codec type 4) at the rate 0, 2 or 3 of each call, each
// with or without silence compression (at 11.8 kbit/s the music detector
// keeps music and steady tones active); other rates are refused. One
// thread at a time per state.
#pragma once

#include <cstdint>

#include "voice/g729/Bitstream.h"

struct G729EncoderState;

namespace G729 {
struct SCodebooks;
bool InitEncoderWith(G729EncoderState* state, int32_t codecType, int32_t vadFlag, const SCodebooks* books);
// The excitation the encoder chose for its last frame (80 samples), which
// a decoder of the same frames rebuilds.
void ViewEncoderExcitation(const G729EncoderState* state, int16_t* excitation);
// The local synthesis of its last frame (80 samples) as the 11.8 kbit/s
// coder's backward analysis keeps it (codec types 0, 2 to 4).
void ViewEncoderSynthesis(const G729EncoderState* state, int16_t* synthesis);
}  // namespace G729

bool G729GetEncoderSize(int32_t codecType, int32_t* size);
// False for a null state, a codec type outside 0 to 4, or when the coder's
// constant data is not in this build.
bool G729InitEncoder(G729EncoderState* state, int32_t codecType, int32_t vadFlag);
// Codes 80 samples; writes the frame (2, 8, 10 or 15 bytes; nothing for
// type 0) and its type. False, with nothing written, for a null pointer, a
// state that was not initialised, or a path that is not built.
bool G729EncodeFrame(G729EncoderState* state, const int16_t* samples, uint8_t* frame, int32_t rate,
                     int32_t* frameType);
