/*
 * Runs RC4 from two tables: SetKey builds the scheduled one, and Restart copies it to the working
 * one, which Process and Skip then permute. Both carry the table and its two indices on to the
 * next call, so the two ends must consume the same number of bytes to stay in step.
 */
#include "engine/keys/Rc4.h"

#include <bit>
#include <cstring>

namespace Zorv::Engine {

bool CRc4::SetKey(const uint8_t* key, size_t length) {
  // Cleared first, so a refused key leaves HasKey false even when an earlier key had been
  // accepted.
  keyed_ = false;
  if (key == nullptr || length == 0 || length > kMaxKeyLength) return false;
  for (uint32_t n = 0; n < 256; ++n) initial_[n] = n;
  uint32_t j = 0;
  for (uint32_t n = 0; n < 256; ++n) {
    // A short key repeats: with 16 bytes, entry 16 uses key[0] again.
    j = (j + initial_[n] + key[n % length]) & 255;
    const uint32_t t = initial_[n];
    initial_[n] = initial_[j];
    initial_[j] = t;
  }
  keyed_ = true;
  Restart();
  return true;
}

void CRc4::Restart() {
  std::memcpy(s_, initial_, sizeof s_);
  i_ = 0;
  j_ = 0;
}

// Eight key-stream bytes go into one word, the first in the lowest byte.
static_assert(std::endian::native == std::endian::little);

void CRc4::Process(uint8_t* data, size_t length) {
  // Locals keep the state in registers through the loops.
  uint32_t i = i_, j = j_;
  uint32_t* const s = s_;
  size_t n = 0;
  // 20 bytes take two rounds here and leave four for the loop below.
  for (; n + 8 <= length; n += 8) {
    uint64_t stream = 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      i = (i + 1) & 255;
      const uint32_t si = s[i];
      j = (j + si) & 255;
      const uint32_t sj = s[j];
      s[j] = si;
      s[i] = sj;
      // The swap does not alter the sum of the two entries, so the saved values still give the
      // right index.
      stream |= static_cast<uint64_t>(s[(si + sj) & 255]) << (8 * k);
    }
    uint64_t word;
    std::memcpy(&word, data + n, sizeof word);  // little-endian: byte k is bits 8k..8k+7
    word ^= stream;
    std::memcpy(data + n, &word, sizeof word);
  }
  for (; n < length; ++n) {
    i = (i + 1) & 255;
    const uint32_t si = s[i];
    j = (j + si) & 255;
    const uint32_t sj = s[j];
    s[j] = si;
    s[i] = sj;
    data[n] ^= static_cast<uint8_t>(s[(si + sj) & 255]);
  }
  i_ = i;
  j_ = j;
}

void CRc4::Skip(uint64_t count) {
  uint32_t i = i_, j = j_;
  uint32_t* const s = s_;
  // The same swaps as in Process with the output left out, so the time grows with the count.
  for (uint64_t n = 0; n < count; ++n) {
    i = (i + 1) & 255;
    const uint32_t si = s[i];
    j = (j + si) & 255;
    s[i] = s[j];
    s[j] = si;
  }
  i_ = i;
  j_ = j;
}

}  // namespace Zorv::Engine
