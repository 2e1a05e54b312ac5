// The play position of a buffer-queue speaker at any time, and measured
// device rates.
//
// A buffer-queue device reports its play position coarsely. CWavePosPrediction
// samples it every 20 ms (the speaker's calibration thread), places each
// change halfway between the reading that showed the old value and the first
// that shows the new one, and extrapolates from there at the nominal rate;
// it also follows the 32-bit position across its wrap.
//
// CPlayRateEstimator turns (time, position) readings into a smoothed rate:
// over a ring of the last 100 readings it measures bytes per 20 ms, smooths
// them with two second-order low-pass filters, and reports the measured over
// the nominal rate once 500 estimates were made. The speaker's predictor and
// the microphone's rate meter each own one.
//
// Positions are bytes of 16-bit mono at the device's rate; times 100-ns units
// of the millisecond clock. TakeAPosition runs on the calibration thread,
// the queries on the pipeline's threads, all under the owner's lock (the
// speaker's position lock); no lock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "framework/util/MillisecondClock.h"
#include "voice/IirFilter.h"

namespace Zorv::Audio {

class CPlayRateEstimator {
 public:
  static constexpr size_t kReadings = 100;
  static constexpr uint64_t kEstimatesBeforeReady = 500;

  void Init(int rate);
  void Exit();
  // One reading; `raw` and `smoothed` (optional) get the new estimate in
  // bytes per 20 ms, 0 while the ring fills.
  void Add(uint64_t time100ns, uint64_t position, float* raw = nullptr, float* smoothed = nullptr);
  // Measured over nominal rate; false before 500 estimates.
  bool GetRatio(double& ratio) const;

 private:
  void Restart();

  int rate_ = 48000;
  std::array<std::pair<uint64_t, uint64_t>, kReadings> ring_{};
  size_t oldest_ = 1;
  size_t write_ = 0;
  size_t fill_ = 0;
  uint64_t lastPosition_ = 0;
  int repeats_ = 0;
  uint64_t estimates_ = 0;
  float nominal_ = 1920;
  float smoothed_ = 0;
  Voice::CIirFilter filters_[2];
  bool filterReady_[2] = {false, false};
};

class CWavePosPrediction {
 public:
  // Reads the device's raw 32-bit byte position; false when it cannot.
  using PositionReader = std::function<bool(uint32_t& bytes)>;

  CWavePosPrediction() { Reset(48000); }
  void Reset(int rate);
  void TakeAPosition(const PositionReader& read);
  // The position at a time (0: now) in samples, limited by `limitBytes`;
  // 0 before two distinct readings.
  void PredictPosition(uint64_t limitBytes, uint64_t& samples, uint64_t time100ns);
  bool GetRateRatio(double& ratio) const { return rate_.GetRatio(ratio); }

 private:
  Ng::CMillisecondClock clock_;
  uint64_t lastTime_ = 0;
  uint64_t midTime_ = 0;
  uint32_t lastRaw_ = 0;
  uint64_t wrapOffset_ = 0;
  uint64_t lastExtended_ = 0;
  uint64_t midPosition_ = 0;
  bool haveMid_ = false;
  double bytesPer100ns_ = 0;
  CPlayRateEstimator rate_;
};

}  // namespace Zorv::Audio
