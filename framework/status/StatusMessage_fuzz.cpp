// Status messages arrive from the local agent and other framework
// processes: the decoder must take arbitrary bytes, and what it accepts
// must encode within its own size to bytes that decode and encode again to
// the same bytes.
#include <vector>

#include "framework/status/StatusMessage.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(StatusMessage) {
  using Zorv::Ng::Fcr::CStatusMessage;
  CStatusMessage message;
  if (!message.Decode(data, static_cast<uint32_t>(size))) {
    ZORV_FUZZ_CHECK(message.Fields().empty() && !message.GetLastError().empty());
    return 0;
  }
  std::vector<uint8_t> buffer(size + 16 * message.Fields().size() + 16);
  uint32_t length = 0;
  ZORV_FUZZ_CHECK(message.Encode(buffer.data(), static_cast<uint32_t>(buffer.size()), length));
  ZORV_FUZZ_CHECK(length <= size);
  buffer.resize(length);
  CStatusMessage again;
  ZORV_FUZZ_CHECK(again.Decode(buffer.data(), length));
  std::vector<uint8_t> second(length + 1);
  uint32_t secondLength = 0;
  ZORV_FUZZ_CHECK(again.Encode(second.data(), static_cast<uint32_t>(second.size()), secondLength));
  second.resize(secondLength);
  ZORV_FUZZ_CHECK(second == buffer);
  (void)message.Dump({"\n", true});
  (void)message.GetKeyText();
  return 0;
}
