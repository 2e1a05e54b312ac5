// The contacts pane's context menus as data: the menu resource's sub-menus
// (138: 2 contacts, 7 groups, 8 the most-used group) copied into a small
// tree (SMenuNode), cut down to the items that apply to the rows the user
// right-clicked, by pure functions the tests run as tables. The pane turns
// the result into a window menu, translates it and shows it
// (ChildDlgContacts.h); the commands it sends come back to the contact
// commands (ContactCommands.h).
//
//   SMenu menu = resourceSubMenu2;                 // copied from the resource
//   SContactMenuState state = ...;                 // the selection and its contact
//   TrimContactMenu(menu, state);
//
// Which menu a right-click shows (ChooseContextMenu): a group row the group
// menu, the most-used group its own, a row of an address-book contact
// (kind 3) the imported-contact menu built from the row's numbers, anything
// else (another row, or none) the contact menu.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CContactRecord;

namespace Zorv::Contacts {

namespace ContactMenu {
// Sub-menus of menu resource 138.
inline constexpr int kResource = 138;
inline constexpr int kContactsPosition = 2;
inline constexpr int kGroupsPosition = 7;
inline constexpr int kMostUsedGroupPosition = 8;
// Their commands.
inline constexpr int kComputerToComputer = 32956;
inline constexpr int kVoipIn = 32939;
inline constexpr int kNumber0 = 32793;  // to 32802: the five numbers, then the five further ones
inline constexpr int kCallContact = 32780;
inline constexpr int kSendSms = 33110;
inline constexpr int kChat = 32953;
inline constexpr int kSendEmail = 32818;
inline constexpr int kVisitWebPage = 32831;
inline constexpr int kRenameContact = 33121;
inline constexpr int kModifyContact = 32779;
inline constexpr int kAddContact = 32777;
inline constexpr int kDeleteContact = 32778;
inline constexpr int kSetSpeedDial = 32962;
inline constexpr int kRemoveFromMostUsed = 33174;
inline constexpr int kViewProfile = 32922;
inline constexpr int kMessageHistory = 33115;
inline constexpr int kSendContacts = 32935;
inline constexpr int kSendAsVcard = 33183;
inline constexpr int kCreateGroup = 33147;
inline constexpr int kReach = 32879;
inline constexpr int kGroupAddContact = 33151;
inline constexpr int kRenameGroup = 33152;
inline constexpr int kEditGroup = 33143;
inline constexpr int kDeleteGroup = 33146;
inline constexpr int kCreateSubgroup = 33145;
inline constexpr int kClearMostUsed = 33168;
// The sub-menus' texts, by which they are removed.
inline constexpr const char* kCallThisContact = "Call This Contact";
inline constexpr const char* kView = "View";
inline constexpr const char* kDeleteContactsText = "Delete contacts...";  // string 174
inline constexpr int kNumberSlots = 10;
}  // namespace ContactMenu

struct SMenuNode {
  enum class EKind { kCommand, kSeparator, kPopup };
  EKind kind = EKind::kCommand;
  int id = 0;
  std::string text;
  bool grayed = false;
  bool isDefault = false;
  // Put after the text once it is translated (" [<home page>]").
  std::string suffix;
  std::vector<SMenuNode> items;  // of a popup
};

struct SMenu {
  std::vector<SMenuNode> items;

  // ---- the operations the trimming rules are written in
  // The first item with the command, searched through the sub-menus.
  SMenuNode* Find(int id);
  bool Delete(int id);
  void DeleteAt(size_t position);
  // The first top-level popup with this text.
  bool RemovePopup(const std::string& text);
  SMenuNode* FindPopup(const std::string& text);
  void Enable(int id, bool enabled);
  void SetText(int id, const std::string& text);
  // One default item per menu level: `items` is that level.
  static void SetDefault(std::vector<SMenuNode>& items, SMenuNode& item);

  // "32780 Call Contact" per item, "-" a separator, "[Call This Contact]"
  // a popup with its items indented, "*" marks the default, "~" greyed:
  // the tests' view of a menu.
  std::vector<std::string> Describe() const;
};

// A menu resource's items as nodes: `Item` has the kind (an EKind with
// kCommand, kSeparator and kPopup), id, text, flags and items of the
// window layer's menu templates; `grayedFlag` is its greyed bit.
template <class Item>
std::vector<SMenuNode> MenuNodesFrom(const std::vector<Item>& items, uint32_t grayedFlag) {
  std::vector<SMenuNode> nodes;
  for (const Item& item : items) {
    SMenuNode node;
    node.id = item.id;
    node.text = item.text;
    node.grayed = (item.flags & grayedFlag) != 0;
    if (item.kind == Item::EKind::kSeparator) {
      node.kind = SMenuNode::EKind::kSeparator;
    } else if (item.kind == Item::EKind::kPopup) {
      node.kind = SMenuNode::EKind::kPopup;
      node.items = MenuNodesFrom(item.items, grayedFlag);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

enum class EContextMenu { kContact, kGroup, kMostUsedGroup, kImportedContact };

// `rowType`: the current row's type (-1 none, kItemContact ...), `dataKind`
// its data's kind.
EContextMenu ChooseContextMenu(int32_t rowType, int32_t dataKind);

struct SContactMenuState {
  int selectedCount = 0;
  // The current row (the first selected visible one): its type, -1 none.
  int32_t rowType = -1;
  uint32_t useCount = 0;  // a most-used entry's
  bool reachSummary = false;
  // The store's contact of the current row; nullptr when the store lacks it.
  const CContactRecord* contact = nullptr;
  // The program was started with "forcechat".
  bool forceChat = false;
  // A chat-history file exists for the contact.
  bool historyExists = false;
};

// Sub-menu 2 cut down to what applies.
void TrimContactMenu(SMenu& menu, const SContactMenuState& state);
// Sub-menu 7 without "Edit Group...".
void TrimGroupMenu(SMenu& menu);

// The imported-contact menu: the row's numbers by slot (empty: none) as
// items 32793 + slot, the first the default, a separator when there is any,
// then copies of items of sub-menu 2. Shown only for one selected row.
SMenu BuildImportedContactMenu(const std::array<std::string, ContactMenu::kNumberSlots>& numbers,
                               const SMenu& contactsMenu);

}  // namespace Zorv::Contacts
