// The vocoder's codecs, µs per 20 ms frame, encode and decode, through
// CVocoder as the audio pipeline calls it; G.711, G.726 and IMA ADPCM side
// by side with spandsp's codecs (the anchor: its plain encode and decode
// calls on the same frame, as a careful user of that library writes them).
//
//   scripts/bench vocoder -- --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/Vocoder.h"

namespace {

// 2 s of a voiced, speech-like test signal at `rate`: a 120 Hz pulse-rich
// tone with formant-like partials, amplitude-modulated, plus a little noise.
const std::vector<int16_t>& Signal(int rate) {
  // Slot 1 serves whatever rate isn't 8000 and isn't keyed by it: the first such caller fills it,
  // so a second rate besides 8000 would need a slot of its own.
  static std::vector<int16_t> signals[2];
  std::vector<int16_t>& s = signals[rate == 8000 ? 0 : 1];
  if (s.empty()) {
    s.resize(rate * 2);
    uint32_t seed = 1;
    for (size_t i = 0; i < s.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      double v = 0;
      // 25 harmonics end at 3000 Hz, below the 4000 Hz limit of 8000 Hz sampling, so nothing
      // aliases. h % 5 == 3 lifts harmonics 3, 8, 13, 18 and 23, that is 360, 960, 1560, 2160 and
      // 2760 Hz.
      for (int h = 1; h <= 25; ++h) v += std::sin(2 * M_PI * 120 * h * t) * (h % 5 == 3 ? 0.5 : 0.15) / h;
      // The 3 Hz envelope swings between 0.2 and 1.0, so the scale moves between 1800 and 9000.
      v *= 9000 * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t));
      // A fixed seed gives every run the same noise. The high bits are used because the low bits
      // of such a generator repeat after short periods.
      seed = seed * 1103515245 + 12345;
      // The cast to int comes before the subtraction, which in unsigned arithmetic would wrap
      // below zero; the noise spans -200 to 199.
      v += static_cast<int>((seed >> 16) % 400) - 200;
      s[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v))));
    }
  }
  return s;
}

void Encode(benchmark::State& state, uint32_t type) {
  const int rate = VocoderTypeToSampleRate(type);
  // A fiftieth of a second: 160 samples at 8000 Hz. The vocoder counts in bytes, hence 2 * samples
  // (320) in its calls.
  const int samples = rate / 50;
  const std::vector<int16_t>& signal = Signal(rate);
  CVocoder vocoder;
  if (!vocoder.Init(type, 2 * samples, false)) {
    state.SkipWithError("codec not available");
    return;
  }
  uint8_t payload[2000];
  size_t at = 0;
  for (auto _ : state) {
    // The size goes in as the room in the buffer and comes back as the payload's length, so it is
    // set afresh for each frame; otherwise the next call would be offered only the last payload's
    // length.
    int32_t size = sizeof(payload);
    vocoder.Encode(&signal[at], 2 * samples, payload, size);
    benchmark::DoNotOptimize(payload);
    // Steps on only if the whole next frame fits. With 16000 samples and frames of 160, the last
    // start is 15840, after which it wraps to 0; the codec's state carries on across the jump.
    at = at + 2 * samples <= signal.size() ? at + samples : 0;
  }
}

void Decode(benchmark::State& state, uint32_t type) {
  const int rate = VocoderTypeToSampleRate(type);
  const int samples = rate / 50;
  const std::vector<int16_t>& signal = Signal(rate);
  CVocoder vocoder;
  if (!vocoder.Init(type, 2 * samples, false)) {
    state.SkipWithError("codec not available");
    return;
  }
  // A second's payloads, decoded round and round.
  std::vector<std::vector<uint8_t>> payloads;
  // Encoding happens ahead of the timed loop, so only decoding is measured. Half the signal is one
  // second: at 8000 Hz, 8000 / 160 = 50 payloads.
  for (size_t at = 0; at + samples <= signal.size() / 2; at += samples) {
    std::vector<uint8_t> payload(2000);
    int32_t size = static_cast<int32_t>(payload.size());
    vocoder.Encode(&signal[at], 2 * samples, payload.data(), size);
    // Cut to the length Encode reported, since the decode loop passes the vector's size as the
    // payload's length.
    payload.resize(size);
    payloads.push_back(payload);
  }
  std::vector<int16_t> pcm(2 * samples);
  size_t next = 0;
  for (auto _ : state) {
    int32_t pcmBytes = 0;
    vocoder.Decode(payloads[next].data(), static_cast<int32_t>(payloads[next].size()), pcm.data(), pcmBytes);
    benchmark::DoNotOptimize(pcm.data());
    next = (next + 1) % payloads.size();
  }
}

// The last argument is the vocoder type, which sets both the codec and the sample rate. A type
// that Init refuses is reported as an error and the other benchmarks still run.
BENCHMARK_CAPTURE(Encode, alaw, 1);
BENCHMARK_CAPTURE(Decode, alaw, 1);
BENCHMARK_CAPTURE(Encode, ulaw, 4);
BENCHMARK_CAPTURE(Decode, ulaw, 4);
BENCHMARK_CAPTURE(Encode, g726_32, 2);
BENCHMARK_CAPTURE(Decode, g726_32, 2);
BENCHMARK_CAPTURE(Encode, g726_16, 3);
BENCHMARK_CAPTURE(Decode, g726_16, 3);
BENCHMARK_CAPTURE(Encode, ima, 10);
BENCHMARK_CAPTURE(Decode, ima, 10);
BENCHMARK_CAPTURE(Encode, ilbc_20ms, 18);
BENCHMARK_CAPTURE(Decode, ilbc_20ms, 18);
BENCHMARK_CAPTURE(Encode, speex_nb, 6);
BENCHMARK_CAPTURE(Decode, speex_nb, 6);
BENCHMARK_CAPTURE(Encode, speex_wb, 7);
BENCHMARK_CAPTURE(Decode, speex_wb, 7);
BENCHMARK_CAPTURE(Encode, pcm, 9);
BENCHMARK_CAPTURE(Decode, pcm, 9);

// ------------------------------------------------------------- spandsp

void SpandspG711(benchmark::State& state, bool alaw, bool encode) {
  const std::vector<int16_t>& signal = Signal(8000);
  uint8_t codes[160];
  int16_t pcm[160];
  // Gives the decode branch real codes to work on; it expands this same first frame in each
  // iteration.
  for (int i = 0; i < 160; ++i) codes[i] = alaw ? linear_to_alaw(signal[i]) : linear_to_ulaw(signal[i]);
  size_t at = 0;
  for (auto _ : state) {
    if (encode) {
      for (int i = 0; i < 160; ++i) codes[i] = alaw ? linear_to_alaw(signal[at + i]) : linear_to_ulaw(signal[at + i]);
      benchmark::DoNotOptimize(codes);
    } else {
      for (int i = 0; i < 160; ++i) pcm[i] = alaw ? alaw_to_linear(codes[i]) : ulaw_to_linear(codes[i]);
      benchmark::DoNotOptimize(pcm);
    }
    // Advanced when decoding too, though only encoding reads it, so both directions carry the same
    // loop cost.
    at = at + 320 <= signal.size() ? at + 160 : 0;
  }
}

void SpandspG726(benchmark::State& state, int bitRate, int packing, bool encode) {
  const std::vector<int16_t>& signal = Signal(8000);
  // Passing nullptr makes spandsp allocate the state, which the g726_free calls below release.
  // Both sides need the same bit rate and packing, or the decoder would split the bytes into the
  // wrong codes.
  g726_state_t* encoder = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, packing);
  g726_state_t* decoder = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, packing);
  uint8_t payload[160];
  int16_t pcm[320];
  // Makes the payload for the decode branch: 160 samples give 80 bytes at 32000 bit/s (4 bits
  // each) and 40 at 16000 (2 bits each).
  const int bytes = g726_encode(encoder, payload, signal.data(), 160);
  size_t at = 0;
  for (auto _ : state) {
    if (encode) {
      benchmark::DoNotOptimize(g726_encode(encoder, payload, &signal[at], 160));
    } else {
      benchmark::DoNotOptimize(g726_decode(decoder, pcm, payload, bytes));
    }
    at = at + 320 <= signal.size() ? at + 160 : 0;
  }
  g726_free(encoder);
  g726_free(decoder);
}

void SpandspIma(benchmark::State& state, bool encode) {
  const std::vector<int16_t>& signal = Signal(8000);
  ima_adpcm_state_t* encoder = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
  ima_adpcm_state_t* decoder = ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0);
  uint8_t payload[100];
  int16_t pcm[400];
  ima_adpcm_encode(encoder, payload, signal.data(), 160);  // the stream's header goes with the first frame
  // This overwrites the first frame's payload, so the decode branch repeats the second frame, with
  // the length returned here.
  const int bytes = ima_adpcm_encode(encoder, payload, signal.data() + 160, 160);
  size_t at = 0;
  for (auto _ : state) {
    if (encode) {
      benchmark::DoNotOptimize(ima_adpcm_encode(encoder, payload, &signal[at], 160));
    } else {
      benchmark::DoNotOptimize(ima_adpcm_decode(decoder, pcm, payload, bytes));
    }
    at = at + 320 <= signal.size() ? at + 160 : 0;
  }
  ima_adpcm_free(encoder);
  ima_adpcm_free(decoder);
}

// The two flags are alaw, then encode.
BENCHMARK_CAPTURE(SpandspG711, alaw_encode, true, true);
BENCHMARK_CAPTURE(SpandspG711, alaw_decode, true, false);
BENCHMARK_CAPTURE(SpandspG711, ulaw_encode, false, true);
BENCHMARK_CAPTURE(SpandspG711, ulaw_decode, false, false);
BENCHMARK_CAPTURE(SpandspG726, g726_32_encode, 32000, G726_PACKING_LEFT, true);
BENCHMARK_CAPTURE(SpandspG726, g726_32_decode, 32000, G726_PACKING_LEFT, false);
BENCHMARK_CAPTURE(SpandspG726, g726_16_encode, 16000, G726_PACKING_RIGHT, true);
BENCHMARK_CAPTURE(SpandspG726, g726_16_decode, 16000, G726_PACKING_RIGHT, false);
BENCHMARK_CAPTURE(SpandspIma, ima_encode, true);
BENCHMARK_CAPTURE(SpandspIma, ima_decode, false);

}  // namespace

BENCHMARK_MAIN();
