#include "framework/tables/MemDbsKeys.h"

namespace Zorv::Ng::_Private {

uint32_t TextFirstDifference(const STextView& a, const STextView& b) {
  const uint32_t common = std::min(a.length, b.length);
  const uint32_t fixed = a.fixedChars;
  for (uint32_t i = 0; i < common; ++i) {
    const uint32_t x = static_cast<uint32_t>(FoldAscii(a.text[i]) ^ FoldAscii(b.text[i]));
    if (x == 0) continue;
    if (i < fixed) return 4 * i + FirstDigitInByte(x);
    return a.extended ? 4 * fixed + 5 * (i - fixed) + 1 + FirstDigitInByte(x) : kMemDbsNoDifference;
  }
  if (a.length == b.length) return kMemDbsNoDifference;
  // The shorter text ends at `common`: its digits there are 0 (inside the
  // fixed positions) or its closing 0 against the longer one's 1.
  const STextView& longer = a.length > b.length ? a : b;
  if (common < fixed) return 4 * common + FirstDigitInByte(FoldAscii(longer.text[common]));
  return a.extended ? 4 * fixed + 5 * (common - fixed) : kMemDbsNoDifference;
}

int CompareTextNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  const size_t common = std::min(aLength, bLength);
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = FoldAscii(a[i]);
    const uint8_t y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

}  // namespace Zorv::Ng::_Private
