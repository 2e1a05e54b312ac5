// The echo canceller against the cancellers a careful user would reach
// for, in one run, on 20 ms frames at 8000 and 16000 Hz and the same
// signals for all: espeak-ng speech at both ends, the far end through an
// exponentially decaying room response (50 ms or 300 ms to -60 dB, 2 ms
// away, echo 6 dB below the far end), far end alone for 8 s, then 6 s of
// double talk.
//  - ours: CStatFdaf as the audio computation runs it (its 64 ms filter and
//    its residual suppression);
//  - speexdsp's echo canceller with its preprocessor's residual echo
//    suppression, a 128 ms filter (the low end of its documented 100-500 ms);
//  - webrtc-audio-processing's echo canceller (moderate suppression, the
//    default; stream delay 0: the signals are aligned).
// Time per 20 ms frame over the whole signal; as counters, ERLE over 4-8 s
// (erle_db), the time until the ERLE over 0.5 s first reaches 20 dB
// (converge_s, 99 when never), and how much the near end's speech loses in
// double talk (near_loss_db, its projection on the output at the best lag
// up to 20 ms).
//
//   scripts/bench echo -- --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "audio/computation/EchoCanceler.h"
#include "audio/computation/EchoPathTestSupport.h"
#include "voice/StatFdaf.h"
#include "voice/TestSignals.h"
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#include "webrtc/modules/interface/module_common_types.h"

namespace {

using namespace Zorv;

constexpr int kFarOnlySeconds = 8;
constexpr int kSeconds = 14;

struct SSignals {
  std::vector<int16_t> far, near, mic;
};

// Echo of the far end plus, from 8 s on, the near end's speech.
const SSignals& Signals(int rate, int decayMs) {
  static std::map<std::pair<int, int>, SSignals> cache;
  SSignals& s = cache[{rate, decayMs}];
  if (!s.mic.empty()) return s;
  const auto& speech = ::TestSignals::Speech(rate, 32);
  const size_t count = static_cast<size_t>(kSeconds * rate), second = static_cast<size_t>(rate);
  if (speech.size() < 2 * count) return s;
  s.far.assign(speech.begin(), speech.begin() + static_cast<long>(count));
  s.near.assign(count, 0);
  for (size_t i = kFarOnlySeconds * second; i < count; ++i) s.near[i] = static_cast<int16_t>(speech[i + 16 * second] / 2);
  const auto h = Audio::Testing::RoomResponse(rate, decayMs, 1);
  const size_t delay = second * 2 / 1000;
  s.mic.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    double sum = s.near[i];
    for (size_t j = 0; j < h.size() && j + delay <= i; ++j) sum += h[j] * s.far[i - delay - j];
    s.mic[i] = static_cast<int16_t>(std::lrint(std::clamp(sum, -32768.0, 32767.0)));
  }
  return s;
}

// Cancels one frame: far end, microphone, output (frame samples each).
using TCanceller = std::function<void(const int16_t*, const int16_t*, int16_t*)>;

TCanceller MakeOurs(int rate) {
  const int n = rate / 50;
  auto fdaf = std::make_shared<Voice::CStatFdaf>();
  fdaf->Init(rate, n, Audio::CEchoCanceler::FftLengthFor(rate));
  auto buffers = std::make_shared<std::vector<float>>(3 * static_cast<size_t>(n));
  return [fdaf, buffers, n](const int16_t* far, const int16_t* mic, int16_t* out) {
    float* x = buffers->data();
    float* y = x + n;
    float* e = y + n;
    for (int i = 0; i < n; ++i) x[i] = far[i] / 32768.0f, y[i] = mic[i] / 32768.0f;
    fdaf->Process(x, y, e, true, nullptr);
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::lrint(std::clamp(e[i] * 32768.0f, -32768.0f, 32767.0f)));
  };
}

TCanceller MakeSpeex(int rate) {
  const int n = rate / 50;
  std::shared_ptr<SpeexEchoState> echo(speex_echo_state_init(n, rate * 128 / 1000), speex_echo_state_destroy);
  int sampleRate = rate;
  speex_echo_ctl(echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
  std::shared_ptr<SpeexPreprocessState> residual(speex_preprocess_state_init(n, rate), speex_preprocess_state_destroy);
  speex_preprocess_ctl(residual.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo.get());
  return [echo, residual](const int16_t* far, const int16_t* mic, int16_t* out) {
    speex_echo_cancellation(echo.get(), mic, far, out);
    speex_preprocess_run(residual.get(), out);
  };
}

TCanceller MakeWebRtc(int rate) {
  std::shared_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->Initialize(rate, rate, rate, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                  webrtc::AudioProcessing::kMono);
  apm->echo_cancellation()->Enable(true);
  auto frame = std::make_shared<webrtc::AudioFrame>();
  const size_t half = static_cast<size_t>(rate / 100);
  return [apm, frame, half, rate](const int16_t* far, const int16_t* mic, int16_t* out) {
    for (size_t part = 0; part < 2; ++part) {
      frame->samples_per_channel_ = half;
      frame->sample_rate_hz_ = rate;
      frame->num_channels_ = 1;
      std::memcpy(frame->data_, far + part * half, half * sizeof(int16_t));
      apm->AnalyzeReverseStream(frame.get());
      std::memcpy(frame->data_, mic + part * half, half * sizeof(int16_t));
      apm->set_stream_delay_ms(0);
      apm->ProcessStream(frame.get());
      std::memcpy(out + part * half, frame->data_, half * sizeof(int16_t));
    }
  };
}

std::vector<int16_t> Run(const TCanceller& cancel, const SSignals& s, int rate) {
  const size_t n = static_cast<size_t>(rate / 50);
  std::vector<int16_t> out(s.mic.size());
  for (size_t at = 0; at + n <= s.mic.size(); at += n) cancel(&s.far[at], &s.mic[at], &out[at]);
  return out;
}

double Energy(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return sum + 1e-9;
}

void Measure(benchmark::State& state, const std::function<TCanceller(int)>& make) {
  const int rate = static_cast<int>(state.range(0));
  const int decay = static_cast<int>(state.range(1));
  const SSignals& s = Signals(rate, decay);
  if (s.mic.empty()) {
    state.SkipWithError("espeak-ng and sox make the speech");
    return;
  }
  std::vector<int16_t> out;
  for (auto _ : state) {
    out = Run(make(rate), s, rate);
    benchmark::DoNotOptimize(out.data());
  }
  const size_t second = static_cast<size_t>(rate);
  state.counters["erle_db"] = 10 * std::log10(Energy(s.mic, 4 * second, 8 * second) / Energy(out, 4 * second, 8 * second));
  double converge = 99;
  for (size_t at = 0; at + second / 2 <= kFarOnlySeconds * second; at += second / 10) {
    if (10 * std::log10(Energy(s.mic, at, at + second / 2) / Energy(out, at, at + second / 2)) >= 20) {
      converge = static_cast<double>(at + second / 2) / rate;
      break;
    }
  }
  state.counters["converge_s"] = converge;
  // A canceller may delay its output a little: the best lag up to 20 ms.
  double nearEnergy = 0, best = 1e-6;
  for (size_t i = kFarOnlySeconds * second; i < out.size(); ++i) nearEnergy += double(s.near[i]) * s.near[i];
  for (size_t lag = 0; lag <= second / 50; ++lag) {
    double cross = 0;
    for (size_t i = kFarOnlySeconds * second; i + lag < out.size(); ++i) cross += double(out[i + lag]) * s.near[i];
    best = std::max(best, cross / nearEnergy);
  }
  state.counters["near_loss_db"] = -20 * std::log10(best);
  // Time per 20 ms frame, in µs.
  const double frames = static_cast<double>(state.iterations()) * static_cast<double>(s.mic.size() / (second / 50));
  state.counters["us_per_frame"] = benchmark::Counter(frames / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OurCanceller(benchmark::State& state) { Measure(state, MakeOurs); }
void SpeexCanceller(benchmark::State& state) { Measure(state, MakeSpeex); }
void WebRtcCanceller(benchmark::State& state) { Measure(state, MakeWebRtc); }

#define ECHO_CASES ->Args({8000, 50})->Args({8000, 300})->Args({16000, 50})->Args({16000, 300})->Unit(benchmark::kMillisecond)
BENCHMARK(OurCanceller) ECHO_CASES;
BENCHMARK(SpeexCanceller) ECHO_CASES;
BENCHMARK(WebRtcCanceller) ECHO_CASES;

}  // namespace

BENCHMARK_MAIN();
