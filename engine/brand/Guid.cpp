/*
 * Draws 16 random bytes, fixes the version and variant bits, which leaves 122 random ones, and
 * prints the result as text.
 */
#include "engine/brand/Guid.h"

#include <cstdint>

#include "platform/SecureRandom.h"
#include "platform/Text.h"

bool CreateGuidString(std::string& text) {
  uint8_t b[16];
  if (!Zorv::Platform::SecureRandomBytes(b, sizeof b)) return false;
  // For example, a drawn 0xAB becomes 0x4B here, and 0xFF in the variant byte becomes 0xBF.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  text =
      Zorv::Platform::Format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                             b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return true;
}
