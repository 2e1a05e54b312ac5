// CPathWatch: tells when entries of watched folders come, go, are written
// or moved (the kernel's inotify), for whoever waits on its descriptor in
// its own event loop instead of looking every few seconds.
//
//   CPathWatch watch;
//   watch.Add("/dev/snd");                 // any entry of the folder
//   watch.Add("/etc", {"asound.conf"});    // only these entries
//   ... Fd() readable: if (watch.TakeEvents()) ReadTheListsAgain();
//
// A folder watched whole tells its entries that come, go, are moved or
// change attributes; with names, only those entries count, and they also
// tell when they are written. Writes to other entries wake nobody: the
// kernel is asked about the folder's list of entries and about the named
// files themselves, not about every write in the folder.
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
  // A folder's watch (with the names that count), or a named entry's own
  // (`folder`: the folder it is named in).
  struct SWatch {
    std::string path;
    std::vector<std::string> names;
    std::string folder;
  };
  void WatchEntry(const std::string& folder, const std::string& name);
  int fd_ = -1;
  std::map<int, SWatch> watches_;
};

}  // namespace Zorv::Platform
