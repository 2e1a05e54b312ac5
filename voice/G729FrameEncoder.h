// Codes one 20 ms frame of 16-bit PCM at 8000 Hz (160 samples) into G.729
// frames with the frame encoder (voice/g729): two 10 ms parts, their frames
// one after another (20 bytes for two speech frames). Voice-activity
// detection is off, so every part is a speech frame.
//
// Owned by the vocoder's G.729A encoder; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

struct G729EncoderState;

namespace G729 {
struct SCodebooks;
}

class CG729FrameEncoder {
 public:
  static constexpr int32_t kFrameSamples = 160;
  static constexpr int32_t kPartSamples = 80;
  static constexpr int32_t kMaxPayload = 2 * 15;

  CG729FrameEncoder() = default;
  ~CG729FrameEncoder() = default;
  CG729FrameEncoder(const CG729FrameEncoder&) = delete;
  CG729FrameEncoder& operator=(const CG729FrameEncoder&) = delete;

  // Allocates and initialises the state; false (nothing kept) when the
  // coder's constant data is not in this build.
  bool Init();
  bool InitWith(const G729::SCodebooks* books);
  // Codes exactly 160 samples; `payloadBytes` gets the payload size. A
  // silence description ends the payload. False on any other sample count
  // or a coder failure.
  bool Encode(const int16_t* samples, int32_t count, uint8_t* payload, int32_t& payloadBytes);
  bool Running() const { return state_ != nullptr; }

 private:
  bool vad_ = false;
  int32_t codecType_ = 1;
  std::unique_ptr<uint8_t[]> state_;
};
