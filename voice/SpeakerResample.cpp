#include "voice/SpeakerResample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "voice/DeviceFormat.h"
#include "voice/QuadraticInterpolation.h"

namespace Zorv::Voice {

namespace {

constexpr int kSupportedRates[] = {8000, 16000, 22050, 32000, 44100, 48000, 96000, 176400, 192000};

// The rate that the call's samples are raised to for a device rate; 0 for a
// device rate without one.
int IntermediateRateFor(int deviceRate, int sourceRate) {
  switch (deviceRate) {
    case 8000: return sourceRate == 8000 ? 16000 : 32000;
    case 16000:
    case 22050: return 32000;
    case 32000:
    case 44100: return 48000;
    case 48000:
    case 88200: return 96000;
    case 96000:
    case 176400:
    case 192000: return 192000;
    default: return 0;
  }
}

}  // namespace

CSpeakerResample::CSpeakerResample() {
  ZORV_TRACE("%s (%p)", "CSpeakerResample::CSpeakerResample", static_cast<void*>(this));
}

CSpeakerResample::~CSpeakerResample() {
  ZORV_TRACE("%s (%p)", "CSpeakerResample::~CSpeakerResample", static_cast<void*>(this));
  Stop();
  lowPass_.Release();
  sourcePass_.Release();
}

bool CSpeakerResample::Start(const Platform::TWaveFormat& format, int sourceRate) {
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("%s (%p)", "CSpeakerResample::Start", static_cast<void*>(this));
  Stop();
  const int deviceRate = static_cast<int>(format.samplesPerSec);
  if (std::find(std::begin(kSupportedRates), std::end(kSupportedRates), deviceRate) == std::end(kSupportedRates))
    VoiceEngineTrace("The samplefrequency of %d configured for this speaker device is not supported", deviceRate);

  TDeviceFormat device;
  switch (ReadDeviceFormat(format, &device)) {
    case EDeviceFormatError::kNone: break;
    case EDeviceFormatError::kBits:
      VoiceEngineTrace("CSpeakerResample::Start - %d-bit %s samples are not supported", format.bitsPerSample,
                       format.formatTag == Platform::kWaveFormatIeeeFloat ? "float" : "integer");
      return false;
    case EDeviceFormatError::kUnknownTag:
      VoiceEngineTrace("CSpeakerResample::Start - format tag 0x%04x is not supported", format.formatTag);
      return false;
    case EDeviceFormatError::kUnknownSubFormat:
      VoiceEngineTrace("CSpeakerResample::Start - an extensible format that is neither PCM nor float is not supported");
      return false;
    case EDeviceFormatError::kLayout:
      VoiceEngineTrace("CSpeakerResample::Start - %d channels in frames of %d bytes do not fit %d-bit samples",
                       format.channels, format.blockAlign, format.bitsPerSample);
      return false;
  }
  // 8-bit speakers would need their own conversion; none is left in use.
  if (!device.isFloat && device.containerBits == 8) {
    VoiceEngineTrace("CSpeakerResample::Start - 8-bit integer samples are not supported");
    return false;
  }
  if (sourceRate != 8000 && sourceRate != 16000) {
    VoiceEngineTrace("CSpeakerResample::Start - a call rate of %d Hz is not supported", sourceRate);
    return false;
  }
  const int intermediate = IntermediateRateFor(deviceRate, sourceRate);
  // Below the device's half rate when the device runs under the call's
  // rate: the step down would fold the rest back into the band. Once at the
  // call's rate and once more on the raised signal: the images of what one
  // filter leaves, folded together, would still stand a few dB above its
  // stop band's 60 dB.
  const int filterRate = std::min(sourceRate, deviceRate);
  sourcePass_.Release();
  if (intermediate == 0 || !lowPass_.Init(intermediate, filterRate) ||
      (filterRate < sourceRate && !sourcePass_.Init(sourceRate, filterRate))) {
    VoiceEngineTrace("CSpeakerResample - Lowpass filter init failed, not enough memory");
    return false;
  }
  isFloat_ = device.isFloat;
  containerBytes_ = device.containerBits / 8;
  channels_ = device.channels;
  blockAlign_ = device.blockAlign;
  intermediateRate_ = intermediate;
  upFactor_ = intermediate / sourceRate;
  position_ = 0;
  held_ = 2;
  started_ = true;
  return true;
}

void CSpeakerResample::Stop() {
  if (!started_) return;
  upsampled_.Release();
  filtered_.Release();
  samples_.Release();
  values_.Release();
  output_.Release();
  started_ = false;
}

void CSpeakerResample::Resample(int outputRate, const int16_t* source, int count, const uint8_t** output,
                                size_t* outputBytes) {
  *output = nullptr;
  *outputBytes = 0;
  if (!started_ || count <= 0) return;
  if (outputRate <= 0) {
    VoiceEngineTrace("CSpeakerResample::Resample - an output rate of %d Hz gives no output", outputRate);
    return;
  }
  if (count > (1 << 20)) {
    VoiceEngineTrace("CSpeakerResample::Resample - a block of %d samples is not a call frame", count);
    return;
  }

  // Up to the intermediate rate.
  const size_t raised = static_cast<size_t>(count) * static_cast<size_t>(upFactor_);
  if (!upsampled_.Grow(raised, false)) {
    VoiceEngineTrace("CSpeakerResample::CreateUpsampleBuffer - out of memory");
    return;
  }
  if (sourcePass_.IsStarted()) {
    // The caller's samples stay as they are.
    if (!filtered_.Grow(static_cast<size_t>(count), false)) {
      VoiceEngineTrace("CSpeakerResample::CreateUpsampleBuffer - out of memory");
      return;
    }
    std::copy(source, source + count, filtered_.Data());
    sourcePass_.Filter(filtered_.Data(), count);
    source = filtered_.Data();
  }
  int16_t* up = upsampled_.Data();
  std::fill(up, up + raised, int16_t{0});
  for (int i = 0; i < count; ++i) up[static_cast<size_t>(i) * upFactor_] = source[i];
  lowPass_.Filter(up, static_cast<int>(raised), upFactor_);

  // Behind the samples not yet reached.
  if (!samples_.Grow(held_ + raised, true)) {
    VoiceEngineTrace("CSpeakerResample::CreateSourceSamplesBuffer - out of memory");
    return;
  }
  int16_t* x = samples_.Data();  // x[j + 2] is sample j at the position's origin
  std::memcpy(x + held_, up, raised * sizeof(int16_t));
  held_ += raised;

  // Outputs lie at the positions p with ceil(p) < held - 2; the output rate
  // decides the step. The bound is counted before any is written.
  const double step = static_cast<double>(intermediateRate_) / outputRate;
  const double reachable = static_cast<double>(held_) - 3 - position_;
  const size_t blocks = reachable < 0 ? 0 : static_cast<size_t>(std::floor(reachable / step)) + 1;
  if (blocks > (size_t{1} << 24) / static_cast<size_t>(blockAlign_)) {
    VoiceEngineTrace("CSpeakerResample::Resample - an output rate of %d Hz gives too many samples", outputRate);
    held_ -= raised;
    return;
  }
  if (!values_.Grow(blocks + 10, false) || !output_.Grow((blocks + 10) * static_cast<size_t>(blockAlign_), false)) {
    VoiceEngineTrace("CSpeakerResample::CreateOutputBuffer - out of memory");
    held_ -= raised;
    return;
  }
  int16_t* values = values_.Data();
  size_t written = 0;
  const double end = static_cast<double>(held_) - 2;
  double position = position_;
  for (double i = std::ceil(position); i < end && written < blocks + 10; i = std::ceil(position)) {
    const size_t at = static_cast<size_t>(i);
    values[written++] = QuadraticAt(position - i, x[at], x[at + 1], x[at + 2]);
    position += step;
  }
  WriteFrames(values, written);

  // Drop the samples passed; keep the parabola's history and what is left.
  const size_t passed = std::min(static_cast<size_t>(std::ceil(position)), held_);
  std::memmove(x, x + passed, (held_ - passed) * sizeof(int16_t));
  held_ -= passed;
  position_ = position - static_cast<double>(passed);
  *output = output_.Data();
  *outputBytes = written * static_cast<size_t>(blockAlign_);
}

// Each value in the top 16 bits of each container (zeros below it), or as a
// float of full scale 1.0; every channel the same.
void CSpeakerResample::WriteFrames(const int16_t* values, size_t count) {
  uint8_t* out = output_.Data();
  const size_t channels = static_cast<size_t>(channels_);
  if (isFloat_) {
    float* samples = reinterpret_cast<float*>(out);
    for (size_t n = 0; n < count; ++n)
      for (size_t c = 0; c < channels; ++c) samples[n * channels + c] = static_cast<float>(values[n]) / 32768.0f;
  } else if (containerBytes_ == 2) {
    int16_t* samples = reinterpret_cast<int16_t*>(out);
    for (size_t n = 0; n < count; ++n)
      for (size_t c = 0; c < channels; ++c) samples[n * channels + c] = values[n];
  } else {
    const size_t container = static_cast<size_t>(containerBytes_);
    std::memset(out, 0, count * channels * container);
    for (size_t n = 0; n < count; ++n) {
      const uint8_t low = static_cast<uint8_t>(values[n] & 0xFF);
      const uint8_t high = static_cast<uint8_t>(static_cast<uint16_t>(values[n]) >> 8);
      for (size_t c = 0; c < channels; ++c) {
        uint8_t* sample = out + (n * channels + c) * container;
        sample[container - 2] = low;
        sample[container - 1] = high;
      }
    }
  }
}

}  // namespace Zorv::Voice
