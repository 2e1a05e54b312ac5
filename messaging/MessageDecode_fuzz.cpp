// Decoding outside bytes: never a crash or an out-of-bounds read; what
// decodes re-encodes to bytes that decode and re-encode to themselves; any
// decoded state, also after a failure, dumps.
#include <vector>

#include "messaging/CodecTestMessages.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using Zorv::Ng::Messaging::Test::CAllFieldsMessage;

// The other option settings: binary values copied, unknown records dropped.
class CCopyingDroppingMessage : public CAllFieldsMessage {
 public:
  CCopyingDroppingMessage() {
    SetCopyBinaryOnDecode(true);
    SetKeepUnrecognisedIEs(false);
  }
};

std::vector<uint8_t> EncodedCopy(CAllFieldsMessage& message) {
  message.Encode();
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  return std::vector<uint8_t>(start, start + message.GetEncodedLength());
}

template <class M>
void CheckRoundTrip(const uint8_t* data, size_t size) {
  M message;
  const bool decoded = message.Decode(data, uint32_t(size));
  (void)message.Dump();
  if (!decoded) {
    ZORV_FUZZ_CHECK(!message.GetErrorText().empty());
    return;
  }
  const std::vector<uint8_t> first = EncodedCopy(message);
  M again;
  ZORV_FUZZ_CHECK(again.Decode(first.data(), uint32_t(first.size())));
  const std::vector<uint8_t> second = EncodedCopy(again);
  ZORV_FUZZ_CHECK(first == second);
  ZORV_FUZZ_CHECK(again.Dump() == message.Dump());
}

}  // namespace

ZORV_FUZZ_TARGET(MessageDecode) {
  if (size > 0xffffffffu) return 0;
  CheckRoundTrip<CAllFieldsMessage>(data, size);
  CheckRoundTrip<CCopyingDroppingMessage>(data, size);
  return 0;
}
