/*
 * Queues frames in a mirrored ring and hands them out again, either in sequence or by stream
 * position. WriteFrame and FillSilence both append through Store, which moves the fill, the write
 * offsets and the position index together. ReadFrame drains the same bytes through its own offset,
 * which wraps at the history's end. GetLastSpeakerFrame looks a position up in the index and
 * leaves fill and read offset alone. Until Init has succeeded, writes are ignored and reads fail.
 */
#include "audio/jitter/Speaker_buffer.h"

#include <algorithm>
#include <cstring>

#include "audio/jitter/SpeakerRing.h"
#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

CSpeaker_buffer::CSpeaker_buffer() : index_(Ng::kMemDbsUniqueReplace, "ConferencePositions") {}

CSpeaker_buffer::~CSpeaker_buffer() { Exit(); }

bool CSpeaker_buffer::Init(void* listener, SpeakerListenerFunction notify, int rate, int historyMs, int frameMs,
                           int marginMs, int extraMs) {
  ZORV_TRACE("%s (%p)", "CSpeaker_buffer::Init", this);
  ZORV_TRACE_SCOPE();
  // Exit takes lock_ itself and std::mutex is not recursive, so this call has to come before the
  // guard.
  Exit();
  std::lock_guard lock(lock_);
  if (rate < 500 || historyMs <= 0 || frameMs <= 0 || marginMs < 0 || extraMs < 0) {
    VoiceEngineTrace("CSpeaker_buffer::Init - Invalid sizes: rate %d, history %d ms, frames %d ms", rate, historyMs,
                     frameMs);
    return false;
  }
  listener_ = listener;
  notify_ = notify;
  rate_ = rate;
  // Two bytes per sample over 1000 ms give rate / 500: 16000 yields 32, so a 20 ms frame is 640
  // bytes. The check above keeps this from being zero.
  const auto bytesPerMs = static_cast<uint32_t>(rate / 500);
  frameBytes_ = static_cast<uint32_t>(frameMs) * bytesPerMs;
  historyBytes_ = static_cast<uint32_t>(historyMs) * bytesPerMs;
  marginBytes_ = static_cast<uint32_t>(marginMs) * bytesPerMs;
  totalBytes_ = static_cast<uint32_t>(historyMs + extraMs + marginMs) * bytesPerMs;
  writeOffset_ = wrapOffset_ = readOffset_ = fill_ = 0;
  bytesWritten_ = epoch_ = bytesRead_ = 0;
  index_.RemoveAll();
  maxEntries_ = historyMs / frameMs + 3;
  if (!ring_.Allocate(totalBytes_) || !silent_.Allocate(frameBytes_) || !lastAnswer_.Allocate(frameBytes_)) {
    VoiceEngineTrace("CSpeaker_buffer::Init - Could not claim memory for speakerbuffer");
    ring_.Release();
    silent_.Release();
    lastAnswer_.Release();
    return false;
  }
  initialised_ = true;
  return true;
}

void CSpeaker_buffer::Exit() {
  std::lock_guard lock(lock_);
  ring_.Release();
  silent_.Release();
  lastAnswer_.Release();
  index_.RemoveAll();
  fill_ = 0;
  initialised_ = false;
}

void CSpeaker_buffer::Reset() {
  std::lock_guard lock(lock_);
  index_.RemoveAll();
  writeOffset_ = wrapOffset_ = readOffset_ = fill_ = 0;
  bytesWritten_ = epoch_ = bytesRead_ = 0;
}

// Removes from the head, the oldest entries since Store appends at the tail, until one more
// insertion stays within maxEntries_.
void CSpeaker_buffer::TrimIndex() {
  uint64_t key = 0;
  uint32_t offset = 0;
  while (index_.GetCount() >= maxEntries_ && index_.GetHead(key, offset)) index_.Remove(key);
}

// Needs lock_ held and m within the storage left after writeOffset_. Key and offset are taken
// before the counters move, because the index names a block's first byte.
void CSpeaker_buffer::Store(const uint8_t* source, uint32_t sourceBytes, uint32_t m) {
  TrimIndex();
  const uint64_t key = bytesWritten_;
  const uint32_t offset = writeOffset_;
  bytesWritten_ += m;
  epoch_ = bytesWritten_ & ~uint64_t{0xFFFFFFFF};
  fill_ += m;
  SpeakerRing::Write(ring_.Data(), writeOffset_, wrapOffset_, historyBytes_, source, sourceBytes, m);
  // With 3200 bytes of history and 640-byte frames and margin, the limit is 3840. After the write
  // at 3840 the offset would be 4480, so it becomes the wrap offset 1280: the blocks at 3200 and
  // 3840 were mirrored at 0 and 640.
  SpeakerRing::Advance(writeOffset_, wrapOffset_, historyBytes_, historyBytes_ + std::max(marginBytes_, frameBytes_),
                       m);
  index_.InsertAtTail(key, offset);
}

void CSpeaker_buffer::WriteFrame(const int16_t* samples, uint32_t bytes) {
  void* listener = nullptr;
  SpeakerListenerFunction notify = nullptr;
  {
    std::lock_guard lock(lock_);
    if (!initialised_ || !samples || bytes == 0) return;
    // Refusing the whole frame keeps unread bytes from being overwritten.
    if (fill_ + bytes > historyBytes_) {
      VoiceEngineTrace("CSpeaker_buffer::WriteFrame - Data lost due to speakerbuffer full");
      return;
    }
    const uint32_t m = std::min(bytes, totalBytes_ - writeOffset_);
    Store(reinterpret_cast<const uint8_t*>(samples), bytes, m);
    // Copied under the lock for the call after its release; a listener calling back into the
    // buffer would otherwise deadlock.
    listener = listener_;
    notify = notify_;
  }
  if (notify) notify(listener, bytes);
}

void CSpeaker_buffer::FillSilence(uint32_t u) {
  // A frame at most per step, so the write offset never passes the ring's
  // storage however much is missing.
  const uint32_t step = std::max<uint32_t>(frameBytes_, 2);
  while (u > 0) {
    const uint32_t m = std::min({u, step, totalBytes_ - writeOffset_});
    Store(nullptr, 0, m);
    u -= m;
  }
}

bool CSpeaker_buffer::ReadFrame(uint8_t*& data, uint32_t bytes, bool copy) {
  uint32_t missing = 0;
  {
    std::lock_guard lock(lock_);
    if (!initialised_ || bytes == 0 || bytes > historyBytes_) return false;
    // Silence goes behind the unread bytes: with 640 unread and 1280 requested, the 640 come out
    // first, then 640 zeros.
    if (fill_ < bytes) {
      missing = bytes - fill_;
      FillSilence(missing);
    }
    fill_ -= bytes;
    // The pointer form answers a copy too, so that the writer never writes
    // what the reader reads.
    if (!copy && !scratch_.Grow(bytes, false)) {
      VoiceEngineTrace("Speaker_buffer out of memory!");
      return false;
    }
    uint8_t* target = copy ? data : scratch_.Data();
    // At offset 2880 of 3200, a 480-byte read takes 320 bytes here and 160 from the start. One
    // ending exactly at 3200 takes the other branch, and the next read copies everything from the
    // start.
    if (readOffset_ + bytes > historyBytes_) {
      // Across the end of the history: its end and the ring's start.
      const uint32_t first = historyBytes_ - readOffset_;
      std::memcpy(target, ring_.Data() + readOffset_, first);
      std::memcpy(target + first, ring_.Data(), bytes - first);
      readOffset_ = bytes - first;
    } else {
      std::memcpy(target, ring_.Data() + readOffset_, bytes);
      readOffset_ += bytes;
    }
    if (!copy) data = scratch_.Data();
    bytesRead_ += bytes;
  }
  if (missing > 0) VoiceEngineTrace("Speaker_buffer::ReadFrame - Underrun %d octets", static_cast<int>(missing));
  return true;
}

const uint8_t* CSpeaker_buffer::GetLastSpeakerFrame(uint32_t playPosition) {
  std::lock_guard lock(lock_);
  if (!initialised_) return nullptr;
  uint64_t key = SpeakerRing::PlacePosition(playPosition, bytesWritten_, frameBytes_, true);
  uint32_t offset = 0;
  if (!index_.FindLessOrEqual(key, offset)) return silent_.Data();
  if (static_cast<uint64_t>(offset) + frameBytes_ > totalBytes_) {
    VoiceEngineTrace("CSpeaker_buffer::GetLastSpeakerFrame - requested a playposition outside of the buffer [%u]",
                     playPosition);
    return silent_.Data();
  }
  // Past the history, the mirror is read instead: 3840 becomes 640. Exactly 3200 stays in the
  // tail.
  if (offset > historyBytes_) offset -= historyBytes_;
  if (offset == 0) return silent_.Data();
  std::memcpy(lastAnswer_.Data(), ring_.Data() + offset, frameBytes_);
  return lastAnswer_.Data();
}

uint32_t CSpeaker_buffer::GetBytesWritten() {
  std::lock_guard lock(lock_);
  return static_cast<uint32_t>(bytesWritten_);
}

uint64_t CSpeaker_buffer::GetBytesRead() {
  std::lock_guard lock(lock_);
  return bytesRead_;
}

uint32_t CSpeaker_buffer::GetFill() {
  std::lock_guard lock(lock_);
  return fill_;
}

int CSpeaker_buffer::GetIndexCount() {
  std::lock_guard lock(lock_);
  return index_.GetCount();
}

}  // namespace Zorv::Audio
