/*
 * Sets a call's microphone level and mute on the device's software line, and works out that level
 * from measured loudness. CWaveInMixer forwards to CAudioSessions under the name given to Open;
 * while closed, its reads answer 0 or false and its writes do nothing. CMicLevelController touches
 * no device: its owner takes start values from GetInitial, passes volume and boost through Step,
 * and ends with Stop, which stores the last volume.
 */
#include "audio/devices/WaveInMixer.h"

#include <algorithm>

#include "audio/devices/AudioSessions.h"
#include "audio/devices/AudioTrace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

// ---- the microphone's mixer ---------------------------------------------------------

bool CWaveInMixer::Open(const std::string& captureDevice) {
  ZORV_AUDIO_ENTRY("CWaveInMixer::Open");
  // A mixer still open on another device has to restore that one before device_ is overwritten.
  Close();
  VoiceEngineTrace("CWaveInMixer::Open - [%s] the recording source is chosen by the sound server: not supported",
                   captureDevice.c_str());
  VoiceEngineTrace("CWaveInMixer::Open - [%s] microphone boost and automatic gain belong to the sound server: "
                   "not supported",
                   captureDevice.c_str());
  device_ = captureDevice;
  open_ = true;
  // As a mixer without a source selector: our line's mute is released, and
  // Close puts it back.
  savedMute_ = IsNoMixerMuted();
  MuteNoMixer(false);
  return true;
}

void CWaveInMixer::Close() {
  if (!open_) return;
  // Comes before open_ falls, since SetLevel and MuteNoMixer do nothing on a closed mixer.
  UndoMicrophoneEnforce();
  open_ = false;
}

// Records the level that Close later writes back, so it has to run before SetLevel changes it.
void CWaveInMixer::EnforceMicrophone() {
  if (open_) savedLevel_ = GetLevel();
}

void CWaveInMixer::UndoMicrophoneEnforce() {
  if (!open_) return;
  SetLevel(savedLevel_);
  MuteNoMixer(savedMute_);
}

uint32_t CWaveInMixer::GetLevel() { return open_ ? CAudioSessions::MicrophoneLevel(device_) : 0; }

void CWaveInMixer::SetLevel(uint32_t value) {
  if (open_) CAudioSessions::SetMicrophoneLevel(device_, value);
}

bool CWaveInMixer::SetBoost(bool) { return false; }

void CWaveInMixer::MuteNoMixer(bool muted) {
  if (open_) CAudioSessions::SetMicrophoneMute(device_, muted);
}

bool CWaveInMixer::IsNoMixerMuted() { return open_ && CAudioSessions::IsMicrophoneMuted(device_); }

// ---- the level controller -------------------------------------------------------------

namespace {
constexpr int kRaiseStep = 50;
constexpr int kFirstLoweringStep = -500;
constexpr int kLoweringStep = -350;
constexpr float kLowerTargetDb = -10.0f;
constexpr float kQuietestDb = -45.0f;
constexpr int kMinimumVolume = 100;
constexpr int kMaximumVolume = 65000;
constexpr int kVolumeWithBoost = 45000;
constexpr int kDefaultVolume = 45000;
constexpr int kSettleFrames = 150;
}  // namespace

bool CMicLevelController::Init(IMicLevelStore* store, bool boostAvailable, const std::string& key,
                               float upperTargetDb) {
  store_ = store;
  boostAvailable_ = boostAvailable;
  key_ = key;
  upperTarget_ = upperTargetDb;
  state_ = 0;
  settleCounter_ = 0;
  initialVolume_ = kDefaultVolume;
  int gain = 0;
  bool boost = false;
  if (store_ && store_->Find(key_, gain, boost)) {
    initialVolume_ = gain;
    boost_ = boost;
  }
  initialVolume_ = std::clamp(initialVolume_, kMinimumVolume, kMaximumVolume);
  currentVolume_ = static_cast<uint16_t>(initialVolume_);
  active_ = true;
  return true;
}

void CMicLevelController::GetInitial(uint16_t& volume, bool& boost) const {
  volume = static_cast<uint16_t>(initialVolume_);
  boost = boost_;
}

bool CMicLevelController::Step(float levelDb, int, uint16_t& volume, bool& boost) {
  bool changed = false;
  const bool overload = levelDb > upperTarget_;
  // Lowers by `step`; at the bottom the boost (when on) goes off instead.
  const auto lower = [&](int step) {
    // With the boost on, 400 - 350 = 50 is below 100, so the boost goes off and the volume jumps
    // to 65000; without it the volume stays at 100.
    int v = volume + step;
    if (v < kMinimumVolume) {
      v = kMinimumVolume;
      if (boostAvailable_ && boost) {
        boost = false;
        v = kMaximumVolume;
        boost_ = false;
      }
    }
    volume = static_cast<uint16_t>(v);
    currentVolume_ = volume;
    changed = true;
  };
  // In state 2 an overload costs 350 only; in states 0 and 1 the next block takes another 500, so
  // 30000 becomes 29150.
  if (overload) lower(kLoweringStep);
  if ((state_ == 0 || state_ == 1) && overload) {
    lower(kFirstLoweringStep);
    state_ = 1;
    settleCounter_ = 0;
    return true;
  }
  switch (state_) {
    case 0:
      if (levelDb < kLowerTargetDb && levelDb > kQuietestDb) {
        // Only whole 5 dB steps below -10 dB count: -20 dB adds 2 * 50 = 100, -12 dB adds nothing.
        int v = volume + static_cast<int>((kLowerTargetDb - levelDb) / 5) * kRaiseStep;
        if (v > kMaximumVolume) {
          v = kMaximumVolume;
          if (boostAvailable_ && !boost) {
            boost = true;
            v = kVolumeWithBoost;
            boost_ = true;
          }
        }
        volume = static_cast<uint16_t>(v);
        currentVolume_ = volume;
        return true;
      }
      break;
    case 1:
      // An overload sets the counter back to 0, so it takes 151 frames in a row without one to
      // reach state 2.
      if (++settleCounter_ > kSettleFrames) state_ = 2;
      break;
    default:
      break;
  }
  return changed;
}

void CMicLevelController::Stop() {
  // Keeps the destructor from storing again after an explicit Stop. The store is held by plain
  // pointer and must still exist here.
  if (!active_) return;
  active_ = false;
  if (store_) store_->Store(key_, currentVolume_, boost_);
}

}  // namespace Zorv::Audio
