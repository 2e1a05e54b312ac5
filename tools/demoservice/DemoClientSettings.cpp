/*
 * Writes where the demo service runs, and if wanted its account, into the settings the client
 * reads, and reads the connection server's address back. WriteDemoClientSettings puts each address
 * and port under the engine's key in the user's registry through WriteEngineValue; the account
 * goes through the logon credentials instead. Both public functions first set the registry's
 * company name, since it decides which settings folder is used.
 */
#include "tools/demoservice/DemoClientSettings.h"

#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "framework/config/ConfigurationStore.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Tools {

namespace {

// The same folder of settings as the client's, which names it after the company.
void UseTheClientsSettings() {
  const std::string company = Engine::GetCompanyName();
  // An empty name leaves the registry's own company name as it is.
  if (!company.empty()) Platform::SetRegistryCompanyName(company);
}

bool WriteEngineValue(const char* name, uint32_t type, const void* bytes, size_t size) {
  Platform::HRegKey key = 0;
  const std::string path =
      std::string(Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + Engine::kEngineSettingsKey;
  if (Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key) !=
      Platform::kErrorSuccess) {
    return false;
  }
  const bool ok = Platform::RegistrySetValue(key, name, type, bytes, size) == Platform::kErrorSuccess;
  Platform::RegistryCloseKey(key);
  return ok;
}

bool WriteEnginePort(const char* name, uint16_t port) {
  const uint32_t value = port;  // little-endian, as a DWORD is stored
  return WriteEngineValue(name, Platform::kRegDword, &value, sizeof value);
}

}  // namespace

bool WriteDemoClientSettings(const CDemoService::SInfo& info, std::string* error, bool rememberAccount) {
  UseTheClientsSettings();
  if (!WriteEngineValue(Engine::kConnectionServerAddressValue, Platform::kRegSz, info.address.c_str(), info.address.size() + 1) ||
      !WriteEnginePort(Engine::kConnectionServerUdpPortValue, info.udpPort) ||
      !WriteEnginePort(Engine::kConnectionServerTcpPortValue, info.tcpPort) ||
      !WriteEngineValue(Engine::kVStunServerAddressValue, Platform::kRegSz, info.vstunAddress.c_str(),
                        info.vstunAddress.size() + 1) ||
      !WriteEnginePort(Engine::kVStunServerPortValue, info.vstunPort) ||
      !WriteEngineValue(Engine::kBandwidthTestServerValue, Platform::kRegSz, info.address.c_str(),
                        info.address.size() + 1) ||
      !WriteEnginePort(Engine::kBandwidthTestPortValue, info.bandwidthPort) ||
      !WriteEngineValue(Engine::kClientSiteAddressValue, Platform::kRegSz, info.clientSite.c_str(),
                        info.clientSite.size() + 1) ||
      !WriteEngineValue(Engine::kWebCaFileValue, Platform::kRegSz, info.clientSiteCa.c_str(),
                        info.clientSiteCa.size() + 1)) {
    if (error) *error = "the service's address could not be written to the settings";
    return false;
  }
  if (!rememberAccount) return true;
  std::string password = info.password;
  Views::CLoginCredentials credentials;
  credentials.SetCredentials(info.user, password, true);
  // Whether the password was kept is seen by reading it back; on a mismatch the service's settings
  // stay written.
  if (credentials.GetPassword() != info.password) {
    if (error) *error = "the demo account's password could not be kept";
    return false;
  }
  return true;
}

std::string ConfiguredService() {
  UseTheClientsSettings();
  return Engine::ReadEngineText(Engine::kConnectionServerAddressValue, "");
}

}  // namespace Zorv::Tools
