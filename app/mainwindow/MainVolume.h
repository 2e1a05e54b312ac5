// The main window's volume track bars (app/VolumeControl.h) on the window
// layer: the window's slider 1293 ("volume") and the active-calls pane's
// bar ("ActiveCalls.Volume"), found through the function it is given. A change of the device's volume made elsewhere
// arrives on any thread and is posted to the window as
// kDeviceVolumeMessage, whose handler calls OnPosted.
//
//   CMainVolume volume(window.GetId(), [&] { return paneBar; });
//   volume.Control().ChangeMixer("Speakers");
//
// GUI thread, except PostDeviceVolume.
#pragma once

#include <functional>

#include "app/VolumeControl.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/WindowId.h"

namespace Zorv::App {

class CMainVolume final : public IVolumeView {
 public:
  static constexpr int kVolumeSlider = 1293;
  // The level in millionths.
  static constexpr uint32_t kDeviceVolumeMessage = Ui::kAppMessage + 40;

  CMainVolume(Ui::WindowId window, std::function<Ui::WindowId()> paneBar)
      : window_(window), paneBar_(std::move(paneBar)), control_(*this) {}
  CVolumeControl& Control() { return control_; }
  void OnPosted(uintptr_t millionths) { control_.OnDeviceVolumeChanged(static_cast<float>(millionths) / 1e6f); }

  bool HasTrackBar(int bar) override;
  void EnableTrackBar(int bar, bool enabled) override;
  void SetTrackBarRange(int bar, int minimum, int maximum) override;
  void SetTrackBarPos(int bar, int position) override;
  void RefreshControls() override {}
  void PostDeviceVolume(float level) override;

 private:
  Ui::WindowId Slider(int bar) const;

  Ui::WindowId window_;
  std::function<Ui::WindowId()> paneBar_;
  CVolumeControl control_;
};

}  // namespace Zorv::App
