/*
 * Compares configuration values and renders them for dumps; the encrypted mark counts in both.
 */
#include "framework/config/ConfigurationValue.h"

namespace Zorv::Ng::Configuration {

bool CConfigurationValue::operator==(const CConfigurationValue& other) const {
  if (type_ != other.type_ || encrypted_ != other.encrypted_) return false;
  if (type_ == kTypeInt) return integer_ == other.integer_;
  if (type_ == kTypeString) return text_ == other.text_;
  return false;
}

std::string CConfigurationValue::MaskedText() const {
  // Tested before the type, so a marked number is hidden as well.
  if (encrypted_) return "<hidden>";
  if (type_ == kTypeInt) return std::to_string(integer_);
  if (type_ == kTypeString) return text_;
  return "<none>";
}

}  // namespace Zorv::Ng::Configuration
