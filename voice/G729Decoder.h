// The G.729 packet decoder: splits a received payload into 10 ms frames by
// their sizes and decodes each with the frame decoder (voice/g729) into 80
// samples at 8000 Hz, as linear PCM or as companded G.711 codes (one code
// per 16-bit output word).
//
// Owned by the vocoder's G.729A decoder; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

struct G729DecoderState;

namespace G729 {
struct SCodebooks;
}

class CG729Decoder {
 public:
  static constexpr int32_t kFormatMulaw = 0;
  static constexpr int32_t kFormatAlaw = 1;
  static constexpr int32_t kFormatLinear = 2;
  static constexpr int kFrameSamples = 80;

  CG729Decoder(int32_t outputFormat, int32_t codecType) : format_(outputFormat), codecType_(codecType) {}
  ~CG729Decoder() { Close(); }
  CG729Decoder(const CG729Decoder&) = delete;
  CG729Decoder& operator=(const CG729Decoder&) = delete;

  // Allocates and initialises the state; false (nothing kept) when the
  // codec type is unknown or the coder's constant data is not in the build.
  bool Open();
  // Opens with a given set of constant data (the tests' stand-in set).
  bool OpenWith(const G729::SCodebooks* books);
  // Decodes every frame of the packet one after another; `count` is the
  // number of samples written (80 a frame). False at the first frame that
  // does not decode (a one-byte remainder among them), the frames before it
  // staying written and counted. The output holds 80 samples for every
  // frame the packet can hold.
  bool Decode(const uint8_t* packet, uint16_t length, int16_t* samples, uint16_t& count);
  void Close();

 private:
  int32_t format_;
  int32_t codecType_;
  std::unique_ptr<uint8_t[]> stateBlock_;
  std::unique_ptr<uint8_t[]> scratch_;
  std::unique_ptr<int16_t[]> frame_;
};
