/*
 * Splits separated text into fields and records with a three-state machine that takes one to three
 * bytes per step. Both Parse overloads wrap their source as a block reader and pass it to Run,
 * which builds up field_. EndField adds it to the record, and DeliverRecord checks the record and
 * hands it over. Run resets the state first, so an object can parse again after a failure, and
 * each failure goes through Fail, which sets the problem text.
 */
#include "ui/skin/translation/CsvFile.h"

#include <algorithm>
#include <cstring>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace CsvFile {
namespace {

constexpr int kNoByte = -1;
constexpr char kQuote = '"';

}  // namespace

bool CCsvFile::Parse(Zorv::Platform::CFile& file, char separator, CCsvFileItf* receiver) {
  return Run([&file](char* block, size_t size) { return file.Read(block, size); }, separator, receiver);
}

bool CCsvFile::Parse(std::string_view bytes, char separator, CCsvFileItf* receiver) {
  size_t at = 0;
  return Run(
      [&](char* block, size_t size) {
        // Once the bytes are used up count is 0, which Run takes as the end of the file.
        const size_t count = std::min(size, bytes.size() - at);
        std::memcpy(block, bytes.data() + at, count);
        at += count;
        return static_cast<int64_t>(count);
      },
      separator, receiver);
}

bool CCsvFile::Fail(std::string problem) {
  problem_ = std::move(problem);
  ZORV_TRACE("CCsvFile::Parse - %s", problem_.c_str());
  return false;
}

void CCsvFile::EndField() {
  // field_ is copied here, not emptied. The caller must clear it, or its text would run into the
  // next field and be counted twice in the size check.
  recordBytes_ += field_.size();
  fields_.push_back(field_);
  if (receiver_ != nullptr) receiver_->OnField(record_, fieldNumber_, field_);
  ++fieldNumber_;
}

bool CCsvFile::DeliverRecord() {
  for (const std::string& field : fields_) {
    // A sound length shorter than the field means a bad byte. All fields are checked before
    // OnRecord, so a record is handed over whole or not at all.
    if (Zorv::Platform::Utf8SoundLength(field) != field.size()) {
      return Fail("record " + std::to_string(record_ + 1) + " is not UTF-8 text; the rest is not read");
    }
  }
  if (receiver_ != nullptr) receiver_->OnRecord(record_, fields_);
  ++record_;
  fieldNumber_ = 0;
  fields_.clear();
  recordBytes_ = 0;
  return true;
}

bool CCsvFile::Run(const TReadBlock& read, char separator, CCsvFileItf* receiver) {
  state_ = 0;
  record_ = 0;
  fieldNumber_ = 0;
  separator_ = separator;
  receiver_ = receiver;
  field_.clear();
  fields_.clear();
  recordBytes_ = 0;
  problem_.clear();

  // The bytes not yet taken, with up to two of look-ahead: a token that
  // spans two blocks reads as if the file were one block.
  std::string window;
  size_t at = 0;
  bool end = false;
  char block[kCsvBlockBytes];
  auto fill = [&]() -> bool {
    // Three bytes cover the longest token, CR CR LF. It is a loop because one read may bring a
    // single byte; the erase moves two bytes at most.
    while (!end && window.size() - at < 3) {
      window.erase(0, at);
      at = 0;
      const int64_t got = read(block, sizeof block);
      if (got < 0) return Fail("the file cannot be read to its end");
      if (got == 0) {
        end = true;
      } else {
        window.append(block, static_cast<size_t>(got));
      }
    }
    return true;
  };
  auto byteAt = [&](size_t offset) -> int {
    // The cast keeps byte 0xFF at 255, apart from kNoByte, which is -1.
    return at + offset < window.size() ? static_cast<unsigned char>(window[at + offset]) : kNoByte;
  };

  while (true) {
    if (!fill()) return false;
    if (at == window.size()) break;
    const int c = byteAt(0);
    const int c1 = byteAt(1);
    const int c2 = byteAt(2);
    size_t take = 1;
    switch (state_) {
      case 0:
        if (c == kQuote) {
          field_.clear();
          state_ = 1;
        } else if (c == static_cast<unsigned char>(separator_)) {
          EndField();
          field_.clear();
        } else if (c == '\r' && c1 == '\n') {
          EndField();
          if (!DeliverRecord()) return false;
          field_.clear();
          take = 2;
        } else {
          field_ += static_cast<char>(c);
        }
        break;
      case 1:
        // The doubled quote has to be tested before the single one, or the first of the pair would
        // close the field.
        if (c == kQuote && c1 == kQuote) {
          field_ += kQuote;
          take = 2;
        } else if (c == kQuote) {
          EndField();
          field_.clear();
          state_ = 2;
        } else if (c == '\r' && c1 == '\r' && c2 == '\n') {
          field_ += "\r\n";
          take = 3;
        } else {
          field_ += static_cast<char>(c);
        }
        break;
      default:
        // The field was already ended at its closing quote, so EndField is not called again. After
        // a separator state 0 takes over, and a CR LF there ends one more, empty field.
        if (c == static_cast<unsigned char>(separator_)) {
          state_ = 0;
        } else if (c == '\r' && c1 == '\n') {
          if (!DeliverRecord()) return false;
          take = 2;
          state_ = 0;
        }
        break;
    }
    at += take;
    // Checked after each token and not at the record's end, so a quote that is never closed stops
    // here instead of drawing the whole file into memory.
    if (recordBytes_ + field_.size() > kMaxCsvRecordBytes) {
      return Fail("record " + std::to_string(record_ + 1) + " is longer than 16 MiB; the rest is not read");
    }
  }
  // Each part catches its own case: "ab" leaves field_ filled, "a," leaves only fields_ filled,
  // and a lone opening quote shows only in state_.
  if (!field_.empty() || !fields_.empty() || state_ != 0) {
    return Fail("the file ends inside record " + std::to_string(record_ + 1) + ", which is dropped");
  }
  return true;
}

}  // namespace CsvFile
