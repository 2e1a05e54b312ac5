/*
 * Sends the call's audio to whichever of two speaker classes was started, and remembers it by
 * position. Write keeps each block twice, as it came in and as it was played after mixing. Both
 * histories grow by the same number of bytes, so one position means the same moment in either. A
 * position is the count of bytes written before it.
 */
#include "audio/computation/PipelinePlayout.h"

#include <algorithm>
#include <cstring>


namespace Zorv::Audio {

void CPositionHistory::Init(uint32_t bytes) {
  std::lock_guard lock(lock_);
  ring_.assign(bytes, 0);
  written_ = 0;
}

void CPositionHistory::Clear() { Init(0); }

// A block longer than the ring wraps and leaves only its last part. With an empty ring only the
// count moves on.
void CPositionHistory::Append(const void* data, uint32_t bytes) {
  std::lock_guard lock(lock_);
  const uint64_t start = written_.load();
  const size_t size = ring_.size();
  if (size) {
    for (uint32_t done = 0; done < bytes;) {
      const size_t at = (start + done) % size;
      const size_t take = std::min<size_t>(bytes - done, size - at);
      std::memcpy(ring_.data() + at, static_cast<const uint8_t*>(data) + done, take);
      done += static_cast<uint32_t>(take);
    }
  }
  written_ = start + bytes;
}

// Skipped positions become silence, so old audio is not read in their place. The lock is released
// before Append, which takes it again.
void CPositionHistory::AppendAt(uint64_t position, const void* data, uint32_t bytes) {
  {
    std::lock_guard lock(lock_);
    const uint64_t written = written_.load();
    if (position < written) {
      written_ = position;  // a stream started over: overwrite from there
    } else if (position > written) {
      const uint64_t gap = position - written;
      if (gap >= ring_.size()) {
        std::fill(ring_.begin(), ring_.end(), uint8_t{0});
      } else {
        for (uint64_t p = written; p < position; ++p) ring_[p % ring_.size()] = 0;
      }
      written_ = position;
    }
  }
  Append(data, bytes);
}

void CPositionHistory::Read(uint32_t position, void* out, uint32_t bytes) {
  std::memset(out, 0, bytes);
  position &= ~1u;  // whole 16-bit samples only
  std::lock_guard lock(lock_);
  const uint64_t written = written_.load();
  // The 32-bit position names the latest byte count with these low bits.
  uint64_t full = (written & ~uint64_t{0xFFFFFFFF}) | position;
  // With 0x100000010 written, position 0xFFFFFFF0 first gives 0x1FFFFFFF0, which lies ahead; one
  // wrap less is 0xFFFFFFF0, 32 bytes back. Without an earlier wrap the position is still
  // unwritten and reads as silence.
  if (full > written) {
    if (full < (uint64_t{1} << 32)) return;
    full -= uint64_t{1} << 32;
  }
  const size_t size = ring_.size();
  // Overwritten audio also reads as silence.
  if (size == 0 || written - full > size) return;
  const uint64_t end = std::min<uint64_t>(full + bytes, written);
  auto* target = static_cast<uint8_t*>(out);
  for (uint64_t p = full; p < end;) {
    const size_t at = p % size;
    const size_t take = std::min<size_t>(end - p, size - at);
    std::memcpy(target + (p - full), ring_.data() + at, take);
    p += take;
  }
}

void CPipelinePlayout::Start(CSpeaker_waveout* speaker, ISpeakerMixer* mixer, int rate) {
  speaker_ = speaker;
  coreSpeaker_ = nullptr;
  StartHistories(mixer, rate);
}

void CPipelinePlayout::Start(CWmAudio_Play* speaker, ISpeakerMixer* mixer, int rate) {
  speaker_ = nullptr;
  coreSpeaker_ = speaker;
  StartHistories(mixer, rate);
}

void CPipelinePlayout::StartHistories(ISpeakerMixer* mixer, int rate) {
  mixer_ = mixer;
  rate_ = rate;
  history_.Init(static_cast<uint32_t>(rate) * 2 * kHistoryMs / 1000);
  mixHistory_.Init(static_cast<uint32_t>(rate) * 2 * kHistoryMs / 1000);
}

// The histories stay readable.
void CPipelinePlayout::Stop() {
  speaker_ = nullptr;
  coreSpeaker_ = nullptr;
  mixer_ = nullptr;
}

int CPipelinePlayout::GetPendingBytes() {
  if (speaker_) return static_cast<int>(speaker_->GetPendingBytes());
  if (coreSpeaker_) return static_cast<int>(coreSpeaker_->GetPendingBytes());
  return 0;
}

void CPipelinePlayout::Write(const int16_t* pcm, uint32_t bytes) {
  bytes &= ~1u;
  // Taken before Append, so the mixer gets the position of this block's first byte.
  const uint64_t start = history_.Written();
  history_.Append(pcm, bytes);
  const int16_t* out = pcm;
  if (mixer_) {
    mixed_.assign(pcm, pcm + bytes / 2);
    mixer_->MixIntoSpeaker(mixed_.data(), bytes, start);
    out = mixed_.data();
  }
  mixHistory_.Append(out, bytes);
  if (speaker_)
    speaker_->Write(out, bytes);
  else if (coreSpeaker_)
    coreSpeaker_->Write(out, bytes);
}
}  // namespace Zorv::Audio
