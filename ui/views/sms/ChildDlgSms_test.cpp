// The SMS pane offscreen over its model: the logged-on state fills the
// sender ids; typing the recipients and the text updates the counter and
// Send; Later shows the current time and enables the pickers; Send hands
// the SMS over and empties the pane; logging off turns Send off at once.
// A picture of the pane with a two-part text. Phonebook on the contacts of
// the service's stand-in, and a contact added from it joining it.
#include "ui/views/sms/ChildDlgSms.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/AppTestSupport.h"
#include "app/SettingsCalvanet.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/contacts/ContactStore.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/contacts/AddContactV4Dlg.h"
#include "ui/views/model/SmsTestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;

// Takes either kind of multi-line edit. A null widget fails both casts and ends in FAIL() too, as
// qobject_cast hands null through. FAIL() only returns from this helper, so the calling test goes
// on with its next check. The events are run before returning so that counter and button states
// can be read straight away.
void SetEditText(QWidget* widget, const std::string& text) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(QString::fromStdString(text));
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    rich->setPlainText(QString::fromStdString(text));
  } else {
    FAIL() << "no multi-line edit";
  }
  UiTest::ProcessEvents();
}

// The main window's add-contact dialog as far as it reaches the engine.
class CKernelAddHost final : public IAddContactHost {
 public:
  // Only a reference is kept, so the kernel has to outlive the host.
  explicit CKernelAddHost(Engine::CKernel& kernel) : kernel_(kernel) {}
  bool IsLoggedOn() override { return true; }
  bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                  const CContactRecord& contact) override {
    return kernel_.AddContact(window, message, queryId, contact);
  }
  bool IsRequestPending(uint16_t queryId) override { return kernel_.IsRequestPending(queryId); }
  void StopRequest(uint16_t queryId) override { kernel_.StopRequest(queryId); }
  // The test gives the dialog a reply target before opening it, so an answer ending up here means
  // the target was passed over. The failure is noted without stopping the test.
  int OnContactAdded(uint32_t, std::unique_ptr<CVoipSignalingMessageV2>) override {
    ADD_FAILURE() << "the reply was not forwarded";
    return 0;
  }
  int32_t CountryKey() override { return 528; }
  void EndSearchDialog() override {}

 private:
  Engine::CKernel& kernel_;
};

class SmsPane : public ::testing::Test {
 protected:
  // The application and the control registrations come before the first window that uses them. A
  // failed ASSERT here keeps the test body from running, so the tests need not check the engine or
  // the main window again.
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    RegisterSkinControls();
    ASSERT_TRUE(engine.Init());
    ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 460, 520), kPopupFrameless, kNoWindow));
    main.Show(true);
    host.own.userName = "anna";
    // Three parallel lists read by position: two filled numbers, both of type 3, of which only the
    // second is verified. The empty slots must not show up among the sender ids.
    host.own.numberTypes = {3, 3, 1, 2, 5};
    host.own.numbers = {"+31612345678", "+31687654321", "", "", ""};
    host.own.verified = {false, true, false, false, false};
  }
  // The id has to name a button, as the cast's result is used unchecked. click() does nothing on a
  // disabled button, so a Send that was off would show as an empty host.sent.
  void Click(CDialogWindow& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }

  // Built from top to bottom and destroyed in reverse, so the main window goes first and the
  // engine and profile last. A pane local to the test body is gone before all of them.
  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  App::CSettingsCalvanet settings;
  Testing::CFakeSmsHost host;
  CWindow main;
};

// One pane goes through the whole cycle, and each step starts from the state the one before left:
// empty, logged on, filled, planned for later, sent, filled again, logged off.
TEST_F(SmsPane, CountsSendsAndStartsAgain) {
  CChildDlgSms pane(host, engine.kernel, settings, main.GetId());
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(SRect::FromSize(0, 0, 440, 500));
  pane.Show(true);
  UiTest::ProcessEvents();
  EXPECT_FALSE(pane.ItemWidget(Sms::kSend)->isEnabled());
  EXPECT_FALSE(pane.ItemWidget(Sms::kDate)->isEnabled());
  EXPECT_TRUE(pane.IsButtonChecked(Sms::kNow));

  // The state is handed directly to the pane rather than posted on a bus, so its effect can be
  // checked right after the events have run.
  pane.Receive(Engine::kNoWindow, Engine::SNotification{CChildDlgSms::kStateMessage, Engine::LOGGED_ON, 0, nullptr});
  UiTest::ProcessEvents();
  // The verified number is the one chosen, though it is second in the host's list. Of the five
  // slots only the two filled ones are offered.
  EXPECT_EQ(pane.GetItemText(Sms::kCallerIds), "+31687654321");
  auto* combo = qobject_cast<QComboBox*>(pane.ItemWidget(Sms::kCallerIds));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);

  SetEditText(pane.ItemWidget(Sms::kRecipients), "Bert <+49 30 1234567>\nCarla <+31 20 7654321>");
  // A single GSM message holds 160 characters and a part of a joined one 153, so 161 characters
  // need two parts and the limit is 2 * 153 = 306. The counter tells parts, not parts times
  // recipients: two recipients still give 2.
  SetEditText(pane.ItemWidget(Sms::kText), std::string(161, 'a'));
  EXPECT_EQ(pane.GetItemText(Sms::kCounter), "161/306\r\n2 messages");
  EXPECT_TRUE(pane.ItemWidget(Sms::kSend)->isEnabled());
  // One character outside the GSM alphabet: UCS-2, the text cut to 268.
  SetEditText(pane.ItemWidget(Sms::kText), "\xD0\x96" + std::string(300, 'b'));
  // The two bytes are the UTF-8 form of one character, so 301 characters were set and 33 are cut
  // off. A joined UCS-2 part holds 67 characters, and 268 / 67 gives the 4 messages.
  EXPECT_EQ(pane.GetItemText(Sms::kCounter), "268/268\r\n4 messages");
  EXPECT_EQ(pane.Model().State().textLimit, Sms::kUcs2Limit);
  // 17 characters and 150 dots make 167, all in the GSM alphabet: the larger limit has to come
  // back once the wide character is gone.
  SetEditText(pane.ItemWidget(Sms::kText), "Dinner at eight? " + std::string(150, '.'));
  EXPECT_EQ(pane.GetItemText(Sms::kCounter), "167/306\r\n2 messages");

  Click(pane, Sms::kLater);
  EXPECT_TRUE(pane.ItemWidget(Sms::kDate)->isEnabled());
  EXPECT_TRUE(pane.ItemWidget(Sms::kTime)->isEnabled());
  EXPECT_TRUE(pane.ItemWidget(Sms::kCurrentTime)->isVisible());
  // rfind from position 0 that returns 0 is a test for the prefix; the rest of the line depends on
  // the clock and is left unchecked.
  EXPECT_EQ(pane.GetItemText(Sms::kCurrentTime).rfind("Current date: ", 0), 0u);
  auto* time = qobject_cast<QDateTimeEdit*>(pane.ItemWidget(Sms::kTime));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->displayFormat().toStdString(), "HH:mm");
  // Taken while Later is chosen, because going back to Now hides the current time and disables the
  // pickers.
  UiTest::WritePng(WidgetOf(pane.GetId()), "dialog-854-sms");

  Click(pane, Sms::kNow);
  EXPECT_FALSE(pane.ItemWidget(Sms::kCurrentTime)->isVisible());
  EXPECT_FALSE(pane.ItemWidget(Sms::kDate)->isEnabled());
  Click(pane, Sms::kSend);
  ASSERT_EQ(host.sent.size(), 1u);
  // The spaces are gone from the numbers, and the line breaks between recipients have become
  // semicolons. Names and numbers keep the same order, so they can be paired by position.
  EXPECT_EQ(host.sent[0].numbers, "+49301234567;+31207654321");
  EXPECT_EQ(host.sent[0].names, "Bert;Carla");
  EXPECT_EQ(host.sent[0].callerId, "+31687654321");
  EXPECT_EQ(host.sent[0].text, "Dinner at eight? " + std::string(150, '.'));
  EXPECT_EQ(pane.GetItemText(Sms::kRecipients), "");
  EXPECT_EQ(pane.GetItemText(Sms::kText), "");
  EXPECT_FALSE(pane.ItemWidget(Sms::kSend)->isEnabled());

  // Logging off: Send off and no sender ids at once.
  SetEditText(pane.ItemWidget(Sms::kRecipients), "+4930123456");
  SetEditText(pane.ItemWidget(Sms::kText), "x");
  // Send must be on first, or the check after the logoff would prove nothing.
  ASSERT_TRUE(pane.ItemWidget(Sms::kSend)->isEnabled());
  pane.Receive(Engine::kNoWindow, Engine::SNotification{CChildDlgSms::kStateMessage, Engine::NULL_STATE, 0, nullptr});
  UiTest::ProcessEvents();
  EXPECT_FALSE(pane.ItemWidget(Sms::kSend)->isEnabled());
  // The combo box fetched at the logon is still the same widget: it is emptied, not replaced.
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(GetToolTip(pane.GetItem(Sms::kRecipients)), "Use ; to seperate multiple recipients");
}

// Phonebook opens the contacts import dialog on anna's contacts from the
// service: their mobile numbers. The checked ones join the recipients, one
// per line, and are sent to; nothing checked adds nothing. A contact added
// through the picker's "Add (mobile) Contact" comes checked into it.
TEST(SmsPaneOnStandIn, ThePhonebookPicksMobileNumbersFromTheContacts) {
  UiTest::Application();
  RegisterControlPictures();
  RegisterSkinControls();
  App::Testing::CProfileScope profile;
  // Fills just the four fields the test varies; the others keep their defaults.
  const auto contact = [](const std::string& name, int32_t kind, const std::string& number, int32_t type) {
    ConnServer::SServiceContact c;
    c.userName = name;
    c.kind = kind;
    c.number = number;
    c.numberType = type;
    return c;
  };
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";
  // Only the contacts with number type 3 are expected in the picker, so Carla with type 1 is the
  // one to be left out. The kind does not decide it: bert and Dora differ in kind and both appear.
  anna.contacts = {contact("bert", 1, "+49 170 1234567", 3), contact("Carla", 2, "+31201234567", 1),
                   contact("Dora", 2, "+31 6 2233 4455", 3)};
  // A copy of anna, password included, with the contacts cleared so that bert does not list
  // himself.
  ConnServer::SServiceAccount bert = anna;
  bert.userName = "bert";
  bert.contacts.clear();
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start({anna, bert}, &error)) << error;
  // Declared after the service it is given, so it is destroyed before it.
  Engine::Test::CLoggedOnEngine engine(service);
  // The bus id the engine is started with and the add-contact dialog later uses; addPhoneContact
  // picks out the replies by it.
  constexpr Engine::WindowId kAddWindow = 41;
  ASSERT_TRUE(engine.Start({kAddWindow}, &error)) << error;
  // The contacts come from the service some time after the logon. Opening the phonebook before all
  // three are stored would give a short list. The lock is held just for each look at the store.
  ASSERT_TRUE(Platform::Eventually([&] {
    Ng::CFrameworkLock lock;
    return engine.Kernel().GetContactStore().GetCount() == 3;
  }, std::chrono::seconds(30)));

  App::CSettingsCalvanet settings;
  Testing::CFakeSmsHost host;
  host.own.userName = "anna";
  host.own.numberTypes = {3, 1, 1, 2, 5};
  host.own.numbers = {"+31612345678", "", "", "", ""};
  host.own.verified = {true, false, false, false, false};
  CWindow main;
  ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 460, 520), kPopupFrameless, kNoWindow));
  main.Show(true);
  CChildDlgSms pane(host, engine.Kernel(), settings, main.GetId());
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(SRect::FromSize(0, 0, 440, 500));
  pane.Show(true);
  pane.Receive(Engine::kNoWindow, Engine::SNotification{CChildDlgSms::kStateMessage, Engine::LOGGED_ON, 0, nullptr});
  UiTest::ProcessEvents();
  // A recipient typed by hand, without a name, which has to stay in front of the picked ones.
  SetEditText(pane.ItemWidget(Sms::kRecipients), "+4930123456");
  const auto click = [](CDialogWindow& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  };

  click(pane, Sms::kPhonebook);
  // Fetched after the first click and used for every later opening as well, so the pane has to
  // keep the same dialog and show it again.
  CImportContactsDlg* picker = pane.PhoneBook();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->IsVisible());
  EXPECT_EQ(picker->Mode(), EImportMode::SmsContacts);
  CImportContactsListDlg& list = picker->ListPage();
  ASSERT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.ItemText(0), "bert <+491701234567>");
  EXPECT_EQ(list.ItemText(1), "Dora <+31622334455>");
  // Checked from the bottom up on purpose: the recipients below come out as Dora, then bert, which
  // is the order of checking and not that of the list.
  list.SetChecked(1, true);
  list.SetChecked(0, true);
  click(*picker, CImportContactsDlg::kNext);
  EXPECT_FALSE(picker->IsVisible());
  EXPECT_EQ(pane.GetItemText(Sms::kRecipients), "+4930123456\r\nDora <+31622334455>\r\nbert <+491701234567>");
  SetEditText(pane.ItemWidget(Sms::kText), "hello");
  click(pane, Sms::kSend);
  ASSERT_EQ(host.sent.size(), 1u);
  // The typed number and the picked ones are sent alike, with the names and angle brackets taken
  // off.
  EXPECT_EQ(host.sent[0].numbers, "+4930123456;+31622334455;+491701234567");

  // Nothing checked, and Cancel: the recipients stay as typed.
  SetEditText(pane.ItemWidget(Sms::kRecipients), "+4930123456");
  click(pane, Sms::kPhonebook);
  ASSERT_TRUE(picker->IsVisible());
  EXPECT_FALSE(list.IsChecked(0) || list.IsChecked(1)) << "the list afresh";
  click(*picker, CImportContactsDlg::kNext);
  EXPECT_FALSE(picker->IsVisible());
  click(pane, Sms::kPhonebook);
  // A row is checked before Cancel so that the unchanged recipients show that the choice was
  // dropped.
  list.SetChecked(0, true);
  click(*picker, kIdCancel);
  EXPECT_FALSE(picker->IsVisible());
  EXPECT_EQ(pane.GetItemText(Sms::kRecipients), "+4930123456");

  // "Add (mobile) Contact" opens the main window's add-contact dialog for a
  // contact's numbers, whose replies the pane takes while it shows the
  // picker: the new mobile number comes checked at the top, and the main
  // window still answers the reply.
  CKernelAddHost addHost(engine.Kernel());
  CAddContactV4Dlg add(addHost, kNoWindow);
  // The same id the posts are filtered by in addPhoneContact; with another one the replies would
  // never reach the dialog.
  add.SetBusId(kAddWindow);
  // Plays the main window's part when the pane asks for a new mobile contact. The reply target is
  // set before the dialog opens, so the first reply already goes to it.
  host.onAddMobileContact = [&] {
    add.SetReplyTarget(host.addReplyTarget);
    add.Open("", "", 1, 0, CAddContactV4Dlg::kReasonNumbersForContact);
  };
  // Enters a contact, sends it and carries the replies from the bus to the dialog by hand. The
  // result is true once the host has recorded one more added contact, and false after 30 seconds
  // without one.
  const auto addPhoneContact = [&](const std::string& name, const std::string& number) {
    CAddContactPagePSTN& page = add.PhonePage();
    qobject_cast<QLineEdit*>(page.ItemWidget(CAddContactPagePSTN::kFirstName))->setText(QString::fromStdString(name));
    qobject_cast<QLineEdit*>(page.ItemWidget(CAddContactPagePSTN::kNumbers[0]))
        ->setText(QString::fromStdString(number));
    page.AddContact();
    // Counting after the request is early enough, because its reply is delivered only by the loop
    // below.
    const size_t answered = host.contactsAdded.size();
    return Platform::Eventually([&] {
      for (auto& post : engine.Bus().Take()) {
        if (post.window != kAddWindow) continue;
        // Stays null when the post carries no such message, and the dialog is then told by wParam
        // alone. Otherwise the message is copied, as the dialog takes ownership while the post
        // keeps its payload.
        std::unique_ptr<CVoipSignalingMessageV2> reply;
        if (auto* message = Engine::PayloadValue<CVoipSignalingMessageV2>(post.payload.get())) {
          reply = std::make_unique<CVoipSignalingMessageV2>(*message);
        }
        add.OnAddReply(post.wParam, std::move(reply));
      }
      UiTest::ProcessEvents();
      return host.contactsAdded.size() > answered;
    }, std::chrono::seconds(30));
  };
  click(pane, Sms::kPhonebook);
  ASSERT_EQ(list.ItemCount(), 2);
  // The click runs the hook above, so the add-contact dialog is open over the picker when it
  // returns.
  click(list, CImportContactsListDlg::kAddMobile);
  EXPECT_EQ(host.mobileContactsAsked, 1);
  ASSERT_TRUE(add.IsVisible());
  ASSERT_TRUE(addPhoneContact("Eva", "+31 6 9988 7766"));
  // One entry for each reply, showing that the main window's side got it too and not only the
  // picker.
  EXPECT_EQ(host.addResults, (std::vector<uint32_t>{1}));
  EXPECT_FALSE(add.IsVisible());
  ASSERT_EQ(list.ItemCount(), 3);
  // The new contact takes row 0 and moves the other two down, still unchecked.
  EXPECT_EQ(list.ItemText(0), "Eva <+31699887766>");
  EXPECT_TRUE(list.IsChecked(0));
  EXPECT_FALSE(list.IsChecked(1) || list.IsChecked(2));
  click(*picker, CImportContactsDlg::kNext);
  EXPECT_EQ(pane.GetItemText(Sms::kRecipients), "+4930123456\r\nEva <+31699887766>");

  // With the picker closed a reply only reaches the main window.
  host.onAddMobileContact();
  // The hook is called directly, as the picker with its button is hidden. The second result
  // arrives at the host while the list keeps its three rows.
  ASSERT_TRUE(addPhoneContact("Finn", "+31 6 1111 2222"));
  EXPECT_EQ(host.addResults, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(list.ItemCount(), 3);
  // Stopped while the pane and the dialogs still exist, before their destructors run.
  engine.Stop();
}

}  // namespace
}  // namespace Zorv::Views
