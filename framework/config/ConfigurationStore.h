// The framework's configuration store: values addressed by a key path and a
// value name, read by the framework's services one value at a time
// (GetValue) or a key at a time into a configuration section (FindFirst,
// FindNext).
//
// The store reads the registry (platform/Registry.h) below one key,
// HKEY_CURRENT_USER "Software\Zorv\Ng\Configuration" unless told otherwise.
// A key path that begins with a backslash is absolute below that key; any
// other is relative and lies below its "system" key, so "Storage\Trace\local"
// is the registry key "...\Configuration\system\Storage\Trace\local". Key
// paths and value names compare without regard to ASCII case. 32-bit number
// values arrive as numbers, string values as texts; values of other types
// are not part of the configuration.
//
//   CConfigurationValue value;
//   if (CConfigurationStore::GetInstance().GetValue("ngframeworklockusage", "highlockusagethreshold", value)
//       && value.GetType() == CConfigurationValue::kTypeInt) ...
//
// Safe from any thread (its own lock); an enumeration belongs to the section
// it fills, so two enumerations into different sections may run at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace Zorv::Ng::Configuration {

class CConfigurationSection;

// One value: none (0), a 32-bit number (1) or a text (2).
class CConfigurationValue {
 public:
  static constexpr int32_t kTypeNone = 0;
  static constexpr int32_t kTypeInt = 1;
  static constexpr int32_t kTypeString = 2;

  CConfigurationValue() = default;

  void Clear() { *this = CConfigurationValue(); }
  void SetInt(int32_t value) {
    Clear();
    type_ = kTypeInt;
    integer_ = value;
  }
  void SetString(const std::string& value) {
    Clear();
    type_ = kTypeString;
    text_ = value;
  }
  int32_t GetType() const { return type_; }
  int32_t GetInt() const { return integer_; }
  const std::string& GetString() const { return text_; }

 private:
  int32_t type_ = kTypeNone;
  int32_t integer_ = 0;
  std::string text_;
};

class CConfigurationStore {
 public:
  static CConfigurationStore& GetInstance();

  // Where the configuration lives in the registry.
  static constexpr const char* kDefaultRegistryKey = "Software\\Zorv\\Ng\\Configuration";
  void SetRegistryKey(Platform::HRegKey root, const std::string& keyPath);

  // Marks the store initialised; readers that must not load before it
  // (the memory trace's configuration) ask IsReady.
  void Init();
  bool IsReady() const;

  // False when the value is absent (or of a type the configuration has not).
  bool GetValue(const std::string& keyPath, const std::string& valueName, CConfigurationValue& value);

  // Enumerates the key itself and the keys one level below it, in name
  // order, filling `section` with the values of one key per call; a key
  // that leaves a binding without default unset is passed over. The section's
  // key path is the key's absolute path, lower-cased ("\system\...").
  // False when no (further) key fills the section.
  bool FindFirst(const std::string& keyPath, CConfigurationSection& section);
  bool FindNext(CConfigurationSection& section);

  // The absolute, lower-cased form of a key path, without a trailing
  // backslash: "Storage\Trace" is "\system\storage\trace".
  static std::string ResolveKeyPath(const std::string& keyPath);

 private:
  struct SEnumeration {
    std::vector<std::string> keyPaths;  // resolved
    size_t next = 0;
  };
  std::string RegistryPath(const std::string& resolvedKeyPath) const;

  mutable std::mutex mutex_;  // guards everything below
  Platform::HRegKey root_ = Platform::kRegCurrentUser;
  std::string registryKey_ = kDefaultRegistryKey;
  bool ready_ = false;
  std::map<const CConfigurationSection*, SEnumeration> enumerations_;
};

}  // namespace Zorv::Ng::Configuration
