// The version note of a special build: which builds carry it and its text
// as tables, and its window on a fake clock: hidden for two seconds, then
// in the middle of its parent for a minute, ended at once by a double
// click, moved by a drag anywhere on it; its picture. The session-id
// prompt: a whole number comes back, another text is refused.
#include "ui/views/dialogs/TestVersionDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "platform/Clock.h"
#include "ui/platform/Application.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;

// Runs both functions over one table because they differ on the empty text: it carries no note,
// yet Text still writes the special line. "beta 2" shows that the whole text is compared, not its
// beginning.
TEST(VersionNote, OnlySpecialBuildsOtherThanBetaAndTheEditionCarryIt) {
  struct Case {
    const char* special;
    bool noted;
    const char* text;
  };
  const Case cases[] = {
      {"", false, "Version: 0.01 build 001\r\nSpecial note: \r\n"},
      {"beta", false, "Version: 0.01 build 001\r\n"},
      {"BeTa", false, "Version: 0.01 build 001\r\n"},
      {"Tarnwick edition", false, "Version: 0.01 build 001\r\n"},
      {"TARNWICK EDITION", false, "Version: 0.01 build 001\r\n"},
      {"beta 2", true, "Version: 0.01 build 001\r\nSpecial note: beta 2\r\n"},
      {"Test build for the call centre", true,
       "Version: 0.01 build 001\r\nSpecial note: Test build for the call centre\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionNote::IsNoted(c.special), c.noted) << c.special;
    EXPECT_EQ(VersionNote::Text("0.01 build 001", c.special), c.text) << c.special;
  }
}

class VersionNoteWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    // The parent gets the template's address here; style and size are filled in before Create
    // builds the window from it.
    parent.UseTemplate(&parentTemplate);
    parentTemplate.style = kDialogCaption;
    parentTemplate.units = SRect::FromSize(0, 0, 400, 300);
    ASSERT_TRUE(parent.Create());
    parent.MoveWindow(SRect::FromSize(100, 80, 800, 600));
    parent.Show(true);
    UiTest::ProcessEvents();
  }
  // Advances the clock in steps of at most 100 ms and runs the due timers after each, so a timer
  // set by another's expiry starts close to its proper time. For 250 ms the steps are 100, 100 and
  // 50.
  void RunFor(CTestVersionDlg& note, uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 100) {
      clock.Advance(std::min<uint64_t>(100, ms - done));
      note.RunDueTimers();
    }
  }

  // Declared before the parent window, so it is destroyed after the window that was given its
  // address.
  SDialogTemplate parentTemplate;
  CDialogWindow parent;
  Platform::CFakeClock clock;
};

TEST_F(VersionNoteWindow, ShowsAfterTwoSecondsInTheMiddleAndHidesAMinuteLater) {
  CTestVersionDlg note(parent.GetId(), "0.01 build 001", "Test build", &clock);
  ASSERT_TRUE(note.Create());
  EXPECT_EQ(note.GetItemText(VersionNote::kText), "Version: 0.01 build 001\r\nSpecial note: Test build\r\n");
  // Stops 100 ms short of the two seconds, so the next step lands exactly on the show timer's time
  // and tests both sides of it.
  RunFor(note, 1900);
  EXPECT_FALSE(note.IsVisible());
  RunFor(note, 100);
  EXPECT_TRUE(note.IsVisible());
  UiTest::ProcessEvents();
  const SRect own = note.GetWindowRect(), around = parent.GetWindowRect();
  // Halving whole pixels can round either way, hence the tolerance of 2.
  EXPECT_NEAR((own.left + own.right) / 2, (around.left + around.right) / 2, 2);
  EXPECT_NEAR((own.top + own.bottom) / 2, (around.top + around.bottom) / 2, 2);
  UiTest::WritePng(note.TopWidget(), "dialog-837-version-note");

  // Enter and Escape do nothing; a minute later it hides itself.
  QTest::keyClick(note.TopWidget(), Qt::Key_Return);
  QTest::keyClick(note.TopWidget(), Qt::Key_Escape);
  // The minute counts from the moment the note was shown, so 59900 ms leaves it open and 100 ms
  // more closes it.
  RunFor(note, 59900);
  EXPECT_TRUE(note.IsVisible());
  // The result stays -1 as long as nothing has ended the dialog, which proves that the two keys
  // were swallowed.
  EXPECT_EQ(note.GetResult(), -1);
  RunFor(note, 100);
  EXPECT_FALSE(note.IsVisible());
  EXPECT_EQ(note.GetResult(), kIdOk);
}

TEST_F(VersionNoteWindow, ADragMovesItAndADoubleClickEndsIt) {
  CTestVersionDlg note(parent.GetId(), "0.01 build 001", "Test build", &clock);
  ASSERT_TRUE(note.Create());
  RunFor(note, 2000);
  ASSERT_TRUE(note.IsVisible());
  UiTest::ProcessEvents();
  const SRect before = note.GetWindowRect();
  // On the text: the note moves wherever the drag starts.
  QWidget* text = note.ItemWidget(VersionNote::kText);
  const QPoint start = text->rect().center();
  QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, start);
  // The pointer goes 30 right and 20 down from the press, and the window must move by exactly as
  // much.
  QTest::mouseMove(text, start + QPoint(30, 20));
  QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 20));
  UiTest::ProcessEvents();
  const SRect after = note.GetWindowRect();
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 20);
  EXPECT_TRUE(note.IsVisible());

  QTest::mouseDClick(text, Qt::LeftButton, Qt::NoModifier, start);
  UiTest::ProcessEvents();
  EXPECT_FALSE(note.IsVisible());
  EXPECT_EQ(note.GetResult(), kIdOk);
}

TEST(SessionTestPrompt, AWholeNumberComesBackAndOtherTextIsRefused) {
  UiTest::Application();
  std::vector<std::string> boxes;
  // Answers each message box at once, so a refusal does not wait for a user, and keeps its text
  // for counting.
  SetMessageBoxHandler([&](const SMessageBoxRequest& box) {
    boxes.push_back(box.text);
    return kIdOk;
  });
  struct Case {
    const char* typed;
    bool accepted;
    int value;
  };
  // Each case gets a new prompt, so no value carries over. "4x" must raise one box, leave the
  // dialog open with result -1 and keep the number at 0.
  for (const Case& c : {Case{"42", true, 42}, Case{"-7", true, -7}, Case{"4x", false, 0}, Case{"", false, 0}}) {
    boxes.clear();
    CSessionTestDlg prompt;
    ASSERT_TRUE(prompt.Create());
    prompt.TopWidget()->show();
    UiTest::ProcessEvents();
    auto* edit = qobject_cast<QLineEdit*>(prompt.ItemWidget(CSessionTestDlg::kSessionId));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "0") << "starts at 0";
    edit->setText(QString::fromUtf8(c.typed));
    qobject_cast<QAbstractButton*>(prompt.ItemWidget(kIdOk))->click();
    EXPECT_EQ(prompt.GetResult(), c.accepted ? kIdOk : -1) << c.typed;
    EXPECT_EQ(prompt.sessionId, c.value) << c.typed;
    EXPECT_EQ(boxes.size(), c.accepted ? 0u : 1u) << c.typed;
  }
  // The handler refers to the local list of boxes, so it is taken out before that list goes out of
  // scope.
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace Zorv::Views
