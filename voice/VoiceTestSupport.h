// For tests only: a voice-engine trace sink that keeps every line, a
// capture of the framework trace, test signals, and the measurements the resampler tests make (a sine's level
// and its signal-to-noise ratio).
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include <samplerate.h>

#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Voice::Testing {

// The voice-engine trace sink that keeps every line, registered for its
// lifetime.
using CRecordingTrace = VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace;

// Keeps every line of the framework trace for its lifetime (through the
// memory trace's entry, which sees each line whether the trace output is
// open or not). One at a time.
class CFrameworkTraceCapture {
 public:
  CFrameworkTraceCapture() {
    {
      std::lock_guard lock(Mutex());
      Store().clear();
    }
    Zorv::Ng::LogTrace::CTrace::SetMemoryTraceHook(&Hook);
  }
  ~CFrameworkTraceCapture() { Zorv::Ng::LogTrace::CTrace::SetMemoryTraceHook(nullptr); }
  CFrameworkTraceCapture(const CFrameworkTraceCapture&) = delete;
  CFrameworkTraceCapture& operator=(const CFrameworkTraceCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(Mutex());
    return Store();
  }
  int Count(const std::string& part) const {
    int count = 0;
    for (const std::string& line : Lines()) count += line.find(part) != std::string::npos;
    return count;
  }

 private:
  static void Hook(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(Mutex());
    Store().emplace_back(text);
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Store() {
    static std::vector<std::string> lines;
    return lines;
  }
};

// A value rounded to 16 bits; beyond full scale clipped, as a device does.
inline int16_t Clip(double value) {
  const double rounded = std::nearbyint(value);
  return static_cast<int16_t>(rounded > 32767 ? 32767 : rounded < -32768 ? -32768 : rounded);
}

// amplitude * sin(2 pi f n / rate + phase).
inline std::vector<int16_t> Sine(double frequency, double rate, size_t count, double amplitude, double phase = 0) {
  std::vector<int16_t> samples(count);
  for (size_t n = 0; n < count; ++n)
    samples[n] = Clip(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / rate + phase));
  return samples;
}

// A least-squares fit of a sine of known frequency (with a constant) to a
// signal: its amplitude, and the ratio of its power to the power of what
// remains, in dB. A delay or phase shift of the signal does not count as
// noise.
struct TSineFit {
  double amplitude = 0;
  double snrDb = 0;
};

// Over the samples from `first` to `last` (the end when 0).
template <typename Sample>
TSineFit FitSine(const std::vector<Sample>& signal, size_t first, double frequency, double rate, size_t last = 0) {
  if (last == 0 || last > signal.size()) last = signal.size();
  // Normal equations of y = a sin + b cos + c.
  double m[3][3] = {}, v[3] = {};
  const size_t count = last - first;
  for (size_t n = first; n < last; ++n) {
    const double w = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
    const double basis[3] = {std::sin(w), std::cos(w), 1.0};
    for (int i = 0; i < 3; ++i) {
      v[i] += basis[i] * static_cast<double>(signal[n]);
      for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
    }
  }
  // Gaussian elimination; the basis is well conditioned over many periods.
  for (int i = 0; i < 3; ++i)
    for (int r = i + 1; r < 3; ++r) {
      const double f = m[r][i] / m[i][i];
      for (int c = i; c < 3; ++c) m[r][c] -= f * m[i][c];
      v[r] -= f * v[i];
    }
  double x[3];
  for (int i = 2; i >= 0; --i) {
    double s = v[i];
    for (int c = i + 1; c < 3; ++c) s -= m[i][c] * x[c];
    x[i] = s / m[i][i];
  }
  double residual = 0;
  for (size_t n = first; n < last; ++n) {
    const double w = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
    const double e = static_cast<double>(signal[n]) - (x[0] * std::sin(w) + x[1] * std::cos(w) + x[2]);
    residual += e * e;
  }
  TSineFit fit;
  fit.amplitude = std::hypot(x[0], x[1]);
  const double signalPower = fit.amplitude * fit.amplitude / 2;
  const double noisePower = residual / static_cast<double>(count);
  fit.snrDb = noisePower > 0 ? 10 * std::log10(signalPower / noisePower) : 200.0;
  return fit;
}

// Root-mean-square of the samples from `first` to `last` (the end when 0).
template <typename Sample>
double Rms(const std::vector<Sample>& signal, size_t first = 0, size_t last = 0) {
  if (last == 0 || last > signal.size()) last = signal.size();
  double sum = 0;
  for (size_t n = first; n < last; ++n) sum += static_cast<double>(signal[n]) * static_cast<double>(signal[n]);
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

// A sweep from f0 to f1 Hz (linear in frequency) over `count` samples.
inline std::vector<int16_t> Sweep(double f0, double f1, double rate, size_t count, double amplitude) {
  std::vector<int16_t> samples(count);
  const double seconds = static_cast<double>(count) / rate;
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
    samples[n] = Clip(amplitude * std::sin(phase));
  }
  return samples;
}

// The reference resampler the tests measure ours against: libsamplerate's
// medium-quality sinc converter over the whole signal, rounded to 16 bits.
inline std::vector<int16_t> ReferenceResample(const std::vector<int16_t>& in, double fromRate, double toRate) {
  std::vector<float> input(in.size()), output(static_cast<size_t>(in.size() * toRate / fromRate) + 16);
  for (size_t n = 0; n < in.size(); ++n) input[n] = in[n] / 32768.0f;
  SRC_DATA data{};
  data.data_in = input.data();
  data.input_frames = static_cast<long>(input.size());
  data.data_out = output.data();
  data.output_frames = static_cast<long>(output.size());
  data.src_ratio = toRate / fromRate;
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return {};
  std::vector<int16_t> out(static_cast<size_t>(data.output_frames_gen));
  for (size_t n = 0; n < out.size(); ++n) out[n] = Clip(output[n] * 32768.0);
  return out;
}

}  // namespace Zorv::Voice::Testing
