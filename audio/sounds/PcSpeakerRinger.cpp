/*
 * Rings by beeping the PC speaker from a thread or, failing that, by looping a ring tone on a
 * sound device. Start tries them in that order and sets thread_ or ringToneRunning_ for the one
 * that works, which is how Stop knows what to end. The adapters in the unnamed namespace tie the
 * ringer to the real devices.
 */
#include "audio/sounds/PcSpeakerRinger.h"

#include "audio/sounds/SoundPlayer.h"
#include "audio/sounds/WaveSound.h"
#include "framework/trace/Trace.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/LastError.h"
#include "platform/PcSpeaker.h"

namespace Zorv::Audio {

namespace {

class CSystemSpeaker final : public CPcSpeakerRinger::ISpeaker {
 public:
  bool Open(std::string& what) override {
    if (speaker_.Open()) {
      what = speaker_.DevicePath();
      return true;
    }
    const std::string device = Platform::CPcSpeaker::FindDevice();
    what = (device.empty() ? std::string("none found") : device) + ", " +
           Ng::GetWin32ErrorName(Platform::GetLastError());
    return false;
  }
  void Tone(uint32_t hz) override { speaker_.Tone(hz); }
  void Close() override { speaker_.Close(); }

 private:
  Platform::CPcSpeaker speaker_;
};

// The ring tone, looped on the system's preferred playback device.
class CRingToneOnSoundDevice final : public CPcSpeakerRinger::IRingTone {
 public:
  bool Start() override {
    // The resource is loaded while the sound has no format yet; later rings reuse it.
    if (!sound_.GetFormat() && !sound_.LoadFromResource(CPcSpeakerRinger::kRingToneSound)) return false;
    std::string error;
    if (!player_.Open(kWaveMapper, std::string(), sound_.IsStereo(), sound_.GetSampleRate(), sound_.GetBitsPerSample(),
                      nullptr, &error) ||
        !player_.Play(sound_.GetData(), sound_.GetLength(), CPcSpeakerRinger::kRingToneLoops, error)) {
      ZORV_TRACE("CPcSpeakerRinger - the ring tone cannot play: %s", error.c_str());
      return false;
    }
    return true;
  }
  void Stop() override { player_.Stop(); }

 private:
  CWaveSound sound_;
  CSoundPlayer player_;
};

Platform::IClock& SystemClock() {
  static Platform::CSystemClock clock;
  return clock;
}

}  // namespace

CPcSpeakerRinger::CPcSpeakerRinger()
    : CPcSpeakerRinger(std::make_unique<CSystemSpeaker>(), std::make_unique<CRingToneOnSoundDevice>(), nullptr) {}

CPcSpeakerRinger::CPcSpeakerRinger(std::unique_ptr<ISpeaker> speaker, std::unique_ptr<IRingTone> ringTone,
                                   Platform::IClock* clock)
    : speaker_(std::move(speaker)), ringTone_(std::move(ringTone)), clock_(clock ? *clock : SystemClock()) {}

// The ring thread uses this object's members, so it must have ended before they are destroyed.
CPcSpeakerRinger::~CPcSpeakerRinger() { Stop(); }

void CPcSpeakerRinger::Start() {
  ZORV_TRACE("%s (%p)", "CPcSpeakerRinger::Start", this);
  ZORV_TRACE_SCOPE();
  Stop();
  // A signal left over here would end the new ring after its first beep.
  stopEvent_.Reset();
  std::string what;
  if (speaker_->Open(what)) {
    thread_ = std::make_unique<Platform::CThread>();
    if (thread_->Start("", [this] { RingThread(); })) {
      ZORV_TRACE("CPcSpeakerRinger::Start - ringing on the PC speaker (%s)", what.c_str());
      return;
    }
    // Stop takes a non-null thread_ for a running ring, so one that failed to start must not stay
    // there.
    thread_.reset();
    speaker_->Close();
    what = "no ring thread";
  }
  ringToneRunning_ = ringTone_ && ringTone_->Start();
  ZORV_TRACE("CPcSpeakerRinger::Start - no PC speaker (%s): %s", what.c_str(),
             ringToneRunning_ ? "playing the ring tone on the sound device instead" : "the ring tone cannot play either");
}

void CPcSpeakerRinger::Stop() {
  if (thread_) {
    ZORV_TRACE("%s (%p)", "CPcSpeakerRinger::Stop", this);
    ZORV_TRACE_SCOPE();
    // The order matters: the thread may still sound tones until Join returns, so the speaker is
    // closed only afterwards.
    stopEvent_.Set();
    thread_->Join();
    thread_.reset();
    speaker_->Close();
  }
  if (ringToneRunning_) {
    ringTone_->Stop();
    ringToneRunning_ = false;
  }
}

void CPcSpeakerRinger::Beep(uint32_t hz) {
  speaker_->Tone(hz);
  // This sleep does not watch stopEvent_, so a stop waits out the beep and the thread cannot exit
  // with a tone still on.
  clock_.Sleep(kBeepMs);
  speaker_->Tone(0);
}

void CPcSpeakerRinger::RingThread() {
  for (;;) {
    for (int beep = 0; beep < kBeepsPerBurst; ++beep) {
      Beep(beep % 2 == 0 ? kHighHz : kLowHz);
      // The event is auto-reset: the wait that sees the stop also consumes it, so the thread has
      // to return right there. After the last beep of a burst the pause below does this check.
      if (beep < kBeepsPerBurst - 1 && stopEvent_.Wait(0)) return;
    }
    if (clock_.WaitEvent(stopEvent_, kPauseMs)) return;
  }
}

}  // namespace Zorv::Audio
