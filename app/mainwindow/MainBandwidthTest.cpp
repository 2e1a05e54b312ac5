/*
 * Adapts the kernel and the shared WAN test service to the interface the bandwidth test uses.
 * StartWanTest yields the reference that the cancel, delay and loss calls then take.
 */
#include "app/mainwindow/MainBandwidthTest.h"

#include <limits>

#include "engine/Kernel.h"

namespace Zorv::App {

bool CMainBandwidthTestEnvironment::ConnectionIsUdp() { return kernel_.GetConnectionType() == 0; }

WanTest::WanTestRef CMainBandwidthTestEnvironment::StartWanTest(WanTest::IWanTest* listener) {
  WanTest::WanTestRef test = nullptr;
  WanTest::CWanTest::GetInstance().Start(listener, 0, test);
  return test;
}

void CMainBandwidthTestEnvironment::CancelWanTest(WanTest::WanTestRef test) {
  WanTest::CWanTest::GetInstance().Cancel(test);
}

int32_t CMainBandwidthTestEnvironment::WanTestDelay(WanTest::WanTestRef test, int32_t wan) {
  return WanTest::CWanTest::GetInstance().GetAverageDelay(test, wan);
}

int32_t CMainBandwidthTestEnvironment::WanTestLoss(WanTest::WanTestRef test, int32_t wan) {
  // The service reports an unsigned loss. Values above 2147483647 are held at that limit, so
  // 0xFFFFFFFF does not turn into -1; 25 stays 25.
  const uint32_t loss = WanTest::CWanTest::GetInstance().GetLossPercentage(test, wan);
  return loss > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                           : static_cast<int32_t>(loss);
}

}  // namespace Zorv::App
