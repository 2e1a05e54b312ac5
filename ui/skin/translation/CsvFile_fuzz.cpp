// Comma-separated files from outside: any bytes parse without harm, every
// delivered field is UTF-8, and the records written again as quoted fields
// read back the same (a CR CR LF inside a field reads as CR LF, so fields
// holding one are left out of that check).
#include "platform/Text.h"
#include "support/fuzz/FuzzTarget.h"
#include "ui/skin/translation/CsvFile.h"

namespace {

class CRecords final : public CsvFile::CCsvFileItf {
 public:
  void OnRecord(int, std::vector<std::string>& fields) override { records.push_back(fields); }
  void OnField(int, int, const std::string&) override {}
  std::vector<std::vector<std::string>> records;
};

}  // namespace

ZORV_FUZZ_TARGET(CsvFile) {
  CRecords first;
  CsvFile::CCsvFile reader;
  reader.Parse(std::string_view(reinterpret_cast<const char*>(data), size), ',', &first);
  std::string written;
  bool carried = true;
  for (const auto& record : first.records) {
    ZORV_FUZZ_CHECK(!record.empty());
    for (size_t i = 0; i < record.size(); ++i) {
      ZORV_FUZZ_CHECK(Zorv::Platform::Utf8SoundLength(record[i]) == record[i].size());
      if (record[i].find("\r\r\n") != std::string::npos) carried = false;
      if (i > 0) written += ',';
      written += '"';
      for (char c : record[i]) {
        if (c == '"') written += '"';
        written += c;
      }
      written += '"';
    }
    written += "\r\n";
  }
  if (carried) {
    CRecords second;
    ZORV_FUZZ_CHECK(reader.Parse(written, ',', &second));
    ZORV_FUZZ_CHECK(second.records == first.records);
  }
  return 0;
}
