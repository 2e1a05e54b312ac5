/*
 * Checks that saved places come back unchanged and that incomplete or wrongly typed ones are
 * refused. Each test has its own profile scope and writes the values it needs, either through
 * SaveWindowPosition or directly into the registry section.
 */
#include "app/WindowPositions.h"

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "framework/util/RegistryKey.h"

namespace Zorv::App {
namespace {

using Testing::CProfileScope;

TEST(WindowPositions, APlaceIsRestoredAsItWasSaved) {
  CProfileScope profile;
  // This size differs from all saved ones, so a result shows whether it came from the store or
  // from the fallback.
  const SWindowRect current{0, 0, 300, 200};
  EXPECT_FALSE(RestoreWindowPosition("Main", true, std::nullopt, current));

  SaveWindowPosition("Main", {-1200, 40, 350, 600}, true);
  EXPECT_EQ(RestoreWindowPosition("Main", true, std::nullopt, current), (SWindowRect{-1200, 40, 350, 600}));
  // The minimum works on each side alone: width 350 rises to 400, while height 600 is already
  // above 500 and stays.
  EXPECT_EQ(RestoreWindowPosition("Main", true, SWindowSize{400, 500}, current), (SWindowRect{-1200, 40, 400, 600}));
  EXPECT_EQ(RestoreWindowPosition("Main", false, std::nullopt, current), (SWindowRect{-1200, 40, 300, 200}));

  // Only the place saved: the window keeps its size there.
  SaveWindowPosition("Chat", {10, 20, 999, 999}, false);
  EXPECT_EQ(RestoreWindowPosition("Chat", true, std::nullopt, current), (SWindowRect{10, 20, 300, 200}));
}

TEST(WindowPositions, WithoutBothCornersNothingIsRestored) {
  CProfileScope profile;
  Ng::CRegistryKey key;
  ASSERT_TRUE(key.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\WindowPositions", true));
  // This is the left value of a window called "OnlyX": the name plus the suffix "X". Its top
  // value, "OnlyXY", is left out on purpose.
  key.SetDWORD("OnlyXX", 5);
  // A text value does not count as a number even when it reads "5", so "Text" has a top but no
  // left.
  key.SetString("TextX", "5");
  key.SetDWORD("TextY", 5);
  EXPECT_FALSE(RestoreWindowPosition("OnlyX", true, std::nullopt, {}));
  EXPECT_FALSE(RestoreWindowPosition("Text", true, std::nullopt, {}));
}

}  // namespace
}  // namespace Zorv::App
