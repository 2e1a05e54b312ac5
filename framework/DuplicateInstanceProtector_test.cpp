/*
 * Plays several instances of one application inside a single process and checks when the guard
 * waits. A helper sets the command line and builds an application from it, so the lock name comes
 * from an identity that was really read. In the waiting case the second guard runs on a thread of
 * its own while the test thread watches its splash lines. The fixture moves the runtime folder for
 * the length of a test, so the lock files land there.
 */
#include "framework/DuplicateInstanceProtector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/FrameworkApplication.h"
#include "platform/File.h"
#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"

namespace Zorv::Ng {
namespace {

// The guard writes from its waiting thread while the test thread polls, so both go through the
// mutex and Lines hands out a copy. The prefixes tell a new line from text appended to the last
// one.
class CSplashLines : public ISplashScreen {
 public:
  void Open() override {}
  void SetTitle(const std::string&) override {}
  void AddLine(const std::string& text) override { Add("line: " + text); }
  void AppendToLastLine(const std::string& text) override { Add("append: " + text); }
  void EnableFileButtons() override {}
  void Close() override {}
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// An application named for this test process, as started with "-n:<instance>".
class CGuardedApplication {
 public:
  // The command line belongs to the whole process, so the identity must be read here, before the
  // next instance replaces the argument. The application's constructor has already read it once
  // with default options; this second reading replaces that result.
  explicit CGuardedApplication(const std::string& instance, bool skip = false) {
    const std::string argument = "-n:" + instance;
    const char* arguments[] = {"program", argument.c_str()};
    Platform::SetCommandLine(2, arguments);
    options.applicationName = Platform::Format("GuardTest%u", Platform::ProcessId());
    options.skipDuplicateInstanceGuard = skip ? 1 : 0;
    application.Services().splash = &splash;
    application.ReadIdentity();
  }
  CFrameworkOptions options;
  CFrameworkApplication application{options};
  CSplashLines splash;
  // Declared last and so destroyed first, while the application it points to still exists.
  DuplicateInstanceProtector guard{&application};
};

// The lock files of these tests are named after this process: they go to a
// runtime folder of the test's own, which goes with it, rather than pile up
// in the user's folder one run after another.
class DuplicateInstanceProtectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the variable changes, because TearDown has to look into the user's own folder
    // and not the test's.
    userRuntime_ = Platform::UserRuntimeFolder();
    ASSERT_TRUE(Platform::CreateFolders(folder_ / "runtime"));
    savedRuntime_ = Platform::GetEnv("XDG_RUNTIME_DIR");
    Platform::SetEnv("XDG_RUNTIME_DIR", folder_ / "runtime");
  }
  void TearDown() override {
    if (savedRuntime_) {
      Platform::SetEnv("XDG_RUNTIME_DIR", *savedRuntime_);
    } else {
      Platform::UnsetEnv("XDG_RUNTIME_DIR");
    }
    // Nothing of this process was left in the user's own folder.
    const std::string prefix = Platform::Format("GuardTest%u", Platform::ProcessId());
    // With the error argument a missing folder does not throw: the iterator equals the end and the
    // loop body is skipped.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(Platform::JoinPath(userRuntime_, "zorv-locks"), error)) {
      EXPECT_NE(entry.path().filename().string().rfind(prefix, 0), 0u) << entry.path();
    }
  }

 private:
  Platform::CTestTempFolder folder_;
  std::string userRuntime_;
  std::optional<std::string> savedRuntime_;
};

TEST_F(DuplicateInstanceProtectorTest, ASecondInstanceWaitsUntilTheFirstHasStopped) {
  auto first = std::make_unique<CGuardedApplication>("5");
  ASSERT_TRUE(first->guard.Init());
  first->guard.WaitForOthers();
  EXPECT_TRUE(first->guard.IsHeld());
  EXPECT_TRUE(first->splash.Lines().empty()) << "no other instance, no waiting";

  CGuardedApplication second("5");
  ASSERT_TRUE(second.guard.Init());
  std::atomic<bool> through{false};
  std::thread starting([&] {
    second.guard.WaitForOthers();
    through = true;
  });
  ASSERT_TRUE(Platform::Eventually([&] { return !second.splash.Lines().empty(); }));
  EXPECT_EQ(second.splash.Lines(), std::vector<std::string>{"line: Waiting for duplicate instances to stop..."});
  // Three steps of 200 ms make 600 ms, so the wait has time for more than one try before the flag
  // is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * DuplicateInstanceProtector::kWaitStepMs));
  EXPECT_FALSE(through);

  first.reset();  // the first instance ends
  starting.join();
  EXPECT_TRUE(second.guard.IsHeld());
  EXPECT_EQ(second.splash.Lines().back(), "append: done.");
}

TEST_F(DuplicateInstanceProtectorTest, AnotherInstanceNumberDoesNotWait) {
  CGuardedApplication first("1");
  ASSERT_TRUE(first.guard.Init());
  first.guard.WaitForOthers();
  CGuardedApplication second("2");
  ASSERT_TRUE(second.guard.Init());
  // Runs on the test thread while the first guard keeps its lock, so a shared lock name would hang
  // the test here.
  second.guard.WaitForOthers();
  EXPECT_TRUE(first.guard.IsHeld());
  EXPECT_TRUE(second.guard.IsHeld());
  EXPECT_TRUE(second.splash.Lines().empty());
}

TEST_F(DuplicateInstanceProtectorTest, SkippedGuardTakesNothing) {
  CGuardedApplication first("3", /*skip=*/true);
  EXPECT_TRUE(first.guard.Init());
  first.guard.WaitForOthers();
  EXPECT_FALSE(first.guard.IsHeld());
  // Another process's lock of that name is not even looked at.
  Platform::CNamedLock other(
      DuplicateInstanceProtector::LockName(first.application.GetApplicationName(), "3"));
  // A try without waiting succeeds only on a free lock, which shows that the guard left it alone.
  EXPECT_TRUE(other.TryLock(0));
}

TEST_F(DuplicateInstanceProtectorTest, AnInstanceTextCannotChooseTheLockFile) {
  CGuardedApplication evil("../../../tmp/evil");
  ASSERT_TRUE(evil.guard.Init());
  evil.guard.WaitForOthers();
  ASSERT_TRUE(evil.guard.IsHeld());
  const std::string path = Platform::CNamedLock::PathFor(
      DuplicateInstanceProtector::LockName(evil.application.GetApplicationName(), "../../../tmp/evil"));
  EXPECT_EQ(Platform::FolderOf(path), Platform::JoinPath(Platform::UserRuntimeFolder(), "zorv-locks"));
  EXPECT_EQ(Platform::FileNameOf(path).find('/'), std::string::npos) << path;
  EXPECT_FALSE(Platform::FileExists("/tmp/evil]"));
}

}  // namespace
}  // namespace Zorv::Ng
