// The dump's properties for the legacy message's fuzz targets: any message
// that the decoder leaves or a caller builds dumps without a fault, the text
// is empty exactly when nothing is present, and (with `compareCopy`) a copy
// of the message dumps alike. Used by the fuzz targets only; not part of the
// library.
#pragma once

#include <string>

#include "messaging/ErrorServerMessage.h"
#include "signalling/SignalingDump.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "support/fuzz/FuzzTarget.h"

namespace LegacyFuzz {

inline void CheckDump(const CVoipSignalingMessageV2& message, bool compareCopy) {
  using C = CVoipSignalingMessageV2;
  const std::string text = message.Dump();
  bool anything = !message.m_lstUnknownIEs.empty();
  for (int flag = 0; flag < C::kPresenceFlagCount && !anything; ++flag) {
    anything = message.IsPresent(static_cast<C::EIE>(flag));
  }
  ZORV_FUZZ_CHECK(text.empty() == !anything);
  // The trace takes the text up to a zero byte: none may be inside.
  ZORV_FUZZ_CHECK(text.find('\0') == std::string::npos);
  if (message.IsPresent(C::ieHeaderV2)) ZORV_FUZZ_CHECK(text.starts_with("IEHeaderV2:\n"));
  if (compareCopy) ZORV_FUZZ_CHECK(C(message).Dump() == text);

  // The second mode of the balance: a sign, units and two decimals.
  const std::string amount = DumpIE(message.m_tBalanceV4, true);
  ZORV_FUZZ_CHECK(amount.size() >= 4 && amount[amount.size() - 3] == '.');

  // Element 323 is read as an error-server message where its bytes are one.
  CErrorServerMessage report;
  if (message.m_tNgErrorServerMessage.GetMessage(report)) {
    (void)report.Dump();
  } else {
    ZORV_FUZZ_CHECK(!report.GetErrorText().empty());
  }
}

}  // namespace LegacyFuzz
