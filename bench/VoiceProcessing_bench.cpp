// The voice-processing objects against the libraries a careful user would
// reach for, in one run, on 20 ms frames of 16-bit mono at 8000 and
// 16000 Hz:
//  - the noise canceller against speexdsp's preprocessor (denoise on, its
//    default suppression, nothing else) and webrtc-audio-processing's noise
//    suppression (moderate, its default, and very high): time per frame on
//    noisy speech, and as counters, on the same signals for all (espeak-ng
//    speech at -26 dBFS, sox's white noise at 0, 5, 10 and 20 dB SNR), the
//    noise attenuation after the speech (att_<snr>_db) and the segmental
//    SNR gain over the speech (seg_<snr>_db);
//  - the spectral voice-activity detector against webrtc's voice detection:
//    time per frame on noisy speech;
//  - the DTMF detector against spandsp's receiver (8000 Hz only): time per
//    frame on speech with digits.
//
//   scripts/bench voiceprocessing -- --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <spandsp.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "voice/DtmfDetector.h"
#include "voice/IppNoiseCanceller.h"
#include "voice/NoiseSuppressionMeasure.h"
#include "voice/VoiceActivityDetector.h"
#include "voice/TestSignals.h"
#include "voice/WebRtcAnchor.h"

namespace {

using namespace Zorv::Voice;
using Testing::CWebRtcAnchor;

// A processor of 20 ms frames in place, made fresh for each signal.
using TProcessor = std::function<void(int16_t*)>;
using TMaker = std::function<TProcessor(int rate)>;

TProcessor MakeOurs(int rate) {
  auto canceller = std::make_shared<IppNoiseCanceller>();
  canceller->Start(rate / 50, rate, false);
  return [canceller](int16_t* frame) { canceller->ProcessFrame16(frame); };
}

TProcessor MakeSpeex(int rate) {
  std::shared_ptr<SpeexPreprocessState> state(speex_preprocess_state_init(rate / 50, rate),
                                              speex_preprocess_state_destroy);
  int on = 1;
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
  return [state](int16_t* frame) { speex_preprocess_run(state.get(), frame); };
}

TMaker MakeWebRtc(webrtc::NoiseSuppression::Level level) {
  return [level](int rate) {
    auto anchor = std::make_shared<CWebRtcAnchor>(rate, CWebRtcAnchor::EUse::kNoiseSuppression, level);
    return [anchor](int16_t* frame) { anchor->Process(frame); };
  };
}

const std::vector<int16_t>& Speech(int rate) { return TestSignals::Speech(rate, 12); }

const Testing::TNoisyCase& NoisyCase(int rate, int snr) {
  static std::map<std::pair<int, int>, Testing::TNoisyCase> cases;
  auto found = cases.find({rate, snr});
  if (found != cases.end()) return found->second;
  return cases[{rate, snr}] = Testing::MakeNoisyCase(Speech(rate), TestSignals::Noise(rate, 20), rate, snr);
}

void NoiseSuppression(benchmark::State& state, const TMaker& make) {
  const int rate = static_cast<int>(state.range(0)), frame = rate / 50;
  const std::vector<int16_t>& input = NoisyCase(rate, 10).noisy;
  if (input.empty()) {
    state.SkipWithError("no speech: espeak-ng or sox failed");
    return;
  }
  TProcessor process = make(rate);
  std::vector<int16_t> work(static_cast<size_t>(frame));
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(input.begin() + static_cast<long>(at), frame, work.begin());
    process(work.data());
    benchmark::DoNotOptimize(work.data());
    at = at + 2 * frame <= input.size() ? at + frame : 0;
  }
  for (int snr : {0, 5, 10, 20}) {
    const Testing::TNoisyCase& c = NoisyCase(rate, snr);
    const Testing::TSuppression m =
        Testing::MeasureSuppression(c, Testing::RunFrames(c.noisy, frame, make(rate)), 2 * frame);
    state.counters["att_" + std::to_string(snr) + "_db"] = m.attenuationDb;
    state.counters["seg_" + std::to_string(snr) + "_db"] = m.segmentalSnrGainDb;
  }
}

void OurNoiseCanceller(benchmark::State& state) { NoiseSuppression(state, &MakeOurs); }
void SpeexPreprocessor(benchmark::State& state) { NoiseSuppression(state, &MakeSpeex); }
void WebRtcNsModerate(benchmark::State& state) {
  NoiseSuppression(state, MakeWebRtc(webrtc::NoiseSuppression::kModerate));
}
void WebRtcNsVeryHigh(benchmark::State& state) {
  NoiseSuppression(state, MakeWebRtc(webrtc::NoiseSuppression::kVeryHigh));
}

// --- Voice activity ---------------------------------------------------------

void OurSpectralVad(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0)), frame = rate / 50;
  const std::vector<int16_t>& input = NoisyCase(rate, 20).noisy;
  std::vector<float> floats(input.size());
  for (size_t i = 0; i < input.size(); ++i) floats[i] = input[i] / 32768.0f;
  CSpectralVad vad;
  vad.Init(rate, frame);
  float level, peak, noise;
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vad.Process(floats.data() + at, &level, &peak, &noise));
    at = at + 2 * frame <= floats.size() ? at + frame : 0;
  }
}

void WebRtcVoiceDetection(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0)), frame = rate / 50;
  const std::vector<int16_t>& input = NoisyCase(rate, 20).noisy;
  CWebRtcAnchor vad(rate, CWebRtcAnchor::EUse::kVoiceDetection);
  std::vector<int16_t> work(static_cast<size_t>(frame));
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(input.begin() + static_cast<long>(at), frame, work.begin());
    benchmark::DoNotOptimize(vad.Process(work.data()));
    at = at + 2 * frame <= input.size() ? at + frame : 0;
  }
}

// --- DTMF -------------------------------------------------------------------

// Speech with the sixteen keys in it, 100 ms each, every half second.
const std::vector<int16_t>& SpeechWithDigits(int rate) {
  static std::map<int, std::vector<int16_t>> signals;
  std::vector<int16_t>& s = signals[rate];
  if (!s.empty()) return s;
  s = Speech(rate);
  const double low[4] = {697, 770, 852, 941}, high[4] = {1209, 1336, 1477, 1633};
  for (int k = 0; k < 16; ++k) {
    const size_t start = static_cast<size_t>(rate) / 2 * static_cast<size_t>(k + 1);
    for (size_t n = 0; n < static_cast<size_t>(rate / 10) && start + n < s.size(); ++n) {
      const double t = static_cast<double>(n) / rate;
      s[start + n] = Testing::Clip(s[start + n] / 4 + 6000 * std::sin(2 * std::numbers::pi * low[k / 4] * t) +
                                   7500 * std::sin(2 * std::numbers::pi * high[k % 4] * t));
    }
  }
  return s;
}

void OurDtmfDetector(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0)), frame = rate / 50;
  const std::vector<int16_t>& input = SpeechWithDigits(rate);
  CDtmfDetector detector;
  detector.Init(frame, rate);
  char digit;
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detector.Process(input.data() + at, &digit));
    at = at + 2 * frame <= input.size() ? at + frame : 0;
  }
}

void SpandspDtmfReceiver(benchmark::State& state) {
  const std::vector<int16_t>& input = SpeechWithDigits(8000);
  std::string digits;
  dtmf_rx_state_t* rx = dtmf_rx_init(
      nullptr, [](void* user, const char* d, int len) { static_cast<std::string*>(user)->append(d, len); }, &digits);
  size_t at = 0;
  for (auto _ : state) {
    dtmf_rx(rx, input.data() + at, 160);
    at = at + 320 <= input.size() ? at + 160 : 0;
    if (digits.size() > 1000) digits.clear();
  }
  dtmf_rx_free(rx);
}

BENCHMARK(OurNoiseCanceller)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpeexPreprocessor)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WebRtcNsModerate)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WebRtcNsVeryHigh)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(OurSpectralVad)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WebRtcVoiceDetection)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(OurDtmfDetector)->Arg(8000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpandspDtmfReceiver)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
