/*
 * Checks contact records against the signalling messages they are filled from, and exercises
 * dialling, number look-ups, name formatting, profile editing and picture files. Messages that
 * fill a record are first encoded and decoded again, so the checks see what survives the wire
 * format. The table-driven tests build a fresh record per row and print something of the row on
 * failure. The other tests often reuse a record that earlier steps changed, so the order of their
 * steps matters.
 */
#include "engine/contacts/ContactRecord.h"

#include <gtest/gtest.h>

#include "engine/brand/EngineTestSupport.h"
#include "platform/File.h"

namespace {

using M = CVoipSignalingMessageV2;
using R = CContactRecord;
// The country decides how a number without a country code is read: with it, "020 1234567" and "+31
// 20 1234567" are the same number.
constexpr int32_t kNetherlands = 528;

// A message as it arrives: encoded by the sender, decoded here.
M Received(const M& sent) {
  // Encode leaves its buffer and length in the message object, so it works on a copy and the
  // caller's message stays const. The checks here are EXPECT because gtest's ASSERT macros need a
  // function returning void; after a failure the function therefore runs on and still returns a
  // message.
  M copy = sent;
  EXPECT_TRUE(copy.Encode(M::kCheckToPeer, 0, false)) << copy.m_uiErrorCode;
  M received;
  EXPECT_TRUE(received.Decode(M::kCheckPeerToPeerReceived, copy.m_pucBuffer.get(), copy.m_uiEncodedLength, false))
      << received.m_uiErrorCode;
  return received;
}

// Builds one user-information element with values that are easy to tell apart. Slots 2 and 3 are
// empty with type 0, so a conversion that closed gaps would move the fax number out of slot 4.
// Language 65535 means none given and must arrive as 0.
IEUserInfoV2 UserInfo(const std::string& name, LegacyEnums::EContactType type) {
  IEUserInfoV2 info;
  info.type = type;
  info.username = name;
  info.displayname = "Shown " + name;
  info.status = LegacyEnums::EUserStatus(3);
  info.gender = LegacyEnums::EGender(2);
  info.phonenrtype = {LegacyEnums::EPhoneNrType(3), LegacyEnums::EPhoneNrType(1), LegacyEnums::EPhoneNrType(0),
                      LegacyEnums::EPhoneNrType(0), LegacyEnums::EPhoneNrType(5)};
  info.phonenr = {"+31612345678", "0201234567", "", "", "0207654321"};
  info.birthdate = {1975, 4, 30};
  // The name's length makes the voip-in number differ between entries: "anna" gives "+31854" and
  // "ben" gives "+31853".
  info.voipinnr = "+3185" + std::to_string(name.size());
  info.country = kNetherlands;
  info.language = 65535;
  info.city = "Utrecht";
  return info;
}

TEST(ContactRecord, DefaultsClearAndCopies) {
  R fresh;
  EXPECT_EQ(fresh.numberTypes, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(fresh.presenceStatus, 1);
  EXPECT_EQ(fresh.groupNumber, 1u);
  EXPECT_EQ(fresh.birthYear, 1900);

  R record;
  record.userName = "anna";
  record.kind = R::kKindUser;
  record.numbers[0] = "123";
  record.birthYear = 1975;
  record.hasPicture = true;
  record.pictureChecksum = 77;
  record.presenceRestricted = true;
  record.groupNumber = 9;
  record.voipInNumber = "555";
  record.Clear();
  // A cleared record is not the same as a new one: the types go to 0 instead of 1 to 5, and the
  // status to 0 instead of 1.
  EXPECT_EQ(record.numberTypes, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
  EXPECT_EQ(record.presenceStatus, 0);
  EXPECT_EQ(record.groupNumber, 1u);
  EXPECT_TRUE(record.userName.empty() && record.numbers[0].empty() && record.voipInNumber.empty());
  EXPECT_EQ(record.birthYear, 1975);  // kept, as the picture fields and the restriction
  EXPECT_TRUE(record.hasPicture && record.presenceRestricted);
  EXPECT_EQ(record.pictureChecksum, 77);

  R withLanguage;
  withLanguage.SetLanguage(65535);
  const R copy = withLanguage;
  EXPECT_EQ(withLanguage.GetLanguage(), 0);
  EXPECT_EQ(copy.GetLanguage(), 0);
  // This value is neither -1 nor 65535, so the setter keeps it as it is, and the language alone
  // makes the two records differ.
  withLanguage.SetLanguage(0x656e);
  EXPECT_NE(copy, withLanguage);

  // Fields outside the comparison.
  R other = copy;
  other.voipInNumber = "1";
  other.hasPicture = true;
  other.extraNumbers = {"1"};
  other.capabilitiesKnown = true;
  EXPECT_EQ(other, copy);
  // The went-offline time does take part in the comparison, so two records alike in all else
  // differ once one of them has been stamped.
  other.wentOfflineTime = 5;
  EXPECT_NE(other, copy);
}

TEST(ContactRecord, FilledFromSingleAndListMessagesAndWrittenBack) {
  M single;
  single.m_tUserInfoV2 = UserInfo("anna", LegacyEnums::EContactType(1));
  single.SetPresent(M::ieUserInfoV2);
  single.SetPresent(M::ieFirstNameV1);
  single.m_tFirstNameV1.Value = "Anna";
  single.SetPresent(M::ieCompanyV1);
  single.m_tCompanyV1.Value = "Acme";
  single.SetPresent(M::ieDisplayPictureChecksumV1);
  single.m_tDisplayPictureChecksumV1.Checksum = 4242;
  single.SetPresent(M::ieInboundCapabilitiesV1);
  single.m_tInboundCapabilitiesV1.bP2PCall = true;
  single.SetPresent(M::ieConnectionMethodV1);
  single.m_tConnectionMethodV1.method = 2;
  single.SetPresent(M::iePlatformIdV1);
  single.m_tPlatformIdV1.PlatformId = 7;

  R anna;
  // Set beforehand because the message has no last-name element: filling must leave such a field
  // as it was, not empty it.
  anna.lastName = "kept: not in the message";
  FillContactFromMessage(Received(single), anna);
  EXPECT_EQ(anna.kind, R::kKindUser);
  EXPECT_EQ(anna.userName, "anna");
  EXPECT_EQ(anna.displayName, "Shown anna");
  EXPECT_EQ(anna.presenceStatus, 3);
  EXPECT_EQ(anna.gender, 2);
  EXPECT_EQ(anna.numbers[0], "+31612345678");
  EXPECT_EQ(anna.numberTypes[4], 5);
  EXPECT_EQ(anna.birthYear, 1975);
  EXPECT_EQ(anna.birthDay, 30);
  EXPECT_EQ(anna.country, kNetherlands);
  EXPECT_EQ(anna.GetLanguage(), 0);
  EXPECT_EQ(anna.city, "Utrecht");
  EXPECT_EQ(anna.firstName, "Anna");
  EXPECT_EQ(anna.company, "Acme");
  EXPECT_EQ(anna.lastName, "kept: not in the message");
  EXPECT_TRUE(anna.hasPicture);
  EXPECT_EQ(anna.pictureChecksum, 4242);
  EXPECT_TRUE(anna.capabilitiesKnown && anna.p2pCallCapable && !anna.chatCapable);
  EXPECT_TRUE(anna.connectionMethodKnown);
  EXPECT_EQ(anna.connectionMethod, 2);
  EXPECT_EQ(anna.platformId, 7);

  // The list form: each entry of the list, the message's elements for all.
  M list;
  ASSERT_TRUE(list.AddUserInfo(UserInfo("ben", LegacyEnums::EContactType(1))));
  ASSERT_TRUE(list.AddUserInfo(UserInfo("0301234567", LegacyEnums::EContactType(2))));
  // The checksum belongs to the message and not to a list entry, so both contacts filled from this
  // list get 9.
  list.SetPresent(M::ieDisplayPictureChecksumV1);
  list.m_tDisplayPictureChecksumV1.Checksum = 9;
  const M received = Received(list);
  // Stops the test here if an entry was lost, since the lines below index the list directly. The
  // entries are passed by pointer into this message, which must stay alive during the calls.
  ASSERT_EQ(received.m_lstUserInfoV2.size(), 2u);
  R ben, phone;
  phone.displayName = "whatever the element carries";
  FillContactFromMessage(received, ben, &received.m_lstUserInfoV2[0]);
  FillContactFromMessage(received, phone, &received.m_lstUserInfoV2[1]);
  EXPECT_EQ(ben.userName, "ben");
  EXPECT_EQ(ben.displayName, "Shown ben");
  EXPECT_EQ(phone.kind, R::kKindPhone);
  EXPECT_EQ(phone.displayName, "");  // a telephone contact has none
  EXPECT_EQ(ben.pictureChecksum, 9);
  EXPECT_EQ(phone.pictureChecksum, 9);

  // Back into a message: the element and every name part present.
  M out;
  R::ContactToMessage(anna, &out);
  EXPECT_TRUE(out.IsPresent(M::ieMiddleNameV1) && out.IsPresent(M::ieAreacodeV1));
  EXPECT_EQ(out.m_tFirstNameV1.Value, "Anna");
  // A record holds no time zone, so the element is given -1 for it.
  EXPECT_EQ(out.m_tUserInfoV2.timezone, -1);
  // ContactToMessage marks the name elements present but leaves this mark to its caller, so it is
  // set before the message is encoded.
  out.SetPresent(M::ieUserInfoV2);
  R again;
  FillContactFromMessage(Received(out), again);
  again.hasPicture = anna.hasPicture;
  again.capabilitiesKnown = anna.capabilitiesKnown;
  EXPECT_EQ(again.userName, anna.userName);
  EXPECT_EQ(again.numbers, anna.numbers);
  EXPECT_EQ(again.lastName, anna.lastName);
  EXPECT_EQ(again.voipInNumber, anna.voipInNumber);
}

TEST(ContactRecord, WhatToDial) {
  struct Case {
    const char* name;
    uint32_t kind;
    int32_t status;
    bool forwarding;
    int capabilities;  // -1 unknown, else the P2P-call capability
    std::vector<std::string> numbers, further, extra;
    std::string dial;
    bool isUserName;
  };
  // Known capabilities outweigh presence: an online user with capability 0 is dialled by number,
  // an offline one with capability 1 by user name. With unknown capabilities, presence and
  // forwarding decide. In the approval row slot 0 is empty, so the search moves on to "123" in
  // slot 1. The rows that expect a number fill one number list apiece, so they do not pin the
  // order between the lists.
  const Case cases[] = {
      {"online user", 1, 3, false, -1, {"123"}, {}, {}, "anna", true},
      {"busy user", 1, 6, false, -1, {}, {}, {}, "anna", true},
      {"approval pending: the number", 1, 101, false, -1, {"", "123"}, {}, {}, "123", false},
      {"offline and forwarding", 1, 2, true, -1, {"123"}, {}, {}, "anna", true},
      {"offline", 1, 2, false, -1, {"123"}, {}, {}, "123", false},
      {"capable of no user call", 1, 3, false, 0, {}, {"456"}, {}, "456", false},
      {"capable", 1, 2, false, 1, {"123"}, {}, {}, "anna", true},
      {"telephone contact", 2, 3, false, -1, {}, {}, {"789"}, "789", false},
      {"nothing to dial", 2, 3, false, -1, {}, {}, {}, "", false},
  };
  for (const Case& c : cases) {
    R record;
    record.userName = "anna";
    record.kind = c.kind;
    record.presenceStatus = c.status;
    record.forwardingActive = c.forwarding;
    // The one table value sets two fields: -1 gives unknown, 0 gives known but not capable, 1
    // gives known and capable.
    record.capabilitiesKnown = c.capabilities >= 0;
    record.p2pCallCapable = c.capabilities == 1;
    // std::copy does not check the target's size, so a row may list at most five numbers here and
    // in the further list.
    std::copy(c.numbers.begin(), c.numbers.end(), record.numbers.begin());
    std::copy(c.further.begin(), c.further.end(), record.furtherNumbers.begin());
    record.extraNumbers = c.extra;
    // Starts as the opposite of the expected answer, so the check fails if GetDialString leaves
    // the flag unwritten.
    bool isUserName = !c.isUserName;
    EXPECT_EQ(record.GetDialString(isUserName), c.dial) << c.name;
    EXPECT_EQ(isUserName, c.isUserName) << c.name;
  }
}

TEST(ContactRecord, NumbersOfOneContact) {
  R record;
  record.kind = R::kKindUser;
  record.country = kNetherlands;
  record.numbers = {"0031612345678", "020 123 4567", "", "+31201111111", ""};
  record.numberTypes = {3, 1, 0, 5, 0};
  record.verified = {true, false, false, true, false};
  record.furtherNumbers = {"", "0301234567", "", "", ""};
  record.furtherNumberTypes = {0, 3, 0, 0, 0};
  record.voipInNumber = "+31851234567";

  int32_t type = 0;
  // Stripping '+' from the argument and the leading zeros from slot 0 leaves "31612345678" on both
  // sides. The national form below leaves "612345678", which matches nothing because this look-up
  // ignores the country.
  EXPECT_EQ(record.FindNumberIndex("+31612345678", type), 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(record.FindNumberIndex("0612345678", type), -1);  // only '+' and zeros are stripped
  EXPECT_TRUE(record.IsVerifiedNumber("+31612345678"));
  EXPECT_FALSE(record.IsVerifiedNumber("+0201234567"));    // that number is not verified
  EXPECT_EQ(record.FindPhoneNumber("+31 20 1234567"), 1);  // the same number for the country
  EXPECT_EQ(record.FindPhoneNumber("+31 20 9999999"), -1);
  EXPECT_TRUE(record.IsOwnNumber("085 1234567"));   // the voip-in number
  EXPECT_TRUE(record.IsOwnNumber("020 1111111"));   // a verified one
  EXPECT_FALSE(record.IsOwnNumber("020 1234567"));  // not verified
  std::string number;
  EXPECT_TRUE(record.GetFirstVerifiedMobileNumber(number));
  EXPECT_EQ(number, "0031612345678");
  // Three filled slots (0, 1 and 3) and one further number make 4; the voip-in number is not
  // counted.
  EXPECT_EQ(record.CountPhoneNumbers(), 4);
  int index = -1;
  EXPECT_TRUE(record.GetCallableNumber(&number, &index));
  EXPECT_EQ(index, 0);
  record.numberTypes[0] = 5;
  EXPECT_TRUE(record.GetCallableNumber(&number, &index));
  EXPECT_EQ(index, 1);
  // With all five typed as fax, the mobile number can come only from the further numbers. An index
  // could not tell a further slot from one of the five, so asking for one leaves them out.
  record.numberTypes = {5, 5, 5, 5, 5};
  EXPECT_FALSE(record.GetMobileNumber(&number, &index));  // with an index: the five numbers only
  EXPECT_TRUE(record.GetMobileNumber(&number, nullptr));
  EXPECT_EQ(number, "0301234567");
  std::vector<std::string> mobiles;
  record.GetMobileNumbers(mobiles);
  EXPECT_EQ(mobiles, std::vector<std::string>{"0301234567"});

  R addressBook;
  addressBook.kind = R::kKindAddressBook;
  addressBook.extraNumbers = {"111", "222", "333"};
  addressBook.extraNumberTypes = {1, 3, 3};
  // For an address-book contact the index is a position in the extra numbers: "111" has type 1, so
  // "222" at position 1 is the first mobile.
  EXPECT_TRUE(addressBook.GetMobileNumber(&number, &index));
  EXPECT_EQ(index, 1);
  mobiles.clear();
  addressBook.GetMobileNumbers(mobiles);
  EXPECT_EQ(mobiles, (std::vector<std::string>{"222", "333"}));

  // A number added to the user's own profile goes out in a copy.
  R profile = record;
  std::vector<R> sent;
  // Slots 0 and 1 are filled, so slot 2 is the first empty one. Its type 5, left by the step
  // above, becomes 1 in the copy, and the national number is written out with +31.
  EXPECT_EQ(profile.AddNumberToOwnProfile("06 98765432", [&](const R& p) { sent.push_back(p); }), 2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].numbers[2], "+31698765432");
  EXPECT_EQ(sent[0].numberTypes[2], 1);
  EXPECT_TRUE(profile.numbers[2].empty());
  EXPECT_EQ(profile.AddNumberToOwnProfile("5", [&](const R& p) { sent.push_back(p); }), -1);  // will not normalise
  // The callback must not run when the number is refused, so the count stays at one.
  EXPECT_EQ(sent.size(), 1u);
}

TEST(ContactRecord, NamesAndNameParts) {
  struct Case {
    const char* first;
    const char* middle;
    const char* last;
    const char* company;
    const char* pattern;
    const char* display;
    const char* full;
  };
  // Pieces bring their own separators and the ends are trimmed afterwards: "LFMC" builds " C, A B
  // (D)" and loses the leading blank. A company without a name gets no brackets. In the last row
  // the user name stands in: the display name trims its outer blanks and commas, while the full
  // name returns it untouched.
  const Case cases[] = {
      {"A", "B", "C", "D", "FMLC", "A B C (D)", "A B C D"},
      {"A", "B", "C", "D", "LFMC", "C, A B (D)", "A B C D"},
      {"A", "B", "C", "D", "FML", "A B C", "A B C D"},
      {"", "", "", "D", "FMLC", "D", "D"},
      {"", "", "C", "", "FMLC", "C", "C"},
      {"", "", "", "", "FMLC", "user, name", " ,user, name, "},
  };
  for (const Case& c : cases) {
    R record;
    record.userName = " ,user, name, ";
    record.firstName = c.first;
    record.middleName = c.middle;
    record.lastName = c.last;
    record.company = c.company;
    EXPECT_EQ(FormatContactDisplayName(record, c.pattern), c.display) << c.pattern << " " << c.display;
    EXPECT_EQ(GetContactFullName(record), c.full) << c.full;
  }

  R parts;
  R::SetNamePartsFromText("no breaks", parts, 2);
  EXPECT_EQ(parts.firstName, "");
  // Layout 2 takes three lines as name parts and joins the rest with blanks, so "Acme" and
  // "Europe" become one company.
  R::SetNamePartsFromText("Ann\r\nB.\r\nSmith\r\nAcme\r\nEurope", parts, 2);
  EXPECT_EQ(parts.firstName + "|" + parts.middleName + "|" + parts.lastName + "|" + parts.company,
            "Ann|B.|Smith|Acme Europe");
  R::SetNamePartsFromText("Ann\r\nB.\r\nvan\r\nDijk", parts, 1);
  EXPECT_EQ(parts.firstName + "|" + parts.middleName + "|" + parts.lastName, "Ann|B.|van Dijk");
  // The record still holds "van Dijk" from the step before. With two lines the second is the
  // middle name, and the last name must be emptied.
  R::SetNamePartsFromText("Ann\r\nSmith", parts, 1);
  EXPECT_EQ(parts.firstName + "|" + parts.middleName + "|" + parts.lastName, "Ann|Smith|");

  EXPECT_EQ(GetPhoneNumberTypeName(3), "Mobile");
  EXPECT_EQ(GetPhoneNumberTypeName(0), "Phone");
  EXPECT_EQ(GetPhoneNumberTypeName(9), "Phone");

  R own;
  own.userName = "anna";
  own.areaCode = "030";
  R::TProfileEdit edit;
  edit.firstName = "Anna";
  edit.country = kNetherlands;
  edit.birthDateValid = false;
  own.numbers = {"1", "2", "3", "4", "5"};
  // The old numbers are all replaced. Slot 1 is in use and taken over, slot 2 has state 0 and is
  // skipped, and slot 7 lies outside 0 to 4 and is ignored. Slots without an entry end up empty
  // with type 0.
  own.FillFromProfileDialog(edit, {{1, 1, "+31612345678", 3, true}, {2, 0, "+3120", 1, false}, {7, 1, "x", 1, true}});
  EXPECT_EQ(own.numbers, (std::array<std::string, 5>{"", "+31612345678", "", "", ""}));
  EXPECT_EQ(own.numberTypes, (std::array<int32_t, 5>{0, 3, 0, 0, 0}));
  EXPECT_TRUE(own.verified[1]);
  EXPECT_EQ(own.birthYear, -1);
  // The dialog has no user name or area code, so both must keep what the record held before.
  EXPECT_EQ(own.userName, "anna");
  EXPECT_EQ(own.areaCode, "030");
  EXPECT_EQ(own.kind, R::kKindUser);
}

TEST(ContactRecord, DisplayPicturesLieInsideTheirFolderUnderSafeNames) {
  // The expected paths lie under this scope's folder, so it is created first and kept until the
  // test ends.
  EngineTest::CDataFolderScope data;
  const std::string folder = data.AppData() + "/Display Pictures";
  EXPECT_EQ(GetDisplayPicturePath("a*b"), folder + "/a@b.png");
  // Each slash becomes "%2F", which turns the whole text into one file name within the folder. A
  // bare ".." or an empty name is refused with an empty path.
  EXPECT_EQ(GetDisplayPicturePath("../../x"), folder + "/..%2F..%2Fx.png");
  EXPECT_EQ(GetDisplayPicturePath(".."), "");
  EXPECT_EQ(GetDisplayPicturePath(""), "");
  // Stored under the converted name but loaded below through the user name "a*b", so loading has
  // to convert the name in the same way.
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(folder + "/a@b.png", "PNG"));
  R record;
  record.userName = "a*b";
  std::string bytes;
  EXPECT_TRUE(record.LoadDisplayPicture(bytes));
  EXPECT_EQ(bytes, "PNG");
  EXPECT_FALSE(LoadContactDisplayPicture("nobody", bytes));
}

}  // namespace
