// The tagged text of one imported address-book contact, as the mail-client
// reader writes it and the import dialog reads it. The name and e-mail parts
// come first, each a tag directly followed by the value in angle brackets;
// up to five numbers follow, each the value in angle brackets directly
// followed by its tag:
//
//   <#FIRSTNAME#><Anna><#LASTNAME#><Berg><#EMAILADDRESS#><anna@example.org><+31 20 555>< #ZEZOROVHOME1#>
//
// (without the blank before the last tag). BuildImportRecord writes one
// from a contact; ProcessImportRecord turns one into the dialog's entries
// (texts whose address, between the first '<' and the first '>', is
// searched in the directory) and its telephone items.
//
//   std::vector<std::string> entries;
//   std::vector<SImportedNumber> numbers;
//   ProcessImportRecord(record, entries, numbers);
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"
#include "platform/addressbook/AddressBook.h"

namespace Zorv::Contacts {

// Number tags and the number types they stand for (home 1, office 2,
// mobile 3, fax 5), in the order the import looks for them.
struct SImportNumberTag {
  const char* tag;
  int32_t type;
};
extern const SImportNumberTag kImportNumberTags[12];

// The contact's record: names, e-mail address and at most five numbers
// (the first five non-empty ones; a type without a tag of its own is
// written as an office number, the third of its kind). Empty when the
// contact has neither an e-mail address nor a number.
std::string BuildImportRecord(const CContactRecord& contact);
// A contact of the desktop's address book: names, first e-mail address and
// the first five of its numbers in the order of its number kinds, each with
// the tag of its kind (home, second home and ISDN: home 1 to 3; business,
// second business and the other voice numbers: office 1 to 3; mobile and
// car: mobile 1 and 2; home, business and other fax: fax 1 to 3). Empty
// when it has neither an e-mail address nor a number.
std::string BuildImportRecord(const Platform::SAddressBookContact& contact);

// One telephone item of a record: the telephone contact (kind 2, user name
// the display name, the number in its first slot with the tag's type) and
// the item's text (the name, a digit from the second number on, the number
// in angle brackets).
struct SImportedNumber {
  CContactRecord contact;
  std::string text;
};

// Appends the record's entries and telephone items. A record without
// numbers gives one entry (the names as plain text, the address in angle
// brackets), appended when no equal entry is there yet; a record with
// numbers gives an entry for its address and one entry and item per number
// (one number per tag: a tag that occurs twice gives its first number).
void ProcessImportRecord(const std::string& record, std::vector<std::string>& entries,
                         std::vector<SImportedNumber>& numbers);

// The text between the first '<' and the first '>' (empty when there is none).
std::string ImportEntryAddress(const std::string& entry);

}  // namespace Zorv::Contacts
