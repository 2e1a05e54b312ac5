/*
 * Flattens a resource set into one list of texts by walking its menus, dialogs and string tables
 * in turn. Both loads run the same walk on an emptied list, so a later load replaces the earlier
 * one.
 */
#include "ui/skin/translation/windows/ResourceTexts.h"

#include "ui/platform/Resources.h"

namespace Zorv::Ui {
namespace {

void AddMenuItems(const std::vector<SMenuItemTemplate>& items, std::vector<std::string>& texts) {
  for (const SMenuItemTemplate& item : items) {
    texts.push_back(item.text);  // empty for a separator
    if (item.kind == SMenuItemTemplate::EKind::kPopup) AddMenuItems(item.items, texts);
  }
}

}  // namespace

bool CResources::Load() { return Load(CResourceSet::Program()); }

bool CResources::Load(const CResourceSet& resources) {
  texts_.clear();
  for (const auto& [id, menu] : resources.Menus()) AddMenuItems(menu.items, texts_);
  for (const auto& [id, dialog] : resources.Dialogs()) {
    texts_.push_back(dialog.caption);
    for (const SControlTemplate& control : dialog.controls) {
      if (!control.text.empty()) texts_.push_back(control.text);
    }
  }
  for (const auto& [id, text] : resources.Strings()) texts_.push_back(text);
  // Judged by the containers, not the texts: a set whose one menu has no items counts as loaded
  // with an empty list.
  loaded_ = !resources.Menus().empty() || !resources.Dialogs().empty() || !resources.Strings().empty();
  return loaded_;
}

}  // namespace Zorv::Ui
