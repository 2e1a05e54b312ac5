// Three small pieces that both microphone back-ends of a call share.
//
// CSoundInsertion lets queued sounds (the tones of DTMF digits, prompts)
// replace the captured signal frame by frame, so that the remote party
// hears them. PlayStart cuts a sound into 40 ms chunks and queues them; the
// capture thread calls SoundInsertion once per frame, which converts each
// sound to 16-bit mono at the call's rate as its first chunk comes up and
// copies the next bytes over the frame. A looping sound cycles through its
// chunks until PlayStop. Events go to the owner's callback (owner, event,
// sound id) on the capture thread (PlayStop's and Cancel's on the caller's):
//   2 the sound starts, 0 its last chunk was fully inserted, 1 the sound is
//   released, 5 PlayStop discarded a sound's last chunk before it played.
//
//   CSoundInsertion inserter;
//   inserter.Init(8000, owner, &OnSoundEvent);
//   std::vector<int16_t> tone;
//   MakeDtmfTone('5', 8000, tone);
//   inserter.PlayStart(bytes, length, format, false, id);   // control thread
//   bool replaced = inserter.SoundInsertion(frame, 320);     // capture thread
//
// Threads: the chunk queue has its own lock; PlayStart and PlayStop post
// and drain it from control threads and set the stop flag (an atomic). The
// current chunk, the read position and the converter belong to the capture
// thread. PlayStart queues a sound under the inserter's lock, and the
// capture thread skips the frame while it cannot take that lock, so a
// looping sound never starts, or queues itself again, half queued. Init and
// Cancel run while no frame is processed.
//
// MakeDtmfTone makes the 100 ms tone plus 100 ms of silence of one DTMF
// key at a call's rate. CDcRemovalFilter is the first-order high-pass
// (pole at 1 - 3/32768) every captured frame passes before it is used.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/threads/WaitableQueue.h"
#include "platform/WaveFormat.h"
#include "voice/MicResample.h"

namespace Zorv::Audio {

using SoundEventCallback = void (*)(void* owner, int event, int soundId);

// One piece of a queued sound; copied in and out of the queue by value, its
// copies freed by whoever takes it last.
struct SoundChunk {
  bool loop = false;
  Platform::TWaveFormat* format = nullptr;  // first chunk only
  uint8_t* data = nullptr;
  int length = 0;
  int id = 0;
  int index = 0;
  bool converted = false;  // data holds call-rate samples
  bool last = false;
};

class CSoundInsertion {
 public:
  static constexpr int kEventFinished = 0;
  static constexpr int kEventReleased = 1;
  static constexpr int kEventStarted = 2;
  static constexpr int kEventDiscarded = 5;
  static constexpr uint32_t kQueueSlots = 20;
  // Chunks are 1/25 s of the sound (40 ms).
  static constexpr uint32_t kChunksPerSecond = 25;

  CSoundInsertion();
  ~CSoundInsertion();
  CSoundInsertion(const CSoundInsertion&) = delete;
  CSoundInsertion& operator=(const CSoundInsertion&) = delete;

  bool Init(int callRate, void* owner, SoundEventCallback callback);
  // Drops every queued chunk (event 1 for each while a sound plays) and the
  // chunk in hand.
  void Cancel();
  // Queues a sound in `format` (any format the converter takes). Always
  // true; nothing is queued before Init.
  bool PlayStart(const uint8_t* data, int length, const Platform::TWaveFormat& format, bool loop, int id);
  // Discards the queued chunks; the chunk in hand goes at the next frame.
  // True when chunks were discarded.
  bool PlayStop();
  // Once per captured frame: true when the frame now holds sound bytes.
  bool SoundInsertion(uint8_t* frame, int bytes);

  bool IsPlaying() const { return playing_; }

 private:
  void Report(int event, int id);
  static void Free(SoundChunk& chunk);
  bool Convert(SoundChunk& chunk);

  bool initialised_ = false;
  void* owner_ = nullptr;
  SoundEventCallback callback_ = nullptr;
  std::atomic<bool> playing_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<uint32_t> stops_{0};  // PlayStop calls so far
  uint32_t currentStops_ = 0;       // the capture thread: stops_ when the chunk in hand was taken
  std::mutex queueing_;  // held while PlayStart queues a sound
  int callRate_ = 0;
  Voice::CMicResample converter_;
  SoundChunk current_;
  int readPosition_ = 0;
  bool formatAccepted_ = false;
  Ng::CWaitableQueue<SoundChunk> queue_;
};

// The tone of DTMF key `digit` (0-9, *, #, A-D in either case) at `rate`:
// 100 ms of the key's row and column frequencies (0.32 and 0.4 of full
// scale), then 100 ms of silence. False, and `tone` empty, for any other
// character or when memory lacks.
bool MakeDtmfTone(char digit, int rate, std::vector<int16_t>& tone);

class CDcRemovalFilter {
 public:
  static constexpr int32_t kCoefficient = 3;
  static constexpr int32_t kLimit = 31000;
  void Process(int16_t* samples, int count);

 private:
  // Wider than the samples need: a full-scale step would overflow 32 bits.
  int64_t accumulator_ = 0;
  int64_t previousInput_ = 0;  // times 32768
  int64_t previousOutput_ = 0;
};

}  // namespace Zorv::Audio
