// A block of samples owned by a signal-processing object: allocated when the
// object is set up (or grows when a longer block arrives), never on the
// frame path otherwise, aligned for vector loads, released on demand.
// Allocation failure is a result, not an exception: the object's set-up
// reports it as false.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace Zorv::Voice {

template <typename T>
class CSampleBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "samples are plain values");

 public:
  CSampleBuffer() = default;
  ~CSampleBuffer() { Release(); }
  CSampleBuffer(const CSampleBuffer&) = delete;
  CSampleBuffer& operator=(const CSampleBuffer&) = delete;

  // Replaces the block with `count` zeroed samples; false (and empty) when
  // the memory is not there.
  bool Allocate(size_t count) {
    Release();
    return Grow(count, false);
  }

  // Makes room for at least `count` samples. A larger block is zeroed and,
  // with `keep`, takes the old samples first; a block already large enough
  // stays as it is. False (the old block kept) when the memory is not there.
  bool Grow(size_t count, bool keep) {
    if (count <= size_ && data_) return true;
    if (count == 0) count = 1;
    if (count > kMaxBytes / sizeof(T)) return false;
    T* bigger = static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{kAlignment}, std::nothrow));
    if (!bigger) return false;
    std::memset(static_cast<void*>(bigger), 0, count * sizeof(T));
    if (keep && data_) std::memcpy(static_cast<void*>(bigger), data_, size_ * sizeof(T));
    Release();
    data_ = bigger;
    size_ = count;
    return true;
  }

  void Release() {
    if (data_) ::operator delete(data_, std::align_val_t{kAlignment});
    data_ = nullptr;
    size_ = 0;
  }

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Empty() const { return data_ == nullptr; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  static constexpr size_t kAlignment = 64;
  // No block of audio comes near this; a size computed from a corrupt
  // length fails here instead of asking the system for terabytes.
  static constexpr size_t kMaxBytes = size_t{1} << 31;

  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace Zorv::Voice
