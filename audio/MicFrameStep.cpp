/*
 * Takes microphone frames one at a time, adds inserted sounds, fetches the speaker audio that
 * belongs to them, and hands the result to the owner for sending, or silence while on hold. On the
 * way it feeds the level meters and whichever recordings are open. Init must come first, since it
 * sizes the work buffers that ProcessFrame reuses; Stop clears the owner, after which frames are
 * ignored. Levels and recordings each have their own lock.
 */
#include "audio/MicFrameStep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/WaveFile.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// Serves both as the floor for silence and as the mark for nothing measured since the last read,
// so a louder frame replaces it in std::max.
constexpr float kNoLevel = -100;

// Relative to full scale: a peak of 16384 gives about -6 dB and -32768 gives 0. Zero is caught
// first because its logarithm is minus infinity.
float PeakDb(const int16_t* s, int n) {
  int peak = 0;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  return peak ? static_cast<float>(20 * std::log10(peak / 32768.0)) : kNoLevel;
}

// Mean square relative to full scale. The 1e-10 threshold equals -100 dB, so the result never
// falls below kNoLevel, and n = 0 ends there too.
float PowerDb(const int16_t* s, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  const double mean = n ? sum / n / (32768.0 * 32768.0) : 0;
  return mean > 1e-10 ? static_cast<float>(10 * std::log10(mean)) : kNoLevel;
}

}  // namespace

bool CMicFrameStep::Init(IMicFrameOwner* owner, int rate, int frameBytes) {
  owner_ = owner;
  rate_ = rate;
  frameBytes_ = frameBytes;
  hold_ = false;
  const size_t samples = static_cast<size_t>(frameBytes) / 2;
  frame_.assign(samples, 0);
  raw_.assign(samples, 0);
  own_.assign(samples, 0);
  mixed_.assign(samples, 0);
  spare_.assign(samples, 0);
  noiseCanceller_.Start(static_cast<int>(samples), rate, false);
  {
    std::lock_guard lock(levelLock_);
    std::fill(std::begin(levels_), std::end(levels_), kNoLevel);
  }
  return true;
}

void CMicFrameStep::Stop() {
  for (int i = 0; i < kRecordings; ++i) StopRecording(static_cast<ERecording>(i));
  sounds_.Clear();
  owner_ = nullptr;
}

// Only asks for the numbering to restart; ProcessFrame does it at its next hold frame. Slots 0 and
// 2 are the microphone and speaker peaks, while the power levels stay.
void CMicFrameStep::Hold() {
  hold_ = true;
  holdRestart_ = true;
  std::lock_guard lock(levelLock_);
  levels_[0] = kNoLevel;
  levels_[2] = kNoLevel;
}

// Reading resets: after frames at -20, -12 and -30 a call returns -12, and a second call before
// another frame returns -100.
void CMicFrameStep::GetPeakLevels(float levels[4]) {
  std::lock_guard lock(levelLock_);
  for (int i = 0; i < 4; ++i) {
    levels[i] = levels_[i];
    levels_[i] = kNoLevel;
  }
}

void CMicFrameStep::UpdateLevels(const int16_t* mic, const int16_t* speaker) {
  const int n = frameBytes_ / 2;
  const float values[4] = {PeakDb(mic, n), PowerDb(mic, n), PeakDb(speaker, n), PowerDb(speaker, n)};
  std::lock_guard lock(levelLock_);
  for (int i = 0; i < 4; ++i) levels_[i] = std::max(levels_[i], values[i]);
}

void CMicFrameStep::ProcessFrame(const int16_t* samples, uint32_t bytes, int64_t time100ns, bool) {
  // The buffers hold exactly frameBytes_, so a frame of another size is dropped, not cut or
  // padded.
  if (!owner_ || static_cast<int>(bytes) != frameBytes_) return;
  const int n = frameBytes_ / 2;
  std::memcpy(frame_.data(), samples, bytes);
  sounds_.Insert(frame_.data(), n);
  // Kept because the noise canceller works on frame_ in place; the recordings below need the
  // signal from before it.
  std::memcpy(raw_.data(), frame_.data(), bytes);

  uint32_t position = 0;
  owner_->GetLastSpeakerFrame(time100ns, own_.data(), frameBytes_, position);
  // own_ is kept apart from the mix, as MixMicrophone and the call recording use it without the
  // played frames.
  std::memcpy(mixed_.data(), own_.data(), bytes);
  owner_->MixPlayedFrames(position, mixed_.data());
  Record(kMicSpeaker, raw_.data(), mixed_.data());

  if (noise_ && echo_) noiseCanceller_.ProcessFrame16(frame_.data());
  UpdateLevels(frame_.data(), mixed_.data());
  std::fill(spare_.begin(), spare_.end(), int16_t{-32000});
  Record(kEcDtd, raw_.data(), spare_.data());
  std::fill(spare_.begin(), spare_.end(), int16_t{0});
  Record(kEcStates, raw_.data(), spare_.data());
  Record(kEcPerform, frame_.data(), spare_.data());

  if (hold_) {
    if (holdRestart_.exchange(false)) holdSequence_ = 0;
    std::fill(frame_.begin(), frame_.end(), int16_t{0});
    // Hold frames are numbered from 0 for each hold. The return skips sending and the call
    // recording, though levels and the other recordings were already served.
    owner_->WriteHoldFrame(frame_.data(), frameBytes_, holdSequence_++);
    return;
  }
  owner_->MixMicrophone(frame_.data(), own_.data());
  owner_->SendEncodedFrame(frame_.data(), frameBytes_);
  {
    std::lock_guard lock(recordLock_);
    if (!recordings_[kCall]) return;
    // Summed as int and then limited: 30000 + 5000 becomes 32000 instead of wrapping round.
    for (int i = 0; i < n; ++i)
      spare_[i] = static_cast<int16_t>(std::clamp(static_cast<int>(frame_[i]) + own_[i], -32000, 32000));
    recordings_[kCall]->Write(spare_.data(), bytes);
  }
}

void CMicFrameStep::Record(ERecording which, const int16_t* first, const int16_t* second) {
  // Held through the write, so StopRecording cannot take the writer away in the middle of it.
  std::lock_guard lock(recordLock_);
  if (!recordings_[which]) return;
  recordings_[which]->WriteStereo(reinterpret_cast<const uint8_t*>(first), reinterpret_cast<const uint8_t*>(second),
                                  frameBytes_);
}

bool CMicFrameStep::StartRecording(ERecording which, const std::string& fileName) {
  auto writer = std::make_unique<CWaveFileWriter>();
  SWaveFormat format;
  MakePcmFormat(which != kCall, static_cast<uint32_t>(rate_ ? rate_ : 8000), 16, format);
  // Opened before the swap, so a failure leaves a recording already under way in place.
  if (!writer->Open(fileName, format)) {
    VoiceEngineTrace("CVoipTransport::CAudioComputation - Can not open recording %s: %s", fileName.c_str(),
                     writer->GetErrorText().c_str());
    return false;
  }
  std::unique_ptr<CWaveFileWriter> old;
  {
    std::lock_guard lock(recordLock_);
    old = std::move(recordings_[which]);
    recordings_[which] = std::move(writer);
  }
  // Closed after the lock is released, so that the microphone's frames need not wait for the file.
  if (old) old->Close();
  return true;
}

void CMicFrameStep::StopRecording(ERecording which) {
  std::unique_ptr<CWaveFileWriter> old;
  {
    std::lock_guard lock(recordLock_);
    old = std::move(recordings_[which]);
  }
  if (old) old->Close();
}

bool CMicFrameStep::IsRecording(ERecording which) {
  std::lock_guard lock(recordLock_);
  return recordings_[which] != nullptr;
}

}  // namespace Zorv::Audio
