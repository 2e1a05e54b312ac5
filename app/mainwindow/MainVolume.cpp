/*
 * Turns the volume control's bar numbers into window ids afresh at each call and passes range,
 * position and enabling on to those widgets; device levels go the other way, as posted messages.
 */
#include "app/mainwindow/MainVolume.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ui/platform/RangeControls.h"
#include "ui/platform/Window.h"

namespace Zorv::App {

Ui::WindowId CMainVolume::Slider(int bar) const {
  if (bar == kMainBar) return Ui::GetItemOf(window_, kVolumeSlider);
  return bar == kActiveCallsBar && paneBar_ ? paneBar_() : Ui::kNoWindow;
}

bool CMainVolume::HasTrackBar(int bar) { return Slider(bar) != Ui::kNoWindow; }

void CMainVolume::EnableTrackBar(int bar, bool enabled) {
  if (QWidget* slider = Ui::WidgetOf(Slider(bar)); slider != nullptr) slider->setEnabled(enabled);
}

void CMainVolume::SetTrackBarRange(int bar, int minimum, int maximum) { Ui::SetRangeOf(Slider(bar), minimum, maximum); }

void CMainVolume::SetTrackBarPos(int bar, int position) { Ui::SetPosOf(Slider(bar), position); }

void CMainVolume::PostDeviceVolume(float level) {
  const double clamped = std::clamp(static_cast<double>(level), 0.0, 1.0);
  // The message carries an integer, so the level travels as rounded millionths: 0.25 becomes
  // 250000, and 1.7 is clamped to 1000000.
  Ui::PostAppMessage(window_, kDeviceVolumeMessage, static_cast<uintptr_t>(std::lround(clamped * 1e6)));
}

}  // namespace Zorv::App
