#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::Platform {

namespace {

constexpr int64_t kRetryMs = 20;
// Enough of the name to recognise the lock file; the hash tells apart names
// that share it.
constexpr size_t kNameKept = 100;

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
  const std::string runtime = UserRuntimeFolder();
  if (runtime.empty()) return {};
  const std::string folder = JoinPath(runtime, "zorv-locks");
  const std::string file = SafeFileName(name.substr(0, kNameKept)) + Format("-%08x.lock", NameHash(name));
  return JoinPath(folder, file);
}

uint32_t CNamedLock::HolderOf(const std::string& name) {
  const std::string path = PathFor(name);
  struct stat file {};
  if (path.empty() || ::stat(path.c_str(), &file) != 0) return 0;
  // One line per lock: "1: FLOCK  ADVISORY  WRITE 4711 fe:00:123456 0 EOF";
  // a waiter's line has "->" after the number.
  std::string locks;
  if (!ReadWholeFile("/proc/locks", locks)) return 0;
  std::istringstream lines(locks);
  std::string line;
  while (std::getline(lines, line)) {
    char kind[16] = {}, advisory[16] = {}, mode[16] = {};
    unsigned pid = 0, major = 0, minor = 0;
    uint64_t inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %u %x:%x:%" SCNu64, kind, advisory, mode, &pid, &major, &minor,
                    &inode) != 7) {
      continue;
    }
    if (std::string(kind) != "FLOCK" || inode != file.st_ino || major != ::major(file.st_dev) ||
        minor != ::minor(file.st_dev)) {
      continue;
    }
    return pid;
  }
  return 0;
}

CNamedLock::CNamedLock(const std::string& name) : path_(PathFor(name)) {}

CNamedLock::~CNamedLock() { Unlock(); }

bool CNamedLock::Open() {
  if (fd_ >= 0) return true;
  if (path_.empty()) {
    SetLastError(kErrorAccessDenied);  // no private folder to keep the lock file in
    return false;
  }
  const std::string folder = FolderOf(path_);
  if (!CreateFolders(folder)) return false;
  ::chmod(folder.c_str(), 0700);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool CNamedLock::TryLock(uint32_t timeoutMs) {
  if (held_) return true;
  if (!Open()) return false;
  // Another process holds it, so the wait is in real time even when a test
  // drives the process-wide clock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      SetLastErrorFromErrno();
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      SetLastError(kErrorTimeout);
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    SleepMs(static_cast<uint32_t>(std::min<int64_t>(kRetryMs, left + 1)));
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
