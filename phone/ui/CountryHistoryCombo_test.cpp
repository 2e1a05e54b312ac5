// The dial field: the number history in the profile, the history button's
// choice, the layout with the history button, and its picture with the
// country list open.
#include "phone/ui/CountryHistoryCombo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "phone/ui/CountryTestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Strings = std::vector<std::string>;

// The members are built in declaration order, profile, host, dial field, and destroyed in reverse,
// so the field goes before its parent window and before the profile it points to.
class CountryHistoryComboTest : public ::testing::Test {
 protected:
  // The comma expression runs CountryTestSetUp before the host dialog is constructed, because the
  // application object and the pictures must exist before the first widget does.
  CountryHistoryComboTest() : host_((Testing::CountryTestSetUp(), std::vector<UiTest::SControlLine>{})) {
    EXPECT_TRUE(dial_.Create(0, SRect::FromSize(10, 10, 240, 24), host_.GetId(), 1698));
    host_.Show(true);
  }
  // Reads the texts from the button's own list, so a comparison also covers the step from the
  // stored history to what the user sees.
  Strings ListShown() {
    Strings shown;
    CComboList& list = dial_.GetHistoryButton()->GetList();
    for (int i = 0; i < list.GetCount(); ++i) shown.push_back(list.GetText(i));
    return shown;
  }
  // Looking up a missing name inserts an empty value, so the check that a name was never written
  // uses count() instead.
  std::string Stored(const std::string& name) { return profile_.values["Dial|" + name]; }

  Testing::CMemoryProfile profile_;
  CHostDialog host_;
  CCountryHistoryCombo dial_{&profile_};
};

TEST_F(CountryHistoryComboTest, KeepsTheTenNewestNumbersInTheProfile) {
  dial_.LoadHistory("Dial", "Number");
  // The numbers end in 1 to 12, so the one ending in 1 is also the beginning of those ending in
  // 10, 11 and 12. Only a comparison of whole numbers keeps them apart. Twelve additions to ten
  // places push out 1 and 2, which leaves 12 down to 3.
  for (int i = 1; i <= 12; ++i) dial_.AddToHistory("+3120123450" + std::to_string(i));
  Strings newest;
  for (int i = 12; i >= 3; --i) newest.push_back("+3120123450" + std::to_string(i));
  EXPECT_EQ(dial_.GetHistory(), newest);
  EXPECT_EQ(ListShown(), newest);
  EXPECT_EQ(dial_.GetHistoryButton()->GetList().GetCurSel(), 0);
  EXPECT_EQ(Stored("Count"), "10");
  EXPECT_EQ(Stored("Number00"), newest[0]);
  EXPECT_EQ(Stored("Number09"), newest[9]);
  EXPECT_EQ(profile_.values.count("Dial|Number10"), 0u);

  // A number held already moves to the top; one that merely begins like an
  // entry is a number of its own.
  dial_.AddToHistory(newest[4]);
  // newest[4] is the number ending in 8 (12, 11, 10, 9, 8). Moving it must not push out another
  // entry, hence the size check that follows.
  EXPECT_EQ(dial_.GetHistory().front(), newest[4]);
  EXPECT_EQ(dial_.GetHistory().size(), 10u);
  dial_.AddToHistory("+3120");
  EXPECT_EQ(dial_.GetHistory().front(), "+3120");

  // Cleared, one added: "Count" 1, the old values stay unread.
  dial_.ClearHistory();
  EXPECT_TRUE(ListShown().empty());
  dial_.AddToHistory("004930");
  EXPECT_EQ(Stored("Count"), "1");
  EXPECT_EQ(Stored("Number00"), "004930");
  EXPECT_FALSE(Stored("Number09").empty());

  // A second field on the same profile reads what was kept.
  CCountryHistoryCombo again(&profile_);
  ASSERT_TRUE(again.Create(0, SRect::FromSize(10, 40, 240, 24), host_.GetId(), 1699));
  // Number01 to Number09 still hold values from the first field, so getting one entry back shows
  // that "Count" limits the read.
  again.LoadHistory("Dial", "Number");
  EXPECT_EQ(again.GetHistory(), Strings{"004930"});
}

TEST_F(CountryHistoryComboTest, AChosenEntryGoesIntoTheFieldAndSetsTheFlag) {
  // 528 is the default country here. The chosen number begins with +49, so the flag must change to
  // 276 while the default stays 528.
  dial_.SetCountry(528);
  dial_.AddToHistory("+31 20 123 4567");
  dial_.AddToHistory("+49 30 765 4321");
  CHistoryBtn& history = *dial_.GetHistoryButton();
  QMouseEvent move(QEvent::MouseMove, QPoint(5, 5), history.Widget()->mapToGlobal(QPoint(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(history.Widget(), &move);
  QTest::mouseClick(history.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(history.GetList().IsDropped());
  // Row 0 is the number added last, the +49 one.
  history.GetList().SetCurSel(0);
  QTest::keyClick(history.GetList().Widget(), Qt::Key_Return);
  EXPECT_EQ(dial_.GetEdit().GetText(), "+49 30 765 4321");
  EXPECT_EQ(dial_.GetShownCountry(), 276);
  // focusWidget() of the window names its focus child even while the window is not active, so the
  // check does not depend on the desktop activating the test window.
  EXPECT_EQ(dial_.GetLineEdit()->window()->focusWidget(), dial_.GetLineEdit()) << "the field has the focus";
  // The text is 15 characters long, so the cursor stands behind the last digit, ready for more
  // typing.
  EXPECT_EQ(dial_.GetLineEdit()->cursorPosition(), 15);
  EXPECT_EQ(dial_.GetDefaultCountry(), 528);
}

TEST_F(CountryHistoryComboTest, LaysOutTheHistoryButtonAtTheRightEnd) {
  const SRect client = dial_.GetClientRect();
  const int w = client.Width();
  // The button starts at w - 15 and is 13 wide, which leaves 2 pixels free at the right. Half the
  // height less 8 centres its 16 pixels, and the field ends 5 pixels before it, at w - 20.
  EXPECT_EQ(FromQRect(dial_.GetHistoryButton()->Widget()->geometry()),
            SRect::FromSize(w - 15, client.Height() / 2 - 8, 13, 16));
  EXPECT_EQ(FromQRect(dial_.GetLineEdit()->geometry()).right, w - 20);
  EXPECT_EQ(FromQRect(dial_.GetButton()->Widget()->geometry()).left, 2);
}

// The dial field as the user sees it with the country list dropped: the
// main window's picture, with the list's popup laid over it where it opens.
TEST_F(CountryHistoryComboTest, PictureWithTheCountryListOpen) {
  host_.MoveWindow(SRect::FromSize(100, 100, 520, 340));
  dial_.SetCountry(276);
  dial_.GetLineEdit()->setText("+49 30 1234567");
  CCountryBtn& button = *dial_.GetButton();
  QMouseEvent move(QEvent::MouseMove, QPoint(5, 5), button.Widget()->mapToGlobal(QPoint(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button.Widget(), &move);
  QTest::mouseClick(button.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  CCountryListBox& list = *dial_.GetList();
  ASSERT_TRUE(list.IsDropped());
  UiTest::ProcessEvents();

  QWidget* top = host_.TopWidget();
  QImage shot = top->grab().toImage();
  // The popup's geometry is taken as screen coordinates and mapped into the host window, whose top
  // left corner is the picture's origin.
  const QPoint at = top->mapFromGlobal(list.Widget()->geometry().topLeft());
  // The picture grows to the right and downwards where the popup reaches past the window. A list
  // starting at y 60 and 400 high makes a 340 high picture 460 high.
  QImage whole(std::max(shot.width(), at.x() + list.Widget()->width()),
               std::max(shot.height(), at.y() + list.Widget()->height()), QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the area outside both grabs has to be filled.
  whole.fill(Qt::white);
  QPainter painter(&whole);
  painter.drawImage(0, 0, shot);
  painter.drawImage(at, list.Widget()->grab().toImage());
  painter.end();
  const QString folder = QString::fromStdString(ZORV_BINARY_DIR + "/ui-png");
  // save() does not create folders; mkpath() also succeeds when the folder exists.
  QDir().mkpath(folder);
  ASSERT_TRUE(whole.save(folder + "/dial-field-country-list.png"));
  EXPECT_EQ(list.GetSelectedCountry(), 276);
}

}  // namespace
}  // namespace Zorv::Ui
