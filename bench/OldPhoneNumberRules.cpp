// The telephone-number rules as the client engine had them before the
// country tables were complete: kept unchanged as the benchmark's anchor
// (bench/PhoneNumbers_bench.cpp), never linked into the program.
#include "bench/OldPhoneNumberRules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "phone/numbers/DiallingPlan.h"

namespace OldRules {

bool IsSeparator(char c);
bool LeadingZeroRule(std::string& number, const std::string* callingCode);
void Strip(std::string text, std::string* digits, std::string* withSeparators, bool plusAllowed);

namespace {

constexpr int32_t kItaly = 380;
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// U+2013 in UTF-8: what a pasted "020–1234" carries between its digits.
constexpr std::string_view kEnDash = "\xE2\x80\x93";

// Countries whose numbers, written without any prefix, may already begin
// with their own calling code.
struct SCallingCodeFirst {
  int32_t country;
  const char* callingCode;
};
constexpr std::array<SCallingCodeFirst, 8> kCallingCodeFirst = {{
    {180, "243"},
    {196, "357"},
    {203, "420"},
    {233, "372"},
    {300, "30"},
    {574, "672"},
    {620, "351"},
    {724, "34"},
}};

bool BeginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Trim(std::string& text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(kWhiteSpace) + 1);
  text.erase(0, first);
}

// The byte count of the separator at `position`, 0 when none starts there.
size_t SeparatorLength(std::string_view text, size_t position) {
  if (IsSeparator(text[position])) return 1;
  return BeginsWith(text.substr(position), kEnDash) ? kEnDash.size() : 0;
}

std::string KeepOnly(const std::string& text, bool plusAllowed, bool separators) {
  std::string kept;
  for (size_t i = 0; i < text.size();) {
    const size_t separator = separators ? SeparatorLength(text, i) : 0;
    if (separator > 0) {
      kept.append(text, i, separator);
      i += separator;
      continue;
    }
    if (IsDigit(text[i]) || (plusAllowed && i == 0 && text[i] == '+')) kept += text[i];
    ++i;
  }
  Trim(kept);
  return kept;
}

const char* CallingCodeFirst(int32_t country) {
  for (const SCallingCodeFirst& entry : kCallingCodeFirst) {
    if (entry.country == country) return entry.callingCode;
  }
  return nullptr;
}

// Drops an international prefix; at least `least` characters must remain.
bool DropInternationalPrefix(std::string& r, size_t prefixLength, size_t least) {
  r.erase(0, prefixLength);
  return r.size() >= least;
}

bool NormalizeByPlan(std::string& r, int32_t country) {
  std::string international, trunk, callingCode;
  const int kind = GetDiallingPlan(country, international, trunk, callingCode);
  if (kind == kNoDiallingPlan) {
    if (BeginsWith(r, international)) return DropInternationalPrefix(r, international.size(), 2);
    return LeadingZeroRule(r, nullptr);
  }
  if (BeginsWith(r, international)) return DropInternationalPrefix(r, international.size(), callingCode.size() + 1);
  if (kind == kDiallingPlanNoTrunk) return LeadingZeroRule(r, &callingCode);
  // A country without a trunk prefix still drops a single leading '0' that
  // a user typed out of habit; Italy's numbers keep it after the calling code.
  if (country != kItaly && trunk.empty() && r.size() >= 2 && r[0] == '0' && r[1] != '0') trunk = "0";
  if (BeginsWith(r, trunk)) {
    r.erase(0, trunk.size());
    if (r.empty()) return false;
    r.insert(0, callingCode);
    return true;
  }
  return LeadingZeroRule(r, &callingCode);
}

}  // namespace

bool IsSeparator(char c) {
  return c == '\t' || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '/';
}

void Strip(std::string text, std::string* digits, std::string* withSeparators, bool plusAllowed) {
  Trim(text);
  if (!plusAllowed) {
    text.erase(0, std::min(text.find_first_not_of('+'), text.size()));
    text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
  }
  if (digits != nullptr) *digits = KeepOnly(text, plusAllowed, false);
  if (withSeparators != nullptr) *withSeparators = KeepOnly(text, plusAllowed, true);
}

bool NormalizePhoneNumber(std::string& number, int32_t country, bool keepSeparators) {
  std::string r;
  Strip(number, keepSeparators ? nullptr : &r, keepSeparators ? &r : nullptr, true);
  bool ok;
  if (BeginsWith(r, "+0")) {
    // "+00" and a calling code: the '+' written before an international prefix.
    ok = r.size() >= 5 && r[2] == '0' && r[3] != '0';
    if (ok) r.erase(0, 3);
  } else if (BeginsWith(r, "+")) {
    ok = r.size() >= 3;
    if (ok) r.erase(0, 1);
  } else if (const char* code = CallingCodeFirst(country); code != nullptr && BeginsWith(r, code)) {
    ok = true;
  } else {
    ok = NormalizeByPlan(r, country);
  }
  if (ok) number = r;
  return ok;
}

bool LeadingZeroRule(std::string& number, const std::string* callingCode) {
  if (number.size() < 2) return false;
  if (number[0] != '0') return true;
  if (number[1] == '0') {
    number.erase(0, 2);
    return number.size() >= 2;
  }
  if (callingCode == nullptr) return false;
  number.replace(0, 1, *callingCode);
  return true;
}

}  // namespace OldRules
