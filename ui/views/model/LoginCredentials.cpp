/*
 * Holds one login (name, sealed password, auto-logon flag) in memory and mirrors it in a registry
 * section under the current user's profile key. SetUsername reloads the password and flag from the
 * registry, while SetCredentials replaces all three and writes them back. The password stays
 * sealed in memory and is opened only in GetPassword, with the current name as part of the
 * context. Public methods take mutex_; the helpers ending in Locked expect it to be held already.
 */
#include "ui/views/model/LoginCredentials.h"

#include <optional>

#include "app/ProfileKeys.h"
#include "app/TextFormats.h"
#include "engine/keys/PasswordCipher.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryKey.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "ui/views/model/InputText.h"

namespace Zorv::Views {

namespace {

constexpr const char* kFormatMarker = "1";
constexpr const char* kUsernameValue = "Username";
constexpr const char* kPasswordValue = "Password";
constexpr const char* kAutoLogonValue = "AutoLogon";
constexpr const char* kCountValue = "Count";

// Callers that only read or clear pass create as false and take a failed open as nothing stored.
bool OpenSection(Ng::CRegistryKey& key, const char* section, bool create) {
  return key.Open(Platform::kRegCurrentUser, App::ProfileKeyPath() + "\\" + section, create);
}

// The user name the sealed password is bound to: names differ only in the
// case of their letters for the service.
std::string Context(const std::string& userName) { return Platform::ToLowerAscii(userName); }

// Seal and Open must build the same context string. "Anna" and "ANNA" both give "logon:anna"; a
// change to the prefix or the case folding would leave stored passwords that no longer open.
bool Seal(const std::string& password, const std::string& userName, std::string& sealed) {
  return Engine::SealStoredSecret(password, sealed, "logon:" + Context(userName));
}

std::optional<std::string> Open(const std::string& sealed, const std::string& userName) {
  return Engine::OpenStoredSecret(sealed, "logon:" + Context(userName));
}

std::string CleanUserName(const std::string& userName) {
  return CleanTypedText(userName, CLoginCredentials::kMaxUserNameCharacters);
}

}  // namespace

// The instance is built on the first call, which therefore reads the registry.
CLoginCredentials& CLoginCredentials::GetInstance() {
  static CLoginCredentials instance;
  return instance;
}

CLoginCredentials::CLoginCredentials() {
  std::string stored;
  {
    // The lock ends with this block because SetUsername takes mutex_ itself; holding it across
    // that call would lock it twice on one thread.
    std::lock_guard lock(mutex_);
    stored = StoredUserNameLocked();
  }
  SetUsername(stored);
}

std::string CLoginCredentials::GetUsername() {
  std::lock_guard lock(mutex_);
  return userName_;
}

void CLoginCredentials::SetUsername(const std::string& userName) {
  std::lock_guard lock(mutex_);
  userName_ = CleanUserName(userName);
  LoadLocked();
}

// An empty password, or one that cannot be sealed, leaves sealed_ empty, but the name and the flag
// are still saved.
void CLoginCredentials::SetCredentials(const std::string& userName, std::string& password, bool autoLogon) {
  std::lock_guard lock(mutex_);
  Ng::CRegistryKey accounts;
  if (OpenSection(accounts, kAccountsSection, true)) accounts.SetDefaultString(kFormatMarker);
  // Set before sealing, since the password is bound to the cleaned name.
  userName_ = CleanUserName(userName);
  sealed_.clear();
  if (!password.empty() && !Seal(password, userName_, sealed_)) {
    ZORV_TRACE("CLoginCredentials::SetCredentials - the password cannot be sealed");
    sealed_.clear();
  }
  // This is the caller's own string, wiped whether or not sealing worked, so the caller cannot use
  // it after this call.
  App::WipeString(password);
  autoLogon_ = autoLogon;
  SaveLocked();
}

std::string CLoginCredentials::GetPassword() {
  std::lock_guard lock(mutex_);
  Ng::CRegistryKey accounts;
  const bool open = OpenSection(accounts, kAccountsSection, false);
  std::string marker;
  if (open) accounts.QueryDefaultString(marker);
  // Puts the marker back when a password is held but the section's default value is empty.
  if (!sealed_.empty() && marker.empty() && open) accounts.SetDefaultString(kFormatMarker);
  if (!sealed_.empty()) {
    if (std::optional<std::string> password = Open(sealed_, userName_)) return *password;
    ZORV_TRACE("CLoginCredentials::GetPassword - the password held for this name does not open");
  }
  // A value that belongs to the stored name and does not open is broken:
  // it goes. One sealed for the name stored last stays for that name.
  if (Platform::EqualsNoCase(StoredUserNameLocked(), userName_)) ClearStoredPasswordLocked();
  sealed_.clear();
  return {};
}

bool CLoginCredentials::GetAutoLogon() {
  std::lock_guard lock(mutex_);
  return autoLogon_;
}

// Appends to names without clearing it, and skips entries already there by exact, case-sensitive
// comparison.
void CLoginCredentials::GetRememberedUsernames(std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  Ng::CRegistryKey section;
  if (!OpenSection(section, kUsernamesSection, false)) return;
  const uint32_t count = section.GetDWORD(kCountValue, 0);
  // The stored count is capped at 100, so the index stays within the two digits of the value
  // names, 00 to 99.
  for (uint32_t index = 0; index < count && index < 100; ++index) {
    const std::string name = section.GetString(Platform::Format("%s%02u", kUsernamePrefix, index), "");
    bool held = false;
    for (const std::string& known : names) held = held || known == name;
    if (!held) names.push_back(name);
  }
}

void CLoginCredentials::Forget(const std::string& userName) {
  std::lock_guard lock(mutex_);
  // Cleaned the same way as the names that SetCredentials stores, so the two compare alike.
  const std::string name = CleanUserName(userName);
  if (name.empty() || !Platform::EqualsNoCase(StoredUserNameLocked(), name)) return;
  Ng::CRegistryKey accounts;
  if (OpenSection(accounts, kAccountsSection, false)) {
    accounts.SetString(kUsernameValue, "");
    accounts.SetBinary(kPasswordValue, "", 0);
    accounts.SetDWORD(kAutoLogonValue, 0);
  }
  // The login in memory may be for another name than the stored one; then it is left as it is.
  if (Platform::EqualsNoCase(userName_, name)) {
    sealed_.clear();
    autoLogon_ = false;
  }
}

// Does not compare the stored name with userName_, so sealed_ may belong to another name until
// GetPassword tries to open it.
void CLoginCredentials::LoadLocked() {
  sealed_.clear();
  autoLogon_ = false;
  Ng::CRegistryKey accounts;
  if (!OpenSection(accounts, kAccountsSection, false)) return;
  std::vector<uint8_t> bytes;
  if (accounts.QueryBinary(kPasswordValue, bytes)) sealed_.assign(bytes.begin(), bytes.end());
  autoLogon_ = accounts.GetDWORD(kAutoLogonValue, 0) == 1;
}

void CLoginCredentials::SaveLocked() {
  Ng::CRegistryKey accounts;
  if (!OpenSection(accounts, kAccountsSection, true)) {
    ZORV_TRACE("CLoginCredentials::Save - the profile section cannot be opened");
    return;
  }
  accounts.SetString(kUsernameValue, userName_);
  // Without auto-logon the stored password is emptied but sealed_ is kept, so GetPassword still
  // works until the next SetUsername reloads from the registry.
  if (autoLogon_) {
    accounts.SetBinary(kPasswordValue, sealed_.data(), sealed_.size());
  } else {
    accounts.SetBinary(kPasswordValue, "", 0);
  }
  accounts.SetDWORD(kAutoLogonValue, autoLogon_ ? 1 : 0);
}

std::string CLoginCredentials::StoredUserNameLocked() {
  Ng::CRegistryKey accounts;
  if (!OpenSection(accounts, kAccountsSection, false)) return {};
  return accounts.GetString(kUsernameValue, "");
}

void CLoginCredentials::ClearStoredPasswordLocked() {
  Ng::CRegistryKey accounts;
  if (!OpenSection(accounts, kAccountsSection, false)) return;
  std::vector<uint8_t> bytes;
  // Writes only when there are bytes to clear, so repeated GetPassword calls without a password do
  // not rewrite the value.
  if (accounts.QueryBinary(kPasswordValue, bytes) && !bytes.empty()) accounts.SetBinary(kPasswordValue, "", 0);
}

}  // namespace Zorv::Views
