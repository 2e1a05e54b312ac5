// The dialling plans of the countries: for a country key (ISO 3166 numeric),
// the international prefix dialled to leave the country, the trunk prefix
// dialled before a national number inside it, and its calling code.
//
//   std::string international, trunk, callingCode;
//   if (GetDiallingPlan(528, international, trunk, callingCode) != kNoDiallingPlan) ...
//
// Constant data; any thread may call it at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The plan's kind: with kDiallingPlanWithTrunk a typed number that begins
// with the trunk prefix is national (the prefix is replaced by the calling
// code); with kDiallingPlanNoTrunk the trunk prefix plays no part.
constexpr int kDiallingPlanWithTrunk = 1;
constexpr int kDiallingPlanNoTrunk = 2;
constexpr int kNoDiallingPlan = 3;

// Clears the three outputs, sets "00" and "0", then overwrites them with the
// country's row; answers its kind. A key without a plan answers
// kNoDiallingPlan with "00", "0" and an empty calling code.
int GetDiallingPlan(int32_t country, std::string& internationalPrefix, std::string& trunkPrefix,
                    std::string& callingCode);

namespace PhoneNumbers::_Private {

struct SDiallingPlanView {
  std::string_view internationalPrefix;
  std::string_view trunkPrefix;
  std::string_view callingCode;
  int kind;
};
// GetDiallingPlan without the copies: the same texts and kind.
SDiallingPlanView FindDiallingPlan(int32_t country);

}  // namespace PhoneNumbers::_Private
