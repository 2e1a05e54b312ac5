/*
 * Binds the volume bars to one output device, along one of two paths fixed at construction: a
 * session volume on the device, or the volume control of its mixer line. ChangeMixer picks the
 * path, opens the device and then fills the bars; when no device can be had, the bars go to zero
 * and are disabled. A move of the main bar travels to whichever object is open. Changes made
 * elsewhere come back through OnVolumeNotify, which only posts them to the view, and reach the
 * bars in OnDeviceVolumeChanged.
 */
#include "app/VolumeControl.h"

#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioDeviceList.h"
#include "audio/devices/AudioSessions.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::App {

using Audio::CAudioDeviceList;

namespace {
constexpr int kBars[] = {IVolumeView::kMainBar, IVolumeView::kActiveCallsBar};
}  // namespace

CVolumeControl::CVolumeControl(IVolumeView& view) : view_(view), modern_(Audio::UsesCoreAudio()) {}

// The volume object holds this object as its callback context, so it goes before the other members
// do.
CVolumeControl::~CVolumeControl() { deviceVolume_.reset(); }

void CVolumeControl::ChangeMixer(const std::string& outputDevice) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::ChangeMixer");
  ZORV_TRACE_SCOPE();
  if (modern_) {
    ChangeDeviceVolume(outputDevice);
  } else {
    ChangeLineMixer(outputDevice);
  }
}

// The name is taken by value because the default device's name overwrites it when the given one is
// unknown.
void CVolumeControl::ChangeDeviceVolume(std::string name) {
  if (CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, name) == -1 &&
      !CAudioDeviceList::GetDefaultAudioOutDevice(nullptr, &name)) {
    return NoDevice();
  }
  deviceVolume_.reset();
  auto volume = std::make_unique<Audio::CAudioSessionVolume>();
  if (!volume->Create(Audio::kProgramAudioSession, name, this, &CVolumeControl::OnVolumeNotify)) {
    ZORV_TRACE("CCalvanetDlg::ChangeMixer - no volume for \"%s\"", name.c_str());
    return NoDevice();
  }
  float level = 0;
  volume->GetVolume(level);
  // Stored only after Create succeeded, so HasDeviceVolume never reports a volume that could not
  // be opened.
  deviceVolume_ = std::move(volume);
  deviceName_ = name;
  for (const int bar : kBars) {
    if (!view_.HasTrackBar(bar)) continue;
    view_.EnableTrackBar(bar, true);
    view_.SetTrackBarRange(bar, 0, 100);
    view_.SetTrackBarPos(bar, static_cast<int>(level * 100));
  }
  view_.RefreshControls();
}

void CVolumeControl::ChangeLineMixer(std::string name) {
  int number = CAudioDeviceList::Name2Id(CAudioDeviceList::kMixer, name);
  if (number == -1 && !CAudioDeviceList::GetDefaultAudioOutDevice(&number, nullptr)) return NoDevice();
  if (!mixer_.Open(number)) return NoDevice();
  // The number may belong to the default device, so the names are compared before the bars are
  // bound to this mixer.
  if (Platform::TrimBlanks(CAudioDeviceList::Id2Name(CAudioDeviceList::kMixer, static_cast<uint32_t>(number))) !=
      name) {
    // Another mixer than the device's: the bars stay as they are.
    mixer_.Close();
    return;
  }
  for (const int bar : kBars) {
    if (!view_.HasTrackBar(bar)) continue;
    if (!mixer_.FindVolumeControl()) {
      view_.EnableTrackBar(bar, false);
      continue;
    }
    view_.EnableTrackBar(bar, true);
    // Scales to bar steps by whole division: a line range of 0 to 65535 gives 0 to 100.
    view_.SetTrackBarRange(bar, static_cast<int>(mixer_.Minimum() / kMixerUnit),
                           static_cast<int>(mixer_.Maximum() / kMixerUnit));
    uint32_t value = 0;
    if (mixer_.GetValue(value)) view_.SetTrackBarPos(bar, static_cast<int>(value / kMixerUnit));
  }
  view_.RefreshControls();
}

std::string CVolumeControl::TrackBarTip() const {
  if (!modern_ && mixer_.IsMixerOpen() && mixer_.ControlId() != 0) {
    return mixer_.LineName() + " - " + mixer_.ControlName() + " (" + Platform::TrimBlanks(mixer_.MixerName()) + ")";
  }
  std::string tip = "Speakers - Volume";
  if (deviceVolume_) tip += " (" + deviceName_ + ")";
  return tip;
}

// The range is left as it was; only position and enabled state change.
void CVolumeControl::NoDevice() {
  deviceVolume_.reset();
  for (const int bar : kBars) {
    if (!view_.HasTrackBar(bar)) continue;
    view_.SetTrackBarPos(bar, 0);
    view_.EnableTrackBar(bar, false);
  }
}

void CVolumeControl::OnTrackBarMoved(int bar, int position) {
  if (bar != IVolumeView::kMainBar) return;
  if (deviceVolume_) {
    deviceVolume_->SetVolume(static_cast<float>(position) / 100.0f);
  } else if (!modern_ && mixer_.IsMixerOpen()) {
    // The reverse of the scaling in ChangeLineMixer: position 50 sets 50 * 655 = 32750.
    mixer_.SetValue(static_cast<uint32_t>(position) * kMixerUnit);
  }
}

void CVolumeControl::OnDeviceVolumeChanged(float level) {
  for (const int bar : kBars) {
    if (view_.HasTrackBar(bar)) view_.SetTrackBarPos(bar, static_cast<int>(level * 100));
  }
}

// Runs on the thread that changed the volume, so it touches no bar itself.
void CVolumeControl::OnVolumeNotify(void* context, float volume, bool) {
  static_cast<CVolumeControl*>(context)->view_.PostDeviceVolume(volume);
}

}  // namespace Zorv::App
