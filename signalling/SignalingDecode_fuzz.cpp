// Received legacy messages of any shape: every check kind and both
// strictness modes decode without a fault, what a decode leaves (all of it,
// or the elements read before a failure) dumps without a fault, and a
// message that decodes encodes to bytes whose length is the measured one and
// which decode and encode again to the same bytes.
#include <cstring>
#include <vector>

#include "signalling/DumpFuzzCheck.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using C = CVoipSignalingMessageV2;

constexpr uint32_t kOffset = 18;
constexpr uint32_t kCheckKinds[] = {0, 1, 2, 4, 6, 7, 10, 12, 15, 16};

std::vector<uint8_t> EncodeChecked(C& message) {
  const uint32_t measured = message.GetEncodedLength();
  if (!message.Encode(C::kCheckConnectionServerSession, kOffset, true)) {
    // Derived older versions may push a large message past the 16-bit
    // limit; nothing else may fail here.
    ZORV_FUZZ_CHECK(message.m_uiErrorCode == C::errNoRoom);
    ZORV_FUZZ_CHECK(measured + kOffset > 0xFFFF);
    return {};
  }
  ZORV_FUZZ_CHECK(message.m_uiEncodedLength == kOffset + measured);
  for (uint32_t i = 0; i < kOffset; ++i) ZORV_FUZZ_CHECK(message.m_pucBuffer[i] == 0);
  ZORV_FUZZ_CHECK(message.m_pucBuffer[kOffset] == 1);
  return std::vector<uint8_t>(message.m_pucBuffer.get() + kOffset, message.m_pucBuffer.get() + message.m_uiEncodedLength);
}

}  // namespace

ZORV_FUZZ_TARGET(SignalingDecode) {
  const uint32_t length = static_cast<uint32_t>(size);
  C message;
  IEHeaderV2 header;
  message.DecodeHeader(data, length, header);

  bool anyDecoded = false;
  for (uint32_t kind : kCheckKinds) {
    for (bool strict : {true, false}) {
      const bool decoded = message.Decode(kind, data, length, strict);
      ZORV_FUZZ_CHECK(decoded || message.m_uiErrorCode != 0);
      anyDecoded |= decoded;
      // The check kinds decide only the mandatory elements: one dump of
      // each strictness covers what the decoder fills.
      if (kind == 0) LegacyFuzz::CheckDump(message, true);
    }
  }
  if (!anyDecoded || !message.Decode(C::kCheckConnectionServerSession, data, length, false)) return 0;

  // The copy must encode as the original.
  C copy(message);
  const std::vector<uint8_t> first = EncodeChecked(message);
  if (first.empty()) return 0;
  const std::vector<uint8_t> copied = EncodeChecked(copy);
  ZORV_FUZZ_CHECK(copied == first);

  // A second encode of the same object gives the bytes that every later
  // round gives (the first may differ only by a ChargeInfoV1 that travelled
  // both as itself and as the copy of ChargeInfoV2).
  const std::vector<uint8_t> second = EncodeChecked(message);
  ZORV_FUZZ_CHECK(!second.empty());
  if (!(message.IsPresent(C::ieChargeInfoV1) && message.IsPresent(C::ieChargeInfoV2))) {
    ZORV_FUZZ_CHECK(second == first);
  }

  C again;
  ZORV_FUZZ_CHECK(again.Decode(C::kCheckConnectionServerSession, second.data(), static_cast<uint32_t>(second.size()), true));
  const std::vector<uint8_t> third = EncodeChecked(again);
  ZORV_FUZZ_CHECK(third == second);
  return 0;
}
