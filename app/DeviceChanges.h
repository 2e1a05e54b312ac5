// CDeviceChanges: what the main window does when sound devices come or go
// (a headset plugged in or out), without toolkit code. Each of the five
// device names of the settings ("Input", "InputSP", "Output", "OutputSP",
// "Ring") is checked against the devices present: a name that went is
// replaced by the first present device whose name contains it or is
// contained in it, and the settings are saved; sounds on a device that went
// stop; a ring-back tone that plays starts again on the device now chosen;
// the volume bars are bound again; and the calls in progress move to the
// devices now chosen.
//
//   CDeviceChanges changes(host);
//   if (watch.Changed()) changes.OnMultiMediaDeviceChange();   // DeviceWatch.h
//
// An empty name stands for the system's default device, which never goes:
// it is kept as it is.
//
// Threads: the GUI thread, under the framework lock (so the calls cannot
// change state while their devices are switched).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/UserSettings.h"

namespace Zorv::App {

class IDeviceChangesHost {
 public:
  virtual ~IDeviceChangesHost() = default;
  // The five names and the speakerphone switch.
  virtual SUserSettings& Settings() = 0;
  virtual void SaveSettings() = 0;
  // The sounds: the players other than the ring player, the ring player,
  // and the ring-back tone (started again only while it is switched on).
  virtual void StopOutputPlayers() = 0;
  virtual void StopRingPlayer() = 0;
  virtual void RestartRingback() = 0;
  // Binds the volume bars to the output device.
  virtual void ChangeMixer(const std::string& output) = 0;
  virtual bool IsEngineInitialised() = 0;
  // The active-calls view's calls, and whether the engine has one in progress.
  virtual std::vector<int> ActiveCallIds() = 0;
  virtual bool IsCallInProgress(int callId) = 0;
  // Moves the engine's calls to these devices.
  virtual void SetCallDevices(const std::string& input, const std::string& output) = 0;
  // The control interface, while it runs: the devices changed; a call's devices.
  virtual void ControlDevicesChanged() = 0;
  virtual void ControlCallDevices(int callId, const std::string& input, const std::string& output,
                                  bool speakerphone) = 0;
  // The window's own lists of the devices (its options read them).
  virtual void RefillDeviceLists() = 0;
};

class CDeviceChanges {
 public:
  explicit CDeviceChanges(IDeviceChangesHost& host) : host_(host) {}

  // The registered "winmm_devicechange" message; always 0.
  intptr_t OnMultiMediaDeviceChange();

  // The present device that stands in for a stored name that went: the
  // first, in the list's order, whose name contains the stored one or is
  // contained in it; none when no name matches either way.
  static std::optional<std::string> Rematch(const std::string& stored, const std::vector<std::string>& present);

 private:
  IDeviceChangesHost& host_;
};

}  // namespace Zorv::App
