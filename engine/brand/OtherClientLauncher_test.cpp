// The launcher starts real programs: a script that writes what it was
// given beside itself.
#include "engine/brand/OtherClientLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Engine {
namespace {

// A program at `folder/name` that writes "$0 $@" to `folder/name.ran`.
std::string Script(const Platform::CTestTempFolder& folder, const std::string& name) {
  const std::string path = folder / name;
  // The script writes to a temporary name and then renames it, so a reader that finds the ".ran"
  // file finds it complete. The bar separates the program's path from its arguments, which $*
  // joins with blanks.
  EXPECT_TRUE(Platform::WriteFileAtomically(path, "#!/bin/sh\necho \"$0|$*\" > \"" + path + ".ran.tmp\"\nmv \"" +
                                                      path + ".ran.tmp\" \"" + path + ".ran\"\n"));
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string WhatItGot(const std::string& path) {
  std::string text;
  // The program runs on its own after Launch returns, so its output is polled for, up to 30
  // seconds.
  if (!Platform::Eventually([&] { return Platform::ReadWholeFile(path + ".ran", text); }, std::chrono::seconds(30))) {
    return "(did not run)";
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(OtherClientLauncher, StartsTheProgramWithItsFileNameAndArguments) {
  Platform::CTestTempFolder folder;
  COtherClientLauncher launcher;
  const std::string program = Script(folder, "uninstall.sh");
  ASSERT_TRUE(launcher.Launch(program, "/VERYSILENT"));
  EXPECT_EQ(WhatItGot(program), program + "|/VERYSILENT");
  const std::string other = Script(folder, "other.sh");
  ASSERT_TRUE(launcher.Launch(other, ""));
  // Nothing after the bar: an empty argument text yields no words at all.
  EXPECT_EQ(WhatItGot(other), other + "|");
  // An empty path is refused before a start is tried; the missing file below makes the start
  // itself fail.
  EXPECT_FALSE(launcher.Launch("", "/VERYSILENT"));
  EXPECT_FALSE(launcher.Launch(folder / "missing", ""));
}

TEST(OtherClientLauncher, AtExitTheSecondProgramComesBeforeTheFirst) {
  Platform::CTestTempFolder folder;
  struct SCase {
    bool first, second;
    bool launched;
    const char* ran;
  };
  const SCase cases[] = {
      {true, true, true, "second"},
      {true, false, true, "first"},
      {false, true, true, "second"},
      {false, false, false, ""},
  };
  int round = 0;
  for (const SCase& c : cases) {
    // Each round gets script names of its own, so a ".ran" file from an earlier round cannot be
    // taken for this one's.
    const std::string tag = std::to_string(round++);
    COtherClientLauncher launcher;
    launcher.startAtExit = true;
    const std::string first = Script(folder, "first" + tag);
    const std::string second = Script(folder, "second" + tag);
    // Both scripts exist in each round and both argument texts are set; only the program paths
    // decide what runs.
    if (c.first) launcher.firstProgram = first;
    launcher.firstArguments = "/VERYSILENT";
    if (c.second) launcher.secondProgram = second;
    launcher.secondArguments = "/VERYSILENT /SUPPRESSMSGBOXES";
    EXPECT_EQ(launcher.LaunchAtExit(), c.launched) << tag;
    if (std::string(c.ran) == "second") {
      EXPECT_EQ(WhatItGot(second), second + "|/VERYSILENT /SUPPRESSMSGBOXES") << tag;
      // Looked at once the second program has reported, to show that the first was not started as
      // well.
      EXPECT_FALSE(std::filesystem::exists(first + ".ran")) << tag;
    } else if (std::string(c.ran) == "first") {
      EXPECT_EQ(WhatItGot(first), first + "|/VERYSILENT") << tag;
    }
  }
}

}  // namespace
}  // namespace Zorv::Engine
