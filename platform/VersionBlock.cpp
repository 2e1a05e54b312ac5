/*
 * Finds a named section in an ELF file or image and answers queries on the version block it holds.
 * LocateSection does the decoding for both sources and sees the bytes only through a ReadAt, which
 * either FileReader or a lambda over memory supplies. For files, ReadVersionBlock then limits the
 * size, reads the bytes and checks their form before handing them out. The queries take such a
 * block, check its form again and scan it from the start; the fixed version and the translation
 * are parsed from texts that QueryVersionValue returns.
 */
#include "platform/VersionBlock.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Platform {

namespace {

// Caps on what a file's headers may ask us to read: far above what a real
// program has, low enough that a damaged header cannot make us allocate much.
constexpr uint64_t kMaxSectionCount = 1u << 20;
constexpr uint64_t kMaxSectionNamesSize = 16u << 20;
constexpr uint64_t kMaxSectionTableSize = 64u << 20;

// Reads `size` bytes at `offset`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, void* data, size_t size)>;

struct SLayout {
  bool is64 = false;
  bool littleEndian = true;
};

// Takes the bytes from the most significant down, so the result depends neither on the byte order
// of the host nor on alignment. Little-endian 34 12 starts at index 1: 0x12, then 0x12 << 8 | 0x34
// = 0x1234. `size` may be at most 8, or the top bytes are shifted out.
uint64_t Decode(const uint8_t* bytes, size_t size, bool littleEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    const size_t index = littleEndian ? size - 1 - i : i;
    value = (value << 8) | bytes[index];
  }
  return value;
}

struct SSection {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// `entry` must hold a full section header of its class; LocateSection makes sure of it through the
// minimum entry size. The name and type sit at the same place in both classes, while the later
// fields move because flags, address, offset and size are 8 bytes wide in the 64-bit form and 4 in
// the other.
SSection DecodeSection(const uint8_t* entry, const SLayout& layout) {
  SSection section;
  const bool le = layout.littleEndian;
  section.name = uint32_t(Decode(entry + 0, 4, le));
  section.type = uint32_t(Decode(entry + 4, 4, le));
  if (layout.is64) {
    section.offset = Decode(entry + 24, 8, le);
    section.size = Decode(entry + 32, 8, le);
    section.link = uint32_t(Decode(entry + 40, 4, le));
  } else {
    section.offset = Decode(entry + 16, 4, le);
    section.size = Decode(entry + 20, 4, le);
    section.link = uint32_t(Decode(entry + 24, 4, le));
  }
  return section;
}

// Subtracts rather than adds, since offset + size can wrap. With offset 64 and size 2^64 - 1 the
// sum would be 63 and seem to fit in a file of 1000 bytes; here the size is compared with 936 and
// refused.
bool Fits(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

bool Damaged() {
  SetLastError(kErrorBadExeFormat);
  return false;
}

// Locates the named section: its offset and size in the file, checked to lie
// inside it. Last error as the header says.
bool LocateSection(const ReadAt& read, uint64_t fileSize, std::string_view name, uint64_t& offset,
                   uint64_t& size) {
  uint8_t header[64] = {};
  // The identification bytes are read alone first: they have the same form in both classes and
  // tell how long the rest of the header is.
  if (fileSize < EI_NIDENT || !read(0, header, EI_NIDENT)) return Damaged();
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return Damaged();
  SLayout layout;
  if (header[EI_CLASS] == ELFCLASS64) {
    layout.is64 = true;
  } else if (header[EI_CLASS] != ELFCLASS32) {
    return Damaged();
  }
  if (header[EI_DATA] == ELFDATA2MSB) {
    layout.littleEndian = false;
  } else if (header[EI_DATA] != ELFDATA2LSB) {
    return Damaged();
  }
  const size_t headerSize = layout.is64 ? 64 : 52;
  if (fileSize < headerSize || !read(0, header, headerSize)) return Damaged();

  const bool le = layout.littleEndian;
  const uint64_t tableOffset = layout.is64 ? Decode(header + 0x28, 8, le) : Decode(header + 0x20, 4, le);
  const uint64_t entrySize = Decode(header + (layout.is64 ? 0x3A : 0x2E), 2, le);
  uint64_t count = Decode(header + (layout.is64 ? 0x3C : 0x30), 2, le);
  uint64_t namesIndex = Decode(header + (layout.is64 ? 0x3E : 0x32), 2, le);
  const size_t minEntrySize = layout.is64 ? 64 : 40;
  if (tableOffset == 0) {
    SetLastError(kErrorResourceTypeNotFound);  // no section table: nothing to find
    return false;
  }
  // Larger entries are accepted and stepped over by their stated size. Smaller ones would let
  // DecodeSection read past the end of the buffer.
  if (entrySize < minEntrySize) return Damaged();

  std::vector<uint8_t> entry(entrySize);
  // Section 0 carries the real count and name-table index when they do not
  // fit the header's 16-bit fields.
  if (count == 0 || namesIndex == SHN_XINDEX) {
    // This entry is read before the count is known, so it needs a bounds check of its own.
    if (!Fits(tableOffset, entrySize, fileSize) || !read(tableOffset, entry.data(), entrySize)) return Damaged();
    const SSection first = DecodeSection(entry.data(), layout);
    if (count == 0) count = first.size;
    if (namesIndex == SHN_XINDEX) namesIndex = first.link;
  }
  // A count still zero here was zero in section 0 too. The index check keeps the name-table entry
  // inside the table read below.
  if (count == 0 || count > kMaxSectionCount || namesIndex >= count) return Damaged();
  // The product cannot wrap: at most 2^20 entries of at most 65535 bytes stay below 2^36. That is
  // still some 64 GB, hence the separate cap on the table before it is allocated.
  if (count * entrySize > kMaxSectionTableSize || !Fits(tableOffset, count * entrySize, fileSize)) return Damaged();
  std::vector<uint8_t> table(count * entrySize);
  if (!read(tableOffset, table.data(), table.size())) return Damaged();

  const SSection names = DecodeSection(table.data() + namesIndex * entrySize, layout);
  if (names.type == SHT_NOBITS || names.size > kMaxSectionNamesSize || !Fits(names.offset, names.size, fileSize)) {
    return Damaged();
  }
  std::string nameTable(names.size, '\0');
  if (!read(names.offset, nameTable.data(), nameTable.size())) return Damaged();

  // Section 0 is the reserved null entry, so the search starts at 1.
  for (uint64_t i = 1; i < count; ++i) {
    const SSection section = DecodeSection(table.data() + i * entrySize, layout);
    // A name that starts outside the table or has no end there only rules out its own section; the
    // others can still match.
    if (section.name >= nameTable.size()) continue;
    const size_t end = nameTable.find('\0', section.name);
    if (end == std::string::npos) continue;
    if (std::string_view(nameTable).substr(section.name, end - section.name) != name) continue;
    // The first section of that name decides. One without bytes in the file ends the search as not
    // found, even if a later one has the same name.
    if (section.type == SHT_NOBITS) break;
    if (!Fits(section.offset, section.size, fileSize)) return Damaged();
    offset = section.offset;
    size = section.size;
    return true;
  }
  SetLastError(kErrorResourceTypeNotFound);
  return false;
}

// The block is ours only when it has the magic line, texts of the form
// "path=value" and the closing empty text.
bool IsWellFormed(std::string_view block) {
  // The 20 characters of the magic line, its NUL and the closing NUL make 22 bytes at least. This
  // also keeps the index in the next check in range.
  if (block.size() < kVersionBlockMagic.size() + 2) return false;
  if (block.substr(0, kVersionBlockMagic.size()) != kVersionBlockMagic || block[kVersionBlockMagic.size()] != '\0') {
    return false;
  }
  size_t pos = kVersionBlockMagic.size() + 1;
  for (;;) {
    const size_t end = block.find('\0', pos);
    if (end == std::string_view::npos) return false;
    // Whatever follows the closing empty text is not looked at.
    if (end == pos) return true;  // the closing empty text
    if (block.substr(pos, end - pos).find('=') == std::string_view::npos) return false;
    pos = end + 1;
  }
}

// The reader keeps only the descriptor, so the file must stay open as long as the reader is used.
// pread takes the offset with each call and leaves the file position alone.
ReadAt FileReader(const CFile& file) {
  const int fd = file.Descriptor();
  return [fd](uint64_t offset, void* data, size_t size) {
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0) {
      const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        SetLastErrorFromErrno();
        return false;
      }
      // The file ended before all bytes came, for instance because it shrank after its size was
      // taken.
      if (got == 0) {
        SetLastError(kErrorHandleEof);
        return false;
      }
      out += got;
      offset += uint64_t(got);
      size -= size_t(got);
    }
    return true;
  };
}

bool LocateInFile(const CFile& file, uint64_t& offset, uint64_t& size) {
  if (!file.IsOpen()) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  const int64_t fileSize = file.Size();
  if (fileSize < 0) return false;
  if (!LocateSection(FileReader(file), uint64_t(fileSize), kVersionSectionName, offset, size)) return false;
  // The limit applies to files only, not to FindElfSection. It bounds the buffer in
  // ReadVersionBlock and lets VersionBlockSize narrow the size to 32 bits without loss.
  if (size > kMaxVersionBlockSize) return Damaged();
  return true;
}

}  // namespace

// Looks at the headers only, so a size other than 0 does not promise that ReadVersionBlock accepts
// the contents.
uint32_t VersionBlockSize(const CFile& file) {
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!LocateInFile(file, offset, size)) return 0;
  if (size == 0) {
    SetLastError(kErrorResourceTypeNotFound);
    return 0;
  }
  return uint32_t(size);
}

bool ReadVersionBlock(const CFile& file, std::string& block) {
  block.clear();
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!LocateInFile(file, offset, size)) return false;
  // Filled and checked in a local string, so `block` stays empty on every failure.
  std::string bytes(size, '\0');
  if (!FileReader(file)(offset, bytes.data(), bytes.size())) return false;
  if (!IsWellFormed(bytes)) return Damaged();
  block = std::move(bytes);
  return true;
}

bool ReadVersionBlock(const std::string& path, std::string& block) {
  // Cleared here as well, because a failed open never reaches the other overload.
  block.clear();
  CFile file;
  if (!file.Open(path, CFile::EMode::Read)) return false;
  return ReadVersionBlock(file, block);
}

// `contents` points into `image` and is valid only as long as those bytes are; on failure it is
// left as it was.
bool FindElfSection(std::string_view image, std::string_view name, std::string_view& contents) {
  const ReadAt read = [image](uint64_t offset, void* data, size_t size) {
    if (!Fits(offset, size, image.size())) return false;
    std::memcpy(data, image.data() + offset, size);
    return true;
  };
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!LocateSection(read, image.size(), name, offset, size)) return false;
  contents = image.substr(offset, size);
  return true;
}

bool QueryVersionValue(std::string_view block, std::string_view path, std::string& value) {
  // The scan below relies on this check: each text has a NUL and a '=', and an empty text ends the
  // run, so neither search can fail.
  if (!IsWellFormed(block)) {
    SetLastError(kErrorBadExeFormat);
    return false;
  }
  size_t pos = kVersionBlockMagic.size() + 1;
  for (;;) {
    const size_t end = block.find('\0', pos);
    if (end == pos) break;
    const std::string_view text = block.substr(pos, end - pos);
    const size_t equals = text.find('=');
    if (EqualsNoCase(text.substr(0, equals), path)) {
      // The first '=' separates, so a value may contain more of them. If a path occurs twice, the
      // first one answers.
      value.assign(text.substr(equals + 1));
      return true;
    }
    pos = end + 1;
  }
  SetLastError(kErrorResourceDataNotFound);
  return false;
}

namespace {

// "a.b.c.d": four numbers of 0 to 65535 into the two words.
bool ParseFourPart(std::string_view text, uint32_t& ms, uint32_t& ls) {
  uint32_t parts[4] = {};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    const size_t start = pos;
    uint32_t number = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 5) {
      number = number * 10 + uint32_t(text[pos] - '0');
      ++pos;
    }
    if (pos == start || number > 0xFFFF) return false;
    parts[i] = number;
  }
  if (pos != text.size()) return false;
  ms = (parts[0] << 16) | parts[1];
  ls = (parts[2] << 16) | parts[3];
  return true;
}

}  // namespace

bool QueryFixedVersion(std::string_view block, SFixedVersion& fixed) {
  std::string value;
  if (!QueryVersionValue(block, "\\", value)) return false;
  const size_t blank = value.find(' ');
  SFixedVersion read;
  // The missing blank must be tested first: npos + 1 is 0, and the whole text would be parsed as
  // the product version. A second blank fails as trailing text.
  if (blank == std::string::npos ||
      !ParseFourPart(std::string_view(value).substr(0, blank), read.fileVersionMS, read.fileVersionLS) ||
      !ParseFourPart(std::string_view(value).substr(blank + 1), read.productVersionMS, read.productVersionLS)) {
    SetLastError(kErrorBadExeFormat);
    return false;
  }
  fixed = read;
  return true;
}

bool QueryTranslation(std::string_view block, uint16_t& language, uint16_t& codePage) {
  std::string value;
  if (!QueryVersionValue(block, "\\VarFileInfo\\Translation", value)) return false;
  uint32_t number = 0;
  // Eight hex digits fill the 32 bits exactly: "0409fde9" becomes 0x0409FDE9, language 0x0409 and
  // code page 0xFDE9 = 65001. Further digits, such as a second pair, are ignored.
  bool ok = value.size() >= 8;
  for (size_t i = 0; ok && i < 8; ++i) {
    const char c = ToLowerAscii(value[i]);
    if (c >= '0' && c <= '9') {
      number = number * 16 + uint32_t(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      number = number * 16 + uint32_t(c - 'a' + 10);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    SetLastError(kErrorBadExeFormat);
    return false;
  }
  language = uint16_t(number >> 16);
  codePage = uint16_t(number & 0xFFFF);
  return true;
}

}  // namespace Zorv::Platform
