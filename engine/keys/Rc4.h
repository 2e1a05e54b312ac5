// RC4, the stream cipher the service speaks for its signalling and for the
// media of older clients: a key schedule, then a key stream XORed over the
// data. The state carries on from one call to the next; Restart puts the
// key stream back at its beginning without a new key schedule.
//
//   CRc4 rc4(key, 16);
//   rc4.Process(message, length);   // enciphers, or deciphers: the same
//   rc4.Restart();                  // the next message starts the key stream again
//
// The state table holds 32-bit entries and eight bytes of key stream are
// XORed at once: what keeps the byte-serial cipher fed on 64-bit machines.
//
// Threads: one user at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::Engine {

class CRc4 {
 public:
  static constexpr size_t kMaxKeyLength = 256;

  CRc4() = default;
  CRc4(const uint8_t* key, size_t length) { SetKey(key, length); }

  // False (and no key) for an empty or over-long key.
  bool SetKey(const uint8_t* key, size_t length);
  bool HasKey() const { return keyed_; }
  void Restart();
  // XORs the key stream over `data`, in place.
  void Process(uint8_t* data, size_t length);
  // Moves the key stream on by `count` bytes without data.
  void Skip(uint64_t count);

 private:
  uint32_t initial_[256] = {};
  uint32_t s_[256] = {};
  uint32_t i_ = 0;
  uint32_t j_ = 0;
  bool keyed_ = false;
};

}  // namespace Zorv::Engine
