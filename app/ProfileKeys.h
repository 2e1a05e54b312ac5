// The registry keys of the client's profile (the platform's file-backed
// registry, under HKEY_CURRENT_USER): the profile key
// "Software\<company>\<product>" with one section key per group of
// settings, and below it one key per account.
//
// An account's key is named by the one safe-name rule of the program's
// files (engine/brand/UserFolders.h UserNameToFileName), so a user name from
// outside never names another key than its own.
//
// The typed reads tell a missing value (the caller's default) from one of
// the wrong type or out of range, which they trace before the default is
// taken.
//
// Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/util/RegistryKey.h"

namespace Zorv::App {

// The profile key below HKEY_CURRENT_USER: the application's key once the
// start names it, else "Software\<company>\<product>" of the version block.
std::string ProfileKeyPath();
// The account's key below the profile key; empty for a refused user name.
std::string UserKeyName(const std::string& userName);
// ProfileKeyPath() + "\" + UserKeyName(); empty for a refused user name.
std::string UserKeyPath(const std::string& userName);

// A DWORD value: nothing when missing; nothing, with a trace line naming
// `owner`, when of another type or outside [low, high] (as a signed number).
std::optional<int32_t> ReadNumber(const Ng::CRegistryKey& key, const std::string& name, const char* owner,
                                  int64_t low = INT32_MIN, int64_t high = INT32_MAX);
// A flag: a DWORD value, true when not 0 (`exactlyOne`: only when 1).
std::optional<bool> ReadFlag(const Ng::CRegistryKey& key, const std::string& name, const char* owner,
                             bool exactlyOne = false);
// A string value: nothing when missing; nothing, traced, when of another type.
std::optional<std::string> ReadText(const Ng::CRegistryKey& key, const std::string& name, const char* owner);

}  // namespace Zorv::App
