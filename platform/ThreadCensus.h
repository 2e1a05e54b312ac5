// Which threads a program started and left running: taken at the start,
// asked at the exit, where every thread the program started must have been
// ended (one left over would run on into the destruction of the statics it
// uses).
#pragma once

#include <chrono>
#include <set>
#include <string>

namespace Zorv::Platform {

class CThreadCensus {
 public:
  // The threads present now, after one thread has come and gone: a
  // sanitizer runtime starts its helper with the program's first thread,
  // and that helper is not the program's to end.
  CThreadCensus();

  // Names (the id where a thread has none) of the threads that were not
  // there at the start, other than those named in `ignored`, joined by
  // ", "; "" when none. A thread that has been waited for may still be
  // leaving the kernel's list for a moment: a thread is named only when it
  // is still there after `grace`.
  std::string Left(const std::set<std::string>& ignored = {},
                   std::chrono::milliseconds grace = std::chrono::seconds(2)) const;

 private:
  std::string LeftNow(const std::set<std::string>& ignored) const;

  std::set<std::string> before_;
};

}  // namespace Zorv::Platform
