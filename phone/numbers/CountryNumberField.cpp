/*
 * Keeps a number field's text and its flag in step. When the text changes, its leading digits are
 * looked up, and the flag takes the country found or falls back to defaultCountry_, which changes
 * only in SetCountry and OnCountryPicked. The texts those two return come in again through
 * OnNumberChanged.
 */
#include "phone/numbers/CountryNumberField.h"

#include <algorithm>

#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/DiallingPlan.h"
#include "phone/numbers/PhoneNumber.h"

namespace {

constexpr std::string_view kLeadingWhiteSpace = " \t\n\v\f\r";

}  // namespace

std::string GetCallingCodeText(int32_t country) {
  return "+" + std::string(PhoneNumbers::_Private::FindDiallingPlan(country).callingCode);
}

int32_t FindCountryOfTypedNumber(std::string_view text, int32_t ownCountry) {
  // For all-blank text the search gives npos; the clamp to size() then empties the view instead of
  // cutting past its end.
  text.remove_prefix(std::min(text.find_first_not_of(kLeadingWhiteSpace), text.size()));
  if (!text.starts_with('+')) {
    // "00" for an own country without a plan.
    const std::string_view prefix = PhoneNumbers::_Private::FindDiallingPlan(ownCountry).internationalPrefix;
    if (!text.starts_with(prefix)) return 0;
    text.remove_prefix(prefix.size());
  }
  std::string digits;
  StripPhoneNumber(std::string(text), &digits, nullptr, false);
  int32_t country = 0;
  return PhoneNumbers::_Private::FindDetailed(digits, country) ? country : 0;
}

std::string CCountryNumberField::SetCountry(int32_t country) {
  defaultCountry_ = country;
  flag_.SetCountry(country);
  return GetCallingCodeText(country);
}

bool CCountryNumberField::OnNumberChanged(std::string_view text, int32_t ownCountry) {
  const int32_t found = FindCountryOfTypedNumber(text, ownCountry);
  return flag_.SetCountry(found != 0 ? found : defaultCountry_);
}

std::string CCountryNumberField::OnCountryPicked() {
  // The choice is read from the flag, so the flag button has to set it there before this call.
  defaultCountry_ = flag_.GetCountry();
  return GetCallingCodeText(defaultCountry_);
}

std::string CCountryNumberField::GetNumber(const std::string& text, bool shiftHeld) const {
  if (shiftHeld) return text;
  std::string number = text;
  // Works on a copy, so that a failure can still hand back the text as typed.
  if (!NormalizePhoneNumber(number, flag_.GetCountry(), true)) return text;
  return "+" + number;
}
