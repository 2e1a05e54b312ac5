// The mail client's interface module: a module from the program's library
// folder with a version of at least 1.1.1 and every export (one or two
// leading underscores) is taken, started and unloaded; one without an
// export or with a version part below 1 is refused with its code and freed
// again; nothing outside the folder is ever loaded; the events the module
// reports from its own thread reach the callback whole.
#include "ui/contacts/exchange/MailClientModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::Contacts {
namespace {

const std::string kFolder = ZORV_MAIL_TEST_MODULES;

// Holds a module open beside the loader, to set its answers and to see
// whether the loader still holds it.
class CModuleControl {
 public:
  explicit CModuleControl(const std::string& name) : handle_(::dlopen((kFolder + "/" + name).c_str(), RTLD_NOW)) {}
  ~CModuleControl() {
    if (handle_) ::dlclose(handle_);
  }
  void Configure(int32_t major, int32_t minor, int32_t build, bool versionOk = true, bool startOk = true,
                 bool busy = false) {
    using Function = void (*)(int32_t, int32_t, int32_t, bool, bool, bool);
    reinterpret_cast<Function>(::dlsym(handle_, "MailTestModuleConfigure"))(major, minor, build, versionOk, startOk,
                                                                            busy);
  }
  bool Valid() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

// Whether the process has the module mapped (the loader's hold or ours).
bool Mapped(const std::string& name) {
  void* handle = ::dlopen((kFolder + "/" + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(MailClientModuleTest, VersionsAndExportsDecideWhetherAModuleIsTaken) {
  struct SCase {
    const char* what;
    const char* file;
    int32_t major, minor, build;
    bool versionOk;
    uint32_t error;  // 0: taken
  };
  const SCase cases[] = {
      {"version 1.1.1", "plain.so", 1, 1, 1, true, 0},
      {"no upper bound", "plain.so", 7, 30, 9999, true, 0},
      {"only the names with two underscores", "twounderscores.so", 1, 1, 1, true, 0},
      {"major 0", "plain.so", 0, 1, 1, true, 6},
      {"minor 0 (major checked first)", "plain.so", 1, 0, 0, true, 7},
      {"build 0", "plain.so", 2, 1, 0, true, 8},
      {"the version function says no", "plain.so", 1, 1, 1, false, 5},
      {"no version function", "noversion.so", 1, 1, 1, true, 3},
      {"no start function", "nostart.so", 1, 1, 1, true, 9},
      {"no stop function", "nostop.so", 1, 1, 1, true, 10},
      {"no running test", "norunning.so", 1, 1, 1, true, 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      CModuleControl control(c.file);
      ASSERT_TRUE(control.Valid()) << ::dlerror();
      control.Configure(c.major, c.minor, c.build, c.versionOk);
      CMailClientModule module(kFolder);
      uint32_t error = 0;
      EXPECT_EQ(module.Load(error, c.file), c.error == 0);
      EXPECT_EQ(module.IsLoaded(), c.error == 0);
      if (c.error != 0) {
        EXPECT_EQ(error, c.error);
      }
      EXPECT_TRUE(module.Unload(nullptr, false, 0));
    }
    // Refused or unloaded, the module is freed again.
    EXPECT_FALSE(Mapped(c.file));
  }
  EXPECT_STREQ(GetMailClientModuleErrorName(4), "Unknown");
  EXPECT_STREQ(GetMailClientModuleErrorName(8), "BuildVersionWrong");
  EXPECT_STREQ(GetMailClientModuleErrorName(105), "UnableToInitializeMapi");
}

TEST(MailClientModuleTest, OnlyAPlainNameInsideTheLibraryFolderIsLoaded) {
  // A library folder with a copy of a module, a link to it and a link out.
  Platform::CTestTempFolder lib;
  std::filesystem::copy_file(kFolder + "/plain.so", lib / "copy.so");
  ASSERT_EQ(::symlink((lib / "copy.so").c_str(), (lib / "in.so").c_str()), 0);
  ASSERT_EQ(::symlink((kFolder + "/plain.so").c_str(), (lib / "out.so").c_str()), 0);

  CMailClientModule module(lib.Path());
  const char* refused[] = {"missing.so", "out.so", "../copy.so", "/tmp/copy.so", "..", ""};
  for (const char* name : refused) {
    uint32_t error = 0;
    EXPECT_FALSE(module.Load(error, name)) << name;
    EXPECT_EQ(error, CMailClientModule::kModuleNotLoadable) << name;
  }
  EXPECT_FALSE(Mapped("plain.so"));
  for (const char* name : {"copy.so", "in.so"}) {
    uint32_t error = 0;
    EXPECT_TRUE(module.Load(error, name)) << name;
    EXPECT_TRUE(module.Unload(nullptr, false, 0));
  }
  // A folder that is not absolute takes nothing either.
  CMailClientModule relative("modules");
  uint32_t error = 0;
  EXPECT_FALSE(relative.Load(error, "plain.so"));
  EXPECT_EQ(error, CMailClientModule::kModuleNotLoadable);
}

// What the callback heard, from the module's thread.
std::mutex gMutex;
std::vector<CMailClientEvent> gEvents;
void OnEvent(uintptr_t window, int32_t kind, const char* name, const char* const* numbers, const int32_t* types,
             int32_t count, int32_t code) {
  std::lock_guard lock(gMutex);
  if (window == 42) gEvents.push_back(CMailClientEvent::From(kind, name, numbers, types, count, code));
}

TEST(MailClientModuleTest, AStartedModuleReportsItsContactsAndUnloadsOnlyWhenDone) {
  {
    std::lock_guard lock(gMutex);
    gEvents.clear();
  }
  CMailClientModule module(kFolder);
  uint32_t error = 0;
  EXPECT_FALSE(module.Start(42, OnEvent, error));
  EXPECT_EQ(error, CMailClientModule::kNotLoaded);

  CModuleControl control("plain.so");
  control.Configure(1, 1, 1, true, /*startOk=*/false);
  ASSERT_TRUE(module.Load(error, "plain.so"));
  ASSERT_TRUE(module.Load(error, "plain.so"));  // loaded already: nothing more
  EXPECT_FALSE(module.Start(42, OnEvent, error));
  EXPECT_EQ(error, CMailClientModule::kStartFunctionFailed);
  EXPECT_TRUE(module.IsLoaded());  // a failed start leaves it loaded

  control.Configure(1, 1, 1);
  ASSERT_TRUE(module.Start(42, OnEvent, error));
  ASSERT_TRUE(Platform::Eventually([] {
    std::lock_guard lock(gMutex);
    return gEvents.size() == 3;
  }));
  {
    std::lock_guard lock(gMutex);
    EXPECT_EQ(gEvents[0].kind, CMailClientEvent::kAdded);
    EXPECT_EQ(gEvents[0].name, "Anna Berg");
    ASSERT_EQ(gEvents[0].numbers.size(), 12u);
    EXPECT_EQ(gEvents[0].numbers[11], "+31205551011");
    EXPECT_EQ(MapMailClientNumberType(gEvents[0].types[0]), 2);
    EXPECT_EQ(MapMailClientNumberType(gEvents[0].types[1]), 5);
    EXPECT_EQ(MapMailClientNumberType(gEvents[0].types[2]), 3);
    EXPECT_EQ(MapMailClientNumberType(gEvents[0].types[3]), 6);
    EXPECT_EQ(gEvents[1].kind, CMailClientEvent::kRemoved);
    EXPECT_TRUE(gEvents[1].numbers.empty());
    EXPECT_EQ(gEvents[2].kind, CMailClientEvent::kFinished);
  }
  // Finished, it unloads when asked with 250.
  EXPECT_TRUE(module.Unload(&error, false, CMailClientModule::kFinishedArgument));
  EXPECT_FALSE(module.IsLoaded());

  // A module that still works stays, unless forced.
  control.Configure(1, 1, 1, true, true, /*busy=*/true);
  ASSERT_TRUE(module.Load(error, "plain.so"));
  error = 0;
  EXPECT_FALSE(module.Unload(&error, false, 0));
  EXPECT_EQ(error, CMailClientModule::kStillRunning);
  EXPECT_TRUE(module.IsLoaded());
  EXPECT_TRUE(module.Unload(nullptr, true, 0));
  EXPECT_FALSE(module.IsLoaded());
  control.Configure(1, 1, 1);
}

}  // namespace
}  // namespace Zorv::Contacts
