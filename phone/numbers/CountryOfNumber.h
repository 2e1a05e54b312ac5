// The country of a number in international digit form (calling code first,
// no '+', no international prefix), found from its leading digits.
//
// Two constant tables answer it. The detailed one, which the number fields
// with a flag follow as the user types, resolves the North American plan by
// area code and splits the shared calling codes 7, 262, 672 and 972; no
// prefix of it begins with another, and a number of the North American plan
// whose area code it does not list has no country. The coarse one, for the
// direct-call and SMS panes, gives the longest prefix that matches: all of +1
// is the United States apart from the other members of the plan and a few
// Canadian area codes.
//
//   int32_t country = 0;
//   if (FindCountryOfNumberDetailed("4930123456", country)) ...   // 276
//
// Callers clean the text first (StripPhoneNumber, '+' not allowed). Only
// the leading digits count: a number matches an entry when its first
// characters are that entry's digits. Constant data without state: any
// thread may call these at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when an entry of the detailed table matches; `country` receives its
// key. False (and `country` untouched) when none does.
bool FindCountryOfNumberDetailed(std::string number, int32_t& country);

// True when an entry of the coarse table matches; `country` receives the key
// of the longest one. False (and `country` untouched) when none does.
bool FindCountryOfNumber(std::string number, int32_t& country);

namespace PhoneNumbers::_Private {

// The same lookups without the copy of the text.
bool FindDetailed(std::string_view number, int32_t& country);
bool FindCoarse(std::string_view number, int32_t& country);

// The entries of a table as written, for the tests.
struct SPrefixEntry {
  std::string prefix;
  int32_t country;
};
enum class EPrefixTable { Detailed, Coarse };
std::vector<SPrefixEntry> GetPrefixEntries(EPrefixTable table);

}  // namespace PhoneNumbers::_Private
