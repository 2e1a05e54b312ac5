// The backup and restore workers on a list of contacts held by the test:
// what a file adds, where a file stops and with which code, what a
// backup holds, and stopping a run.
#include "ui/contacts/exchange/ContactFileExchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "engine/bus/NotificationTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Contacts::Test {
namespace {

using Engine::Test::CRecordingNotificationSink;
using Exchange = CContactFileExchange;

constexpr Engine::WindowId kWindow = 0x51;
constexpr uint32_t kMessage = 0x8000 + 17;

// Plays the engine's side for the exchange: list is what the user already has, added_ is what the
// exchange asked to add. AddContact leaves list alone, so the answers of ContactExists do not
// change during a run, and added_ keeps growing when one host serves several runs. The mutex is
// there because the workers call in while the test reads.
class CListHost final : public IContactExchangeHost {
 public:
  bool IsLoggedOn() override { return loggedOn; }
  // The name by which a restore recognises the user's own card; the tests that expect a card for
  // "anna" to be skipped depend on it.
  std::string GetOwnUserName() override { return "anna"; }
  bool GetOwnProfile(CContactRecord& profile) override {
    if (!ownProfile) return false;
    profile = *ownProfile;
    return true;
  }
  bool ContactExists(const std::string& userName) override {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& c : list) {
      // Entries from the address book do not count as existing, so a user of the same name in a
      // file would still be added.
      if (c.userName == userName && c.kind != CContactRecord::kKindAddressBook) return true;
    }
    return false;
  }
  bool GetFirstContact(CContactRecord& contact) override {
    // There is a single cursor for the host, so a second walk started before the first is done
    // would rewind it.
    at_ = 0;
    return GetNextContact(contact);
  }
  bool GetNextContact(CContactRecord& contact) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (at_ >= list.size()) return false;
    contact = list[at_++];
    return true;
  }
  bool AddContact(Engine::WindowId window, uint32_t message, const CContactRecord& contact) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // Window and message have to come through unchanged, because in the real client they decide
    // where the engine's answer to the add request goes.
    EXPECT_EQ(window, kWindow);
    EXPECT_EQ(message, kMessage);
    // A refused request is not recorded, so added_ holds accepted contacts only.
    if (!loggedOn) return false;
    added_.push_back(contact);
    return true;
  }
  std::string FileErrorText(const std::string& detail) override { return "Failed opening file, error:" + detail; }
  std::string NotLoggedOnText() override { return "not logged on"; }

  // Hands out a copy made under the lock, so the caller can walk through it while a worker is
  // still adding.
  std::vector<CContactRecord> Added() {
    std::lock_guard<std::mutex> guard(mutex_);
    return added_;
  }
  std::vector<std::string> AddedNames() {
    std::vector<std::string> names;
    for (const auto& c : Added()) names.push_back(c.userName);
    return names;
  }

  // Atomic because the test writes it and the exchange's worker reads it through the host.
  std::atomic<bool> loggedOn{true};
  std::optional<CContactRecord> ownProfile;
  std::vector<CContactRecord> list;

 private:
  std::mutex mutex_;
  size_t at_ = 0;
  std::vector<CContactRecord> added_;
};

// A run's end as the tests compare it. The text is absent, not empty, when the notification
// carried no string.
struct SEnd {
  uint32_t code = 0;
  std::optional<std::string> text;
};

// Waits for the run's one notification (a state code, never an engine
// answer, which would be 65536 or more).
SEnd WaitForEnd(CRecordingNotificationSink& bus) {
  // Kept outside the lambda, so that what one poll found is still there when Eventually returns.
  std::vector<CRecordingNotificationSink::SPost> ends;
  EXPECT_TRUE(Platform::Eventually(
      [&] {
        for (auto& post : bus.Take()) {
          if (post.window == kWindow && post.message == kMessage && post.wParam < 65536) ends.push_back(post);
        }
        return !ends.empty();
      },
      std::chrono::seconds(60)));
  // After a timeout the expectation above has already failed; this return only keeps front() from
  // being called on an empty vector.
  if (ends.empty()) return {999, std::nullopt};
  SEnd end;
  // Should one batch hold several ends, the first counts and the others are lost with the vector.
  end.code = ends.front().wParam;
  if (auto* text = Engine::PayloadValue<std::string>(ends.front().payload.get())) end.text = *text;
  return end;
}

// Builds a card for a user of the service. The extra lines go directly before the end marker, so
// each of them must bring its own line break.
std::string Card(const std::string& name, const std::string& extra = "") {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + name + "\r\nX-VOIP-USERNAME:" + name + "\r\n" + extra + "END:VCARD\r\n\r\n";
}

// The names run from user0001 upwards and never repeat, which matters because two equal cards in a
// row make a restore stop.
std::string Cards(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%04d", i);
    text += Card(name);
  }
  return text;
}

struct SRun {
  SEnd end;
  std::vector<std::string> added;
};

// Runs one whole restore: writes the contents to a temporary file, starts the worker, waits for
// its end and returns that with the names added. A host passed in brings its own list and keeps
// its earlier additions, so the names of a second run on it include those of the first. The
// extension both names the file and is handed to the exchange, which picks the format by it.
SRun Import(const std::string& contents, const std::string& extension, CListHost* givenHost = nullptr) {
  Platform::CTestTempFolder folder;
  const std::string path = folder / ("contacts." + extension);
  EXPECT_TRUE(Platform::WriteFileAtomically(path, contents));
  CListHost ownHost;
  CListHost& host = givenHost != nullptr ? *givenHost : ownHost;
  CRecordingNotificationSink bus;
  bus.AddWindow(kWindow);
  // The 0 means no pause after each card. The exchange is declared after the folder, the host and
  // the bus, so it is destroyed before the things its worker uses.
  Exchange exchange(host, bus, 0);
  exchange.Start(kWindow, kMessage, Exchange::kImport, path, extension);
  SRun run;
  run.end = WaitForEnd(bus);
  // Ends the run's worker before the names are read.
  exchange.Stop(Exchange::kImport);
  run.added = host.AddedNames();
  return run;
}

TEST(ContactFileExchange, RestoreAddsWhatTheListLacks) {
  CListHost host;
  CContactRecord bert;
  bert.kind = 1;
  bert.userName = "bert";
  host.list.push_back(bert);
  // The own profile's card comes first in a backup and is skipped; bert is
  // in the list already.
  const SRun run = Import(Card("anna") + Card("bert") + Card("carl") + Card("dora"), "vcf", &host);
  EXPECT_EQ(run.end.code, Exchange::kImportAdded);
  EXPECT_FALSE(run.end.text);
  // Four cards, two additions: anna is the user's own name and bert is in the list, which leaves
  // carl and dora in the order of the file.
  EXPECT_EQ(run.added, (std::vector<std::string>{"carl", "dora"}));

  const SRun nothing = Import(Card("anna") + Card("bert"), "vcf", &host);
  // Only the code is checked, since the shared host still holds carl and dora from the first run.
  EXPECT_EQ(nothing.end.code, Exchange::kImportNothingAdded);
}

TEST(ContactFileExchange, FilesThatStopAtTheLimitsOrAreRefused) {
  // Yields 49 lines of 8 characters each, so substr(0, 49 * 8) is all of them and substr(0, 48 *
  // 8) one fewer. With VERSION and N the two cases below come to 51 and 50 lines between the
  // card's start and end, one beyond the limit and one right at it.
  const std::string fiftyLines = [] {
    std::string lines;
    for (int i = 0; i < 49; ++i) lines += "NOTE:x\r\n";
    return lines;  // with VERSION, N and X-VOIP-USERNAME: 52 lines
  }();
  struct Case {
    const char* name;
    std::string contents;
    const char* extension;
    uint32_t code;
    std::optional<std::string> text;
    // Counted for failed runs too: contacts are sent while the file is being read, so those before
    // the stop have gone out and stay added.
    size_t added;
  };
  // The host puts its fixed words before the detail given by the exchange; only "File corrupt"
  // comes from the run itself.
  const std::string corrupt = "Failed opening file, error:File corrupt";
  // The limits are tested from both sides, 2500 against 2501 cards and 50 against 51 lines. Where
  // a bad file still shows additions, as with 2501 cards or two equal ones, the cards before the
  // stop were complete; where it shows 0, the first card itself was refused.
  const std::vector<Case> cases = {
      {"2500 cards are read whole", Cards(2500), "vcf", Exchange::kImportAdded, std::nullopt, 2500},
      {"the 2501st card start stops", Cards(2501), "vcf", Exchange::kImportFailed, corrupt, 2500},
      {"51 lines in a card stop",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:a\r\n" + std::string(fiftyLines.substr(0, 49 * 8)) + "END:VCARD\r\n",
       "vcf", Exchange::kImportFailed, corrupt, 0},
      {"50 lines in a card are read",
       "BEGIN:VCARD\r\nVERSION:3.0\r\n" + std::string(fiftyLines.substr(0, 48 * 8)) + "N:a\r\nEND:VCARD\r\n", "vcf",
       Exchange::kImportAdded, std::nullopt, 1},
      {"two equal cards in a row: the first is sent", Card("carl") + Card("carl"), "vcf", Exchange::kImportFailed,
       corrupt, 1},
      {"two card starts in a row", "BEGIN:VCARD\r\n\r\nBEGIN:VCARD\r\nN:x\r\nEND:VCARD\r\n", "vcf",
       Exchange::kImportFailed, corrupt, 0},
      {"a line longer than 64 KB", Card("carl", "NOTE:" + std::string(70000, 'x') + "\r\n"), "vcf",
       Exchange::kImportFailed, corrupt, 0},
      {"an extension in capitals is read", Card("carl"), "VCF", Exchange::kImportAdded, std::nullopt, 1},
      {"another extension is read and not looked at", Card("carl"), "txt", Exchange::kImportNothingAdded,
       std::nullopt, 0},
      // A value that carried the end marker ends its card early; the lines
      // after it make no contact of their own.
      {"an injected card end restores nothing extra",
       "BEGIN:VCARD\r\nN:carl\r\nNOTE:hi END:VCARD\r\nX-VOIP-USERNAME:mallory\r\nEND:VCARD\r\n" + Card("dora"),
       "vcf", Exchange::kImportAdded, std::nullopt, 2},
      {"a contact list", std::string(CContactFileConverter::kContactListHead) +
                             "      <contact type=\"1\">carl\r\n      </contact>\r\n"
                             "      <contact type=\"2\">Shop\r\n        <phone type=\"3\">3120</phone>\r\n"
                             "      </contact>\r\n" + CContactFileConverter::kContactListTail,
       "cbk", Exchange::kImportAdded, std::nullopt, 2},
  };
  // No host is passed, so every case starts with an empty list and a count of zero.
  for (const Case& c : cases) {
    const SRun run = Import(c.contents, c.extension);
    EXPECT_EQ(run.end.code, c.code) << c.name;
    EXPECT_EQ(run.end.text, c.text) << c.name;
    EXPECT_EQ(run.added.size(), c.added) << c.name;
  }
  // The table compares only counts. This checks the names as well, so that the two contacts are
  // known to be carl and dora and not mallory.
  EXPECT_EQ(Import("BEGIN:VCARD\r\nN:carl\r\nNOTE:hi END:VCARD\r\nX-VOIP-USERNAME:mallory\r\nEND:VCARD\r\n" +
                       Card("dora"),
                   "vcf")
                .added,
            (std::vector<std::string>{"carl", "dora"}));
}

// Both failures end with the same code, so the text is what tells the user which of them it was.
// One exchange object serves both runs, the second started after the first has reported its end.
TEST(ContactFileExchange, RestoreWithoutTheFileOrTheLogonSaysWhy) {
  CListHost host;
  CRecordingNotificationSink bus;
  bus.AddWindow(kWindow);
  Exchange exchange(host, bus, 0);
  exchange.Start(kWindow, kMessage, Exchange::kImport, "/nonexistent/contacts.vcf", "vcf");
  SEnd end = WaitForEnd(bus);
  EXPECT_EQ(end.code, Exchange::kImportFailed);
  EXPECT_EQ(end.text, "Failed opening file, error:No such file or directory");

  Platform::CTestTempFolder folder;
  // This file is readable and its card would be added, so being logged off is the only reason left
  // for the failure.
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "a.vcf", Card("carl")));
  host.loggedOn = false;
  exchange.Start(kWindow, kMessage, Exchange::kImport, folder / "a.vcf", "vcf");
  end = WaitForEnd(bus);
  EXPECT_EQ(end.code, Exchange::kImportFailed);
  EXPECT_EQ(end.text, "not logged on");
  EXPECT_TRUE(host.Added().empty());
}

TEST(ContactFileExchange, AVCardOfAnotherProgramWithFoldedLinesAndTypeParameters) {
  // Written by python3-vobject: properties in its own order, TYPE
  // parameters in capitals, long lines folded.
  Platform::CTestTempFolder folder;
  const std::string path = folder / "other.vcf";
  // Makes two cards, a user and a phone contact with two numbers. The empty newline argument keeps
  // Python from changing the line ends that the serializer wrote.
  const std::string script =
      "import sys, vobject\n"
      "out = open(sys.argv[1], 'w', newline='')\n"
      "c = vobject.vCard()\n"
      "c.add('n').value = vobject.vcard.Name(family='Berg', given='Carl')\n"
      "c.add('fn').value = 'Carl Berg'\n"
      "c.add('x-voip-username').value = 'carl'\n"
      "e = c.add('email'); e.value = 'carl@example.org'; e.type_param = 'INTERNET'\n"
      "c.add('note').value = 'a long note ' * 12\n"
      "out.write(c.serialize())\n"
      "p = vobject.vCard()\n"
      "p.add('n').value = vobject.vcard.Name(family='Shop')\n"
      "p.add('fn').value = 'Shop'\n"
      "p.add('x-voip-pstnnumber').value = '31201234567'\n"
      "p.add('x-voip-displayname').value = 'The shop around the corner with a name long enough to be folded'\n"
      "t = p.add('tel'); t.value = '31201234567'; t.type_param = 'CELL'\n"
      "t = p.add('tel'); t.value = '31207654321'; t.type_param = 'WORK,VOICE'\n"
      "out.write(p.serialize())\n";
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "make.py", script));
  // Anything but 0 means the script did not run through, and without its file the rest of the test
  // has nothing to read.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + folder / "make.py" + " " + path).c_str()), 0)
      << "python3-vobject is needed (scripts/setup installs it)";
  std::string written;
  ASSERT_TRUE(Platform::ReadWholeFile(path, written));
  // A line break followed by a space is how a vCard continues a folded line. If the long values
  // had not been folded, the test would pass without ever trying the joining.
  ASSERT_NE(written.find("\r\n "), std::string::npos) << "no folded line:\n" << written;

  CListHost host;
  CRecordingNotificationSink bus;
  bus.AddWindow(kWindow);
  Exchange exchange(host, bus, 0);
  exchange.Start(kWindow, kMessage, Exchange::kImport, path, "vcf");
  EXPECT_EQ(WaitForEnd(bus).code, Exchange::kImportAdded);
  const auto added = host.Added();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].kind, 1u);
  EXPECT_EQ(added[0].userName, "carl");
  // This is the text of FN; the N property of the same card carries the family name and the given
  // name apart.
  EXPECT_EQ(added[0].firstName, "Carl Berg");
  EXPECT_EQ(added[0].emailAddress, "carl@example.org");
  EXPECT_EQ(added[1].kind, 2u);
  // The long value must come back in one piece, without the break and space of the folding, and it
  // is taken from X-VOIP-DISPLAYNAME, not from the shorter FN.
  EXPECT_EQ(added[1].displayName, "The shop around the corner with a name long enough to be folded");
  EXPECT_EQ(added[1].numbers[0], "31201234567");
  // CELL gives type 3, and "WORK,VOICE" gives type 2 further down. The first number stands in the
  // card twice, as X-VOIP-PSTNNUMBER and as a TEL, yet takes up one slot, so the second TEL lands
  // in slot 1.
  EXPECT_EQ(added[1].numberTypes[0], 3);
  EXPECT_EQ(added[1].numbers[1], "31207654321");
  EXPECT_EQ(added[1].numberTypes[1], 2);
}

// Writes one list in both formats, checks the files and restores each into a host with an empty
// list. The records that come back must match in name, kind, number and number type.
TEST(ContactFileExchange, BackupHoldsTheProfileAndTheListAndRestoresIt) {
  CListHost host;
  CContactRecord own;
  own.kind = 1;
  own.userName = "anna";
  host.ownProfile = own;
  CContactRecord bert;
  bert.kind = 1;
  bert.userName = "bert";
  CContactRecord shop;
  shop.kind = 2;
  shop.userName = "Shop";
  shop.numbers[0] = "31201234567";
  shop.numberTypes[0] = 3;
  CContactRecord book;
  book.kind = CContactRecord::kKindAddressBook;
  book.userName = "from the address book";
  // The address book entry stands between the other two, so a backup that ended at it instead of
  // passing over it would lose the shop.
  host.list = {bert, book, shop};
  Platform::CTestTempFolder folder;
  CRecordingNotificationSink bus;
  bus.AddWindow(kWindow);
  Exchange exchange(host, bus, 0);

  // Both formats go through the same exchange object, one after the other; waiting for the end
  // keeps the runs apart.
  for (const char* extension : {"vcf", "cbk"}) {
    const std::string path = folder / (std::string("backup.") + extension);
    exchange.Start(kWindow, kMessage, Exchange::kExport, path, extension);
    const SEnd end = WaitForEnd(bus);
    EXPECT_EQ(end.code, Exchange::kExportWritten) << extension;
    std::string text;
    ASSERT_TRUE(Platform::ReadWholeFile(path, text));
    EXPECT_EQ(text.find("address book"), std::string::npos) << extension;
    if (std::string(extension) == "vcf") {
      // rfind with position 0 can match only at the very start, so this demands that the profile's
      // card comes first.
      EXPECT_EQ(text.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\nN:anna\r\n", 0), 0u);
    } else {
      // Compared as a whole, which also shows that the user's own profile is not written to a
      // contact list.
      EXPECT_EQ(text, std::string(CContactFileConverter::kContactListHead) +
                          "      <contact type=\"1\">bert\r\n      </contact>\r\n"
                          "      <contact type=\"2\">Shop\r\n        <phone type=\"3\">31201234567</phone>\r\n"
                          "      </contact>\r\n" + CContactFileConverter::kContactListTail);
    }
  }
  // Restored into an empty list: the same contacts come back.
  CListHost empty;
  for (const char* extension : {"vcf", "cbk"}) {
    std::string text;
    ASSERT_TRUE(Platform::ReadWholeFile(folder / (std::string("backup.") + extension), text));
    CListHost target;
    const SRun run = Import(text, extension, &target);
    EXPECT_EQ(run.end.code, Exchange::kImportAdded) << extension;
    // "anna" in a contact list is no profile: the format has no own-name test.
    EXPECT_EQ(run.added, (std::vector<std::string>{"bert", "Shop"})) << extension;
    const auto added = target.Added();
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].kind, 2u);
    EXPECT_EQ(added[1].numbers[0], "31201234567") << extension;
    EXPECT_EQ(added[1].numberTypes[0], 3) << extension;
  }

  // A backup that cannot be made says why, and leaves the old file alone.
  exchange.Start(kWindow, kMessage, Exchange::kExport, folder / "missing/backup.vcf", "vcf");
  SEnd failed = WaitForEnd(bus);
  EXPECT_EQ(failed.code, Exchange::kExportFailed);
  EXPECT_EQ(failed.text, "Failed opening file, error:No such file or directory");
}

TEST(ContactFileExchange, StopEndsARunningRestoreAtOnce) {
  // A pause of a minute after each card: only a stop that is heard ends
  // the run before the test's own limit.
  CListHost host;
  CRecordingNotificationSink bus;
  bus.AddWindow(kWindow);
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "a.vcf", Cards(3)));
  // The pause is given in milliseconds and equals the 60 seconds that WaitForEnd allows. Being
  // declared last, the exchange is destroyed first, while the host, the bus and the folder still
  // exist for a running worker.
  Exchange exchange(host, bus, 60 * 1000);
  exchange.Start(kWindow, kMessage, Exchange::kImport, folder / "a.vcf", "vcf");
  exchange.Stop(Exchange::kImport);
  const SEnd end = WaitForEnd(bus);
  // A stopped run reports the same code as a failed one; the absent text is what tells the two
  // apart.
  EXPECT_EQ(end.code, Exchange::kImportFailed);
  EXPECT_FALSE(end.text);
  EXPECT_TRUE(host.Added().empty());

  // A new restore stops the running one, which ends without a text.
  exchange.Start(kWindow, kMessage, Exchange::kImport, folder / "a.vcf", "vcf");
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "b.vcf", Card("zeta")));
  exchange.Start(kWindow, kMessage, Exchange::kImport, folder / "b.vcf", "vcf");
  EXPECT_EQ(WaitForEnd(bus).code, Exchange::kImportFailed);
  // The destructor stops the second one the same way.
}

}  // namespace
}  // namespace Zorv::Contacts::Test
