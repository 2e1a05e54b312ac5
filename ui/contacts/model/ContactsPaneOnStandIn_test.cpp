// The contacts pane on the real client engine, logged on over TCP to the
// service's stand-in: the contacts and groups the service pushes fill the
// list, a peer's presence change re-sorts it, and a rename, a move and a
// group rename go to the service, whose answers change the list; the
// context menus' commands delete contacts and groups and make new groups
// there.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/EngineSettingsTestSupport.h"
#include "engine/bus/NotificationTestSupport.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/contacts/model/ContactCommandsTestSupport.h"
#include "ui/contacts/model/ContactListTestSupport.h"
#include "ui/contacts/model/KernelContactRequests.h"

namespace Zorv::Contacts::Test {
namespace {

using Engine::CKernel;
using Engine::Test::SKernelBench;
using Lines = std::vector<std::string>;
using M = CVoipSignalingMessageV2;
using std::chrono::seconds;

constexpr uint32_t kEngineMessage = CKernel::kWmApp + 5;

int64_t GroupBit(int id) { return int64_t{1} << id; }

std::vector<ConnServer::SServiceAccount> Accounts() {
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";
  anna.displayName = "Anna Berg";
  anna.groups = {{1, 0, "Friends"}, {2, 1, "Close friends"}};
  // A contact's group is its group set: one bit per group id.
  anna.contacts = {{"bert", 1, GroupBit(1), "Bert", ""},
                   {"carl", 1, GroupBit(2), "Carl", ""},
                   {"dora", 1, 0, "Dora", ""},
                   {"erik", 1, 0, "Erik", ""},
                   {"shop", 2, 0, "Shop", "31201234567"}};
  return {anna};
}

// What the pane hears from the main window in these runs.
class CQuietHost final : public IContactsPaneHost {
 public:
  void SetDialText(const std::string&) override {}
  void ClearDialText() override {}
  bool IsControlInterfaceOn() override { return false; }
  void NotifyDialText() override {}
  void NotifyGroup(const std::string&) override {}
  void ShowContactInProfile(const CContactRecord&) override {}
  void RequestChangedDisplayPicture(const std::string&) override {}
  bool IsOtherWindowInForeground() override { return true; }
  int32_t GetSortSetting() override { return 1; }
  int32_t GetCountryKey() override { return 528; }
  std::string GetSpeedDialKey(const std::string&, uint32_t) override { return {}; }
  std::string GetExpandedGroups() override { return ";1;2;"; }
  void SetExpandedGroups(const std::string&) override {}
};

// The real engine on the stand-in (the shared rig), logging on over TCP as
// anna, its notifications recorded for the main window's part below.
class CEngineRun {
 public:
  explicit CEngineRun(Engine::Test::CStandInService& service) : service_(service) {}

  void Start() {
    bus_.AddWindow(SKernelBench::kMainWindow);
    Engine::Test::CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &credentials_;
    wiring.bus = &bus_;
    wiring.commandLine = service_.TcpCommandLine();
    int32_t result = 0, code = 0;
    ASSERT_TRUE(rig_.Start(wiring, result, code)) << result << "," << code;
  }

  void Logon() {
    rig_.kernel.Logon();
    ASSERT_EQ(rig_.State(), Engine::CHECKING_INTERNET);
    rig_.AnswerTheChecks();
    ASSERT_TRUE(Platform::Eventually([&] { return rig_.LoggedOn(); }, seconds(60))) << "state " << rig_.State();
  }

  void Stop() { rig_.Stop(); }

  CKernel& Kernel() { return rig_.kernel; }
  Engine::Test::CRecordingNotificationSink& Bus() { return bus_; }

 private:
  Engine::Test::CStandInService& service_;
  Engine::Test::CTestEngineSettings settings_;
  Engine::Test::CFakeCredentials credentials_;  // anna's
  Engine::Test::CRecordingNotificationSink bus_;
  Engine::Test::CKernelOnStandIn rig_{settings_.Folder()};
};

// The main window's part: the engine's notifications to the pane.
class CMainWindowPart {
 public:
  CMainWindowPart(CEngineRun& engine, CContactsPaneModel& pane, CContactCommands* commands = nullptr)
      : engine_(engine), pane_(pane), commands_(commands) {}

  // Hands over what the engine posted so far; the number handed over.
  size_t Deliver() {
    size_t count = 0;
    for (auto& post : engine_.Bus().Take()) {
      if (post.message == CKernelContactRequests::kAddGroupReply && commands_ != nullptr) {
        commands_->OnAddGroupResult(static_cast<uint16_t>(post.wParam >> 16), post.wParam & 0xFFFF,
                                    Engine::PayloadValue<M>(post.payload.get()));
        continue;
      }
      if (post.message != kEngineMessage) continue;
      ++count;
      Engine::INotificationPayload* payload = post.payload.get();
      switch (post.wParam) {
        case Engine::msgCONTACT_RECEIVED:
          if (auto* key = Engine::PayloadValue<Engine::SContactKey>(payload)) {
            pane_.UpdateContact(nullptr, key->userName, key->kind, nullptr);
          }
          break;
        case Engine::msgCONTACTGROUP_RECEIVED:
          if (auto* id = Engine::PayloadValue<int32_t>(payload)) pane_.UpdateGroup(*id, nullptr);
          break;
        case Engine::msgCONTACT_STATUS_CHANGE:
          if (auto* change = Engine::PayloadValue<Engine::SContactStatusChange>(payload)) {
            pane_.RefreshContact(change->userName, change->kind);
          }
          break;
        case Engine::msgCONTACT_PROFILE_CHANGE:
          if (auto* change = Engine::PayloadValue<Engine::SContactProfileChange>(payload)) {
            pane_.UpdateContact(&change->previousUserName, change->userNameInProfile, change->contact.kind, nullptr);
          }
          break;
        case Engine::msgCONTACT_GROUP_CHANGE:
        case Engine::msgCONTACT_NAME_CHANGE:
          if (auto* message = Engine::PayloadValue<M>(payload)) {
            pane_.UpdateContact(nullptr, message->m_tUsernameV1.username, message->m_tContactTypeV1.eContactType,
                                nullptr);
          }
          break;
        case Engine::msgCONTACTGROUP_CHANGE:
          if (auto* group = Engine::PayloadValue<CContactGroupRecord>(payload)) {
            pane_.UpdateGroup(group->groupNumber, nullptr);
          }
          break;
        case Engine::msgCONTACT_DELETED:
          if (auto* contact = Engine::PayloadValue<CContactRecord>(payload)) {
            pane_.RemoveContact(contact->userName, contact->kind);
          }
          break;
        case Engine::msgCONTACTGROUP_DELETED:
          if (auto* group = Engine::PayloadValue<CContactGroupRecord>(payload)) pane_.RemoveGroup(group->groupNumber);
          break;
        default:
          break;
      }
    }
    return count;
  }
  // Delivers until the condition holds.
  bool Until(const std::function<bool()>& done) {
    return Platform::Eventually(
        [&] {
          Deliver();
          return done();
        },
        seconds(30));
  }

 private:
  CEngineRun& engine_;
  CContactsPaneModel& pane_;
  CContactCommands* commands_;
};

TEST(ContactsPaneOnStandIn, LogonFillsTheListAndChangesGoToTheService) {
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
  CEngineRun engine(service);
  ASSERT_NO_FATAL_FAILURE(engine.Start());
  CRecordingView view;
  CContactListModel list(&view);
  list.SetClientSize(300, 600);
  CKernelContactRequests requests(engine.Kernel());
  CQuietHost host;
  CContactsPaneModel pane(list, requests.Sources(), host);
  CMainWindowPart main(engine, pane);

  ASSERT_NO_FATAL_FAILURE(engine.Logon());
  ASSERT_TRUE(main.Until([&] { return list.GetFlatList().size() == 5 && list.FindGroup(2) != nullptr; }));
  // Groups first, telephone contacts first, then by name (nobody is online).
  EXPECT_EQ(Shown(list),
            (Lines{"Friends", "  Close friends", "    carl", "  bert", "shop", "dora", "erik"}));

  // A peer's presence: erik comes online and moves up.
  ASSERT_TRUE(service.Sessions().PushContactStatus("anna", "erik", 3));
  ASSERT_TRUE(main.Until([&] { return list.GetTree()[2].get() == list.FindContactItem("erik", 1); }));
  EXPECT_EQ(Shown(list),
            (Lines{"Friends", "  Close friends", "    carl", "  bert", "shop", "erik", "dora"}));

  // Renamed in place: the request goes out, the answer renames the row.
  SOwnerMessage rename;
  rename.slot = EOwnerSlot::kContactEdited;
  rename.userName = "dora";
  rename.kind = 1;
  rename.text = "Dora\r\n\r\nExplorer";
  pane.OnOwnerMessage(rename);
  ASSERT_TRUE(main.Until([&] { return list.GetDisplayName(list.FindContactItem("dora", 1)) == "Dora Explorer"; }));
  EXPECT_EQ(service.Sessions().Count(M::mtModifyContact), 1);

  // Dropped on a group: moved once the service confirms.
  SOwnerMessage drop;
  drop.slot = EOwnerSlot::kContactDropped;
  drop.userName = "erik";
  drop.kind = 1;
  drop.targetGroupId = 2;
  pane.OnOwnerMessage(drop);
  ASSERT_TRUE(main.Until([&] { return list.FindContactItem("erik", 1)->parent == list.FindGroup(2); }));
  EXPECT_EQ(service.Sessions().Count(M::mtMoveContact), 1);
  EXPECT_EQ(Shown(list),
            (Lines{"Friends", "  Close friends", "    erik", "    carl", "  bert", "shop", "Dora Explorer"}));

  // A group renamed and moved to the top.
  SOwnerMessage group;
  group.slot = EOwnerSlot::kGroupEdited;
  group.groupId = 2;
  group.text = "Best friends";
  pane.OnOwnerMessage(group);
  ASSERT_TRUE(main.Until([&] { return list.GetDisplayName(list.FindGroup(2)) == "Best friends"; }));
  group.slot = EOwnerSlot::kGroupDropped;
  group.targetGroupId = 0;
  pane.OnOwnerMessage(group);
  ASSERT_TRUE(main.Until([&] { return list.FindGroup(2)->parent == nullptr; }));
  EXPECT_EQ(Shown(list),
            (Lines{"Best friends", "  erik", "  carl", "Friends", "  bert", "shop", "Dora Explorer"}));
  EXPECT_EQ(service.Sessions().Count(M::mtModifyContactGroup), 2);

  engine.Stop();
}

TEST(ContactsPaneOnStandIn, MenuCommandsDeleteContactsAndMakeAndDeleteGroups) {
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
  CEngineRun engine(service);
  ASSERT_NO_FATAL_FAILURE(engine.Start());
  constexpr Engine::WindowId kPaneWindow = 0x164;
  engine.Bus().AddWindow(kPaneWindow);
  CRecordingView view;
  CContactListModel list(&view);
  list.SetClientSize(300, 600);
  CKernelContactRequests requests(engine.Kernel());
  requests.SetReplyWindow(kPaneWindow);
  CQuietHost host;
  CContactsPaneModel pane(list, requests.Sources(), host);
  CRecordingCommandsHost windows;
  CContactCommands commands(list, requests.Sources(), requests, windows, nullptr);
  CMainWindowPart main(engine, pane, &commands);
  namespace Menu = ContactMenu;
  const auto select = [&](std::initializer_list<TItem*> rows) {
    list.ClearSelection();
    for (TItem* row : rows) list.SelectItem(row, false);
  };

  ASSERT_NO_FATAL_FAILURE(engine.Logon());
  ASSERT_TRUE(main.Until([&] { return list.GetFlatList().size() == 5 && list.FindGroup(2) != nullptr; }));

  // Call: a phone contact's number goes to the main window's dialling.
  select({list.FindContactItem("shop", 2)});
  commands.Run(Menu::kCallContact);
  EXPECT_EQ(windows.log, (Lines{"dial 2 31201234567"}));

  // One contact, then two: each deletion is asked first, sent, and the
  // service's answer removes the row.
  select({list.FindContactItem("dora", 1)});
  commands.Run(Menu::kDeleteContact);
  ASSERT_TRUE(main.Until([&] { return list.FindContactItem("dora", 1) == nullptr; }));
  select({list.FindContactItem("erik", 1), list.FindContactItem("shop", 2)});
  commands.Run(Menu::kDeleteContact);
  ASSERT_TRUE(main.Until([&] {
    return list.FindContactItem("erik", 1) == nullptr && list.FindContactItem("shop", 2) == nullptr;
  }));
  EXPECT_EQ(service.Sessions().Count(M::mtDeleteContact), 3);
  EXPECT_EQ(Shown(list), (Lines{"Friends", "  Close friends", "    carl", "  bert"}));

  // Two new groups at the top: named apart, each opened for its name.
  list.ClearSelection();
  windows.log.clear();
  commands.Run(Menu::kCreateGroup);
  ASSERT_TRUE(main.Until([&] { return commands.PendingGroupQuery() == 0; }));
  EXPECT_EQ(list.GetDisplayName(list.GetCurrentItem()), "New group");  // selected for its name
  list.ClearSelection();  // (else the next one would go below it)
  commands.Run(Menu::kCreateGroup);
  ASSERT_TRUE(main.Until([&] { return commands.PendingGroupQuery() == 0; }));
  EXPECT_EQ(windows.log, (Lines{"edit", "edit"}));
  EXPECT_EQ(Shown(list), (Lines{"Friends", "  Close friends", "    carl", "  bert", "New group", "New group (1)"}));
  TItem* second = list.GetCurrentItem();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(list.GetDisplayName(second), "New group (1)");  // the editor's row

  // A group below the current one; then the empty group is deleted, the
  // one that holds contacts stays (the service refuses it).
  select({list.FindGroup(2)});
  commands.Run(Menu::kCreateSubgroup);
  ASSERT_TRUE(main.Until([&] { return commands.PendingGroupQuery() == 0 && list.GetParentGroup(list.GetCurrentItem()) == list.FindGroup(2); }));
  const int32_t below = list.GetGroupId(list.GetCurrentItem());
  commands.Run(Menu::kDeleteGroup);
  ASSERT_TRUE(main.Until([&] { return list.FindGroup(below) == nullptr; }));
  select({list.FindGroup(1)});
  commands.Run(Menu::kDeleteGroup);
  ASSERT_TRUE(main.Until([&] { return service.Sessions().Count(M::mtDeleteContactGroup) == 2; }));
  main.Deliver();
  EXPECT_NE(list.FindGroup(1), nullptr);
  EXPECT_EQ(service.Sessions().Count(M::mtAddContactGroup), 3);

  engine.Stop();
}

}  // namespace
}  // namespace Zorv::Contacts::Test
