// For tests: configuration values of one type, written inline.
//
//   store.SetValue(..., "Port", Int(5060));
//   store.SetValue(..., "Secret", Text("s3cret", /*encrypted=*/true));
#pragma once

#include <cstdint>
#include <string>

#include "framework/config/ConfigurationValue.h"

namespace Zorv::Ng::Configuration {

inline CConfigurationValue Int(int32_t number) {
  CConfigurationValue value;
  value.SetInt(number);
  return value;
}

inline CConfigurationValue Text(const std::string& text, bool encrypted = false) {
  CConfigurationValue value(text);
  value.SetEncrypted(encrypted);
  return value;
}

}  // namespace Zorv::Ng::Configuration
