// A reader of comma-separated files, as spreadsheets write them: it hands
// each completed field and each completed record to a receiver. The
// translation editor imports translations with it (it is the receiver).
//
//   class CImport final : public CsvFile::CCsvFileItf {
//     void OnRecord(int record, std::vector<std::string>& fields) override { ... }
//     void OnField(int, int, const std::string&) override {}
//   };
//   CsvFile::CCsvFile reader;
//   if (!reader.Parse(file, ';', &import)) Tell(reader.GetProblem());
//
// A field is quoted ("a ""b"" c", which may hold the separator and line
// breaks) or not; a record ends with CR LF. Bytes after a closing quote up
// to the next separator are dropped; a quote inside an unquoted field starts
// the field again, quoted; CR CR LF inside quotes gives CR LF; a record that
// LF alone ends is not ended (the LF is part of the field). The file is read
// in blocks of 1024 bytes, and a token across two blocks reads as in one.
// Nothing is delivered at the end of the file: a last record without CR LF
// is dropped.
//
// The reader stops, and says why (GetProblem), at a record that is not UTF-8
// text or holds a NUL byte, at a record of more than 16 MiB, at a read error,
// and when the file ends inside a record: what was delivered before stays.
//
// One object parses one file at a time, on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Zorv::Platform {
class CFile;
}

namespace CsvFile {

class CCsvFileItf {
 public:
  // One complete record; record numbers count from 0. The reader owns the
  // fields and empties them after the call.
  virtual void OnRecord(int record, std::vector<std::string>& fields) = 0;
  // One completed field, before its record; field numbers count from 0
  // within the record.
  virtual void OnField(int record, int field, const std::string& text) = 0;

 protected:
  ~CCsvFileItf() = default;
};

// The most a record may hold.
inline constexpr size_t kMaxCsvRecordBytes = 16u << 20;
// The reader's block.
inline constexpr size_t kCsvBlockBytes = 1024;

class CCsvFile {
 public:
  CCsvFile() = default;

  // Reads the file from its current position to its end: true when every
  // byte was read and every record delivered.
  bool Parse(Zorv::Platform::CFile& file, char separator, CCsvFileItf* receiver);
  // The same over bytes in memory, read in the same blocks.
  bool Parse(std::string_view bytes, char separator, CCsvFileItf* receiver);
  // Why the last Parse stopped early; empty when it did not.
  const std::string& GetProblem() const { return problem_; }

 private:
  using TReadBlock = std::function<int64_t(char* block, size_t size)>;

  bool Run(const TReadBlock& read, char separator, CCsvFileItf* receiver);
  void EndField();
  bool DeliverRecord();
  bool Fail(std::string problem);

  int state_ = 0;  // 0 field start or unquoted field, 1 inside quotes, 2 after the closing quote
  char separator_ = ',';
  std::string field_;
  std::vector<std::string> fields_;
  size_t recordBytes_ = 0;
  int record_ = 0;
  int fieldNumber_ = 0;
  CCsvFileItf* receiver_ = nullptr;
  std::string problem_;
};

}  // namespace CsvFile
