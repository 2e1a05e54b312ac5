/*
 * Runs ConfigureFireWall against a fake firewall whose answers are plain flags and a fake host
 * that records restarts, exits and message boxes. A table pairs each set of answers with the exact
 * calls expected, and a second test uses the real CFirewallControl to show that the host is then
 * left alone.
 */
#include "app/FirewallRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv::App {
namespace {

using Strings = std::vector<std::string>;

class CFakeFirewall final : public IFirewallControl {
 public:
  bool Init(std::string&) override { return true; }
  bool IsFireWallActivated() override { return on; }
  bool AreExceptionsAllowed() override { return exceptions; }
  bool SetExceptionsAreAllowed() override { return canAllow; }
  // The path is compared too, so a wrong path from the caller counts as not allowed.
  bool IsExeAllowed(const std::string& path) override { return allowed && path == "/opt/plovik"; }
  bool InstallExe(const std::string& path, const std::string& name) override {
    installed = path + " as " + name;
    return canInstall;
  }
  // The defaults describe a firewall that is on, allows exceptions, does not list the program and
  // refuses to add it: the failing case, from which the table's other cases differ by a flag or
  // more.
  bool on = true, exceptions = true, canAllow = true, allowed = false, canInstall = false;
  std::string installed;
};

class CFakeHost final : public IFirewallHost {
 public:
  std::string ExecutablePath() override { return "/opt/plovik"; }
  std::string ProductName() override { return "Plovik"; }
  bool CanRestartElevated() override { return elevates; }
  bool RestartElevated() override {
    // Logged before the answer is given, so a refused restart shows up as well.
    calls.push_back("restart elevated");
    return restartAccepted;
  }
  void ExitApplication(int reason, const std::string& text) override {
    calls.push_back("exit " + std::to_string(reason) + " " + text);
  }
  void ShowRememberedMessage(const std::string& text, const std::string& caption,
                             const std::string& memory) override {
    calls.push_back("box [" + memory + "] " + caption + ": " + text);
  }
  bool elevates = false, restartAccepted = false;
  Strings calls;
};

// The whole text of a box as the fake host logs it, with the memory name in brackets. It is
// compared letter for letter, so a change to a message in ConfigureFireWall has to be made here
// too.
const std::string kListBox =
    "box [FireWall axceptionlist add failed] Firewall modification failed: Sorry, adjustment of the firewall failed, "
    "please verify your exceptionlist in the Windows firewall";
const std::string kSettingsBox =
    "box [] Firewall modification failed: Sorry, adjustment of the firewall failed, please modify the settings manually";

TEST(FirewallRegistration, TheDecisionsAgainstAFirewallThatKeepsAList) {
  struct SCase {
    const char* name;
    CFakeFirewall firewall;
    bool elevates, restartAccepted;
    Strings calls;
  };
  CFakeFirewall base;
  // Returns a changed copy and leaves `base` as it is, so that the cases do not influence one
  // another.
  auto with = [&](auto change) {
    CFakeFirewall f = base;
    change(f);
    return f;
  };
  // In the refused restart, for example, canInstall is false and the firewall is on, so
  // RestartElevated is called; it returns false, no exit follows, and the list box comes after it.
  const SCase cases[] = {
      {"allowed already: nothing", with([](CFakeFirewall& f) { f.allowed = true; }), false, false, {}},
      {"added: nothing shown", with([](CFakeFirewall& f) { f.canInstall = true; }), false, false, {}},
      {"firewall off: a failed addition shows nothing", with([](CFakeFirewall& f) { f.on = false; }), false, false, {}},
      {"failed, no elevation here: the first box", base, false, false, {kListBox}},
      {"failed, elevated restart accepted: the exit", base, true, true,
       {"restart elevated", "exit 17 FireWall Elevation requested"}},
      {"failed, elevated restart refused: the box", base, true, false, {"restart elevated", kListBox}},
      {"exceptions off and not to be allowed: the second box",
       with([](CFakeFirewall& f) { f.allowed = true, f.exceptions = false, f.canAllow = false; }), false, false,
       {kSettingsBox}},
      {"exceptions off but allowed now: nothing",
       with([](CFakeFirewall& f) { f.allowed = true, f.exceptions = false; }), false, false, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and the firewall's methods are not, so each run works on its own copy.
    CFakeFirewall firewall = c.firewall;
    CFakeHost host;
    host.elevates = c.elevates;
    host.restartAccepted = c.restartAccepted;
    ConfigureFireWall(firewall, host);
    EXPECT_EQ(host.calls, c.calls);
  }
}

// Init returns false, so ConfigureFireWall returns before it asks the host for anything.
TEST(FirewallRegistration, ThisDesktopNeedsNone) {
  CFirewallControl firewall;
  std::string reason;
  EXPECT_FALSE(firewall.Init(reason));
  EXPECT_NE(reason.find("not needed"), std::string::npos);
  CFakeHost host;
  ConfigureFireWall(firewall, host);
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace Zorv::App
