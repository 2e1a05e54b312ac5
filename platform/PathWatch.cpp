#include "platform/PathWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zorv::Platform {

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

CPathWatch::CPathWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

CPathWatch::~CPathWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool CPathWatch::Add(const std::string& folder, std::vector<std::string> names) {
  if (fd_ < 0) return false;
  const int watch = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
  if (watch < 0) return false;
  watches_[watch] = SFolder{folder, std::move(names)};
  return true;
}

bool CPathWatch::IsWatched(const std::string& folder) const {
  return std::any_of(watches_.begin(), watches_.end(), [&](const auto& entry) { return entry.second.path == folder; });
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
      if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        // The folder itself went; its watch ends with it.
        relevant = true;
        if ((event->mask & IN_IGNORED) != 0) watches_.erase(found);
        continue;
      }
      if (event->len == 0) continue;  // the folder's own attributes
      const std::vector<std::string>& names = found->second.names;
      const std::string name = event->len > 0 ? std::string(event->name, strnlen(event->name, event->len)) : "";
      if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) relevant = true;
    }
  }
  return relevant;
}

}  // namespace Zorv::Platform
