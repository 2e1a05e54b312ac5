// AES-128 in counter mode with a counter field narrower than the block: the
// media encryption of calls counts its key-stream blocks in the last two
// bytes of the counter block only, so that the bytes in front of them (salt,
// SSRC and packet index) are never touched by a carry.
//
//   CAes128Counter aes;
//   if (!aes.SetKey(key)) ... the library cannot be set up
//   aes.Crypt(counterBlock, payload, length);   // in place; the same decrypts
//
// OpenSSL's counter mode (EVP_aes_128_ctr) underneath; where the 16-bit
// field would wrap, the stream restarts from the same block with the field
// at 0, as a 16-bit counter does.
//
// Threads: one object serves one thread at a time (owner serialises calls).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::Platform {

class CAes128Counter {
 public:
  static constexpr size_t kKeyBytes = 16;
  static constexpr size_t kBlockBytes = 16;

  CAes128Counter();
  ~CAes128Counter();
  CAes128Counter(const CAes128Counter&) = delete;
  CAes128Counter& operator=(const CAes128Counter&) = delete;

  // Builds the key schedule; false when the library cannot (the object is
  // then not ready).
  bool SetKey(const uint8_t (&key)[kKeyBytes]);
  bool IsReady() const { return ready_; }
  // Forgets the key schedule.
  void Clear();

  // XORs `length` bytes of key stream into `data`, starting from
  // `counterBlock` and counting in its last two bytes. False when not
  // ready or the library fails.
  bool Crypt(const uint8_t (&counterBlock)[kBlockBytes], uint8_t* data, size_t length);

 private:
  struct SState;
  SState* state_;
  bool ready_ = false;
};

// Overwrites key material with zeros in a way the compiler keeps.
void WipeKeyBytes(void* bytes, size_t length);

}  // namespace Zorv::Platform
