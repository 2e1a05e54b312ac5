// A call's audio per 20 ms frame, and a local conference of four parties.
// Read the CPU column (and the stage counters, on the thread's CPU clock):
// on a shared machine the wall time also counts waiting for a core.
//
//  - call frame (ours): the audio computation with echo and noise cancelling
//    on (the speaker history read back, the echo filter, the noise
//    canceller, the limiter), the encoder, and on the receive side the
//    decoder and the DTMF detector, for G.711 A-law and G.729A at 8000 Hz
//    and linear PCM at 16000 Hz. Counters break the frame down by stage
//    (microseconds per frame).
//  - call frame (anchor): webrtc-audio-processing's echo cancellation and
//    noise suppression on the same signals (two 10 ms pieces per frame, the
//    far end analysed first), with the same codec around it: what a careful
//    user would build with that library.
//  - conference of four parties (the local user, the local channel and two
//    further channels at 16000 Hz, A-law calls): the three mixing steps,
//    the encoders of the other channels' mixes and the decoders of their
//    received frames, per 20 ms.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "audio/computation/AudioComputation.h"
#include "audio/conference/ConferenceMixer.h"
#include "audio/computation/SettingsStore.h"
#include "voice/DtmfDetector.h"
#include "voice/Vocoder.h"
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#include "webrtc/modules/interface/module_common_types.h"

namespace {

using namespace Zorv::Audio;
// Stages are timed on the thread's CPU clock: the machine is shared, and
// time spent waiting for a core is not the stage's.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

// Noise-like far end, and a microphone that hears it 40 ms late at -10 dB
// over a quieter near end.
struct SSignals {
  std::vector<int16_t> far, mic;
  SSignals(int rate, int seconds) {
    const size_t n = static_cast<size_t>(rate) * seconds;
    far.resize(n);
    mic.resize(n);
    uint32_t seed = 1;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int32_t>(seed >> 16) - 32768;
    };
    const size_t delay = static_cast<size_t>(rate) / 25;
    for (size_t i = 0; i < n; ++i) far[i] = static_cast<int16_t>(next() / 4);
    for (size_t i = 0; i < n; ++i)
      mic[i] = static_cast<int16_t>((i >= delay ? far[i - delay] * 0.3 : 0) + next() / 32);
  }
};

// The pipeline as the audio computation sees it: a speaker history that
// holds the far end, and an encoder behind SendEncodedFrame.
class CBenchOwner final : public IAudioComputationOwner {
 public:
  CBenchOwner(const SSignals& signals, int frameBytes) : signals_(signals), frameBytes_(frameBytes) {}
  uint32_t GetLastSpeakerPlayOutPosition(uint64_t) override { return position_; }
  bool GetMicRateRatio(double&) override { return false; }
  bool GetSpeakerRateRatio(double&) override { return false; }
  const uint8_t* GetLastSpeakerFrameMix(uint32_t position, bool& ahead, bool& restarted) override {
    return Frame(position, ahead, restarted);
  }
  const uint8_t* GetLastSpeakerFrame(uint32_t position, bool& ahead, bool& restarted) override {
    return Frame(position, ahead, restarted);
  }
  void MixPlayedFrames(uint32_t, int16_t*) override {}
  void MixMicrophone(int16_t*, const int16_t*) override {}
  void SendEncodedFrame(int16_t* frame, int bytes) override {
    const auto start = Clock::now();
    payloadBytes = static_cast<int32_t>(sizeof(payload));
    vocoder.Encode(frame, bytes, payload, payloadBytes);
    encodeTime += Clock::now() - start;
  }
  void WriteHoldFrame(const int16_t*, int, uint16_t) override {}
  bool IsMicBoostSupported() override { return false; }
  void SetMicBoost(bool) override {}
  void SetMicVolume(uint16_t) override {}
  CSettingsStore& SettingsStore() override { return store_; }

  void Advance() { position_ += static_cast<uint32_t>(frameBytes_); }

  CVocoder vocoder;
  uint8_t payload[1466] = {};
  int32_t payloadBytes = 0;
  Clock::duration encodeTime{};

 private:
  const uint8_t* Frame(uint32_t position, bool& ahead, bool& restarted) {
    ahead = false;
    restarted = false;
    const size_t samples = signals_.far.size();
    const size_t at = (position / 2) % (samples - static_cast<size_t>(frameBytes_));
    return reinterpret_cast<const uint8_t*>(signals_.far.data() + at);
  }
  const SSignals& signals_;
  int frameBytes_;
  uint32_t position_ = 0;
  CSettingsStore store_;
};

double PerFrameUs(Clock::duration d, int64_t frames) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(frames ? frames : 1);
}

void CallFrameOurs(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  if (!VocoderTypeAvailable(static_cast<uint32_t>(type))) {
    state.SkipWithError("vocoder type not in this build");
    return;
  }
  const int rate = VocoderTypeToSampleRate(static_cast<uint32_t>(type));
  const int frameBytes = rate / 25, n = frameBytes / 2;
  static std::map<int, std::unique_ptr<SSignals>> cache;
  auto& signals = cache[rate];
  if (!signals) signals = std::make_unique<SSignals>(rate, 10);
  CBenchOwner owner(*signals, frameBytes);
  owner.vocoder.Init(static_cast<uint32_t>(type), frameBytes, false);
  CAudioComputation computation(&owner);
  if (!computation.Init(rate, frameBytes, "Bench microphone", "Bench-Pair[0]", false)) {
    state.SkipWithError("the audio computation did not start");
    return;
  }
  computation.SetEchoCancelerOn(true);
  computation.SetNoiseCancellingOn(true);
  CVocoder decoder;
  decoder.Init(static_cast<uint32_t>(type), frameBytes, false);
  Zorv::Voice::CDtmfDetector dtmf;
  dtmf.Init(n, rate);
  std::vector<int16_t> frame(static_cast<size_t>(n)), decoded(static_cast<size_t>(2 * n));
  size_t at = 0;
  Clock::duration total{}, decode{};
  int64_t frames = 0;
  for (auto _ : state) {
    std::memcpy(frame.data(), signals->mic.data() + at, static_cast<size_t>(frameBytes));
    const auto start = Clock::now();
    computation.ProcessFrame(frame.data(), frameBytes, 0, false);
    const auto received = Clock::now();
    int32_t bytes = 0;
    decoder.Decode(owner.payload, owner.payloadBytes, decoded.data(), bytes);
    char digit;
    dtmf.Process(decoded.data(), &digit);
    const auto end = Clock::now();
    total += end - start;
    decode += end - received;
    benchmark::DoNotOptimize(decoded.data());
    owner.Advance();
    at = at + 2 * static_cast<size_t>(n) <= signals->mic.size() ? at + static_cast<size_t>(n) : 0;
    ++frames;
  }
  computation.Stop();
  state.counters["frame_us"] = PerFrameUs(total, frames);
  state.counters["computation_us"] = PerFrameUs(total - decode - owner.encodeTime, frames);
  state.counters["encode_us"] = PerFrameUs(owner.encodeTime, frames);
  state.counters["decode_dtmf_us"] = PerFrameUs(decode, frames);
}

void CallFrameWebRtc(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  if (!VocoderTypeAvailable(static_cast<uint32_t>(type))) {
    state.SkipWithError("vocoder type not in this build");
    return;
  }
  const int rate = VocoderTypeToSampleRate(static_cast<uint32_t>(type));
  const int frameBytes = rate / 25, n = frameBytes / 2, half = n / 2;
  SSignals signals(rate, 10);
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->Initialize(rate, rate, rate, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                  webrtc::AudioProcessing::kMono);
  apm->echo_cancellation()->Enable(true);
  apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
  apm->noise_suppression()->Enable(true);
  CVocoder encoder, decoder;
  encoder.Init(static_cast<uint32_t>(type), frameBytes, false);
  decoder.Init(static_cast<uint32_t>(type), frameBytes, false);
  webrtc::AudioFrame near, far;
  std::vector<int16_t> frame(static_cast<size_t>(n)), decoded(static_cast<size_t>(2 * n));
  uint8_t payload[1466];
  size_t at = 0;
  Clock::duration total{};
  int64_t frames = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int part = 0; part < 2; ++part) {
      for (webrtc::AudioFrame* f : {&near, &far}) {
        f->samples_per_channel_ = static_cast<size_t>(half);
        f->sample_rate_hz_ = rate;
        f->num_channels_ = 1;
      }
      std::memcpy(far.data_, signals.far.data() + at + part * half, static_cast<size_t>(half) * 2);
      std::memcpy(near.data_, signals.mic.data() + at + part * half, static_cast<size_t>(half) * 2);
      apm->AnalyzeReverseStream(&far);
      apm->set_stream_delay_ms(40);
      apm->ProcessStream(&near);
      std::memcpy(frame.data() + part * half, near.data_, static_cast<size_t>(half) * 2);
    }
    int32_t payloadBytes = sizeof(payload);
    encoder.Encode(frame.data(), frameBytes, payload, payloadBytes);
    int32_t bytes = 0;
    decoder.Decode(payload, payloadBytes, decoded.data(), bytes);
    total += Clock::now() - start;
    benchmark::DoNotOptimize(decoded.data());
    at = at + 2 * static_cast<size_t>(n) <= signals.mic.size() ? at + static_cast<size_t>(n) : 0;
    ++frames;
  }
  state.counters["frame_us"] = PerFrameUs(total, frames);
}

void SendNothing(void*, void*, int, uint8_t*, int) {}

void Conference4(benchmark::State& state) {
  constexpr int kRate = 16000, kSamples = 320;
  CConferenceMixer mixer;
  mixer.Init(nullptr, nullptr, &SendNothing, 3000, kRate, kSamples, 18);
  int id = 0;
  bool local = false;
  mixer.Add(1, nullptr, &id, &local);  // the local channel
  for (int i = 0; i < 2; ++i) {
    mixer.Add(1, nullptr, &id, &local);
    mixer.StartOutput(id);
  }
  // The other channels' received frames decode on their own threads; their
  // cost is counted here with decoders of the same kind.
  std::vector<std::unique_ptr<CConferenceInputStream>> inputs;
  for (int i = 0; i < 3; ++i) {
    inputs.push_back(std::make_unique<CConferenceInputStream>());
    inputs.back()->Init(nullptr, 1, kRate, 3000, 18);
  }
  SSignals signals(kRate, 2);
  std::vector<int16_t> mic(kSamples), own(kSamples), speaker(kSamples);
  std::vector<uint8_t> payload(160, 0xD5), decoded(1466);
  size_t at = 0;
  uint64_t position = 0;
  for (auto _ : state) {
    std::memcpy(mic.data(), signals.mic.data() + at, kSamples * 2);
    std::memcpy(speaker.data(), signals.far.data() + at, kSamples * 2);
    for (auto& input : inputs) {
      int bytes = static_cast<int>(decoded.size());
      input->DecodeFrame(payload.data(), 160, decoded.data(), bytes, 0);
    }
    mixer.MixIntoSpeaker(speaker.data(), kSamples * 2, position);
    std::memcpy(own.data(), speaker.data(), kSamples * 2);
    mixer.MixPlayedFrames(static_cast<uint32_t>(position), own.data());
    mixer.MixMicrophone(mic.data(), own.data());
    benchmark::DoNotOptimize(mic.data());
    position += kSamples * 2;
    at = at + 2 * kSamples <= signals.mic.size() ? at + kSamples : 0;
  }
  for (auto& input : inputs) input->Stop();
}

BENCHMARK(CallFrameOurs)->Arg(1)->Arg(16)->Arg(11)->Unit(benchmark::kMicrosecond);
BENCHMARK(CallFrameWebRtc)->Arg(1)->Arg(16)->Arg(11)->Unit(benchmark::kMicrosecond);
BENCHMARK(Conference4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
