// The drift estimator of the echo control: refines the factor by which the
// speaker history is resampled against the microphone, from the
// correlation between the echo canceller's error and the slope of its echo
// estimate, once per frame.
//
// This file holds its construction, set-up and release; the per-frame
// update belongs to the audio engine's drift control, which works on the
// buffers below. The echo-control stage constructs and destroys its
// estimator with itself and sets it up with its frame length after both of
// its voice-activity detectors have started.
//
//   CDriftEstimator drift;
//   if (!drift.Init(320)) ...             // traced
//   ...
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
};

}  // namespace Zorv::Voice
