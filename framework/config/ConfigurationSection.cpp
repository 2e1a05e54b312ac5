/*
 * Pours named values into the members of a derived settings object through stored pointers. For
 * each key the order is ResetBindings, then ApplyInt or ApplyString per value, then CompleteKey,
 * which fills in defaults and tells whether the key is complete. The assigned marks and setCount_
 * move together through these calls. Copying redirects the pointers, so each object fills its own
 * members.
 */
#include "framework/config/ConfigurationSection.h"

#include <algorithm>

#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

// Runs before the derived class's members are constructed, which works because the assignment only
// computes their addresses and does not touch their contents.
CConfigurationSection::CConfigurationSection(const CConfigurationSection& other) { *this = other; }

CConfigurationSection& CConfigurationSection::operator=(const CConfigurationSection& other) {
  if (this == &other) return *this;
  keyPath_ = other.keyPath_;
  setCount_ = other.setCount_;
  // The copied bindings still point into the other section until the loop below redirects them;
  // without it, filling the copy would write to the original.
  bindings_ = other.bindings_;
  for (TValueBinding& binding : bindings_) {
    binding.intMember = Rebased(binding.intMember, other);
    binding.textMember = Rebased(binding.textMember, other);
  }
  return *this;
}

// Moves a member pointer from one object to the other by its distance: a member 40 bytes into the
// other section becomes the address 40 bytes into this one. Null stays null, as each binding uses
// only one of its two pointers.
template <typename T>
T* CConfigurationSection::Rebased(T* member, const CConfigurationSection& other) const {
  if (member == nullptr) return nullptr;
  // Both sections are objects of the same class, so the member sits at the
  // same distance from either.
  const auto offset = reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&other);
  return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + offset);
}

// Stores the address and the default but does not write the member; the default reaches it only in
// CompleteKey. The new binding starts out marked assigned, so ResetBindings has to run before a
// key is filled.
void CConfigurationSection::BindInt(int32_t& member, const std::string& name, int32_t defaultValue) {
  TValueBinding binding;
  binding.valueName = name;
  binding.intMember = &member;
  binding.hasDefault = true;
  binding.intDefault = defaultValue;
  bindings_.push_back(std::move(binding));
}

// Without a default, a key that brings no value for this name makes CompleteKey return false.
void CConfigurationSection::BindInt(int32_t& member, const std::string& name) {
  TValueBinding binding;
  binding.valueName = name;
  binding.intMember = &member;
  bindings_.push_back(std::move(binding));
}

void CConfigurationSection::BindString(std::string& member, const std::string& name) {
  TValueBinding binding;
  binding.valueName = name;
  binding.textMember = &member;
  bindings_.push_back(std::move(binding));
}

void CConfigurationSection::BindStringWithDefault(std::string& member, const std::string& name,
                                                  const std::string& defaultValue) {
  TValueBinding binding;
  binding.valueName = name;
  binding.textMember = &member;
  binding.hasDefault = true;
  binding.textDefault = defaultValue;
  bindings_.push_back(std::move(binding));
}

// Clears the marks and the count together, since CompleteKey relies on the count matching the
// marked bindings.
void CConfigurationSection::ResetBindings() {
  keyPath_.clear();
  setCount_ = 0;
  for (TValueBinding& binding : bindings_) binding.assigned = false;
}

// The first match wins, so of two bindings whose names differ only in case the second never
// receives a value.
CConfigurationSection::TValueBinding* CConfigurationSection::Find(const std::string& name) {
  for (TValueBinding& binding : bindings_) {
    if (Platform::EqualsNoCase(binding.valueName, name)) return &binding;
  }
  return nullptr;
}

bool CConfigurationSection::ApplyInt(const std::string& name, int32_t value) {
  TValueBinding* binding = Find(name);
  // A binding of the other type is refused before anything is written, leaving member, mark and
  // count as they were.
  if (binding == nullptr || binding->intMember == nullptr) return false;
  *binding->intMember = value;
  // Counted only for the first value of a key: the same name delivered twice overwrites the member
  // but adds one, not two.
  if (!binding->assigned) ++setCount_;
  binding->assigned = true;
  return true;
}

bool CConfigurationSection::ApplyString(const std::string& name, const std::string& value) {
  TValueBinding* binding = Find(name);
  if (binding == nullptr || binding->textMember == nullptr) return false;
  *binding->textMember = value;
  if (!binding->assigned) ++setCount_;
  binding->assigned = true;
  return true;
}

// With three bindings, one delivered, one defaulted and one required but missing, the count ends
// at 2 and the result is false. The default and the key path are written even then.
bool CConfigurationSection::CompleteKey(const std::string& keyPath) {
  for (TValueBinding& binding : bindings_) {
    if (binding.assigned || !binding.hasDefault) continue;
    binding.assigned = true;
    ++setCount_;
    if (binding.intMember) *binding.intMember = binding.intDefault;
    if (binding.textMember) *binding.textMember = binding.textDefault;
  }
  keyPath_ = keyPath;
  return setCount_ == bindings_.size();
}

// The two lists run in parallel by index. After CompleteKey only bindings without a default can
// still be listed.
void CConfigurationSection::GetUnsetBindings(std::vector<std::string>& names, std::vector<uint8_t>& hasDefault) const {
  names.clear();
  hasDefault.clear();
  for (const TValueBinding& binding : bindings_) {
    if (binding.assigned) continue;
    names.push_back(binding.valueName);
    hasDefault.push_back(binding.hasDefault ? 1 : 0);
  }
}

namespace {

// Compares what the members hold, not where they are, since two sections have different addresses.
// The assigned marks count too, so a set and an unset binding differ even when the contents agree.
bool SameBinding(const CConfigurationSection::TValueBinding& a, const CConfigurationSection::TValueBinding& b) {
  if (a.valueName != b.valueName || a.assigned != b.assigned || a.hasDefault != b.hasDefault) return false;
  if (a.intMember && b.intMember && *a.intMember != *b.intMember) return false;
  if (a.textMember && b.textMember && *a.textMember != *b.textMember) return false;
  if (a.hasDefault && a.intMember && a.intDefault != b.intDefault) return false;
  if (a.hasDefault && a.textMember && a.textDefault != b.textDefault) return false;
  return true;
}

}  // namespace

bool CConfigurationSection::operator==(const CConfigurationSection& other) const {
  // The sizes are checked first because this form of std::equal reads as many elements from the
  // second list as the first one has. Bindings are compared by position, and the key path plays no
  // part.
  return bindings_.size() == other.bindings_.size() &&
         std::equal(bindings_.begin(), bindings_.end(), other.bindings_.begin(), SameBinding);
}

}  // namespace Zorv::Ng::Configuration
