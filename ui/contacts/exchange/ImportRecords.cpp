/*
 * Writes address-book contacts as tagged text and reads such text back into dialog entries and
 * telephone items. Both writers strip angle brackets from the values, leave out empty parts and
 * give an empty string for a contact that has neither address nor number. The reader works on its
 * own copy of the record and shrinks it as it goes: name brackets are dissolved and tags deleted,
 * so that the bracketed address and numbers can be walked from left to right. A record without a
 * number tag takes a shorter path to a single entry. Nothing is kept between calls; results are
 * appended to the caller's vectors.
 */
#include "ui/contacts/exchange/ImportRecords.h"

#include <algorithm>

namespace Zorv::Contacts {

// The reader takes the first tag of this table that the text still holds, so the order matters.
// The three tags of a kind share one type: the digit is lost when a number is read back.
const SImportNumberTag kImportNumberTags[12] = {
    {"<#ZEZOROVHOME1#>", 1},   {"<#ZEZOROVHOME2#>", 1},   {"<#ZEZOROVHOME3#>", 1},   {"<#ZEZOROVOFFICE1#>", 2},
    {"<#ZEZOROVOFFICE2#>", 2}, {"<#ZEZOROVOFFICE3#>", 2}, {"<#ZEZOROVMOBILE1#>", 3}, {"<#ZEZOROVMOBILE2#>", 3},
    {"<#ZEZOROVMOBILE3#>", 3}, {"<#ZEZOROVFAX1#>", 5},    {"<#ZEZOROVFAX2#>", 5},    {"<#ZEZOROVFAX3#>", 5}};

namespace {

constexpr const char* kFirstName = "<#FIRSTNAME#>";
constexpr const char* kMiddleName = "<#MIDDLENAME#>";
constexpr const char* kLastName = "<#LASTNAME#>";
constexpr const char* kCompany = "<#COMPANYNAME#>";
constexpr const char* kEmail = "<#EMAILADDRESS#>";

// A value may not carry the brackets that delimit it.
std::string Clean(std::string value) {
  // Without its brackets a tag inside a value no longer matches: "A<#LASTNAME#>" becomes
  // "A#LASTNAME#".
  value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '<' || c == '>'; }),
              value.end());
  return value;
}

// The value in the first brackets after the tag; empty when the tag is absent.
std::string ValueAfter(const std::string& text, const std::string& tag) {
  const size_t at = text.find(tag);
  if (at == std::string::npos) return {};
  // Both searches start right behind the tag. For "<#LASTNAME#><Berg>" the tag is 12 long, open is
  // 12 and close 17, which gives the 4 characters from 13 on. A '>' that comes before the '<'
  // gives an empty value.
  const size_t open = text.find('<', at + tag.size());
  const size_t close = text.find('>', at + tag.size());
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return text.substr(open + 1, close - open - 1);
}

// The search goes on at the same position because the rest of the text has moved up to it. An
// empty search text would match there for ever, so callers must pass a real tag.
void RemoveAll(std::string& text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // Going on behind the inserted text keeps a replacement from being matched again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The brackets after the tag are deleted (the value stays as plain text)
// and the tag becomes a blank.
void FlattenNamePart(std::string& text, const std::string& tag) {
  const size_t at = text.find(tag);
  if (at == std::string::npos) return;
  const size_t open = text.find('<', at + tag.size());
  if (open != std::string::npos) text.erase(open, 1);
  // The tag is the anchor of both searches and so is replaced last: "<#LASTNAME#><Berg>" loses
  // '<', then '>', and ends as " Berg".
  const size_t close = text.find('>', at + tag.size());
  if (close != std::string::npos) text.erase(close, 1);
  ReplaceAll(text, tag, " ");
}

// The counters belong to one record, so the caller starts each record with zeros. The index stops
// at 3: a fourth home number gets HOME3 again. Types other than 1, 3 and 5 become office, so type
// 4 reads back as 2.
std::string TagFor(int32_t type, int (&used)[4]) {
  // home, office, mobile, fax: the first, second and third of each kind
  static const char* const kNames[4] = {"HOME", "OFFICE", "MOBILE", "FAX"};
  int kind = 1;
  switch (type) {
    case 1: kind = 0; break;
    case 3: kind = 2; break;
    case 5: kind = 3; break;
    default: kind = 1; break;
  }
  const int index = std::min(++used[kind], 3);
  return std::string("<#ZEZOROV") + kNames[kind] + std::to_string(index) + "#>";
}

}  // namespace

std::string BuildImportRecord(const CContactRecord& contact) {
  std::string record;
  const std::pair<const char*, const std::string*> parts[] = {{kFirstName, &contact.firstName},
                                                             {kMiddleName, &contact.middleName},
                                                             {kLastName, &contact.lastName},
                                                             {kCompany, &contact.company},
                                                             {kEmail, &contact.emailAddress}};
  for (const auto& [tag, value] : parts) {
    const std::string clean = Clean(*value);
    if (!clean.empty()) record += std::string(tag) + "<" + clean + ">";
  }
  int used[4] = {0, 0, 0, 0};
  int taken = 0;
  for (size_t slot = 0; slot < contact.numbers.size() && taken < 5; ++slot) {
    const std::string number = Clean(contact.numbers[slot]);
    if (number.empty()) continue;
    record += "<" + number + ">" + TagFor(contact.numberTypes[slot], used);
    ++taken;
  }
  // Names alone do not make a record; what was already written for them is dropped here.
  if (taken == 0 && Clean(contact.emailAddress).empty()) return {};
  return record;
}

std::string BuildImportRecord(const Platform::SAddressBookContact& contact) {
  using P = Platform::SAddressBookContact;
  // Indexed by the same kind as contact.phones, so the order here must follow that array. Several
  // kinds share office 3, and one record can therefore hold that tag more than once.
  static constexpr const char* kTags[P::kPhoneCount] = {
      "<#ZEZOROVHOME1#>",   "<#ZEZOROVHOME2#>",   "<#ZEZOROVOFFICE1#>", "<#ZEZOROVOFFICE2#>", "<#ZEZOROVMOBILE1#>",
      "<#ZEZOROVFAX1#>",    "<#ZEZOROVFAX2#>",    "<#ZEZOROVOFFICE3#>", "<#ZEZOROVOFFICE3#>", "<#ZEZOROVMOBILE2#>",
      "<#ZEZOROVOFFICE3#>", "<#ZEZOROVHOME3#>",   "<#ZEZOROVFAX3#>",    "<#ZEZOROVOFFICE3#>", "<#ZEZOROVOFFICE3#>",
      "<#ZEZOROVOFFICE3#>", "<#ZEZOROVOFFICE3#>", "<#ZEZOROVOFFICE3#>", "<#ZEZOROVOFFICE3#>"};
  std::string record;
  const std::pair<const char*, const std::string*> parts[] = {{kFirstName, &contact.firstName},
                                                             {kMiddleName, &contact.middleName},
                                                             {kLastName, &contact.lastName},
                                                             {kCompany, &contact.company},
                                                             {kEmail, &contact.email}};
  for (const auto& [tag, value] : parts) {
    const std::string clean = Clean(*value);
    if (!clean.empty()) record += std::string(tag) + "<" + clean + ">";
  }
  int taken = 0;
  for (int kind = 0; kind < P::kPhoneCount && taken < 5; ++kind) {
    const std::string number = Clean(contact.phones[kind]);
    if (number.empty()) continue;
    record += "<" + number + ">" + kTags[kind];
    ++taken;
  }
  if (taken == 0 && Clean(contact.email).empty()) return {};
  return record;
}

std::string ImportEntryAddress(const std::string& entry) {
  const size_t open = entry.find('<');
  const size_t close = entry.find('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return entry.substr(open + 1, close - open - 1);
}

void ProcessImportRecord(const std::string& record, std::vector<std::string>& entries,
                         std::vector<SImportedNumber>& numbers) {
  std::string t = record;
  CContactRecord c;
  // The tags decide, not the brackets: an address is bracketed too.
  const bool hasNumber = std::any_of(std::begin(kImportNumberTags), std::end(kImportNumberTags),
                                     [&](const SImportNumberTag& tag) { return t.find(tag.tag) != std::string::npos; });
  auto takeEmail = [&] {
    if (t.find(kEmail) == std::string::npos) return;
    c.emailAddress = ValueAfter(t, kEmail);
    const size_t at = t.find(kEmail);
    t.erase(at, std::string(kEmail).size());
  };
  if (!hasNumber) {
    takeEmail();
    for (const char* tag : {kFirstName, kMiddleName, kLastName, kCompany}) FlattenNamePart(t, tag);
    if (std::find(entries.begin(), entries.end(), t) == entries.end()) entries.push_back(t);
    return;
  }
  takeEmail();
  const std::pair<const char*, std::string*> names[] = {
      {kFirstName, &c.firstName}, {kMiddleName, &c.middleName}, {kLastName, &c.lastName}, {kCompany, &c.company}};
  for (const auto& [tag, field] : names) {
    if (t.find(tag) == std::string::npos) continue;
    *field = ValueAfter(t, tag);
    // The value has to be read before this call removes its brackets. They must go, or the loop
    // below would take the name for an address or a number.
    FlattenNamePart(t, tag);
  }
  size_t p = 0;
  int j = 0;
  bool e = false;
  int32_t type = c.numberTypes[0];
  while (p < t.size()) {
    // With an address present the first brackets hold it, so no tag is consumed in that round.
    if (c.emailAddress.empty() || e) {
      const SImportNumberTag* found = nullptr;
      for (const SImportNumberTag& tag : kImportNumberTags) {
        if (t.find(tag.tag) != std::string::npos) {
          found = &tag;
          break;
        }
      }
      if (found == nullptr) break;
      // A tag is bracketed itself and could be read as a value if it stayed.
      RemoveAll(t, found->tag);
      type = found->type;
    }
    const size_t open = t.find('<', p);
    const size_t close = t.find('>', p);
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    const std::string v = t.substr(open + 1, close - open - 1);
    p = close + 1;
    const std::string name = FormatContactDisplayName(c, "FMLC");
    const std::string text = name + (j > 0 ? std::to_string(j) : std::string()) + "<" + v + ">";
    ++j;
    // The address gives an entry but no telephone item. It resets the counter, so the numbers
    // after it start without a digit again: "Bert<111>", then "Bert1<333>".
    if (v != c.emailAddress) {
      SImportedNumber item;
      item.contact = c;
      item.contact.kind = CContactRecord::kKindPhone;
      item.contact.userName = name;
      item.contact.numbers[0] = v;
      item.contact.numberTypes[0] = type;
      item.text = text;
      numbers.push_back(std::move(item));
    } else {
      j = 0;
      e = true;
    }
    entries.push_back(text);
  }
}

}  // namespace Zorv::Contacts
