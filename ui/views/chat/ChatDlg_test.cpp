// The chat window offscreen over its model (the sessions a recording
// stand-in): Enter sends, Shift+Enter breaks the line, the input takes at
// most 512 characters, the window keeps its minimum size and follows the
// model's state; a picture of a conversation of several blocks.
#include "ui/views/chat/ChatDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTest>

#include "app/AppTestSupport.h"
#include "platform/TestSupport.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/model/ChatHistoryWriter.h"
#include "ui/views/model/ChatTestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using M = CVoipSignalingMessageV2;

TEST(ChatWindow, SendsOnEnterBreaksLinesOnShiftEnterAndShowsTheConversation) {
  UiTest::Application();
  RegisterControlPictures();
  App::Testing::CProfileScope profile;
  Platform::CTestTempFolder folder;
  Testing::CRecordedSessions sessions;
  std::tm now{};
  // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
  now.tm_year = 126;
  now.tm_mon = 11;
  now.tm_mday = 17;
  now.tm_hour = 14;
  now.tm_min = 30;
  CChatHistoryWriter history([&](const std::string&, std::string& path) {
                               path = folder.Path();
                               return true;
                             },
                             [&] { return now; });
  SChatServices services;
  services.ownUserName = [] { return std::string("anna"); };
  services.ownDisplayName = [] { return std::string("Anna Berg"); };
  // Reads now by reference, so changing tm_min further down moves the clock the chat sees.
  services.localTime = [&] { return now; };
  services.productName = "Plovik";
  // calls and closed are declared before chats because the dialogs' callbacks refer to them;
  // locals are destroyed in reverse order, so they outlast the windows.
  std::vector<std::string> calls;
  int closed = 0;
  CChatWindows chats(
      sessions, history, services,
      [&] {
        CChatDlg::SOptions options;
        options.call = [&](const std::string& user) { calls.push_back(user); };
        options.closed = [&](CChatDlg&) { ++closed; };
        return std::make_unique<CChatDlg>(options);
      },
      "Chat");
  const int handle = chats.Open("bert", false);
  ASSERT_GE(handle, 0);
  CChatModel* chat = chats.Find(handle);
  ASSERT_NE(chat, nullptr);
  sessions.Connect(10);
  // From here on the chat takes input, which the check of the field further down relies on. The 10
  // is the number that comes back in the log as "text 10".
  chat->MessageFromP2PSessionObject(4, 10, nullptr);
  UiTest::ProcessEvents();

  auto* dialog = dynamic_cast<CChatDlg*>(CWindow::FromId(IdOf(QApplication::activeWindow())));
  // The active window need not be the chat, so all top-level windows are searched as well; the
  // cast gives null for a window of another kind.
  if (dialog == nullptr) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* found = dynamic_cast<CChatDlg*>(CWindow::FromId(IdOf(top)))) dialog = found;
    }
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->TopWidget()->windowTitle().toStdString(), "Chat - bert");
  EXPECT_GE(dialog->TopWidget()->minimumWidth(), 500);
  EXPECT_GE(dialog->TopWidget()->minimumHeight(), 375);
  auto* input = qobject_cast<QPlainTextEdit*>(dialog->ItemWidget(Chat::kInput));
  auto* conversation = qobject_cast<QPlainTextEdit*>(dialog->ItemWidget(Chat::kConversation));
  auto* send = qobject_cast<QAbstractButton*>(dialog->ItemWidget(Chat::kSend));
  ASSERT_TRUE(input != nullptr && conversation != nullptr && send != nullptr);
  EXPECT_TRUE(input->isEnabled());
  // Nothing has been typed yet, so there is nothing to send.
  EXPECT_FALSE(send->isEnabled());

  // Typing: the writing notice goes out and Send turns on; Shift+Enter
  // adds a line break at the end; Enter sends.
  input->setFocus();
  QTest::keyClicks(input, "first line");
  EXPECT_TRUE(send->isEnabled());
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(input, "second line");
  QTest::keyClick(input, Qt::Key_Return);
  UiTest::ProcessEvents();
  // Sending empties the model's input, and Refresh carries that into the field.
  EXPECT_EQ(input->toPlainText().toStdString(), "");
  EXPECT_FALSE(send->isEnabled());
  // The view holds LF alone, yet the text goes out with CR LF, as FromView adds the CR. Over
  // twenty keystrokes lead to one writing notice.
  EXPECT_EQ(sessions.log, (std::vector<std::string>{"start 3 bert", "writing on", "text 10 first line\r\nsecond line"}));

  // bert answers a minute later, twice; anna again.
  now.tm_min = 31;
  // Both messages come from bert at 14:31, so they share one heading in the text expected below;
  // anna's answer in the same minute starts a block of its own.
  for (const char* text : {"hello anna, see www.plovik.example", "how are you?"}) {
    M message;
    message.m_tChatTextV1.Text = text;
    message.SetPresent(M::ieChatTextV1);
    chat->MessageFromP2PSessionObject(101, 10, &message);
  }
  QTest::keyClicks(input, "fine, thanks");
  QTest::keyClick(input, Qt::Key_Return);
  UiTest::ProcessEvents();
  EXPECT_EQ(conversation->toPlainText().toStdString(),
            "Anna Berg (14:30):\nfirst line\nsecond line\n\nDisplay bert (14:31):\nhello anna, see www.plovik.example\n"
            "how are you?\n\nAnna Berg (14:31):\nfine, thanks");

  // The input takes at most 512 characters.
  input->setPlainText(QString(600, QLatin1Char('x')));
  UiTest::ProcessEvents();
  // The 600 characters are set in one go and not typed, so the limit has to hold for text that
  // does not come from the keyboard too.
  EXPECT_LE(input->toPlainText().size(), 512);
  input->clear();
  UiTest::ProcessEvents();

  qobject_cast<QAbstractButton*>(dialog->ItemWidget(Chat::kCall))->click();
  // The chat has one peer, so one click makes one call.
  EXPECT_EQ(calls, std::vector<std::string>{"bert"});
  // Larger than the minimum of 500 x 375 both ways, so the minimum does not get in the way of this
  // size.
  dialog->TopWidget()->resize(640, 480);
  UiTest::ProcessEvents();
  UiTest::WritePng(dialog->TopWidget(), "dialog-795-chat");
  // Goes through the window's OnClose, which hides it and calls closed; the callback here only
  // counts.
  dialog->TopWidget()->close();
  UiTest::ProcessEvents();
  EXPECT_EQ(closed, 1);
}

// A peer's new picture reaches the chats with that peer only (letter case
// aside), the user's own every chat; a state other than logged on turns
// the input off, logged on turns it on again.
TEST(ChatWindow, PicturesAndConnectionStatesReachTheirChats) {
  UiTest::Application();
  RegisterControlPictures();
  App::Testing::CProfileScope profile;
  Platform::CTestTempFolder folder;
  Testing::CRecordedSessions sessions;
  CChatHistoryWriter history([&](const std::string&, std::string& path) {
                               path = folder.Path();
                               return true;
                             },
                             [] { return std::tm{}; });
  SChatServices services;
  services.ownUserName = [] { return std::string("anna"); };
  services.ownDisplayName = [] { return std::string("Anna"); };
  services.localTime = [] { return std::tm{}; };
  services.productName = "Plovik";
  std::vector<std::string> loaded;  // the pictures asked for, "" the own
  CChatWindows chats(
      sessions, history, services,
      [&] {
        CChatDlg::SOptions options;
        // Notes the name and returns no path, so the default picture is used and the test needs no
        // picture files.
        options.picturePath = [&](const std::string& user) {
          loaded.push_back(user);
          return std::string();
        };
        return std::make_unique<CChatDlg>(options);
      },
      "Chat");
  const int bert = chats.Open("bert", false);
  const int carl = chats.Open("carl", false);
  ASSERT_GE(bert, 0);
  ASSERT_GE(carl, 0);
  UiTest::ProcessEvents();
  // Showing a window already asks for pictures, so what opening the two chats recorded is dropped
  // first.
  loaded.clear();
  chats.OnPeerPictureChanged("BERT");
  // One entry means that only bert's chat asked, not carl's. The name arrives in the letter case
  // the caller used, although the chat was opened as "bert".
  EXPECT_EQ(loaded, std::vector<std::string>{"BERT"});
  loaded.clear();
  chats.OnPeerPictureChanged("dora");
  // No chat with dora is open, so no picture is asked for.
  EXPECT_TRUE(loaded.empty());
  chats.OnOwnPictureChanged();
  // One empty name for each of the two open chats.
  EXPECT_EQ(loaded, (std::vector<std::string>{"", ""}));

  chats.OnConnectionState(7);
  EXPECT_TRUE(chats.Find(bert)->State().inputEnabled);
  EXPECT_TRUE(chats.Find(carl)->State().inputEnabled);
  // Both inputs were on just before, so finding them off shows that this state made the change.
  chats.OnConnectionState(0);
  EXPECT_FALSE(chats.Find(bert)->State().inputEnabled);
  EXPECT_FALSE(chats.Find(carl)->State().inputEnabled);
}

}  // namespace
}  // namespace Zorv::Views
