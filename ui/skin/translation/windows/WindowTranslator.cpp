/*
 * Replaces the texts of live windows and menus in place, recursing through children and sub-menus
 * and choosing a routine by window class. Each routine reads the shown text, finds the English
 * behind it, looks that up and writes the result back. The shared state is the engine's record of
 * (handle, index) with the English and the translation shown, which links one recorded pass to the
 * next. Restoring and translating must therefore build the same key for the same place.
 */
#include "ui/skin/translation/windows/WindowTranslator.h"

#include <QLocale>
#include <vector>

#include "platform/Text.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {
namespace {

enum class EKind { kOwnText, kNothing, kComboBox, kListView, kParts };

// What of a window is translated, by its class.
EKind KindOf(const std::string& className) {
  // Lower-cased first, so class names match in whatever case they were registered.
  const std::string name = Platform::ToLowerAscii(className);
  if (name == "edit" || name == "graphctrl") return EKind::kNothing;  // the user's input, drawn data
  if (name == "combobox") return EKind::kComboBox;
  if (name == "syslistview32") return EKind::kListView;
  if (name == "msctls_statusbar32" || name == "toolbarwindow32") return EKind::kParts;
  return EKind::kOwnText;
}

// Menus have no window id, so their address is the key. It holds only while the CMenu object stays
// where it is.
uintptr_t HandleOf(const CMenu& menu) { return reinterpret_cast<uintptr_t>(&menu); }

// The position of the command's item in this menu (not its sub-menus); -1.
int PositionOfCommand(const CMenu& menu, int commandId) {
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    if (menu.GetItemId(position) == commandId) return position;
  }
  return -1;
}

}  // namespace

CWindowTranslator& CWindowTranslator::Global() {
  static CWindowTranslator global(CTranslator::Global());
  return global;
}

std::string CWindowTranslator::EnglishAt(uintptr_t handle, uintptr_t index, const std::string& current) {
  std::string english;
  std::string shown;
  // With "Cancel" recorded as "Abbrechen", a place showing "Abbrechen" yields "Cancel". If it
  // shows "Stop" by now, "Stop" itself is taken as the source text.
  if (language_.GetSourceText(handle, index, english, &shown) && shown == current) return english;
  return current;
}

bool CWindowTranslator::TranslationFor(uintptr_t handle, uintptr_t index, const std::string& english, bool record,
                                       std::string& translation) {
  // On false nothing is recorded, and the caller must not use `translation`.
  if (english.empty() || !language_.Lookup(english, translation)) return false;
  if (record) language_.RememberSourceText(handle, index, english, translation);
  return true;
}

void CWindowTranslator::TranslateWindow(WindowId window, bool record) {
  // Counts nested calls, so the clean-up at the end runs once per outermost call. Each path has to
  // reach the matching decrement: a count stuck above zero would stop the clean-up for good.
  ++depth_;
  if (auto* dialog = dynamic_cast<CDialogWindow*>(CWindow::FromId(window)); dialog != nullptr) {
    if (CMenu* menu = dialog->GetMenu(); menu != nullptr) TranslateMenu(*menu, window, record);
  }
  for (WindowId child : GetChildrenOf(window)) TranslateWindow(child, record);
  --depth_;
  // Checked after the menu and the children are done, since the window may no longer exist by
  // then.
  if (IsWindow(window)) {
    if (record) recordedWindows_.insert(window);
    switch (KindOf(GetClassNameOf(window))) {
      case EKind::kNothing:
        break;
      case EKind::kComboBox:
        TranslateComboBox(window, record);
        break;
      case EKind::kListView:
        TranslateListView(window, record);
        break;
      case EKind::kParts:
        TranslateParts(window, record);
        break;
      case EKind::kOwnText:
        TranslateOwnText(window, record);
        break;
    }
  }
  if (depth_ == 0 && record) ForgetClosedWindows();
}

void CWindowTranslator::TranslateOwnText(WindowId window, bool record) {
  // Back to English on the window itself before the text is read. If the new language lacks this
  // text, the lookup below fails and the English simply stays.
  if (record) RestoreWindowText(window);
  const std::string text = GetWindowTextOf(window);
  std::string translation;
  if (TranslationFor(window, 0, text, record, translation)) SetWindowTextOf(window, translation);
}

void CWindowTranslator::TranslateComboBox(WindowId window, bool record) {
  CComboBox combo(window);
  for (int i = 0; i < combo.GetCount(); ++i) {
    const std::string text = combo.GetItemText(i);
    // Without `record` the shown text is the source, so `english` equals `text` and the second
    // branch below writes nothing.
    const std::string english = record ? EnglishAt(window, static_cast<uintptr_t>(i), text) : text;
    std::string translation;
    if (TranslationFor(window, static_cast<uintptr_t>(i), english, record, translation)) {
      if (translation != text) combo.SetItemText(i, translation);
    } else if (english != text) {
      // The new language has no such text: an entry showing "Grün" goes back to "Green" instead of
      // staying German.
      combo.SetItemText(i, english);
    }
  }
}

void CWindowTranslator::TranslateListView(WindowId window, bool record) {
  CListCtrl list(window);
  for (int c = 0; c < list.GetColumnCount(); ++c) {
    const std::string text = list.GetColumnText(c);
    const std::string english = record ? EnglishAt(window, static_cast<uintptr_t>(c), text) : text;
    std::string translation;
    if (TranslationFor(window, static_cast<uintptr_t>(c), english, record, translation)) {
      list.SetColumnText(c, translation);
    } else if (english != text) {
      list.SetColumnText(c, english);
    }
  }
}

void CWindowTranslator::TranslateParts(WindowId window, bool record) {
  ITextParts* parts = TextPartsOf(window);
  // A window whose object offers no parts is left as it is.
  if (parts == nullptr) return;
  for (int p = 0; p < parts->GetTextPartCount(); ++p) {
    const std::string text = parts->GetTextPart(p);
    const std::string english = record ? EnglishAt(window, static_cast<uintptr_t>(p), text) : text;
    std::string translation;
    if (TranslationFor(window, static_cast<uintptr_t>(p), english, record, translation)) {
      parts->SetTextPart(p, translation);
    } else if (english != text) {
      parts->SetTextPart(p, english);
    }
  }
}

void CWindowTranslator::TranslateMenu(CMenu& menu, WindowId window, bool record) {
  // Collected first, so that this menu's own items are finished before its sub-menus are entered.
  std::vector<CMenu*> subMenus;
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    const int commandId = menu.GetItemId(position);
    CMenu* subMenu = commandId == -1 ? menu.GetSubMenu(position) : nullptr;
    if (subMenu != nullptr) subMenus.push_back(subMenu);
    if (record) {
      if (commandId > 0) {
        RestoreMenuItem(menu, commandId);
      } else if (subMenu != nullptr) {
        RestoreSubMenu(menu, *subMenu);
      }
    }
    // Read after the restore above, so with `record` the lookup starts from English and not from
    // the previous language.
    const std::string caption = menu.GetItemText(position);
    if (caption.empty()) continue;  // a separator
    // Keyed by command or sub-menu address, not by position, so a record still fits after items
    // are inserted or removed. The step through uint32_t keeps a negative id from being
    // sign-extended; RestoreMenuItem() builds its key the same way.
    const uintptr_t index =
        subMenu != nullptr ? reinterpret_cast<uintptr_t>(subMenu) : static_cast<uintptr_t>(static_cast<uint32_t>(commandId));
    std::string translation;
    if (TranslationFor(HandleOf(menu), index, caption, record, translation)) menu.SetItemText(position, translation);
  }
  for (CMenu* subMenu : subMenus) TranslateMenu(*subMenu, window, record);
  // The window's menu bar shows the menu's own items: it follows by itself.
}

void CWindowTranslator::RestoreWindowText(WindowId window) {
  const std::string text = GetWindowTextOf(window);
  const std::string english = EnglishAt(window, 0, text);
  if (english != text) SetWindowTextOf(window, english);
}

void CWindowTranslator::RestoreMenuItem(CMenu& menu, int commandId) {
  const int position = PositionOfCommand(menu, commandId);
  // The command is not directly in this menu; sub-menus are not searched.
  if (position < 0) return;
  const std::string caption = menu.GetItemText(position);
  const std::string english = EnglishAt(HandleOf(menu), static_cast<uintptr_t>(static_cast<uint32_t>(commandId)), caption);
  if (english != caption) menu.SetItemText(position, english);
}

void CWindowTranslator::RestoreSubMenu(CMenu& menu, CMenu& subMenu) {
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    // Sub-menu items share the id -1, so only the pointer tells them apart.
    if (menu.GetItemId(position) != -1 || menu.GetSubMenu(position) != &subMenu) continue;
    const std::string caption = menu.GetItemText(position);
    const std::string english = EnglishAt(HandleOf(menu), reinterpret_cast<uintptr_t>(&subMenu), caption);
    if (english != caption) menu.SetItemText(position, english);
  }
}

void CWindowTranslator::ForgetClosedWindows() {
  std::set<uintptr_t> closed;
  for (auto it = recordedWindows_.begin(); it != recordedWindows_.end();) {
    if (IsWindow(*it)) {
      ++it;
      continue;
    }
    // The ids are gathered so that one pass over the engine's records drops them all.
    closed.insert(*it);
    it = recordedWindows_.erase(it);
  }
  if (!closed.empty()) language_.ForgetSourceTexts([&closed](uintptr_t handle) { return closed.count(handle) != 0; });
}

void InstallGlobalTranslator() { SetTranslator(&CWindowTranslator::Global()); }

int GetUserUILanguageId() {
  const QString name = QLocale::system().name();  // "de_DE", "fil_PH", "C"
  // "de_DE" gives "de", while "fil" and "C" are not two letters long and fall back to "en". For
  // "de" the number is 0x6465.
  const QString language = name.section(QLatin1Char('_'), 0, 0);
  return GetLanguageIdOfCode(language.size() == 2 ? language.toLower().toStdString() : std::string("en"));
}

}  // namespace Zorv::Ui
