// The stage of a call's pipeline between the microphone and the encoder.
//
// Every captured frame (20 ms of 16-bit mono PCM) passes through
// CAudioComputation::ProcessFrame once, in place, on the thread that
// delivers microphone frames. For each frame it:
//   - fetches from the speaker history the block the speaker was playing
//     when the frame was captured, resampled to one frame at the current
//     factor, so that echo reference and microphone line up;
//   - removes the speaker's echo (CStatFdaf), tracks who talks, cancels
//     noise and drives the microphone level controller, then limits the
//     level softly;
//   - keeps the read position and the resampling factor in step through its
//     base CResamplingControl, which stores what it learns per device pair
//     in the settings store;
//   - measures four levels for the user interface;
//   - mixes for the conference, sends the frame on, or, while the call is
//     held, feeds silence into the call's own jitter buffer;
//   - writes the speaker and call recordings and the diagnostic recordings
//     when they are on.
//
// The pipeline owns one, constructs it with itself (as an
// IAudioComputationOwner), calls Init when its audio starts, Stop when it
// stops, and forwards the user's controls:
//
//   CAudioComputation computation(&pipeline);
//   computation.Init(16000, 640, micName, "Speakers-Mic[16000]", true);
//   computation.ProcessFrame(frame, 640, captureTime, replaced);   // per frame
//   computation.Stop();
//
// Threads: ProcessFrame, Init, Stop and ChangeDevice are serialised by the
// pipeline (its lock, held around every microphone frame). The switches
// (echo cancelling, freeze, noise cancelling, hold) are atomics that a
// control thread may set at any time; they take effect from the next frame.
// Recordings (the voice detectors' too) are opened and closed under the
// object's own recording lock, which ProcessFrame holds while it writes
// them; the levels have a lock of their own; the echo canceller's taps are
// copied out under the canceller's lock (see voice/StatFdaf.h). The owner
// must outlive the object: Stop, also from the destructor, saves the
// correction in the owner's settings store.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/computation/ResamplingControl.h"
#include "audio/sounds/WaveFileWriter.h"
#include "audio/devices/WaveInMixer.h"
#include "audio/computation/EchoCanceler.h"
#include "voice/SampleBuffer.h"
#include "voice/SoftLimiter.h"
#include "voice/VoiceActivityDetector.h"

namespace Zorv::Audio {

class CSettingsStore;

// The pipeline, as the audio computation sees it.
class IAudioComputationOwner {
 public:
  // The speaker's byte position that was playing at the capture time.
  virtual uint32_t GetLastSpeakerPlayOutPosition(uint64_t captureTime) = 0;
  // Measured over nominal rates; false while not measured.
  virtual bool GetMicRateRatio(double& ratio) = 0;
  virtual bool GetSpeakerRateRatio(double& ratio) = 0;
  // One frame of the speaker history at a byte position: the mixed signal
  // (conference channels included) and the call's own received signal.
  // `ahead`: the position lies at or beyond what was written; `restarted`:
  // the device restarted since the last query. Null reads as silence.
  virtual const uint8_t* GetLastSpeakerFrameMix(uint32_t position, bool& ahead, bool& restarted) = 0;
  virtual const uint8_t* GetLastSpeakerFrame(uint32_t position, bool& ahead, bool& restarted) = 0;
  // Conference: adds every other channel as played at the position into
  // `buffer`; mixes the processed microphone frame for the other channels
  // and leaves in `frame` what the pipeline's own channel must hear.
  virtual void MixPlayedFrames(uint32_t position, int16_t* buffer) = 0;
  virtual void MixMicrophone(int16_t* frame, const int16_t* ownFrame) = 0;
  // Encodes and sends one processed frame.
  virtual void SendEncodedFrame(int16_t* frame, int bytes) = 0;
  // While held: a silent, already decoded frame for the call's own jitter
  // buffer.
  virtual void WriteHoldFrame(const int16_t* frame, int bytes, uint16_t sequence) = 0;
  virtual bool IsMicBoostSupported() = 0;
  virtual void SetMicBoost(bool on) = 0;
  virtual void SetMicVolume(uint16_t volume) = 0;
  // The pipeline's per-microphone settings (device pairs' corrections,
  // microphone levels).
  virtual CSettingsStore& SettingsStore() = 0;

 protected:
  ~IAudioComputationOwner() = default;
};

class CAudioComputation : public CResamplingControl {
 public:
  // Knee and ceiling of the soft limiter (16-bit full scale 32768).
  static constexpr int kLimiterKnee = 27700;
  static constexpr int kLimiterCeiling = 28400;
  static constexpr float kNoLevel = -100.0f;

  // Talk states, from the microphone's and the speaker's voice activity.
  enum ETalkState { kNobody = 1, kNearEnd = 2, kFarEnd = 3, kBoth = 4 };

  explicit CAudioComputation(IAudioComputationOwner* owner);
  ~CAudioComputation() override;

  // `frameBytes` of 16-bit mono per frame at `rate` Hz; `configurationKey`
  // selects the device pair's stored correction; with `agc` the microphone
  // level is controlled. False, traced, when something cannot start.
  bool Init(int rate, int frameBytes, const std::string& microphoneName, const std::string& configurationKey,
            bool agc);
  void Stop();
  bool IsInitialised() const { return rate_ != 0; }

  // One microphone frame, processed in place. `captureTime` is when the
  // frame's last sample was captured (the microphones' stamp, 100-ns units):
  // the speaker played the frame before the play position of that time while
  // the frame was captured. `notMicrophone`: the frame was muted or replaced
  // by an inserted sound.
  void ProcessFrame(int16_t* frame, int bytes, uint64_t captureTime, bool notMicrophone);

  void Hold();
  void Resume();
  bool IsHeld() const { return hold_; }
  // A new speaker or microphone: the run under the old key is saved.
  void ChangeDevice(const std::string& configurationKey);

  // The four maxima since the last call (dB), each then reset to -100:
  // with the echo canceller microphone peak, microphone power, speaker peak,
  // speaker power; without it microphone power, microphone peak, speaker
  // peak, speaker power.
  void GetPeakLevels(float& l1, float& l2, float& l3, float& l4);

  void SetEchoCancelerOn(bool on) { echoCancelling_ = on; }
  bool IsEchoCancelerOn() const { return echoCancelling_; }
  void SetFreezeFilterOn(bool on) { canceller_.SetFreezeFilter(on); }
  bool IsFreezeFilterOn() const { return canceller_.IsFreezeFilter(); }
  void SetNoiseCancellingOn(bool on) { canceller_.SetNoiseCancelling(on); }
  bool IsNoiseCancellingOn() const { return canceller_.IsNoiseCancelling(); }

  bool StartSpeakerRecording(const std::string& file);
  void StopSpeakerRecording();
  bool StartCallRecording(const std::string& file);
  void StopCallRecording();
  void SetMicSpeakerRecording(bool on, const std::string& file);
  void SetEcDtdRecording(bool on, const std::string& file);
  void SetEcStatesRecording(bool on, const std::string& file);
  void SetEcPerformRecording(bool on, const std::string& file);
  void SetMicVadRecording(bool on, const std::string& file);
  void SetSpeakerVadRecording(bool on, const std::string& file);

  // The rate times the current resampling factor.
  double GetCorrectedRate();
  // The echo canceller's leading taps (at most `length`), of one adaptation.
  void RetrieveFilter(float* buffer, int length, int& count);

  // For tests and statistics.
  uint32_t ReadPosition() const { return readPosition_; }
  int TalkState() const { return talkState_; }
  const CEchoCanceler& EchoCanceler() const { return canceller_; }

 protected:
  uint32_t GetExpectedPosition(uint64_t captureTime) override;
  bool GetMicRateRatio(double& ratio) override;
  bool GetSpeakerRateRatio(double& ratio) override;
  void OnPositionMoved(int32_t difference, bool resetDrift) override;
  void OnResetEchoTracking() override;
  void SaveCorrection(double factor, uint32_t frames) override;

 private:
  struct SDiagnostic {
    bool on = false;
    std::string file;
    CWaveFileWriter writer;
  };
  void StartResampling();
  const int16_t* FetchHistory(bool mix, uint32_t position, int needed, Voice::CSampleBuffer<int16_t>& into,
                              bool& ahead, bool& restarted);
  void FreeBuffers();
  void ApplyAgcStep(float level);
  void ToFrame(const float* signal, int16_t* frame);
  void SetDiagnostic(SDiagnostic& recording, bool on, const std::string& file);
  void WriteStereo(SDiagnostic& recording, const int16_t* left, const int16_t* right);
  void FillState(int16_t* buffer, int state);

  IAudioComputationOwner* owner_;
  int frameSamples_ = 0;
  int frameBytes_ = 0;
  int rate_ = 0;
  std::string configurationKey_;
  uint32_t readPosition_ = 0;
  bool startPending_ = false;
  std::atomic<bool> echoCancelling_{true};
  bool agc_ = false;
  std::atomic<bool> hold_{false};
  std::atomic<bool> holdRestart_{false};  // set by Hold, taken by the frame thread
  bool nearEndSeen_ = false;
  uint16_t holdSequence_ = 0;  // frame thread only
  int talkState_ = kNobody;

  Voice::CSampleBuffer<float> micSignal_, speakerSignal_, errorSignal_;
  Voice::CSampleBuffer<int16_t> conferenceBuffer_, traceBuffer_;
  Voice::CSampleBuffer<int16_t> mixHistory_, ownHistory_;  // a frame and a few: history read beyond a frame
  CSpeakerBufferResampler ownResampler_, mixResampler_;
  CEchoCanceler canceller_;
  Voice::CSpectralVad agcVad_;
  Voice::CSoftLimiter limiter_;
  CMicLevelController levelController_;
  uint16_t micVolume_ = 0;
  bool micBoost_ = false;

  std::mutex levelLock_;  // the four maxima
  float levels_[4] = {kNoLevel, kNoLevel, kNoLevel, kNoLevel};

  std::mutex recordingLock_;  // opening, closing and writing the recordings
  CWaveFileWriter speakerRecording_, callRecording_;
  Voice::CSampleBuffer<float> callMixA_, callMixB_;
  SDiagnostic micSpeaker_, ecDtd_, ecStates_, ecPerform_;
};

}  // namespace Zorv::Audio
