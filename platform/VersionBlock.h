// The version block: the program's identity (company, product, version
// numbers and texts) that the build embeds in every executable, read back
// from any file. It stands in for the version resource that the framework's
// file-version reader expects.
//
// The block is the ELF section ".zorv_version", generated from identity.ini
// by cmake/VersionBlock.cmake: a run of NUL-terminated "path=value" texts
// after the line "ZORV VERSION BLOCK 1", ended by an empty text. The paths
// are those a version-resource query uses:
//
//   "\"                                 the fixed versions: "0.1.1.0 0.1.1.0"
//                                       (file version, product version)
//   "\VarFileInfo\Translation"          language and code page: "0409fde9"
//   "\StringFileInfo\0409fde9\<Name>"   one string value, e.g. ProductName
//
// so `readelf -p .zorv_version <program>` shows the same texts the queries
// answer. Reading a file never trusts it: every offset and size in its ELF
// headers is checked against the file, and a block is at most 64 KB.
//
// Failures answer false (or 0) and leave the reason as the thread's last
// error: the open or read error of the file, kErrorBadExeFormat for a file
// that is not ELF or whose headers or block are damaged,
// kErrorResourceTypeNotFound when the file has no block, and
// kErrorResourceDataNotFound for a query whose value the block lacks.
// Every function is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace Zorv::Platform {

inline constexpr const char* kVersionSectionName = ".zorv_version";
inline constexpr std::string_view kVersionBlockMagic = "ZORV VERSION BLOCK 1";
inline constexpr size_t kMaxVersionBlockSize = 65536;

inline constexpr uint32_t kErrorResourceDataNotFound = 1812;
inline constexpr uint32_t kErrorResourceTypeNotFound = 1813;

// The size of the file's version block, 0 when it has none or cannot be
// read.
uint32_t VersionBlockSize(const CFile& file);
// Reads the file's version block into `block` (checked: it begins with the
// magic line and ends with the empty text).
bool ReadVersionBlock(const CFile& file, std::string& block);
// Both steps by path.
bool ReadVersionBlock(const std::string& path, std::string& block);

// Finds the contents of the named section in an ELF image held in memory;
// the decoder behind the file functions, and the one the fuzz target feeds.
// A section without bytes in the file (.bss) counts as missing.
bool FindElfSection(std::string_view image, std::string_view name, std::string_view& contents);

// The value stored under `path` ("\StringFileInfo\0409fde9\ProductName"),
// the path compared without regard to ASCII case.
bool QueryVersionValue(std::string_view block, std::string_view path, std::string& value);

// The fixed part: each version as two 32-bit words, the most significant
// holding major (high 16 bits) and minor, the least significant build and
// revision.
struct SFixedVersion {
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
};
bool QueryFixedVersion(std::string_view block, SFixedVersion& fixed);

// The first language and code page pair of "\VarFileInfo\Translation".
bool QueryTranslation(std::string_view block, uint16_t& language, uint16_t& codePage);

}  // namespace Zorv::Platform
