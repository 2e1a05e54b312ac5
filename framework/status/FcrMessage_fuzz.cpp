// Local-agent packets arrive from the agent over the link: the decoder must
// take arbitrary bytes, and a packet it accepts must encode to bytes that
// decode and encode again to the same bytes.
#include <vector>

#include "framework/status/FcrMessage.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(FcrMessage) {
  using Zorv::Ng::Fcr::CFcrMessage;
  CFcrMessage packet;
  if (!packet.Decode(data, static_cast<uint32_t>(size))) return 0;
  // Fixed texts are written to their width, and a message request may carry
  // its identity twice: room enough for both.
  std::vector<uint8_t> buffer(2 * size + 256);
  uint32_t length = 0;
  ZORV_FUZZ_CHECK(packet.Encode(buffer.data(), static_cast<uint32_t>(buffer.size()), length));
  buffer.resize(length);
  CFcrMessage again;
  ZORV_FUZZ_CHECK(again.Decode(buffer.data(), length));
  std::vector<uint8_t> second(length + 1);
  uint32_t secondLength = 0;
  ZORV_FUZZ_CHECK(again.Encode(second.data(), static_cast<uint32_t>(second.size()), secondLength));
  second.resize(secondLength);
  ZORV_FUZZ_CHECK(second == buffer);
  return 0;
}
