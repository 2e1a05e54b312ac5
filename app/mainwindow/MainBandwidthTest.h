// What the bandwidth test's page needs of the client, as the main window
// gives it: the engine's connection type, the main window's own WAN test
// (cancelled when the page starts one), and the WAN test service.
//
// Called with the framework lock held, on any thread.
#pragma once

#include <functional>

#include "ui/options/bandwidth/BandwidthTestModel.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

class CMainBandwidthTestEnvironment final : public Options::IBandwidthTestEnvironment {
 public:
  CMainBandwidthTestEnvironment(Engine::CKernel& kernel, std::function<void()> cancelMainWindowWanTest)
      : kernel_(kernel), cancelMainWindowWanTest_(std::move(cancelMainWindowWanTest)) {}

  // Connection type 0: UDP.
  bool ConnectionIsUdp() override;
  void CancelMainWindowWanTest() override { cancelMainWindowWanTest_(); }
  WanTest::WanTestRef StartWanTest(WanTest::IWanTest* listener) override;
  void CancelWanTest(WanTest::WanTestRef test) override;
  int32_t WanTestDelay(WanTest::WanTestRef test, int32_t wan) override;
  int32_t WanTestLoss(WanTest::WanTestRef test, int32_t wan) override;

 private:
  Engine::CKernel& kernel_;
  std::function<void()> cancelMainWindowWanTest_;
};

}  // namespace Zorv::App
