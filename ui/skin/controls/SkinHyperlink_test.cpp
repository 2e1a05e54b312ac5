/*
 * Drives links on a test page with simulated mouse moves and clicks, and checks their colour,
 * capture and what each click leads to. The recording shell lists the addresses that would have
 * been opened, and the page records the messages and commands its children send it. Each static
 * has to exist on the page before SubclassItem can find it by its id.
 */
#include "ui/skin/controls/SkinHyperlink.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

// Reads the palette role that ApplyColor writes, so no pixels have to be compared.
QColor TextColour(const CSkinHyperlink& link) { return link.Widget()->palette().color(QPalette::WindowText); }

TEST(SkinHyperlink, BlueRedWhileHoveredDarkBlueOnceClicked) {
  UiTest::Application();
  Testing::CRecordingShell shell;
  Testing::CMessagePage page(SSize{200, 70});
  CreateControlWindow(SControlInfo{"Static", "", 0, 1630}, SRect::FromSize(10, 10, 120, 18), page.GetId());
  CSkinHyperlink link;
  ASSERT_TRUE(link.SubclassItem(1630, page.GetId()));
  link.SetText("Buy credits");
  link.SetURL("https://www.plovik.example/buy");
  // Has to come before SetTooltipText, which ignores its text while the tip is disabled.
  link.EnableTooltip(true);
  link.SetTooltipText("Add credits to your account");
  link.SetTooltipTextColor(Rgb(0, 0, 0));
  link.SetTooltipBkColor(Rgb(255, 255, 225));
  EXPECT_EQ(link.GetText(), "Buy credits");
  EXPECT_EQ(link.Widget()->toolTip().toStdString(), "Add credits to your account");
  EXPECT_TRUE(link.GetFont().underline());
  EXPECT_EQ(link.Widget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(TextColour(link), QColor(0, 0, 255));
  UiTest::WritePng(page.Widget(), "skin-hyperlink");

  QWidget* widget = link.Widget();
  // The first move over the link sets hover and takes the capture in the same call.
  QTest::mouseMove(widget, QPoint(5, 5));
  EXPECT_TRUE(link.IsHovered());
  EXPECT_TRUE(link.HasCapture());
  EXPECT_EQ(TextColour(link), QColor(255, 0, 0));
  QTest::mouseMove(widget, QPoint(150, 5));  // outside: the captured mouse still reports it
  EXPECT_FALSE(link.IsHovered());
  EXPECT_FALSE(link.HasCapture());
  EXPECT_EQ(TextColour(link), QColor(0, 0, 255));

  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://www.plovik.example/buy"});
  // OnReflectedCommand returned true, so the page does not count the click as a command of its
  // own.
  EXPECT_EQ(page.commands, 0);
  EXPECT_TRUE(link.IsVisited());
  EXPECT_EQ(TextColour(link), QColor(5, 34, 143));
  // This move sets hover again, yet GetShownColor looks at the visited flag first.
  QTest::mouseMove(widget, QPoint(6, 5));
  EXPECT_EQ(TextColour(link), QColor(5, 34, 143));  // hovered or not
}

TEST(SkinHyperlink, NotifiesTheParentInsteadOrOpensOnlyAddresses) {
  UiTest::Application();
  Testing::CRecordingShell shell;
  Testing::CMessagePage page(SSize{200, 70});
  CreateControlWindow(SControlInfo{"Static", "To do", 0, 1631}, SRect::FromSize(10, 10, 120, 18), page.GetId());
  CreateControlWindow(SControlInfo{"Static", "Changes", 0, 1632}, SRect::FromSize(10, 40, 120, 18), page.GetId());
  CSkinHyperlink todo;
  CSkinHyperlink changes;
  ASSERT_TRUE(todo.SubclassItem(1631, page.GetId()));
  ASSERT_TRUE(changes.SubclassItem(1632, page.GetId()));
  todo.SetNotifyParent(true);
  // A target is set on purpose: with SetNotifyParent it must not be opened, which the empty list
  // at the end of the test confirms.
  todo.SetURL("https://elsewhere.example/");
  QTest::mouseClick(todo.Widget(), Qt::LeftButton, {}, QPoint(3, 3));
  // Exactly one message, carrying the control id 1631 as its first parameter.
  EXPECT_EQ(page.messages, (std::vector<std::pair<uint32_t, uintptr_t>>{{kLinkClickedMessage, 1631}}));
  EXPECT_TRUE(todo.IsVisited());

  // An empty target, or one that is a file, opens nothing but still counts.
  QTest::mouseClick(changes.Widget(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(changes.IsVisited());
  changes.SetURL("/usr/bin/xterm");
  QTest::mouseClick(changes.Widget(), Qt::LeftButton, {}, QPoint(3, 3));
  // Covers all three clicks: the one sent to the parent, the empty target and the file path.
  EXPECT_TRUE(shell.opened.empty());
}

}  // namespace
}  // namespace Zorv::Ui
