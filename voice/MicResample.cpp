#include "voice/MicResample.h"

#include <algorithm>
#include <cstring>

#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "voice/DeviceFormat.h"
#include "voice/QuadraticInterpolation.h"
#include "voice/SampleConversion.h"

namespace Zorv::Voice {

namespace {

constexpr int kDeviceRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// Little-endian 16-bit word at `p`.
inline int16_t Word(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

inline float Float(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

CMicResample::CMicResample() { ZORV_TRACE("%s (%p)", "CMicResample::CMicResample", static_cast<void*>(this)); }

CMicResample::~CMicResample() {
  ZORV_TRACE("%s (%p)", "CMicResample::~CMicResample", static_cast<void*>(this));
  Reset();
  lowPass_.Release();
}

bool CMicResample::Start(const Platform::TWaveFormat& format, int targetRate) {
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("%s (%p)", "CMicResample::Start", static_cast<void*>(this));
  Reset();
  TDeviceFormat device;
  switch (ReadDeviceFormat(format, &device)) {
    case EDeviceFormatError::kNone: break;
    case EDeviceFormatError::kBits:
      VoiceEngineTrace("Could not start lowlevel microphone device due to the fact %d bits are not supported",
                       format.bitsPerSample);
      return false;
    case EDeviceFormatError::kUnknownTag:
      VoiceEngineTrace("CMicResample::Start - format tag 0x%04x is not supported", format.formatTag);
      return false;
    case EDeviceFormatError::kUnknownSubFormat:
      VoiceEngineTrace("CMicResample::Start - an extensible format that is neither PCM nor float is not supported");
      return false;
    case EDeviceFormatError::kLayout:
      VoiceEngineTrace("CMicResample::Start - %d channels in frames of %d bytes do not fit %d-bit samples",
                       format.channels, format.blockAlign, format.bitsPerSample);
      return false;
  }
  if (std::find(std::begin(kDeviceRates), std::end(kDeviceRates), device.rate) == std::end(kDeviceRates)) {
    VoiceEngineTrace(
        "Could not start lowlevel microphone device due to the fact that a sample frequency of %d Hz is not supported",
        device.rate);
    return false;
  }
  // Another call rate (22050 Hz) only takes blocks already at its rate: a
  // call's own sounds and tones are made at the call's rate.
  if (targetRate != 8000 && targetRate != 16000 && targetRate != device.rate) {
    VoiceEngineTrace("CMicResample::Start - a call rate of %d Hz is not supported", targetRate);
    return false;
  }

  // The way to the call's rate, and the pair of rates of its pass filter.
  int filterSource = device.rate, filterRate = targetRate;
  if (device.rate == targetRate) {
    step_ = ERateStep::kCopy;
  } else if (device.rate == 8000) {
    step_ = ERateStep::kUpByTwo;
    filterSource = 16000;
    filterRate = 8000;
  } else if (device.rate == 11025) {
    // Doubled to 22050 Hz, the block carries images of everything above
    // 5512 Hz; for a 16000 Hz call the 11025 Hz filter removes them, where
    // the call rate's own would keep those up to 7950 Hz.
    step_ = ERateStep::kDoubleThenInterpolate;
    filterSource = 22050;
    filterRate = std::min(targetRate, 11025);
  } else if (device.rate % targetRate == 0) {
    step_ = ERateStep::kKeepEvery;
  } else {
    step_ = ERateStep::kInterpolate;
  }
  if (step_ != ERateStep::kCopy && !lowPass_.Init(filterSource, filterRate)) return false;

  kind_ = device.isFloat ? ESampleKind::kFloat : ESampleKind::kInteger;
  channels_ = device.channels;
  blockAlign_ = device.blockAlign;
  containerBytes_ = device.containerBits / 8;
  sourceRate_ = device.rate;
  targetRate_ = targetRate;
  keepEvery_ = step_ == ERateStep::kKeepEvery ? device.rate / targetRate : 1;
  phase_ = 0;
  interpolationRate_ = filterSource;
  position_ = 0;
  started_ = true;
  return true;
}

void CMicResample::Reset() {
  if (!started_) return;
  mono_.Release();
  upsampled_.Release();
  history_.Release();
  result_.Release();
  started_ = false;
}

void CMicResample::Resample(const uint8_t* bytes, size_t byteCount, const int16_t** result, int* resultCount) {
  *result = nullptr;
  *resultCount = 0;
  if (!started_ || blockAlign_ == 0) return;
  const size_t frameCount = byteCount / static_cast<size_t>(blockAlign_);
  if (frameCount == 0) return;
  if (frameCount > (size_t{1} << 24)) {
    VoiceEngineTrace("CMicResample::Resample - a block of %zu frames is not a device block", frameCount);
    return;
  }
  const int frames = static_cast<int>(frameCount);
  if (!mono_.Grow(frameCount, false)) return;
  ToMono(bytes, frames);
  int16_t* mono = mono_.Data();

  switch (step_) {
    case ERateStep::kCopy:
      *result = mono;
      *resultCount = frames;
      return;
    case ERateStep::kUpByTwo:
    case ERateStep::kDoubleThenInterpolate: {
      if (!upsampled_.Grow(2 * frameCount, false)) {
        VoiceEngineTrace("CMicResample::CreateUpsampleBuffer - Insufficient memory");
        return;
      }
      int16_t* up = upsampled_.Data();
      for (int i = 0; i < frames; ++i) {
        up[2 * i] = mono[i];
        up[2 * i + 1] = 0;
      }
      lowPass_.Filter(up, 2 * frames, 2.0);
      if (step_ == ERateStep::kUpByTwo) {
        *result = up;
        *resultCount = 2 * frames;
      } else {
        *resultCount = Interpolate(up, 2 * frames);
        *result = result_.Data();
      }
      return;
    }
    case ERateStep::kKeepEvery:
      lowPass_.Filter(mono, frames);
      *resultCount = Decimate(mono, frames);
      *result = result_.Data();
      return;
    case ERateStep::kInterpolate:
      lowPass_.Filter(mono, frames);
      *resultCount = Interpolate(mono, frames);
      *result = result_.Data();
      return;
  }
}

// Integer samples: the top 16 bits of each container (8-bit samples are
// unsigned around 128). Two or more channels: the first two, each halved,
// added. Floats: times 32768, truncated, saturated.
int CMicResample::ToMono(const uint8_t* bytes, int frames) {
  int16_t* out = mono_.Data();
  const int step = blockAlign_;
  const int top = containerBytes_ - 2;  // offset of the top word in a container
  const bool stereo = channels_ >= 2;
  if (kind_ == ESampleKind::kFloat) {
    if (stereo) {
      for (int i = 0; i < frames; ++i) {
        const uint8_t* frame = bytes + i * step;
        const double left = TruncateToPcm(Float(frame) * 16384.0);
        const double right = TruncateToPcm(Float(frame + 4) * 16384.0);
        out[i] = SaturateToPcm(left + right);
      }
    } else {
      for (int i = 0; i < frames; ++i) out[i] = TruncateToPcm(Float(bytes + i * step) * 32768.0);
    }
  } else if (containerBytes_ == 1) {
    if (stereo) {
      for (int i = 0; i < frames; ++i) {
        const uint8_t* frame = bytes + i * step;
        out[i] = static_cast<int16_t>((frame[0] - 128) * 128 + (frame[1] - 128) * 128);
      }
    } else {
      for (int i = 0; i < frames; ++i) out[i] = static_cast<int16_t>((bytes[i * step] - 128) * 256);
    }
  } else if (stereo) {
    const int second = containerBytes_ + top;
    for (int i = 0; i < frames; ++i) {
      const uint8_t* frame = bytes + i * step;
      out[i] = static_cast<int16_t>((Word(frame + top) >> 1) + (Word(frame + second) >> 1));
    }
  } else {
    for (int i = 0; i < frames; ++i) out[i] = Word(bytes + i * step + top);
  }
  return frames;
}

int CMicResample::Decimate(int16_t* samples, int count) {
  if (!result_.Grow(static_cast<size_t>(count / keepEvery_ + 1), false)) {
    VoiceEngineTrace("CMicResample::CreateResultBuffer - Insufficient memory");
    return 0;
  }
  int16_t* out = result_.Data();
  int written = 0;
  int i = phase_;
  for (; i < count; i += keepEvery_) out[written++] = samples[i];
  phase_ = i - count;
  return written;
}

// Output k of a block lies at t = position / target rate samples of the
// interpolation rate from the block's first sample, between the samples
// ceil(t) - 1 and ceil(t), on the parabola through these two and the one
// before; the two samples before the block are the previous block's last.
int CMicResample::Interpolate(const int16_t* samples, int count) {
  const int64_t target = targetRate_;
  const int64_t rate = interpolationRate_;
  const size_t most = static_cast<size_t>(static_cast<int64_t>(count) * target / rate + 2);
  if (!result_.Grow(most, false)) {
    VoiceEngineTrace("CMicResample::CreateResultBuffer - Insufficient memory");
    return 0;
  }
  if (!history_.Grow(static_cast<size_t>(count) + 2, true)) {
    VoiceEngineTrace("CMicResample::CreateLaGrangeBuffer - Insufficient memory");
    return 0;
  }
  int16_t* x = history_.Data();  // x[j + 2] is sample j of the block
  std::memcpy(x + 2, samples, static_cast<size_t>(count) * sizeof(int16_t));
  int16_t* out = result_.Data();
  int written = 0;
  const int64_t last = static_cast<int64_t>(count - 1) * target;
  int64_t position = position_;
  for (; position <= last; position += rate) {
    // i = ceil(t); the position is above -target, so i >= 0.
    const int64_t i = position > 0 ? (position + target - 1) / target : 0;
    const double d = static_cast<double>(position - i * target) / static_cast<double>(target);
    out[written++] = QuadraticAt(d, x[i], x[i + 1], x[i + 2]);
  }
  position_ = position - static_cast<int64_t>(count) * target;
  x[0] = x[count];
  x[1] = x[count + 1];
  return written;
}

}  // namespace Zorv::Voice
