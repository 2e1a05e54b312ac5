// The volume and mute of the program's own sound on one playback device,
// for the volume sliders of the main window and the settings.
//
// CAudioImplementer opens the device in the program's audio session and
// prepares (never starts) a render stream, which makes the session's volume
// exist; CAudioSessionVolume owns one and passes the volume operations on.
// Changes that others make (the desktop's mixer) come back through the
// change callback, changes made here do not.
//
//   CAudioSessionVolume volume;
//   if (volume.Create(kProgramAudioSession, "Speakers", this, &OnVolume)) volume.SetVolume(0.5f);
//
// Used on the main window's thread; the callback runs on the thread that
// changed the session.
#pragma once

#include <memory>
#include <string>

#include "audio/devices/WmAudioDevice.h"

namespace Zorv::Audio {

using VolumeChangeCallback = void (*)(void* context, float volume, bool muted);

class CAudioImplementer final : public CWmAudioDevice {
 public:
  CAudioImplementer(const SGuid& session, const std::string& deviceName, void* context, VolumeChangeCallback callback);
  ~CAudioImplementer() override;
  bool IsReady() const { return ready_; }

  void OnSessionVolumeChanged(float volume, bool muted) override;
  void OnSessionDisconnected(EDisconnectReason reason) override;

 private:
  bool ready_ = false;
  void* context_;
  VolumeChangeCallback callback_;
};

class CAudioSessionVolume {
 public:
  ~CAudioSessionVolume() { Release(); }
  bool Create(const SGuid& session, const std::string& deviceName, void* context, VolumeChangeCallback callback);
  void Release() { implementer_.reset(); }

  bool SetVolume(float volume) { return implementer_ && implementer_->SetVolume(volume); }
  bool GetVolume(float& volume) const { return implementer_ && implementer_->GetVolume(volume); }
  bool SetMute(bool muted) { return implementer_ && implementer_->SetMute(muted); }
  bool IsMuted(bool& muted) const { return implementer_ && implementer_->IsMuted(muted); }

 private:
  std::unique_ptr<CAudioImplementer> implementer_;
};

}  // namespace Zorv::Audio
