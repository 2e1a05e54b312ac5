// Rings through the computer's built-in speaker, so that an incoming call is
// heard even when no sound device is chosen or its volume is down. The main
// window owns one ringer for its whole life and calls Start when a call
// rings (and the user's "PcSpeaker" setting is on) and Stop when the ringing
// ends.
//
// A ring is bursts of eight 100-ms beeps alternating between 1000 and
// 970 Hz, each burst followed by a second of silence, on a thread of its own
// that ends at Stop: Stop during a beep returns when that beep is over,
// during the pause at once. Where the PC speaker cannot be opened (no such
// device, or no right to write it) the ringer plays the ring tone through a
// sound device instead; the trace says which it does.
//
// Start and Stop come from the main window's thread only; the ring thread
// shares nothing with it but the stop event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Audio {

class CPcSpeakerRinger {
 public:
  static constexpr uint32_t kHighHz = 1000;
  static constexpr uint32_t kLowHz = 970;
  static constexpr uint32_t kBeepMs = 100;
  static constexpr int kBeepsPerBurst = 8;
  static constexpr uint32_t kPauseMs = 1000;
  // Without the PC speaker: the built-in ring tone, repeated until Stop.
  static constexpr uint32_t kRingToneSound = 185;
  static constexpr uint32_t kRingToneLoops = 10000;

  // What sounds the beeps (the PC speaker's input device).
  class ISpeaker {
   public:
    virtual ~ISpeaker() = default;
    // False when it cannot be used; `what` names the device or the reason.
    virtual bool Open(std::string& what) = 0;
    // Sounds `hz` until the next call; 0 silences.
    virtual void Tone(uint32_t hz) = 0;
    virtual void Close() = 0;
  };
  // What rings when the speaker cannot: the ring tone on a sound device.
  class IRingTone {
   public:
    virtual ~IRingTone() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
  };

  // The system's PC speaker, the ring tone on the default playback device,
  // the real clock.
  CPcSpeakerRinger();
  // Tests hand in their own; the ringer owns them.
  CPcSpeakerRinger(std::unique_ptr<ISpeaker> speaker, std::unique_ptr<IRingTone> ringTone, Platform::IClock* clock);
  ~CPcSpeakerRinger();
  CPcSpeakerRinger(const CPcSpeakerRinger&) = delete;
  CPcSpeakerRinger& operator=(const CPcSpeakerRinger&) = delete;

  // Stops a ring that still runs and starts ringing from the first beep.
  void Start();
  // Ends the ring and waits for its thread; nothing when none runs.
  void Stop();

 private:
  void RingThread();
  // Sounds one beep for its whole length.
  void Beep(uint32_t hz);

  std::unique_ptr<ISpeaker> speaker_;
  std::unique_ptr<IRingTone> ringTone_;
  Platform::IClock& clock_;
  Platform::CEvent stopEvent_{Platform::CEvent::EReset::Auto};
  std::unique_ptr<Platform::CThread> thread_;
  bool ringToneRunning_ = false;
};

}  // namespace Zorv::Audio
