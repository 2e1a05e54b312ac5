// Media packets come from any peer: the header parser takes arbitrary bytes,
// never reads outside them, and what it reads writes back to the same bytes.
#include <cstring>

#include "net/udp/RtpHeader.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(RtpHeader) {
  CRtpHeader header;
  const auto length = static_cast<uint32_t>(size);
  if (!header.Parse(data, length)) {
    ZORV_FUZZ_CHECK(size < CRtpHeader::kSize);
    return 0;
  }
  ZORV_FUZZ_CHECK(header.m_PayloadLength == length - CRtpHeader::kSize);
  ZORV_FUZZ_CHECK(header.m_PayloadLength == 0 ? header.m_pPayload == nullptr : header.m_pPayload == data + 12);
  uint8_t again[CRtpHeader::kSize];
  header.WriteHeader(again);
  ZORV_FUZZ_CHECK(std::memcmp(again, data, CRtpHeader::kSize) == 0);
  return 0;
}
