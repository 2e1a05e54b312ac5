#include "framework/config/ConfigurationStore.h"

#include <algorithm>
#include <cstring>

#include "framework/config/ConfigurationSection.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

using namespace Platform;

namespace {

// One registry value as a configuration value; false for types the
// configuration has not.
bool ToConfigurationValue(uint32_t type, const std::string& data, CConfigurationValue& value) {
  if (type == kRegDword && data.size() == 4) {
    int32_t number = 0;
    std::memcpy(&number, data.data(), 4);
    value.SetInt(number);
    return true;
  }
  if (type == kRegSz || type == kRegExpandSz) {
    value.SetString(data.c_str());  // up to the terminating zero
    return true;
  }
  return false;
}

class CKey {
 public:
  CKey(HRegKey root, const std::string& path, uint32_t access) {
    if (RegistryOpenKey(root, path, access, key_) != kErrorSuccess) key_ = 0;
  }
  ~CKey() {
    if (key_) RegistryCloseKey(key_);
  }
  CKey(const CKey&) = delete;
  CKey& operator=(const CKey&) = delete;
  HRegKey Get() const { return key_; }

 private:
  HRegKey key_ = 0;
};

}  // namespace

CConfigurationStore& CConfigurationStore::GetInstance() {
  static CConfigurationStore store;
  return store;
}

void CConfigurationStore::SetRegistryKey(HRegKey root, const std::string& keyPath) {
  std::lock_guard lock(mutex_);
  root_ = root;
  registryKey_ = keyPath;
}

void CConfigurationStore::Init() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

bool CConfigurationStore::IsReady() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

std::string CConfigurationStore::ResolveKeyPath(const std::string& keyPath) {
  std::string resolved = ToLowerAscii(keyPath);
  if (resolved.empty() || resolved.front() != '\\') resolved = "\\system\\" + resolved;
  while (resolved.size() > 1 && resolved.back() == '\\') resolved.pop_back();
  return resolved;
}

std::string CConfigurationStore::RegistryPath(const std::string& resolvedKeyPath) const {
  return registryKey_ + resolvedKeyPath;  // the registry ignores the doubled backslash
}

bool CConfigurationStore::GetValue(const std::string& keyPath, const std::string& valueName,
                                   CConfigurationValue& value) {
  HRegKey root = 0;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    root = root_;
    path = RegistryPath(ResolveKeyPath(keyPath));
  }
  CKey key(root, path, kKeyQueryValue);
  if (!key.Get()) return false;
  uint32_t type = 0;
  std::string data;
  if (RegistryQueryValue(key.Get(), valueName, &type, &data) != kErrorSuccess) return false;
  CConfigurationValue read;
  if (!ToConfigurationValue(type, data, read)) return false;
  value = read;
  return true;
}

bool CConfigurationStore::FindFirst(const std::string& keyPath, CConfigurationSection& section) {
  const std::string base = ResolveKeyPath(keyPath);
  SEnumeration enumeration;
  HRegKey root = 0;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    root = root_;
    path = RegistryPath(base);
  }
  CKey key(root, path, kKeyRead);
  if (key.Get()) {
    enumeration.keyPaths.push_back(base);
    std::vector<std::string> children;
    std::string name;
    for (uint32_t index = 0; RegistryEnumKey(key.Get(), index, name) == kErrorSuccess; ++index) {
      children.push_back(ToLowerAscii(name));
    }
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) enumeration.keyPaths.push_back(base + "\\" + child);
  }
  {
    std::lock_guard lock(mutex_);
    enumerations_[&section] = std::move(enumeration);
  }
  return FindNext(section);
}

bool CConfigurationStore::FindNext(CConfigurationSection& section) {
  for (;;) {
    HRegKey root = 0;
    std::string keyPath;
    std::string path;
    {
      std::lock_guard lock(mutex_);
      auto it = enumerations_.find(&section);
      if (it == enumerations_.end()) return false;
      if (it->second.next >= it->second.keyPaths.size()) {
        enumerations_.erase(it);
        return false;
      }
      keyPath = it->second.keyPaths[it->second.next++];
      root = root_;
      path = RegistryPath(keyPath);
    }
    CKey key(root, path, kKeyQueryValue);
    if (!key.Get()) continue;
    section.ResetBindings();
    bool anyValue = false;
    std::string name;
    uint32_t type = 0;
    std::string data;
    for (uint32_t index = 0; RegistryEnumValue(key.Get(), index, name, &type, &data) == kErrorSuccess; ++index) {
      CConfigurationValue value;
      if (!ToConfigurationValue(type, data, value)) continue;
      anyValue = true;
      if (value.GetType() == CConfigurationValue::kTypeInt) {
        section.ApplyInt(name, value.GetInt());
      } else {
        section.ApplyString(name, value.GetString());
      }
    }
    // A key holds configuration only through its values.
    if (anyValue && section.CompleteKey(keyPath)) return true;
  }
}

}  // namespace Zorv::Ng::Configuration
