/*
 * Wraps messages for the two links and unwraps them again. A legacy message is borrowed as bytes
 * behind its reserved prefix, while direct-link traffic puts one marker byte before the encoded
 * envelope. To answer a notification, decode it, mark it delivered, then encode the same object.
 */
#include "messaging/CalvanetAndConnectionServerMessage.h"

#include "messaging/CodecContext.h"
#include "messaging/MessageBuffer.h"

namespace Zorv::Ng::Messaging {

CCalvanetAndConnectionServerMessage::CCalvanetAndConnectionServerMessage() {
  SetCopyBinaryOnDecode(true);
  BuildIETable();
}

bool CCalvanetAndConnectionServerMessage::SetVoipSignalingMessage(const uint8_t* legacyBuffer,
                                                                  uint32_t encodedLength) {
  Clear();
  // A length of 20 leaves 2 message bytes; exactly 18 is accepted and gives a present but empty
  // message.
  if (!legacyBuffer || encodedLength < kLegacyReservedPrefix) return false;
  m_cVoipSignalingMessage.SetPresent(true);
  m_cVoipSignalingMessage.cMessage.Set(legacyBuffer + kLegacyReservedPrefix, encodedLength - kLegacyReservedPrefix,
                                       false);
  return true;
}

bool CCalvanetAndConnectionServerMessage::IsDirectLinkEnvelope(const uint8_t* bytes, uint32_t length) {
  return bytes && length >= 1 && (bytes[0] & kDirectLinkMarker) != 0;
}

bool CCalvanetAndConnectionServerMessage::DecodeFromDirectLink(const uint8_t* bytes, uint32_t length) {
  // This check also guarantees at least one byte, so length - 1 cannot wrap.
  if (!IsDirectLinkEnvelope(bytes, length)) return false;
  return Decode(bytes + 1, length - 1);
}

void CCalvanetAndConnectionServerMessage::SetNotificationDelivered() {
  Messaging::CUserNotificationClientMessage::IEResult& result = m_cUserNotificationClientMessage.cMessage->m_cResult;
  result.SetPresent(true);
  result.bSuccess.Set(true);
  result.eResult.Set(Messaging::CUserNotificationClientMessage::IEResult::kNotificationDelivered);
  result.sDescription.Set(kNotificationDeliveredText);
}

const uint8_t* CCalvanetAndConnectionServerMessage::EncodeForDirectLink(uint32_t& length) {
  // Encoding from offset 1 keeps byte 0 free for the marker, so the envelope need not be moved.
  EncodeAt(1);
  uint8_t* bytes = GetSharedEncodeBuffer().GetData();
  bytes[0] = kDirectLinkMarker;
  length = 1 + GetEncodedLength();
  return bytes;
}

}  // namespace Zorv::Ng::Messaging
