// Turns 16-bit mono samples at a call's rate (8000 or 16000 Hz) into blocks
// in a speaker device's format: 16, 24 or 32-bit integers or 32-bit floats,
// any number of channels (each carrying the same sound), at the device's
// rate. The playback paths of the audio devices and the speaker buffer's
// resampler own one each.
//
//   CSpeakerResample speaker;
//   if (!speaker.Start(deviceFormat, 8000)) ...
//   const uint8_t* block; size_t bytes;
//   speaker.Resample(44100, frame, 160, &block, &bytes);   // per call frame
//
// The samples are first raised by a whole factor to an intermediate rate
// (zeros inserted, the pass filter, the level restored), then taken at a
// fractional step on the parabola through three neighbours. For a device
// below the call's rate both filters stop at the device's half rate, so
// nothing above it folds into the band. The step
// follows the output rate given with every block, so that playback can
// follow a device clock that runs a little off its nominal rate; the
// position and the samples it has not reached carry over to the next
// block. Owned by one device thread; no lock. Buffers grow when a block
// needs more and are released by Stop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WaveFormat.h"
#include "voice/AudioPassFilter.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CSpeakerResample {
 public:
  CSpeakerResample();
  ~CSpeakerResample();
  CSpeakerResample(const CSpeakerResample&) = delete;
  CSpeakerResample& operator=(const CSpeakerResample&) = delete;

  // The device's format and the call's rate (8000 or 16000 Hz). Traces the
  // reason and gives false for a format or rate it cannot serve.
  bool Start(const Platform::TWaveFormat& format, int sourceRate);
  void Stop();

  // Converts `count` call samples for a device playing at `outputRate` Hz
  // (its nominal rate, or what its clock was measured at). `output` points
  // into the object and stays valid until the next call; no output (0
  // bytes) when not started, for an output rate of 0 or less, or when a
  // buffer cannot grow.
  void Resample(int outputRate, const int16_t* source, int count, const uint8_t** output, size_t* outputBytes);

  bool IsStarted() const { return started_; }
  int IntermediateRate() const { return intermediateRate_; }
  int UpFactor() const { return upFactor_; }

 private:
  void WriteFrames(const int16_t* values, size_t count);

  bool started_ = false;
  bool isFloat_ = false;
  int containerBytes_ = 0;
  int channels_ = 0;
  int blockAlign_ = 0;
  int intermediateRate_ = 0;
  int upFactor_ = 1;
  // Where the next output lies, in intermediate samples from the third
  // sample held (the first two are the parabola's history).
  double position_ = 0;
  size_t held_ = 0;
  CAudioPassFilter lowPass_;
  CAudioPassFilter sourcePass_;  // at the call's rate, for a device below it
  CSampleBuffer<int16_t> upsampled_;
  CSampleBuffer<int16_t> filtered_;  // the call's samples through sourcePass_
  CSampleBuffer<int16_t> samples_;
  CSampleBuffer<int16_t> values_;  // one output sample a frame
  CSampleBuffer<uint8_t> output_;
};

}  // namespace Zorv::Voice
