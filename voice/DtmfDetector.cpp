/*
 * Finds keypad tones in a stream of frames and reports a key once its tone is gone. Process
 * converts PCM for Detect, which slides the frame into the window, measures the eight powers,
 * picks a row and a column, and steps a two-state machine. Window and candidate live on between
 * calls, so frames must come in order after a successful Init.
 */
#include "voice/DtmfDetector.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "framework/trace/VoiceEngineTrace.h"
#include "voice/SampleConversion.h"

namespace Zorv::Voice {

namespace {

// The first four select a row of kKeypad, the last four a column: 770 Hz with 1336 Hz is row 1,
// column 1, the '5'.
constexpr double kToneHz[CDtmfDetector::kTones] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
constexpr char kKeypad[4][4] = {
    {'1', '2', '3', 'A'},
    {'4', '5', '6', 'B'},
    {'7', '8', '9', 'C'},
    {'*', '0', '#', 'D'},
};

}  // namespace

CDtmfDetector::CDtmfDetector() { std::memcpy(digits_, kKeypad, sizeof digits_); }

bool CDtmfDetector::Init(int frameLength, int sampleRate) {
  Stop();
  // 25.6 ms of signal: the window's bins lie about 39 Hz apart, finer than
  // the spacing of the tones.
  int window;
  if (sampleRate == 8000) {
    window = 205;
  } else if (sampleRate == 16000) {
    window = 410;
  } else {
    VoiceEngineTrace("CDtmfDetector::Init - Not supported sample rate %d", sampleRate);
    return false;
  }
  // Detect keeps windowLength_ - frameLength_ old samples; a longer frame would make that count
  // negative and the copy size huge.
  if (frameLength < 1 || frameLength > window) {
    VoiceEngineTrace("CDtmfDetector::Init - Not supported frame length %d", frameLength);
    return false;
  }
  frameLength_ = frameLength;
  windowLength_ = window;
  for (int i = 0; i < kTones; ++i) {
    frequencies_[i] = static_cast<float>(kToneHz[i] / sampleRate);
    coefficients_[i] = static_cast<float>(2 * std::cos(2 * std::numbers::pi * static_cast<double>(frequencies_[i])));
  }
  if (!frame_.Allocate(frameLength_) || !window_.Allocate(windowLength_)) {
    VoiceEngineTrace("CDtmfDetector::Init - Not enough memory");
    // Stop() does nothing before started_ is set, so a half-finished allocation is undone here.
    frame_.Release();
    window_.Release();
    return false;
  }
  state_ = kIdle;
  repeatCount_ = 0;
  started_ = true;
  return true;
}

void CDtmfDetector::Stop() {
  if (!started_) return;
  started_ = false;
  frame_.Release();
  window_.Release();
}

bool CDtmfDetector::Process(const int16_t* frame, char* digit) {
  if (!started_) return false;
  float* x = frame_.Data();
  for (int i = 0; i < frameLength_; ++i) x[i] = PcmToFloat(frame[i]);
  return Detect(x, digit);
}

void CDtmfDetector::MeasureTones() {
  // Goertzel's recurrence for all eight tones at once; the power of the
  // transform at f is s1^2 + s2^2 - 2 cos(2 pi f) s1 s2 after the last
  // sample.
  float s1[kTones] = {}, s2[kTones] = {};
  const float* x = window_.Data();
  for (int n = 0; n < windowLength_; ++n) {
    for (int i = 0; i < kTones; ++i) {
      const float s0 = x[n] + coefficients_[i] * s1[i] - s2[i];
      s2[i] = s1[i];
      s1[i] = s0;
    }
  }
  for (int i = 0; i < kTones; ++i) powers_[i] = s1[i] * s1[i] + s2[i] * s2[i] - coefficients_[i] * s1[i] * s2[i];
}

bool CDtmfDetector::PickTone(const float* powers, float threshold, int* index) {
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (powers[i] > powers[best]) best = i;
  *index = best;
  const float maximum = powers[best];
  if (maximum < threshold) return false;
  // With a maximum of 50, another power of 6 fails the group, as the limit is 5. Equal maxima fail
  // too.
  for (int i = 0; i < 4; ++i)
    if (i != best && powers[i] > kGroupPurity * maximum) return false;
  return true;
}

bool CDtmfDetector::Detect(const float* frame, char* digit) {
  if (!started_) return false;
  float* window = window_.Data();
  // With 160-sample frames and a window of 205, the newest 45 old samples move to the front.
  // Source and target overlap when a frame is shorter than half the window, hence memmove.
  std::memmove(window, window + frameLength_, sizeof(float) * (windowLength_ - frameLength_));
  std::memcpy(window + (windowLength_ - frameLength_), frame, sizeof(float) * frameLength_);
  MeasureTones();

  int row = 0, column = 0;
  bool present = false;
  // The high group needs no threshold: the low power is at least 20.0 and the ratio must stay
  // below 1, so the high power must exceed 20.0 as well. A zero high power gives an infinite ratio
  // and is refused.
  if (PickTone(powers_, kLowGroupThreshold, &row) && PickTone(powers_ + 4, 0.0f, &column)) {
    const float ratio = powers_[row] / powers_[4 + column];
    present = ratio > kMinTwistRatio && ratio < kMaxTwistRatio;
  }

  if (state_ == kIdle) {
    if (present) {
      candidateRow_ = row;
      candidateColumn_ = column;
      repeatCount_ = 0;
      state_ = kToneSeen;
    }
    return false;
  }
  if (present) {
    if (row == candidateRow_ && column == candidateColumn_) {
      ++repeatCount_;
    } else {
      candidateRow_ = row;
      candidateColumn_ = column;
      repeatCount_ = 0;
    }
    return false;
  }
  // The tone has ended: report it when it lasted two frames or more.
  state_ = kIdle;
  // The first frame of a pair counts as 0, so three equal frames give 2 and a single one is
  // dropped.
  if (repeatCount_ < 1) return false;
  repeatCount_ = 0;
  *digit = digits_[candidateRow_][candidateColumn_];
  VoiceEngineTrace("CDetectDtmf - report digit %c received", *digit);
  return true;
}

}  // namespace Zorv::Voice
