/*
 * Checks the query writer byte for byte: what it puts on the wire for each record type, how it
 * reverses dotted addresses, and which names it refuses. The two table tests run each case on a
 * fresh writer and a copy of the name, since Write may replace the name it is given.
 */
#include "net/dns/DnsQueryWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/dns/Dns.h"

namespace Zorv::Ng::Dns::_Private {
namespace {

std::vector<uint8_t> Written(const CDnsQueryWriter& writer) {
  return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length());
}

// Header of id 0x1234 with recursion desired and one question.
std::vector<uint8_t> Query(std::initializer_list<uint8_t> question) {
  std::vector<uint8_t> bytes = {0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  bytes.insert(bytes.end(), question);
  return bytes;
}

TEST(DnsQueryWriter, WritesTheQueryOfEachType) {
  struct Case {
    const char* what;
    uint32_t type;
    const char* name;
    std::vector<uint8_t> expected;
    const char* nameAfter;
  };
  // The first case spells out its header instead of using Query, so the helper's header bytes are
  // checked against a second copy. The others give only the bytes from the name onwards.
  const Case cases[] = {
      {"address of ab.cd: the 23 bytes of the example", kTypeAddress, "ab.cd",
       {0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x02, 0x61, 0x62, 0x02, 0x63, 0x64, 0x00, 0x00, 0x01, 0x00, 0x01},
       "ab.cd"},
      {"a final dot is written like none", kTypeAddress, "ab.cd.",
       Query({2, 'a', 'b', 2, 'c', 'd', 0, 0, 1, 0, 1}), "ab.cd."},
      {"mail exchanger", kTypeMailExchanger, "a.bc", Query({1, 'a', 2, 'b', 'c', 0, 0, 15, 0, 1}), "a.bc"},
      {"text", kTypeText, "a", Query({1, 'a', 0, 0, 16, 0, 1}), "a"},
      {"empty name is the root", kTypeAddress, "", Query({0, 0, 1, 0, 1}), ""},
      {"pointer of an address asks for its reverse name", kTypePointer, "10.1.2.3",
       Query({1, '3', 1, '2', 1, '1', 2, '1', '0', 7, 'i', 'n', '-', 'a', 'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0, 0,
              12, 0, 1}),
       "3.2.1.10.in-addr.arpa"},
  };
  for (const Case& c : cases) {
    CDnsQueryWriter writer;
    std::string name = c.name;
    // The name is compared afterwards as well: only the pointer case changes it, and "ab.cd."
    // keeps its dot although the dot is not written.
    ASSERT_TRUE(writer.Write(0x1234, c.type, name)) << c.what;
    EXPECT_EQ(Written(writer), c.expected) << c.what;
    EXPECT_EQ(name, c.nameAfter) << c.what;
  }
}

TEST(DnsQueryWriter, ReverseNameTakesWhatNumbersItCanRead) {
  EXPECT_EQ(CDnsQueryWriter::ReverseName("10.1.2.3"), "3.2.1.10.in-addr.arpa.");
  EXPECT_EQ(CDnsQueryWriter::ReverseName("abc"), "0.0.0.0.in-addr.arpa.");
  EXPECT_EQ(CDnsQueryWriter::ReverseName("10.1"), "0.0.1.10.in-addr.arpa.");
  // The oversized first number is held at the int range, and its digits are all skipped, so the
  // three after it are still read.
  EXPECT_EQ(CDnsQueryWriter::ReverseName("99999999999.1.2.3"), "3.2.1.2147483647.in-addr.arpa.");
}

TEST(DnsQueryWriter, RefusesNamesNoMessageCanCarry) {
  const std::string label63(63, 'x');
  // Three labels of 1 + 63 bytes, one of 1 + 61 and the closing 0 make 192 + 62 + 1 = 255. One
  // more "x" gives a last label of 62, still allowed as a label, so the limit on the whole name is
  // what refuses it.
  const std::string name255 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'x');  // 255 on the wire
  struct Case {
    const char* what;
    uint32_t type;
    std::string name;
    bool written;
  };
  const Case cases[] = {
      {"label of 63 bytes", kTypeAddress, label63 + ".cd", true},
      {"label of 64 bytes", kTypeAddress, std::string(64, 'x') + ".cd", false},
      {"name of 255 bytes on the wire", kTypeAddress, name255, true},
      {"name of 256 bytes on the wire", kTypeAddress, name255 + "x", false},
      {"empty label inside", kTypeAddress, "a..b", false},
      {"empty first label", kTypeAddress, ".a", false},
      {"unknown type", 4, "a.b", false},
  };
  for (const Case& c : cases) {
    CDnsQueryWriter writer;
    std::string name = c.name;
    EXPECT_EQ(writer.Write(1, c.type, name), c.written) << c.what;
    // A bad name is found after the header went into the buffer, so this checks that Write takes
    // the header back too.
    if (!c.written) {
      EXPECT_EQ(writer.Length(), 0u) << c.what;
    }
  }
}

}  // namespace
}  // namespace Zorv::Ng::Dns::_Private
