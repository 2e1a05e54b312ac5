/*
 * Turns a microphone frame, in place, into the frame that is sent: it finds what the speaker was
 * playing at the capture time, removes that echo, steers the microphone level, limits peaks and
 * feeds the recordings. Init must succeed before ProcessFrame does anything, and a nonzero rate_
 * is the mark of that. Speaker history, device controls, mixing and sending are reached through
 * the owner, while the inherited resampling control supplies the drift factor and moves the read
 * position. The first frame after Init or ChangeDevice anchors that position, and later frames
 * advance it by the history they consumed. recordingLock_ guards the recordings and levelLock_ the
 * peak levels, because other threads switch and read them while frames are processed.
 */
#include "audio/computation/AudioComputation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "audio/computation/SettingsStore.h"
#include "audio/sounds/WaveFile.h"
#include "audio/devices/AudioTrace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kUpperTargetDb = -4.0f;
// This sound card family reads hot: its level controller aims lower.
constexpr float kHotCardUpperTargetDb = -6.0f;
constexpr const char kHotCardPrefix[] = "santa cruz(tm)";
// sizeof counts the terminating zero, 15 here, so one is taken off to leave the 14 characters to
// compare. With the zero included, a device name with anything after the prefix would not match.
constexpr size_t kHotCardPrefixLength = sizeof(kHotCardPrefix) - 1;
constexpr int16_t kDoubleTalkMark = -32000;
constexpr float kCallRecordingLimit = 32000.0f;
// While the read position stays below this many frames, the first frames
// keep anchoring it afresh.
constexpr uint32_t kAnchorFrames = 10;

// Turns the talk state into a constant sample value for the right channel of a diagnostic
// recording, so the state shows as a step next to the audio on the left. States outside 1 to 3
// share the mark 20000.
int16_t StateMark(int state) {
  switch (state) {
    case 1:
      return -20000;
    case 2:
      return -10000;
    case 3:
      return 10000;
    default:
      return 20000;
  }
}

// Scales to -1.0 up to just under 1.0: -32768 becomes -1.0 and 16384 becomes 0.5. ToFrame is the
// inverse.
void ToFloat(const int16_t* samples, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = samples[i] / kFullScale;
}

}  // namespace

// The owner builds this object as one of its own members, passing itself while still under
// construction, so the pointer is stored here and not called.
CAudioComputation::CAudioComputation(IAudioComputationOwner* owner) : owner_(owner) {}

// Stop leaves the four diagnostic writers open so that a following Init can restart them, which is
// why they are closed here. The lock is taken after Stop because Stop locks the same non-recursive
// mutex itself.
CAudioComputation::~CAudioComputation() {
  Stop();
  std::lock_guard<std::mutex> lock(recordingLock_);
  for (SDiagnostic* recording : {&micSpeaker_, &ecDtd_, &ecStates_, &ecPerform_}) recording->writer.Close();
}

// Two loops, since the first group holds floats and the second 16-bit samples and one list cannot
// mix the types. The call recording's mix buffers are left out: StopCallRecording releases them
// under recordingLock_.
void CAudioComputation::FreeBuffers() {
  for (auto* buffer : {&micSignal_, &speakerSignal_, &errorSignal_}) buffer->Release();
  for (auto* buffer : {&conferenceBuffer_, &traceBuffer_, &mixHistory_, &ownHistory_}) buffer->Release();
}

// Builds the stages in order and, when one fails, releases what was built before it and returns
// false with rate_ still 0, so ProcessFrame keeps ignoring frames. A running computation is
// stopped first. At 16000 Hz a 20 ms frame has 640 bytes, which gives 320 samples.
bool CAudioComputation::Init(int rate, int frameBytes, const std::string& microphoneName,
                             const std::string& configurationKey, bool agc) {
  ZORV_AUDIO_ENTRY("CVoipTransport::CAudioComputation::Init");
  if (rate_ != 0) Stop();
  frameSamples_ = frameBytes / 2;
  frameBytes_ = frameBytes;
  agc_ = agc;
  hold_ = false;
  configurationKey_ = configurationKey;
  const size_t n = static_cast<size_t>(frameSamples_);
  // The allocations all run while this table is filled, and the loop below looks at the results
  // afterwards. The histories get two frames because FetchHistory may append part of a second
  // frame to the first.
  struct {
    bool ok;
    const char* name;
  } steps[] = {{traceBuffer_.Allocate(n), "m_fsTracebuffer"},
               {micSignal_.Allocate(n), "m_fMicSignal"},
               {speakerSignal_.Allocate(n), "m_fSpeakerSignal"},
               {errorSignal_.Allocate(n), "m_fErrorSignal"},
               {conferenceBuffer_.Allocate(n), "m_phsConfMixBuffer"},
               {mixHistory_.Allocate(2 * n) && ownHistory_.Allocate(2 * n), "the speaker history"}};
  for (const auto& step : steps) {
    // A frame size of zero fails here at the first step, even if allocating nothing counted as
    // success.
    if (step.ok && frameSamples_ > 0) continue;
    VoiceEngineTrace("CVoipTransport::CAudioComputation::Init - Not enough memory for %s", step.name);
    FreeBuffers();
    return false;
  }
  if (!ownResampler_.Init(rate, frameSamples_)) {
    VoiceEngineTrace("CVoipTransport::CAudioComputation::Init - Can not init the Resampler, probably not enough memory");
    FreeBuffers();
    return false;
  }
  if (!mixResampler_.Init(rate, frameSamples_)) {
    VoiceEngineTrace(
        "CVoipTransport::CAudioComputation::Init - Can not init the MixResampler, probably not enough memory");
    FreeBuffers();
    return false;
  }
  if (!canceller_.Init(rate, frameSamples_)) {
    VoiceEngineTrace(
        "CVoipTransport::CAudioComputation::Init - Can not init the EchoCanceler, probably not enough memory");
    FreeBuffers();
    return false;
  }
  if (agc_) {
    if (!agcVad_.Init(rate, frameSamples_)) {
      VoiceEngineTrace("CVoipTransport::CAudioComputation::Init - Can not init VAD, probably not enough memory [%s]",
                       agcVad_.Reason().c_str());
      canceller_.Release();
      FreeBuffers();
      return false;
    }
    const bool hotCard = microphoneName.size() >= kHotCardPrefixLength &&
                         strncasecmp(microphoneName.c_str(), kHotCardPrefix, kHotCardPrefixLength) == 0;
    if (!levelController_.Init(&owner_->SettingsStore(), owner_->IsMicBoostSupported(), configurationKey_,
                               hotCard ? kHotCardUpperTargetDb : kUpperTargetDb)) {
      VoiceEngineTrace("CVoipTransport::CAudioComputation::Init - Can not init VAD, probably not enough memory");
      agcVad_.Stop();
      canceller_.Release();
      FreeBuffers();
      return false;
    }
  }
  limiter_.Init(kLimiterKnee, kLimiterCeiling);
  // Set before the diagnostic recordings reopen, because SetDiagnostic takes the rate of their
  // format from it.
  rate_ = rate;
  {
    // A diagnostic recording that was on starts anew, in the new rate.
    std::lock_guard<std::mutex> lock(recordingLock_);
    for (SDiagnostic* recording : {&micSpeaker_, &ecPerform_, &ecStates_, &ecDtd_}) {
      // Remembered first, since switching off clears the flag. The detour through off is needed
      // because SetDiagnostic ignores a request that does not change the state.
      const bool on = recording->on;
      SetDiagnostic(*recording, false, recording->file);
      SetDiagnostic(*recording, on, recording->file);
    }
  }
  // The read position can't be set yet: it depends on the capture time of the first frame, so
  // ProcessFrame does it.
  startPending_ = true;
  nearEndSeen_ = false;
  {
    std::lock_guard<std::mutex> lock(levelLock_);
    std::fill(std::begin(levels_), std::end(levels_), kNoLevel);
  }
  StartResampling();
  return true;
}

// The device pair's stored correction starts the resampling control.
void CAudioComputation::StartResampling() {
  double factor = 0;
  int frames = 0;
  // Without a stored correction both values are forced to zero, whatever the lookup left in them.
  if (!owner_->SettingsStore().FindCorrection(configurationKey_, factor, frames)) factor = 0, frames = 0;
  // A negative stored count is raised to 0 before the cast; -1 would otherwise become 4294967295
  // frames.
  CResamplingControl::Start(frameSamples_, factor, static_cast<uint32_t>(std::max(frames, 0)));
}

// Frees buffers that ProcessFrame uses without a lock, so the caller must keep the microphone's
// thread out while this runs. Diagnostic recordings keep their on flags, which the next Init
// reads.
void CAudioComputation::Stop() {
  ZORV_AUDIO_ENTRY("CVoipTransport::CAudioComputation::Stop");
  canceller_.Release();
  // The detector and the level controller were started only if Init got through with level control
  // on, which these two values tell together.
  if (agc_ && rate_ != 0) {
    agcVad_.Stop();
    levelController_.Stop();
  }
  FreeBuffers();
  {
    std::lock_guard<std::mutex> lock(levelLock_);
    levels_[2] = levels_[0] = kNoLevel;
  }
  StopSpeakerRecording();
  StopCallRecording();
  rate_ = 0;
  CResamplingControl::Stop();
}

void CAudioComputation::ToFrame(const float* signal, int16_t* frame) {
  for (int i = 0; i < frameSamples_; ++i) {
    // Rounds and then clamps, because positive full scale does not fit: 1.0 gives 32768, which the
    // cast could not hold, and is cut to 32767.
    const float value = std::nearbyint(signal[i] * kFullScale);
    frame[i] = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
  }
}

// Lets the controller work on copies of the last volume and boost, then passes on to the owner
// just the value that changed, so the device isn't touched on frames that change nothing.
void CAudioComputation::ApplyAgcStep(float level) {
  uint16_t volume = micVolume_;
  bool boost = micBoost_;
  if (!levelController_.Step(level, 0, volume, boost)) return;
  if (volume != micVolume_) {
    owner_->SetMicVolume(volume);
    micVolume_ = volume;
  }
  if (boost != micBoost_) {
    owner_->SetMicBoost(boost);
    micBoost_ = boost;
  }
}

// Works in place: `frame` comes in as captured and is overwritten with what is sent, or with
// silence on hold. A frame of any other size than Init was given is dropped. With `notMicrophone`
// set the frame skips the echo canceller but still moves the read position along, so the alignment
// holds when microphone frames return.
void CAudioComputation::ProcessFrame(int16_t* frame, int bytes, uint64_t captureTime, bool notMicrophone) {
  if (rate_ == 0 || bytes != frameBytes_) return;
  const int n = frameSamples_;
  const uint32_t b = static_cast<uint32_t>(frameBytes_);
  // Read once, so that a switch made by another thread in the middle of a frame can't mix the two
  // paths.
  const bool echoCancelling = echoCancelling_;
  // 1: anchor the read position at the play position of the capture time.
  if (startPending_) {
    nearEndSeen_ = false;
    readPosition_ = GetExpectedPosition(captureTime);
    startPending_ = false;
    // The taps learned so far belong to the old alignment between microphone and speaker.
    if (echoCancelling) canceller_.ClearFilter();
    if (agc_) {
      VoiceEngineTrace("Mixer agc started");
      // Sends the starting values to the device unconditionally, so that ApplyAgcStep later
      // compares against what was really requested.
      levelController_.GetInitial(micVolume_, micBoost_);
      owner_->SetMicBoost(micBoost_);
      owner_->SetMicVolume(micVolume_);
    }
  } else if (readPosition_ < kAnchorFrames * b) {
    // With 640-byte frames this covers positions below 6400, the first 200 ms of playback.
    readPosition_ = GetExpectedPosition(captureTime);
  }
  // 2-3
  ToFloat(frame, micSignal_.Data(), n);
  double factor = CurrentFactor();
  // 4-5: the mixed block the speaker was playing, one frame before. The
  // resamplers' output lags what they read by a few samples: they read as
  // far ahead, so that the reference lines up with the microphone (a lagging
  // reference put the echo of a speaker right at the microphone before it).
  bool ahead = false, restarted = false;
  const int16_t* mixed = nullptr;
  int consumed = 0;
  // Converts the lag from samples to bytes: a Lag() of 5 would make the reads start 8 bytes, or 4
  // samples, further on.
  const uint32_t lead = 2 * static_cast<uint32_t>(mixResampler_.Lag() - 1);
  const int16_t* block = FetchHistory(true, readPosition_ - b + lead, mixResampler_.SourceNeeded(factor), mixHistory_,
                                      ahead, restarted);
  mixResampler_.Resample(factor, block, &mixed, &consumed);
  // Playback restarted inside the block just read, so the old position no longer matches the
  // capture time. The position is anchored again and the reference fetched afresh as one plain
  // frame, without the resampler. It may be null, which step 9 turns into silence.
  if (restarted) {
    VoiceEngineTrace("Underrun end discovered (cleared filter)");
    if (echoCancelling) canceller_.ClearFilter();
    readPosition_ = GetExpectedPosition(captureTime);
    mixed = reinterpret_cast<const int16_t*>(owner_->GetLastSpeakerFrameMix(readPosition_ - b, ahead, restarted));
  }
  // 6-7: the call's own signal, and the conference channels as played.
  const int16_t* own = nullptr;
  block = FetchHistory(false, readPosition_ - b + lead, ownResampler_.SourceNeeded(factor), ownHistory_, ahead,
                       restarted);
  ownResampler_.Resample(factor, block, &own, &consumed);
  int16_t* conference = conferenceBuffer_.Data();
  // Mixed in a copy, because `own` is needed again without the conference channels for
  // MixMicrophone and the call recording.
  std::memcpy(conference, own, b);
  owner_->MixPlayedFrames(readPosition_ - b, conference);
  // 8
  {
    std::lock_guard<std::mutex> lock(recordingLock_);
    if (speakerRecording_.IsOpen()) speakerRecording_.Write(conference, b);
    // Written before any processing, so the left channel holds the microphone as captured and the
    // right one what was played.
    WriteStereo(micSpeaker_, frame, conference);
  }
  // 9
  if (mixed) {
    ToFloat(mixed, speakerSignal_.Data(), n);
  } else {
    std::fill_n(speakerSignal_.Data(), n, 0.0f);
  }
  if (echoCancelling && !notMicrophone) {
    // 10: the echo path.
    CEchoCanceler::SLevels levels;
    {
      // The voice detectors write their own recordings.
      std::lock_guard<std::mutex> lock(recordingLock_);
      talkState_ = canceller_.Process(speakerSignal_.Data(), micSignal_.Data(), errorSignal_.Data(), factor, levels);
    }
    // The drift control steps on this path alone; frames that bypass the canceller leave it as it
    // is.
    readPosition_ = Step(readPosition_, factor, captureTime);
    {
      std::lock_guard<std::mutex> lock(levelLock_);
      // Keeps the highest value since GetPeakLevels last cleared them: readings of -40, -20 and
      // -30 leave -20.
      levels_[0] = std::max(levels_[0], levels.micPeak);
      levels_[1] = std::max(levels_[1], levels.micPower);
      levels_[2] = std::max(levels_[2], levels.speakerPeak);
      levels_[3] = std::max(levels_[3], levels.speakerPower);
    }
    {
      std::lock_guard<std::mutex> lock(recordingLock_);
      if (ecDtd_.on || ecStates_.on) {
        int16_t* marks = traceBuffer_.Data();
        std::fill_n(marks, n, kDoubleTalkMark);
        WriteStereo(ecDtd_, frame, marks);
        std::fill_n(marks, n, StateMark(talkState_));
        WriteStereo(ecStates_, frame, marks);
      }
    }
    if (agc_) {
      // Until near-end speech is first detected, frames where nobody talks steer the level too;
      // after that only frames with near-end speech do. Frames with just the far end talking are
      // left out, so its echo doesn't drive the microphone gain.
      if (talkState_ == kNobody && !nearEndSeen_) {
        ApplyAgcStep(levels.micPeak);
      } else if (talkState_ == kNearEnd || talkState_ == kBoth) {
        nearEndSeen_ = true;
        ApplyAgcStep(levels.micPeak);
      }
    }
    // The limiter comes before the conversion, so that peaks are reduced here instead of being cut
    // off by the clamp in ToFrame.
    limiter_.Process(errorSignal_.Data(), n);
    ToFrame(errorSignal_.Data(), frame);
    // Held to the end of this branch and released before the call recording locks the same mutex.
    // `frame` now holds the processed signal, unlike in the two recordings above, which show the
    // captured one.
    std::lock_guard<std::mutex> lock(recordingLock_);
    if (ecPerform_.on) {
      std::fill_n(traceBuffer_.Data(), n, StateMark(talkState_));
      WriteStereo(ecPerform_, frame, traceBuffer_.Data());
    }
  } else {
    // 11: no echo path; the level controller measures with its own VAD.
    if (agc_) {
      float power = kNoLevel, peak = kNoLevel, noise = kNoLevel;
      // When the detector reports no result, neither the peak levels nor the microphone gain
      // change on this frame.
      if (agcVad_.Process(micSignal_.Data(), &power, &peak, &noise)) {
        const float speakerPeak = agcVad_.Peak(speakerSignal_.Data());
        const float speakerPower = agcVad_.Level(speakerSignal_.Data());
        {
          std::lock_guard<std::mutex> lock(levelLock_);
          levels_[0] = std::max(levels_[0], power);
          levels_[1] = std::max(levels_[1], peak);
          levels_[2] = std::max(levels_[2], speakerPeak);
          levels_[3] = std::max(levels_[3], speakerPower);
        }
        ApplyAgcStep(power);
      }
    }
    limiter_.Process(micSignal_.Data(), n);
    ToFrame(micSignal_.Data(), frame);
  }
  // 12: the read position follows the history consumed, not while the
  // speaker has run dry.
  if (!ahead) readPosition_ += 2 * static_cast<uint32_t>(consumed);
  // 13: held: silence into the call's own jitter buffer, nothing sent.
  if (hold_) {
    // The exchange clears the request as it reads it, so one Hold restarts the numbering once.
    if (holdRestart_.exchange(false)) holdSequence_ = 0;
    std::memset(frame, 0, b);
    owner_->WriteHoldFrame(frame, bytes, holdSequence_++);
    // Leaves before the call recording, so held time is missing from it; the speaker recording was
    // already written above.
    return;
  }
  // 14
  owner_->MixMicrophone(frame, own);
  owner_->SendEncodedFrame(frame, bytes);
  std::lock_guard<std::mutex> lock(recordingLock_);
  if (callRecording_.IsOpen() && !callMixA_.Empty()) {
    // Both sides of the call: what was sent and what was heard with it.
    float* sent = callMixA_.Data();
    float* heard = callMixB_.Data();
    // The recording mix reuses `frame` as its output, so it has to come after SendEncodedFrame;
    // earlier, the far end would get its own voice back.
    for (int i = 0; i < n; ++i) sent[i] = frame[i], heard[i] = own[i];
    for (int i = 0; i < n; ++i) {
      // Sums in float, where two loud sides cannot overflow: 20000 + 15000 is limited to 32000.
      const float sum = std::clamp(sent[i] + heard[i], -kCallRecordingLimit, kCallRecordingLimit);
      frame[i] = static_cast<int16_t>(std::nearbyint(sum));
    }
    callRecording_.Write(frame, b);
  }
}

// The history from `position`: a frame, and the start of the next one when
// the factor reads more than a frame. Null reads as silence.
const int16_t* CAudioComputation::FetchHistory(bool mix, uint32_t position, int needed,
                                               Voice::CSampleBuffer<int16_t>& into, bool& ahead, bool& restarted) {
  const auto query = [&](uint32_t at, bool& isAhead, bool& isRestarted) {
    return reinterpret_cast<const int16_t*>(mix ? owner_->GetLastSpeakerFrameMix(at, isAhead, isRestarted)
                                                : owner_->GetLastSpeakerFrame(at, isAhead, isRestarted));
  };
  const int16_t* first = query(position, ahead, restarted);
  // When one frame is enough, the owner's block is handed on directly, without a copy.
  if (needed <= frameSamples_) return first;
  int16_t* out = into.Data();
  const size_t n = static_cast<size_t>(frameSamples_);
  if (first) {
    std::memcpy(out, first, n * sizeof(int16_t));
  } else {
    std::fill_n(out, n, int16_t{0});
  }
  bool nextAhead = false, nextRestarted = false;
  // Whether this second block is ahead is ignored, as the first one decides that for the caller. A
  // restart in either block counts.
  const int16_t* next = query(position + static_cast<uint32_t>(frameBytes_), nextAhead, nextRestarted);
  restarted = restarted || nextRestarted;
  // For 325 samples needed and frames of 320, 5 are taken from the next block. The cap at one
  // frame keeps the copy inside the two-frame buffer.
  const size_t more = std::min(static_cast<size_t>(needed) - n, n);
  if (next) {
    std::memcpy(out + n, next, more * sizeof(int16_t));
  } else {
    std::fill_n(out + n, more, int16_t{0});
  }
  return out;
}

void CAudioComputation::Hold() {
  // The frame thread numbers the silent frames; it starts again at 0.
  holdRestart_ = true;
  // Raised after holdRestart_, so that the frame thread finds the restart request when it first
  // sees the hold.
  hold_ = true;
  std::lock_guard<std::mutex> lock(levelLock_);
  levels_[2] = levels_[0] = kNoLevel;
}

void CAudioComputation::Resume() { hold_ = false; }

// The key changes between stopping the old control and starting the new one, because
// SaveCorrection and StartResampling use whichever key is current. The next frame anchors the read
// position for the new devices.
void CAudioComputation::ChangeDevice(const std::string& configurationKey) {
  ZORV_AUDIO_ENTRY("CVoipTransport::CAudioComputation::ChangeDevice");
  CResamplingControl::Stop();
  configurationKey_ = configurationKey;
  startPending_ = true;
  canceller_.Reset();
  StartResampling();
}

// Reading clears the levels, so a call returns the peaks since the previous call, and two callers
// would take values from each other.
void CAudioComputation::GetPeakLevels(float& l1, float& l2, float& l3, float& l4) {
  std::lock_guard<std::mutex> lock(levelLock_);
  l1 = levels_[0], l2 = levels_[1], l3 = levels_[2], l4 = levels_[3];
  std::fill(std::begin(levels_), std::end(levels_), kNoLevel);
}

bool CAudioComputation::StartSpeakerRecording(const std::string& file) {
  ZORV_AUDIO_ENTRY("CVoipTransport::CAudioComputation::StartSpeakerRecording");
  std::lock_guard<std::mutex> lock(recordingLock_);
  // Needs a successful Init, since the file's format takes its rate from there. A recording
  // already running is closed and replaced.
  if (rate_ == 0) return false;
  speakerRecording_.Close();
  SWaveFormat format;
  MakePcmFormat(false, static_cast<uint32_t>(rate_), 16, format);
  return speakerRecording_.Open(file, format);
}

void CAudioComputation::StopSpeakerRecording() {
  std::lock_guard<std::mutex> lock(recordingLock_);
  speakerRecording_.Close();
}

bool CAudioComputation::StartCallRecording(const std::string& file) {
  ZORV_AUDIO_ENTRY("CVoipTransport::CAudioComputation::StartCallRecording");
  std::lock_guard<std::mutex> lock(recordingLock_);
  if (rate_ == 0) return false;
  callRecording_.Close();
  SWaveFormat format;
  MakePcmFormat(false, static_cast<uint32_t>(rate_), 16, format);
  if (!callRecording_.Open(file, format)) return false;
  const size_t n = static_cast<size_t>(frameSamples_);
  // The file is already open at this point, so a failed allocation has to undo both the buffers
  // and the file.
  if (!callMixA_.Allocate(n) || !callMixB_.Allocate(n)) {
    callMixA_.Release();
    callMixB_.Release();
    callRecording_.Close();
    return false;
  }
  return true;
}

void CAudioComputation::StopCallRecording() {
  std::lock_guard<std::mutex> lock(recordingLock_);
  callRecording_.Close();
  callMixA_.Release();
  callMixB_.Release();
}

// Under recordingLock_.
void CAudioComputation::SetDiagnostic(SDiagnostic& recording, bool on, const std::string& file) {
  if (on == recording.on) return;
  if (!on) {
    recording.writer.Close();
    recording.on = false;
    return;
  }
  // Kept so that Init can reopen the same file name at a new rate.
  recording.file = file;
  SWaveFormat format;
  // Before Init there is no rate yet, so 8000 stands in; Init then reopens the recording with the
  // real one.
  MakePcmFormat(true, static_cast<uint32_t>(rate_ ? rate_ : 8000), 16, format);
  // A file that can't be opened leaves the recording off, so a later Init won't try it again.
  recording.on = recording.writer.Open(file, format);
}

// Under recordingLock_. A writer that failed has closed itself: the
// recording is off from then on.
void CAudioComputation::WriteStereo(SDiagnostic& recording, const int16_t* left, const int16_t* right) {
  if (!recording.on) return;
  if (!recording.writer.IsOpen() ||
      !recording.writer.WriteStereo(reinterpret_cast<const uint8_t*>(left), reinterpret_cast<const uint8_t*>(right),
                                    static_cast<size_t>(frameBytes_)))
    recording.on = false;
}

void CAudioComputation::SetMicSpeakerRecording(bool on, const std::string& file) {
  std::lock_guard<std::mutex> lock(recordingLock_);
  SetDiagnostic(micSpeaker_, on, file);
}

void CAudioComputation::SetEcDtdRecording(bool on, const std::string& file) {
  std::lock_guard<std::mutex> lock(recordingLock_);
  SetDiagnostic(ecDtd_, on, file);
}

void CAudioComputation::SetEcStatesRecording(bool on, const std::string& file) {
  std::lock_guard<std::mutex> lock(recordingLock_);
  SetDiagnostic(ecStates_, on, file);
}

void CAudioComputation::SetEcPerformRecording(bool on, const std::string& file) {
  std::lock_guard<std::mutex> lock(recordingLock_);
  SetDiagnostic(ecPerform_, on, file);
}

void CAudioComputation::SetMicVadRecording(bool on, const std::string& file) {
  std::lock_guard<std::mutex> lock(recordingLock_);
  // The detector writes its recording inside canceller_.Process, which ProcessFrame runs under
  // this same lock.
  canceller_.MicVad().SetDebugRecording(on, file);
}

void CAudioComputation::SetSpeakerVadRecording(bool on, const std::string& file) {
  std::lock_guard<std::mutex> lock(recordingLock_);
  canceller_.SpeakerVad().SetDebugRecording(on, file);
}

// The nominal rate times the drift factor: 16000 with a factor of 1.0005 gives 16008. It is 0
// while stopped.
double CAudioComputation::GetCorrectedRate() { return rate_ * CurrentFactor(); }

void CAudioComputation::RetrieveFilter(float* buffer, int length, int& count) {
  canceller_.GetTaps(buffer, length, count);
}

uint32_t CAudioComputation::GetExpectedPosition(uint64_t captureTime) {
  return owner_->GetLastSpeakerPlayOutPosition(captureTime);
}

bool CAudioComputation::GetMicRateRatio(double& ratio) { return owner_->GetMicRateRatio(ratio); }

bool CAudioComputation::GetSpeakerRateRatio(double& ratio) { return owner_->GetSpeakerRateRatio(ratio); }

// The filter follows the read position by the same number of samples (the
// difference is in bytes of 16-bit samples).
void CAudioComputation::OnPositionMoved(int32_t difference, bool resetDrift) {
  // With cancelling off the filter is left where it was.
  if (!echoCancelling_) return;
  if (resetDrift) canceller_.ResetDrift();
  // A move of 8 bytes shifts the filter by 4 taps; a negative difference shifts it the other way.
  canceller_.ShiftFilter(difference / 2);
}

void CAudioComputation::OnResetEchoTracking() {
  if (echoCancelling_) canceller_.Reset();
}

void CAudioComputation::SaveCorrection(double factor, uint32_t frames) {
  // Stored under the current device pair's key, where StartResampling looks it up at the next
  // start.
  owner_->SettingsStore().StoreCorrection(configurationKey_, factor, static_cast<int>(frames));
}

}  // namespace Zorv::Audio
