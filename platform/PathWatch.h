// CPathWatch: tells when entries of watched folders come, go, are written
// or moved (the kernel's inotify), for whoever waits on its descriptor in
// its own event loop instead of looking every few seconds.
//
//   CPathWatch watch;
//   watch.Add("/dev/snd");                 // any entry of the folder
//   watch.Add("/etc", {"asound.conf"});    // only these entries
//   ... Fd() readable: if (watch.TakeEvents()) ReadTheListsAgain();
//
// A folder that does not exist cannot be watched (Add answers false); the
// owner may add it again once its parent's watch reports it.
// One thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Zorv::Platform {

class CPathWatch {
 public:
  CPathWatch();
  ~CPathWatch();
  CPathWatch(const CPathWatch&) = delete;
  CPathWatch& operator=(const CPathWatch&) = delete;

  // Watches `folder`; with `names`, only those entries of it count. Adding
  // a folder again replaces its names. False when it cannot be watched.
  bool Add(const std::string& folder, std::vector<std::string> names = {});
  bool IsWatched(const std::string& folder) const;
  // Readable while events wait; -1 when the kernel gave no watch at all.
  int Fd() const { return fd_; }
  // Reads every waiting event without blocking; true when one of them
  // concerned a watched entry (or a watched folder itself went).
  bool TakeEvents();

 private:
  struct SFolder {
    std::string path;
    std::vector<std::string> names;
  };
  int fd_ = -1;
  std::map<int, SFolder> watches_;
};

}  // namespace Zorv::Platform
