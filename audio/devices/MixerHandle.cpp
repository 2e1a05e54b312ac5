/*
 * Binds a slider to a device's volume in one of two ways, chosen once at construction. With core
 * audio, ChangeMixer creates a session volume whose callback moves the slider; with buffer queues
 * it opens the mixer by number, finds the volume control and reads the line. OnSliderMoved writes
 * back along the same path.
 */
#include "audio/devices/MixerHandle.h"

#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioDeviceList.h"
#include "audio/devices/AudioTrace.h"
#include "audio/devices/WaveDevices.h"

namespace Zorv::Audio {

namespace {
// The mixer line's volume control: the master line of the device.
constexpr uint32_t kMasterVolumeControl = 1;
constexpr uint32_t kLineMaximum = 65535;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

CMixerHandle::CMixerHandle() : modern_(UsesCoreAudio()) {}

CMixerHandle::~CMixerHandle() {
  // The session volume was given this object as its callback handle, so it is released before
  // anything else goes.
  sessionVolume_.Release();
  Close();
}

void CMixerHandle::Unbound() {
  if (!slider_) return;
  slider_->SetPos(0);
  slider_->Enable(false);
}

void CMixerHandle::ChangeMixer(std::string deviceName) {
  ZORV_AUDIO_ENTRY("CMixerHandle::ChangeMixer");
  if (modern_) {
    // For an unlisted name the default device's name is written into deviceName, and the session
    // is then created on that one.
    if (CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, deviceName) == -1 &&
        !CAudioDeviceList::GetDefaultAudioOutDevice(nullptr, &deviceName))
      return Unbound();
    if (!sessionVolume_.Create(kProgramAudioSession, deviceName, this, &CMixerHandle::OnVolumeNotify)) return;
    float volume = 0;
    sessionVolume_.GetVolume(volume);
    if (slider_) {
      slider_->Enable(true);
      slider_->SetRange(0, 100);
      slider_->SetPos(static_cast<int>(volume * 100));
    }
    return;
  }
  int number = CAudioDeviceList::Name2Id(CAudioDeviceList::kMixer, deviceName);
  if (number == -1 && !CAudioDeviceList::GetDefaultAudioOutDevice(&number, nullptr)) return Unbound();
  if (!Open(number)) return;
  if (Trim(mixerName_) != deviceName) {
    // The name does not belong to this mixer.
    Close();
    return;
  }
  if (!slider_) return;
  uint32_t value = 0;
  if (FindVolumeControl()) {
    slider_->Enable(true);
    // The line's range of 0 to 65535 becomes 0 to 100, since 65535 / 655 is 100 and a rest that is
    // dropped.
    slider_->SetRange(static_cast<int>(minimum_ / kSliderUnit), static_cast<int>(maximum_ / kSliderUnit));
    if (GetValue(value)) slider_->SetPos(static_cast<int>(value / kSliderUnit));
  } else {
    slider_->Enable(false);
  }
}

void CMixerHandle::OnSliderMoved(IMixerSlider* slider) {
  if (!slider) return;
  const int position = slider->GetPos();
  if (modern_)
    sessionVolume_.SetVolume(position / 100.0f);
  else
    SetValue(static_cast<uint32_t>(position) * kSliderUnit);
}

bool CMixerHandle::Open(int mixerNumber) {
  // With core audio the mixer calls succeed without touching anything; GetValue then leaves its
  // argument as it was.
  if (modern_) return true;
  Close();
  mixerCount_ = WaveDeviceCount(EDataFlow::Render);
  mixerName_.clear();
  lineName_.clear();
  controlName_.clear();
  minimum_ = maximum_ = controlId_ = 0;
  // Having no mixer counts as success, but mixerOpen_ stays false, so finding the control and
  // getting or setting its value still fail.
  if (mixerCount_ == 0) return true;
  if (WaveDeviceName(EDataFlow::Render, mixerNumber, mixerName_) != kWaveOk) return false;
  mixerOpen_ = true;
  return true;
}

bool CMixerHandle::Close() {
  mixerOpen_ = false;
  return true;
}

bool CMixerHandle::FindVolumeControl() {
  if (modern_) return true;
  if (!mixerOpen_) return false;
  lineName_ = mixerName_;
  controlName_ = "Master Volume";
  minimum_ = 0;
  maximum_ = kLineMaximum;
  controlId_ = kMasterVolumeControl;
  return true;
}

bool CMixerHandle::GetValue(uint32_t& value) {
  if (modern_) return true;
  if (!mixerOpen_) return false;
  value = CAudioSessions::LineVolume(mixerName_, CAudioSessions::ELine::Master);
  return true;
}

bool CMixerHandle::SetValue(uint32_t value) {
  if (modern_) return true;
  if (!mixerOpen_) return false;
  CAudioSessions::SetLineVolume(mixerName_, CAudioSessions::ELine::Master, value);
  return true;
}

// Static, because the session calls back with a bare pointer: the object that ChangeMixer passed
// to Create. A volume of 0.8 moves the slider to 80.
void CMixerHandle::OnVolumeNotify(void* handle, float volume, bool) {
  auto* self = static_cast<CMixerHandle*>(handle);
  if (self->modern_ && self->slider_) self->slider_->SetPos(static_cast<int>(volume * 100));
}

}  // namespace Zorv::Audio
