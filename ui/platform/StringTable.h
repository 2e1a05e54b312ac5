// The string table and the translation of the user interface.
//
//   SetItemText(1020, LoadTranslatedString(410));          // "<New Language>"
//   std::string t = FormatTranslatedString(155, name.c_str());  // "%s is calling you."
//
// Strings come from the program's resources (Resources.h). The active
// language comes from the translation engine, which installs itself as the
// ITranslator; until it does, every text stays English. Any thread may load
// strings; the window and menu translations run on the GUI thread.
//
// A format reads exactly the arguments its caller passes: the translated
// format when it asks for them, else the English one when that does; when
// neither does (a resource that does not fit its caller) the call is
// refused with an empty text and a trace line, instead of reading an
// argument of another kind or one that was never passed.
#pragma once

#include <cstdint>
#include <string>

#include "framework/util/PrintfFormat.h"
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
// The translated string used as a printf format with the arguments
// (numbers, const char* texts, pointers); empty when refused (above).
template <typename... TArgs>
std::string FormatTranslatedString(uint32_t id, TArgs... args);
// The same for an English format the caller holds.
template <typename... TArgs>
std::string FormatTranslatedText(const std::string& englishFormat, TArgs... args);

namespace _Private {

// The format that reads exactly `count` arguments of these kinds: the
// translation of `english` when it does, else `english` when it does;
// false (traced with `what`) when neither does.
bool ChooseFormat(const std::string& what, const std::string& english, const Ng::EPrintfArgument* kinds,
                  size_t count, std::string& format);
// printf over arguments that ChooseFormat found the format reads.
std::string FormatChecked(const char* format, ...);

template <typename... TArgs>
std::string FormatWith(const std::string& what, const std::string& english, TArgs... args) {
  // One more element than there are arguments, so that the array is never empty.
  static constexpr Ng::EPrintfArgument kinds[] = {Ng::PrintfArgumentOf<TArgs>()..., Ng::EPrintfArgument::kUnsupported};
  std::string format;
  if (!ChooseFormat(what, english, kinds, sizeof...(TArgs), format)) return std::string();
  return FormatChecked(format.c_str(), args...);
}

}  // namespace _Private

template <typename... TArgs>
std::string FormatTranslatedString(uint32_t id, TArgs... args) {
  return _Private::FormatWith("string " + std::to_string(id), LoadResourceString(id), args...);
}

template <typename... TArgs>
std::string FormatTranslatedText(const std::string& englishFormat, TArgs... args) {
  return _Private::FormatWith("\"" + englishFormat + "\"", englishFormat, args...);
}

}  // namespace Zorv::Ui
