// The chat window's rules without a network (the runs between two clients
// over the service are tools/testclient/TestClientChat_test.cpp): blocks by
// sender and minute, the writing notice and its timer, Shift+Enter, texts
// that wait for their session and stay until they went out, the support
// chat's names, and the sessions a disabled chat ends.
#include "ui/views/model/ChatModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/ChatHistoryWriter.h"
#include "ui/views/model/ChatTestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
using Testing::CRecordedSessions;

// Holds what the model last asked of its window. timer is the running interval in milliseconds and
// 0 once stopped, so one number shows both whether the timer runs and for how long; foreground is
// set by the test.
class CRecordedWindow final : public IChatWindow {
 public:
  void Refresh() override {}
  void StartWritingTimer(uint32_t ms) override { timer = static_cast<int>(ms); }
  void StopWritingTimer() override { timer = 0; }
  bool IsForeground() override { return foreground; }
  void Alert() override { ++alerts; }
  void Show() override {}
  int timer = 0;
  bool foreground = true;
  int alerts = 0;
};

class ChatModelTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture and read now_ when they are called, not when they are made,
  // so a test moves the clock for the model and the history at once by changing now_. The history
  // gets the same temporary folder whatever name it asks for.
  ChatModelTest()
      : history_([this](const std::string&, std::string& path) {
                   path = folder_.Path();
                   return true;
                 },
                 [this] { return now_; }) {
    // tm_year counts from 1900, and tm_mon keeps the 0 of now_{}, which is January: 126, 0 and 17
    // are the 17-01-2026 that the status line is checked against.
    now_.tm_year = 126;
    now_.tm_mday = 17;
    now_.tm_hour = 10;
    now_.tm_min = 4;
    services_.ownUserName = [] { return std::string("anna"); };
    services_.ownDisplayName = [] { return std::string("Anna Berg"); };
    services_.localTime = [this] { return now_; };
    services_.productName = "Plovik";
    history_.SetEnabled(true);
  }
  // The field alone is not enough: an element counts only once it is marked present, as
  // CRecordedSessions::Send shows, which tests IsPresent before it reads the text.
  M Text(const std::string& text) {
    M message;
    message.m_tChatTextV1.Text = text;
    message.SetPresent(M::ieChatTextV1);
    return message;
  }

  // Declared before history_, so the folder is destroyed after the writer that works in it.
  Platform::CTestTempFolder folder_;
  std::tm now_{};
  CRecordedSessions sessions_;
  CRecordedWindow window_;
  CChatHistoryWriter history_;
  SChatServices services_;
};

TEST_F(ChatModelTest, TextsFormBlocksBySenderAndMinute) {
  CChatModel chat(window_, sessions_, history_, services_, "bert", false);
  chat.Init("Chat");
  EXPECT_EQ(chat.State().title, "Chat - bert");
  // 10 is the first slot CRecordedSessions hands out. Until it is connected, Send returns false
  // and the user's own texts would not go out.
  sessions_.Connect(10);
  const struct {
    const char* name;
    int minute;
    bool own;  // else bert's
    const char* text;
    const char* added;  // to the conversation
  } cases[] = {
      {"the first text: heading, no empty line", 4, true, "one", "Anna Berg (10:04):\r\none"},
      {"the same sender within the minute continues", 4, true, "two", "\r\ntwo"},
      {"the other party starts a block", 4, false, "three", "\r\n\r\nDisplay bert (10:04):\r\nthree"},
      {"a minute later starts a block", 5, false, "four", "\r\n\r\nDisplay bert (10:05):\r\nfour"},
      {"within that minute again continues", 5, false, "five", "\r\nfive"},
  };
  // The cases build on each other: each one continues the conversation the case before it left, so
  // their order is part of the test. "three" starts a block because "two" was the user's own, and
  // "four" only because the minute went from 4 to 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now_.tm_min = c.minute;
    const std::string before = chat.State().conversation;
    if (c.own) {
      chat.OnInputChanged(c.text);
      chat.OnSend();
      EXPECT_EQ(chat.State().input, "");
      EXPECT_FALSE(chat.State().sendEnabled);
    } else {
      M message = Text(c.text);
      // The heading's name comes from the session: DisplayName of slot 10 gives "Display " and the
      // peer's name, hence "Display bert".
      EXPECT_TRUE(chat.MessageFromP2PSessionObject(101, 10, &message));
    }
    EXPECT_EQ(chat.State().conversation, before + c.added);
  }
  // The time is that of the last arrival, "five", at minute 5; the texts the user sent at minute 4
  // leave no mark here.
  EXPECT_EQ(chat.State().status, "Last message received at 10:05 on 17-01-2026");
  // Arrivals alert only while another window is in front.
  EXPECT_EQ(window_.alerts, 0);
  // Three texts have arrived by now with the window in front and none alerted, so the count of 1
  // below belongs to "six" alone.
  window_.foreground = false;
  M message = Text("six");
  chat.MessageFromP2PSessionObject(101, 10, &message);
  EXPECT_EQ(window_.alerts, 1);
}

TEST_F(ChatModelTest, TheWritingNoticeFollowsTheFieldAndItsTimer) {
  CChatModel chat(window_, sessions_, history_, services_, "bert", false);
  chat.Init("Chat");
  sessions_.Connect(10);
  sessions_.log.clear();
  const struct {
    const char* step;
    std::vector<std::string> sent;
    int timer;
  } cases[] = {
      {"h", {"writing on"}, 5000},
      {"he", {}, 5000},
      {"", {"writing off"}, 0},
      {"x", {"writing on"}, 5000},
      {"timer", {"writing off"}, 0},
      {"xy", {"writing on"}, 5000},
      {"shift+enter", {}, 5000},
  };
  // Each step starts from the field and timer the step before it left. After "timer" the notice is
  // off although "x" is still in the field, so the change to "xy" has to send a new one, while
  // "he" follows a notice that is still on and sends nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    sessions_.log.clear();
    const std::string step = c.step;
    if (step == "timer") {
      chat.OnWritingTimer();
    } else if (step == "shift+enter") {
      chat.OnShiftEnter();
    } else {
      chat.OnInputChanged(step);
    }
    // The log is emptied before each step, so it holds this step's notices only. The timer value
    // is not reset: 5000 after "he" shows that the timer was not stopped, not that it was started
    // again.
    EXPECT_EQ(sessions_.log, c.sent);
    EXPECT_EQ(window_.timer, c.timer);
  }
  EXPECT_EQ(chat.State().input, "xy\r\n");
  // Sending ends the notice without a notice of its own.
  sessions_.log.clear();
  chat.OnSend();
  // The line break from Shift+Enter goes out with the text. Comparing the whole log also proves
  // that no "writing off" came along.
  EXPECT_EQ(sessions_.log, std::vector<std::string>{"text 10 xy\r\n"});
  EXPECT_EQ(window_.timer, 0);
}

TEST_F(ChatModelTest, TextsWaitForTheirSessionAndStayUntilTheyWentOut) {
  CChatModel chat(window_, sessions_, history_, services_, "bert", false);
  chat.Init("Chat");
  // The session is asked for by Init, before there is any text. Type 3 goes with a chat that is
  // not for support; the support test expects 7.
  EXPECT_EQ(sessions_.log, std::vector<std::string>{"start 3 bert"});
  // Two texts while the session is being set up: no second session.
  chat.OnInputChanged("one");
  // From Start until Connect the recorder reports slot 10 as starting, which is how the model can
  // tell that a session is already on its way.
  chat.OnSend();
  chat.OnInputChanged("two");
  chat.OnSend();
  EXPECT_EQ(sessions_.log, std::vector<std::string>{"start 3 bert"});
  EXPECT_EQ(chat.Peers()[0].pending, (std::vector<std::string>{"one", "two"}));
  // Sending fails: both stay.
  chat.SendPendingMessages(10);
  // Slot 10 is not connected yet, so Send returns false; a text may leave the pending list only
  // after Send has accepted it.
  EXPECT_EQ(chat.Peers()[0].pending.size(), 2u);
  // Connected: they go once, in order, and into the history.
  sessions_.Connect(10);
  sessions_.log.clear();
  // Both this event and the direct call after it may send what waits. The log must still hold each
  // text once, so a text has to leave the list as soon as it is sent.
  chat.MessageFromP2PSessionObject(4, 10, nullptr);
  chat.SendPendingMessages(10);
  EXPECT_EQ(sessions_.log, (std::vector<std::string>{"text 10 one", "text 10 two"}));
  EXPECT_TRUE(chat.Peers()[0].pending.empty());
  SChatHistoryFile file;
  std::string path;
  // The file is found by the two user names, while the entries in it carry display names.
  ASSERT_TRUE(history_.GetHistoryPath("anna", "bert", path));
  ASSERT_TRUE(CChatHistoryWriter::Read(path, file));
  ASSERT_EQ(file.messages.size(), 2u);
  EXPECT_EQ(file.messages[0].from, "Anna Berg");
  EXPECT_EQ(file.messages[0].to, "Display bert");

  // The session ends with a text still waiting: shown as not delivered,
  // and the next text starts a new session.
  sessions_.connected[10] = false;
  sessions_.starting[10] = false;
  chat.OnInputChanged("three");
  chat.OnSend();
  EXPECT_EQ(chat.Peers()[0].sessionId, 11);
  // Event 2 ends slot 11 before it was ever connected. The peer goes back to -1, no session, and
  // the waiting text moves into the conversation.
  chat.MessageFromP2PSessionObject(2, 11, nullptr);
  EXPECT_EQ(chat.Peers()[0].sessionId, -1);
  EXPECT_NE(chat.State().conversation.find("\r\n\r\nNot delivered to bert:\r\nthree"), std::string::npos);
  // A session that cannot even start: not delivered at once.
  sessions_.startWorks = false;
  chat.OnInputChanged("four");
  chat.OnSend();
  EXPECT_NE(chat.State().conversation.find("Not delivered to bert:\r\nfour"), std::string::npos);
  // Still the two texts that were sent: "three" and "four" were shown as not delivered and must
  // not reach the history.
  ASSERT_TRUE(CChatHistoryWriter::Read(path, file));
  EXPECT_EQ(file.messages.size(), 2u);
}

TEST_F(ChatModelTest, TheInputFollowsSessionsAndStateAndADisabledChatEndsItsSessions) {
  CChatModel chat(window_, sessions_, history_, services_, "bert", false);
  chat.Init("Chat");
  // After Init the session is only starting, so the field stays closed until an event opens it.
  EXPECT_FALSE(chat.State().inputEnabled);
  const struct {
    const char* name;
    std::function<void()> event;
    bool enabled;
  } cases[] = {
      {"connected", [&] { chat.MessageFromP2PSessionObject(3, 10, nullptr); }, true},
      {"failed", [&] { chat.MessageFromP2PSessionObject(6, 10, nullptr); }, false},
      {"logged on", [&] { chat.OnConnectionState(7); }, true},
      {"bert cannot chat", [&] { chat.OnContactStatus("BERT", false); }, false},
      {"erik's status is not this chat's", [&] { chat.OnContactStatus("erik", true); }, false},
      {"bert can chat", [&] { chat.OnContactStatus("bert", true); }, true},
      {"logging off", [&] { chat.OnConnectionState(8); }, false},
  };
  // The order matters. erik's status says he can chat and comes while the input is disabled, so a
  // model that took it for bert's would enable the input and fail. "BERT" shows that letter case
  // does not matter in a peer's name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.event();
    EXPECT_EQ(chat.State().inputEnabled, c.enabled);
    EXPECT_EQ(chat.State().conversationEnabled, c.enabled);
  }
  // The log is not emptied between the steps, so this counts the ends over the whole table; an
  // exact 2 catches a missing end as well as a repeated one.
  EXPECT_EQ(std::count(sessions_.log.begin(), sessions_.log.end(), "end 10"), 2);
}

TEST_F(ChatModelTest, ASupportChatNamesEveryoneTheSupportStaff) {
  CChatModel chat(window_, sessions_, history_, services_, "helpdesk", true);
  chat.Init("Chat");
  EXPECT_EQ(sessions_.log, std::vector<std::string>{"start 7 helpdesk"});
  // The name is made from services_.productName; the user name "helpdesk" is used to start the
  // session but is not shown.
  EXPECT_EQ(chat.State().title, "Chat - Plovik Support staff");
  EXPECT_FALSE(chat.State().callVisible);
  sessions_.Connect(10);
  chat.OnInputChanged("help");
  chat.OnSend();
  M message = Text("hello");
  chat.MessageFromP2PSessionObject(101, 10, &message);
  // Both blocks have the same name and minute, yet the second text gets its own heading: a block
  // depends on who sent the text, not on the name shown.
  EXPECT_EQ(chat.State().conversation,
            "Plovik Support staff (10:04):\r\nhelp\r\n\r\nPlovik Support staff (10:04):\r\nhello");
  std::string path;
  // A support chat's history is filed under the shown name as well, not under "helpdesk".
  ASSERT_TRUE(history_.GetHistoryPath("anna", "Plovik Support staff", path));
  SChatHistoryFile file;
  ASSERT_TRUE(CChatHistoryWriter::Read(path, file));
  ASSERT_EQ(file.messages.size(), 2u);
  EXPECT_EQ(file.messages[1].from, "Plovik Support staff");
}

}  // namespace
}  // namespace Zorv::Views
