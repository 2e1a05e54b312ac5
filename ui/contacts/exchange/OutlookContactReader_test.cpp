// The mail client's contact reader: the desktop's address book on a private
// session gives one record per contact with an address or a number (its
// first five numbers, each tagged by its kind), counts the others as
// invalid and tells each failure by its code; where no address-book
// service runs, the vCard file the user chose is read.
#include "ui/contacts/exchange/OutlookContactReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/bus/NotificationTestSupport.h"
#include "platform/TestSupport.h"
#include "platform/addressbook/AddressBookTestSession.h"

namespace Zorv::Contacts {
namespace {

constexpr Engine::WindowId kWindow = 7;
constexpr uint32_t kMessage = 0x8000 + 13;

class OutlookContactReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { sink_.AddWindow(kWindow); }

  // Runs the reader to its end: the state it sent and its records.
  uint32_t Read(const std::string& path, std::vector<std::string>& records) {
    reader_.Start(kWindow, kMessage, path);
    EXPECT_TRUE(Platform::Eventually([&] { return !sink_.Posts().empty(); }));
    reader_.Stop();
    auto posts = sink_.Take();
    if (posts.size() != 1) return 0;
    records = *Engine::PayloadValue<std::vector<std::string>>(posts[0].payload.get());
    return posts[0].wParam;
  }

  Engine::Test::CRecordingNotificationSink sink_;
  COutlookContactReader reader_{sink_};
};

TEST_F(OutlookContactReaderTest, TheDesktopsAddressBookGivesOneRecordPerContactWithAnAddressOrNumber) {
  Platform::CAddressBookTestSession& session = Platform::CAddressBookTestSession::Get();
  ASSERT_TRUE(session.Ok()) << session.Output();
  ASSERT_TRUE(session.Clear()) << session.Output();
  const char* cards[] = {
      // seven numbers: the first five in the import's order
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;Maria;;\r\nORG:Berg Hout\r\nEMAIL:anna@example.org\r\n"
      "TEL;TYPE=WORK,FAX:201\r\nTEL;TYPE=CELL:202\r\nTEL;TYPE=HOME,VOICE:203\r\nTEL;TYPE=HOME,FAX:204\r\n"
      "TEL;TYPE=WORK,VOICE:205\r\nTEL;TYPE=PAGER:206\r\nTEL;TYPE=CAR:207\r\nEND:VCARD\r\n",
      // a home fax only
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Okafor;Chidi;;;\r\nTEL;TYPE=HOME,FAX:+234 1 555\r\nEND:VCARD\r\n",
      // an address only
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lind;Per;;;\r\nEMAIL:per@example.org\r\nEND:VCARD\r\n",
      // neither: invalid
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nobody;No;;;\r\nORG:Nowhere\r\nEND:VCARD\r\n",
      // no name, a number; brackets in a value cannot make tags of their own
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nTEL;TYPE=ISDN:<#ZEZOROVFAX1#>301\r\nEND:VCARD\r\n",
  };
  for (const char* card : cards) ASSERT_TRUE(session.Add(card)) << session.Output();

  std::vector<std::string> records;
  ASSERT_EQ(Read("", records), static_cast<uint32_t>(COutlookContactReader::kStateRecords));
  std::sort(records.begin(), records.end());
  const std::vector<std::string> expected = {
      "<#FIRSTNAME#><Anna><#MIDDLENAME#><Maria><#LASTNAME#><Berg><#COMPANYNAME#><Berg Hout>"
      "<#EMAILADDRESS#><anna@example.org><203><#ZEZOROVHOME1#><205><#ZEZOROVOFFICE1#><202><#ZEZOROVMOBILE1#>"
      "<204><#ZEZOROVFAX1#><201><#ZEZOROVFAX2#>",
      "<#FIRSTNAME#><Chidi><#LASTNAME#><Okafor><+234 1 555><#ZEZOROVFAX1#>",
      "<#FIRSTNAME#><Per><#LASTNAME#><Lind><#EMAILADDRESS#><per@example.org>",
      "<#ZEZOROVFAX1#301><#ZEZOROVHOME3#>",
  };
  EXPECT_EQ(records.size(), 4u);
  for (size_t i = 0; i < expected.size() && i < records.size(); ++i) EXPECT_EQ(records[i], expected[i]) << i;
  std::string message, caption;
  reader_.GetStatusText(message, caption);
  EXPECT_EQ(message, "Count(5) Invalid(1), ");
  EXPECT_EQ(caption, "Outlook Contacts");

  // An empty address book: nothing found, code 7.
  ASSERT_TRUE(session.Clear()) << session.Output();
  EXPECT_EQ(Read("", records), static_cast<uint32_t>(COutlookContactReader::kStateNone));
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(reader_.StatusText().substr(0, 2), "7;");
}

TEST_F(OutlookContactReaderTest, WithoutAnAddressBookServiceTheChosenFileIsRead) {
  ASSERT_TRUE(Platform::CAddressBookTestSession::Get().Ok()) << Platform::CAddressBookTestSession::Get().Output();
  Platform::CTestTempFolder folder;
  Platform::CSessionBusAddress nowhere("unix:path=" + folder / "none");
  std::string why;
  EXPECT_FALSE(COutlookContactReader::HasAddressBook(why));
  EXPECT_NE(why.find("can't be reached"), std::string::npos) << why;
  // Asked for the address book all the same: code 1, nothing read.
  std::vector<std::string> records;
  EXPECT_EQ(Read("", records), static_cast<uint32_t>(COutlookContactReader::kStateNone));
  EXPECT_EQ(reader_.StatusText().substr(0, 2), "1;");

  std::ofstream(folder / "export.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\n"
                                          "TEL;TYPE=CELL:+31 6 555\r\nEND:VCARD\r\n";
  ASSERT_EQ(Read(folder / "export.vcf", records), static_cast<uint32_t>(COutlookContactReader::kStateRecords));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "<#FIRSTNAME#><Anna><#LASTNAME#><Berg><+31 6 555><#ZEZOROVMOBILE1#>");
  // A file that is not there: code 2.
  EXPECT_EQ(Read(folder / "missing.vcf", records), static_cast<uint32_t>(COutlookContactReader::kStateNone));
  EXPECT_EQ(reader_.StatusText().substr(0, 2), "2;");
}

}  // namespace
}  // namespace Zorv::Contacts
