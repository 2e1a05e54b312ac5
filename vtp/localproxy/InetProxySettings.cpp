/*
 * Keeps a copy of the proxy settings as four text options in the VTP configuration. The address
 * option doubles as the state of the copy: saving writes a real address, clearing overwrites it
 * with the marker, and loading looks at it before the rest. Without a configuration, saving and
 * clearing do nothing and loading fails.
 */
#include "vtp/localproxy/InetProxySettings.h"

#include <charconv>

#include "platform/Text.h"

namespace Vtp::InternetExplorerProxy {

namespace {

// These names connect one run with the next; under a changed name, a copy saved earlier would not
// be found.
constexpr const char* kLocalIfBeginsWith = "InetProxySetting_LocalIfBeginsWith";
constexpr const char* kProxyAddress = "InetProxySetting_ProxyAddress";
constexpr const char* kFlags = "InetProxySetting_Flags";
constexpr const char* kPort = "InetProxySetting_Port";

// The whole text must be a number that fits: "", "80x" and "-1" fail. "80x" still stores 80 in
// value, so callers must not use it after a failure.
bool ReadNumber(IOs_Configuration& configuration, const char* name, uint32_t& value) {
  std::string text;
  if (!configuration.IOs_Configuration_GetOption(name, text)) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void CSavedInetProxySettings::Save(const CInetProxySettings& settings) {
  if (!configuration_) return;
  configuration_->IOs_Configuration_SetOption(kLocalIfBeginsWith, settings.localIfBeginsWith);
  configuration_->IOs_Configuration_SetOption(kProxyAddress, settings.proxyAddress);
  configuration_->IOs_Configuration_SetOption(kFlags, std::to_string(settings.flags));
  configuration_->IOs_Configuration_SetOption(kPort, std::to_string(settings.port));
}

void CSavedInetProxySettings::Clear() {
  if (configuration_) configuration_->IOs_Configuration_SetOption(kProxyAddress, kClearedMarker);
}

bool CSavedInetProxySettings::Load(CInetProxySettings& settings) {
  if (!configuration_) return false;
  // Filled apart from the caller's object, which therefore stays unchanged when an option is
  // missing or malformed. An empty address is a valid copy: that user had no proxy.
  CInetProxySettings loaded;
  if (!configuration_->IOs_Configuration_GetOption(kProxyAddress, loaded.proxyAddress)) return false;
  if (Zorv::Platform::EqualsNoCase(loaded.proxyAddress, kClearedMarker)) return false;
  if (!configuration_->IOs_Configuration_GetOption(kLocalIfBeginsWith, loaded.localIfBeginsWith)) return false;
  if (!ReadNumber(*configuration_, kFlags, loaded.flags) || !ReadNumber(*configuration_, kPort, loaded.port)) {
    return false;
  }
  settings = loaded;
  return true;
}

}  // namespace Vtp::InternetExplorerProxy
