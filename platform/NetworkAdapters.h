// The machine's network adapters as the client reports them to the service:
// the hardware address of its first physical adapter (Ethernet or wireless,
// a real device rather than a virtual or loopback one, one that is up
// preferred), read from the kernel's /sys/class/net, in the order of the
// kernel's interface numbers.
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
  uint32_t index = 0;     // the kernel's interface number
  uint32_t type = 0;      // the kernel's ARPHRD_ type: 1 Ethernet (wireless too)
  bool wireless = false;  // an IEEE 802.11 interface
  bool physical = false;  // backed by a device, not virtual
  bool up = false;        // operational
  uint8_t address[6] = {};
};

std::vector<SNetworkAdapter> NetworkAdapters();
// The adapters described by a folder laid out as /sys/class/net (one folder
// per interface with its "ifindex", "type", "address", "addr_len" and
// "operstate" files, a "device" link when it is backed by a device, a
// "wireless" or "phy80211" entry when it is wireless). Adapters whose
// address is not six bytes are left out.
std::vector<SNetworkAdapter> NetworkAdaptersIn(const std::string& classFolder);
// False, with the address zeroed, when the machine has no physical adapter.
bool FirstPhysicalAdapterAddress(uint8_t (&address)[6]);
// Twelve upper-case hex digits with `separator` between the bytes.
std::string FormatHardwareAddress(const uint8_t (&address)[6], char separator);
// Test hook: answer `adapters` instead of the machine's; nullopt restores.
void SetNetworkAdaptersForTest(std::optional<std::vector<SNetworkAdapter>> adapters);

}  // namespace Zorv::Platform
