// The history of the conference speaker, which plays into no device: a
// conference channel's jitter buffer writes its frames here, and the
// conference mixer reads them back in order, with silence filling an
// underrun. Like a device speaker's history (SpeakerBufBase.h) it keeps
// what was written by stream position for the echo canceller.
//
//   CSpeaker_buffer channel;
//   channel.Init(nullptr, nullptr, 16000, 3000, 20, 20, 160);
//   channel.WriteFrame(frame, 640);                  // the channel's jitter buffer
//   channel.ReadFrame(data, 640, false);             // the conference mixer
//
// Ring, offsets and index are guarded by the buffer's own lock (an inner
// lock; the listener is called outside it). Frames are copied out under it:
// a pointer the buffer returns stays valid until the next call of the same
// operation, from the one thread that reads (the conference mixer's).
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/tables/MemDbs.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Audio {

// Told how many bytes were just written.
using SpeakerListenerFunction = void (*)(void* listener, uint32_t bytes);

class CSpeaker_buffer {
 public:
  CSpeaker_buffer();
  ~CSpeaker_buffer();
  CSpeaker_buffer(const CSpeaker_buffer&) = delete;
  CSpeaker_buffer& operator=(const CSpeaker_buffer&) = delete;

  // The conference speaker passes no listener and a 20 ms margin. False,
  // with the reason in the voice engine's trace, when memory lacks.
  bool Init(void* listener, SpeakerListenerFunction notify, int rate, int historyMs, int frameMs, int marginMs,
            int extraMs);
  void Exit();
  void Reset();

  // Drops the frame when the unread bytes would exceed the history.
  void WriteFrame(const int16_t* samples, uint32_t bytes);
  // The next `bytes` in order; silence first makes up what was not
  // written. With `copy` they are copied to `data` (which holds bytes);
  // without, `data` is set to point at them. False when nothing can be
  // read (not initialised, or no memory for a read across the ring's end).
  bool ReadFrame(uint8_t*& data, uint32_t bytes, bool copy);
  // The frame stored at or before the play position; the silent frame when
  // the history has nothing there.
  const uint8_t* GetLastSpeakerFrame(uint32_t playPosition);

  // The low 32 bits of the bytes written (the conference speaker's pending
  // bytes count from it).
  uint32_t GetBytesWritten();
  uint64_t GetBytesRead();
  uint32_t GetFill();
  int GetIndexCount();
  int MaxIndexEntries() const { return maxEntries_; }

 private:
  // Appends u bytes of silence (under lock_).
  void FillSilence(uint32_t u);
  void Store(const uint8_t* source, uint32_t sourceBytes, uint32_t m);
  void TrimIndex();

  std::mutex lock_;
  bool initialised_ = false;
  int rate_ = 0;
  uint32_t frameBytes_ = 0;
  uint32_t historyBytes_ = 0;
  uint32_t marginBytes_ = 0;
  uint32_t totalBytes_ = 0;
  void* listener_ = nullptr;
  SpeakerListenerFunction notify_ = nullptr;
  uint32_t writeOffset_ = 0;
  uint32_t wrapOffset_ = 0;
  uint32_t readOffset_ = 0;
  uint32_t fill_ = 0;
  uint64_t bytesWritten_ = 0;
  uint64_t epoch_ = 0;
  uint64_t bytesRead_ = 0;
  int maxEntries_ = 0;
  Voice::CSampleBuffer<uint8_t> scratch_;
  Voice::CSampleBuffer<uint8_t> ring_;
  Voice::CSampleBuffer<uint8_t> silent_;
  Voice::CSampleBuffer<uint8_t> lastAnswer_;  // GetLastSpeakerFrame's copy
  Ng::CMemDbs<Ng::CMemDbsUInt64, uint32_t> index_;
};

}  // namespace Zorv::Audio
