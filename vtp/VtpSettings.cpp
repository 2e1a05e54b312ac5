/*
 * Reads each setting from the configuration store at the time of the call and falls back to a
 * default when the stored value is absent or unusable.
 */
#include "vtp/VtpSettings.h"

#include "framework/config/ConfigurationStore.h"
#include "platform/File.h"

namespace Vtp {

namespace {

using Zorv::Ng::Configuration::CConfigurationStore;
using Zorv::Ng::Configuration::CConfigurationValue;

constexpr uint32_t kDefaultCapabilities = 16;

// Zero is accepted as a value, so a stored 0 gives a limit of 0, while -1 or a text gives the
// fallback.
uint32_t NumberSetting(const char* name, uint32_t fallback) {
  CConfigurationValue value;
  if (!CConfigurationStore::GetInstance().GetValue(kVtpSettingsKey, name, value) ||
      value.GetType() != CConfigurationValue::kTypeInt || value.GetInt() < 0) {
    return fallback;
  }
  return static_cast<uint32_t>(value.GetInt());
}

}  // namespace

std::string TrustAnchorFile() {
  CConfigurationValue value;
  // An empty text counts as not set. Whether the file exists is not checked here.
  if (CConfigurationStore::GetInstance().GetValue(kVtpSettingsKey, kTrustAnchorFileValue, value) &&
      value.GetType() == CConfigurationValue::kTypeString && !value.GetString().empty()) {
    return value.GetString();
  }
  return Zorv::Platform::ExecutableFolder() + "/" + kDefaultTrustAnchorFileName;
}

SPasLimits PasLimits() {
  // The defaults come from the struct's own initialisers, so they are changed in one place.
  const SPasLimits defaults;
  SPasLimits limits;
  limits.proxies = NumberSetting("PasMaxProxies", defaults.proxies);
  limits.servers = NumberSetting("PasMaxServers", defaults.servers);
  limits.serverAddresses = NumberSetting("PasMaxServerAddresses", defaults.serverAddresses);
  limits.options = NumberSetting("PasMaxOptions", defaults.options);
  return limits;
}

uint32_t CapabilityLimit() { return NumberSetting("MaxCapabilities", kDefaultCapabilities); }

}  // namespace Vtp
