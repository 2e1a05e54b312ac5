// The active language on live windows and menus: CWindowTranslator walks a
// window tree or a menu tree and replaces each English text by its
// translation (CTranslator::Lookup: the table, and placeholders that agree).
//
// Every dialog and pane translates itself once its controls exist, through
// the window layer (ui/platform/StringTable.h), in which the program
// installs the global engine's translator at start-up:
//
//   InstallGlobalTranslator();                  // once, on the GUI thread
//   ...
//   bool CMyDialog::OnInitDialog() {
//     ...
//     TranslateWindow(GetId(), true);           // stays open across a language change
//     return true;
//   }
//   TranslateMenu(*popup, kNoWindow, false);    // a context menu, before it shows
//
// What is translated: a window's menu bar, then its children (depth first,
// a window's own menu before its children, children before their parent),
// then the window itself: an edit field's text never (it is the user's), nor
// a "GraphCtrl"'s; a combo box's entries (their data and the selection
// stay); a list view's column headings; the parts of a status bar or the
// buttons of a tool bar whose window object implements ITextParts; any
// other window's text. A menu's items, its sub-menus' captions and items,
// "&" and the tab with the shortcut being part of the text; an item keeps
// its command, sub-menu, check mark and enabled state.
//
// With `record`, each English text replaced is recorded in the engine under
// its place (a window and an index, a menu and a command or sub-menu), and
// the next translation with `record` first puts it back, so that windows
// that stay open follow a change of language, back to English too. A place
// is put back only while it still shows the translation put there: a text
// the program has set since is left to it. Records of windows that are gone
// are dropped.
//
// GUI thread only (the engine itself may be asked from any thread).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ui/platform/StringTable.h"
#include "ui/platform/WindowId.h"
#include "ui/skin/translation/Translator.h"

namespace Zorv::Ui {

class CMenu;

class CWindowTranslator final : public ITranslator {
 public:
  explicit CWindowTranslator(CTranslator& language) : language_(language) {}

  // The translator of CTranslator::Global().
  static CWindowTranslator& Global();

  // ITranslator
  bool TranslateString(std::string& text) override { return language_.TranslateString(text); }
  std::string GetLanguageCode() override { return language_.GetLanguageCode(); }
  void TranslateWindow(WindowId window, bool record) override;
  void TranslateMenu(CMenu& menu, WindowId window, bool record) override;

  // Puts the recorded English text back in a place that still shows the
  // translation put there.
  void RestoreWindowText(WindowId window);
  void RestoreMenuItem(CMenu& menu, int commandId);
  void RestoreSubMenu(CMenu& menu, CMenu& subMenu);

 private:
  // The text for a place: its English text when it still shows the
  // translation recorded for it, else `current`.
  std::string EnglishAt(uintptr_t handle, uintptr_t index, const std::string& current);
  // The translation of `english` for a place, recorded with `record`; false
  // when there is none.
  bool TranslationFor(uintptr_t handle, uintptr_t index, const std::string& english, bool record,
                      std::string& translation);
  void TranslateOwnText(WindowId window, bool record);
  void TranslateComboBox(WindowId window, bool record);
  void TranslateListView(WindowId window, bool record);
  void TranslateParts(WindowId window, bool record);
  void ForgetClosedWindows();

  CTranslator& language_;
  int depth_ = 0;
  std::set<WindowId> recordedWindows_;
};

// Makes the global engine the window layer's translator (LoadTranslatedString,
// TranslateWindow, ...).
void InstallGlobalTranslator();

// The user's interface language (the locale's) as a number of two letters,
// first letter high; that of "en" when the locale's language has no
// two-letter code.
int GetUserUILanguageId();

}  // namespace Zorv::Ui
