#include "update/control/ControlText.h"

#include <gtest/gtest.h>

namespace Zorv::Control {
namespace {

TEST(ControlText, NamesTravelWithoutBlanksAndComeBackWithThem) {
  // René Müller: é and ü stay UTF-8, the blank becomes '&'.
  EXPECT_EQ(EncodeText("Ren\xC3\xA9 M\xC3\xBCller"), "Ren\xC3\xA9&M\xC3\xBCller");
  EXPECT_EQ(DecodeText("Ren\xC3\xA9&M\xC3\xBCller"), "Ren\xC3\xA9 M\xC3\xBCller");
  // An ampersand of the name itself comes back as a blank.
  EXPECT_EQ(DecodeText(EncodeText("Smith&Sons")), "Smith Sons");
  // Letters outside the old single-byte set, and the currency signs, pass.
  for (const char* name : {"\xC3\xA1\xC3\xBC\xC3\x87\xC6\x92", "\xC2\xA2\xC2\xA5", "Espa\xC3\xB1" "a"}) {
    EXPECT_EQ(DecodeText(EncodeText(name)), name);
  }
}

TEST(ControlText, ALetterEncodedTwiceIsRepaired) {
  // é sent as C3 83 C2 A9 arrives as C3 A9; so does every letter of the range.
  EXPECT_EQ(DecodeText("Ren\xC3\x83\xC2\xA9"), "Ren\xC3\xA9");
  EXPECT_EQ(DecodeText("\xC3\x83\xC2\x80\xC3\x83\xC2\xBF"), "\xC3\x80\xC3\xBF");
  std::string text = "no repair \xC3\x83";
  RepairDoubleEncoding(text);
  EXPECT_EQ(text, "no repair \xC3\x83");
}

TEST(ControlText, OnlyValidTextWithoutControlCharactersIsACommand) {
  const struct {
    const char* name;
    std::string text;
    bool command;
  } cases[] = {
      {"plain", "CALL +31201234567", true},
      {"accented letters", "GET USER Ren\xC3\xA9 FULLNAME", true},
      {"four-byte character", "NAME \xF0\x9F\x93\x9E", true},
      {"empty", "", true},
      {"a Windows-1252 letter", "GET USER Ren\xE9 FULLNAME", false},
      {"a lone continuation byte", "PING \x80", false},
      {"a cut sequence", "PING \xC3", false},
      {"an overlong slash", "PING \xC0\xAF", false},
      {"a surrogate", "PING \xED\xA0\x80", false},
      {"beyond U+10FFFF", "PING \xF4\x90\x80\x80", false},
      {"a line feed", "CALL 123\nCALL 456", false},
      {"a carriage return", "PING\r", false},
      {"a tab", "NAME a\tb", false},
      {"delete", "NAME \x7F", false},
      {"a C1 control", "NAME \xC2\x85", false},
      {"the longest", std::string(kMaxCommandBytes, 'a'), true},
      {"one byte too long", std::string(kMaxCommandBytes + 1, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAcceptableCommand(c.text), c.command) << c.name;
  }
}

TEST(ControlText, FirstCharactersNeverCutsALetter) {
  EXPECT_EQ(FirstCharacters("ab\xC3\xA9" "cd", 3), "ab\xC3\xA9");
  EXPECT_EQ(FirstCharacters("\xF0\x9F\x93\x9E" "x", 1), "\xF0\x9F\x93\x9E");
  EXPECT_EQ(FirstCharacters("ab", 5), "ab");
  EXPECT_EQ(FirstCharacters("", 1), "");
}

}  // namespace
}  // namespace Zorv::Control
