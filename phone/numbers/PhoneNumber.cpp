#include "phone/numbers/PhoneNumber.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "phone/numbers/DiallingPlan.h"
#include "platform/Text.h"

namespace {

using PhoneNumbers::_Private::FindDiallingPlan;
using PhoneNumbers::_Private::SDiallingPlanView;

constexpr int32_t kItaly = 380;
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

bool BeginsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimView(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && IsWhite(text[first])) ++first;
  while (last > first && IsWhite(text[last - 1])) --last;
  return text.substr(first, last - first);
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

enum ECharacter : uint8_t { kOther, kDigit, kSeparator, kPlus, kDashLead };
constexpr std::array<uint8_t, 256> kCharacterKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (char c = '0'; c <= '9'; ++c) kinds[static_cast<uint8_t>(c)] = kDigit;
  for (const char c : {'\t', ' ', '(', ')', '-', '.', '/'}) kinds[static_cast<uint8_t>(c)] = kSeparator;
  kinds[static_cast<uint8_t>('+')] = kPlus;
  kinds[static_cast<uint8_t>(kEnDash[0])] = kDashLead;
  return kinds;
}();

ECharacter KindOf(char c) { return static_cast<ECharacter>(kCharacterKinds[static_cast<uint8_t>(c)]); }

// The working copy of a number, with room in front for a calling code, so
// that dropping a prefix or putting a code in front moves nothing. Numbers
// as people type them fit the inline buffer; longer texts take the heap.
class CWorkingNumber {
 public:
  explicit CWorkingNumber(size_t length) {
    const size_t capacity = kHeadroom + length;
    if (capacity > inline_.size()) {
      heap_.resize(capacity);
      data_ = heap_.data();
    }
    begin_ = end_ = kHeadroom;
  }
  CWorkingNumber(const CWorkingNumber&) = delete;
  CWorkingNumber& operator=(const CWorkingNumber&) = delete;

  void Append(char c) { data_[end_++] = c; }
  std::string_view View() const { return {data_ + begin_, end_ - begin_}; }
  size_t Size() const { return end_ - begin_; }
  char operator[](size_t index) const { return data_[begin_ + index]; }
  void DropFront(size_t count) { begin_ += std::min(count, Size()); }
  void PutInFront(std::string_view text) {
    if (text.size() > begin_) {
      // Never with the calling codes of the plans (at most four digits).
      std::string moved = std::string(text) + std::string(View());
      heap_ = std::string(kHeadroom, '\0') + moved;
      data_ = heap_.data();
      begin_ = kHeadroom;
      end_ = heap_.size();
      return;
    }
    begin_ -= text.size();
    std::copy(text.begin(), text.end(), data_ + begin_);
  }
  // Only a blank or a tab can be left at either end.
  void TrimEnds() {
    while (begin_ < end_ && IsWhite(data_[begin_])) ++begin_;
    while (end_ > begin_ && IsWhite(data_[end_ - 1])) --end_;
  }

 private:
  static constexpr size_t kHeadroom = 8;
  std::array<char, 64> inline_;
  std::string heap_;
  char* data_ = inline_.data();
  size_t begin_;
  size_t end_;
};

// The digits of `text`, a '+' in its first place when allowed and, when
// asked, its separators (an en dash as kDashByte); trimmed.
void KeepOnly(std::string_view text, bool plusAllowed, bool separators, CWorkingNumber& kept) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (KindOf(c)) {
      case kDigit: kept.Append(c); break;
      case kPlus:
        if (plusAllowed && i == 0) kept.Append(c);
        break;
      case kSeparator:
        if (separators) kept.Append(c);
        break;
      case kDashLead:
        if (separators && text.substr(i, kEnDash.size()) == kEnDash) {
          kept.Append(kDashByte);
          i += kEnDash.size() - 1;
        }
        break;
      case kOther: break;
    }
  }
  kept.TrimEnds();
}

// The working copy as the caller sees it.
void WriteOut(std::string_view working, bool mayHoldDashes, std::string& out) {
  if (!mayHoldDashes || working.find(kDashByte) == std::string_view::npos) {
    out.assign(working);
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

bool LeadingZeroRule(CWorkingNumber& number, const std::string_view* callingCode) {
  if (number.Size() < 2) return false;
  if (number[0] != '0') return true;
  if (number[1] == '0') {
    number.DropFront(2);
    return number.Size() >= 2;
  }
  if (callingCode == nullptr) return false;
  number.DropFront(1);
  number.PutInFront(*callingCode);
  return true;
}

// Drops an international prefix; at least `least` characters must remain.
bool DropInternationalPrefix(CWorkingNumber& r, size_t prefixLength, size_t least) {
  r.DropFront(prefixLength);
  return r.Size() >= least;
}

bool NormalizeByPlan(CWorkingNumber& r, int32_t country) {
  const SDiallingPlanView plan = FindDiallingPlan(country);
  if (plan.kind == kNoDiallingPlan) {
    if (BeginsWith(r.View(), plan.internationalPrefix))
      return DropInternationalPrefix(r, plan.internationalPrefix.size(), 2);
    return LeadingZeroRule(r, nullptr);
  }
  if (BeginsWith(r.View(), plan.internationalPrefix))
    return DropInternationalPrefix(r, plan.internationalPrefix.size(), plan.callingCode.size() + 1);
  if (plan.kind == kDiallingPlanNoTrunk) return LeadingZeroRule(r, &plan.callingCode);
  // A country without a trunk prefix still drops a single leading '0' that
  // a user typed out of habit; Italy's numbers keep it after the calling code.
  std::string_view trunk = plan.trunkPrefix;
  if (country != kItaly && trunk.empty() && r.Size() >= 2 && r[0] == '0' && r[1] != '0') trunk = "0";
  if (BeginsWith(r.View(), trunk)) {
    r.DropFront(trunk.size());
    if (r.Size() == 0) return false;
    r.PutInFront(plan.callingCode);
    return true;
  }
  return LeadingZeroRule(r, &plan.callingCode);
}

// The rules on a cleaned working copy.
bool NormalizeWorking(CWorkingNumber& r, int32_t country) {
  if (BeginsWith(r.View(), "+0")) {
    // "+00" and a calling code: the '+' written before an international prefix.
    if (r.Size() < 5 || r[2] != '0' || r[3] == '0') return false;
    r.DropFront(3);
    return true;
  }
  if (BeginsWith(r.View(), "+")) {
    if (r.Size() < 3) return false;
    r.DropFront(1);
    return true;
  }
  if (CallingCodeComesFirst(country, r.View())) return true;
  return NormalizeByPlan(r, country);
}

// The cleaning of StripPhoneNumber into `out`, with the separators or not.
void Strip(std::string_view cleaned, bool plusAllowed, bool separators, std::string& out) {
  CWorkingNumber kept(cleaned.size());
  KeepOnly(cleaned, plusAllowed, separators, kept);
  WriteOut(kept.View(), separators, out);
}

}  // namespace

bool IsPhoneNumberSeparator(char c) {
  return c == '\t' || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '/';
}

void StripPhoneNumber(std::string text, std::string* digits, std::string* withSeparators, bool plusAllowed) {
  const std::string_view cleaned = CleanEnds(text, plusAllowed);
  if (digits != nullptr) Strip(cleaned, plusAllowed, false, *digits);
  if (withSeparators != nullptr) Strip(cleaned, plusAllowed, true, *withSeparators);
}

bool NormalizePhoneNumber(std::string& number, int32_t country, bool keepSeparators) {
  const std::string_view cleaned = CleanEnds(number, true);
  CWorkingNumber r(cleaned.size());
  KeepOnly(cleaned, true, keepSeparators, r);
  if (!NormalizeWorking(r, country)) return false;
  WriteOut(r.View(), keepSeparators, number);
  return true;
}

bool ApplyLeadingZeroRule(std::string& number, const std::string* callingCode) {
  CWorkingNumber working(number.size());
  for (const char c : number) working.Append(c);
  const std::string_view code = callingCode ? std::string_view(*callingCode) : std::string_view();
  if (!LeadingZeroRule(working, callingCode ? &code : nullptr)) return false;
  number.assign(working.View());
  return true;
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
