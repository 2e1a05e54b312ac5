#include "framework/config/ConfigurationSection.h"

#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

void CConfigurationSection::BindInt(int32_t& member, const std::string& name, int32_t defaultValue) {
  SBinding binding;
  binding.name = name;
  binding.integer = &member;
  binding.hasDefault = true;
  binding.defaultInteger = defaultValue;
  bindings_.push_back(std::move(binding));
}

void CConfigurationSection::BindIntNoDefault(int32_t& member, const std::string& name) {
  SBinding binding;
  binding.name = name;
  binding.integer = &member;
  bindings_.push_back(std::move(binding));
}

void CConfigurationSection::BindStringWithDefault(std::string& member, const std::string& name,
                                                  const std::string& defaultValue) {
  SBinding binding;
  binding.name = name;
  binding.text = &member;
  binding.hasDefault = true;
  binding.defaultText = defaultValue;
  bindings_.push_back(std::move(binding));
}

void CConfigurationSection::ResetBindings() {
  keyPath_.clear();
  setCount_ = 0;
  for (SBinding& binding : bindings_) binding.set = false;
}

CConfigurationSection::SBinding* CConfigurationSection::Find(const std::string& name) {
  for (SBinding& binding : bindings_) {
    if (Platform::EqualsNoCase(binding.name, name)) return &binding;
  }
  return nullptr;
}

bool CConfigurationSection::ApplyInt(const std::string& name, int32_t value) {
  SBinding* binding = Find(name);
  if (binding == nullptr || binding->integer == nullptr) return false;
  *binding->integer = value;
  if (!binding->set) ++setCount_;
  binding->set = true;
  return true;
}

bool CConfigurationSection::ApplyString(const std::string& name, const std::string& value) {
  SBinding* binding = Find(name);
  if (binding == nullptr || binding->text == nullptr) return false;
  *binding->text = value;
  if (!binding->set) ++setCount_;
  binding->set = true;
  return true;
}

bool CConfigurationSection::CompleteKey(const std::string& keyPath) {
  for (SBinding& binding : bindings_) {
    if (binding.set || !binding.hasDefault) continue;
    binding.set = true;
    ++setCount_;
    if (binding.integer) *binding.integer = binding.defaultInteger;
    if (binding.text) *binding.text = binding.defaultText;
  }
  keyPath_ = keyPath;
  return setCount_ == bindings_.size();
}

}  // namespace Zorv::Ng::Configuration
