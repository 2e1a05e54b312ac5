// The chat history viewer's window offscreen: it shows a peer's history
// (title, the page in the view, no context menu), Refresh picks up new
// texts, Delete History asks (No keeps the file, Yes deletes it and hides
// the window), closing only hides it and the place and size come back at
// the next showing; a picture of a history.
#include "ui/views/chat/ChatHistoryFrame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTextBrowser>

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
