/*
 * Tests of the status message against exact expected values: its wire bytes, decode and encode
 * failures, field rules, comparisons and text output. Messages are filled through the adders and
 * encoded, or decoded from bytes given by hand, and then judged by their fields, their bytes or
 * their last error. Decoding and encoding are also checked against each other, since a received
 * message has to go out again with the same bytes.
 */
#include "framework/status/StatusMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zorv::Ng::Fcr {
namespace {

using Bytes = std::vector<uint8_t>;

// Cuts the buffer to the length that Encode reports, so that comparing two results also compares
// their lengths. The message cannot be const because Encode is not a const method.
Bytes Encoded(CStatusMessage& message, uint32_t size = 4096) {
  Bytes buffer(size);
  uint32_t length = 0;
  EXPECT_TRUE(message.Encode(buffer.data(), size, length)) << message.GetLastError();
  buffer.resize(length);
  return buffer;
}

TEST(StatusMessage, EncodesTheGoldenBytes) {
  CStatusMessage message(1779, CStatusMessage::kError);
  message.AddUIntFieldFlagged(1306, 55);
  message.AddStringField(1003, "abc");  // added later, sent first: ids ascend
  message.AddUShortFieldFlagged(1200, 0x0102);
  message.AddIntField(1100, -2);
  // Held in the message as 1064 * 10000 + 2188 = 10642188, but sent as the bare enumerator 2188
  // (0x088C) under kind 4.
  message.AddEnumFieldFlagged(1064, 2188);
  const Bytes expected = {
      0x00, 0x00, 0x06, 0xF3, 0x02,                                      // 1779, Error
      0x02, 0x00, 0x00, 0x00, 0x0E, 0x05, 0x00, 0x00, 0x03, 0xEB, 0x00,  // 1003, string
      0x00, 0x00, 0x00, 0x04, 'a', 'b', 'c', 0x00,                       //
      0x02, 0x00, 0x00, 0x00, 0x0E, 0x04, 0x00, 0x00, 0x04, 0x28, 0x01,  // 1064, enum as uint, key
      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x08, 0x8C,                    // 2188
      0x02, 0x00, 0x00, 0x00, 0x0E, 0x03, 0x00, 0x00, 0x04, 0x4C, 0x00,  // 1100, int
      0x00, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFE,                    //
      0x02, 0x00, 0x00, 0x00, 0x0C, 0x02, 0x00, 0x00, 0x04, 0xB0, 0x01,  // 1200, ushort, key
      0x00, 0x00, 0x00, 0x02, 0x01, 0x02,                                //
      0x02, 0x00, 0x00, 0x00, 0x0E, 0x04, 0x00, 0x00, 0x05, 0x1A, 0x01,  // 1306, uint, key
      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x37,
  };
  EXPECT_EQ(Encoded(message), expected);

  CStatusMessage one(1, CStatusMessage::kOk);
  one.AddStringField(1003, "abc");
  // 5 bytes of header, 5 of tag and block length, 10 of kind, id, key flag and value length, and 4
  // of text with its NUL make 24.
  EXPECT_EQ(Encoded(one).size(), 24u);

  CStatusMessage decoded;
  ASSERT_TRUE(decoded.Decode(expected.data(), uint32_t(expected.size()))) << decoded.GetLastError();
  EXPECT_EQ(decoded.GetNumber(), 1779u);
  EXPECT_EQ(decoded.GetType(), CStatusMessage::kError);
  ASSERT_EQ(decoded.Fields().size(), 5u);
  EXPECT_EQ(decoded.Fields()[1].kind, CStatusMessage::kKindUInt) << "the enumeration arrives as a number";
  // Fields hold numbers in host byte order, so 0x0000088C reads 8C 08 00 00; the expected bytes
  // assume a little-endian host.
  EXPECT_EQ(decoded.Fields()[1].bytes, (Bytes{0x8C, 0x08, 0x00, 0x00}));
  EXPECT_FALSE(decoded.Equals(message)) << "the enumeration's kind and value changed";
  EXPECT_EQ(Encoded(decoded), expected);
}

TEST(StatusMessage, DecodeFailuresLeaveTheMessageEmpty) {
  CStatusMessage source(7, CStatusMessage::kInfo);
  source.AddUIntField(1306, 1);
  source.AddStringField(1003, "text");
  const Bytes good = Encoded(source);
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes changed = good;
    std::copy(bytes.begin(), bytes.end(), changed.begin() + long(at));
    return changed;
  };
  // good: header 0..4; block 1003 at 5 (value length at 16, value at 20..24);
  // block 1306 at 25 (kind at 30, value length at 36).
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;  // the start of the reason
  } cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + 4), "::Decode - length to small : 4"},
      {"a value past the end", Bytes(good.begin(), good.end() - 1), "::Decode - decoding beyond message limit"},
      {"a huge value length", with(16, {0xFF, 0xFF, 0xFF, 0xF0}), "::Decode - decoding beyond message limit"},
      {"a block shorter than its value", with(6, {0x00, 0x00, 0x00, 0x05}), "::Decode - block length 5"},
      {"a number of the wrong width", with(30, {0x02}), "::Decode - value length 4 of field 1306"},
      {"a block header cut short", Bytes(good.begin(), good.begin() + 33), "::Decode - decoding beyond message limit"},
  };
  // Added to the value's position 20, the length 0xFFFFFFF0 would wrap to 4 in 32 bits, so a limit
  // check on such a sum would let it pass. Block length 5 is below the 10 + 5 that the text block
  // needs, kind 2 asks for two bytes where four are given, and 33 bytes end inside the id of the
  // second block.
  for (const Case& c : cases) {
    // Starts with a field of its own, so that the empty list afterwards shows that a failed decode
    // drops the old content as well as blocks already read.
    CStatusMessage message(1, CStatusMessage::kOk);
    message.AddUIntField(1, 1);
    EXPECT_FALSE(message.Decode(c.bytes.data(), uint32_t(c.bytes.size()))) << c.name;
    EXPECT_TRUE(message.Fields().empty()) << c.name;
    EXPECT_EQ(message.GetLastError().rfind(c.error, 0), 0u) << c.name << ": " << message.GetLastError();
  }

  // Blocks of another tag are skipped by their length; a few trailing bytes
  // after the last block are ignored; a duplicate id keeps the first.
  Bytes odd = {0x00, 0x00, 0x00, 0x07, 0x04, 0x09, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB};
  // The foreign block before these takes 5 + 2 = 7 bytes; skipping it by any other amount would
  // lose step with the two good blocks.
  odd.insert(odd.end(), good.begin() + 5, good.end());
  odd.insert(odd.end(), good.begin() + 5, good.begin() + 25);
  // Five bytes are left here and are ignored, while the eight bytes left of the second block in
  // the 33-byte case above fail the decode.
  odd.insert(odd.end(), {0x02, 0x00, 0x00, 0x00, 0x01});
  CStatusMessage message;
  ASSERT_TRUE(message.Decode(odd.data(), uint32_t(odd.size()))) << message.GetLastError();
  EXPECT_TRUE(message.Equals(source));
  const Bytes empty = {0x00, 0x00, 0x00, 0x07, 0x04};
  // A header without fields is the shortest input that decodes. The message still holds the fields
  // of the previous decode, which must be gone afterwards.
  ASSERT_TRUE(message.Decode(empty.data(), 5));
  EXPECT_EQ(message.GetNumber(), 7u);
  EXPECT_TRUE(message.Fields().empty());
}

// What a message decodes from it encodes back byte for byte, also a kind-7
// block that is no enumeration and a block of an unknown kind.
TEST(StatusMessage, ReceivedBlocksOfOddKindsGoBackAsTheyCame) {
  const Bytes received = {
      0x00, 0x00, 0x00, 0x07, 0x04,                                      // 7, Info
      0x02, 0x00, 0x00, 0x00, 0x0D, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00,  // 1, kind 7 of 3 bytes
      0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03,                          //
      0x02, 0x00, 0x00, 0x00, 0x0A, 0x09, 0x00, 0x00, 0x00, 0x02, 0x01,  // 2, kind 9, empty
      0x00, 0x00, 0x00, 0x00,
  };
  CStatusMessage message;
  ASSERT_TRUE(message.Decode(received.data(), uint32_t(received.size()))) << message.GetLastError();
  EXPECT_EQ(Encoded(message), received);

  // A number given fewer bytes than its width is padded, never over-read.
  const uint8_t one = 1;
  CStatusMessage padded(1, CStatusMessage::kOk);
  padded.AddField(CStatusMessage::kKindUInt, 3, &one, 1, 0);
  EXPECT_EQ(padded.Fields()[0].bytes.size(), 4u);
}

TEST(StatusMessage, EncodeRefusesABufferTooSmall) {
  CStatusMessage message(1, CStatusMessage::kOk);
  uint8_t buffer[31];
  uint32_t length = 0;
  EXPECT_FALSE(message.Encode(buffer, 4, length));
  EXPECT_EQ(message.GetLastError(), "::Encode - Max length to small : 4");
  ASSERT_TRUE(message.Encode(buffer, 5, length));
  EXPECT_EQ(length, 5u);
  message.AddStringField(1003, "0123456789");  // 15 + 11 bytes
  // One byte short: 5 for the header and 26 for the block (15 + 11) make 31. The error text gives
  // the block's size in braces.
  EXPECT_FALSE(message.Encode(buffer, 30, length));
  EXPECT_EQ(message.GetLastError(), "::Encode - Max length to small : 30 {26}");
  ASSERT_TRUE(message.Encode(buffer, 31, length));
  EXPECT_EQ(length, 31u);
}

TEST(StatusMessage, FieldsKeepTheFirstOfAnIdAndCutLongTexts) {
  CStatusMessage message;
  EXPECT_EQ(message.GetNumber(), CStatusMessage::kNoNumber);
  message.AddUIntField(5, 1);
  message.AddStringField(5, "dropped");
  message.AddStringField(3, std::string(2000, 'x'));
  message.AddFormattedStringField(4, "%d%%", 50);
  // Ids 5, 3 and 4 went in, so positions 0, 1 and 2 hold 3, 4 and 5. The long text is cut to 1749
  // characters plus its NUL, and id 5 is still the number that was added first.
  ASSERT_EQ(message.Fields().size(), 3u);
  EXPECT_EQ(message.Fields()[0].bytes.size(), 1750u);
  EXPECT_EQ(message.Fields()[1].bytes, (Bytes{'5', '0', '%', 0}));
  EXPECT_EQ(message.Fields()[2].kind, CStatusMessage::kKindUInt);

  // Clear keeps a numbered message's number and type.
  CStatusMessage numbered(9, CStatusMessage::kWatchDog);
  numbered.SetConcerningText("link");
  // The concerning text goes, while number and type stay because the constructor was given them; a
  // message made by the default constructor falls back to Ok.
  numbered.Clear();
  EXPECT_EQ(numbered.GetNumber(), 9u);
  EXPECT_EQ(numbered.GetType(), CStatusMessage::kWatchDog);
  EXPECT_EQ(numbered.GetConcerningText(), "");
  message.Clear();
  EXPECT_EQ(message.GetType(), CStatusMessage::kOk);
}

TEST(StatusMessage, KeysCompareNumbersOfAnyWidth) {
  auto keyed = [](uint32_t number, auto add) {
    CStatusMessage message(number, CStatusMessage::kError);
    add(message);
    return message;
  };
  const auto byteFive = keyed(1, [](CStatusMessage& m) {
    const uint8_t five = 5;
    m.AddField(CStatusMessage::kKindByte, 1010, &five, 1, 1);
    m.AddUIntField(1020, 1);
  });
  struct Case {
    const char* name;
    CStatusMessage other;
    bool sameKey;
  } cases[] = {
      {"the same key as a 32-bit number, other plain fields",
       keyed(1, [](CStatusMessage& m) { m.AddUIntFieldFlagged(1010, 5); m.AddUIntField(1030, 2); }), true},
      {"as a 16-bit number", keyed(1, [](CStatusMessage& m) { m.AddUShortFieldFlagged(1010, 5); }), true},
      {"another value", keyed(1, [](CStatusMessage& m) { m.AddUIntFieldFlagged(1010, 6); }), false},
      {"another number", keyed(2, [](CStatusMessage& m) { m.AddUIntFieldFlagged(1010, 5); }), false},
      {"the field without its key flag", keyed(1, [](CStatusMessage& m) { m.AddUIntField(1010, 5); }), false},
      {"a key field more", keyed(1, [](CStatusMessage& m) {
         m.AddUIntFieldFlagged(1010, 5);
         m.AddStringFieldFlagged(1040, "x");
       }), false},
      {"a text is no number", keyed(1, [](CStatusMessage& m) { m.AddStringFieldFlagged(1010, "5"); }), false},
  };
  // Asked both ways round, since a key field that one side has and the other lacks must be noticed
  // whichever side is asked.
  for (const Case& c : cases) {
    EXPECT_EQ(byteFive.SameKey(c.other), c.sameKey) << c.name;
    EXPECT_EQ(c.other.SameKey(byteFive), c.sameKey) << c.name;
  }
  CStatusMessage copy = byteFive;
  EXPECT_TRUE(copy.Equals(byteFive));
  copy.SetType(CStatusMessage::kOk);
  EXPECT_FALSE(copy.Equals(byteFive));
  EXPECT_TRUE(copy.SameKey(byteFive)) << "the type is not part of the key";
}

TEST(StatusMessage, TextsAndDumps) {
  CStatusMessage message(1779, CStatusMessage::kError);
  message.AddUIntFieldFlagged(1306, 55);
  message.AddStringFieldFlagged(1200, "Host-a");
  message.AddFormattedStringField(1043, "Threshold of %u%% was reached", 50u);
  message.AddEnumFieldFlagged(1064, 2188);
  const uint8_t raw[] = {1, 2};
  message.AddField(CStatusMessage::kKindBinary, 1300, raw, 2, 0);
  message.AddField(9, 1400, raw, 2, 1);
  // Key values in the id order 1064, 1200, 1306, 1400: the enumeration gives 10642188 % 10000 =
  // 2188, the text turns to upper case, and the unknown kind gives its kind number. Fields 1043
  // and 1300 have no key flag and are left out.
  EXPECT_EQ(message.GetKeyText(), "2188-HOST-A-55-Unknown=9-");

  // The separator "\n" selects the framed layout, and the second option adds the kind in brackets.
  // Lines follow the ids even though names are printed, and [K] marks the key fields.
  EXPECT_EQ(message.Dump({"\n", true}),
            "=========================================================\n"
            "STATUSMESSAGE = NGFrameworkLockUsageTooHigh\n"
            "TYPE          = Error\n"
            "- Text = Threshold of 50% was reached(string)\n"
            "- Unknown (1064) =[K] Unknown (10642188)(enum)\n"
            "- Unknown (1200) =[K] Host-a(string)\n"
            "- Unknown (1300) = <binary>\n"
            "- Usage =[K] 55(uint)\n"
            "- Unknown (1400) =[K] [UNKNOWN FIELD TYPE 9]\n"
            "=========================================================\n");
  // Numbers replace the names here, so the enumeration shows its whole stored value, and a dashed
  // line divides the head from the fields.
  EXPECT_EQ(message.DumpNumbers({"\n", true}),
            "=========================================================\n"
            "STATUSMESSAGE = 1779\n"
            "TYPE          = Error\n"
            "---------------------------------------------------------\n"
            "1043 = Threshold of 50% was reached(string)\n"
            "1064 =[K] 10642188(enum)\n"
            "1200 =[K] Host-a(string)\n"
            "1300 = <binary>\n"
            "1306 =[K] 55(uint)\n"
            "1400 =[K] [UNKNOWN FIELD TYPE 9]\n"
            "=========================================================\n");
  CStatusMessage watchdog(12, CStatusMessage::kWatchDog);
  watchdog.AddIntField(1100, -3);
  // Any separator other than "\n" drops the frame and the padding, and it also follows the last
  // item.
  EXPECT_EQ(watchdog.Dump({"; ", false}), "STATUSMESSAGE = Watchdog {12}; TYPE = WatchDog; Unknown (1100) = -3; ");
  EXPECT_EQ(watchdog.DumpNumbers({"; ", false}), "STATUSMESSAGE = 12; TYPE = WatchDog; 1100 = -3; ");
  EXPECT_EQ(CStatusMessage::GetTypeName(8), "Unknown");
  EXPECT_EQ(CStatusMessage::GetStatusName(1000), "Unknown (1000)");
}

}  // namespace
}  // namespace Zorv::Ng::Fcr
