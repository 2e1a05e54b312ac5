/*
 * Drives the live update end to end: a real update server, an install in a temporary folder and a
 * window that only records what it is shown. The flow's operations are called under the framework
 * lock on the test's thread. What the requests hand back is queued by the window and run when the
 * test pumps, so one thread plays the GUI thread. A test puts a version list and files on the
 * server, opens the flow, pumps until a final status, then compares rows, statuses, installed
 * files and the server's request log. The log only grows, so a count covers the whole test up to
 * that moment.
 */
#include "update/LiveUpdate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include "platform/ElfTestImage.h"
#include "platform/TestSupport.h"
#include "platform/VersionBlock.h"
#include "ui/skin/zip/ZipTestSupport.h"
#include "update/UpdateTestSupport.h"

namespace Zorv::Update {
namespace {

using Testing::CFixedInstallation;
using Testing::CUpdateServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a program image whose version section carries the given product version, which is where
// the old version shown in the rows comes from. The tests compare installed files with a fresh
// call, so the same argument must give the same bytes.
std::string Program(const std::string& productVersion) {
  return Platform::MakeElf(
      {true, true,
       {{".text", "code"},
        {Platform::kVersionSectionName,
         Platform::MakeVersionBlock({"\\=1.0.0.0 1.0.0.0", "\\VarFileInfo\\Translation=040904e4",
                                     "\\StringFileInfo\\040904e4\\ProductVersion=" + productVersion})}}});
}

// Makes an archive with a single entry; the entry's name is the file's bare name, while the server
// path adds ".zip" to it.
std::string Zip(const std::string& name, const std::string& contents) {
  const auto bytes = Ui::Testing::MakeZip({{name, contents}});
  return std::string(bytes.begin(), bytes.end());
}

// The dialog's window: records what the flow shows; the work handed to the
// GUI thread runs on the test's thread when it pumps.
class CRecordingWindow final : public ILiveUpdateWindow {
 public:
  // Called from the request threads as well as the test's thread. It only queues and wakes the
  // pump, because running the work here would put it on the wrong thread.
  void PostToGui(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    changed_.notify_all();
  }
  std::string UserName() override { return "bob"; }
  bool HasActiveCalls() override { return activeCalls; }
  // Counts attempts, including those that report failure through restartWorks.
  bool RestartProgram() override {
    ++restarts;
    return restartWorks;
  }
  void SetStatus(EStatus status, const std::string& text) override {
    statuses.push_back(text);
    last = status;
  }
  void AddRow(const std::string& name, const std::string& oldVersion, const std::string& newVersion) override {
    rows.push_back({name, oldVersion, newVersion, ""});
  }
  // A row that was not added before throws here instead of being ignored.
  void SetRowProgress(size_t row, const std::string& text) override { rows.at(row)[3] = text; }
  void ShowUpdateNow(bool shown) override { updateNowShown = shown; }
  void ShowRestartNow(bool shown) override { restartNowShown = shown; }
  void SetCancelButton(const std::string& text, bool enabled) override {
    cancelText = text;
    cancelEnabled = enabled;
  }
  void StartCountdownTimer() override { timerRunning = true; }
  void StopCountdownTimer() override { timerRunning = false; }
  // The text stays empty while the dialog is open, so emptiness is how the tests tell that it did
  // not end.
  void EndDialog(bool restarted) override { ended = restarted ? "restarted" : "cancelled"; }
  void DataFilesUpdated(const std::vector<std::string>& paths) override {
    dataFiles.insert(dataFiles.end(), paths.begin(), paths.end());
  }

  // Runs the posted work until the flow shows a final status (a warning,
  // an error or a success) or ends the dialog.
  bool PumpUntilSettled() {
    // One deadline for the whole pump, not for each piece of work, so a flow that keeps posting
    // progress still stops waiting in the end.
    const auto deadline = std::chrono::steady_clock::now() + Testing::kWaitLimit;
    while (true) {
      // Declared outside the locked block so that the work runs with the mutex released. Work may
      // post more work, and PostToGui would otherwise lock the same mutex twice on one thread.
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) return false;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
      // The last status is not reset between pumps. A second pump on the same window returns after
      // one piece of work unless the operation before it, such as UpdateNow, showed a Progress
      // status again.
      if (last != EStatus::Progress || !ended.empty()) return true;
    }
  }
  std::string Status() const { return statuses.empty() ? "" : statuses.back(); }

  bool activeCalls = false;
  bool restartWorks = true;
  int restarts = 0;
  std::vector<std::string> statuses;
  EStatus last = EStatus::Progress;
  // The columns are name, old version, new version and progress text; the last one starts empty.
  std::vector<std::array<std::string, 4>> rows;
  bool updateNowShown = false, restartNowShown = false, cancelEnabled = true, timerRunning = false;
  std::string cancelText = "Cancel", ended;
  std::vector<std::string> dataFiles;

 private:
  // Guards the queue alone. The recorded fields have no lock, which holds as long as the flow
  // touches the window only from its operations and its posted work, both of which run on the
  // test's thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
};

// The live update of an install in a temporary folder against the update
// server over HTTPS, with the process's web requests.
class LiveUpdateTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(folder_.Path() + "/www"));
    install_ = folder_.Path() + "/install/";
    ASSERT_TRUE(Platform::CreateFolders(install_ + "languages"));
    ASSERT_TRUE(Platform::WriteFileAtomically(install_ + "plovik", Program("1.0 build 5"), 0755));
    // Language version 3 here against 4 in the server's list is what makes this file due for an
    // update.
    ASSERT_TRUE(Platform::WriteFileAtomically(install_ + "languages/de.lang",
                                              "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=3\n"));
    environment_.installation.clientBaseUrl = server_.BaseUrl();
    environment_.installation.exeFolder = install_;
    environment_.installation.productName = "Plovik";
    // The checker is given a pointer, so a test can change the installation after this call and
    // the next check works with the changed values.
    checker_.SetEnvironment(&environment_);
    // Three files: the program zipped, a language file only plain, a new file zipped.
    ASSERT_TRUE(server_.Put("latestversion.aspx",
                            "DIRECTORY=files\nplovik=1.0 build 6\nlanguages/de.lang=4\nreadme.txt=\n"));
    ASSERT_TRUE(server_.Put("files/plovik.zip", Zip("plovik", newProgram_)));
    ASSERT_TRUE(server_.Put("files/languages/de.lang", newLanguage_));
    ASSERT_TRUE(server_.Put("files/readme.txt.zip", Zip("readme.txt", "read me")));
  }
  // The lock is released on return, before the test pumps. The request callbacks come on other
  // threads under the same lock and could not get through if it stayed held.
  void Open(bool autoUpdate, int32_t reason) {
    Ng::CFrameworkLock lock;
    flow_.Open(autoUpdate, reason);
  }
  std::string Installed(const std::string& name) const {
    std::string contents;
    Platform::ReadWholeFile(install_ + name, contents);
    return contents;
  }
  // Counts plain substring matches in the log. "/files/languages/de.lang" would also match the
  // request for "de.lang.zip", so callers end the text with a line break when only the exact path
  // should count.
  int Count(const std::string& request) const {
    const std::string log = server_.Requests();
    int count = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++count;
    return count;
  }

  const std::string newProgram_ = Program("1.0 build 6");
  const std::string newLanguage_ = "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=4\n";
  Platform::CTestTempFolder folder_;
  CUpdateServer server_;
  std::string install_;
  CFixedInstallation environment_;
  VersionChecker::CVersionChecker checker_;
  CRecordingWindow window_;
  // Members are destroyed in reverse order, so the flow goes first, while its window and checker
  // still exist. The window must outlive the flow's requests; keep this member last.
  CLiveUpdate flow_{window_, checker_, Vtp::CWebRequestVtpWrapper::GetInstance()};
};

TEST_F(LiveUpdateTest, CheckListSizesWaitForTheUserDownloadSwapCountDownAndRestart) {
  Open(false, VersionChecker::vcirManualCalled);
  ASSERT_TRUE(window_.PumpUntilSettled()) << window_.Status();
  EXPECT_EQ(window_.Status(), "Updates are available, click the 'Update Now' button to start the LiveUpdate.");
  EXPECT_TRUE(window_.updateNowShown);
  using Row = std::array<std::string, 4>;
  // The list gives readme.txt an empty version and the install has no such file, hence "-" and
  // "new file". Sizes are not rounded down: the language file's 44 bytes show as 1 kB.
  EXPECT_THAT(window_.rows, ElementsAre(Row{"plovik", "1.00 build 005", "1.00 build 006", "0/1 kB"},
                                        Row{"languages/de.lang", "3", "4", "0/1 kB"},
                                        Row{"readme.txt", "-", "new file", "0/1 kB"}));
  // Sizes: zipped first; the language file has no zipped form, so its plain one.
  EXPECT_EQ(Count("/files/plovik.zip"), 1);
  EXPECT_EQ(Count("/files/languages/de.lang.zip"), 1);
  EXPECT_EQ(Count("/files/languages/de.lang\n"), 1);
  EXPECT_EQ(Count("/files/readme.txt.zip"), 1);
  EXPECT_EQ(Installed("plovik"), Program("1.0 build 5"));  // nothing downloaded yet

  {
    Ng::CFrameworkLock lock;
    flow_.UpdateNow();
  }
  ASSERT_TRUE(window_.PumpUntilSettled()) << window_.Status();
  EXPECT_EQ(window_.Status(), "3 files successfully updated\r\nPlovik will restart in 10 seconds.");
  EXPECT_EQ(Installed("plovik"), newProgram_);
  // The swap leaves the former program beside the new one under the ending ".old".
  EXPECT_EQ(Installed("plovik.old"), Program("1.0 build 5"));
  EXPECT_EQ(Installed("languages/de.lang"), newLanguage_);
  EXPECT_EQ(Installed("readme.txt"), "read me");
  EXPECT_FALSE(Platform::FileExists(install_ + "plovik.new"));
  EXPECT_TRUE(window_.restartNowShown);
  EXPECT_FALSE(window_.cancelEnabled);
  EXPECT_TRUE(window_.timerRunning);

  // The countdown shows 10 first and 1 last; the restart comes at the tick after 1.
  Ng::CFrameworkLock lock;
  // The window starts no real timer, so the test supplies the ticks: nine take the countdown from
  // 10 to 1, and the tenth restarts.
  for (int i = 0; i < 9; ++i) flow_.Tick();
  EXPECT_EQ(window_.Status(), "3 files successfully updated\r\nPlovik will restart in 1 seconds.");
  EXPECT_EQ(window_.restarts, 0);
  flow_.Tick();
  EXPECT_EQ(window_.restarts, 1);
  EXPECT_FALSE(window_.timerRunning);
  EXPECT_EQ(window_.ended, "restarted");
}

// No UpdateNow call is made: a single pump carries the flow through the check, the list, the
// sizes, the downloads and the swap.
TEST_F(LiveUpdateTest, TheAutomaticFlowDownloadsWithoutTheUser) {
  Open(true, VersionChecker::vcirWrongVersion);
  ASSERT_TRUE(window_.PumpUntilSettled()) << window_.Status();
  EXPECT_EQ(window_.Status(), "3 files successfully updated\r\nPlovik will restart in 10 seconds.");
  EXPECT_FALSE(window_.updateNowShown);
  EXPECT_EQ(Installed("readme.txt"), "read me");
  // Every row was downloaded from the address its size step made.
  EXPECT_EQ(Count("/files/languages/de.lang\n"), 2);
  // One request asked for the size and one fetched the file.
  EXPECT_EQ(Count("/files/plovik.zip\n"), 2);
  EXPECT_THAT(server_.Requests(), HasSubstr("&ir=4"));

  // A restart that does not start leaves the dialog open with the message.
  window_.restartWorks = false;
  Ng::CFrameworkLock lock;
  flow_.RestartNow();
  EXPECT_EQ(window_.Status(), "Unable to restart Plovik, please restart Plovik manually.");
  EXPECT_EQ(window_.ended, "");
}

// With the user's folders of language files and skins named, those go
// there (the program's own copies stay), the window is told to take them
// into use, and an update of nothing else ends without a restart; the next
// check compares with the user's copies.
TEST_F(LiveUpdateTest, LanguageFilesAndSkinsGoToTheUsersFoldersAndNeedNoRestart) {
  const std::string data = folder_.Path() + "/data/";
  environment_.installation.languageFolder = data + "languages";
  environment_.installation.skinFolder = data + "skins";
  ASSERT_TRUE(server_.Put("latestversion.aspx", "DIRECTORY=files\nlanguages/de.lang=4\nblue.skin=1\n"));
  ASSERT_TRUE(server_.Put("files/blue.skin", "a skin archive"));
  Open(true, VersionChecker::vcirManualCalled);
  ASSERT_TRUE(window_.PumpUntilSettled()) << window_.Status();
  using Row = std::array<std::string, 4>;
  // The progress reads 1/1 kB, not 0/1 kB, because the automatic flow has already finished the
  // downloads when the pump returns.
  EXPECT_THAT(window_.rows, ElementsAre(Row{"languages/de.lang", "3", "4", "1/1 kB"},
                                        Row{"blue.skin", "-", "new file", "1/1 kB"}));
  EXPECT_EQ(window_.Status(), "2 files successfully updated and in use.");
  EXPECT_THAT(window_.dataFiles, ElementsAre(data + "languages/de.lang", data + "skins/blue.skin"));
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(data + "languages/de.lang", contents));
  EXPECT_EQ(contents, newLanguage_);
  ASSERT_TRUE(Platform::ReadWholeFile(data + "skins/blue.skin", contents));
  EXPECT_EQ(contents, "a skin archive");
  // The program's own copy still has version 3; only the user's copy moved to 4.
  EXPECT_EQ(Installed("languages/de.lang"), "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=3\n");
  EXPECT_FALSE(window_.timerRunning);
  EXPECT_FALSE(window_.restartNowShown);
  EXPECT_TRUE(window_.cancelEnabled);
  EXPECT_EQ(window_.restarts, 0);

  // A second flow on the same window and checker. It finds nothing to do only if the check reads
  // versions from the user's folders, as the program's own language file is still older than the
  // list.
  CLiveUpdate again{window_, checker_, Vtp::CWebRequestVtpWrapper::GetInstance()};
  {
    Ng::CFrameworkLock lock;
    again.Open(false, VersionChecker::vcirManualCalled);
  }
  ASSERT_TRUE(window_.PumpUntilSettled()) << window_.Status();
  EXPECT_EQ(window_.Status(), "The installed Plovik software is up-to-date.");
}

// The offer to move to another client: an installed one (beside this
// program's folder) is started; otherwise its installer is downloaded into a
// folder of the user's own and started with the folder beside this
// program's. The dialog ends for the program's exit only once the one or
// the other started.
TEST_F(LiveUpdateTest, TheMoveToAnotherClientStartsItOrItsInstaller) {
  const std::string marker = folder_.Path() + "/started";
  // The script writes its own path and arguments to a temporary name and then renames it, so the
  // polling test sees either no marker or a complete line.
  const std::string script = "#!/bin/sh\necho \"$0 $*\" > " + marker + ".tmp && mv " + marker + ".tmp " + marker + "\n";
  const std::string other = folder_.Path() + "/Other/";
  struct SCase {
    const char* what;
    bool installed;
    std::string installer;
    std::string started;  // "": none
    std::string exitText;
  };
  // The expected text is the end of the script's line. Started without arguments, "$0 $*" leaves a
  // space after the path, hence "Other " with its trailing space. The installer's line ends with
  // its switches and the target folder.
  const SCase cases[] = {
      {"installed", true, "", other + "Other ", "Upgrade installed, starting Other"},
      {"not installed", false, script, "/VERYSILENT /DIR=" + other, "Upgrading to Other"},
      {"an installer that does not start", false, "no program", "", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker left from the previous case would satisfy the wait below at once, and a left-over
    // client folder would turn "not installed" into "installed".
    Platform::DeleteFile(marker);
    std::filesystem::remove_all(other);
    if (c.installed) {
      ASSERT_TRUE(Platform::CreateFolders(other) && Platform::WriteFileAtomically(other + "Other", script, 0755));
    }
    ASSERT_TRUE(server_.Put("latestversion.aspx", "UpgradeTo=Other\nUpgradeMessageURL=" + server_.HostAndPort() +
                                                      "/other\nUpgradeDownloadURL=" + server_.HostAndPort() +
                                                      "/files/SetupOther\n"));
    ASSERT_TRUE(server_.Put("files/SetupOther", c.installer));
    CRecordingWindow window;
    CLiveUpdate flow{window, checker_, Vtp::CWebRequestVtpWrapper::GetInstance()};
    {
      Ng::CFrameworkLock lock;
      flow.Open(false, VersionChecker::vcirManualCalled);
    }
    ASSERT_TRUE(window.PumpUntilSettled()) << window.Status();
    ASSERT_EQ(window.rows.size(), 1u);
    EXPECT_EQ(window.rows[0][0], "SetupOther-Plovik.exe");
    EXPECT_EQ(window.rows[0][3], c.installed ? "installed" : "0/1 kB");
    EXPECT_EQ(window.Status(), "Updates are available, click the 'Update Now' button to start the LiveUpdate.");
    {
      Ng::CFrameworkLock lock;
      flow.UpdateNow();
    }
    // An installed client is started within UpdateNow itself. With nothing posted, a pump would
    // wait out its whole limit and fail.
    if (!c.installed) {
      ASSERT_TRUE(window.PumpUntilSettled()) << window.Status();
    }
    if (c.started.empty()) {
      EXPECT_EQ(window.Status(), "Sorry, Other could not be started.\r\nPlease try again later.");
      EXPECT_EQ(window.ended, "");
      continue;
    }
    EXPECT_EQ(window.ended, "restarted");
    EXPECT_EQ(flow.ExitText(), c.exitText);
    std::string started;
    // The started process runs on its own, so its marker may appear only after the dialog has
    // ended.
    ASSERT_TRUE(Platform::Eventually([&] { return Platform::ReadWholeFile(marker, started); }, Testing::kWaitLimit));
    EXPECT_THAT(started, testing::EndsWith(c.started + "\n"));
    if (!c.installed) {
      // The installer ran from a folder of the user's only, not the program's.
      const std::string installer = started.substr(0, started.find(' '));
      EXPECT_EQ(Platform::FileNameOf(installer), "SetupOther-Plovik.exe");
      // Finding the install folder at position 0 would mean that the installer was put inside it.
      EXPECT_NE(installer.rfind(install_, 0), 0u) << installer;
      struct stat status {};
      ASSERT_EQ(::stat(Platform::FolderOf(installer).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0700u);
      std::filesystem::remove_all(Platform::FolderOf(installer));
    }
  }
  EXPECT_THAT(server_.Requests(), HasSubstr("GET /files/SetupOther?Plovik"));
}

TEST_F(LiveUpdateTest, WaysTheFlowEnds) {
  struct Case {
    const char* name;
    std::function<void(LiveUpdateTest&)> prepare;
    std::string status;
    int checks;  // version requests the server saw
  };
  // The version list on the server carries over from case to case, so the order matters. The last
  // case sets no list and relies on "missing.bin=" from the one before to have an update to
  // report. In the checks column, 0 means the server was not asked, 1 the check alone, 2 the check
  // and then the file list. "missing.bin=" followed by "<p>" gives 2: the first line already
  // answers the check, and the bad line fails only the list.
  const Case cases[] = {
      {"up to date", [](LiveUpdateTest& t) { t.server_.Put("latestversion.aspx", "plovik=1.0 build 5\n"); },
       "The installed Plovik software is up-to-date.", 1},
      {"only obsolete files", [](LiveUpdateTest& t) { t.server_.Put("latestversion.aspx", "DELETE=plovik\n"); },
       "The installed Plovik software is up-to-date.", 2},
      {"calls in progress", [](LiveUpdateTest& t) { t.window_.activeCalls = true; },
       "While calls are in progress, the LiveUpdate functionality is blocked.", 0},
      {"version server in the clear",
       [](LiveUpdateTest& t) { t.environment_.installation.clientBaseUrl = "http://" + t.server_.HostAndPort(); },
       "Sorry, unable to check for updates.\r\nPlease try again later.", 0},
      {"a web page", [](LiveUpdateTest& t) { t.server_.Put("latestversion.aspx", "<html>\n"); },
       "Sorry, unable to check for updates.\r\nPlease try again later.", 1},
      {"the list fails", [](LiveUpdateTest& t) { t.server_.Put("latestversion.aspx", "missing.bin=\n<p>\n"); },
       "Unable to get the list of files that need to be updated.\r\nPlease try again later.", 2},
      {"no size in either form", [](LiveUpdateTest& t) { t.server_.Put("latestversion.aspx", "missing.bin=\n"); },
       "Sorry, unable to get the size of missing.bin.\r\nPlease try again later.", 2},
      {"installed by the system's packages",
       [](LiveUpdateTest& t) { t.environment_.installation.exeFolder = "/usr/lib/plovik-test-none/"; },
       "A newer version of Plovik is available. This installation belongs to the system's packages: please "
       "update it with the package manager.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment_.installation.clientBaseUrl = server_.BaseUrl();
    environment_.installation.exeFolder = install_;
    // The cases can reach only the fixture's window, so its flag serves as a carrier: cleared
    // here, set by the case, then copied to the fresh window that the flow uses.
    window_.activeCalls = false;
    CRecordingWindow window;
    c.prepare(*this);
    window.activeCalls = window_.activeCalls;
    CLiveUpdate flow(window, checker_, Vtp::CWebRequestVtpWrapper::GetInstance());
    // Earlier cases are in the log too, so only the difference belongs to this one.
    const int before = Count("/latestversion.aspx");
    {
      Ng::CFrameworkLock lock;
      flow.Open(false, VersionChecker::vcirManualCalled);
    }
    // Some cases, such as calls in progress, reach their final status inside Open. Nothing need be
    // posted then, and a pump could only time out.
    if (window.last == EStatus::Progress) {
      ASSERT_TRUE(window.PumpUntilSettled()) << window.Status();
    }
    EXPECT_EQ(window.Status(), c.status);
    EXPECT_EQ(window.cancelText, "Close");
    EXPECT_TRUE(window.cancelEnabled);
    EXPECT_EQ(Count("/latestversion.aspx") - before, c.checks);
    // No case here may change the installed program, not even the one whose list names it for
    // deletion.
    EXPECT_EQ(Installed("plovik"), Program("1.0 build 5"));
    Ng::CFrameworkLock lock;
    // Cancels what may still be running before this case's window goes out of scope.
    flow.Close();
  }
}

}  // namespace
}  // namespace Zorv::Update
