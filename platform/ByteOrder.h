// Big-endian (network order) reads and writes of wire integers at any
// alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace Zorv::Platform {

// On a little-endian host 0x1234 is swapped to 0x3412, whose bytes lie in memory as 12 34, the
// network order.
inline void PutBigEndian16(uint8_t* p, uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}
inline void PutBigEndian32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void PutBigEndian64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
// The reverse of PutBigEndian16: bytes 12 34 load as 0x3412 on a little-endian host and are
// swapped to 0x1234.
inline uint16_t GetBigEndian16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}
inline uint32_t GetBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t GetBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

}  // namespace Zorv::Platform
