// For tests only: zip archives made on the spot with minizip's writer, and
// the few byte changes that turn a good archive into a hostile one.
#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Ui::Testing {

using Bytes = std::vector<uint8_t>;

struct SZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // else deflated
};

// The archive's bytes; empty when minizip refused.
inline Bytes MakeZip(const std::vector<SZipEntry>& entries) {
  Platform::CTestTempFolder folder;
  const std::string path = folder / "made.zip";
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return {};
  for (const SZipEntry& entry : entries) {
    zip_fileinfo info{};
    const int method = entry.stored ? 0 : Z_DEFLATED;
    if (zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                              Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      zipClose(zip, nullptr);
      return {};
    }
  }
  if (zipClose(zip, nullptr) != ZIP_OK) return {};
  std::string contents;
  if (!Platform::ReadWholeFile(path, contents)) return {};
  return Bytes(contents.begin(), contents.end());
}

// Offsets of the records of the `index`th entry (archive order), or 0.
inline size_t FindSignature(const Bytes& zip, uint32_t signature, int index) {
  for (size_t i = 0; i + 4 <= zip.size(); ++i) {
    const uint32_t value = zip[i] | zip[i + 1] << 8 | zip[i + 2] << 16 | static_cast<uint32_t>(zip[i + 3]) << 24;
    if (value == signature && index-- == 0) return i;
  }
  return 0;
}
inline constexpr uint32_t kLocalHeader = 0x04034b50;
inline constexpr uint32_t kCentralHeader = 0x02014b50;
inline constexpr uint32_t kDirectoryEnd = 0x06054b50;

inline void Put16(Bytes& zip, size_t at, uint16_t value) {
  zip[at] = static_cast<uint8_t>(value);
  zip[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void Put32(Bytes& zip, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Changes a field of an entry in its local header and its directory record
// alike, as a hostile archive would, so that the two still agree.
inline void SetUncompressedSize(Bytes& zip, int entry, uint32_t size) {
  Put32(zip, FindSignature(zip, kLocalHeader, entry) + 22, size);
  Put32(zip, FindSignature(zip, kCentralHeader, entry) + 24, size);
}
inline void SetFlags(Bytes& zip, int entry, uint16_t flags) {
  Put16(zip, FindSignature(zip, kLocalHeader, entry) + 6, flags);
  Put16(zip, FindSignature(zip, kCentralHeader, entry) + 8, flags);
}
inline void SetMethod(Bytes& zip, int entry, uint16_t method) {
  Put16(zip, FindSignature(zip, kLocalHeader, entry) + 8, method);
  Put16(zip, FindSignature(zip, kCentralHeader, entry) + 10, method);
}
// The entry counts of the end record (this disk's and all).
inline void SetEntryCount(Bytes& zip, uint16_t count) {
  const size_t end = FindSignature(zip, kDirectoryEnd, 0);
  Put16(zip, end + 8, count);
  Put16(zip, end + 10, count);
}

}  // namespace Zorv::Ui::Testing
