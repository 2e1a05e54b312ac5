// The low-pass filters of the sample-rate conversions: one for each pair of
// a source rate and a filter rate (always the lower rate of a conversion),
// each an elliptic low-pass of order 9 at the source rate with at most 1 dB
// of ripple up to its pass-band edge, 60 dB of attenuation from its
// stop-band edge (just above half the filter rate) and unity gain at 0 Hz.
// Five sections of six single-precision taps (b0, b1, b2, a0, a1, a2); the
// fifth is of first order.
//
// The coefficients come from scripts/design-pass-filters, which writes
// PassFilterTable.cpp; PassFilter_test checks every filter's response at
// its edges.
#pragma once

namespace Zorv::Voice {

constexpr int kPassFilterCount = 34;
constexpr int kPassFilterSections = 5;

struct TPassFilterDesign {
  int sourceRate;
  int filterRate;
  int passEdgeHz;
  int stopEdgeHz;
  float taps[kPassFilterSections][6];
};

extern const TPassFilterDesign kPassFilterDesigns[kPassFilterCount];

// The filter for exactly this pair of rates (Hz), or null.
inline const TPassFilterDesign* FindPassFilter(int sourceRate, int filterRate) {
  for (const TPassFilterDesign& design : kPassFilterDesigns)
    if (design.sourceRate == sourceRate && design.filterRate == filterRate) return &design;
  return nullptr;
}

}  // namespace Zorv::Voice
