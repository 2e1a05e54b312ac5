// The flag button: the flag it shows, its drop-down country list and the
// notification of a choice.
#include "phone/ui/CountryBtn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>

#include "phone/ui/CountryTestSupport.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

class CountryBtnTest : public ::testing::Test {
 protected:
  // The comma expression runs the country setup before the host dialog is constructed, and so
  // before the button as well.
  CountryBtnTest() : host_((Testing::CountryTestSetUp(), std::vector<UiTest::SControlLine>{})) {
    EXPECT_TRUE(button_.Create(0, SRect::FromSize(20, 20, CCountryBtn::kWidth, CCountryBtn::kHeight), host_.GetId(),
                               1002));
    host_.Show(true);
  }
  void MoveTo(QPoint at) {
    // The event carries the buttons really held down, so a move between press and release counts
    // as a drag.
    QMouseEvent move(QEvent::MouseMove, at, button_.Widget()->mapToGlobal(at), Qt::NoButton,
                     QApplication::mouseButtons(), Qt::NoModifier);
    QApplication::sendEvent(button_.Widget(), &move);
  }
  void Click() {
    // The move comes first so that the button knows the mouse is over it when the press arrives.
    MoveTo(QPoint(5, 5));
    QTest::mouseClick(button_.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  }
  CCountryListBox& List() { return *button_.GetList(); }

  CHostDialog host_;
  // Declared after the host, so it is destroyed before its parent.
  CCountryBtn button_;
};

TEST_F(CountryBtnTest, ShowsTheFlagOfTheKeyAndTheQuestionMarkForAKeyWithoutOne) {
  EXPECT_EQ(button_.GetCountry(), 0);
  EXPECT_FALSE(button_.GetFlagImage().IsLoaded()) << "no flag until a country is set";
  EXPECT_FALSE(button_.SetCountry(0)) << "key 0 is shown already";

  EXPECT_TRUE(button_.SetCountry(276));
  EXPECT_TRUE(Testing::SamePixels(button_.GetFlagImage().GetImage(), Testing::SpriteCell("de")));
  EXPECT_FALSE(button_.SetCountry(276)) << "the key shown: no repaint";

  // Key 999 has no two-letter code and falls back to the sprite's "zz" cell.
  EXPECT_TRUE(button_.SetCountry(999));
  EXPECT_TRUE(Testing::SamePixels(button_.GetFlagImage().GetImage(), Testing::SpriteCell("zz")));
  // Going back to key 0 shows the question mark, unlike the start, where key 0 had never been set
  // and no flag was cut.
  EXPECT_TRUE(button_.SetCountry(0));
  EXPECT_TRUE(Testing::SamePixels(button_.GetFlagImage().GetImage(), Testing::SpriteCell("zz")));
}

TEST_F(CountryBtnTest, AClickDropsTheCountryListBelowAndAChoiceIsReportedOnce) {
  button_.SetCountry(528);
  EXPECT_EQ(List().GetCount(), 247);
  Click();
  ASSERT_TRUE(List().IsDropped());
  const SRect window = button_.GetWindowRect();
  // The list starts at the button's lower edge and is 31 + 200 wide and 16 + 200 high, in screen
  // coordinates.
  EXPECT_EQ(FromQRect(List().Widget()->geometry()),
            (SRect{window.left, window.bottom, window.right + 200, window.bottom + window.Height() + 200}));
  EXPECT_EQ(List().GetSelectedCountry(), 528) << "the list opens at the country shown";

  // Esc: the list closes, nothing changes.
  QTest::keyClick(List().Widget(), Qt::Key_Escape);
  EXPECT_FALSE(List().IsDropped());
  EXPECT_EQ(button_.GetCountry(), 528);
  EXPECT_EQ(host_.Commands(1002, kNotifyCountryChosen), 0);

  // A click on a country chooses it.
  Click();
  ASSERT_TRUE(List().IsDropped());
  QListWidget* list = List().Widget();
  // Selecting a row from code is no choice yet. It gives the row's index, and the flag changes
  // only with the click below.
  const int germany = List().SelectCountry(276);
  // The row must be scrolled into view first, or the point computed from its rectangle could lie
  // outside the viewport.
  list->scrollToItem(list->item(germany));
  const QPoint at = list->visualItemRect(list->item(germany)).center();
  QTest::mouseMove(list->viewport(), at);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(List().IsDropped());
  EXPECT_EQ(button_.GetCountry(), 276);
  // Exactly one command in the whole test: the Esc round added none, and the click must not report
  // twice.
  EXPECT_EQ(host_.Commands(1002, kNotifyCountryChosen), 1);
}

TEST_F(CountryBtnTest, DraggingOffOrALockedButtonDropsNothing) {
  MoveTo(QPoint(5, 5));
  QTest::mousePress(button_.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  // The button is 31 pixels wide, so x = 60 lies outside it and the release there is no click.
  MoveTo(QPoint(60, 5));
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, QPoint(60, 5));
  EXPECT_FALSE(List().IsDropped());
  EXPECT_FALSE(button_.IsPressed());

  button_.SetCountry(276);
  button_.SetLocked(true);
  Click();
  EXPECT_FALSE(List().IsDropped());
  // Only the flag is drawn: the arrow's strip shows the host.
  const QImage shot = Testing::ShotInParent(button_.Widget());
  // Columns 20 to 30 lie right of the flag's area. The mouse still rests on the button after
  // Click, so this also shows that locking suppresses the hover veil.
  EXPECT_EQ(FromQColor(Testing::UniformColor(shot, QRect(20, 0, 11, 16))), Testing::kHostColor);
  button_.SetLocked(false);
  const QImage face = Testing::ShotInParent(button_.Widget());
  // An invalid colour means that the strip holds more than one colour.
  EXPECT_FALSE(Testing::UniformColor(face, QRect(20, 0, 11, 16)).isValid()) << "the arrow and the hover frame";
}

}  // namespace
}  // namespace Zorv::Ui
