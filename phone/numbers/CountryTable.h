// The country table: for every country key its English name, its two-letter
// code and (DiallingPlan.h) its dialling plan, and the way back from a name
// or a code to the key.
//
// A country key is an ISO 3166-1 numeric code (276 Germany, 826 United
// Kingdom), plus 530 (Netherlands Antilles) and 736 (a second key for Sudan
// beside 729): 251 keys. 0 is no country. Five negative keys are labels the
// service gives accounts and traffic; they have a name and nothing else, and
// the country lists (which run over the keys 0 to 999) never show them.
//
//   GetCountryName(276, "Unknown")   // "Germany"
//   GetCountryAlpha2(826)            // "gb"
//   FindCountryByName("de")          // 276
//
// Constant data without state: any thread may call these at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The lowest and highest key that the country lists offer.
constexpr int32_t kFirstListedCountryKey = 0;
constexpr int32_t kLastListedCountryKey = 999;

// The key's name, or `defaultText` for a key without one (callers pass
// "Unknown" or an empty text).
std::string GetCountryName(int32_t country, std::string defaultText);

// The key's two-letter code in lower case, "??" for a key without one (0,
// the negative keys, every key outside the table).
std::string GetCountryAlpha2(int32_t country);

// True when the key has a name: the 251 keys and the five negative ones.
bool IsValidCountryCode(int32_t country);

// The key whose two-letter code or name equals the whole text, ASCII letters
// compared without regard to case; 0 when none does. The text is not
// trimmed. A few keys are not found this way: 531, 534, 535, 728, 736 and
// the negative ones; 663 answers to "Saint Martin", not to its listed name.
int32_t FindCountryByName(std::string text);

namespace PhoneNumbers::_Private {

// The name without a copy; nullptr for a key without one.
const char* FindCountryName(int32_t country);
// The two-letter code without a copy; empty for a key without one.
std::string_view FindCountryAlpha2(int32_t country);

}  // namespace PhoneNumbers::_Private
