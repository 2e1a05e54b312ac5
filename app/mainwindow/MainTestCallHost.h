// What the test-call page needs of the main window, as the main window
// gives it: the calls in its active-call list, its devices for calls, and
// its pending WAN test (stopped so that it does not share the line).
// The caller id, the key tone, the ring-back tone and the process priority
// keep the page's defaults.
//
// GUI thread.
#pragma once

#include <functional>

#include "app/MainViews.h"
#include "app/UserSettings.h"
#include "ui/options/audio/TestCallModel.h"

namespace Zorv::App {

class CMainTestCallHost final : public Options::ITestCallHost {
 public:
  CMainTestCallHost(IActiveCallsView& calls, const CUserSettings& settings, std::function<void()> stopWanTest)
      : calls_(calls), settings_(settings), stopWanTest_(std::move(stopWanTest)) {}

  std::vector<int> ActiveCalls() override;
  std::string InputDevice() override { return settings_.Values().input; }
  std::string OutputDevice() override { return settings_.Values().output; }
  void StopWanTest() override { stopWanTest_(); }

 private:
  IActiveCallsView& calls_;
  const CUserSettings& settings_;
  std::function<void()> stopWanTest_;
};

}  // namespace Zorv::App
