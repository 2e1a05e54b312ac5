// The VTP layer's own settings, read from the framework's configuration
// store (key "Vtp"), each with the deployment's default:
//
//   "TrustAnchorFile"        text: the PEM file of the authorities that sign
//                            the VTP proxies' certificates; default
//                            "vtp-ca.pem" in the program's folder. Nothing
//                            else is trusted for a proxy.
//   "PasMaxProxies"          numbers: how many records of each array of a
//   "PasMaxServers"          proxy-information answer are read (the rest
//   "PasMaxServerAddresses"  are stepped over unread): 2000 proxies (the
//   "PasMaxOptions"          stored list's own limit), 16 well-known servers
//                            of 64 addresses each, 64 options.
//   "MaxCapabilities"        number: capability records read from a control
//                            message (none is used): 16.
//
// A number setting below 0, or of the wrong type, leaves its default.
// Read at each call (the store is cheap to ask); safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Vtp {

inline constexpr const char* kVtpSettingsKey = "Vtp";
inline constexpr const char* kTrustAnchorFileValue = "TrustAnchorFile";
inline constexpr const char* kDefaultTrustAnchorFileName = "vtp-ca.pem";

struct SPasLimits {
  uint32_t proxies = 2000;
  uint32_t servers = 16;
  uint32_t serverAddresses = 64;
  uint32_t options = 64;
};

// The setting, or the default file beside the program.
std::string TrustAnchorFile();
SPasLimits PasLimits();
uint32_t CapabilityLimit();

}  // namespace Vtp
