#include "platform/NamedLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

extern char** environ;

namespace Zorv::Platform {
namespace {

// A program of util-linux started in its own process group, with its
// standard output readable through a pipe.
class CChildProcess {
 public:
  bool Start(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    output_ = fds[0];
    return rc == 0;
  }

  // Reads one line of the child's output; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Kills the whole group (flock and the command it runs) and reaps it.
  void Kill() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      Wait();
    }
  }

  int Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~CChildProcess() {
    Kill();
    if (output_ >= 0) ::close(output_);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Exit code of `flock -n <path> true`: 0 when another process could take
// the lock, 1 when it is held.
int OtherProcessTryLock(const std::string& path) {
  CChildProcess flock;
  if (!flock.Start({"flock", "-n", path, "true"})) return -1;
  return flock.Wait();
}

// Every test keeps its lock files in a folder of its own.
class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    ASSERT_TRUE(CreateFolders(folder_ / "runtime"));
    savedRuntime_ = GetEnv("XDG_RUNTIME_DIR");
    savedHome_ = GetEnv("HOME");
    SetEnv("XDG_RUNTIME_DIR", folder_ / "runtime");
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", savedRuntime_);
    Restore("HOME", savedHome_);
  }
  static void Restore(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      SetEnv(name, *value);
    } else {
      UnsetEnv(name);
    }
  }

  CTestTempFolder folder_;
  std::optional<std::string> savedRuntime_;
  std::optional<std::string> savedHome_;
};

TEST_F(NamedLockTest, OneHolderAtATimeEvenWithinAProcess) {
  CNamedLock first("Plovik[0]");
  CNamedLock second("Plovik[0]");
  ASSERT_TRUE(first.TryLock());
  EXPECT_TRUE(first.IsHeld());
  EXPECT_TRUE(first.TryLock());  // already held: still true
  EXPECT_EQ(first.Path(), second.Path());

  SetLastError(kErrorSuccess);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.TryLock(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(GetLastError(), kErrorTimeout);
  EXPECT_FALSE(second.IsHeld());

  first.Unlock();
  EXPECT_FALSE(first.IsHeld());
  EXPECT_TRUE(second.TryLock());
  {
    CNamedLock other("another name");
    EXPECT_TRUE(other.TryLock());  // different names do not meet
  }
}

TEST_F(NamedLockTest, HeldAgainstAnotherProcessUntilUnlocked) {
  CNamedLock lock("single instance");
  ASSERT_TRUE(lock.TryLock());
  EXPECT_EQ(OtherProcessTryLock(lock.Path()), 1);
  lock.Unlock();
  EXPECT_EQ(OtherProcessTryLock(lock.Path()), 0);
  {
    CNamedLock scoped("single instance");
    ASSERT_TRUE(scoped.TryLock());
    EXPECT_EQ(OtherProcessTryLock(scoped.Path()), 1);
  }
  EXPECT_EQ(OtherProcessTryLock(lock.Path()), 0);  // the destructor let it go
}

TEST_F(NamedLockTest, AnotherProcessHoldsItUntilThatProcessDies) {
  CNamedLock lock("single instance");
  ASSERT_TRUE(CreateFolders(FolderOf(lock.Path())));
  CChildProcess flock;
  ASSERT_TRUE(flock.Start({"flock", lock.Path(), "-c", "echo held; exec sleep 60"}));
  ASSERT_EQ(flock.ReadLine(), "held");

  SetLastError(kErrorSuccess);
  EXPECT_FALSE(lock.TryLock());
  EXPECT_EQ(GetLastError(), kErrorTimeout);
  EXPECT_FALSE(lock.TryLock(30));

  flock.Kill();
  EXPECT_TRUE(lock.TryLock(10000));
  EXPECT_EQ(OtherProcessTryLock(lock.Path()), 1);
}

TEST_F(NamedLockTest, KernelFreesOurLockWhenTheHoldingProcessIsKilled) {
  const std::string name = "held by a child";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child: take the lock, report, and wait to be killed.
    ::close(fds[0]);
    CNamedLock lock(name);
    const char report = lock.TryLock() ? 'L' : 'F';
    if (::write(fds[1], &report, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  char report = 0;
  ASSERT_EQ(::read(fds[0], &report, 1), 1);
  ::close(fds[0]);
  ASSERT_EQ(report, 'L');

  CNamedLock lock(name);
  EXPECT_FALSE(lock.TryLock(20));
  EXPECT_EQ(OtherProcessTryLock(lock.Path()), 1);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(lock.TryLock(10000));
}

TEST_F(NamedLockTest, HolderIsTheProcessTheKernelRecords) {
  CNamedLock lock("holder");
  EXPECT_EQ(CNamedLock::HolderOf("holder"), 0u);  // no file yet
  ASSERT_TRUE(lock.TryLock());
  EXPECT_EQ(CNamedLock::HolderOf("holder"), ProcessId());
  EXPECT_EQ(CNamedLock::HolderOf("another"), 0u);
  lock.Unlock();
  EXPECT_EQ(CNamedLock::HolderOf("holder"), 0u);

  CChildProcess flock;
  ASSERT_TRUE(flock.Start({"sh", "-c", "exec flock \"$0\" -c 'echo held; exec sleep 60'", lock.Path()}));
  ASSERT_EQ(flock.ReadLine(), "held");
  const uint32_t holder = CNamedLock::HolderOf("holder");
  EXPECT_NE(holder, 0u);
  EXPECT_NE(holder, ProcessId());
  // A waiter does not count as the holder.
  CNamedLock waiter("holder");
  EXPECT_FALSE(waiter.TryLock(30));
  EXPECT_EQ(CNamedLock::HolderOf("holder"), holder);
}

// Outside text names locks (a user name, an instance text), so the name
// must not be able to choose where the lock file goes.
TEST_F(NamedLockTest, NameCannotChooseThePath) {
  const std::string lockFolder = JoinPath(folder_ / "runtime", "zorv-locks");
  const std::string names[] = {
      "../../etc/passwd", "/etc/passwd", "a/b", "..", ".", "", "line\nbreak", "Plovik[0]",
      std::string(1000, '/'), std::string(300, 'x'), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = CNamedLock::PathFor(name);
    EXPECT_EQ(FolderOf(path), lockFolder);
    const std::string file = FileNameOf(path);
    EXPECT_NE(file[0], '.');
    EXPECT_LE(file.size(), 255u);
    EXPECT_EQ(file.find_first_of("/\n"), std::string::npos);
    CNamedLock lock(name);
    EXPECT_TRUE(lock.TryLock()) << GetLastError();
  }
  // Names that sanitise alike still get locks of their own.
  EXPECT_NE(CNamedLock::PathFor("a/b"), CNamedLock::PathFor("a?b"));
  EXPECT_NE(CNamedLock::PathFor(std::string(300, 'x')), CNamedLock::PathFor(std::string(301, 'x')));

  struct stat st {};
  ASSERT_EQ(::stat(lockFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedLockTest, WithoutARuntimeFolderFallsBackToAPrivateFolderOfTheUser) {
  UnsetEnv("XDG_RUNTIME_DIR");
  SetEnv("HOME", folder_ / "home");
  const std::string inHome = folder_ / "home/.cache/zorv-runtime";
  EXPECT_EQ(UserRuntimeFolder(), inHome);
  EXPECT_EQ(FolderOf(FolderOf(CNamedLock::PathFor("x"))), inHome);
  struct stat st {};
  ASSERT_EQ(::stat(inHome.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A relative XDG_RUNTIME_DIR is not trusted either.
  SetEnv("XDG_RUNTIME_DIR", ".");
  EXPECT_EQ(UserRuntimeFolder(), inHome);

  // A link planted where the folder should be is not followed: the lock goes
  // to the user's folder in /tmp instead.
  UnsetEnv("XDG_RUNTIME_DIR");
  SetEnv("HOME", folder_ / "other-home");
  ASSERT_TRUE(CreateFolders(folder_ / "other-home/.cache"));
  ASSERT_TRUE(CreateFolders(folder_ / "elsewhere"));
  ASSERT_EQ(::symlink((folder_ / "elsewhere").c_str(), (folder_ / "other-home/.cache/zorv-runtime").c_str()), 0);
  const std::string inTmp = "/tmp/zorv-runtime-" + std::to_string(::getuid());
  EXPECT_EQ(UserRuntimeFolder(), inTmp);
  CNamedLock lock("fallback");
  EXPECT_TRUE(lock.TryLock());
  EXPECT_EQ(FolderOf(FolderOf(lock.Path())), inTmp);
}

}  // namespace
}  // namespace Zorv::Platform
