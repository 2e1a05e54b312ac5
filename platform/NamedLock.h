// A process-wide named lock, the stand-in for a named system mutex: one
// holder at a time across all processes of the user, freed by the kernel when
// the holding process dies. Built on flock(2) over a lock file in the user's
// runtime folder; the name is sanitised (and a hash of it appended) so that
// text from outside cannot choose the path.
//
// Two CNamedLock objects of one name exclude each other even within one
// process. An object is used by one thread at a time. The lock file is never
// deleted: removing it while another process waits would let two processes
// hold "the same" lock on two different files.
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

  // Makes (or opens) the lock's file without taking the lock; false with
  // the reason as the last error when it cannot be had. TryLock does this
  // itself when needed.
  bool Open();
  // Tries for up to timeoutMs of real time (0: once). True when this object
  // holds the lock (also when it already did); otherwise false with the last
  // error ERROR_TIMEOUT when another holder kept it, or the reason the lock
  // file could not be opened.
  bool TryLock(uint32_t timeoutMs = 0);
  void Unlock();
  bool IsHeld() const { return held_; }
  const std::string& Path() const { return path_; }

  // The process that holds the lock of `name` now, as the kernel records
  // the lock; 0 when nobody holds it or it cannot be told.
  static uint32_t HolderOf(const std::string& name);

  // The lock file that stands for `name`, in the folder "zorv-locks" of
  // UserRuntimeFolder(); empty when there is no such folder.
  static std::string PathFor(const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace Zorv::Platform
