/*
 * Corrects a speaker read position against the one expected for the capture time, and resamples
 * speaker history by the resulting factor. Step counts frames, takes over the estimator's factor
 * in the resampling states and enters Check at multiples of 250 frames. Check picks the next state
 * and leaves the position, moves it or changes the factor, telling the derived class through its
 * hooks. The caller has to continue from the returned position. The resampler holds no link to the
 * control: it is handed a factor per call and carries its kept samples and fractional phase from
 * one call to the next.
 */
#include "audio/computation/ResamplingControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// Early-phase, probing and settling frame counts (30 s, 60 s, 120 s of
// 20 ms frames on the echo path).
constexpr uint32_t kEarlyFrames = 1500;
constexpr uint32_t kStartFrames = 3000;
constexpr uint32_t kProbingFrames = 6000;
// The miss counter starts from this floor: six misses in a row take it from -3 to 3, and the
// seventh makes it 4, past the limit.
constexpr int kRestartFloor = -3;
constexpr int kRestartLimit = 3;
// For frames of 160 samples one full step changes the consumption by 0.04 samples per frame.
constexpr double kMaxCorrectionStep = 0.00025;
// A history whose factors vary less than this and whose mean lies within
// [kMeanLow, kMeanHigh) is no resampling at all.
constexpr double kSpreadLimit = 0.00004;
// The band is lopsided: a steady 0.999995 counts as no resampling, a steady 1.000005 does not.
constexpr double kMeanLow = 0.99999;
constexpr double kMeanHigh = 1.000001;

// Indexed by EState, so the order has to follow that enum.
const char* const kStateNames[] = {"Start_NoHistory",   "Start_Normal",    "Start_Resampling",  "Probing_Normal",
                                   "Probing_Resampling", "Running_Normal", "Running_Resampling"};

}  // namespace

const char* CResamplingControl::GetStateName(int state) {
  if (state < 0 || state > kRunningResampling) return "unknown state";
  return kStateNames[state];
}

// Cuts to the nearer limit, whereas Start and CurrentFactor replace a factor outside the limits by
// 1.0.
void CResamplingControl::ClampFactor(double& factor) { factor = std::clamp(factor, kMinFactor, kMaxFactor); }

void CResamplingControl::Start(int frameSamples, double factor, uint32_t frames) {
  tolerance_ = frameSamples;
  frameSamples_ = frameSamples;
  // Cleared before Stop, so a run still active is saved with its factor and a frame count of 0.
  frames_ = 0;
  Stop();
  // The frame count survives this replacement: 1.03 with 100 frames starts in Start_Normal at
  // frame 100. A factor of 0 drops the count instead.
  if (factor != 0 && (factor < kMinFactor || factor > kMaxFactor)) factor = 1.0;
  ClearHistory();
  if (factor == 0) {
    factor_ = 1.0;
    state_ = kStartNoHistory;
  } else if (factor == 1.0) {
    factor_ = 1.0;
    frames_ = frames;
    restartCounter_ = kRestartFloor;
    state_ = frames <= kStartFrames ? kStartNormal : frames <= kProbingFrames ? kProbingNormal : kRunningNormal;
  } else {
    factor_ = factor;
    frames_ = frames;
    resamplingStart_ = frames;
    restartCounter_ = kRestartFloor;
    state_ = frames <= kStartFrames ? kStartResampling
             : frames <= kProbingFrames ? kProbingResampling
                                        : kRunningResampling;
  }
  started_ = true;
}

// started_ guards the save, so a second Stop in a row stores nothing.
void CResamplingControl::Stop() {
  if (!started_) return;
  SaveCorrection(factor_, frames_);
  started_ = false;
}

// Step stores the estimator's factor unchecked. A value outside the limits is replaced in factor_
// itself, so a Stop right after this saves 1.0 as well.
double CResamplingControl::CurrentFactor() {
  if (factor_ < kMinFactor || factor_ > kMaxFactor) factor_ = 1.0;
  return factor_;
}

// The run stays active. The factor history needs no clearing here, because the later change into a
// resampling state clears it.
void CResamplingControl::Restart() {
  frames_ = 0;
  factor_ = 1.0;
  state_ = kStartNoHistory;
}

void CResamplingControl::AppendHistory(double factor) {
  history_[historyNext_] = factor;
  historyNext_ = (historyNext_ + 1) % kHistoryLength;
  historyCount_ = std::min(historyCount_ + 1, kHistoryLength);
}

// True: keep resampling. A full history whose factors neither spread nor
// leave 1.0 says the devices run together after all.
bool CResamplingControl::HistoryVerdict() const {
  // With 199 factors or fewer there is no verdict yet, so resampling goes on.
  if (historyCount_ < kHistoryLength) return true;
  double sum = 0;
  for (double value : history_) sum += value;
  const double mean = sum / kHistoryLength;
  double squares = 0;
  for (double value : history_) squares += (value - mean) * (value - mean);
  const double deviation = std::sqrt(squares / kHistoryLength);
  // 200 factors of 1.0 give deviation 0 and mean 1.0, hence false. Factors split evenly between
  // 0.99995 and 1.00005 have the same mean but deviate by 0.00005, hence true.
  return deviation >= kSpreadLimit || mean < kMeanLow || mean >= kMeanHigh;
}

// Writes `factor` on success alone, so Check can call it inside a condition and fall through to
// its next branch. Ratios of 1.0001 and 0.9999 give about 1.0002.
bool CResamplingControl::RatesFactor(double& factor) {
  double speaker = 0, mic = 0;
  if (!GetSpeakerRateRatio(speaker) || !GetMicRateRatio(mic) || mic == 0) return false;
  factor = speaker / mic;
  ClampFactor(factor);
  return true;
}

uint32_t CResamplingControl::Step(uint32_t position, double estimatorFactor, uint64_t captureTime) {
  // Frames at position 0 are not counted, so they neither advance the phases nor reach a check.
  if (position == 0) return 0;
  ++frames_;
  if (state_ == kStartResampling || state_ == kProbingResampling || state_ == kRunningResampling) {
    // This overwrites factor_ on each resampling frame, so a factor set by Check lasts only if the
    // estimator carries on from it.
    factor_ = estimatorFactor;
    AppendHistory(estimatorFactor);
  }
  // frames_ includes the stored count: a run begun at 7100 has its first check after 150 frames.
  if (frames_ % kCheckInterval != 0) return position;
  return Check(position, captureTime);
}

uint32_t CResamplingControl::Check(uint32_t position, uint64_t captureTime) {
  const uint32_t expected = GetExpectedPosition(captureTime);
  // Unsigned subtraction keeps the sign right across the 32-bit wrap: expected 16 less position
  // 4294967280 gives 32.
  const auto difference = static_cast<int32_t>(expected - position);
  const int limit = state_ == kRunningResampling ? 2 * tolerance_ : tolerance_;
  const bool out = difference < -limit || difference > limit;
  const uint32_t n = frames_;
  uint32_t result = position;
  const char* note = "";
  double rates = 1.0;
  auto move = [&](bool resetDrift) {
    OnPositionMoved(difference, resetDrift);
    result = expected;
    note = " (moved)";
  };
  // Adopts the factor from the measured rates. The history is emptied so that HistoryVerdict does
  // not mix factors from before the change with later ones.
  auto resample = [&]() {
    factor_ = rates;
    ClearHistory();
    OnResetEchoTracking();
    result = expected;
    note = " (resampling)";
  };
  int next = state_;
  // Branch order matters in the start states: a miss within the frame limit moves the position, a
  // later one tries the measured rates, and without rates it falls back to a move.
  switch (state_) {
    case kStartNoHistory:
      if (out && n <= kEarlyFrames) {
        move(false);
      } else if (out && RatesFactor(rates)) {
        resample();
        next = kStartResampling;
      } else if (out) {
        move(false);
        next = kStartNormal;
      } else if (n > kEarlyFrames) {
        next = kStartNormal;
      }
      break;
    case kStartNormal:
      if (out && n <= kStartFrames) {
        move(false);
      } else if (out && RatesFactor(rates)) {
        resample();
        resamplingStart_ = n;
        next = kProbingResampling;
      } else if (out) {
        move(false);
        next = kProbingNormal;
      } else if (n > kStartFrames) {
        next = kProbingNormal;
      }
      break;
    case kStartResampling:
      if (out && n <= kStartFrames) {
        move(false);
      } else if (out && RatesFactor(rates)) {
        resample();
        resamplingStart_ = n;
        next = kProbingResampling;
      } else if (out) {
        move(false);
        resamplingStart_ = n;
        next = kProbingResampling;
      } else {
        // Renewed at each check within tolerance, so the span that FrequencyCorrection divides by
        // begins at the last good check before probing.
        resamplingStart_ = n;
        if (n > kStartFrames) next = HistoryVerdict() ? kProbingResampling : kProbingNormal;
      }
      break;
    case kProbingNormal:
      if (out && n <= kProbingFrames) {
        // Resampling begins here without measured rates: factor_ is still 1.0 until the next Step
        // brings the estimator's value. Setting the count back to 3000 allows another 3000 frames
        // of probing.
        move(true);
        ClearHistory();
        frames_ = kStartFrames;
        resamplingStart_ = kStartFrames;
        next = kProbingResampling;
      } else if (out && RatesFactor(rates)) {
        resample();
        frames_ = kStartFrames;
        resamplingStart_ = kStartFrames;
        next = kProbingResampling;
      } else if (out) {
        move(false);
        restartCounter_ = kRestartFloor;
        next = kRunningNormal;
      } else if (n > kProbingFrames) {
        restartCounter_ = kRestartFloor;
        next = kRunningNormal;
      }
      break;
    case kProbingResampling:
      // Returns past the common ending: the state stays Probing_Resampling and FrequencyCorrection
      // writes its own trace.
      if (out) return FrequencyCorrection(difference, expected);
      if (n > kProbingFrames) {
        restartCounter_ = kRestartFloor;
        const bool keep = HistoryVerdict();
        if (!keep) factor_ = 1.0;
        next = keep ? kRunningResampling : kRunningNormal;
      }
      break;
    case kRunningNormal:
    case kRunningResampling:
      if (out) {
        // Misses count up and checks within tolerance count down, so scattered misses cancel out
        // and a lasting drift restarts the machine.
        if (++restartCounter_ <= kRestartLimit) {
          move(false);
        } else {
          // Named before the machine goes back to the start.
          VoiceEngineTrace("Diff = %d State:%s (%s)", difference, GetStateName(state_),
                           state_ == kRunningNormal ? "restarted" : "restart");
          Restart();
          return expected;
        }
      } else {
        if (state_ == kRunningResampling && !HistoryVerdict()) {
          factor_ = 1.0;
          next = kRunningNormal;
        }
        if (restartCounter_ > kRestartFloor) --restartCounter_;
      }
      break;
    default:
      break;
  }
  // Stored before the trace, which therefore names the new state.
  state_ = next;
  VoiceEngineTrace("Diff = %d State:%s%s", difference, GetStateName(state_), note);
  return result;
}

// Probing with resampling and still out of tolerance: the factor is off by
// what the difference says over the frames since the resampling began.
uint32_t CResamplingControl::FrequencyCorrection(int32_t difference, uint32_t expected) {
  const uint32_t span = std::max<uint32_t>(frames_ - resamplingStart_, 1);
  // The shift turns bytes into 16-bit samples, and the 2 in the divisor applies half of the
  // measured drift. A difference of 200 over 2000 frames of 160 samples gives 100 / 640000 =
  // 0.00015625. A positive difference raises the factor, so more history is consumed.
  double correction = static_cast<double>(difference >> 1) / (2.0 * frameSamples_ * span);
  correction = std::clamp(correction, -kMaxCorrectionStep, kMaxCorrectionStep);
  factor_ += correction;
  ClampFactor(factor_);
  frames_ = kStartFrames;
  resamplingStart_ = kStartFrames;
  // With a tolerance of 160, a difference of 320 is still reported as a move and 321 resets the
  // echo tracking instead.
  if (difference > 2 * tolerance_ || difference < -2 * tolerance_) {
    VoiceEngineTrace("Diff = %d State:%s (Freq-reset)", difference, GetStateName(state_));
    OnResetEchoTracking();
  } else {
    VoiceEngineTrace("Diff = %d State:%s (Freq-move)", difference, GetStateName(state_));
    OnPositionMoved(difference, true);
  }
  return expected;
}

CSpeakerBufferResampler::CSpeakerBufferResampler() {
  ZORV_TRACE("%s (%p)", "CSpeakerBufferResampler::CSpeakerBufferResampler", static_cast<const void*>(this));
}

CSpeakerBufferResampler::~CSpeakerBufferResampler() {
  ZORV_TRACE("%s (%p)", "CSpeakerBufferResampler::~CSpeakerBufferResampler", static_cast<const void*>(this));
}

bool CSpeakerBufferResampler::Init(double rate, int frameSamples) {
  ZORV_TRACE("%s (%p)", "CSpeakerBufferResampler::Start", static_cast<const void*>(this));
  Reset();
  if (frameSamples < 1) return false;
  frameSamples_ = frameSamples;
  rate_ = rate;
  // Room for the widest factor and the interpolation's four points.
  extra_ = 1 + static_cast<int>(std::ceil((CResamplingControl::kMaxFactor - 1) * frameSamples));
  // Frames of 160 samples give extra_ 5 and lag_ 9, so the buffer holds 9 + 160 + 5 = 174 samples.
  lag_ = 4 + extra_;
  phase_ = 0;
  if (!stream_.Allocate(static_cast<size_t>(lag_ + frameSamples + extra_)) ||
      !output_.Allocate(static_cast<size_t>(frameSamples))) {
    VoiceEngineTrace("CSpeakerBufferResampler::Init - Not enough memory");
    stream_.Release();
    output_.Release();
    return false;
  }
  started_ = true;
  return true;
}

void CSpeakerBufferResampler::Reset() {
  ZORV_TRACE("%s (%p)", "CSpeakerBufferResampler::Reset", static_cast<const void*>(this));
  // A failed Init releases its own buffers and leaves started_ false, so nothing is left to free
  // here.
  if (!started_) return;
  started_ = false;
  stream_.Release();
  output_.Release();
}

int CSpeakerBufferResampler::SourceNeeded(double factor) const {
  factor = std::clamp(factor, CResamplingControl::kMinFactor, CResamplingControl::kMaxFactor);
  // With 160 samples, phase 0.5 and factor 1.02 this is 163. Factor 0.98 still reads 160 although
  // fewer are consumed, and the next call reads the rest again.
  return std::max(frameSamples_, static_cast<int>(phase_ + frameSamples_ * factor));
}

void CSpeakerBufferResampler::Resample(double factor, const int16_t* source, const int16_t** frame, int* consumed) {
  const int n = frameSamples_;
  const int read = SourceNeeded(factor);
  factor = std::clamp(factor, CResamplingControl::kMinFactor, CResamplingControl::kMaxFactor);
  float* s = stream_.Data();
  // The new block goes behind the lag_ samples kept from earlier calls, which puts its first
  // sample at index lag_.
  for (int i = 0; i < read; ++i) s[lag_ + i] = source ? source[i] : 0.0f;
  // Output j lies at stream index 1 + phase + j * factor, between its four
  // neighbours (Catmull-Rom interpolation).
  int16_t* out = output_.Data();
  for (int j = 0; j < n; ++j) {
    // The leading 1 leaves room for the left neighbour s[i - 1] when j and the phase are 0.
    const double at = 1 + phase_ + j * factor;
    const int i = static_cast<int>(at);
    const float t = static_cast<float>(at - i);
    const float a = s[i - 1], b = s[i], c = s[i + 1], d = s[i + 2];
    // The cubic yields b at t = 0 and approaches c at t = 1, so neighbouring segments join without
    // a step.
    const float value = b + t * ((c - a) * 0.5f + t * ((a - 2.5f * b + 2 * c - 0.5f * d) +
                                                        t * (1.5f * (b - c) + 0.5f * (d - a))));
    // The cubic can overshoot its samples near full scale, so the value is cut to 16 bits before
    // the cast.
    out[j] = static_cast<int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
  }
  // The fraction carries over: at factor 1.0001 and 160 samples the phase grows by 0.016 per
  // frame, and the 63rd frame consumes 161. `used` cannot exceed `read`, so the samples kept below
  // have been filled.
  const double end = phase_ + n * factor;
  const int used = static_cast<int>(end);
  phase_ = end - used;
  // The next read starts `used` samples on: keep the samples before it.
  std::memmove(s, s + used, sizeof(float) * static_cast<size_t>(lag_));
  *frame = out;
  *consumed = used;
}

}  // namespace Zorv::Audio
