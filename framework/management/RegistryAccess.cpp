/*
 * Wraps the platform registry calls so that callers get a plain true, false or count, while the
 * reason for most failures is kept as text in one shared string. Handles live in the callers'
 * variables, with 0 meaning no key: OpenKey fills them and CloseKey resets them. The instance is
 * process-wide, so a failure on one thread replaces the text left by another.
 */
#include "framework/management/RegistryAccess.h"

#include "framework/util/Win32ErrorName.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

namespace {

// Opening and creating ask for the same rights, so one handle serves reading, writing and
// enumerating. Opening therefore fails on a key that the account may read but not write.
constexpr uint32_t kKeyRights = Platform::kKeyQueryValue | Platform::kKeySetValue | Platform::kKeyCreateSubKey |
                                Platform::kKeyEnumerateSubKeys | 0x00020000 /* read control */;

// "\Software\x" becomes "Software\x". A path of backslashes alone gives an empty string; without
// the npos check, substr would throw.
std::string WithoutLeadingBackslashes(const std::string& path) {
  const size_t start = path.find_first_not_of('\\');
  return start == std::string::npos ? std::string() : path.substr(start);
}

}  // namespace

CRegistryAccess& CRegistryAccess::GetInstance() {
  static CRegistryAccess access;
  return access;
}

bool CRegistryAccess::OpenKey(Platform::HRegKey& key, Platform::HRegKey root, const std::string& path, bool create) {
  const std::string relative = WithoutLeadingBackslashes(path);
  uint32_t result = Platform::RegistryOpenKey(root, relative, kKeyRights, key);
  // Creation is tried just for a key that is not there; another error, such as denied access, goes
  // straight to the failure path.
  if (result == Platform::kErrorFileNotFound && create) {
    result = Platform::RegistryCreateKey(root, relative, kKeyRights, key);
  }
  if (result != Platform::kErrorSuccess) {
    // After a failure the variable reads as no key, so a later CloseKey on it does nothing.
    key = 0;
    SetErrorText(result);
    return false;
  }
  return true;
}

void CRegistryAccess::CloseKey(Platform::HRegKey& key) {
  if (key == 0) return;
  Platform::RegistryCloseKey(key);
  key = 0;
}

// Zero can mean no subkeys, no key or a failed query; none of these changes the error text.
uint32_t CRegistryAccess::CountSubKeys(Platform::HRegKey key) {
  uint32_t subKeys = 0;
  if (key == 0 || Platform::RegistryQueryInfoKey(key, &subKeys, nullptr) != Platform::kErrorSuccess) return 0;
  return subKeys;
}

uint32_t CRegistryAccess::CountValues(Platform::HRegKey key) {
  uint32_t values = 0;
  if (key == 0 || Platform::RegistryQueryInfoKey(key, nullptr, &values) != Platform::kErrorSuccess) return 0;
  return values;
}

bool CRegistryAccess::EnumSubKey(Platform::HRegKey key, uint32_t index, std::string& name) {
  return key != 0 && Platform::RegistryEnumKey(key, index, name) == Platform::kErrorSuccess;
}

bool CRegistryAccess::EnumValue(Platform::HRegKey key, uint32_t index, std::string& name, uint32_t& type,
                                std::string& data, bool* noMore) {
  if (noMore) *noMore = false;
  if (key == 0) return false;
  const uint32_t result = Platform::RegistryEnumValue(key, index, name, &type, &data);
  if (noMore) *noMore = result == Platform::kErrorNoMoreItems;
  // Running past the last value is the normal finish of an enumeration, so it leaves the error
  // text alone.
  if (result != Platform::kErrorSuccess && result != Platform::kErrorNoMoreItems) SetErrorText(result);
  return result == Platform::kErrorSuccess;
}

bool CRegistryAccess::DeleteSubKey(Platform::HRegKey key, const std::string& name) {
  return key != 0 && DeleteKeyTree(key, name);
}

bool CRegistryAccess::DeleteKeyTree(Platform::HRegKey parent, const std::string& name) {
  const std::string relative = WithoutLeadingBackslashes(name);
  Platform::HRegKey key = 0;
  uint32_t result =
      Platform::RegistryOpenKey(parent, relative, Platform::kRegDelete | Platform::kKeyEnumerateSubKeys, key);
  if (result != Platform::kErrorSuccess) {
    SetErrorText(result);
    return false;
  }
  std::string child;
  // Children go before their parent. The index stays 0 because each deletion moves the next child
  // to the front: with A and B, removing A puts B at 0, and index 1 would miss it. A child that
  // can't be deleted would come up at 0 forever, hence the break; the delete below is still tried
  // and decides the result.
  while (Platform::RegistryEnumKey(key, 0, child) == Platform::kErrorSuccess) {
    if (!DeleteKeyTree(key, child)) break;
  }
  Platform::RegistryCloseKey(key);
  result = Platform::RegistryDeleteKey(parent, relative);
  if (result != Platform::kErrorSuccess) {
    SetErrorText(result);
    return false;
  }
  return true;
}

bool CRegistryAccess::DeleteValue(Platform::HRegKey key, const std::string& name, bool* missing) {
  if (missing) *missing = false;
  if (key == 0) return false;
  const uint32_t result = Platform::RegistryDeleteValue(key, name);
  if (result == Platform::kErrorSuccess) return true;
  if (missing) *missing = result == Platform::kErrorFileNotFound;
  SetErrorText(result);
  return false;
}

bool CRegistryAccess::WriteString(Platform::HRegKey key, const std::string& name, const std::string& text) {
  if (key == 0) return false;
  // The size includes the terminating null, so "abc" is written as 4 bytes.
  const uint32_t result = Platform::RegistrySetValue(key, name, Platform::kRegSz, text.c_str(), text.size() + 1);
  if (result != Platform::kErrorSuccess) SetErrorText(result);
  return result == Platform::kErrorSuccess;
}

bool CRegistryAccess::WriteDword(Platform::HRegKey key, const std::string& name, uint32_t number) {
  if (key == 0) return false;
  const uint32_t result = Platform::RegistrySetValue(key, name, Platform::kRegDword, &number, sizeof number);
  if (result != Platform::kErrorSuccess) SetErrorText(result);
  return result == Platform::kErrorSuccess;
}

std::string CRegistryAccess::GetLastErrorText() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void CRegistryAccess::SetErrorText(uint32_t code) {
  // The text is built before locking, so the mutex covers just the assignment.
  const std::string text = Platform::Format("%s (%u)\r\n", GetWin32ErrorName(code), code);
  std::lock_guard lock(mutex_);
  lastError_ = text;
}

}  // namespace Zorv::Ng::Configuration
