// The noise canceller: removes stationary background noise from a mono
// voice signal, frame by frame, in the frequency domain.
//
// Every frame of N samples is analysed as two half-overlapping frames (the
// second half of the previous frame with the first half of this one, then
// this frame), each windowed with the square root of a Hann window and
// transformed. Per frequency bin the canceller
//   - tracks the noise power with a minimum-mean-square-error estimator,
//     bias-compensated and floored by the minimum of the last 0.8 s of
//     noisy power;
//   - estimates the a posteriori SNR (noisy power over noise power) and the
//     a priori SNR (decision-directed, from the previous frame's cleaned
//     spectrum);
//   - takes the bin's gain from a 91 x 91 table indexed by both SNRs in
//     whole decibels (NoiseGainTable.h);
// and rebuilds the signal by inverse transform and overlap-add. The output
// therefore lags the input by N / 2 samples. The first six analysis frames
// after Start or Restart (three calls) only learn the noise: the frame goes
// out unchanged, and frames of digital silence (all samples exactly zero)
// are passed over without counting.
//
//   IppNoiseCanceller canceller;
//   canceller.Start(320, 16000, false);
//   canceller.ProcessFrame(frame);      // 320 floats, full scale 1.0, in place
//   canceller.ProcessFrame16(pcm);      // or 320 16-bit samples, in place
//
// Two owners have one each: the call's receive path (16-bit frames) and the
// microphone processing after the echo canceller (float frames). A
// canceller belongs to one pipeline thread and takes no lock; Start,
// Restart and Reset are called while no frame is in flight. Start allocates
// every buffer; the frame operations allocate nothing.
//
// Two things differ from a literal reading of the estimator's formulas,
// both where those divide by zero: the noise estimate of a bin is floored
// at kNoiseFloor (the initialisation frames may carry no energy in a bin),
// and the tracker's expected noise power is formed without dividing by the
// bin's noisy power, so that a bin (or a whole frame) of exact zeros after
// the initialisation gives a finite estimate instead of 0 * infinity.
#pragma once

#include <complex>
#include <cstdint>

#include "voice/RealFft.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class IppNoiseCanceller {
 public:
  static constexpr int kMaxFrameLength = 1024;
  static constexpr int kInitialisationFrames = 6;
  // Smoothing of the decision-directed a priori SNR.
  static constexpr float kAlpha = 0.98f;
  // Lower bound of the a priori SNR, of the tracker's SNR and of every gain.
  static constexpr float kEpsilon = 2.220446e-16f;
  // Lower bound of the noise estimate of a bin: far below the power that a
  // 16-bit signal's rounding noise leaves in a bin (about 1e-9), so that it
  // only keeps the SNRs finite.
  static constexpr float kNoiseFloor = 1e-20f;

  IppNoiseCanceller();
  ~IppNoiseCanceller();
  IppNoiseCanceller(const IppNoiseCanceller&) = delete;
  IppNoiseCanceller& operator=(const IppNoiseCanceller&) = delete;

  // Frames of `frameLength` samples (even, 2 to 1024) at `sampleRate` Hz.
  // `approximateGamma` replaces the tracker's incomplete gamma function by
  // a polynomial. Undoes an earlier Start first. Gives no result: a
  // canceller that could not start (an unsupported length or rate, or no
  // memory; traced) leaves every frame as it is.
  void Start(int frameLength, int sampleRate, bool approximateGamma);
  // Releases everything; traces "Not started yet" when there is nothing.
  void Reset();
  // Forgets the noise estimate and the signal history: the next six
  // analysis frames learn the noise afresh. Keeps the configuration.
  void Restart();

  // N floats in place, full scale 1.0; the output lags by N / 2 once the
  // noise is learnt.
  void ProcessFrame(float* frame);
  // N 16-bit samples in place, through the float path (rounded, saturated).
  void ProcessFrame16(int16_t* frame);

  bool IsStarted() const { return started_; }
  int FrameLength() const { return frameLength_; }
  int FftSize() const { return fftSize_; }
  int Bins() const { return bins_; }
  int Hop() const { return hop_; }
  int HistoryLength() const { return historyLength_; }
  // Analysis frames processed since Start or Restart.
  uint32_t FrameCounter() const { return frameCounter_; }
  // The noise power of bin k (k < Bins()), in the units of the unscaled
  // transform of a windowed frame of full-scale-1.0 samples.
  float NoisePower(int k) const { return noise_[k]; }

  // The table gain for an a posteriori SNR `gamma` and an a priori SNR `xi`
  // (power ratios). Needs a started canceller.
  float LookUpGain(float gamma, float xi) const;
  // A decibel value rounded to the nearest whole number (halves away from
  // zero) and clamped to the table's -40 to +50; -infinity and NaN give -40.
  static int TableDecibels(float decibels);
  // TableDecibels(10 log10 ratio) of a power ratio, as the lookup finds it
  // (from the ratio's bits, without the logarithm).
  static int RatioDecibels(float ratio);
  // The regularised lower incomplete gamma function of shape 2,
  // 1 - e^-r (1 + r), for 0 <= r <= 1: to float precision (r^2 e^-r times
  // a series of positive terms, which does not cancel at small r) or by the
  // polynomial approximation.
  static float IncompleteGamma2(float r, bool approximate);

 private:
  bool Allocate();
  void Release();
  void SetWindow();
  void ClearSignalState();
  // One initialisation step: the periodogram of the analysis frame, and the
  // noise estimate as the mean of six once the sixth is in.
  void InitNoiseTrackerIdealVad(const float* analysisFrame, float* noise);
  // The analysis frame of pass j (0: previous input's second half and this
  // input's first half; 1: this input) into `out`, windowed or not.
  void AnalysisFrame(int pass, bool windowed, float* out) const;
  void ProcessAnalysisFrame(int pass, float* frame);
  void EstimateSnr(int estimate, const float* power, float* gamma, float* xi);
  void TrackNoise(const float* power, const float* speechPower);
  template <bool kApproximate>
  void TrackNoiseWith(const float* power, const float* speechPower);
  void FloorNoiseByHistory(const float* power);
  float ColumnMinimum(int bin) const;

  bool started_ = false;
  bool approximate_ = false;
  bool firstFrame_[2] = {false, false};
  uint32_t frameCounter_ = 0;
  uint32_t historyIndex_ = 0;
  uint32_t historyFilled_ = 0;  // rows of the history written since Start or Restart, up to L

  int frameLength_ = 0;    // N
  int fftSize_ = 0;        // F
  int hop_ = 0;            // H = N / 2
  int bins_ = 0;           // K = F / 2 + 1
  int historyLength_ = 0;  // L: analysis frames in 0.8 s

  CRealFft fft_;
  CSampleBuffer<float> window_;               // N
  CSampleBuffer<float> input_;                // N: this frame
  CSampleBuffer<float> previous_;             // N: the frame before
  CSampleBuffer<float> outputAssembly_;       // N
  CSampleBuffer<float> accumulator_;          // N: overlap-add
  CSampleBuffer<float> initPeriodograms_;     // 6 x F
  CSampleBuffer<float> noise_;                // K: lambda
  CSampleBuffer<float> history_;              // L rows of K: noisy power per analysis frame
  CSampleBuffer<std::complex<float>> clean_;  // K: S, the previous frame's cleaned spectrum
  CSampleBuffer<float> gainTable_;            // 91 x 91
  CSampleBuffer<float> conversion_;           // N: ProcessFrame16's floats
  // Scratch of the frame path.
  CSampleBuffer<float> analysis_;                     // N
  CSampleBuffer<std::complex<float>> spectrum_;       // F
  CSampleBuffer<float> power_;                        // K: |X|^2
  CSampleBuffer<float> gamma1_, xi1_, gamma2_, xi2_;  // K
  CSampleBuffer<float> speechPower_;                  // K
  CSampleBuffer<float> minimum_;                      // K
  CSampleBuffer<float> share_;                        // K: the noise's share of the power, r
  CSampleBuffer<float> decay_;                        // K: e^-r
  CSampleBuffer<float> synthesis_;                    // N
};

}  // namespace Zorv::Voice
