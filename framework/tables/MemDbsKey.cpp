/*
 * Turns a flat run of integers into per-digit masks, shifts, units and radixes that locate each
 * digit within a key. DescribeKeyDigits writes such a run for equal units of 2-bit digits;
 * SetLayout parses it and ends the process on an impossible count or width.
 */
#include "framework/tables/MemDbsKey.h"

#include <vector>

#include "framework/tables/MemDbs.h"

namespace Zorv::Ng {

namespace {
// Far beyond any key of the system (the largest has 2464 positions); a
// description asking for more is a programming error.
constexpr int32_t kMaxDigitPositions = 1 << 20;
}  // namespace

int CMemDbsKeyBase::SetLayout(const int32_t* description) {
  const int32_t digits = description[0];
  if (digits <= 0 || digits > kMaxDigitPositions) {
    _Private::MemDbsFatal("CMemDbsKey::SetLayout - impossible digit count %d", digits);
  }
  const auto count = static_cast<size_t>(digits);
  m_pMask = std::make_unique<uint32_t[]>(count);
  m_pShift = std::make_unique<int32_t[]>(count);
  m_pUnit = std::make_unique<int32_t[]>(count);
  m_pRadix = std::make_unique<int32_t[]>(count);
  m_iDigitCount = digits;

  int32_t filled = 0;
  int read = 1;
  while (filled < digits) {
    const int32_t unit = description[read++];
    const int32_t width = description[read++];
    if (width <= 0 || width > 32) _Private::MemDbsFatal("CMemDbsKey::SetLayout - unit width %d", width);
    uint32_t bit = 1u << (width - 1);
    int32_t remaining = width;
    // The bit reaches 0 once the unit's width is covered; the last group may end sooner, when all
    // digits are filled.
    while (bit != 0 && filled < digits) {
      const int32_t digitWidth = description[read++];
      // A digit wider than the bits left would make its shift negative.
      if (digitWidth <= 0 || digitWidth > remaining) {
        _Private::MemDbsFatal("CMemDbsKey::SetLayout - digit width %d", digitWidth);
      }
      uint32_t mask = 0;
      for (int32_t b = 0; b < digitWidth; ++b) {
        mask |= bit;
        bit >>= 1;
      }
      remaining -= digitWidth;
      // An 8-bit unit in 2-bit digits gets masks 0xC0, 0x30, 0x0C, 0x03 and shifts 6, 4, 2, 0.
      m_pMask[filled] = mask;
      m_pShift[filled] = remaining;
      m_pUnit[filled] = unit;
      m_pRadix[filled] = 1 << digitWidth;
      ++filled;
    }
  }
  // A composite key starts its second part's description at this offset.
  return read;
}

void DescribeKeyDigits(CMemDbsKeyBase& key, int unitCount, int unitWidth) {
  std::vector<int32_t> description;
  // Three 8-bit units take 1 + 3 * (2 + 4) = 19 integers, describing 12 digits.
  description.reserve(1 + static_cast<size_t>(unitCount) * static_cast<size_t>(2 + unitWidth / 2));
  description.push_back(unitCount * (unitWidth / 2));
  for (int unit = 0; unit < unitCount; ++unit) {
    description.push_back(unit);
    description.push_back(unitWidth);
    for (int digit = 0; digit < unitWidth / 2; ++digit) description.push_back(2);
  }
  key.SetLayout(description.data());
}

}  // namespace Zorv::Ng
