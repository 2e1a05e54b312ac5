// For tests: changes the configuration as the management side does, by
// setting (or deleting) values in the store and handing them to the push
// service as one batch.
//
//   PushValues("Storage\\Trace", {{"MemTraceLevel", Int(3)}});
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"

namespace Zorv::Ng::Configuration {

using TPushedValues = std::vector<std::pair<std::string, CConfigurationValue>>;

// `keyPath` is resolved in the system scope; with `deleted` the values are
// removed (their records only name them). Returns the resolved key path.
inline std::string PushValues(const std::string& keyPath, const TPushedValues& values, bool deleted = false,
                              CConfigurationStore& store = CConfigurationStore::GetInstance(),
                              CPushService& push = CPushService::GetInstance()) {
  const std::string resolved = store.ResolveKeyPath(keyPath);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& [name, value] = values[i];
    CConfigurationValue old;
    const bool oldExists = store.GetValue(resolved, name, old, CConfigurationStore::kScopeBase);
    if (deleted) {
      store.DeleteValue(resolved, name);
    } else {
      store.SetValue(resolved, name, value);
    }
    push.NotifyChange(resolved, name, oldExists, old, deleted ? CConfigurationValue() : value, deleted, i == 0,
                      i + 1 == values.size());
  }
  return resolved;
}

inline CConfigurationValue PushedInt(int32_t number) {
  CConfigurationValue value;
  value.SetInt(number);
  return value;
}

}  // namespace Zorv::Ng::Configuration
