// CContactsPaneModel: the contacts pane without its window — it keeps the
// contact list (ContactListModel.h) in step with the engine's contact,
// group and most-used stores, and turns what the user does in the list
// into engine requests and main-window actions.
//
// The pane never reads engine events itself: the main window's engine
// handler calls UpdateContact for a received contact or a changed profile
// (with the old user name), RefreshContact for a presence change,
// RemoveContact, UpdateGroup and RemoveGroup, and, once logged on,
// UpdateMostUsed for every destination of the most-used store. The list's
// window hands over its item-state notifications and owner messages
// (renames, drops); each request goes to the engine, and the list changes
// only when the engine reports the change back.
//
//   CKernelContactRequests requests(CKernel::GetInstance());
//   CContactsPaneModel pane(list, SourcesOf(kernel, requests), host);
//   pane.UpdateGroup(3, nullptr);
//   pane.UpdateContact(nullptr, "anna", 1, nullptr);
//
// Threads: the GUI thread; the stores guard themselves with the framework
// lock, and every request takes it.
#pragma once

#include <cstdint>
#include <string>

#include "ui/contacts/model/ContactListInput.h"
#include "ui/contacts/model/ContactListModel.h"

class CContactRecord;
class CContactGroupRecord;
class CContactStore;
class CContactGroupStore;
class CMostUsedContacts;

namespace Zorv::Contacts {

// The engine's requests the pane sends.
class IContactRequests {
 public:
  // `userName`: the name the contact is known under now.
  virtual bool ModifyContact(const std::string& userName, const CContactRecord& contact) = 0;
  virtual bool MoveContact(const CContactRecord& contact) = 0;
  virtual bool ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) = 0;

 protected:
  ~IContactRequests() = default;
};

struct SContactsSources {
  CContactStore* contacts = nullptr;
  CContactGroupStore* groups = nullptr;
  CMostUsedContacts* mostUsed = nullptr;
  IContactRequests* requests = nullptr;
};

// What the pane asks of the main window and the account's settings.
class IContactsPaneHost {
 public:
  // The number field shows the text (and the window refreshes its controls).
  virtual void SetDialText(const std::string& text) = 0;
  virtual void ClearDialText() = 0;
  // The control interface for other programs is on: it hears the dial text
  // and groups opened and closed.
  virtual bool IsControlInterfaceOn() = 0;
  virtual void NotifyDialText() = 0;
  virtual void NotifyGroup(const std::string& note) = 0;
  // The profile window, when it is shown, shows this contact.
  virtual void ShowContactInProfile(const CContactRecord& contact) = 0;
  virtual void RequestChangedDisplayPicture(const std::string& userName) = 0;
  // 1: by online status, 2: alphabetical.
  virtual int32_t GetSortSetting() = 0;
  virtual int32_t GetCountryKey() = 0;
  virtual std::string GetSpeedDialKey(const std::string& userName, uint32_t kind) = 0;
  // The open groups as ";3;17;" (the account's settings).
  virtual std::string GetExpandedGroups() = 0;
  virtual void SetExpandedGroups(const std::string& groups) = 0;
  // Another program's window is in front (none of this program's own): only
  // then does the pane, as it shows, take the keyboard for its list.
  virtual bool IsOtherWindowInForeground() = 0;

 protected:
  ~IContactsPaneHost() = default;
};

class CContactsPaneModel {
 public:
  static constexpr int32_t kSortSettingByStatus = 1;
  static constexpr const char* kTestContact = "henn002";
  static constexpr const char* kTestContactDial = "HENN002";

  CContactsPaneModel(CContactListModel& list, const SContactsSources& sources, IContactsPaneHost& host);

  // ---- kept in step with the engine
  // `oldName`: the name the contact was known under (nullptr: none).
  void UpdateContact(const std::string* oldName, const std::string& userName, uint32_t kind, bool* added);
  // The contact's rows shown anew and drawn again (a new presence or
  // display picture); nothing when the list has no row for it.
  void RefreshContact(const std::string& userName, uint32_t kind);
  void RemoveContact(const std::string& userName, uint32_t kind);
  void UpdateGroup(int32_t groupId, bool* added);
  void RemoveGroup(int32_t groupId);
  // The most-used group shown or hidden, with its length.
  void PrepareMostUsed(bool shown, int32_t limit);
  void UpdateMostUsed(const std::string& text, uint32_t kind, bool* added);
  void ClearList();
  void SortList();
  // Every contact row shows its speed-dial key anew (the user's keys were
  // loaded or changed).
  void RefreshSpeedDialTexts();

  // ---- what the list reports
  void OnItemStateChanged(TItem& row, EItemState state);
  // Renames and drops become requests; the clicks on icons and numbers
  // belong to the contact commands.
  void OnOwnerMessage(const SOwnerMessage& message);

  const SContactsSources& Sources() const { return sources_; }

  // Number types as the list draws them.
  static int32_t ListNumberType(int32_t contactNumberType);

 private:
  bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact);
  void ShowDialText(const CContactRecord& contact);
  void OnContactRenamed(const SOwnerMessage& message);
  void OnContactDropped(const SOwnerMessage& message);
  void OnGroupRenamed(const SOwnerMessage& message);
  void OnGroupDropped(const SOwnerMessage& message);
  std::string GroupNote(int32_t groupId);

  CContactListModel& list_;
  SContactsSources sources_;
  IContactsPaneHost& host_;
};

}  // namespace Zorv::Contacts
