// Keeps the speaker history that the echo canceller reads in step with the
// microphone although the two devices run on their own clocks.
//
// CResamplingControl is the base of the audio computation. Once every 250
// frames on the echo path it compares the speaker read position with the
// position the speaker reports for the capture time. A small difference is
// left alone; a larger one early in a run moves the read position; a
// difference that keeps coming back makes it resample the history by a
// factor learned from the devices' measured rates and refined by the
// per-frame drift estimator. The factor and the number of frames observed
// are stored per device pair when a run ends, so that the next call with
// the same speaker and microphone starts where the last one stopped.
//
// CSpeakerBufferResampler turns a block of speaker history into exactly one
// frame at the current factor and says how many history samples it
// consumed; the read position advances by that many.
//
// Both live on the microphone's frame thread; Start, Stop and CurrentFactor
// are also called by the pipeline while no frame is processed. No lock.
#pragma once

#include <cstdint>

#include "voice/SampleBuffer.h"

namespace Zorv::Audio {

class CResamplingControl {
 public:
  static constexpr double kMinFactor = 0.975;
  static constexpr double kMaxFactor = 1.025;
  static constexpr uint32_t kCheckInterval = 250;  // frames between checks
  static constexpr int kHistoryLength = 200;

  enum EState {
    kStartNoHistory = 0,
    kStartNormal = 1,
    kStartResampling = 2,
    kProbingNormal = 3,
    kProbingResampling = 4,
    kRunningNormal = 5,
    kRunningResampling = 6,
  };

  CResamplingControl() = default;
  virtual ~CResamplingControl() = default;
  CResamplingControl(const CResamplingControl&) = delete;
  CResamplingControl& operator=(const CResamplingControl&) = delete;

  // Begins a run for frames of `frameSamples` from the stored factor
  // (0: nothing stored) and frame count. A run still active is saved first.
  void Start(int frameSamples, double factor, uint32_t frames);
  // Saves the factor and frame count of an active run and ends it.
  void Stop();
  // Once per frame on the echo path: the read position, corrected.
  // `estimatorFactor` is the drift estimator's refinement of the factor.
  uint32_t Step(uint32_t position, double estimatorFactor, uint64_t captureTime);
  // The factor to resample with: 1.0 in place of one outside the limits.
  double CurrentFactor();
  // Frame count 0, factor 1.0, state 0.
  void Restart();
  static void ClampFactor(double& factor);
  static const char* GetStateName(int state);

  bool IsStarted() const { return started_; }
  int State() const { return state_; }
  uint32_t FrameCount() const { return frames_; }
  double Factor() const { return factor_; }
  int RestartCounter() const { return restartCounter_; }
  int Tolerance() const { return tolerance_; }

 protected:
  // The speaker's byte position that played at the capture time.
  virtual uint32_t GetExpectedPosition(uint64_t captureTime) = 0;
  virtual bool GetMicRateRatio(double& ratio) = 0;
  virtual bool GetSpeakerRateRatio(double& ratio) = 0;
  // The read position jumps by `difference` bytes.
  virtual void OnPositionMoved(int32_t difference, bool resetDrift) = 0;
  virtual void OnResetEchoTracking() = 0;
  virtual void SaveCorrection(double factor, uint32_t frames) = 0;

 private:
  bool RatesFactor(double& factor);
  bool HistoryVerdict() const;
  void AppendHistory(double factor);
  void ClearHistory() { historyCount_ = 0, historyNext_ = 0; }
  uint32_t Check(uint32_t position, uint64_t captureTime);
  uint32_t FrequencyCorrection(int32_t difference, uint32_t expected);

  bool started_ = false;
  int tolerance_ = 0;
  int frameSamples_ = 0;
  double factor_ = 1.0;
  uint32_t frames_ = 0;
  uint32_t resamplingStart_ = 0;
  int restartCounter_ = -3;
  int state_ = kStartNoHistory;
  double history_[kHistoryLength] = {};
  int historyCount_ = 0;
  int historyNext_ = 0;
};

// One frame of speaker reference out of the speaker history at a factor
// (history samples per output sample). Successive reads are treated as one
// stream: the samples just before the read position are kept so that the
// interpolation runs across the seam, and the fractional position carries
// over. The output therefore lags the read position by Lag() - 1 samples
// (and the carried fraction): a reader that wants the output to line up
// with a position reads that much further on. A factor above 1
// consumes more than a frame: SourceNeeded says how much history the next
// call reads from the read position (at most a frame and 3 %).
class CSpeakerBufferResampler {
 public:
  CSpeakerBufferResampler();
  ~CSpeakerBufferResampler();
  CSpeakerBufferResampler(const CSpeakerBufferResampler&) = delete;
  CSpeakerBufferResampler& operator=(const CSpeakerBufferResampler&) = delete;

  // Frames of `frameSamples` at `rate` Hz. False, traced, when memory lacks.
  bool Init(double rate, int frameSamples);
  void Reset();
  // History samples the next Resample at `factor` reads: the frame
  // length, or more when the factor is above 1.
  int SourceNeeded(double factor) const;
  // `source` holds SourceNeeded(factor) history samples from the read
  // position (null: silence); `frame` receives the address of the output
  // frame (valid until the next call), `consumed` the history samples the
  // read position moves by.
  void Resample(double factor, const int16_t* source, const int16_t** frame, int* consumed);

  bool IsStarted() const { return started_; }
  // History samples by which the output lags the source block.
  int Lag() const { return lag_; }

 private:
  bool started_ = false;
  int frameSamples_ = 0;
  double rate_ = 0;
  int lag_ = 0;
  double phase_ = 0;                   // fractional start of the next frame
  int extra_ = 0;                       // most samples read beyond a frame
  Voice::CSampleBuffer<float> stream_;  // lag_ + N + extra_: the samples before the read position, then the read
  Voice::CSampleBuffer<int16_t> output_;
};

}  // namespace Zorv::Audio
