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
  // Encode writes the IE of the message type only: that IE's fields come back.
  CVStunMessage again;
  again.Decode(buffer, length);
  ZORV_FUZZ_CHECK(again.m_ResultValue == CVStunMessage::RV_OK);
  ZORV_FUZZ_CHECK(again.m_MessageType == message.m_MessageType);
  switch (message.m_MessageType) {
    case CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT:
      ZORV_FUZZ_CHECK(again.m_RequestTransactionId == message.m_RequestTransactionId);
      ZORV_FUZZ_CHECK(again.m_ReplyFromNextPort == message.m_ReplyFromNextPort);
      break;
    case CVStunMessage::MT_REPLY_INTERNETIPADDRESS_AND_PORT:
      ZORV_FUZZ_CHECK(again.m_ReplyTransactionId == message.m_ReplyTransactionId);
      ZORV_FUZZ_CHECK(again.m_ReplyPublicAddress == message.m_ReplyPublicAddress);
      ZORV_FUZZ_CHECK(again.m_ReplyPublicPort == message.m_ReplyPublicPort);
      break;
    case CVStunMessage::MT_RESULT_INTERNETIPADDRESS_AND_PORT:
      ZORV_FUZZ_CHECK(again.m_PublicAddress == message.m_PublicAddress);
      ZORV_FUZZ_CHECK(again.m_PrivatePort == message.m_PrivatePort);
      ZORV_FUZZ_CHECK(again.m_PortProphecy == message.m_PortProphecy);
      ZORV_FUZZ_CHECK(again.m_ClientDescription == message.m_ClientDescription);
      break;
    case CVStunMessage::MT_REQUEST_NAT_PORT_HEARTBEAT:
      ZORV_FUZZ_CHECK(again.m_HeartbeatTransactionId == message.m_HeartbeatTransactionId);
      ZORV_FUZZ_CHECK(again.m_HeartbeatPort == message.m_HeartbeatPort);
      ZORV_FUZZ_CHECK(again.m_HeartbeatClaim == message.m_HeartbeatClaim);
      break;
  }
  return 0;
}
