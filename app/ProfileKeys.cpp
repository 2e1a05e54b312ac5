/*
 * Builds the registry paths of the profile and its accounts, and reads typed values from a key the
 * caller has opened. The three reads go through QueryTyped, which passes over a missing value
 * silently but traces one of another type. Both come back as nothing, so the default stays the
 * caller's choice.
 */
#include "app/ProfileKeys.h"

#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"

namespace Zorv::App {

namespace {

bool QueryTyped(const Ng::CRegistryKey& key, const std::string& name, uint32_t wanted, const char* owner,
                uint32_t* number, std::string* text) {
  uint32_t type = Platform::kRegNone;
  Ng::CRegistryKey::SQuery query;
  query.type = &type;
  query.number = number;
  query.text = text;
  if (!key.QueryValue(name, query)) return false;
  // An expandable string also passes as text; a number must match its type exactly.
  if (type == wanted || (wanted == Platform::kRegSz && type == Platform::kRegExpandSz)) return true;
  ZORV_TRACE("%s - the value %s has type %u, the default is used", owner, name.c_str(), type);
  return false;
}

}  // namespace

std::string ProfileKeyPath() {
  if (std::optional<std::string> named = Ng::AppRegistryKeyPath()) return *named;
  return "Software\\" + Engine::GetCompanyName() + "\\" + Engine::GetProductName();
}

std::string UserKeyName(const std::string& userName) { return UserNameToFileName(userName); }

std::string UserKeyPath(const std::string& userName) {
  const std::string name = UserKeyName(userName);
  // Without this test a refused name would yield the profile key's own path with a trailing
  // backslash.
  return name.empty() ? std::string() : ProfileKeyPath() + "\\" + name;
}

std::optional<int32_t> ReadNumber(const Ng::CRegistryKey& key, const std::string& name, const char* owner,
                                  int64_t low, int64_t high) {
  uint32_t number = 0;
  if (!QueryTyped(key, name, Platform::kRegDword, owner, &number, nullptr)) return std::nullopt;
  // The sign is restored before the range check: a stored 0xFFFFFFFF becomes -1, which a `low` of
  // 0 then refuses.
  const auto value = static_cast<int32_t>(number);
  if (value < low || value > high) {
    ZORV_TRACE("%s - the value %s is %d, outside %lld to %lld: the default is used", owner, name.c_str(), value,
               static_cast<long long>(low), static_cast<long long>(high));
    return std::nullopt;
  }
  return value;
}

std::optional<bool> ReadFlag(const Ng::CRegistryKey& key, const std::string& name, const char* owner,
                             bool exactlyOne) {
  uint32_t number = 0;
  if (!QueryTyped(key, name, Platform::kRegDword, owner, &number, nullptr)) return std::nullopt;
  // A stored 2 is true normally and false with `exactlyOne`. That false is a value read, so the
  // caller's default does not replace it.
  return exactlyOne ? number == 1 : number != 0;
}

std::optional<std::string> ReadText(const Ng::CRegistryKey& key, const std::string& name, const char* owner) {
  std::string text;
  if (!QueryTyped(key, name, Platform::kRegSz, owner, nullptr, &text)) return std::nullopt;
  return text;
}

}  // namespace Zorv::App
