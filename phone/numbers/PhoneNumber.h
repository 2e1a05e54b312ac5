// Telephone numbers as users type them and as the service stores them.
//
// Every number that the program dials, sends an SMS to, stores in a contact
// or compares goes through these functions. They clean what a user typed or
// pasted (blanks, brackets, dashes, dots, slashes), decide whether a text is
// a usable number, and turn a number written in the national or the
// international style of a country into the international digit form the
// rest of the program works with: calling code and national number, without
// '+' and without an international dialling prefix. The country is a country
// key (ISO 3166 numeric); its dialling plan (DiallingPlan.h) gives the rules.
//
//   std::string number = "020 123 4567";
//   if (NormalizePhoneNumber(number, 528, false)) ...        // "31201234567"
//   IsSamePhoneNumber("020 123 4567", "+31 20 1234567", 528)  // true
//
// No state; any thread may call them at any time. Texts are UTF-8; the en
// dash (U+2013) counts as a separator like '-', and as one character where a
// rule counts characters. A digit is '0' to '9' only: other scripts' digits,
// letters and control characters are dropped by the cleaning and refused by
// the check.
#pragma once

#include <cstdint>
#include <string>

// One of the seven ASCII separators: tab, blank, '(', ')', '-', '.', '/'.
// (The eighth, the en dash, takes three bytes; the functions below know it.)
bool IsPhoneNumberSeparator(char c);

// Trims white space; without `plusAllowed` drops every leading '+' and then
// every leading '0'. `digits` (when given) receives the digits only (and a
// leading '+' when allowed), `withSeparators` (when given) also keeps the
// separators.
void StripPhoneNumber(std::string text, std::string* digits, std::string* withSeparators, bool plusAllowed);

// The international digit form of `number` for the country; false (number
// unchanged) when it cannot be had. With `keepSeparators` the separators stay
// in the result.
bool NormalizePhoneNumber(std::string& number, int32_t country, bool keepSeparators);

// A number without a prefix counts as international; "00" is dropped; a
// single leading '0' becomes the calling code (and fails without one).
bool ApplyLeadingZeroRule(std::string& number, const std::string* callingCode);

// Trims `number` in place, then checks it (digits, separators, a leading
// '+'; at least two digits, not all zeros) and normalises it for the country.
bool CheckPhoneNumber(std::string& number, int32_t country, bool keepSeparators, bool emptyAllowed);

// CheckPhoneNumber on a copy, separators kept.
bool IsValidPhoneNumber(std::string number, int32_t country, bool emptyAllowed);

// Both are valid numbers for the country and the same number once
// normalised; two empty texts are never the same.
bool IsSamePhoneNumber(std::string a, std::string b, int32_t country);

// IsSamePhoneNumber of one number against many: the number is checked and
// normalised once (a contact search compares it with every stored number).
class CPhoneNumberMatcher {
 public:
  CPhoneNumberMatcher(std::string number, int32_t country);
  // IsSamePhoneNumber(number, other, country).
  bool Matches(const std::string& other) const;

 private:
  int32_t country_;
  bool valid_;
  std::string normalized_;
};

// A calling code joined with a national number that still has its trunk
// prefix ("44" + "020 7946 000") loses that prefix ("4420 7946 000").
void RemoveTrunkAfterCallingCode(std::string& number, int32_t country);
