// The spectral voice-activity detector: decides, frame by frame, whether a
// signal carries speech, and measures the frame's level, its peak and the
// noise level in decibels.
//
// Two measures decide:
//   - the spectral flux: how much the magnitude spectrum, summed in six
//     wide bands from 0 Hz up to about half the rate, changes from one
//     frame to the next;
//   - the frame's energy against the energy range of the last stationary
//     stretch of the signal (more than 11 frames with a flux of at most
//     0.2), which is taken as the noise.
// Speech starts when the energy rises above the noise maximum by more than
// the noise range, or at an onset (flux above 1.0), provided the frame is
// not near digital silence; it continues while either holds (flux above
// 0.4) and for three frames after. Until the first noise range is known
// every frame counts as speech. After 500 speech frames in a row the
// detector learns the noise again from stationary frames, so that a loud
// steady noise does not hold speech on for ever.
//
//   CSpectralVad vad;
//   if (!vad.Init(16000, 320)) trace(vad.Reason());
//   float level, peak, noise;                         // dB
//   bool speech = vad.Process(frame, &level, &peak, &noise);
//
// Frames are floats of full scale 1.0; energies are mean squares. The
// microphone processing owns one (and the echo control two, one for each
// direction); each belongs to one thread and takes no lock. Init
// allocates; Process does not (the debug recording writes to its file).
#pragma once

#include <complex>
#include <cstdint>
#include <string>

#include "voice/RealFft.h"
#include "voice/SampleBuffer.h"
#include "voice/WaveFileWriter.h"

namespace Zorv::Voice {

class CSpectralVad {
 public:
  static constexpr int kBands = 6;
  static constexpr float kStationaryFlux = 0.2f;
  static constexpr float kOnsetFlux = 1.0f;
  static constexpr float kContinuationFlux = 0.4f;
  static constexpr int kStationaryRun = 11;
  static constexpr int kHangover = 3;
  static constexpr int kLongestSpeechRun = 500;
  // Speech never starts at or below this energy (about -53 dBFS).
  static constexpr float kMinSpeechEnergy = 5e-6f;
  // The largest frame the debug recording takes in one piece.
  static constexpr int kRecordingChunk = 8192;

  CSpectralVad() = default;
  ~CSpectralVad();
  CSpectralVad(const CSpectralVad&) = delete;
  CSpectralVad& operator=(const CSpectralVad&) = delete;

  // Frames of `frameLength` samples (17 to 65536: six bands of at least
  // one bin) at `sampleRate` Hz. Stops first. False, with Reason() set,
  // when the length is outside that range or memory lacks. Reopens the
  // debug recording (a fresh file of the same name) when it is on.
  bool Init(int sampleRate, int frameLength);
  void Stop();

  // One frame of Init's length: true for speech. Before Init: true, and
  // nothing measured or changed.
  bool Process(const float* frame, float* level, float* peak, float* noise);

  // 10 log10 of the mean square of a frame of Init's length (no floor: a
  // silent frame gives -infinity).
  float Level(const float* frame) const;
  // 20 log10 of the largest magnitude of such a frame, plus 1e-10.
  float Peak(const float* frame) const;

  // Records, when switched on, the input (left) and the decision (right:
  // 10000 for speech, 0 otherwise) to a two-channel 16-bit wave file at the
  // detector's rate. A change of state only; a file that cannot be opened
  // leaves the recording off.
  void SetDebugRecording(bool on, const std::string& fileName);
  bool IsDebugRecording() const { return recording_; }

  bool IsStarted() const { return started_; }
  const std::string& Reason() const { return reason_; }
  int FftSize() const { return fftSize_; }
  int BinsPerBand() const { return binsPerBand_; }
  float Flux() const { return flux_; }
  bool IsNoiseRangeKnown() const { return noiseKnown_; }
  float NoiseMaximum() const { return noiseMax_; }
  float NoiseMinimum() const { return noiseMin_; }

 private:
  void Fail(const char* reason);
  void RestartRun();
  void AdoptRunIfLong();
  void LearnNoise(float energy, bool treatedAsSpeech);
  void Decide(float energy);
  void Record(const float* frame, bool speech);

  bool started_ = false;
  int sampleRate_ = 0;
  int frameLength_ = 0;
  int fftSize_ = 0;
  int binsPerBand_ = 0;
  CRealFft fft_;
  CSampleBuffer<std::complex<float>> spectrum_;  // fftSize_ bins
  CSampleBuffer<float> magnitudes_;              // kBands * binsPerBand_
  CSampleBuffer<float> bands_;                   // kBands: this frame's band sums
  CSampleBuffer<float> previousBands_;           // kBands: the frame before's
  float flux_ = 0;

  float runMax_ = 0;
  float runMin_ = 1000000.0f;
  int runLength_ = 0;
  float noiseMax_ = 1e-8f;
  float noiseMin_ = 1e-9f;
  bool noiseKnown_ = false;
  bool speech_ = false;
  int hangover_ = 0;
  int speechRun_ = 0;
  std::string reason_;

  bool recording_ = false;
  std::string recordingName_;
  CWaveFileWriter recorder_;
  CSampleBuffer<int16_t> recordLeft_, recordRight_;  // kRecordingChunk each
};

}  // namespace Zorv::Voice
