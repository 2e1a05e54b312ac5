/*
 * Tests the reader with fixture files, tokens laid across block borders, short inputs for single
 * transitions, and inputs that must stop early. The Parse helper runs the in-memory overload with
 * a CCollector and expects a problem text exactly when the reader returns false. The collector
 * checks numbering and order inside its callbacks, so each parse in these tests also proves that
 * fields come before their record.
 */
#include "ui/skin/translation/CsvFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"

namespace CsvFile {
namespace {

using TRecords = std::vector<std::vector<std::string>>;

class CCollector final : public CCsvFileItf {
 public:
  void OnRecord(int record, std::vector<std::string>& fields) override {
    // The records collected so far give the expected number, because numbers count from 0 without
    // gaps.
    EXPECT_EQ(record, static_cast<int>(records.size()));
    EXPECT_EQ(fields, pending);  // every field was reported before its record
    records.push_back(fields);
    pending.clear();
  }
  void OnField(int record, int field, const std::string& text) override {
    EXPECT_EQ(record, static_cast<int>(records.size()));
    // For the input a CR LF b,c CR LF, the field c arrives as record 1, field 1: one record is
    // stored and one field is pending.
    EXPECT_EQ(field, static_cast<int>(pending.size()));
    pending.push_back(text);
  }
  TRecords records;
  std::vector<std::string> pending;
};

TRecords Parse(std::string_view bytes, char separator = ',', std::string* problem = nullptr) {
  CCollector collector;
  CCsvFile reader;
  const bool whole = reader.Parse(bytes, separator, &collector);
  if (problem != nullptr) *problem = reader.GetProblem();
  EXPECT_EQ(whole, reader.GetProblem().empty());
  // On a failure these are the records delivered before it; fields of the unfinished record stay
  // in pending and are not returned.
  return collector.records;
}

std::string Fixture(const std::string& name) {
  std::string bytes;
  // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return void.
  EXPECT_TRUE(Zorv::Platform::ReadWholeFile(std::string(ZORV_SOURCE_DIR) + "/ui/skin/translation/testdata/" + name,
                                            bytes));
  return bytes;
}

// The records file that the fixture script wrote beside each CSV file.
TRecords Expected(const std::string& name) {
  // The list starts with one open record. An "R" line closes it by opening the next, so the last
  // "R" leaves an empty record, which pop_back removes. An empty fixture therefore gives no
  // records, and the caller's ASSERT_FALSE catches that.
  TRecords records(1);
  std::istringstream lines(Fixture(name + ".records"));
  for (std::string line; std::getline(lines, line);) {
    if (line == "R") {
      records.emplace_back();
      continue;
    }
    std::string field;
    // The text of a field line starts at its third character.
    for (size_t i = 2; i < line.size(); ++i) {
      // A backslash that is the line's last character has nothing to escape and is kept as it is.
      if (line[i] != '\\' || i + 1 == line.size()) {
        field += line[i];
        continue;
      }
      const char escaped = line[++i];
      // \r and \n become CR and LF; another escaped character stands for itself, so a doubled
      // backslash gives one.
      field += escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped;
    }
    records.back().push_back(field);
  }
  records.pop_back();
  return records;
}

TEST(CsvFileTest, ReadsWhatPythonsCsvModuleWrites) {
  struct Case {
    const char* name;
    char separator;
  } const cases[] = {{"basic", ','}, {"semicolon", ';'}, {"quoted", ','}, {"boundary", ','}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = Fixture(std::string(c.name) + ".csv");
    const TRecords expected = Expected(c.name);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Parse(csv, c.separator), expected);

    // From a file, in its blocks.
    Zorv::Platform::CTestTempFolder folder;
    // The same bytes go through the CFile overload too, so both block readers are held to the same
    // records.
    ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(folder / "in.csv", csv));
    Zorv::Platform::CFile file;
    ASSERT_TRUE(file.Open(folder / "in.csv", Zorv::Platform::CFile::EMode::Read));
    CCollector collector;
    CCsvFile reader;
    EXPECT_TRUE(reader.Parse(file, c.separator, &collector));
    EXPECT_EQ(collector.records, expected);
  }
}

TEST(CsvFileTest, TokensAcrossBlocksReadAsInOneBlock) {
  const std::string csv = Fixture("boundary.csv");
  // The fixture puts its tokens where the blocks meet.
  ASSERT_EQ(csv.substr(kCsvBlockBytes - 1, 2), "\"\"");
  // Guards the fixture: the CR must be byte 2047, the last of the second block, and the LF byte
  // 2048, the first of the third. If the fixture shifted, the test would still pass without
  // testing a border.
  ASSERT_EQ(csv.substr(2 * kCsvBlockBytes - 1, 2), "\r\n");
  ASSERT_EQ(csv.substr(3 * kCsvBlockBytes - 1, 2), "\r\n");
  const TRecords records = Parse(csv);
  // The same lines in a small file give the same records.
  const TRecords small = Parse("\"doubled \"\" quote\",x\r\nrecord end,straddles\r\n\"quoted\r\nline break\",y\r\n");
  ASSERT_EQ(small.size(), 3u);
  for (const auto& record : small) {
    // Looks for each record at whatever place it has, since the fixture also holds the filler that
    // pushes the tokens to the borders.
    EXPECT_NE(std::find(records.begin(), records.end(), record), records.end()) << record[0];
  }
  // A CR CR LF inside quotes across a block boundary too.
  const std::string crcrlf = "\"" + std::string(kCsvBlockBytes - 2, 'x') + "\r\r\n\",b\r\n";
  // The opening quote and 1022 x fill bytes 0 to 1022, so the first CR is byte 1023, the last of
  // its block, and the second CR and the LF come with the next read.
  EXPECT_EQ(Parse(crcrlf), (TRecords{{std::string(kCsvBlockBytes - 2, 'x') + "\r\n", "b"}}));
}

// Each row isolates one rule. An empty line gives one empty field, not a record without fields,
// because the CR LF ends a field before it ends the record. In abc"de" the quote clears what was
// read, so only de is left.
TEST(CsvFileTest, TheStateMachine) {
  struct Case {
    const char* name;
    std::string csv;
    TRecords records;
  } const cases[] = {
      {"two quoted fields", "\"a\",\"b\"\r\n", {{"a", "b"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\"\r\n", {{"say \"hi\""}}},
      {"empty middle field", "a,,b\r\n", {{"a", "", "b"}}},
      {"a separator at the end", "a,\r\n", {{"a", ""}}},
      {"an empty line", "\r\n", {{""}}},
      {"LF alone ends nothing", "a\nb,c\r\n", {{"a\nb", "c"}}},
      {"bytes after a closing quote are dropped", "\"a\"x,\"b\"\r\n", {{"a", "b"}}},
      {"a quote inside an unquoted field starts it again", "abc\"de\"\r\n", {{"de"}}},
      {"CR LF inside quotes is kept", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
      {"CR CR LF inside quotes gives CR LF", "\"a\r\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
      {"a lone CR stays", "a\rb\r\n", {{"a\rb"}}},
      {"several records", "a\r\nb,c\r\n", {{"a"}, {"b", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.csv), c.records);
  }
}

// Messages count records from 1 while the callbacks count from 0, so "record 2" goes with one
// delivered record. In the 16 MiB row the last x is byte 16777217 of the field, one over the
// limit, so the size problem is reported before the end of the file is seen. The bytes of the
// first record do not count, as the sum restarts with each record.
TEST(CsvFileTest, BadFilesAreReadAsFarAsTheyAreSoundAndSaySo) {
  struct Case {
    const char* name;
    std::string csv;
    TRecords records;
    const char* problem;
  } const cases[] = {
      {"a last record without CR LF", "a,b\r\nc,d", {{"a", "b"}}, "the file ends inside record 2, which is dropped"},
      {"a quote never closed", "a\r\n\"b,c\r\n", {{"a"}}, "the file ends inside record 2, which is dropped"},
      {"not UTF-8", "a\r\ncaf\xE9\r\nb\r\n", {{"a"}}, "record 2 is not UTF-8 text; the rest is not read"},
      {"a NUL byte", std::string("a\r\nb") + '\0' + "\r\n", {{"a"}}, "record 2 is not UTF-8 text; the rest is not read"},
      {"a line of 1 MB is a record", std::string(1000000, 'x') + ",y\r\n", {{std::string(1000000, 'x'), "y"}}, ""},
      {"a record over 16 MiB", "a\r\n\"" + std::string(kMaxCsvRecordBytes + 1, 'x'), {{"a"}},
       "record 2 is longer than 16 MiB; the rest is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_EQ(Parse(c.csv, ',', &problem), c.records);
    EXPECT_EQ(problem, c.problem);
  }

  // A read error ends the reading.
  Zorv::Platform::CTestTempFolder folder;
  Zorv::Platform::CFile file;
  // Opening a folder succeeds here but reading from it fails, which gives a read error without
  // special hardware or a fake file.
  ASSERT_TRUE(file.Open(folder.Path(), Zorv::Platform::CFile::EMode::Read));
  CCollector collector;
  CCsvFile reader;
  EXPECT_FALSE(reader.Parse(file, ',', &collector));
  EXPECT_EQ(reader.GetProblem(), "the file cannot be read to its end");
}

}  // namespace
}  // namespace CsvFile
