/*
 * Folds the text to lower case, runs its bytes through the loop that the index selects, and cuts
 * the result to 31 bits. The arithmetic is unsigned 32-bit throughout, so overflow wraps and is
 * part of each function's result.
 */
#include "framework/util/StringHash.h"

#include <string>

#include "platform/Text.h"

namespace Zorv::Ng {
namespace {

// The characters enter the sums as signed bytes: letters above 127 count as
// negative numbers, which wrap around in the unsigned accumulator.
uint32_t Signed(char c) { return uint32_t(int32_t(static_cast<signed char>(c))); }

}  // namespace

uint32_t StringHash(uint32_t index, std::string_view text) {
  if (index >= kStringHashCount) return 0;
  const std::string lower = Platform::ToLowerAscii(text);
  uint32_t h = 0;
  switch (index) {
    case 0:
      for (size_t i = 0; i < lower.size(); ++i) {
        const uint32_t c = Signed(lower[i]);
        if (i % 2 == 0) {
          h ^= (h << 7) ^ c ^ (h >> 3);
        } else {
          h ^= ~((h << 11) ^ c ^ (h >> 5));
        }
      }
      break;
    case 1:
      for (char c : lower) h = h * 131 + Signed(c);
      break;
    case 2:
      h = 5381;
      for (char c : lower) h = h * 33 + Signed(c);
      break;
    case 3:
      for (char c : lower) {
        h = (h << 4) + Signed(c);
        const uint32_t x = h & 0xf0000000u;
        // Folds the top four bits into bits 4 to 7 before they are cleared. That keeps h below
        // 2^28, so the next shift by four loses nothing.
        if (x) h ^= x >> 24;
        h &= ~x;
      }
      break;
    case 4:
      h = 1315423911u;
      for (char c : lower) h ^= (h << 5) + Signed(c) + (h >> 2);
      break;
    case 5:
      for (char c : lower) {
        if (c == '\0') break;
        h = (h << 4) + Signed(c);
        const uint32_t x = h & 0xf0000000u;
        if (x) h = (h ^ (x >> 24)) & ~0xf0000000u;
      }
      break;
    case 6: {
      uint32_t a = 63689;
      for (char c : lower) {
        h = h * a + Signed(c);
        // The multiplier changes after each character, wrapping at 32 bits, so a character's
        // weight depends on its position.
        a *= 378551;
      }
      break;
    }
    case 7:
      for (char c : lower) h = h * 65599 + Signed(c);
      break;
  }
  // Clears the top bit: 0xffffffe9 becomes 0x7fffffe9.
  return h & 0x7fffffffu;
}

}  // namespace Zorv::Ng
