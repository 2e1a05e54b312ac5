/*
 * Checks command line switches, the program's own path and texts, saved window positions, and
 * links and reports handed to a shell object. The position test points the registry at a temporary
 * folder, and the shell test installs an object that records its calls. Both settings outlive the
 * calls that make them, so each test resets its own at the end.
 */
#include "ui/skin/base/AppServices.h"

#include <gtest/gtest.h>

#include "framework/util/RegistryHelpers.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/FileVersionST.h"

namespace Zorv::Ui {
namespace {

TEST(AppServices, CommandLineSwitchesAfterADashSlashOrPlus) {
  SetCommandLine("plovik -EditSkin /n:2 +callto:123 --nosplashscreen");
  struct Case {
    const char* name;
    bool present;
  };
  // Names match in either case and as a prefix: "call" is found through "+callto:123", while
  // "skinedit" fails because no switch begins with it.
  const Case cases[] = {
      {"editskin", true},  {"EDITSKIN", true}, {"n", true},
      {"callto", true},    {"nosplash", true},  // a longer word begins with it
      {"plovik", false},                        // no lead character
      {"skinedit", false}, {"call", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCommandLineSwitch(c.name), c.present) << c.name;
}

TEST(AppServices, TheProgramsOwnFileAndTexts) {
  const std::string folder = GetExeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(GetExeFilePath(false), "ui_skin_base_tests");
  EXPECT_EQ(GetExeFilePath(true), folder + "ui_skin_base_tests");
  // The view holds 11 characters with a null after the sixth, and the result stops there. The
  // expected text is split because "\x9f" followed directly by "e" would be read as one longer hex
  // escape.
  EXPECT_EQ(WideToAnsi(std::u16string_view(u"Stra\u00dfe\0rest", 11)),
            "Stra\xc3\x9f"
            "e");
  EXPECT_EQ(WideToAnsi(u"abcdef", 3), "abc");
  const std::string separator = GetListSeparator();
  EXPECT_TRUE(separator == "," || separator == ";");
  EXPECT_FALSE(CFileVersionST::GetInstance().GetProductVersion().empty());
  EXPECT_EQ(CFileVersionST::GetInstance().GetSpecialBuild(), "");  // the block has none
}

TEST(AppServices, WindowPositionsGoToTheProfileAndBack) {
  UiTest::Application();
  Platform::CTestTempFolder temp;
  Platform::SetRegistryFolder(temp.Path());
  Ng::SetAppRegistryKey("Company", "Product");
  CWindow window;
  ASSERT_TRUE(window.CreatePopup(SRect::FromSize(30, 40, 250, 150), kPopupFrameless, kNoWindow));
  EXPECT_FALSE(RestoreWindowPosition(window.GetId(), "TranslateDlg", true));
  SaveWindowPosition(window.GetId(), "TranslateDlg", true);
  uint32_t dx = 0;
  EXPECT_TRUE(Ng::AppRegReadDWORD("WindowPositions", "TranslateDlgDX", dx));
  EXPECT_EQ(dx, 250u);

  window.MoveWindow(SRect::FromSize(0, 0, 100, 100));
  // The saved size is 250 x 150 and the minimum passed here is 300 x 50, so the width grows to 300
  // while the height stays 150.
  EXPECT_TRUE(RestoreWindowPosition(window.GetId(), "TranslateDlg", true, SSize{300, 50}));
  EXPECT_EQ(window.GetWindowRect(), (SRect::FromSize(30, 40, 300, 150)));  // not narrower than asked
  Platform::SetRegistryFolder("");
}

class CShell final : public IShellServices {
 public:
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void SendMailText(bool ownThread, bool withTraceAndLog, const std::string& address, const std::string& subject,
                    const std::string& body) override {
    // The order is subject, body, address, then the flags; an empty address therefore shows as two
    // bars in a row.
    reports.push_back(subject + "|" + body + "|" + address + (ownThread ? "|thread" : "") +
                      (withTraceAndLog ? "|log" : ""));
  }
  std::vector<std::string> opened;
  std::vector<std::string> reports;
};

TEST(AppServices, AddressesAndReportsGoThroughTheShell) {
  CShell shell;
  SetShellServices(&shell);
  OpenUrl("https://www.plovik.example/?languagecode=en");
  SendMailText(true, true, "", "Browser error", "The browser object could not be created (%d)", 7);
  // The shell is a local object, so it is detached before it goes out of scope; the last call
  // below also depends on this.
  SetShellServices(nullptr);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://www.plovik.example/?languagecode=en"}));
  EXPECT_EQ(shell.reports,
            (std::vector<std::string>{"Browser error|The browser object could not be created (7)||thread|log"}));
  OpenUrl("file:///etc/passwd");  // without the shell: refused, only traced
}

}  // namespace
}  // namespace Zorv::Ui
