/*
 * Builds a tree of menus on QMenu and sends what the user chooses to one owner window. Commands
 * are QActions that carry their id as data; a sub-menu is a further CMenu, owned by its parent and
 * pointing to the top, where the owner is kept. Calls by command id search the sub-menus too,
 * calls by position look at one menu alone. An owner has to be set, by SetOwner or on showing a
 * popup, before an opening menu can ask it to update the items or a choice can reach it.
 */
#include "ui/platform/Menu.h"

#include <QAction>
#include <QMenu>

#include "framework/trace/Trace.h"
#include "ui/platform/Resources.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {

CMenu::CMenu() : CMenu(nullptr) {}

CMenu::CMenu(CMenu* root) : root_(root), menu_(std::make_unique<QMenu>()) {
  QObject::connect(menu_.get(), &QMenu::aboutToShow, [this] {
    CWindow* owner = CWindow::FromId(Root()->owner_);
    if (owner == nullptr) return;
    _Private::CDispatchScope scope;
    _Private::CWindowAccess::InitMenuPopup(*owner, *this);
  });
}

CMenu::~CMenu() = default;

std::unique_ptr<CMenu> CMenu::Load(int menuId) {
  const SMenuTemplate* menu = CResourceSet::Program().FindMenu(menuId);
  if (menu == nullptr) {
    ZORV_TRACE("CMenu::Load - no menu %d", menuId);
    return nullptr;
  }
  return FromTemplate(*menu);
}

std::unique_ptr<CMenu> CMenu::FromTemplate(const SMenuTemplate& menu) {
  auto result = std::make_unique<CMenu>();
  result->AddItems(menu.items);
  return result;
}

void CMenu::AddItems(const std::vector<SMenuItemTemplate>& items) {
  for (const SMenuItemTemplate& item : items) {
    switch (item.kind) {
      case SMenuItemTemplate::EKind::kCommand:
        AppendItem(item.id, item.text, item.flags);
        break;
      case SMenuItemTemplate::EKind::kSeparator:
        AppendSeparator();
        break;
      case SMenuItemTemplate::EKind::kPopup:
        AppendPopup(item.text).AddItems(item.items);
        break;
    }
  }
}

int CMenu::GetItemCount() const { return static_cast<int>(menu_->actions().size()); }

int CMenu::GetItemId(int position) const {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size()) return 0;
  const QAction* action = actions[position];
  if (action->menu() != nullptr) return -1;
  if (action->isSeparator()) return 0;
  return action->data().toInt();
}

CMenu* CMenu::GetSubMenu(int position) const {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size()) return nullptr;
  const QMenu* sub = actions[position]->menu();
  // Matched by QMenu, not by index: subMenus_ holds sub-menus alone, so its first entry may stand
  // at position 3 of the menu, after commands and separators.
  for (const auto& candidate : subMenus_) {
    if (candidate->Qt() == sub) return candidate.get();
  }
  return nullptr;
}

std::string CMenu::GetItemText(int position) const {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size()) return std::string();
  return actions[position]->text().toStdString();
}

bool CMenu::SetItemText(int position, const std::string& text) {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size() || actions[position]->isSeparator()) return false;
  actions[position]->setText(QString::fromStdString(text));
  return true;
}

QAction* CMenu::FindCommand(int commandId) const {
  for (QAction* action : menu_->actions()) {
    // Separators are left out explicitly, as their empty data would read as command 0.
    if (action->menu() == nullptr && !action->isSeparator() && action->data().toInt() == commandId) return action;
  }
  for (const auto& sub : subMenus_) {
    if (QAction* found = sub->FindCommand(commandId); found != nullptr) return found;
  }
  return nullptr;
}

bool CMenu::CheckItem(int commandId, bool checked) {
  QAction* action = FindCommand(commandId);
  if (action == nullptr) return false;
  // Qt reports an action as unchecked while it is not checkable, so this comes first.
  action->setCheckable(true);
  action->setChecked(checked);
  return true;
}

bool CMenu::EnableItem(int commandId, bool enabled) {
  QAction* action = FindCommand(commandId);
  if (action == nullptr) return false;
  action->setEnabled(enabled);
  return true;
}

bool CMenu::IsItemChecked(int commandId) const {
  const QAction* action = FindCommand(commandId);
  return action != nullptr && action->isChecked();
}

bool CMenu::IsItemEnabled(int commandId) const {
  const QAction* action = FindCommand(commandId);
  return action != nullptr && action->isEnabled();
}

QAction* CMenu::MakeItem(int commandId, const std::string& text) {
  // The QMenu becomes the parent; RemoveItem and RemovePosition delete a command only where that
  // holds, and SetDefaultItem finds the menu through it.
  auto* action = new QAction(QString::fromStdString(text), menu_.get());
  action->setData(commandId);
  QObject::connect(action, &QAction::triggered,
                   [this, commandId] { SendCommand(Root()->owner_, commandId, 0, kNoWindow); });
  return action;
}

void CMenu::AppendItem(int commandId, const std::string& text, uint32_t flags) {
  QAction* action = MakeItem(commandId, text);
  menu_->addAction(action);
  if (flags & kMenuItemChecked) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  if (flags & kMenuItemGrayed) action->setEnabled(false);
}

void CMenu::InsertItem(int position, int commandId, const std::string& text) {
  const QList<QAction*> actions = menu_->actions();
  // A null action makes insertAction append, which is how a position out of range, a negative one
  // included, ends up last.
  QAction* before = position >= 0 && position < actions.size() ? actions[position] : nullptr;
  menu_->insertAction(before, MakeItem(commandId, text));
}

void CMenu::InsertSeparator(int position) {
  const QList<QAction*> actions = menu_->actions();
  if (position >= 0 && position < actions.size()) {
    menu_->insertSeparator(actions[position]);
  } else {
    menu_->addSeparator();
  }
}

bool CMenu::RemoveItem(int commandId) {
  for (QAction* action : menu_->actions()) {
    if (action->menu() == nullptr && !action->isSeparator() && action->data().toInt() == commandId) {
      menu_->removeAction(action);
      // removeAction only detaches the action, so it is deleted here. The loop runs over a copy of
      // the list and ends at once.
      if (action->parent() == menu_.get()) delete action;
      return true;
    }
  }
  for (const auto& sub : subMenus_) {
    if (sub->RemoveItem(commandId)) return true;
  }
  return false;
}

bool CMenu::RemovePosition(int position) {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size()) return false;
  QAction* action = actions[position];
  const QMenu* sub = action->menu();
  menu_->removeAction(action);
  if (sub != nullptr) {
    // The sub-menu owns nothing of ours beyond itself; its action goes with it.
    for (auto it = subMenus_.begin(); it != subMenus_.end(); ++it) {
      if ((*it)->Qt() == sub) {
        subMenus_.erase(it);
        break;
      }
    }
  } else if (action->parent() == menu_.get()) {
    delete action;
  }
  return true;
}

bool CMenu::SetDefaultItem(int commandId) {
  QAction* action = FindCommand(commandId);
  if (action == nullptr) return false;
  // The command may sit in a sub-menu, and the default belongs to the QMenu that holds it;
  // GetDefaultItem on this menu does not show it then.
  if (QMenu* menu = qobject_cast<QMenu*>(action->parent()); menu != nullptr) menu->setDefaultAction(action);
  return true;
}

int CMenu::GetDefaultItem() const {
  const QAction* action = menu_->defaultAction();
  return action != nullptr ? action->data().toInt() : 0;
}

void CMenu::AppendSeparator() { menu_->addSeparator(); }

CMenu& CMenu::AppendPopup(const std::string& text) {
  // make_unique cannot reach the private constructor. Passing Root() rather than this keeps deeper
  // levels pointing at the top.
  auto sub = std::unique_ptr<CMenu>(new CMenu(Root()));
  sub->menu_->setTitle(QString::fromStdString(text));
  menu_->addMenu(sub->menu_.get());
  // addMenu does not take ownership, so the sub-menu is kept here; the reference answered stays
  // valid as the vector grows, since it holds pointers.
  subMenus_.push_back(std::move(sub));
  return *subMenus_.back();
}

void CMenu::SetOwner(WindowId owner) { Root()->owner_ = owner; }
WindowId CMenu::GetOwner() const { return Root()->owner_; }

int CMenu::TrackPopup(SPoint screenPoint, WindowId owner) {
  SetOwner(owner);
  const QAction* chosen = menu_->exec(ToQPoint(screenPoint));
  // The action's own signal sends the command to the owner, so a caller that also acts on the id
  // answered here would carry it out twice.
  if (chosen == nullptr || chosen->menu() != nullptr || chosen->isSeparator()) return 0;
  return chosen->data().toInt();
}

void CMenu::Popup(SPoint screenPoint, WindowId owner) {
  SetOwner(owner);
  // Returns while the menu is open, so this object has to live on until it closes.
  menu_->popup(ToQPoint(screenPoint));
}

void CMenu::Close() { menu_->close(); }

bool CMenu::Choose(int commandId) {
  QAction* action = FindCommand(commandId);
  if (action == nullptr || !action->isEnabled()) return false;
  // Takes the same path as a click, but the menu does not open, so InitMenuPopup is not called and
  // the enabled state is the last one set.
  action->trigger();
  return true;
}

}  // namespace Zorv::Ui
