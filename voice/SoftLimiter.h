// The soft limiter: the last step of the microphone processing before the
// frame goes back to 16 bits. Samples below a threshold pass unchanged;
// from the threshold to full scale they are compressed linearly into the
// range up to a ceiling, and anything at or beyond full scale becomes the
// ceiling, so that full scale meets the ceiling without a step and the
// conversion never clips.
//
//   CSoftLimiter limiter;
//   limiter.Init(27700, 28400);          // 16-bit sample values
//   limiter.Process(frame, 320);         // floats, full scale 1.0, in place
//
// Owned by the microphone processing of one call; no lock, no allocation.
#pragma once

namespace Zorv::Voice {

class CSoftLimiter {
 public:
  // Threshold and ceiling as 16-bit sample values, the threshold below
  // 32768.
  void Init(int threshold, int ceiling);
  void Process(float* samples, int count) const;

  float Threshold() const { return threshold_; }
  float Ceiling() const { return ceiling_; }
  float Slope() const { return slope_; }

 private:
  float threshold_ = 1.0f;
  float ceiling_ = 1.0f;
  float slope_ = 1.0f;
};

}  // namespace Zorv::Voice
