/*
 * Wraps one registry handle per object, with key_ at 0 whenever nothing is open. The open
 * functions close the previous key first and reset key_ on failure, so the other operations can
 * rely on IsOpen alone. Reads by index or by name fetch a value's raw type and bytes, and Read
 * decides which of the requested outputs they may fill; the typed getters merely choose those
 * outputs. The application key's path comes from RegistryHelpers, and deleting a subtree is handed
 * back to it. CopyKeyTree is built from these same members.
 */
#include "framework/util/RegistryKey.h"

#include <cstring>

#include "framework/util/RegistryHelpers.h"
#include "platform/LastError.h"

namespace Zorv::Ng {

using namespace Platform;
using _Private::StripLeadingBackslashes;

namespace {

// Write, enumerate and query: what Open asks for.
constexpr uint32_t kOpenAccess = kKeyWrite | kKeyEnumerateSubKeys | kKeyQueryValue;  // 0x2000F
// Lacks kKeyWrite, so SetDWORD through a key opened this way answers false.
constexpr uint32_t kReadOnlyAccess = kKeyEnumerateSubKeys | kKeyQueryValue;          // 9

}  // namespace

// Tries a plain open first and creates the key only when the platform reports it as not found;
// another error ends with false even with `create`. The key is made through a temporary object on
// the root and then opened a second time, because CreateSubKeyEx keeps no handle.
bool CRegistryKey::OpenEx(uint32_t extra, HRegKey root, const std::string& subKey, bool create) {
  Close();
  const std::string path = StripLeadingBackslashes(subKey);
  const uint32_t result = RegistryOpenKey(root, path, extra | kOpenAccess, key_);
  if (result == kErrorSuccess) return true;
  key_ = 0;
  if (result != kErrorFileNotFound || !create) return false;
  // The inner OpenEx gets `create` as false, so the recursion stops after one level.
  CRegistryKey parent;
  if (!parent.OpenEx(0, root, "", false) || !parent.CreateSubKeyEx(extra, path)) return false;
  if (RegistryOpenKey(root, path, extra | kOpenAccess, key_) == kErrorSuccess) return true;
  key_ = 0;
  return false;
}

bool CRegistryKey::OpenSubKeyEx(uint32_t extra, const CRegistryKey& parent, const std::string& subKey,
                                bool create) {
  // Closing comes before the look at the parent, so an object passed as its own parent is closed
  // by now and the call answers false.
  Close();
  if (!parent.IsOpen()) return false;
  const std::string path = StripLeadingBackslashes(subKey);
  const uint32_t result = RegistryOpenKey(parent.key_, path, extra | kOpenAccess, key_);
  if (result == kErrorSuccess) return true;
  key_ = 0;
  if (result != kErrorFileNotFound || !create) return false;
  // The parent is const and CreateSubKey is not, so a second holder opened on the parent's handle
  // does the creating.
  CRegistryKey self;
  if (!self.OpenEx(0, parent.key_, "", false) || !self.CreateSubKey(path)) return false;
  if (RegistryOpenKey(parent.key_, path, extra | kOpenAccess, key_) == kErrorSuccess) return true;
  key_ = 0;
  return false;
}

bool CRegistryKey::OpenReadOnlyEx(uint32_t extra, HRegKey root, const std::string& subKey) {
  Close();
  if (RegistryOpenKey(root, StripLeadingBackslashes(subKey), extra | kReadOnlyAccess, key_) == kErrorSuccess) {
    return true;
  }
  key_ = 0;
  return false;
}

// RegistryCreateKey opens an existing key as well as making a missing one, so no separate open is
// tried. While no path is named, nothing is created.
bool CRegistryKey::OpenAppKey() {
  Close();
  const std::optional<std::string> path = AppRegistryKeyPath();
  if (!path) return false;
  if (RegistryCreateKey(kRegCurrentUser, *path, kKeyAllAccess, key_) == kErrorSuccess) return true;
  key_ = 0;
  return false;
}

// Goes through the application key, which is created when missing even if `create` is false. The
// subkey path is handed on as it is, without stripping leading backslashes.
bool CRegistryKey::OpenAppSubKeyEx(uint32_t extra, const std::string& subKey, bool create) {
  Close();
  // `app` closes the application key on return, while the subkey's own handle stays open in key_.
  CRegistryKey app;
  if (!app.OpenAppKey()) return false;
  if (RegistryOpenKey(app.key_, subKey, extra | kKeyAllAccess, key_) == kErrorSuccess) return true;
  key_ = 0;
  if (create && RegistryCreateKey(app.key_, subKey, extra | kKeyAllAccess, key_) == kErrorSuccess) return true;
  key_ = 0;
  return false;
}

void CRegistryKey::Close() {
  if (key_ != 0) RegistryCloseKey(key_);
  // Zeroing the handle makes a second Close do nothing, such as the destructor's after an explicit
  // one.
  key_ = 0;
}

bool CRegistryKey::CreateSubKeyEx(uint32_t extra, const std::string& subKey) {
  if (!IsOpen()) return false;
  HRegKey created = 0;
  if (RegistryCreateKey(key_, StripLeadingBackslashes(subKey), extra | kKeyRead, created) != kErrorSuccess) {
    return false;
  }
  // Only the handle goes; the new key stays in the registry for the caller to open.
  RegistryCloseKey(created);
  return true;
}

// Enumerates from index 0 until the first failure, so the cost grows with the number of subkeys,
// and an error ends the count just as the end of the list does.
uint32_t CRegistryKey::GetSubKeyCount() const {
  if (!IsOpen()) return 0;
  uint32_t count = 0;
  std::string name;
  while (RegistryEnumKey(key_, count, name) == kErrorSuccess) ++count;
  return count;
}

bool CRegistryKey::GetSubKeyName(uint32_t index, std::string& name) const {
  return IsOpen() && RegistryEnumKey(key_, index, name) == kErrorSuccess;
}

uint32_t CRegistryKey::GetValueCount() const {
  if (!IsOpen()) return 0;
  uint32_t count = 0;
  std::string name;
  while (RegistryEnumValue(key_, count, name, nullptr, nullptr) == kErrorSuccess) ++count;
  return count;
}

bool CRegistryKey::QueryValue(uint32_t index, const SQuery& query) const {
  if (!IsOpen()) return false;
  std::string name;
  uint32_t type = 0;
  std::string data;
  if (RegistryEnumValue(key_, index, name, &type, &data) != kErrorSuccess) return false;
  // Filled before Read runs, so the name is set even when Read then answers false.
  if (query.name) *query.name = name;
  return Read(type, data, query);
}

bool CRegistryKey::QueryValue(const std::string& name, const SQuery& query) const {
  if (!IsOpen()) return false;
  uint32_t type = 0;
  std::string data;
  if (RegistryQueryValue(key_, name, &type, &data) != kErrorSuccess) return false;
  return Read(type, data, query);
}

// Type and size are written before the type is judged. For a 32-bit number, asking only for `type`
// gives true, asking only for `text` gives false.
bool CRegistryKey::Read(uint32_t type, const std::string& data, const SQuery& query) {
  if (query.type) *query.type = type;
  if (query.size) *query.size = static_cast<uint32_t>(data.size());
  const bool described = query.name || query.type || query.size;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
    case kRegMultiSz:
      if (!query.text) return described;
      query.text->assign(data.c_str());  // up to the first zero: a multi-string's first string
      return true;
    case kRegBinary:
      if (!query.binary) return described;
      query.binary->assign(data.begin(), data.end());
      return true;
    case kRegDword:
    case kRegDwordBigEndian:
      if (!query.number) return described;
      // More than 4 bytes would overrun the output. A shorter value leaves the remaining bytes 0:
      // the bytes 34 12 give 0x1234 on a little-endian machine.
      if (data.size() > 4) return false;
      *query.number = 0;
      std::memcpy(query.number, data.data(), data.size());
      return true;
    case kRegQword:
      if (!query.number64) return described;
      if (data.size() > 8) return false;
      *query.number64 = 0;
      std::memcpy(query.number64, data.data(), data.size());
      return true;
    default:
      return false;
  }
}

bool CRegistryKey::GetValueName(uint32_t index, std::string& name) const {
  SQuery query;
  query.name = &name;
  return QueryValue(index, query);
}

bool CRegistryKey::GetValueType(uint32_t index, uint32_t& type) const {
  SQuery query;
  query.type = &type;
  return QueryValue(index, query);
}

bool CRegistryKey::GetValueString(uint32_t index, std::string& text) const {
  SQuery query;
  query.text = &text;
  return QueryValue(index, query);
}

// Only `number` is requested, so a string value answers false instead of counting as described.
bool CRegistryKey::GetValueDWORD(uint32_t index, uint32_t& number) const {
  SQuery query;
  query.number = &number;
  return QueryValue(index, query);
}

bool CRegistryKey::GetValueBinary(uint32_t index, std::vector<uint8_t>& data) const {
  SQuery query;
  query.binary = &data;
  return QueryValue(index, query);
}

bool CRegistryKey::GetValueSize(const std::string& name, uint32_t& size) const {
  SQuery query;
  query.size = &size;
  return QueryValue(name, query);
}

bool CRegistryKey::QueryString(const std::string& name, std::string& text) const {
  SQuery query;
  query.text = &text;
  return QueryValue(name, query);
}

bool CRegistryKey::QueryDWORD(const std::string& name, uint32_t& number) const {
  SQuery query;
  query.number = &number;
  return QueryValue(name, query);
}

bool CRegistryKey::QueryDefaultString(std::string& text) const { return QueryString("", text); }

bool CRegistryKey::QueryBinary(const std::string& name, std::vector<uint8_t>& data) const {
  uint32_t size = 0;
  if (!GetValueSize(name, size)) return false;
  SQuery query;
  query.binary = &data;
  return QueryValue(name, query);
}

// Expandable strings and multi-strings count here too, since Read treats them like plain ones; a
// variable such as %HOME% stays unexpanded.
std::string CRegistryKey::GetString(const std::string& name, const std::string& defaultValue) const {
  std::string text;
  return QueryString(name, text) ? text : defaultValue;
}

uint32_t CRegistryKey::GetDWORD(const std::string& name, uint32_t defaultValue) const {
  uint32_t number = 0;
  return QueryDWORD(name, number) ? number : defaultValue;
}

bool CRegistryKey::SetString(const std::string& name, const std::string& text) {
  // The terminating zero is stored as well: "Hello" takes 6 bytes, which is also what GetValueSize
  // reports.
  return IsOpen() && RegistrySetValue(key_, name, kRegSz, text.c_str(), text.size() + 1) == kErrorSuccess;
}

bool CRegistryKey::SetDefaultString(const std::string& text) { return SetString("", text); }

bool CRegistryKey::SetDWORD(const std::string& name, uint32_t number) {
  return IsOpen() && RegistrySetValue(key_, name, kRegDword, &number, sizeof number) == kErrorSuccess;
}

bool CRegistryKey::SetBinary(const std::string& name, const void* data, size_t size) {
  return IsOpen() && RegistrySetValue(key_, name, kRegBinary, data, size) == kErrorSuccess;
}

bool CRegistryKey::DeleteValue(const std::string& name) {
  return IsOpen() && RegistryDeleteValue(key_, name) == kErrorSuccess;
}

bool CRegistryKey::DeleteSubKeyTree(const std::string& subKey) {
  return IsOpen() && RegDeleteKeyTree(key_, subKey);
}

// Subkeys are copied before values, depth first. A failure leaves what was already copied in the
// destination; values of the same name are overwritten and others there are left alone.
bool CRegistryKey::CopyKeyTree(CRegistryKey& source, CRegistryKey& destination) {
  if (!source.IsOpen() || !destination.IsOpen()) return false;
  for (uint32_t index = 0; index < source.GetSubKeyCount(); ++index) {
    std::string name;
    if (!source.GetSubKeyName(index, name)) return false;
    CRegistryKey from;
    CRegistryKey to;
    if (!from.OpenSubKey(source, name, false) || !to.OpenSubKey(destination, name, true)) return false;
    if (!CopyKeyTree(from, to)) return false;
  }
  // The loop has no bound of its own; a failing query ends it.
  for (uint32_t index = 0;; ++index) {
    std::string name;
    uint32_t type = 0;
    SQuery query;
    query.name = &name;
    query.type = &type;
    if (!source.QueryValue(index, query)) {
      // The end of the values, or a value of a type that is not copied.
      uint32_t values = source.GetValueCount();
      // With 3 values the query fails at index 3, and 3 >= 3 means success; a value refused by
      // Read at index 1 gives 1 >= 3, a failure. GetValueCount does not go through Read, so
      // refused values are counted too.
      return index >= values;
    }
    switch (type) {
      case kRegBinary: {
        std::vector<uint8_t> data;
        if (!source.GetValueBinary(index, data) || !destination.SetBinary(name, data.data(), data.size())) {
          return false;
        }
        break;
      }
      case kRegDword:
      case kRegDwordBigEndian: {
        uint32_t number = 0;
        if (!source.GetValueDWORD(index, number) || !destination.SetDWORD(name, number)) return false;
        break;
      }
      case kRegSz:
      case kRegExpandSz:
      case kRegMultiSz: {
        std::string text;
        if (!source.GetValueString(index, text) || !destination.SetString(name, text)) return false;
        break;
      }
      default:
        // A 64-bit number ends up here: Read accepts it because name and type were requested, but
        // no case copies it.
        return false;
    }
  }
}

}  // namespace Zorv::Ng
