/*
 * Turns the coarse 32-bit play position of a device into a position for any moment, and the same
 * readings into a measured play rate. TakeAPosition extends each raw value to 64 bits, hands it to
 * the rate estimator and moves the anchor point when the position changed; PredictPosition
 * extrapolates from that anchor at the nominal rate, not the measured one.
 */
#include "audio/computation/WavePosPrediction.h"

#include <algorithm>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// Second-order Butterworth low-pass at 0.002 of the reading rate.
constexpr float kTaps[6] = {3.913021e-5f, 7.826041e-5f, 3.913021e-5f, 1.0f, -1.9822289f, 0.98238546f};
// The filters' steady state for an output of 1920 bytes per 20 ms (48000 Hz).
constexpr float kSteadyState[2] = {1919.9249f, -1886.105f};
// More repeated positions than this mean the device stopped: start again.
constexpr int kMaxRepeats = 6;
constexpr uint64_t kWrap = uint64_t{1} << 32;

// The rate over 48000, for instance 44100 / 48000 = 0.91875. A rate not listed gets 1, so its
// filters start at the 48000 Hz level and have to settle from there.
float SteadyStateScale(int rate) {
  switch (rate) {
    case 44100: return 0.91875f;
    case 96000: return 2.0f;
    case 22050: return 0.459375f;
    case 8000: return 1.0f / 6;
    case 16000: return 1.0f / 3;
    default: return 1.0f;
  }
}

}  // namespace

// ---- play rate ------------------------------------------------------------------------

void CPlayRateEstimator::Init(int rate) {
  rate_ = rate;
  Restart();
  const float scale = SteadyStateScale(rate);
  const float delay[2] = {kSteadyState[0] * scale, kSteadyState[1] * scale};
  for (int i = 0; i < 2; ++i) {
    filterReady_[i] = filters_[i].Init(kTaps, 2);
    // Both filters take the same state, since the steady output of the first is the input of the
    // second. Started from zero, the smoothed rate would have to climb up to the nominal one
    // first.
    if (filterReady_[i]) filters_[i].SetDelayLine(delay);
  }
}

void CPlayRateEstimator::Exit() {
  for (int i = 0; i < 2; ++i) {
    filters_[i].Exit();
    filterReady_[i] = false;
  }
}

// Drops the readings and the estimate count, so GetRatio is false again, but leaves the filters'
// delay lines as they are.
void CPlayRateEstimator::Restart() {
  oldest_ = 1;
  write_ = 0;
  fill_ = 0;
  lastPosition_ = 0;
  repeats_ = 0;
  estimates_ = 0;
  // Two bytes a sample, 50 periods a second: 8000 / 25 = 320 bytes per 20 ms.
  nominal_ = static_cast<float>(rate_ / 25);
  smoothed_ = 0;
}

void CPlayRateEstimator::Add(uint64_t time100ns, uint64_t position, float* raw, float* smoothed) {
  if (raw) *raw = 0;
  if (smoothed) *smoothed = 0;
  if (position == 0 || repeats_ > kMaxRepeats) Restart();
  if (position == lastPosition_) ++repeats_;
  lastPosition_ = position;
  ring_[write_] = {time100ns, position};
  write_ = (write_ + 1) % kReadings;
  if (fill_ < kReadings) ++fill_;
  if (fill_ < kReadings) return;
  // oldest_ runs one slot ahead of the slot just filled plus one, so the span is 98 intervals,
  // about 1.96 s at 20 ms a reading. At 8000 Hz that is 31360 bytes, or 320 per 20 ms.
  const auto [oldestTime, oldestPosition] = ring_[oldest_];
  oldest_ = (oldest_ + 1) % kReadings;
  if (time100ns <= oldestTime) return;
  const float value = static_cast<float>(static_cast<double>(position - oldestPosition) * 200000.0 /
                                         static_cast<double>(time100ns - oldestTime));
  float out = value;
  if (filterReady_[0] && filterReady_[1]) {
    float first = 0;
    filters_[0].FilterOne(value, &first);
    filters_[1].FilterOne(first, &out);
  }
  smoothed_ = out;
  ++estimates_;
  if (raw) *raw = value;
  if (smoothed) *smoothed = out;
}

bool CPlayRateEstimator::GetRatio(double& ratio) const {
  if (estimates_ < kEstimatesBeforeReady) return false;
  ratio = static_cast<double>(smoothed_) / nominal_;
  return true;
}

// ---- play position --------------------------------------------------------------------

void CWavePosPrediction::Reset(int rate) {
  lastExtended_ = 0;
  wrapOffset_ = 0;
  lastRaw_ = 0;
  midPosition_ = 0;
  midTime_ = 0;
  haveMid_ = false;
  lastTime_ = 0;
  bytesPer100ns_ = rate / 5000000.0;
  rate_.Exit();
  rate_.Init(rate);
}

void CWavePosPrediction::TakeAPosition(const PositionReader& read) {
  if (!read) return;
  const uint64_t t = clock_.Now100ns();
  uint32_t raw = 0;
  if (!read(raw)) return;
  // Both halves are checked so that a small step back is not taken for a wrap. At 48000 Hz a wrap
  // comes after about 12.4 hours.
  if (raw < lastRaw_ && raw < 0x80000000u && lastRaw_ > 0x80000000u) {
    VoiceEngineTrace("CWavePosPrediction::TakeAPosition - Play pos has wrapped Sample=%u LastPos=%u", raw, lastRaw_);
    wrapOffset_ += kWrap;
  }
  lastRaw_ = raw;
  const uint64_t e = raw + wrapOffset_;
  rate_.Add(t, e);
  // The device's position moves in steps: its change lies halfway between
  // the last reading with the old value and the first with the new one.
  if (e != lastExtended_ && lastTime_ != 0 && e != 0) {
    midPosition_ = lastExtended_ + (e - lastExtended_) / 2;
    midTime_ = lastTime_ + (t - lastTime_) / 2;
    haveMid_ = true;
    lastExtended_ = e;
  }
  // Moves on with each successful reading, changed or not, so the next midpoint halves one reading
  // interval and not a whole standstill.
  lastTime_ = t;
}

void CWavePosPrediction::PredictPosition(uint64_t limitBytes, uint64_t& samples, uint64_t time100ns) {
  if (time100ns == 0) time100ns = clock_.Now100ns();
  if (!haveMid_) {
    samples = 0;
    return;
  }
  // Signed, because a time before the anchor extrapolates backwards and can fall below zero, which
  // becomes 0.
  const auto p = static_cast<int64_t>(midPosition_) +
                 static_cast<int64_t>((static_cast<double>(time100ns) - static_cast<double>(midTime_)) * bytesPer100ns_);
  samples = p < 0 ? 0 : std::min(static_cast<uint64_t>(p) / 2, limitBytes / 2);
}

}  // namespace Zorv::Audio
