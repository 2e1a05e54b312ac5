#include "voice/BiquadFilter16.h"

#include <algorithm>

#include "voice/SampleConversion.h"

namespace Zorv::Voice {

bool CBiquadFilter16::Init(const float* taps, int sections) {
  Exit();
  if (!taps || sections < 1 || sections > kMaxSections) return false;
  for (int s = 0; s < sections; ++s)
    if (taps[s * kTapsPerSection + 3] == 0.0f) return false;
  // Taps (five a section, divided by a0), then the two delay lines.
  if (!state_.Allocate(static_cast<size_t>(sections) * 7)) return false;
  taps_ = state_.Data();
  z1_ = taps_ + 5 * sections;
  z2_ = z1_ + sections;
  for (int s = 0; s < sections; ++s) {
    const float* t = taps + s * kTapsPerSection;
    const double a0 = t[3];
    const double normalised[5] = {t[0] / a0, t[1] / a0, t[2] / a0, t[4] / a0, t[5] / a0};
    std::copy(normalised, normalised + 5, taps_ + 5 * s);
  }
  sections_ = sections;
  return true;
}

void CBiquadFilter16::Exit() {
  state_.Release();
  taps_ = z1_ = z2_ = nullptr;
  sections_ = 0;
}

void CBiquadFilter16::ClearDelayLines() { std::fill(z1_, z1_ + 2 * sections_, 0.0); }

namespace {

// One sample through the sections, transposed direct form II.
template <typename Sections>
inline double Cascade(Sections& z1, Sections& z2, const double* taps, int n, double v) {
  for (int s = 0; s < n; ++s) {
    const double* t = taps + 5 * s;  // b0, b1, b2, a1, a2
    const double y = t[0] * v + z1[s];
    z1[s] = t[1] * v - t[3] * y + z2[s];
    z2[s] = t[2] * v - t[4] * y;
    v = y;
  }
  return v;
}

// With the number of sections fixed at compile time the delay lines live
// in registers for the whole block, and one sample's later sections overlap
// the next sample's earlier ones: the recurrence of one section, not the
// whole cascade, sets the pace.
template <int kSections>
void FilterFixed(const double* taps, double* z1Out, double* z2Out, int16_t* samples, int count, double gain) {
  double z1[kSections], z2[kSections];
  for (int s = 0; s < kSections; ++s) {
    z1[s] = z1Out[s];
    z2[s] = z2Out[s];
  }
  for (int i = 0; i < count; ++i) samples[i] = RoundToPcm(Cascade(z1, z2, taps, kSections, samples[i]) * gain);
  for (int s = 0; s < kSections; ++s) {
    z1Out[s] = z1[s];
    z2Out[s] = z2[s];
  }
}

}  // namespace

void CBiquadFilter16::Filter(int16_t* samples, int count, double gain) {
  if (sections_ == 0) return;
  switch (sections_) {
    case 5: FilterFixed<5>(taps_, z1_, z2_, samples, count, gain); return;
    case 1: FilterFixed<1>(taps_, z1_, z2_, samples, count, gain); return;
    case 2: FilterFixed<2>(taps_, z1_, z2_, samples, count, gain); return;
    default:
      for (int i = 0; i < count; ++i) samples[i] = RoundToPcm(Cascade(z1_, z2_, taps_, sections_, samples[i]) * gain);
  }
}

}  // namespace Zorv::Voice
