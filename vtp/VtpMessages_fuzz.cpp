// Decoding outside bytes into the VTP control and session messages and the
// tunnel and web gateway messages carried in sessions (the first byte
// chooses which). The messages refer into the bytes they were
// decoded from, as the protocol hands payloads up without copying, so the
// bytes stay alive here while the decoded message is used. Decoding never
// crashes or reads out of bounds; a failure says why; what decodes
// re-encodes to bytes that decode and re-encode to themselves; any decoded
// state dumps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/fuzz/FuzzTarget.h"
#include "vtp/VtpClientMessage.h"
#include "vtp/VtpSessionMessage.h"
#include "vtp/VtpTcpProxyMessage.h"
#include "vtp/WebGatewayMsg.h"

namespace {

std::vector<uint8_t> Encoded(Zorv::Ng::Messaging::CMessage& message) {
  message.SetEncodeOffset(0);
  message.Encode();
  return std::vector<uint8_t>(message.GetEncodedData(), message.GetEncodedData() + message.GetEncodedLength());
}

template <class M>
void CheckRoundTrip(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> received(data, data + size);
  M message;
  const bool decoded = message.Decode(received.data(), uint32_t(size));
  (void)message.Dump();
  if (!decoded) {
    ZORV_FUZZ_CHECK(!message.GetErrorText().empty());
    return;
  }
  const std::vector<uint8_t> first = Encoded(message);
  M again;
  ZORV_FUZZ_CHECK(again.Decode(first.data(), uint32_t(first.size())));
  ZORV_FUZZ_CHECK(Encoded(again) == first);
  ZORV_FUZZ_CHECK(again.Dump() == message.Dump());
}

}  // namespace

ZORV_FUZZ_TARGET(VtpMessages) {
  if (size == 0 || size > 0xffffffffu) return 0;
  switch (data[0] % 4) {
    case 0: CheckRoundTrip<Vtp::CVTPClientMessage>(data + 1, size - 1); break;
    case 1: CheckRoundTrip<Zorv::Ng::Connections::Vtp::_Private::CVTPSessionMessage>(data + 1, size - 1); break;
    case 2: CheckRoundTrip<Vtp::CVtpTcpProxyMessage>(data + 1, size - 1); break;
    default: CheckRoundTrip<Vtp::CWebGatewayMsg>(data + 1, size - 1); break;
  }
  return 0;
}
