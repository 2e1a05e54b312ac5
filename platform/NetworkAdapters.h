// The machine's network adapters as the client reports them to the service:
// the hardware address of its first physical adapter (Ethernet or wireless,
// a real device rather than a virtual or loopback one, one that is up
// preferred), read from the kernel's /sys/class/net.
//
//   uint8_t mac[6];
//   if (FirstPhysicalAdapterAddress(mac)) ...   // FormatHardwareAddress(mac, '-')
//
// Threads: any.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Platform {

struct SNetworkAdapter {
  std::string name;
  uint32_t type = 0;      // the kernel's ARPHRD_ type: 1 Ethernet (wireless too)
  bool physical = false;  // backed by a device, not virtual
  bool up = false;        // operational
  uint8_t address[6] = {};
};

std::vector<SNetworkAdapter> NetworkAdapters();
// False, with the address zeroed, when the machine has no physical adapter.
bool FirstPhysicalAdapterAddress(uint8_t (&address)[6]);
// Twelve upper-case hex digits with `separator` between the bytes.
std::string FormatHardwareAddress(const uint8_t (&address)[6], char separator);
// Test hook: answer `adapters` instead of the machine's; nullopt restores.
void SetNetworkAdaptersForTest(std::optional<std::vector<SNetworkAdapter>> adapters);

}  // namespace Zorv::Platform
