/*
 * Gets the program onto the firewall's list and then makes sure that exceptions are allowed at
 * all, stopping early if Init finds no such firewall. Failures reach the user through the host as
 * message boxes, or lead to a restart with more rights.
 */
#include "app/FirewallRegistration.h"

#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

constexpr const char* kCaption = "Firewall modification failed";
constexpr int kExitReasonElevation = 17;

}  // namespace

bool CFirewallControl::Init(std::string& error) {
  error = "not needed: this desktop's firewall keeps no list of allowed programs";
  return false;
}

void ConfigureFireWall(IFirewallControl& firewall, IFirewallHost& host) {
  ZORV_TRACE("CCalvanetApp::ConfigureFireWall");
  ZORV_TRACE_SCOPE();
  std::string error;
  if (!firewall.Init(error)) {
    ZORV_TRACE("CCalvanetApp::ConfigureFireWall - %s", error.c_str());
    return;
  }
  const std::string path = host.ExecutablePath();
  // The order matters: InstallExe runs only if the program is not yet allowed, and its failure
  // counts only while the firewall is on.
  if (!firewall.IsExeAllowed(path) && !firewall.InstallExe(path, host.ProductName()) &&
      firewall.IsFireWallActivated()) {
    bool restarted = false;
    // A refused restart leaves `restarted` false, so the user still gets the box.
    if (host.CanRestartElevated() && host.RestartElevated()) {
      restarted = true;
      host.ExitApplication(kExitReasonElevation, "FireWall Elevation requested");
    }
    if (!restarted) {
      host.ShowRememberedMessage(
          "Sorry, adjustment of the firewall failed, please verify your exceptionlist in the Windows firewall",
          kCaption, "FireWall axceptionlist add failed");
    }
  }
  // SetExceptionsAreAllowed is the last operand because it changes the setting: it is reached only
  // with an active firewall that allows no exceptions.
  if (firewall.IsFireWallActivated() && !firewall.AreExceptionsAllowed() && !firewall.SetExceptionsAreAllowed()) {
    host.ShowRememberedMessage("Sorry, adjustment of the firewall failed, please modify the settings manually",
                               kCaption, "");
  }
}

}  // namespace Zorv::App
