/*
 * Checks the readers of DNS alias names and web DNS page lines against tables of input and
 * expected result, each row a rule of its own. The port cases follow the path a lookup takes: an
 * alias goes through PortTextOfAlias, and the text it gives goes to PortsOf with a mode and a
 * port. Refused input matters as much as accepted input, since a bad piece must drop out without
 * spoiling its neighbours. The tests share no state, so they can run in any order.
 */
#include "net/dns/DnsServiceTexts.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Dns {
namespace {

using Ports = std::vector<uint16_t>;
// The values of EPortMode as plain numbers, because PortsOf takes a uint32_t; this also lets a
// case pass 3, which is no mode.
constexpr uint32_t kFixed = 0, kBase = 1, kAbsolute = 2;

// From the alias the service publishes to the ports of one address.
TEST(DnsServiceTexts, PortsComeOutOfTheAliasForEachMode) {
  struct Case {
    const char* what;
    const char* alias;
    uint32_t mode;
    // An offset for kBase, the whole result for kFixed, and without effect for kAbsolute.
    uint32_t port;
    Ports expected;
  };
  // With offset 3, po5000po6000 gives 5000 + 3 and 6000 + 3. In po65535po100 with offset 1 the
  // first sum is 65536, which would wrap to 0 in 16 bits, so only 101 remains. Read as absolute,
  // po80 has "o80" behind its p, which is no number.
  const Case cases[] = {
      {"base ports plus the offset", "cs.po5000po6000.zorv.test", kBase, 3, {5003, 6003}},
      {"absolute ports", "cs.p5000p6000.zorv.test", kAbsolute, 3, {5000, 6000}},
      {"the fixed port whatever the alias", "cs.po5000po6000.zorv.test", kFixed, 443, {443}},
      {"one base port", "cs.po5060.zorv.test", kBase, 0, {5060}},
      {"the published example", "cs.po11113.zorv.test", kBase, 1, {11114}},
      {"absolute ports asked as bases", "cs.p80p443.zorv.test", kBase, 0, {}},
      {"base ports asked as absolute: each p piece", "cs.po80po443.zorv.test", kAbsolute, 0, {}},
      {"no po or p in front", "cs.x5000.zorv.test", kBase, 0, {}},
      {"a piece that is no number", "cs.po5060poabc.zorv.test", kBase, 0, {5060}},
      {"a number with a tail", "cs.po5060x.zorv.test", kBase, 0, {}},
      {"a port above 65535", "cs.p70000p443.zorv.test", kAbsolute, 0, {443}},
      {"a number too long to read", "cs.p99999999999999999999.zorv.test", kAbsolute, 0, {}},
      {"a sum above 65535", "cs.po65535po100.zorv.test", kBase, 1, {101}},
      {"a negative piece", "cs.p-1.zorv.test", kAbsolute, 0, {}},
      {"an empty piece", "cs.pop5.zorv.test", kBase, 0, {}},
      {"capitals are no separator", "cs.PO5060.zorv.test", kBase, 0, {}},
      {"no such mode", "cs.po5060.zorv.test", 3, 0, {}},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = PortTextOfAlias(c.alias, "cs", "zorv.test");
    // A missing text must stop the test here: PortsOf takes none as one piece of 0, so a failed
    // match would show up as a port.
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(PortsOf(c.mode, text, c.port), c.expected) << c.what << ": " << *text;
  }
}

TEST(DnsServiceTexts, WithoutAnAliasEachModeHasOnePort) {
  // Braces make a list of one port, 80; parentheses would make 80 zeros.
  EXPECT_EQ(PortsOf(kFixed, std::nullopt, 80), Ports{80});
  EXPECT_EQ(PortsOf(kBase, std::nullopt, 80), Ports{80});
  EXPECT_EQ(PortsOf(kAbsolute, std::nullopt, 80), Ports{0});
}

// In cs.zorv.test the dot after the name is also the one before the domain, so no text lies
// between them and the result is none, not an empty string.
TEST(DnsServiceTexts, ThePortTextLiesBetweenTheNameAndTheDomain) {
  struct Case {
    const char* alias;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"cs.po5060po5062.zorv.test", "po5060po5062"},
      {"cs.zorv.test", std::nullopt},           // nothing between them
      {"cs.zorv.test.other", std::nullopt},     // nothing between them
      {"other.po5060.zorv.test", std::nullopt}, // not the name
      {"cs.po5060.elsewhere", std::nullopt},    // not the domain
      {"cs", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortTextOfAlias(c.alias, "cs", "zorv.test"), c.expected) << c.alias;
  }
  // Each "po" also holds a "p", yet the pieces are counted by the separator the text begins with.
  EXPECT_EQ(PortCount("po5060po5062"), 2u);
  EXPECT_EQ(PortCount("p80p443p8080"), 3u);
  EXPECT_EQ(PortCount("5060"), 0u);
}

TEST(DnsServiceTexts, WebPageLinesAreReadByTheirKey) {
  using EKind = SWebDnsLine::EKind;
  struct Case {
    const char* line;
    EKind kind;
    std::string value;
    // Stays empty for a number outside int32, such as 99999999999, or one with a tail, while kind
    // and value are still filled.
    std::optional<int32_t> code;
  };
  // The key ends at the first equals sign, so TEXT=v=1 keeps "v=1", and a space before the sign
  // makes the key unknown.
  const Case cases[] = {
      {"ADDRESS=10.0.0.5", EKind::Address, "10.0.0.5", {}},
      {"address=10.1.2.3", EKind::Address, "10.1.2.3", {}},
      {"ADDRESS=10.1.2.3\r", EKind::Address, "10.1.2.3", {}},
      {"ADDRESS =10.1.2.3", EKind::None, "", {}},
      {"NAME=cs.po5060.zorv.test", EKind::Name, "cs.po5060.zorv.test", {}},
      {"CName=a.zorv.test", EKind::CName, "a.zorv.test", {}},
      {"TEXT=v=1", EKind::Text, "v=1", {}},
      {"ERRORCODE=5", EKind::ErrorCode, "5", 5},
      {"ErrorCode=-2", EKind::ErrorCode, "-2", -2},
      {"ERRORCODE=99999999999", EKind::ErrorCode, "99999999999", {}},
      {"ERRORCODE=5x", EKind::ErrorCode, "5x", {}},
      {"ERRORMESSAGE=unknown", EKind::ErrorMessage, "unknown", {}},
      {"ADDRESS", EKind::None, "", {}},
      {"", EKind::None, "", {}},
      {"<html>", EKind::None, "", {}},
  };
  for (const Case& c : cases) {
    const SWebDnsLine line = ReadWebDnsLine(c.line);
    EXPECT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.value, c.value) << c.line;
    EXPECT_EQ(line.code, c.code) << c.line;
  }
}

TEST(DnsServiceTexts, DottedAddressesAndThePageAddress) {
  for (const char* good : {"1.2.3.4", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(IsDottedAddress(good)) << good;
  // Four digits are refused even where the value is small, as in 0001, and so is a trailing space.
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.", ".1.2.3", "1.2.3.4 ", "a.b.c.d", "1..2.3",
                          "0001.2.3.4", ""}) {
    EXPECT_FALSE(IsDottedAddress(bad)) << bad;
  }
  EXPECT_EQ(WebDnsUrl("https://www.zorv.test/dnsserver.aspx", "cs.zorv.test"),
            "https://www.zorv.test/dnsserver.aspx?dnsrequest=cs.zorv.test");
  // Characters with a meaning in a query must be encoded, or the name would end early or start
  // another parameter.
  EXPECT_EQ(WebDnsUrl("www.zorv.test/dnsserver.aspx", "a b&c=d/#"),
            "https://www.zorv.test/dnsserver.aspx?dnsrequest=a%20b%26c%3Dd%2F%23");
  // A scheme in capitals counts as one, so nothing is put in front and its spelling is kept.
  EXPECT_EQ(WebDnsUrl("HTTP://127.0.0.1/dnsserver.aspx", "x"), "HTTP://127.0.0.1/dnsserver.aspx?dnsrequest=x");
}

}  // namespace
}  // namespace Zorv::Ng::Dns
