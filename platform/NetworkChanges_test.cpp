// The network watch sees a real change: in a network of its own (this test
// program run again by `unshare -rn`, a user and network namespace, where
// the system allows one), the loopback link goes up and down, and the watch
// calls back each time it is told.
#include "platform/NetworkChanges.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace Zorv::Platform {
namespace {

constexpr const char* kChildVariable = "ZORV_NETWORK_CHANGES_CHILD";

bool SetLoopbackUp(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return done;
}

// Runs `arguments` with the child's variable set; its exit code, -1 when it
// could not run.
int RunAsChild(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {std::string(kChildVariable) + "=1"};
  for (char** each = environ; *each != nullptr; ++each) variables.emplace_back(*each);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(NetworkChanges, CallsBackWhenALinkGoesUpOrDown) {
  if (RunAsChild({"unshare", "-rn", "true"}) != 0) GTEST_SKIP() << "no network namespace of its own for this user";
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(RunAsChild({"unshare", "-rn", self, "--gtest_filter=NetworkChanges.InANetworkOfItsOwn"}), 0);
}

// The part that runs in the network of its own.
TEST(NetworkChanges, InANetworkOfItsOwn) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by CallsBackWhenALinkGoesUpOrDown";
  std::mutex mutex;
  std::condition_variable told;
  int calls = 0;
  CNetworkChanges changes;
  ASSERT_TRUE(changes.Start([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    told.notify_all();
  }));
  const auto toldOnce = [&](bool up) {
    std::unique_lock<std::mutex> lock(mutex);
    const int before = calls;
    lock.unlock();
    if (!SetLoopbackUp(up)) return false;
    lock.lock();
    return told.wait_for(lock, std::chrono::seconds(20), [&] { return calls > before; });
  };
  EXPECT_TRUE(toldOnce(true)) << "up";
  EXPECT_TRUE(toldOnce(false)) << "down";
  changes.Stop();
  EXPECT_FALSE(changes.IsRunning());
}

TEST(NetworkChanges, StopsWithoutAChangeAndStartsAgain) {
  CNetworkChanges changes;
  EXPECT_FALSE(changes.IsRunning());
  ASSERT_TRUE(changes.Start([] {}));
  EXPECT_TRUE(changes.IsRunning());
  changes.Stop();
  EXPECT_FALSE(changes.IsRunning());
  ASSERT_TRUE(changes.Start([] {}));
  EXPECT_TRUE(changes.IsRunning());
}

}  // namespace
}  // namespace Zorv::Platform
