/*
 * Builds a sorted, checkable list of mobile numbers from contact records and joins the checked
 * entries into one string. Records are copied out of the store first, so filling the list works on
 * plain data. Duplicates are recognised by the cleaned number, not by the name or the spelling.
 */
#include "ui/views/model/SmsContactPicker.h"

#include <algorithm>
#include <set>

#include "engine/contacts/ContactStore.h"
#include "phone/numbers/PhoneNumber.h"

namespace Zorv::Views {

namespace {

constexpr int32_t kMobileType = 3;

// Blanks and tabs are removed after stripping so that different spellings share one key: "+31 6
// 1234 5678" and "+31612345678" both give the latter.
std::string Cleaned(const std::string& number) {
  std::string digits;
  StripPhoneNumber(number, &digits, nullptr, true);
  digits.erase(std::remove_if(digits.begin(), digits.end(), [](char c) { return c == ' ' || c == '\t'; }),
               digits.end());
  return digits;
}

}  // namespace

std::vector<CContactRecord> CSmsContactPicker::ReadContacts(CContactStore& store) {
  std::vector<CContactRecord> contacts;
  CContactRecord record;
  // The record just read is handed back to GetNext, so it must not be changed inside the loop.
  for (bool more = store.GetFirst(record); more; more = store.GetNext(record)) contacts.push_back(record);
  return contacts;
}

// Refilling discards the old entries together with their check marks.
void CSmsContactPicker::Fill(const std::vector<CContactRecord>& contacts) {
  entries_.clear();
  std::set<std::string> seen;
  const auto add = [&](const CContactRecord& contact, const std::string& number) {
    // The first contact to bring a number names it, so the order of the input decides which name
    // is shown.
    if (!seen.insert(number).second) return;
    const std::string name = FormatContactDisplayName(contact, "FMLC");
    entries_.push_back(SSmsPickerEntry{name.empty() ? number : name + " <" + number + ">", number, false});
  };
  for (const CContactRecord& contact : contacts) {
    if (contact.kind == CContactRecord::kKindAddressBook) {
      std::string mobile;
      if (contact.GetMobileNumber(&mobile, nullptr) && !mobile.empty()) {
        const std::string number = Cleaned(mobile);
        if (!number.empty()) add(contact, number);
      }
      continue;
    }
    for (size_t slot = 0; slot < contact.numbers.size(); ++slot) {
      if (contact.numberTypes[slot] != kMobileType || contact.numbers[slot].empty()) continue;
      const std::string number = Cleaned(contact.numbers[slot]);
      // Short codes are dropped here: "12" is left out, "112" would be kept.
      if (number.size() > 2) add(contact, number);
    }
  }
  // Sorting compares bytes, so capitals come before small letters: "Carl Dane" precedes "shop".
  // Indexes for SetChecked refer to this order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const SSmsPickerEntry& a, const SSmsPickerEntry& b) { return a.text < b.text; });
}

void CSmsContactPicker::SetChecked(size_t index, bool checked) {
  if (index < entries_.size()) entries_[index].checked = checked;
}

void CSmsContactPicker::SetAllChecked(bool checked) {
  for (SSmsPickerEntry& entry : entries_) entry.checked = checked;
}

std::string CSmsContactPicker::Result(const std::string& separator) const {
  std::vector<const SSmsPickerEntry*> checked;
  for (const SSmsPickerEntry& entry : entries_) {
    if (entry.checked) checked.push_back(&entry);
  }
  std::string result;
  for (size_t i = 0; i < checked.size(); ++i) {
    result += checked[i]->text;
    if (i + 1 < checked.size() && !separator.empty()) result += separator[0];
  }
  return result;
}

}  // namespace Zorv::Views
