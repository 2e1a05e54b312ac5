// Cuts a received TLS byte stream into records.
//
// The TLS links hand each record to their session when its last byte has
// arrived, and so they decrypt one record at a time and can stop between
// records (an owner may end the link from inside a data callback). The
// assembler only counts: the bytes themselves go straight to the session.
//
//   while (length > 0) {
//     size_t used = 0;
//     const ERecordStep step = assembler.Take(data, length, used);
//     if (step == ERecordStep::TooLong) ... end the link
//     session.Feed(data, used);
//     data += used; length -= used;
//     if (step == ERecordStep::Record) ... handle the record
//   }
//
// One per link; used by the link's owner thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::Ng::Connections {

enum class ERecordStep {
  NeedMore,  // every byte was taken; the record is not complete yet
  Record,    // the taken bytes end a record
  TooLong,   // the header announces more than a record may hold; nothing taken
};

class CTlsRecordAssembler {
 public:
  static constexpr size_t kHeaderSize = 5;
  // The largest record body the protocol allows (16,384 bytes of data plus
  // 2,048 of expansion); anything longer is not TLS.
  static constexpr uint32_t kMaxBody = 16384 + 2048;

  // Takes bytes up to the end of the current record; `used` says how many.
  ERecordStep Take(const uint8_t* data, size_t length, size_t& used);
  void Reset();

  // Of the record in progress.
  bool HeaderComplete() const { return headerCount_ == kHeaderSize; }
  uint32_t RecordLength() const { return recordLength_; }

 private:
  uint8_t header_[kHeaderSize] = {};
  size_t headerCount_ = 0;
  uint32_t recordLength_ = 0;
  uint32_t bodyCount_ = 0;
};

}  // namespace Zorv::Ng::Connections
