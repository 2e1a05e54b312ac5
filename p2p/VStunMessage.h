// One V-Stun datagram and its codec.
//
// V-Stun is the small UDP protocol between the client and the V-Stun server
// with which the client learns how the internet sees it: its public address
// and port, how its NAT maps ports and how long an idle mapping lives. A
// datagram is a sequence of information elements (IEs), each a type byte, a
// 16-bit big-endian value length and the value; there is no header and no
// checksum. An object holds the IEs of one datagram, each group with a
// presence flag; the NAT and heartbeat detection build a fresh object for
// every datagram they send or receive.
//
//   CVStunMessage request;
//   request.m_MessageType = CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
//   request.m_RequestTransactionId = 7;
//   request.m_ReplyFromNextPort = true;
//   uint8_t buffer[1024];
//   uint32_t length = 0;
//   request.Encode(buffer, sizeof buffer, length);   // m_ResultValue == RV_OK
//
// Encode and Decode never throw: they stop at the first fault and leave its
// code in m_ResultValue. Not thread-safe; one object per datagram.
#pragma once

#include <cstdint>
#include <string>

class CVStunMessage {
 public:
  enum EIeType : uint8_t {
    IE_MESSAGE_TYPE = 1,
    IE_PROTOCOL = 2,
    IE_REQUEST = 3,
    IE_REPLY = 4,
    IE_RESULT_V1 = 5,
    IE_RESULT_V2 = 6,
    IE_RESULT_V3 = 7,
    IE_HEARTBEAT = 8,
    IE_END = 255,
  };

  enum EMessageType : uint32_t {
    MT_REQUEST_INTERNETIPADDRESS_AND_PORT = 1,
    MT_REPLY_INTERNETIPADDRESS_AND_PORT = 2,
    MT_RESULT_INTERNETIPADDRESS_AND_PORT = 3,
    MT_REQUEST_NAT_PORT_HEARTBEAT = 4,
  };

  enum EResultValue : uint32_t {
    RV_OK = 0,
    RV_INVALID_IE = 1,
    RV_INVALID_MESSAGE_TYPE = 2,
    RV_IE_OVER_BOUNDARY = 3,
    RV_WRONG_IE_SIZE = 4,
  };

  // A text on the wire has a one-byte length: longer texts are cut to this
  // many bytes when encoded.
  static constexpr size_t kMaxText = 255;
  // The buffer every sender gives Encode.
  static constexpr uint32_t kEncodeBufferSize = 1024;

  CVStunMessage();

  // Marks every IE group absent; the values stay.
  void Clear();
  // Writes the message type, the protocol, the message type's own IE and the
  // end mark; `length` is set only when all four were written.
  void Encode(uint8_t* buffer, uint32_t size, uint32_t& length);
  // Reads IEs until the end mark or fewer than 3 bytes remain.
  void Decode(const uint8_t* buffer, uint32_t length);

  static const char* MessageTypeName(uint32_t type);
  static const char* ResultValueName(uint32_t value);

  std::string m_ProtocolName;  // "V-Stun"

  bool m_MessageTypePresent = false;
  uint32_t m_MessageType = 0;

  bool m_ProtocolPresent = false;
  std::string m_Protocol;
  uint32_t m_ProtocolVersion = 0;

  bool m_RequestPresent = false;
  uint32_t m_RequestTransactionId = 0;
  bool m_ReplyFromNextPort = false;

  bool m_ResultPresent = false;
  std::string m_PublicAddress;
  uint32_t m_PublicPort = 0;
  std::string m_PrivateAddress;
  uint32_t m_PrivatePort = 0;
  uint32_t m_NatType = 0;
  int16_t m_PortProphecy = 0;
  std::string m_ClientDescription;

  bool m_ReplyPresent = false;
  uint32_t m_ReplyTransactionId = 0;
  std::string m_ReplyPublicAddress;
  uint32_t m_ReplyPublicPort = 0;

  bool m_HeartbeatPresent = false;
  uint32_t m_HeartbeatTransactionId = 0;
  uint32_t m_HeartbeatPort = 0;
  bool m_HeartbeatClaim = false;

  uint32_t m_ResultValue = RV_OK;
  uint32_t m_Position = 0;

 private:
  bool DecodeIe(uint8_t type, const uint8_t* value, uint32_t length);
};
