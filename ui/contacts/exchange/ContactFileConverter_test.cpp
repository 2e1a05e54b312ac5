// The backup formats: the writers' exact bytes, the readers' rules as
// tables of lines, and records that go through a file and come back.
#include "ui/contacts/exchange/ContactFileConverter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace Zorv::Contacts::Test {
namespace {

CContactRecord UserAnna() {
  CContactRecord anna;
  anna.kind = 1;
  anna.userName = "anna";
  anna.displayName = "Anna Berg";
  anna.firstName = "Anna";
  anna.middleName = "M";
  anna.lastName = "Berg";
  anna.gender = 2;
  // The code packs two ASCII letters with the first in the high byte: 'n' is 0x6E and 'l' is 0x6C.
  // The writer turns it into the name "Dutch".
  anna.SetLanguage(0x6E6C);  // nl
  anna.country = 528;
  anna.state = "Noord-Holland";
  anna.city = "Amsterdam";
  anna.address = "Damrak 1";
  anna.birthYear = 1980;
  anna.birthMonth = 3;
  anna.birthDay = 7;
  anna.emailAddress = "anna@example.org";
  anna.homePage = "https://example.org/anna";
  anna.company = "Berg BV";
  anna.voipInNumber = "31201110000";
  anna.numbers = {"31201234567", "31207654321", "", "", ""};
  anna.numberTypes = {1, 3, 0, 0, 0};
  anna.forwardAlternatives = {"31600000001", "31600000002", ""};
  anna.forwardEnabled = {true, false, false};
  return anna;
}

// A phone contact (kind 2) with a gap in slot 3 and no display name or birthday set. The gap tells
// the two writers apart: the card writer skips it and goes on to slot 4, while the contact list
// writer stops there.
CContactRecord PhoneShop() {
  CContactRecord shop;
  shop.kind = 2;
  shop.userName = "Shop";
  shop.numbers = {"31201234567", "442071234567", "", "4930123", ""};
  shop.numberTypes = {2, 5, 0, 4, 0};
  return shop;
}

// Reads a whole text as the exchange does, line by line, into one record.
CContactRecord ReadCard(const std::string& text, CContactGroupRecord* groupOut = nullptr) {
  // One converter and one record serve the whole text, and the return codes are ignored. A
  // BEGIN:VCARD line does not clear the record here, as it does in the import, so the text should
  // hold a single card.
  CContactFileConverter converter;
  CContactRecord contact;
  contact.Clear();
  CContactGroupRecord group;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) converter.ReadVCardLine(line, contact, group);
  }
  if (groupOut != nullptr) *groupOut = group;
  return contact;
}

// Compares the whole card, so the order of the lines counts as well as their text. FN carries the
// first name; the display name "Anna Berg" gets no line. ADR puts the street third, then city,
// province, an empty place for the postal code and the country.
TEST(ContactFileConverter, WritesTheCardOfAUserLineForLine) {
  CContactFileConverter converter;
  std::string card;
  converter.WriteVCard(card, UserAnna());
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\n"
            "VERSION:3.0\r\n"
            "N:anna\r\n"
            "FN:Anna\r\n"
            "MN:M\r\n"
            "LN:Berg\r\n"
            "X-VOIP-USERNAME:anna\r\n"
            "X-VOIP-SEX:Female\r\n"
            "X-VOIP-LANGUAGE:Dutch\r\n"
            "X-VOIP-COUNTRY:Netherlands\r\n"
            "X-VOIP-PROVINCE:Noord-Holland\r\n"
            "X-VOIP-CITY:Amsterdam\r\n"
            "BDAY:19800307\r\n"
            "EMAIL:anna@example.org\r\n"
            "URL:https://example.org/anna\r\n"
            "COMPANY:Berg BV\r\n"
            "ADR:;;Damrak 1;Amsterdam;Noord-Holland;;Netherlands\r\n"
            "X-VOIP-IN:31201110000\r\n"
            "TEL;HOME:31201234567\r\n"
            "TEL;CELL:31207654321\r\n"
            "X-VOIP-FOWARD:31600000001\r\n"
            "END:VCARD\r\n"
            "\r\n");
}

// The first number is written twice, as X-VOIP-PSTNNUMBER and again as a TEL line with its type;
// the reader later merges the two. The record has no display name, so the user name stands in for
// it.
TEST(ContactFileConverter, WritesAPhoneContactWithItsPstnNumberAndDisplayName) {
  CContactFileConverter converter;
  std::string card;
  converter.WriteVCard(card, PhoneShop());
  // Type 0 in slot 3 gets no TEL line; fax and voip have their own forms.
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Shop\r\nX-VOIP-USERNAME:Shop\r\nX-VOIP-PSTNNUMBER:31201234567\r\n"
            "X-VOIP-DISPLAYNAME:Shop\r\nX-VOIP-SEX:Unknown\r\nBDAY:19000101\r\n"
            "TEL;WORK:31201234567\r\nTEL;FAX:442071234567\r\nX-VOIP-TEL;VOIP:4930123\r\n"
            "END:VCARD\r\n\r\n");
  // Without a user name: no name, sex or birthday lines; no country: "Unknown".
  CContactRecord bare;
  bare.Clear();
  bare.kind = 1;
  bare.displayName = "Nobody";
  bare.city = "Gouda";
  // card still holds the shop's text at this point. The exact comparison below therefore also
  // checks that WriteVCard replaces its output string instead of appending to it, which the export
  // relies on when it reuses one string for all contacts.
  converter.WriteVCard(card, bare);
  EXPECT_EQ(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody\r\nX-VOIP-CITY:Gouda\r\nADR:;;;Gouda;;;Unknown\r\n"
                  "END:VCARD\r\n\r\n");
}

// The rule drops the whole value, not just the part after the break, and a carriage return or a
// line feed alone is enough. Otherwise text inside a name could pass for lines of its own and
// start a second card.
TEST(ContactFileConverter, AValueHoldingALineBreakIsWrittenEmpty) {
  CContactFileConverter converter;
  CContactRecord evil = UserAnna();
  evil.firstName = "Eve\r\nEND:VCARD\r\nBEGIN:VCARD\r\nX-VOIP-USERNAME:mallory";
  evil.city = "Gouda\nX-VOIP-USERNAME:mallory";
  evil.numbers[1] = "1\r2";
  std::string card;
  converter.WriteVCard(card, evil);
  EXPECT_EQ(card.find("mallory"), std::string::npos);
  EXPECT_EQ(card.find("\r2"), std::string::npos);
  // The first name blank: FN falls back to the display name.
  EXPECT_NE(card.find("\r\nFN:Anna Berg\r\n"), std::string::npos);
  EXPECT_EQ(card.find("X-VOIP-CITY"), std::string::npos);
  EXPECT_EQ(card.find("TEL;CELL"), std::string::npos);
  // Every line of the card is one the writer made.
  size_t begins = 0;
  for (size_t at = card.find("BEGIN:VCARD"); at != std::string::npos; at = card.find("BEGIN:VCARD", at + 1)) ++begins;
  EXPECT_EQ(begins, 1u);
  std::string entry;
  CContactRecord phone = PhoneShop();
  phone.userName = "x\r\n      </contact>\r\n      <contact type=\"1\">mallory";
  converter.WriteContactListEntry(entry, phone);
  EXPECT_EQ(entry.find("mallory"), std::string::npos);
}

TEST(ContactFileConverter, CardsComeBackAsTheyWereWritten) {
  CContactFileConverter converter;
  std::string card;
  const CContactRecord anna = UserAnna();
  converter.WriteVCard(card, anna);
  const CContactRecord read = ReadCard(card);
  EXPECT_EQ(read.kind, 1u);
  EXPECT_EQ(read.userName, "anna");
  EXPECT_EQ(read.firstName, "Anna");
  EXPECT_EQ(read.middleName, "M");
  EXPECT_EQ(read.lastName, "Berg");
  EXPECT_EQ(read.gender, 2);
  EXPECT_EQ(read.GetLanguage(), 0x6E6C);
  EXPECT_EQ(read.country, 528);
  EXPECT_EQ(read.state, "Noord-Holland");
  EXPECT_EQ(read.city, "Amsterdam");
  EXPECT_EQ(read.address, "Damrak 1");
  EXPECT_EQ((std::vector<int>{read.birthYear, read.birthMonth, read.birthDay}), (std::vector<int>{1980, 3, 7}));
  EXPECT_EQ(read.emailAddress, anna.emailAddress);
  EXPECT_EQ(read.homePage, anna.homePage);
  EXPECT_EQ(read.company, anna.company);
  EXPECT_EQ(read.voipInNumber, anna.voipInNumber);
  EXPECT_EQ(read.numbers, anna.numbers);
  EXPECT_EQ(read.numberTypes, anna.numberTypes);
  // The active forwarding number written in the plain form is read back.
  EXPECT_EQ(read.forwardAlternatives[0], "31600000001");
  EXPECT_TRUE(read.forwardEnabled[0]);
  // The second number was not enabled, so it was not written to the file and cannot come back.
  EXPECT_EQ(read.forwardAlternatives[1], "");

  // A phone contact: its PSTN number takes its type from the TEL line
  // that repeats it instead of being stored twice.
  converter.WriteVCard(card, PhoneShop());
  const CContactRecord shop = ReadCard(card);
  EXPECT_EQ(shop.kind, 2u);
  EXPECT_EQ(shop.userName, "Shop");
  EXPECT_EQ(shop.displayName, "Shop");
  // The gap in slot 3 is not kept: the writer skipped it and the reader fills the slots in order,
  // so 4930123 moves from slot 4 to slot 3.
  EXPECT_EQ(shop.numbers, (std::array<std::string, 5>{"31201234567", "442071234567", "4930123", "", ""}));
  EXPECT_EQ((std::vector<int32_t>(shop.numberTypes.begin(), shop.numberTypes.begin() + 3)),
            (std::vector<int32_t>{2, 5, 4}));
}

TEST(ContactFileConverter, ReaderRulesLineByLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::function<std::string(const CContactRecord&)> field;
    std::string expected;
  };
  auto user = [](const CContactRecord& c) { return c.userName; };
  auto first = [](const CContactRecord& c) { return c.firstName; };
  // Renders slot 1 as number/type, then a bar and the number in slot 2. "3120/3|" means 3120 with
  // type 3 and an empty second slot; the type of the second slot is not shown.
  auto number = [](const CContactRecord& c) {
    return c.numbers[0] + "/" + std::to_string(c.numberTypes[0]) + "|" + c.numbers[1];
  };
  auto kindAndUser = [](const CContactRecord& c) { return std::to_string(c.kind) + ":" + c.userName; };
  auto address = [](const CContactRecord& c) {
    return c.address + "|" + c.city + "|" + c.state + "|" + std::to_string(c.country);
  };
  auto language = [](const CContactRecord& c) { return std::to_string(c.GetLanguage()); };
  auto email = [](const CContactRecord& c) { return c.emailAddress; };
  auto forward = [](const CContactRecord& c) {
    return c.forwardAlternatives[0] + (c.forwardEnabled[0] ? "+" : "-") + c.forwardAlternatives[1] +
           (c.forwardEnabled[1] ? "+" : "-");
  };
  // In the first row both "N:" pairs are cut out of "N:AN:N", which leaves "AN". When a PSTN
  // number arrives and slot 1 holds another number, it takes slot 1 with type 0 and the other
  // moves down, hence "3120/0|3121". An ADR line with TYPE=home is not split: all of
  // ";;Street;City" lands in the address and the country stays 0.
  const std::vector<Case> cases = {
      {"N: removed everywhere, also inside the name", {"N:AN:N"}, user, "AN"},
      {"the first N: line holds", {"N:anna", "N:bert"}, user, "anna"},
      {"FN: fills the first name", {"FN:Anna Berg"}, first, "Anna Berg"},
      {"user name line overrides N and sets kind 1", {"N:x", "X-VOIP-USERNAME:anna"}, kindAndUser, "1:anna"},
      {"PSTN number keeps an earlier user name", {"N:Shop", "X-VOIP-PSTNNUMBER:3120"}, kindAndUser, "2:Shop"},
      {"the other program's PSTN number replaces it", {"N:Shop", "X-SKYPE-PSTNNUMBER:3120"}, kindAndUser,
       "2:3120"},
      {"TEL repeats the PSTN number: typed, not twice", {"X-VOIP-PSTNNUMBER:3120", "TEL;CELL:3120"}, number,
       "3120/3|"},
      {"TEL before the PSTN number keeps its type", {"TEL;CELL:3120", "X-VOIP-PSTNNUMBER:3120"}, number,
       "3120/3|"},
      {"another number in slot 1 moves down", {"TEL;CELL:3121", "X-VOIP-PSTNNUMBER:3120"}, number, "3120/0|3121"},
      {"TEL;HOME;VOICE form", {"TEL;HOME;VOICE:3120"}, number, "3120/1|"},
      {"TEL with a PREF parameter keeps the whole line", {"TEL;HOME;PREF:3120"}, number,
       "TEL;HOME;PREF:3120/1|"},
      {"TYPE parameters in capitals and combined", {"TEL;TYPE=WORK,VOICE,PREF:3120", "TEL;TYPE=fax:3121"}, number,
       "3120/2|3121"},
      {"voip number", {"X-VOIP-TEL;TYPE=VOIP:3120"}, number, "3120/4|"},
      {"quoted TYPE list", {"TEL;TYPE=\"WORK,VOICE\":3120"}, number, "3120/2|"},
      {"a sixth number is dropped",
       {"TEL;HOME:1", "TEL;HOME:2", "TEL;HOME:3", "TEL;HOME:4", "TEL;HOME:5", "TEL;HOME:6"},
       [](const CContactRecord& c) { return c.numbers[4]; },
       "5"},
      {"ADR components trimmed, postal code dropped", {"ADR:;; Damrak 1 ; Amsterdam ;NH; 1012 ;Netherlands"},
       address, "Damrak 1|Amsterdam|NH|528"},
      {"ADR with an unknown country", {"ADR:;;Street;City;;;Atlantis"}, address, "Street|City||0"},
      {"ADR;TYPE=home keeps the whole value", {"ADR;TYPE=home:;;Street;City"}, address, ";;Street;City|||0"},
      {"ADR with another TYPE parameter reads components", {"ADR;TYPE=WORK:;;Street;City;;;Germany"}, address,
       "Street|City||276"},
      {"two letters in capitals", {"X-VOIP-LANGUAGE:NL"}, language, std::to_string(0x6E6C)},
      {"a language name in any case", {"X-VOIP-LANGUAGE:gERMAN"}, language, std::to_string(0x6465)},
      {"an unknown two-letter value", {"X-VOIP-LANGUAGE:qq"}, language, "0"},
      {"EMAIL internet,pref", {"EMAIL;TYPE=internet,pref:a@b"}, email, "a@b"},
      {"EMAIL with the other program's TYPE in capitals", {"EMAIL;TYPE=INTERNET:a@b"}, email, "a@b"},
      {"charset pair removed", {"EMAIL;CHARSET=UTF-8;ENCODING=8BIT:a@b"}, email, "a@b"},
      {"forwarding forms", {"X-VOIP-FOWARD;STATUS=0:1", "X-VOIP-FOWARD:2"}, forward, "1-2+"},
      {"a Windows-1252 byte becomes UTF-8", {"FN:Ren\xE9"}, first, "Ren\xC3\xA9"},
      {"UTF-8 stays UTF-8", {"FN:Ren\xC3\xA9"}, first, "Ren\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // Converter and record are new for each row, since several rules depend on what earlier lines
    // left behind, such as the first N: line holding.
    CContactFileConverter converter;
    CContactRecord contact;
    contact.Clear();
    CContactGroupRecord group;
    for (const auto& line : c.lines) EXPECT_EQ(converter.ReadVCardLine(line, contact, group), 0) << c.name;
    EXPECT_EQ(c.field(contact), c.expected) << c.name;
  }
}

// The markers are searched for inside the line, not just at its start, so a note that mentions
// END:VCARD ends the card. The import keeps its open flag for this: an end with no start before it
// hands over no contact.
TEST(ContactFileConverter, CardStartsAndEndsAnywhereInALineAndGroupLines) {
  CContactFileConverter converter;
  CContactRecord contact;
  CContactGroupRecord group;
  EXPECT_EQ(converter.ReadVCardLine("BEGIN:VCARD", contact, group), 1);
  EXPECT_EQ(converter.ReadVCardLine("NOTE:see END:VCARD", contact, group), 2);
  EXPECT_EQ(converter.ReadVCardLine("x BEGIN:VCARD", contact, group), 1);
  EXPECT_EQ(converter.ReadVCardLine("X-GROUPCOUNT:7", contact, group), 0);
  EXPECT_EQ(group.groupNumber, 7);
  EXPECT_EQ(group.parentGroupNumber, -1);
  converter.ReadVCardLine("X-VOIP-GROUP:3,4", contact, group);
  converter.ReadVCardLine("X-VOIP-GROUPNR:9", contact, group);
  converter.ReadVCardLine("X-VOIP-GROUPNAME:Friends", contact, group);
  // Of "3,4" the part before the comma became the parent, and X-VOIP-GROUPNR replaced the 7 by 9.
  // This line must not change the number again: the checks below still expect 9, not 11.
  converter.ReadVCardLine("X-VOIP-GROUPCOUNT:11", contact, group);
  EXPECT_EQ(group.parentGroupNumber, 3);
  EXPECT_EQ(group.groupNumber, 9);
  EXPECT_EQ(group.name, "Friends");
}

TEST(ContactFileConverter, ContactListEntriesAndTheirReading) {
  CContactFileConverter converter;
  std::string entry;
  CContactRecord shop = PhoneShop();
  shop.numbers = {"1", "2", "", "4", ""};
  shop.numberTypes = {4, 5, 0, 1, 0};
  converter.WriteContactListEntry(entry, shop);
  // Stops at the first empty slot; voip is written as 5 and fax as 4.
  EXPECT_EQ(entry,
            "      <contact type=\"2\">Shop\r\n"
            "        <phone type=\"5\">1</phone>\r\n"
            "        <phone type=\"4\">2</phone>\r\n"
            "      </contact>\r\n");
  CContactRecord noNumber = PhoneShop();
  // With slot 1 empty the contact is written as type 1 without phones, though its kind is 2 and
  // slot 2 still holds a number.
  noNumber.numbers[0].clear();
  converter.WriteContactListEntry(entry, noNumber);
  EXPECT_EQ(entry, "      <contact type=\"1\">Shop\r\n      </contact>\r\n");
  noNumber.userName.clear();
  converter.WriteContactListEntry(entry, noNumber);
  EXPECT_EQ(entry, "");

  struct Step {
    const char* line;
    int result;
  };
  // The reader answers 1 for a line it took, 3 for the end of a phone contact, 2 for the end of a
  // type 1 contact and 0 for a line it makes nothing of, which includes a contact tag with no name
  // after it. The line with "anna" starts with eight blanks; six are taken off, so two remain
  // before the name.
  const std::vector<Step> steps = {
      {"      <contact type=\"2\">Shop", 1}, {"        <phone type=\"5\">1</phone>", 1},
      {"        <phone type=\"4\">2</phone>", 1}, {"      </contact>", 3},
      {"      <contact type=\"1\">", 0},     {"        <contact type=\"1\">anna", 1},
      {"      </contact>", 2},               {"<unknown/>", 0},
  };
  CContactRecord read;
  read.Clear();
  CContactFileConverter reader;
  for (const Step& step : steps) {
    EXPECT_EQ(reader.ReadContactListLine(step.line, read), step.result) << step.line;
    if (step.result == 3) {
      EXPECT_EQ(read.kind, 2u);
      EXPECT_EQ(read.userName, "Shop");
      EXPECT_EQ(read.numbers[0], "1");
      // The reader undoes the writer's swap: type 5 in the file is 4 in the record. If one side
      // changed without the other, voip and fax numbers would trade places on a restore.
      EXPECT_EQ(read.numberTypes[0], 4);
      EXPECT_EQ(read.numbers[1], "2");
      EXPECT_EQ(read.numberTypes[1], 5);
      // Cleared as the import does after each contact; without it the next contact would begin
      // with the shop's numbers still in its slots.
      read.Clear();
    }
  }
  // More than six blanks: the extra ones stay in front of the name.
  EXPECT_EQ(read.userName, "  anna");
  EXPECT_EQ(read.kind, 1u);

  // A sixth phone line stores nothing.
  CContactFileConverter six;
  CContactRecord many;
  many.Clear();
  six.ReadContactListLine("      <contact type=\"2\">Many", many);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(six.ReadContactListLine("        <phone type=\"1\">" + std::to_string(i) + "</phone>", many), 1);
  }
  EXPECT_EQ(six.ReadContactListLine("        <phone type=\"1\">6</phone>", many), 0);
  EXPECT_EQ(many.numbers[4], "5");
}

// Gender names are matched exactly, so "female" gives 0, while language texts match in any letter
// case. Both lookups answer a text they do not know with 0, and GenderName maps a number outside
// its range, such as 7, to "Unknown".
TEST(ContactFileConverter, GenderAndLanguageTexts) {
  EXPECT_EQ(GenderName(0), "Unknown");
  EXPECT_EQ(GenderName(1), "Male");
  EXPECT_EQ(GenderName(2), "Female");
  EXPECT_EQ(GenderName(7), "Unknown");
  EXPECT_EQ(GenderFromName("Female"), 2);
  EXPECT_EQ(GenderFromName("female"), 0);
  EXPECT_EQ(LanguageCodeFromText("en"), 0x656E);
  EXPECT_EQ(LanguageCodeFromText("ENGLISH"), 0x656E);
  EXPECT_EQ(LanguageCodeFromText("Klingon"), 0);
  EXPECT_EQ(LanguageCodeFromText(""), 0);
}

// A line that begins with a blank or a tab continues the one before it. Add can therefore hand
// over a line only when a later one shows that it is finished, so lines come out one call late and
// the last one needs Flush.
TEST(ContactFileConverter, FoldedLinesAreJoined) {
  CVCardUnfolder unfolder;
  std::vector<std::string> out;
  std::string complete;
  // "NOTE:abc" grows to "NOTE:abcdefghi": the leading blank or tab is dropped from each
  // continuation. The empty line is no continuation and comes through as a line of its own.
  for (const char* line : {"BEGIN:VCARD", "NOTE:abc", " def", "\tghi", "FN:x", "", "END:VCARD"}) {
    if (unfolder.Add(line, complete)) out.push_back(complete);
  }
  if (unfolder.Flush(complete)) out.push_back(complete);
  EXPECT_EQ(out, (std::vector<std::string>{"BEGIN:VCARD", "NOTE:abcdefghi", "FN:x", "", "END:VCARD"}));
  EXPECT_FALSE(unfolder.Flush(complete));
}

}  // namespace
}  // namespace Zorv::Contacts::Test
