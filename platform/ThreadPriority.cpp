#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {
constexpr int kBackgroundNice = 19;
}  // namespace

bool SetCurrentThreadBackgroundPriority() {
  // On Linux the nice value belongs to the thread named by its kernel id.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  if (::setpriority(PRIO_PROCESS, thread, kBackgroundNice) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace Zorv::Platform
