/*
 * Works from keys: a name and kind, a group id or a destination text is looked up in the engine's
 * stores, and the record found is written into a list row, which is added first if there is none.
 * The list is sorted after the row's fields are set, because order depends on them. In the other
 * direction a rename or drop looks the record up again, changes a local copy and sends that as a
 * request, leaving the row as it is. A missing store or an unknown key ends such a call early. The
 * list and the host are held by reference and must outlive the pane, while the struct of source
 * pointers is copied.
 */
#include "ui/contacts/model/ContactsPaneModel.h"

#include <cstdio>

#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "framework/trace/Trace.h"

namespace Zorv::Contacts {

namespace {

// The width of the uint64_t group set, so group ids 0 to 63 can be held. It bounds both the scan
// for the lowest group and the check on a drop target.
constexpr int kGroupBits = 64;

// Compares without regard to case, so "HENN002" from the store matches the lower-case constant.
bool IsTestContact(const std::string& userName) { return EqualFolded(userName, CContactsPaneModel::kTestContact); }

// The lowest group of a contact's group set; -1 for an empty set.
int32_t LowestGroup(uint64_t groups) {
  // Scans upwards from bit 0, so the first bit found is the lowest. For the set 6 (groups 1 and 2)
  // bit 0 is clear and bit 1 is set, which gives 1.
  for (int bit = 0; bit < kGroupBits; ++bit) {
    if ((groups >> bit) & 1u) return bit;
  }
  return -1;
}

// The user name and the display name do not count here. The result decides whether the display
// name fills the first-name field, and whether a phone contact's edit is refused.
bool NamePartsEmpty(const CContactRecord& c) {
  return c.firstName.empty() && c.middleName.empty() && c.lastName.empty() && c.company.empty();
}

}  // namespace

CContactsPaneModel::CContactsPaneModel(CContactListModel& list, const SContactsSources& sources,
                                       IContactsPaneHost& host)
    : list_(list), sources_(sources), host_(host) {}

// The store and the list number the types differently, so a stored type must not be handed on as
// it is: a stored 1 is a home number, but 1 in the list means fax. Types without a match become
// -1.
int32_t CContactsPaneModel::ListNumberType(int32_t contactNumberType) {
  switch (contactNumberType) {
    case CContactRecord::kNumberHome:
      return 2;
    case CContactRecord::kNumberOffice:
      return 5;
    case CContactRecord::kNumberMobile:
      return 3;
    case CContactRecord::kNumberVoip:
      return 4;
    case CContactRecord::kNumberFax:
      return 1;
    default:
      return -1;
  }
}

// Treats a missing contact store like an unknown contact, so callers have one failure to handle.
// The record is the caller's own and can be changed without touching the store.
bool CContactsPaneModel::FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) {
  return sources_.contacts != nullptr && sources_.contacts->FindContact(userName, kind, contact);
}

// The test contact gets a fixed dial text, whatever the case of its stored name. For other
// contacts the record chooses the text, and its answer whether that is a user name is not needed
// here.
void CContactsPaneModel::ShowDialText(const CContactRecord& contact) {
  if (IsTestContact(contact.userName)) {
    host_.SetDialText(kTestContactDial);
  } else {
    bool isUserName = false;
    host_.SetDialText(contact.GetDialString(isUserName));
  }
}

// ---- kept in step with the engine

void CContactsPaneModel::UpdateContact(const std::string* oldName, const std::string& userName, uint32_t kind,
                                       bool* added) {
  // Cleared before the first return, so a caller that reuses its variable does not read the answer
  // of an earlier call.
  if (added != nullptr) *added = false;
  CContactRecord contact;
  if (!FindContact(userName, kind, contact)) return;
  const auto listKind = static_cast<int32_t>(kind);
  TItem* row = nullptr;
  // A rename relabels the existing row instead of adding another, so the row keeps its place in
  // the tree. This has to happen before the lookup under the new name, which would not find it
  // yet.
  if (oldName != nullptr && *oldName != userName) {
    row = list_.FindContactItem(*oldName, listKind);
    if (row != nullptr) list_.SetUserName(row, userName);
  }
  // A row already under the new name is the contact's too: never a second one.
  if (row == nullptr) row = list_.FindContactItem(userName, listKind);
  if (row == nullptr) {
    // Without name parts the display name takes the first-name field, so there is something to
    // edit. A contact with display name "Anna B" and no parts gets "Anna B" as first name.
    if (NamePartsEmpty(contact)) {
      row = list_.AddContact(userName, listKind, userName, contact.displayName, "", "", "");
    } else {
      row = list_.AddContact(userName, listKind, userName, contact.firstName, contact.middleName, contact.lastName,
                             contact.company);
    }
    if (added != nullptr) *added = true;
  }
  // An empty set gives -1 and leaves the row where it is. With several groups the lowest wins,
  // since a contact has one place in the tree.
  if (const int32_t group = LowestGroup(contact.groupNumber); group >= 0) list_.MoveToGroup(row, group);

  const bool test = IsTestContact(userName);
  // The test contact skips this block, so later changes to its names, numbers or speed-dial key do
  // not reach its row. Its display name, status and reach are still written below.
  if (!test) {
    list_.SetKind(row, static_cast<int32_t>(contact.kind));
    // Uses the same fallback as when the row is added; otherwise the next update would empty the
    // first name again.
    list_.SetFirstName(row, NamePartsEmpty(contact) ? contact.displayName : contact.firstName);
    list_.SetMiddleName(row, contact.middleName);
    list_.SetLastName(row, contact.lastName);
    if (contact.kind == CContactRecord::kKindPhone) list_.SetCompany(row, contact.company);
    list_.SetSpeedDialText(row, host_.GetSpeedDialKey(userName, kind));
    // The null arguments say that the number and its type are not wanted, just whether the contact
    // has one.
    list_.SetHasMobile(row, contact.GetMobileNumber(nullptr, nullptr));
    list_.SetHasCallableNumber(row, contact.GetCallableNumber(nullptr, nullptr));
    // The row has one run of numbers where the record has two arrays. The further numbers follow
    // the first kNumberSlots, so with five slots furtherNumbers[1] lands at row number 6. Empty
    // slots are written too, which clears numbers that were removed.
    for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
      list_.SetNumber(row, i, contact.numbers[i], ListNumberType(contact.numberTypes[i]));
      list_.SetNumber(row, i + CContactRecord::kNumberSlots, contact.furtherNumbers[i],
                      ListNumberType(contact.furtherNumberTypes[i]));
    }
  }

  std::string display;
  if (test) {
    display = userName;
  } else {
    // With Ann, M, Berg and ACME this gives "Ann M Berg (ACME)".
    display = FormatContactDisplayName(contact, "FMLC");
    if (display.empty()) {
      display = contact.kind == CContactRecord::kKindUser && !contact.displayName.empty() ? contact.displayName
                                                                                          : userName;
    }
  }
  list_.SetDisplayName(row, display);

  // The number field follows a single selected row. Without this check an update to any other
  // contact would overwrite what the field shows. The text is set before the notification, because
  // the notification carries no text of its own.
  if (list_.GetSelectedCount() == 1 && list_.GetFirstSelected() == row) {
    ShowDialText(contact);
    if (host_.IsControlInterfaceOn()) host_.NotifyDialText();
  }

  list_.SetStatus(row, contact.presenceStatus);
  list_.SetReachFlags(row, contact.chatCapable, contact.p2pCallCapable, contact.pstnCallCapable);
  list_.SetMobileMarker(row, contact.IsForwardingActive());
  // Reads back reach flag 0, the chat flag written two lines above, so the flags have to be set
  // first.
  list_.SetCanChat(row, list_.GetReachFlag(row, 0));
  SortList();
}

void CContactsPaneModel::RefreshContact(const std::string& userName, uint32_t kind) {
  const auto listKind = static_cast<int32_t>(kind);
  // UpdateContact would add a missing row, so this check keeps a mere presence change from
  // bringing a contact into the list.
  if (list_.FindContactItem(userName, listKind) == nullptr) return;
  UpdateContact(nullptr, userName, kind, nullptr);
  // Its rows are drawn again even when the record's fields stayed: what
  // lies beside them, such as the display picture file, may have changed.
  if (const TItem* row = list_.FindContactItem(userName, listKind); row != nullptr && row->data != nullptr) {
    // A contact's own row and its most-used entry share one data object, and its rows list names
    // both, so each place where the contact is shown gets redrawn.
    for (const TItem* shown : row->data->rows) list_.InvalidateItem(shown);
  }
  SortList();
}

void CContactsPaneModel::RemoveContact(const std::string& userName, uint32_t kind) {
  // Goes by the key alone and asks no store, so it also works once the engine has dropped the
  // record.
  list_.RemoveContact(userName, static_cast<int32_t>(kind));
}

void CContactsPaneModel::UpdateGroup(int32_t groupId, bool* added) {
  if (added != nullptr) *added = false;
  CContactGroupRecord group;
  if (sources_.groups == nullptr || !sources_.groups->FindGroup(groupId, group)) return;
  TItem* row = list_.FindGroup(groupId);
  if (row == nullptr) {
    // The semicolons on both sides make the match exact: ";3;" is not found in ";13;17;". The
    // setting is read for a new row only, so an existing row keeps the state the user gave it.
    const bool expanded = host_.GetExpandedGroups().find(";" + std::to_string(groupId) + ";") != std::string::npos;
    row = list_.AddGroup(group.parentGroupNumber, groupId, group.name, expanded);
    if (added != nullptr) *added = true;
  }
  // Applies to existing rows as well, so a group whose parent changed in the engine moves in the
  // tree.
  list_.MoveToGroup(row, group.parentGroupNumber);
  list_.SetUserName(row, group.name);
  list_.SetDisplayName(row, group.name);
  SortList();
}

void CContactsPaneModel::RemoveGroup(int32_t groupId) { list_.RemoveGroup(groupId); }

void CContactsPaneModel::PrepareMostUsed(bool shown, int32_t limit) {
  // The group has to exist before it can be shown or hidden, so this also works as the first call
  // on an empty list.
  list_.EnsureMostUsedGroup();
  list_.ShowMostUsed(shown, limit);
}

// Ties a destination to a contact where it can, then finds or adds its row and writes the record's
// figures. The contact matters because calls to a name and messages to the same person's number
// are to share one entry.
void CContactsPaneModel::UpdateMostUsed(const std::string& text, uint32_t kind, bool* added) {
  if (added != nullptr) *added = false;
  if (sources_.mostUsed == nullptr) return;
  // The country is part of the key in both the store and the list, and it is also what lets a
  // national number match a contact's international one.
  const int32_t country = host_.GetCountryKey();
  TMostUsedContact record;
  if (!sources_.mostUsed->Find(text, country, kind, record)) return;

  std::string contactName;
  uint32_t contactKind = 0;
  CContactRecord contact;
  // The text is tried as a contact's name first and as a number second. A number whose owner is
  // ambiguous gets no contact and stays a plain number, rather than being credited to one of
  // several people.
  if (FindContact(text, kind, contact)) {
    contactName = contact.userName;
    contactKind = contact.kind;
  } else if (sources_.contacts != nullptr) {
    std::string owner;
    uint32_t ownerKind = 0;
    bool ambiguous = false;
    if (sources_.contacts->FindContactByNumber(text, country, owner, ownerKind, ambiguous, true) && !ambiguous) {
      contactName = owner;
      contactKind = ownerKind;
    }
  }
  // A name of the user's that no contact holds any more is not shown.
  if (contactName.empty() && kind != 0) return;

  std::string shownText = text;
  TItem* row = nullptr;
  // The contact's entry is looked for before the text's own. After a call to "anna", an SMS to her
  // number finds her entry here and adds no second row.
  if (!contactName.empty()) row = list_.FindMostUsedEntry(contactName, country, static_cast<int32_t>(contactKind));
  if (row == nullptr) {
    row = list_.FindMostUsedEntry(text, country, static_cast<int32_t>(kind));
    // An entry found under its own text keeps the text it already shows, since the stored form may
    // be written differently.
    if (row != nullptr) shownText = list_.GetDisplayName(row);
  }
  if (row == nullptr) {
    row = list_.AddMostUsedEntry(text, static_cast<int32_t>(kind));
    if (row == nullptr) return;
    if (added != nullptr) *added = true;
  }
  // Passes the record's totals, not increments, so repeating the call for the same destination
  // does not count anything twice.
  list_.UpdateMostUsedEntry(row, shownText, static_cast<int32_t>(kind), record.lastUsed, record.usageCount,
                            record.lastUsedSms, record.usageCountSms, contactName,
                            static_cast<int32_t>(contactKind));
  SortList();
}

void CContactsPaneModel::ClearList() { list_.RemoveAll(); }

void CContactsPaneModel::SortList() {
  // Any setting other than kSortSettingByStatus sorts alphabetically, including values the
  // settings do not define.
  list_.SortItems(host_.GetSortSetting() == kSortSettingByStatus ? CContactListModel::kSortByStatus
                                                                  : CContactListModel::kSortAlphabetical);
}

// ---- what the list reports

std::string CContactsPaneModel::GroupNote(int32_t groupId) {
  // Asks the list and not the saved setting, with the same ";id;" match as for a new group. Group
  // 5 gives "5 OPENED" or "5 CLOSED".
  const bool open = list_.GetExpandedGroupIds().find(";" + std::to_string(groupId) + ";") != std::string::npos;
  return std::to_string(groupId) + (open ? " OPENED" : " CLOSED");
}

// Opening and closing saves the open groups and may ask for a picture. Other states change the
// number field and the profile. Programs on the control interface hear of a selection, but not of
// the remaining states.
void CContactsPaneModel::OnItemStateChanged(TItem& row, EItemState state) {
  const bool group = row.kind == kItemGroup;
  const bool expansion = state == EItemState::kExpanded || state == EItemState::kCollapsed;
  if (expansion && group) {
    // Saves the whole text anew from the list, so the setting cannot drift from what is shown.
    host_.SetExpandedGroups(list_.GetExpandedGroupIds());
    if (host_.IsControlInterfaceOn()) host_.NotifyGroup(GroupNote(list_.GetGroupId(&row)));
  }
  if (!expansion) {
    if (group) {
      host_.ClearDialText();
      if (state == EItemState::kSelected && host_.IsControlInterfaceOn()) {
        host_.NotifyGroup(GroupNote(list_.GetGroupId(&row)));
      }
    } else {
      CContactRecord contact;
      // When the store no longer has the contact, the number field and the profile stay as they
      // were.
      if (FindContact(list_.GetUserName(&row), static_cast<uint32_t>(list_.GetKind(&row)), contact)) {
        ShowDialText(contact);
        host_.ShowContactInProfile(contact);
        if (state == EItemState::kSelected && host_.IsControlInterfaceOn()) host_.NotifyDialText();
      }
    }
  }
  // Opening a user's row asks for its picture; phone contacts and groups do not get here.
  if (state == EItemState::kExpanded && row.IsContactKind() && list_.GetKind(&row) == kContactUser) {
    host_.RequestChangedDisplayPicture(list_.GetUserName(&row));
  }
}

void CContactsPaneModel::OnOwnerMessage(const SOwnerMessage& message) {
  switch (message.slot) {
    case EOwnerSlot::kContactEdited:
      OnContactRenamed(message);
      break;
    case EOwnerSlot::kGroupEdited:
      OnGroupRenamed(message);
      break;
    case EOwnerSlot::kContactDropped:
      OnContactDropped(message);
      break;
    case EOwnerSlot::kGroupDropped:
      OnGroupDropped(message);
      break;
    default:
      break;
  }
}

// The edit arrives as one text with a name part per line: first, middle and last name, and for
// phone contacts the company as a fourth.
void CContactsPaneModel::OnContactRenamed(const SOwnerMessage& message) {
  CContactRecord contact;
  if (sources_.requests == nullptr || !FindContact(message.userName, static_cast<uint32_t>(message.kind), contact)) {
    return;
  }
  const bool phone = contact.kind == CContactRecord::kKindPhone;
  // A text whose line breaks the user took out is still the first line,
  // never a name wiped.
  std::string text = message.text;
  // Adds the line ends the parser needs: three for the four lines of a phone contact, two for the
  // three of a user. "Ann Berg" for a user becomes "Ann Berg\r\n\r\n", which parses as first name
  // "Ann Berg" with the other parts empty.
  if (text.find("\r\n") == std::string::npos) text += phone ? "\r\n\r\n\r\n" : "\r\n\r\n";
  CContactRecord parsed;
  CContactRecord::SetNamePartsFromText(text, parsed, phone ? 2 : 1);
  // Taken before the phone branch gives the contact a new user name, as the engine has to find it
  // under the present one.
  const std::string oldName = contact.userName;
  if (phone) {
    // A phone contact's user name is built from these parts, so an edit that empties them all
    // would leave it without a key.
    if (NamePartsEmpty(parsed)) return;
    if (parsed.firstName == contact.firstName && parsed.middleName == contact.middleName &&
        parsed.lastName == contact.lastName && parsed.company == contact.company) {
      return;
    }
    contact.firstName = parsed.firstName;
    contact.middleName = parsed.middleName;
    contact.lastName = parsed.lastName;
    contact.company = parsed.company;
    // The parts Ann, Berg and ACME give the new user name "Ann Berg ACME". A user's name, in
    // contrast, is an account name and stays untouched in the branch below.
    contact.userName = GetContactFullName(contact);
  } else {
    if (parsed.firstName == contact.firstName && parsed.middleName == contact.middleName &&
        parsed.lastName == contact.lastName) {
      return;
    }
    contact.firstName = parsed.firstName;
    contact.middleName = parsed.middleName;
    contact.lastName = parsed.lastName;
    // A user's edit text has no company line, so the company is cleared. It is not compared above
    // either, so a leftover company alone does not cause a request.
    contact.company.clear();
  }
  sources_.requests->ModifyContact(oldName, contact);
}

void CContactsPaneModel::OnContactDropped(const SOwnerMessage& message) {
  CContactRecord contact;
  if (sources_.requests == nullptr || !FindContact(message.userName, static_cast<uint32_t>(message.kind), contact)) {
    return;
  }
  // A group set has one bit per group id: an id beyond it cannot be named.
  if (message.targetGroupId < 0 || message.targetGroupId >= kGroupBits) {
    ZORV_TRACE("CContactsPaneModel::OnContactDropped - group %d cannot hold contacts", message.targetGroupId);
    return;
  }
  // The new set holds just the target group, so the contact leaves its former groups: a drop on
  // group 4 gives 16. The 1 must be 64 bits wide, because shifting a plain int that far is
  // undefined for high group ids.
  contact.SetGroupNumber(uint64_t{1} << message.targetGroupId);
  sources_.requests->MoveContact(contact);
}

void CContactsPaneModel::OnGroupRenamed(const SOwnerMessage& message) {
  CContactGroupRecord group;
  // An edit that leaves the name as it was sends nothing to the engine.
  if (sources_.requests == nullptr || sources_.groups == nullptr ||
      !sources_.groups->FindGroup(message.groupId, group) || group.name == message.text) {
    return;
  }
  group.name = message.text;
  sources_.requests->ModifyContactGroup(message.groupId, group);
}

void CContactsPaneModel::OnGroupDropped(const SOwnerMessage& message) {
  CContactGroupRecord group;
  if (sources_.requests == nullptr || sources_.groups == nullptr ||
      !sources_.groups->FindGroup(message.groupId, group)) {
    return;
  }
  // Into itself or a group below it the tree would lose the group.
  for (const TItem* up = list_.FindGroup(message.targetGroupId); up != nullptr; up = up->parent) {
    // Walks from the target up through its parents. Dropping group 3 on group 4, which lies in
    // group 3, starts at 4, reaches 3 and is refused. Starting at the target itself also catches a
    // group dropped on itself.
    if (up->kind == kItemGroup && list_.GetGroupId(up) == message.groupId) {
      ZORV_TRACE("CContactsPaneModel::OnGroupDropped - group %d cannot go below itself", message.groupId);
      return;
    }
  }
  group.parentGroupNumber = message.targetGroupId;
  sources_.requests->ModifyContactGroup(message.groupId, group);
}

void CContactsPaneModel::RefreshSpeedDialTexts() {
  list_.ForEachItem(
      [&](const CContactListModel::SWalk& walk) {
        // Group rows and most-used entries are passed over, since a key belongs to a contact's
        // name and kind. A contact without a key gets an empty text, which wipes the one it showed
        // before.
        if (list_.GetItemType(walk.row) == kItemContact) {
          list_.SetSpeedDialText(walk.row, host_.GetSpeedDialKey(list_.GetUserName(walk.row),
                                                                 static_cast<uint32_t>(list_.GetKind(walk.row))));
        }
        // The walk goes on to the next row after false, so one pass reaches the whole list.
        return false;
      },
      false, false);
}

}  // namespace Zorv::Contacts
