// Turns blocks captured from a sound device (8, 16, 24 or 32-bit integers or
// 32-bit floats, one or more channels, 8000 to 192000 Hz) into 16-bit mono
// samples at a call's rate (8000 or 16000 Hz; a call at another rate takes
// only blocks at its own rate, which are copied). The capture path of the audio
// devices and the sound insertion of the audio engine start one each with
// the device's format.
//
//   CMicResample mic;
//   if (!mic.Start(deviceFormat, 16000)) ...      // traced why not
//   const int16_t* samples; int count;
//   mic.Resample(bytes, byteCount, &samples, &count);   // per device block
//
// First every frame becomes one 16-bit sample (the top 16 bits of its
// container; with two or more channels the average of the first two), then
// the rate changes: whole ratios by the pass filter and keeping every k-th
// sample, the others by the pass filter and quadratic interpolation between
// samples (11025 Hz is first doubled to 22050 Hz). The decimation phase and
// the interpolation position carry over from block to block, so device
// blocks of any length give the exact call rate; blocks of whole
// milliseconds give the same samples as converting each block on its own.
//
// Owned by one device thread; no lock. Buffers grow when a block is longer
// than any before and are released by Reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WaveFormat.h"
#include "voice/AudioPassFilter.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CMicResample {
 public:
  CMicResample();
  ~CMicResample();
  CMicResample(const CMicResample&) = delete;
  CMicResample& operator=(const CMicResample&) = delete;

  // The device's format and the call's rate (8000 or 16000 Hz). Traces the
  // reason and gives false for a format, device rate or call rate it cannot
  // convert.
  bool Start(const Platform::TWaveFormat& format, int targetRate);
  // Releases the buffers; Start again before the next block.
  void Reset();

  // Converts the whole frames of one device block. `result` points into the
  // object and stays valid until the next call; a count of 0 when not
  // started or when a buffer cannot grow.
  void Resample(const uint8_t* bytes, size_t byteCount, const int16_t** result, int* resultCount);

  bool IsStarted() const { return started_; }

 private:
  enum class ERateStep { kCopy, kUpByTwo, kKeepEvery, kInterpolate, kDoubleThenInterpolate };
  enum class ESampleKind { kInteger, kFloat };

  int ToMono(const uint8_t* bytes, int frames);
  int Decimate(int16_t* samples, int count);
  int Interpolate(const int16_t* samples, int count);

  bool started_ = false;
  ESampleKind kind_ = ESampleKind::kInteger;
  int channels_ = 0;
  int blockAlign_ = 0;
  int containerBytes_ = 0;
  int sourceRate_ = 0;
  int targetRate_ = 0;
  ERateStep step_ = ERateStep::kCopy;
  int keepEvery_ = 1;
  int phase_ = 0;
  // Interpolation: the rate interpolated from, and the position of the next
  // output in the current block in units of 1 / target rate of a sample.
  int interpolationRate_ = 0;
  int64_t position_ = 0;
  CAudioPassFilter lowPass_;
  CSampleBuffer<int16_t> mono_;        // the block as 16-bit mono
  CSampleBuffer<int16_t> upsampled_;   // 11025 Hz doubled, 8000 Hz doubled
  CSampleBuffer<int16_t> history_;     // two samples of the previous block, then the block
  CSampleBuffer<int16_t> result_;
};

}  // namespace Zorv::Voice
