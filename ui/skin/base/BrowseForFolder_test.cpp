/*
 * Drives the folder chooser through its real QFileDialog and checks the result, the status text
 * and the title. SelectFolder does not return until the dialog is answered, so each run first
 * queues its answer with WhenOpen.
 */
#include "ui/skin/base/BrowseForFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include "platform/TestSupport.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

// Answers the chooser once it runs: `answer` gets it and decides.
void WhenOpen(CBrowseForFolder& browse, std::function<void(QFileDialog&)> answer) {
  // The zero timer fires once events are processed, which happens inside SelectFolder. The answer
  // is copied because WhenOpen has returned by then; browse is held by reference and must still
  // exist.
  QTimer::singleShot(0, [&browse, answer] {
    ASSERT_TRUE(UiTest::WaitFor([&] { return browse.IsOpen() && browse.Chooser().Dialog()->isVisible(); }));
    UiTest::ProcessEvents();
    answer(*browse.Chooser().Dialog());
  });
}

TEST(BrowseForFolder, TheChosenFolderComesBackAndACancelKeepsTheOldOne) {
  UiTest::Application();
  Platform::CTestTempFolder temp;
  const std::string skins = temp.Path() + "/skins";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(skins)));
  CBrowseForFolderWrapper browse(kNoWindow, 0);
  browse.SetTitle("Set the skinfolder");
  browse.SetInitialFolder(skins);
  std::string statusAtStart;
  WhenOpen(browse, [&](QFileDialog& dialog) {
    statusAtStart = browse.Chooser().GetStatusText();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Set the skinfolder");
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), skins);  // it starts there
    // QFileDialog declares accept as protected, so it is called by name through the meta-object;
    // reject is public.
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  ASSERT_TRUE(browse.SelectFolder());
  EXPECT_EQ(statusAtStart, skins);  // the wrapper shows where it starts
  EXPECT_EQ(browse.GetFolderPath(), skins);
  EXPECT_FALSE(browse.IsOpen());

  WhenOpen(browse, [](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_FALSE(browse.SelectFolder());
  EXPECT_EQ(browse.GetFolderPath(), skins);
}

TEST(BrowseForFolder, TitleFromTheStringTable) {
  UiTest::Application();
  CBrowseForFolderWrapper browse(kNoWindow, 278);
  EXPECT_EQ(browse.GetTitle(), "Original text");
  EXPECT_FALSE(browse.SetTitle(0u));
  // Unlike 0, this id passes the range check and is refused because its string comes back empty.
  EXPECT_FALSE(browse.SetTitle(59999u));
  EXPECT_EQ(browse.GetTitle(), "Original text");
}

}  // namespace
}  // namespace Zorv::Ui
