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
  std::map<std::string, std::string> table{{"Original text", "Oorspronkelijke tekst"},
                                           {"<New Language>", "<Nieuwe taal>"}};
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
  SetTranslator(nullptr);
  EXPECT_EQ(LoadTranslatedString(278), "Original text");
}

}  // namespace
}  // namespace Zorv::Ui
