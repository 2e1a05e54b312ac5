#include "platform/Desktop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/LastError.h"

extern char** environ;

namespace Zorv::Platform {

bool OpenWithDesktop(const std::string& path) {
  // The path is one argument of its own: never parsed by a shell.
  std::string program = "xdg-open";
  char* const argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    SetLastError(Win32ErrorFromErrno(error));
    return false;
  }
  // Reap the opener when it ends, so it does not linger as a zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace Zorv::Platform
