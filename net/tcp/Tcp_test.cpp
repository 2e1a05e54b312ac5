#include "net/tcp/Tcp.h"

#include <gtest/gtest.h>

#include "framework/ConnectionsFacade.h"

namespace Zorv::Ng::Connections {
namespace {

// The engine's slot in the framework start: the connections facade starts
// it with the other connection layers and shuts it down at the exit.
TEST(Tcp, StartsAndStopsWithTheFrameworksConnections) {
  SFrameworkServices services;
  services.tcp = &CTcpService::GetInstance();
  CConnectionsFacade connections(services);
  CTcp& tcp = CTcp::GetInstance();
  ASSERT_TRUE(connections.Init());
  EXPECT_TRUE(tcp.IsInitialised());
  EXPECT_FALSE(tcp.Init());  // once only
  connections.Exit();
  ASSERT_TRUE(tcp.WaitUntilStopped(20000));
  EXPECT_FALSE(tcp.IsInitialised());
}

}  // namespace
}  // namespace Zorv::Ng::Connections
