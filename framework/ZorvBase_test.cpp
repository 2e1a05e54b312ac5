#include "framework/ZorvBase.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/FrameworkApplication.h"
#include "framework/Zorv.h"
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

TEST(ZorvBaseTest, SwitchingWhileObjectsComeAndGoOnOtherThreads) {
  CZorvBase root("root");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    while (!stop) root.SetTraceEnabled(true, true, true);
  });
  for (int i = 0; i < 300; ++i) {
    CZorvBase child("child", &root);
    CZorvBase grandchild("grandchild", &child);
    grandchild.Trace("ZorvBaseTest - %d", i);
  }
  stop = true;
  switcher.join();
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

TEST(ZorvBaseOutputTest, SuppressedOutputStaysSuppressed) {
  CZorvBase object("quiet");
  object.Log("ZorvBaseOutputTest - before %d", 1);
  EXPECT_FALSE(CZorvBase::IsOutputSuppressed());
  CZorvBase::SuppressOutput();
  EXPECT_TRUE(CZorvBase::IsOutputSuppressed());
  object.Log("ZorvBaseOutputTest - after %d", 2);
  CBaseTraceIndent indent;
}

}  // namespace
}  // namespace Zorv::Ng
