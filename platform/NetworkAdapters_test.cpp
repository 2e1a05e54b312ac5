/*
 * Checks the adapter choice against hand-made lists given through the test hook, then the address
 * format with and without a separator, and last a listing of the real machine. The hook outlives a
 * test, so the table test clears it when its cases are done; otherwise the listing test would see
 * the last case's adapters.
 */
#include "platform/NetworkAdapters.h"

#include <gtest/gtest.h>

namespace Zorv::Platform {
namespace {

// The last address byte tells the adapters apart, so a case can name its expected winner by that
// byte alone. The index stays 0 because hook lists are not sorted.
SNetworkAdapter Adapter(const char* name, uint32_t type, bool physical, bool up, uint8_t last) {
  SNetworkAdapter adapter;
  adapter.name = name;
  adapter.type = type;
  adapter.physical = physical;
  adapter.up = up;
  const uint8_t address[6] = {0x00, 0x1b, 0x21, 0x00, 0x00, last};
  std::copy(address, address + 6, adapter.address);
  return adapter;
}

TEST(NetworkAdapters, TheFirstPhysicalAdapterAnOperationalOnePreferred) {
  struct SCase {
    const char* name;
    std::vector<SNetworkAdapter> adapters;
    bool found;
    uint8_t last;
  };
  const SCase cases[] = {
      {"loopback and virtual only", {Adapter("lo", 772, false, true, 1), Adapter("veth0", 1, false, true, 2)}, false,
       0},
      {"the first physical one", {Adapter("eth0", 1, true, false, 3), Adapter("eth1", 1, true, false, 4)}, true, 3},
      {"an operational one before a down one", {Adapter("eth0", 1, true, false, 3), Adapter("wlan0", 1, true, true, 5)},
       true, 5},
      {"not Ethernet", {Adapter("ppp0", 512, true, true, 6)}, false, 0},
  };
  for (const SCase& c : cases) {
    SetNetworkAdaptersForTest(c.adapters);
    // Starts non-zero so that a failed lookup that forgot to clear the address would show.
    uint8_t address[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(FirstPhysicalAdapterAddress(address), c.found) << c.name;
    EXPECT_EQ(address[5], c.last) << c.name;
    if (!c.found) { EXPECT_EQ(address[0], 0) << c.name; }
  }
  SetNetworkAdaptersForTest(std::nullopt);
  const uint8_t address[6] = {0x00, 0x1b, 0x21, 0x3a, 0x4c, 0xfe};
  EXPECT_EQ(FormatHardwareAddress(address, '-'), "00-1B-21-3A-4C-FE");
  EXPECT_EQ(FormatHardwareAddress(address, '\0'), "001B213A4CFE");
}

TEST(NetworkAdapters, TheMachinesListReadsWithoutError) {
  // Whatever this machine has: every adapter listed has a name.
  for (const SNetworkAdapter& adapter : NetworkAdapters()) EXPECT_FALSE(adapter.name.empty());
}

}  // namespace
}  // namespace Zorv::Platform
