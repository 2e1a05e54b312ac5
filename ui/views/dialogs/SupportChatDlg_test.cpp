// The support-chat look-up: what the status line shows for each kind of
// reply as a table, only the last request's reply counting, several texts
// between two ticks leaving the newest; its window offscreen with the
// replies on a notification bus as the engine posts them; its picture.
#include "ui/views/dialogs/SupportChatDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;

class CRecordingEngine final : public ISupportChatEngine {
 public:
  std::string SendGetUserInfo(const std::string& userName) override {
    asked.push_back(userName);
    return "query-" + std::to_string(asked.size());
  }
  std::vector<std::string> asked;
};

// A profile reply as the engine hands it over: the query id in its window
// element, a result when given, the user's record.
M Reply(const std::string& queryId, std::optional<uint16_t> result, int status = 0) {
  M reply;
  reply.m_tHeader.messagetype = M::mtUserProfileRequest;
  reply.SetPresent(M::ieWindowMsgV1);
  reply.m_tWindowMsgV1.Guid = queryId;
  if (result) {
    reply.SetPresent(M::ieResultV1);
    reply.m_tResultV1.result = *result;
  }
  IEUserInfoV2 user;
  user.username = "anna";
  user.status = static_cast<LegacyEnums::EUserStatus>(status);
  reply.SetPresent(M::ieUserInfoV2);
  reply.m_tUserInfoV2 = user;
  return reply;
}

TEST(SupportChatModel, TheStatusLineTellsWhatTheLastRequestFound) {
  struct Case {
    const char* name;
    std::optional<uint16_t> result;
    int status;
    const char* shown;
  };
  const Case cases[] = {
      {"an online user", 1, 3, "Online"},
      {"an away user", 1, 4, "Away"},
      {"an offline user", 1, 2, "Offline"},
      {"a status outside the known ones", 1, 55, "Unknown"},
      {"no such user", 3, 0, "User not found"},
      {"another result", 7, 0, "Unknown result"},
      {"no result at all", std::nullopt, 0, "No result"},
  };
  for (const Case& c : cases) {
    CRecordingEngine engine;
    CSupportChatModel model(engine);
    model.OnUserNameChange("anna");
    EXPECT_EQ(model.TakeStatus(), "Searching...") << c.name;
    model.OnReply(model.QueryId(), Reply(model.QueryId(), c.result, c.status));
    EXPECT_EQ(model.TakeStatus(), c.shown) << c.name;
    EXPECT_EQ(model.TakeStatus(), std::nullopt) << c.name << ": nothing new";
  }
}

TEST(SupportChatModel, ShortNamesAskNothingAndOnlyTheLastRequestCounts) {
  CRecordingEngine engine;
  CSupportChatModel model(engine);
  for (const char* typed : {"a", "an", "ann"}) model.OnUserNameChange(typed);
  EXPECT_TRUE(engine.asked.empty());
  EXPECT_EQ(model.TakeStatus(), "Username too short");

  // Typed quickly: one request per keystroke.
  model.OnUserNameChange("anna");
  model.OnUserNameChange("annab");
  EXPECT_EQ(engine.asked, (std::vector<std::string>{"anna", "annab"}));
  EXPECT_EQ(model.TakeStatus(), "Searching...");
  model.OnReply("query-1", Reply("query-1", 1, 3));
  EXPECT_EQ(model.TakeStatus(), std::nullopt) << "the first request's reply is ignored";
  model.OnReply("query-2", Reply("query-2", 3));
  EXPECT_EQ(model.TakeStatus(), "User not found");

  // Several texts between two ticks: the newest stays.
  model.OnUserNameChange("ann");
  model.OnUserNameChange("anna");
  model.OnReply("query-3", Reply("query-3", 1, 6));
  EXPECT_EQ(model.TakeStatus(), "Busy");
}

TEST(SupportChatWindow, LooksUpTheTypedNameThroughTheBus) {
  Ui::UiTest::Application();
  Engine::CNotificationBus bus;
  std::vector<std::pair<std::string, uint32_t>> sent;
  CSupportChatDlg dialog(
      [&](const std::string& user, Engine::WindowId window, uint32_t message) {
        EXPECT_EQ(window, dialog.BusId());
        sent.emplace_back(user, message);
        return "query-" + std::to_string(sent.size());
      },
      &bus, Ui::kNoWindow);
  ASSERT_TRUE(dialog.Create());
  dialog.TopWidget()->show();
  Ui::UiTest::ProcessEvents();
  EXPECT_EQ(dialog.GetText(), "Support chat");
  EXPECT_TRUE(dialog.HasTimer(SupportChat::kTimer));
  auto* name = qobject_cast<QLineEdit*>(dialog.ItemWidget(SupportChat::kUserName));
  ASSERT_NE(name, nullptr);
  QTest::keyClicks(name, "ann");
  dialog.Tick();
  EXPECT_EQ(dialog.GetItemText(SupportChat::kStatus), "Username too short");
  EXPECT_TRUE(sent.empty());
  QTest::keyClicks(name, "a");
  dialog.Tick();
  EXPECT_EQ(dialog.GetItemText(SupportChat::kStatus), "Searching...");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "anna");

  // The engine's reply on the bus; one that timed out carries none.
  ASSERT_TRUE(bus.Post(dialog.BusId(), sent[0].second, 1, 0, nullptr));
  ASSERT_TRUE(bus.Post(dialog.BusId(), sent[0].second, 0, 0, Engine::MakePayload(Reply("query-1", 1, 3))));
  EXPECT_EQ(bus.Deliver(), 2u);
  dialog.Tick();
  EXPECT_EQ(dialog.GetItemText(SupportChat::kStatus), "Online");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-1076-support-chat");

  qobject_cast<QAbstractButton*>(dialog.ItemWidget(Ui::kIdOk))->click();
  EXPECT_EQ(dialog.GetResult(), Ui::kIdOk);
  EXPECT_EQ(dialog.userName, "anna");
}

}  // namespace
}  // namespace Zorv::Views
