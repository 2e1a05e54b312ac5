// The chat history viewer's window offscreen: it shows a peer's history
// (title, the page in the view, no context menu), Refresh picks up new
// texts, Delete History asks (No keeps the file, Yes deletes it and hides
// the window), closing only hides it and the place and size come back at
// the next showing; the page keeps the style sheet's column widths,
// left-standing headings and the line under them; a picture of a history.
#include "ui/views/chat/ChatHistoryFrame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include "app/AppTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/TestSupport.h"
#include "ui/views/model/ChatHistoryWriter.h"

namespace Zorv::Views {
namespace {

using namespace Ui;

QTextTable* PageTable(QTextDocument& document) {
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(frame)) return table;
  }
  return nullptr;
}

// The table of a shown history as the style sheet lays it out: text of
// two thirds of a browser's 12 points; columns of 16, 2, 16, 2, 30, 2, 30,
// 2 and 100 ex (Date, gutter, Time, ..., Message); the headings standing
// left; a black line under each heading and none under the gutters.
void ExpectStyleSheetLayout(QTextBrowser& view) {
  QTextTable* table = PageTable(*view.document());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columns(), 9);
  ASSERT_GE(table->rows(), 2);
  const QFont font = table->cellAt(0, 0).firstCursorPosition().charFormat().font();
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.04);
  const qreal ex = QFontMetricsF(font).xHeight();
  QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
  const auto cellBlock = [&](int row, int column) { return table->cellAt(row, column).firstCursorPosition().block(); };
  const auto cellLeft = [&](int row, int column) { return layout->blockBoundingRect(cellBlock(row, column)).left(); };
  constexpr int kWidthsInEx[] = {16, 2, 16, 2, 30, 2, 30, 2, 100};
  int ex0 = 0;
  for (int column = 0; column < 9; ++column) {
    SCOPED_TRACE(column);
    EXPECT_NEAR(cellLeft(1, column) - cellLeft(1, 0), ex0 * ex, 1.5);
    EXPECT_NEAR(cellLeft(0, column), cellLeft(1, column), 0.5);
    ex0 += kWidthsInEx[column];
    if (column % 2 == 0) {
      const QTextLayout* heading = cellBlock(0, column).layout();
      ASSERT_GT(heading->lineCount(), 0);
      EXPECT_LT(heading->lineAt(0).naturalTextRect().left(), 1.0);
    }
  }

  // The line: a row of pixels between the headings and the first message
  // that is dark across every heading's column and light in the gutters.
  const QImage page = view.viewport()->grab().toImage();
  const auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 96; };
  // Every pixel of a column's width on a row, inside its edges, as far as
  // the window shows it.
  const auto all = [&](int column, int y, bool wantDark) {
    const int from = static_cast<int>(cellLeft(0, column)) + 2;
    const int to = column + 1 < 9 ? static_cast<int>(cellLeft(0, column + 1)) - 3 : page.width() - 2;
    for (int x = from; x <= to; ++x) {
      if (dark(x, y) != wantDark) return false;
    }
    return from < to;
  };
  const int top = static_cast<int>(layout->blockBoundingRect(cellBlock(0, 0)).bottom()) - 1;
  const int bottom = static_cast<int>(layout->blockBoundingRect(cellBlock(1, 0)).top()) + 1;
  int line = -1;
  for (int y = top; y <= bottom && line < 0; ++y) {
    if (all(0, y, true)) line = y;
  }
  ASSERT_GE(line, 0) << "no line under the headings";
  for (int column = 0; column < 9; ++column) {
    EXPECT_TRUE(all(column, line, column % 2 == 0)) << "column " << column;
  }
}

TEST(ChatHistoryWindow, ShowsRefreshesDeletesAndKeepsItsPlace) {
  UiTest::Application();
  App::Testing::CProfileScope profile;
  Platform::CTestTempFolder folder;
  const auto userFolder = [&](const std::string&, std::string& path) {
    path = folder.Path();
    return true;
  };
  int32_t revision = 1;
  SChatHistoryServices services;
  services.ownUserName = [] { return std::string("anna"); };
  services.userFolder = userFolder;
  services.styleSheetRevision = [&] { return revision; };
  services.setStyleSheetRevision = [&](int32_t value) { revision = value; };
  services.translatedString = [](uint32_t id) { return LoadTranslatedString(id); };
  std::tm now{};
  now.tm_year = 126;
  now.tm_mon = 11;
  now.tm_mday = 17;
  now.tm_hour = 14;
  now.tm_min = 30;
  CChatHistoryWriter writer(userFolder, [&] { return now; });
  writer.SetEnabled(true);
  int32_t first = -1, second = -1;
  ASSERT_TRUE(writer.Write(first, "anna", "bert", "Anna Berg", "Bert Olsen", "Are we still on for tonight?"));
  now.tm_min = 31;
  ASSERT_TRUE(writer.Write(first, "anna", "bert", "Bert Olsen", "Anna Berg", "Yes, at <8> & not later"));
  now.tm_mday = 18;
  ASSERT_TRUE(writer.Write(second, "anna", "bert", "Anna Berg", "Bert Olsen", "Thanks for the evening!"));

  CChatHistoryFrame frame(services, kNoWindow);
  ASSERT_TRUE(frame.Create());
  EXPECT_FALSE(frame.IsVisible());
  frame.ShowHistory("bert");
  UiTest::ProcessEvents();
  ASSERT_TRUE(frame.IsVisible());
  EXPECT_TRUE(frame.Page().shown) << frame.Page().reason;
  EXPECT_EQ(frame.TopWidget()->windowTitle().toStdString(), "Message history for bert");
  auto* view = qobject_cast<QTextBrowser*>(frame.ItemWidget(ChatHistory::kView));
  ASSERT_NE(view, nullptr);
  const std::string shown = view->toPlainText().toStdString();
  EXPECT_NE(shown.find("Yes, at <8> & not later"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Bert Olsen"), std::string::npos);
  EXPECT_NE(shown.find("Message"), std::string::npos);
  EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
  auto* refresh = qobject_cast<QAbstractButton*>(frame.ItemWidget(ChatHistory::kRefresh));
  auto* remove = qobject_cast<QAbstractButton*>(frame.ItemWidget(ChatHistory::kDeleteHistory));
  ASSERT_TRUE(refresh != nullptr && remove != nullptr);
  EXPECT_EQ(refresh->text().toStdString(), "Refresh");
  EXPECT_EQ(remove->text().toStdString(), "Delete History");
  frame.TopWidget()->resize(750, 420);
  UiTest::ProcessEvents();
  ExpectStyleSheetLayout(*view);
  UiTest::WritePng(frame.TopWidget(), "dialog-850-chat-history");

  // Refresh shows a text written since.
  ASSERT_TRUE(writer.Write(second, "anna", "bert", "Bert Olsen", "Anna Berg", "Any time"));
  QTest::mouseClick(refresh, Qt::LeftButton);
  EXPECT_NE(view->toPlainText().toStdString().find("Any time"), std::string::npos);

  // Closing hides; the size comes back with the next showing.
  frame.TopWidget()->resize(700, 450);
  UiTest::ProcessEvents();
  frame.TopWidget()->close();
  UiTest::ProcessEvents();
  EXPECT_FALSE(frame.IsVisible());
  frame.TopWidget()->resize(600, 400);
  frame.ShowHistory("bert");
  UiTest::ProcessEvents();
  EXPECT_TRUE(frame.IsVisible());
  EXPECT_EQ(frame.TopWidget()->width(), 700);
  EXPECT_EQ(frame.TopWidget()->height(), 450);

  // Delete History: No keeps, Yes deletes and hides.
  std::string history;
  ASSERT_TRUE(writer.GetHistoryPath("anna", "bert", history));
  std::vector<std::string> asked;
  int answer = kIdNo;
  SetMessageBoxHandler([&](const SMessageBoxRequest& request) {
    asked.push_back(request.text);
    EXPECT_NE(request.type & kMbDefaultButton2, 0u);
    return answer;
  });
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_TRUE(Platform::FileExists(history));
  EXPECT_TRUE(frame.IsVisible());
  answer = kIdYes;
  QTest::mouseClick(remove, Qt::LeftButton);
  UiTest::ProcessEvents();
  SetMessageBoxHandler(nullptr);
  EXPECT_FALSE(Platform::FileExists(history));
  EXPECT_FALSE(frame.IsVisible());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Are you sure you want to delete the message history for bert ?");
  frame.ShowHistory("bert");
  EXPECT_FALSE(frame.Page().shown);
  EXPECT_EQ(view->toPlainText().toStdString().find("Any time"), std::string::npos);
}

}  // namespace
}  // namespace Zorv::Views
