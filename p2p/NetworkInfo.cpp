#include "p2p/NetworkInfo.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "platform/Process.h"

namespace Zorv::P2P {

namespace {

// One address per interface name: the first IPv4 address the system lists
// for it (network order).
bool InterfaceAddress(const std::string& name, uint32_t& address) {
  for (const Platform::SIPv4Address& entry : Platform::LocalIPv4Addresses()) {
    if (entry.interfaceName != name) continue;
    address = htonl(entry.address);
    return true;
  }
  return false;
}

}  // namespace

std::vector<uint32_t> CSystemNetworkInfo::LocalAddresses() {
  std::vector<uint32_t> addresses;
  for (const Platform::SIPv4Address& entry : Platform::LocalIPv4Addresses()) addresses.push_back(htonl(entry.address));
  return addresses;
}

bool CSystemNetworkInfo::DefaultRouteAddress(uint32_t& address) {
  std::ifstream file("/proc/net/route");
  std::stringstream text;
  text << file.rdbuf();
  const std::string name = DefaultRouteInterface(text.str());
  return !name.empty() && InterfaceAddress(name, address);
}

std::string CSystemNetworkInfo::DefaultRouteInterface(const std::string& routeTable) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...; a
  // default route has destination and mask 0 and is up (flag 1).
  std::istringstream lines(routeTable);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
    const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    if (destination == "00000000" && mask == "00000000" && (flagBits & 1)) return name;
  }
  return {};
}

INetworkInfo& NetworkInfo() {
  static CSystemNetworkInfo system;
  return system;
}

std::string DottedAddress(uint32_t networkOrder) {
  in_addr address{};
  address.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace Zorv::P2P
