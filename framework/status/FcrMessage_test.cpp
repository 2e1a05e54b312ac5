/*
 * Checks the packet codec against literal bytes. Hexadecimal text, with blanks for the reader,
 * becomes byte vectors; packets built in memory are encoded and compared with them, and
 * hand-written packets are decoded and inspected. A packet is one type byte followed by elements,
 * each a tag byte, a 16-bit big-endian length and a body. The type decides which elements are
 * written and read, so several tests keep the same content and change just the type. The tests
 * share no state beyond constants, and each builds its own packets.
 */
#include "framework/status/FcrMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Fcr {
namespace {

// Bytes from hexadecimal digits; blanks are for the reader.
std::vector<uint8_t> Hex(const std::string& digits) {
  // Digits are gathered in pairs and blanks are dropped wherever they stand, so "0b 1e" and "0b1e"
  // both give 0x0b, 0x1e. A single digit left at the end adds no byte, and a character std::stoul
  // cannot read throws.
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

// The count is in bytes, hence two digits for each: Zeros(2) is "0000".
std::string Zeros(size_t count) { return std::string(2 * count, '0'); }

// Gives two lower-case digits for each character, without a closing zero: "hi" becomes "6869".
std::string HexOf(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    static const char kDigits[] = "0123456789abcdef";
    // The cast to uint8_t comes first because a plain char may be negative, which would index
    // before the table.
    digits += kDigits[uint8_t(c) >> 4];
    digits += kDigits[uint8_t(c) & 15];
  }
  return digits;
}

// A fixed text of `width` bytes.
std::string Fixed(const std::string& text, size_t width) { return HexOf(text) + Zeros(width - text.size()); }

// Encodes into a buffer of the given size and cuts it to the length reported, so a caller can
// compare whole vectors. A failed encode is recorded as a test failure but does not stop the test.
std::vector<uint8_t> Encoded(CFcrMessage& packet, uint32_t size = CFcrMessage::kBufferSize) {
  std::vector<uint8_t> buffer(size);
  uint32_t length = 0;
  EXPECT_TRUE(packet.Encode(buffer.data(), size, length));
  buffer.resize(length);
  return buffer;
}

bool Decodes(CFcrMessage& packet, const std::vector<uint8_t>& bytes) {
  return packet.Decode(bytes.data(), uint32_t(bytes.size()));
}

// The status of the wire format's own example: one string field 1003
// holding "abc", here flagged as key; 24 bytes.
CStatusMessage AbcStatus() {
  // On the wire this takes 5 bytes for number and type, 5 for the block's tag and length, 10 for
  // the field header, and 4 for "abc" with its closing zero: 24 in all.
  CStatusMessage status(1285, CStatusMessage::kError);
  status.AddStringFieldFlagged(1003, "abc");
  return status;
}
// Read from the left: number 1285, type 2, block tag 2, block length 14, kind 5, id 1003, key flag
// 1, value length 4, then the text with its zero. The block length counts the 10 header bytes
// after it plus the 4 value bytes.
const std::string kAbcStatus = "00000505 02  02 0000000e 05 000003eb 01 00000004 61626300";

// The logon body is 40 bytes of host, five numbers of 4, two option bytes and an instance of 4,
// which makes 66 or 0x42. The identity is a fixed text of 80 bytes, 0x50. The decoded texts come
// back without their zero padding.
TEST(FcrMessageTest, LogonPacketBytes) {
  CFcrMessage packet;
  packet.type = CFcrMessage::kLogon;
  packet.logon.present = true;
  packet.logon.host = "pbx1";
  packet.logon.numbers = {1, 1, 2, 0, 4711};
  packet.logon.options = {0xFF, 0x01};
  packet.logon.instance = 3;
  packet.identity.present = true;
  packet.identity.text = "plovik";
  const std::vector<uint8_t> expected =
      Hex("01  05 0042 " + Fixed("pbx1", 40) + " 00000001 00000001 00000002 00000000 00001267 ff01 00000003" +
          "  1d 0050 " + Fixed("plovik", 80));
  const std::vector<uint8_t> bytes = Encoded(packet);
  EXPECT_EQ(bytes, expected);

  CFcrMessage decoded;
  ASSERT_TRUE(Decodes(decoded, bytes));
  EXPECT_EQ(decoded.type, CFcrMessage::kLogon);
  ASSERT_TRUE(decoded.logon.present);
  EXPECT_EQ(decoded.logon.host, "pbx1");
  EXPECT_EQ(decoded.logon.numbers, packet.logon.numbers);
  EXPECT_EQ(decoded.logon.options, packet.logon.options);
  EXPECT_EQ(decoded.logon.instance, 3u);
  ASSERT_TRUE(decoded.identity.present);
  EXPECT_EQ(decoded.identity.text, "plovik");
}

TEST(FcrMessageTest, StatusPacketBytesCarryTheStatusInBothForms) {
  CFcrMessage packet;
  packet.type = CFcrMessage::kStatus;
  // Both forms get the same content, so the expected bytes differ only in tag, length and the time
  // that the second form carries between header and message.
  for (CFcrMessage::SStatus* status : {&packet.statusV4, &packet.statusV5}) {
    status->present = true;
    status->process = 12;
    status->instance = 1;
    status->repeatCount = 2;
    status->host = "h";
    status->concerning = "c";
    status->valueA = 5;
    // A value with every bit set shows that the full 32 bits survive the trip.
    status->valueB = 0xFFFFFFFF;
    status->message = AbcStatus();
  }
  // Only the second form has room for the time: eight bytes, which lift its body from 124 to 132.
  // The first form therefore decodes with a time of 0.
  packet.statusV5.time = 0x5F5E1000;
  packet.position.present = true;
  packet.position.position = 7;
  // Three numbers of 4, two texts of 40 and two values of 4 make the 100 bytes that precede the
  // message in the first form.
  const std::string header = "0000000c 00000001 00000002 " + Fixed("h", 40) + Fixed("c", 40) + " 00000005 ffffffff";
  const std::vector<uint8_t> expected = Hex("02  07 007c " + header + kAbcStatus +    // 100 + 24
                                            "  15 0084 " + header + " 000000005f5e1000 " + kAbcStatus +  // 108 + 24
                                            "  1e 0008 0000000000000007");
  const std::vector<uint8_t> bytes = Encoded(packet);
  EXPECT_EQ(bytes, expected);

  // Both forms are read, in a status packet and in the agent's.
  for (const uint8_t type : {CFcrMessage::kStatus, CFcrMessage::kAgentStatus}) {
    std::vector<uint8_t> received = bytes;
    // The type stands alone in the first byte, so overwriting it turns the same elements into
    // another kind of packet.
    received[0] = type;
    CFcrMessage decoded;
    ASSERT_TRUE(Decodes(decoded, received)) << int(type);
    for (const CFcrMessage::SStatus* status : {&decoded.statusV4, &decoded.statusV5}) {
      ASSERT_TRUE(status->present);
      EXPECT_EQ(status->process, 12u);
      EXPECT_EQ(status->repeatCount, 2u);
      EXPECT_EQ(status->host, "h");
      EXPECT_EQ(status->concerning, "c");
      EXPECT_EQ(status->valueB, 0xFFFFFFFFu);
      EXPECT_TRUE(status->message.Equals(AbcStatus()));
    }
    EXPECT_EQ(decoded.statusV4.time, 0u);
    EXPECT_EQ(decoded.statusV5.time, 0x5F5E1000u);
    EXPECT_EQ(decoded.position.position, 7u);
  }
  // A type-10 packet reads only the second form.
  std::vector<uint8_t> received = bytes;
  // The bytes still hold the first form's element; under this type it is passed over and the
  // packet is accepted all the same.
  received[0] = CFcrMessage::kStatusV5Only;
  CFcrMessage decoded;
  ASSERT_TRUE(Decodes(decoded, received));
  EXPECT_FALSE(decoded.statusV4.present);
  EXPECT_TRUE(decoded.statusV5.present);
}

TEST(FcrMessageTest, AcknowledgementAndSendCacheBytes) {
  CFcrMessage packet;
  packet.type = CFcrMessage::kAcknowledge;
  packet.position.present = true;
  packet.position.position = 0x0102030405060708;
  EXPECT_EQ(Encoded(packet), Hex("0b 1e 0008 0102030405060708"));
  // The position is still marked present from the step before, yet the packet is the type byte
  // alone: what is written depends on the type as well as on the present flags.
  packet.type = CFcrMessage::kSendCache;
  EXPECT_EQ(Encoded(packet), Hex("09"));
}

// Decoding: which packets are refused, and which elements are read.
TEST(FcrMessageTest, DecodeRules) {
  // One row is a packet in hexadecimal, the expected verdict and a check of the result. The check
  // is a plain function pointer, so the lambdas in the table must not capture anything.
  struct SCase {
    const char* name;
    std::string hex;
    bool valid;
    bool (*read)(const CFcrMessage&);  // what must hold after a valid decode
  };
  const auto none = [](const CFcrMessage&) { return true; };
  // The same element with a body one byte short, exact and one byte long. Only the exact 66 is
  // read; the other two are skipped and leave the packet valid.
  const std::string logon65 = "05 0041 " + Zeros(65), logon66 = "05 0042 " + Zeros(66), logon67 = "05 0043 " + Zeros(67);
  // A status header of 100 bytes, 0x64, with no message behind it. On its own it makes the packet
  // invalid, because a message needs at least 5 bytes for number and type.
  const std::string status = "0000000c 00000001 00000000 " + Zeros(80) + " 00000000 00000000";
  // Two outcomes must be kept apart. An element of an unexpected size or tag, or one foreign to
  // the packet type, is skipped; a body that runs past the packet, or a count that disagrees with
  // its body, refuses the packet. Fewer than three bytes at the end cannot form an element header
  // and are ignored. In the message cut short, 10 bytes hold no more than a block's tag and
  // length, so it decodes without fields; in the next row a value of 4 bytes ends at 24 in a
  // message of 21, which is refused.
  const SCase cases[] = {
      {"empty", "", false, none},
      {"type 9 alone", "09", true, [](const CFcrMessage& p) { return p.type == 9u && !p.position.present; }},
      {"type 0", "00", false, none},
      {"type 12", "0c", false, none},
      {"logon body 66", "01 " + logon66, true, [](const CFcrMessage& p) { return p.logon.present; }},
      {"logon body 65 skipped", "01 " + logon65, true, [](const CFcrMessage& p) { return !p.logon.present; }},
      {"logon body 67 skipped", "01 " + logon67, true, [](const CFcrMessage& p) { return !p.logon.present; }},
      {"logon in a status packet skipped", "02 " + logon66, true,
       [](const CFcrMessage& p) { return !p.logon.present; }},
      {"action in a status packet skipped", "02 08 0005 01 00000002", true,
       [](const CFcrMessage& p) { return !p.action.present; }},
      {"action", "04 08 0005 01 00000002", true,
       [](const CFcrMessage& p) { return p.action.present && p.action.action == 1 && p.action.number == 2; }},
      {"body past the end", "04 08 0006 01 00000002", false, none},
      {"list of 2 in 12 bytes", "07 19 000c 00000002 0000000a 0000000b", true,
       [](const CFcrMessage& p) {
         // The body must match its count exactly: 4 bytes of count and two numbers of 4 make 12.
         // The next row has 16 bytes for the same count and is refused.
         return p.element25.present && p.element25.numbers == std::vector<uint32_t>{10, 11};
       }},
      {"list of 2 in 16 bytes", "07 19 0010 00000002 0000000a 0000000b 0000000c", false, none},
      {"second list of 0", "07 1a 0004 00000000", true,
       [](const CFcrMessage& p) { return p.element26.present && p.element26.numbers.empty(); }},
      {"identity of 80 in any type", "09 1d 0050 " + Fixed("who", 80), true,
       [](const CFcrMessage& p) { return p.identity.present && p.identity.text == "who"; }},
      {"identity of 79 skipped", "09 1d 004f " + Zeros(79), true,
       [](const CFcrMessage& p) { return !p.identity.present; }},
      {"identity of 80 letters", "09 1d 0050 " + HexOf(std::string(80, 'x')), true,
       [](const CFcrMessage& p) { return p.identity.text == std::string(80, 'x'); }},
      {"position from the first 8 of 10", "0b 1e 000a 0000000000000005 ffff", true,
       [](const CFcrMessage& p) { return p.position.present && p.position.position == 5; }},
      {"position of 7 skipped", "0b 1e 0007 00000000000005", true,
       [](const CFcrMessage& p) { return !p.position.present; }},
      {"unknown tags skipped", "0b 06 0001 00  0f 0000  1f 0002 0000  1e 0008 0000000000000001", true,
       [](const CFcrMessage& p) { return p.position.position == 1; }},
      {"two bytes left over", "0b 1e 0008 0000000000000001 1e00", true,
       [](const CFcrMessage& p) { return p.position.present; }},
      {"status element short of its header skipped", "02 07 0063 " + Zeros(99), true,
       [](const CFcrMessage& p) { return !p.statusV4.present; }},
      {"status whose message does not decode", "02 07 0064 " + status, false, none},
      {"status with a message cut short", "02 07 006e " + status + " 00000505 02 02 00000010", true,
       [](const CFcrMessage& p) { return p.statusV4.present && p.statusV4.message.Fields().empty(); }},
      {"status with a field past its message", "02 07 0079 " + status + " 00000505 02 02 0000000e 05 000003eb 01 00000004 61",
       false, none},
      {"counted text", "04 17 0006 00000002 6869", true,
       [](const CFcrMessage& p) { return p.element23.present && p.element23.text == "hi"; }},
      {"counted text past its body", "04 17 0006 00000003 6869", false, none},
      {"counted text over its maximum", "04 17 01f9 000001f5 " + Zeros(501), false, none},
      {"pairs", "06 14 000e 00000001 00000007 00000002 6869", true,
       [](const CFcrMessage& p) {
         // The 14 bytes are the entry count, the entry's number and its text length, 4 bytes each,
         // and the two letters.
         return p.element20.present && p.element20.entries.size() == 1 && p.element20.entries[0].first == 7 &&
                p.element20.entries[0].second == "hi";
       }},
      {"pairs with an entry cut short", "06 14 000a 00000002 00000007 0000", false, none},
      {"pairs with a text of 41", "06 14 0035 00000001 00000007 00000029 " + Zeros(41), false, none},
      {"message type", "06 13 0035 02 00000001 " + Fixed("t", 40) + " 00000002 00000003", true,
       [](const CFcrMessage& p) { return p.messageType.present && p.messageType.byte == 2 && p.messageType.text == "t"; }},
      {"element 27 short of its texts", "07 1b 0032 " + Zeros(50), false, none},
  };
  for (const SCase& c : cases) {
    // A fresh packet for each row, so that nothing read in one case can satisfy the next.
    CFcrMessage packet;
    EXPECT_EQ(Decodes(packet, Hex(c.hex)), c.valid) << c.name;
    if (c.valid) {
      EXPECT_TRUE(c.read(packet)) << c.name;
    }
  }
}

TEST(FcrMessageTest, AMessageRequestOfType2WritesTheIdentityBeforeAndAfterTheAction) {
  CFcrMessage packet;
  packet.type = CFcrMessage::kMessageRequest;
  // The second value is the message type; 2 is what makes the remaining elements follow the first
  // two.
  packet.messageType = {true, 2, 1, "t", 2, 3};
  packet.element20.present = true;
  packet.element20.entries = {{7, "hi"}};
  packet.identity = {true, "who"};
  packet.action = {true, 1, 2};
  packet.element22 = {true, 4, "x", 5, 6, "counted"};
  packet.element9 = {true, 1, "a", "b", "c", "d", "e"};
  // Longer than the 500 bytes this text may have, so that encoding has to cut it.
  packet.element23 = {true, std::string(600, 'z')};
  const std::vector<uint8_t> bytes = Encoded(packet);
  std::vector<uint8_t> tags;
  // Walks the elements from the byte after the packet type: each step is 3 header bytes plus the
  // big-endian length. The condition asks for a whole header before reading it.
  for (size_t at = 1; at + 3 <= bytes.size(); at += 3 + (bytes[at + 1] << 8 | bytes[at + 2])) tags.push_back(bytes[at]);
  // Tag 29 is the identity, found once ahead of the action and once more as the last element.
  EXPECT_EQ(tags, (std::vector<uint8_t>{19, 20, 29, 8, 22, 9, 23, 29}));

  CFcrMessage decoded;
  ASSERT_TRUE(Decodes(decoded, bytes));
  EXPECT_EQ(decoded.element22.counted, "counted");
  EXPECT_EQ(decoded.element9.counted, "b");
  EXPECT_EQ(decoded.element9.text40, "e");
  // Element 23 is read in an action packet only; its text is cut to its
  // maximum when it is written.
  EXPECT_FALSE(decoded.element23.present);
  // The same content goes out as an action packet, where element 23 is read back and shows the cut
  // at 500.
  packet.type = CFcrMessage::kAction;
  ASSERT_TRUE(Decodes(decoded, Encoded(packet)));
  EXPECT_EQ(decoded.element23.text, std::string(500, 'z'));
  packet.type = CFcrMessage::kMessageRequest;

  // With message type 1 only the first two go.
  packet.messageType.byte = 1;
  // What remains is the type byte, the message type element with 3 + 53 bytes and the pairs with 3
  // + 14, 74 bytes in all.
  const std::vector<uint8_t> short_ = Encoded(packet);
  EXPECT_EQ(short_[1], 19);
  EXPECT_EQ(short_.size(), 1 + 3 + 53 + 3 + 14u);
}

// Each packet is encoded, decoded and encoded again, and both encodings must agree. Three packets
// are needed because an element is tied to its packet type.
TEST(FcrMessageTest, EveryElementRoundTrips) {
  CFcrMessage type5;
  type5.type = CFcrMessage::kType5;
  type5.element16 = {true, 9, 10, "sixteen", 11, 12};
  type5.element17 = {true, 13, 14};
  type5.element18 = {true, 15};
  // Fills the identity to its full width, leaving no zero to mark the end of the text.
  type5.identity = {true, std::string(80, 'i')};
  CFcrMessage type7;
  type7.type = CFcrMessage::kType7;
  // Element 24 takes 3 header bytes and one byte of body, so the next tag stands at index 5 of the
  // packet, the place checked at the end of this test.
  type7.element24 = {true, 200};
  type7.element25 = {true, {1, 2, 3}};
  // Present but empty: the element must still be written, with a count of 0.
  type7.element26 = {true, {}};
  type7.element27 = {true, 27, "twenty", "forty", "hundred", "fifteen", "five hundred", "four hundred"};
  CFcrMessage type8;
  type8.type = CFcrMessage::kType8;
  type8.element28 = {true, 1};
  for (CFcrMessage* packet : {&type5, &type7, &type8}) {
    const std::vector<uint8_t> bytes = Encoded(*packet);
    CFcrMessage decoded;
    ASSERT_TRUE(Decodes(decoded, bytes)) << packet->type;
    EXPECT_EQ(Encoded(decoded), bytes) << packet->type;
  }
  CFcrMessage decoded;
  ASSERT_TRUE(Decodes(decoded, Encoded(type7)));
  EXPECT_EQ(decoded.element27.counted400, "four hundred");
  EXPECT_EQ(decoded.element25.numbers, (std::vector<uint32_t>{1, 2, 3}));
  // Element 26 is written before element 25.
  EXPECT_EQ(Encoded(type7)[5], CFcrMessage::kTag26);
}

TEST(FcrMessageTest, EncodeFailsWhenThePacketDoesNotFit) {
  CFcrMessage packet;
  packet.type = CFcrMessage::kStatus;
  packet.statusV5.present = true;
  packet.statusV5.message = AbcStatus();
  packet.identity = {true, "who"};
  const std::vector<uint8_t> whole = Encoded(packet);
  ASSERT_EQ(whole.size(), 1 + 3 + 108 + 24 + 3 + 80u);
  // Tries each size below the 219 bytes needed, so the end of the buffer falls once at every place
  // inside the type byte, headers, bodies and message.
  for (uint32_t size = 0; size < whole.size(); ++size) {
    // One byte more than is announced, so that the vector has storage even for size 0.
    std::vector<uint8_t> buffer(size + 1);
    uint32_t length = 0;
    EXPECT_FALSE(packet.Encode(buffer.data(), size, length)) << size;
  }
  // A buffer of exactly the packet's length is enough; no spare byte is asked for.
  EXPECT_EQ(Encoded(packet, uint32_t(whole.size())), whole);

  // A status whose body would not fit the element's 16-bit length.
  CFcrMessage big;
  big.type = CFcrMessage::kStatus;
  big.statusV4.present = true;
  // The forty texts hold 69960 letters before any header is counted, more than the 65535 a 16-bit
  // length can express. The ids must differ, because a second field with the same id is not
  // inserted.
  for (int32_t id = 1000; id < 1040; ++id) big.statusV4.message.AddStringField(id, std::string(1749, 'b'));
  // Far larger than the message, so that the element's length, not the room in the buffer, is what
  // makes the encode fail.
  std::vector<uint8_t> buffer(200000);
  uint32_t length = 0;
  EXPECT_FALSE(big.Encode(buffer.data(), uint32_t(buffer.size()), length));
}

TEST(FcrMessageTest, ClearForgetsEveryElement) {
  CFcrMessage packet;
  // Decodes twice into one object. The second packet has no elements, so whatever were still
  // present afterwards would be left over from the first.
  ASSERT_TRUE(Decodes(packet, Hex("07 19 000c 00000002 0000000a 0000000b  1d 0050 " + Zeros(80))));
  ASSERT_TRUE(packet.element25.present && packet.identity.present);
  ASSERT_TRUE(Decodes(packet, Hex("07")));
  EXPECT_FALSE(packet.element25.present);
  EXPECT_TRUE(packet.element25.numbers.empty());
  EXPECT_FALSE(packet.identity.present);
}

}  // namespace
}  // namespace Zorv::Ng::Fcr
