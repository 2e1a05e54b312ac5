/*
 * Checks the collected texts in two ways: a small set written inline pins the exact order and the
 * handling of empty texts, and the program's own resources are searched for a few known texts. The
 * first test also loads one object twice to see its state replaced.
 */
#include "ui/skin/translation/windows/ResourceTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/platform/Resources.h"

namespace Zorv::Ui {
namespace {

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Ids are given out of order on purpose: dialog 20 stands before 10 and string 2 before 1, yet
// "Alone" and "One" must come first.
TEST(ResourceTextsTest, DialogsMenusAndStringsInOrder) {
  CResourceSet set;
  std::string error;
  ASSERT_TRUE(set.Load("texts.zres",
                       "dialog 20 \"\" 0 0 10 10\n"
                       "  control 1 Static \"Name:\" 0 0 5 5\n"
                       "  control 2 Edit \"\" 0 0 5 5\n"
                       "end\n"
                       "dialog 10 \"Alone\" 0 0 10 10\n"
                       "end\n"
                       "menu 5\n"
                       "  popup \"&File\"\n"
                       "    item 1 \"&Open...\\tCtrl+O\"\n"
                       "    separator\n"
                       "  end\n"
                       "end\n"
                       "strings\n"
                       "  2 \"Two\"\n"
                       "  1 \"One\"\n"
                       "end\n",
                       &error))
      << error;
  CResources resources;
  EXPECT_FALSE(resources.IsLoaded());
  ASSERT_TRUE(resources.Load(set));
  EXPECT_TRUE(resources.IsLoaded());
  // Menus, dialogs, strings, each by id; a dialog without controls gives its
  // caption alone, one without caption an empty text; a separator an empty text.
  EXPECT_EQ(resources.Texts(), (std::vector<std::string>{"&File", "&Open...\tCtrl+O", "", "Alone", "", "Name:", "One",
                                                         "Two"}));
  // The same object is loaded again, so the empty list also proves that the earlier texts were
  // dropped.
  CResourceSet empty;
  EXPECT_FALSE(resources.Load(empty));
  EXPECT_TRUE(resources.Texts().empty());
}

TEST(ResourceTextsTest, TheProgramsOwnResources) {
  CResources resources;
  ASSERT_TRUE(resources.Load());
  // Texts are compared whole, so a changed spelling in the resources must be followed here.
  for (const char* text : {"Language editor", "Export to comma seperated file...", "Original text", "<New Language>",
                           "Available languages:"}) {
    EXPECT_TRUE(Has(resources.Texts(), text)) << text;
  }
}

}  // namespace
}  // namespace Zorv::Ui
