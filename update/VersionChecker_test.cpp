/*
 * Tests the checker in two stages: first the URL, the reason names and the file name rule on their
 * own, then whole requests against an HTTPS server and an installation in a temporary folder. In
 * the second stage the Run helper stores a reply on the server, starts a request under the
 * framework lock, releases the lock and waits until the recorder has its final call. The fixture's
 * checker serves every request of a test, so an upgrade offer left half read by one reply is still
 * there for the next.
 */
#include "update/VersionChecker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ElfTestImage.h"
#include "platform/VersionBlock.h"
#include "platform/TestSupport.h"
#include "update/UpdateTestSupport.h"

namespace Zorv::VersionChecker {
namespace {

using Update::Testing::CCheckRecorder;
using Update::Testing::CFixedInstallation;
using Update::Testing::CUpdateServer;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

SInstallation BareInstallation() {
  SInstallation about;
  about.clientBaseUrl = "https://client.example";
  about.exeFolder = "/opt/p/";
  about.productName = "Plovik";
  return about;
}

// Whole strings are compared, so a part that moves, or an unset part that shows up, fails the
// case.
TEST(VersionCheckerUrlTest, EveryPartInOrderWithItsValueEncoded) {
  struct Case {
    const char* name;
    int32_t reason;
    std::string user;
    std::function<void(SInstallation&)> change;
    std::string url;
  };
  const std::string base = "https://client.example/latestversion.aspx?requestversion=6&ip=Unresolved&mac=";
  const Case cases[] = {
      {"automatic cycle, nothing known", vcirAutomaticCycle, "", nullptr, base + "&ir=1"},
      {"manual", vcirManualCalled, "", nullptr, base + "&manual=yes&ir=2"},
      {"balloon", vcirBaloonClicked, "", nullptr, base + "&baloonclicked=yes&ir=3"},
      {"wrong version", vcirWrongVersion, "", nullptr, base + "&ir=4"},
      {"user name encoded", vcirAutomaticCycle, "a b&c=d/é", nullptr,
       base + "&ir=1&username=a%20b%26c%3Dd%2F%C3%A9"},
      {"request version switch", vcirAutomaticCycle, "",
       [](SInstallation& a) { a.requestVersion = 9; },
       "https://client.example/latestversion.aspx?requestversion=9&ip=Unresolved&mac=&ir=1"},
      {"every part", vcirManualCalled, "bob",
       [](SInstallation& a) {
         a.localIp = "192.168.1.4";
         a.macAddress = "0011223344AA";
         a.productVersion = Ng::CVersionNumber(3, 1, 7);
         a.specialBuild = "beta 2?x";
         a.systemVersion = std::array<int32_t, 4>{2, 6, 1, 7601};
         a.browserVersion = std::array<int32_t, 3>{11, 0, 9600};
         // 3 days, 4 hours, 5 minutes and 6 seconds: FormatUptime gives 3 days 04:05:06, and
         // encoding turns the blanks into %20 and the colons into %3A.
         a.uptimeSeconds = 3 * 86400 + 4 * 3600 + 5 * 60 + 6;
         a.connectionType = 2;
       },
       "https://client.example/latestversion.aspx?requestversion=6&ip=192.168.1.4&mac=0011223344AA"
       "&manual=yes&ir=2&username=bob&MAJORV=3&MINORV=1&BUILDV=7&specialbuild=beta%202%3Fx&OS=2_6.1.7601"
       "&BV=11.0.9600&UT=3%20days%2004%3A05%3A06&CM=VTP"},
      {"uptime under a day, link of unknown type", vcirAutomaticCycle, "",
       [](SInstallation& a) {
         a.uptimeSeconds = 59;
         a.connectionType = 7;
       },
       base + "&ir=1&UT=0%20days%2000%3A00%3A59&CM=UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFixedInstallation environment;
    environment.installation = BareInstallation();
    if (c.change) c.change(environment.installation);
    // Declared after the environment and so destroyed before it; the checker keeps just a pointer
    // to it.
    CVersionChecker checker;
    checker.SetEnvironment(&environment);
    EXPECT_EQ(checker.CreateUrl(c.reason, c.user), c.url);
  }
}

TEST(VersionCheckerUrlTest, ReasonNames) {
  EXPECT_STREQ(CheckReasonName(1), "vcirAutomaticCycle");
  EXPECT_STREQ(CheckReasonName(4), "vcirWrongVersion");
  EXPECT_STREQ(CheckReasonName(0), "Unknown");
  EXPECT_STREQ(CheckReasonName(5), "Unknown");
}

TEST(VersionCheckerUrlTest, ServerFileNamesThatMayJoinTheProgramFolder) {
  for (const char* good : {"a.bin", "languages/de.lang", "x..y", ".hidden"}) {
    EXPECT_TRUE(CVersionChecker::IsSafeFileName(good)) << good;
  }
  // Here a/ is refused for the empty part after its slash, a//b for the one between its slashes,
  // and a/./b for the single dot.
  for (std::string bad : {"", "/etc/passwd", "../a", "a/../../b", "a/..", "a\\b", "a//b", "a/./b", "a/"}) {
    EXPECT_FALSE(CVersionChecker::IsSafeFileName(bad)) << bad;
  }
  // The length is given because a string built from the literal alone would end at the zero byte
  // and hold just a, which is a valid name.
  EXPECT_FALSE(CVersionChecker::IsSafeFileName(std::string("a\0b", 3)));
}

// The checker against the update server over HTTPS, on an installation in a
// temporary folder.
class VersionCheckerServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(folder_.Path() + "/www"));
    install_ = folder_.Path() + "/install/";
    ASSERT_TRUE(Platform::CreateFolders(install_));
    environment_.installation = BareInstallation();
    environment_.installation.clientBaseUrl = server_.BaseUrl();
    environment_.installation.exeFolder = install_;
    // The checker keeps the pointer and asks again for each request, so a test can change the
    // installation later, as the one with the http address does.
    checker_.SetEnvironment(&environment_);
  }

  void Install(const std::string& name, const std::string& contents) {
    ASSERT_TRUE(Platform::WriteFileAtomically(install_ + name, contents));
  }
  static std::string Program(const std::string& productVersion) {
    return Platform::MakeElf(
        {true, true,
         {{".text", "code"},
          {Platform::kVersionSectionName,
           Platform::MakeVersionBlock({"\\=1.0.0.0 1.0.0.0", "\\VarFileInfo\\Translation=040904e4",
                                       "\\StringFileInfo\\040904e4\\ProductVersion=" + productVersion})}}});
  }

  // The calls of one check (files false) or file list (files true) of `reply`.
  std::vector<std::string> Run(bool files, const std::string& reply, CCheckRecorder& recorder) {
    EXPECT_TRUE(server_.Put("latestversion.aspx", reply));
    CVersionCheckRequest* request = nullptr;
    {
      // The lock must be released before the wait below: the listener calls are made with it held,
      // so the final call could not arrive.
      Ng::CFrameworkLock lock;
      const bool started = files ? checker_.GetFiles(vcirManualCalled, "bob", &recorder, this, request)
                                 : checker_.Check(vcirManualCalled, "bob", &recorder, this, request);
      EXPECT_TRUE(started);
      EXPECT_NE(request, nullptr);
    }
    EXPECT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Faults(), "");
    // The final call is recorded before the checker frees the request. Taking the lock waits for
    // that callback to finish, so Count is read after the record is gone.
    Ng::CFrameworkLock lock;
    EXPECT_EQ(checker_.Count(), 0u);
    return recorder.Calls();
  }
  std::vector<std::string> Run(bool files, const std::string& reply) {
    CCheckRecorder recorder;
    return Run(files, reply, recorder);
  }

  // Members are destroyed in reverse order: the checker goes first and cancels what is left while
  // the environment, the server and the folder still exist.
  Platform::CTestTempFolder folder_;
  CUpdateServer server_;
  std::string install_;
  CFixedInstallation environment_;
  CVersionChecker checker_;
};

// Every rule of the reply lines, for a check and for a file list.
TEST_F(VersionCheckerServerTest, ReplyLines) {
  // One file for each way an entry is judged: by product version, by language version, by mere
  // presence for DELETE, and one with no version block at all.
  Install("present.bin", Program("1.0 build 5"));
  Install("de.lang", "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=3\n");
  Install("old.dll", "old");
  Install("plain.txt", "no version block");
  const std::string notAvailable = std::string("Failed:") + CVersionChecker::kNotAvailable;
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> check;
    std::vector<std::string> files;
  };
  // Each case holds the expected calls of a check and of a file list for the same reply. In the
  // web page case the check has ended at missing.bin before the html line counts, so it reports an
  // update; the list goes on and fails there. An upgrade target of ../x still gives a check its
  // update, because a check returns before the name is tested.
  const Case cases[] = {
      {"empty reply", "", {"NoUpdateAvailable"}, {"Done"}},
      {"web page", "missing.bin=1.0 build 1\n<html>\n", {"UpdateAvailable"},
       {"File:missing.bin - > new file", notAvailable}},
      {"question mark in a value", "present.bin=1.0 build 6?x\n", {notAvailable}, {notAvailable}},
      {"web address", "a=http://portal\n", {notAvailable}, {notAvailable}},
      {"braces", "x{=1\n", {notAvailable}, {notAvailable}},
      {"two equals signs", "missing.bin=1=2\n", {"NoUpdateAvailable"}, {"Done"}},
      {"no equals sign", "missing.bin\n", {"NoUpdateAvailable"}, {"Done"}},
      {"empty value, missing file", "missing.bin=\n", {"UpdateAvailable"},
       {"File:missing.bin - > new file", "Done"}},
      {"folder of the downloads", "DIRECTORY=files/v2\n", {"NoUpdateAvailable"},
       {"Directory:files/v2", "Done"}},
      {"key in other case", "directory=f\n", {"NoUpdateAvailable"}, {"Directory:f", "Done"}},
      {"newer product version", "present.bin=1.0 Build 6\n", {"UpdateAvailable"},
       {"File:present.bin 1.00 build 005 > 1.00 build 006", "Done"}},
      {"same product version", "present.bin=1.0 build 5\n", {"NoUpdateAvailable"}, {"Done"}},
      {"older product version", "present.bin=0.9.9.9\n", {"NoUpdateAvailable"}, {"Done"}},
      {"version that does not read", "present.bin=latest\n", {"NoUpdateAvailable"}, {"Done"}},
      {"file without a version block", "plain.txt=2.0 build 1\n", {"NoUpdateAvailable"}, {"Done"}},
      {"newer language", "de.lang=4\n", {"UpdateAvailable"}, {"File:de.lang 3 > 4", "Done"}},
      {"same language", "de.lang=3\n", {"NoUpdateAvailable"}, {"Done"}},
      {"language version not digits", "de.lang=4a\n", {"NoUpdateAvailable"}, {"Done"}},
      {"obsolete file", "DELETE=old.dll\n", {"UpdateAvailable"}, {"File:old.dll - > obsolete delete", "Done"}},
      {"obsolete file already gone", "DELETE=gone.dll\n", {"NoUpdateAvailable"}, {"Done"}},
      {"names that leave the folder", "../present.bin=\n/etc/passwd=\nsub\\x=\nDELETE=../install/old.dll\n",
       {"NoUpdateAvailable"}, {"Done"}},
      {"first update ends a check", "upgradeToX=Other\n<html>\n", {"UpdateAvailable"}, {notAvailable}},
      {"whole upgrade",
       "UpgradeTo=Other\nUpgradeMessageURL=msg.example/page\nUpgradeDownloadURL=dl.example/setup\n",
       {"UpdateAvailable"}, {"File:SetupOther-Plovik.exe - > upgrade", "Done"}},
      {"upgrade target that names a folder", "UpgradeTo=../x\n", {"UpdateAvailable"}, {"Done"}},
      {"lines with carriage returns", "missing.bin=\r\nDIRECTORY=f\r\n", {"UpdateAvailable"},
       {"File:missing.bin - > new file", "Directory:f", "Done"}},
  };
  // The order of the cases counts: the list run of upgradeToX leaves a pending offer that holds
  // just its target. The next case, the whole upgrade, sets that target again, adds both addresses
  // and gets one report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Run(false, c.reply), ElementsAreArray(c.check));
    EXPECT_THAT(Run(true, c.reply), ElementsAreArray(c.files));
  }
}

TEST_F(VersionCheckerServerTest, TheRecordsCarryPathsAndTheUpgradeItsAddresses) {
  CCheckRecorder recorder;
  // The upgrade keys come with the download address first and the message address last. The first
  // message address completes the offer; the second begins a new record with only that part, so
  // nothing more is reported and the list has two files.
  Run(true,
      "DIRECTORY=v2\nmissing.bin=1.0 build 1\nUpgradeDownloadURL=dl.example/setup\n"
      "UpgradeTo=Other\nUpgradeMessageURL=msg.example/first\nUpgradeMessageURL=msg.example/page\n",
      recorder);
  const auto files = recorder.Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, install_ + "missing.bin");
  EXPECT_FALSE(files[0].IsUpgrade());
  const CNewFile& upgrade = files[1];
  EXPECT_TRUE(upgrade.IsUpgrade());
  EXPECT_EQ(upgrade.name, "SetupOther-Plovik.exe");
  EXPECT_EQ(upgrade.path, install_ + "SetupOther-Plovik.exe");
  EXPECT_EQ(upgrade.targetClient, "Other");
  EXPECT_EQ(upgrade.messageAddress, "msg.example/first");  // complete at the first: the second is a new record
  EXPECT_EQ(upgrade.downloadAddress, "dl.example/setup?Plovik");
  // The request carried the installation's description as the URL says.
  EXPECT_THAT(server_.Requests(),
              HasSubstr("GET /latestversion.aspx?requestversion=6&ip=Unresolved&mac=&manual=yes&ir=2&username=bob"));
}

TEST_F(VersionCheckerServerTest, AnUpgradeCompletedInALaterReplyIsReportedThere) {
  // Target and download address alone do not complete the offer, so just Done is told, while the
  // record waits in the checker.
  EXPECT_THAT(Run(true, "UpgradeTo=Other\nUpgradeDownloadURL=dl.example/s\n"), ElementsAreArray({"Done"}));
  // A check between the two does not touch the pending record.
  EXPECT_THAT(Run(false, "UpgradeMessageURL=m\n"), ElementsAreArray({"UpdateAvailable"}));
  // The message address completes the waiting record, which is reported at that line's place in
  // the reply.
  EXPECT_THAT(Run(true, "missing.bin=\nUpgradeMessageURL=msg.example/p\n"),
              ElementsAreArray({"File:missing.bin - > new file", "File:SetupOther-Plovik.exe - > upgrade", "Done"}));
  // The report took the record out of the checker, so the same key now starts an empty one and
  // brings no report.
  EXPECT_THAT(Run(true, "UpgradeMessageURL=msg.example/p\n"), ElementsAreArray({"Done"}));
}

TEST_F(VersionCheckerServerTest, FailuresAndCancel) {
  // No reply file: the server answers 404.
  CCheckRecorder failed;
  CVersionCheckRequest* request = nullptr;
  {
    Ng::CFrameworkLock lock;
    ASSERT_TRUE(checker_.Check(vcirAutomaticCycle, "", &failed, nullptr, request));
  }
  ASSERT_TRUE(failed.WaitForFinal());
  ASSERT_EQ(failed.Calls().size(), 1u);
  EXPECT_THAT(failed.Calls()[0], HasSubstr("Failed:"));

  // Cancelled at once: nothing is told, and the request is gone.
  ASSERT_TRUE(server_.Put("latestversion.aspx", "missing.bin=\n"));
  CCheckRecorder cancelled;
  {
    Ng::CFrameworkLock lock;
    // The lock is held from the start to the cancel, so no listener call can come in between.
    ASSERT_TRUE(checker_.GetFiles(vcirAutomaticCycle, "", &cancelled, nullptr, request));
    checker_.Cancel(request);
    checker_.Cancel(request);  // a dead handle is ignored
    EXPECT_EQ(checker_.Count(), 0u);
  }
  // A later request still runs to its end, and nothing reached the first listener.
  CCheckRecorder later;
  EXPECT_THAT(Run(false, "missing.bin=\n", later), ElementsAreArray({"UpdateAvailable"}));
  EXPECT_TRUE(cancelled.Calls().empty());

  // A client site in the clear is refused without a request.
  environment_.installation.clientBaseUrl = "http://" + server_.HostAndPort();
  CCheckRecorder clear;
  Ng::CFrameworkLock lock;
  // Start writes the handle only on success, so the value left from the cancelled request has to
  // be cleared for the null test below to hold.
  request = nullptr;
  // Start compares the scheme before it enters the record in requests_, which is why the count
  // stays at 0.
  EXPECT_FALSE(checker_.Check(vcirAutomaticCycle, "", &clear, nullptr, request));
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(checker_.Count(), 0u);
}

}  // namespace
}  // namespace Zorv::VersionChecker
