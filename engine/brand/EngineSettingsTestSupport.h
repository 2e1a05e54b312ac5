// For tests: the engine's settings in a registry of the test's own.
#pragma once

#include <cstdint>
#include <string>

#include "engine/brand/LabelInfo.h"
#include "framework/config/ConfigurationStore.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"

namespace Zorv::Engine::Test {

// The engine's settings (configuration key "Engine") in a registry of the
// test's own, for the life of this object.
class CTestEngineSettings {
 public:
  // Members are constructed before this body runs, so the folder already has its path. The reset
  // drops label texts cached from the registry used before.
  CTestEngineSettings() {
    Platform::SetRegistryFolder(folder_.Path());
    ResetLabelCache();
  }
  // Runs before `folder_` is destroyed, so the registry stops using the folder first. The reset
  // keeps this test's values from reaching the next one.
  ~CTestEngineSettings() {
    Platform::SetRegistryFolder("");
    ResetLabelCache();
  }
  // The registry folder is process-wide; a copy's destructor would switch it back while the other
  // object is still in use.
  CTestEngineSettings(const CTestEngineSettings&) = delete;
  CTestEngineSettings& operator=(const CTestEngineSettings&) = delete;
  bool SetText(const char* name, const std::string& text) {
    Platform::HRegKey key = 0;
    const std::string path =
        std::string(Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + kEngineSettingsKey;
    if (Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key) !=
        Platform::kErrorSuccess) {
      return false;
    }
    // The size includes the terminating zero, so "ab" is stored as 3 bytes.
    const bool ok = Platform::RegistrySetValue(key, name, Platform::kRegSz, text.c_str(), text.size() + 1) ==
                    Platform::kErrorSuccess;
    Platform::RegistryCloseKey(key);
    // Label texts are cached on first use; without this a getter called earlier would go on
    // returning the old setting.
    ResetLabelCache();
    return ok;
  }
  // The label cache is left as it is: what it takes from the settings is read as text.
  bool SetNumber(const char* name, uint32_t number) {
    Platform::HRegKey key = 0;
    const std::string path =
        std::string(Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + kEngineSettingsKey;
    if (Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key) !=
        Platform::kErrorSuccess) {
      return false;
    }
    const bool ok = Platform::RegistrySetValue(key, name, Platform::kRegDword, &number, sizeof number) ==
                    Platform::kErrorSuccess;
    Platform::RegistryCloseKey(key);
    return ok;
  }
  const std::string& Folder() const { return folder_.Path(); }

 private:
  Platform::CTestTempFolder folder_;
};

}  // namespace Zorv::Engine::Test
