/*
 * Runs both document readers over small documents and compares the links and proxies found with
 * the expected lists, where order within a list counts. The documents come from the test support's
 * publishing helpers or are written out by hand, and some are then damaged at chosen bytes. Both
 * readers are reached through their common base, so one helper serves the two sets of cases.
 */
#include "vtp/ProxyDocumentParsers.h"

#include <gtest/gtest.h>

#include "vtp/ProxyDocumentTestSupport.h"

namespace Vtp::AddressRetriever::Parsers {
namespace {

using Testing::DropBoxDocument;
using Testing::GoogleDocument;

struct SFound {
  std::vector<std::string> urls, proxies;
  bool operator==(const SFound&) const = default;
};

SFound Parse(const CParser& parser, const std::string& document) {
  SFound found;
  parser.Parse(reinterpret_cast<const uint8_t*>(document.data()), document.size(), found.urls, found.proxies);
  return found;
}

// GoogleTest uses this to print both sides when a comparison fails; without it the lists would
// show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const SFound& found) {
  out << "urls:";
  for (const std::string& url : found.urls) out << " [" << url << "]";
  out << " proxies:";
  for (const std::string& proxy : found.proxies) out << " [" << proxy << "]";
  return out;
}

TEST(DropBoxParserTest, Documents) {
  const std::string good = DropBoxDocument({{true, "127.0.0.5:svc"}, {false, "https://127.0.0.6/next"}, {true, "127.0.0.7"}});
  // Nine bytes is the shortest length the reader looks into. The trailer is bytes 5 to 8 and reads
  // 0x7F, so the first record would be at 127.
  std::string pastEnd(9, '\0');
  pastEnd[8] = 0x7F;  // the trailer points far beyond the data
  // With an empty lead the first record starts at offset 0, so its payload length is in bytes 0 to
  // 2.
  std::string zeroLength = DropBoxDocument({{true, "127.0.0.5:a"}}, "");
  zeroLength[0] = zeroLength[1] = zeroLength[2] = 0;
  std::string tooLong = DropBoxDocument({{true, "127.0.0.5:a"}}, "");
  tooLong[2] = static_cast<char>(tooLong[2] + 4);  // offset + length reaches the trailer
  std::string brokenSecond = DropBoxDocument({{true, "127.0.0.5:a"}, {false, "u"}}, "");
  // The second header follows the first one's 4 bytes and payload. The payload is measured, so the
  // test does not rely on scrambling keeping the text's length.
  const size_t second = 4 + Scramble(DropBox::kKey, "127.0.0.5:a", true).size();
  brokenSecond[second] = brokenSecond[second + 1] = brokenSecond[second + 2] = 0;
  struct Case {
    const char* name;
    std::string document;
    SFound expected;
  };
  const Case cases[] = {
      {"records in order by kind", good, {{"https://127.0.0.6/next"}, {"127.0.0.5:svc", "127.0.0.7"}}},
      {"eight bytes give nothing", good.substr(good.size() - 8), {}},
      {"a nine-byte file whose trailer points past the data", pastEnd, {}},
      {"a zero payload length ends the records", zeroLength, {}},
      {"a payload reaching into the trailer ends the records", tooLong, {}},
      {"the record before a broken one is kept", brokenSecond, {{}, {"127.0.0.5:a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(DropBox::Parser::GetInstance(), c.document), c.expected) << c.name;
}

TEST(GoogleParserTest, Documents) {
  struct Case {
    const char* name;
    std::string document;
    SFound expected;
  };
  // In ##PRa!P!PR the content is a!P, since the second "!" starts the end marker afresh. The text
  // with a zero byte is given its length, 20, because a string built from the literal alone would
  // stop at the zero.
  const Case cases[] = {
      {"scrambled items by kind",
       GoogleDocument({{true, "127.0.0.5:svc"}, {false, "https://127.0.0.6/doc"}, {true, "127.0.0.7:"}}),
       {{"https://127.0.0.6/doc"}, {"127.0.0.5:svc", "127.0.0.7:"}}},
      {"plain items lose their backslashes", "#PR127.0.0.5\\:a\\\\b!PR #URhttps:\\/\\/h\\/x!UR",
       {{"https://h/x"}, {"127.0.0.5:ab"}}},
      {"X and an odd count is plain text", "#PRX123!PR", {{}, {"X123"}}},
      {"plain text ends at a zero byte", std::string("#PR127.0.0.5\0junk!PR", 20), {{}, {"127.0.0.5"}}},
      {"a lone X is plain text", "#PRX!PR", {{}, {"X"}}},
      {"an empty item is dropped", "#PR!PR#UR!UR", {}},
      {"a broken partial marker restarts at that byte", "##PRa!P!PR ###URb!!UR", {{"b!"}, {"a!P"}}},
      {"markers of the other kind inside an item are content", "#PRa#URb!URc!PR", {{}, {"a#URb!URc"}}},
      {"an unclosed item yields nothing", "#PRabc", {}},
      {"an end marker alone yields nothing", "abc!PR", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(Google::Parser::GetInstance(), c.document), c.expected) << c.name;
}

TEST(GoogleParserTest, HexPairsThatAreNotHexStandForZero) {
  const std::vector<uint8_t> scrambled = Scramble(Google::kKey, "ok", true);
  EXPECT_EQ(Google::Parser::Decode("X" + BytesToHex(scrambled)), "ok");
  // The first byte becomes 0 before the key's first letter shifts it.
  const std::string expected{static_cast<char>(0 - Google::kKey[0]), 'k'};
  // zz replaces the first pair only. The key's first letter is h (104), so the 0 turns into byte
  // 256 - 104 = 152, and the k is untouched.
  EXPECT_EQ(Google::Parser::Decode("Xzz" + BytesToHex(scrambled).substr(2)), expected);
  std::string upper = "X" + BytesToHex(scrambled);
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(Google::Parser::Decode(upper), "ok");
}

}  // namespace
}  // namespace Vtp::AddressRetriever::Parsers
