// The backup and restore on the real client engine, logged on to the
// service's stand-in: a list of 1,000 contacts goes to a file, is deleted
// at the service and comes back from the file, phone contacts with their
// numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/EngineSettingsTestSupport.h"
#include "engine/bus/NotificationTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/contacts/exchange/KernelContactExchange.h"

namespace Zorv::Contacts::Test {
namespace {

using Engine::CKernel;
using Engine::Test::SKernelBench;
using std::chrono::seconds;

constexpr uint32_t kFileMessage = CKernel::kWmApp + 17;
// Together these make the 1,000 contacts. The two name prefixes differ, so maps keyed by name keep
// every entry apart and the size check in the test can expect the plain sum.
constexpr int kUsers = 600;
constexpr int kPhones = 400;

// Pads the index to four digits, so Name("phone", 7) is "phone0007" and, with an empty prefix,
// Name("", 7) is just "0007". snprintf cuts off whatever would not fit the 32 bytes.
std::string Name(const char* prefix, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d", prefix, i);
  return name;
}

std::vector<ConnServer::SServiceAccount> Accounts() {
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";
  anna.displayName = "Anna Berg";
  for (int i = 0; i < kUsers; ++i) anna.contacts.push_back({Name("user", i), 1, 0, Name("User ", i), ""});
  // Each phone contact gets a number built from its index: for i = 7 it is "3120" + "0007" + "00",
  // the "3120000700" looked up at the end of the test.
  for (int i = 0; i < kPhones; ++i) {
    anna.contacts.push_back({Name("phone", i), 2, 0, Name("Phone ", i), "3120" + Name("", i) + "00"});
  }
  return {anna};
}

// {name -> "kind:number"} of the service's contacts of anna.
std::map<std::string, std::string> AtTheService(Engine::Test::CStandInService& service) {
  std::map<std::string, std::string> contacts;
  for (const auto& account : service.Sessions().Accounts()) {
    if (account.userName != "anna") continue;
    // The kind comes first in the value because the test's delete loop reads it back from the
    // first character. Display names are left out, so comparing two of these maps says nothing
    // about them.
    for (const auto& c : account.contacts) contacts[c.userName] = std::to_string(c.kind) + ":" + c.number;
  }
  return contacts;
}

// Holds one client engine with everything it is wired to. Start comes first, then Logon, then
// Stop; Kernel and Bus hand out references that are valid only as long as this object.
class CEngineRun {
 public:
  explicit CEngineRun(Engine::Test::CStandInService& service) : service_(service) {}

  void Start() {
    bus_.AddWindow(SKernelBench::kMainWindow);
    Engine::Test::CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &credentials_;
    wiring.bus = &bus_;
    wiring.commandLine = service_.TcpCommandLine();
    int32_t result = 0, code = 0;
    // A failed ASSERT only returns from this method, not from the test, so the caller has to wrap
    // Start and Logon in ASSERT_NO_FATAL_FAILURE to stop there.
    ASSERT_TRUE(rig_.Start(wiring, result, code)) << result << "," << code;
  }
  void Logon() {
    rig_.kernel.Logon();
    // The logon is expected to stand at the internet check directly after the call. It gets
    // further only once the test has answered the checks, hence the wait comes after that.
    ASSERT_EQ(rig_.State(), Engine::CHECKING_INTERNET);
    rig_.AnswerTheChecks();
    ASSERT_TRUE(Platform::Eventually([&] { return rig_.LoggedOn(); }, seconds(60))) << "state " << rig_.State();
  }
  void Stop() { rig_.Stop(); }
  CKernel& Kernel() { return rig_.kernel; }
  Engine::Test::CRecordingNotificationSink& Bus() { return bus_; }

 private:
  Engine::Test::CStandInService& service_;
  Engine::Test::CTestEngineSettings settings_;
  Engine::Test::CFakeCredentials credentials_;  // anna's
  Engine::Test::CRecordingNotificationSink bus_;
  // Declared last on purpose: it is built after settings_, whose folder it needs, and destroyed
  // before credentials_ and bus_, whose addresses Start put into its wiring.
  Engine::Test::CKernelOnStandIn rig_{settings_.Folder()};
};

// What reached the main window as the exchange's message: the state code
// of a run's end, and the engine's answers to the add requests (65536 and
// up); true when an end came.
bool Take(Engine::Test::CRecordingNotificationSink& bus, uint32_t& code, size_t* answers) {
  bool ended = false;
  // The loop goes through the whole batch even after an end was found, so answers behind it are
  // still counted. Posts for other windows or messages are dropped, and code stays as it was when
  // no end came.
  for (auto& post : bus.Take()) {
    if (post.window != SKernelBench::kMainWindow || post.message != kFileMessage) continue;
    if (post.wParam >= 65536) {
      if (answers != nullptr) ++*answers;
    } else {
      code = post.wParam;
      ended = true;
    }
  }
  return ended;
}

// Polls Take for up to a minute. The same answers pointer goes into every poll, so the count adds
// up over them; without one, the answers that arrive meanwhile are taken and forgotten.
bool WaitForEnd(Engine::Test::CRecordingNotificationSink& bus, uint32_t& code, size_t* answers = nullptr) {
  return Platform::Eventually([&] { return Take(bus, code, answers); }, seconds(60));
}

TEST(ContactFileExchangeOnStandIn, ThousandContactsGoToAFileAndComeBack) {
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
  // The state every later step is measured against: the number of cards, the names to delete and
  // the list after the restore.
  const auto before = AtTheService(service);
  ASSERT_EQ(before.size(), static_cast<size_t>(kUsers + kPhones));
  CEngineRun engine(service);
  ASSERT_NO_FATAL_FAILURE(engine.Start());
  ASSERT_NO_FATAL_FAILURE(engine.Logon());
  CContactStore& store = engine.Kernel().GetContactStore();
  // The logon alone is not enough: the export reads the client's own list, so the file would lack
  // contacts if it were written before all of them had arrived.
  ASSERT_TRUE(Platform::Eventually([&] { return store.GetCount() == before.size(); }, seconds(60)));

  CContactRecord own;
  own.kind = 1;
  own.userName = "anna";
  own.displayName = "Anna Berg";
  // The profile is supplied by the test. The lambda holds a reference to own, which therefore has
  // to stay alive as long as host.
  CKernelContactExchange host(engine.Kernel(), [&](CContactRecord& profile) {
    profile = own;
    return true;
  });
  CContactFileExchange exchange(host, engine.Bus());
  Platform::CTestTempFolder folder;
  const std::string path = folder / "anna.vcf";
  exchange.Start(SKernelBench::kMainWindow, kFileMessage, CContactFileExchange::kExport, path, "vcf");
  uint32_t code = 0;
  ASSERT_TRUE(WaitForEnd(engine.Bus(), code));
  EXPECT_EQ(code, CContactFileExchange::kExportWritten);
  std::string text;
  ASSERT_TRUE(Platform::ReadWholeFile(path, text));
  size_t cards = 0;
  // Resuming one character after the last hit finds each card start once, 1,001 of them here.
  for (size_t at = text.find("BEGIN:VCARD"); at != std::string::npos; at = text.find("BEGIN:VCARD", at + 1)) ++cards;
  EXPECT_EQ(cards, before.size() + 1);  // the own profile first

  // Deleted at the service, and so from the list.
  for (const auto& [name, kindAndNumber] : before) {
    ASSERT_TRUE(engine.Kernel().DeleteContact(name, kindAndNumber[0] == '1' ? 1 : 2)) << name;
  }
  // Both sides must be empty before the restore begins. A restore skips names that are still in
  // the list, so starting early would add fewer contacts than the test expects.
  ASSERT_TRUE(Platform::Eventually([&] { return store.GetCount() == 0 && AtTheService(service).empty(); },
                                   seconds(60)));

  // Counted from the start of the restore, since some answers can arrive before the run's end and
  // WaitForEnd would otherwise throw them away.
  size_t answers = 0;
  exchange.Start(SKernelBench::kMainWindow, kFileMessage, CContactFileExchange::kImport, path, "vcf");
  ASSERT_TRUE(WaitForEnd(engine.Bus(), code, &answers));
  EXPECT_EQ(code, CContactFileExchange::kImportAdded);
  exchange.Stop(CContactFileExchange::kBoth);
  // Every add request answered, and the list as it was, numbers included.
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        // The end has been seen already, so here only the answers matter; Take just needs
        // somewhere to put a code.
        uint32_t ignored = 0;
        Take(engine.Bus(), ignored, &answers);
        return answers == before.size();
      },
      seconds(60)))
      << answers;
  EXPECT_EQ(AtTheService(service), before);
  // The client's list is waited for separately, because the service holding the contacts does not
  // yet mean that the client's store shows them.
  ASSERT_TRUE(Platform::Eventually([&] { return store.GetCount() == before.size(); }, seconds(30)));
  CContactRecord shop;
  ASSERT_TRUE(store.FindContact(Name("phone", 7), 2, shop));
  EXPECT_EQ(shop.GetFirstPhoneNumber(), "3120000700");

  // The same file again: everything is in the list, nothing is sent.
  exchange.Start(SKernelBench::kMainWindow, kFileMessage, CContactFileExchange::kImport, path, "vcf");
  ASSERT_TRUE(WaitForEnd(engine.Bus(), code));
  EXPECT_EQ(code, CContactFileExchange::kImportNothingAdded);
  exchange.Stop(CContactFileExchange::kBoth);
  engine.Stop();
}

}  // namespace
}  // namespace Zorv::Contacts::Test
