/*
 * Checks the site addresses, the subscription names and the removal of one account's data. The
 * removal test works on real files, links and registry keys inside a profile scope, and sets a
 * neighbour and an outside file beside the account to show where the deletion stops. The address
 * test changes the process-wide language source and has to put it back.
 */
#include "app/WebPages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "framework/util/RegistryKey.h"
#include "platform/File.h"

namespace Zorv::App {
namespace {

using Testing::CProfileScope;

// A plain function, because the language source is a bare function pointer and cannot hold a
// capturing lambda.
std::string Dutch() { return "nl"; }

// The first check runs before a source is installed and so covers the "en" default. The table then
// covers each page number from 0 to 11, plus 12 and -1 as numbers just outside the range.
TEST(WebPages, SitePagesCarryTheLanguage) {
  const std::string base = Engine::GetWwwBaseUrl();
  EXPECT_EQ(GetWebsiteUrl(kPageFaq), base + "/faq?lang=en");
  SetLanguageCodeSource(&Dutch);
  struct Case {
    int32_t page;
    std::string expected;
  } cases[] = {
      {0, base + "/qualityrating?lang=nl"},  {1, base + "/directcall?lang=nl"},
      {2, base + "/help?lang=nl"},           {3, base + "/faq?lang=nl"},
      {4, base + "/feedback?lang=nl"},       {5, Engine::GetVersionsBaseUrl()},
      {6, base + "/retrievepassword?lang=nl"}, {7, base + "/rates?lang=nl"},
      {8, base + "/callforwarding?lang=nl"}, {9, base + "/directcall?lang=nl"},
      {10, base + "/areacode?lang=nl"},      {11, base + "/voipin?lang=nl"},
      {12, base + "?lang=nl"},               {-1, base + "?lang=nl"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetWebsiteUrl(c.page), c.expected) << c.page;
  // Without this reset, later tests in the same process would get "nl" addresses. The loop uses
  // EXPECT, not ASSERT, so a failed case still reaches this line.
  SetLanguageCodeSource(nullptr);
}

// Country 3 stands for a key without a table entry, where the fallback name goes inside the
// braces. Kinds 8, 9 and 17 probe the gap in the numbering and its end.
TEST(WebPages, SubscriptionKindsHaveNames) {
  struct Case {
    int32_t kind, country;
    const char* name;
  } cases[] = {
      {0, 0, "Unlimited Country"},   {0, 528, "Unlimited Country {Netherlands}"},
      {0, 3, "Unlimited Country {Unknown}"}, {1, 0, "Unlimited Europe"},
      {7, 0, "Unlimited Ocania"},    {10, 0, "Europe"},
      {16, 0, "Ocania"},             {8, 0, "Unknown"},
      {9, 0, "Unknown"},             {17, 0, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSubscriptionName(c.kind, c.country), c.name) << c.kind;
}

// The neighbour's name "kimberly" begins with "kim", so a deletion that matched by prefix would
// take the wrong account too.
TEST(WebPages, ForgettingAnAccountRemovesOnlyWhatIsItsOwn) {
  CProfileScope profile;
  std::string folder;
  ASSERT_TRUE(GetUserFolder("kim", folder));
  ASSERT_TRUE(Platform::CreateFolders(folder + "/Transfers"));
  ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/Transfers/file", "x"));
  ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/History.dat", "x"));
  const std::string outside = profile.Path() + "/outside";
  ASSERT_TRUE(Platform::WriteFileAtomically(outside, "keep me"));
  // One link points to a file, the other to the profile folder above. Following the second would
  // reach the outside file and the neighbour's folder.
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(profile.Path().c_str(), (folder + "/Transfers/up").c_str()), 0);
  std::string neighbour;
  // Nothing is written into this folder, so the later check that it exists relies on GetUserFolder
  // having made it.
  ASSERT_TRUE(GetUserFolder("kimberly", neighbour));
  {
    Ng::CRegistryKey key;
    // The value sits in a sub-key, so the account's key can only go if the deletion takes the
    // whole tree.
    ASSERT_TRUE(key.Open(Platform::kRegCurrentUser, UserKeyPath("kim") + "\\CallerId", true));
    ASSERT_TRUE(key.SetString("CallerIdForCalls", "+31"));
    Ng::CRegistryKey other;
    ASSERT_TRUE(other.Open(Platform::kRegCurrentUser, UserKeyPath("kimberly"), true));
  }

  EXPECT_TRUE(DeleteUserData("kim"));
  EXPECT_FALSE(Platform::FolderExists(folder));
  EXPECT_TRUE(Platform::FileExists(outside));
  EXPECT_TRUE(Platform::FolderExists(neighbour));
  Ng::CRegistryKey gone;
  EXPECT_FALSE(gone.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath("kim")));
  Ng::CRegistryKey kept;
  EXPECT_TRUE(kept.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath("kimberly")));

  // An account without a settings key still loses its folder.
  ASSERT_TRUE(GetUserFolder("lou", folder));
  EXPECT_TRUE(DeleteUserData("lou"));
  EXPECT_FALSE(Platform::FolderExists(folder));

  // A name that cannot be an account's touches nothing.
  std::string appData;
  ASSERT_TRUE(GetAppDataFolder(appData));
  // As a path part, ".." would mean the parent folder and "" the common folder itself. Both must
  // give false and leave the application folder and the neighbour in place.
  EXPECT_FALSE(DeleteUserData(".."));
  EXPECT_FALSE(DeleteUserData(""));
  EXPECT_TRUE(Platform::FolderExists(neighbour));
  EXPECT_TRUE(Platform::FolderExists(appData));
}

}  // namespace
}  // namespace Zorv::App
