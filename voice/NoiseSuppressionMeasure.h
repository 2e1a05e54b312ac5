// For tests and benchmarks only: noisy speech at a chosen SNR, and what a
// noise suppressor makes of it.
//
// A case is `lead` seconds of noise alone, the speech with the noise under
// it, and `tail` seconds of noise alone. The speech's active level is set
// to -26 dBFS (the mean power of its 10 ms segments above -50 dBFS), the
// noise's power to that level less the SNR. Measures, after aligning the
// output with the clean speech (suppressors delay the signal):
//   - attenuation: the noise's power over the output's power in the tail,
//     after its first 200 ms (the suppressor has had the whole call to
//     learn the noise);
//   - segmental SNR of the output against the clean speech, less that of
//     the noisy input: the improvement, in dB.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "voice/TestSignals.h"
#include "voice/VoiceTestSupport.h"

namespace Zorv::Voice::Testing {

struct TNoisyCase {
  int rate = 0;
  std::vector<int16_t> clean;  // the speech alone, zeros in lead and tail
  std::vector<int16_t> noisy;
  size_t speechBegin = 0, speechEnd = 0;
};

// Mean power of the 10 ms segments above -50 dBFS.
inline double ActivePower(const std::vector<double>& x, int rate) {
  const size_t segment = static_cast<size_t>(rate / 100);
  double sum = 0;
  size_t count = 0;
  for (size_t start = 0; start + segment <= x.size(); start += segment) {
    double power = 0;
    for (size_t i = start; i < start + segment; ++i) power += x[i] * x[i];
    power /= static_cast<double>(segment);
    if (power < 32768.0 * 32768.0 * 1e-5) continue;
    sum += power;
    ++count;
  }
  return count ? sum / static_cast<double>(count) : 0;
}

inline TNoisyCase MakeNoisyCase(const std::vector<int16_t>& speech, const std::vector<int16_t>& noise, int rate,
                                double snrDb, double leadSeconds = 2, double tailSeconds = 2) {
  TNoisyCase c;
  c.rate = rate;
  const size_t lead = static_cast<size_t>(leadSeconds * rate), tail = static_cast<size_t>(tailSeconds * rate);
  const size_t length = lead + speech.size() + tail;
  std::vector<double> s(speech.begin(), speech.end());
  const double speechGain = std::sqrt(std::pow(10.0, -26.0 / 10) * 32768.0 * 32768.0 / ActivePower(s, rate));
  double noisePower = 0;
  for (size_t i = 0; i < length; ++i) {
    const double v = noise[i % noise.size()];
    noisePower += v * v;
  }
  noisePower /= static_cast<double>(length);
  const double targetNoise = std::pow(10.0, (-26.0 - snrDb) / 10) * 32768.0 * 32768.0;
  const double noiseGain = std::sqrt(targetNoise / noisePower);
  c.clean.assign(length, 0);
  c.noisy.resize(length);
  for (size_t i = 0; i < length; ++i) {
    const double clean = i >= lead && i < lead + speech.size() ? s[i - lead] * speechGain : 0.0;
    c.clean[i] = Clip(clean);
    c.noisy[i] = Clip(clean + noise[i % noise.size()] * noiseGain);
  }
  c.speechBegin = lead;
  c.speechEnd = lead + speech.size();
  return c;
}

// Runs `process` over whole frames of `frame` samples, in place.
inline std::vector<int16_t> RunFrames(std::vector<int16_t> signal, int frame,
                                      const std::function<void(int16_t*)>& process) {
  for (size_t start = 0; start + frame <= signal.size(); start += frame) process(signal.data() + start);
  return signal;
}

// The delay of `output` against `reference` (0 to maxLag samples) that
// correlates them best over the speech.
inline int BestLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& output, size_t begin, size_t end,
                   int maxLag) {
  int best = 0;
  double bestValue = -1e300;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double sum = 0;
    for (size_t i = begin; i < end && i + lag < output.size(); ++i)
      sum += static_cast<double>(reference[i]) * output[i + lag];
    if (sum > bestValue) {
      bestValue = sum;
      best = lag;
    }
  }
  return best;
}

struct TSuppression {
  int lag = 0;
  double attenuationDb = 0;
  double segmentalSnrGainDb = 0;
};

inline TSuppression MeasureSuppression(const TNoisyCase& c, const std::vector<int16_t>& output, int maxLag) {
  TSuppression m;
  m.lag = BestLag(c.clean, output, c.speechBegin, c.speechEnd, maxLag);
  const size_t tailBegin = c.speechEnd + static_cast<size_t>(c.rate / 5);
  const size_t tailEnd = c.noisy.size() - static_cast<size_t>(maxLag);
  double in = 0, out = 0;
  for (size_t i = tailBegin; i < tailEnd; ++i) {
    in += static_cast<double>(c.noisy[i]) * c.noisy[i];
    out += static_cast<double>(output[i + m.lag]) * output[i + m.lag];
  }
  m.attenuationDb = 10 * std::log10(in / std::max(out, 1.0));
  const size_t segment = static_cast<size_t>(c.rate / 100);
  const std::vector<int16_t> reference(c.clean.begin() + c.speechBegin, c.clean.begin() + c.speechEnd);
  const std::vector<int16_t> noisy(c.noisy.begin() + c.speechBegin, c.noisy.begin() + c.speechEnd);
  const std::vector<int16_t> aligned(output.begin() + c.speechBegin + m.lag, output.begin() + c.speechEnd + m.lag);
  m.segmentalSnrGainDb =
      TestSignals::SegmentalSnr(reference, aligned, segment) - TestSignals::SegmentalSnr(reference, noisy, segment);
  return m;
}

}  // namespace Zorv::Voice::Testing
