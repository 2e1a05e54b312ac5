#include "voice/IppNoiseCanceller.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "framework/trace/Trace.h"
#include "voice/NoiseGainTable.h"
#include "voice/SampleConversion.h"

namespace Zorv::Voice {

namespace {

constexpr double kHistorySeconds = 0.8;
// Added to the noise power in the a posteriori SNR of the gain lookup.
constexpr float kGammaOffset = 0.000001f;
// The tracker's smoothing of the noise power.
constexpr float kNoiseKeep = 0.8f;

void Trace(const char* method, const void* object) { ZORV_TRACE("%s (%p)", method, object); }

class CDecibelSteps;
const CDecibelSteps& DecibelSteps();

}  // namespace

IppNoiseCanceller::IppNoiseCanceller() {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::IppNoiseCanceller", this);
}

IppNoiseCanceller::~IppNoiseCanceller() {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::~IppNoiseCanceller", this);
  Reset();
}

void IppNoiseCanceller::Start(int frameLength, int sampleRate, bool approximateGamma) {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::Start", this);
  Reset();
  // The two analysis frames of a call split it in halves: an odd length
  // has no middle, and no transform longer than 1024 points is set up.
  if (frameLength < 2 || frameLength > kMaxFrameLength || frameLength % 2 != 0) {
    ZORV_TRACE("IppNoiseCanceller::Start - Not supported frame length %d", frameLength);
    return;
  }
  const int hop = frameLength / 2;
  const double history = std::floor(static_cast<double>(sampleRate) * kHistorySeconds / hop);
  if (!(history >= 1) || history > 1e6) {
    ZORV_TRACE("IppNoiseCanceller::Start - Not supported sample rate %d", sampleRate);
    return;
  }
  frameLength_ = frameLength;
  fftSize_ = frameLength <= 256 ? 256 : frameLength <= 512 ? 512 : 1024;
  hop_ = hop;
  bins_ = fftSize_ / 2 + 1;
  historyLength_ = static_cast<int>(history);
  approximate_ = approximateGamma;
  const int order = fftSize_ == 256 ? 8 : fftSize_ == 512 ? 9 : 10;
  if (!Allocate() || !fft_.Init(order, frameLength_, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize)) {
    ZORV_TRACE("IppNoiseCanceller::Start - Not enough memory");
    Release();
    return;
  }
  SetWindow();
  DecibelSteps();  // made once per process, here rather than on a frame
  for (int i = 0; i < kNoiseGainCells; ++i) gainTable_[i] = static_cast<float>(kNoiseGainTable[i]);
  started_ = true;
  ClearSignalState();
}

bool IppNoiseCanceller::Allocate() {
  const size_t n = frameLength_, f = fftSize_, k = bins_;
  return window_.Allocate(n) && input_.Allocate(n) && previous_.Allocate(n) && outputAssembly_.Allocate(n) &&
         accumulator_.Allocate(n) && initPeriodograms_.Allocate(kInitialisationFrames * f) && noise_.Allocate(k) &&
         history_.Allocate(k * static_cast<size_t>(historyLength_)) && clean_.Allocate(k) &&
         gainTable_.Allocate(kNoiseGainCells) && conversion_.Allocate(n) && analysis_.Allocate(n) &&
         spectrum_.Allocate(f) && power_.Allocate(k) && gamma1_.Allocate(k) && xi1_.Allocate(k) &&
         gamma2_.Allocate(k) && xi2_.Allocate(k) && speechPower_.Allocate(k) && minimum_.Allocate(k) &&
         share_.Allocate(k) && decay_.Allocate(k) && synthesis_.Allocate(n);
}

void IppNoiseCanceller::Release() {
  fft_.Exit();
  for (CSampleBuffer<float>* buffer : {&window_,      &input_,
                                       &previous_,    &outputAssembly_,
                                       &accumulator_, &initPeriodograms_,
                                       &noise_,       &history_,
                                       &gainTable_,   &conversion_,
                                       &analysis_,    &power_,
                                       &gamma1_,      &xi1_,
                                       &gamma2_,      &xi2_,
                                       &speechPower_, &minimum_,
                                       &share_,       &decay_,
                                       &synthesis_}) {
    buffer->Release();
  }
  clean_.Release();
  spectrum_.Release();
  started_ = false;
}

void IppNoiseCanceller::Reset() {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::Reset", this);
  if (!started_) {
    ZORV_TRACE("IppNoiseCanceller::Reset - Not started yet");
    return;
  }
  Release();
}

void IppNoiseCanceller::Restart() {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::Restart", this);
  if (!started_) return;
  ClearSignalState();
}

void IppNoiseCanceller::ClearSignalState() {
  std::fill_n(clean_.Data(), bins_, std::complex<float>{});
  std::fill_n(history_.Data(), static_cast<size_t>(bins_) * historyLength_, 0.0f);
  std::fill_n(previous_.Data(), frameLength_, 0.0f);
  std::fill_n(outputAssembly_.Data(), frameLength_, 0.0f);
  std::fill_n(accumulator_.Data(), frameLength_, 0.0f);
  frameCounter_ = 0;
  historyIndex_ = 0;
  historyFilled_ = 0;
  std::fill_n(minimum_.Data(), bins_, 0.0f);
  firstFrame_[0] = firstFrame_[1] = true;
}

void IppNoiseCanceller::SetWindow() {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::SetWindow", this);
  // The square root of the symmetric Hann window: analysis and synthesis
  // each apply it, so that the two together weigh the overlap-add by Hann.
  const double span = frameLength_ - 1;
  for (int n = 0; n < frameLength_; ++n) {
    const float hann = static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * n / span)));
    window_[n] = std::sqrt(hann);
  }
}

void IppNoiseCanceller::AnalysisFrame(int pass, bool windowed, float* out) const {
  const int h = hop_, n = frameLength_;
  if (pass == 0) {
    std::memcpy(out, previous_.Data() + (n - h), sizeof(float) * h);
    std::memcpy(out + h, input_.Data(), sizeof(float) * (n - h));
  } else {
    std::memcpy(out, input_.Data(), sizeof(float) * n);
  }
  if (windowed)
    for (int i = 0; i < n; ++i) out[i] *= window_[i];
}

void IppNoiseCanceller::InitNoiseTrackerIdealVad(const float* analysisFrame, float* noise) {
  ZORV_TRACE_SCOPE();
  Trace("IppNoiseCanceller::InitNoiseTrackerIdealVad", this);
  float* windowed = synthesis_.Data();
  for (int i = 0; i < frameLength_; ++i) windowed[i] = analysisFrame[i] * window_[i];
  fft_.ForwardFloat(windowed, spectrum_.Data());
  float* periodogram = initPeriodograms_.Data() + static_cast<size_t>(frameCounter_) * fftSize_;
  for (int k = 0; k < fftSize_; ++k) periodogram[k] = std::norm(spectrum_[k]);
  if (frameCounter_ != kInitialisationFrames - 1) return;
  for (int k = 0; k < bins_; ++k) {
    float sum = 0;
    for (int i = 0; i < kInitialisationFrames; ++i) sum += initPeriodograms_[static_cast<size_t>(i) * fftSize_ + k];
    noise[k] = std::max(sum / kInitialisationFrames, kNoiseFloor);
  }
}

void IppNoiseCanceller::ProcessFrame16(int16_t* frame) {
  if (!started_) return;
  float* x = conversion_.Data();
  for (int i = 0; i < frameLength_; ++i) x[i] = PcmToFloat(frame[i]);
  ProcessFrame(x);
  for (int i = 0; i < frameLength_; ++i) frame[i] = FloatToPcm(x[i]);
}

void IppNoiseCanceller::ProcessFrame(float* frame) {
  if (!started_) return;
  std::memcpy(input_.Data(), frame, sizeof(float) * frameLength_);
  for (int pass = 0; pass < 2; ++pass) {
    if (frameCounter_ < kInitialisationFrames) {
      // Digital silence teaches nothing about the noise: it neither counts
      // nor moves the previous input.
      if (std::all_of(input_.Data(), input_.Data() + frameLength_, [](float v) { return v == 0.0f; })) return;
      AnalysisFrame(pass, false, analysis_.Data());
      InitNoiseTrackerIdealVad(analysis_.Data(), noise_.Data());
      if (pass == 1) std::memcpy(previous_.Data(), input_.Data(), sizeof(float) * frameLength_);
    } else {
      ProcessAnalysisFrame(pass, frame);
    }
    ++frameCounter_;
  }
}

void IppNoiseCanceller::ProcessAnalysisFrame(int pass, float* frame) {
  const int n = frameLength_, h = hop_, k = bins_, f = fftSize_;
  AnalysisFrame(pass, true, analysis_.Data());
  if (pass == 1) std::memcpy(previous_.Data(), input_.Data(), sizeof(float) * n);
  std::complex<float>* x = spectrum_.Data();
  fft_.ForwardFloat(analysis_.Data(), x);
  float* power = power_.Data();
  for (int i = 0; i < k; ++i) power[i] = x[i].real() * x[i].real() + x[i].imag() * x[i].imag();

  EstimateSnr(0, power, gamma1_.Data(), xi1_.Data());
  float* speech = speechPower_.Data();
  for (int i = 0; i < k; ++i) speech[i] = xi1_[i] * noise_[i];
  TrackNoise(power, speech);
  FloorNoiseByHistory(power);
  EstimateSnr(1, power, gamma2_.Data(), xi2_.Data());

  // The cleaned spectrum, kept for the next a priori estimates, and its
  // conjugate mirror for the inverse transform.
  std::complex<float>* s = clean_.Data();
  for (int i = 0; i < k; ++i) {
    const float gain = std::max(LookUpGain(gamma2_[i], xi2_[i]), kEpsilon);
    s[i] = gain * x[i];
  }
  for (int i = 0; i < k; ++i) x[i] = s[i];
  for (int i = 1; i < k - 1; ++i) x[f - i] = std::conj(s[i]);
  float* y = synthesis_.Data();
  fft_.Inverse(x, y);
  for (int i = 0; i < n; ++i) y[i] *= window_[i];

  // Overlap-add: the accumulator's first half is complete once the next
  // analysis frame arrives; it becomes the assembly's second half.
  float* assembly = outputAssembly_.Data();
  float* sum = accumulator_.Data();
  std::memcpy(assembly + (n - h), sum, sizeof(float) * h);
  std::memmove(sum, sum + h, sizeof(float) * (n - h));
  std::fill(sum + (n - h), sum + n, 0.0f);
  for (int i = 0; i < n; ++i) sum[i] += y[i];
  if (pass == 1) {
    std::memcpy(frame, assembly + (n - h), sizeof(float) * h);
    std::memcpy(frame + h, sum, sizeof(float) * (n - h));
  }
}

void IppNoiseCanceller::EstimateSnr(int estimate, const float* power, float* gamma, float* xi) {
  const int k = bins_;
  const float* noise = noise_.Data();
  for (int i = 0; i < k; ++i) gamma[i] = power[i] / (noise[i] + kGammaOffset);
  if (firstFrame_[estimate]) {
    firstFrame_[estimate] = false;
    for (int i = 0; i < k; ++i) xi[i] = std::max(gamma[i] - 1.0f, kEpsilon);
    return;
  }
  // Decision-directed: the previous frame's cleaned power, and the present
  // frame's excess power, not clipped at zero before weighting.
  const std::complex<float>* s = clean_.Data();
  for (int i = 0; i < k; ++i) {
    const float cleanPower = s[i].real() * s[i].real() + s[i].imag() * s[i].imag();
    xi[i] = std::max(kAlpha * cleanPower / noise[i] + (1.0f - kAlpha) * (gamma[i] - 1.0f), kEpsilon);
  }
}

namespace {

// 1/2! + r/3! + r^2/4! + ... + r^10/12!: the series of the incomplete gamma
// function of shape 2 after its factor r^2 e^-r. All terms are positive, so
// nothing cancels; for r <= 1 the terms left out stay below the float's
// precision.
float GammaSeries(float r) {
  static constexpr float kCoefficients[] = {1.0f / 2,       1.0f / 6,        1.0f / 24,       1.0f / 120,
                                            1.0f / 720,     1.0f / 5040,     1.0f / 40320,    1.0f / 362880,
                                            1.0f / 3628800, 1.0f / 39916800, 1.0f / 479001600};
  constexpr int kLast = sizeof kCoefficients / sizeof *kCoefficients - 1;
  float sum = kCoefficients[kLast];
  for (int n = kLast - 1; n >= 0; --n) sum = sum * r + kCoefficients[n];
  return sum;
}

float ApproximateGamma2(float r) {
  if (r > 0.35f) return 0.29988f * r - 0.034325f;
  if (r >= 0.0006f) return 0.3488f * r * r + 0.020127f * r - 0.00057356f;
  return 0.0005f;
}

}  // namespace

template <bool kApproximate>
void IppNoiseCanceller::TrackNoiseWith(const float* power, const float* speechPower) {
  const int k = bins_;
  float* noise = noise_.Data();
  float* share = share_.Data();
  float* decay = decay_.Data();
  // r = lambda / (lambda + lambdaS) = 1 / (1 + xi1), in (0, 1].
  for (int i = 0; i < k; ++i) share[i] = noise[i] / (noise[i] + speechPower[i]);
  for (int i = 0; i < k; ++i) decay[i] = std::exp(-share[i]);
  for (int i = 0; i < k; ++i) {
    const float lambda = noise[i];
    const float snrPrior = std::max(power[i] / lambda - 1.0f, kEpsilon);
    const float onePlus = 1.0f + snrPrior;
    // The expected noise power given the observation:
    //   (1 / (1 + xi)^2 + xi / ((1 + xi) gamma)) * P,
    // written with P / gamma = lambda, which stays finite when P is 0.
    const float expected = power[i] / (onePlus * onePlus) + snrPrior * lambda / onePlus;
    const float r = share[i];
    const float gamma2 = kApproximate ? ApproximateGamma2(r) : r * r * decay[i] * GammaSeries(r);
    const float bias = lambda / ((lambda + speechPower[i]) * gamma2 + lambda * decay[i]);
    noise[i] = kNoiseKeep * lambda + (1.0f - kNoiseKeep) * bias * expected;
  }
}

void IppNoiseCanceller::TrackNoise(const float* power, const float* speechPower) {
  if (approximate_) {
    TrackNoiseWith<true>(power, speechPower);
  } else {
    TrackNoiseWith<false>(power, speechPower);
  }
}

void IppNoiseCanceller::FloorNoiseByHistory(const float* power) {
  const int k = bins_;
  const size_t stride = static_cast<size_t>(k);
  float* row = history_.Data() + historyIndex_ * stride;
  float* minimum = minimum_.Data();
  // The minimum of each bin's last L powers, kept as the ring turns rather
  // than searched every frame: a new power below it replaces it, and only
  // when the power leaving the ring was the minimum is the bin searched
  // again. While the ring still holds its starting zeros the minimum is 0.
  if (historyFilled_ < static_cast<uint32_t>(historyLength_)) {
    std::memcpy(row, power, sizeof(float) * stride);
    if (++historyFilled_ == static_cast<uint32_t>(historyLength_)) {
      for (int i = 0; i < k; ++i) minimum[i] = ColumnMinimum(i);
    }
  } else {
    for (int i = 0; i < k; ++i) {
      const float leaving = row[i];
      row[i] = power[i];
      if (leaving == minimum[i]) {
        minimum[i] = ColumnMinimum(i);
      } else if (power[i] < minimum[i]) {
        minimum[i] = power[i];
      }
    }
  }
  historyIndex_ = (historyIndex_ + 1) % static_cast<uint32_t>(historyLength_);
  float* noise = noise_.Data();
  for (int i = 0; i < k; ++i) noise[i] = std::max(std::max(noise[i], minimum[i]), kNoiseFloor);
}

float IppNoiseCanceller::ColumnMinimum(int bin) const {
  const size_t stride = static_cast<size_t>(bins_);
  const float* value = history_.Data() + bin;
  float minimum = value[0];
  for (int row = 1; row < historyLength_; ++row) minimum = std::min(minimum, value[row * stride]);
  return minimum;
}

namespace {

// The table's decibel step of a power ratio, without a logarithm per bin:
// the same as TableDecibels(10 log10 ratio) in floats, found from the
// ratio's bits. Every 1/256 octave (0.012 dB) of ratios holds at most one
// boundary between two steps (they lie 1 dB apart), so a cell of the
// exponent and the top 8 bits of the mantissa gives the lower step, and
// one comparison with that step's upper boundary decides.
class CDecibelSteps {
 public:
  CDecibelSteps() {
    // The boundaries, by bisection over the bits of positive floats (whose
    // order is that of their values), on the rounding that a logarithm
    // would give: the smallest ratio of each step above the lowest.
    for (int step = 0; step + 1 < kNoiseGainSide; ++step) {
      uint32_t low = std::bit_cast<uint32_t>(1e-6f), high = std::bit_cast<uint32_t>(1e6f);
      while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (Reference(std::bit_cast<float>(middle)) > step) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      upper_[step] = std::bit_cast<float>(low);
    }
    upper_[kNoiseGainSide - 1] = std::numeric_limits<float>::infinity();
    for (uint32_t cell = 0; cell < kCells; ++cell) {
      const uint32_t exponent = (cell >> kMantissaBits) + kLowestExponent + 127;
      const uint32_t mantissa = (cell & ((1u << kMantissaBits) - 1)) << (23 - kMantissaBits);
      lowStep_[cell] = static_cast<uint8_t>(Reference(std::bit_cast<float>(exponent << 23 | mantissa)));
    }
  }

  // 0 for -40 dB to 90 for +50 dB.
  int Step(float ratio) const {
    if (!(ratio > 0)) return 0;  // no energy (and NaN): the lowest step
    const uint32_t bits = std::bit_cast<uint32_t>(ratio);
    int octave = static_cast<int>(bits >> 23) - 127 - kLowestExponent;
    octave = octave < 0 ? 0 : octave >= kOctaves ? kOctaves - 1 : octave;
    const uint32_t cell = static_cast<uint32_t>(octave) << kMantissaBits | (bits & 0x7FFFFF) >> (23 - kMantissaBits);
    const int step = lowStep_[cell];
    return std::min(step + (ratio >= upper_[step]), kNoiseGainSide - 1);  // +infinity stays on top
  }

  static int Reference(float ratio) {
    return IppNoiseCanceller::TableDecibels(10.0f * std::log10(ratio)) - kNoiseGainLowDb;
  }

 private:
  // 2^-15 lies below -40 dB, 2^17 above +50 dB: the octaves between hold
  // every boundary; ratios beyond them fall in the end cells.
  static constexpr int kLowestExponent = -15;
  static constexpr int kOctaves = 33;
  static constexpr int kMantissaBits = 8;
  static constexpr uint32_t kCells = kOctaves << kMantissaBits;

  float upper_[kNoiseGainSide];
  uint8_t lowStep_[kCells];
};

const CDecibelSteps& DecibelSteps() {
  static const CDecibelSteps steps;
  return steps;
}

}  // namespace

int IppNoiseCanceller::RatioDecibels(float ratio) { return DecibelSteps().Step(ratio) + kNoiseGainLowDb; }

float IppNoiseCanceller::LookUpGain(float gamma, float xi) const {
  const CDecibelSteps& steps = DecibelSteps();
  return gainTable_[steps.Step(gamma) * kNoiseGainSide + steps.Step(xi)];
}

int IppNoiseCanceller::TableDecibels(float decibels) {
  // A bin with no energy gives -infinity: the lowest row.
  if (!(decibels > kNoiseGainLowDb)) return kNoiseGainLowDb;
  if (decibels >= kNoiseGainHighDb) return kNoiseGainHighDb;
  // Halves away from zero; in double, where adding the half is exact.
  const double d = decibels;
  return d >= 0 ? static_cast<int>(d + 0.5) : -static_cast<int>(0.5 - d);
}

float IppNoiseCanceller::IncompleteGamma2(float r, bool approximate) {
  if (approximate) return ApproximateGamma2(r);
  if (!(r > 0)) return 0;
  return r * r * std::exp(-r) * GammaSeries(r);
}

}  // namespace Zorv::Voice
