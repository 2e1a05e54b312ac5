// The vocoder: one codec, chosen by a vocoder type number, that turns
// frames of 16-bit mono PCM into payloads and payloads back into PCM.
//
// Each media stream owns one CVocoder: the per-call pipeline encodes its
// microphone frames with it and decodes the payloads its jitter buffer
// plays out; each conference stream owns one as well. The facade decides
// nothing itself: it forwards to CVocoder_base (Vocoder_base.h), which runs
// the codec that the type's row of the vocoder types' table names
// (voice/types/VocoderTypes.h: G.711, G.726, iLBC, Speex, linear PCM, IMA
// ADPCM, G.729A; SILK is known but not built).
//
// G.729A needs the coder's standard constant data; a build configured
// without it (ZORV_G729_STANDARD_DATA=OFF) refuses type 16, since no other
// data can interoperate. VocoderTypeAvailable tells which types this build
// can run: only those may be offered to a peer.
//
//   CVocoder vocoder;
//   vocoder.Init(1, 320, false);                 // A-law, 20 ms frames
//   int32_t size = sizeof(payload);
//   vocoder.Encode(pcm, 320, payload, size);     // size = 160
//   vocoder.Decode(payload, size, pcm, pcmBytes);
//
// Threads: no lock. Encode may run on one thread while Decode runs on
// another (the two parts share nothing); Init and Stop must not overlap any
// other call on the same object, which the owner ensures.
#pragma once

#include <cstdint>
#include <memory>

class CVocoder_base;

// The sample rate of a vocoder type in Hz; 0 for a number that is no type.
int32_t VocoderTypeToSampleRate(uint32_t vocoderType);
// True when CVocoder::Init can start the codec of `vocoderType` in this build.
bool VocoderTypeAvailable(uint32_t vocoderType);

class CVocoder {
 public:
  CVocoder();
  ~CVocoder();
  CVocoder(const CVocoder&) = delete;
  CVocoder& operator=(const CVocoder&) = delete;

  // Selects the codec of `vocoderType` for frames of `frameBytes` bytes of
  // PCM (2 × samples); `concealment` enables DecodeLost. True when both the
  // decoder and the encoder started; a second Init stops the first codec.
  bool Init(uint32_t vocoderType, int32_t frameBytes, bool concealment);
  // Stops both parts; harmless when idle.
  void Stop();
  // One payload to PCM; pcmBytes receives the bytes written. The output
  // must hold the current codec's largest frame (twice the frame size
  // covers every codec). A payload that does not decode gives one frame of
  // silence and false.
  bool Decode(const uint8_t* payload, int32_t payloadBytes, int16_t* pcm, int32_t& pcmBytes);
  // A concealment frame in place of a lost payload (iLBC and Speex only,
  // and only when Init was given `concealment`).
  bool DecodeLost(int16_t* pcm, int32_t& pcmBytes);
  // One frame to one payload. payloadBytes holds the room on entry and the
  // payload size on return: 0 when nothing was produced. The output must
  // hold at least the frame size.
  void Encode(const int16_t* pcm, int32_t pcmBytes, uint8_t* payload, int32_t& payloadBytes);

 private:
  std::unique_ptr<CVocoder_base> base_;
};
