/*
 * Loads texts by id from the program's resources, passes them through the installed translator and
 * formats them with printf. Without a translator the texts stay as loaded. For a format,
 * ChooseFormat first picks a text that reads exactly the arguments, and only then may
 * FormatChecked hand it to the variadic printf code.
 */
#include "ui/platform/StringTable.h"

#include <atomic>
#include <cstdarg>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/Resources.h"

namespace Zorv::Ui {
namespace {

// The functions below copy this pointer once and test the copy, so a SetTranslator(nullptr) on
// another thread cannot come between the test and the call.
std::atomic<ITranslator*> g_translator{nullptr};

}  // namespace

void SetTranslator(ITranslator* translator) { g_translator = translator; }
ITranslator* GetTranslator() { return g_translator; }

bool TranslateString(std::string& text) {
  ITranslator* translator = g_translator;
  return translator != nullptr && translator->TranslateString(text);
}

std::string GetLanguageCode() {
  ITranslator* translator = g_translator;
  return translator != nullptr ? translator->GetLanguageCode() : std::string("en");
}

void TranslateWindow(WindowId window, bool record) {
  if (ITranslator* translator = g_translator; translator != nullptr) translator->TranslateWindow(window, record);
}

void TranslateMenu(CMenu& menu, WindowId window, bool record) {
  if (ITranslator* translator = g_translator; translator != nullptr) translator->TranslateMenu(menu, window, record);
}

std::string LoadResourceString(uint32_t id) {
  const std::string* text = CResourceSet::Program().FindString(static_cast<int>(id));
  if (text == nullptr) {
    ZORV_TRACE("LoadResourceString - no string %u", id);
    return std::string();
  }
  return *text;
}

std::string LoadTranslatedString(uint32_t id) {
  std::string text = LoadResourceString(id);
  if (!text.empty()) TranslateString(text);
  return text;
}

namespace _Private {

// Tries the translation first, then the English text. With "%d of %s" translated as "%s van %d", a
// number and a text fail the check on the translation, and the English format is used. On false,
// format is empty.
bool ChooseFormat(const std::string& what, const std::string& english, const Ng::EPrintfArgument* kinds,
                  size_t count, std::string& format) {
  format = english;
  if (!format.empty() && TranslateString(format) && Ng::PrintfReadsExactly(format, kinds, count)) return true;
  format = english;
  if (Ng::PrintfReadsExactly(format, kinds, count)) return true;
  ZORV_TRACE("FormatTranslatedString - %s does not read the %zu arguments passed", what.c_str(), count);
  format.clear();
  return false;
}

std::string FormatChecked(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // ChooseFormat found that the format reads exactly the arguments passed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::string text = Platform::FormatV(format, args);
#pragma GCC diagnostic pop
  va_end(args);
  return text;
}

}  // namespace _Private

}  // namespace Zorv::Ui
