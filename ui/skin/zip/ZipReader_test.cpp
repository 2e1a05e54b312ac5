/*
 * Runs the zip reader over small archives that MakeZip builds for each test, and checks both the
 * bytes it returns and the exact reason it gives when it refuses. ReadEntry joins the size query
 * and the unpacking into one call, so a test can compare content or refusal text as a single
 * string. Refusals are checked through GetLastError, which has to be read before another call on
 * the same reader replaces it. The damaged archives start as good ones and have a few header or
 * data bytes changed, so each should fail for one known reason.
 */
#include "ui/skin/zip/ZipReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/skin/zip/ZipTestSupport.h"

namespace Zorv::Ui {
namespace {

using namespace Testing;

// Its length of 30 bytes is written out in an expected error text below, so a change here has to
// be made there too.
const std::string kSkinXml = "<skin><view id=\"main\"/></skin>";

// Covers a stored entry, deflated entries, a nested folder and two files named skin.xml. The order
// matters: Blue comes before Green, so a search for skin.xml has to answer "Blue/".
Bytes SkinArchive() {
  return MakeZip({{"readme.txt", "a skin", true},
                  {"Blue/skin.xml", kSkinXml},
                  {"Blue/images/Call.png", std::string(3000, 'p')},
                  {"Green/skin.xml", "<skin/>"}});
}

// The entry's bytes through GetItemSize and UnzipItemToMemory, as the skin
// manager reads them; empty with the reason when either refuses.
std::string ReadEntry(CZipReader& zip, const std::string& name) {
  uint64_t size = 0;
  if (!zip.GetItemSize(name, size)) return "refused: " + zip.GetLastError();
  // Sized to exactly what was announced, so the unpacking has no spare room. An entry of zero
  // bytes gives an empty string, which looks different from a refusal because that starts with
  // "refused: ".
  std::string bytes(size, '\0');
  uint64_t length = size;
  if (!zip.UnzipItemToMemory(name, bytes.data(), length)) return "refused: " + zip.GetLastError();
  EXPECT_EQ(length, size);
  return bytes;
}

TEST(ZipReaderTest, ReadsASkinArchiveFromMemory) {
  const Bytes archive = SkinArchive();
  CZipReader zip;
  ASSERT_TRUE(zip.OpenFromMemory(archive.data(), archive.size())) << zip.GetLastError();
  EXPECT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.GetFileName(), "");
  std::string folder;
  // The search is in capitals while the entry is in lower case; the folder still comes back as the
  // archive spells it.
  ASSERT_TRUE(zip.FindItemFolder("SKIN.XML", folder));
  EXPECT_EQ(folder, "Blue/");
  // Plain joining works because the folder keeps its trailing separator: "Blue/" and "skin.xml"
  // give "Blue/skin.xml".
  EXPECT_EQ(ReadEntry(zip, folder + "skin.xml"), kSkinXml);
  EXPECT_EQ(ReadEntry(zip, "blue/IMAGES/call.PNG"), std::string(3000, 'p'));
  EXPECT_EQ(ReadEntry(zip, "readme.txt"), "a skin");
  EXPECT_EQ(ReadEntry(zip, "Blue/missing.png"), "refused: no entry 'Blue/missing.png'");
  std::vector<std::string> names;
  ASSERT_TRUE(zip.ListItems(names));
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "Blue/skin.xml", "Blue/images/Call.png", "Green/skin.xml"}));
}

TEST(ZipReaderTest, UnzipsOnlyIntoABufferThatHoldsTheWholeEntry) {
  const Bytes archive = SkinArchive();
  CZipReader zip;
  ASSERT_TRUE(zip.OpenFromMemory(archive.data(), archive.size()));
  const uint64_t size = kSkinXml.size();
  // The '#' filling shows which bytes were written: 40 bytes for an entry of 30, so the last 10
  // must survive.
  std::string buffer(size + 10, '#');

  // One byte short, 29 for 30, is the closest size that must be refused. The whole buffer is
  // compared afterwards, so a partial unpacking would show.
  uint64_t length = size - 1;
  EXPECT_FALSE(zip.UnzipItemToMemory("Blue/skin.xml", buffer.data(), length));
  EXPECT_EQ(length, size - 1);
  EXPECT_EQ(zip.GetLastError(), "a buffer of 29 bytes cannot hold the 30 bytes of 'Blue/skin.xml'");
  EXPECT_EQ(buffer, std::string(size + 10, '#'));

  // On the way in the length is the room available, 40; on success it comes back as the entry's
  // size, 30.
  length = size + 10;
  ASSERT_TRUE(zip.UnzipItemToMemory("Blue/skin.xml", buffer.data(), length));
  EXPECT_EQ(length, size);
  EXPECT_EQ(buffer, kSkinXml + std::string(10, '#'));  // not terminated
}

TEST(ZipReaderTest, FindsTheFolderOfTheFirstEntryOfAName) {
  struct Case {
    const char* name;
    std::vector<SZipEntry> entries;
    bool found;
    const char* folder;
  } cases[] = {
      {"top level", {{"images/a.png", ""}, {"skin.xml", ""}}, true, ""},
      {"the first of two folders in archive order", {{"b/skin.xml", ""}, {"a/skin.xml", ""}}, true, "b/"},
      {"backslashes kept as they stand", {{"Old\\Skin\\Skin.Xml", ""}}, true, "Old\\Skin\\"},
      {"a longer name is no match", {{"a/myskin.xml", ""}, {"a/skin.xml.bak", ""}}, false, ""},
      {"entries that could leave their folder are skipped",
       {{"../skin.xml", ""}, {"/etc/skin.xml", ""}, {"C:/skin.xml", ""}, {"a/../../skin.xml", ""}, {"ok/skin.xml", ""}},
       true, "ok/"},
      {"a folder part over 255 bytes is skipped", {{std::string(256, 'f') + "/skin.xml", ""}}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes archive = MakeZip(c.entries);
    CZipReader zip;
    ASSERT_TRUE(zip.OpenFromMemory(archive.data(), archive.size()));
    // A marker that no case expects as a folder, so a failed search that cleared or changed the
    // output would be noticed.
    std::string folder = "unchanged";
    EXPECT_EQ(zip.FindItemFolder("skin.xml", folder), c.found);
    EXPECT_EQ(folder, c.found ? c.folder : "unchanged");
  }
}

TEST(ZipReaderTest, ASecondReaderOnTheSameSourceReadsOnItsOwn) {
  const Bytes archive = SkinArchive();
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "blue.skin", std::string(archive.begin(), archive.end())));

  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "memory" : "file");
    CZipReader first;
    ASSERT_TRUE(inMemory ? first.OpenFromMemory(archive.data(), archive.size()) : first.Open(folder / "blue.skin"));
    EXPECT_EQ(first.GetFileName(), inMemory ? "" : folder / "blue.skin");
    CZipReader second;
    ASSERT_TRUE(second.OpenSameAs(first));
    EXPECT_EQ(second.GetFileName(), first.GetFileName());
    // Closing the first reader before the second reads proves that the second has its own handle
    // on the archive. The memory block and the file both outlive this step.
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(ReadEntry(second, "Green/skin.xml"), "<skin/>");
    // A closed reader gives nothing to open, and the target is left closed.
    EXPECT_FALSE(second.OpenSameAs(first));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetLastError(), "the other reader is not open");
  }
}

TEST(ZipReaderTest, OpeningAnotherArchiveClosesTheFirst) {
  const Bytes one = MakeZip({{"one.txt", "1"}});
  const Bytes two = MakeZip({{"two.txt", "2"}});
  CZipReader zip;
  ASSERT_TRUE(zip.OpenFromMemory(one.data(), one.size()));
  // No Close in between: the second open has to drop the first archive itself, so one.txt can no
  // longer be found below.
  ASSERT_TRUE(zip.OpenFromMemory(two.data(), two.size()));
  EXPECT_EQ(ReadEntry(zip, "two.txt"), "2");
  EXPECT_EQ(ReadEntry(zip, "one.txt"), "refused: no entry 'one.txt'");
  // A failed open leaves it closed.
  EXPECT_FALSE(zip.Open("/nonexistent/skin.zip"));
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(zip.GetLastError(), "cannot open /nonexistent/skin.zip: The system cannot find the path specified");
  uint64_t size = 0;
  std::string folder;
  EXPECT_FALSE(zip.GetItemSize("two.txt", size));
  EXPECT_FALSE(zip.FindItemFolder("two.txt", folder));
  EXPECT_EQ(zip.GetLastError(), "no archive is open");
}

// The end record is the last 22 bytes of these archives. Cutting 5 removes its comment length and
// three of the four bytes of the directory's offset, so the signature is still there but the
// record cannot be read whole.
TEST(ZipReaderTest, ArchivesThatAreNoneOrCutShortDoNotOpen) {
  const Bytes archive = SkinArchive();
  const std::string text = "<skin/> is no archive";
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty block", {}},
      {"text", Bytes(text.begin(), text.end())},
      {"cut in the middle", Bytes(archive.begin(), archive.begin() + archive.size() / 2)},
      {"cut inside the end record", Bytes(archive.begin(), archive.end() - 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZipReader zip;
    EXPECT_FALSE(zip.OpenFromMemory(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_EQ(zip.GetLastError(), "not a zip archive, or its directory is damaged or cut short");
  }
}

TEST(ZipReaderTest, HostileEntriesAreRefusedWithAReasonAndNeverOverrunTheBuffer) {
  const std::string content(1000, 'z');
  const Bytes good = MakeZip({{"a.txt", content}, {"b.txt", content, true}});
  struct Case {
    const char* name;
    Bytes archive;
    const char* entry;
    const char* reason;
  } cases[] = {
      {"deflated data longer than the directory says", good, "a.txt",
       "'a.txt': the entry fails its checksum"},
      {"stored data shorter than the directory says", good, "b.txt",
       "the entry 'b.txt' ends after 1000 of its 1500 bytes"},
      {"encrypted", good, "a.txt", "the entry 'a.txt' is encrypted"},
      {"another compression method", good, "a.txt",
       "the entry 'a.txt' uses compression method 12, not stored or deflate"},
      {"damaged compressed data", good, "a.txt", "'a.txt': the entry's compressed data is damaged"},
  };
  // Each case holds its own copy of the good archive, so the changes do not mix. Here unpacking
  // stops after 10 of the 1000 bytes, and the checksum, made over all 1000, cannot match.
  SetUncompressedSize(cases[0].archive, 0, 10);
  // Entry 1 is b.txt, which is stored: its 1000 bytes run out before the claimed 1500.
  SetUncompressedSize(cases[1].archive, 1, 1500);
  SetFlags(cases[2].archive, 0, 1);
  SetMethod(cases[3].archive, 0, 12);
  // The deflate stream right after the local header and its name.
  const size_t data = FindSignature(cases[4].archive, kLocalHeader, 0) + 30 + 5;
  // Deflate reads bits from the lowest up, so 0xFF starts with a last-block flag of 1 and block
  // type 3, which is reserved. Inflating fails at the first block.
  for (size_t i = 0; i < 8; ++i) cases[4].archive[data + i] = 0xFF;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZipReader zip;
    ASSERT_TRUE(zip.OpenFromMemory(c.archive.data(), c.archive.size())) << zip.GetLastError();
    uint64_t size = 0;
    // The size query succeeds even for the encrypted entry and the unsupported method; those are
    // refused only when unpacking.
    ASSERT_TRUE(zip.GetItemSize(c.entry, size));
    // A buffer of exactly the size the directory gives: the address
    // sanitizer sees any byte written beyond it.
    std::vector<uint8_t> buffer(size);
    uint64_t length = size;
    EXPECT_FALSE(zip.UnzipItemToMemory(c.entry, buffer.data(), length));
    EXPECT_EQ(zip.GetLastError(), c.reason);
    EXPECT_EQ(length, size);
  }
}

TEST(ZipReaderTest, SizesAndCountsBeyondTheLimitsAreRefusedBeforeAnythingIsAllocated) {
  // A megabyte of zeros packs into about a kilobyte: the kind of entry a
  // zip bomb is made of, here under a limit of 64 KiB.
  const Bytes bomb = MakeZip({{"zeros.bin", std::string(1 << 20, '\0')}});
  // Makes sure the archive really is tiny next to its content, otherwise the case would prove
  // little.
  ASSERT_LT(bomb.size(), 5000u);
  CZipReader zip;
  ASSERT_TRUE(zip.OpenFromMemory(bomb.data(), bomb.size()));
  zip.SetMaxItemSize(64 * 1024);
  uint64_t size = 0;
  EXPECT_FALSE(zip.GetItemSize("zeros.bin", size));
  EXPECT_EQ(zip.GetLastError(), "the entry 'zeros.bin' would unpack to 1048576 bytes, more than the limit of 65536");
  std::vector<uint8_t> buffer(1 << 20);
  // The buffer has room for the whole entry, so only the item limit can cause the refusal. The
  // length must stay untouched, as the successful call below uses it again.
  uint64_t length = buffer.size();
  EXPECT_FALSE(zip.UnzipItemToMemory("zeros.bin", buffer.data(), length));
  // The limit is inclusive: an entry of exactly 1048576 bytes passes a limit of 1048576.
  zip.SetMaxItemSize(1 << 20);
  EXPECT_TRUE(zip.UnzipItemToMemory("zeros.bin", buffer.data(), length));

  // A directory that claims more entries than a skin or a download has.
  Bytes crowded = MakeZip({{"a", ""}});
  // The archive holds one entry, so the refusal comes from the count claimed in the end record,
  // not from entries actually read.
  SetEntryCount(crowded, 20'000);
  EXPECT_FALSE(zip.OpenFromMemory(crowded.data(), crowded.size()));
  EXPECT_EQ(zip.GetLastError(), "the archive lists 20000 entries, more than 10000");
}

TEST(ZipReaderTest, NamesThatCouldLeaveTheirFolderAreNeverLookedUp) {
  // Two of the refused names really exist in the archive, so their refusal cannot be put down to a
  // missing entry.
  const Bytes archive = MakeZip({{"../evil.txt", "e"}, {"/etc/evil.txt", "e"}, {"ok.txt", "k"}});
  CZipReader zip;
  ASSERT_TRUE(zip.OpenFromMemory(archive.data(), archive.size()));
  for (const char* name : {"../evil.txt", "/etc/evil.txt", "a/../../evil.txt", "..\\evil.txt", "\\evil.txt",
                           "C:evil.txt", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CZipReader::IsSafeItemName(name));
    uint64_t size = 0;
    EXPECT_FALSE(zip.GetItemSize(name, size));
    EXPECT_EQ(zip.GetLastError(), "the entry name '" + std::string(name) + "' could leave its folder");
  }
  // Dots alone do no harm: only a part that is exactly ".." is refused, so "..a", "a..b" and "..."
  // pass.
  for (const char* name : {"ok.txt", "a/b.png", "a..b/c", "..a", "a/.../b", "./a"}) {
    EXPECT_TRUE(CZipReader::IsSafeItemName(name)) << name;
  }
  // The explicit length of 3 is needed, as building the string from the literal alone would stop
  // at the zero byte and test just "a".
  EXPECT_FALSE(CZipReader::IsSafeItemName(std::string("a\0b", 3)));
  EXPECT_EQ(ReadEntry(zip, "OK.TXT"), "k");
  std::vector<std::string> names;
  ASSERT_TRUE(zip.ListItems(names));
  // The listing leaves out the two unsafe entries and still succeeds.
  EXPECT_EQ(names, std::vector<std::string>{"ok.txt"});
}

}  // namespace
}  // namespace Zorv::Ui
