// The desktop's web proxy settings as the browser-proxy facade sees them,
// and the copy of the user's own settings that it keeps among the VTP
// options, so that a crash while the settings point at the local proxy is
// repaired at the next start.
//
// The settings are reached through IInetProxySettingsStore: the GNOME
// desktop's settings (GnomeProxySettings.h) in the program, a fake in tests.
//
// Threads: no state of its own beyond the store's; the facade calls with the
// framework lock held.
#pragma once

#include <cstdint>
#include <string>

#include "vtp/OsAdaptors.h"

namespace Vtp::InternetExplorerProxy {

// A copy of the system's proxy settings.
struct CInetProxySettings {
  // Bits of `flags`.
  static constexpr uint32_t kDirect = 1;
  static constexpr uint32_t kProxy = 2;
  static constexpr uint32_t kAutoConfigScript = 4;
  static constexpr uint32_t kAutoDetect = 8;

  uint32_t flags = kDirect | kProxy;
  uint32_t port = 0;               // of the proxy server
  std::string proxyAddress;        // host of the proxy server, without scheme and port
  std::string localIfBeginsWith;   // the bypass list, entries separated by ';'

  bool operator==(const CInetProxySettings&) const = default;
};

// Where the desktop keeps its proxy settings.
class IInetProxySettingsStore {
 public:
  virtual ~IInetProxySettingsStore() = default;
  // False when the desktop has no such settings or they cannot be read.
  virtual bool QueryInetProxySettings(CInetProxySettings& settings) = 0;
  // Applies the settings so that running programs take them; false when
  // they could not be set.
  virtual bool ApplyInetProxySettings(const CInetProxySettings& settings) = 0;
};

// The saved copy among the VTP options ("InetProxySetting_..."); the
// address "<<CLEARED>>" means that no copy waits to be restored.
class CSavedInetProxySettings {
 public:
  static constexpr const char* kClearedMarker = "<<CLEARED>>";

  explicit CSavedInetProxySettings(IOs_Configuration* configuration) : configuration_(configuration) {}

  void Save(const CInetProxySettings& settings);
  void Clear();
  // False without a configuration, without a copy, or with the marker.
  bool Load(CInetProxySettings& settings);

 private:
  IOs_Configuration* configuration_;
};

}  // namespace Vtp::InternetExplorerProxy
