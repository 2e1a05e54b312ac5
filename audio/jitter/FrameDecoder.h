// The decoder a jitter buffer decodes each received payload through: the
// call's pipeline and each conference input stream implement it with their
// codec. Called on the jitter buffer's thread only.
#pragma once

#include <cstdint>

namespace Zorv::Audio {

class IFrameDecoder {
 public:
  virtual ~IFrameDecoder() = default;
  // Decodes `payloadBytes` of `payload` into `output`; `outputBytes` enters
  // as the output's capacity and returns the PCM bytes produced. The result
  // is not used.
  virtual int DecodeFrame(const uint8_t* payload, int payloadBytes, uint8_t* output, int& outputBytes,
                          uint16_t sequence) = 0;
};

}  // namespace Zorv::Audio
