/*
 * Tests how the local address table is filtered and cached, with made-up system tables in place of
 * the machine's own.
 */
#include "framework/ConnectionsFacade.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zorv::Ng {
namespace {

Platform::SIPv4Address Row(uint32_t address) { return {address, 0xFFFFFF00, "eth0", 2, 0}; }

std::vector<uint32_t> Addresses(const std::vector<Platform::SIPv4Address>& rows) {
  std::vector<uint32_t> addresses;
  for (const auto& row : rows) addresses.push_back(row.address);
  return addresses;
}

class ConnectionsFacadeTest : public testing::Test {
 protected:
  // The substitute table is set through a static call and outlives the fixture, so it is cleared
  // for the next test.
  void TearDown() override { Platform::SetLocalIPv4AddressesForTest(std::nullopt); }
  SFrameworkServices services_;
  CConnectionsFacade facade_{services_};
};

TEST_F(ConnectionsFacadeTest, TheTableDropsAnyAndLoopbackAndIsKeptOnceRead) {
  Platform::SetLocalIPv4AddressesForTest(
      std::vector<Platform::SIPv4Address>{Row(0x7F000001), Row(0xC0A80102), Row(0x00000000), Row(0x0A650105)});
  // Two of the four rows are dropped and the others keep their order.
  EXPECT_EQ(Addresses(facade_.GetLocalAddresses()), (std::vector<uint32_t>{0xC0A80102, 0x0A650105}));

  // The system's table changes, but the kept one must still be returned.
  Platform::SetLocalIPv4AddressesForTest(std::vector<Platform::SIPv4Address>{Row(0x0A000001)});
  EXPECT_EQ(Addresses(facade_.GetLocalAddresses()), (std::vector<uint32_t>{0xC0A80102, 0x0A650105}));
}

TEST_F(ConnectionsFacadeTest, ATableTheSystemDidNotGiveIsAskedForAgain) {
  Platform::SetLocalIPv4AddressesForTest(std::vector<Platform::SIPv4Address>{});
  // An empty table does not make Init fail.
  ASSERT_TRUE(facade_.Init());
  EXPECT_TRUE(facade_.GetLocalAddresses().empty());

  Platform::SetLocalIPv4AddressesForTest(std::vector<Platform::SIPv4Address>{Row(0x7F000001), Row(0x0A650A01)});
  // The earlier empty result was not kept, so this call reads the new table.
  EXPECT_EQ(Addresses(facade_.GetLocalAddresses()), (std::vector<uint32_t>{0x0A650A01}));
}

}  // namespace
}  // namespace Zorv::Ng
