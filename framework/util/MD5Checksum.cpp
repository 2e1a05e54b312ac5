/*
 * Computes MD5 digests of data that may arrive in pieces, and offers them as bytes, hex text or a
 * 64-bit number. Update counts the bits, collects partial blocks in buffer_ and passes full
 * 64-byte blocks to Transform, which folds them into state_. Final adds padding and length through
 * Update, writes out the state and resets, so the object can start on a new message. The free
 * functions do all this in one call.
 */
#include "framework/util/MD5Checksum.h"

#include <algorithm>
#include <cstring>

namespace Zorv::Ng {
namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-round shift amounts and the sine table of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined; the table's amounts run from 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint32_t ReadLittleEndian(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLittleEndian(uint8_t* p, uint32_t x) {
  p[0] = uint8_t(x);
  p[1] = uint8_t(x >> 8);
  p[2] = uint8_t(x >> 16);
  p[3] = uint8_t(x >> 24);
}

}  // namespace

CMD5Checksum::CMD5Checksum() { Reset(); }

CMD5Checksum::~CMD5Checksum() = default;

void CMD5Checksum::Reset() {
  std::memset(buffer_, 0, sizeof buffer_);
  bitCount_[0] = bitCount_[1] = 0;
  std::memcpy(state_, kInitialState, sizeof state_);
}

// Mixes one block into the state in 64 steps, 16 for each of four functions f. g picks the message
// word, with & 15 as modulo 16: step 17 takes (5 * 17 + 1) & 15 = 6.
void CMD5Checksum::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = ReadLittleEndian(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t rotated = RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  // Added to the old state, not stored over it, which chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void CMD5Checksum::Update(const void* bytes, size_t length) {
  if (!bytes) return;
  const uint8_t* input = static_cast<const uint8_t*>(bytes);
  // Bytes waiting in buffer_: after 100 bytes the count is 800 bits, and 100 & 63 = 36.
  size_t used = (bitCount_[0] >> 3) & 63;
  // Summed in 64 bits so that the low word carries into the high one: 2^29 bytes are 2^32 bits,
  // stored as low 0 and high 1.
  const uint64_t bits = (uint64_t(bitCount_[1]) << 32 | bitCount_[0]) + uint64_t(length) * 8;
  bitCount_[0] = uint32_t(bits);
  bitCount_[1] = uint32_t(bits >> 32);
  if (used) {
    const size_t take = std::min(length, 64 - used);
    std::memcpy(buffer_ + used, input, take);
    used += take;
    input += take;
    length -= take;
    // Still no full block; the bytes wait for the next call.
    if (used < 64) return;
    Transform(buffer_);
  }
  // Full blocks are hashed straight from the input, without a copy.
  for (; length >= 64; input += 64, length -= 64) Transform(input);
  if (length) std::memcpy(buffer_, input, length);
}

void CMD5Checksum::Final(uint8_t digest[kDigestSize]) {
  // Saved before padding, because Update counts the padding bytes as well.
  uint8_t lengthBytes[8];
  WriteLittleEndian(lengthBytes, bitCount_[0]);
  WriteLittleEndian(lengthBytes + 4, bitCount_[1]);
  // Pad with 0x80 and zeros up to 56 bytes modulo 64, then the bit length.
  static constexpr uint8_t kPadding[64] = {0x80};
  const size_t used = (bitCount_[0] >> 3) & 63;
  // With 3 bytes waiting, 53 of padding reach 56 and the length completes the block. With 60 there
  // is no room for the length, so 60 more reach 120 and a second block is filled. The most needed
  // is 64, the size of kPadding.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(lengthBytes, 8);
  for (int i = 0; i < 4; ++i) WriteLittleEndian(digest + 4 * i, state_[i]);
  Reset();
}

std::string CMD5Checksum::FinalText() {
  uint8_t digest[kDigestSize];
  Final(digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(2 * kDigestSize, '0');
  for (size_t i = 0; i < kDigestSize; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

uint64_t CMD5Checksum::FinalNumber() {
  uint8_t digest[kDigestSize];
  Final(digest);
  uint64_t number = 0;
  // The first digest byte becomes the highest, so the number equals the first 16 digits of
  // FinalText: "abc" gives 0x900150983cd24fb0.
  for (int i = 0; i < 8; ++i) number = number << 8 | digest[i];
  return number;
}

std::string Md5Text(const void* bytes, size_t length) {
  // Null gives an empty text, while a valid pointer with length 0 gives the digest of an empty
  // message.
  if (!bytes) return {};
  CMD5Checksum md5;
  md5.Update(bytes, length);
  return md5.FinalText();
}

// The digest is complete before out is assigned, so text and out may be the same string.
void Md5Text(const std::string& text, std::string& out) { out = Md5Text(text.data(), text.size()); }

uint64_t Md5Hash64(const void* bytes, size_t length) {
  if (!bytes) return 0;
  CMD5Checksum md5;
  md5.Update(bytes, length);
  return md5.FinalNumber();
}

uint64_t Md5Hash64(const std::string& text) { return Md5Hash64(text.data(), text.size()); }

// Hashes up to the terminating null, whereas the std::string overload includes embedded nulls.
uint64_t Md5Hash64(const char* text) { return text ? Md5Hash64(text, std::strlen(text)) : 0; }

}  // namespace Zorv::Ng
