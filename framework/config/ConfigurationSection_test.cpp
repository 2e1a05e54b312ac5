#include "framework/config/ConfigurationSection.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Configuration {
namespace {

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
  EXPECT_EQ(original.port, 80);

  CLinkSettings copy(original);
  EXPECT_EQ(copy.GetKeyPath(), "\\system\\links\\a");
  EXPECT_EQ(copy.host, "a.example");
  ASSERT_EQ(copy.GetBindings().size(), 3u);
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
  EXPECT_EQ(original.port, 80);
  EXPECT_EQ(original.host, "a.example");

  CLinkSettings assigned;
  assigned = copy;
  assigned.ResetBindings();
  ASSERT_TRUE(assigned.ApplyInt("port", 1));
  EXPECT_EQ(assigned.port, 1);
  EXPECT_EQ(copy.port, 8080);
  // A required binding left unset fails the key.
  EXPECT_FALSE(assigned.CompleteKey("\\system\\links\\c"));
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
