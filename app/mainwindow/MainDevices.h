// The main window's side of sound devices that come and go
// (app/DeviceChanges.h): the watch, whose lists are read on the window's
// timer 60 a moment after the system told of a change (every 2 s where it
// cannot tell), the settings, the sounds, the volume bars, the engine's
// calls and the active-calls view, and the control interface's programs.
//
//   CMainDevices devices(kernel, userSettings, tones, changeMixer, activeCalls);
//   devices.Watch(timers);
//   ... timer 60: devices.OnWatchTimer(timers);
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DeviceChanges.h"
#include "app/DeviceWatch.h"

class QSocketNotifier;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

class CMainControl;
class CMainTimers;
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
  ~CMainDevices();
  CMainDevices(const CMainDevices&) = delete;
  CMainDevices& operator=(const CMainDevices&) = delete;
  // Waits for the system to tell of changes on the GUI thread's loop
  // (without one it asks on timer 60 every CDeviceWatch::kPollMs).
  void Watch(CMainTimers& timers);
  // Timer 60: follows the devices when they changed since the last look.
  void OnWatchTimer(CMainTimers& timers);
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
  std::unique_ptr<QSocketNotifier> told_;
  CDeviceChanges changes_{*this};
};

}  // namespace Zorv::App
