#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace Zorv::Platform {

namespace {

constexpr uint32_t kRetryMs = 20;

// FNV-1a, so that names that sanitise alike still get their own files.
uint32_t NameHash(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string CNamedLock::PathFor(const std::string& name) {
  const std::string folder = JoinPath(UserRuntimeFolder(), "zorv-locks");
  const std::string file = SafeFileName(name.substr(0, 100)) + Format("-%08x.lock", NameHash(name));
  return JoinPath(folder, file);
}

CNamedLock::CNamedLock(const std::string& name) : path_(PathFor(name)) {}

CNamedLock::~CNamedLock() { Unlock(); }

bool CNamedLock::TryLock(uint32_t timeoutMs) {
  if (held_) return true;
  if (fd_ < 0) {
    CreateFolders(FolderOf(path_));
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      SetLastErrorFromErrno();
      return false;
    }
  }
  IClock& clock = Clock();
  const uint64_t deadline = clock.TickCount64() + timeoutMs;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      SetLastErrorFromErrno();
      return false;
    }
    const uint64_t now = clock.TickCount64();
    if (now >= deadline) {
      SetLastError(kErrorTimeout);
      return false;
    }
    clock.Sleep(static_cast<uint32_t>(std::min<uint64_t>(kRetryMs, deadline - now)));
  }
}

void CNamedLock::Unlock() {
  if (fd_ >= 0) {
    if (held_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
  held_ = false;
}

}  // namespace Zorv::Platform
