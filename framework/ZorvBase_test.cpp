#include "framework/ZorvBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/FrameworkApplication.h"
#include "framework/Zorv.h"
#include "framework/trace/Log.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/StorageTestSupport.h"
#include "framework/trace/Trace.h"
#include "framework/util/ComponentVersion.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng {
namespace {

// Start-up statics as a program's first source file sets them up: the
// framework object first, then a base object, both before the library's own
// initialisers (the construction guard among them) have run: a test
// program's own files are linked, and so initialised, before the library.
CZorv* const gZorv = &CZorv::GetInstance();
const bool gGuardAliveAtFirstObject = CZorvBase::CConstructorAndDestructorProtector::IsAlive();
CZorvBase gEarlyObject("early");

TEST(StartupStaticsTest, TheFrameworkObjectAndItsRecordsExistBeforeMain) {
  EXPECT_EQ(gZorv, &CZorv::GetInstance());
  EXPECT_EQ(&gZorv->Options(), &GetFrameworkOptions());
  // Registered by the framework's files before main, whatever their order.
  EXPECT_EQ(GetComponentVersions().count(kFrameworkComponentName), 1u);
  EXPECT_EQ(GetComponentVersions().at(kFrameworkComponentName), 327);
  // The guard did not exist yet for the first base object; it does now.
  EXPECT_FALSE(gGuardAliveAtFirstObject);
  EXPECT_TRUE(CZorvBase::CConstructorAndDestructorProtector::IsAlive());
  EXPECT_STREQ(gEarlyObject.GetName(), "early");
  EXPECT_GE(CZorvBase::GetLiveCount(), 1);
}

TEST(ZorvBaseTest, ParentsAndChildrenFindEachOtherAndLetGo) {
  CZorvBase root("root");
  auto child = std::make_unique<CZorvBase>("child", &root);
  CZorvBase grandchild("grandchild", child.get());
  EXPECT_EQ(child->GetParent(), &root);
  EXPECT_EQ(grandchild.GetParent(), child.get());
  EXPECT_EQ(root.GetParent(), nullptr);
  EXPECT_EQ(CZorvBase::GetDefault().GetName(), nullptr);

  child.reset();
  EXPECT_EQ(grandchild.GetParent(), nullptr) << "a destroyed parent lets its children go";
}

TEST(ZorvBaseTest, TraceSwitchReachesAsFarAsTheDepthsSay) {
  // a - b - c - d, switched at b.
  CZorvBase a("a");
  CZorvBase b("b", &a);
  CZorvBase c("c", &b);
  CZorvBase d("d", &c);
  auto states = [&] {
    return std::vector<bool>{a.IsTraceEnabled(), b.IsTraceEnabled(), c.IsTraceEnabled(), d.IsTraceEnabled()};
  };
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
  b.SetTraceEnabled(true, false, false);
  EXPECT_EQ(states(), (std::vector<bool>{false, true, false, false}));
  b.SetTraceEnabled(true, true, 1, false, 0);
  EXPECT_EQ(states(), (std::vector<bool>{false, true, true, false}));
  b.SetTraceEnabled(true, true, true);
  EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true}));
  c.SetTraceEnabled(false, false, 0, true, 1);
  EXPECT_EQ(states(), (std::vector<bool>{true, false, false, true}));
}

class ZorvBasePathTest : public testing::Test {
 protected:
  void SetUp() override {
    Platform::UnsetEnv("zorvlogpath");
    Platform::UnsetEnv("ZORVLOGPATH");
    Platform::UnsetEnv("zorvtracepath");
    Platform::UnsetEnv("ZORVTRACEPATH");
  }
  void TearDown() override {
    SetUp();
    CZorvBase::SetLogPath(nullptr);
    CZorvBase::SetTracePath(nullptr);
  }
  CZorvBase object_{"paths"};
  Platform::CTestTempFolder folder_;
};

TEST_F(ZorvBasePathTest, BareFileNamesGoIntoTheVariablesFolder) {
  const std::string base = Platform::FileNameOf(Platform::ExecutablePath());
  const std::string instance = std::to_string(CFrameworkApplication::GetInstance().GetInstanceNumber());
  CZorvBase::SetTracePath(nullptr);
  EXPECT_EQ(CZorvBase::GetTracePath(), base + "[" + instance + "].trc");

  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    const char* path;
    std::string expected;
  } const cases[] = {
      {"folder without separator", "ZORVTRACEPATH", "/var/trace", "App.trc", "/var/trace/App.trc"},
      {"folder with separator", "ZORVTRACEPATH", "/var/trace/", "App.trc", "/var/trace/App.trc"},
      {"lower-case variable", "zorvtracepath", "/var/t", "App.trc", "/var/t/App.trc"},
      {"a path with a folder ignores it", "ZORVTRACEPATH", "/var/trace", "/tmp/x/App.trc", "/tmp/x/App.trc"},
      {"relative folder too", "ZORVTRACEPATH", "/var/trace", "logs/App.trc", "logs/App.trc"},
      {"default name", "zorvtracepath", "/var/t", nullptr, "/var/t/" + base + "[" + instance + "].trc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Platform::SetEnv(c.variable, c.value);
    CZorvBase::SetTracePath(c.path);
    EXPECT_EQ(CZorvBase::GetTracePath(), c.expected);
  }
  SetUp();
  Platform::SetEnv("zorvlogpath", "/var/log/");
  CZorvBase::SetLogPath("App.log");
  EXPECT_EQ(CZorvBase::GetLogPath(), "/var/log/App.log");
}

TEST_F(ZorvBasePathTest, WriterThreadsAppendQueuedLinesAndWaitForAFileThatCannotOpenYet) {
  const std::string folder = folder_ / "later";
  const std::string path = folder + "/base.log";
  CZorvBase::SetLogPath(path.c_str());
  ASSERT_TRUE(CZorvBase::PostLogLine("first\n"));
  ASSERT_TRUE(CZorvBase::PostLogLine(nullptr));
  ASSERT_TRUE(CZorvBase::PostLogLine("second\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Platform::FileExists(path)) << "the folder does not exist yet";
  ASSERT_TRUE(Platform::CreateFolders(folder));
  std::string contents;
  ASSERT_TRUE(Platform::Eventually([&] { return Platform::ReadWholeFile(path, contents) && contents.size() == 14; }));
  EXPECT_EQ(contents, "first\n\nsecond\n");
}

// The framework's log and trace write into a recording storage.
class ZorvBaseOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    log_.SetStorage(&storage_);
    trace_.SetStorage(&storage_);
    LogTrace::CLogTraceFacade::GetInstance().Init();
    log_.Enable(true, false);
    trace_.Enable(true, false);
  }
  void TearDown() override {
    log_.SetStorage(nullptr);
    trace_.SetStorage(nullptr);
  }
  // The texts of one kind, in order.
  std::vector<std::string> Texts(Storage::IStorageInterface::EStorageType kind) {
    std::vector<std::string> texts;
    for (const auto& line : storage_.Lines(kind)) texts.push_back(line.text);
    return texts;
  }

  LogTrace::CLog& log_ = LogTrace::CLog::GetInstance();
  LogTrace::CTrace& trace_ = LogTrace::CTrace::GetInstance();
  Storage::CRecordingStorage storage_;
};

// While another thread keeps switching a root's trace on for all its
// descendants, children and grandchildren come and go: each one is linked
// to its parent, the switch reaches every new one, and each line a switched
// object writes arrives, in order.
TEST_F(ZorvBaseOutputTest, SwitchingWhileObjectsComeAndGoOnOtherThreads) {
  const int liveBefore = CZorvBase::GetLiveCount();
  CZorvBase root("root");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    while (!stop) root.SetTraceEnabled(true, true, true);
  });
  constexpr int kRounds = 300;
  std::vector<std::string> expected;
  for (int i = 0; i < kRounds; ++i) {
    CZorvBase child("child", &root);
    CZorvBase grandchild("grandchild", &child);
    ASSERT_EQ(child.GetParent(), &root);
    ASSERT_EQ(grandchild.GetParent(), &child);
    ASSERT_TRUE(Platform::Eventually([&] { return grandchild.IsTraceEnabled(); })) << "round " << i;
    grandchild.Trace("ZorvBaseTest - %d", i);
    expected.push_back("ZorvBaseTest - " + std::to_string(i));
  }
  stop = true;
  switcher.join();
  EXPECT_EQ(Texts(Storage::IStorageInterface::Trace), expected);
  EXPECT_EQ(CZorvBase::GetLiveCount(), liveBefore + 1);
}

// Once suppressed (the client's shut-down), no object writes to the log or
// the trace again, a new one neither, whatever its trace switch says.
TEST_F(ZorvBaseOutputTest, SuppressedOutputStaysSuppressed) {
  CZorvBase object("quiet");
  object.SetTraceEnabled(true, false, false);
  object.Log("ZorvBaseOutputTest - log before %d", 1);
  object.Trace("ZorvBaseOutputTest - trace before %d", 1);
  EXPECT_FALSE(CZorvBase::IsOutputSuppressed());

  CZorvBase::SuppressOutput();
  EXPECT_TRUE(CZorvBase::IsOutputSuppressed());
  object.Log("ZorvBaseOutputTest - log after %d", 2);
  object.Trace("ZorvBaseOutputTest - trace after %d", 2);
  CZorvBase later("later");
  later.SetTraceEnabled(true, false, false);
  later.Log("ZorvBaseOutputTest - log of a new object %d", 3);
  later.Trace("ZorvBaseOutputTest - trace of a new object %d", 3);

  EXPECT_EQ(Texts(Storage::IStorageInterface::Log), std::vector<std::string>{"ZorvBaseOutputTest - log before 1"});
  // The trace holds the log's copy and its own line, nothing after.
  EXPECT_EQ(Texts(Storage::IStorageInterface::Trace),
            (std::vector<std::string>{"ZorvBaseOutputTest - log before 1", "ZorvBaseOutputTest - trace before 1"}));
}

}  // namespace
}  // namespace Zorv::Ng
