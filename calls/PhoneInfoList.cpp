/*
 * Keeps the caller-id choices and the selected one behind a single lock, and hands out copies so
 * that no caller reads guarded data unlocked.
 */
#include "calls/PhoneInfoList.h"

#include "engine/brand/TranslatedStrings.h"

namespace Zorv::Calls {

CPhoneInfoList& CPhoneInfoList::GetInstance() {
  static CPhoneInfoList list;
  return list;
}

void CPhoneInfoList::SetEntries(std::vector<std::string> entries) {
  std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
}

std::vector<std::string> CPhoneInfoList::GetEntries() {
  std::lock_guard lock(mutex_);
  return entries_;
}

void CPhoneInfoList::SetSelected(const std::string& text) {
  std::lock_guard lock(mutex_);
  selected_ = text;
}

std::string CPhoneInfoList::GetSelected() {
  std::lock_guard lock(mutex_);
  return selected_;
}

bool CPhoneInfoList::IsPresentationRestricted() {
  // GetSelected takes mutex_ itself; holding it here would deadlock, since std::mutex is not
  // recursive.
  return GetSelected() == LoadTranslatedString(885, "presentation restricted");
}

}  // namespace Zorv::Calls
