// The receive buffer of the VTP client protocol: the bytes of the TLS
// stream that do not form a whole frame yet.
//
// Two arrays, one of them current. Append copies the new bytes behind the
// used ones, growing both arrays when the room is too small (so the buffer
// grows only as bytes arrive, never by a length the peer announced);
// Consume moves the unconsumed tail to the start of the other array and
// makes that one current; the protocol consumes once per arrival, after the
// last whole frame, so a tail is moved once per arrival and nothing is
// allocated while the frames fit.
//
// Owned by the protocol and used under the framework lock only.
#pragma once

#include <cstdint>
#include <vector>

namespace Vtp {

class CVtpRxBuffer {
 public:
  static constexpr uint32_t kInitialCapacity = 1024;

  CVtpRxBuffer() { Reset(); }

  void Append(const uint8_t* bytes, uint32_t length);
  // n equal to the used count empties the buffer; n above it does nothing.
  void Consume(uint32_t n);
  // Frees both arrays and starts again with two of the initial size.
  void Reset();

  const uint8_t* Data() const { return arrays_[current_].data(); }
  uint32_t Used() const { return used_; }
  uint32_t Capacity() const { return static_cast<uint32_t>(arrays_[current_].size()); }

 private:
  std::vector<uint8_t> arrays_[2];
  int current_ = 0;
  uint32_t used_ = 0;
};

}  // namespace Vtp
