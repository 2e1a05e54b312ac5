// For tests only: builds small ELF images with chosen sections, for the
// tests of the version-block reader and of the readers above it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace Zorv::Platform {

// An ELF image: header, the sections' bytes, the section-name table and
// the section table, in either class and byte order.
struct SElfLayout {
  bool is64 = true;
  bool littleEndian = true;
  std::vector<std::pair<std::string, std::string>> sections;  // name, bytes
};

inline void Put(std::string& image, size_t offset, uint64_t value, size_t size, bool le) {
  for (size_t i = 0; i < size; ++i) {
    const size_t shift = 8 * (le ? i : size - 1 - i);
    image[offset + i] = char((value >> shift) & 0xFF);
  }
}

inline std::string MakeElf(const SElfLayout& layout) {
  const bool le = layout.littleEndian;
  const size_t headerSize = layout.is64 ? 64 : 52;
  const size_t entrySize = layout.is64 ? 64 : 40;
  std::string image(headerSize, '\0');
  image[0] = 0x7f;
  image[1] = 'E';
  image[2] = 'L';
  image[3] = 'F';
  image[4] = layout.is64 ? 2 : 1;
  image[5] = le ? 1 : 2;
  image[6] = 1;

  std::string names(1, '\0');
  struct SPlaced {
    uint32_t name;
    uint64_t offset;
    uint64_t size;
    uint32_t type;
  };
  std::vector<SPlaced> placed;
  for (const auto& [name, bytes] : layout.sections) {
    placed.push_back({uint32_t(names.size()), image.size(), bytes.size(), 1});
    names += name + '\0';
    image += bytes;
  }
  placed.push_back({uint32_t(names.size()), image.size(), 0, 3});
  names += std::string(".shstrtab") + '\0';
  placed.back().size = names.size();
  image += names;

  const size_t tableOffset = image.size();
  const size_t count = placed.size() + 1;  // section 0 is empty
  image += std::string(count * entrySize, '\0');
  for (size_t i = 0; i < placed.size(); ++i) {
    const size_t at = tableOffset + (i + 1) * entrySize;
    Put(image, at, placed[i].name, 4, le);
    Put(image, at + 4, placed[i].type, 4, le);
    if (layout.is64) {
      Put(image, at + 24, placed[i].offset, 8, le);
      Put(image, at + 32, placed[i].size, 8, le);
    } else {
      Put(image, at + 16, placed[i].offset, 4, le);
      Put(image, at + 20, placed[i].size, 4, le);
    }
  }
  if (layout.is64) {
    Put(image, 0x28, tableOffset, 8, le);
    Put(image, 0x3A, entrySize, 2, le);
    Put(image, 0x3C, count, 2, le);
    Put(image, 0x3E, count - 1, 2, le);
  } else {
    Put(image, 0x20, tableOffset, 4, le);
    Put(image, 0x2E, entrySize, 2, le);
    Put(image, 0x30, count, 2, le);
    Put(image, 0x32, count - 1, 2, le);
  }
  return image;
}

// A version block holding the texts, with the magic line and the closing
// empty text.
inline std::string MakeVersionBlock(std::initializer_list<std::string> texts) {
  std::string block = std::string("ZORV VERSION BLOCK 1") + '\0';
  for (const std::string& text : texts) block += text + '\0';
  return block + '\0';
}

}  // namespace Zorv::Platform
