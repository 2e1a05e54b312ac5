#include "phone/numbers/NumberHistory.h"

#include <algorithm>

#include "platform/Text.h"

namespace {

// The value names carry the index in two digits; a count beyond them was
// not written by this class (a damaged or edited profile) and is not
// followed, so that a huge count cannot stall the window that loads it.
constexpr int kMaxStoredEntries = 100;

}  // namespace

std::string CNumberHistory::ValueName(size_t index) const {
  return Zorv::Platform::Format("%s%02zu", prefix_.c_str(), index);
}

bool CNumberHistory::Holds(const std::string& number) const {
  return std::find(entries_.begin(), entries_.end(), number) != entries_.end();
}

void CNumberHistory::Load(const std::string& section, const std::string& prefix) {
  section_ = section;
  prefix_ = prefix;
  if (profile_ == nullptr) return;
  const int count = std::min(profile_->GetProfileInt(section_, "Count", 0), kMaxStoredEntries);
  for (int i = 0; i < count; ++i) {
    std::string entry = profile_->GetProfileString(section_, ValueName(static_cast<size_t>(i)), "");
    if (!Holds(entry)) entries_.push_back(std::move(entry));
  }
}

void CNumberHistory::Save() {
  if (section_.empty() || profile_ == nullptr) return;
  profile_->WriteProfileInt(section_, "Count", static_cast<int>(entries_.size()));
  for (size_t i = 0; i < entries_.size(); ++i) profile_->WriteProfileString(section_, ValueName(i), entries_[i]);
}

void CNumberHistory::Add(const std::string& number) {
  if (number.empty()) return;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), number), entries_.end());
  entries_.insert(entries_.begin(), number);
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
  Save();
}

void CNumberHistory::Remove(const std::string& text) {
  if (!Holds(text)) return;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), text), entries_.end());
  Save();
}
