// CContactCommands: what the contacts pane does when the user chooses a
// command of its context menus (ContactMenus.h), double-clicks a row,
// clicks a row's SMS, chat, number or call icon, or presses Delete or
// Insert in the list: calls through the main window, chats, SMS, the
// profile and history windows, contact and group changes through the
// engine, speed-dial keys and the most-used list.
//
// The commands work on the list's current row (its first selected shown
// row) and, where they need it, on that row's contact in the engine's
// store; a command whose row or contact is missing does nothing. Engine
// requests change nothing in the list: the rows change when the engine
// reports the change (ContactsPaneModel.h). A new group's answer comes back
// as OnAddGroupResult, which opens the new group's name editor.
//
//   CContactCommands commands(list, sources, requests, host, &speedDial);
//   commands.PrepareMenu(...);            // before a context menu shows
//   commands.Run(ContactMenu::kCallContact);
//
// GUI thread only; the stores guard themselves with the framework lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/contacts/model/ContactMenus.h"
#include "ui/contacts/model/ContactsPaneModel.h"

class CVoipSignalingMessageV2;
struct IESmsVcardV1;

namespace Zorv::Contacts {

class CSpeedDialList;

// Message-box styles and answers as the window layer numbers them.
namespace ContactBox {
inline constexpr uint32_t kOk = 0x0;
inline constexpr uint32_t kYesNo = 0x4;
inline constexpr uint32_t kIconQuestion = 0x20;
inline constexpr uint32_t kIconWarning = 0x30;
inline constexpr int kAnswerNo = 7;
}  // namespace ContactBox

// Call kinds of the main window's Dial1.
namespace DialKind {
inline constexpr uint32_t kUser = 1;
inline constexpr uint32_t kNumber = 2;
inline constexpr uint32_t kSipUser = 3;
}  // namespace DialKind

// The engine's requests the commands send.
class IContactCommandRequests {
 public:
  virtual bool IsLoggedOn() = 0;
  virtual bool DeleteContact(const std::string& userName, uint32_t kind) = 0;
  virtual bool DeleteContactGroup(int32_t groupId) = 0;
  // The answer comes to CContactCommands::OnAddGroupResult with `queryId`.
  virtual bool AddContactGroup(const CContactGroupRecord& group, uint16_t& queryId) = 0;
  virtual void StopRequest(uint16_t queryId) = 0;

 protected:
  ~IContactCommandRequests() = default;
};

// What the commands ask of the main window and its other windows.
class IContactCommandsHost {
 public:
  // The main window's Dial1 for a known contact; `direct` a phone-to-phone call.
  virtual bool Dial(uint32_t kind, const std::string& target, bool direct) = 0;
  // Owned by the pane, the product name as caption; the answer (kIdYes ...).
  virtual int MessageBox(const std::string& text, uint32_t style) = 0;
  virtual void OpenChat(const std::string& userName) = 0;
  // Numbers and names each joined with the list separator.
  virtual void ShowSmsRecipients(const std::string& numbers, const std::string& names, uint32_t kind) = 0;
  // The number chooser; false when the user cancelled.
  virtual bool ChooseNumber(const std::vector<std::string>& numbers, const std::string& prompt,
                            std::string& chosen) = 0;
  virtual void ShowProfile(const CContactRecord& contact) = 0;
  virtual void ShowModifyContact(const CContactRecord& contact) = 0;
  // The add-contact dialog with a number, a name and the groups (one bit per group id).
  virtual void ShowAddContact(const std::string& number, const std::string& name, uint64_t groups) = 0;
  virtual void ShowChatHistory(const std::string& userName) = 0;
  virtual void ShowSendContacts(const std::string& recipient) = 0;
  virtual void OpenWebPage(const std::string& url) = 0;
  // The speed-dial dialog starting with `key`; true with the new key after OK.
  virtual bool AskSpeedDialKey(const std::string& name, const std::string& displayName, uint32_t kind,
                               std::string& key) = 0;
  // The business-card dialog; true with the recipient's number after OK.
  virtual bool AskVcardRecipient(std::string& number) = 0;
  virtual void SendVcard(const std::string& number, const IESmsVcardV1& card) = 0;
  // The list's in-place editor on the current row.
  virtual void BeginEdit() = 0;
  virtual std::string ListSeparator() = 0;
  virtual int32_t CountryKey() = 0;
  // A chat-history file exists for the contact (or no user folder does).
  virtual bool HasChatHistory(const std::string& userName) = 0;
  virtual bool IsForceChat() = 0;

 protected:
  ~IContactCommandsHost() = default;
};

class CContactCommands {
 public:
  static constexpr const char* kTestContact = "henn002";
  static constexpr const char* kTestContactDial = "HENN002";
  static constexpr const char* kNewGroupName = "New group";  // string 672

  CContactCommands(CContactListModel& list, const SContactsSources& sources, IContactCommandRequests& requests,
                   IContactCommandsHost& host, CSpeedDialList* speedDial);

  // ---- context menus
  // The menu a right-click shows now, cut from the resource's sub-menus
  // (`contacts`, `groups`, `mostUsedGroup`: as copied from menu 138); false
  // when none shows. Keeps the numbers of an imported contact's menu.
  bool PrepareMenu(const SMenu& contacts, const SMenu& groups, const SMenu& mostUsedGroup, SMenu& menu);
  // A menu command; false for a command that is not the pane's.
  bool Run(int command);

  // ---- other entry points
  void OnDoubleClick();
  // The list's icon and number messages.
  void OnSmsIcon(const std::string& userName, uint32_t kind);
  void OnChatIcon(const std::string& userName);
  void OnNumberClick(const std::string& number, bool direct);
  // The Delete key: true when it deleted (asked to delete) something.
  bool DeleteSelection();
  // The Insert key and "Add Contact...".
  void AddContact();
  // `kind` 0 an answer, else the time-out; `answer` may be null.
  void OnAddGroupResult(uint16_t queryId, uint32_t kind, const CVoipSignalingMessageV2* answer);
  bool CallContact(const CContactRecord& contact, bool direct);

  uint16_t PendingGroupQuery() const { return groupQuery_; }

  // A home page as it may be opened: http and https pages, one without a
  // scheme as http; empty for anything else.
  static std::string HomePageUrl(const std::string& homePage);
  // The name of a new group below `parent`: "New group", else "New group
  // (n)" past the names its siblings have taken, as the stores walk them.
  static std::string NewGroupName(CContactGroupStore& groups, int32_t parent);

 private:
  TItem* Current() const;
  // The current row's contact from the store (contact rows and most-used entries).
  bool CurrentContact(CContactRecord& contact) const;
  void CallCurrent();
  void CallComputerToComputer();
  void CallNumber(int slot);
  void DeleteContacts();
  void DeleteGroup();
  void CreateGroup();
  void SendSms();
  void SendAsVcard();
  void SetSpeedDial();
  void RemoveFromMostUsed();
  void ClearMostUsed();
  void ModifyContact();
  void Rename(bool group);
  void ShowProfile();
  void VisitWebPage();

  CContactListModel& list_;
  SContactsSources sources_;
  IContactCommandRequests& requests_;
  IContactCommandsHost& host_;
  CSpeedDialList* speedDial_;
  std::array<std::string, ContactMenu::kNumberSlots> importedNumbers_;
  uint16_t groupQuery_ = 0;
};

}  // namespace Zorv::Contacts
