// The vocoder: one codec, chosen by a vocoder type number, that turns
// frames of 16-bit mono PCM into payloads and payloads back into PCM.
//
// Each media stream owns one CVocoder: the per-call pipeline encodes its
// microphone frames with it and decodes the payloads its jitter buffer
// plays out; each conference stream owns one as well. The facade decides
// nothing itself: it forwards to CVocoder_base (Vocoder_base.h) and fixes
// the table of vocoder types, from which the rest of the system learns each
// codec's sample rate:
//
//   type  codec                        rate   20 ms payload
//   1     G.711 A-law                  8000   160 bytes
//   2     G.726 32 kbit/s              8000   80 bytes
//   3     G.726 16 kbit/s              8000   40 bytes
//   4     G.711 mu-law                 8000   160 bytes
//   5/18  iLBC (20 or 30 ms by frame)  8000   38 bytes (50 with 30 ms frames)
//   6     Speex narrowband, quality 8  8000   38 bytes
//   7     Speex wideband, quality 8    16000  70 bytes
//   9     linear PCM                   8000   320 bytes
//   10    IMA ADPCM                    8000   80 bytes
//   11    linear PCM                   16000  640 bytes
//   12    linear PCM                   22050  882 bytes
//   16    G.729A                       8000   20 bytes (two 10-byte frames)
//   22-24 SILK 8/12/16 kHz             8000/16000  not available in this build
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
