// The skinned list: row colours, cells of several lines, the link and
// action lines, the locked column header, many rows.
#include "ui/skin/controls/SkinListCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

#include "ui/platform/ListControls.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

constexpr int kListId = 1098;
constexpr uint32_t kLinkMessage = kUserMessage + 7;
constexpr uint32_t kActionMessage = kUserMessage + 8;
// The colours are chosen so the pixel predicates below can tell them apart: kText1 passes IsRed,
// kText2 is black and passes IsGrey, and neither row background passes any of the three.
constexpr ColorRef kText1 = Rgb(200, 0, 0);
constexpr ColorRef kBack1 = Rgb(255, 255, 255);
constexpr ColorRef kText2 = Rgb(0, 0, 0);
constexpr ColorRef kBack2 = Rgb(230, 240, 255);
constexpr ColorRef kSelectedBack = Rgb(40, 80, 40);

// The limits leave out the paler edge pixels of antialiased text: half red on white is about (227,
// 127, 127), whose green is over 100. A box therefore hugs the solid strokes.
bool IsRed(QColor c) { return c.red() > 120 && c.green() < 100 && c.blue() < 100; }
// Black passes as well, so a check that looks for the grey lines needs a first line in another
// colour. White fails the limit of 200.
bool IsGrey(QColor c) { return c.red() == c.green() && c.green() == c.blue() && c.red() < 200; }
bool IsBlue(QColor c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; }

// The box around the pixels that pass `test` within `area`; empty when none.
QRect BoxOf(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
  QRect box;
  // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
  // bounds. A box that is still null becomes the first matching pixel when united with it.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (test(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Gives each test a shown dialog whose list control is taken over by a CSkinListCtrl with two
// columns. Pixels are read from a grab of the rows' area, and clicks go to the same area, so both
// use the coordinates of GetItemRect and the hit tests.
class SkinListTest : public ::testing::Test {
 protected:
  SkinListTest() : host_({{kListId, "SysListView32", "", SRect::FromSize(5, 5, 100, 100), kListViewReport}}) {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the function
    // and cannot be used in a constructor.
    EXPECT_TRUE(list_.SubclassItem(kListId, host_.GetId()));
    list_.MoveWindow(SRect::FromSize(10, 10, 260, 200));
    CListCtrl(list_.GetId()).InsertColumn(0, "Name", 150);
    CListCtrl(list_.GetId()).InsertColumn(1, "Number", 60);
    host_.Show(true);
    UiTest::ProcessEvents();
  }
  QImage Rows() {
    // Pending layout and paint events run first, so the picture shows the state after the latest
    // setters.
    UiTest::ProcessEvents();
    return list_.RowArea()->grab().toImage();
  }
  // Takes a pixel at mid-height of a slot, counted from the top of the area and not by item, so it
  // also reaches the empty space: slot 3 at height 20 is y = 70. By default x is near the right
  // edge, away from short texts.
  QColor At(const QImage& rows, int slot, int x = -1) {
    const int height = list_.GetItemHeight();
    return rows.pixelColor(x < 0 ? rows.width() - 2 : x, slot * height + height / 2);
  }
  // A point of `row` where `test` holds, scanning the row.
  std::optional<SPoint> FindInRow(int row, const std::function<bool(SPoint)>& test) {
    const SRect r = list_.GetItemRect(row);
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (test(SPoint{x, y})) return SPoint{x, y};
      }
    }
    return std::nullopt;
  }
  void Click(SPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(list_.RowArea(), Qt::LeftButton, modifiers, ToQPoint(at));
  }
  // Counts over everything the host has recorded so far, so the expected numbers in a test are
  // running totals.
  int Messages(uint32_t message, uintptr_t item) const {
    int count = 0;
    for (const auto& [m, w] : host_.messages) count += m == message && w == item;
    return count;
  }

  // Declared before list_, so the host is built first and outlives the list, which is subclassed
  // onto one of its children.
  CHostDialog host_;
  CSkinListCtrl list_;
};

TEST_F(SkinListTest, RowsAlternateTheirColoursDownPastTheLastItem) {
  list_.SetItemHeight(20);
  list_.SetAlternatingColors(kText1, kBack1, kText2, kBack2);
  list_.SetSelectionColors(Rgb(255, 255, 255), kSelectedBack);
  for (const char* name : {"Anna", "Bert", "Carla"}) list_.InsertItem(list_.GetItemCount(), name);
  CListCtrl(list_.GetId()).SetSelected(1, true);
  EXPECT_TRUE(list_.IsItemSelected(1));
  EXPECT_FALSE(list_.IsItemSelected(0));
  EXPECT_FALSE(list_.IsItemSelected(7));

  const QImage rows = Rows();
  // Slot 1 is the selected row, which overrides its odd pair. Slots 3 to 5 lie below the three
  // items and carry on the alternation: odd, even, odd.
  const ColorRef expected[] = {kBack1, kSelectedBack, kBack1, kBack2, kBack1, kBack2};
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(FromQColor(At(rows, slot)), expected[slot]) << "slot " << slot;
    EXPECT_EQ(FromQColor(At(rows, slot, rows.width() / 2)), expected[slot]) << "slot " << slot;
  }
  // Row 0's text in the first pair's colour, row 2's too, in the row.
  EXPECT_FALSE(BoxOf(rows, QRect(0, 0, 80, 20), IsRed).isEmpty());
  EXPECT_FALSE(BoxOf(rows, QRect(0, 40, 80, 20), IsRed).isEmpty());

  // One pair again: every slot alike.
  list_.SetColors(kText2, kBack2);
  // The selection has to go first, or slot 1 would still show the selection's background.
  CListCtrl(list_.GetId()).SetSelected(1, false);
  const QImage plain = Rows();
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(FromQColor(At(plain, slot)), kBack2) << "slot " << slot;
  EXPECT_EQ(list_.GetColorPairs(), 1);
}

TEST_F(SkinListTest, FurtherLinesOfACellAreSmallGreyAndCentredWithTheFirst) {
  list_.SetItemHeight(48);
  list_.SetColors(kText1, kBack1);
  // Both lines hold the same ten digits, so a difference in width comes from the font size. The
  // blanks around the second line check the trimming.
  list_.InsertItem(0, "0000000000\r\n     0000000000   \r\n");
  const QImage rows = Rows();
  const QRect cell(0, 0, list_.GetColumnWidth(0), 48);
  const QRect first = BoxOf(rows, cell, IsRed);
  const QRect second = BoxOf(rows, cell, IsGrey);
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_LT(first.bottom(), second.top());     // one under the other
  EXPECT_LT(second.width(), first.width());  // smaller
  // Trimmed: the second line starts where the first does.
  EXPECT_LE(std::abs(second.left() - first.left()), 3);
  // The two as a block in the middle of the row (the last CR LF adds no line).
  const int above = first.top();
  // 47 is the last pixel line of a 48 pixel row, so this is the number of blank lines under the
  // text: a bottom at 37 leaves 10. The tolerance is there because the boxes measure glyph
  // strokes, not the full height of the font's lines.
  const int below = 47 - second.bottom();
  EXPECT_LE(std::abs(above - below), 6) << above << " above, " << below << " below";
}

TEST_F(SkinListTest, AClickOnTheLinkLineOrTheActionTellsTheOwner) {
  list_.SetItemHeight(48);
  list_.SetColors(kText2, kBack1);
  list_.SetNotify(host_.GetId(), kLinkMessage, kActionMessage);
  list_.InsertItem(0, "Anna Berg\r\n+31 20 123 4567\r\nRecording");
  list_.InsertItem(1, "Bert Smit\r\n+49 30 765 4321\r\nVoicemail");
  list_.SetItemUserValue(1, 77);
  EXPECT_EQ(list_.GetItemUserValue(1), 77);
  EXPECT_TRUE(list_.ShowItemAction(1));
  // The action's rectangle is recorded when the row is drawn, so a paint has to come before
  // HitTestAction can find it.
  const QImage rows = Rows();
  // The third lines are blue, and so is the action: to the right of the link.
  const SRect row1 = list_.GetItemRect(1);
  const QRect blue = BoxOf(rows, ToQRect(row1), IsBlue);
  ASSERT_FALSE(blue.isEmpty());

  const auto link = FindInRow(1, [&](SPoint p) { return list_.HitTestLink(p, 0) == 1; });
  const auto action = FindInRow(1, [&](SPoint p) { return list_.HitTestAction(p) == 1; });
  ASSERT_TRUE(link.has_value());
  ASSERT_TRUE(action.has_value());
  // Both points are the leftmost of their area, so the action must start at least the gap to the
  // right of where the link starts.
  EXPECT_GE(action->x, link->x + CSkinListCtrl::kActionGap);
  // Row 0 was not given ShowItemAction, so no point of it may hit an action, while its third line
  // is still a link.
  EXPECT_FALSE(FindInRow(0, [&](SPoint p) { return list_.HitTestAction(p) >= 0; }).has_value());
  EXPECT_TRUE(FindInRow(0, [&](SPoint p) { return list_.HitTestLink(p, 0) == 0; }).has_value());

  Click(*link);
  EXPECT_EQ(Messages(kLinkMessage, 1), 1);
  Click(*link, Qt::ControlModifier);
  Click(*link, Qt::ShiftModifier);
  // Still 1, the count from the plain click: neither click with a modifier sent anything.
  EXPECT_EQ(Messages(kLinkMessage, 1), 1);
  EXPECT_EQ(list_.HitTestLink(*link, kModControl), -1);
  Click(*action);
  EXPECT_EQ(Messages(kActionMessage, 1), 1);
  EXPECT_EQ(Messages(kLinkMessage, 1), 1);
  // The first line is no link.
  Click(SPoint{row1.left + 8, row1.top + 2});
  // The total over all messages: one for the link and one for the action, so the click on the
  // first line added none of any kind.
  EXPECT_EQ(host_.messages.size(), 2u);

  // Without a link message the third line is an ordinary grey line.
  list_.SetNotify(host_.GetId(), 0, kActionMessage);
  Rows();
  EXPECT_EQ(list_.HitTestLink(*link, 0), -1);

  // A row that goes takes its record; the others keep theirs.
  EXPECT_TRUE(list_.DeleteItem(0));
  // The former row 1 is now row 0 and brings its 77 along. With one row left, indexes 5 and 3 name
  // no item and both calls report false.
  EXPECT_EQ(list_.GetItemUserValue(0), 77);
  EXPECT_FALSE(list_.DeleteItem(5));
  EXPECT_FALSE(list_.SetItemUserValue(3, 1));
}

TEST_F(SkinListTest, TheColumnsOfADialogsListCannotBeResizedButACodedListsCan) {
  // The list of the dialog: its header locked.
  list_.SetColumnHeader(true);
  UiTest::ProcessEvents();
  EXPECT_TRUE(list_.Header().IsLocked());
  // Resizing the list makes column 0 fifty pixels narrower than it.
  list_.MoveWindow(SRect::FromSize(10, 10, 300, 150));
  UiTest::ProcessEvents();
  // Measured against the rows' area, not the 300 passed to MoveWindow: an area 300 wide would give
  // a column of 250.
  EXPECT_EQ(list_.GetColumnWidth(0), list_.RowArea()->width() - CSkinListCtrl::kColumnZeroMargin);

  // Presses one pixel inside the right edge of section 0, where QHeaderView takes hold of the
  // divider. The move event is built by hand so that it reports the left button as held, which the
  // header needs to go on resizing.
  auto dragDivider = [](QHeaderView* header, int by) {
    const int edge = header->sectionSize(0) - 1;
    const QPoint from(edge, header->height() / 2);
    const QPoint to(edge + by, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
  };
  const int width = list_.GetColumnWidth(0);
  dragDivider(list_.Header().Header(), -40);
  EXPECT_EQ(list_.GetColumnWidth(0), width);
  // In a QTreeView a double click on a divider fits the column to its contents, so the unchanged
  // width shows that the lock covers this path too.
  QTest::mouseDClick(list_.Header().Header()->viewport(), Qt::LeftButton, {},
                     QPoint(width - 1, list_.Header().Header()->height() / 2));
  EXPECT_EQ(list_.GetColumnWidth(0), width);

  // A list made in code.
  CSkinListCtrl coded;
  ASSERT_TRUE(coded.Create(SRect::FromSize(10, 220, 300, 100), host_.GetId(), 1099, 0u));
  CListCtrl(coded.GetId()).InsertColumn(0, "Name", 150);
  CListCtrl(coded.GetId()).InsertColumn(1, "Number", 60);
  coded.SetColumnHeader(true);
  UiTest::ProcessEvents();
  EXPECT_FALSE(coded.Header().IsLocked());
  // Read after the events have run, so the column fitting done on a resize is not mistaken for the
  // drag. The same drag that left the locked list alone must now take off exactly 40.
  const int before = coded.GetColumnWidth(0);
  dragDivider(coded.Header().Header(), -40);
  EXPECT_EQ(coded.GetColumnWidth(0), before - 40);
}

TEST_F(SkinListTest, AThousandRowsScrollAndOddTextsAreDrawn) {
  list_.SetItemHeight(30);
  list_.SetAlternatingColors(kText1, kBack1, kText2, kBack2);
  for (int i = 0; i < 1000; ++i) list_.InsertItem(i, "Caller " + std::to_string(i) + "\r\n+31 20 " + std::to_string(i));
  ASSERT_EQ(list_.GetItemCount(), 1000);
  EXPECT_EQ(list_.GetTopIndex(), 0);
  CListCtrl(list_.GetId()).EnsureVisible(999);
  UiTest::ProcessEvents();
  // At 30 pixels a row, a list 200 high shows about seven rows, so with row 999 at the bottom the
  // top one is near 993.
  EXPECT_GT(list_.GetTopIndex(), 990);
  const SRect last = list_.GetItemRect(999);
  EXPECT_FALSE(last.IsEmpty());
  EXPECT_LE(last.bottom, list_.RowArea()->height());
  // The scrolled rows keep their colours by item, not by place.
  const QImage rows = Rows();
  // 999 is odd and takes the second pair, 998 is even and takes the first, wherever scrolling has
  // put them.
  EXPECT_EQ(FromQColor(rows.pixelColor(rows.width() - 2, last.top + 2)), kBack2);
  EXPECT_EQ(FromQColor(rows.pixelColor(rows.width() - 2, list_.GetItemRect(998).top + 2)), kBack1);
  list_.RowArea()->setFocus();
  QTest::keyClick(list_.RowArea(), Qt::Key_Home);
  UiTest::ProcessEvents();
  EXPECT_EQ(list_.GetTopIndex(), 0);

  // A cell of 100 KB, control characters, CR LF only, broken UTF-8.
  EXPECT_TRUE(list_.DeleteAllItems());
  list_.InsertItem(0, std::string(100 * 1024, 'x'));
  list_.InsertItem(1, "a\x01\x02\tb\r\n\r\n\r\n\x7f");
  list_.InsertItem(2, "\r\n");
  // \xC3 opens a two-byte sequence that \x28 does not continue, and \xFF occurs nowhere in UTF-8.
  // The explicit length 5 counts the bytes without the terminator.
  list_.InsertItem(3, std::string("\xC3\x28\r\n\xFF", 5));
  list_.SetNotify(host_.GetId(), kLinkMessage, kActionMessage);
  // Row 2 holds nothing but a line break, so its action has to be placed without any visible text
  // before it.
  list_.ShowItemAction(2);
  EXPECT_FALSE(Rows().isNull());
  EXPECT_TRUE(list_.DeleteAllItems());
  // With no items left, slot 0 is empty space and still takes the first pair's background.
  EXPECT_EQ(FromQColor(At(Rows(), 0)), kBack1);
}

}  // namespace
}  // namespace Zorv::Ui
