// Frames come from any peer: the decoder takes any bytes as a frame of any
// type for any codec type, never reads past the frame's size or writes
// past its 80 samples, and the packet decoder takes any payload.
//
// The first byte picks the codec type (0 to 4); then each frame is a type
// byte (erased, no data, SID, 6.4, 8 or 11.8 kbit/s) and that type's bytes.
// The same bytes then go through the packet decoder as one payload. The
// first byte also picks the constant data: the standard set when the build
// carries it, or the stand-in set.
#include <cstring>
#include <vector>

#include "support/fuzz/FuzzTarget.h"
#include "voice/G729Decoder.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/FrameDecoder.h"

ZORV_FUZZ_TARGET(G729Decode) {
  if (size == 0) return 0;
  const int32_t codecType = data[0] % 5;
  const G729::SCodebooks* books = G729::StandardCodebooks();
  if (books == nullptr || (data[0] / 5) % 2 == 1) books = &G729::StandInCodebooks();
  int32_t stateSize = 0;
  G729GetDecoderSize(codecType, &stateSize);
  std::vector<uint8_t> block(static_cast<size_t>(stateSize));
  auto* state = reinterpret_cast<G729DecoderState*>(block.data());
  ZORV_FUZZ_CHECK(G729::InitDecoderWith(state, codecType, books));
  size_t at = 1;
  while (at < size) {
    const int32_t type = static_cast<int32_t>(data[at++] % 6) - 1;
    const size_t bytes = static_cast<size_t>(G729::FrameSize(type));
    if (size - at < bytes) break;
    // An exact-size copy, so that reading past the frame is caught.
    std::vector<uint8_t> frame(data + at, data + at + bytes);
    at += bytes;
    std::vector<int16_t> out(80, 0x5A5A);
    const bool decoded = G729DecodeFrame(state, frame.empty() ? nullptr : frame.data(), type, out.data());
    if (!decoded) {
      for (int16_t s : out) ZORV_FUZZ_CHECK(s == 0x5A5A);
    }
  }

  CG729Decoder packets(CG729Decoder::kFormatLinear, codecType < 4 ? codecType : 1);
  ZORV_FUZZ_CHECK(packets.OpenWith(books));
  const size_t n = size - 1;
  std::vector<uint8_t> payload(data + 1, data + size);
  std::vector<int16_t> samples(80 * (n / 2 + 1));
  uint16_t count = 0;
  packets.Decode(payload.data(), static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n), samples.data(), count);
  ZORV_FUZZ_CHECK(count <= samples.size());
  return 0;
}
