/*
 * Runs the entry functions on real files in a temporary home and lets the desktop's own tools
 * judge them: desktop-file-validate checks the entries, xdg-mime names the default handler. The
 * fixture points the XDG variables at the temporary folder before a test body starts; the expected
 * paths and the xdg-mime runs depend on that. The tests follow the link handler from registration
 * to removal, then the autostart entry, then the quoting of the program's path.
 */
#include "app/DesktopIntegration.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/File.h"
#include "platform/Process.h"
#include "platform/ProcessControl.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

// The user's folders in a temporary place, with no desktop named: xdg-mime
// then keeps its defaults in $XDG_CONFIG_HOME/mimeapps.list.
class DesktopIntegrationTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so without a temporary folder no entry is
  // written to the real user's folders.
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID"}) {
      Platform::UnsetEnv(name);
    }
    Platform::SetEnv("XDG_CONFIG_HOME", folder_ / "config");
    Platform::SetEnv("XDG_DATA_HOME", folder_ / "data");
    // The system-wide search paths move as well: otherwise a handler installed on the machine
    // could answer the xdg-mime query, and the first check, that nothing is registered, would
    // depend on that machine.
    Platform::SetEnv("XDG_DATA_DIRS", folder_ / "system");
    Platform::SetEnv("XDG_CONFIG_DIRS", folder_ / "system-config");
  }

  // The validator also prints hints for files it accepts, so a good result is not enough: the
  // output must be empty too.
  static bool Valid(const std::string& path, std::string& output) {
    return Platform::RunProgram({"desktop-file-validate", path}, &output) && output.empty();
  }
  static std::string DefaultHandler() {
    std::string output;
    Platform::RunProgram({"xdg-mime", "query", "default", "x-scheme-handler/callto"}, &output);
    return output;
  }

  Platform::CTestTempFolder folder_;
  SDesktopProgram program_{"/opt/plovik/bin/plovik", "Plovik"};
};

TEST_F(DesktopIntegrationTest, TheLinkHandlerIsTheDefaultUntilRemoved) {
  EXPECT_FALSE(IsCalltoProtocolRegistered(program_));
  ASSERT_TRUE(RegisterCalltoProtocol(program_, true));
  const std::string entry = CalltoEntryPath(program_);
  EXPECT_EQ(entry, folder_ / "data/applications/Plovik-callto.desktop");
  std::string output;
  EXPECT_TRUE(Valid(entry, output)) << output;
  EXPECT_EQ(DefaultHandler(), "Plovik-callto.desktop");
  EXPECT_TRUE(IsCalltoProtocolRegistered(program_));
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(entry, contents));
  // The line break in the pattern pins the end of the command: nothing may follow %u.
  EXPECT_NE(contents.find("Exec=/opt/plovik/bin/plovik %u\n"), std::string::npos) << contents;
  EXPECT_NE(contents.find("MimeType=x-scheme-handler/callto;\n"), std::string::npos);

  // Another program file, or the same path in other letters, is not ours.
  EXPECT_FALSE(IsCalltoProtocolRegistered({"/opt/plovik/bin/Plovik", "Plovik"}));
  EXPECT_FALSE(IsCalltoProtocolRegistered({"/usr/bin/plovik", "Plovik"}));

  // Removed: the entry and the default that named it go, another program's
  // association stays.
  std::string list;
  ASSERT_TRUE(Platform::ReadWholeFile(folder_ / "config/mimeapps.list", list));
  // One list names both handlers, so removal has to take a single element out:
  // "other.desktop;Plovik-callto.desktop;" must become "other.desktop;".
  ASSERT_TRUE(Platform::WriteFileAtomically(folder_ / "config/mimeapps.list",
                                            list + "[Added Associations]\nx-scheme-handler/callto=other.desktop;"
                                                   "Plovik-callto.desktop;\ntext/plain=editor.desktop;\n"));
  ASSERT_TRUE(RegisterCalltoProtocol(program_, false));
  EXPECT_FALSE(Platform::FileExists(entry));
  EXPECT_FALSE(IsCalltoProtocolRegistered(program_));
  ASSERT_TRUE(Platform::ReadWholeFile(folder_ / "config/mimeapps.list", list));
  EXPECT_EQ(list.find("Plovik-callto.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("x-scheme-handler/callto=other.desktop;"), std::string::npos) << list;
  EXPECT_NE(list.find("text/plain=editor.desktop;"), std::string::npos) << list;
  EXPECT_TRUE(RegisterCalltoProtocol(program_, false));  // nothing left to remove
}

TEST_F(DesktopIntegrationTest, AutostartOnAndOff) {
  const std::string entry = AutostartEntryPath(program_);
  EXPECT_EQ(entry, folder_ / "config/autostart/Plovik.desktop");
  SetAutostart(program_, true);
  std::string contents, output;
  ASSERT_TRUE(Platform::ReadWholeFile(entry, contents));
  EXPECT_NE(contents.find("Exec=/opt/plovik/bin/plovik -nosplash -minimized\n"), std::string::npos) << contents;
  EXPECT_TRUE(Valid(entry, output)) << output;

  // An entry that starts this program is left as it is...
  ASSERT_TRUE(Platform::WriteFileAtomically(entry, contents + "X-Changed-By-User=true\n"));
  SetAutostart(program_, true);
  ASSERT_TRUE(Platform::ReadWholeFile(entry, contents));
  EXPECT_NE(contents.find("X-Changed-By-User=true"), std::string::npos);
  // ...one of a program that moved is written anew.
  SetAutostart({"/home/u/plovik", "Plovik"}, true);
  ASSERT_TRUE(Platform::ReadWholeFile(entry, contents));
  EXPECT_NE(contents.find("Exec=/home/u/plovik -nosplash -minimized\n"), std::string::npos) << contents;
  // The user's line is gone too: the file was replaced whole, not just its Exec line.
  EXPECT_EQ(contents.find("X-Changed-By-User"), std::string::npos);

  SetAutostart(program_, false);
  EXPECT_FALSE(Platform::FileExists(entry));
  SetAutostart(program_, false);
}

TEST_F(DesktopIntegrationTest, APathIsQuotedWhereItMustBeOrRefused) {
  // Two layers of escaping meet in the expected values. Inside quotes a backslash goes before a
  // quote, dollar, backtick or backslash; then the entry file doubles the backslashes. So a dollar
  // ends up behind two backslashes, and one backslash becomes two, then four. A percent sign is
  // doubled, since a single one starts a field code, but needs no quotes.
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/a b/plovik", "\"/opt/a b/plovik\""},
      {"/opt/\"q\"/p", "\"/opt/\\\\\"q\\\\\"/p\""},
      {"/opt/$HOME/`id`/p", "\"/opt/\\\\$HOME/\\\\`id\\\\`/p\""},
      {"/opt/back\\slash/p", "\"/opt/back\\\\\\\\slash/p\""},
      {"/opt/100%/p", "/opt/100%%/p"},
      {"/opt/plain-path_1.2/p", "/opt/plain-path_1.2/p"},
      {"/opt/;|&<>~*?#()'/p", "\"/opt/;|&<>~*?#()'/p\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> exec = DesktopExecLine(c.path, "");
    ASSERT_TRUE(exec);
    EXPECT_EQ(*exec, c.exec);
    // The same product name in each round means the same entry file, so the last check fails if
    // the command of the round before is still in it.
    const SDesktopProgram program{c.path, "Plovik"};
    ASSERT_TRUE(RegisterCalltoProtocol(program, true));
    std::string output;
    EXPECT_TRUE(Valid(CalltoEntryPath(program), output)) << output;
    EXPECT_TRUE(IsCalltoProtocolRegistered(program));
  }
  EXPECT_FALSE(DesktopExecLine("/opt/line\nbreak/p", ""));
  EXPECT_FALSE(RegisterCalltoProtocol({"/opt/line\nbreak/p", "Plovik"}, true));
  // A product name is no path: it becomes a plain desktop id.
  const SDesktopProgram odd{"/opt/p", "../Odd Name/x"};
  // Character by character: "../" gives three underscores, the space and the second slash one
  // each. With the slashes gone the name cannot lead out of the autostart folder.
  EXPECT_EQ(CalltoEntryId(odd), "___Odd_Name_x-callto.desktop");
  EXPECT_EQ(Platform::FolderOf(AutostartEntryPath(odd)), folder_ / "config/autostart");
}

}  // namespace
}  // namespace Zorv::App
