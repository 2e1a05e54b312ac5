/*
 * Checks the V-Stun codec both ways, against fixed bytes and by round trips. A datagram is a run
 * of IEs, each an id byte, a two-byte length with the high byte first, and that many value bytes;
 * id 0xFF with length 0 ends it. One CVStunMessage serves as input and output: Encode picks the IE
 * to write from m_MessageType, Decode fills the fields, and both leave their outcome in
 * m_ResultValue. The helpers build datagrams from byte lists, so a test can break one length or
 * byte and name the result it expects.
 */
#include "p2p/VStunMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The message is not const because Encode also writes m_Position, m_ResultValue and the presence
// flags into it, which tests read afterwards. The length starts at 0, so an Encode that fails
// without setting it gives an empty result here.
Bytes Encode(CVStunMessage& message, uint32_t size = CVStunMessage::kEncodeBufferSize) {
  Bytes buffer(size + 1, 0xAA);  // one guard byte past the size
  uint32_t length = 0;
  message.Encode(buffer.data(), size, length);
  EXPECT_EQ(buffer[size], 0xAA) << "wrote past the size";
  buffer.resize(length);
  return buffer;
}

// Does not check the outcome: callers look at m_ResultValue first, since the fields of a failed
// decode may be only partly filled.
CVStunMessage Decode(const Bytes& bytes) {
  CVStunMessage message;
  message.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return message;
}

// Message type and protocol IEs as every datagram starts.
Bytes Head(uint8_t type) { return {1, 0, 1, type, 2, 0, 8, 'V', '-', 'S', 't', 'u', 'n', 0, 1}; }

// Takes the first part by value, so the caller's bytes stay unchanged and calls can be nested.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VStunMessage, RequestEncodesToTheKnownBytes) {
  CVStunMessage request;
  request.m_MessageType = CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
  request.m_RequestTransactionId = 7;
  request.m_ReplyFromNextPort = true;
  // After the 15 head bytes comes IE 3 with length 5: the transaction id in four bytes, high byte
  // first, then one byte for the flag. The end IE brings the total to 26.
  const Bytes expected = {0x01, 0x00, 0x01, 0x01, 0x02, 0x00, 0x08, 'V',  '-',  'S',  't',  'u',  'n',
                          0x00, 0x01, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x01, 0xFF, 0x00, 0x00};
  EXPECT_EQ(Encode(request), expected);
  EXPECT_EQ(request.m_ResultValue, CVStunMessage::RV_OK);
  // The test sets none of these flags, nor the protocol text: Encode has to supply them.
  EXPECT_TRUE(request.m_MessageTypePresent && request.m_ProtocolPresent && request.m_RequestPresent);

  const CVStunMessage back = Decode(expected);
  EXPECT_EQ(back.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_EQ(back.m_MessageType, 1u);
  EXPECT_EQ(back.m_Protocol, "V-Stun");
  EXPECT_EQ(back.m_ProtocolVersion, 1u);
  EXPECT_EQ(back.m_RequestTransactionId, 7u);
  EXPECT_TRUE(back.m_ReplyFromNextPort);
}

// Each part fills just the fields of its own message type, because the others are not written. The
// transaction id has four different bytes, so a swapped byte order would show.
TEST(VStunMessage, EveryMessageTypeRoundTrips) {
  CVStunMessage reply;
  reply.m_MessageType = CVStunMessage::MT_REPLY_INTERNETIPADDRESS_AND_PORT;
  reply.m_ReplyTransactionId = 0x01020304;
  reply.m_ReplyPublicAddress = "203.0.113.9";
  reply.m_ReplyPublicPort = 40001;
  CVStunMessage got = Decode(Encode(reply));
  ASSERT_EQ(got.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_TRUE(got.m_ReplyPresent);
  EXPECT_EQ(got.m_ReplyTransactionId, 0x01020304u);
  EXPECT_EQ(got.m_ReplyPublicAddress, "203.0.113.9");
  EXPECT_EQ(got.m_ReplyPublicPort, 40001u);

  CVStunMessage result;
  result.m_MessageType = CVStunMessage::MT_RESULT_INTERNETIPADDRESS_AND_PORT;
  result.m_PublicAddress = "198.51.100.1";
  result.m_PublicPort = 5000;
  result.m_PrivateAddress = "10.0.0.2";
  result.m_PrivatePort = 6000;
  result.m_NatType = 8;
  result.m_PortProphecy = -3;
  result.m_ClientDescription = "Plovik(1.0)|Usr:anna";
  const Bytes encoded = Encode(result);
  // The strings take 12, 8 and 20 bytes. The other 20 value bytes are a length byte and a NUL for
  // each of the three strings (6), two ports of four bytes (8), the NAT type (4) and the prophecy
  // (2).
  EXPECT_EQ(encoded.size(), 15u + 3 + 12 + 8 + 20 + 20 + 3);  // head, IE 7 header and value, end
  got = Decode(encoded);
  ASSERT_EQ(got.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_EQ(got.m_PublicAddress, "198.51.100.1");
  EXPECT_EQ(got.m_PublicPort, 5000u);
  EXPECT_EQ(got.m_PrivateAddress, "10.0.0.2");
  EXPECT_EQ(got.m_PrivatePort, 6000u);
  EXPECT_EQ(got.m_NatType, 8u);
  EXPECT_EQ(got.m_PortProphecy, -3);
  EXPECT_EQ(got.m_ClientDescription, "Plovik(1.0)|Usr:anna");

  CVStunMessage heartbeat;
  heartbeat.m_MessageType = CVStunMessage::MT_REQUEST_NAT_PORT_HEARTBEAT;
  heartbeat.m_HeartbeatTransactionId = 9;
  heartbeat.m_HeartbeatPort = 61000;
  heartbeat.m_HeartbeatClaim = true;
  got = Decode(Encode(heartbeat));
  ASSERT_EQ(got.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_TRUE(got.m_HeartbeatPresent);
  EXPECT_EQ(got.m_HeartbeatTransactionId, 9u);
  EXPECT_EQ(got.m_HeartbeatPort, 61000u);
  EXPECT_TRUE(got.m_HeartbeatClaim);
}

// A string's length is stored in one byte, so 255 is the longest it can state. Encode shortens
// longer text and still succeeds, so the sender gets no error for the lost 45 bytes.
TEST(VStunMessage, LongTextIsCutTo255Bytes) {
  CVStunMessage result;
  result.m_MessageType = CVStunMessage::MT_RESULT_INTERNETIPADDRESS_AND_PORT;
  result.m_ClientDescription = std::string(300, 'x');
  const CVStunMessage got = Decode(Encode(result));
  ASSERT_EQ(got.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_EQ(got.m_ClientDescription, std::string(255, 'x'));
}

TEST(VStunMessage, EncodeFaults) {
  CVStunMessage bad;
  bad.m_MessageType = 5;
  const Bytes head = Encode(bad);
  EXPECT_TRUE(head.empty());  // the length is left alone
  EXPECT_EQ(bad.m_ResultValue, CVStunMessage::RV_INVALID_MESSAGE_TYPE);
  EXPECT_EQ(bad.m_Position, 15u);  // after IEs 1 and 2

  CVStunMessage request;
  request.m_MessageType = CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
  // The head takes 15 bytes and the request IE 3 + 5, which ends at 23. The end IE needs three
  // more, 26 in all, so with 25 it is refused and m_Position stays where it would have begun.
  Encode(request, 25);  // one byte short of the end IE
  EXPECT_EQ(request.m_ResultValue, CVStunMessage::RV_IE_OVER_BOUNDARY);
  EXPECT_EQ(request.m_Position, 23u);
  EXPECT_EQ(CVStunMessage::ResultValueName(request.m_ResultValue), std::string("RV_IE_OVER_BOUNDARY"));
}

// Each row is one datagram and the result it must give. A length that does not suit the IE mostly
// gives RV_WRONG_IE_SIZE, but a short IE 5 gives RV_INVALID_IE, unlike IEs 6 and 7. RV_OK does not
// mean a complete message: a missing end IE and a header cut short both pass.
TEST(VStunMessage, DecodeTable) {
  const Bytes end = {0xFF, 0, 0};
  const Bytes request = {3, 0, 5, 0, 0, 0, 9, 0};
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t result;
  };
  // Two rows are used again by index below, 3 and 16, so new rows belong at the end. In the last
  // row the trailing IE claims 99 bytes that are not there, so it would fail if the decoder read
  // on past the end IE.
  const Case cases[] = {
      {"message type 5", {1, 0, 1, 5}, CVStunMessage::RV_INVALID_MESSAGE_TYPE},
      {"message type 0", {1, 0, 1, 0}, CVStunMessage::RV_INVALID_MESSAGE_TYPE},
      {"message type of length 2", {1, 0, 2, 1, 1}, CVStunMessage::RV_WRONG_IE_SIZE},
      {"request of length 4", Join(Head(1), {3, 0, 4, 0, 0, 0, 1}), CVStunMessage::RV_WRONG_IE_SIZE},
      {"request of length 6", Join(Head(1), {3, 0, 6, 0, 0, 0, 1, 1, 0}), CVStunMessage::RV_WRONG_IE_SIZE},
      {"reply of length 9", Join(Head(2), {4, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0}), CVStunMessage::RV_WRONG_IE_SIZE},
      {"result v1 of length 10", Join(Head(3), {5, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), CVStunMessage::RV_INVALID_IE},
      {"result v1 of length 13", Join(Head(3), Bytes{5, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       CVStunMessage::RV_INVALID_IE},
      {"result v2 of length 17", Join(Head(3), Join({6, 0, 17}, Bytes(17, 0))), CVStunMessage::RV_WRONG_IE_SIZE},
      {"result v3 of length 19", Join(Head(3), Join({7, 0, 19}, Bytes(19, 0))), CVStunMessage::RV_WRONG_IE_SIZE},
      {"heartbeat of length 8", Join(Head(4), Join({8, 0, 8}, Bytes(8, 0))), CVStunMessage::RV_WRONG_IE_SIZE},
      {"protocol of length 1", {2, 0, 1, 0}, CVStunMessage::RV_WRONG_IE_SIZE},
      {"protocol without its NUL", {2, 0, 3, 'V', 'x', 1}, CVStunMessage::RV_INVALID_IE},
      {"IE past the datagram", Join(Head(1), {3, 0, 5, 0, 0, 0}), CVStunMessage::RV_IE_OVER_BOUNDARY},
      {"string not ended by NUL", Join(Head(2), {4, 0, 11, 0, 0, 0, 1, 1, 'a', 'x', 0, 0, 0, 0}),
       CVStunMessage::RV_INVALID_IE},
      {"string longer than its IE", Join(Head(2), {4, 0, 10, 0, 0, 0, 1, 9, 0, 0, 0, 0, 0}),
       CVStunMessage::RV_INVALID_IE},
      {"unknown IEs skipped", Join(Join(Join(Head(1), {0, 0, 1, 7}), Join({9, 0, 0}, {254, 0, 2, 1, 2})),
                                   Join(request, end)),
       CVStunMessage::RV_OK},
      {"no end IE", Join(Head(1), request), CVStunMessage::RV_OK},
      {"one byte", {1}, CVStunMessage::RV_OK},
      {"two bytes", {1, 0}, CVStunMessage::RV_OK},
      {"bytes after the end ignored", Join(Join(Head(1), end), {3, 0, 99}), CVStunMessage::RV_OK},
  };
  for (const Case& c : cases) {
    const CVStunMessage got = Decode(c.bytes);
    EXPECT_EQ(got.m_ResultValue, c.result) << c.name << ": " << CVStunMessage::ResultValueName(got.m_ResultValue);
  }
  // Row 16 puts IEs 0, 9 and 254 before the request. Reading id 9 from the request shows that each
  // was stepped over by its own length, the empty one included.
  const CVStunMessage skipped = Decode(cases[16].bytes);
  EXPECT_TRUE(skipped.m_RequestPresent);
  EXPECT_EQ(skipped.m_RequestTransactionId, 9u);
  // With only part of a header the result is RV_OK, so a caller must test the presence flag before
  // it uses the type.
  EXPECT_FALSE(Decode({1, 0}).m_MessageTypePresent);
  // A failed decode keeps what it read before the fault.
  EXPECT_TRUE(Decode(cases[3].bytes).m_ProtocolPresent);
}

// The message is decoded into twice with old values in it. Fields that a form does not carry must
// be cleared, or a reused message would mix two datagrams.
TEST(VStunMessage, OlderResultFormsLeaveTheNewerFieldsEmpty) {
  CVStunMessage seed;
  seed.m_PrivatePort = 77;
  seed.m_ClientDescription = "stale";
  // The value is 18 bytes: 3, "1.2" and a NUL (5), port 80 (4), 1, "3" and a NUL (3), NAT type 2
  // (4), and 0xFFFE, which is -2 as a signed 16-bit number (2). There is no private port or
  // description.
  const Bytes v1 = Join(Head(3), {5, 0, 18, 3, '1', '.', '2', 0, 0, 0, 0, 80, 1, '3', 0, 0, 0, 0, 2, 0xFF, 0xFE});
  seed.Decode(v1.data(), static_cast<uint32_t>(v1.size()));
  ASSERT_EQ(seed.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_EQ(seed.m_PublicAddress, "1.2");
  EXPECT_EQ(seed.m_PublicPort, 80u);
  EXPECT_EQ(seed.m_PrivateAddress, "3");
  EXPECT_EQ(seed.m_PrivatePort, 0u);
  EXPECT_EQ(seed.m_NatType, 2u);
  EXPECT_EQ(seed.m_PortProphecy, -2);
  EXPECT_EQ(seed.m_ClientDescription, "");

  // The first decode emptied the description, so it is filled again to show that IE 6 clears it
  // too.
  seed.m_ClientDescription = "stale";
  const Bytes v2 =
      Join(Head(3), {6, 0, 18, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0x1F, 0x90, 0, 0, 0, 3, 0, 1});
  // IE 6 adds the private port, here 0x1F90 = 8080, but still has no description. Both addresses
  // are empty strings, each a zero length and a NUL.
  seed.Decode(v2.data(), static_cast<uint32_t>(v2.size()));
  ASSERT_EQ(seed.m_ResultValue, CVStunMessage::RV_OK);
  EXPECT_EQ(seed.m_PrivatePort, 8080u);
  EXPECT_EQ(seed.m_NatType, 3u);
  EXPECT_EQ(seed.m_ClientDescription, "");
  EXPECT_EQ(CVStunMessage::MessageTypeName(seed.m_MessageType), std::string("MT_RESULT_INTERNETIPADDRESS_AND_PORT"));
  EXPECT_EQ(CVStunMessage::MessageTypeName(9), std::string("Unknown"));
}

}  // namespace
