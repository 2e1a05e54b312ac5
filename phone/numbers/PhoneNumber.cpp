#include "phone/numbers/PhoneNumber.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "phone/numbers/DiallingPlan.h"
#include "platform/Text.h"

namespace {

using PhoneNumbers::_Private::FindDiallingPlan;
using PhoneNumbers::_Private::SDiallingPlanView;

constexpr int32_t kItaly = 380;
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// U+2013 in UTF-8: what a pasted "020–1234" carries between its digits.
constexpr std::string_view kEnDash = "\xE2\x80\x93";
// Inside a working copy an en dash is this one byte, so that it counts as one
// character in the length and position tests, as the dash of the old
// single-byte texts did. A 0x96 of the caller's text is no digit and never
// survives the cleaning, so the byte is unambiguous; it is written back as
// U+2013 before the caller sees the text.
constexpr char kDashByte = '\x96';

// Countries whose numbers, written without any prefix, may already begin
// with their own calling code.
struct SCallingCodeFirst {
  int32_t country;
  std::string_view callingCode;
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

std::string_view TrimView(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

void Trim(std::string& text) {
  const std::string_view trimmed = TrimView(text);
  if (trimmed.size() == text.size()) return;
  text = std::string(trimmed);
}

// Steps 1 and 2 of the cleaning: no white space at the ends and, without a
// leading '+' allowed, no leading '+' and then no leading '0'.
std::string_view CleanEnds(std::string_view text, bool plusAllowed) {
  text = TrimView(text);
  if (!plusAllowed) {
    text.remove_prefix(std::min(text.find_first_not_of('+'), text.size()));
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  }
  return text;
}

// The digits of `text`, a '+' in its first place when allowed and, when
// asked, its separators (an en dash as kDashByte); trimmed.
void KeepOnly(std::string_view text, bool plusAllowed, bool separators, std::string& kept) {
  kept.clear();
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c) || (plusAllowed && i == 0 && c == '+')) {
      kept += c;
    } else if (separators && IsPhoneNumberSeparator(c)) {
      kept += c;
    } else if (separators && text.compare(i, kEnDash.size(), kEnDash) == 0) {
      kept += kDashByte;
      i += kEnDash.size() - 1;
    }
  }
  // Only a blank or a tab can be left at either end.
  Trim(kept);
}

// The working copy as the caller sees it.
void WriteOut(std::string& working, std::string& out) {
  if (working.find(kDashByte) == std::string::npos) {
    out = std::move(working);
    return;
  }
  out.clear();
  for (const char c : working) {
    if (c == kDashByte)
      out += kEnDash;
    else
      out += c;
  }
}

bool CallingCodeComesFirst(int32_t country, std::string_view number) {
  for (const SCallingCodeFirst& entry : kCallingCodeFirst) {
    if (entry.country == country) return BeginsWith(number, entry.callingCode);
  }
  return false;
}

bool LeadingZeroRule(std::string& number, const std::string_view* callingCode) {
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

// Drops an international prefix; at least `least` characters must remain.
bool DropInternationalPrefix(std::string& r, size_t prefixLength, size_t least) {
  r.erase(0, prefixLength);
  return r.size() >= least;
}

bool NormalizeByPlan(std::string& r, int32_t country) {
  const SDiallingPlanView plan = FindDiallingPlan(country);
  if (plan.kind == kNoDiallingPlan) {
    if (BeginsWith(r, plan.internationalPrefix)) return DropInternationalPrefix(r, plan.internationalPrefix.size(), 2);
    return LeadingZeroRule(r, nullptr);
  }
  if (BeginsWith(r, plan.internationalPrefix))
    return DropInternationalPrefix(r, plan.internationalPrefix.size(), plan.callingCode.size() + 1);
  if (plan.kind == kDiallingPlanNoTrunk) return LeadingZeroRule(r, &plan.callingCode);
  // A country without a trunk prefix still drops a single leading '0' that
  // a user typed out of habit; Italy's numbers keep it after the calling code.
  std::string_view trunk = plan.trunkPrefix;
  if (country != kItaly && trunk.empty() && r.size() >= 2 && r[0] == '0' && r[1] != '0') trunk = "0";
  if (BeginsWith(r, trunk)) {
    r.erase(0, trunk.size());
    if (r.empty()) return false;
    r.insert(0, plan.callingCode);
    return true;
  }
  return LeadingZeroRule(r, &plan.callingCode);
}

// The rules on a cleaned working copy.
bool NormalizeWorking(std::string& r, int32_t country) {
  if (BeginsWith(r, "+0")) {
    // "+00" and a calling code: the '+' written before an international prefix.
    if (r.size() < 5 || r[2] != '0' || r[3] == '0') return false;
    r.erase(0, 3);
    return true;
  }
  if (BeginsWith(r, "+")) {
    if (r.size() < 3) return false;
    r.erase(0, 1);
    return true;
  }
  if (CallingCodeComesFirst(country, r)) return true;
  return NormalizeByPlan(r, country);
}

}  // namespace

bool IsPhoneNumberSeparator(char c) {
  return c == '\t' || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '/';
}

void StripPhoneNumber(std::string text, std::string* digits, std::string* withSeparators, bool plusAllowed) {
  const std::string_view cleaned = CleanEnds(text, plusAllowed);
  std::string kept;
  if (digits != nullptr) {
    KeepOnly(cleaned, plusAllowed, false, kept);
    *digits = std::move(kept);
  }
  if (withSeparators != nullptr) {
    KeepOnly(cleaned, plusAllowed, true, kept);
    WriteOut(kept, *withSeparators);
  }
}

bool NormalizePhoneNumber(std::string& number, int32_t country, bool keepSeparators) {
  std::string r;
  KeepOnly(CleanEnds(number, true), true, keepSeparators, r);
  if (!NormalizeWorking(r, country)) return false;
  WriteOut(r, number);
  return true;
}

bool ApplyLeadingZeroRule(std::string& number, const std::string* callingCode) {
  if (callingCode == nullptr) return LeadingZeroRule(number, nullptr);
  const std::string_view code = *callingCode;
  return LeadingZeroRule(number, &code);
}

bool CheckPhoneNumber(std::string& number, int32_t country, bool keepSeparators, bool emptyAllowed) {
  Trim(number);
  if (number.empty()) return emptyAllowed;
  size_t digits = 0;
  bool allZeros = true;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (IsDigit(c)) {
      ++digits;
      allZeros = allZeros && c == '0';
    } else if (number.compare(i, kEnDash.size(), kEnDash) == 0) {
      i += kEnDash.size() - 1;
    } else if (!IsPhoneNumberSeparator(c) && !(c == '+' && i == 0)) {
      return false;
    }
  }
  if (digits < 2 || allZeros) return false;
  return NormalizePhoneNumber(number, country, keepSeparators);
}

bool IsValidPhoneNumber(std::string number, int32_t country, bool emptyAllowed) {
  return CheckPhoneNumber(number, country, true, emptyAllowed);
}

bool IsSamePhoneNumber(std::string a, std::string b, int32_t country) {
  if (!IsValidPhoneNumber(a, country, false) || !IsValidPhoneNumber(b, country, false)) return false;
  NormalizePhoneNumber(a, country, false);  // a number that will not normalise is compared as given
  NormalizePhoneNumber(b, country, false);
  return Zorv::Platform::EqualsNoCase(a, b);
}

CPhoneNumberMatcher::CPhoneNumberMatcher(std::string number, int32_t country)
    : country_(country), valid_(IsValidPhoneNumber(number, country, false)), normalized_(std::move(number)) {
  NormalizePhoneNumber(normalized_, country, false);
}

bool CPhoneNumberMatcher::Matches(const std::string& other) const {
  if (!valid_ || other.empty() || !IsValidPhoneNumber(other, country_, false)) return false;
  std::string normalized = other;
  NormalizePhoneNumber(normalized, country_, false);
  return Zorv::Platform::EqualsNoCase(normalized_, normalized);
}

void RemoveTrunkAfterCallingCode(std::string& number, int32_t country) {
  const SDiallingPlanView plan = FindDiallingPlan(country);
  if (plan.kind != kDiallingPlanWithTrunk) return;
  if (!BeginsWith(number, plan.callingCode)) return;
  std::string_view national = std::string_view(number).substr(plan.callingCode.size());
  if (BeginsWith(national, plan.trunkPrefix)) national.remove_prefix(plan.trunkPrefix.size());
  number = std::string(plan.callingCode) + std::string(national);
}
