// The property every client-server message's fuzz target checks: decoding
// outside bytes never crashes or reads out of bounds; decoded values never
// refer into the received bytes (they are freed before the message is used
// again); what decodes re-encodes to bytes that decode and re-encode to
// themselves, also through a copy; any decoded state, also after a failure,
// dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/fuzz/FuzzTarget.h"

namespace Zorv::Ng::Messaging::Test {

template <class M>
std::vector<uint8_t> EncodedBytes(M& message) {
  message.Encode();
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  return std::vector<uint8_t>(start, start + message.GetEncodedLength());
}

template <class M>
void CheckClientServerRoundTrip(const uint8_t* data, size_t size) {
  if (size > 0xffffffffu) return;
  M message;
  bool decoded;
  {
    std::vector<uint8_t> received(data, data + size);
    decoded = message.Decode(received.data(), uint32_t(size));
  }
  (void)message.Dump();
  if (!decoded) {
    ZORV_FUZZ_CHECK(!message.GetErrorText().empty());
    return;
  }
  // Encoding may change the message (a successful result's texts, the
  // in-app product lists); the bytes it gives are stable from then on.
  const std::vector<uint8_t> first = EncodedBytes(message);
  M again;
  ZORV_FUZZ_CHECK(again.Decode(first.data(), uint32_t(first.size())));
  ZORV_FUZZ_CHECK(EncodedBytes(again) == first);
  ZORV_FUZZ_CHECK(again.Dump() == message.Dump());
  M copy;
  copy = message;
  ZORV_FUZZ_CHECK(EncodedBytes(copy) == first);
}

}  // namespace Zorv::Ng::Messaging::Test
