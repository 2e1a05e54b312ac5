/*
 * Checks the encoding against fixed pairs in both directions, the round trip of all 256 byte
 * values, and what the decoder does with text that the encoder would not write.
 */
#include "audio/computation/XmlElementName.h"

#include <gtest/gtest.h>

#include <string>

namespace Zorv::Audio {
namespace {

TEST(XmlElementName, EncodesEveryByteButLettersAndDigits) {
  struct Case {
    const char* name;
    // A std::string, because the row with the zero byte needs an explicit length: built from a
    // plain C string it would end after the first letter.
    std::string plain;
    std::string encoded;
  } cases[] = {
      {"letters and digits stay", "Microphone2", "Microphone2"},
      {"blanks and brackets", "Microphone (USB)", "Microphone_x0020__x0028_USB_x0029_"},
      {"the underscore itself", "a_b", "a_x005f_b"},
      {"a byte above 127 by its unsigned value", "caf\xe9", "caf_x00e9_"},
      {"a zero byte", std::string("a\0b", 3), "a_x0000_b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeXmlElementName(c.plain), c.encoded);
    EXPECT_EQ(DecodeXmlElementName(c.encoded), c.plain);
  }
}

TEST(XmlElementName, EveryByteComesBack) {
  std::string all;
  // The counter is an int, since an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(DecodeXmlElementName(EncodeXmlElementName(all)), all);
}

TEST(XmlElementName, TextThatIsNoEscapeIsCopied) {
  struct Case {
    const char* name;
    const char* text;
    const char* decoded;
  } cases[] = {
      {"an underscore with fewer than six characters after it", "mic_x002", "mic_x002"},
      {"an underscore at the end", "mic_", "mic_"},
      {"no hexadecimal digit where the value goes", "a_xzz00_b", "a_xzz00_b"},
      {"upper-case digits are read too", "_x004A_", "J"},
      {"only the low eight bits are kept", "_x1241_", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeXmlElementName(c.text), c.decoded);
  }
}

}  // namespace
}  // namespace Zorv::Audio
