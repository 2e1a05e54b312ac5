/*
 * Checks that values written through the profile land in their section's key, and that a missing
 * value, a wrong type or an empty section reads as the default.
 */
#include "app/ProfileValues.h"

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "framework/util/RegistryKey.h"

namespace Zorv::App {
namespace {

TEST(ProfileValues, ValuesGoToTheirSectionAndWrongTypesReadAsTheDefault) {
  Testing::CProfileScope scope;
  CProfileValues profile;
  EXPECT_EQ(profile.GetProfileInt("Usernames", "Count", 7), 7);
  EXPECT_EQ(profile.GetProfileString("Usernames", "Name00", "none"), "none");
  ASSERT_TRUE(profile.WriteProfileInt("Usernames", "Count", 2));
  ASSERT_TRUE(profile.WriteProfileString("Usernames", "Name00", "anna"));
  // The defaults passed here differ from what was written, so a match can only come from the
  // stored values.
  EXPECT_EQ(profile.GetProfileInt("Usernames", "Count", 0), 2);
  EXPECT_EQ(profile.GetProfileString("Usernames", "Name00", ""), "anna");

  Ng::CRegistryKey key;
  // Reads past CProfileValues, straight from the key, to prove where the value lies and not just
  // that it comes back.
  ASSERT_TRUE(key.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\Usernames", false));
  EXPECT_EQ(key.GetString("Name00", ""), "anna");
  // A number where a text belongs and the other way round.
  EXPECT_EQ(profile.GetProfileString("Usernames", "Count", "d"), "d");
  EXPECT_EQ(profile.GetProfileInt("Usernames", "Name00", -1), -1);
  // No section, no value.
  EXPECT_FALSE(profile.WriteProfileInt("", "Count", 1));
  EXPECT_EQ(profile.GetProfileInt("", "Count", 3), 3);
}

}  // namespace
}  // namespace Zorv::App
