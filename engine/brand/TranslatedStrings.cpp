#include "engine/brand/TranslatedStrings.h"

#include <atomic>
#include <cstdarg>
#include <string_view>

#include "platform/Text.h"

namespace {

std::atomic<TStringTranslator> g_translator{nullptr};

// What a printf format reads, in order: per conversion its '*' widths,
// length modifiers and conversion letter ("%-5ld" gives "ld;"). "%%" reads
// nothing. Flags, widths and precisions given as digits read nothing either.
std::string Conversions(std::string_view format) {
  std::string reads;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      i = j;
      continue;
    }
    for (; j < format.size() && std::string_view("*-+ #0123456789.hlLqjzt").find(format[j]) != std::string_view::npos;
         ++j) {
      if (std::string_view("*hlLqjzt").find(format[j]) != std::string_view::npos) reads += format[j];
    }
    if (j < format.size()) reads += format[j];
    reads += ';';
    i = j;
  }
  return reads;
}

}  // namespace

void SetStringTranslator(TStringTranslator translator) { g_translator = translator; }

std::string LoadTranslatedString(uint32_t id, const char* english) {
  const TStringTranslator translator = g_translator;
  return translator != nullptr ? translator(id, english) : std::string(english);
}

std::string FormatTranslatedString(uint32_t id, const char* englishFormat, ...) {
  std::string format = LoadTranslatedString(id, englishFormat);
  if (Conversions(format) != Conversions(englishFormat)) format = englishFormat;
  va_list args;
  va_start(args, englishFormat);
  // The format is the English one or asks for exactly its arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::string text = Zorv::Platform::FormatV(format.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);
  return text;
}
