// The client's place in the desktop's firewall. Calls between users arrive
// as UDP on the client's own ports; where a firewall keeps a list of
// programs allowed to receive, the client makes sure it is on it and that
// the firewall allows such exceptions at all, once per start.
//
// Linux desktops keep no such list per program (a host firewall filters by
// port and address, and the client's UDP answers are let in as replies to
// what it sent), so the firewall layer here, CFirewallControl, reports that
// no firewall of that kind is present and ConfigureFireWall does nothing
// further; the decisions stay written against the layer for a desktop that
// has one.
//
//   CFirewallControl firewall;
//   ConfigureFireWall(firewall, mainWindow);   // during the main window's initialisation
//
// Threads: the main window's thread.
#pragma once

#include <string>

namespace Zorv::App {

// What ConfigureFireWall asks of a desktop's firewall.
class IFirewallControl {
 public:
  virtual ~IFirewallControl() = default;
  // False, with the reason, when no firewall of this kind is present.
  virtual bool Init(std::string& error) = 0;
  virtual bool IsFireWallActivated() = 0;
  virtual bool AreExceptionsAllowed() = 0;
  virtual bool SetExceptionsAreAllowed() = 0;
  virtual bool IsExeAllowed(const std::string& path) = 0;
  virtual bool InstallExe(const std::string& path, const std::string& friendlyName) = 0;
};

// This desktop's layer: no per-program firewall to register with.
class CFirewallControl final : public IFirewallControl {
 public:
  bool Init(std::string& error) override;
  bool IsFireWallActivated() override { return false; }
  bool AreExceptionsAllowed() override { return true; }
  bool SetExceptionsAreAllowed() override { return true; }
  bool IsExeAllowed(const std::string&) override { return true; }
  bool InstallExe(const std::string&, const std::string&) override { return false; }
};

// What ConfigureFireWall asks of the program around it.
class IFirewallHost {
 public:
  virtual ~IFirewallHost() = default;
  virtual std::string ExecutablePath() = 0;
  virtual std::string ProductName() = 0;
  // Whether this system can restart the client with administrator rights
  // for the change; then the restart, and the exit of this instance.
  virtual bool CanRestartElevated() = 0;
  virtual bool RestartElevated() = 0;
  virtual void ExitApplication(int reason, const std::string& text) = 0;
  // A message box without owner, stop icon, with the check box that keeps
  // the user from seeing it again ("MessageBoxMemory" under `memoryName`).
  virtual void ShowRememberedMessage(const std::string& text, const std::string& caption,
                                     const std::string& memoryName) = 0;
};

void ConfigureFireWall(IFirewallControl& firewall, IFirewallHost& host);

}  // namespace Zorv::App
