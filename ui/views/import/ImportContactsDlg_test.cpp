// The contacts import dialog offscreen on the real client engine, logged on
// over TCP to the service's stand-in: the desktop's address book (a vCard
// file read by the mail client's reader) matched against the directory,
// the users found and the numbers listed, the checked ones added on the
// service with a person's numbers joined; the hidden matching of e-mail
// addresses; contacts another user sent, the telephone contact added at
// once and the user with the personal message; invitations by mail to
// addresses that find nobody, and the inviting user found and added; the
// SMS and direct-call panes' number pickers over anna's contacts.
#include "ui/views/import/ImportContactsDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <mutex>

#include "app/AppTestSupport.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/EngineSettingsTestSupport.h"
#include "engine/bus/NotificationTestSupport.h"
#include "engine/contacts/ContactStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/contacts/exchange/OutlookContactReader.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

using Engine::CKernel;
using M = CVoipSignalingMessageV2;
using std::chrono::seconds;
using Names = std::vector<std::string>;

// The window id that ties the pieces together: SetBusId hands it to the dialog, the engine is
// started with it, and Until takes the posts carrying it as the dialog's replies. The dialog
// itself is not registered on a bus here.
constexpr Engine::WindowId kImportWindow = 41;
// The reader's records are posted to the main window, not to the dialog, so Until needs a message
// number of its own to recognise them and pass them to LoadImportedContacts.
constexpr uint32_t kReaderMessage = 0x8000 + 13;

ConnServer::SServiceAccount Account(const std::string& user, const std::string& display, const std::string& email) {
  ConnServer::SServiceAccount account;
  account.userName = user;
  account.password = "s3cret";
  account.displayName = display;
  account.email = email;
  return account;
}

// The whole directory of these tests: an address outside these four finds nobody. Anna must stay
// first, because the pickers' fixture gives its contacts to accounts[0].
std::vector<ConnServer::SServiceAccount> Accounts() {
  return {Account("anna", "Anna Berg", "anna@example.org"), Account("bert", "Bert Brink", "bert@example.org"),
          Account("cleo", "Cleo Vos", "cleo@example.org"), Account("dirk", "Dirk de Wit", "dirk@example.org")};
}

// The main window's side: the engine's requests, the reader on a file.
class CHost final : public IImportContactsHost {
 public:
  // The reader posts to the same bus that Until drains. Kernel and bus are only referenced, so the
  // engine must outlive the host.
  CHost(CKernel& kernel, Engine::INotificationBus& bus) : kernel_(kernel), reader_(bus) {}

  // The flag can only take the logon away; with it set, the answer is the kernel's own.
  bool IsLoggedOn() override { return loggedOn && kernel_.IsLoggedOn(); }
  bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                     const IESearchInfoV3& fields) override {
    // Recorded before the engine is asked, so a search it refuses is listed too. Tests compare
    // this list for both the addresses and their order.
    searched.push_back(fields.searchstring);
    return kernel_.SearchContact(window, message, queryId, fields);
  }
  bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                  const CContactRecord& contact) override {
    // A full copy of the record, so that tests can check what was joined or filled in just before
    // sending: numbers, number types and the approval text.
    added.push_back(contact);
    return kernel_.AddContact(window, message, queryId, contact);
  }
  bool IsRequestPending(uint16_t queryId) override { return kernel_.IsRequestPending(queryId); }
  void StopRequest(uint16_t queryId) override { kernel_.StopRequest(queryId); }
  bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) override {
    return kernel_.GetContactStore().FindContact(userName, kind, contact);
  }
  void CloseProfileWindow() override { ++profileClosed; }
  void ShowProfile(const CContactRecord& contact) override { profiles.push_back(contact.userName); }
  bool StartReader() override {
    // An empty path plays the user who chooses no address book. With a path the call returns true
    // at once and the records follow as a post.
    if (book.empty()) return false;
    reader_.Start(Engine::Test::SKernelBench::kMainWindow, kReaderMessage, book);
    return true;
  }
  void BringOwnerToFront() override {}
  void RefreshHistoryAndCallNames() override { ++refreshed; }
  CContactRecord OwnProfile() override { return own; }
  std::vector<CContactRecord> Contacts() override {
    // Held over the whole walk: GetFirst and GetNext are separate calls, and the engine could
    // otherwise change the list between them. The result holds copies, which stay usable after the
    // lock is gone.
    Ng::CFrameworkLock lock;
    std::vector<CContactRecord> contacts;
    CContactRecord contact;
    CContactStore& store = kernel_.GetContactStore();
    for (bool more = store.GetFirst(contact); more; more = store.GetNext(contact)) contacts.push_back(contact);
    return contacts;
  }
  void AddMobileContact() override { ++mobileContactsAsked; }
  std::string ListSeparator() override { return ";"; }
  void MailRequest(Engine::WindowId window, uint32_t message, const IEMailRequestV1& request) override {
    ++mailRequests;
    kernel_.MailRequest(window, message, request);
  }
  void CancelMailRequest() override {
    // Lets a test tell a wait ended by the dialog's timer, which withdraws the request, from one
    // ended by an answer, which does not.
    ++cancelled;
    kernel_.CancelMailRequest();
  }

  CContactRecord own;
  Names profiles;  // the profile window shows these, in turn
  int profileClosed = 0;
  int mobileContactsAsked = 0;
  int mailRequests = 0;
  int cancelled = 0;
  bool loggedOn = true;
  std::string book;
  Names searched;
  std::vector<CContactRecord> added;
  int refreshed = 0;

 private:
  CKernel& kernel_;
  Contacts::COutlookContactReader reader_;
};

class CBoxes {
 public:
  CBoxes() {
    // Answers each message box with OK in place of a user and keeps its text. A test that expects
    // no error therefore checks that texts is empty.
    Ui::SetMessageBoxHandler([this](const Ui::SMessageBoxRequest& request) {
      texts.push_back(request.text);
      return Ui::kIdOk;
    });
  }
  // The handler captures this object, so it must be taken out before the object goes.
  ~CBoxes() { Ui::SetMessageBoxHandler({}); }
  Names texts;
};

// Hands the engine's posts to the dialog (and the reader's records, as the
// main window does) until the condition holds.
// `searchReplies` counts the search replies handed over.
bool Until(Engine::Test::CLoggedOnEngine& engine, CImportContactsDlg& dialog, const std::function<bool()>& done,
           int* searchReplies = nullptr) {
  // Each round hands over the waiting posts, runs the window events and then asks the condition,
  // so the condition sees the state after a round's replies have been handled. The handlers run on
  // the test's thread, as the dialog requires. Gives up with false after 60 seconds.
  return Platform::Eventually(
      [&] {
        for (auto& post : engine.Bus().Take()) {
          if (post.window == kImportWindow) {
            std::unique_ptr<M> reply;
            // The post owns its payload while the handlers want a message of their own, hence the
            // copy. A post without such a payload gives a null reply, and the handler then has
            // only the status in wParam to go by.
            if (auto* message = Engine::PayloadValue<M>(post.payload.get())) reply = std::make_unique<M>(*message);
            if (post.message == CImportContactsDlg::kSearchReply) {
              if (searchReplies != nullptr) ++*searchReplies;
              dialog.OnSearchResult(post.wParam, std::move(reply));
            }
            if (post.message == CImportContactsDlg::kAddReply) dialog.OnAddContactResult(post.wParam, std::move(reply));
            if (post.message == CImportContactsDlg::kMailReply) dialog.OnMailRequestResult(std::move(reply));
          } else if (post.message == kReaderMessage) {
            if (auto* records = Engine::PayloadValue<std::vector<std::string>>(post.payload.get())) {
              dialog.LoadImportedContacts(*records);
            }
          }
        }
        // No code here calls OnTimer, so the dialog's timers can fire only while events are
        // processed. The mail request left unanswered further down depends on this to end its
        // wait.
        Ui::UiTest::ProcessEvents();
        return done();
      },
      seconds(60));
}

struct SItem {
  std::string text;
  int image;
  bool checked;
  // Compares text, image and check mark together, so one EXPECT_EQ covers a whole list including
  // the order of its rows.
  bool operator==(const SItem&) const = default;
};

std::vector<SItem> Items(CImportContactsListDlg& list) {
  std::vector<SItem> items;
  for (int row = 0; row < list.ItemCount(); ++row) items.push_back({list.ItemText(row), list.ItemImage(row), list.IsChecked(row)});
  return items;
}

std::ostream& operator<<(std::ostream& out, const SItem& item) {
  return out << "{" << item.text << ", " << item.image << ", " << item.checked << "}";
}

// A click on a row of the list, `x` from the row's left edge.
void Click(CImportContactsListDlg& list, int row, int x) {
  auto* view = qobject_cast<QTreeWidget*>(list.ItemWidget(CImportContactsListDlg::kList));
  // A fatal assertion leaves only this helper, not the test that called it; the checks after the
  // click then fail as well.
  ASSERT_NE(view, nullptr);
  const QRect rect = view->visualItemRect(view->topLevelItem(row));
  // The rectangle is in the viewport's coordinates, so the click must go to the viewport and not
  // to the tree widget, whose origin can differ.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + x, rect.center().y()));
  Ui::UiTest::ProcessEvents();
}
// Pixel offsets for Click that pick the part of a row to hit, since the dialog reacts differently
// to check box, icon and text. They depend on the list's layout and must follow if the indentation
// or the icon size changes.
constexpr int kOnCheckBox = 9;
constexpr int kOnIcon = 30;
constexpr int kOnText = 120;

const ConnServer::SServiceContact* ContactOf(Engine::Test::CStandInService& service, const std::string& owner,
                                              const std::string& name) {
  // The result points to this one static copy, which the next successful call overwrites. Read
  // what is needed before calling again; comparing several results with null in one expression is
  // fine.
  static ConnServer::SServiceContact found;
  for (const auto& a : service.Sessions().Accounts()) {
    if (a.userName != owner) continue;
    for (const auto& contact : a.contacts) {
      if (contact.userName == name) {
        found = contact;
        return &found;
      }
    }
  }
  return nullptr;
}

// The dialog on the engine, logged on to the stand-in as anna, with the
// main window's side (host) and the message boxes' texts (boxes).
class ImportContactsDlgOnStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: widgets need the application, and the engine logs on to the service,
    // which must be running by then. A failed assertion here keeps the test body from running.
    Ui::UiTest::Application();
    std::string error;
    ASSERT_TRUE(service.Start(ServiceAccounts(), &error)) << error;
    ASSERT_TRUE(engine.Start({kImportWindow}, &error)) << error;
  }
  // Stops the engine while the host and the message box handler still exist. One test has already
  // stopped it by then, so Stop must bear a second call.
  void TearDown() override { engine.Stop(); }
  // Called from SetUp and not from a constructor, so a derived fixture's accounts are the ones
  // used.
  virtual std::vector<ConnServer::SServiceAccount> ServiceAccounts() { return Accounts(); }

  // The order of these members is also their lifetime: engine is built from service, and host from
  // the engine's kernel and bus. They are destroyed in reverse, so nothing is left referring to a
  // member already gone.
  App::Testing::CProfileScope profile;
  Engine::Test::CStandInService service;
  Engine::Test::CLoggedOnEngine engine{service};
  CHost host{engine.Kernel(), engine.Bus()};
  CBoxes boxes;
};

// Follows one import from the information page over matching and the user's choice to the add
// requests, and checks three places: the dialog's lists, the requests the host saw and the
// contacts held by the service.
TEST_F(ImportContactsDlgOnStandIn, TheAddressBookIsMatchedAndTheCheckedContactsAreAdded) {
  Platform::CTestTempFolder folder;
  // cleo and bert use the service; "Eva" does not; "Shop" is numbers only.
  const std::string book =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Vos;Cleo;;;\r\nEMAIL:cleo@example.org\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brink;Bert;;;\r\nEMAIL;TYPE=INTERNET:bert@example.org\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lind;Eva;;;\r\nEMAIL:eva@example.org\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Shop\r\nTEL;TYPE=WORK:+31201234567\r\nTEL;TYPE=CELL:+31612345678\r\n"
      "END:VCARD\r\n";
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "book.vcf", book));
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kImportWindow);
  dialog.ShowStep(EImportMode::ImportOutlook);
  ASSERT_TRUE(dialog.HasWindow());
  EXPECT_TRUE(dialog.IsActive());
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_TRUE(dialog.InfoPage().IsVisible());
  EXPECT_FALSE(dialog.ListPage().IsVisible());
  EXPECT_EQ(dialog.GetText(), "Outlook contacts import");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-import-information");

  // No address book chosen: the page stays.
  dialog.OnNext();
  // The path in host.book is still empty, so StartReader returned false. Next must stay enabled
  // for the user to try again.
  EXPECT_TRUE(dialog.InfoPage().IsVisible());
  EXPECT_TRUE(dialog.ItemWidget(CImportContactsDlg::kNext)->isEnabled());

  host.book = folder / "book.vcf";
  dialog.OnNext();
  auto& list = dialog.ListPage();
  // Waiting for the list alone could end too early. Four records give three searches, as Shop has
  // no e-mail address; with the third one out and matching over, the last answer has been handled.
  ASSERT_TRUE(Until(engine, dialog, [&] { return list.IsVisible() && !list.matching && host.searched.size() >= 3; }));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  EXPECT_EQ(host.searched, (Names{"cleo@example.org", "bert@example.org", "eva@example.org"}));
  // Users first (image 0, checked), then the numbers (image 5).
  const std::vector<SItem> listed = {{" Bert Brink<bert@example.org>", 0, true},
                                     {" Cleo Vos<cleo@example.org>", 0, true},
                                     {"Shop1<+31612345678>", 5, true},
                                     {"Shop<+31201234567>", 5, true}};
  EXPECT_EQ(Items(list), listed);
  EXPECT_EQ(list.GetItemText(CImportContactsListDlg::kCount), "4 Contact(s) listed");
  EXPECT_TRUE(list.ItemWidget(CImportContactsListDlg::kList)->isEnabled());
  EXPECT_FALSE(list.ItemWidget(CImportContactsListDlg::kPause)->isVisible());
  // Both vectors keep the order in which entries were found, while the rows above run differently:
  // cleo is first here but in row 1. Users are held by address, numbers by their whole item text.
  EXPECT_EQ(dialog.foundUsers, (Names{"cleo@example.org", "bert@example.org"}));
  // Names in the contact table must differ, so the second number of the same record is stored as
  // Shop1. The add pass brings both back together under Shop.
  EXPECT_EQ(dialog.phoneEntries, (Names{"Shop<+31201234567>", "Shop1<+31612345678>"}));

  // A user's icon shows the user found for the address in the profile
  // window; a number's icon shows nobody; neither changes a check box.
  Click(list, 1, kOnIcon);
  Click(list, 2, kOnIcon);
  EXPECT_EQ(host.profiles, (Names{"cleo"}));
  // Each of the two icon clicks closes the profile window first, but only the one on a user opens
  // it again.
  EXPECT_EQ(host.profileClosed, 2);
  EXPECT_TRUE(list.IsChecked(1) && list.IsChecked(2));
  // The user leaves bert out (a click on his text).
  Click(list, 0, kOnText);
  // In this mode a click on the text switches the check mark, and the address leaves foundUsers
  // with it. That is what keeps bert out of the add pass.
  EXPECT_FALSE(list.IsChecked(0));
  EXPECT_EQ(dialog.foundUsers, (Names{"cleo@example.org"}));
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-import-list");

  dialog.OnNext();
  // The dialog closes when the add pass is over, so host.added is complete from here on and its
  // size can be checked exactly.
  ASSERT_TRUE(Until(engine, dialog, [&] { return !dialog.IsVisible(); }));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  ASSERT_EQ(host.added.size(), 2u);
  // In the table's order; the shop's two numbers joined into one telephone
  // contact.
  EXPECT_EQ(host.added[0].userName, "cleo");
  EXPECT_EQ(host.added[0].emailAddress, "cleo@example.org");
  EXPECT_EQ(host.added[1].kind, CContactRecord::kKindPhone);
  EXPECT_EQ(host.added[1].userName, "Shop");
  EXPECT_EQ(host.added[1].numbers[0], "+31201234567");
  // The number types follow the vCard: TYPE=WORK became 2 and TYPE=CELL became 3, each at the same
  // index as its number.
  EXPECT_EQ(host.added[1].numberTypes[0], 2);
  EXPECT_EQ(host.added[1].numbers[1], "+31612345678");
  EXPECT_EQ(host.added[1].numberTypes[1], 3);
  EXPECT_TRUE(Platform::Eventually([&] { return ContactOf(service, "anna", "cleo") != nullptr; }, seconds(30)));
  EXPECT_TRUE(Platform::Eventually([&] { return ContactOf(service, "anna", "Shop") != nullptr; }, seconds(30)));
  // Asked only after cleo and Shop have reached the service; any earlier, a missing bert would
  // prove nothing.
  EXPECT_EQ(ContactOf(service, "anna", "bert"), nullptr);
  EXPECT_EQ(dialog.GetTableCount(), 0) << "closing empties the table";

  // Next once more on the list of a finished pass closes without a request.
  const size_t sent = host.added.size();
  dialog.ShowStep(EImportMode::ImportOutlook);
  // Entering the mode again starts from the information page, not from the list the last run ended
  // on.
  EXPECT_TRUE(dialog.InfoPage().IsVisible());
  engine.Stop();
  EXPECT_EQ(host.added.size(), sent);
}

TEST_F(ImportContactsDlgOnStandIn, HiddenMatchingAddsTheUsersFoundForAddresses) {
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kImportWindow);
  dialog.ShowStep(EImportMode::VCardHidden);
  EXPECT_FALSE(dialog.IsVisible());
  dialog.LoadImportedContacts({"dirk@example.org", "not an address", "nobody@example.org", "bert@example.org"});
  // Bert is the last address and searches go out one at a time, so once he is a contact the
  // fruitless search before him has been passed as well.
  ASSERT_TRUE(Until(engine, dialog, [&] {
    return ContactOf(service, "anna", "dirk") != nullptr && ContactOf(service, "anna", "bert") != nullptr &&
           host.searched.size() >= 3 && !dialog.IsWaiting();
  }));
  EXPECT_EQ(host.searched, (Names{"dirk@example.org", "nobody@example.org", "bert@example.org"}));
  Names added;
  for (const auto& c : host.added) added.push_back(c.userName);
  EXPECT_EQ(added, (Names{"dirk", "bert"}));
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_FALSE(dialog.IsVisible());
}

TEST_F(ImportContactsDlgOnStandIn, ReceivedContactsAreAddedAsTheUserChecksThem) {
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kImportWindow);
  dialog.ShowStep(EImportMode::IncomingContacts);
  EXPECT_FALSE(dialog.IsVisible()) << "the caller shows it";

  CContactRecord cleo;
  cleo.kind = CContactRecord::kKindUser;
  cleo.userName = "cleo";
  cleo.displayName = "Cleo Vos";
  // Copied from cleo to keep the user kind. Without a display name the row shows the bare user
  // name, \"dirk\", where cleo's shows \"Cleo Vos (cleo)\".
  CContactRecord dirk = cleo;
  dirk.userName = "dirk";
  dirk.displayName = "";
  CContactRecord shop;
  shop.kind = CContactRecord::kKindPhone;
  shop.userName = "Shop";
  shop.numbers[0] = "+31201234567";
  // Each contact is listed at the top, so the rows come out reversed: Shop, dirk, cleo. The call
  // writes the stored name back into the record, hence the pointers to the originals; these three
  // names differ and stay as they are.
  for (CContactRecord* c : {&cleo, &dirk, &shop}) dialog.AddContactToTable(*c, true);
  CContactRecord bert;
  bert.kind = CContactRecord::kKindUser;
  bert.userName = "bert";
  dialog.SetIncomingSender(bert);
  dialog.Show();
  auto& list = dialog.ListPage();
  ASSERT_TRUE(list.IsVisible());
  EXPECT_EQ(dialog.GetText(), "You have received contacts");
  EXPECT_EQ(Items(list), (std::vector<SItem>{{"Shop", 5, true}, {"dirk", 0, true}, {"Cleo Vos (cleo)", 0, true}}));
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-received-contacts");

  // An icon shows that contact in the profile window; a click on a text
  // only closes the window.
  Click(list, 2, kOnIcon);
  Click(list, 0, kOnText);
  EXPECT_EQ(host.profiles, (Names{"cleo"}));
  EXPECT_EQ(host.profileClosed, 2);
  // Unlike in the address book import, a click on the text leaves the check mark alone in this
  // mode.
  EXPECT_TRUE(list.IsChecked(0));

  // dirk is left out; the shop is added at once, without a message.
  list.SetChecked(1, false);
  dialog.OnNext();
  // No wait is needed: the request for the telephone contact goes out within OnNext, which then
  // turns to the message page without its reply.
  ASSERT_EQ(host.added.size(), 1u);
  EXPECT_EQ(host.added[0].userName, "Shop");
  EXPECT_EQ(host.added[0].approvalText, "");
  ASSERT_TRUE(dialog.MessagePage().IsVisible());
  // Three contacts went in. The shop has been sent and the unchecked dirk dropped, which leaves
  // cleo for the message page; its note counts the same one.
  EXPECT_EQ(dialog.GetTableCount(), 1);
  EXPECT_EQ(dialog.MessagePage().GetItemText(CImportContactsMessageDlg::kUpperNote).substr(0, 14), "Add 1 contacts");
  // Called directly in place of real keyboard focus, which a window offscreen may not get.
  dialog.MessagePage().OnSetFocusMessage();
  EXPECT_EQ(dialog.MessagePage().MessageText(), "") << "the default request text goes on focus";
  dialog.MessagePage().SetItemText(CImportContactsMessageDlg::kMessage, "It is Bert's friend Anna");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-received-contacts-message");
  dialog.OnNext();
  ASSERT_EQ(host.added.size(), 2u);
  EXPECT_EQ(host.added[1].userName, "cleo");
  EXPECT_EQ(host.added[1].approvalText, "It is Bert's friend Anna");
  // The dialog closes as soon as the last request is out. The two add replies arrive at the hidden
  // dialog, which must still handle them: refreshed reaches 2, one for each contact added.
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_TRUE(Until(engine, dialog, [&] {
    return ContactOf(service, "anna", "cleo") != nullptr && ContactOf(service, "anna", "Shop") != nullptr &&
           host.refreshed == 2;
  }));
  EXPECT_EQ(ContactOf(service, "anna", "dirk"), nullptr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// Only the display name varies. It becomes the sender of the mail, while the invitation text is
// signed with the first and last name.
CContactRecord Own(const std::string& displayName) {
  CContactRecord own;
  own.kind = CContactRecord::kKindUser;
  own.userName = "anna";
  own.emailAddress = "anna@example.org";
  own.displayName = displayName;
  own.firstName = "Anna";
  own.lastName = "Berg";
  return own;
}

// The search goes on behind the inserted text, so a replacement that contains the sought text is
// not replaced again. The sought text must not be empty: it would match everywhere and the loop
// would not end.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Enters TellAFriend for `address` as the search dialog does.
void Invite(CImportContactsDlg& dialog, const std::string& address) {
  // Must come before ShowStep, which takes the address over on entry. Entering the mode again adds
  // to the recipients instead of starting a new list, which is how the tests collect several.
  dialog.tellAFriendAddress = address;
  dialog.ShowStep(EImportMode::TellAFriend);
}

TEST_F(ImportContactsDlgOnStandIn, TellAFriendMailsEachRecipientOnceAndReportsTheServiceErrors) {
  host.own = Own("Anna Berg");
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kImportWindow);
  auto& page = dialog.MessagePage();
  // Reads what the service received. The checks on sender, recipient and body thus cover the
  // escaping and its undoing together.
  auto mails = [&] { return service.Sessions().MailRequests(); };

  Invite(dialog, "eva@example.org");
  ASSERT_TRUE(dialog.IsVisible());
  ASSERT_TRUE(page.IsVisible());
  EXPECT_EQ(dialog.GetText(), "Tell-a-Friend");
  EXPECT_FALSE(dialog.ItemWidget(CImportContactsDlg::kBack)->isVisible());
  EXPECT_EQ(page.GetItemText(CImportContactsMessageDlg::kUpperNote),
            "The email address eva@example.org could not be found, because the owner is not using voip.");
  // The invitation is sent by default; the user has to clear the check box to prevent it.
  EXPECT_TRUE(page.SendFlag());
  const std::string invitation = page.MessageText();
  // A bracket left in the text would mean a placeholder that was not filled in.
  EXPECT_EQ(invitation.find('['), std::string::npos) << invitation;
  EXPECT_NE(invitation.find("username: anna."), std::string::npos) << invitation;
  EXPECT_NE(invitation.find("Regards,"), std::string::npos) << invitation;
  EXPECT_NE(invitation.find("Anna Berg."), std::string::npos) << "the own names, first and last";
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-tell-a-friend");

  // Three recipients (an invalid address and one already held, in other
  // letter case, are not taken; a listed user is passed over): one mail
  // at a time, each after the previous answer, then the dialog closes.
  Invite(dialog, "not an address");
  Invite(dialog, "EVA@example.org");
  Invite(dialog, "bob@example.net");
  Invite(dialog, "cleo@example.org");
  Invite(dialog, "finn@example.com");
  // Set after cleo was taken as a recipient, so she still stands in the list checked below. She is
  // passed over only when sending: four recipients, three mails.
  dialog.foundUsers = {"cleo@example.org"};
  EXPECT_EQ(dialog.recipients,
            (Names{"eva@example.org", "bob@example.net", "cleo@example.org", "finn@example.com"}));
  page.SetItemText(CImportContactsMessageDlg::kMessage, "Two\r\nlines");
  dialog.OnNext();
  EXPECT_TRUE(dialog.IsSending());
  EXPECT_FALSE(dialog.ItemWidget(CImportContactsDlg::kNext)->isEnabled());
  ASSERT_TRUE(Until(engine, dialog, [&] { return !dialog.IsVisible(); }));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  ASSERT_EQ(mails().size(), 3u);
  Names to;
  for (const auto& mail : mails()) {
    EXPECT_EQ(mail.client, "anna");
    EXPECT_EQ(mail.userName, "anna");
    EXPECT_EQ(mail.email, "anna@example.org");
    EXPECT_EQ(mail.event, "EEmailTellAFriendDefault");
    EXPECT_EQ(mail.qoxProduct, static_cast<uint32_t>(Engine::GetLabelNumber()));
    EXPECT_EQ(mail.from, "Anna Berg");
    // Line breaks travel as <BR>, so the body holds no raw CR or LF.
    EXPECT_EQ(mail.body, "Two<BR>lines");
    ASSERT_EQ(mail.to.size(), 1u);
    to.push_back(mail.to[0]);
  }
  EXPECT_EQ(to, (Names{"eva@example.org", "bob@example.net", "finn@example.com"}));
  EXPECT_TRUE(dialog.recipients.empty()) << "closing drops what is left";

  // Texts that try to name recipients of their own reach the service as
  // they stand: one recipient; an empty display name sends the user name.
  dialog.foundUsers.clear();
  dialog.recipients.clear();
  struct SCase {
    std::string displayName, body, from;
  };
  // The second case would add a recipient if ';' and '=' went out unescaped. The third checks that
  // '%' is escaped too: \"100%\" travels as \"100%25\", and the typed \"a%3Bb\" must come back as
  // typed, not as \"a;b\".
  const std::vector<SCase> cases = {
      {"", "Hi", "anna"},
      {"Anna;to=mallory@example.org", "x;to=mallory@example.org;body=y", "Anna;to=mallory@example.org"},
      {"100% =Anna=", "a%3Bb\tc", "100% =Anna="},
  };
  for (const SCase& c : cases) {
    // Changed while the same dialog lives on, so the sender's name has to be read afresh for each
    // invitation.
    host.own = Own(c.displayName);
    // The service keeps the mails of the earlier sendings, so each case counts from here and looks
    // at the last one.
    const size_t before = mails().size();
    Invite(dialog, "gus@example.org");
    page.SetItemText(CImportContactsMessageDlg::kMessage, c.body);
    dialog.OnNext();
    ASSERT_TRUE(Until(engine, dialog, [&] { return !dialog.IsVisible(); })) << c.displayName;
    ASSERT_EQ(mails().size(), before + 1) << c.displayName;
    const auto mail = mails().back();
    EXPECT_EQ(mail.from, c.from);
    EXPECT_EQ(mail.to, (Names{"gus@example.org"})) << mail.info;
    EXPECT_EQ(mail.body, c.body) << mail.info;
  }
  // A body too long for the request is cut, never inside an escape.
  Invite(dialog, "gus@example.org");
  // Each ';' takes three characters once escaped, so this body needs 900 where the whole info text
  // may have 511.
  page.SetItemText(CImportContactsMessageDlg::kMessage, std::string(300, ';'));
  dialog.OnNext();
  ASSERT_TRUE(Until(engine, dialog, [&] { return !dialog.IsVisible(); }));
  EXPECT_LE(mails().back().info.size(), CImportContactsDlg::kMaxMailInfo);
  EXPECT_EQ(mails().back().to, (Names{"gus@example.org"}));
  // Only semicolons may come back. A cut inside an escape would leave a stray '%' or digit at the
  // end.
  EXPECT_EQ(mails().back().body, std::string(mails().back().body.size(), ';'));
  // The display name is still \"100% =Anna=\", so everything before the body takes 47 characters.
  // That leaves 464, room for 154 escaped semicolons.
  EXPECT_GT(mails().back().body.size(), 100u);

  // Cancel drops the addresses not reached; no send flag: no mail.
  Invite(dialog, "hana@example.org");
  dialog.CloseDialog();
  EXPECT_TRUE(dialog.recipients.empty());
  Invite(dialog, "ida@example.org");
  page.CheckButton(CImportContactsMessageDlg::kSend, false);
  const size_t before = mails().size();
  dialog.OnNext();
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_EQ(mails().size(), before);

  // The service's errors: told, the dialog stays on its page with its
  // text, and the next Next starts again.
  host.own = Own("Anna Berg");
  struct SError {
    uint16_t result;
    std::string text;
  };
  // Results 4 and 29 share one text, and a result without a text of its own is shown with its
  // code. Result 0 makes the service stay silent, so that the dialog's five-second timer has to
  // end the wait.
  const std::vector<SError> errors = {
      {4, "Sorry, there was an error on the server, please try again later."},
      {29, "Sorry, there was an error on the server, please try again later."},
      {99, "Unable to add contact due to an unknown reason [code:99]"},
      {0, "Sorry, there was an error on the server, please try again later."},  // no answer: the guard
  };
  Invite(dialog, "hana@example.org");
  page.SetItemText(CImportContactsMessageDlg::kMessage, "Two\r\nlines");
  for (const SError& e : errors) {
    // The script is read, changed in one field and put back, so its other settings stay as they
    // were.
    auto script = service.Sessions().Script();
    script.mailResult = e.result;
    service.Sessions().SetScript(script);
    boxes.texts.clear();
    const size_t before = mails().size();
    dialog.OnNext();
    ASSERT_TRUE(Until(engine, dialog, [&] { return !boxes.texts.empty(); })) << e.result;
    EXPECT_EQ(boxes.texts, (Names{e.text}));
    // One Next means one mail, even when it fails: the dialog does not repeat it by itself.
    EXPECT_EQ(mails().size(), before + 1);
    EXPECT_TRUE(dialog.IsVisible());
    EXPECT_FALSE(dialog.IsSending());
    EXPECT_TRUE(dialog.ItemWidget(CImportContactsDlg::kNext)->isEnabled());
    // The edit control may return line breaks in either form, so both sides are compared with
    // plain \"\\n\". The typed text must not have turned into the <BR> form used for sending.
    EXPECT_EQ(Replaced(page.MessageText(), "\r\n", "\n"), "Two\nlines");
    // A recipient leaves the list only when reached, so the next round of this loop has the same
    // address to send to.
    EXPECT_EQ(dialog.recipients, (Names{"hana@example.org"}));
  }
  EXPECT_EQ(host.cancelled, 1) << "the guard forgets the request";
  // Result 7 is the engine's own (a server failure: it never passes such an
  // answer on); an answer that says so, handed over while a mail is out.
  boxes.texts.clear();
  // The script still holds result 0, so the service sends no answer that could get ahead of the
  // one handed over below.
  dialog.OnNext();
  ASSERT_TRUE(dialog.IsSending());
  auto notLoggedOn = std::make_unique<M>();
  // A message part counts only when marked present; the result set below goes with this mark.
  notLoggedOn->SetPresent(M::ieResultV1);
  notLoggedOn->m_tResultV1.result = 7;
  dialog.OnMailRequestResult(std::move(notLoggedOn));
  EXPECT_EQ(boxes.texts, (Names{"You are not logged on, please (re)logon."}));
  EXPECT_FALSE(dialog.IsSending());
  dialog.CloseDialog();

}

TEST_F(ImportContactsDlgOnStandIn, AfterAnErrorTheNextSendingMailsOnlyTheAddressesNotReached) {
  host.own = Own("Anna Berg");
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kImportWindow);
  // The first mail to kim fails.
  std::mutex lock;
  // Filled by the service's handler and read by the test, hence the mutex around both.
  Names asked;
  service.Sessions().AddHandler(M::mtMailRequest, [&](ConnServer::CServiceSessions::SContext& context) {
    const std::string info = context.message->m_tMailRequestV1.Info;
    const std::string to = info.substr(info.find(";to=") + 4, info.find(";body=") - info.find(";to=") - 4);
    bool again = false;
    {
      std::lock_guard guard(lock);
      // Asked before the address is stored, so the current request does not count as an earlier
      // one.
      again = std::count(asked.begin(), asked.end(), to) > 0;
      asked.push_back(to);
    }
    M answer;
    answer.m_tHeader.messagetype = M::mtMailRequestResponse;
    answer.SetPresent(M::ieResultV1);
    // Kim's first request gets an error, every other request result 1, which the dialog takes as
    // delivered.
    answer.m_tResultV1.result = to == "kim@example.org" && !again ? 5 : 1;
    answer.SetPresent(M::ieMailRequestV1);
    answer.m_tMailRequestV1 = context.message->m_tMailRequestV1;
    context.reply(answer);
  });
  Invite(dialog, "jan@example.org");
  Invite(dialog, "kim@example.org");
  boxes.texts.clear();
  dialog.OnNext();
  ASSERT_TRUE(Until(engine, dialog, [&] { return !boxes.texts.empty(); }));
  // Jan was reached and has left the list, so the second Next begins with kim and does not mail
  // jan twice.
  EXPECT_EQ(dialog.recipients, (Names{"kim@example.org"}));
  dialog.OnNext();
  ASSERT_TRUE(Until(engine, dialog, [&] { return !dialog.IsVisible(); }));
  std::lock_guard guard(lock);
  EXPECT_EQ(asked, (Names{"jan@example.org", "kim@example.org", "kim@example.org"}));
}

TEST_F(ImportContactsDlgOnStandIn, TheInvitingUserIsFoundAndAddedOnce) {
  struct SCase {
    std::string name;
    bool searched;
    std::string added;  // empty: none
  };
  // The order matters: the cases share one service, and the last one finds dirk already a contact
  // only because the case before added him.
  const std::vector<SCase> cases = {
      {"cl", false, ""},    // too short to search
      {"CLEO", true, ""},   // found as "cleo": another name
      {"dirk", true, "dirk"},
      {"dirk", true, ""},   // already a contact
  };
  for (const SCase& c : cases) {
    std::string name = c.name;
    ASSERT_TRUE(Ng::AppRegWrite("TellAFriend", "Username", nullptr, &name, nullptr));
    // Proves that the note was really there, so that the empty value checked further down shows
    // its removal and not a failed write.
    ASSERT_EQ(Ng::AppRegGetString("TellAFriend", "Username", ""), c.name);
    CImportContactsDlg dialog(host, Ui::kNoWindow);
    dialog.SetBusId(kImportWindow);
    // The host serves all the cases, so its records are emptied for each one; the dialog is new
    // each time.
    host.searched.clear();
    host.added.clear();
    host.refreshed = 0;
    dialog.ShowStep(EImportMode::TellAFriendHidden);
    dialog.SetInvitingUser(c.name);
    EXPECT_FALSE(dialog.IsVisible());
    EXPECT_EQ(Ng::AppRegGetString("TellAFriend", "Username", ""), "") << c.name << ": followed once";
    // The search goes out within SetInvitingUser, so no wait is needed. \"cl\" has two characters
    // and the rule asks for more than two.
    EXPECT_EQ(host.searched, c.searched ? Names{c.name} : Names{}) << c.name;
    if (c.searched) {
      // The user found, then the reply that ends the search.
      int replies = 0;
      // Waiting for the second reply matters in the cases where nobody is added: checked earlier,
      // the empty list could merely mean that the answer had not come yet.
      ASSERT_TRUE(Until(engine, dialog, [&] { return replies >= 2; }, &replies)) << c.name;
    }
    Names added;
    for (const auto& a : host.added) added.push_back(a.userName);
    EXPECT_EQ(added, c.added.empty() ? Names{} : Names{c.added}) << c.name;
    if (!c.added.empty()) {
      EXPECT_TRUE(Platform::Eventually([&] { return ContactOf(service, "anna", c.added) != nullptr; }, seconds(30)));
      // The add reply has been handled by then. Without this wait the next case could start before
      // dirk is a contact.
      EXPECT_TRUE(Until(engine, dialog, [&] { return host.refreshed > 0; }));
      EXPECT_TRUE(dialog.InvitingUser().empty());
    }
  }
  EXPECT_TRUE(boxes.texts.empty());
}

// anna's contacts on the service: one number each, of the type given.
class ImportPickersOnStandIn : public ImportContactsDlgOnStandIn {
 protected:
  std::vector<ConnServer::SServiceAccount> ServiceAccounts() override {
    auto accounts = Accounts();
    const auto contact = [](const std::string& name, int32_t kind, const std::string& number, int32_t type) {
      ConnServer::SServiceContact c;
      c.userName = name;
      c.kind = kind;
      c.number = number;
      c.numberType = type;
      return c;
    };
    // Of the seven, the SMS picker shows bert and Mia, the direct-call picker also Jan Office and
    // eva home. Spaces and hyphens are dropped before numbers are compared: Mia's \"+31 6 1234
    // 5678\" becomes \"+31612345678\", which is Twin's.
    accounts[0].contacts = {
        contact("Mia", 2, "+31 6 1234 5678", 3),      contact("Jan Office", 2, "+31 20 555 0101", 2),
        contact("eva home", 2, "020-7654321", 1),     contact("bert", 1, "+49 170 1234567", 3),
        contact("Twin", 2, "+31612345678", 3),        // Mia's number: listed once, with Mia
        contact("Tiny", 2, "12", 3),                  // too short
        contact("Fax Co", 2, "+31 20 999 8888", 5),  // neither picker's type
    };
    return accounts;
  }
  void SetUp() override {
    ImportContactsDlgOnStandIn::SetUp();
    // The contacts arrive after the logon, and a picker reads them once, when it is filled. Filled
    // too early, it would show only part of them.
    ASSERT_TRUE(Platform::Eventually([&] { return host.Contacts().size() == 7; }, seconds(30)));
  }
};

// The pickers work from the contact list and a target function alone, so these tests need neither
// a bus id nor Until. The calls follow the order a pane uses: ShowStep, fill, Show.
TEST_F(ImportPickersOnStandIn, TheSmsPickerHandsTheCheckedMobileNumbersBackInTheOrderChecked) {
  Names handed;
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetSmsTarget([&](const std::string& numbers) { handed.push_back(numbers); });
  dialog.ShowStep(EImportMode::SmsContacts);
  dialog.FillSmsNumbers(true, "", "");
  dialog.Show();
  auto& list = dialog.ListPage();
  ASSERT_TRUE(list.IsVisible());
  EXPECT_EQ(dialog.GetText(), "Sms Contacts");
  EXPECT_FALSE(dialog.ItemWidget(CImportContactsDlg::kBack)->isVisible());
  EXPECT_TRUE(list.ItemWidget(CImportContactsListDlg::kAddMobile)->isVisible());
  EXPECT_TRUE(list.ItemWidget(CImportContactsListDlg::kSelectAll)->isEnabled());
  EXPECT_EQ(list.GetItemText(1396), "Your contact mobile phone numbers...");
  // Sorted without regard to letter case: by character code \"Mia\" would come before \"bert\".
  EXPECT_EQ(Items(list), (std::vector<SItem>{{"bert <+491701234567>", 7, false}, {"Mia <+31612345678>", 7, false}}));
  EXPECT_EQ(list.GetItemText(CImportContactsListDlg::kCount), "2 Contact(s) listed");

  // Mia by her text, then bert by his check box.
  Click(list, 1, kOnText);
  Click(list, 0, kOnCheckBox);
  // Mia comes first because she was checked first, although she stands in the lower row.
  EXPECT_EQ(dialog.smsNumbers, (Names{"Mia <+31612345678>", "bert <+491701234567>"}));
  // A recipient given while the picker is open comes checked at the top,
  // unless its text or its number is listed.
  dialog.FillSmsNumbers(false, "Nina", "+31 6 9999 0000");
  // Without its spaces this is the number just added, so the text is already listed. The next call
  // has a new name but Mia's number, and the one after it no name; neither adds a row, which
  // leaves bert, Mia and Nina.
  dialog.FillSmsNumbers(false, "Nina", "+31699990000");
  dialog.FillSmsNumbers(false, "Mia's twin", "+31612345678");
  dialog.FillSmsNumbers(false, "", "+31611111111");
  ASSERT_EQ(list.ItemCount(), 3);
  // Put at the top and not sorted in, which moves bert to row 1 and Mia to row 2 for the clicks
  // that follow.
  EXPECT_EQ(Items(list)[0], (SItem{"Nina <+31699990000>", 7, true}));
  EXPECT_EQ(list.GetItemText(CImportContactsListDlg::kCount), "3 Contact(s) listed");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-sms-contacts");
  // bert unchecked again; "Add (mobile) Contact" is the host's.
  Click(list, 1, kOnCheckBox);
  qobject_cast<QAbstractButton*>(list.ItemWidget(CImportContactsListDlg::kAddMobile))->click();
  EXPECT_EQ(host.mobileContactsAsked, 1);

  dialog.OnNext();
  // Bert was checked between these two and unchecked again. He drops out and the others keep their
  // order; each is handed over as its whole text, name included.
  EXPECT_EQ(handed, (Names{"Mia <+31612345678>;Nina <+31699990000>"}));
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_TRUE(dialog.smsNumbers.empty());

  // Opened again: the list afresh, nothing checked; nothing checked hands
  // back an empty text.
  dialog.ShowStep(EImportMode::SmsContacts);
  dialog.FillSmsNumbers(true, "", "");
  dialog.Show();
  // Nina came from a caller and is not a contact, so filling the list afresh leaves her out.
  EXPECT_EQ(list.ItemCount(), 2);
  EXPECT_FALSE(list.IsChecked(0) || list.IsChecked(1));
  dialog.OnNext();
  // The target is called even when nothing is checked, so a pane must accept an empty text.
  EXPECT_EQ(handed.back(), "");
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ImportPickersOnStandIn, TheDirectCallPickerKeepsOneNumberCheckedAndHandsItBack) {
  Names handed;
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  dialog.SetDirectCallTarget([&](const std::string& number) { handed.push_back(number); });
  dialog.ShowStep(EImportMode::DirectCallContacts);
  dialog.FillDirectCallNumbers();
  dialog.Show();
  auto& list = dialog.ListPage();
  ASSERT_TRUE(list.IsVisible());
  EXPECT_EQ(dialog.GetText(), "Phone-to-phone Phonebook");
  for (const int hidden : {CImportContactsListDlg::kSelectAll, CImportContactsListDlg::kDeselectAll,
                           CImportContactsListDlg::kAddMobile, CImportContactsListDlg::kSeparator}) {
    EXPECT_FALSE(list.ItemWidget(hidden)->isVisible()) << hidden;
  }
  EXPECT_TRUE(list.ItemWidget(1401)->isVisible());
  EXPECT_EQ(list.GetItemText(1401), "Contacts you can use for Phone-to-phone.");
  EXPECT_EQ(list.GetItemText(1403), "Mobile contacts you can use for Phone-to-phone.");
  EXPECT_FALSE(list.ItemWidget(1396)->isVisible());
  // Home, office and mobile numbers, sorted by text; mobiles image 7.
  EXPECT_EQ(Items(list), (std::vector<SItem>{{"bert <+491701234567>", 7, false},
                                             {"eva home <0207654321>", 5, false},
                                             {"Jan Office <+31205550101>", 5, false},
                                             {"Mia <+31612345678>", 7, false}}));
  EXPECT_EQ(list.GetItemText(CImportContactsListDlg::kCount), "4 Contact(s) listed");

  // A click on a text checks that item alone; one on a check box unchecks
  // every item.
  const auto checked = [&] {
    // Read from the rows themselves, so the check marks are tested apart from directCallNumbers,
    // which has to agree with them.
    std::vector<int> rows;
    for (int row = 0; row < list.ItemCount(); ++row) {
      if (list.IsChecked(row)) rows.push_back(row);
    }
    return rows;
  };
  Click(list, 3, kOnText);
  EXPECT_EQ(checked(), (std::vector<int>{3}));
  Click(list, 1, kOnText);
  // Row 3 lost its check mark to this click, so at most one number can be handed back.
  EXPECT_EQ(checked(), (std::vector<int>{1}));
  Click(list, 1, kOnCheckBox);
  EXPECT_EQ(checked(), (std::vector<int>{}));
  EXPECT_TRUE(dialog.directCallNumbers.empty());
  Click(list, 2, kOnText);
  EXPECT_EQ(checked(), (std::vector<int>{2}));
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-782-direct-call-contacts");

  dialog.OnNext();
  // Only the number is handed over, without the name, unlike in the SMS picker.
  EXPECT_EQ(handed, (Names{"+31205550101"}));
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(ImportContactsDlg, TheTableGivesEqualNamesSuffixesAndStopsAtTen) {
  Ui::UiTest::Application();
  // A host that refuses or returns nothing, enough for the contact table, which needs neither
  // engine nor service.
  struct CNoHost final : IImportContactsHost {
    bool IsLoggedOn() override { return false; }
    bool SearchContact(Engine::WindowId, uint32_t, uint16_t&, const IESearchInfoV3&) override { return false; }
    bool AddContact(Engine::WindowId, uint32_t, uint16_t&, const CContactRecord&) override { return false; }
    bool IsRequestPending(uint16_t) override { return false; }
    void StopRequest(uint16_t) override {}
    bool FindContact(const std::string&, uint32_t, CContactRecord&) override { return false; }
    void CloseProfileWindow() override {}
    void ShowProfile(const CContactRecord&) override {}
    bool StartReader() override { return false; }
    void BringOwnerToFront() override {}
    void RefreshHistoryAndCallNames() override {}
    CContactRecord OwnProfile() override { return {}; }
    void MailRequest(Engine::WindowId, uint32_t, const IEMailRequestV1&) override {}
    void CancelMailRequest() override {}
    std::vector<CContactRecord> Contacts() override { return {}; }
    void AddMobileContact() override {}
    std::string ListSeparator() override { return ";"; }
  } host;
  CImportContactsDlg dialog(host, Ui::kNoWindow);
  Names names;
  // One more than the table can hold under one name: the plain name and the suffixes 1 to 9 make
  // ten.
  for (int i = 0; i < 11; ++i) {
    CContactRecord c;
    c.userName = i % 2 == 0 ? "Nora" : "NORA";  // A-Z case counts as equal
    dialog.AddContactToTable(c, false);
    // The name as written back by the call. At i = 1 \"NORA\" equals the stored \"Nora\" and
    // becomes \"NORA1\"; at i = 10 no suffix is left and the name comes back unchanged.
    names.push_back(c.userName);
  }
  EXPECT_EQ(names, (Names{"Nora", "NORA1", "Nora2", "NORA3", "Nora4", "NORA5", "Nora6", "NORA7", "Nora8", "NORA9",
                          "Nora"}));
  EXPECT_EQ(dialog.GetTableCount(), 10) << "the eleventh is not stored";
  CContactRecord out;
  EXPECT_TRUE(dialog.FindTableRecord("nora5", out));
  // The lookup ignores letter case but returns the name as it was stored.
  EXPECT_EQ(out.userName, "NORA5");
  EXPECT_TRUE(dialog.RemoveTableRecord("NORA5"));
  EXPECT_FALSE(dialog.RemoveTableRecord("NORA5"));
  // One record was removed, so nine remain and the last valid index is 8.
  EXPECT_FALSE(dialog.GetTableRecordAt(9, out));
  EXPECT_TRUE(dialog.GetTableRecordAt(0, out));
  // The table is ordered by name, not by the time of adding; the name without a suffix sorts
  // before those that extend it.
  EXPECT_EQ(out.userName, "Nora");
  // Entering a mode without a window of its own here shows nothing.
  dialog.ShowStep(static_cast<EImportMode>(7));
  // The value 7 names no mode of the enumeration. Entering it must leave the dialog inactive
  // rather than show a page left from another mode.
  EXPECT_FALSE(dialog.IsActive());
  EXPECT_FALSE(dialog.IsVisible());
}

}  // namespace
}  // namespace Zorv::Views
