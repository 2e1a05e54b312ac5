// One volume slider of a settings page bound to the volume of one playback
// device, chosen by name (the audio wizard's speaker and ring devices).
//
// With the core-audio style devices (AudioBackEnd.h) the slider (0..100)
// follows and sets the program's session volume on the device, and moves
// when someone else changes it; with the buffer-queue devices it works on
// the master line of the device's mixer (AudioSessions.h: our own streams'
// software line), in the mixer's units: position = value / 655.
//
//   CMixerHandle handle;
//   handle.Attach(&slider);
//   handle.ChangeMixer("Speakers");   // binds, enables and positions the slider
//   handle.OnSliderMoved(&slider);    // applies the user's move
//
// Used on the settings page's thread; OnVolumeNotify arrives on the thread
// that changed the session and only moves the slider.
#pragma once

#include <cstdint>
#include <string>

#include "audio/devices/AudioSessionVolume.h"

namespace Zorv::Audio {

// The slider control, as the page's window provides it.
class IMixerSlider {
 public:
  virtual void Enable(bool enabled) = 0;
  virtual void SetRange(int minimum, int maximum) = 0;
  virtual void SetPos(int position) = 0;
  virtual int GetPos() const = 0;

 protected:
  ~IMixerSlider() = default;
};

class CMixerHandle {
 public:
  static constexpr uint32_t kSliderUnit = 655;

  CMixerHandle();
  ~CMixerHandle();
  CMixerHandle(const CMixerHandle&) = delete;
  CMixerHandle& operator=(const CMixerHandle&) = delete;

  void Attach(IMixerSlider* slider) { slider_ = slider; }
  void ChangeMixer(std::string deviceName);
  void OnSliderMoved(IMixerSlider* slider);

  // The mixer of the buffer-queue devices.
  bool Open(int mixerNumber);
  bool Close();
  bool FindVolumeControl();
  bool GetValue(uint32_t& value);
  bool SetValue(uint32_t value);
  bool IsMixerOpen() const { return mixerOpen_; }
  // The bound control's id (0 when none) and bounds.
  uint32_t ControlId() const { return controlId_; }
  uint32_t Minimum() const { return minimum_; }
  uint32_t Maximum() const { return maximum_; }
  // The names of the open mixer, its line and its volume control.
  const std::string& MixerName() const { return mixerName_; }
  const std::string& LineName() const { return lineName_; }
  const std::string& ControlName() const { return controlName_; }

  // The session's change callback.
  static void OnVolumeNotify(void* handle, float volume, bool muted);

 private:
  void Unbound();

  const bool modern_;
  IMixerSlider* slider_ = nullptr;
  uint32_t mixerCount_ = 0;
  bool mixerOpen_ = false;
  std::string mixerName_;
  std::string lineName_;
  std::string controlName_;
  uint32_t minimum_ = 0;
  uint32_t maximum_ = 0;
  uint32_t controlId_ = 0;
  CAudioSessionVolume sessionVolume_;
};

}  // namespace Zorv::Audio
