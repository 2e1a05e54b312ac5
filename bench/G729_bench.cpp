// The G.729 coder (Annex A, detection off), µs per 10 ms frame, encode and
// decode, side by side with bcg729 (the anchor: its plain encoder and
// decoder calls on the same frames, as a careful user of that library
// writes them). Our coder runs on the standard constant data and decodes the
// peer's frames, as bcg729 does; in a build without that data it runs on
// the stand-in set of the same shapes (the same work per frame) and decodes
// its own frames.
//
//   scripts/bench g729 -- --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice/g729/Codebooks.h"
#include "voice/g729/FrameDecoder.h"
#include "voice/g729/FrameEncoder.h"

namespace {

constexpr int kFrame = 80;

// 2 s of a voiced, speech-like signal at 8000 Hz: a 120 Hz pulse-rich tone
// with formant-like partials, amplitude-modulated, plus a little noise.
const std::vector<int16_t>& Signal() {
  static std::vector<int16_t> s;
  if (s.empty()) {
    s.resize(16000);
    uint32_t seed = 1;
    for (size_t i = 0; i < s.size(); ++i) {
      const double t = static_cast<double>(i) / 8000;
      double v = 0;
      for (int h = 1; h <= 25; ++h) v += std::sin(2 * M_PI * 120 * h * t) * (h % 5 == 3 ? 0.5 : 0.15) / h;
      v *= 9000 * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t));
      seed = seed * 1103515245 + 12345;
      v += static_cast<int>((seed >> 16) % 400) - 200;
      s[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v))));
    }
  }
  return s;
}

const G729::SCodebooks* Books() {
  const G729::SCodebooks* standard = G729::StandardCodebooks();
  return standard != nullptr ? standard : &G729::StandInCodebooks();
}

struct SOurs {
  std::unique_ptr<uint8_t[]> encoder;
  std::unique_ptr<uint8_t[]> decoder;
  G729EncoderState* Encoder() { return reinterpret_cast<G729EncoderState*>(encoder.get()); }
  G729DecoderState* Decoder() { return reinterpret_cast<G729DecoderState*>(decoder.get()); }
  SOurs() {
    int32_t size = 0;
    G729GetEncoderSize(kG729AnnexA, &size);
    encoder.reset(new uint8_t[size]);
    G729::InitEncoderWith(Encoder(), kG729AnnexA, 0, Books());
    G729GetDecoderSize(kG729AnnexA, &size);
    decoder.reset(new uint8_t[size]);
    G729::InitDecoderWith(Decoder(), kG729AnnexA, Books());
  }
};

// Frames of the whole signal, coded once for the decoding runs.
const std::vector<uint8_t>& OurFrames() {
  static std::vector<uint8_t> frames;
  if (frames.empty()) {
    SOurs ours;
    const auto& s = Signal();
    for (size_t at = 0; at + kFrame <= s.size(); at += kFrame) {
      uint8_t frame[15];
      int32_t type = 0;
      G729EncodeFrame(ours.Encoder(), s.data() + at, frame, kG729AnnexA, &type);
      frames.insert(frames.end(), frame, frame + 10);
    }
  }
  return frames;
}

const std::vector<uint8_t>& PeerFrames() {
  static std::vector<uint8_t> frames;
  if (frames.empty()) {
    bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
    const auto& s = Signal();
    for (size_t at = 0; at + kFrame <= s.size(); at += kFrame) {
      uint8_t frame[10];
      uint8_t length = 0;
      bcg729Encoder(encoder, s.data() + at, frame, &length);
      frames.insert(frames.end(), frame, frame + 10);
    }
    closeBcg729EncoderChannel(encoder);
  }
  return frames;
}

void OursEncode(benchmark::State& state) {
  SOurs ours;
  const auto& s = Signal();
  size_t at = 0;
  uint8_t frame[15];
  for (auto _ : state) {
    int32_t type = 0;
    G729EncodeFrame(ours.Encoder(), s.data() + at, frame, kG729AnnexA, &type);
    benchmark::DoNotOptimize(frame);
    at = at + 2 * kFrame > s.size() ? 0 : at + kFrame;
  }
}

void Bcg729Encode(benchmark::State& state) {
  bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
  const auto& s = Signal();
  size_t at = 0;
  uint8_t frame[10];
  for (auto _ : state) {
    uint8_t length = 0;
    bcg729Encoder(encoder, s.data() + at, frame, &length);
    benchmark::DoNotOptimize(frame);
    at = at + 2 * kFrame > s.size() ? 0 : at + kFrame;
  }
  closeBcg729EncoderChannel(encoder);
}

const std::vector<uint8_t>& PeerFrames();

void OursDecode(benchmark::State& state) {
  SOurs ours;
  const auto& frames = G729::StandardCodebooks() != nullptr ? PeerFrames() : OurFrames();
  size_t at = 0;
  int16_t out[kFrame];
  for (auto _ : state) {
    G729DecodeFrame(ours.Decoder(), frames.data() + at, kG729Frame8k, out);
    benchmark::DoNotOptimize(out);
    at = at + 20 > frames.size() ? 0 : at + 10;
  }
}

void Bcg729Decode(benchmark::State& state) {
  bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
  const auto& frames = PeerFrames();
  size_t at = 0;
  int16_t out[kFrame];
  for (auto _ : state) {
    bcg729Decoder(decoder, frames.data() + at, 10, 0, 0, 0, out);
    benchmark::DoNotOptimize(out);
    at = at + 20 > frames.size() ? 0 : at + 10;
  }
  closeBcg729DecoderChannel(decoder);
}

BENCHMARK(OursEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bcg729Encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bcg729Decode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
