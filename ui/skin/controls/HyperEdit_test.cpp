/*
 * Runs the link edit inside a real popup page and drives it with simulated mouse events on its
 * viewport. SChat builds the page, puts a read-only multi-line edit on it, subclasses it and turns
 * text positions into points to click. Results are read from GetLinks, from the edit's extra
 * selections and cursor shape, and from a recording shell that collects the opened addresses.
 */
#include "ui/skin/controls/HyperEdit.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <string>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

// Stands in as the parent and counts the change notifications that get through to it, which the
// edit should keep to itself.
class CPage final : public CWindow {
 public:
  CPage() { EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 320, 160), kPopupFrameless, kNoWindow)); }
  int changes = 0;

 protected:
  bool OnCommand(int, int code, WindowId) override {
    if (code == kNotifyEditChange) ++changes;
    return true;
  }
};

constexpr int kHistoryId = 1020;

struct SChat {
  CPage page;
  CHyperEdit edit;
  QPlainTextEdit* plain = nullptr;

  explicit SChat(const std::string& text) {
    UiTest::Application();
    // The page has to be shown before the scan, since DrawLinks does nothing for an invisible
    // edit.
    page.Show(true);
    CreateControlWindow(SControlInfo{"Edit", text, kEditMultiLine | kEditReadOnly, kHistoryId},
                        SRect::FromSize(5, 5, 310, 150), page.GetId());
    EXPECT_TRUE(edit.SubclassItem(kHistoryId, page.GetId()));
    // The multi-line style is what makes this cast succeed; Over, Find and Click use the pointer
    // unchecked.
    plain = qobject_cast<QPlainTextEdit*>(edit.Widget());
    UiTest::ProcessEvents();
    // Scans once more after the pending events, so that the links match the settled layout.
    edit.DrawLinks();
  }
  // A point over the character at `position`, in the text area.
  QPoint Over(int position) const {
    QTextCursor cursor(plain->document());
    cursor.setPosition(position);
    const QRect at = plain->cursorRect(cursor);
    // Two pixels in from the character's left edge, so that the point lies on this character and
    // not on the border with the one before.
    return QPoint(at.left() + 2, at.center().y());
  }
  // Gives -1 if the text is missing, so pass only strings that the edit contains.
  int Find(const char* text) const { return static_cast<int>(plain->toPlainText().indexOf(QString(text))); }
  void Click(QPoint point) const { QTest::mouseClick(plain->viewport(), Qt::LeftButton, {}, point); }
};

TEST(HyperEdit, WhatCountsAsALink) {
  struct SCase {
    const char* word;
    bool link;
  };
  const SCase cases[] = {
      {"http://a", true},    {"HTTP://A", true},   {"https://x.example", true},
      {"ftp://files", true}, {"callto:bob", true}, {"MailTo:a@b", true},
      {"www.abc", true},     {"WWW.abc", true},    {"www.ab", false},
      {"wwwx.abc", false},   {"", false},          {"xhttp://a", false},
      {"http:/a", false},    {"mailto", false},
  };
  // IsLink looks at the word alone, so no window is needed here.
  CHyperEdit edit;
  for (const SCase& c : cases) EXPECT_EQ(edit.IsLink(c.word), c.link) << c.word;
}

TEST(HyperEdit, FindsTheLinksOfItsVisibleTextAndOpensTheOneClicked) {
  Testing::CRecordingShell shell;
  SChat chat("Ann: see www.a.example, or mailto:h@x.example\r\nBob: HTTP://UP.example\tftp://f.example callto:+3120");
  const std::vector<CHyperEdit::SLink> expected = {{chat.Find("www."), 14},
                                                   {chat.Find("mailto:"), 18},
                                                   {chat.Find("HTTP:"), 17},
                                                   {chat.Find("ftp:"), 15},
                                                   {chat.Find("callto:"), 12}};
  EXPECT_EQ(chat.edit.GetLinks(), expected);
  // Shown underlined in the link colour, over the edit's own text.
  const QList<QTextEdit::ExtraSelection> shown = chat.plain->extraSelections();
  ASSERT_EQ(shown.size(), 5);
  EXPECT_TRUE(shown[0].format.fontUnderline());
  EXPECT_EQ(shown[0].format.foreground().color(), QColor(0, 0, 255));
  EXPECT_EQ(shown[0].cursor.selectedText(), QString("www.a.example,"));  // a comma belongs to the word

  chat.Click(chat.Over(chat.Find("a.example")));
  chat.Click(chat.Over(chat.Find("h@x")));
  chat.Click(chat.Over(chat.Find("UP.")));
  chat.Click(chat.Over(chat.Find("f.example")));  // found, but no kind of address the desktop opens
  chat.Click(chat.Over(chat.Find("+3120")));
  chat.Click(chat.Over(chat.Find("see")));  // no link
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://www.a.example,", "mailto:h@x.example", "HTTP://UP.example",
                                                    "callto:+3120"}));
  EXPECT_EQ(chat.page.changes, 0);  // the edit keeps its change notifications
  UiTest::WritePng(chat.page.Widget(), "hyper-edit");
}

TEST(HyperEdit, AClickOpensNothingAfterASelectionBelowTheTextOrFromAnotherLink) {
  Testing::CRecordingShell shell;
  SChat chat("www.first.example www.second.example");
  QWidget* area = chat.plain->viewport();
  const QPoint first = chat.Over(chat.Find("first"));
  const QPoint second = chat.Over(chat.Find("second"));

  // Pressed on one link, released on another.
  QTest::mousePress(area, Qt::LeftButton, {}, first);
  // The press stored the first link and the release finds the second, so the two texts differ and
  // nothing opens.
  QTest::mouseRelease(area, Qt::LeftButton, {}, second);
  // Released while text is selected.
  QTest::mousePress(area, Qt::LeftButton, {}, first);
  QTextCursor selection(chat.plain->document());
  selection.setPosition(0);
  selection.setPosition(3, QTextCursor::KeepAnchor);
  // Set between press and release, so that the release finds a selection although both ends of the
  // click are on the same link.
  chat.plain->setTextCursor(selection);
  QTest::mouseRelease(area, Qt::LeftButton, {}, first);
  // Drops the selection, so that the next case does not start with it.
  chat.plain->setTextCursor(QTextCursor(chat.plain->document()));
  // Below the last line, where the nearest character belongs to a link.
  chat.Click(QPoint(second.x(), area->height() - 4));
  EXPECT_TRUE(shell.opened.empty());

  // A plain click on the same link does open it, which shows that the silence above came from the
  // rules and not from the setup.
  chat.Click(second);
  EXPECT_EQ(shell.opened, std::vector<std::string>{"http://www.second.example"});
}

TEST(HyperEdit, TheLinkUnderTheMouseTakesTheHoverColourAndTheHand) {
  SChat chat("plain text www.hover.example");
  // Link and hover colour are both blue by default, so the test needs another one to tell them
  // apart.
  chat.edit.SetHoverLinkColor(Rgb(255, 0, 0));
  QWidget* area = chat.plain->viewport();
  QTest::mouseMove(area, chat.Over(chat.Find("hover")));
  EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
  ASSERT_EQ(chat.plain->extraSelections().size(), 1);
  EXPECT_EQ(chat.plain->extraSelections()[0].format.foreground().color(), QColor(255, 0, 0));
  // Leaving the link changes the text found under the mouse from the address to empty, which
  // triggers the redraw in the link colour.
  QTest::mouseMove(area, chat.Over(chat.Find("plain")));
  EXPECT_NE(area->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(chat.plain->extraSelections()[0].format.foreground().color(), QColor(0, 0, 255));
}

TEST(HyperEdit, OnlyTheVisibleTextIsScannedAndAScrollScansAgain) {
  std::string text;
  // Forty lines do not fit into an edit 150 pixels high, so the link on the line after them starts
  // out of sight and the first scan finds nothing.
  for (int line = 0; line < 40; ++line) text += "line " + std::to_string(line) + "\r\n";
  text += "last www.bottom.example";
  SChat chat(text);
  EXPECT_TRUE(chat.edit.GetLinks().empty());
  QScrollBar* bar = chat.plain->verticalScrollBar();
  // Moving the bar is enough: its valueChanged signal leads to DrawLinks, and the test makes no
  // scan of its own.
  bar->setValue(bar->maximum());
  UiTest::ProcessEvents();
  ASSERT_EQ(chat.edit.GetLinks().size(), 1u);
  EXPECT_EQ(chat.edit.GetLinks()[0].start, chat.Find("www.bottom"));
}

}  // namespace
}  // namespace Zorv::Ui
