// The drift estimator of the echo control: refines the factor by which the
// speaker history is resampled against the microphone, from the
// correlation between the echo canceller's error and the slope of its echo
// estimate, once per frame.
//
// Per sample it correlates the error with the echo estimate's slope over
// two samples: when the reference runs early or late against the echo, the
// error carries a part of that slope, and the factor moves to shrink it.
// The correlation is normalised by smoothed slope and error powers, with an
// adaptive step that settles towards a small target. The echo-control stage
// constructs and destroys its estimator with itself and sets it up with its
// frame length after both of its voice-activity detectors have started.
//
//   CDriftEstimator drift;
//   if (!drift.Init(320)) ...             // traced
//   drift.Update(error, estimate, factor); // per frame on the echo path
//   drift.Release();                       // or the destructor
//
// One thread (the microphone processing); no lock. Init allocates.
#pragma once

#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CDriftEstimator {
 public:
  // The per-sample adaptive step starts here.
  static constexpr float kInitialStep = 0.2f;
  static constexpr float kStepRate = 0.001f;
  static constexpr float kGain = 8e-07f;
  static constexpr float kStepTarget = 0.001f;
  static constexpr float kSmoothing = 0.01f;
  static constexpr float kMinSlopePower = 1e-6f;

  CDriftEstimator() = default;
  ~CDriftEstimator() { Release(); }
  CDriftEstimator(const CDriftEstimator&) = delete;
  CDriftEstimator& operator=(const CDriftEstimator&) = delete;

  // Allocates the five buffers for frames of `frameLength` samples (1 or
  // more), all zero but the step buffer, which starts at kInitialStep.
  // Releases an earlier set-up first. False, traced and with nothing held,
  // when the memory is not there.
  bool Init(int frameLength);
  // When started: releases the buffers and clears the flag.
  void Release();
  // One frame of the echo canceller's error and echo estimate (Init's
  // length each): adds the drift correction to `factor`. Nothing before
  // Init.
  void Update(const float* error, const float* estimate, double& factor);
  // When started: history and powers to zero, the step back to its start.
  void Reset();

  bool IsStarted() const { return started_; }
  int FrameLength() const { return frameLength_; }

  // N + 2: the last two echo-estimate samples of the previous frame, then
  // the current frame's.
  CSampleBuffer<float>& EstimateBuffer() { return estimate_; }
  // N + 1: the last error sample of the previous frame, then the current
  // frame's.
  CSampleBuffer<float>& ErrorBuffer() { return error_; }
  // N: the slope of the echo estimate.
  CSampleBuffer<float>& SlopeBuffer() { return slope_; }
  // N: error times slope.
  CSampleBuffer<float>& ProductBuffer() { return product_; }
  // N + 1: the per-sample adaptive step.
  CSampleBuffer<float>& StepBuffer() { return step_; }

 private:
  bool started_ = false;
  int frameLength_ = 0;
  CSampleBuffer<float> estimate_, error_, slope_, product_, step_;
  float slopePower_ = 0;  // smoothed, P1
  float errorPower_ = 0;  // smoothed, P2
};

}  // namespace Zorv::Voice
