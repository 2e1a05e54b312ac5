// The jitter buffer against speexdsp's (speex_jitter_*), the anchor a careful
// user would reach for, in one run:
//  - time per stretch of a 20 ms frame at 8000 Hz (1,024-point
//    correlations): the jitter buffer's lengthening (to two frames) and
//    shortening (to 0.7 of one), and a worst case (six frames out of one,
//    and sixteen shortened to nothing, in turn); the worst single call and
//    the 99th percentile as counters;
//  - time per frame of a whole stream: ours through its thread, queue,
//    decoding-free PCM, stretching and concealment on a virtual clock;
//    speexdsp's put, get and tick for the same arrivals;
//  - late loss against added delay on nine synthetic network traces of
//    60 s (20 ms frames; see MakeTrace): constant delay, Gaussian jitter of
//    20, 40 and 80 ms, clock drift, reordering, swapped pairs, burst loss
//    and late bursts. Each trace is played once at the pipeline's start
//    delay (75 ms) and by speexdsp at its default largest late rate (4 %);
//    then each point of a curve is one setting: ours the start delay,
//    speexdsp its largest late rate. Counters: late_pct (packets that
//    arrived but were never played, of those that arrived) and delay_ms
//    (mean time from a packet's arrival to the moment it starts to play:
//    for ours at the speaker, whose queue counts in full; for speexdsp the
//    tick that returns it, as if a device pulled each frame at once).
// The late-loss runs are deterministic; time them once.
#include <benchmark/benchmark.h>
#include <speex/speex_jitter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "audio/jitter/JitterBuffer.h"
#include "audio/jitter/JitterTestSupport.h"
#include "audio/jitter/PacketStretcher.h"

namespace {

using namespace Zorv::Audio;
using Testing::CPlayingSpeaker;
using Testing::CScriptClock;

constexpr int kRate = 8000;
constexpr int kFrame = 160;
constexpr int kFrameMs = 20;
constexpr int kPackets = 3000;  // 60 s

// ---- stretching -------------------------------------------------------------

// A speech-like test signal: vowels (harmonics of a wandering pitch) in
// bursts with pauses, so the correlations see voiced and quiet frames.
std::vector<int16_t> SpeechLike(size_t count) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 300);
  std::vector<int16_t> samples(count);
  double phase = 0;
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double pitch = 120 + 30 * std::sin(2 * 3.14159 * 0.7 * t);
    phase += 2 * 3.14159 * pitch / kRate;
    const double envelope = std::max(0.0, std::sin(2 * 3.14159 * 1.3 * t));
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
    samples[n] = static_cast<int16_t>(std::clamp(6000 * envelope * v + noise(random), -32768.0, 32767.0));
  }
  return samples;
}

void Stretch(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));  // 0 lengthen, 1 shorten, 2 worst
  CPacketStretcher stretcher;
  stretcher.Init(kRate, kFrame, 8);
  const std::vector<int16_t> signal = SpeechLike(400 * kFrame);
  std::vector<int16_t> out(static_cast<size_t>(stretcher.OutputCapacity()));
  // The jitter buffer's ranges: lengthen to two frames (limit 960),
  // shorten to 0.7 of one (floor 96); the worst case lengthens to six
  // frames and, every other call, shortens the longest input (16 frames)
  // to nothing.
  const int from[3] = {2 * kFrame, 96, 6 * kFrame};
  const int to[3] = {960, 112, 16 * kFrame};
  std::vector<double> times;
  times.reserve(1 << 20);
  size_t frame = 1;
  for (auto _ : state) {
    int length = 0;
    const auto start = std::chrono::steady_clock::now();
    if (mode == 2 && frame % 2 == 0) {
      stretcher.Stretch(signal.data() + frame * kFrame, 16 * kFrame, nullptr, 0, out.data(), length, 0, 1, nullptr);
    } else {
      stretcher.Stretch(signal.data() + frame * kFrame, kFrame, signal.data() + (frame - 1) * kFrame, kFrame,
                        out.data(), length, from[mode], to[mode], nullptr);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (times.size() < times.capacity()) times.push_back(us);
    benchmark::DoNotOptimize(out.data());
    frame = frame + 1 < 380 ? frame + 1 : 1;
  }
  // The worst call, and the 99th percentile, which a preempted call on a
  // loaded machine does not decide.
  std::sort(times.begin(), times.end());
  state.counters["worst_us"] = times.empty() ? 0 : times.back();
  state.counters["p99_us"] = times.empty() ? 0 : times[times.size() * 99 / 100];
}
BENCHMARK(Stretch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ---- network traces ---------------------------------------------------------------

struct SPacket {
  int number;
  double sentMs;
  double arrivalMs;  // < 0: lost in the network
};

// Delays are drawn per packet; a network queue keeps the order (a packet
// never arrives before the one sent ahead of it), except in the reordering
// trace, where a 20 ms jitter reorders a quarter of the packets, and the
// swapped pairs. The traces:
//  - constant: 50 ms, no jitter;
//  - Gaussian 20/40/80: 60 ms plus a normal jitter of that deviation (at
//    least 20 ms in all);
//  - drift: 50 ms with a jitter of 3 ms, the sender's clock 0.1 % slow (the
//    stream falls 60 ms behind the speaker over the minute);
//  - reordering: the Gaussian 20 without the queue's order;
//  - swapped pairs: 50 ms with a jitter of 3 ms, 5 % of the packets coming
//    just after the next one;
//  - burst loss: 5 % lost in bursts (two states, 2.5 packets a burst on
//    average), 50 ms with a jitter of 5 ms;
//  - late bursts: 50 ms with a jitter of 3 ms; every 15 s the delay jumps by
//    300 ms and drains at the send rate, the held packets coming as a burst.
enum ETrace {
  kConstant,
  kGauss20,
  kGauss40,
  kGauss80,
  kDrift,
  kReordering,
  kSwappedPairs,
  kBurstLoss,
  kLateBursts,
  kTraces
};
const char* const kTraceNames[kTraces] = {"constant",   "Gaussian 20 ms", "Gaussian 40 ms", "Gaussian 80 ms", "drift",
                                          "reordering", "swapped pairs",  "burst loss",     "late bursts"};

std::vector<SPacket> MakeTrace(ETrace kind) {
  // The seeds of the first four traces measured (Gaussian 20, burst loss,
  // late bursts, reordering) are kept, so their figures stay comparable.
  static const unsigned kSeeds[kTraces] = {20, 11, 21, 22, 23, 14, 24, 12, 13};
  std::mt19937 random(kSeeds[kind]);
  std::normal_distribution<double> jitter(0, kind == kGauss40 ? 40 : kind == kGauss80 ? 80 : 20), jitter5(0, 5),
      jitter3(0, 3);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<SPacket> packets;
  bool bad = false;
  double lastArrival = 0;
  for (int i = 0; i < kPackets; ++i) {
    double sent = i * kFrameMs;
    double delay = 50;
    bool lost = false;
    switch (kind) {
      case kConstant:
      case kTraces:
        break;
      case kGauss20:
      case kGauss40:
      case kGauss80:
      case kReordering:
        delay = std::max(20.0, 60 + jitter(random));
        break;
      case kDrift:
        sent *= 1.001;
        delay = std::max(45.0, 50 + jitter3(random));
        break;
      case kSwappedPairs:
        delay = std::max(45.0, 50 + jitter3(random));
        break;
      case kBurstLoss:
        // Two states: enter a burst with 2.1 %, leave it with 40 %: 5 % lost.
        bad = bad ? uniform(random) >= 0.4 : uniform(random) < 0.021;
        lost = bad;
        delay = std::max(40.0, 50 + jitter5(random));
        break;
      case kLateBursts: {
        delay = std::max(45.0, 50 + jitter3(random));
        const double intoSpike = std::fmod(sent, 15000.0) - 5000.0;
        if (intoSpike >= 0 && intoSpike < 300) delay = 50 + 300 - intoSpike;
        break;
      }
    }
    double arrival = sent + delay;
    if (kind != kReordering) arrival = std::max(arrival, lastArrival);
    if (!lost) lastArrival = arrival;
    packets.push_back({i, sent, lost ? -1.0 : arrival});
  }
  if (kind == kSwappedPairs) {
    std::bernoulli_distribution pick(0.05);
    for (size_t i = 0; i + 1 < packets.size(); ++i) {
      if (!pick(random)) continue;
      packets[i].arrivalMs = packets[i + 1].arrivalMs + 1;
      ++i;
    }
  }
  return packets;
}

// What a run gives: per packet the moment it started to play (< 0: never).
struct SOutcome {
  std::vector<double> playMs;
};

void Summarise(benchmark::State& state, const std::vector<SPacket>& packets, const SOutcome& outcome) {
  int arrived = 0;
  int played = 0;
  double delay = 0;
  for (const SPacket& p : packets) {
    if (p.arrivalMs < 0) continue;
    ++arrived;
    const double at = outcome.playMs[static_cast<size_t>(p.number)];
    if (at < 0) continue;
    ++played;
    delay += at - p.arrivalMs;
  }
  state.counters["late_pct"] = 100.0 * (arrived - played) / arrived;
  state.counters["delay_ms"] = played > 0 ? delay / played : 0;
}

// Ours: each packet carries a level of its own (a step of 600 between
// neighbours, 50 levels round), so the frames it plays can be told apart:
// a joint is a ramp, a packet's own samples a run of one level.
int16_t Level(int number) { return static_cast<int16_t>(1000 + (number % 50) * 600); }

// Plays the trace through our jitter buffer; what the speaker got.
std::vector<int16_t> PlayOurs(const std::vector<SPacket>& packets, int startDelay, CPlayingSpeaker*& speakerOut,
                              CScriptClock*& clockOut) {
  std::vector<SPacket> byArrival;
  for (const SPacket& p : packets)
    if (p.arrivalMs >= 0) byArrival.push_back(p);
  std::stable_sort(byArrival.begin(), byArrival.end(),
                   [](const SPacket& a, const SPacket& b) { return a.arrivalMs < b.arrivalMs; });
  const uint64_t endMs = static_cast<uint64_t>(packets.back().sentMs) + 1000;
  auto* clock = new CScriptClock(endMs);
  auto* speaker = new CPlayingSpeaker(*clock, kRate);
  {
    CJitterBuffer jitter(clock);
    static std::vector<std::vector<int16_t>> frames = [] {
      std::vector<std::vector<int16_t>> levels(50);
      for (int level = 0; level < 50; ++level) levels[static_cast<size_t>(level)].assign(kFrame, Level(level));
      return levels;
    }();
    for (const SPacket& p : byArrival) {
      const std::vector<int16_t>* frame = &frames[static_cast<size_t>(p.number % 50)];
      clock->At(static_cast<uint64_t>(p.arrivalMs), [&jitter, frame, p] {
        jitter.WriteFrame(reinterpret_cast<const uint8_t*>(frame->data()), kFrame * 2,
                          static_cast<uint16_t>(p.number));
      });
    }
    jitter.Init(speaker, 0, kRate, 16, kFrame * 2, startDelay - 10, 0, nullptr);
    clock->WaitUntilDone();
    jitter.Cancel();
  }
  speakerOut = speaker;
  clockOut = clock;
  return speaker->Samples();
}

SOutcome RunOurs(const std::vector<SPacket>& packets, int startDelay) {
  CPlayingSpeaker* speakerPointer = nullptr;
  CScriptClock* clockPointer = nullptr;
  PlayOurs(packets, startDelay, speakerPointer, clockPointer);
  std::unique_ptr<CScriptClock> clock(clockPointer);
  std::unique_ptr<CPlayingSpeaker> ownedSpeaker(speakerPointer);
  const CPlayingSpeaker& speaker = *ownedSpeaker;

  // Runs of one level, in order: packet numbers move forward by 1 to 49
  // (the same level again is a repeat); a packet starts to play where the
  // run before it ended.
  SOutcome outcome;
  outcome.playMs.assign(packets.size(), -1);
  const std::vector<int16_t>& played = speaker.Samples();
  int last = -1;
  size_t previousEnd = 0;
  for (size_t i = 0; i < played.size();) {
    size_t j = i;
    while (j < played.size() && played[j] == played[i]) ++j;
    const int value = played[i];
    if (j - i >= 4 && value >= 1000 && (value - 1000) % 600 == 0) {
      const int level = (value - 1000) / 600;
      int number = last < 0 ? level : last + ((level - last % 50) + 50) % 50;
      if (number != last && number < static_cast<int>(packets.size())) {
        outcome.playMs[static_cast<size_t>(number)] = speaker.PlayTimeMs(previousEnd);
        last = number;
      }
      previousEnd = j;
    } else if (value == 0 && j - i >= 4) {
      previousEnd = j;
    }
    i = j;
  }
  return outcome;
}

SOutcome RunSpeex(const std::vector<SPacket>& packets, int maxLateRate) {
  std::vector<SPacket> byArrival;
  for (const SPacket& p : packets)
    if (p.arrivalMs >= 0) byArrival.push_back(p);
  std::stable_sort(byArrival.begin(), byArrival.end(),
                   [](const SPacket& a, const SPacket& b) { return a.arrivalMs < b.arrivalMs; });
  JitterBuffer* jitter = jitter_buffer_init(kFrame);
  spx_int32_t rate = maxLateRate;
  jitter_buffer_ctl(jitter, JITTER_BUFFER_SET_MAX_LATE_RATE, &rate);
  SOutcome outcome;
  outcome.playMs.assign(packets.size(), -1);
  std::vector<char> payload(kFrame * 2, 1);
  std::vector<char> out(kFrame * 2 * 4);
  size_t next = 0;
  // The device ticks every 20 ms from the first arrival on.
  const double endMs = packets.back().sentMs + 1000;
  for (double tick = std::floor(byArrival.front().arrivalMs); tick < endMs; tick += kFrameMs) {
    for (; next < byArrival.size() && std::floor(byArrival[next].arrivalMs) <= tick; ++next) {
      JitterBufferPacket packet{};
      packet.data = payload.data();
      packet.len = static_cast<spx_uint32_t>(payload.size());
      packet.timestamp = static_cast<spx_uint32_t>(byArrival[next].number * kFrame);
      packet.span = kFrame;
      packet.sequence = static_cast<spx_uint16_t>(byArrival[next].number);
      packet.user_data = static_cast<spx_uint32_t>(byArrival[next].number);
      jitter_buffer_put(jitter, &packet);
    }
    JitterBufferPacket got{};
    got.data = out.data();
    got.len = static_cast<spx_uint32_t>(out.size());
    spx_int32_t offset = 0;
    if (jitter_buffer_get(jitter, &got, kFrame, &offset) == JITTER_BUFFER_OK && got.user_data < packets.size() &&
        outcome.playMs[got.user_data] < 0)
      outcome.playMs[got.user_data] = tick;
    jitter_buffer_tick(jitter);
  }
  jitter_buffer_destroy(jitter);
  return outcome;
}

const std::vector<SPacket>& Trace(ETrace kind) {
  static const std::vector<std::vector<SPacket>> traces = [] {
    std::vector<std::vector<SPacket>> all;
    for (int kind = 0; kind < kTraces; ++kind) all.push_back(MakeTrace(static_cast<ETrace>(kind)));
    return all;
  }();
  return traces[static_cast<size_t>(kind)];
}

// range(0): the trace; range(1): the start delay in ms.
void LateLossOurs(benchmark::State& state) {
  const auto& packets = Trace(static_cast<ETrace>(state.range(0)));
  SOutcome outcome;
  for (auto _ : state) outcome = RunOurs(packets, static_cast<int>(state.range(1)));
  state.SetLabel(kTraceNames[state.range(0)]);
  Summarise(state, packets, outcome);
}
// range(1): the largest late rate in percent.
void LateLossSpeex(benchmark::State& state) {
  const auto& packets = Trace(static_cast<ETrace>(state.range(0)));
  SOutcome outcome;
  for (auto _ : state) outcome = RunSpeex(packets, static_cast<int>(state.range(1)));
  state.SetLabel(kTraceNames[state.range(0)]);
  Summarise(state, packets, outcome);
}
// Every trace at the pipeline's start delay (65 ms given, 75 in effect)
// and speexdsp at its default largest late rate (4 %), then the curves:
// ours at other start delays, speexdsp at other late rates.
BENCHMARK(LateLossOurs)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTraces - 1, 1), {75}})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTraces - 1, 1), {25, 40, 65, 90, 120}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LateLossSpeex)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTraces - 1, 1), {4}})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTraces - 1, 1), {1, 2, 8, 16}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- time per frame ---------------------------------------------------------------

// Microseconds per frame of the stream, as a counter.
template <typename Play>
void TimePerFrame(benchmark::State& state, Play play) {
  double us = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    play();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us_per_frame"] = us / (static_cast<double>(state.iterations()) * kPackets);
}
void FrameOurs(benchmark::State& state) {
  TimePerFrame(state, [] {
    CPlayingSpeaker* speaker = nullptr;
    CScriptClock* clock = nullptr;
    benchmark::DoNotOptimize(PlayOurs(Trace(kGauss20), 65, speaker, clock).size());
    delete speaker;
    delete clock;
  });
}
void FrameSpeex(benchmark::State& state) {
  TimePerFrame(state, [] { benchmark::DoNotOptimize(RunSpeex(Trace(kGauss20), 4).playMs.size()); });
}
// Process CPU time: the jitter buffer's own thread does the work.
BENCHMARK(FrameOurs)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FrameSpeex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
