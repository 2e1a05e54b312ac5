/*
 * Cuts a copied menu tree down to the commands that fit the selected rows. ChooseContextMenu tells
 * which menu a row gets; TrimContactMenu then works in stages and returns early for no row,
 * several rows, a row without a contact and a pending approval, so the rules after those returns
 * can count on one known contact. Edits go by command id through the sub-menus, or by position
 * where a separator has to go, which ties the rules to the item order of the contact menu. An item
 * that isn't there is passed over silently, and nothing is kept between calls.
 */
#include "ui/contacts/model/ContactMenus.h"

#include "engine/contacts/ContactRecord.h"
#include "platform/Text.h"
#include "ui/contacts/model/ContactListItem.h"

namespace Zorv::Contacts {

namespace M = ContactMenu;

namespace {

using EKind = SMenuNode::EKind;

// Searches depth first and matches commands alone, whatever id a popup or separator carries. The
// pointer refers into the vectors, so it is good only until its level or one above it is changed.
SMenuNode* FindIn(std::vector<SMenuNode>& items, int id) {
  for (SMenuNode& item : items) {
    if (item.kind == EKind::kCommand && item.id == id) return &item;
    if (item.kind == EKind::kPopup) {
      if (SMenuNode* found = FindIn(item.items, id)) return found;
    }
  }
  return nullptr;
}

bool DeleteIn(std::vector<SMenuNode>& items, int id) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->kind == EKind::kCommand && it->id == id) {
      // Leaves at once, because the erase invalidates the iterator and just the first match is to
      // go. A popup emptied this way stays in its parent.
      items.erase(it);
      return true;
    }
    if (it->kind == EKind::kPopup && DeleteIn(it->items, id)) return true;
  }
  return false;
}

void DescribeInto(const std::vector<SMenuNode>& items, const std::string& indent, std::vector<std::string>& lines) {
  for (const SMenuNode& item : items) {
    std::string marks = std::string(item.isDefault ? "*" : "") + (item.grayed ? "~" : "");
    switch (item.kind) {
      case EKind::kSeparator: lines.push_back(indent + "-"); break;
      case EKind::kPopup:
        lines.push_back(indent + marks + "[" + item.text + "]");
        DescribeInto(item.items, indent + "  ", lines);
        break;
      case EKind::kCommand:
        lines.push_back(indent + marks + std::to_string(item.id) + " " + item.text + item.suffix);
        break;
    }
  }
}

// Looks at this one level; a default inside a popup doesn't count.
bool HasDefault(const std::vector<SMenuNode>& items) {
  for (const SMenuNode& item : items) {
    if (item.isDefault) return true;
  }
  return false;
}

SMenuNode Separator() {
  SMenuNode node;
  node.kind = EKind::kSeparator;
  return node;
}

bool IsTestContact(const std::string& userName) { return Platform::EqualsNoCase(userName, "henn002"); }

// A missing contact counts as one without a mobile number, so callers may pass null.
bool HasMobile(const CContactRecord* contact) {
  return contact != nullptr && contact->GetMobileNumber(nullptr, nullptr);
}

// The web page item: gone without a home page or while the contact's own
// approval is awaited (status 100), else named with the page.
void ShowWebPage(SMenu& menu, const CContactRecord& contact) {
  if (contact.homePage.empty() || contact.presenceStatus == CContactRecord::kStatusWaitingForApproval) {
    menu.Delete(M::kVisitWebPage);
  } else if (SMenuNode* item = menu.Find(M::kVisitWebPage)) {
    // Kept apart from the text, which stays the bare label that gets translated.
    item->suffix = " [" + contact.homePage + "]";
  }
}

// Relies on the popup's order: computer to computer, the Voip item, a separator, then the numbers.
// Without the popup it returns before changing anything, and Call Contact is left as it was.
void TrimCallSubMenu(SMenu& menu, const CContactRecord& contact) {
  SMenuNode* call = menu.FindPopup(M::kCallThisContact);
  if (call == nullptr) return;
  std::vector<SMenuNode>& items = call->items;
  // Moved into a menu of its own so that searches by id stay within this popup. `call` remains
  // valid meanwhile, because the parent's items aren't touched until the list has been moved back.
  SMenu sub{std::move(items)};
  bool isUserName = false;
  contact.GetDialString(isUserName);
  bool keptComputer = false;
  bool keptVoipIn = false;
  if (isUserName) {
    if (SMenuNode* item = sub.Find(M::kComputerToComputer)) {
      SMenu::SetDefault(sub.items, *item);
      keptComputer = true;
    }
  } else {
    sub.Delete(M::kComputerToComputer);
  }
  if (contact.voipInNumber.empty()) {
    sub.Delete(M::kVoipIn);
  } else if (SMenuNode* item = sub.Find(M::kVoipIn)) {
    item->text = GetPhoneNumberTypeName(CContactRecord::kNumberVoip) + ":\t+" + contact.voipInNumber;
    if (!HasDefault(sub.items)) SMenu::SetDefault(sub.items, *item);
    keptVoipIn = true;
  }
  // With both items above it gone, the separator has come to the top and goes too.
  if (!keptComputer && !keptVoipIn && !sub.items.empty()) sub.DeleteAt(0);

  bool keptNumber = false;
  const auto numberItems = [&](const auto& numbers, const auto& types, int firstId) {
    for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
      // The id follows the slot: slot 2 is 32793 + 2 = 32795, and the further numbers start at
      // 32798.
      const int id = firstId + i;
      if (numbers[i].empty()) {
        sub.Delete(id);
      } else if (SMenuNode* item = sub.Find(id)) {
        item->text = GetPhoneNumberTypeName(types[i]) + ":\t" + numbers[i];
        // The first filled slot becomes the default unless an item above it already is.
        if (!HasDefault(sub.items)) SMenu::SetDefault(sub.items, *item);
        keptNumber = true;
      }
    }
  };
  numberItems(contact.numbers, contact.numberTypes, M::kNumber0);
  numberItems(contact.furtherNumbers, contact.furtherNumberTypes, M::kNumber0 + CContactRecord::kNumberSlots);
  call->items = std::move(sub.items);

  if (!keptComputer && !keptVoipIn && !keptNumber && contact.presenceStatus == CContactRecord::kStatusOffline) {
    // From here on `call` points at a removed node and must not be used.
    menu.RemovePopup(M::kCallThisContact);
    menu.Delete(M::kCallContact);
  } else if ((keptComputer || keptVoipIn) && !keptNumber && !call->items.empty()) {
    call->items.pop_back();  // the separator before the numbers
  }
  menu.Delete(M::kCallContact);
  // Looked up again, since the deletions may have removed the popup or shifted its position.
  if (SMenuNode* popup = menu.FindPopup(M::kCallThisContact)) SMenu::SetDefault(menu.items, *popup);
}

}  // namespace

SMenuNode* SMenu::Find(int id) { return FindIn(items, id); }

bool SMenu::Delete(int id) { return DeleteIn(items, id); }

void SMenu::DeleteAt(size_t position) {
  // A position past the end is ignored, so the trimming rules needn't check the length first.
  if (position < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
}

// Compares the exact text, so it has to run before the menu is translated. Nested popups aren't
// searched.
SMenuNode* SMenu::FindPopup(const std::string& text) {
  for (SMenuNode& item : items) {
    if (item.kind == EKind::kPopup && item.text == text) return &item;
  }
  return nullptr;
}

bool SMenu::RemovePopup(const std::string& text) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->kind == EKind::kPopup && it->text == text) {
      items.erase(it);
      return true;
    }
  }
  return false;
}

void SMenu::Enable(int id, bool enabled) {
  if (SMenuNode* item = Find(id)) item->grayed = !enabled;
}

void SMenu::SetText(int id, const std::string& text) {
  if (SMenuNode* item = Find(id)) item->text = text;
}

void SMenu::SetDefault(std::vector<SMenuNode>& items, SMenuNode& item) {
  // `item` is normally one of these nodes, so it has to be marked after the level is cleared.
  for (SMenuNode& other : items) other.isDefault = false;
  item.isDefault = true;
}

std::vector<std::string> SMenu::Describe() const {
  std::vector<std::string> lines;
  DescribeInto(items, "", lines);
  return lines;
}

// A group row is decided by its type alone; the data kind counts only for contact and most-used
// rows. No row (-1) ends at the contact menu, whose trimming handles an empty selection.
EContextMenu ChooseContextMenu(int32_t rowType, int32_t dataKind) {
  if (rowType == kItemGroup) return EContextMenu::kGroup;
  if (rowType == kItemMostUsedGroup) return EContextMenu::kMostUsedGroup;
  if ((rowType == kItemContact || rowType == kItemMostUsedEntry) && dataKind == kContactAddressBook) {
    return EContextMenu::kImportedContact;
  }
  return EContextMenu::kContact;
}

void TrimGroupMenu(SMenu& menu) { menu.Delete(M::kEditGroup); }

void TrimContactMenu(SMenu& menu, const SContactMenuState& state) {
  // A provisional default: it goes when the front item is removed, and for a known contact
  // TrimCallSubMenu gives it to the call popup.
  if (!menu.items.empty()) SMenu::SetDefault(menu.items, menu.items.front());
  menu.Delete(M::kReach);

  if (state.selectedCount <= 0) {
    menu.RemovePopup(M::kCallThisContact);
    for (int id : {M::kCallContact, M::kSendSms, M::kChat, M::kSendEmail, M::kVisitWebPage}) menu.Delete(id);
    // The calling and messaging items are gone, which leaves their separator on top.
    menu.DeleteAt(0);
    for (int id : {M::kRenameContact, M::kModifyContact, M::kDeleteContact, M::kSetSpeedDial, M::kRemoveFromMostUsed}) {
      menu.Delete(id);
    }
    menu.RemovePopup(M::kView);
    menu.Delete(M::kSendContacts);
    menu.Delete(M::kSendAsVcard);
    // Left now are Add Contact, two separators and Create New Group; position 2 is the second
    // separator.
    menu.DeleteAt(2);
    return;
  }
  if (state.selectedCount >= 2) {
    menu.RemovePopup(M::kCallThisContact);
    menu.SetText(M::kDeleteContact, M::kDeleteContactsText);
    for (int id : {M::kChat, M::kCallContact, M::kModifyContact, M::kRenameContact, M::kSendEmail, M::kVisitWebPage,
                   M::kSetSpeedDial, M::kRemoveFromMostUsed}) {
      menu.Delete(id);
    }
    menu.RemovePopup(M::kView);
    // The current row's contact alone decides this, not the whole selection.
    menu.Enable(M::kSendSms, HasMobile(state.contact));
    return;
  }

  // One row selected.
  if (state.rowType == kItemMostUsedEntry) {
    for (int id : {M::kAddContact, M::kDeleteContact, M::kCreateGroup}) menu.Delete(id);
    menu.Enable(M::kRemoveFromMostUsed, state.useCount != 0);
    // Create New Group was the last item, so the separator before it now ends the menu.
    if (!menu.items.empty()) menu.items.pop_back();
  } else {
    menu.Delete(M::kRemoveFromMostUsed);
  }

  if (state.contact == nullptr) {
    // No such contact: little more than calling what the row shows.
    menu.DeleteAt(0);
    const auto others = [&] {
      size_t count = 0;
      for (const SMenuNode& item : menu.items) count += (item.kind == EKind::kCommand && item.id == M::kRemoveFromMostUsed) ? 0 : 1;
      return count;
    };
    // Runs from the bottom so that an erase doesn't shift positions still to be visited, and stops
    // with one other item left. As the popup is already gone from the top, that item is Call
    // Contact; a most-used row keeps its remove command beside it.
    for (size_t i = menu.items.size(); i-- > 0 && others() > 1;) {
      const SMenuNode& item = menu.items[i];
      if (item.kind == EKind::kCommand && item.id == M::kRemoveFromMostUsed) continue;
      menu.DeleteAt(i);
    }
    return;
  }

  const CContactRecord& contact = *state.contact;
  if (!state.reachSummary) {
    menu.Delete(M::kCallContact);
    menu.Delete(M::kChat);
  }

  const int32_t status = contact.presenceStatus;
  if (status == CContactRecord::kStatusWaitingForApproval || status == CContactRecord::kStatusShouldBeApproved) {
    menu.RemovePopup(M::kCallThisContact);
    for (int id : {M::kCallContact, M::kSendSms, M::kChat, M::kSendAsVcard, M::kSendContacts}) menu.Delete(id);
    // Must be settled before the test for a leading separator, since a kept web page stands in
    // front of that separator.
    ShowWebPage(menu, contact);
    menu.Delete(M::kSendEmail);
    // The separator the removals brought to the top; a web page kept there
    // stays (it is offered while the user decides on the request).
    if (!menu.items.empty() && menu.items.front().kind == EKind::kSeparator) menu.DeleteAt(0);
    for (int id : {M::kModifyContact, M::kSetSpeedDial, M::kRemoveFromMostUsed}) menu.Delete(id);
    if (!state.historyExists) menu.Enable(M::kMessageHistory, false);
    return;
  }

  if (contact.kind == CContactRecord::kKindPhone || IsTestContact(contact.userName)) {
    menu.Delete(M::kChat);
    menu.Delete(M::kSendContacts);
  }
  menu.Delete(M::kSendAsVcard);
  if (!contact.p2pCallCapable && !contact.pstnCallCapable) menu.Delete(M::kCallContact);
  if (!contact.chatCapable) menu.Delete(M::kChat);
  // Greys Chat for a user who is offline. If a rule above has deleted the item, Enable finds
  // nothing and does nothing.
  if (contact.kind == CContactRecord::kKindUser && !contact.IsOnline() && !state.forceChat) {
    menu.Enable(M::kChat, false);
  }

  TrimCallSubMenu(menu, contact);

  menu.Delete(M::kSendEmail);
  ShowWebPage(menu, contact);
  menu.Enable(M::kSendSms, HasMobile(&contact));
  if (!state.historyExists) menu.Enable(M::kMessageHistory, false);
}

SMenu BuildImportedContactMenu(const std::array<std::string, ContactMenu::kNumberSlots>& numbers,
                               const SMenu& contactsMenu) {
  SMenu menu;
  for (int slot = 0; slot < M::kNumberSlots; ++slot) {
    if (numbers[slot].empty()) continue;
    SMenuNode item;
    item.id = M::kNumber0 + slot;
    item.text = numbers[slot];
    // True for the first filled slot only: with numbers in slots 1 and 7, 32794 is the default and
    // 32800 is plain.
    item.isDefault = menu.items.empty();
    menu.items.push_back(std::move(item));
  }
  if (!menu.items.empty()) menu.items.push_back(Separator());
  // Find isn't const, so the search runs on a copy and the caller's menu stays whole.
  SMenu source = contactsMenu;
  const auto copy = [&](int id) {
    if (const SMenuNode* item = source.Find(id)) {
      // Takes over id and text alone; a greyed or default mark in the source isn't carried along.
      SMenuNode copied;
      copied.id = id;
      copied.text = item->text;
      menu.items.push_back(std::move(copied));
    }
  };
  copy(M::kSetSpeedDial);
  menu.items.push_back(Separator());
  copy(M::kAddContact);
  copy(M::kSendContacts);
  menu.items.push_back(Separator());
  copy(M::kCreateGroup);
  return menu;
}

}  // namespace Zorv::Contacts
