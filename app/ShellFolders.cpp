/*
 * Answers questions about the running program's file, creates and empties folders, and holds two
 * process-wide flags. The path functions build on Platform::ExecutablePath and pass on its empty
 * result as their own. Emptying a folder opens it once and then works down through file
 * descriptors, so later changes to the path do not redirect it.
 */
#include "app/ShellFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "engine/brand/UserFolders.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"

namespace Zorv::App {

namespace {

constexpr uint32_t kPrivateFolder = 0700;

std::atomic<bool> gAutoPhonebook{false};
std::atomic<bool> gStartupCommandHandled{false};

// Empties the folder open as `fd` (which this takes over), entries removed
// relative to it so that a link swapped in meanwhile is removed, not followed.
void EmptyFolderAt(int fd) {
  DIR* folder = ::fdopendir(fd);
  // On failure fdopendir leaves the descriptor with the caller, so it is closed here. On success
  // closedir closes it.
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  while (dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Without following links, a link to a folder is seen as a link and goes to the plain unlinkat
    // below.
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The recursive call closes `child`. A folder that could not be opened is still tried below,
      // which succeeds if it is empty.
      if (child >= 0) EmptyFolderAt(child);
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
        ZORV_TRACE("DeleteFolderContents - cannot remove the folder %s (%d)", name.c_str(), errno);
      }
    } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
      ZORV_TRACE("DeleteFolderContents - cannot remove %s (%d)", name.c_str(), errno);
    }
  }
  ::closedir(folder);
}

}  // namespace

std::string GetExeFolder() {
  const std::string path = Platform::ExecutablePath();
  if (path.empty()) return {};
  return Platform::FolderOf(path) + "/";
}

std::string GetExeFileName(bool fullPath) {
  const std::string path = Platform::ExecutablePath();
  if (path.empty()) return {};
  return fullPath ? path : Platform::FileNameOf(path);
}

bool EnsureFolderExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  // Existing folders keep their mode; 0700 applies only to those made here.
  if (::stat(path.c_str(), &info) == 0) return true;
  return Platform::CreateFolders(path, kPrivateFolder);
}

void DeleteFolderContents(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolderAt(fd);
}

uint32_t GetExeChecksum() {
  uint32_t sum = 0;
  return ComputeFileChecksum(GetExeFileName(true), sum) ? sum : 0;
}

void SetAutoPhonebook(bool on) { gAutoPhonebook = on; }
bool GetAutoPhonebook() { return gAutoPhonebook; }
void MarkStartupCommandHandled() { gStartupCommandHandled = true; }
bool IsStartupCommandHandled() { return gStartupCommandHandled; }

}  // namespace Zorv::App
