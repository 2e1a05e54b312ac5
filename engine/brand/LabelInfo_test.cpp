/*
 * Checks the label's addresses, names and numbers, first with the defaults and then with settings
 * in a registry of the test's own, as well as the recheck delay and a mixed command line. Label
 * texts are cached for the whole process, so the tests that depend on them start from an emptied
 * cache, either by ResetLabelCache or through CTestEngineSettings. The expected addresses are
 * spelled out in full, so a changed host, scheme or separator shows up.
 */
#include "engine/brand/LabelInfo.h"

#include <gtest/gtest.h>

#include "engine/brand/EngineSettings.h"
#include "engine/brand/EngineSettingsTestSupport.h"
#include "engine/brand/CommandLine.h"
#include "net/web/WebTestPeers.h"

namespace Zorv::Engine {
namespace {

TEST(LabelInfo, AddressesAndNumbersOfTheBrand) {
  // Another test in the same process may have left its values in the cache.
  ResetLabelCache();
  const std::string domain = GetLabelDomain();
  EXPECT_EQ(domain, kDefaultBrandDomain);
  struct SCase {
    const char* name;
    // Filled while the table is built, so all getters have run before the first comparison.
    std::string got;
    std::string expected;
  };
  const SCase cases[] = {
      {"client site over verified TLS", GetClientBaseUrl(), "https://client." + domain},
      {"common site", GetCommonBaseUrl(), "http://common." + domain},
      {"main site", GetWwwBaseUrl(), "http://www." + domain},
      {"versions site", GetVersionsBaseUrl(), "http://versions." + domain},
      {"auto-logon page over TLS", GetAutoLogonUrl(), "https://www." + domain + "/myaccount/autologon.php"},
      {"error page", GetErrorPageUrl(), "http://www." + domain + "/errors/default.php"},
      {"www page", FormatWwwUrl("myaccount"), "http://www." + domain + "/myaccount"},
      {"common page", FormatCommonUrl("dnsserver.aspx"), "http://common." + domain + "/dnsserver.aspx"},
      {"auto-logon query follows directly",
       FormatAutoLogonUrl("?username=%s&guid=%s&actionid=%d", "anna", "g-1", 7),
       "https://www." + domain + "/myaccount/autologon.php?username=anna&guid=g-1&actionid=7"},
      {"a percent in the formatted text stays", FormatWwwUrl("%s", "a%20b"), "http://www." + domain + "/a%20b"},
  };
  for (const SCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_EQ(GetProductNumber(), 300);
  EXPECT_EQ(GetBrandNumber(), 825);
  EXPECT_EQ(GetLabelNumber(), 203);
}

TEST(LabelInfo, NamesComeFromTheVersionBlockAndTheTitleCanChange) {
  ResetLabelCache();
  std::string product;
  CFileVersionST::GetProductName(product);
  // An empty name would make the comparisons below fail, since the getters put the fallback name
  // in its place.
  ASSERT_FALSE(product.empty());
  EXPECT_EQ(GetProductName(), product);
  // Holds even when the block names no company, because the fallback steps in.
  EXPECT_FALSE(GetCompanyName().empty());
  EXPECT_EQ(GetProductTitle(), product);
  SetProductTitle("Plovik Business");
  EXPECT_EQ(GetProductTitle(), "Plovik Business");
  SetProductTitle("");  // refused: the title is never empty
  EXPECT_EQ(GetProductTitle(), "Plovik Business");
  // The fresh read also shows that the changed title did not touch the product name.
  EXPECT_EQ(GetProductName(true), product);
  ResetLabelCache();
  // The reset dropped the title that was set, so it is taken from the version block again.
  EXPECT_EQ(GetProductTitle(), product);
}

TEST(LabelInfo, TheBrandDomainIsASetting) {
  {
    // The inner scope matters: when `settings` goes, the registry folder is switched back and the
    // cache emptied, so the default domain returns below.
    Engine::Test::CTestEngineSettings settings;
    ASSERT_TRUE(settings.SetText(kBrandDomainValue, "brand.test"));
    EXPECT_EQ(GetLabelDomain(), "brand.test");
    EXPECT_EQ(GetClientBaseUrl(), "https://client.brand.test");
  }
  EXPECT_EQ(GetLabelDomain(), kDefaultBrandDomain);
}

// The web configuration's site is https unless the setting asks for plain
// http, which the trace tells.
TEST(LabelInfo, TheClientSiteIsHttpsUnlessTheSettingAsksForHttp) {
  const struct {
    const char* value;
    const char* expected;
    // "HTTP" is traced as unprotected and "ftp" as unknown, both with the setting's name. An empty
    // value reads as the default "https" and leaves no trace.
    bool traced;
  } cases[] = {
      {"HTTP", "http://client.", true},
      {"https", "https://client.", false},
      {"ftp", "https://client.", true},
      {"", "https://client.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A new object for each case empties the cache, so GetClientBaseUrl evaluates the setting
    // again.
    Engine::Test::CTestEngineSettings settings;
    ASSERT_TRUE(settings.SetText(kClientSiteSchemeValue, c.value));
    // Must be in place before the getter runs: the trace is written only while the slot is being
    // filled, not when the cached address is returned.
    Ng::Web::Testing::CTraceCapture trace;
    EXPECT_EQ(GetClientBaseUrl(), c.expected + GetLabelDomain());
    EXPECT_EQ(Ng::Web::Testing::CTraceCapture::Contains(kClientSiteSchemeValue), c.traced);
  }
}

// A client site named outright replaces the brand's, in the scheme the
// setting asks for; a value that is more than a host and port is not taken.
TEST(LabelInfo, TheClientSiteNamedOutrightTakesThePlaceOfTheBrands) {
  const struct {
    const char* address;
    const char* scheme;
    // An ending "." means that the brand's site is expected and the domain is still to be added.
    std::string expected;
  } cases[] = {
      {"127.0.0.1:8443", "", "https://127.0.0.1:8443"},
      {"site.test", "http", "http://site.test"},
      {"[::1]:443", "https", "https://[::1]:443"},
      {"evil.test/x?", "", "https://client."},
      {"user@evil.test", "", "https://client."},
      {"", "", "https://client."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Engine::Test::CTestEngineSettings settings;
    // "/", "?" and "@" are outside the accepted characters, so those addresses are dropped whole
    // and not cut down to a host.
    ASSERT_TRUE(settings.SetText(kClientSiteAddressValue, c.address));
    ASSERT_TRUE(settings.SetText(kClientSiteSchemeValue, c.scheme));
    const std::string expected = c.expected.back() == '.' ? c.expected + GetLabelDomain() : c.expected;
    EXPECT_EQ(GetClientBaseUrl(), expected);
  }
}

TEST(LabelInfo, RecheckDelayIsBetweenAnHourAndADayInWholeSeconds) {
  // The delay is random, so many draws are checked against the bounds; the upper one is exclusive,
  // with 86399000 as the largest possible value.
  for (int i = 0; i < 1000; ++i) {
    const uint32_t delay = GetRandomRecheckDelay();
    EXPECT_GE(delay, 3600000u);
    EXPECT_LT(delay, 86400000u);
    EXPECT_EQ(delay % 1000, 0u);
  }
}

TEST(CommandLine, SwitchesAndValues) {
  // Mixes the three leads, both value separators and upper case in one line, which is split at
  // blanks outside quotes.
  const CCommandLine line("plovik -TCP /Server=Host.Example.Test +port:8443 -status:\"Not Here\" -n:x -wan=abc");
  EXPECT_TRUE(line.HasSwitch("tcp"));
  EXPECT_TRUE(line.HasSwitch("server"));
  EXPECT_FALSE(line.HasSwitch("udp"));
  // The start of a longer name is no match: "serv" must not find "/Server".
  EXPECT_FALSE(line.HasSwitch("serv"));
  std::string value;
  ASSERT_TRUE(line.GetSwitchValue("server", value));
  EXPECT_EQ(value, "Host.Example.Test");  // cut from the line as given
  ASSERT_TRUE(line.GetSwitchValue("status", value));
  EXPECT_EQ(value, "Not Here");
  // The switch is present but has no value, which counts as a failure here although HasSwitch is
  // true.
  EXPECT_FALSE(line.GetSwitchValue("tcp", value));
  int32_t port = 0;
  ASSERT_TRUE(line.GetSwitchInt("port", port));
  EXPECT_EQ(port, 8443);
  uint32_t wan = 0;
  EXPECT_FALSE(line.GetSwitchUnsigned("wan", wan));
  EXPECT_FALSE(line.GetSwitchInt("n", port));
}

}  // namespace
}  // namespace Zorv::Engine
