/*
 * Init turns 16-bit levels into fractions of full scale and a slope, which Process then applies
 * sample by sample.
 */
#include "voice/SoftLimiter.h"

#include <cmath>

namespace Zorv::Voice {

void CSoftLimiter::Init(int threshold, int ceiling) {
  threshold_ = static_cast<float>(threshold) / 32768.0f;
  ceiling_ = static_cast<float>(ceiling) / 32768.0f;
  // For 27700 and 28400 this is 700 / 5068; a threshold of 32768 would divide by zero.
  slope_ = static_cast<float>(ceiling - threshold) / static_cast<float>(32768 - threshold);
}

void CSoftLimiter::Process(float* samples, int count) const {
  for (int i = 0; i < count; ++i) {
    const float v = samples[i];
    const float magnitude = std::fabs(v);
    if (magnitude < threshold_) continue;
    const float limited = magnitude >= 1.0f ? ceiling_ : (magnitude - threshold_) * slope_ + threshold_;
    samples[i] = std::copysign(limited, v);
  }
}

}  // namespace Zorv::Voice
