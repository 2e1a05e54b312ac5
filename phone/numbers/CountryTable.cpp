/*
 * Answers questions about a country key from one constant table sorted by key. Key lookups go
 * through an index built at compile time: FindRow turns a key into a row or nullptr, the two
 * functions in _Private take the name or the code from that row, and the public functions copy the
 * result or put a fallback in its place. FindCountryByName works the other way and walks the rows,
 * guided by a flag in each row and a short list of replacement names. Compile-time checks tie the
 * rows, their order and the index together, so an edit of the table that breaks them stops the
 * build.
 */
#include "phone/numbers/CountryTable.h"

#include <array>
#include <iterator>

#include "platform/Text.h"

namespace {

// One row of the table. The texts are string literals, so a pointer or view to them that leaves
// this file stays valid for the whole run of the program.
struct SCountry {
  // Unique, and within kLowestKey to kHighestKey, because it is turned directly into a slot of
  // kRowOfKey.
  int32_t key;
  // Must not be nullptr: FindCountryName returns it as it is, and its callers take nullptr to mean
  // that the key has no name.
  const char* name;
  // Kept in lower case because GetCountryAlpha2 hands it out unchanged.
  const char* alpha2;  // nullptr for the negative keys
  // A row without a code must have false here, since FindCountryByName compares alpha2 without
  // testing it for nullptr. 736 has false because it shares both name and code with 729; with
  // true, the answer for "Sudan" would rest on the order of the rows.
  bool inNameLookup;   // FindCountryByName knows the key
};

// In key order. The names are the service's, some in older forms
// ("Czech Republic", "Swaziland", "Macedonia"), without diacritics or
// apostrophes. 530 and 736 are no longer in the standard but the service
// still sends them; 736 shares its code with 729.
constexpr SCountry kCountries[] = {
    {-14, "ARM-AC like carrier", nullptr, false},
    {-13, "Vpn", nullptr, false},
    {-12, "SMS Spammers", nullptr, false},
    {-10, "Fraud", nullptr, false},
    {-6, "Fuckers", nullptr, false},
    {4, "Afghanistan", "af", true},
    {8, "Albania", "al", true},
    {10, "Antarctica", "aq", true},
    {12, "Algeria", "dz", true},
    {16, "American Samoa", "as", true},
    {20, "Andorra", "ad", true},
    {24, "Angola", "ao", true},
    {28, "Antigua and Barbuda", "ag", true},
    {31, "Azerbaijan", "az", true},
    {32, "Argentina", "ar", true},
    {36, "Australia", "au", true},
    {40, "Austria", "at", true},
    {44, "Bahamas", "bs", true},
    {48, "Bahrain", "bh", true},
    {50, "Bangladesh", "bd", true},
    {51, "Armenia", "am", true},
    {52, "Barbados", "bb", true},
    {56, "Belgium", "be", true},
    {60, "Bermuda", "bm", true},
    {64, "Bhutan", "bt", true},
    {68, "Bolivia", "bo", true},
    {70, "Bosnia and Herzegovina", "ba", true},
    {72, "Botswana", "bw", true},
    {74, "Bouvet Island", "bv", true},
    {76, "Brazil", "br", true},
    {84, "Belize", "bz", true},
    {86, "British Indian Ocean Territory", "io", true},
    {90, "Solomon Islands", "sb", true},
    {92, "Virgin Islands (British)", "vg", true},
    {96, "Brunei Darussalam", "bn", true},
    {100, "Bulgaria", "bg", true},
    {104, "Myanmar", "mm", true},
    {108, "Burundi", "bi", true},
    {112, "Belarus", "by", true},
    {116, "Cambodia", "kh", true},
    {120, "Cameroon", "cm", true},
    {124, "Canada", "ca", true},
    {132, "Cape Verde", "cv", true},
    {136, "Cayman Islands", "ky", true},
    {140, "Central African Republic", "cf", true},
    {144, "Sri Lanka", "lk", true},
    {148, "Chad", "td", true},
    {152, "Chile", "cl", true},
    {156, "China", "cn", true},
    {158, "Taiwan", "tw", true},
    {162, "Christmas Island", "cx", true},
    {166, "Cocos (Keeling) Islands", "cc", true},
    {170, "Colombia", "co", true},
    {174, "Comoros", "km", true},
    {175, "Mayotte", "yt", true},
    {178, "Congo", "cg", true},
    {180, "Congo (Democratic Republic)", "cd", true},
    {184, "Cook Islands", "ck", true},
    {188, "Costa Rica", "cr", true},
    {191, "Croatia", "hr", true},
    {192, "Cuba", "cu", true},
    {196, "Cyprus", "cy", true},
    {203, "Czech Republic", "cz", true},
    {204, "Benin", "bj", true},
    {208, "Denmark", "dk", true},
    {212, "Dominica", "dm", true},
    {214, "Dominican Republic", "do", true},
    {218, "Ecuador", "ec", true},
    {222, "El Salvador", "sv", true},
    {226, "Equatorial Guinea", "gq", true},
    {231, "Ethiopia", "et", true},
    {232, "Eritrea", "er", true},
    {233, "Estonia", "ee", true},
    {234, "Faroe Islands", "fo", true},
    {238, "Falkland Islands (Malvinas)", "fk", true},
    {239, "South Georgia and the South Sandwich Islands", "gs", true},
    {242, "Fiji", "fj", true},
    {246, "Finland", "fi", true},
    {248, "Aland Islands", "ax", true},
    {250, "France", "fr", true},
    {254, "French Guiana", "gf", true},
    {258, "French Polynesia", "pf", true},
    {260, "French Southern Territories", "tf", true},
    {262, "Djibouti", "dj", true},
    {266, "Gabon", "ga", true},
    {268, "Georgia", "ge", true},
    {270, "Gambia", "gm", true},
    {275, "Palestina", "ps", true},
    {276, "Germany", "de", true},
    {288, "Ghana", "gh", true},
    {292, "Gibraltar", "gi", true},
    {296, "Kiribati", "ki", true},
    {300, "Greece", "gr", true},
    {304, "Greenland", "gl", true},
    {308, "Grenada", "gd", true},
    {312, "Guadeloupe", "gp", true},
    {316, "Guam", "gu", true},
    {320, "Guatemala", "gt", true},
    {324, "Guinea", "gn", true},
    {328, "Guyana", "gy", true},
    {332, "Haiti", "ht", true},
    {334, "Heard Island and Mcdonald Islands", "hm", true},
    {336, "Vatican City State (Holy See)", "va", true},
    {340, "Honduras", "hn", true},
    {344, "Hong Kong", "hk", true},
    {348, "Hungary", "hu", true},
    {352, "Iceland", "is", true},
    {356, "India", "in", true},
    {360, "Indonesia", "id", true},
    {364, "Iran", "ir", true},
    {368, "Iraq", "iq", true},
    {372, "Ireland", "ie", true},
    {376, "Israel", "il", true},
    {380, "Italy", "it", true},
    {384, "Cote DIvoire", "ci", true},
    {388, "Jamaica", "jm", true},
    {392, "Japan", "jp", true},
    {398, "Kazakhstan", "kz", true},
    {400, "Jordan", "jo", true},
    {404, "Kenya", "ke", true},
    {408, "North Korea", "kp", true},
    {410, "South Korea", "kr", true},
    {414, "Kuwait", "kw", true},
    {417, "Kyrgyzstan", "kg", true},
    {418, "Laos", "la", true},
    {422, "Lebanon", "lb", true},
    {426, "Lesotho", "ls", true},
    {428, "Latvia", "lv", true},
    {430, "Liberia", "lr", true},
    {434, "Libyan Arab Jamahiriya", "ly", true},
    {438, "Liechtenstein", "li", true},
    {440, "Lithuania", "lt", true},
    {442, "Luxembourg", "lu", true},
    {446, "Macao", "mo", true},
    {450, "Madagascar", "mg", true},
    {454, "Malawi", "mw", true},
    {458, "Malaysia", "my", true},
    {462, "Maldives", "mv", true},
    {466, "Mali", "ml", true},
    {470, "Malta", "mt", true},
    {474, "Martinique", "mq", true},
    {478, "Mauritania", "mr", true},
    {480, "Mauritius", "mu", true},
    {484, "Mexico", "mx", true},
    {492, "Monaco", "mc", true},
    {496, "Mongolia", "mn", true},
    {498, "Moldavia", "md", true},
    {499, "Montenegro", "me", true},
    {500, "Montserrat", "ms", true},
    {504, "Morocco", "ma", true},
    {508, "Mozambique", "mz", true},
    {512, "Oman", "om", true},
    {516, "Namibia", "na", true},
    {520, "Nauru", "nr", true},
    {524, "Nepal", "np", true},
    {528, "Netherlands", "nl", true},
    {530, "Netherlands Antilles", "an", true},
    {531, "Curacao", "cw", false},
    {533, "Aruba", "aw", true},
    {534, "Sint Maarten (Dutch Part)", "sx", false},
    {535, "Bonaire, Sint Eustatius and Saba", "bq", false},
    {540, "New Caledonia", "nc", true},
    {548, "Vanuatu", "vu", true},
    {554, "New Zealand", "nz", true},
    {558, "Nicaragua", "ni", true},
    {562, "Niger", "ne", true},
    {566, "Nigeria", "ng", true},
    {570, "Niue", "nu", true},
    {574, "Norfolk Island", "nf", true},
    {578, "Norway", "no", true},
    {580, "Northern Mariana Islands", "mp", true},
    {581, "United States Minor Outlying Islands", "um", true},
    {583, "Micronesia", "fm", true},
    {584, "Marshall Islands", "mh", true},
    {585, "Palau", "pw", true},
    {586, "Pakistan", "pk", true},
    {591, "Panama", "pa", true},
    {598, "Papua New Guinea", "pg", true},
    {600, "Paraguay", "py", true},
    {604, "Peru", "pe", true},
    {608, "Philippines", "ph", true},
    {612, "Pitcairn", "pn", true},
    {616, "Poland", "pl", true},
    {620, "Portugal", "pt", true},
    {624, "Guinea-Bissau", "gw", true},
    {626, "Timor-Leste", "tl", true},
    {630, "Puerto Rico", "pr", true},
    {634, "Qatar", "qa", true},
    {638, "Reunion", "re", true},
    {642, "Romania", "ro", true},
    {643, "Russian Federation", "ru", true},
    {646, "Rwanda", "rw", true},
    {652, "Saint Barthelemy", "bl", true},
    {654, "Saint Helena", "sh", true},
    {659, "Saint Kitts and Nevis", "kn", true},
    {660, "Anguilla", "ai", true},
    {662, "Saint Lucia", "lc", true},
    {663, "Saint Martin (French Part)", "mf", true},
    {666, "Saint Pierre and Miquelon", "pm", true},
    {670, "Saint Vincent and the Grenadines", "vc", true},
    {674, "San Marino", "sm", true},
    {678, "Sao Tome and Principe", "st", true},
    {682, "Saudi Arabia", "sa", true},
    {686, "Senegal", "sn", true},
    {688, "Serbia", "rs", true},
    {690, "Seychelles", "sc", true},
    {694, "Sierra Leone", "sl", true},
    {702, "Singapore", "sg", true},
    {703, "Slovakia", "sk", true},
    {704, "Vietnam", "vn", true},
    {705, "Slovenia", "si", true},
    {706, "Somalia", "so", true},
    {710, "South Africa", "za", true},
    {716, "Zimbabwe", "zw", true},
    {724, "Spain", "es", true},
    {728, "South Sudan", "ss", false},
    {729, "Sudan", "sd", true},
    {732, "Western Sahara", "eh", true},
    {736, "Sudan", "sd", false},
    {740, "Suriname", "sr", true},
    {744, "Svalbard and Jan Mayen", "sj", true},
    {748, "Swaziland", "sz", true},
    {752, "Sweden", "se", true},
    {756, "Switzerland", "ch", true},
    {760, "Syrian Arab Republic", "sy", true},
    {762, "Tajikistan", "tj", true},
    {764, "Thailand", "th", true},
    {768, "Togo", "tg", true},
    {772, "Tokelau", "tk", true},
    {776, "Tonga", "to", true},
    {780, "Trinidad and Tobago", "tt", true},
    {784, "United Arab Emirates", "ae", true},
    {788, "Tunisia", "tn", true},
    {792, "Turkey", "tr", true},
    {795, "Turkmenistan", "tm", true},
    {796, "Turks and Caicos Islands", "tc", true},
    {798, "Tuvalu", "tv", true},
    {800, "Uganda", "ug", true},
    {804, "Ukraine", "ua", true},
    {807, "Macedonia", "mk", true},
    {818, "Egypt", "eg", true},
    {826, "United Kingdom", "gb", true},
    {831, "Guernsey", "gg", true},
    {832, "Jersey", "je", true},
    {833, "Isle of Man", "im", true},
    {834, "Tanzania", "tz", true},
    {840, "United States", "us", true},
    {850, "Virgin Islands (U.S.)", "vi", true},
    {854, "Burkina Faso", "bf", true},
    {858, "Uruguay", "uy", true},
    {860, "Uzbekistan", "uz", true},
    {862, "Venezuela", "ve", true},
    {876, "Wallis and Futuna", "wf", true},
    {882, "Samoa", "ws", true},
    {887, "Yemen", "ye", true},
    {894, "Zambia", "zm", true},
};

// The one key the name lookup knows by another name than its listed one.
struct SLookupName {
  // Has an effect only if the row with this key has inNameLookup set, since the lookup skips the
  // other rows before it asks for their name.
  int32_t key;
  // Replaces the listed name in the lookup and is not an addition to it: the listed name no longer
  // finds the key.
  const char* name;
};
// With this entry "saint martin" gives 663, while "Saint Martin (French Part)", the text
// GetCountryName returns for 663, gives 0. The two-letter code "mf" works as for other rows.
constexpr SLookupName kLookupNames[] = {{663, "Saint Martin"}};

// The key of the first row, and the offset of the index: key -14 has slot 0. A row with a lower
// key needs a lower value here.
constexpr int32_t kLowestKey = -14;
// The end of the listed range, not the last row's key (894), so the keys 895 to 999 have slots too
// and are answered by the index like the other gaps.
constexpr int32_t kHighestKey = kLastListedCountryKey;

// The lists ask for every key from 0 to 999 each time they fill: one index
// from key to row (-1: the key has no row).
constexpr std::array<int16_t, kHighestKey - kLowestKey + 1> kRowOfKey = [] {
  // 999 + 14 + 1 = 1014 slots, one for each key in the range whether or not it has a row.
  std::array<int16_t, kHighestKey - kLowestKey + 1> rows{};
  // Zero is a real row number, that of key -14. Without this fill each key that has no row would
  // be answered with the first row's name.
  rows.fill(-1);
  // Key 4 is row 5 and goes to slot 4 + 14 = 18. A key outside the range would index past the
  // array, which a constant expression does not allow, so it fails to compile. A repeated key
  // would quietly overwrite the earlier row's slot; IsInKeyOrder rules that out. The 256 row
  // numbers fit easily in int16_t.
  for (size_t i = 0; i < std::size(kCountries); ++i) rows[kCountries[i].key - kLowestKey] = static_cast<int16_t>(i);
  return rows;
}();

// Compares neighbours only, which is enough to prove the order of the whole table. Equal keys fail
// as well as descending ones, so the check also proves that no key occurs twice.
constexpr bool IsInKeyOrder() {
  for (size_t i = 1; i < std::size(kCountries); ++i) {
    if (kCountries[i - 1].key >= kCountries[i].key) return false;
  }
  return true;
}
static_assert(IsInKeyOrder(), "one row per key, in key order");
// Catches a row lost or added by accident. A deliberate change of the table has to change this
// number, and the totals that the tests expect, along with it.
static_assert(std::size(kCountries) == 256, "251 keys and five labels");

// The row of a key, or nullptr when it has none; any int32_t may be passed. The lookups by key all
// come through here, so the range check and the meaning of -1 are settled in one place.
const SCountry* FindRow(int32_t country) {
  // Must come before the subtraction below: for INT32_MAX, country + 14 would overflow, and other
  // keys outside the range would read beyond the index.
  if (country < kLowestKey || country > kHighestKey) return nullptr;
  // Key 276 reads slot 290, and key 0 reads slot 14, which holds -1.
  const int16_t row = kRowOfKey[country - kLowestKey];
  // A key inside the range can still lack a row, such as 0, 1, -11 or 895.
  return row < 0 ? nullptr : &kCountries[row];
}

// The name by which FindCountryByName knows the row: the replacement from kLookupNames if its key
// is there, otherwise the listed name. It is called once for each row whose code did not match, so
// kLookupNames should stay short.
const char* LookupName(const SCountry& row) {
  for (const SLookupName& alias : kLookupNames) {
    if (alias.key == row.key) return alias.name;
  }
  return row.name;
}

}  // namespace

namespace PhoneNumbers::_Private {

// Points into the table and must not be freed. The nullptr for an unknown key is what
// GetCountryName and IsValidCountryCode build on.
const char* FindCountryName(int32_t country) {
  const SCountry* row = FindRow(country);
  return row ? row->name : nullptr;
}

std::string_view FindCountryAlpha2(int32_t country) {
  const SCountry* row = FindRow(country);
  // Empty in two cases: the key has no row, or its row is one of the labels. alpha2 has to be
  // tested first, because building a string_view from nullptr is undefined behaviour.
  return row && row->alpha2 ? row->alpha2 : std::string_view();
}

}  // namespace PhoneNumbers::_Private

std::string GetCountryName(int32_t country, std::string defaultText) {
  const char* name = PhoneNumbers::_Private::FindCountryName(country);
  // The default is used only when there is no row: GetCountryName(-13, "") gives "Vpn", while
  // GetCountryName(0, "") gives the empty text.
  return name ? std::string(name) : defaultText;
}

std::string GetCountryAlpha2(int32_t country) {
  const std::string_view code = PhoneNumbers::_Private::FindCountryAlpha2(country);
  return code.empty() ? "??" : std::string(code);
}

// No name is "invalid", so this answers as comparing GetCountryName(country,
// "invalid") with "invalid" would, without the copy.
bool IsValidCountryCode(int32_t country) { return PhoneNumbers::_Private::FindCountryName(country) != nullptr; }

// Walks the table from the start and tries code and name of each row in turn, so a text that
// matches nothing costs a pass over all rows. "SD" passes the rows up to 729, whose code "sd"
// matches, and returns 729.
int32_t FindCountryByName(std::string text) {
  // No two entries share a code or a name, even without regard to case: the
  // first match is the only one.
  for (const SCountry& row : kCountries) {
    // Keeps the labels, whose alpha2 is nullptr, away from the comparison below.
    if (!row.inNameLookup) continue;
    if (Zorv::Platform::EqualsNoCase(text, row.alpha2) || Zorv::Platform::EqualsNoCase(text, LookupName(row)))
      return row.key;
  }
  // The empty text ends here too, since no code or name in the table is empty.
  return 0;
}
