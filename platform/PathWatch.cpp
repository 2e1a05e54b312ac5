#include "platform/PathWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zorv::Platform {

namespace {

// A folder's list of entries: what comes, goes or is moved (and, for a
// folder watched whole, an entry's attributes). Writes to its entries are
// not asked for: in a folder such as /dev or the home folder they come all
// the time (every write to /dev/null) and would wake the owner for nothing.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A named entry's own watch: it is written or its attributes change.
constexpr uint32_t kEntryEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

CPathWatch::CPathWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

CPathWatch::~CPathWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool CPathWatch::Add(const std::string& folder, std::vector<std::string> names) {
  if (fd_ < 0) return false;
  const int watch = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents | (names.empty() ? IN_ATTRIB : 0));
  if (watch < 0) return false;
  for (const std::string& name : names) WatchEntry(folder, name);
  watches_[watch] = SWatch{folder, std::move(names), {}};
  return true;
}

// A named entry that is a file is watched on its own, for its writes; a
// folder's coming and going is its parent's to tell.
void CPathWatch::WatchEntry(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  const int watch = ::inotify_add_watch(fd_, path.c_str(), kEntryEvents);
  if (watch >= 0) watches_[watch] = SWatch{path, {}, folder};
}

bool CPathWatch::IsWatched(const std::string& folder) const {
  return std::any_of(watches_.begin(), watches_.end(),
                     [&](const auto& entry) { return entry.second.folder.empty() && entry.second.path == folder; });
}

bool CPathWatch::TakeEvents() {
  if (fd_ < 0) return false;
  bool relevant = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        relevant = true;  // lost events: anything may have changed
        continue;
      }
      const auto found = watches_.find(event->wd);
      if (found == watches_.end()) continue;
      const SWatch& watch = found->second;
      if (!watch.folder.empty()) {
        // A named entry's own watch: written, changed, or gone from its place.
        relevant = true;
        if ((event->mask & IN_MOVE_SELF) != 0) {
          // Moved away, it is no longer the entry: its later writes do not count.
          ::inotify_rm_watch(fd_, event->wd);
          watches_.erase(found);
        } else if ((event->mask & IN_IGNORED) != 0) {
          watches_.erase(found);
        }
        continue;
      }
      if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        // The folder itself went; its watch ends with it.
        relevant = true;
        if ((event->mask & IN_IGNORED) != 0) watches_.erase(found);
        continue;
      }
      if (event->len == 0) continue;  // the folder's own attributes
      const std::string name(event->name, strnlen(event->name, event->len));
      const std::vector<std::string>& names = watch.names;
      if (names.empty()) {
        relevant = true;
      } else if (std::find(names.begin(), names.end(), name) != names.end()) {
        relevant = true;
        // A named entry that came (written anew, or moved into place) is watched for its writes.
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) WatchEntry(watch.path, name);
      }
    }
  }
  return relevant;
}

}  // namespace Zorv::Platform
