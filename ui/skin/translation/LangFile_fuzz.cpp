// Language files from outside: any bytes load without harm; what loads is
// UTF-8 in pairs with both sides filled, and saving and loading it again
// gives the same pairs (unless a text holds what the format cannot carry).
#include "platform/Text.h"
#include "support/fuzz/FuzzTarget.h"
#include "ui/skin/translation/Translator.h"

ZORV_FUZZ_TARGET(LangFile) {
  using Zorv::Ui::CTranslator;
  CTranslator language;
  language.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.lang");
  const auto pairs = language.GetPairs();
  bool carried = true;
  for (const auto& [source, translation] : pairs) {
    ZORV_FUZZ_CHECK(!source.empty() && !translation.empty());
    ZORV_FUZZ_CHECK(Zorv::Platform::Utf8SoundLength(source) == source.size());
    ZORV_FUZZ_CHECK(Zorv::Platform::Utf8SoundLength(translation) == translation.size());
    std::string looked;
    language.Lookup(source, looked);
    ZORV_FUZZ_CHECK(looked == translation);
    for (const std::string* text : {&source, &translation}) {
      // Escapes already in a text are not escaped again; Ctrl+Z ends a file.
      if (text->find("<CR>") != std::string::npos || text->find("<LF>") != std::string::npos ||
          text->find('\x1A') != std::string::npos) {
        carried = false;
      }
    }
  }
  if (carried) {
    CTranslator again;
    again.LoadBytes(language.SaveText(), "again.lang");
    ZORV_FUZZ_CHECK(again.GetPairs() == pairs);
    ZORV_FUZZ_CHECK(again.GetReadProblem().empty());
  }
  return 0;
}
