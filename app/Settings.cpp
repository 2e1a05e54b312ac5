/*
 * All setters go through one template that compares, assigns and raises the modified flag under a
 * single hold of the framework lock.
 */
#include "app/Settings.h"

#include "framework/lock/FrameworkLock.h"

namespace Zorv::App {

template <typename T>
bool CSettings::Set(T& member, const T& value) {
  Ng::CFrameworkLock lock;
  if (member == value) return false;
  member = value;
  modified_ = true;
  return true;
}

// Takes the member by reference and copies it only once the lock is held; the copy is complete
// before the lock is released.
std::string CSettings::GetString(const std::string& member) const {
  Ng::CFrameworkLock lock;
  return member;
}

bool CSettings::GetBool(const bool& member) const {
  Ng::CFrameworkLock lock;
  return member;
}

int32_t CSettings::GetInt(const int32_t& member) const {
  Ng::CFrameworkLock lock;
  return member;
}

bool CSettings::SetString(std::string& member, const std::string& value) { return Set(member, value); }
bool CSettings::SetBool(bool& member, bool value) { return Set(member, value); }
bool CSettings::SetInt(int32_t& member, int32_t value) { return Set(member, value); }

}  // namespace Zorv::App
