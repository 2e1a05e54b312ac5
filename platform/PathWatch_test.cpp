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
  const auto write = [](const std::string& path) { std::ofstream(path) << "x"; };
  write(some + "/hosts");
  CPathWatch watch;
  ASSERT_GE(watch.Fd(), 0);
  ASSERT_TRUE(watch.Add(all));
  ASSERT_TRUE(watch.Add(some, {"asound.conf", "alsa"}));
  EXPECT_FALSE(watch.Add(base.Path() + "/missing"));
  EXPECT_FALSE(Readable(watch.Fd()));
  EXPECT_FALSE(watch.TakeEvents()) << "nothing happened";
  // `wakes`: the descriptor becomes readable at all (an owner asleep on it
  // wakes up); `told`: TakeEvents then says it concerned a watched entry.
  const struct {
    const char* name;
    std::function<void()> change;
    bool wakes, told;
  } cases[] = {
      {"an entry comes in a folder watched whole", [&] { write(all + "/pcmC1D0p"); }, true, true},
      {"it is written (a device opened and closed)", [&] { write(all + "/pcmC1D0p"); }, false, false},
      {"it goes", [&] { std::filesystem::remove(all + "/pcmC1D0p"); }, true, true},
      {"a named entry comes", [&] { write(some + "/asound.conf"); }, true, true},
      {"it is written again", [&] { write(some + "/asound.conf"); }, true, true},
      {"its permissions change", [&] { ::chmod((some + "/asound.conf").c_str(), 0600); }, true, true},
      {"another entry of that folder is written", [&] { write(some + "/hosts"); }, false, false},
      {"another entry comes", [&] { write(some + "/hosts.new"); }, true, false},
      {"the named entry is renamed away", [&] { std::filesystem::rename(some + "/asound.conf", some + "/old"); },
       true, true},
      {"what it became is written", [&] { write(some + "/old"); }, false, false},
      {"a new one is moved into its place", [&] { std::filesystem::rename(some + "/hosts.new", some + "/asound.conf"); },
       true, true},
      {"which is written", [&] { write(some + "/asound.conf"); }, true, true},
      {"it is deleted", [&] { std::filesystem::remove(some + "/asound.conf"); }, true, true},
      {"a named folder comes", [&] { std::filesystem::create_directory(some + "/alsa"); }, true, true},
      {"the folder's own permissions change", [&] { ::chmod(all.c_str(), 0700); }, true, false},
      {"a folder not watched", [&] { write(base.Path() + "/other"); }, false, false},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(Readable(watch.Fd()), c.wakes) << c.name;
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
