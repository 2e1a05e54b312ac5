// After a crash the helper reports to a crash page and a report page on
// loopback over TLS, as the user answered the problem report dialog, and
// deletes the report; the program is started again when the user asked.
#include "app/CrashReports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/ProblemReportTestSupport.h"
#include "app/UsageStatistics.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

using Testing::CFakeReportHost;
using Testing::CProfileScope;
using Testing::CReportPage;
using Testing::SRequest;

// The time line carries the number that the short name is checked against later, and the frame
// line is the marker that shows whether the report went into the mail.
constexpr const char* kReport =
    "crash report: 1\nreason: signal 11 SIGSEGV\ncode: 1\naddress: 0x0\npid: 4711\nthread: 4711 main\n"
    "time: 1304431620\nframe: 0x55555555a123\nmodule: 0x555555554000 0x55555556a000 0x555555554000 abcdef "
    "/opt/plovik\n";

// The first four fields set up the run and the rest are the expectations. The page answer is
// served in every row, even where the crash page must not be asked.
struct SCase {
  const char* name;
  SCrashAnswers answers;
  const char* pageAnswer;
  bool restartWorks;
  // What follows.
  bool crashPageAsked;
  const char* subject;
  const char* uploadLine;  // in the mail body; "" for none
  const char* infoLine;    // in the mail body; "" for none
  bool reportInMail;
  bool restarted;
};

// The first row names its server in lower case and gets past the server and dump checks to the
// missing account. The third names only a folder, so its server stays empty and the text blames
// the missing ftpserver. The second offers a server too, but without consent no upload line may
// result.
const SCase kCases[] = {
    {"SendWithTwoLinesAndRestart", {true, "line one\r\nline two", true}, "ftpsvr=upload.test\r\nFTPDIR=in\r\n", true,
     true, "ApplicationCrash with info", "Dumpfile not uploaded: no upload account configured<br/>",
     "Info     : line one%0d%0aline two<br/>", true, true},
    {"DoNotSendButRestart", {false, "typed but not sent", true}, "FTPSVR=upload.test", true, false,
     "ApplicationCrash", "", "", false, true},
    {"SendWithoutTextNoServerNoRestart", {true, "", false}, "FTPDIR=only", true, true, "ApplicationCrash",
     "No dumpfile created because no ftpserver specified<br/>", "", true, false},
    {"RestartFails", {false, "", true}, "ok", false, false, "ApplicationCrash", "", "", false, false},
};

class CrashReportCase : public ::testing::TestWithParam<SCase> {};

TEST_P(CrashReportCase, ReportsAsTheUserAnsweredAndDeletesTheReport) {
  const SCase& row = GetParam();
  CProfileScope profile;
  Platform::CTestTempFolder folder;
  const std::string path = folder.Path() + "/crash-4711-1304431620.txt";
  // The file has to exist with content, otherwise the run would count as having no dump and the
  // "yes" expected below would fail.
  ASSERT_TRUE(Platform::WriteFileAtomically(path, kReport));
  CReportPage page;
  ASSERT_TRUE(page.Start(200, row.pageAnswer)) << page.Output();
  CFakeReportHost host;

  SCrashReportSettings settings;
  settings.mail = page.Settings(host);
  settings.web = settings.mail.web;
  // Replaces everything after the last slash of the mail page's address, so one local server
  // receives both requests and its output shows both.
  settings.pageUrl = settings.mail.pageUrl.substr(0, settings.mail.pageUrl.rfind('/')) + "/applicationcrash.aspx";
  int restarts = 0;
  // Name and code are filled in on success as well; ProcessCrashReport uses them only when false
  // is returned. The counter shows that the function is not called when the user left restart off.
  settings.restart = [&](std::string& name, uint32_t& code) {
    ++restarts;
    name = "ERROR_FILE_NOT_FOUND";
    code = 2;
    return row.restartWorks;
  };

  const SCrashOutcome outcome = ProcessCrashReport(path, row.answers, settings);

  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(outcome.mailReported) << page.Output();
  SRequest mail;
  // The closing "&" matters: without it "ApplicationCrash" would also match the subject
  // "ApplicationCrash with info".
  ASSERT_TRUE(page.WaitForPath("subject=" + EncodeUrlParameter(row.subject) + "&", mail)) << page.Output();
  EXPECT_EQ(mail.method, "POST");
  if (row.answers.send) {
    EXPECT_NE(mail.body.find(row.uploadLine), std::string::npos) << mail.body;
    EXPECT_NE(mail.body.find("Shortname: "), std::string::npos) << mail.body;
  } else {
    // Position 0 demands that the body begin with this text, so nothing may precede it when
    // consent is missing.
    EXPECT_EQ(mail.body.rfind("No crash-info sent", 0), 0u) << mail.body;
  }
  if (*row.infoLine != 0) {
    EXPECT_NE(mail.body.find(row.infoLine), std::string::npos) << mail.body;
  }
  // The stack and modules go out only with the user's consent.
  EXPECT_EQ(mail.body.find("frame: 0x55555555a123") != std::string::npos, row.reportInMail) << mail.body;

  // The crash page is asked before the mail is sent: its request is in the output by now.
  const bool asked = page.Output().find("/applicationcrash.aspx?") != std::string::npos;
  EXPECT_EQ(asked, row.crashPageAsked);
  // Holds because the page answers 200 in every row, so being asked and having reported coincide.
  EXPECT_EQ(outcome.webReported, row.crashPageAsked);
  if (row.crashPageAsked) {
    SRequest crash;
    ASSERT_TRUE(page.WaitForPath("/applicationcrash.aspx?v=2&error=", crash));
    EXPECT_EQ(crash.method, "GET");
    EXPECT_EQ(crash.agent, "Calvanet request");
    // Compared with the text as typed, real line breaks included, whereas the mail's body carries
    // the same breaks as "%0d%0a".
    EXPECT_EQ(crash.Get("info"), row.answers.description);
    EXPECT_EQ(crash.Get("dump"), "yes");
    // The expected name is computed on the same computer from the report's time, so the check does
    // not depend on time zone, user or address. The current time would give another name.
    EXPECT_EQ(crash.Get("error"), CrashShortName(1304431620));
    EXPECT_EQ(crash.Get("OS").rfind("3_", 0), 0u);
    EXPECT_NE(crash.Get("major"), "(none)");
    // Nothing the user typed reaches the address unencoded.
    EXPECT_EQ(crash.path.find_first_of(" \r\n"), std::string::npos);
  }

  EXPECT_EQ(restarts, row.answers.restart ? 1 : 0);
  EXPECT_EQ(outcome.restarted, row.restarted);
  // The message is expected only when a restart was asked for and failed; a restart that was not
  // wanted leaves it empty, like one that worked.
  if (row.answers.restart && !row.restartWorks) {
    EXPECT_EQ(outcome.restartError,
              "Unable to restart the voip application due to error ERROR_FILE_NOT_FOUND (2)\r\nPlease restart it "
              "manually.");
  } else {
    EXPECT_EQ(outcome.restartError, "");
  }
  // Loaded afresh, so the count must have been stored by the run itself. It is 1 in the rows
  // without consent too.
  CUsageStatistics statistics;
  statistics.LoadUsageStatistics();
  EXPECT_EQ(statistics.GetCount(kUsageCrashes), 1);
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EachAnswer, CrashReportCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

TEST(CrashReports, TheCrashPageAnswerNamesTheUploadServer) {
  struct SRow {
    const char* answer;
    const char* server;
    const char* folder;
  };
  // The rows cover both line endings, lower-case keys and a missing final line feed. In the fourth
  // the second server wins and the bare "FTPDIR=" gives an empty folder instead of "."; in the
  // last the key stands after a tag, so it is ignored.
  const SRow rows[] = {
      {"FTPSVR=a.test\r\nFTPDIR=dumps\r\n", "a.test", "dumps"},
      {"ftpsvr=lower.test", "lower.test", "."},
      {"FTPDIR=only", "", "only"},
      {"FTPSVR=first\nFTPSVR=second\nFTPDIR=", "second", ""},
      {"<html>FTPSVR=not at the start</html>", "", "."},
  };
  for (const SRow& row : rows) {
    std::string server, folder;
    ParseCrashPageAnswer(row.answer, server, folder);
    EXPECT_EQ(server, row.server) << row.answer;
    EXPECT_EQ(folder, row.folder) << row.answer;
  }
}

}  // namespace
}  // namespace Zorv::App
