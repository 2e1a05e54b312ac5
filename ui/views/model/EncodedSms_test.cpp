/*
 * Checks how an SMS text is encoded, counted, cut into parts and trimmed. Most tests run a table
 * of texts through a fresh CEncodedSms and compare its form, its length in network characters and
 * its part sizes in bytes. The lengths are chosen around the limits: 160 septets or 70 units for a
 * single message, 153 or 67 for each part of a longer one. Special characters are written as UTF-8
 * bytes, so the results don't depend on the encoding of the source.
 */
#include "ui/views/model/EncodedSms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv::Views {
namespace {

// The piece may be several bytes long, so the count is in characters: 80 euro signs make 240
// bytes.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Lengths are in bytes, so for UCS-2 they are twice the number of units.
std::vector<uint32_t> PartLengths(const CEncodedSms& sms) {
  std::vector<uint32_t> lengths;
  for (const auto& part : sms.Parts()) lengths.push_back(part.length);
  return lengths;
}

TEST(EncodedSms, APlainTextIsOneGsmPart) {
  CEncodedSms sms;
  sms.SetSmsText("Hello @ 10$");
  EXPECT_FALSE(sms.IsUnicode());
  EXPECT_EQ(sms.GetLength(), 11u);
  EXPECT_EQ(sms.GetMaxLength(), 160u);
  ASSERT_EQ(sms.Parts().size(), 1u);
  // Copied by pointer and length because "@" is a zero byte, which would end a C string in the
  // middle of the text.
  const std::vector<uint8_t> bytes(sms.Parts()[0].data, sms.Parts()[0].data + sms.Parts()[0].length);
  // "@" is septet 0 and "$" septet 2 of the default alphabet.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o', ' ', 0x00, ' ', '1', '0', 0x02}));
}

TEST(EncodedSms, PartsLengthAndCapacityByTextSize) {
  // The euro sign is in the extension table, so it stays GSM but costs two septets.
  const std::string euro = "\xE2\x82\xAC";
  const std::string eAcute = "\xC3\xA9";     // in the default alphabet
  const std::string cyrillicA = "\xD0\x90";  // not
  // Outside the BMP, so it becomes a surrogate pair: two units, four bytes.
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    bool unicode;
    uint32_t length;
    uint32_t maxLength;
    std::vector<uint32_t> parts;  // bytes
  };
  // The sizes go one past each limit. 161 septets no longer fit 160 and split as 153 + 8, raising
  // the maximum to 2 * 153 = 306. 71 units are 142 bytes, over 140, and split as 134 + 8.
  const std::vector<Case> cases = {
      {"empty text: one empty GSM part", "", false, 0, 160, {0}},
      {"160 septets: one part", Repeat("a", 160), false, 160, 160, {160}},
      {"161 septets: 153 + 8", Repeat("a", 161), false, 161, 306, {153, 8}},
      {"306 septets: two full parts", Repeat("a", 306), false, 306, 306, {153, 153}},
      {"307 septets: a third of 1", Repeat("a", 307), false, 307, 459, {153, 153, 1}},
      {"612 septets: four parts", Repeat("a", 612), false, 612, 612, {153, 153, 153, 153}},
      {"80 euro signs: 160 septets, one part", Repeat(euro, 80), false, 160, 160, {160}},
      {"accented Latin of the alphabet stays GSM", Repeat(eAcute, 161), false, 161, 306, {153, 8}},
      {"70 UCS-2 units: one part of 140 bytes", Repeat(cyrillicA, 70), true, 70, 70, {140}},
      {"71 UCS-2 units: 134 + 8 bytes", Repeat(cyrillicA, 71), true, 71, 134, {134, 8}},
      {"268 UCS-2 units: four parts", Repeat(cyrillicA, 268), true, 268, 268, {134, 134, 134, 134}},
      {"a character outside the BMP is two units", "a" + emoji, true, 3, 70, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEncodedSms sms;
    sms.SetSmsText(c.text);
    EXPECT_EQ(sms.IsUnicode(), c.unicode);
    EXPECT_EQ(sms.GetLength(), c.length);
    // The maximum follows the number of parts and not the text's length, so it moves in steps:
    // 160, 306, 459, 612.
    EXPECT_EQ(sms.GetMaxLength(), c.maxLength);
    EXPECT_EQ(PartLengths(sms), c.parts);
  }
}

TEST(EncodedSms, SeptetsOfEachCharacterAndWhatForcesUcs2) {
  struct Case {
    const char* name;
    const char* text;
    bool unicode;
    uint32_t length;
  };
  // Lengths count septets in the GSM rows, where four brackets make 8, and UTF-16 units in the
  // others. Some literals are split before "b" because b is a hex digit and would otherwise be
  // read as part of the escape.
  const Case cases[] = {
      {"euro sign", "\xE2\x82\xAC", false, 2},
      {"brackets and braces", "[]{}", false, 8},
      {"backslash, circumflex, tilde, bar", "\\^~|", false, 8},
      {"pound sign", "\xC2\xA3", false, 1},
      {"u with diaeresis", "\xC3\xBC", false, 1},
      {"capital delta", "\xCE\x94", false, 1},
      {"currency sign", "\xC2\xA4", false, 1},
      {"capital C with cedilla", "\xC3\x87", false, 1},
      {"the escape control passes as one septet", "\x1B", false, 1},
      {"small c with cedilla", "\xC3\xA7", true, 1},
      {"grave accent", "`", true, 1},
      {"form feed", "a\fb", true, 3},
      {"A with a combining diaeresis", "A\xCC\x88", true, 2},
      {"small Greek alpha (no folding)", "\xCE\xB1", true, 1},
      {"no-break space (no folding)", "a\xC2\xA0" "b", true, 3},
      {"a character outside the BMP", "\xF0\x9F\x98\x80", true, 2},
      {"broken UTF-8 reads as a replacement character", "a\xFF" "b", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEncodedSms sms;
    sms.SetSmsText(c.text);
    EXPECT_EQ(sms.IsUnicode(), c.unicode);
    EXPECT_EQ(sms.GetLength(), c.length);
  }
}

TEST(EncodedSms, UcsTwoBytesAreTheUnitsLittleEndianAfterAGsmStart) {
  // Plain characters first: the whole text still goes as UTF-16.
  CEncodedSms sms;
  // The last character, U+0410, forces UCS-2, so "a" and "b" also take two bytes each, the second
  // one zero.
  sms.SetSmsText("ab\xD0\x90");
  ASSERT_TRUE(sms.IsUnicode());
  ASSERT_EQ(sms.Parts().size(), 1u);
  const auto& part = sms.Parts()[0];
  EXPECT_EQ(std::vector<uint8_t>(part.data, part.data + part.length),
            (std::vector<uint8_t>{'a', 0, 'b', 0, 0x10, 0x04}));
  EXPECT_EQ(sms.GetLength(), 3u);
}

TEST(EncodedSms, APartNeverEndsInsideAnExtensionCharacterOrASurrogatePair) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> parts;
    uint32_t maxLength;
    size_t secondPartFirstByte;  // index into the buffer of part 2's start
  };
  // Every text is 161 septets or 71 units, one more than a single message holds, so it must be
  // split. With 66 letters before the pair, the cut at byte 134 falls on the low half and moves
  // back to 132. With 65 letters the pair fills bytes 130 to 133 and the cut can stay.
  const Case cases[] = {
      // The escape would be the 153rd septet: it moves to the next part.
      {"euro sign across the GSM cut", Repeat("a", 152) + euro + Repeat("a", 7), {152, 9}, 306, 152},
      {"euro sign just before the cut", Repeat("a", 151) + euro + Repeat("a", 8), {153, 8}, 306, 153},
      // Units 0..65 plain, 66-67 a pair: the pair's high half would end part 1.
      {"surrogate pair across the UCS-2 cut", Repeat("\xD0\x90", 66) + emoji + Repeat("\xD0\x90", 3), {132, 10}, 134, 132},
      {"surrogate pair just before the cut", Repeat("\xD0\x90", 65) + emoji + Repeat("\xD0\x90", 4), {134, 8}, 134, 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEncodedSms sms;
    sms.SetSmsText(c.text);
    EXPECT_EQ(PartLengths(sms), c.parts);
    EXPECT_EQ(sms.GetMaxLength(), c.maxLength);
    // Fatal on purpose: the lines below index the second part.
    ASSERT_EQ(sms.Parts().size(), 2u);
    // Subtracting the pointers is valid only because both parts are views into one buffer. The
    // distance also shows that no byte is skipped or sent twice.
    EXPECT_EQ(sms.Parts()[1].data - sms.Parts()[0].data, static_cast<std::ptrdiff_t>(c.secondPartFirstByte));
    const auto& first = sms.Parts()[0];
    const uint8_t lastByte = first.data[first.length - 1];
    if (!sms.IsUnicode()) {
      EXPECT_NE(lastByte, CEncodedSms::kEscape);
    } else {
      // Puts the last two bytes together again, low byte first, to see whether the part ends on
      // the high half of a pair.
      const uint16_t lastUnit = static_cast<uint16_t>(first.data[first.length - 2] | (lastByte << 8));
      EXPECT_FALSE(lastUnit >= 0xD800 && lastUnit <= 0xDBFF);
    }
  }
  // The euro sign whole at the start of the second part.
  CEncodedSms sms;
  sms.SetSmsText(Repeat("a", 152) + euro + Repeat("a", 7));
  // Escape and value stand side by side in the second part, so a receiver can read the euro sign
  // from that part alone.
  EXPECT_EQ(sms.Parts()[1].data[0], CEncodedSms::kEscape);
  EXPECT_EQ(sms.Parts()[1].data[1], 0x65);
}

TEST(EncodedSms, ASecondTextReplacesTheFirstsParts) {
  CEncodedSms sms;
  sms.SetSmsText(Repeat("a", 400));
  // 400 septets split as 153 + 153 + 94.
  ASSERT_EQ(sms.Parts().size(), 3u);
  // A shorter text in the other form: parts, bytes or the form flag left from the first text would
  // show up here.
  sms.SetSmsText("\xD0\x90");
  EXPECT_TRUE(sms.IsUnicode());
  EXPECT_EQ(PartLengths(sms), (std::vector<uint32_t>{2}));
  // Going back to GSM shows that the form is chosen anew for each text and UCS-2 doesn't stick.
  sms.SetSmsText("x");
  EXPECT_FALSE(sms.IsUnicode());
  EXPECT_EQ(PartLengths(sms), (std::vector<uint32_t>{1}));
}

TEST(EncodedSms, TrimToLimitCountsExtensionsTwiceAndKeepsPairsWhole) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    uint32_t limit;
    std::string expected;
  };
  // The limits 612 and 268 are the room of four parts, 4 * 153 septets and 4 * 67 units. In the
  // pair's row 267 + 2 = 269 exceeds 268, so both halves go and 267 units remain.
  const Case cases[] = {
      {"short text kept", "hello", 612, "hello"},
      {"plain text cut at the limit", Repeat("a", 620), 612, Repeat("a", 612)},
      {"an extension that does not fit goes whole", Repeat("a", 611) + euro, 612, Repeat("a", 611)},
      {"UCS-2 text cut in units", Repeat("\xD0\x90", 270), 268, Repeat("\xD0\x90", 268)},
      {"a pair that does not fit goes whole", Repeat("\xD0\x90", 267) + emoji, 268, Repeat("\xD0\x90", 267)},
      {"free-trial limit", Repeat("b", 200), 160, Repeat("b", 160)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is compared as UTF-8, so a character cut in the middle would show as a wrong
    // ending.
    EXPECT_EQ(CEncodedSms::TrimToLimit(c.text, c.limit), c.expected);
  }
}

TEST(EncodedSms, Utf16RoundTrip) {
  // Holds one character each of two, three and four bytes between plain letters, so every branch
  // of both conversions is taken.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const std::u16string wide = CEncodedSms::Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', u'\u00E9', u'\u20AC', 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(CEncodedSms::Utf16ToUtf8(wide), text);
  // Overlong forms and encoded surrogates are not characters.
  EXPECT_EQ(CEncodedSms::Utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));
  // The three bytes decode to 0xD800, a surrogate, and are refused. Only one byte is skipped at a
  // time, and the two left over fail as well, which makes three replacements.
  EXPECT_EQ(CEncodedSms::Utf8ToUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace Zorv::Views
