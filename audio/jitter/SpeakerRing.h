// The ring with a mirrored tail under both speaker histories (the device
// speakers' CSpeakerBufBase and the conference speaker's CSpeaker_buffer).
//
// A ring keeps the last `history` bytes; its storage is longer than that.
// A write that crosses the end of the history goes on into the tail, and its
// part beyond the history is also written at the ring's start (at the wrap
// offset). Once the write offset passes the limit (the history plus at
// least a frame) writing continues from the wrap offset. A frame read at
// any offset below the history therefore lies contiguous in memory.
//
// A ring is written by one thread at a time under its owner's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Zorv::Audio::SpeakerRing {

// Copies `count` bytes of `source` to `to`; zeros beyond its `sourceBytes`
// (a device that took more than it was given plays silence there).
inline void CopyPadded(uint8_t* to, const uint8_t* source, uint32_t sourceBytes, uint32_t from, uint32_t count) {
  const uint32_t available = from < sourceBytes ? std::min(count, sourceBytes - from) : 0;
  if (available > 0) std::memcpy(to, source + from, available);
  if (count > available) std::memset(to + available, 0, count - available);
}

// Writes m bytes (source, zero beyond sourceBytes; null: all zeros) at
// offset w, mirroring the part beyond the history at the wrap offset. The
// caller keeps w + m within the ring's storage.
inline void Write(uint8_t* ring, uint32_t w, uint32_t wrap, uint32_t history, const uint8_t* source,
                  uint32_t sourceBytes, uint32_t m) {
  if (!source) sourceBytes = 0;
  if (w + m >= history) {
    const uint32_t mirrorFrom = w < history ? history - w : 0;
    CopyPadded(ring + wrap, source, sourceBytes, mirrorFrom, m - mirrorFrom);
  }
  CopyPadded(ring + w, source, sourceBytes, 0, m);
}

// Moves the offsets past a write of m bytes at w.
inline void Advance(uint32_t& w, uint32_t& wrap, uint32_t history, uint32_t limit, uint32_t m) {
  if (w + m < history) {
    w += m;
    return;
  }
  wrap += w < history ? w + m - history : m;
  w += m;
  if (w > limit) {
    w = wrap;
    wrap = 0;
  }
}

// The 64-bit stream position of a device's 32-bit play position, bit 0
// cleared, given the bytes written so far: placed in the epoch (the 4 GiB
// span) of what was written, less a frame when the frame that ends at the
// position is wanted. A position more than 2^31 bytes beyond what was
// written belongs to the epoch before.
inline uint64_t PlacePosition(uint32_t playPosition, uint64_t written, uint32_t frameBytes, bool endingAt) {
  constexpr uint64_t kEpoch = uint64_t{1} << 32;
  const uint64_t epoch = written & ~(kEpoch - 1);
  uint64_t q = epoch | (playPosition & ~uint32_t{1});
  if (endingAt && q > frameBytes) q -= frameBytes;
  if (epoch != 0 && q > written + kEpoch / 2) q -= kEpoch;
  return q;
}

}  // namespace Zorv::Audio::SpeakerRing
