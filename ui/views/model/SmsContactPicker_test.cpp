// The SMS pane's phone-book picker: which numbers of which contacts are
// listed and how, each number once, sorted; the checked ones go back as
// one text with the list separator; read from the real contact store.
#include "ui/views/model/SmsContactPicker.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/contacts/ContactStore.h"

namespace Zorv::Views {
namespace {

CContactRecord Contact(uint32_t kind, const std::string& userName, const std::string& first, const std::string& last,
                       std::array<int32_t, CContactRecord::kNumberSlots> types,
                       std::array<std::string, CContactRecord::kNumberSlots> numbers) {
  CContactRecord contact;
  contact.kind = kind;
  contact.userName = userName;
  contact.firstName = first;
  contact.lastName = last;
  contact.numberTypes = types;
  contact.numbers = numbers;
  return contact;
}

// An address-book contact: only its first mobile number of its own list.
CContactRecord AddressBookContact() {
  CContactRecord contact;
  contact.kind = CContactRecord::kKindAddressBook;
  contact.userName = "Carl";
  contact.firstName = "Carl";
  contact.lastName = "Dane";
  contact.extraNumbers = {"111", "+44 7700 900123", "+447700900999"};
  contact.extraNumberTypes = {1, 3, 3};
  return contact;
}

TEST(SmsContactPicker, ListsEachMobileNumberOnceWithItsContactsNameSorted) {
  using R = CContactRecord;
  const std::vector<CContactRecord> contacts = {
      // A user: both mobile slots, the office number not.
      Contact(R::kKindUser, "bert", "Bert", "Olsen", {3, 2, 3, 4, 5}, {"+31 6 1234 5678", "+31201234567", "0612-999"}),
      // A telephone contact without names: its user name stands.
      Contact(R::kKindPhone, "shop", "", "", {1, 3, 3, 4, 5}, {"020 555", "+4917012345", "12"}),
      // The same mobile number again: listed with the first contact only.
      Contact(R::kKindUser, "zoe", "Zoe", "", {3, 1, 2, 4, 5}, {"+31612345678"}),
      AddressBookContact(),
      // No numbers of the mobile type.
      Contact(R::kKindUser, "dora", "Dora", "", {1, 2, 4, 4, 5}, {"+31201234567", "+31301234567"}),
  };
  CSmsContactPicker picker;
  picker.Fill(contacts);
  std::vector<std::string> texts;
  for (const SSmsPickerEntry& entry : picker.Entries()) {
    texts.push_back(entry.text);
    EXPECT_FALSE(entry.checked);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Bert Olsen <+31612345678>", "Bert Olsen <0612999>",
                                             "Carl Dane <+447700900123>", "shop <+4917012345>"}));

  struct Case {
    std::vector<size_t> checked;
    std::string separator, result;
  };
  const Case cases[] = {
      {{}, ";", ""},
      {{2}, ";", "Carl Dane <+447700900123>"},
      {{0, 3}, ",", "Bert Olsen <+31612345678>,shop <+4917012345>"},
      {{0, 1, 3}, "; ", "Bert Olsen <+31612345678>;Bert Olsen <0612999>;shop <+4917012345>"},
  };
  for (const Case& c : cases) {
    picker.SetAllChecked(false);
    for (size_t index : c.checked) picker.SetChecked(index, true);
    EXPECT_EQ(picker.Result(c.separator), c.result);
  }
  picker.SetAllChecked(true);
  EXPECT_EQ(picker.Result(";").size(), std::string("Bert Olsen <+31612345678>;Bert Olsen <0612999>;"
                                                   "Carl Dane <+447700900123>;shop <+4917012345>").size());
}

TEST(SmsContactPicker, ReadsTheContactStoreInItsOrder) {
  CContactStore store;
  for (const char* name : {"zoe", "anna"}) {
    auto record = std::make_unique<CContactRecord>();
    record->kind = CContactRecord::kKindUser;
    record->userName = name;
    record->numberTypes = {3, 1, 2, 4, 5};
    record->numbers = {std::string("+3161111") + (name[0] == 'z' ? "2" : "1")};
    store.AddContact(std::move(record));
  }
  CSmsContactPicker picker;
  picker.Fill(CSmsContactPicker::ReadContacts(store));
  ASSERT_EQ(picker.Entries().size(), 2u);
  EXPECT_EQ(picker.Entries()[0].text, "anna <+31611111>");
  EXPECT_EQ(picker.Entries()[1].text, "zoe <+31611112>");
}

}  // namespace
}  // namespace Zorv::Views
