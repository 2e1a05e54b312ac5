// For tests only: test signals and measures shared by the codec tests.
//
// Speech comes from espeak-ng (a fixed English text, synthesised at test
// time and resampled by sox), noise from sox's generator with a fixed seed;
// each signal is made once per test program. The peers' programs are
// found through support/testpeers; a missing one fails the test.
//
//   const std::vector<int16_t>& speech = TestSignals::Speech(8000, 60);
//   double snr = TestSignals::SegmentalSnr(reference, decoded);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace TestSignals {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::vector<int16_t> ReadSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

inline void WriteSamples(const std::string& path, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  WriteFile(path, bytes.data(), bytes.size());
}

// Runs a program found on the path; its output in `output`.
inline bool Run(std::vector<std::string> argv, std::string* output = nullptr) {
  const std::string program = Zorv::TestPeers::FindProgram(argv[0]);
  if (program.empty()) {
    if (output) *output = argv[0] + " is not installed";
    return false;
  }
  argv[0] = program;
  return Zorv::TestPeers::RunCommand(argv, output) == 0;
}

constexpr const char* kSpeechText =
    "The quick brown fox jumps over the lazy dog. A softphone carries the voice of every call "
    "through a codec, a jitter buffer and the speaker. Seven silent sailors sang softly while "
    "the ship sailed south through the summer storm. Numbers like one two three four five six "
    "seven eight nine and zero are spoken clearly. She sells sea shells by the sea shore, and the "
    "shells she sells are surely sea shells. How much wood would a woodchuck chuck if a "
    "woodchuck could chuck wood? Peter Piper picked a peck of pickled peppers. Please call me "
    "back tomorrow morning at half past nine, or leave a message after the tone. ";

// `seconds` of speech at `rate` Hz (the text repeated as needed), 16-bit mono.
inline const std::vector<int16_t>& Speech(int rate, int seconds) {
  static std::map<std::pair<int, int>, std::vector<int16_t>> cache;
  auto& samples = cache[{rate, seconds}];
  if (!samples.empty()) return samples;
  Zorv::Platform::CTestTempFolder folder;
  const std::string wave = folder.Path() + "/speech.wav";
  const std::string raw = folder.Path() + "/speech.raw";
  std::string text;
  for (int i = 0; i < seconds / 20 + 1; ++i) text += kSpeechText;
  std::string output;
  if (!Run({"espeak-ng", "-s", "160", "-w", wave, text}, &output)) return samples;
  if (!Run({"sox", "-R", wave, "-r", std::to_string(rate), "-b", "16", "-c", "1", "-e", "signed-integer",
            "-t", "raw", raw, "trim", "0", std::to_string(seconds)},
           &output)) {
    return samples;
  }
  samples = ReadSamples(raw);
  return samples;
}

// `seconds` of white noise at about -6 dBFS, the same every run.
inline const std::vector<int16_t>& Noise(int rate, int seconds) {
  static std::map<std::pair<int, int>, std::vector<int16_t>> cache;
  auto& samples = cache[{rate, seconds}];
  if (!samples.empty()) return samples;
  Zorv::Platform::CTestTempFolder folder;
  const std::string raw = folder.Path() + "/noise.raw";
  if (!Run({"sox", "-R", "-n", "-r", std::to_string(rate), "-b", "16", "-c", "1", "-e", "signed-integer",
            "-t", "raw", raw, "synth", std::to_string(seconds), "whitenoise", "vol", "0.5"})) {
    return samples;
  }
  samples = ReadSamples(raw);
  return samples;
}

// Segmental SNR in dB over 10 ms segments of 8 kHz speech (80 samples):
// the mean of each segment's SNR, clamped to [-10, 60] dB, over the
// segments of the reference that are not silent.
inline double SegmentalSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                           size_t segment = 80) {
  const size_t length = std::min(reference.size(), test.size());
  double sum = 0;
  int segments = 0;
  for (size_t start = 0; start + segment <= length; start += segment) {
    double signal = 0;
    double error = 0;
    for (size_t i = start; i < start + segment; ++i) {
      const double r = reference[i];
      const double e = r - test[i];
      signal += r * r;
      error += e * e;
    }
    if (signal < segment * 100.0) continue;  // below about -50 dBFS: silence
    const double snr = error == 0 ? 60.0 : 10 * std::log10(signal / error);
    sum += std::clamp(snr, -10.0, 60.0);
    ++segments;
  }
  return segments == 0 ? 0 : sum / segments;
}

}  // namespace TestSignals
