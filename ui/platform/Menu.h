// Menus: a menu resource as a tree of items, shown as a dialog's menu bar
// or as a popup, with commands that reach the owner window's OnCommand
// (control id = the command id, code 0, from = kNoWindow).
//
//   std::unique_ptr<CMenu> menu = CMenu::Load(138);
//   CMenu* popup = menu->GetSubMenu(11);
//   TranslateMenu(*popup, kNoWindow, false);
//   popup->TrackPopup(cursor, GetId());
//
// Items are addressed by position (0 first) or by command id, searched
// through the sub-menus. Before a menu opens, its owner's OnInitMenuPopup
// may enable and check items. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/platform/Geometry.h"
#include "ui/platform/WindowId.h"

class QAction;
class QMenu;

namespace Zorv::Ui {

struct SMenuTemplate;
struct SMenuItemTemplate;

class CMenu {
 public:
  CMenu();
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // From the program's resources; nullptr (traced) when there is none.
  static std::unique_ptr<CMenu> Load(int menuId);
  static std::unique_ptr<CMenu> FromTemplate(const SMenuTemplate& menu);

  QMenu* Qt() const { return menu_.get(); }

  int GetItemCount() const;
  // The command id at the position; -1 for an item that opens a sub-menu,
  // 0 for a separator or a position past the end.
  int GetItemId(int position) const;
  CMenu* GetSubMenu(int position) const;
  std::string GetItemText(int position) const;
  bool SetItemText(int position, const std::string& text);

  bool CheckItem(int commandId, bool checked);
  bool EnableItem(int commandId, bool enabled);
  bool IsItemChecked(int commandId) const;
  bool IsItemEnabled(int commandId) const;

  void AppendItem(int commandId, const std::string& text, uint32_t flags = 0);
  void AppendSeparator();
  CMenu& AppendPopup(const std::string& text);
  // At a position of this menu (past the end: appended).
  void InsertItem(int position, int commandId, const std::string& text);
  void InsertSeparator(int position);
  // The first item with the command, searched through the sub-menus; false
  // when there is none.
  bool RemoveItem(int commandId);
  // The item at the position of this menu, a sub-menu with everything in it.
  bool RemovePosition(int position);
  // Drawn in bold, as the item a double click would choose; false when no
  // item has the command.
  bool SetDefaultItem(int commandId);
  int GetDefaultItem() const;

  // Who receives the commands of this menu and its sub-menus.
  void SetOwner(WindowId owner);
  WindowId GetOwner() const;
  // Runs the menu at a screen point until the user chose or dismissed it;
  // the command chosen (also delivered to the owner), 0 for none.
  int TrackPopup(SPoint screenPoint, WindowId owner);
  // Shows the menu at a screen point and returns at once; a choice reaches
  // the owner as TrackPopup's does.
  void Popup(SPoint screenPoint, WindowId owner);
  void Close();
  // Chooses a command as a click would (for tests and keyboard paths); false
  // when no enabled item has it.
  bool Choose(int commandId);

 private:
  explicit CMenu(CMenu* root);
  void AddItems(const std::vector<SMenuItemTemplate>& items);
  QAction* FindCommand(int commandId) const;
  QAction* MakeItem(int commandId, const std::string& text);
  CMenu* Root() { return root_ != nullptr ? root_ : this; }
  const CMenu* Root() const { return root_ != nullptr ? root_ : this; }

  CMenu* root_;  // the top of the tree, nullptr for the top itself
  std::unique_ptr<QMenu> menu_;
  std::vector<std::unique_ptr<CMenu>> subMenus_;
  WindowId owner_ = kNoWindow;  // kept by the top
};

}  // namespace Zorv::Ui
