// Starts another program now, or when the application exits: the upgrade
// to another client starts the new client at once and arms the silent
// uninstall of this one for the exit.
//
//   COtherClientLauncher& launcher = COtherClientLauncher::GetInstance();
//   launcher.Launch("/opt/other/bin/client", "");
//   launcher.startAtExit = true;
//   launcher.firstProgram = uninstaller;  launcher.firstArguments = "/VERYSILENT";
//   ...   // at the exit, when startAtExit is set:
//   launcher.LaunchAtExit();             // the second program when set, else the first
//
// The program gets the arguments split at blanks (no quoting), the
// parent's environment and current folder, in a session of its own
// (platform/ProcessControl.h: it outlives this process and leaves no
// child behind). A failure is traced
// ("CreateProcess failed (%d)." and "  Error: %s").
//
// Threads: the fields are set and read on one thread (the upgrade, then
// the exit).
#pragma once

#include <string>

namespace Zorv::Engine {

class COtherClientLauncher {
 public:
  static COtherClientLauncher& GetInstance();

  // True when a process was started.
  bool Launch(const std::string& path, const std::string& arguments);
  // Starts the armed program; false when none is set.
  bool LaunchAtExit();

  bool startAtExit = false;
  std::string firstProgram;
  std::string firstArguments;
  // Takes precedence over the first.
  std::string secondProgram;
  std::string secondArguments;
};

}  // namespace Zorv::Engine
