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

int CompareStringNoCase(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = FoldAscii(a[i]);
    const uint8_t y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;  // a NUL (0) is below every other byte: the text that ends first
    if (x == 0) return 0;                // both end here
  }
  if (a.size() == b.size()) return 0;
  // The shorter string ends at `common`; the longer one may end there too.
  const std::string& longer = a.size() > b.size() ? a : b;
  if (longer[common] == 0) return 0;
  return a.size() < b.size() ? -1 : 1;
}

uint32_t Utf8SafeCut(const char* text, uint32_t cut) {
  if (!IsUtf8Continuation(text[cut])) return cut;
  for (uint32_t back = 1; back <= 3 && back <= cut; ++back) {
    const uint32_t start = cut - back;
    if (IsUtf8Continuation(text[start])) continue;
    const uint32_t length = Utf8LeadLength(static_cast<uint8_t>(text[start]));
    if (length <= back) return cut;
    // The character must be whole: continuation bytes up to its end. A NUL
    // stops the check, so nothing past the text is read.
    for (uint32_t i = start + 1; i < start + length; ++i) {
      if (!IsUtf8Continuation(text[i])) return cut;
    }
    return start;
  }
  return cut;
}

}  // namespace Zorv::Ng::_Private
