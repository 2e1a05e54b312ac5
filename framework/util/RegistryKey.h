// CRegistryKey: the holder of one open registry key (platform/Registry.h),
// with query, enumeration, write, create, delete and copy operations. The
// client keeps window positions, URL handlers, the autostart entry and its
// statistics through it.
//
//   CRegistryKey key;
//   if (key.Open(Platform::kRegCurrentUser, "Software\\Plovik\\Window", true))
//     key.SetDWORD("Left", 100);
//
// Every operation on a closed key does nothing and answers false, 0 or the
// default; the destructor closes the key. Open, OpenSubKey, OpenReadOnly and
// CreateSubKey ignore leading backslashes of the subkey path. The ...Ex forms
// take an extra access mask first (view flags, one store here).
//
// An object belongs to one caller; it takes no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace Zorv::Ng {

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Opens root\subKey for reading, writing and enumerating; with `create`
  // a missing key is created.
  bool Open(Platform::HRegKey root, const std::string& subKey, bool create) {
    return OpenEx(0, root, subKey, create);
  }
  bool OpenEx(uint32_t extra, Platform::HRegKey root, const std::string& subKey, bool create);
  bool OpenSubKey(const CRegistryKey& parent, const std::string& subKey, bool create) {
    return OpenSubKeyEx(0, parent, subKey, create);
  }
  bool OpenSubKeyEx(uint32_t extra, const CRegistryKey& parent, const std::string& subKey, bool create);
  bool OpenReadOnlyEx(uint32_t extra, Platform::HRegKey root, const std::string& subKey);
  // The application's key (SetAppRegistryKey, RegistryHelpers.h), created
  // when missing; false while it is not named.
  bool OpenAppKey();
  bool OpenAppSubKey(const std::string& subKey, bool create) { return OpenAppSubKeyEx(0, subKey, create); }
  bool OpenAppSubKeyEx(uint32_t extra, const std::string& subKey, bool create);
  void Close();
  bool IsOpen() const { return key_ != 0; }
  Platform::HRegKey Handle() const { return key_; }

  bool CreateSubKey(const std::string& subKey) { return CreateSubKeyEx(0, subKey); }
  bool CreateSubKeyEx(uint32_t extra, const std::string& subKey);

  uint32_t GetSubKeyCount() const;
  bool GetSubKeyName(uint32_t index, std::string& name) const;
  uint32_t GetValueCount() const;

  // By index.
  bool GetValueName(uint32_t index, std::string& name) const;
  bool GetValueType(uint32_t index, uint32_t& type) const;
  bool GetValueString(uint32_t index, std::string& text) const;
  bool GetValueDWORD(uint32_t index, uint32_t& number) const;
  bool GetValueBinary(uint32_t index, std::vector<uint8_t>& data) const;
  // By name (empty: the default value).
  bool GetValueSize(const std::string& name, uint32_t& size) const;
  bool QueryString(const std::string& name, std::string& text) const;
  bool QueryDWORD(const std::string& name, uint32_t& number) const;
  bool QueryDefaultString(std::string& text) const;
  bool GetDefaultString(std::string& text) const { return QueryDefaultString(text); }
  bool QueryBinary(const std::string& name, std::vector<uint8_t>& data) const;
  std::string GetString(const std::string& name, const std::string& defaultValue) const;
  uint32_t GetDWORD(const std::string& name, uint32_t defaultValue) const;

  bool SetString(const std::string& name, const std::string& text);
  bool SetDefaultString(const std::string& text);
  bool SetDWORD(const std::string& name, uint32_t number);
  bool SetBinary(const std::string& name, const void* data, size_t size);
  bool DeleteValue(const std::string& name);
  bool DeleteSubKeyTree(const std::string& subKey);

  // Copies the source key's values and, recursively, its subkeys into the
  // destination. Strings arrive as plain strings (of a multi-string only the
  // first); a value of another type than string, number or binary ends the
  // copy with false.
  static bool CopyKeyTree(CRegistryKey& source, CRegistryKey& destination);

  // The general reader, by index (`name` is an output then) or by name.
  // Every output may be null. A string-type value fills `text` (up to its
  // first zero), a binary one `binary`, a 32-bit number `number`, a 64-bit
  // one `number64`. When the output for the value's type is missing the
  // answer is still true when a name, type or size output was given.
  struct SQuery {
    std::string* name = nullptr;
    uint32_t* type = nullptr;
    std::string* text = nullptr;
    uint32_t* number = nullptr;
    std::vector<uint8_t>* binary = nullptr;
    uint64_t* number64 = nullptr;
    uint32_t* size = nullptr;
  };
  bool QueryValue(uint32_t index, const SQuery& query) const;
  bool QueryValue(const std::string& name, const SQuery& query) const;

 private:
  static bool Read(uint32_t type, const std::string& data, const SQuery& query);

  Platform::HRegKey key_ = 0;
};

}  // namespace Zorv::Ng
