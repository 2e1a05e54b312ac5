/*
 * Runs the string functions without a translator, with a small one made of a table, and without
 * one again. The second test concentrates on formats: a translation that fits the arguments is
 * used, one that does not falls back to English, and an English format that does not fit gives an
 * empty text. The strings looked up by id come from the program's own resources.
 */
#include "ui/platform/StringTable.h"

#include <gtest/gtest.h>

#include <map>

namespace Zorv::Ui {
namespace {

class CDutch final : public ITranslator {
 public:
  bool TranslateString(std::string& text) override {
    auto it = table.find(text);
    if (it == table.end()) return false;
    text = it->second;
    return true;
  }
  std::string GetLanguageCode() override { return "nl"; }
  void TranslateWindow(WindowId, bool) override {}
  void TranslateMenu(CMenu&, WindowId, bool) override {}
  // The last three entries exercise the format check: swapped kinds, another conversion for the
  // same kind of number, and one conversion too many.
  std::map<std::string, std::string> table{{"Original text", "Oorspronkelijke tekst"},
                                           {"<New Language>", "<Nieuwe taal>"},
                                           {"%d of %s", "%s van %d"},  // a translator that never checked it
                                           {"%u calls", "%5d gesprekken"},
                                           {"%s", "%s %s"}};
};

TEST(StringTable, EnglishUntilATranslatorIsInstalled) {
  EXPECT_EQ(LoadResourceString(278), "Original text");
  EXPECT_EQ(LoadTranslatedString(278), "Original text");
  EXPECT_EQ(GetLanguageCode(), "en");
  EXPECT_EQ(LoadResourceString(59999), "");
  EXPECT_EQ(LoadTranslatedString(59999), "");

  CDutch dutch;
  SetTranslator(&dutch);
  EXPECT_EQ(LoadTranslatedString(278), "Oorspronkelijke tekst");
  EXPECT_EQ(LoadResourceString(278), "Original text");      // untranslated on purpose
  EXPECT_EQ(LoadTranslatedString(279), "Translated text");  // no translation: English
  EXPECT_EQ(FormatTranslatedString(410), "<Nieuwe taal>");
  EXPECT_EQ(GetLanguageCode(), "nl");
  // The translator is a local object and SetTranslator keeps only its address, so it must be taken
  // out before the test ends.
  SetTranslator(nullptr);
  EXPECT_EQ(LoadTranslatedString(278), "Original text");
}

TEST(StringTable, FormatsReadExactlyTheArgumentsPassed) {
  CDutch dutch;
  SetTranslator(&dutch);
  // The texts are formatted while this array is initialised, so the translator must be installed
  // before it. The last row is refused because its format has no conversion for the 5: unread
  // arguments count as a misfit too.
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  } const cases[] = {
      {"a translation that reads the same kinds is used", FormatTranslatedText("%u calls", 7u), "    7 gesprekken"},
      {"a translation that reads other kinds gives the English format",
       FormatTranslatedText("%d of %s", 3, "Cancel"), "3 of Cancel"},
      {"a translation that reads more gives the English format", FormatTranslatedText("%s", "x"), "x"},
      {"an English format that reads other kinds is refused", FormatTranslatedText("%s of %d", 3, "x"), ""},
      {"an English format that reads more is refused", FormatTranslatedText("%d of %s", 3), ""},
      {"an English format that writes is refused", FormatTranslatedText("%d%n", 3, static_cast<int*>(nullptr)), ""},
      {"a 64-bit number needs a 64-bit conversion", FormatTranslatedText("%d", int64_t{1} << 40), ""},
      {"from the string table", FormatTranslatedString(410), "<Nieuwe taal>"},
      {"a string table entry without conversions read with arguments", FormatTranslatedString(410, 5), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
  SetTranslator(nullptr);
}

}  // namespace
}  // namespace Zorv::Ui
