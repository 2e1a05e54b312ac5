// A process-wide named lock, the stand-in for a named system mutex: one
// holder at a time across all processes of the user, freed by the kernel when
// the holding process dies. Built on flock(2) over a lock file in the user's
// runtime folder; the name is sanitised (and a hash of it appended) so that
// text from outside cannot choose the path.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Platform {

class CNamedLock {
 public:
  explicit CNamedLock(const std::string& name);
  ~CNamedLock();
  CNamedLock(const CNamedLock&) = delete;
  CNamedLock& operator=(const CNamedLock&) = delete;

  // Tries for up to timeoutMs (0: once). True when this object holds the
  // lock (also when it already did).
  bool TryLock(uint32_t timeoutMs = 0);
  void Unlock();
  bool IsHeld() const { return held_; }
  const std::string& Path() const { return path_; }

  // The lock file that stands for `name`.
  static std::string PathFor(const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace Zorv::Platform
