#include "framework/util/ComponentVersion.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zorv::Ng {
namespace {

// Registered by this file's static initialisers, before main: a component
// of the test, registered twice with different versions.
const CComponentVersion kTestComponentFirst("zorv.test.component", 1);
const CComponentVersion kTestComponentAgain("zorv.test.component", 2);

TEST(ComponentVersionTest, StartUpRegistrationsAreThereBeforeMainAndTheLastOneWins) {
  const ComponentVersionMap copy = GetComponentVersions();
  ASSERT_TRUE(copy.count("zorv.test.component"));
  EXPECT_EQ(copy.at("zorv.test.component"), 2);
}

TEST(ComponentVersionTest, OneEntryPerNameInByteOrderAndCopiesDoNotRegister) {
  ComponentVersionMap& registry = GetComponentVersions();
  const ComponentVersionMap saved = registry;
  registry.clear();

  // As the program's source files register: "zorv.messaging" always
  // between "zorv.common" and "zorv.messages", many files per component.
  std::vector<CComponentVersion> records;
  for (int file = 0; file < 36; ++file) {
    records.emplace_back("zorv.common", 1);
    records.emplace_back("zorv.messaging", 1);
    records.emplace_back("zorv.messages", 1);
  }
  for (const char* name : {"zorv.ipp", "zorv.vtpclient", "zorv.legacy", "Zorv.Common"}) records.emplace_back(name, 1);
  records.emplace_back(kFrameworkComponentName, kFrameworkComponentVersion);

  ComponentVersionMap copy = registry;
  std::vector<std::string> names;
  for (const auto& [name, version] : copy) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zorv.Common", "zorv.common", "zorv.framework", "zorv.ipp",
                                             "zorv.legacy", "zorv.messages", "zorv.messaging", "zorv.vtpclient"}));
  EXPECT_EQ(copy.at("zorv.framework"), 327);

  // A copy of a record changes nothing; destroying records leaves the entries.
  registry["zorv.ipp"] = 5;
  const CComponentVersion copied = records.front();
  EXPECT_EQ(copied.Name(), "zorv.common");
  EXPECT_EQ(registry.at("zorv.ipp"), 5);
  records.clear();
  EXPECT_EQ(registry.size(), 8u);

  registry = saved;
}

}  // namespace
}  // namespace Zorv::Ng
