/*
 * Collects stream bytes until the protocol can take whole frames from the front, swapping between
 * two equally sized arrays.
 */
#include "vtp/VtpRxBuffer.h"

#include <algorithm>
#include <cstring>

namespace Vtp {

void CVtpRxBuffer::Append(const uint8_t* bytes, uint32_t length) {
  if (length == 0) return;
  const size_t needed = size_t{used_} + length;
  std::vector<uint8_t>& current = arrays_[current_];
  if (needed > current.size()) {
    // Doubling keeps a frame that arrives in many small pieces from being
    // copied once per piece.
    const size_t capacity = std::max(needed, current.size() * 2);
    // With 1000 bytes used of 1024, appending 100 needs 1100 and grows to 2048.
    std::vector<uint8_t> grown(capacity);
    std::memcpy(grown.data(), current.data(), used_);
    current.swap(grown);
    // Consume copies into the other array without a size check, so both must grow together.
    arrays_[1 - current_].assign(capacity, 0);
  }
  std::memcpy(current.data() + used_, bytes, length);
  used_ = static_cast<uint32_t>(needed);
}

void CVtpRxBuffer::Consume(uint32_t n) {
  if (n > used_) return;
  if (n == used_) {
    used_ = 0;
    return;
  }
  const int other = 1 - current_;
  std::memcpy(arrays_[other].data(), arrays_[current_].data() + n, used_ - n);
  current_ = other;
  used_ -= n;
}

void CVtpRxBuffer::Reset() {
  for (std::vector<uint8_t>& array : arrays_) {
    // Swapping with a new vector releases grown memory, which assign would keep.
    std::vector<uint8_t>(kInitialCapacity).swap(array);
  }
  current_ = 0;
  used_ = 0;
}

}  // namespace Vtp
