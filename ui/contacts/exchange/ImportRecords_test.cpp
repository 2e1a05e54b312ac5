// The imported address book's records: written from contacts and read
// into entries and telephone items; and the reader on vCard files written
// by this program's tests and by python3-vobject.
#include "ui/contacts/exchange/ImportRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "engine/bus/NotificationTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/contacts/exchange/OutlookContactReader.h"

namespace Zorv::Contacts {
namespace {

using Strings = std::vector<std::string>;

// Leaves the numbers empty; a test that needs one sets the slot and its type itself.
CContactRecord Person(const std::string& first, const std::string& last, const std::string& email) {
  CContactRecord c;
  c.firstName = first;
  c.lastName = last;
  c.emailAddress = email;
  return c;
}

// Compares whole records, which pins the order of the parts as well as their tags.
TEST(ImportRecords, AContactIsWrittenWithItsNamesAddressAndFirstFiveNumbers) {
  CContactRecord anna = Person("Anna", "Berg", "anna@example.org");
  anna.middleName = "M";
  anna.company = "Shop";
  anna.numbers = {"111", "", "333", "444", "555"};
  // Types go by slot. The empty second slot is skipped with its type 2 and uses up no office
  // index, so 555, whose type 4 has no tag of its own, becomes office 1.
  anna.numberTypes = {1, 2, 3, 5, 4};
  EXPECT_EQ(BuildImportRecord(anna),
            "<#FIRSTNAME#><Anna><#MIDDLENAME#><M><#LASTNAME#><Berg><#COMPANYNAME#><Shop>"
            "<#EMAILADDRESS#><anna@example.org><111><#ZEZOROVHOME1#><333><#ZEZOROVMOBILE1#>"
            "<444><#ZEZOROVFAX1#><555><#ZEZOROVOFFICE1#>");
  // A number without an address is enough for a record.
  CContactRecord fax;
  fax.lastName = "Fax";
  fax.numbers[0] = "999";
  fax.numberTypes[0] = 5;
  EXPECT_EQ(BuildImportRecord(fax), "<#LASTNAME#><Fax><999><#ZEZOROVFAX1#>");
  CContactRecord nameOnly = Person("No", "Way", "");
  EXPECT_EQ(BuildImportRecord(nameOnly), "") << "neither address nor number";
  // Brackets in a value cannot make parts of their own.
  EXPECT_EQ(BuildImportRecord(Person("A<#LASTNAME#>", "", "a>@b.org")), "<#FIRSTNAME#><A#LASTNAME#><#EMAILADDRESS#><a@b.org>");
}

// Covers both paths of the reader, with and without number tags, then the check for equal entries,
// the address lookup and a round trip through the writer.
TEST(ImportRecords, RecordsBecomeEntriesAndTelephoneItems) {
  struct Case {
    const char* name;
    std::string record;
    Strings entries;
    Strings items;                    // the telephone items' texts
    std::vector<int32_t> types;       // their numbers' types
    // The names without the digit that the texts carry from the second number on.
    Strings userNames;
  };
  // In the second case the address comes first and resets the counter, so 111 is shown as "Bert"
  // and 333 as "Bert1". In the third case both copies of the tag vanish with the first number, and
  // 222 finds no tag left.
  const Case cases[] = {
      {"names and address, no number",
       "<#FIRSTNAME#><Anna><#LASTNAME#><Berg><#EMAILADDRESS#><anna@example.org>",
       {" Anna Berg<anna@example.org>"}, {}, {}, {}},
      {"address and two numbers",
       "<#FIRSTNAME#><Bert><#EMAILADDRESS#><bert@example.org><111><#ZEZOROVHOME1#><333><#ZEZOROVMOBILE1#>",
       {"Bert<bert@example.org>", "Bert<111>", "Bert1<333>"}, {"Bert<111>", "Bert1<333>"}, {1, 3}, {"Bert", "Bert"}},
      {"a tag twice gives its first number",
       "<#LASTNAME#><Cleo><111><#ZEZOROVHOME1#><222><#ZEZOROVHOME1#>", {"Cleo<111>"}, {"Cleo<111>"}, {1}, {"Cleo"}},
      {"a number alone", "<555><#ZEZOROVFAX3#>", {"<555>"}, {"<555>"}, {5}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because the reader appends to what it is given.
    Strings entries;
    std::vector<SImportedNumber> numbers;
    ProcessImportRecord(c.record, entries, numbers);
    EXPECT_EQ(entries, c.entries);
    Strings items, userNames;
    std::vector<int32_t> types;
    for (const auto& n : numbers) {
      items.push_back(n.text);
      types.push_back(n.contact.numberTypes[0]);
      userNames.push_back(n.contact.userName);
      EXPECT_EQ(n.contact.kind, CContactRecord::kKindPhone);
    }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(userNames, c.userNames);
  }
  // The same record without numbers twice: one entry.
  Strings entries;
  std::vector<SImportedNumber> numbers;
  ProcessImportRecord("<#EMAILADDRESS#><x@example.org>", entries, numbers);
  // The second call finds an equal entry and adds nothing. Only records without number tags are
  // checked this way.
  ProcessImportRecord("<#EMAILADDRESS#><x@example.org>", entries, numbers);
  EXPECT_EQ(entries, (Strings{"<x@example.org>"}));
  EXPECT_EQ(ImportEntryAddress(" Anna Berg<anna@example.org>"), "anna@example.org");
  EXPECT_EQ(ImportEntryAddress("no address"), "");
  // What the writer writes, the reader reads back.
  CContactRecord dora = Person("Dora", "Lind", "dora@example.org");
  dora.numbers[0] = "+31 20 555";
  dora.numberTypes[0] = 3;
  // Still holds the entry of the check above, which would otherwise precede Dora's.
  entries.clear();
  numbers.clear();
  ProcessImportRecord(BuildImportRecord(dora), entries, numbers);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].contact.numbers[0], "+31 20 555");
  EXPECT_EQ(numbers[0].contact.numberTypes[0], 3);
  EXPECT_EQ(numbers[0].contact.emailAddress, "dora@example.org");
  // The address entry comes first; the number after it has no digit because the counter was reset.
  EXPECT_EQ(entries, (Strings{"Dora Lind<dora@example.org>", "Dora Lind<+31 20 555>"}));
}

constexpr Engine::WindowId kWindow = 7;
// Read passes over posts that carry any other message.
constexpr uint32_t kMessage = 0x8000 + 13;

struct SRead {
  // 999 stands for "no report yet"; the tests expect 1 when records were delivered and 2 when
  // there were none.
  uint32_t state = 999;
  Strings records;
  std::string status;
};

// Runs one read from start to report: polls the sink for up to 30 seconds, copies state and
// records from the post and then asks the reader for its status. If no report comes, the state
// stays 999, so the caller's own checks fail too.
SRead Read(const std::string& path) {
  // Declared before the reader so that it is destroyed after it.
  Engine::Test::CRecordingNotificationSink bus;
  bus.AddWindow(kWindow);
  COutlookContactReader reader(bus);
  reader.Start(kWindow, kMessage, path);
  SRead read;
  EXPECT_TRUE(Platform::Eventually(
      [&] {
        for (auto& post : bus.Take()) {
          if (post.message != kMessage) continue;
          read.state = post.wParam;
          // A report without a list of strings leaves the records empty, as the failing cases
          // expect.
          if (auto* records = Engine::PayloadValue<Strings>(post.payload.get())) read.records = *records;
        }
        return read.state != 999;
      },
      std::chrono::seconds(30)));
  read.status = reader.StatusText();
  return read;
}

// Checks a good file in full, then the failing and limiting cases by state, record count and
// status code, and last the texts shown to the user.
TEST(OutlookContactReader, AnAddressBookFileBecomesRecordsWithItsStatus) {
  Platform::CTestTempFolder folder;
  // The first card takes its names from N, and its company ends at the ';' while the escaped comma
  // is kept as a comma. The second has neither address nor number and counts as invalid. The third
  // has no N, so FN supplies the first name.
  const std::string book =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;Maria;;\r\nFN:Anna Maria Berg\r\nORG:Shop\\, Ltd;Sales\r\n"
      "EMAIL;TYPE=INTERNET:anna@example.org\r\nTEL;TYPE=CELL:+31 6 1234\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carl\r\nEMAIL:carl@example.org\r\nEND:VCARD\r\n";
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "book.vcf", book));
  const SRead read = Read(folder / "book.vcf");
  EXPECT_EQ(read.state, 1u);
  EXPECT_EQ(read.records,
            (Strings{"<#FIRSTNAME#><Anna><#MIDDLENAME#><Maria><#LASTNAME#><Berg><#COMPANYNAME#><Shop, Ltd>"
                     "<#EMAILADDRESS#><anna@example.org><+31 6 1234><#ZEZOROVMOBILE1#>",
                     "<#FIRSTNAME#><Carl><#EMAILADDRESS#><carl@example.org>"}));
  // All three cards are counted, the invalid one included, though only two records came out. The
  // leading character is the code that the cases below compare.
  EXPECT_EQ(read.status, "0;Count(3) Invalid(1), ;Outlook Contacts");

  struct Case {
    const char* name;
    std::string contents;  // empty: no file
    uint32_t state;
    char code;
    size_t records;
  };
  std::string tooMany;
  // The loop includes the limit itself, which makes one card too many.
  for (int i = 0; i <= COutlookContactReader::kMaxCards; ++i) tooMany += "BEGIN:VCARD\r\nEMAIL:a@b.org\r\nEND:VCARD\r\n";
  const Case cases[] = {
      {"no file", "", 2, '2', 0},
      {"no cards", "hello\r\n", 2, '7', 0},
      {"only cards without address or number", "BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n", 2, '7', 0},
      // The read stops at the limit and delivers what it read before.
      {"more cards than the limit", tooMany, 1, '6', COutlookContactReader::kMaxCards},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "case.vcf";
    // The cases share one path, so the file of the case before must not be left for one that
    // expects none.
    std::remove(path.c_str());
    if (!c.contents.empty()) {
      ASSERT_TRUE(Platform::WriteFileAtomically(path, c.contents));
    }
    const SRead r = Read(path);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.records.size(), c.records);
    ASSERT_FALSE(r.status.empty());
    EXPECT_EQ(r.status[0], c.code) << r.status;
  }
  // The message and the caption of the status.
  Engine::Test::CRecordingNotificationSink bus;
  COutlookContactReader reader(bus);
  // Preset texts show whether the call wrote anything: before a first run both must stay as they
  // are.
  std::string message = "kept", caption = "kept";
  reader.GetStatusText(message, caption);
  EXPECT_EQ(message, "kept") << "no run: nothing to tell";
  reader.Start(kWindow, kMessage, folder / "missing.vcf");
  // No report is awaited here; the outcome of the run must still be readable after Stop.
  reader.Stop();
  reader.GetStatusText(message, caption);
  EXPECT_EQ(message, "Could not find default contacts folder.");
  EXPECT_EQ(caption, "Outlook Error");
}

// Lets python3-vobject write the card, so the reader is also checked against line folding and
// parameters that this program did not produce, and then passes the record on to
// ProcessImportRecord.
TEST(OutlookContactReader, ReadsAnAddressBookThatAnotherProgramWrote) {
  Platform::CTestTempFolder folder;
  const std::string path = folder / "other.vcf";
  // The company name is long enough to be folded over several lines and must come back in one
  // piece. The empty newline argument keeps Python from changing the line ends the library writes.
  const std::string script =
      "import sys, vobject\n"
      "out = open(sys.argv[1], 'w', newline='')\n"
      "c = vobject.vCard()\n"
      "c.add('n').value = vobject.vcard.Name(family='Berg', given='Erik')\n"
      "c.add('fn').value = 'Erik Berg'\n"
      "c.add('org').value = ['A company with a name long enough to be folded by the writer, surely']\n"
      "e = c.add('email'); e.value = 'erik@example.org'; e.type_param = 'INTERNET'\n"
      "t = c.add('tel'); t.value = '+31 20 1111'; t.type_param = 'HOME'\n"
      "t = c.add('tel'); t.value = '+31 6 2222'; t.type_param = 'CELL'\n"
      "out.write(c.serialize())\n";
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "make.py", script));
  // A missing module makes the script exit with an error, which stops the test here instead of at
  // a confusing read failure.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + folder / "make.py" + " " + path).c_str()), 0)
      << "python3-vobject is needed (scripts/setup installs it)";
  const SRead read = Read(path);
  ASSERT_EQ(read.state, 1u) << read.status;
  ASSERT_EQ(read.records.size(), 1u);
  Strings entries;
  std::vector<SImportedNumber> numbers;
  ProcessImportRecord(read.records[0], entries, numbers);
  // Each item carries the whole contact, names and address included, with its own number in the
  // first slot. HOME comes back as type 1 and CELL, by way of the mobile tag, as type 3.
  ASSERT_EQ(numbers.size(), 2u) << read.records[0];
  EXPECT_EQ(numbers[0].contact.firstName, "Erik");
  EXPECT_EQ(numbers[0].contact.lastName, "Berg");
  EXPECT_EQ(numbers[0].contact.company, "A company with a name long enough to be folded by the writer, surely");
  EXPECT_EQ(numbers[0].contact.emailAddress, "erik@example.org");
  EXPECT_EQ(numbers[0].contact.numbers[0], "+31 20 1111");
  EXPECT_EQ(numbers[0].contact.numberTypes[0], 1);
  EXPECT_EQ(numbers[1].contact.numbers[0], "+31 6 2222");
  EXPECT_EQ(numbers[1].contact.numberTypes[0], 3);
}

}  // namespace
}  // namespace Zorv::Contacts
