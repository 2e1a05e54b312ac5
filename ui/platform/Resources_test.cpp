/*
 * Checks how CResourceSet reads the resource text format. One sample is loaded and looked up field
 * by field, and malformed texts must be refused with a message that names the place and the cause.
 * The texts are string literals, and the file name handed to Load comes back in sources and
 * messages. A refused file must leave the set as it was. The last test instead takes the set
 * behind CResourceSet::Program() and checks that its ids fit together.
 */
#include "ui/platform/Resources.h"

#include <gtest/gtest.h>

#include "ui/platform/WindowStyle.h"

namespace Zorv::Ui {
namespace {

constexpr const char* kSample = R"(# every construct once
dialog 900 "Sample \"quoted\"" 0 0 200 100
  style popup caption sysmenu thickframe
  font 9 "DejaVu Sans"
  menu 901
  control 1 Button "OK" 7 80 50 14 default tabstop group
  control -1 Static "Name:\tx" 7 7 40 8 noprefix
  control 1020 "MyEditCtrl" "" 50 5 100 12 hidden
  control 0x400 Edit "" 7 30 -0 0 multiline readonly vscroll
end

menu 901
  popup "&File"
    item 100 "&Open..." checked grayed
    separator
    popup "Recent"
      item 101 "one"
    end
  end
  item 102 "Help"
end

strings
  278 "Original text"
  279 "Line\r\nbreak"
end
)";

TEST(Resources, ReadsDialogsMenusAndStrings) {
  CResourceSet set;
  std::string error;
  ASSERT_TRUE(set.Load("sample.zres", kSample, &error)) << error;

  const SDialogTemplate* dialog = set.FindDialog(900);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->caption, "Sample \"quoted\"");
  EXPECT_EQ(dialog->units, (SRect::FromSize(0, 0, 200, 100)));
  // The sample also lists popup, which is accepted although the expected style holds no bit for
  // it.
  EXPECT_EQ(dialog->style, kDialogCaption | kDialogSysMenu | kDialogThickFrame);
  EXPECT_EQ(dialog->fontPoints, 9);
  EXPECT_EQ(dialog->fontFace, "DejaVu Sans");
  EXPECT_EQ(dialog->menuId, 901);
  EXPECT_EQ(dialog->source, "sample.zres:2");
  ASSERT_EQ(dialog->controls.size(), 4u);
  EXPECT_EQ(dialog->controls[0].style, uint32_t{kButtonDefault} | kStyleTabStop | kStyleGroup);
  // Control ids may be negative, while string ids must lie in 1 to 65535, as the fault cases show.
  EXPECT_EQ(dialog->controls[1].id, -1);
  EXPECT_EQ(dialog->controls[1].text, "Name:\tx");
  EXPECT_EQ(dialog->controls[1].style, kStaticNoPrefix);
  EXPECT_EQ(dialog->controls[2].className, "MyEditCtrl");
  EXPECT_EQ(dialog->controls[2].style, kStyleHidden);
  EXPECT_EQ(dialog->controls[2].units, (SRect::FromSize(50, 5, 100, 12)));
  EXPECT_EQ(dialog->controls[3].id, 0x400);
  EXPECT_EQ(dialog->controls[3].style, kEditMultiLine | kEditReadOnly | kStyleVScroll);

  const SMenuTemplate* menu = set.FindMenu(901);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 2u);
  const SMenuItemTemplate& file = menu->items[0];
  EXPECT_EQ(file.kind, SMenuItemTemplate::EKind::kPopup);
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(file.items[0].flags, kMenuItemChecked | kMenuItemGrayed);
  EXPECT_EQ(file.items[1].kind, SMenuItemTemplate::EKind::kSeparator);
  EXPECT_EQ(file.items[2].items[0].id, 101);
  EXPECT_EQ(menu->items[1].id, 102);

  ASSERT_NE(set.FindString(279), nullptr);
  EXPECT_EQ(*set.FindString(279), "Line\r\nbreak");
  EXPECT_EQ(set.FindString(280), nullptr);
}

TEST(Resources, FaultsNameFileLineAndWhat) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"unknown block", "window 1\n", "f.zres:1: expected dialog, menu or strings, found 'window'"},
      {"missing end", "dialog 1 \"x\" 0 0 1 1\n", "f.zres:2: dialog 1 has no 'end'"},
      {"text for a number", "dialog 1 \"x\" 0 0 \"w\" 1\nend\n", "dialog 1 width: expected a number, found \"w\""},
      {"negative size", "dialog 1 \"x\" 0 0 -5 1\nend\n", "dialog 1 width: -5 is outside 0 to 32767"},
      {"id out of range", "strings\n70000 \"x\"\nend\n", "f.zres:2: string id: 70000 is outside 1 to 65535"},
      {"unknown style", "dialog 1 \"x\" 0 0 1 1\ncontrol 5 Button \"b\" 0 0 1 1 sideways\nend\n",
       "f.zres:2: dialog 1 control 5: unknown style 'sideways' for Button"},
      {"style of another class", "dialog 1 \"x\" 0 0 1 1\ncontrol 5 Static \"b\" 0 0 1 1 password\nend\n",
       "unknown style 'password' for Static"},
      {"open text", "strings\n5 \"no end\nend\n", "f.zres:2: text without its closing quote"},
      {"bad escape", "strings\n5 \"a\\q\"\nend\n", "unknown escape '\\q'"},
      {"not utf-8", "strings\n5 \"\xC3\x28\"\nend\n", "text that is not UTF-8"},
      {"overlong utf-8", "strings\n5 \"\xC0\xAF\"\nend\n", "text that is not UTF-8"},
      {"stray character", "strings\n5 @\nend\n", "f.zres:2: unexpected character '@'"},
      {"extra on a line", "strings\n5 \"a\" \"b\"\nend\n", "string 5: unexpected \"b\" at the end of the line"},
      {"twice in a file", "strings\n5 \"a\"\n5 \"b\"\nend\n", "f.zres:3: string 5 is defined twice"},
      {"menu flag", "menu 3\nitem 1 \"a\" bold\nend\n", "menu 3: unknown item flag 'bold'"},
      {"number glued to a word", "strings\n5x \"a\"\nend\n", "malformed number"},
  };
  for (const Case& c : cases) {
    // A new set for each case keeps the error count below about this one text.
    CResourceSet set;
    std::string error;
    EXPECT_FALSE(set.Load("f.zres", c.text, &error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(set.Dialogs().empty() && set.Menus().empty() && set.Strings().empty()) << c.name;
    EXPECT_EQ(set.Errors().size(), 1u) << c.name;
  }
}

TEST(Resources, AFaultyFileAddsNothingAndKeepsWhatOthersGave) {
  CResourceSet set;
  ASSERT_TRUE(set.Load("a.zres", "strings\n1 \"one\"\nend\n"));
  std::string error;
  EXPECT_FALSE(set.Load("b.zres", "strings\n2 \"two\"\n1 \"again\"\nend\n", &error));
  EXPECT_NE(error.find("b.zres:3: string 1 is defined twice"), std::string::npos) << error;
  EXPECT_EQ(set.FindString(2), nullptr);
  ASSERT_NE(set.FindString(1), nullptr);
  EXPECT_EQ(*set.FindString(1), "one");
}

TEST(Resources, LimitsHold) {
  CResourceSet set;
  std::string error;
  // One byte over 1 MiB (1048577 bytes). The text is a single comment, so nothing but its size can
  // be refused.
  EXPECT_FALSE(set.Load("big.zres", std::string((1 << 20) + 1, '#'), &error));
  EXPECT_NE(error.find("larger than"), std::string::npos);

  std::string deep = "menu 1\n";
  // Nine popups are opened and none is closed: the depth fault has to come before the missing ends
  // are noticed.
  for (int i = 0; i < 9; ++i) deep += "popup \"p\"\n";
  EXPECT_FALSE(set.Load("deep.zres", deep, &error));
  EXPECT_NE(error.find("nested deeper than 8 levels"), std::string::npos) << error;

  std::string many = "dialog 1 \"x\" 0 0 1 1\n";
  // The same control id 1025 times: a repeated id is no fault here, so the count is what stops the
  // file.
  for (int i = 0; i < 1025; ++i) many += "control 1 Static \"\" 0 0 1 1\n";
  EXPECT_FALSE(set.Load("many.zres", many + "end\n", &error));
  EXPECT_NE(error.find("more than 1024 controls"), std::string::npos) << error;

  EXPECT_FALSE(set.Load("long.zres", "strings\n1 \"" + std::string(4097, 'a') + "\"\nend\n", &error));
  EXPECT_NE(error.find("longer than 4096 bytes"), std::string::npos) << error;
}

TEST(Resources, TheProgramsOwnFilesReadClean) {
  const CResourceSet& program = CResourceSet::Program();
  for (const std::string& fault : program.Errors()) ADD_FAILURE() << fault;
  EXPECT_NE(program.FindDialog(139), nullptr);
  EXPECT_NE(program.FindDialog(747), nullptr);
  EXPECT_NE(program.FindMenu(749), nullptr);
  // A dialog's menu is one the resources hold.
  for (const auto& [id, dialog] : program.Dialogs()) {
    // A menu id of 0 stands for a dialog without a menu.
    if (dialog.menuId != 0) {
      EXPECT_NE(program.FindMenu(dialog.menuId), nullptr) << dialog.source;
    }
  }
}

}  // namespace
}  // namespace Zorv::Ui
