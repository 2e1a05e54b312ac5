#include "platform/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Zorv::Platform {
namespace {

// Each entry of a shared fixture made once per test program must not leave
// its folder behind: a repeated suite would fill /tmp.
TEST(TestTempFolderTest, AFolderKeptForTheProgramsLifeIsRemovedWhenTheProgramExits) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    static auto* kept = new CTestTempFolder(CTestTempFolder::kRemoveAtExit);  // never destroyed
    std::ofstream(*kept / "file") << "x";
    const std::string& path = kept->Path();
    const bool sent = ::write(fds[1], path.data(), path.size()) == static_cast<ssize_t>(path.size());
    std::exit(sent ? 0 : 2);
  }
  ::close(fds[1]);
  std::string path;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) path.append(buffer, static_cast<size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

}  // namespace
}  // namespace Zorv::Platform
