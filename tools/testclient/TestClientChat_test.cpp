// Chats between users end to end: two headless clients (two processes)
// log on to the connection-server stand-in and chat both ways over a chat
// session. A text typed before the session exists arrives once, after the
// session connected; the "writing" notice turns on while the other party
// types and off when the field is emptied or after its 5 s; a text to a
// user who is not there is shown as not delivered; each client's history
// file holds the conversation.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/TestSupport.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/testclient/PeerServiceTestSupport.h"
#include "ui/views/model/ChatHistoryWriter.h"

namespace Zorv::Tools {
namespace {

using Test::CClientProcess;
using Test::LogOn;
using Test::SPeerService;

// Waits for a line after `from` that starts with `prefix`; the line.
std::string Await(CClientProcess& client, const std::string& prefix, size_t from) {
  const int index = client.WaitFor(prefix, from);
  EXPECT_GE(index, 0) << "no \"" << prefix << "\" in\n" << client.Transcript();
  return index >= 0 ? client.Line(index) : std::string();
}

// Waits for a line after `from` that starts with `prefix` and holds `part`.
bool AwaitWith(CClientProcess& client, const std::string& prefix, const std::string& part, size_t from) {
  return Platform::Eventually(
      [&] {
        for (size_t i = from; i < client.Count(); ++i) {
          const std::string line = client.Line(static_cast<int>(i));
          if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) return true;
        }
        return false;
      },
      std::chrono::seconds(60));
}

int CountLinesWith(CClientProcess& client, const std::string& prefix, const std::string& part) {
  int count = 0;
  for (size_t i = 0; i < client.Count(); ++i) {
    const std::string line = client.Line(static_cast<int>(i));
    if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) ++count;
  }
  return count;
}

// The client's history file with `peer`, read back.
Views::SChatHistoryFile History(CClientProcess& client, const std::string& peer) {
  const size_t from = client.Count();
  client.Send("chathistory " + peer);
  const std::string line = Await(client, "chat history ", from);
  Views::SChatHistoryFile file;
  std::string error;
  EXPECT_TRUE(Views::CChatHistoryWriter::Read(line.substr(13), file, &error)) << error;
  return file;
}

TEST(TestClientChat, TwoClientsChatBothWaysWithTheWritingNoticeAndKeepTheirHistories) {
  SPeerService service(ENatKind::Open);
  ASSERT_TRUE(service.started);
  CClientProcess anna, bert;
  ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
  ASSERT_NO_FATAL_FAILURE(LogOn(service, bert, "bert"));

  // Typed before any session: it waits for the session and arrives once.
  size_t annaFrom = anna.Count(), bertFrom = bert.Count();
  anna.Send("chat bert hello bert");
  ASSERT_TRUE(anna.Reply("chat", annaFrom)) << anna.Transcript();
  EXPECT_NE(Await(anna, "chat view bert anna (", annaFrom).find("):|hello bert"), std::string::npos);
  ASSERT_TRUE(AwaitWith(bert, "chat view anna anna (", "):|hello bert", bertFrom))
      << bert.Transcript() << "\n---- anna:\n" << anna.Transcript();
  EXPECT_NE(Await(bert, "chat status anna Last message received at ", bertFrom), "");

  // bert writes: the notice on, off when he empties the field, on again,
  // off after its 5 s.
  const struct {
    const char* command;
    const char* status;  // anna's status bar for bert's chat after it
  } writing[] = {{"type anna r", "chat status bert bert is writing a message."},
                 {"type anna", "chat status bert "},
                 {"type anna re", "chat status bert bert is writing a message."},
                 {"pause anna", "chat status bert "}};
  for (const auto& step : writing) {
    SCOPED_TRACE(step.command);
    annaFrom = anna.Count(), bertFrom = bert.Count();
    bert.Send(step.command);
    const std::string command = step.command;
    ASSERT_TRUE(bert.Reply(command.substr(0, command.find(' ')), bertFrom)) << bert.Transcript();
    const std::string line = Await(anna, "chat status bert", annaFrom);
    EXPECT_EQ(line, step.status);
  }

  // And answers: the text starts a block of his; anna's status tells when.
  annaFrom = anna.Count(), bertFrom = bert.Count();
  bert.Send("chat anna hi anna");
  ASSERT_TRUE(bert.Reply("chat", bertFrom)) << bert.Transcript();
  EXPECT_NE(Await(anna, "chat view bert ||bert (", annaFrom).find("):|hi anna"), std::string::npos);
  EXPECT_NE(Await(anna, "chat status bert Last message received at ", annaFrom), "");
  // A second text of anna's within the minute continues her block on her side.
  annaFrom = anna.Count(), bertFrom = bert.Count();
  anna.Send("chat bert second");
  EXPECT_TRUE(AwaitWith(bert, "chat view anna ", "second", bertFrom)) << bert.Transcript();

  EXPECT_EQ(CountLinesWith(bert, "chat view anna ", "hello bert"), 1) << bert.Transcript();

  // Each history holds the conversation, the sender under From.
  const struct {
    CClientProcess* client;
    const char* peer;
  } histories[] = {{&anna, "bert"}, {&bert, "anna"}};
  for (const auto& h : histories) {
    SCOPED_TRACE(h.peer);
    const Views::SChatHistoryFile file = History(*h.client, h.peer);
    EXPECT_EQ(file.userName, h.peer);
    ASSERT_EQ(file.messages.size(), 3u);
    EXPECT_EQ(file.messages[0].from, "anna");
    EXPECT_EQ(file.messages[0].to, "bert");
    EXPECT_EQ(file.messages[0].text, "hello bert");
    EXPECT_EQ(file.messages[1].from, "bert");
    EXPECT_EQ(file.messages[1].text, "hi anna");
    EXPECT_EQ(file.messages[2].text, "second");
    EXPECT_EQ(file.messages[0].historyId, 1);
  }

  // To a user who is not logged on: not delivered, and no history.
  annaFrom = anna.Count();
  anna.Send("chat carl are you there?");
  EXPECT_NE(Await(anna, "chat view carl ", annaFrom), "");
  EXPECT_NE(Await(anna, "chat view carl ||Not delivered to carl:|are you there?", annaFrom), "");

  EXPECT_EQ(anna.Quit(), 0) << anna.Transcript();
  EXPECT_EQ(bert.Quit(), 0) << bert.Transcript();
}

}  // namespace
}  // namespace Zorv::Tools
