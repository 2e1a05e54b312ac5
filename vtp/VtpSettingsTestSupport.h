// For tests only: the VTP layer's settings written where the framework's
// configuration store reads them, in a registry folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/config/ConfigurationStore.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "vtp/VtpSettings.h"

namespace Vtp::Test {

// Redirects the registry to a temporary folder for as long as the object lives, so it has to exist
// before the code under test reads a setting. Use one at a time: the first to be destroyed ends
// the redirection for both.
class CVtpSettingsFolder {
 public:
  CVtpSettingsFolder() { Zorv::Platform::SetRegistryFolder(folder_.Path()); }
  // Runs before folder_ is destroyed, so the registry no longer points there when the folder
  // object goes.
  ~CVtpSettingsFolder() { Zorv::Platform::SetRegistryFolder(""); }
  CVtpSettingsFolder(const CVtpSettingsFolder&) = delete;
  CVtpSettingsFolder& operator=(const CVtpSettingsFolder&) = delete;

  void SetNumber(const char* name, int32_t value) { Write(name, Zorv::Platform::kRegDword, &value, sizeof value); }
  void SetText(const char* name, const std::string& text) {
    // The size includes the terminating zero: "abc" is written as 4 bytes.
    Write(name, Zorv::Platform::kRegSz, text.c_str(), uint32_t(text.size() + 1));
  }

 private:
  static void Write(const char* name, uint32_t type, const void* data, uint32_t size) {
    Zorv::Platform::HRegKey key = 0;
    // A failed ASSERT returns from Write only; the test that called it runs on.
    ASSERT_EQ(Zorv::Platform::RegistryCreateKey(
                  Zorv::Platform::kRegCurrentUser,
                  std::string(Zorv::Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" +
                      kVtpSettingsKey,
                  Zorv::Platform::kKeyAllAccess, key),
              Zorv::Platform::kErrorSuccess);
    Zorv::Platform::RegistrySetValue(key, name, type, data, size);
    Zorv::Platform::RegistryCloseKey(key);
  }

  Zorv::Platform::CTestTempFolder folder_;
};

}  // namespace Vtp::Test
