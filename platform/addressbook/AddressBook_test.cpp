// The desktop's address book on a private session: contacts written through
// the address-book library are read back with their names, first e-mail
// address and numbers in their slots; without a session bus, or with a bus
// that has no address-book service, nothing is started and the reason is
// told; a stopped reader reads nothing until it is reset.
#include "platform/addressbook/AddressBook.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/TestSupport.h"
#include "platform/addressbook/AddressBookTestSession.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Platform {
namespace {

using P = SAddressBookContact;

// Matches on the last name, so the checks don't depend on the order in which the service returns
// contacts. The pointer leads into the caller's vector and dangles once that vector is cleared or
// grows, as the next Read does to it.
const SAddressBookContact* Find(const std::vector<SAddressBookContact>& contacts, const std::string& last) {
  for (const auto& contact : contacts) {
    if (contact.lastName == last) return &contact;
  }
  return nullptr;
}

TEST(AddressBookTest, ReadsTheContactsOfTheDefaultAddressBook) {
  CAddressBookTestSession& session = CAddressBookTestSession::Get();
  ASSERT_TRUE(session.Ok()) << session.Output();
  // The session and its address book outlive a single test, so contacts left by an earlier one
  // would upset the count of two below.
  ASSERT_TRUE(session.Clear()) << session.Output();
  // The second ORG part and the second EMAIL are there to be left out: company takes "Berg Hout"
  // without "Sales", and email takes the first address.
  ASSERT_TRUE(session.Add("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;Maria;;\r\nFN:Anna Berg\r\n"
                          "ORG:Berg Hout;Sales\r\nEMAIL;TYPE=WORK:anna@example.org\r\n"
                          "EMAIL;TYPE=HOME:anna@home.example\r\nTEL;TYPE=HOME,VOICE:+31 20 555 0101\r\n"
                          "TEL;TYPE=WORK,VOICE:+31 20 555 0102\r\nTEL;TYPE=CELL:+31 6 5550 0103\r\n"
                          "TEL;TYPE=HOME,FAX:+31 20 555 0104\r\nTEL;TYPE=PAGER:555 0105\r\nEND:VCARD\r\n"))
      << session.Output();
  // With no ORG or EMAIL in the card, the library hands back null for both, which CopyContact
  // turns into empty strings.
  ASSERT_TRUE(session.Add("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Okafor;Chidi;;;\r\nFN:Chidi Okafor\r\n"
                          "TEL;TYPE=WORK,FAX:+234 1 555 0200\r\nEND:VCARD\r\n"))
      << session.Output();

  CDesktopAddressBook book;
  std::vector<SAddressBookContact> contacts;
  std::string error;
  ASSERT_EQ(book.Read(contacts, error), CDesktopAddressBook::EResult::kRead) << error;
  ASSERT_EQ(contacts.size(), 2u);

  const SAddressBookContact* anna = Find(contacts, "Berg");
  ASSERT_NE(anna, nullptr);
  EXPECT_EQ(anna->firstName, "Anna");
  EXPECT_EQ(anna->middleName, "Maria");
  EXPECT_EQ(anna->company, "Berg Hout");
  EXPECT_EQ(anna->email, "anna@example.org");
  // Runs parallel to `numbers`: the slot at index i must hold the number at index i.
  SAddressBookContact::EPhone filled[] = {P::kHome, P::kBusiness, P::kMobile, P::kHomeFax, P::kPager};
  const char* numbers[] = {"+31 20 555 0101", "+31 20 555 0102", "+31 6 5550 0103", "+31 20 555 0104", "555 0105"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(anna->phones[filled[i]], numbers[i]) << i;
  // Catches a number that lands in a second slot as well, such as the work number also filling
  // kBusiness2. With 19 slots and 5 numbers, 14 must stay empty.
  int empty = 0;
  for (const std::string& phone : anna->phones) empty += phone.empty() ? 1 : 0;
  EXPECT_EQ(empty, P::kPhoneCount - 5);

  const SAddressBookContact* chidi = Find(contacts, "Okafor");
  ASSERT_NE(chidi, nullptr);
  EXPECT_EQ(chidi->email, "");
  EXPECT_EQ(chidi->company, "");
  EXPECT_EQ(chidi->phones[P::kBusinessFax], "+234 1 555 0200");

  // A second reader of the same program finds them again.
  CDesktopAddressBook again;
  // Passes the vector still holding two contacts: Read clears it first, so the size is 2 again and
  // not 4. From here on `anna` and `chidi` must not be used.
  ASSERT_EQ(again.Read(contacts, error), CDesktopAddressBook::EResult::kRead) << error;
  EXPECT_EQ(contacts.size(), 2u);
}

TEST(AddressBookTest, WithoutAnAddressBookServiceNothingStartsAndTheReasonIsTold) {
  // Must come before the address is changed below: starting the session sets the variable that
  // CSessionBusAddress saves and puts back.
  ASSERT_TRUE(CAddressBookTestSession::Get().Ok()) << CAddressBookTestSession::Get().Output();
  CTestTempFolder folder;
  std::string why;
  std::vector<SAddressBookContact> contacts;
  {
    // No bus listens there.
    CSessionBusAddress nowhere("unix:path=" + folder / "none");
    EXPECT_FALSE(CDesktopAddressBook::IsAvailable(why));
    EXPECT_NE(why.find("can't be reached"), std::string::npos) << why;
    CDesktopAddressBook book;
    // Read asks IsAvailable before it takes the shared bus connection. That connection stays bound
    // to the test session, so without this order the contacts could still be reached.
    EXPECT_EQ(book.Read(contacts, why), CDesktopAddressBook::EResult::kNoService);
  }
  {
    // A bus that knows no service at all.
    const std::string address = "unix:path=" + folder / "bus";
    // Names no service directories, so the bus has nothing to activate. The temporary stream
    // closes at the end of the statement, which puts the file on disk before the daemon reads it.
    std::ofstream(folder / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    TestPeers::CPeerProcess bus;
    ASSERT_TRUE(bus.Start(TestPeers::EndingWithTest({TestPeers::FindProgram("dbus-daemon"), "--nofork",
                                                      "--config-file=" + folder / "bus.conf"}),
                          folder.Path()));
    // Declared after `bus`, so the old address is back before the daemon's object is destroyed.
    CSessionBusAddress bare(address);
    // Until the daemon listens, `why` says that the bus can't be reached; the awaited text needs
    // an answer to both NameHasOwner and ListActivatableNames.
    ASSERT_TRUE(Eventually([&] {
      CDesktopAddressBook::IsAvailable(why);
      return why.find("no address-book service") != std::string::npos;
    })) << why << bus.Output();
    CDesktopAddressBook book;
    EXPECT_EQ(book.Read(contacts, why), CDesktopAddressBook::EResult::kNoService);
    EXPECT_TRUE(contacts.empty());
  }
  // The desktop's own session is untouched.
  EXPECT_TRUE(CDesktopAddressBook::IsAvailable(why)) << why;
}

TEST(AddressBookTest, AStoppedReaderReadsNothingUntilReset) {
  CAddressBookTestSession& session = CAddressBookTestSession::Get();
  ASSERT_TRUE(session.Ok()) << session.Output();
  ASSERT_TRUE(session.Clear()) << session.Output();
  ASSERT_TRUE(session.Add("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lind;Per;;;\r\nEMAIL:per@example.org\r\nEND:VCARD\r\n"))
      << session.Output();
  CDesktopAddressBook book;
  // No read has made a cancellable yet, so this Stop lives only in the `stopped` flag, and Start
  // answers null because of it.
  book.Stop();
  std::vector<SAddressBookContact> contacts;
  std::string error;
  EXPECT_EQ(book.Read(contacts, error), CDesktopAddressBook::EResult::kStopped);
  EXPECT_TRUE(contacts.empty());
  book.Reset();
  ASSERT_EQ(book.Read(contacts, error), CDesktopAddressBook::EResult::kRead) << error;
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].email, "per@example.org");
  // More contacts than the caller takes: refused, not cut.
  EXPECT_EQ(book.Read(contacts, error, 0), CDesktopAddressBook::EResult::kFailed);
  // One contact against a limit of 0 fails as 1 > 0, before any is copied; a limit of 1 would let
  // it through.
  EXPECT_NE(error.find("more than 0"), std::string::npos) << error;
}

}  // namespace
}  // namespace Zorv::Platform
