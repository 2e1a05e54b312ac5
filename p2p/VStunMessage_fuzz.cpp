// V-Stun datagrams come from the network: the decoder takes arbitrary bytes,
// never reads outside them, and what it decodes as a whole message encodes
// again and decodes to the same fields.
#include "p2p/VStunMessage.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(VStunMessage) {
  CVStunMessage message;
  message.Decode(data, static_cast<uint32_t>(size));
  ZORV_FUZZ_CHECK(message.m_Position <= size);
  if (message.m_ResultValue != CVStunMessage::RV_OK || !message.m_MessageTypePresent) return 0;

  uint8_t buffer[CVStunMessage::kEncodeBufferSize];
  uint32_t length = 0;
  message.Encode(buffer, sizeof buffer, length);
  if (message.m_ResultValue != CVStunMessage::RV_OK) return 0;  // a long text may not fit
  CVStunMessage again;
  again.Decode(buffer, length);
  ZORV_FUZZ_CHECK(again.m_ResultValue == CVStunMessage::RV_OK);
  ZORV_FUZZ_CHECK(again.m_MessageType == message.m_MessageType);
  ZORV_FUZZ_CHECK(again.m_ReplyTransactionId == message.m_ReplyTransactionId);
  ZORV_FUZZ_CHECK(again.m_ReplyPublicAddress == message.m_ReplyPublicAddress);
  ZORV_FUZZ_CHECK(again.m_HeartbeatPort == message.m_HeartbeatPort);
  return 0;
}
