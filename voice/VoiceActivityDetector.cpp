/*
 * Turns each float frame into band sums, a flux and an energy, and these into a speech decision.
 * Process keeps the last band sums, computes new ones, lets LearnNoise update the noise range and
 * then calls Decide, so a range adopted on a frame already judges that frame. The decision feeds
 * back: speech_ from the previous frame tells LearnNoise whether the next one may teach noise.
 * Process measures nothing until Init succeeds, and Stop frees the working buffers but leaves a
 * debug recording open.
 */
#include "voice/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

#include "voice/SampleConversion.h"

namespace Zorv::Voice {

namespace {

// 10 log10(1e-10) is -100, so the reported level meets its floor without a jump; the noise pair,
// 1e-30 and -300, fits the same way.
constexpr float kLevelFloorEnergy = 1e-10f;
constexpr float kLevelFloorDb = -100.0f;
constexpr float kNoiseFloorEnergy = 1e-30f;
constexpr float kNoiseFloorDb = -300.0f;
constexpr float kPeakOffset = 1e-10f;
constexpr int16_t kRecordedSpeech = 10000;
constexpr float kRunMaxReset = 0.0f;
constexpr float kRunMinReset = 1000000.0f;
// A 16-sample frame would leave 16 / 12 - 1 = 0 bins per band.
constexpr int kMinFrameLength = 17;  // a 32-point transform: one bin per band
constexpr int kMaxFrameLength = 1 << CRealFft::kMaxOrder;

float MeanSquare(const float* x, int n) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

float LargestMagnitude(const float* x, int n) {
  float largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(x[i]));
  return largest;
}

}  // namespace

CSpectralVad::~CSpectralVad() {
  Stop();
  recorder_.Close();
}

// During Init started_ is still false, so Stop returns at once and the buffers allocated so far
// have to be released here.
void CSpectralVad::Fail(const char* reason) {
  reason_ = std::string("CSpectralVad::Init - ") + reason;
  Stop();
  spectrum_.Release();
  magnitudes_.Release();
  bands_.Release();
  previousBands_.Release();
  fft_.Exit();
}

bool CSpectralVad::Init(int sampleRate, int frameLength) {
  Stop();
  reason_.clear();
  if (frameLength < kMinFrameLength || frameLength > kMaxFrameLength) {
    reason_ = "CSpectralVad::Init - Not supported frame length " + std::to_string(frameLength);
    return false;
  }
  sampleRate_ = sampleRate;
  frameLength_ = frameLength;
  int order = 0;
  while ((1 << order) < frameLength) ++order;
  fftSize_ = 1 << order;
  // Six bands of this width stay below half the transform: 320 samples give 512 points, 512 / 12 -
  // 1 = 41 bins per band and 246 bins in all.
  binsPerBand_ = fftSize_ / 12 - 1;
  if (!spectrum_.Allocate(fftSize_)) {
    Fail("Can not allocate memory for Fft buffer");
    return false;
  }
  if (!magnitudes_.Allocate(static_cast<size_t>(kBands) * binsPerBand_)) {
    Fail("Can not allocate memory for magnitude buffer");
    return false;
  }
  if (!bands_.Allocate(kBands)) {
    Fail("Can not allocate memory for current spectral buffer");
    return false;
  }
  if (!previousBands_.Allocate(kBands)) {
    Fail("Can not allocate memory for previous spectral buffer");
    return false;
  }
  if (!fft_.Init(order, frameLength, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize)) {
    Fail("Can not allocate memory for spectral energyperband");
    return false;
  }
  flux_ = 0;
  RestartRun();
  // Until a range is learned, the reported noise is 10 log10(1e-8) = -80 dB.
  noiseMax_ = 1e-8f;
  noiseMin_ = 1e-9f;
  noiseKnown_ = false;
  speech_ = false;
  hangover_ = 0;
  speechRun_ = 0;
  if (recording_) {
    // A fresh file at the rate now known.
    recording_ = false;
    recorder_.Close();
    // This call does nothing when the state is unchanged, which is why recording_ is cleared
    // first.
    SetDebugRecording(true, recordingName_);
  }
  started_ = true;
  return true;
}

void CSpectralVad::Stop() {
  if (!started_) return;
  started_ = false;
  spectrum_.Release();
  magnitudes_.Release();
  bands_.Release();
  previousBands_.Release();
  fft_.Exit();
}

float CSpectralVad::Level(const float* frame) const { return 10.0f * std::log10(MeanSquare(frame, frameLength_)); }

float CSpectralVad::Peak(const float* frame) const {
  return 20.0f * std::log10(LargestMagnitude(frame, frameLength_) + kPeakOffset);
}

void CSpectralVad::RestartRun() {
  runMax_ = kRunMaxReset;
  runMin_ = kRunMinReset;
  runLength_ = 0;
}

void CSpectralVad::AdoptRunIfLong() {
  // Passing this takes 12 frames. The current frame is not yet counted, so adoption comes on the
  // 13th stationary frame or on the first moving one, and leaves that frame out.
  if (runLength_ <= kStationaryRun) return;
  noiseMax_ = runMax_;
  noiseMin_ = runMin_;
  noiseKnown_ = true;
  RestartRun();
}

void CSpectralVad::LearnNoise(float energy, bool treatedAsSpeech) {
  if (treatedAsSpeech) {
    RestartRun();
    return;
  }
  if (flux_ <= kStationaryFlux) {
    AdoptRunIfLong();
    runMax_ = std::max(runMax_, energy);
    runMin_ = std::min(runMin_, energy);
    ++runLength_;
  } else {
    // The stretch that just ended may be long enough, so it is adopted before the restart discards
    // it.
    AdoptRunIfLong();
    RestartRun();
  }
}

void CSpectralVad::Decide(float energy) {
  // speech_ stays false meanwhile, which lets LearnNoise go on collecting; Process reports speech
  // on its own.
  if (!noiseKnown_) return;
  // Above the noise's maximum by more than the noise's own spread.
  const bool loud = noiseMax_ - noiseMin_ < energy - noiseMax_;
  if (!speech_) {
    if ((loud || flux_ > kOnsetFlux) && energy > kMinSpeechEnergy) {
      speech_ = true;
      hangover_ = kHangover;
    }
    return;
  }
  // Three quiet frames take the count from 3 to 0 and still pass as speech; the fourth ends it.
  if (loud || flux_ > kContinuationFlux) {
    hangover_ = kHangover;
  } else if (hangover_ < 1) {
    speech_ = false;
  } else {
    --hangover_;
  }
}

bool CSpectralVad::Process(const float* frame, float* level, float* peak, float* noise) {
  if (!started_) return true;
  const int perBand = binsPerBand_;
  // Must come before the band loop, which overwrites bands_.
  std::copy_n(bands_.Data(), kBands, previousBands_.Data());
  fft_.ForwardFloat(frame, spectrum_.Data());
  for (int k = 0; k < kBands * perBand; ++k) magnitudes_[k] = std::abs(spectrum_[k]);
  flux_ = 0;
  for (int band = 0; band < kBands; ++band) {
    float sum = 0;
    for (int k = band * perBand; k < (band + 1) * perBand; ++k) sum += magnitudes_[k];
    bands_[band] = sum;
    flux_ += std::fabs(sum - previousBands_[band]);
  }

  const float energy = MeanSquare(frame, frameLength_);
  *level = energy < kLevelFloorEnergy ? kLevelFloorDb : 10.0f * std::log10(energy);
  *peak = Peak(frame);

  // A long talk spurt may be a loud steady noise: past 500 frames its
  // stationary stretches teach the noise range again.
  bool treatedAsSpeech = false;
  if (speech_) {
    ++speechRun_;
    treatedAsSpeech = speechRun_ <= kLongestSpeechRun;
  } else {
    speechRun_ = 0;
  }
  LearnNoise(energy, treatedAsSpeech);
  Decide(energy);

  *noise = noiseMax_ < kNoiseFloorEnergy ? kNoiseFloorDb : 10.0f * std::log10(noiseMax_);
  const bool result = noiseKnown_ ? speech_ : true;
  if (recording_) Record(frame, result);
  return result;
}

void CSpectralVad::SetDebugRecording(bool on, const std::string& fileName) {
  if (on == recording_) return;
  if (!on) {
    recording_ = false;
    recorder_.Close();
    recordLeft_.Release();
    recordRight_.Release();
    return;
  }
  recordingName_ = fileName;
  Platform::TWaveFormat format;
  CWaveFileWriter::MakeWaveFormat(true, sampleRate_, 16, &format);
  if (!recordLeft_.Allocate(kRecordingChunk) || !recordRight_.Allocate(kRecordingChunk) ||
      !recorder_.Open(format, fileName)) {
    recordLeft_.Release();
    recordRight_.Release();
    return;
  }
  recording_ = true;
}

void CSpectralVad::Record(const float* frame, bool speech) {
  for (int start = 0; start < frameLength_; start += kRecordingChunk) {
    const int count = std::min(kRecordingChunk, frameLength_ - start);
    for (int i = 0; i < count; ++i) {
      recordLeft_[i] = TruncateToPcm(static_cast<double>(frame[start + i]) * 32768.0);
      recordRight_[i] = speech ? kRecordedSpeech : 0;
    }
    if (!recorder_.WriteStereo(recordLeft_.Data(), recordRight_.Data(), count * 2)) {
      // Switching off releases both record buffers, so the loop must not continue.
      SetDebugRecording(false, recordingName_);
      return;
    }
  }
}

}  // namespace Zorv::Voice
