// The typed side of element 323: the error-server message in its bytes.
#include "framework/trace/Trace.h"
#include "messaging/ErrorServerMessage.h"
#include "signalling/SignalingElements.h"
#include "signalling/VoipSignalingMessageV2.h"

bool IENgErrorServerMessage::GetMessage(CErrorServerMessage& message) const {
  // An empty block decodes as a message without elements.
  static constexpr uint8_t kNoBytes[1] = {};
  const uint8_t* bytes = Data.empty() ? kNoBytes : Data.data();
  return message.Decode(bytes, static_cast<uint32_t>(Data.size()));
}

bool IENgErrorServerMessage::SetMessage(CErrorServerMessage& message) {
  message.Encode();
  const uint32_t length = message.GetEncodedLength();
  // The decoder refuses a longer block, and its size field has 16 bits.
  if (length > CVoipSignalingMessageV2::kMaxBinaryDataLength) {
    ZORV_TRACE("IENgErrorServerMessage::SetMessage - the message takes %u bytes, more than %u", length,
               CVoipSignalingMessageV2::kMaxBinaryDataLength);
    return false;
  }
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - length;
  Data.assign(start, start + length);
  return true;
}
