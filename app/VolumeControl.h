// CVolumeControl: the main window's two speaker-volume track bars (the
// window's "Volume" and the active-calls pane's "ActiveCalls.Volume"), bound
// to the output device now chosen, without toolkit code.
//
// With the core-audio style devices (audio/devices/AudioBackEnd.h) the bars
// (0..100) show and set the program's session volume on the device (level
// 0.0..1.0 times 100) and follow changes made elsewhere (the desktop's
// mixer); with the buffer-queue devices they show and set the master line of
// the device's mixer, in the mixer's units (position = value / 655).
//
//   CVolumeControl volume(view);
//   volume.ChangeMixer(settings.output);     // initialisation, device changes, speaker button
//   volume.OnTrackBarMoved(IVolumeView::kMainBar, 50);
//
// Threads: the GUI thread, except that the device volume's change arrives
// on the thread that made it and only reaches IVolumeView::PostDeviceVolume,
// which hands it to OnDeviceVolumeChanged on the GUI thread.
#pragma once

#include <memory>
#include <string>

#include "audio/devices/AudioSessionVolume.h"
#include "audio/devices/MixerHandle.h"

namespace Zorv::App {

class IVolumeView {
 public:
  enum ETrackBar { kMainBar = 0, kActiveCallsBar = 1 };
  virtual ~IVolumeView() = default;
  virtual bool HasTrackBar(int bar) = 0;
  virtual void EnableTrackBar(int bar, bool enabled) = 0;
  virtual void SetTrackBarRange(int bar, int minimum, int maximum) = 0;
  virtual void SetTrackBarPos(int bar, int position) = 0;
  virtual void RefreshControls() = 0;
  // Any thread: the device's volume changed elsewhere; the window calls
  // CVolumeControl::OnDeviceVolumeChanged with it on the GUI thread.
  virtual void PostDeviceVolume(float level) = 0;
};

class CVolumeControl {
 public:
  static constexpr uint32_t kMixerUnit = Audio::CMixerHandle::kSliderUnit;

  explicit CVolumeControl(IVolumeView& view);
  ~CVolumeControl();
  CVolumeControl(const CVolumeControl&) = delete;
  CVolumeControl& operator=(const CVolumeControl&) = delete;

  // Binds the bars to the output device of that name (an unknown name: the
  // default output device).
  void ChangeMixer(const std::string& outputDevice);
  // A bar moved by the user; only the main window's own bar sets the volume.
  void OnTrackBarMoved(int bar, int position);
  void OnDeviceVolumeChanged(float level);
  bool HasDeviceVolume() const { return deviceVolume_ != nullptr; }
  // What the main window's bar shows as its tool tip: the mixer's line and
  // control and the mixer, "Speakers - Volume (<device>)" for a device's
  // volume, and without a device what the bar is for.
  std::string TrackBarTip() const;

 private:
  static void OnVolumeNotify(void* context, float volume, bool muted);
  void ChangeDeviceVolume(std::string name);
  void ChangeLineMixer(std::string name);
  void NoDevice();

  IVolumeView& view_;
  const bool modern_;
  std::unique_ptr<Audio::CAudioSessionVolume> deviceVolume_;
  Audio::CMixerHandle mixer_;
  std::string deviceName_;  // of the device volume
};

}  // namespace Zorv::App
