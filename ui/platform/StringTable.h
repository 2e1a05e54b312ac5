// The string table and the translation of the user interface.
//
//   SetItemText(1020, LoadTranslatedString(410));          // "<New Language>"
//   std::string t = FormatTranslatedString(155, name.c_str());  // "%s is calling you."
//
// Strings come from the program's resources (Resources.h). The active
// language comes from the translation engine, which installs itself as the
// ITranslator; until it does, every text stays English. Any thread may load
// strings; the window and menu translations run on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

class CMenu;

class ITranslator {
 public:
  // Replaces the English text by its translation and answers true; leaves
  // it and answers false when there is none, or when the translation's
  // printf conversions differ from the English text's (a format keeps
  // reading exactly the arguments its caller passes).
  virtual bool TranslateString(std::string& text) = 0;
  // Two letters (ISO 639) of the active language.
  virtual std::string GetLanguageCode() = 0;
  // Puts the active language on a window with its children and menu bar;
  // with `record` the English texts are kept so that a later call can
  // translate them again into another language.
  virtual void TranslateWindow(WindowId window, bool record) = 0;
  virtual void TranslateMenu(CMenu& menu, WindowId window, bool record) = 0;

 protected:
  ~ITranslator() = default;
};

// nullptr goes back to English. The translator must outlive its use.
void SetTranslator(ITranslator* translator);
ITranslator* GetTranslator();

// Through the installed translator, English when there is none.
bool TranslateString(std::string& text);
std::string GetLanguageCode();
void TranslateWindow(WindowId window, bool record);
void TranslateMenu(CMenu& menu, WindowId window, bool record);

// The string of that id as the resources hold it; empty (and traced) when
// there is none.
std::string LoadResourceString(uint32_t id);
// The same, translated.
std::string LoadTranslatedString(uint32_t id);
// The translated string used as a printf format with the arguments.
std::string FormatTranslatedString(uint32_t id, ...);

}  // namespace Zorv::Ui
