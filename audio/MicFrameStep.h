// What a call's pipeline does with each captured microphone frame before it
// is encoded: sounds in place of the microphone, noise cancelling, the
// level meters, hold, the conference mix and the recordings.
//
// This is the pipeline's own short step until the audio engine's full audio
// computation (echo cancelling, level control, drift control) takes its
// place; its operations carry the names the pipeline will call there.
//
// Per frame (ProcessFrame, on the microphone's frame thread):
//   1. a sound that plays replaces the frame (CMicSounds);
//   2. the call's own received audio that the speaker played at the
//      capture time is read back, and the conference adds the other
//      channels to it;
//   3. noise cancelling when on; the four level maxima;
//   4. held: a silent frame goes to the call's own jitter buffer, nothing
//      is sent;
//   5. otherwise the conference mixes the frame for its channels and the
//      frame is sent; the call recording gets sent + received.
//
// Threads: ProcessFrame on the microphone's thread; the switches are atomic
// values set by the owner; each recording is switched under the step's
// recording lock, which the frame thread takes to write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/MicSounds.h"
#include "audio/WaveFileWriter.h"
#include "voice/IppNoiseCanceller.h"

namespace Zorv::Audio {

// The pipeline, as the frame step sees it.
class IMicFrameOwner {
 public:
  // The processed frame, to be encoded and sent.
  virtual void SendEncodedFrame(int16_t* samples, int bytes) = 0;
  // A frame for the call's own jitter buffer while held.
  virtual void WriteHoldFrame(const int16_t* samples, int bytes, uint16_t sequence) = 0;
  // The call's own received audio played at `time100ns`, one frame.
  virtual void GetLastSpeakerFrame(int64_t time100ns, int16_t* frame, int bytes, uint32_t& position) = 0;
  // The conference's two steps (nothing without channels).
  virtual void MixPlayedFrames(uint32_t position, int16_t* frame) = 0;
  virtual void MixMicrophone(int16_t* frame, const int16_t* ownFrame) = 0;

 protected:
  ~IMicFrameOwner() = default;
};

class CMicFrameStep {
 public:
  // The diagnostic recordings this step writes.
  enum ERecording { kCall, kMicSpeaker, kEcStates, kEcDtd, kEcPerform, kRecordings };

  CMicFrameStep() = default;
  CMicFrameStep(const CMicFrameStep&) = delete;
  CMicFrameStep& operator=(const CMicFrameStep&) = delete;

  bool Init(IMicFrameOwner* owner, int rate, int frameBytes);
  void Stop();
  void ProcessFrame(const int16_t* samples, uint32_t bytes, int64_t time100ns, bool modified);

  void Hold();
  void Resume() { hold_ = false; }
  bool IsHeld() const { return hold_; }
  // L1 to L4 in dB since the last read, then all -100.
  void GetPeakLevels(float levels[4]);
  double GetCorrectedRate() const { return rate_; }

  void SetEchoCancelerOn(bool on) { echo_ = on; }
  bool IsEchoCancelerOn() const { return echo_; }
  void SetFreezeFilterOn(bool on) { freeze_ = on; }
  bool IsFreezeFilterOn() const { return freeze_; }
  void SetNoiseCancellingOn(bool on) { noise_ = on; }
  bool IsNoiseCancellingOn() const { return noise_; }

  bool StartRecording(ERecording which, const std::string& fileName);
  void StopRecording(ERecording which);
  bool IsRecording(ERecording which);

  CMicSounds& Sounds() { return sounds_; }

 private:
  void UpdateLevels(const int16_t* mic, const int16_t* speaker);
  void Record(ERecording which, const int16_t* first, const int16_t* second);

  IMicFrameOwner* owner_ = nullptr;
  int rate_ = 0;
  int frameBytes_ = 0;
  std::atomic<bool> hold_{false};
  std::atomic<bool> echo_{true};
  std::atomic<bool> freeze_{false};
  std::atomic<bool> noise_{true};
  uint16_t holdSequence_ = 0;  // the frame thread's after Hold
  std::atomic<bool> holdRestart_{false};
  std::mutex levelLock_;
  float levels_[4] = {-100, -100, -100, -100};
  Voice::IppNoiseCanceller noiseCanceller_;
  CMicSounds sounds_;
  std::vector<int16_t> frame_, raw_, own_, mixed_, spare_;
  std::mutex recordLock_;  // guards recordings_
  std::unique_ptr<CWaveFileWriter> recordings_[kRecordings];
};

}  // namespace Zorv::Audio
