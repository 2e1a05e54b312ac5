// The microphone's analogue side during a call, for the buffer-queue
// devices: its level and mute, and the level controller that steers them.
//
// CWaveInMixer works on the capture device of a call's microphone. The
// desktop's sound server owns the hardware mixer, so choosing the recording
// source, the microphone boost and the driver's automatic gain are not
// available: Open says so in the voice-engine trace and works on the
// microphone's own software line (AudioSessions.h) as a mixer without a
// source selector would: the level (0..65535) and the mute of our own
// streams from that device, put back by Close as Open found them.
//
// CMicLevelController decides, frame by frame, the microphone level (and
// the boost where there is one) from the measured level in dB: it raises the
// level until the first overload, lowers it on every overload, and settles
// 150 frames after the last one. The level it ends with is stored per device
// pairing and is the next call's start.
//
// Both are used on the thread that delivers microphone frames or under the
// owner's control calls; neither has a lock of its own.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Audio {

class CWaveInMixer {
 public:
  ~CWaveInMixer() { Close(); }

  // Opens the mixer of the capture device that has this name.
  bool Open(const std::string& captureDevice);
  void Close();
  bool IsOpen() const { return open_; }

  void EnforceMicrophone();
  void UndoMicrophoneEnforce();
  uint32_t GetLevel();
  void SetLevel(uint32_t value);
  bool HasBoost() const { return false; }
  bool IsBoostOn() const { return false; }
  bool SetBoost(bool on);
  void MuteNoMixer(bool muted);
  bool IsNoMixerMuted();

 private:
  bool open_ = false;
  std::string device_;
  uint32_t savedLevel_ = 0;
  bool savedMute_ = false;
};

// Where the level controller keeps the microphone level and boost it ends
// with, per device pairing (the per-microphone settings' DeviceSpecific
// records: `MicGain` and `bBoostEnabled`; storing keeps the record's other
// fields, a new record has them 0).
class IMicLevelStore {
 public:
  virtual bool Find(const std::string& key, int& micGain, bool& boostEnabled) = 0;
  virtual void Store(const std::string& key, int micGain, bool boostEnabled) = 0;

 protected:
  ~IMicLevelStore() = default;
};

class CMicLevelController {
 public:
  ~CMicLevelController() { Stop(); }

  bool Init(IMicLevelStore* store, bool boostAvailable, const std::string& key, float upperTargetDb);
  void GetInitial(uint16_t& volume, bool& boost) const;
  // True when it changed the volume or the boost.
  bool Step(float levelDb, int reserved, uint16_t& volume, bool& boost);
  void Stop();

  int State() const { return state_; }

 private:
  bool active_ = false;
  bool boostAvailable_ = false;
  IMicLevelStore* store_ = nullptr;
  int state_ = 0;  // 0 raising, 1 settling, 2 settled
  float upperTarget_ = 0;
  uint16_t currentVolume_ = 0;
  int settleCounter_ = 0;
  std::string key_;
  int initialVolume_ = 45000;
  bool boost_ = false;
};

}  // namespace Zorv::Audio
