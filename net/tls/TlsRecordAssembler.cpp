#include "net/tls/TlsRecordAssembler.h"

#include <algorithm>

namespace Zorv::Ng::Connections {

ERecordStep CTlsRecordAssembler::Take(const uint8_t* data, size_t length, size_t& used) {
  used = 0;
  while (headerCount_ < kHeaderSize && used < length) header_[headerCount_++] = data[used++];
  if (headerCount_ < kHeaderSize) return ERecordStep::NeedMore;
  if (bodyCount_ == 0) {
    recordLength_ = (uint32_t{header_[3]} << 8) | header_[4];
    if (recordLength_ > kMaxBody) {
      used = 0;
      return ERecordStep::TooLong;
    }
  }
  const size_t body = std::min<size_t>(recordLength_ - bodyCount_, length - used);
  bodyCount_ += static_cast<uint32_t>(body);
  used += body;
  if (bodyCount_ < recordLength_) return ERecordStep::NeedMore;
  // An empty record is complete with its header.
  Reset();
  return ERecordStep::Record;
}

void CTlsRecordAssembler::Reset() {
  headerCount_ = 0;
  recordLength_ = 0;
  bodyCount_ = 0;
}

}  // namespace Zorv::Ng::Connections
