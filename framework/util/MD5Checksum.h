// The MD5 message digest (RFC 1321) and the two forms the system uses it in:
// the digest as 32 lower-case hexadecimal characters (file transfers, the
// captcha control) and a 64-bit number made of its first eight bytes, a
// compact identifier (the message codec's element identifiers, the bandwidth
// test, the portal and item operations).
//
// MD5 is used here for identifiers and checksums only, never for security.
// A CMD5Checksum object is used by one thread at a time; the free functions
// keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zorv::Ng {

class CMD5Checksum {
 public:
  static constexpr size_t kDigestSize = 16;

  CMD5Checksum();
  virtual ~CMD5Checksum();

  // A null pointer adds nothing, whatever the length.
  void Update(const void* bytes, size_t length);
  // Each finishes the digest and resets the object, so that one object can
  // digest several messages in turn.
  void Final(uint8_t digest[kDigestSize]);
  // 32 lower-case hexadecimal characters, digest byte 0 first.
  std::string FinalText();
  // Digest bytes 0 to 7, byte 0 the most significant.
  uint64_t FinalNumber();

 private:
  void Reset();
  void Transform(const uint8_t block[64]);

  uint8_t buffer_[64];
  uint32_t bitCount_[2];  // message length in bits: low word, high word
  uint32_t state_[4];     // chaining words A, B, C, D
};

// Empty for a null pointer, like Md5Hash64's 0: no digest of bytes that
// are not there.
std::string Md5Text(const void* bytes, size_t length);
void Md5Text(const std::string& text, std::string& out);

// 0 for a null pointer, without digesting anything.
uint64_t Md5Hash64(const void* bytes, size_t length);
uint64_t Md5Hash64(const std::string& text);
// A zero-terminated text, without its terminating zero.
uint64_t Md5Hash64(const char* text);

}  // namespace Zorv::Ng
