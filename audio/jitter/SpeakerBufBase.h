// The history of a device speaker, kept by stream position for the echo
// canceller and the conference.
//
// The call's speakers (the classic and the core-audio one) hand every frame
// the jitter buffer plays to WriteFrame. It lets the pipeline's conference
// tap mix the other conference channels into a copy, writes the copy to the
// device through the speaker's write function, and records both the call's
// own signal and the mixed one against the byte position at which the
// device will play them. The audio computation then asks, for the play
// position that belongs to a captured microphone frame, which frame was
// audible: GetLastSpeakerFrame (own signal) and GetLastSpeakerFrameMix.
//
//   CSpeakerBufBase history;
//   history.Init(&conferencer, speaker, &CSpeaker_waveout::WriteToDeviceItf, 8000, 3000, 20, 160);
//   history.WriteFrame(frame, 320);                        // the jitter buffer's thread
//   const uint8_t* echo = history.GetLastSpeakerFrame(playPosition, ahead, restarted);
//
// Positions are bytes of 16-bit mono since the history started, 64 bits
// inside; a device reports their low 32 bits. Rings and index are guarded by
// the history's own lock (an inner lock: the tap and the write function are
// called outside it). A query copies its frame out of the ring under that
// lock, so the writer never writes what a reader reads: the frame it
// returns stays valid until the next call of the same query, from the one
// thread that queries (the audio computation's).
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/tables/MemDbs.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Audio {

// The pipeline's conference mixer, which mixes the other channels of a
// local conference into what the speaker plays.
class IConferenceTap {
 public:
  virtual ~IConferenceTap() = default;
  // `samples` (bytes long) is about to be played at stream position
  // `position`; the tap may add to it in place.
  virtual void MixIntoSpeaker(int16_t* samples, uint32_t bytes, uint64_t position) = 0;
};

// Writes to the device: the bytes it took and whether it had run dry and
// started over.
using SpeakerWriteFunction = void (*)(void* device, const int16_t* samples, uint32_t bytes, uint32_t& accepted,
                                      bool& restarted);

class CSpeakerBufBase {
 public:
  CSpeakerBufBase();
  ~CSpeakerBufBase();
  CSpeakerBufBase(const CSpeakerBufBase&) = delete;
  CSpeakerBufBase& operator=(const CSpeakerBufBase&) = delete;

  // The classic speaker passes its device buffering (3000 ms), 20 ms
  // frames and 160 ms extra; the core-audio one its buffer length, 20 and
  // 80. A null tap mixes nothing. False, with the reason in the voice
  // engine's trace, when memory lacks.
  bool Init(IConferenceTap* tap, void* device, SpeakerWriteFunction write, int rate, int historyMs, int frameMs,
            int extraMs);
  void Exit();
  // A new device: the history starts over at position 0.
  void Reset();

  void WriteFrame(const int16_t* samples, uint32_t bytes);

  // The frame (frame bytes) of the call's own signal that ends at the play
  // position; `ahead` when the position lies at or beyond what was written,
  // `restarted` when the device started over since the last query. The
  // silent frame when the history has nothing there.
  const uint8_t* GetLastSpeakerFrame(uint32_t playPosition, bool& ahead, bool& restarted);
  // The frame of the mixed signal that starts at the play position.
  const uint8_t* GetLastSpeakerFrameMix(uint32_t playPosition, bool& ahead, bool& restarted);

  uint64_t GetBytesWritten();
  uint32_t FrameBytes() const { return frameBytes_; }
  int GetIndexCount();
  int MaxIndexEntries() const { return maxEntries_; }

 private:
  // The frame at stream position q (under lock_), copied into `answer`:
  // the ring at the offset the index gives; else the silent frame.
  const uint8_t* FrameAt(const uint8_t* ring, uint64_t q, uint32_t playPosition, bool mixed, uint8_t* answer);
  void TrimIndex();

  std::mutex lock_;
  IConferenceTap* tap_ = nullptr;
  bool initialised_ = false;
  int rate_ = 0;
  uint32_t frameBytes_ = 0;
  uint32_t historyBytes_ = 0;
  uint32_t totalBytes_ = 0;
  void* device_ = nullptr;
  SpeakerWriteFunction write_ = nullptr;
  uint32_t writeOffset_ = 0;
  uint32_t wrapOffset_ = 0;
  uint64_t bytesWritten_ = 0;
  uint64_t epoch_ = 0;
  int maxEntries_ = 0;
  Voice::CSampleBuffer<uint8_t> history_;
  Voice::CSampleBuffer<uint8_t> mixed_;
  Voice::CSampleBuffer<uint8_t> silent_;
  // What the queries answer, copied out of the rings.
  Voice::CSampleBuffer<uint8_t> ownAnswer_;
  Voice::CSampleBuffer<uint8_t> mixAnswer_;
  // The copy the tap mixes into; only the writing thread uses it.
  Voice::CSampleBuffer<int16_t> scratch_;
  bool restarted_ = false;
  // Stream position of a stored frame's first byte -> its ring offset.
  Ng::CMemDbs<Ng::CMemDbsUInt64, uint32_t> index_;
};

}  // namespace Zorv::Audio
