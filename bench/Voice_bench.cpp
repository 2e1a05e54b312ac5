// The signal-processing helpers against the libraries a careful user would
// reach for, in one run:
//  - CRealFft (kissfft underneath) against FFTW's single-precision real
//    transforms with measured plans, 256 to 2048 points: forward to the full
//    conjugate-symmetric spectrum (FFTW's half spectrum mirrored, as ours
//    gives it), and inverse from the full spectrum to real samples;
//  - the device resamplers against speexdsp's resampler at quality 5 and
//    libsamplerate's SINC_MEDIUM converter, each streaming 20 ms blocks of
//    16-bit mono: microphone rates to the call's, the call's to speaker
//    rates. Time per block, and the SNR of a 1 kHz and a 3 kHz tone (a fit
//    of the tone against what is left, over the settled part of one second)
//    as counters.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/WaveFormat.h"
#include "voice/MicResample.h"
#include "voice/RealFft.h"
#include "voice/SpeakerResample.h"
#include "voice/VoiceTestSupport.h"

namespace {

using namespace Zorv::Voice;
using Complex = std::complex<float>;

// --- FFT ------------------------------------------------------------------

std::vector<float> Noise(size_t count) {
  // The fixed seed gives the same samples for a given size each time, so our transform and FFTW's
  // are timed on equal input.
  std::mt19937 random(1);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> x(count);
  for (float& v : x) v = value(random);
  return x;
}

// The benchmark's argument is the order, not the size: 8 gives 1 << 8 = 256 points and 11 gives
// 2048. Init and the noise come before the loop, so only the transform itself is timed.
void OursForward(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0)), size = 1 << order;
  CRealFft fft;
  fft.Init(order, size, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize);
  const std::vector<float> x = Noise(size);
  std::vector<Complex> spectrum(size);
  for (auto _ : state) {
    fft.ForwardFloat(x.data(), spectrum.data());
    // Nothing reads the spectrum afterwards. This pair makes the compiler treat its memory as
    // used, so the transform's stores cannot be dropped as dead.
    benchmark::DoNotOptimize(spectrum.data());
    benchmark::ClobberMemory();
  }
}

void FftwForward(benchmark::State& state) {
  const int size = 1 << state.range(0);
  float* in = fftwf_alloc_real(size);
  fftwf_complex* half = fftwf_alloc_complex(size / 2 + 1);
  // FFTW_MEASURE times trial transforms and overwrites both arrays while planning, so the plan has
  // to be made before real samples go into `in`.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, half, FFTW_MEASURE);
  const std::vector<float> x = Noise(size);
  std::vector<Complex> spectrum(size);
  for (auto _ : state) {
    // The copy into FFTW's own buffer is inside the timed loop, as is the mirroring below, so the
    // figure is for samples in and full spectrum out.
    std::memcpy(in, x.data(), size * sizeof(float));
    fftwf_execute(plan);
    // A real transform of 256 points yields bins 0 to 128. The next loop fills 255 down to 129
    // with the conjugates of 1 to 127; bins 0 and 128 are their own mirrors and are left out of
    // it.
    for (int k = 0; k <= size / 2; ++k) spectrum[k] = Complex(half[k][0], half[k][1]);
    for (int k = 1; k < size / 2; ++k) spectrum[size - k] = std::conj(spectrum[k]);
    benchmark::DoNotOptimize(spectrum.data());
    benchmark::ClobberMemory();
  }
  // The plan refers to both arrays, so it goes before they are freed. They came from FFTW's
  // allocator and must return through fftwf_free.
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(half);
}

void OursInverse(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0)), size = 1 << order;
  CRealFft fft;
  fft.Init(order, size, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize);
  std::vector<Complex> spectrum(size);
  // The temporary noise vector lives until the end of this statement, long enough for the call.
  // The forward transform only prepares a valid spectrum and is not timed.
  fft.ForwardFloat(Noise(size).data(), spectrum.data());
  std::vector<float> y(size);
  for (auto _ : state) {
    fft.Inverse(spectrum.data(), y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

// A careful user who knows the spectrum is mirrored hands FFTW its lower
// half, then divides by the size.
void FftwInverse(benchmark::State& state) {
  const int size = 1 << state.range(0);
  fftwf_complex* half = fftwf_alloc_complex(size / 2 + 1);
  float* out = fftwf_alloc_real(size);
  // Planned before the buffers hold anything, because measuring overwrites them.
  fftwf_plan plan = fftwf_plan_dft_c2r_1d(size, half, out, FFTW_MEASURE);
  CRealFft fft;
  // Our own transform makes the input spectrum here, so both inverse benchmarks start from the
  // same bins.
  fft.Init(static_cast<int>(state.range(0)), size, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize);
  std::vector<Complex> spectrum(size);
  fft.ForwardFloat(Noise(size).data(), spectrum.data());
  std::vector<float> y(size);
  // FFTW does not normalise: forward then inverse returns each sample multiplied by the size, so
  // 256 points need a factor of 1/256.
  const float scale = 1.0f / static_cast<float>(size);
  for (auto _ : state) {
    // The lower half is refilled on each pass because a complex-to-real transform may destroy its
    // input, even when it writes elsewhere. Filled once outside the loop, later passes could
    // transform garbage.
    for (int k = 0; k <= size / 2; ++k) {
      half[k][0] = spectrum[k].real();
      half[k][1] = spectrum[k].imag();
    }
    fftwf_execute(plan);
    for (int i = 0; i < size; ++i) y[i] = out[i] * scale;
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(half);
  fftwf_free(out);
}

// --- Resamplers -----------------------------------------------------------

// One converter streaming 16-bit mono blocks: in, out.
using Converter = std::function<void(const int16_t* in, int count, std::vector<int16_t>& out)>;
using Factory = std::function<Converter(int from, int to)>;

// The resampler is held by a shared_ptr because std::function needs a copyable callable; copies of
// the returned converter therefore share one streaming state.
Converter OursMic(int from, int to) {
  auto mic = std::make_shared<CMicResample>();
  mic->Start(Zorv::Platform::TWaveFormat::Plain(Zorv::Platform::kWaveFormatPcm, 1, from, 16), to);
  return [mic](const int16_t* in, int count, std::vector<int16_t>& out) {
    const int16_t* result;
    int produced;
    // The length is in bytes, two for each 16-bit mono sample: a 20 ms block at 48000 Hz is 960
    // samples, so 1920 bytes.
    mic->Resample(reinterpret_cast<const uint8_t*>(in), static_cast<size_t>(count) * 2, &result, &produced);
    out.assign(result, result + produced);
  };
}

// The mirror of the microphone case: here the wave format describes the output side, so it carries
// `to`, and the call's rate `from` is the separate argument.
Converter OursSpeaker(int from, int to) {
  auto speaker = std::make_shared<CSpeakerResample>();
  speaker->Start(Zorv::Platform::TWaveFormat::Plain(Zorv::Platform::kWaveFormatPcm, 1, to, 16), from);
  return [speaker, to](const int16_t* in, int count, std::vector<int16_t>& out) {
    const uint8_t* block;
    size_t bytes;
    speaker->Resample(to, in, count, &block, &bytes);
    // The size comes back in bytes, so half of it is the count of 16-bit samples.
    out.resize(bytes / 2);
    std::memcpy(out.data(), block, bytes);
  };
}

Converter Speex(int from, int to) {
  int error = 0;
  // speex_resampler_destroy is the deleter, so the state is freed when the last copy of the
  // converter goes.
  std::shared_ptr<SpeexResamplerState> state(speex_resampler_init(1, from, to, 5, &error), speex_resampler_destroy);
  return [state, from, to](const int16_t* in, int count, std::vector<int16_t>& out) {
    // Room for the block's expected output and 8 samples to spare, multiplied before dividing to
    // keep the precision: 960 samples from 48000 to 16000 Hz give 320 + 8 = 328.
    out.resize(static_cast<size_t>(count) * to / from + 8);
    // Both lengths go in as limits and come back as the amounts consumed and written; the second
    // one then trims `out`.
    spx_uint32_t inLength = count, outLength = static_cast<spx_uint32_t>(out.size());
    speex_resampler_process_int(state.get(), 0, in, &inLength, out.data(), &outLength);
    out.resize(outLength);
  };
}

Converter Libsamplerate(int from, int to) {
  int error = 0;
  std::shared_ptr<SRC_STATE> state(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error), src_delete);
  // The float buffers live as long as the converter, so after the first block their resizing need
  // not allocate within the timed loop.
  auto in = std::make_shared<std::vector<float>>(), out = std::make_shared<std::vector<float>>();
  return [state, in, out, from, to](const int16_t* samples, int count, std::vector<int16_t>& result) {
    in->resize(count);
    out->resize(static_cast<size_t>(count) * to / from + 8);
    src_short_to_float_array(samples, in->data(), count);
    // Value initialisation leaves end_of_input at 0, which tells the library that more blocks
    // follow and keeps it from flushing its filter.
    SRC_DATA data{};
    data.data_in = in->data();
    data.input_frames = count;
    data.data_out = out->data();
    data.output_frames = static_cast<long>(out->size());
    // The ratio is output rate over input rate, so 48000 to 16000 Hz is one third.
    data.src_ratio = static_cast<double>(to) / from;
    src_process(state.get(), &data);
    // The converter may hold samples back for its filter, above all at the start, so the count it
    // reports is used and not the one the ratio suggests.
    result.resize(static_cast<size_t>(data.output_frames_gen));
    src_float_to_short_array(out->data(), result.data(), static_cast<int>(data.output_frames_gen));
  };
}

// SNR of a tone streamed through a fresh converter for one second.
double ToneSnr(const Factory& factory, int from, int to, double tone) {
  Converter convert = factory(from, to);
  const std::vector<int16_t> in = Testing::Sine(tone, from, from, 16000, 0.2);
  std::vector<int16_t> all, block;
  // One fiftieth of a second: 960 samples at 48000 Hz, 882 at 44100. The rates used here all
  // divide evenly, so 50 blocks cover the whole second.
  const int frame = from / 50;
  for (int start = 0; start + frame <= from; start += frame) {
    convert(in.data() + start, frame, block);
    all.insert(all.end(), block.begin(), block.end());
  }
  // The positions follow the output really produced, which filter delay can shorten: 16000 samples
  // give 4000 and 14400, clear of the start-up.
  return Testing::FitSine(all, all.size() / 4, tone, to, all.size() * 9 / 10).snrDb;
}

// The SNR counters come from converters of their own, before the timed loop, so they neither add
// to its time nor disturb the state of the converter being timed.
void Resample(benchmark::State& state, Factory factory) {
  const int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
  state.counters["snr_1k_db"] = ToneSnr(factory, from, to, 1000);
  state.counters["snr_3k_db"] = ToneSnr(factory, from, to, 3000);
  // A second of a speech-band mixture, streamed in 20 ms blocks round and round.
  std::vector<int16_t> signal = Testing::Sine(310, from, from, 6000);
  const std::vector<int16_t> upper = Testing::Sine(2150, from, from, 3000, 0.5);
  // The sum is narrowed without clipping, so the two tones together must stay within the 16-bit
  // range.
  for (size_t n = 0; n < signal.size(); ++n) signal[n] = static_cast<int16_t>(signal[n] + upper[n]);
  Converter convert = factory(from, to);
  std::vector<int16_t> block;
  const int frame = from / 50;
  int start = 0;
  // One iteration converts one block, so the reported time per iteration is the time per 20 ms of
  // audio.
  for (auto _ : state) {
    convert(signal.data() + start, frame, block);
    benchmark::DoNotOptimize(block.data());
    // Moves on only if another full block fits after this one. At 48000 Hz the last start is
    // 47040; the next would read past the end, so it returns to 0.
    start = start + 2 * frame <= from ? start + frame : 0;
  }
}

// Each pair is {from, to}, the order in which Resample reads range(0) and range(1).
void MicRates(benchmark::internal::Benchmark* b) {
  for (int from : {48000, 44100})
    for (int to : {8000, 16000}) b->Args({from, to});
}
void SpeakerRates(benchmark::internal::Benchmark* b) {
  for (int from : {8000, 16000})
    for (int to : {48000, 44100}) b->Args({from, to});
}

}  // namespace

// The range steps through the orders 8, 9, 10 and 11, that is 256, 512, 1024 and 2048 points.
BENCHMARK(OursForward)->DenseRange(8, 11);
BENCHMARK(FftwForward)->DenseRange(8, 11);
BENCHMARK(OursInverse)->DenseRange(8, 11);
BENCHMARK(FftwInverse)->DenseRange(8, 11);
// The second argument is only the name shown in the results; the third is the factory passed to
// Resample.
BENCHMARK_CAPTURE(Resample, OursMic, OursMic)->Apply(MicRates)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Resample, SpeexMic, Speex)->Apply(MicRates)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Resample, LibsamplerateMic, Libsamplerate)->Apply(MicRates)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Resample, OursSpeaker, OursSpeaker)->Apply(SpeakerRates)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Resample, SpeexSpeaker, Speex)->Apply(SpeakerRates)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Resample, LibsamplerateSpeaker, Libsamplerate)->Apply(SpeakerRates)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
