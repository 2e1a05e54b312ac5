// CSmsContactPicker: the SMS pane's phone-book picker without a toolkit:
// the mobile numbers of the user's own contact list, one entry per number
// ("First Middle Last Company <number>", the user name when the contact has
// none of those names, the number alone when there is no name at all),
// unchecked and sorted; the checked ones go back to the pane as one text,
// separated by the list separator.
//
// Which numbers: an address-book contact (kind 3) gives its first mobile
// number; every other contact each of its five numbers of the mobile type
// that has more than two characters once cleaned (digits, a leading '+').
// A number is listed once, with the first contact that has it.
//
//   CSmsContactPicker picker;
//   picker.Fill(CSmsContactPicker::ReadContacts(kernel.GetContactStore()));
//   picker.SetChecked(0, true);
//   pane.OnNumbersPicked(picker.Result(";"));
//
// GUI thread.
#pragma once

#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"

class CContactStore;

namespace Zorv::Views {

struct SSmsPickerEntry {
  std::string text;    // "Name <number>" or "number"
  std::string number;  // cleaned
  bool checked = false;
};

class CSmsContactPicker {
 public:
  // The store's contacts in its key order.
  static std::vector<CContactRecord> ReadContacts(CContactStore& store);

  void Fill(const std::vector<CContactRecord>& contacts);
  const std::vector<SSmsPickerEntry>& Entries() const { return entries_; }
  void SetChecked(size_t index, bool checked);
  void SetAllChecked(bool checked);
  // The checked entries' texts in list order, each followed by the first
  // character of `separator` when another follows.
  std::string Result(const std::string& separator) const;

 private:
  std::vector<SSmsPickerEntry> entries_;
};

}  // namespace Zorv::Views
