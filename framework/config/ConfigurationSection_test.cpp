/*
 * Checks sections through small settings classes that mix defaulted and required bindings. The
 * tests fill a section in the order the store would, then look at the members, the unset names,
 * copies and equality. Copies get most attention, because a binding left pointing at the source
 * object would show up as a change in the wrong section.
 */
#include "framework/config/ConfigurationSection.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Configuration {
namespace {

// The order of the bindings matters to the test below, which reaches them by index: 0 is the port,
// 1 the host and 2 the name.
class CLinkSettings : public CConfigurationSection {
 public:
  CLinkSettings() {
    BindInt(port, "Port", 80);
    BindString(host, "Host");
    BindStringWithDefault(name, "Name", "default");
  }
  int32_t port = 0;
  std::string host;
  std::string name;
};

// A copy is filled on its own: its bindings reach its own members, with
// the original's names, defaults and assigned marks.
TEST(ConfigurationSection, ACopyBindsItsOwnMembers) {
  CLinkSettings original;
  original.ResetBindings();
  ASSERT_TRUE(original.ApplyString("host", "a.example"));
  ASSERT_TRUE(original.CompleteKey("\\system\\links\\a"));
  // No port was delivered, so the 80 comes from the default that CompleteKey wrote over the
  // initial 0.
  EXPECT_EQ(original.port, 80);

  CLinkSettings copy(original);
  EXPECT_EQ(copy.GetKeyPath(), "\\system\\links\\a");
  EXPECT_EQ(copy.host, "a.example");
  ASSERT_EQ(copy.GetBindings().size(), 3u);
  // Comparing addresses proves the redirection directly; equal values alone would also hold if the
  // binding still pointed into the original.
  EXPECT_EQ(copy.GetBindings()[0].intMember, &copy.port);
  EXPECT_EQ(copy.GetBindings()[1].textMember, &copy.host);
  EXPECT_TRUE(copy.GetBindings()[1].assigned);
  EXPECT_EQ(copy.GetBindings()[2].textDefault, "default");

  copy.ResetBindings();
  ASSERT_TRUE(copy.ApplyInt("PORT", 8080));
  ASSERT_TRUE(copy.ApplyString("Host", "b.example"));
  ASSERT_TRUE(copy.CompleteKey("\\system\\links\\b"));
  EXPECT_EQ(copy.port, 8080);
  EXPECT_EQ(copy.host, "b.example");
  // Filling the copy with 8080 and another host must leave the original's values standing.
  EXPECT_EQ(original.port, 80);
  EXPECT_EQ(original.host, "a.example");

  // Assignment meets an object that already has bindings of its own; they are replaced by the
  // source's and must again point at the target's members.
  CLinkSettings assigned;
  assigned = copy;
  assigned.ResetBindings();
  ASSERT_TRUE(assigned.ApplyInt("port", 1));
  EXPECT_EQ(assigned.port, 1);
  EXPECT_EQ(copy.port, 8080);
  // A required binding left unset fails the key.
  EXPECT_FALSE(assigned.CompleteKey("\\system\\links\\c"));
}

// Covers the three cases CompleteKey tells apart: a number with a default, a number that is
// required and a text with a default.
class CPairSection : public CConfigurationSection {
 public:
  CPairSection() {
    BindInt(a, "a", 5);
    BindInt(b, "b");
    BindStringWithDefault(text, "Text", "none");
  }
  int32_t a = 0, b = 0;
  std::string text;
};

TEST(ConfigurationSection, AppliesValuesByNameAndCompletesWithDefaults) {
  CPairSection section;
  section.ResetBindings();
  // Both refused calls must leave the section untouched, which the value of b and the full list of
  // unset names then confirm.
  EXPECT_FALSE(section.ApplyString("b", "x")) << "a text for a number binding";
  EXPECT_FALSE(section.ApplyInt("c", 1)) << "no such binding";
  EXPECT_EQ(section.b, 0);
  std::vector<std::string> names;
  std::vector<uint8_t> hasDefault;
  section.GetUnsetBindings(names, hasDefault);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "Text"}));
  EXPECT_EQ(hasDefault, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_FALSE(section.CompleteKey("\\k1")) << "\"b\" has no value and no default";
  // The defaults are written although the key as a whole failed, so only "b" remains in the list
  // afterwards.
  EXPECT_EQ(section.a, 5);
  EXPECT_EQ(section.text, "none");
  section.GetUnsetBindings(names, hasDefault);
  EXPECT_EQ(names, std::vector<std::string>{"b"});

  section.ResetBindings();
  EXPECT_TRUE(section.ApplyInt("B", 7));
  // If the second value were counted again, the total would be 4 for three bindings once "Text"
  // and the default of "a" are added, and CompleteKey would fail.
  EXPECT_TRUE(section.ApplyInt("b", 8)) << "a second value overwrites and counts once";
  EXPECT_TRUE(section.ApplyString("text", "t"));
  EXPECT_TRUE(section.CompleteKey("\\k2"));
  EXPECT_EQ(section.b, 8);
  EXPECT_EQ(section.text, "t");
  EXPECT_EQ(section.GetKeyPath(), "\\k2");

  // Never reset: every binding starts set, so none is listed.
  CPairSection fresh;
  fresh.GetUnsetBindings(names, hasDefault);
  EXPECT_TRUE(names.empty());
}

TEST(ConfigurationSection, SectionsCompareTheirMembersAndMarks) {
  // Returns a filled section by value, so the comparisons also depend on the bindings pointing at
  // the returned object's members. A null text leaves "Text" to its default.
  auto filled = [](int32_t b, const char* text) {
    CPairSection section;
    section.ResetBindings();
    section.ApplyInt("b", b);
    if (text) section.ApplyString("text", text);
    section.CompleteKey("\\k");
    return section;
  };
  EXPECT_TRUE(filled(1, "x") == filled(1, "x"));
  EXPECT_TRUE(filled(1, "x") != filled(2, "x"));
  // Names are matched without regard to case, but the text values themselves are compared exactly.
  EXPECT_TRUE(filled(1, "x") != filled(1, "X"));
  EXPECT_TRUE(filled(1, "none") == filled(1, nullptr)) << "the default gives the same contents";

  CPairSection unset = filled(1, "x");
  // The reset keeps the members' contents, so a still holds 5 from the first filling. Without
  // CompleteKey its mark stays unset, and that mark is the only difference between the two.
  unset.ResetBindings();
  unset.ApplyInt("b", 1);
  unset.ApplyString("text", "x");
  EXPECT_TRUE(unset != filled(1, "x")) << "\"a\" is unset in one of them";

  // One binding against three: the sizes already differ, so the sections are unequal although b is
  // 1 in both.
  class COther : public CConfigurationSection {
   public:
    COther() { BindInt(b, "b"); }
    int32_t b = 1;
  } other;
  EXPECT_TRUE(other != filled(1, "x"));
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
