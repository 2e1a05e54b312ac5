// The folder watch on real folders: the kernel queues an event during the
// call that changed the folder, so each change is seen at once.
#include "platform/PathWatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

bool Readable(int fd) {
  pollfd one{fd, POLLIN, 0};
  return ::poll(&one, 1, 0) == 1;
}

TEST(PathWatch, TellsChangesOfTheWatchedEntriesAndNoOthers) {
  CTestTempFolder base;
  const std::string all = base.Path() + "/snd", some = base.Path() + "/etc";
  std::filesystem::create_directory(all);
  std::filesystem::create_directory(some);
  CPathWatch watch;
  ASSERT_GE(watch.Fd(), 0);
  ASSERT_TRUE(watch.Add(all));
  ASSERT_TRUE(watch.Add(some, {"asound.conf"}));
  EXPECT_FALSE(watch.Add(base.Path() + "/missing"));
  EXPECT_FALSE(Readable(watch.Fd()));
  EXPECT_FALSE(watch.TakeEvents()) << "nothing happened";
  const auto write = [](const std::string& path) { std::ofstream(path) << "x"; };
  const struct {
    const char* name;
    std::function<void()> change;
    bool told;
  } cases[] = {
      {"an entry comes in a folder watched whole", [&] { write(all + "/pcmC1D0p"); }, true},
      {"it goes", [&] { std::filesystem::remove(all + "/pcmC1D0p"); }, true},
      {"a named entry is written", [&] { write(some + "/asound.conf"); }, true},
      {"it is renamed away", [&] { std::filesystem::rename(some + "/asound.conf", some + "/old"); }, true},
      {"another entry of that folder", [&] { write(some + "/hosts"); }, false},
      {"its permissions change", [&] { ::chmod((all).c_str(), 0700); }, false},
      {"a folder not watched", [&] { write(base.Path() + "/other"); }, false},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(watch.TakeEvents(), c.told) << c.name;
    EXPECT_FALSE(Readable(watch.Fd())) << c.name << ": every event was taken";
  }
  // A watched folder that goes is told, and is watched no more.
  std::filesystem::remove_all(all);
  EXPECT_TRUE(watch.TakeEvents());
  EXPECT_FALSE(watch.IsWatched(all));
  EXPECT_TRUE(watch.IsWatched(some));
  // Made again, it can be watched again.
  std::filesystem::create_directory(all);
  EXPECT_FALSE(watch.TakeEvents()) << "its parent is not watched";
  ASSERT_TRUE(watch.Add(all));
  write(all + "/controlC0");
  EXPECT_TRUE(watch.TakeEvents());
}

}  // namespace
}  // namespace Zorv::Platform
