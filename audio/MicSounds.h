// Sounds put into a call's outgoing audio in place of the microphone: the
// prompts and the DTMF tones that the owner plays into the call.
//
// PlayStart queues a sound (16-bit mono PCM at the pipeline's rate); the
// microphone's frame step calls Insert for every captured frame, which
// replaces the frame with the next part of the sound that plays and reports
// what happened through the event function: a sound starts (event 2), its
// last part went out (0, not for looping sounds), it is released (1, after
// an end or a stop), a stop discarded what was left (5). A sound in another
// format is skipped when its turn comes, with "SoundInsertion - Unsupported
// format".
//
// This is the pipeline's own small inserter until the audio engine's full
// sound insertion (format conversion, fades) takes its place.
//
// Threads: PlayStart and PlayStop come from the owner, Insert from the
// microphone's frame thread; the queue is guarded by the object's lock, and
// events are reported outside it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Zorv::Audio {

class CMicSounds {
 public:
  // event(context, event code, user value)
  using EventFunction = void (*)(void* context, int event, int userValue);

  // The pipeline's rate and where events go; sounds already queued stay.
  void Init(int rate, void* context, EventFunction events);
  // Drops every sound without events.
  void Clear();
  // Copies the sound; always accepted (a wrong rate shows when it plays).
  bool PlayStart(const uint8_t* data, uint32_t bytes, int rate, bool loop, int userValue);
  // Stops the sound that plays and drops those waiting.
  void PlayStop();
  // Replaces `frame` (samples) with the next part of the current sound;
  // true when it did.
  bool Insert(int16_t* frame, int samples);
  bool IsPlaying();


 private:
  struct SSound {
    std::vector<int16_t> samples;
    int rate = 0;
    bool loop = false;
    int userValue = 0;
    size_t next = 0;
    bool started = false;
  };
  struct SEvent {
    int event;
    int userValue;
  };
  void Report(const std::vector<SEvent>& events);

  std::mutex lock_;  // guards sounds_
  std::deque<SSound> sounds_;
  int rate_ = 0;
  void* context_ = nullptr;
  EventFunction events_ = nullptr;
};

}  // namespace Zorv::Audio
