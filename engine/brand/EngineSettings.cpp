/*
 * Looks up one value under the key "Engine" in the shared configuration store and returns the
 * caller's default unless the value exists with the expected type. Stored text must also be
 * non-empty.
 */
#include "engine/brand/EngineSettings.h"

#include "engine/brand/LabelInfo.h"
#include "framework/config/ConfigurationStore.h"

namespace Zorv::Engine {

using Ng::Configuration::CConfigurationStore;
using Ng::Configuration::CConfigurationValue;

std::string ReadEngineText(const char* name, const std::string& defaultValue) {
  CConfigurationValue value;
  if (CConfigurationStore::GetInstance().GetValue(kEngineSettingsKey, name, value) &&
      value.GetType() == CConfigurationValue::kTypeString && !value.GetString().empty()) {
    return value.GetString();
  }
  return defaultValue;
}

int32_t ReadEngineInt(const char* name, int32_t defaultValue) {
  CConfigurationValue value;
  // Unlike empty text, a stored 0 counts as a value and is returned, not replaced by the default.
  if (CConfigurationStore::GetInstance().GetValue(kEngineSettingsKey, name, value) &&
      value.GetType() == CConfigurationValue::kTypeInt) {
    return value.GetInt();
  }
  return defaultValue;
}

}  // namespace Zorv::Engine
