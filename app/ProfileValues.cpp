/*
 * Maps a section and a name to a registry value below ProfileKeyPath(). Reads and writes both
 * start in OpenSection: a read opens an existing key only and falls back to the default, a write
 * creates the key when needed. The type checks are those of ReadNumber and ReadText.
 */
#include "app/ProfileValues.h"

#include "app/ProfileKeys.h"
#include "framework/util/RegistryKey.h"
#include "platform/Registry.h"

namespace Zorv::App {

namespace {

bool OpenSection(Ng::CRegistryKey& key, const std::string& section, bool create) {
  // An empty section would otherwise address the profile key itself.
  if (section.empty()) return false;
  return key.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + section, create);
}

}  // namespace

int CProfileValues::GetProfileInt(const std::string& section, const std::string& name, int defaultValue) {
  Ng::CRegistryKey key;
  if (!OpenSection(key, section, false)) return defaultValue;
  return ReadNumber(key, name, "CProfileValues::GetProfileInt").value_or(defaultValue);
}

std::string CProfileValues::GetProfileString(const std::string& section, const std::string& name,
                                             const std::string& defaultValue) {
  Ng::CRegistryKey key;
  if (!OpenSection(key, section, false)) return defaultValue;
  return ReadText(key, name, "CProfileValues::GetProfileString").value_or(defaultValue);
}

bool CProfileValues::WriteProfileInt(const std::string& section, const std::string& name, int value) {
  Ng::CRegistryKey key;
  // A negative number survives the unsigned store: -1 is written as 0xFFFFFFFF and ReadNumber
  // casts it back to -1.
  return OpenSection(key, section, true) && key.SetDWORD(name, static_cast<uint32_t>(value));
}

bool CProfileValues::WriteProfileString(const std::string& section, const std::string& name,
                                        const std::string& value) {
  Ng::CRegistryKey key;
  return OpenSection(key, section, true) && key.SetString(name, value);
}

}  // namespace Zorv::App
