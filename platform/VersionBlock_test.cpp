/*
 * Checks the reader and the queries on small ELF images put together in memory, on the same kind
 * of image written to a temporary folder, and on the running test program itself. The in-memory
 * tests reach the section decoder through FindElfSection, where the contents of the section do not
 * matter; the file tests add the checks of size and form that ReadVersionBlock makes. The query
 * tests need no ELF at all and work on blocks directly.
 */
#include "platform/VersionBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ElfTestImage.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

// The two versions differ only in the last number, 2 and 0, so a mix-up of file and product
// version shows in the low word.
const std::string kSampleBlock = MakeVersionBlock({"\\=3.1.7.2 3.1.7.0", "\\VarFileInfo\\Translation=0409fde9",
                                        "\\StringFileInfo\\0409fde9\\ProductName=Sample"});

TEST(VersionBlockTest, ThisProgramCarriesTheBlockBuiltFromTheIdentityFile) {
  std::string block;
  ASSERT_TRUE(ReadVersionBlock(ExecutablePath(), block)) << GetLastError();
  std::string company, product;
  EXPECT_TRUE(QueryVersionValue(block, "\\StringFileInfo\\0409fde9\\CompanyName", company));
  // Written in another case than the query above, to show that the whole path is compared without
  // regard to it.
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
      // The block stands between two other sections, so it must be found by its name and not by
      // being first or last.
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
  // The table closes the image with three entries of 64 bytes: the null section, the block and the
  // section names. Thus tableOffset + 64 is the block's entry, with its file offset at + 24 and
  // its size at + 32.
  const size_t tableOffset = good.size() - 3 * 64;
  // Changes one field in a copy of the good image, so that a refusal can come from that field
  // alone.
  auto with = [&](size_t offset, uint64_t value, size_t size) {
    std::string image = good;
    Put(image, offset, value, size, true);
    return image;
  };
  // The count 0xFFFF stays under the caps (65535 * 64 is about 4 MB) and is refused because the
  // table would run past the end of the image. Index 9 fails against a count of 3. The header cut
  // to 40 bytes still passes the identification check and fails on the full 64.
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
    // Cleared so that the error of the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(FindElfSection(c.image, kVersionSectionName, contents));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(VersionBlockTest, ReadFromFilesChecksTheBlockItself) {
  CTestTempFolder folder;
  // Here the ELF around the block is sound and only the section's contents vary. The text of 70000
  // characters is well formed but over the limit of 65536, so it is refused by its size before its
  // bytes are read.
  struct Case {
    const char* name;
    std::string section;
    bool ok;
  } const cases[] = {
      {"well formed", kSampleBlock, true},
      {"no magic line", MakeVersionBlock({"\\=1.2.3.4 1.2.3.4"}).substr(kVersionBlockMagic.size() + 1), false},
      {"no closing empty text", kSampleBlock.substr(0, kSampleBlock.size() - 1), false},
      {"a text without '='", MakeVersionBlock({"noequals"}), false},
      {"over 64 KB", MakeVersionBlock({"\\x=" + std::string(70000, 'a')}), false},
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
  // A failed open keeps its own error instead of being reported as a damaged file.
  EXPECT_FALSE(ReadVersionBlock(JoinPath(folder.Path(), "missing"), block));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(VersionBlockTest, QueriesAnswerTheStoredTexts) {
  std::string value;
  EXPECT_TRUE(QueryVersionValue(kSampleBlock, "\\StringFileInfo\\0409fde9\\ProductName", value));
  EXPECT_EQ(value, "Sample");
  EXPECT_FALSE(QueryVersionValue(kSampleBlock, "\\StringFileInfo\\0409fde9\\CompanyName", value));
  EXPECT_EQ(GetLastError(), kErrorResourceDataNotFound);
  // The start of a stored path is not enough; the whole text before '=' must match.
  EXPECT_FALSE(QueryVersionValue(kSampleBlock, "\\StringFileInfo\\0409fde9\\Product", value));

  SFixedVersion fixed;
  ASSERT_TRUE(QueryFixedVersion(kSampleBlock, fixed));
  EXPECT_EQ(fixed.fileVersionMS, (3u << 16) | 1u);
  EXPECT_EQ(fixed.fileVersionLS, (7u << 16) | 2u);
  EXPECT_EQ(fixed.productVersionLS, 7u << 16);

  // In turn: a version of three parts, no second version, a number of five digits above 65535, and
  // a character left after the fourth number.
  for (const char* bad : {"\\=1.2.3 1.2.3.4", "\\=1.2.3.4", "\\=1.2.3.70000 1.2.3.4", "\\=1.2.3.4x 1.2.3.4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(QueryFixedVersion(MakeVersionBlock({bad}), fixed));
  }
  uint16_t language = 0, codePage = 0;
  // The 'g' in third place is no hex digit, so the right length alone does not suffice.
  EXPECT_FALSE(QueryTranslation(MakeVersionBlock({"\\VarFileInfo\\Translation=04g9fde9"}), language, codePage));
}

}  // namespace
}  // namespace Zorv::Platform
