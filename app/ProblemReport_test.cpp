// Reports reach a report page on loopback over TLS with every parameter
// encoded, the machine facts the page reads, and nothing else.
#include "app/ProblemReport.h"

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/MachineIdentity.h"
#include "app/ProblemReportTestSupport.h"
#include "app/SystemInfo.h"
#include "engine/brand/LabelInfo.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/util/RegistryHelpers.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::App {
namespace {

using Testing::CFakeReportHost;
using Testing::CProfileScope;
using Testing::CReportPage;
using Testing::SRequest;

// Sends one report straight through UploadMailText to a local page and compares the request that
// arrives, first in raw form and then parameter by parameter.
TEST(ProblemReport, TheReportPageGetsEveryFactEncoded) {
  CProfileScope profile;
  CReportPage page;
  ASSERT_TRUE(page.Start()) << page.Output();
  CFakeReportHost host;
  host.user = "anna";
  // The subject holds an ampersand and an equals sign on purpose: sent raw, they would split off a
  // parameter named "more". The bytes C3 A9 are one accented letter in UTF-8 and must come out as
  // two escapes.
  const SMailTextRecord record{"me@example.com", "Unable to load menu & more=1 \xC3\xA9", "line 1\r\nline 2"};
  ASSERT_TRUE(UploadMailText(record, page.Settings(host)));
  SRequest request;
  ASSERT_TRUE(page.WaitFor("Unable%20to%20load%20menu%20%26%20more%3D1%20%C3%A9", request)) << page.Output();

  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.agent, "Calvanet message");
  EXPECT_EQ(request.body, "line 1\r\nline 2");
  // rfind with position 0 can match at the very start only, so a result of 0 means "begins with".
  EXPECT_EQ(request.path.rfind("/MailTextV2.aspx?subject=", 0), 0u);
  // Every value is encoded: nothing but the separators themselves in the raw query.
  const std::string query = request.path.substr(request.path.find('?') + 1);
  // The percent, ampersand and equals signs are missing from this set because the escapes and
  // separators themselves use them.
  EXPECT_EQ(query.find_first_of(" \"<>\\^`{|}"), std::string::npos);

  std::vector<std::string> names;
  for (const auto& [name, value] : request.parameters) names.push_back(name);
  // The comparison is of whole vectors, so a parameter that is missing, extra or out of order
  // fails the test.
  std::vector<std::string> expected = {"subject", "ip",      "user",   "cp",     "time",   "HB",  "ADR", "PV",
                                       "MAJORV",  "MINORV",  "BUILDV", "OS",     "UT",     "VUN", "PRODUCT",
                                       "DOMAIN",  "CST",     "CUT",    "CM"};
  // MAC stands between CM and TVM, and is expected only when the adapter's address gives some
  // text, so the test also holds on a machine without one.
  if (!GetNetworkAdapterInfo().FormatMacAddress('-').empty()) expected.push_back("MAC");
  expected.insert(expected.end(), {"TVM", "AVM"});
  EXPECT_EQ(names, expected);

  EXPECT_EQ(request.Get("subject"), record.subject);
  EXPECT_EQ(request.Get("ip"), GetHostIpAddress());
  EXPECT_EQ(request.Get("user"), GetWindowsUserName());
  EXPECT_EQ(request.Get("cp"), GetComputerNameString());
  EXPECT_EQ(request.Get("HB"), "25000");
  EXPECT_EQ(request.Get("ADR"), "me@example.com");
  const SProductVersionInfo& version = GetProductVersionInfo();
  EXPECT_EQ(request.Get("MAJORV"), std::to_string(version.major));
  EXPECT_EQ(request.Get("BUILDV"), std::to_string(version.build));
  EXPECT_EQ(request.Get("PV"), version.text);
  EXPECT_EQ(request.Get("OS").rfind("3_", 0), 0u);
  EXPECT_NE(request.Get("UT").find(" days "), std::string::npos);
  EXPECT_EQ(request.Get("VUN"), "anna");
  EXPECT_EQ(request.Get("PRODUCT"), Engine::GetProductName());
  EXPECT_EQ(request.Get("DOMAIN"), Engine::GetLabelDomain());
  EXPECT_EQ(request.Get("CST").size(), 19u);  // "%Y-%m-%d %H:%M:%S"
  EXPECT_NE(request.Get("CUT").find(" days "), std::string::npos);
  EXPECT_EQ(request.Get("CM"), "VTP");
  // std::stod throws on text that does not begin with a number, so such a value fails the test
  // too.
  EXPECT_GT(std::stod(request.Get("TVM")), 0.0);
}

// With nobody logged on, the name kept in the registry travels as PVUN, while VUN, CM and ADR say
// "(none)".
TEST(ProblemReport, BeforeLogonTheRememberedAccountIsNamed) {
  CProfileScope profile;
  Ng::RegWriteString(Platform::kRegCurrentUser,
                     "SOFTWARE\\" + Engine::GetCompanyName() + "\\" + Engine::GetProductName() + "\\Accounts",
                     "Username", "remembered");
  CReportPage page;
  ASSERT_TRUE(page.Start()) << page.Output();
  CFakeReportHost host;  // not logged on
  Ng::CFrameworkThreadPool pool;
  pool.Init();
  SProblemReportSettings settings = page.Settings(host);
  settings.pool = &pool;
  SetProblemReportSettings(settings);
  SendMailText(true, true, "", "Hidden dialog shown", "dialog %d", 798);
  SRequest request;
  // The result is kept and asserted later, because a failed ASSERT leaves the test at once. The
  // pool must be joined and the settings, which point to local objects, must be replaced first.
  const bool came = page.WaitFor("Hidden%20dialog%20shown", request);
  pool.JoinAll();
  SetProblemReportSettings(SProblemReportSettings{});
  ASSERT_TRUE(came) << page.Output();
  EXPECT_EQ(request.Get("PVUN"), "remembered");
  EXPECT_EQ(request.Get("VUN"), "(none)");
  EXPECT_EQ(request.Get("CM"), "(none)");
  EXPECT_EQ(request.Get("ADR"), "(none)");
  // "dialog %d" with 798 gives the first line. The Trace and Log headings follow even with nothing
  // below them.
  EXPECT_EQ(request.body, "dialog 798\r\n\r\nTrace:\r\n\r\n\r\nLog:\r\n");
}

TEST(ProblemReport, OnlyAnHttpsPageThatAnswersCountsAsDelivered) {
  CProfileScope profile;
  CReportPage refusing;
  ASSERT_TRUE(refusing.Start(500)) << refusing.Output();
  CFakeReportHost host;
  const SMailTextRecord record{"", "refused", "body"};
  EXPECT_FALSE(UploadMailText(record, refusing.Settings(host)));
  SRequest request;
  // The request did arrive, so the false result above comes from the page's answer of 500 and not
  // from a failed connection.
  EXPECT_TRUE(refusing.WaitFor("refused", request));

  SProblemReportSettings plain = refusing.Settings(host);
  // "https" is five characters long, so only the scheme changes and the rest of the address stays.
  plain.pageUrl.replace(0, 5, "http");
  Testing::CTraceCapture trace;
  EXPECT_FALSE(UploadMailText({"", "in the clear", "body"}, plain));
  EXPECT_TRUE(Testing::CTraceCapture::Contains("not an https address"));

  // A page whose certificate is not trusted gets nothing.
  SProblemReportSettings untrusted = refusing.Settings(host);
  untrusted.web.caFile.clear();
  EXPECT_FALSE(UploadMailText({"", "untrusted", "body"}, untrusted));
  // This page answers 500 to whatever reaches it, so a false result alone proves little. That the
  // subject is absent from its output shows the report was not sent.
  EXPECT_EQ(refusing.Output().find("subject=untrusted"), std::string::npos);
}

TEST(ProblemReport, TheDefaultPageIsTheBrandsCommonSiteOverTls) {
  CFakeReportHost host;
  SProblemReportSettings settings;
  settings.host = &host;
  const std::string url = BuildMailTextUrl({"", "x", ""}, settings);
  std::string common = Engine::GetCommonBaseUrl();
  // Drops the scheme up to and including "://", so the check below asks for https whatever scheme
  // the base address has.
  common.erase(0, common.find("://") + 3);
  EXPECT_EQ(url.rfind("https://" + common + "/MailTextV2.aspx?subject=x&ip=", 0), 0u) << url;
  // Letters, digits and the four marks "-_.~" stay as they are; everything else here, the slash
  // included, is escaped byte by byte.
  EXPECT_EQ(EncodeUrlParameter("a b&c=d/e\xC3\xA9-_.~"), "a%20b%26c%3Dd%2Fe%C3%A9-_.~");
}

}  // namespace
}  // namespace Zorv::App
