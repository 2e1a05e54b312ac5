// The main window's side of sound devices that come and go
// (app/DeviceChanges.h): the watch asked on the window's timer 60 every
// 2 s, the settings, the sounds, the volume bars, the engine's calls and
// the active-calls view, and the control interface's programs.
//
//   CMainDevices devices(kernel, userSettings, tones, changeMixer, activeCalls);
//   timers.Set(CMainDevices::kWatchTimer, CDeviceWatch::kPollMs);
//   ... timer 60: devices.Poll();
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/DeviceChanges.h"
#include "app/DeviceWatch.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

class CMainControl;
class CRingTones;
class CUserSettings;
class IActiveCallsView;

class CMainDevices final : public IDeviceChangesHost {
 public:
  static constexpr uint32_t kWatchTimer = 60;

  // `control`: the control interface, when the window runs one.
  // `refillLists`: the window reads the machine's devices afresh.
  CMainDevices(Engine::CKernel& kernel, CUserSettings& settings, CRingTones* tones,
               std::function<void(const std::string&)> changeMixer, IActiveCallsView* activeCalls,
               CMainControl* control = nullptr, std::function<void()> refillLists = {});
  // Follows the devices when they changed since the last look.
  void Poll();
  CDeviceChanges& Changes() { return changes_; }

  SUserSettings& Settings() override;
  void SaveSettings() override;
  void StopOutputPlayers() override;
  void StopRingPlayer() override;
  void RestartRingback() override;
  void ChangeMixer(const std::string& output) override;
  bool IsEngineInitialised() override;
  std::vector<int> ActiveCallIds() override;
  bool IsCallInProgress(int callId) override;
  void SetCallDevices(const std::string& input, const std::string& output) override;
  void ControlDevicesChanged() override;
  void ControlCallDevices(int callId, const std::string& input, const std::string& output, bool speakerPhone) override;
  void RefillDeviceLists() override;

 private:
  Engine::CKernel& kernel_;
  CUserSettings& settings_;
  CRingTones* tones_;
  std::function<void(const std::string&)> changeMixer_;
  IActiveCallsView* activeCalls_;
  CMainControl* control_;
  std::function<void()> refillLists_;
  CDeviceWatch watch_;
  CDeviceChanges changes_{*this};
};

}  // namespace Zorv::App
