// The registry as the registry store uses it: keys opened (and created) by
// path below a root, subkeys and values enumerated by index, key trees
// deleted, strings and numbers written, and the text of the last failure
// kept for status reports. Handles are the caller's variables; an operation
// on a variable that holds no handle fails without action.
//
//   CRegistryAccess& registry = CRegistryAccess::GetInstance();
//   Platform::HRegKey key = 0;
//   if (!registry.OpenKey(key, Platform::kRegCurrentUser, "Software\\x", true)) log(registry.GetLastErrorText());
//   registry.WriteDword(key, "port", 5060);
//   registry.CloseKey(key);
//
// Threads: any; the last-error text is guarded by a leaf lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Registry.h"

namespace Zorv::Ng::Configuration {

class CRegistryAccess {
 public:
  static CRegistryAccess& GetInstance();

  // Leading backslashes of the path are ignored; with `create` a missing key
  // is created with its missing parents.
  bool OpenKey(Platform::HRegKey& key, Platform::HRegKey root, const std::string& path, bool create);
  void CloseKey(Platform::HRegKey& key);
  uint32_t CountSubKeys(Platform::HRegKey key);
  uint32_t CountValues(Platform::HRegKey key);
  bool EnumSubKey(Platform::HRegKey key, uint32_t index, std::string& name);
  // The value at the index: its name, type and bytes. `noMore` (when given)
  // tells the end of the values from a failure.
  bool EnumValue(Platform::HRegKey key, uint32_t index, std::string& name, uint32_t& type, std::string& data,
                 bool* noMore = nullptr);
  // Deletes the subkey with everything below it.
  bool DeleteSubKey(Platform::HRegKey key, const std::string& name);
  // `missing` (when given) tells a value that was not there from another failure.
  bool DeleteValue(Platform::HRegKey key, const std::string& name, bool* missing = nullptr);
  bool WriteString(Platform::HRegKey key, const std::string& name, const std::string& text);
  bool WriteDword(Platform::HRegKey key, const std::string& name, uint32_t number);
  // The last failure: its error name and code, followed by CR LF.
  std::string GetLastErrorText() const;

 private:
  bool DeleteKeyTree(Platform::HRegKey parent, const std::string& name);
  void SetErrorText(uint32_t code);

  mutable std::mutex mutex_;
  std::string lastError_;  // guarded by mutex_
};

}  // namespace Zorv::Ng::Configuration
