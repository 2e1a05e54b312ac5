// The last step of a live update: the downloaded files, each lying beside
// its destination P as P + ".new" (a zip archive when the download was
// zipped), take the places of the installed files, all or nothing.
//
//   CFileSwap swap(installFolder);
//   CFileSwap::SResult result = swap.Swap(items);
//   if (!result.ok) ... result.textId names the failure, result.name the file
//
// First every item is checked: its name is one that stays inside the install
// folder (a data file's, inside its folder of the user's), a zipped download is replaced by its entry of the item's name
// (read under the zip reader's size cap, so an archive cannot fill the disk
// or the memory), and the file that an earlier update left as P + ".old" is
// removed. Only then are the files swapped: P becomes P + ".old", P + ".new"
// becomes P. When a rename fails, every file swapped before is put back, so
// the install is the old one, whole. A new file takes the access mode of
// the file it replaces (the program stays executable).
//
// Used on one thread at a time; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Update {

// The texts' ids of the failures (the live update's string table).
enum ESwapText : int32_t {
  kTextUnableToUnzip = 974,   // "Unable to unzip %s."
  kTextUnableToDelete = 975,  // "Unable to delete %s."
  kTextUnableToRename = 976,  // "Unable to rename %s."
};

// The file operations of a swap; tests replace them to make one fail.
class ISwapFileSystem {
 public:
  virtual ~ISwapFileSystem() = default;
  virtual bool Exists(const std::string& path);
  virtual bool Rename(const std::string& from, const std::string& to);
  virtual bool Delete(const std::string& path);
};

class CFileSwap {
 public:
  static constexpr uint64_t kDefaultMaxFileBytes = 256ull * 1024 * 1024;

  struct SItem {
    std::string path;  // the destination, inside the install folder
    std::string name;  // relative to the install folder; the entry's name in a zipped download
    bool zipped = false;
    // A data file's folder of the user's (the path is this folder and the
    // name's last part); empty: the install folder.
    std::string folder;
  };
  struct SResult {
    bool ok = true;
    int32_t textId = 0;  // ESwapText when not ok
    std::string name;    // the item that failed
    std::string detail;  // for the trace
  };

  // `files` nullptr: the real file system.
  explicit CFileSwap(std::string installFolder, ISwapFileSystem* files = nullptr);

  // The largest file a zipped download may unpack to.
  void SetMaxFileBytes(uint64_t bytes) { maxFileBytes_ = bytes; }

  SResult Swap(const std::vector<SItem>& items);

  static std::string NewName(const std::string& path) { return path + ".new"; }
  static std::string OldName(const std::string& path) { return path + ".old"; }

 private:
  SResult Check(const SItem& item);
  bool Unzip(const SItem& item, std::string& detail);
  bool Inside(const SItem& item) const;

  std::string folder_;
  ISwapFileSystem ownFiles_;
  ISwapFileSystem& files_;
  uint64_t maxFileBytes_ = kDefaultMaxFileBytes;
};

}  // namespace Zorv::Update
