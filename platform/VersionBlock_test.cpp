#include "platform/VersionBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

// A small ELF image: header, the sections' bytes, the section-name table and
// the section table, in either class and byte order.
struct SElfSpec {
  bool is64 = true;
  bool littleEndian = true;
  std::vector<std::pair<std::string, std::string>> sections;  // name, bytes
};

void Put(std::string& image, size_t offset, uint64_t value, size_t size, bool le) {
  for (size_t i = 0; i < size; ++i) {
    const size_t shift = 8 * (le ? i : size - 1 - i);
    image[offset + i] = char((value >> shift) & 0xFF);
  }
}

std::string MakeElf(const SElfSpec& spec) {
  const bool le = spec.littleEndian;
  const size_t headerSize = spec.is64 ? 64 : 52;
  const size_t entrySize = spec.is64 ? 64 : 40;
  std::string image(headerSize, '\0');
  image[0] = 0x7f;
  image[1] = 'E';
  image[2] = 'L';
  image[3] = 'F';
  image[4] = spec.is64 ? 2 : 1;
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
  for (const auto& [name, bytes] : spec.sections) {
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
    if (spec.is64) {
      Put(image, at + 24, placed[i].offset, 8, le);
      Put(image, at + 32, placed[i].size, 8, le);
    } else {
      Put(image, at + 16, placed[i].offset, 4, le);
      Put(image, at + 20, placed[i].size, 4, le);
    }
  }
  if (spec.is64) {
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

std::string Block(std::initializer_list<std::string> texts) {
  std::string block = std::string(kVersionBlockMagic) + '\0';
  for (const std::string& text : texts) block += text + '\0';
  return block + '\0';
}

const std::string kSampleBlock = Block({"\\=3.1.7.2 3.1.7.0", "\\VarFileInfo\\Translation=0409fde9",
                                        "\\StringFileInfo\\0409fde9\\ProductName=Sample"});

TEST(VersionBlockTest, ThisProgramCarriesTheBlockBuiltFromTheIdentityFile) {
  std::string block;
  ASSERT_TRUE(ReadVersionBlock(ExecutablePath(), block)) << GetLastError();
  std::string company, product;
  EXPECT_TRUE(QueryVersionValue(block, "\\StringFileInfo\\0409fde9\\CompanyName", company));
  EXPECT_TRUE(QueryVersionValue(block, "\\stringfileinfo\\0409FDE9\\productname", product));
  EXPECT_EQ(product, "Plovik");
  EXPECT_FALSE(company.empty());
  uint16_t language = 0, codePage = 0;
  ASSERT_TRUE(QueryTranslation(block, language, codePage));
  EXPECT_EQ(language, 0x0409);
  EXPECT_EQ(codePage, 65001);
  SFixedVersion fixed;
  ASSERT_TRUE(QueryFixedVersion(block, fixed));
  EXPECT_EQ(fixed.fileVersionMS, fixed.productVersionMS);

  CFile file;
  ASSERT_TRUE(file.Open(ExecutablePath(), CFile::EMode::Read));
  EXPECT_EQ(VersionBlockSize(file), block.size());
}

TEST(VersionBlockTest, SectionFoundInEveryClassAndByteOrder) {
  for (bool is64 : {true, false}) {
    for (bool le : {true, false}) {
      SCOPED_TRACE(testing::Message() << "64-bit " << is64 << ", little-endian " << le);
      const std::string image =
          MakeElf({is64, le, {{".text", "code"}, {kVersionSectionName, kSampleBlock}, {".data", "xy"}}});
      std::string_view contents;
      ASSERT_TRUE(FindElfSection(image, kVersionSectionName, contents));
      EXPECT_EQ(contents, kSampleBlock);
      ASSERT_TRUE(FindElfSection(image, ".data", contents));
      EXPECT_EQ(contents, "xy");
    }
  }
}

TEST(VersionBlockTest, FilesWithoutABlockOrDamagedOnesAreRefused) {
  const std::string good = MakeElf({true, true, {{kVersionSectionName, kSampleBlock}}});
  const size_t tableOffset = good.size() - 3 * 64;
  auto with = [&](size_t offset, uint64_t value, size_t size) {
    std::string image = good;
    Put(image, offset, value, size, true);
    return image;
  };
  struct Case {
    const char* name;
    std::string image;
    uint32_t error;
  } const cases[] = {
      {"a text file", "just some text, long enough to be read as a header......................", kErrorBadExeFormat},
      {"empty", "", kErrorBadExeFormat},
      {"no such section", MakeElf({true, true, {{".text", "code"}}}), kErrorResourceTypeNotFound},
      {"header cut short", good.substr(0, 40), kErrorBadExeFormat},
      {"section table past the end", with(0x28, good.size(), 8), kErrorBadExeFormat},
      {"section count huge", with(0x3C, 0xFFFF, 2), kErrorBadExeFormat},
      {"name table index out of range", with(0x3E, 9, 2), kErrorBadExeFormat},
      {"entry size too small", with(0x3A, 8, 2), kErrorBadExeFormat},
      {"section bytes past the end", with(tableOffset + 64 + 24, good.size() - 4, 8), kErrorBadExeFormat},
      {"section size wraps", with(tableOffset + 64 + 32, ~uint64_t(0), 8), kErrorBadExeFormat},
      {"unknown class", with(4, 7, 1), kErrorBadExeFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string_view contents;
    SetLastError(0);
    EXPECT_FALSE(FindElfSection(c.image, kVersionSectionName, contents));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(VersionBlockTest, ReadFromFilesChecksTheBlockItself) {
  CTestTempFolder folder;
  struct Case {
    const char* name;
    std::string section;
    bool ok;
  } const cases[] = {
      {"well formed", kSampleBlock, true},
      {"no magic line", Block({"\\=1.2.3.4 1.2.3.4"}).substr(kVersionBlockMagic.size() + 1), false},
      {"no closing empty text", kSampleBlock.substr(0, kSampleBlock.size() - 1), false},
      {"a text without '='", Block({"noequals"}), false},
      {"over 64 KB", Block({"\\x=" + std::string(70000, 'a')}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = JoinPath(folder.Path(), "program");
    ASSERT_TRUE(WriteFileAtomically(path, MakeElf({true, true, {{kVersionSectionName, c.section}}})));
    std::string block;
    EXPECT_EQ(ReadVersionBlock(path, block), c.ok);
    if (c.ok) {
      EXPECT_EQ(block, c.section);
    } else {
      EXPECT_TRUE(block.empty());
      EXPECT_EQ(GetLastError(), kErrorBadExeFormat);
    }
  }
  std::string block;
  EXPECT_FALSE(ReadVersionBlock(JoinPath(folder.Path(), "missing"), block));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(VersionBlockTest, QueriesAnswerTheStoredTexts) {
  std::string value;
  EXPECT_TRUE(QueryVersionValue(kSampleBlock, "\\StringFileInfo\\0409fde9\\ProductName", value));
  EXPECT_EQ(value, "Sample");
  EXPECT_FALSE(QueryVersionValue(kSampleBlock, "\\StringFileInfo\\0409fde9\\CompanyName", value));
  EXPECT_EQ(GetLastError(), kErrorResourceDataNotFound);
  EXPECT_FALSE(QueryVersionValue(kSampleBlock, "\\StringFileInfo\\0409fde9\\Product", value));

  SFixedVersion fixed;
  ASSERT_TRUE(QueryFixedVersion(kSampleBlock, fixed));
  EXPECT_EQ(fixed.fileVersionMS, (3u << 16) | 1u);
  EXPECT_EQ(fixed.fileVersionLS, (7u << 16) | 2u);
  EXPECT_EQ(fixed.productVersionLS, 7u << 16);

  for (const char* bad : {"\\=1.2.3 1.2.3.4", "\\=1.2.3.4", "\\=1.2.3.70000 1.2.3.4", "\\=1.2.3.4x 1.2.3.4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(QueryFixedVersion(Block({bad}), fixed));
  }
  uint16_t language = 0, codePage = 0;
  EXPECT_FALSE(QueryTranslation(Block({"\\VarFileInfo\\Translation=04g9fde9"}), language, codePage));
}

}  // namespace
}  // namespace Zorv::Platform
