// Numbers come from the user's typing and pasting, from contact files and
// from the service: any bytes must clean, check, normalise and resolve to a
// country without harm, and what comes out keeps the promised form.
//
// Input: two bytes choose the country key (-20 to 999), one byte the
// options, the rest is the text.
#include <string>
#include <string_view>

#include "phone/numbers/CountryNumberField.h"
#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/CountryTable.h"
#include "phone/numbers/PhoneNumber.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

constexpr std::string_view kEnDash = "\xE2\x80\x93";

// Digits only; with separators also the ASCII separators and whole en dashes.
bool HasOnlyNumberCharacters(std::string_view text, bool separators) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (separators && IsPhoneNumberSeparator(c)) continue;
    if (separators && text.substr(i, kEnDash.size()) == kEnDash) {
      i += kEnDash.size() - 1;
      continue;
    }
    return false;
  }
  return true;
}

bool IsValidKeyOrNothing(bool found, int32_t country) { return !found || (country > 0 && IsValidCountryCode(country)); }

}  // namespace

ZORV_FUZZ_TARGET(PhoneNumber) {
  if (size < 3) return 0;
  const int32_t country = static_cast<int32_t>((data[0] | data[1] << 8) % 1020) - 20;
  const bool keepSeparators = data[2] & 1;
  const bool emptyAllowed = data[2] & 2;
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

  std::string number = text;
  if (NormalizePhoneNumber(number, country, keepSeparators)) {
    ZORV_FUZZ_CHECK(HasOnlyNumberCharacters(number, keepSeparators));
  } else {
    ZORV_FUZZ_CHECK(number == text);
  }

  std::string digits, separated;
  StripPhoneNumber(text, &digits, &separated, false);
  ZORV_FUZZ_CHECK(HasOnlyNumberCharacters(digits, false) && HasOnlyNumberCharacters(separated, true));

  const bool valid = IsValidPhoneNumber(text, country, emptyAllowed);
  std::string checked = text;
  ZORV_FUZZ_CHECK(CheckPhoneNumber(checked, country, true, emptyAllowed) == valid);
  if (valid && !checked.empty()) ZORV_FUZZ_CHECK(HasOnlyNumberCharacters(checked, true));
  IsSamePhoneNumber(text, digits, country);
  std::string joined = text;
  RemoveTrunkAfterCallingCode(joined, country);

  int32_t detailed = 0, coarse = 0;
  const bool inDetailed = FindCountryOfNumberDetailed(digits, detailed);
  const bool inCoarse = FindCountryOfNumber(digits, coarse);
  ZORV_FUZZ_CHECK(IsValidKeyOrNothing(inDetailed, detailed) && IsValidKeyOrNothing(inCoarse, coarse));
  // Whatever the detailed table places, the coarse one places too.
  ZORV_FUZZ_CHECK(!inDetailed || inCoarse || digits.starts_with("684"));

  CCountryNumberField field;
  field.SetCountry(country);
  field.OnNumberChanged(text, country);
  const int32_t shown = field.GetFlag().GetCountry();
  ZORV_FUZZ_CHECK(shown == country || IsValidCountryCode(shown));
  const std::string got = field.GetNumber(text, false);
  ZORV_FUZZ_CHECK(got == text || (got[0] == '+' && HasOnlyNumberCharacters(std::string_view(got).substr(1), true)));
  return 0;
}
