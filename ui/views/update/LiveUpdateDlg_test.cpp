// The live-update dialog offscreen over the flow, on an install in a
// temporary folder against the HTTPS update server: its pages (checking,
// updates available with the rows, updated with the countdown, blocked by a
// call) as pictures, the buttons the flow shows, and the countdown's timer.
#include "ui/views/update/LiveUpdateDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "platform/ElfTestImage.h"
#include "platform/VersionBlock.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/zip/ZipTestSupport.h"
#include "update/UpdateTestSupport.h"

namespace Zorv::Views {
namespace {

using Update::EStatus;

std::string Program(const std::string& productVersion) {
  return Platform::MakeElf(
      {true, true,
       {{".text", "code"},
        {Platform::kVersionSectionName,
         Platform::MakeVersionBlock({"\\=1.0.0.0 1.0.0.0", "\\VarFileInfo\\Translation=040904e4",
                                     "\\StringFileInfo\\040904e4\\ProductVersion=" + productVersion})}}});
}

class LiveUpdateWindow : public ::testing::Test {
 protected:
  // The environment must hold the server's address and the install folder before a dialog starts
  // its flow, as the flow asks the checker.
  void SetUp() override {
    Ui::UiTest::Application();
    ASSERT_TRUE(server_.Start(folder_.Path() + "/www"));
    install_ = folder_.Path() + "/install/";
    ASSERT_TRUE(Platform::CreateFolders(install_));
    ASSERT_TRUE(Platform::WriteFileAtomically(install_ + "plovik", Program("1.0 build 5"), 0755));
    environment_.installation.clientBaseUrl = server_.BaseUrl();
    environment_.installation.exeFolder = install_;
    environment_.installation.productName = "Plovik";
    checker_.SetEnvironment(&environment_);
    // One line per file with its version, after the folder the downloads are in. The install
    // folder holds no readme.txt, so its row reads "new file" instead of a version.
    ASSERT_TRUE(server_.Put("latestversion.aspx", "DIRECTORY=files\nplovik=1.0 build 6\nreadme.txt=\n"));
    // Bytes that do not compress, so the zipped download is about 300 kB.
    std::string noise(300 * 1024, '\0');
    // A linear congruential generator with a fixed seed gives the same bytes in each run; the
    // 32-bit state wraps by design. The top byte is taken because the low bits of such a generator
    // repeat after short periods. The first step gives 1103527590, whose top byte is 65.
    uint32_t state = 1;
    for (char& byte : noise) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<char>(state >> 24);
    }
    // The noise goes behind the ELF image, so the version section in front stays as it was built.
    const auto zipped = Ui::Testing::MakeZip({{"plovik", Program("1.0 build 6") + noise}});
    ASSERT_TRUE(server_.Put("files/plovik.zip", std::string(zipped.begin(), zipped.end())));
    // Rounded up as in the dialog's rows: 1024 bytes count as 1 kB, 1025 bytes as 2.
    zippedKb_ = static_cast<unsigned>((zipped.size() + 1023) / 1024);
    ASSERT_TRUE(server_.Put("files/readme.txt", "read me"));
  }
  // The functions read the fixture when they are called, so a test can change calls_ beforehand. A
  // restart is only counted and reported as done; no process starts.
  SLiveUpdateHost Host() {
    return {[] { return std::string("bob"); }, [this] { return calls_; },
            [this] {
              ++restarts_;
              return true;
            },
            {}};
  }
  // True for an error as well as for available updates, so a test has to check the text after
  // waiting for this.
  static bool Settled(CLiveUpdateDlg& dialog) { return dialog.StatusKind() != EStatus::Progress; }
  // Gives nullptr when the control is missing or is no button.
  static QAbstractButton* Button(CLiveUpdateDlg& dialog, int id) {
    return qobject_cast<QAbstractButton*>(dialog.ItemWidget(id));
  }

  // Declared first and so destroyed last: the server's files and the install lie in this folder.
  // In the same way environment_ outlives checker_, which was given its address.
  Platform::CTestTempFolder folder_;
  Update::Testing::CUpdateServer server_;
  std::string install_;
  Update::Testing::CFixedInstallation environment_;
  VersionChecker::CVersionChecker checker_;
  bool calls_ = false;
  int restarts_ = 0;
  unsigned zippedKb_ = 0;
};

TEST_F(LiveUpdateWindow, UpdatesAvailableThenUpdatedThenRestarted) {
  CLiveUpdateDlg dialog(Host(), Ui::kNoWindow, &checker_);
  // Returns without waiting for the server. The results come as posted messages, so the checking
  // page is still up for the next lines and the first picture.
  ASSERT_TRUE(dialog.CreateAndStart(false, VersionChecker::vcirManualCalled));
  EXPECT_TRUE(CLiveUpdateDlg::IsShown());
  EXPECT_EQ(dialog.GetText(), "Live Update");
  EXPECT_EQ(dialog.StatusText(), "Checking for updates...");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-1120-live-update-checking");

  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Settled(dialog); }, 30000)) << dialog.StatusText();
  EXPECT_EQ(dialog.StatusText(), "Updates are available, click the 'Update Now' button to start the LiveUpdate.");
  Ui::CListCtrl list(dialog.GetItem(LiveUpdate::kFileList));
  // The rows keep the order of the server's list: plovik, then readme.txt.
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(0, 0), "plovik");
  EXPECT_EQ(list.GetItemText(0, 1), "1.00 build 005");
  EXPECT_EQ(list.GetItemText(0, 2), "1.00 build 006");
  EXPECT_EQ(list.GetItemText(1, 2), "new file");
  // The size is that of the zip, not of the unpacked program.
  EXPECT_EQ(list.GetItemText(0, 3), "0/" + std::to_string(zippedKb_) + " kB");
  EXPECT_EQ(list.GetItemText(1, 3), "0/1 kB");  // 7 bytes: a part of a kB counts as one
  QAbstractButton* updateNow = Button(dialog, LiveUpdate::kUpdateNow);
  ASSERT_NE(updateNow, nullptr);
  EXPECT_TRUE(updateNow->isVisible());
  EXPECT_FALSE(Button(dialog, LiveUpdate::kRestartNow)->isVisible());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-1120-live-update-available");

  QTest::mouseClick(updateNow, Qt::LeftButton);
  // Waits for Success itself, as Settled may already be true from the page before.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return dialog.StatusKind() == EStatus::Success; }, 30000))
      << dialog.StatusText();
  EXPECT_EQ(dialog.StatusText(), "2 files successfully updated\r\nPlovik will restart in 10 seconds.");
  EXPECT_FALSE(updateNow->isVisible());
  EXPECT_TRUE(Button(dialog, LiveUpdate::kRestartNow)->isVisible());
  QAbstractButton* cancel = Button(dialog, LiveUpdate::kCancel);
  EXPECT_EQ(cancel->text().toStdString(), "Close");
  // Close stays disabled while the countdown to the restart runs.
  EXPECT_FALSE(cancel->isEnabled());
  const std::string whole = std::to_string(zippedKb_) + "/" + std::to_string(zippedKb_) + " kB";
  EXPECT_EQ(list.GetItemText(0, 3), whole);  // the download's bytes in kB
  EXPECT_EQ(list.GetItemText(1, 3), "1/1 kB");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-1120-live-update-done");

  // Restarts without waiting for the ten seconds; the count shows that the host was asked once.
  QTest::mouseClick(Button(dialog, LiveUpdate::kRestartNow), Qt::LeftButton);
  EXPECT_EQ(restarts_, 1);
  EXPECT_TRUE(dialog.Restarted());
  Ui::UiTest::ProcessEvents();
  // The top widget may be gone or just hidden after the end, and both count as closed.
  EXPECT_FALSE(dialog.TopWidget() != nullptr && dialog.TopWidget()->isVisible());
}

TEST_F(LiveUpdateWindow, BlockedWhileCallsRun) {
  // Set before the dialog exists, because the flow asks for calls as it starts.
  calls_ = true;
  // The request log as it stands now; the same text at the end proves that the blocked dialog
  // never went to the server.
  const std::string before = server_.Requests();
  CLiveUpdateDlg dialog(Host(), Ui::kNoWindow, &checker_);
  ASSERT_TRUE(dialog.CreateAndStart(false, VersionChecker::vcirManualCalled));
  // No waiting here: the block is decided before CreateAndStart returns.
  EXPECT_EQ(dialog.StatusKind(), EStatus::Error);
  EXPECT_EQ(dialog.StatusText(), "While calls are in progress, the LiveUpdate functionality is blocked.");
  QAbstractButton* cancel = Button(dialog, LiveUpdate::kCancel);
  EXPECT_EQ(cancel->text().toStdString(), "Close");
  EXPECT_TRUE(cancel->isEnabled());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-1120-live-update-blocked");
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog.Restarted());
  EXPECT_EQ(server_.Requests(), before);
}

}  // namespace
}  // namespace Zorv::Views
