// What the peer-to-peer classes need to know of this machine's network: its
// IPv4 addresses and the address of the interface the default route leaves
// by. The system form reads getifaddrs and the kernel's IPv4 routing table;
// tests fill a CFixedNetworkInfo instead, so that a loopback stand-in can
// play the internet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::P2P {

class INetworkInfo {
 public:
  virtual ~INetworkInfo() = default;
  // Every IPv4 address of an interface that is up (network order).
  virtual std::vector<uint32_t> LocalAddresses() = 0;
  // The address of the default route's interface; false when the machine
  // has no default route.
  virtual bool DefaultRouteAddress(uint32_t& address) = 0;
};

class CSystemNetworkInfo final : public INetworkInfo {
 public:
  std::vector<uint32_t> LocalAddresses() override;
  bool DefaultRouteAddress(uint32_t& address) override;

  // The interface of the first default route in a /proc/net/route text;
  // empty when there is none. Public for tests.
  static std::string DefaultRouteInterface(const std::string& routeTable);
};

// Addresses a test chose; thread-safe for reading once filled.
class CFixedNetworkInfo final : public INetworkInfo {
 public:
  CFixedNetworkInfo(std::vector<uint32_t> addresses, uint32_t defaultRoute)
      : addresses_(std::move(addresses)), defaultRoute_(defaultRoute) {}
  std::vector<uint32_t> LocalAddresses() override { return addresses_; }
  bool DefaultRouteAddress(uint32_t& address) override {
    address = defaultRoute_;
    return defaultRoute_ != 0;
  }

 private:
  std::vector<uint32_t> addresses_;
  uint32_t defaultRoute_;
};

// The machine's own view, used where an owner was given none.
INetworkInfo& NetworkInfo();

// Dotted form of an address in network order.
std::string DottedAddress(uint32_t networkOrder);

}  // namespace Zorv::P2P
