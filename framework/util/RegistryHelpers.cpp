/*
 * Reads, writes, lists and deletes registry values and keys through the Platform registry calls,
 * reporting failure as false, null or the caller's default. The plain functions pass 0 as `extra`
 * to their Ex forms, which add those bits to the access rights they ask for. The AppReg functions
 * work below one profile path under the current user; SetAppRegistryKey has to set it first, and
 * until then they fail or return defaults. That path is the state shared between calls and is
 * guarded by a mutex.
 */
#include "framework/util/RegistryHelpers.h"

#include <cstring>
#include <mutex>

#include "platform/LastError.h"

namespace Zorv::Ng {

using namespace Platform;

namespace _Private {

// "\\Software\X" becomes "Software\X"; backslashes further in stay. A path of nothing but
// backslashes becomes empty.
std::string StripLeadingBackslashes(const std::string& path) {
  const size_t first = path.find_first_not_of('\\');
  return first == std::string::npos ? std::string() : path.substr(first);
}

}  // namespace _Private

namespace {

using _Private::StripLeadingBackslashes;

// Closes a key at the end of a scope.
class CKeyCloser {
 public:
  // Takes over a key that is already open. Build it after the open has succeeded, since the
  // destructor closes whatever it was given.
  explicit CKeyCloser(HRegKey key) : key_(key) {}
  ~CKeyCloser() { RegistryCloseKey(key_); }
  // A copy would close the same key a second time.
  CKeyCloser(const CKeyCloser&) = delete;
  CKeyCloser& operator=(const CKeyCloser&) = delete;

 private:
  HRegKey key_;
};

// The common end of the write functions. It creates the key instead of just opening it, so a first
// write needs no preparation, and asks for no more than the right to set values besides `extra`.
bool WriteValue(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name, uint32_t type,
                const void* data, size_t size) {
  HRegKey key = 0;
  if (RegistryCreateKey(root, StripLeadingBackslashes(subKey), extra | kKeySetValue, key) != kErrorSuccess) {
    return false;
  }
  CKeyCloser closer(key);
  return RegistrySetValue(key, name, type, data, size) == kErrorSuccess;
}

// A plain string value as text: up to its first zero byte.
bool ReadText(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name, std::string& text) {
  HRegKey key = 0;
  if (RegistryOpenKey(root, StripLeadingBackslashes(subKey), extra | kKeyQueryValue, key) != kErrorSuccess) {
    return false;
  }
  CKeyCloser closer(key);
  uint32_t type = 0;
  std::string data;
  // A value of another type counts as absent. `text` is assigned after this check, so a failure
  // leaves it as it was.
  if (RegistryQueryValue(key, name, &type, &data) != kErrorSuccess || type != kRegSz) return false;
  text.assign(data.c_str());
  return true;
}

// Opens every value's and subkey's listing: the path gets a backslash
// appended, which the registry ignores.
std::unique_ptr<std::vector<std::string>> List(HRegKey root, const std::string& path, bool subKeys) {
  HRegKey key = 0;
  // Unlike in the value functions, the path is not stripped of leading backslashes here.
  if (RegistryOpenKey(root, path + "\\", kKeyRead, key) != kErrorSuccess) return nullptr;
  CKeyCloser closer(key);
  // Created with the first name, so a result that is not null holds at least one. Null stands both
  // for a key without entries and for one that could not be opened.
  std::unique_ptr<std::vector<std::string>> names;
  for (uint32_t index = 0;; ++index) {
    std::string name;
    const uint32_t result =
        subKeys ? RegistryEnumKey(key, index, name) : RegistryEnumValue(key, index, name, nullptr, nullptr);
    // The end of the list and a real error both stop the loop; names gathered so far are still
    // returned.
    if (result != kErrorSuccess) break;
    if (!names) names = std::make_unique<std::vector<std::string>>();
    names->push_back(std::move(name));
  }
  return names;
}

std::mutex gAppKeyMutex;
// Without a value until SetAppRegistryKey is called, which the AppReg functions treat as failure.
std::optional<std::string> gAppKeyPath;  // guarded by gAppKeyMutex

// Works on a copy of the path, so the mutex is not held during registry access. With the path
// "Software\C\P", the section "Audio" gives "Software\C\P\Audio", and an empty section gives the
// profile key itself.
std::optional<std::string> SectionPath(const std::string& section) {
  std::optional<std::string> path = AppRegistryKeyPath();
  if (path && !section.empty()) *path += "\\" + section;
  return path;
}

}  // namespace

bool RegWriteString(HRegKey root, const std::string& subKey, const std::string& name, const std::string& value) {
  return RegWriteStringEx(0, root, subKey, name, value);
}

// The size counts the terminating zero: "abc" is stored as 4 bytes.
bool RegWriteStringEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                      const std::string& value) {
  // With its terminating zero, as a string value is stored.
  return WriteValue(extra, root, subKey, name, kRegSz, value.c_str(), value.size() + 1);
}

bool RegWriteDWORD(HRegKey root, const std::string& subKey, const std::string& name, uint32_t value) {
  return RegWriteDWORDEx(0, root, subKey, name, value);
}

bool RegWriteDWORDEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                     uint32_t value) {
  // The number's bytes are stored as they lie in memory, and the read functions copy them back the
  // same way.
  return WriteValue(extra, root, subKey, name, kRegDword, &value, sizeof value);
}

bool RegWriteQWORDEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                     uint64_t value) {
  return WriteValue(extra, root, subKey, name, kRegQword, &value, sizeof value);
}

uint32_t RegReadDWORD(HRegKey root, const std::string& subKey, const std::string& name, uint32_t defaultValue) {
  return RegReadDWORDEx(0, root, subKey, name, defaultValue);
}

uint32_t RegReadDWORDEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                        uint32_t defaultValue) {
  HRegKey key = 0;
  if (RegistryOpenKey(root, StripLeadingBackslashes(subKey), extra | kKeyQueryValue, key) != kErrorSuccess) {
    return defaultValue;
  }
  CKeyCloser closer(key);
  uint32_t type = 0;
  std::string data;
  // The type alone does not fix the length of the stored data, so the size is checked too before 4
  // bytes are copied.
  if (RegistryQueryValue(key, name, &type, &data) != kErrorSuccess || type != kRegDword || data.size() != 4) {
    return defaultValue;
  }
  uint32_t value = 0;
  std::memcpy(&value, data.data(), 4);
  return value;
}

std::string RegReadString(HRegKey root, const std::string& subKey, const std::string& name,
                          const std::string& defaultValue) {
  return RegReadStringEx(0, root, subKey, name, defaultValue);
}

std::string RegReadStringEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                            const std::string& defaultValue) {
  std::string text;
  // A stored empty string is a successful read and comes back empty; the default stands in for a
  // missing key, a missing value or one of another type.
  return ReadText(extra, root, subKey, name, text) ? text : defaultValue;
}

std::string RegReadDefaultString(HRegKey root, const std::string& subKey, const std::string& defaultValue) {
  return RegReadDefaultStringEx(0, root, subKey, defaultValue);
}

std::string RegReadDefaultStringEx(uint32_t extra, HRegKey root, const std::string& subKey,
                                   const std::string& defaultValue) {
  // The empty name addresses the key's unnamed default value.
  return RegReadStringEx(extra, root, subKey, "", defaultValue);
}

bool RegDeleteKeyTree(HRegKey root, const std::string& subKey) { return RegDeleteKeyTreeEx(0, root, subKey); }

// Deletes depth first, because a registry key with subkeys cannot be deleted. It is not all or
// nothing: when a subkey fails, those deleted before it are already gone and the result is false.
bool RegDeleteKeyTreeEx(uint32_t extra, HRegKey root, const std::string& subKey) {
  const std::string path = StripLeadingBackslashes(subKey);
  HRegKey key = 0;
  if (RegistryOpenKey(root, path, extra | kRegDelete | kKeyEnumerateSubKeys, key) != kErrorSuccess) return false;
  for (;;) {
    std::string name;
    // Index 0 each time: deleting a subkey moves the remaining ones up, so a rising index would
    // skip some.
    if (RegistryEnumKey(key, 0, name) != kErrorSuccess) break;
    // Has to stop here, as index 0 would otherwise keep returning the same subkey without end.
    if (!RegDeleteKeyTreeEx(extra, key, name)) break;
  }
  // Closed by hand rather than by a CKeyCloser, so that our own handle is gone before the key is
  // deleted.
  RegistryCloseKey(key);
  return RegistryDeleteKey(root, path) == kErrorSuccess;
}

std::unique_ptr<std::vector<std::string>> RegListSubKeys(HRegKey root, const std::string& path) {
  return List(root, path, true);
}

std::unique_ptr<std::vector<std::string>> RegListValueNames(HRegKey root, const std::string& path) {
  return List(root, path, false);
}

// Affects later calls; one that has already fetched its path finishes with the old one.
void SetAppRegistryKey(const std::string& company, const std::string& profile) {
  std::lock_guard lock(gAppKeyMutex);
  gAppKeyPath = "Software\\" + company + "\\" + profile;
}

// Returns a copy made under the lock, so the caller never holds a reference to the guarded string.
std::optional<std::string> AppRegistryKeyPath() {
  std::lock_guard lock(gAppKeyMutex);
  return gAppKeyPath;
}

bool AppRegRead(const std::string& section, const std::string& name, uint32_t* number, std::string* text,
                uint64_t* number64) {
  return AppRegReadEx(0, section, name, number, text, number64);
}

// The first pointer that is not null, in the order number, text, number64, decides which type is
// expected; later ones are ignored. A stored value of another type gives false without trying the
// next pointer, and on failure the outputs keep their values.
bool AppRegReadEx(uint32_t extra, const std::string& section, const std::string& name, uint32_t* number,
                  std::string* text, uint64_t* number64) {
  const std::optional<std::string> path = SectionPath(section);
  if (!path) return false;
  HRegKey key = 0;
  if (RegistryOpenKey(kRegCurrentUser, *path, extra | kKeyQueryValue, key) != kErrorSuccess) return false;
  CKeyCloser closer(key);
  uint32_t type = 0;
  std::string data;
  if (RegistryQueryValue(key, name, &type, &data) != kErrorSuccess) return false;
  if (number) {
    if (type != kRegDword || data.size() != 4) return false;
    std::memcpy(number, data.data(), 4);
    return true;
  }
  if (text) {
    if (type != kRegSz) return false;
    text->assign(data.c_str());
    return true;
  }
  if (number64) {
    if (type != kRegQword || data.size() != 8) return false;
    std::memcpy(number64, data.data(), 8);
    return true;
  }
  // Reached when all three pointers are null: even an existing value then gives false.
  return false;
}

bool AppRegWrite(const std::string& section, const std::string& name, const uint32_t* number,
                 const std::string* text, const uint64_t* number64) {
  return AppRegWriteEx(0, section, name, number, text, number64);
}

// Chooses by the same order as the read: the first pointer that is not null is written and the
// others are ignored. With none given, nothing is written and the result is false.
bool AppRegWriteEx(uint32_t extra, const std::string& section, const std::string& name, const uint32_t* number,
                   const std::string* text, const uint64_t* number64) {
  const std::optional<std::string> path = SectionPath(section);
  if (!path) return false;
  if (number) return RegWriteDWORDEx(extra, kRegCurrentUser, *path, name, *number);
  if (text) return RegWriteStringEx(extra, kRegCurrentUser, *path, name, *text);
  if (number64) return RegWriteQWORDEx(extra, kRegCurrentUser, *path, name, *number64);
  return false;
}

// The default also covers the time before the profile path is set, so a caller cannot tell that
// from a missing value.
std::string AppRegGetString(const std::string& section, const std::string& name, const std::string& defaultValue) {
  std::string text;
  return AppRegRead(section, name, nullptr, &text, nullptr) ? text : defaultValue;
}

uint32_t AppRegGetInt(const std::string& section, const std::string& name, uint32_t defaultValue) {
  uint32_t value = 0;
  return AppRegRead(section, name, &value, nullptr, nullptr) ? value : defaultValue;
}

uint64_t AppRegGetQWORD(const std::string& section, const std::string& name, uint64_t defaultValue) {
  uint64_t value = 0;
  return AppRegRead(section, name, nullptr, nullptr, &value) ? value : defaultValue;
}

// For callers that must tell a missing value from a stored one; `value` is unchanged when the
// result is false.
bool AppRegReadDWORD(const std::string& section, const std::string& name, uint32_t& value) {
  return AppRegRead(section, name, &value, nullptr, nullptr);
}

bool AppRegReadString(const std::string& section, const std::string& name, std::string& value) {
  return AppRegRead(section, name, nullptr, &value, nullptr);
}

bool AppRegWriteInt(const std::string& section, const std::string& name, uint32_t value) {
  return AppRegWrite(section, name, &value, nullptr, nullptr);
}

// Stored as a 64-bit value, so AppRegGetInt will not find it and returns its default. Likewise
// AppRegGetQWORD does not read what AppRegWriteInt stored.
bool AppRegWriteQWORD(const std::string& section, const std::string& name, uint64_t value) {
  return AppRegWrite(section, name, nullptr, nullptr, &value);
}

}  // namespace Zorv::Ng
