// The history combo box in a profile of its own, and the history button.
#include "ui/skin/controls/HistoryCombo.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <map>

#include "framework/util/RegistryHelpers.h"
#include "phone/numbers/ProfileTestSupport.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "ui/platform/ListControls.h"
#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/HistoryBtn.h"

namespace Zorv::Ui {
namespace {

using PhoneNumbers::Testing::CMemoryProfile;
using Testing::CHostDialog;
using Strings = std::vector<std::string>;

// Attaches a history combo to a plain combo box in a host dialog, with a profile in memory whose
// values the tests read and set directly. Members are built in the order declared and destroyed in
// reverse, so the profile and the dialog are there for the combo's whole life.
class HistoryComboTest : public ::testing::Test {
 protected:
  HistoryComboTest() : host_({{1023, "ComboBox", "", SRect::FromSize(10, 10, 120, 60), kComboDropDown}}) {
    EXPECT_TRUE(combo_.SubclassItem(1023, host_.GetId()));
    host_.Show(true);
  }
  // Fills the profile without going through the combo, under the names that Load("Usernames",
  // "Name") asks for: the entry at index 7 becomes "Usernames|Name07".
  void Store(const Strings& entries) {
    profile_.values["Usernames|Count"] = std::to_string(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      profile_.values["Usernames|Name" + std::string(i < 10 ? "0" : "") + std::to_string(i)] = entries[i];
    }
  }

  CMemoryProfile profile_;
  CHostDialog host_;
  CHistoryCombo combo_{&profile_};
};

TEST_F(HistoryComboTest, LoadsEachEntryOnceWithoutRegardToCase) {
  Store({"b", "A", "a"});
  combo_.Load("Usernames", "Name");
  // "a" equals "A" but for case, so the first spelling stays and the second is dropped.
  EXPECT_EQ(combo_.GetEntries(), (Strings{"b", "A"}));
  EXPECT_EQ(combo_.GetNewest(), "b");
  EXPECT_EQ(combo_.FindEntry("B"), 0);
  EXPECT_EQ(combo_.FindEntry("c"), -1);
  Strings strings{"before"};
  combo_.GetStrings(strings);
  // GetStrings appends, so what the vector held before stays in front.
  EXPECT_EQ(strings, (Strings{"before", "b", "A"}));
}

TEST_F(HistoryComboTest, AddingMovesAnEntryToTheTopAndDropsTheOldest) {
  Store({"b", "A"});
  combo_.Load("Usernames", "Name");
  EXPECT_TRUE(combo_.AddToHistory("a"));
  // "A" at index 1 is removed and "a" inserted on top, which leaves two entries, not three.
  EXPECT_EQ(combo_.GetEntries(), (Strings{"a", "b"}));
  EXPECT_EQ(CComboBox(combo_.GetId()).GetCurSel(), 0);
  EXPECT_EQ(profile_.values["Usernames|Count"], "2");
  EXPECT_EQ(profile_.values["Usernames|Name00"], "a");

  // Eight new names on top of "a" and "b" fill the list to the default maximum of ten.
  for (int i = 0; i < 8; ++i) combo_.AddToHistory("user" + std::to_string(i));
  ASSERT_EQ(combo_.GetEntries().size(), 10u);
  EXPECT_EQ(combo_.GetEntries().back(), "b");
  EXPECT_TRUE(combo_.AddToHistory("eleventh"));  // index 10, "b", goes
  const Strings entries = combo_.GetEntries();
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.front(), "eleventh");
  EXPECT_EQ(entries.back(), "a");
  EXPECT_EQ(profile_.values["Usernames|Count"], "10");

  // A smaller maximum takes effect with the next addition.
  combo_.SetMaxHistory(3);
  EXPECT_EQ(combo_.GetEntries().size(), 10u);
  // "user0" is already in the list, so it moves to the top, and then everything from index 3 on is
  // cut.
  combo_.AddToHistory("user0");
  EXPECT_EQ(combo_.GetEntries(), (Strings{"user0", "eleventh", "user7"}));
  // Values beyond the count stay where they are, unread.
  EXPECT_EQ(profile_.values["Usernames|Count"], "3");
  // Left from the save after "eleventh", when the order was eleventh, user7, user6, user5, user4,
  // user3. Later saves wrote only the indexes 0 to 2.
  EXPECT_EQ(profile_.values["Usernames|Name05"], "user3");
}

TEST_F(HistoryComboTest, RemovingAndTheDeleteKeyRewriteTheHistory) {
  Store({"anna", "bert", "carla"});
  combo_.Load("Usernames", "Name");
  combo_.RemoveFromHistory("BERT");
  EXPECT_EQ(combo_.GetEntries(), (Strings{"anna", "carla"}));
  EXPECT_EQ(profile_.values["Usernames|Count"], "2");
  // "carla" moved up from index 2 to 1, and the save wrote it under its new name.
  EXPECT_EQ(profile_.values["Usernames|Name01"], "carla");

  auto* combo = qobject_cast<QComboBox*>(combo_.Widget());
  // The list has to be open, as SelectUnderMouse ignores moves while the view is hidden.
  combo->showPopup();
  // The entry under the mouse becomes the selection, quietly.
  QWidget* rows = combo->view()->viewport();
  const QPoint over = combo->view()->visualRect(combo->model()->index(1, 0)).center();
  QMouseEvent move(QEvent::MouseMove, over, rows->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // Sent to the viewport, where the filter takes the position in the viewport's own coordinates.
  QApplication::sendEvent(rows, &move);
  EXPECT_EQ(CComboBox(combo_.GetId()).GetCurSel(), 1);
  EXPECT_EQ(combo_.GetText(), "carla");
  // The selection changed, yet the parent got no command for it.
  EXPECT_EQ(host_.Commands(1023, kNotifySelChange), 0);
  // Delete goes by the view's current row, not by the combo's selection, so the test sets that row
  // itself.
  combo->view()->setCurrentIndex(combo->model()->index(1, 0));
  QTest::keyClick(combo->view(), Qt::Key_Delete);
  combo->hidePopup();
  EXPECT_EQ(combo_.GetEntries(), (Strings{"anna"}));
  EXPECT_EQ(profile_.values["Usernames|Count"], "1");
}

TEST_F(HistoryComboTest, RefusesWhatIsNoEntryAndWritesNothingForIt) {
  const std::string huge(100 * 1024, 'x');
  // Between the two good entries stand one that is too long, two with control characters, one with
  // broken UTF-8 (C3 must be followed by a continuation byte, and 28 is none) and an empty one.
  Store({"ok", huge, "line\nbreak", "tab\there", std::string("\xC3\x28", 2), "", "fine"});
  profile_.values["Usernames|Count"] = "7";
  combo_.Load("Usernames", "Name");
  EXPECT_EQ(combo_.GetEntries(), (Strings{"ok", "fine"}));
  // Taken after loading, so that the comparison below covers the refused additions alone.
  const int writes = profile_.writes;
  for (const std::string& text : {std::string(), huge, std::string("a\x01"), std::string("\x7f")}) {
    EXPECT_FALSE(combo_.AddToHistory(text));
  }
  EXPECT_EQ(profile_.writes, writes);
  // Exactly 1024 bytes still fit; the limit is inclusive.
  EXPECT_TRUE(combo_.AddToHistory(std::string(CHistoryCombo::kMaxEntryBytes, 'y')));
  EXPECT_TRUE(combo_.AddToHistory("Zoë"));

  // A damaged count reads no further than the names could go.
  CMemoryProfile damaged;
  // The count is cut to 100, so the names N00 to N99 are read and N100 is not. The 99 absent names
  // give empty texts, which are skipped.
  damaged.values["H|Count"] = "2000000000";
  damaged.values["H|N99"] = "last";
  damaged.values["H|N100"] = "beyond";
  CHostDialog second({{1, "ComboBox", "", SRect::FromSize(0, 0, 50, 40), kComboDropDownList}});
  CHistoryCombo third(&damaged);
  ASSERT_TRUE(third.SubclassItem(1, second.GetId()));
  third.Load("H", "N");
  EXPECT_EQ(third.GetEntries(), (Strings{"last"}));
  // A negative count becomes 0 and nothing is read. "last" is still there because Load does not
  // clear the combo.
  damaged.values["H|Count"] = "-5";
  third.Load("H", "N");
  EXPECT_EQ(third.GetEntries(), (Strings{"last"}));
}

// Runs on the application's own profile, since neither combo is given one, with the registry kept
// in a temporary folder for the test.
TEST(HistoryComboProfile, ASecondComboReadsWhatTheFirstStored) {
  Platform::CTestTempFolder folder;
  Platform::SetRegistryFolder(folder / "registry");
  Ng::SetAppRegistryKey("Plovik", "Plovik");
  {
    // This block destroys the first combo and its dialog, so the second can have the entries only
    // from the registry.
    CHostDialog host({{1023, "ComboBox", "", SRect::FromSize(10, 10, 120, 60), kComboDropDown}});
    CHistoryCombo numbers;
    ASSERT_TRUE(numbers.SubclassItem(1023, host.GetId()));
    numbers.Load("CallHistory\\anna", "Call_");
    numbers.AddToHistory("+31201234567");
    numbers.AddToHistory("+4930765432");
  }
  EXPECT_EQ(Ng::AppRegGetInt("CallHistory\\anna", "Count", 0), 2u);
  // The number added last stands at index 0.
  EXPECT_EQ(Ng::AppRegGetString("CallHistory\\anna", "Call_00", ""), "+4930765432");
  CHostDialog host({{1023, "ComboBox", "", SRect::FromSize(10, 10, 120, 60), kComboDropDown}});
  CHistoryCombo again;
  ASSERT_TRUE(again.SubclassItem(1023, host.GetId()));
  again.Load("CallHistory\\anna", "Call_");
  EXPECT_EQ(again.GetEntries(), (Strings{"+4930765432", "+31201234567"}));
  // Saving before loading writes nothing.
  CHistoryCombo unloaded;
  // This combo has no window either; Save returns on the empty section before it would ask for
  // entries.
  unloaded.Save();
  Platform::SetRegistryFolder("");
}

// ---------------------------------------------------------------------------
// The history button

class HistoryBtnTest : public ::testing::Test {
 protected:
  HistoryBtnTest() : host_({{1311, kHistoryBtnClass, "", SRect::FromSize(150, 20, 10, 10)}}) {
    EXPECT_TRUE(button_.SubclassItem(1311, host_.GetId()));
    // 13 by 16 is the size of the veil picture; the positions in the tests below count on it.
    button_.MoveWindow(SRect::FromSize(200, 40, 13, 16));
    host_.Show(true);
    button_.GetList().AddString("+31 20 123 4567");
    button_.GetList().AddString("+49 30 765 4321");
  }
  // Sends the move straight to the button, so the real pointer's place does not matter; the event
  // carries the buttons that the application reports as held.
  void MoveTo(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, button_.Widget()->mapToGlobal(at), Qt::NoButton,
                     QApplication::mouseButtons(), Qt::NoModifier);
    QApplication::sendEvent(button_.Widget(), &move);
  }

  CHistoryBtn button_;  // first: it registers its window class
  CHostDialog host_;
};

// Follows a whole use: hover, press, release, choice by key, and then closing without a choice.
TEST_F(HistoryBtnTest, AReleaseOverTheButtonDropsTheListBelowIt) {
  CComboList& list = button_.GetList();
  MoveTo(QPoint(5, 5));
  EXPECT_TRUE(button_.IsHover());
  QTest::mousePress(button_.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button_.IsPressed());
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(list.IsDropped());
  const SRect window = button_.GetWindowRect();
  // In screen coordinates: the list starts at the button's lower edge and is 13 + 125 = 138 wide
  // and 16 + 150 = 166 high.
  EXPECT_EQ(FromQRect(list.Widget()->geometry()),
            (SRect{window.left - 125, window.bottom, window.right, window.bottom + window.Height() + 150}));

  // Enter on an entry chooses it and tells the parent.
  list.SetCurSel(1);
  QTest::keyClick(list.Widget(), Qt::Key_Return);
  EXPECT_FALSE(list.IsDropped());
  // Row 1 is the second text the fixture added.
  EXPECT_EQ(button_.GetText(), "+49 30 765 4321");
  EXPECT_EQ(host_.Commands(1311, kNotifyHistoryChosen), 1);
  // Escape only closes.
  list.DropAt(button_.ListRect());
  QTest::keyClick(list.Widget(), Qt::Key_Escape);
  EXPECT_FALSE(list.IsDropped());
  // Still the one command from the choice before; Escape added none.
  EXPECT_EQ(host_.Commands(1311, kNotifyHistoryChosen), 1);
}

TEST_F(HistoryBtnTest, DraggingOffOrASuppressedButtonDropsNothing) {
  MoveTo(QPoint(5, 5));
  QTest::mousePress(button_.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  // x = 40 is outside the 13 pixel wide button, so the hover ends while the mouse button is down
  // and the release counts as no click.
  MoveTo(QPoint(40, 5));
  EXPECT_FALSE(button_.IsHover());
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, QPoint(40, 5));
  EXPECT_FALSE(button_.GetList().IsDropped());
  EXPECT_FALSE(button_.IsPressed());

  button_.SetSuppressed(true);
  MoveTo(QPoint(5, 5));
  QTest::mouseClick(button_.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(button_.GetList().IsDropped());
  // It draws nothing of its own: only the host shows.
  const QImage shot = Testing::ShotInParent(button_.Widget());
  // The mouse is over the button, yet neither veil nor arrow shows: the shot has the host's colour
  // throughout.
  EXPECT_EQ(FromQColor(Testing::UniformColor(shot, shot.rect())), Testing::kHostColor);
  button_.SetSuppressed(false);
  const QImage face = Testing::ShotInParent(button_.Widget());
  EXPECT_FALSE(Testing::UniformColor(face, face.rect()).isValid());  // the arrow and the veil
}

}  // namespace
}  // namespace Zorv::Ui
