// The two identities the client sends with many requests: the hardware
// address of the machine's network adapter, and the product version of the
// running program.
//
//   uint8_t mac[6];
//   GetNetworkAdapterInfo().GetMacAddressBytes(mac, sizeof mac);
//   GetNetworkAdapterInfo().FormatMacAddress('-')     // "00-11-22-33-44-55", "" when none
//   GetProductVersionInfo().text                      // "0.01 build 001"
//
// The adapter is chosen among the kernel's interfaces (/sys/class/net, in
// the order of their numbers): an Ethernet or wireless interface backed by a
// device (not a bridge, tunnel or other virtual one), with a six-byte
// address whose first byte is 0 or one of 0x02, 0x04, 0x08, 0x10, 0x11,
// 0xA0, 0xAA, 0xAC (the range the service's machine records accept). The
// first one that is up wins; without one that is up, the first that
// qualifies. The address is kept until ResetMacAddressCache (the engine
// calls it at every logon); when nothing qualifies, nothing is kept and the
// next request looks again.
//
// Threads: both objects may be used from any thread; the adapter's cache is
// guarded by a mutex of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Zorv::App {

class CNetworkAdapterInfo {
 public:
  // Reads the interfaces described by `classFolder` (tests give a tree of
  // their own).
  explicit CNetworkAdapterInfo(std::string classFolder = "/sys/class/net");

  // Copies at most `length` bytes of the address; false, the buffer zeroed,
  // when no adapter qualifies.
  bool GetMacAddressBytes(uint8_t* buffer, size_t length);
  // Twelve upper-case hex digits, with `separator` between the bytes unless
  // it is '\0'; empty when no adapter qualifies.
  std::string FormatMacAddress(char separator);
  void ResetMacAddressCache();

 private:
  bool Find();  // with mutex_ held

  const std::string classFolder_;
  std::mutex mutex_;
  bool cached_ = false;           // guarded by mutex_
  std::vector<uint8_t> address_;  // guarded by mutex_
};

// The process-wide adapter identity over /sys/class/net.
CNetworkAdapterInfo& GetNetworkAdapterInfo();
// The same as GetNetworkAdapterInfo().ResetMacAddressCache().
void ResetMacAddressCache();

// The running program's product version from its version block.
struct SProductVersionInfo {
  bool valid = false;  // "ProductVersion" read as "%d.%d build %d"
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string text;  // "ProductVersion" as it stands
};

// Read once, on first use.
const SProductVersionInfo& GetProductVersionInfo();
// What a program's version block says (the running one for an empty name).
SProductVersionInfo ReadProductVersionInfo(const std::string& fileName = {});

}  // namespace Zorv::App
