#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace Zorv::Platform {
namespace {

std::string FormatThroughV(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatThroughV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatV(format, args);
  va_end(args);
  return result;
}

TEST(Text, FormatWritesLikePrintfAtAnyLength) {
  EXPECT_EQ(Format("CThread::Start - error %u", 8u), "CThread::Start - error 8");
  EXPECT_EQ(Format("%04d-%02d-%02d [%.5u] ", 2024, 3, 7, 42u), "2024-03-07 [00042] ");
  EXPECT_EQ(Format("%s", ""), "");
  EXPECT_EQ(Format("100%%"), "100%");
  // Past the small buffer the text is formatted a second time, whole.
  const std::string long_(1000, 'x');
  EXPECT_EQ(Format("<%s>%d", long_.c_str(), 7), "<" + long_ + ">7");
  EXPECT_EQ(FormatThroughV("%s|%s", long_.c_str(), "end"), long_ + "|end");
  // An embedded NUL from %c is kept.
  EXPECT_EQ(Format("a%cb", 0), std::string("a\0b", 3));
}

TEST(Text, CaseFoldsAsciiLettersOnly) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    int order;  // sign of CompareNoCase(a, b)
  };
  const Case cases[] = {
      {"equal but for case", "Plovik.INI", "plovik.ini", 0},
      {"letters compare folded", "apple", "BANANA", -1},
      {"shorter prefix first", "abc", "ABCD", -1},
      {"empty first", "", "a", -1},
      {"non-ASCII letters do not fold", "\xC3\x89", "\xC3\xA9", -1},  // É vs é
      {"high bytes are above ASCII", "\xC3\xA9", "z", 1},
      // Letters fold to lower case, so the signs between 'Z' and 'a' sort
      // before every letter.
      {"'_' before a letter", "a_", "aZ", -1},
      {"'[' before a capital", "[", "A", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int order = CompareNoCase(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order);
    const int reverse = CompareNoCase(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.order == 0);
  }
  EXPECT_EQ(ToLowerAscii("MiXeD \xC3\x89t\xC3\xA9 123"), "mixed \xC3\x89t\xC3\xA9 123");
  EXPECT_EQ(ToUpperAscii("MiXeD \xC3\xA9"), "MIXED \xC3\xA9");
  EXPECT_EQ(ToLowerAscii('Q'), 'q');
  EXPECT_EQ(ToLowerAscii('@'), '@');
}

}  // namespace
TEST(Text, Utf8SoundLengthStopsAtTheFirstFault) {
  struct Case {
    const char* name;
    std::string text;
    size_t sound;
  } const cases[] = {
      {"ASCII", "Cancel", 6},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!", 10},
      {"a NUL byte", std::string("ab\0c", 4), 2},
      {"a stray continuation byte", "ab\x80", 2},
      {"Windows-1252 text", "caf\xE9 au lait", 3},
      {"overlong", "a\xC0\xAF", 1},
      {"overlong three bytes", "a\xE0\x80\xAF", 1},
      {"surrogate", "a\xED\xA0\x80", 1},
      {"past U+10FFFF", "a\xF4\x90\x80\x80", 1},
      {"cut off at the end", "ab\xE2\x82", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8SoundLength(c.text), c.sound);
  }
}

TEST(Text, TrimBlanksTakesOnlyAsciiWhiteSpaceAtTheEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t proxy:8080\r\n", "proxy:8080"},
      {"a b", "a b"},
      {" \v\f ", ""},
      {"", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is not ASCII
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimBlanks(text), trimmed) << text;
}

}  // namespace Zorv::Platform
