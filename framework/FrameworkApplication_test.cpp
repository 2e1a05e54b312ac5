/*
 * Checks how a CFrameworkApplication forms its identity from the command line, the executable's
 * version block and the options, without running Init or Start. The constructor reads the
 * identity, so the tests set the command line and the name first or call ReadIdentity after a
 * later change. Command line and output identity are process-wide and outlast each test, while
 * options and application are local.
 */
#include "framework/FrameworkApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/trace/LogTraceBase.h"
#include "platform/ElfTestImage.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/VersionBlock.h"

namespace Zorv::Ng {
namespace {

void SetArguments(std::vector<const char*> arguments) {
  Platform::SetCommandLine(int(arguments.size()), arguments.data());
}

// Number and text are kept apart: "-n:42abc" gives 42 but keeps "42abc", and "-n:Alpha" gives 0
// with the text lower-cased.
TEST(FrameworkApplicationTest, InstanceNumberFromTheLastInstanceSwitch) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    uint32_t number;
    const char* text;
  } const cases[] = {
      {"no switch", {"program", "/x"}, 0, "0"},
      {"upper case", {"program", "-N:7"}, 7, "7"},
      {"slash form", {"program", "/n:12"}, 12, "12"},
      {"plus form", {"program", "+n:3"}, 3, "3"},
      {"the last one wins", {"program", "-n:1", "other", "-n:2"}, 2, "2"},
      {"digits stop at a letter", {"program", "-n:42abc"}, 42, "42abc"},
      {"no digits", {"program", "-n:Alpha"}, 0, "alpha"},
      {"blanks and a sign", {"program", "-n: +5"}, 5, " +5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetArguments(c.arguments);
    CFrameworkOptions options;
    // Must precede the construction, which already passes the name on to the outputs.
    options.applicationName = "App";
    CFrameworkApplication application(options);
    EXPECT_EQ(application.GetInstanceNumber(), c.number);
    EXPECT_EQ(application.GetInstanceText(), c.text);
    // The outputs name their files with it.
    EXPECT_EQ(LogTrace::GetOutputIdentity().instanceNumber, c.number);
    EXPECT_EQ(LogTrace::GetOutputIdentity().applicationName, "App");
  }
}

TEST(FrameworkApplicationTest, IdentityFromTheExecutableAndItsVersionBlock) {
  SetArguments({"program"});
  CFrameworkOptions options;
  CFrameworkApplication application(options);
  // Named after the executable until the options name it.
  EXPECT_EQ(application.GetApplicationName(), Platform::FileNameOf(Platform::ExecutablePath()));
  // Preset to 99 so that an output left unwritten shows up in the comparisons below.
  uint32_t major = 99, minor = 99, build = 99;
  ASSERT_TRUE(application.GetVersionNumbers(major, minor, build));
  std::string block;
  ASSERT_TRUE(Platform::ReadVersionBlock(Platform::ExecutablePath(), block));
  Platform::SFixedVersion fixed;
  ASSERT_TRUE(Platform::QueryFixedVersion(block, fixed));
  // Each half-word is one number: fileVersionMS 0x00020005 means major 2, minor 5, and with build
  // 7 the text reads "2.05 build 007".
  EXPECT_EQ(major, fixed.fileVersionMS >> 16);
  EXPECT_EQ(minor, fixed.fileVersionMS & 0xFFFF);
  EXPECT_EQ(build, fixed.fileVersionLS >> 16);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%u.%02u build %03u", major, minor, build);
  EXPECT_EQ(application.GetVersionText(), expected);
  EXPECT_EQ(application.GetComputerName(), Platform::ComputerName());
  EXPECT_EQ(application.GetErrorText(), "Not Initialized");

  // The application holds these options by reference, but its stored name changes only when
  // ReadIdentity runs again.
  options.applicationName = "Plovik";
  application.ReadIdentity();
  EXPECT_EQ(application.GetApplicationName(), "Plovik");
}

TEST(FrameworkApplicationTest, AModuleWithoutVersionBlockHasNoVersion) {
  Platform::CTestTempFolder folder;
  const std::string bare = folder / "bare";
  ASSERT_TRUE(Platform::WriteFileAtomically(bare, Platform::MakeElf({true, true, {{".text", "code"}}})));
  const std::string damaged = folder / "damaged";
  ASSERT_TRUE(Platform::WriteFileAtomically(
      damaged, Platform::MakeElf({true, true, {{Platform::kVersionSectionName, Platform::MakeVersionBlock({"\\=1.2"})}}})));
  // Three ways to have no version: no version section, a section whose block yields none, and no
  // file at all.
  for (const std::string& path : {bare, damaged, folder / "missing"}) {
    SCOPED_TRACE(path);
    CFrameworkOptions options;
    CFrameworkApplication application(options);
    application.SetModulePathForTest(path);
    // Nonzero, to prove that a failed query also clears its outputs.
    uint32_t major = 9, minor = 9, build = 9;
    EXPECT_FALSE(application.GetVersionNumbers(major, minor, build));
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 0u);
    EXPECT_EQ(application.GetVersionText(), "No versioninfo present");
  }
}

TEST(FrameworkApplicationTest, ProcessNamesAndModuleDirectory) {
  EXPECT_EQ(ProcessNameToNumber("VersionServer"), ProcessNameToNumber("versionserver"));
  // Rules out the comparison above passing as 0 == 0 for an unknown name.
  EXPECT_NE(ProcessNameToNumber("versionserver"), 0);
  EXPECT_EQ(ProcessNameToNumber("no such process"), 0);
  EXPECT_EQ(ProcessNameToNumber(""), 0);
  EXPECT_EQ(GetModuleDirectory(), Platform::ExecutableFolder() + "/");
}

}  // namespace
}  // namespace Zorv::Ng
