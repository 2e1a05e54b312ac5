/*
 * Checks the file helpers against the real file system and the running test program. Temporary
 * folders hold the trees to create and empty, with links leading out of them to show what must
 * survive. The last test changes flags that belong to the whole process.
 */
#include "app/ShellFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/brand/UserFolders.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

TEST(ShellFolders, TheProgramsOwnFileAndFolder) {
  const std::string folder = GetExeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(GetExeFileName(false), "app_tests");
  EXPECT_EQ(GetExeFileName(true), folder + "app_tests");
  uint32_t sum = 0;
  ASSERT_TRUE(ComputeFileChecksum(GetExeFileName(true), sum));
  // The expected sum is computed from the same file, so the test holds for every build.
  EXPECT_EQ(GetExeChecksum(), sum);
}

TEST(ShellFolders, FoldersAreMadeWhenMissing) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "file", "x"));
  EXPECT_TRUE(EnsureFolderExists(folder / "file"));  // it exists, if as a file
  EXPECT_TRUE(EnsureFolderExists(folder / "a/b/c"));
  EXPECT_TRUE(Platform::FolderExists(folder / "a/b/c"));
  // A plain file stands where a parent folder is needed, so nothing can be created.
  EXPECT_FALSE(EnsureFolderExists(folder / "file/below"));
  EXPECT_FALSE(EnsureFolderExists(""));
}

TEST(ShellFolders, EmptyingAFolderNeverReachesOutOfIt) {
  Platform::CTestTempFolder folder;
  const std::string inside = folder / "inside";
  ASSERT_TRUE(Platform::CreateFolders(inside + "/deep/deeper"));
  ASSERT_TRUE(Platform::WriteFileAtomically(inside + "/deep/deeper/f", "x"));
  ASSERT_TRUE(Platform::WriteFileAtomically(inside + "/top", "x"));
  ASSERT_TRUE(Platform::CreateFolders(folder / "outside"));
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "outside/keep", "x"));
  // One link names a folder at the top level, the other a file one level down, so both kinds are
  // met.
  ASSERT_EQ(::symlink((folder / "outside").c_str(), (inside + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "outside/keep").c_str(), (inside + "/deep/filelink").c_str()), 0);

  DeleteFolderContents(inside);
  EXPECT_TRUE(Platform::FolderExists(inside));
  EXPECT_EQ(::rmdir(inside.c_str()), 0);  // nothing was left in it
  EXPECT_TRUE(Platform::FileExists(folder / "outside/keep"));
  // A missing folder is quietly ignored.
  DeleteFolderContents(folder / "missing");
}

TEST(ShellFolders, TheSwitchesAreProcessWide) {
  SetAutoPhonebook(true);
  EXPECT_TRUE(GetAutoPhonebook());
  SetAutoPhonebook(false);
  EXPECT_FALSE(GetAutoPhonebook());
  // No function takes this back, so it stays set for later tests in the process.
  MarkStartupCommandHandled();
  EXPECT_TRUE(IsStartupCommandHandled());
}

}  // namespace
}  // namespace Zorv::App
