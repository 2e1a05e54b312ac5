/*
 * Compares the real FFT with a DFT computed from its definition in double precision, in both
 * directions and over many lengths, then checks scaling, PCM input and refused set-ups. Signals
 * come from fixed seeds, so a failure repeats. Forward results are held to a bound that grows with
 * the transform's length and the signal's norm, while results that the code builds by copying or
 * by exact arithmetic are compared for equality.
 */
#include "voice/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Zorv::Voice::CRealFft;
using Complex = std::complex<float>;
using ComplexD = std::complex<double>;

// The DFT by its definition, in double precision.
std::vector<ComplexD> NaiveDft(const std::vector<double>& x, int size, int sign) {
  // Only x.size() terms are summed, so an input shorter than the transform counts as padded with
  // zeros, which is what the forward transform does with it.
  std::vector<ComplexD> spectrum(size);
  for (int k = 0; k < size; ++k) {
    ComplexD sum = 0;
    for (size_t n = 0; n < x.size(); ++n) {
      // The phase repeats every size steps, so k * n is reduced first. This keeps the angle within
      // one turn, where the sine and cosine lose no accuracy to a large argument.
      const double angle = sign * 2 * std::numbers::pi * static_cast<double>((k * static_cast<long>(n)) % size) / size;
      sum += x[n] * ComplexD(std::cos(angle), std::sin(angle));
    }
    spectrum[k] = sum;
  }
  return spectrum;
}

std::vector<float> RandomSignal(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> x(count);
  for (float& v : x) v = value(random);
  return x;
}

// The error of a float FFT grows with log2(len) times the signal's norm;
// the bound allows 2 ulp per stage.
double ErrorBound(int order, const std::vector<float>& x) {
  double norm = 0;
  for (float v : x) norm += static_cast<double>(v) * v;
  // The last factor is there because an unscaled transform multiplies the signal's norm by
  // sqrt(len). For order 8 and 256 samples spread evenly over -1 to 1, the norm is near 9.2 and
  // the bound about 2.8e-4.
  return 2.0 * order * std::numeric_limits<float>::epsilon() * std::sqrt(norm) * std::sqrt(double(1 << order));
}

TEST(RealFftTest, ForwardAndInverseMatchTheDftAtEverySize) {
  struct Case {
    int order;
    int inputLength;
  };
  const Case cases[] = {{1, 2},     {2, 3},     {3, 8},      {5, 20},     {8, 160},   {8, 256},
                        {9, 320},   {9, 512},   {10, 640},   {10, 1024},  {11, 960},  {11, 2048}};
  for (const Case& c : cases) {
    const int size = 1 << c.order;
    SCOPED_TRACE(::testing::Message() << "len " << size << ", input " << c.inputLength);
    CRealFft fft;
    ASSERT_TRUE(fft.Init(c.order, c.inputLength, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize));
    EXPECT_EQ(fft.Size(), size);
    const std::vector<float> x = RandomSignal(c.inputLength, c.order);
    std::vector<Complex> spectrum(size);
    ASSERT_TRUE(fft.ForwardFloat(x.data(), spectrum.data()));

    const std::vector<ComplexD> expected = NaiveDft(std::vector<double>(x.begin(), x.end()), size, -1);
    const double bound = ErrorBound(c.order, x);
    double worst = 0;
    for (int k = 0; k < size; ++k) worst = std::max(worst, std::abs(ComplexD(spectrum[k]) - expected[k]));
    EXPECT_LE(worst, bound);
    // Equality is exact because Transform writes the upper bins as conjugates of the lower ones.
    // At k = size / 2 the bin meets its own conjugate, so its imaginary part must be zero. Bin 0
    // has no mirror and is left out.
    for (int k = 1; k < size; ++k) EXPECT_EQ(spectrum[size - k], std::conj(spectrum[k])) << "bin " << k;

    std::vector<float> back(c.inputLength);
    ASSERT_TRUE(fft.Inverse(spectrum.data(), back.data()));
    // Dividing by sqrt(size) brings the spectrum's error bound back to the scale of the samples,
    // and the 2 leaves room for the error of both transforms.
    for (int i = 0; i < c.inputLength; ++i) EXPECT_NEAR(back[i], x[i], 2 * bound / std::sqrt(double(size)));
  }
}

// Any spectrum, not only a mirrored one: the output is the real part of its
// inverse DFT.
TEST(RealFftTest, InverseOfAnUnmirroredSpectrumIsTheRealPartOfItsInverse) {
  const int order = 6, size = 64;
  CRealFft fft;
  ASSERT_TRUE(fft.Init(order, size, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize));
  const std::vector<float> re = RandomSignal(size, 11), im = RandomSignal(size, 12);
  std::vector<Complex> spectrum(size);
  // Separate seeds for the two parts make bin 64 - k unrelated to the conjugate of bin k, so
  // Inverse must average each such pair instead of reading only the lower half.
  for (int k = 0; k < size; ++k) spectrum[k] = Complex(re[k], im[k]);
  std::vector<float> y(size);
  ASSERT_TRUE(fft.Inverse(spectrum.data(), y.data()));
  for (int n = 0; n < size; ++n) {
    ComplexD sum = 0;
    for (int k = 0; k < size; ++k) {
      const double angle = 2 * std::numbers::pi * ((k * n) % size) / size;
      sum += ComplexD(spectrum[k]) * ComplexD(std::cos(angle), std::sin(angle));
    }
    EXPECT_NEAR(y[n], sum.real() / size, 1e-5) << n;
  }
}

TEST(RealFftTest, ScalingFlagsDivideTheirOwnDirection) {
  struct Case {
    const char* name;
    int forwardFlag, inverseFlag;
    double forwardScale, inverseScale;
  };
  const double n = 256;
  // The flags are written as the numbers callers pass, so a change to a constant's value in the
  // class fails here too.
  const Case cases[] = {
      {"none forward, inverse by len (every user)", 8, 2, 1, 1 / n},
      {"forward by len, none inverse", 1, 8, 1 / n, 1},
      {"both by sqrt(len)", 4, 4, 1 / std::sqrt(n), 1 / std::sqrt(n)},
      {"none either way", 8, 8, 1, 1},
      {"the inverse's flag on the forward side scales nothing", 2, 1, 1, 1},
  };
  const std::vector<float> x = RandomSignal(200, 3);
  CRealFft plain;
  // The unscaled transform is the yardstick: each scaled spectrum must equal it times the factor
  // expected of the forward flag.
  ASSERT_TRUE(plain.Init(8, 200, CRealFft::kNoScaling, CRealFft::kNoScaling));
  std::vector<Complex> reference(256);
  plain.ForwardFloat(x.data(), reference.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRealFft scaled;
    ASSERT_TRUE(scaled.Init(8, 200, c.forwardFlag, c.inverseFlag));
    std::vector<Complex> spectrum(256);
    scaled.ForwardFloat(x.data(), spectrum.data());
    for (int k = 0; k < 256; ++k)
      ASSERT_NEAR(std::abs(ComplexD(spectrum[k]) - ComplexD(reference[k]) * c.forwardScale), 0, 1e-5 * n * c.forwardScale);
    // The unscaled inverse of the spectrum is len times the signal.
    std::vector<float> back(200);
    scaled.Inverse(spectrum.data(), back.data());
    // Both factors and the transform's own gain of 256 multiply. Dividing by sqrt(len) both ways
    // gives 1/16 * 1/16 * 256 = 1, while no scaling either way returns the signal 256 times
    // larger.
    const double roundTrip = c.forwardScale * c.inverseScale * n;
    for (int i = 0; i < 200; ++i) ASSERT_NEAR(back[i], x[i] * roundTrip, 1e-5 * roundTrip * n);
  }
}

TEST(RealFftTest, PcmIsReadWithFullScaleOne) {
  CRealFft fft;
  ASSERT_TRUE(fft.Init(8, 160, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize));
  std::vector<int16_t> pcm(160);
  std::vector<float> asFloat(160);
  std::mt19937 random(5);
  for (int i = 0; i < 160; ++i) {
    // The subtraction is unsigned and wraps for remainders below 32768. Narrowing keeps the low 16
    // bits, so the samples span -32768 to 32767.
    pcm[i] = static_cast<int16_t>(random() % 65536 - 32768);
    asFloat[i] = pcm[i] / 32768.0f;
  }
  std::vector<Complex> fromPcm(256), fromFloat(256);
  ASSERT_TRUE(fft.ForwardPcm(pcm.data(), fromPcm.data()));
  ASSERT_TRUE(fft.ForwardFloat(asFloat.data(), fromFloat.data()));
  // Scaling by 1/32768 is exact in float, so both paths feed identical samples to the transform
  // and the spectra must match bit for bit, with no tolerance.
  EXPECT_EQ(fromPcm, fromFloat);
}

TEST(RealFftTest, RefusesWhatItCannotTransform) {
  struct Case {
    const char* name;
    int order, inputLength, forwardFlag, inverseFlag;
  };
  // Flags are single choices, not bits to combine: 3 is no valid flag, although it is 1 and 2
  // together. The lengths and orders lie just outside their limits, such as 257 samples for a
  // 256-point transform.
  const Case cases[] = {
      {"order 0", 0, 1, 8, 2},          {"order 17", 17, 1, 8, 2},
      {"no input", 8, 0, 8, 2},         {"input longer than the transform", 8, 257, 8, 2},
      {"unknown forward flag", 8, 256, 3, 2}, {"unknown inverse flag", 8, 256, 8, 0},
  };
  for (const Case& c : cases) {
    CRealFft fft;
    // Starting from a working 16-point set-up shows that a refused Init also takes down the
    // earlier one.
    ASSERT_TRUE(fft.Init(4, 16, 8, 2));
    EXPECT_FALSE(fft.Init(c.order, c.inputLength, c.forwardFlag, c.inverseFlag)) << c.name;
    std::vector<float> x(16, 1.0f), y(16);
    std::vector<Complex> spectrum(16);
    EXPECT_FALSE(fft.ForwardFloat(x.data(), spectrum.data())) << c.name << ": a failed set-up leaves it empty";
    EXPECT_FALSE(fft.Inverse(spectrum.data(), y.data())) << c.name;
    EXPECT_EQ(fft.Size(), 0);
  }
}

}  // namespace
