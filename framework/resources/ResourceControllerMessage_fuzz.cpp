// Resource-controller messages arrive from peer processes: the decoder must
// take arbitrary bytes, and a message it accepts must encode (when its type
// can be) to bytes that decode again. The encoder writes a type's own fields
// whether present or not (a cancel's client request id), so the bytes
// settle after one more round: from then on they encode the same.
#include <vector>

#include "framework/resources/ResourceControllerMessage.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using Zorv::Ng::Resources::CResourceControllerMessage;

// Decodes and encodes again; false when either fails.
bool Again(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  CResourceControllerMessage message;
  message.EnableCheck(1);
  if (message.Decode(static_cast<uint32_t>(bytes.size()), bytes.data()) != CResourceControllerMessage::kOk ||
      message.Encode() != CResourceControllerMessage::kOk) {
    return false;
  }
  out.assign(message.Data(), message.Data() + message.Length());
  return true;
}

}  // namespace

ZORV_FUZZ_TARGET(ResourceControllerMessage) {
  CResourceControllerMessage message;
  message.EnableCheck(1);
  if (message.Decode(static_cast<uint32_t>(size), data) != CResourceControllerMessage::kOk) return 0;
  if (message.Encode() != CResourceControllerMessage::kOk) return 0;
  const std::vector<uint8_t> first(message.Data(), message.Data() + message.Length());
  std::vector<uint8_t> second, third;
  ZORV_FUZZ_CHECK(Again(first, second));
  ZORV_FUZZ_CHECK(Again(second, third));
  ZORV_FUZZ_CHECK(third == second);
  return 0;
}
