/*
 * Puts downloads into place in two passes over the same items. Check prepares an item without
 * touching the installed file, so a refusal there needs no undo; Swap then only renames, and keeps
 * a list of the finished items to take them back from. The item's path ties the passes together,
 * since NewName and OldName derive both neighbours from it. The swap's own renames and deletes go
 * through files_, which lets a caller make one fail, while unpacking and access modes use the real
 * disk directly.
 */
#include "update/FileSwap.h"

#include <sys/stat.h>

#include <utility>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/skin/zip/ZipReader.h"
#include "update/VersionChecker.h"

namespace Zorv::Update {

// lstat looks at a symbolic link itself, so a link whose target is gone still counts as present
// and is moved aside or deleted like a file.
bool ISwapFileSystem::Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}
bool ISwapFileSystem::Rename(const std::string& from, const std::string& to) { return Platform::RenameFile(from, to); }
bool ISwapFileSystem::Delete(const std::string& path) { return Platform::DeleteFile(path); }

namespace {

// The access mode a new file takes: that of the file it replaces, else 0644.
uint32_t ModeFor(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0644;
  return status.st_mode & 07777;
}

}  // namespace

CFileSwap::CFileSwap(std::string installFolder, ISwapFileSystem* files)
    : folder_(std::move(installFolder)), files_(files != nullptr ? *files : ownFiles_) {
  // Inside joins folder and name without a separator, so "/opt/plovik" has to become
  // "/opt/plovik/" here.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

bool CFileSwap::Inside(const SItem& item) const {
  if (!VersionChecker::CVersionChecker::IsSafeFileName(item.name)) return false;
  // The whole path must match, so a harmless name cannot be paired with some other destination.
  if (item.folder.empty()) return item.path == folder_ + item.name;
  std::string folder = item.folder;
  if (folder.back() != '/') folder += '/';
  // Folder "/data" and name "languages/de.lang" give "/data/de.lang". A name without a slash is
  // kept whole, since npos + 1 wraps to 0.
  return item.path == folder + item.name.substr(item.name.rfind('/') + 1);
}

bool CFileSwap::Unzip(const SItem& item, std::string& detail) {
  const std::string archivePath = NewName(item.path);
  Ui::CZipReader zip;
  zip.SetMaxItemSize(maxFileBytes_);
  uint64_t size = 0;
  if (!zip.Open(archivePath) || !zip.GetItemSize(item.name, size)) {
    detail = zip.GetLastError();
    return false;
  }
  std::string contents(size, '\0');
  uint64_t length = size;
  if (!zip.UnzipItemToMemory(item.name, contents.data(), length) || length != size) {
    detail = zip.GetLastError();
    return false;
  }
  // The archive is closed before its own file is overwritten. From here on the ".new" file holds
  // the plain contents, which is what Swap moves for zipped and plain items alike.
  zip.Close();
  if (!Platform::WriteFileAtomically(archivePath, contents, ModeFor(item.path))) {
    detail = "the unpacked file could not be written";
    return false;
  }
  return true;
}

CFileSwap::SResult CFileSwap::Check(const SItem& item) {
  SResult result;
  result.name = item.name;
  if (!Inside(item)) {
    result.ok = false;
    result.textId = kTextUnableToUnzip;
    result.detail = "the name leaves the install folder";
    return result;
  }
  const std::string fresh = NewName(item.path);
  if (item.zipped) {
    if (!Unzip(item, result.detail)) {
      result.ok = false;
      result.textId = kTextUnableToUnzip;
      return result;
    }
  } else if (!files_.Exists(fresh)) {
    result.ok = false;
    result.textId = kTextUnableToUnzip;
    result.detail = "the download is missing";
    return result;
  } else {
    ::chmod(fresh.c_str(), ModeFor(item.path));
  }
  // Clearing the old copy now leaves its name free for Swap's first rename, and a failure still
  // comes before any installed file has moved.
  const std::string old = OldName(item.path);
  if (files_.Exists(old) && !files_.Delete(old)) {
    result.ok = false;
    result.textId = kTextUnableToDelete;
    result.detail = "the previous update's file stays";
  }
  return result;
}

CFileSwap::SResult CFileSwap::Swap(const std::vector<SItem>& items) {
  ZORV_TRACE("%s", "CFileSwap::Swap");
  for (const SItem& item : items) {
    SResult checked = Check(item);
    if (!checked.ok) {
      ZORV_TRACE("CFileSwap::Swap - %s: %s", item.name.c_str(), checked.detail.c_str());
      return checked;
    }
  }
  // Each swapped item, and whether its destination existed (and is now P + ".old").
  std::vector<std::pair<const SItem*, bool>> swapped;
  // Undoes the finished items, the last one first. A file that was new to the install has no old
  // copy, so it just goes back to ".new".
  auto rollBack = [&] {
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
      const SItem& item = *it->first;
      if (!files_.Rename(item.path, NewName(item.path))) {
        ZORV_TRACE("CFileSwap::Swap - %s could not be taken back", item.name.c_str());
      }
      if (it->second && !files_.Rename(OldName(item.path), item.path)) {
        ZORV_TRACE("CFileSwap::Swap - %s could not be put back", item.name.c_str());
      }
    }
  };
  for (const SItem& item : items) {
    const bool existed = files_.Exists(item.path);
    if (existed && !files_.Rename(item.path, OldName(item.path))) {
      rollBack();
      return {false, kTextUnableToRename, item.name, "the installed file could not be moved aside"};
    }
    if (!files_.Rename(NewName(item.path), item.path)) {
      // This item is not in swapped yet, so rollBack would miss it: its first rename is undone
      // here.
      if (existed && !files_.Rename(OldName(item.path), item.path)) {
        ZORV_TRACE("CFileSwap::Swap - %s could not be put back", item.name.c_str());
      }
      rollBack();
      return {false, kTextUnableToRename, item.name, "the new file could not take its place"};
    }
    swapped.emplace_back(&item, existed);
  }
  return {};
}

}  // namespace Zorv::Update
