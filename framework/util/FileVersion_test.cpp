/*
 * Tests the version reader on the running executable and on small ELF files built for the purpose.
 * The first test compares the executable's block with two independent sources, readelf's output
 * and identity.ini. The fixture's tests write programs with chosen blocks into a temporary folder,
 * then check how product version texts are read, which translation is used, and which step name
 * and error code each failure leaves. They also check that a failed second load clears what the
 * first one found.
 */
#include "framework/util/FileVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "platform/ElfTestImage.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"
#include "platform/VersionBlock.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::Ng {
namespace {

// Name=Value lines of identity.ini.
std::map<std::string, std::string> ReadIdentityFile() {
  std::map<std::string, std::string> values;
  std::ifstream in(std::string(ZORV_SOURCE_DIR) + "/identity.ini");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    // Splits at the first equals sign, so a value may contain further ones; a line without any is
    // skipped.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// The string values of the program's block as readelf prints them.
std::map<std::string, std::string> ReadelfStringValues(const std::string& program) {
  std::map<std::string, std::string> values;
  // The quotes keep a path with spaces in one piece, and stderr joins the pipe, where its messages
  // fail the marker test below.
  const std::string command = "readelf -p .zorv_version '" + program + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return values;
  // Rows look like "  [    49]  \\StringFileInfo\\0409fde9\\Name=Value".
  const std::string marker = "\\StringFileInfo\\";
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t at = line.find(marker);
    // The bracketed offset must come before the marker. A row without a bracket is dropped too,
    // since npos is greater than any index.
    if (at == std::string::npos || line.find(']') > at) continue;
    const size_t nameStart = at + marker.size() + 9;  // eight hex digits and a backslash
    const size_t equals = line.find('=', nameStart);
    // A row that ends soon after the marker puts nameStart past its end; skipping it keeps substr
    // from throwing.
    if (nameStart > line.size() || equals == std::string::npos) continue;
    values[line.substr(nameStart, equals - nameStart)] = line.substr(equals + 1);
  }
  ::pclose(pipe);
  return values;
}

TEST(FileVersionTest, TheRunningProgramAnswersWhatReadelfShowsAndIdentityIniSays) {
  CFileVersion self;
  ASSERT_TRUE(self.IsValid());
  EXPECT_EQ(self.GetTranslation(), 0x0409fde9u);

  const auto shown = ReadelfStringValues(Platform::ExecutablePath());
  // Without this an empty map would let the loop below pass without comparing anything.
  ASSERT_GE(shown.size(), 4u) << "readelf found no version block";
  for (const auto& [name, value] : shown) {
    SCOPED_TRACE(name);
    EXPECT_EQ(self.QueryStringValue(name), value);
  }

  const auto identity = ReadIdentityFile();
  for (const char* name : {"CompanyName", "ProductName", "FileDescription"}) {
    SCOPED_TRACE(name);
    // Checked first because at() throws on a missing key.
    ASSERT_TRUE(identity.count(name));
    EXPECT_EQ(self.QueryStringValue(name), identity.at(name));
  }
  EXPECT_EQ(self.QueryStringValue("ProductName"), "Plovik");

  // Starting at -1 makes a number that was left unread differ from a real 0.
  int major = -1, minor = -1, build = -1;
  ASSERT_TRUE(self.GetProductVersion(major, minor, build));
  EXPECT_EQ(major, std::stoi(identity.at("VersionMajor")));
  EXPECT_EQ(minor, std::stoi(identity.at("VersionMinor")));
  EXPECT_EQ(build, std::stoi(identity.at("VersionBuild")));
  CVersionNumber number;
  ASSERT_TRUE(self.GetProductVersionNumber(number));
  EXPECT_EQ(number, CVersionNumber(major, minor, build));
  std::string text;
  ASSERT_TRUE(self.GetProductVersionText(text));
  EXPECT_EQ(text, number.ToString());

  // The executable was written before this test ran, within the last days.
  const int64_t now = int64_t(std::time(nullptr));
  EXPECT_GT(self.GetFileTime(), now - 30 * 86400);
  // The file time is on the local clock while std::time counts in UTC, so the two differ by the
  // zone's offset; a day of slack covers it.
  EXPECT_LT(self.GetFileTime(), now + 86400);
}

// Builds program files in a temporary folder, so that a test decides exactly what the version
// block holds.
class FileVersionFileTest : public testing::Test {
 protected:
  // Every call writes to the same path and replaces the program before it. A CFileVersion loaded
  // earlier is unaffected, as it keeps its own copy of the block.
  std::string WriteProgram(const std::string& block) {
    const std::string path = folder_ / "program";
    EXPECT_TRUE(Platform::WriteFileAtomically(
        path, Platform::MakeElf({true, true, {{".text", "code"}, {Platform::kVersionSectionName, block}}})));
    return path;
  }
  // Holds ProductVersion in two translations: the given text in 040704e4, the one the block lists,
  // and a fixed "9.9 build 9" in 0409fde9. A lookup in the wrong translation therefore shows at
  // once.
  static std::string BlockWithProductVersion(const std::string& text) {
    return Platform::MakeVersionBlock({"\\=1.0.0.0 1.0.0.0", "\\VarFileInfo\\Translation=040704e4",
                                       "\\StringFileInfo\\040704e4\\ProductVersion=" + text,
                                       "\\StringFileInfo\\0409fde9\\ProductVersion=9.9 build 9"});
  }
  Platform::CTestTempFolder folder_;
};

TEST_F(FileVersionFileTest, ProductVersionTextsAsTheClientWritesThem) {
  // The numbers are what the caller's variables, set to -1, hold afterwards. "3.1.7" yields 3 and
  // 1 and then fails at the second dot, where " build" should follow, so build stays -1; "version
  // three" fails before the first number.
  struct Case {
    const char* text;
    bool ok;
    int major, minor, build;
  } const cases[] = {
      {"3.01 Build 007", true, 3, 1, 7},
      {"3.01 BUILD 7", true, 3, 1, 7},
      {"3.1.7", false, 3, 1, -1},
      {"version three", false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFileVersion version(WriteProgram(BlockWithProductVersion(c.text)));
    ASSERT_TRUE(version.IsValid());
    // The file's own translation is the first one it lists, not ours.
    EXPECT_EQ(version.GetTranslation(), 0x040704e4u);
    int major = -1, minor = -1, build = -1;
    EXPECT_EQ(version.GetProductVersion(major, minor, build), c.ok);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
    if (!c.ok) {
      std::string error;
      // Set to 1 so that the 0 expected below must have come from GetLastError.
      uint32_t code = 1;
      version.GetLastError(error, code);
      EXPECT_EQ(error, "GetProductVersion - sscanf");
      EXPECT_EQ(code, 0u);
    }
  }
  CFileVersion version(WriteProgram(BlockWithProductVersion("1.0 build 0")));
  // An explicit translation takes precedence over the file's own 040704e4.
  EXPECT_EQ(version.QueryStringValue("ProductVersion", 0x0409fde9), "9.9 build 9");
}

TEST_F(FileVersionFileTest, FailuresNameTheStepThatFailed) {
  const std::string textFile = folder_ / "notes.txt";
  ASSERT_TRUE(Platform::WriteFileAtomically(textFile, "plain text, no program here"));
  // The rows fail at successively later steps of Load: opening, finding the block, reading its
  // translation. All files are written while the table is built and loaded only in the loop, so
  // just one row can use WriteProgram, whose path is shared.
  struct Case {
    const char* name;
    std::string path;
    const char* error;
    uint32_t code;
  } const cases[] = {
      {"missing file", folder_ / "missing", "OpenFile", Platform::kErrorFileNotFound},
      {"not a program", textFile, "GetFileVersionInfoSize", Platform::kErrorBadExeFormat},
      {"program without a block", [&] {
         const std::string path = folder_ / "bare";
         Platform::WriteFileAtomically(path, Platform::MakeElf({true, true, {{".text", "code"}}}));
         return path;
       }(),
       "GetFileVersionInfoSize", Platform::kErrorResourceTypeNotFound},
      {"block without translation", WriteProgram(Platform::MakeVersionBlock({"\\=1.0.0.0 1.0.0.0"})),
       "VerQueryValue - \\VarFileInfo\\Translation", Platform::kErrorResourceDataNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileVersion version(c.path);
    EXPECT_FALSE(version.IsValid());
    std::string error;
    uint32_t code = 0;
    version.GetLastError(error, code);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(code, c.code);
    // With no block loaded, the query gives an empty text instead of failing harder.
    EXPECT_EQ(version.QueryStringValue("ProductName"), "");
    int major = 0, minor = 0, build = 0;
    EXPECT_FALSE(version.GetProductVersion(major, minor, build));
  }

  // A value the block lacks names the query path.
  CFileVersion version(WriteProgram(BlockWithProductVersion("1.0 build 0")));
  std::string value;
  EXPECT_FALSE(version.QueryStringValue(value, "CompanyName"));
  std::string error;
  uint32_t code = 0;
  version.GetLastError(error, code);
  // No translation was passed, so the path carries the file's own.
  EXPECT_EQ(error, "VerQueryValue - \\StringFileInfo\\040704e4\\CompanyName");
  // A failed query leaves the time alone; being above 0 here also gives meaning to the check for 0
  // after the next load.
  EXPECT_GT(version.GetFileTime(), 0);

  // Loading another file forgets the first one, its time too.
  EXPECT_FALSE(version.Load(folder_ / "missing"));
  EXPECT_FALSE(version.IsValid());
  EXPECT_EQ(version.GetFileTime(), 0);
}

}  // namespace
}  // namespace Zorv::Ng
