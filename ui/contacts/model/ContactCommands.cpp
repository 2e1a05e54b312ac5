/*
 * Turns menu commands, double clicks and icon clicks on the contact list into calls, chats, SMS
 * messages and changes to contacts, groups, speed dial and the most-used list. PrepareMenu picks
 * and trims the context menu for the current row, and Run passes the chosen command to its method.
 * Many methods fetch the row's record through CurrentContact, then give dialogs and calls to the
 * host, and contact and group changes to the requests object. Creating a group takes two steps:
 * CreateGroup sends the request, and OnAddGroupResult recognises its answer by the stored query
 * id.
 */
#include "ui/contacts/model/ContactCommands.h"

#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/SpeedDialList.h"

namespace Zorv::Contacts {

namespace M = ContactMenu;

namespace {

// Group ids run from 0 to 63, so each has a bit of its own in the 64-bit mask that AddContact
// builds. NewGroupName searches the same range.
constexpr int32_t kMaxGroupId = 63;

// Add-group answers.
constexpr uint16_t kResultOk = 1;
constexpr uint16_t kResultServerError = 4;
constexpr uint16_t kResultNotLoggedOn = 7;
constexpr uint16_t kResultBadGroupName = 35;
constexpr uint16_t kResultTooManyGroups = 36;
constexpr uint16_t kResultGroupTooDeep = 37;

bool IsTestContact(const std::string& userName) {
  return Platform::EqualsNoCase(userName, CContactCommands::kTestContact);
}

bool IsContactRow(int32_t type) { return type == kItemContact || type == kItemMostUsedEntry; }

std::string Lowered(const std::string& text) { return Platform::ToLowerAscii(text); }

// The separator goes before each part except the first: "a" and "b" with ";" give "a;b", and an
// empty list gives an empty text.
std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : separator) + parts[i];
  return joined;
}

// The kind of call to a user: by the connection method the engine learnt,
// else by the presence (8: reached over SIP).
uint32_t UserCallKind(const CContactRecord& contact) {
  constexpr int32_t kConnectionSip = 3;
  if (contact.connectionMethodKnown) {
    return contact.connectionMethod == kConnectionSip ? DialKind::kSipUser : DialKind::kUser;
  }
  return contact.presenceStatus == CContactRecord::kStatusOnlineSip ? DialKind::kSipUser : DialKind::kUser;
}

}  // namespace

// The speed dial list may be null; SetSpeedDial then does nothing.
CContactCommands::CContactCommands(CContactListModel& list, const SContactsSources& sources,
                                   IContactCommandRequests& requests, IContactCommandsHost& host,
                                   CSpeedDialList* speedDial)
    : list_(list), sources_(sources), requests_(requests), host_(host), speedDial_(speedDial) {}

TItem* CContactCommands::Current() const { return list_.GetCurrentItem(); }

// Fails when there is no current row, when it is a group, when there is no contact store, or when
// the store doesn't find the record. The lookup needs name and kind together, so callers must not
// use the record after a false.
bool CContactCommands::CurrentContact(CContactRecord& contact) const {
  TItem* row = Current();
  if (row == nullptr || !IsContactRow(list_.GetItemType(row)) || sources_.contacts == nullptr) return false;
  return sources_.contacts->FindContact(list_.GetUserName(row), static_cast<uint32_t>(list_.GetKind(row)), contact);
}

// ---- menus

bool CContactCommands::PrepareMenu(const SMenu& contacts, const SMenu& groups, const SMenu& mostUsedGroup,
                                   SMenu& menu) {
  // The numbers of an earlier menu must go first. CallNumber dials a filled slot before it looks
  // at the current contact, so a leftover would call someone else's number.
  importedNumbers_ = {};
  TItem* row = Current();
  const int32_t type = list_.GetItemType(row);
  switch (ChooseContextMenu(type, row != nullptr ? list_.GetKind(row) : 0)) {
    case EContextMenu::kGroup:
      menu = groups;
      TrimGroupMenu(menu);
      return true;
    case EContextMenu::kMostUsedGroup:
      menu = mostUsedGroup;
      return true;
    case EContextMenu::kImportedContact: {
      // This menu lists the numbers of one contact, so with any other selection count no menu is
      // offered.
      if (list_.GetSelectedCount() != 1) return false;
      for (int slot = 0; slot < M::kNumberSlots; ++slot) importedNumbers_[slot] = list_.GetNumber(row, slot);
      menu = BuildImportedContactMenu(importedNumbers_, contacts);
      return true;
    }
    case EContextMenu::kContact:
      break;
  }
  SContactMenuState state;
  state.selectedCount = list_.GetSelectedCount();
  // A single selected row must also be the current one, or there is nothing to describe. With
  // other counts the menu is still built, even without a current row.
  if (state.selectedCount == 1 && row == nullptr) return false;
  state.rowType = type;
  CContactRecord contact;
  if (row != nullptr) {
    state.useCount = list_.GetUseCount(row);
    state.reachSummary = list_.GetReachSummary(row);
    // The state only points to the local record, which therefore has to live until TrimContactMenu
    // is done. Without a record the pointer isn't set here, and the host isn't asked about chat
    // history.
    if (CurrentContact(contact)) {
      state.contact = &contact;
      state.historyExists = host_.HasChatHistory(contact.userName);
    }
  }
  state.forceChat = host_.IsForceChat();
  menu = contacts;
  TrimContactMenu(menu, state);
  return true;
}

bool CContactCommands::Run(int command) {
  ZORV_TRACE("CContactCommands::Run - command %d", command);
  // The number commands follow one another without a gap, so kNumber0 + 2 calls slot 2. This test
  // is also what keeps the slot in range for CallNumber, which doesn't check it again.
  if (command >= M::kNumber0 && command < M::kNumber0 + M::kNumberSlots) {
    CallNumber(command - M::kNumber0);
    return true;
  }
  TItem* row = Current();
  switch (command) {
    case M::kCallContact: CallCurrent(); break;
    case M::kComputerToComputer: CallComputerToComputer(); break;
    case M::kVoipIn: {
      CContactRecord contact;
      if (CurrentContact(contact) && !contact.voipInNumber.empty()) {
        host_.Dial(DialKind::kNumber, "+" + contact.voipInNumber, false);
      }
      break;
    }
    case M::kSendSms: SendSms(); break;
    case M::kChat:
      if (row != nullptr && !list_.GetUserName(row).empty()) host_.OpenChat(list_.GetUserName(row));
      break;
    case M::kVisitWebPage: VisitWebPage(); break;
    case M::kRenameContact: Rename(false); break;
    case M::kRenameGroup: Rename(true); break;
    case M::kModifyContact: ModifyContact(); break;
    case M::kAddContact:
    case M::kGroupAddContact: AddContact(); break;
    case M::kDeleteContact: DeleteContacts(); break;
    case M::kSetSpeedDial: SetSpeedDial(); break;
    case M::kRemoveFromMostUsed: RemoveFromMostUsed(); break;
    case M::kViewProfile: ShowProfile(); break;
    case M::kMessageHistory:
      if (row != nullptr) host_.ShowChatHistory(list_.GetUserName(row));
      break;
    case M::kSendContacts:
      if (row != nullptr) host_.ShowSendContacts(list_.GetUserName(row));
      break;
    case M::kSendAsVcard: SendAsVcard(); break;
    case M::kCreateGroup:
    case M::kCreateSubgroup: CreateGroup(); break;
    case M::kDeleteGroup: DeleteGroup(); break;
    case M::kClearMostUsed: ClearMostUsed(); break;
    // False means that the command isn't handled here. True means only that it was recognised, not
    // that a call was made or a dialog accepted.
    default: return false;
  }
  return true;
}

// ---- calls

bool CContactCommands::CallContact(const CContactRecord& contact, bool direct) {
  bool isUserName = false;
  // These kinds are called by number only, so the isUserName answer of GetDialString is not looked
  // at.
  if (contact.kind == CContactRecord::kKindPhone || contact.kind == CContactRecord::kKindAddressBook) {
    return host_.Dial(DialKind::kNumber, contact.GetDialString(isUserName), direct);
  }
  if (contact.kind != CContactRecord::kKindUser) return false;
  // A direct call to a user goes to the first phone number and never to the user name. Without a
  // number it fails quietly; the message box below belongs to the ordinary call.
  if (direct) {
    const std::string number = contact.GetFirstPhoneNumber();
    return !number.empty() && host_.Dial(DialKind::kNumber, number, true);
  }
  std::string target = contact.GetDialString(isUserName);
  // For the test contact both the target and the flag are replaced after GetDialString, so
  // whatever its record holds, it is dialled as a user with the fixed target.
  if (IsTestContact(contact.userName)) {
    target = kTestContactDial;
    isUserName = true;
  }
  if (isUserName) return host_.Dial(UserCallKind(contact), target, false);
  if (target.empty()) {
    host_.MessageBox(FormatTranslatedString(560,
                                            "%s is not online and has no valid numbers in his/her profile that can "
                                            "be dialed.\r\nPlease contact this user later when he/she is online.",
                                            contact.userName.c_str()),
                     ContactBox::kOk | ContactBox::kIconWarning);
    return false;
  }
  return host_.Dial(DialKind::kNumber, target, false);
}

// A contact row is called through its record. A most-used entry dials the number kept in the row
// itself, so it needs no record in the contact store.
void CContactCommands::CallCurrent() {
  TItem* row = Current();
  if (row == nullptr) return;
  CContactRecord contact;
  if (list_.GetItemType(row) == kItemContact) {
    if (CurrentContact(contact)) CallContact(contact, false);
  } else if (list_.GetItemType(row) == kItemMostUsedEntry) {
    host_.Dial(DialKind::kNumber, list_.GetNumber(row, -1), false);
  }
}

// Calls by user name even where CallContact would have chosen a phone number.
void CContactCommands::CallComputerToComputer() {
  CContactRecord contact;
  if (CurrentContact(contact)) host_.Dial(UserCallKind(contact), contact.userName, false);
}

void CContactCommands::CallNumber(int slot) {
  // An imported contact's menu calls the number it showed in that slot.
  if (!importedNumbers_[slot].empty()) {
    host_.Dial(DialKind::kNumber, importedNumbers_[slot], false);
    return;
  }
  CContactRecord contact;
  if (!CurrentContact(contact)) return;
  // The slots run through two arrays in turn. If CContactRecord::kNumberSlots were 5, slot 4 would
  // be numbers[4] and slot 6 would be furtherNumbers[1].
  const std::string& number = slot < CContactRecord::kNumberSlots
                                  ? contact.numbers[slot]
                                  : contact.furtherNumbers[slot - CContactRecord::kNumberSlots];
  host_.Dial(DialKind::kNumber, number, false);
}

// The kind of the row decides. A user is called through the record, as from the menu. Kind 0 calls
// only for a most-used entry whose entry kind is 1, and then dials the entry text as a user. Any
// other kind dials the row's number.
void CContactCommands::OnDoubleClick() {
  TItem* row = Current();
  if (row == nullptr) return;
  const int32_t kind = list_.GetKind(row);
  if (kind == kContactUser) {
    CContactRecord contact;
    if (CurrentContact(contact)) CallContact(contact, false);
  } else if (kind == 0) {
    if (list_.GetItemType(row) == kItemMostUsedEntry && list_.GetEntryKind(row) == 1) {
      host_.Dial(DialKind::kUser, list_.GetEntryText(row), false);
    }
  } else {
    host_.Dial(DialKind::kNumber, list_.GetNumber(row, -1), false);
  }
}

void CContactCommands::OnNumberClick(const std::string& number, bool direct) {
  host_.Dial(DialKind::kNumber, number, direct);
}

// ---- chat and SMS

void CContactCommands::OnChatIcon(const std::string& userName) {
  if (!userName.empty()) host_.OpenChat(userName);
}

void CContactCommands::OnSmsIcon(const std::string& userName, uint32_t kind) {
  CContactRecord contact;
  if (userName.empty() || sources_.contacts == nullptr || !sources_.contacts->FindContact(userName, kind, contact)) {
    return;
  }
  std::vector<std::string> numbers;
  contact.GetMobileNumbers(numbers);
  // A single number needs no question. When the choice below is cancelled, no SMS window opens.
  if (numbers.size() == 1) {
    host_.ShowSmsRecipients(numbers[0], userName, kind);
    return;
  }
  std::string chosen;
  if (host_.ChooseNumber(numbers,
                         LoadTranslatedString(888, "Multiple mobile numbers found, please select the number you want "
                                                   "to use."),
                         chosen)) {
    host_.ShowSmsRecipients(chosen, userName, kind);
  }
}

void CContactCommands::SendSms() {
  std::vector<std::string> names, numbers;
  // Name and number are added together or not at all, so after joining, the third name still
  // belongs to the third number. Groups, rows without a record and contacts without a mobile
  // number are left out without a message, and if nobody remains no window opens.
  for (TItem* row = list_.GetFirstSelected(); row != nullptr; row = list_.GetNextSelected(row)) {
    if (!IsContactRow(list_.GetItemType(row)) || sources_.contacts == nullptr) continue;
    CContactRecord contact;
    if (!sources_.contacts->FindContact(list_.GetUserName(row), static_cast<uint32_t>(list_.GetKind(row)), contact)) {
      continue;
    }
    std::string mobile;
    if (!contact.GetMobileNumber(&mobile, nullptr)) continue;
    names.push_back(contact.userName);
    numbers.push_back(mobile);
  }
  if (numbers.empty()) return;
  const std::string separator = host_.ListSeparator();
  host_.ShowSmsRecipients(Joined(numbers, separator), Joined(names, separator), CContactRecord::kKindPhone);
}

void CContactCommands::SendAsVcard() {
  CContactRecord contact;
  if (!CurrentContact(contact)) return;
  std::string number;
  if (!host_.AskVcardRecipient(number)) return;
  IESmsVcardV1 card;
  card.Name = FormatContactDisplayName(contact, "FMLC");
  card.Organisation = contact.company;
  // The order of the number slots is fixed: main, mobile, home, work, fax. Another order here
  // would send the numbers under the wrong labels.
  card.Tel_Main = contact.numbers[0];
  card.Tel_Cell = contact.numbers[1];
  card.Tel_Home = contact.numbers[2];
  card.Tel_Work = contact.numbers[3];
  card.Tel_Fax = contact.numbers[4];
  card.Email = contact.emailAddress;
  card.Url = contact.homePage;
  card.Address = contact.address;
  host_.SendVcard(number, card);
}

// ---- contacts and groups

void CContactCommands::DeleteContacts() {
  const int selected = list_.GetSelectedCount();
  if (selected == 1) {
    TItem* row = Current();
    if (row == nullptr) return;
    if (host_.MessageBox(LoadTranslatedString(175, "Are you sure you want to delete the selected contact?"),
                         ContactBox::kYesNo | ContactBox::kIconQuestion) == ContactBox::kAnswerNo) {
      return;
    }
    // The row isn't taken out of the list here; this only sends the request.
    requests_.DeleteContact(list_.GetUserName(row), static_cast<uint32_t>(list_.GetKind(row)));
  } else if (selected >= 2) {
    if (host_.MessageBox(LoadTranslatedString(176, "Are you sure you want to delete the selected contacts?"),
                         ContactBox::kYesNo | ContactBox::kIconQuestion) == ContactBox::kAnswerNo) {
      return;
    }
    // The names first: the requests may change the list as they go.
    std::vector<std::pair<std::string, uint32_t>> chosen;
    for (TItem* row = list_.GetFirstSelected(); row != nullptr; row = list_.GetNextSelected(row)) {
      chosen.emplace_back(list_.GetUserName(row), static_cast<uint32_t>(list_.GetKind(row)));
    }
    for (const auto& [name, kind] : chosen) requests_.DeleteContact(name, kind);
  }
}

// The current row decides what is deleted: a group goes to DeleteGroup, and a user or phone
// contact to DeleteContacts, which works on the whole selection. Other rows, such as address-book
// contacts, give false. True is returned even when the user answers no.
bool CContactCommands::DeleteSelection() {
  TItem* row = Current();
  if (list_.GetSelectedCount() < 1 || row == nullptr) return false;
  if (list_.GetItemType(row) == kItemGroup) {
    DeleteGroup();
    return true;
  }
  const int32_t kind = list_.GetKind(row);
  if (list_.GetItemType(row) == kItemContact && (kind == kContactUser || kind == kContactPhone)) {
    DeleteContacts();
    return true;
  }
  return false;
}

void CContactCommands::DeleteGroup() {
  TItem* row = Current();
  if (row == nullptr || list_.GetItemType(row) != kItemGroup) return;
  if (host_.MessageBox(LoadTranslatedString(673, "Are you sure you want to delete the selected group?"),
                       ContactBox::kYesNo | ContactBox::kIconQuestion) == ContactBox::kAnswerNo) {
    return;
  }
  requests_.DeleteContactGroup(list_.GetGroupId(row));
}

std::string CContactCommands::NewGroupName(CContactGroupStore& groups, int32_t parent) {
  const std::string base = LoadTranslatedString(672, kNewGroupName);
  std::string name = base;
  int counter = 0;
  for (int32_t id = 0; id <= kMaxGroupId; ++id) {
    CContactGroupRecord group;
    if (!groups.FindGroup(id, group)) continue;
    // Only groups under the same parent are compared, without regard to the case of ASCII letters;
    // the same name elsewhere in the tree doesn't count.
    if (group.parentGroupNumber == parent && Lowered(group.name) == Lowered(name)) {
      name = base + " (" + std::to_string(++counter) + ")";
    }
  }
  return name;
}

void CContactCommands::CreateGroup() {
  int32_t parent = 0;
  // Climbs from the current row to the nearest ordinary group. On a group the new one becomes its
  // subgroup, and on a contact inside group 5 the parent is 5. When no such group is met, the
  // parent stays 0.
  for (TItem* row = Current(); row != nullptr; row = list_.GetParentGroup(row)) {
    if (list_.GetItemType(row) == kItemGroup) {
      parent = list_.GetGroupId(row);
      break;
    }
  }
  CContactGroupRecord group;
  group.groupNumber = 0;
  group.parentGroupNumber = parent;
  group.name = sources_.groups != nullptr ? NewGroupName(*sources_.groups, parent) : LoadTranslatedString(672, kNewGroupName);
  // OnAddGroupResult compares the id of each answer with groupQuery_, so the request has to be
  // given this member and not a local variable.
  if (!requests_.AddContactGroup(group, groupQuery_)) ZORV_TRACE("CContactCommands::CreateGroup - not sent");
}

void CContactCommands::OnAddGroupResult(uint16_t queryId, uint32_t kind, const CVoipSignalingMessageV2* answer) {
  // Answers to other requests are passed over. After the matching one the stored id goes back to
  // 0, so a second delivery of the same answer isn't handled again.
  if (queryId != groupQuery_) return;
  requests_.StopRequest(queryId);
  groupQuery_ = 0;
  // Without an answer there is no result code to read, so this has to return before the switch
  // below uses the pointer.
  if (kind != 0 || answer == nullptr) {
    host_.MessageBox("Unable to add group", ContactBox::kOk);
    return;
  }
  const auto tell = [&](uint32_t id, const char* english) {
    host_.MessageBox(LoadTranslatedString(id, english), ContactBox::kOk);
  };
  switch (answer->m_tResultV1.result) {
    case kResultOk: {
      TItem* row = list_.FindGroup(answer->m_tContactGroupV1.Group);
      if (row == nullptr) break;
      // The parent is opened before the new row is selected and focused, so that the row can be
      // seen when editing of its name starts. If the list doesn't have the group yet, nothing is
      // selected and no editor opens.
      if (TItem* parent = list_.GetParentGroup(row)) list_.ExpandItem(parent, true, false);
      list_.SelectItem(row, true);
      list_.SetFocusItem(row);
      host_.BeginEdit();
      break;
    }
    case kResultServerError: tell(557, "Sorry, there was an error on the server, please try again later."); break;
    case kResultNotLoggedOn: tell(558, "You are not logged on, please (re)logon."); break;
    case kResultBadGroupName: tell(670, "Invalid group name specified"); break;
    case kResultTooManyGroups: tell(671, "You have reached/exceeded the maximum number of groups."); break;
    case kResultGroupTooDeep:
      tell(674, "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group.");
      break;
    default: break;
  }
}

void CContactCommands::AddContact() {
  uint64_t groups = 1;  // group 0
  TItem* row = Current();
  TItem* group = row != nullptr && list_.GetItemType(row) == kItemGroup ? row : list_.GetParentGroup(row);
  if (row != nullptr && group != nullptr && list_.GetItemType(group) == kItemGroup) {
    const int32_t id = list_.GetGroupId(group);
    // The mask has one bit for each group, so group 5 gives 32. The shift must be done in 64 bits,
    // because ids above 31 don't fit an int. Outside an ordinary group, for example on a most-used
    // entry, the mask stays at 1.
    if (id >= 0 && id <= kMaxGroupId) groups = uint64_t{1} << id;
  }
  host_.ShowAddContact("", "", groups);
}

void CContactCommands::ModifyContact() {
  TItem* row = Current();
  if (row == nullptr || !IsContactRow(list_.GetItemType(row))) return;
  // Tested before the record is looked up, so the user gets this message even when the lookup
  // would fail.
  if (!requests_.IsLoggedOn()) {
    host_.MessageBox(LoadTranslatedString(211, "The client is not logged on"), ContactBox::kOk);
    return;
  }
  CContactRecord contact;
  if (CurrentContact(contact)) host_.ShowModifyContact(contact);
}

void CContactCommands::Rename(bool group) {
  TItem* row = Current();
  if (row == nullptr) return;
  const int32_t type = list_.GetItemType(row);
  // The command must fit the row: the group command does nothing on a contact, and the contact
  // command nothing on a group.
  if (group ? type == kItemGroup : IsContactRow(type)) host_.BeginEdit();
}

void CContactCommands::ShowProfile() {
  CContactRecord contact;
  if (CurrentContact(contact)) host_.ShowProfile(contact);
}

std::string CContactCommands::HomePageUrl(const std::string& homePage) {
  const std::string page = Platform::TrimBlanks(homePage);
  if (page.empty()) return {};
  const size_t colon = page.find(':');
  const size_t slash = page.find('/');
  const bool hasScheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!hasScheme) return "http://" + page;
  const std::string scheme = Lowered(page.substr(0, colon));
  if ((scheme == "http" || scheme == "https") && page.compare(colon, 3, "://") == 0) return page;
  return {};
}

void CContactCommands::VisitWebPage() {
  CContactRecord contact;
  if (!CurrentContact(contact)) return;
  const std::string url = HomePageUrl(contact.homePage);
  if (url.empty()) {
    ZORV_TRACE("CContactCommands::VisitWebPage - not opened: %s", contact.homePage.c_str());
    return;
  }
  host_.OpenWebPage(url);
}

// ---- speed dial and the most-used list

void CContactCommands::SetSpeedDial() {
  TItem* row = Current();
  if (row == nullptr || !IsContactRow(list_.GetItemType(row)) || speedDial_ == nullptr) return;
  const std::string userName = list_.GetUserName(row);
  const auto kind = static_cast<uint32_t>(list_.GetKind(row));
  const std::string current = speedDial_->GetKeyForContact(userName, kind);
  CContactRecord contact;
  const std::string displayName = CurrentContact(contact) ? FormatContactDisplayName(contact, "FMLC") : "";
  std::string chosen = current;
  if (!host_.AskSpeedDialKey(userName, displayName, kind, chosen)) return;
  // The dialog starts with the present key, so confirming it unchanged, or changed only in case,
  // ends here without touching the list.
  if (Platform::EqualsNoCase(chosen, current)) return;
  if (chosen.empty()) {
    speedDial_->RemoveContact(userName, kind);
  } else {
    if (!CSpeedDialList::IsStorableKey(chosen)) return;  // the dialog refuses these
    std::string holder;
    uint32_t holderKind = 0;
    // A key that is already taken moves to the new contact. The holder has to be read before
    // RemoveKey, because its name and kind are needed to clear the key shown in its row; that row
    // may be absent from the list.
    if (speedDial_->GetEntry(chosen, holder, holderKind)) {
      speedDial_->RemoveKey(chosen);
      if (TItem* other = list_.FindContactItem(holder, static_cast<int32_t>(holderKind))) {
        list_.SetSpeedDialText(other, "");
      }
    }
    speedDial_->Add(userName, kind, chosen, true);
  }
  // Reached after a removal too, where the empty text takes the old key off the row.
  list_.SetSpeedDialText(row, chosen);
}

void CContactCommands::RemoveFromMostUsed() {
  TItem* row = Current();
  if (row == nullptr || list_.GetItemType(row) != kItemMostUsedEntry || sources_.mostUsed == nullptr) return;
  std::string destination = list_.GetUserName(row);
  // An entry without a user name is removed by its entry text instead. All values are read from
  // the row before RemoveItem, and the pointer must not be used after that.
  if (destination.empty()) destination = list_.GetEntryText(row);
  sources_.mostUsed->Remove(destination, host_.CountryKey(), static_cast<uint32_t>(list_.GetKind(row)));
  list_.RemoveItem(row);
}

void CContactCommands::ClearMostUsed() {
  // The rows are cleared only after the store has reported success, so a failed removal leaves the
  // shown list as it was.
  if (sources_.mostUsed != nullptr && sources_.mostUsed->RemoveAll()) list_.ClearMostUsed();
}

}  // namespace Zorv::Contacts
