/*
 * Checks the message class against bytes written out in hex and against its own output. Small
 * helpers turn hex into bytes and back; the tests go from exact encodings and refusals, through a
 * round trip of the common fields, to malformed input, the older field forms and a message larger
 * than the first buffer. Two tests feed the decoder from hex alone, so a mistake made alike in
 * encoder and decoder would still show. The required-field check is off in a new message, and a
 * test turns it on where it matters.
 */
#include "framework/resources/ResourceControllerMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv::Ng::Resources {
namespace {

using CMessage = CResourceControllerMessage;

// Spaces are dropped before digits are paired, so they can stand anywhere to set fields apart. A
// single digit left at the end is ignored, so write every byte with two.
std::vector<uint8_t> Hex(const std::string& digits) {
  std::vector<uint8_t> bytes;
  std::string pair;
  for (const char c : digits) {
    if (c == ' ') continue;
    pair += c;
    if (pair.size() == 2) {
      bytes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

std::string HexOf(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  for (const char c : text) {
    // The cast comes first because char may be signed, and a byte above 127 would then give a
    // negative index. The high half goes first, so "a" becomes 61.
    digits += kDigits[uint8_t(c) >> 4];
    digits += kDigits[uint8_t(c) & 15];
  }
  return digits;
}

// Takes a copy, since the next Encode writes over the message's buffer.
std::vector<uint8_t> Bytes(const CMessage& message) {
  return std::vector<uint8_t>(message.Data(), message.Data() + message.Length());
}

// A decoded payload points into the given bytes, so a test that reads the payload must keep the
// vector alive; one built inside the call is gone after the statement.
int Decode(CMessage& message, const std::vector<uint8_t>& bytes) {
  return message.Decode(uint32_t(bytes.size()), bytes.data());
}

// The length 0014 is 20: the 18 characters of the name, the zero and version 1.
const std::string kProtocol = "01 0014 " + HexOf("ResourceController") + "00 01";

TEST(ResourceControllerMessageTest, HelloAndGoodbyeBytes) {
  CMessage message;
  message.EnableCheck(1);
  message.Clear();
  message.hasType = true;
  message.type = CMessage::mtHello;
  // An identity would satisfy the check as well; here neither flag is set.
  EXPECT_EQ(message.Encode(), CMessage::kMissingField) << "a hello names its instance";
  message.hasInstance = true;
  message.instance = "a";
  message.hasPeerKind = true;
  message.peerKind = 1;
  ASSERT_EQ(message.Encode(), CMessage::kOk);
  // The peer kind (02) stands before the instance (0e) although it was set later: the encoder's
  // order counts, not the caller's.
  EXPECT_EQ(Bytes(message), Hex("00 0001 00 " + kProtocol + " 02 0001 01  0e 0002 6100"));

  // Clear leaves the check on, so the goodbye also passes through it; it needs only its type.
  message.Clear();
  message.hasType = true;
  message.type = CMessage::mtGoodbye;
  message.hasInstance = true;  // a goodbye carries nothing more
  ASSERT_EQ(message.Encode(), CMessage::kOk);
  EXPECT_EQ(Bytes(message), Hex("00 0001 01"));
}

TEST(ResourceControllerMessageTest, EncodeResults) {
  struct SCase {
    uint32_t type;
    int result;
  };
  // Types 2, 3, 13 and 20 have no name in the enum; 18 has one, but Encode has no case for it.
  // With the check off, a withdraw and a status encode without the fields they would otherwise
  // need.
  const SCase cases[] = {{2, CMessage::kTypeNotEncodable},  {3, CMessage::kTypeNotEncodable},
                         {13, CMessage::kTypeNotEncodable}, {18, CMessage::kTypeNotEncodable},
                         {20, CMessage::kTypeNotEncodable}, {CMessage::mtWithdraw, CMessage::kOk},
                         {CMessage::mtStatus, CMessage::kOk}};
  for (const SCase& c : cases) {
    CMessage message;
    message.hasType = true;
    message.type = c.type;
    EXPECT_EQ(message.Encode(), c.result) << c.type;
  }
  // With the check, a missing field refuses the message.
  CMessage status;
  status.EnableCheck(1);
  status.hasType = true;
  status.type = CMessage::mtStatus;
  EXPECT_EQ(status.Encode(), CMessage::kMissingField);
  status.hasInUse = true;
  EXPECT_EQ(status.Encode(), CMessage::kOk);
  // A string its 16-bit length cannot hold.
  status.hasResourceName = true;
  // With its closing zero the name takes 65536 bytes, one more than the length can say; 65534
  // characters would be the longest that fit.
  status.resourceName = std::string(65535, 'n');
  EXPECT_EQ(status.Encode(), CMessage::kBadLength);
}

TEST(ResourceControllerMessageTest, EveryFieldRoundTripsInTheEncodersOrder) {
  CMessage out;
  out.hasType = true;
  // A cancel can carry the whole set of common fields and also shows a field written twice.
  out.type = CMessage::mtCancel;
  out.hasClientRequestId = true;
  out.clientRequestId = 0x01020304;
  out.hasResourceKind = true;
  out.resourceKind = 0x1207;  // the low 8 bits travel
  out.hasResourceName = true;
  out.resourceName = "lines";
  out.hasQuantity = true;
  out.quantity = 7;
  out.hasInUse = true;
  out.inUse = 3;
  // The third values are not zero, so the decoded items show which of the two forms they came
  // from.
  out.items = {{"x", 1, 2, 3}, {"yy", 4, 5, 6}};
  out.hasPeerKind = true;
  out.peerKind = 1;
  const std::vector<uint8_t> payload{9, 8, 7};
  out.hasPayload = true;
  out.payloadKind = 5;
  out.payloadLength = 3;
  out.payload = payload.data();
  out.hasInstance = true;
  out.instance = "node";
  out.hasByteField16 = out.hasByteField17 = true;
  out.byteField16 = 16;
  out.byteField17 = 17;
  out.hasNamePair = true;
  out.namePairByte = 2;
  out.namePairFirst = "first";
  out.namePairSecond = "second";
  out.hasResourceId = true;
  out.resourceId = 0x1122334455667788;
  out.hasOfferFlags = true;
  out.offerFlags = 3;
  out.hasIdentity = true;
  out.applicationName = "app";
  out.identityInstance = "inst";
  out.computerName = "host";
  out.hasMarker = true;
  out.hasPerPeerLimit = out.hasTotal = out.hasTimestamp = true;
  out.perPeerLimit = 23;
  out.total = 24;
  out.timestamp = 1700000000;
  out.labels = {"red", "green"};
  ASSERT_EQ(out.Encode(), CMessage::kOk);
  const std::vector<uint8_t> bytes = Bytes(out);
  std::vector<uint8_t> tags;
  // Steps from header to header: 3 bytes, then the big-endian length. The order of the tags is
  // checked without looking at the contents.
  for (size_t at = 0; at + 3 <= bytes.size(); at += 3 + (bytes[at + 1] << 8 | bytes[at + 2])) tags.push_back(bytes[at]);
  // Type 17 carries its client request id twice.
  EXPECT_EQ(tags, (std::vector<uint8_t>{0, 11, 3, 5, 6, 12, 25, 25, 15, 15, 2, 11, 13, 8, 14, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 32, 33, 33}));
  // The type field takes bytes 0 to 3 and the client request id 4 to 10, so the resource kind
  // starts at 11. Of 0x1207 only 07 is sent.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 11, bytes.begin() + 15), Hex("03 0001 07"));

  CMessage in;
  // Mode 3 is the one that requires a client request id of a cancel.
  in.EnableCheck(3);
  ASSERT_EQ(Decode(in, bytes), CMessage::kOk);
  EXPECT_EQ(in.type, uint32_t(CMessage::mtCancel));
  EXPECT_EQ(in.clientRequestId, 0x01020304u);
  EXPECT_EQ(in.resourceKind, 7u);
  EXPECT_EQ(in.resourceName, "lines");
  EXPECT_EQ(in.quantity, 7u);
  EXPECT_EQ(in.inUse, 3u);
  ASSERT_EQ(in.items.size(), 2u) << "the older form repeats the newer";
  EXPECT_EQ(in.items[1].name, "yy");
  // Had the older form been taken, this would be 0.
  EXPECT_EQ(in.items[1].third, 6u);
  EXPECT_EQ(in.peerKind, 1u);
  ASSERT_TRUE(in.hasPayload);
  EXPECT_EQ(in.payloadKind, 5);
  // The payload still points into bytes, which lives to the end of the test.
  EXPECT_EQ(std::vector<uint8_t>(in.payload, in.payload + in.payloadLength), payload);
  EXPECT_EQ(in.instance, "node");
  EXPECT_EQ(in.byteField17, 17u);
  EXPECT_EQ(in.namePairFirst, "first");
  EXPECT_EQ(in.namePairSecond, "second");
  EXPECT_EQ(in.resourceId, 0x1122334455667788u);
  EXPECT_EQ(in.computerName, "host");
  EXPECT_TRUE(in.hasMarker);
  EXPECT_EQ(in.timestamp, 1700000000u);
  EXPECT_EQ(in.labels, (std::vector<std::string>{"red", "green"}));
}

TEST(ResourceControllerMessageTest, DecodeResults) {
  struct SCase {
    const char* name;
    std::string hex;
    int check;  // 0: off
    int result;
  };
  const std::string hello = "00 0001 00 ";
  const std::string instance = " 0e 0002 6100";
  // Type 13 is hex for 19, a status, and 11 for 17, a cancel. The lengths are chosen to miss
  // narrowly: the item has 12 bytes where 13 is the least, the payload says 4 where 3 are left,
  // the identity string says 5 with 4 left. A length past the end is kBadLength for the known tag
  // 05 but only ends the message for the unknown 28.
  const SCase cases[] = {
      {"hello", hello + kProtocol + instance, 1, CMessage::kOk},
      {"hello without protocol", hello + instance, 1, CMessage::kMissingField},
      {"hello without protocol, check mode 2", hello + instance, 2, CMessage::kMissingField},
      {"other letter case", hello + "01 0014 " + HexOf("resourcecontroller") + "00 01" + instance, 1,
       CMessage::kOtherProtocol},
      {"version 2", hello + "01 0014 " + HexOf("ResourceController") + "00 02" + instance, 1, CMessage::kOtherVersion},
      {"protocol without its zero", hello + "01 0014 " + HexOf("ResourceController") + "41 01", 1,
       CMessage::kUnterminatedString},
      {"one byte", "00", 1, CMessage::kMissingField},
      {"two bytes", "00 00", 1, CMessage::kMissingField},
      {"two bytes, no check", "00 00", 0, CMessage::kOk},
      {"4-byte field of 3", "00 0001 13  06 0003 000000 ", 0, CMessage::kBadLength},
      {"field past the end", "00 0001 13  05 0004 6100", 0, CMessage::kBadLength},
      {"string without its zero", "00 0001 13  05 0002 6161", 0, CMessage::kUnterminatedString},
      {"empty string field", "00 0001 13  05 0000", 0, CMessage::kUnterminatedString},
      {"unknown tags between known ones", "00 0001 13  07 0002 ffff  28 0000  0c 0004 00000005", 1, CMessage::kOk},
      {"unknown tag past the end ends the message", "00 0001 13  0c 0004 00000005  28 0009 00", 1, CMessage::kOk},
      {"status without in-use", "00 0001 13", 1, CMessage::kMissingField},
      {"type 8 without client request, mode 1", "00 0001 08  09 0005 0000000100  0a 0001 00", 1,
       CMessage::kMissingField},
      {"type 8 without client request, mode 3", "00 0001 08  09 0005 0000000100  0a 0001 00", 3, CMessage::kOk},
      {"cancel without client request, mode 1", "00 0001 11", 1, CMessage::kOk},
      {"cancel without client request, mode 3", "00 0001 11", 3, CMessage::kMissingField},
      {"payload whose inner length differs", "00 0001 13  0d 0008 05 00000004 010203", 0, CMessage::kBadLength},
      {"item shorter than its numbers", "00 0001 13  19 000c 000000010000000200000003", 0, CMessage::kBadLength},
      {"identity string past its field", "00 0001 13  15 0006 0005 6161 0000", 0, CMessage::kBadLength},
      {"trailing two bytes", "00 0001 13  0c 0004 00000005  0c00", 1, CMessage::kOk},
  };
  for (const SCase& c : cases) {
    // A new message for each case, because the check cannot be turned off once a case has enabled
    // it.
    CMessage message;
    if (c.check != 0) message.EnableCheck(c.check);
    EXPECT_EQ(Decode(message, Hex(c.hex)), c.result) << c.name;
  }
}

TEST(ResourceControllerMessageTest, DecodedFieldsOfOlderSendersAndLongStrings) {
  // The check stays off, so these status messages pass without an in-use count. One message serves
  // all the inputs, since Decode clears it first.
  CMessage message;
  // Items in the older form alone: the third value 0.
  ASSERT_EQ(Decode(message, Hex("00 0001 13  0f 000a 00000002 00000003 6100  0f 0009 00000004 00000005 00")),
            CMessage::kOk);
  ASSERT_EQ(message.items.size(), 2u);
  EXPECT_EQ(message.items[0].name, "a");
  EXPECT_EQ(message.items[0].count, 2u);
  EXPECT_EQ(message.items[0].third, 0u);
  // Contents of 9 bytes, two numbers and a zero, are the shortest an older item can have.
  EXPECT_EQ(message.items[1].name, "");

  // A payload in both forms keeps the newer's kind; in the older alone, kind 0.
  ASSERT_EQ(Decode(message, Hex("00 0001 13  0d 0007 05 00000002 0102  08 0002 0102")), CMessage::kOk);
  // Only kind and length are looked at here, because the bytes the payload points to went away
  // with the Decode statement.
  EXPECT_EQ(message.payloadKind, 5);
  EXPECT_EQ(message.payloadLength, 2u);
  ASSERT_EQ(Decode(message, Hex("00 0001 13  08 0003 010203")), CMessage::kOk);
  EXPECT_EQ(message.payloadKind, 0);
  EXPECT_EQ(message.payloadLength, 3u);

  // An identity string of 60 bytes keeps its first 49; the next are found.
  const std::string sixty(60, 's');
  // The length 0045 is 69: 2 + 60, 2 + 1 and 2 + 2 bytes. The later strings come out right only if
  // the position moves by 60 and not by the 49 kept.
  ASSERT_EQ(Decode(message, Hex("00 0001 13  15 0045 003c " + HexOf(sixty) + " 0001 69 0002 6868")), CMessage::kOk);
  EXPECT_EQ(message.applicationName, std::string(49, 's'));
  EXPECT_EQ(message.identityInstance, "i");
  EXPECT_EQ(message.computerName, "hh");

  // A label that comes again is kept once; a failed decode keeps what came before.
  ASSERT_EQ(Decode(message, Hex("00 0001 13  21 0002 6100  21 0002 6200  21 0002 6100")), CMessage::kOk);
  EXPECT_EQ(message.labels, (std::vector<std::string>{"a", "b"}));
  // The in-use count is read first; then the quantity, with 3 bytes instead of 4, stops the
  // decoding.
  ASSERT_EQ(Decode(message, Hex("00 0001 13  0c 0004 00000009  06 0003 000000")), CMessage::kBadLength);
  EXPECT_TRUE(message.hasInUse);
  EXPECT_EQ(message.inUse, 9u);
}

TEST(ResourceControllerMessageTest, TheBufferGrowsForALargeMessage) {
  CMessage message;
  message.hasType = true;
  message.type = CMessage::mtStatus;
  // Each label takes at least 18 bytes with its header and zero, so 200 of them pass the initial
  // 2048 and the buffer has to grow while fields are being written.
  for (int i = 0; i < 200; ++i) message.labels.push_back("label number " + std::to_string(i));
  ASSERT_EQ(message.Encode(), CMessage::kOk);
  EXPECT_GT(message.Length(), 2048u);
  CMessage in;
  ASSERT_EQ(Decode(in, Bytes(message)), CMessage::kOk);
  // Equal labels show that the bytes written before the growth were kept.
  EXPECT_EQ(in.labels, message.labels);
}

}  // namespace
}  // namespace Zorv::Ng::Resources
