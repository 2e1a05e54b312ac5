// The program's reader of zip archives (minizip over zlib): skin archives,
// the built-in skin held in memory, and the live update's downloads. It
// opens an archive from a file or from a block of memory, tells an entry's
// uncompressed size, unpacks an entry into the caller's buffer, and finds the
// folder that holds a file of a given name. Nothing is ever written.
//
//   CZipReader zip;
//   std::string folder;
//   uint64_t size = 0;
//   if (zip.OpenFromMemory(block, length) && zip.FindItemFolder("skin.xml", folder) &&
//       zip.GetItemSize(folder + "skin.xml", size)) {
//     std::vector<char> text(size + 1);
//     uint64_t length = size;
//     if (zip.UnzipItemToMemory(folder + "skin.xml", text.data(), length)) ...
//   }
//   ... else zip.GetLastError() says why
//
// Entry names are compared without regard to letter case, with their
// folders ("skin/images/Call.png"); the first entry in archive order wins.
//
// Archives come from outside, so nothing in one is trusted:
// - an entry larger than the item limit (SetMaxItemSize, kDefaultMaxItemBytes
//   unless set) is refused by GetItemSize and UnzipItemToMemory, so a caller
//   that allocates the size it is told allocates within the limit; unpacking
//   stops at the size the directory gives and never writes beyond it, and an
//   entry whose data is shorter, damaged or fails its checksum is refused;
// - an archive that lists more than kMaxEntries entries does not open;
// - entry names that could leave a folder (absolute, with a drive, with a
//   ".." part) or hold a zero byte are never looked up and never found by
//   FindItemFolder, nor are names longer than kMaxNameBytes, so a folder it
//   answers is always a relative path inside the archive;
// - encrypted entries and compression methods other than stored and deflate
//   are refused.
// Every refusal answers false, traces "CZipReader::Method - reason" and
// leaves the reason in GetLastError.
//
// A reader is used by one thread at a time. Two readers on one source
// (OpenSameAs) read independently; a memory block stays the caller's and
// must outlive every reader opened on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zorv::Ui {

class CZipReader {
 public:
  static constexpr uint64_t kDefaultMaxItemBytes = 128ull * 1024 * 1024;
  static constexpr uint64_t kMaxEntries = 10'000;
  static constexpr size_t kMaxNameBytes = 1024;
  // FindItemFolder skips entries whose folder, file name or extension is
  // longer; the callers keep folders in buffers of 260 characters.
  static constexpr size_t kMaxNamePartBytes = 255;

  CZipReader();
  ~CZipReader();
  CZipReader(const CZipReader&) = delete;
  CZipReader& operator=(const CZipReader&) = delete;

  // Every open first closes what was open; a failed one leaves the reader
  // closed.
  bool Open(const std::string& path);
  bool OpenFromMemory(const void* block, size_t length);
  // Opens the source `other` is open on: its memory block, else its file.
  // False (and closed) when `other` is not open.
  bool OpenSameAs(const CZipReader& other);
  void Close();
  bool IsOpen() const { return archive_ != nullptr; }

  // The uncompressed size of the entry of that name.
  bool GetItemSize(std::string_view name, uint64_t& size);
  // Unpacks the entry into `buffer`, which holds `length` bytes; on success
  // `length` becomes the entry's size. False, `length` untouched, when the
  // buffer is smaller than the entry. The bytes are not terminated.
  bool UnzipItemToMemory(std::string_view name, void* buffer, uint64_t& length);
  // The folder part of the first entry whose file name with extension is
  // `fileName`: unchanged from the entry's name with its trailing separator,
  // empty at the top level.
  bool FindItemFolder(std::string_view fileName, std::string& folder);
  // The names of the entries that can be looked up, in archive order (at
  // most kMaxEntries). False when no archive is open or its directory
  // breaks off; `names` then holds those read before.
  bool ListItems(std::vector<std::string>& names);

  void SetMaxItemSize(uint64_t bytes) { maxItemBytes_ = bytes; }
  uint64_t GetMaxItemSize() const { return maxItemBytes_; }

  // The path the archive was opened from; empty when closed or in memory.
  const std::string& GetFileName() const { return fileName_; }
  const std::string& GetLastError() const { return lastError_; }

  // False for a name that is empty, holds a zero byte, starts with a
  // separator or a drive ("C:"), or has a ".." part ('/' and '\' both
  // separate).
  static bool IsSafeItemName(std::string_view name);

 private:
  struct SEntry;
  struct SMemorySource;
  bool Fail(const char* method, std::string reason);
  bool FinishOpen(const char* method, void* archive);
  bool Locate(const char* method, std::string_view name, SEntry& entry);
  bool ReadCurrentEntry(SEntry& entry, bool& tooLong);

  void* archive_ = nullptr;  // unzFile
  std::string fileName_;
  const void* memoryBlock_ = nullptr;
  size_t memoryLength_ = 0;
  std::unique_ptr<SMemorySource> memorySource_;
  uint64_t maxItemBytes_ = kDefaultMaxItemBytes;
  std::string lastError_;
};

}  // namespace Zorv::Ui
