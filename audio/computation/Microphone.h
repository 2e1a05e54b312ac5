// The classic microphone of a call's pipeline, on a buffer-queue capture
// device.
//
// Init opens the device at 48000 Hz (or, for the one chip family that cannot,
// at the call's rate) with a ring of 20 ms buffers (the pipeline passes 50)
// and starts the thread "HandleMicFrameThreadItf". The device's thread stamps
// each filled buffer with the clock and queues its index; the capture thread
// decimates it to the call's rate, removes its DC offset, silences it when
// muted, lets queued sounds (prompts, DTMF tones) replace it, gives it a
// smoothed capture time and hands it to its owner as one frame, then
// returns the buffer to the device. Sounds replace the frame after the
// mute: a muted call still sends its tones. The capture thread never takes
// the framework lock: a user interface or engine that holds it for long
// does not hold up the call's audio.
//
// Capture times: the interval between buffers is smoothed by two low-pass
// filters (starting from what the last call on this microphone learned, kept
// by the owner per microphone identity "<name>_<rate>"); each frame's time is
// the last one plus the smoothed interval, pulled back to the stamp when the
// summed deviation leaves +-50 ms. The rate meter measures the capture rate.
//
// With its enforce flag the microphone's mixer (WaveInMixer.h) holds the
// microphone's level for the call and puts it back at the end.
//
// Threads: the owner's calls, the device's thread (stamps and queue posts
// only) and the capture thread; the rate meter has a lock of its own.
// Cancel joins the capture thread (giving up the framework lock while it
// waits, as the owner's frame handler may need it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sounds/SoundInsertion.h"
#include "audio/computation/WavePosPrediction.h"
#include "audio/devices/WaveDevices.h"
#include "audio/devices/WaveInMixer.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/util/MillisecondClock.h"
#include "platform/Thread.h"
#include "voice/IirFilter.h"
#include "voice/Resample48khz.h"

namespace Zorv::Audio {

// What a microphone learned about its buffers, kept from call to call.
struct MicSpecificRecord {
  float StepSize = 0;   // the smoothed interval between buffers, 100-ns units
  float TimeLine1 = 0;  // the first period filter's delay line
  float TimeLine2 = 0;
};

// The pipeline, as the microphone sees it.
class IMicrophoneOwner {
 public:
  virtual void OnMicFrame(const int16_t* samples, uint32_t bytes, uint64_t time100ns, bool replaced) = 0;
  virtual void OnSoundEvent(int event, int soundId) = 0;
  // The per-microphone settings' MicSpecific records.
  virtual bool FindMicSpecific(const std::string& identity, MicSpecificRecord& record) = 0;
  virtual void StoreMicSpecific(const std::string& identity, const MicSpecificRecord& record) = 0;

 protected:
  ~IMicrophoneOwner() = default;
};

// The capture rate: an estimator over the bytes delivered so far.
class CMicRateMeter {
 public:
  void Init(int callRate);
  void Stop() { estimator_.Exit(); }
  void Feed(uint64_t time100ns, uint32_t bytes);
  bool GetRatio(double& ratio) const { return estimator_.GetRatio(ratio); }

 private:
  CPlayRateEstimator estimator_;
  uint64_t total_ = 0;
};

class CMicrophone {
 public:
  CMicrophone() = default;
  ~CMicrophone() { Cancel(); }
  CMicrophone(const CMicrophone&) = delete;
  CMicrophone& operator=(const CMicrophone&) = delete;

  bool Init(IMicrophoneOwner* owner, void* reserved, uint32_t frameBytes, int callRate, int bufferCount, int deviceId,
            bool enforceMicrophone);
  bool Start();
  void Cancel();
  void SetMicMute(bool muted) { muted_ = muted; }
  bool IsMicMuted() const { return muted_; }
  bool IsStarted() const { return started_; }
  // Wakes the capture thread once for nothing (the speaker device changed).
  void NewSpeakerDevice();
  bool GetCaptureRateRatio(double& ratio);
  void SoundEventsCallback(int event, int soundId);
  // Sounds sent in place of the captured signal (SoundInsertion.h); nothing
  // is queued before Init.
  bool PlayStart(const uint8_t* data, int length, const Platform::TWaveFormat& format, bool loop, int id) {
    return sounds_.PlayStart(data, length, format, loop, id);
  }
  bool PlayStop() { return sounds_.PlayStop(); }
  // The level and boost of the microphone's mixer, which is open only with
  // the enforce flag (the level controller runs only then). Owner's calls
  // and the frame step, never at once with Init or Cancel.
  bool IsMicBoostSupported() const { return mixer_.HasBoost(); }
  bool IsMicBoostOn() const { return mixer_.IsBoostOn(); }
  void SetMicBoost(bool on) { mixer_.SetBoost(on); }
  void SetMicVolume(uint16_t volume) { mixer_.SetLevel(volume); }

  // Buffers handed on more than a frame after their last sample was
  // captured, and times the device lost captured audio, over the object's
  // life. Any thread.
  uint32_t LateFrames() const { return lateFrames_.load(); }
  uint32_t CaptureOverruns() const { return device_.Overruns(); }

  const std::string& Identity() const { return identity_; }
  int DecimationFactor() const { return factor_; }
  uint32_t BufferBytes() const { return bufferBytes_; }
  // True when every buffer is back with the device: all the frames it
  // recorded have been handed on.
  bool AllBuffersQueued() { return device_.QueuedBuffers() == static_cast<size_t>(bufferCount_); }

 private:
  bool CheckToUse48khz(int deviceId, std::string& productName);
  void StartThread();
  void CancelThread();
  void HandleMicFrameThread();
  void HandleBuffer(int32_t index, uint64_t& previous, uint64_t& expected, int& deviation);
  void ReleaseAll();
  static void WaveInCallback(void* instance, EWaveMessage message, SWaveHeader* header);
  static void OnSoundEvent(void* self, int event, int soundId);

  IMicrophoneOwner* owner_ = nullptr;
  bool initialised_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> muted_{false};
  CDcRemovalFilter dcFilter_;  // the capture thread
  CSoundInsertion sounds_;
  bool enforce_ = false;
  CWaveInMixer mixer_;
  CWaveInDevice device_;
  Ng::CMillisecondClock clock_;  // the device's thread: the stamps
  Voice::CResample48khz decimator_;
  std::vector<int16_t> decimated_;
  int factor_ = 1;
  uint32_t frameBytes_ = 0;
  uint32_t bufferBytes_ = 0;
  int bufferCount_ = 0;
  std::vector<uint8_t> memory_;
  std::vector<SWaveHeader> headers_;
  std::vector<uint64_t> stamps_;
  Ng::CWaitableQueue<int32_t> frames_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<Platform::CThread> thread_;
  Voice::CIirFilter filters_[2];
  MicSpecificRecord record_;
  std::mutex meterLock_;  // the capture thread feeds the meter, the pipeline reads it
  CMicRateMeter rateMeter_;
  std::atomic<uint32_t> lateFrames_{0};
  std::string identity_;
  std::string productName_;
};

}  // namespace Zorv::Audio
