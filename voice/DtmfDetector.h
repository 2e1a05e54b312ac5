// The DTMF detector: recognises the sixteen key tones in the received voice
// signal of a call, so that digits the far end sends in band reach the
// program.
//
// It keeps the last 25.6 ms of signal (205 samples at 8000 Hz, 410 at
// 16000 Hz) and, once per frame, measures the power at the eight DTMF
// frequencies over that window (Goertzel). A key tone is present when
//   - the strongest low-group tone (697 to 941 Hz) has a power of at least
//     20.0 (full scale 1.0, unscaled transform) and no other low-group
//     power exceeds a tenth of it;
//   - no other high-group power (1209 to 1633 Hz) exceeds a tenth of the
//     strongest one;
//   - the high-group tone is stronger than the low-group one, by less than
//     a factor of 4 in power.
// A digit is reported once, in the first frame after its tone ends, when
// the same pair was present in at least two consecutive frames; a pair
// that changes without a gap restarts the count, so only the second of two
// digits sent back to back is reported.
//
//   CDtmfDetector dtmf;
//   if (!dtmf.Init(160, 8000)) ...
//   char digit;
//   if (dtmf.Process(frame, &digit)) ...   // '0'-'9', '*', '#', 'A'-'D'
//
// The call's receive path owns one and calls it from its receive thread
// only; no lock. Init allocates; Process does not.
#pragma once

#include <cstdint>

#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CDtmfDetector {
 public:
  static constexpr int kTones = 8;
  // Least power of the strongest low-group tone.
  static constexpr float kLowGroupThreshold = 20.0f;
  // Every other tone of a group stays at or below this share of the
  // strongest one.
  static constexpr float kGroupPurity = 0.1f;
  // The low-group power over the high-group power lies strictly between
  // these.
  static constexpr float kMinTwistRatio = 0.25f;
  static constexpr float kMaxTwistRatio = 1.0f;

  CDtmfDetector();
  CDtmfDetector(const CDtmfDetector&) = delete;
  CDtmfDetector& operator=(const CDtmfDetector&) = delete;

  // Frames of `frameLength` samples at 8000 or 16000 Hz; the frame may not
  // be longer than the window. Stops first. False (traced, not started)
  // for another rate or length, or when memory lacks.
  bool Init(int frameLength, int sampleRate);
  void Stop();

  // One frame of Init's length. True when a digit is reported; it is then
  // written to `digit`. Before Init: false, nothing read.
  bool Process(const int16_t* frame, char* digit);
  // The same on floats of full scale 1.0.
  bool Detect(const float* frame, char* digit);

  bool IsStarted() const { return started_; }
  int WindowLength() const { return windowLength_; }
  // The power at tone i (0 to 3 the low group, 4 to 7 the high group) over
  // the window of the last frame.
  float Power(int i) const { return powers_[i]; }

 private:
  enum EState { kIdle = 0, kToneSeen = 1 };

  void MeasureTones();
  // The strongest of four powers and whether the group is clean.
  static bool PickTone(const float* powers, float threshold, int* index);

  char digits_[4][4];
  bool started_ = false;
  int frameLength_ = 0;
  int windowLength_ = 0;
  float frequencies_[kTones] = {};   // each tone's frequency over the rate
  float coefficients_[kTones] = {};  // 2 cos(2 pi f)
  CSampleBuffer<float> window_;      // the last W samples, oldest first
  CSampleBuffer<float> frame_;       // N: the converted frame
  float powers_[kTones] = {};
  EState state_ = kIdle;
  int candidateRow_ = 0;
  int candidateColumn_ = 0;
  int repeatCount_ = 0;
};

}  // namespace Zorv::Voice
