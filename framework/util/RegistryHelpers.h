// Small helpers over the registry (platform/Registry.h) for the client's
// settings, statistics, window positions, link handlers, autostart entry,
// import markers and the migration of a sibling product's settings.
//
// Two layers live here: free functions that open a key, read or write one
// value and close it again; and functions that read and write values in a
// section below the application's own key (HKCU\Software\<company>\<profile>,
// named once at start-up with SetAppRegistryKey). The holder of one open key,
// CRegistryKey, is in RegistryKey.h.
//
// Each reports success as a bool or returns the caller's default; none
// writes a trace or shows a message. A value of the wrong type counts as
// missing. The free functions ignore leading backslashes of the subkey path.
// Functions named ...Ex take an extra access mask first (the 64-bit or
// 32-bit view flags, which name one and the same store here, or 0).
//
// Safe from any thread; they share no state but the application key's name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace Zorv::Ng {

using Platform::HRegKey;

bool RegWriteString(HRegKey root, const std::string& subKey, const std::string& name, const std::string& value);
bool RegWriteStringEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                      const std::string& value);
bool RegWriteDWORD(HRegKey root, const std::string& subKey, const std::string& name, uint32_t value);
bool RegWriteDWORDEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                     uint32_t value);
bool RegWriteQWORDEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                     uint64_t value);

uint32_t RegReadDWORD(HRegKey root, const std::string& subKey, const std::string& name, uint32_t defaultValue);
uint32_t RegReadDWORDEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                        uint32_t defaultValue);
// Only a plain string value (not an expandable one) counts.
std::string RegReadString(HRegKey root, const std::string& subKey, const std::string& name,
                          const std::string& defaultValue);
std::string RegReadStringEx(uint32_t extra, HRegKey root, const std::string& subKey, const std::string& name,
                            const std::string& defaultValue);
// The key's unnamed default value.
std::string RegReadDefaultString(HRegKey root, const std::string& subKey, const std::string& defaultValue);
std::string RegReadDefaultStringEx(uint32_t extra, HRegKey root, const std::string& subKey,
                                   const std::string& defaultValue);

// Deletes the key with all its subkeys; true when the key itself went.
bool RegDeleteKeyTree(HRegKey root, const std::string& subKey);
bool RegDeleteKeyTreeEx(uint32_t extra, HRegKey root, const std::string& subKey);

// The names of the key's subkeys (values), or null when the key cannot be
// opened or has none.
std::unique_ptr<std::vector<std::string>> RegListSubKeys(HRegKey root, const std::string& path);
std::unique_ptr<std::vector<std::string>> RegListValueNames(HRegKey root, const std::string& path);

// ---- the application's key ----

// Names the application's key: HKCU\Software\<company>\<profile>. Until it
// is named every application-key function fails.
void SetAppRegistryKey(const std::string& company, const std::string& profile);
// The key path below HKEY_CURRENT_USER, none until named.
std::optional<std::string> AppRegistryKeyPath();

// Reads the value into the first output given: a 4-byte number, a plain
// string or an 8-byte number, each only from a value of that type.
bool AppRegRead(const std::string& section, const std::string& name, uint32_t* number, std::string* text,
                uint64_t* number64);
bool AppRegReadEx(uint32_t extra, const std::string& section, const std::string& name, uint32_t* number,
                  std::string* text, uint64_t* number64);
// Writes the first input given, creating the section.
bool AppRegWrite(const std::string& section, const std::string& name, const uint32_t* number,
                 const std::string* text, const uint64_t* number64);
bool AppRegWriteEx(uint32_t extra, const std::string& section, const std::string& name, const uint32_t* number,
                   const std::string* text, const uint64_t* number64);

std::string AppRegGetString(const std::string& section, const std::string& name, const std::string& defaultValue);
uint32_t AppRegGetInt(const std::string& section, const std::string& name, uint32_t defaultValue);
uint64_t AppRegGetQWORD(const std::string& section, const std::string& name, uint64_t defaultValue);
bool AppRegReadDWORD(const std::string& section, const std::string& name, uint32_t& value);
bool AppRegReadString(const std::string& section, const std::string& name, std::string& value);
bool AppRegWriteInt(const std::string& section, const std::string& name, uint32_t value);
bool AppRegWriteQWORD(const std::string& section, const std::string& name, uint64_t value);

namespace _Private {
// The subkey path without its leading backslashes.
std::string StripLeadingBackslashes(const std::string& path);
}  // namespace _Private

}  // namespace Zorv::Ng
