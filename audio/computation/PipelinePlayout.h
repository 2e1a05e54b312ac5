// The speaker side of a call's pipeline, between its jitter buffer and the
// speaker device (the classic or the core-audio speaker).
//
// The jitter buffer plays each decoded frame of the call into Write. The
// playout keeps two speaker histories by stream position: the call's own
// received audio, and what the device was given after the conference mixer
// added the other conference channels. The audio computation reads both
// back on the microphone's thread: the mix as the echo reference, the own
// signal for the conference mix and the call recording.
//
// Threads: Write and GetPendingBytes on the jitter buffer's thread; the
// histories are read from the microphone's thread, each under its own lock
// (inner locks: no other lock is taken while one is held).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/jitter/JitterBufferPlayout.h"
#include "audio/computation/Speaker_waveout.h"
#include "audio/computation/WmAudio_Play.h"

namespace Zorv::Audio {

// Adds the conference channels into a frame about to be played.
class ISpeakerMixer {
 public:
  // `position`: the stream position (bytes) at which the frame starts.
  virtual void MixIntoSpeaker(int16_t* frame, uint32_t bytes, uint64_t position) = 0;

 protected:
  ~ISpeakerMixer() = default;
};

// Audio kept by 64-bit stream position and read back by the low 32 bits of
// one, as the speakers report positions. Its own lock.
class CPositionHistory {
 public:
  void Init(uint32_t bytes);
  void Clear();
  // Appends `bytes` at the stream's end.
  void Append(const void* data, uint32_t bytes);
  // Stores `bytes` at `position`; a gap since the end is kept as silence.
  void AppendAt(uint64_t position, const void* data, uint32_t bytes);
  // `bytes` from `position`; silence where nothing is kept.
  void Read(uint32_t position, void* out, uint32_t bytes);
  uint64_t Written() const { return written_.load(); }

 private:
  std::mutex lock_;  // guards ring_
  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> written_{0};
};

class CPipelinePlayout final : public IJitterBufferPlayout {
 public:
  // The speaker's own-signal history.
  static constexpr int kHistoryMs = 3000;

  CPipelinePlayout() = default;
  CPipelinePlayout(const CPipelinePlayout&) = delete;
  CPipelinePlayout& operator=(const CPipelinePlayout&) = delete;

  // Starts a new stream at position 0 into the classic or the core-audio
  // speaker; `mixer` may be null.
  void Start(CSpeaker_waveout* speaker, ISpeakerMixer* mixer, int rate);
  void Start(CWmAudio_Play* speaker, ISpeakerMixer* mixer, int rate);
  void Stop();

  int GetPendingBytes() override;
  void Write(const int16_t* pcm, uint32_t bytes) override;

  // Copies `bytes` of the call's own audio (or of the mix) from stream
  // position `position` (low 32 bits of the byte count) into `out`;
  // silence where the history has nothing (not yet played, or too old).
  void ReadOwnHistory(uint32_t position, int16_t* out, uint32_t bytes) { history_.Read(position, out, bytes); }
  void ReadMixHistory(uint32_t position, int16_t* out, uint32_t bytes) { mixHistory_.Read(position, out, bytes); }
  // Bytes written since Start.
  uint64_t BytesWritten() const { return history_.Written(); }

 private:
  void StartHistories(ISpeakerMixer* mixer, int rate);

  // One of the two is set while a stream runs.
  CSpeaker_waveout* speaker_ = nullptr;
  CWmAudio_Play* coreSpeaker_ = nullptr;
  ISpeakerMixer* mixer_ = nullptr;
  int rate_ = 0;
  CPositionHistory history_;
  CPositionHistory mixHistory_;
  std::vector<int16_t> mixed_;  // the jitter buffer's thread only
};

}  // namespace Zorv::Audio
