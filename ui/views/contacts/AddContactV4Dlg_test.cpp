// The add-contact dialog offscreen on the real client engine, logged on
// over TCP to the service's stand-in: a user added through the approval
// message, a telephone contact with its number rows; the rows' showing and
// hiding, a number refused before anything is sent, a cancelled approval,
// the reasons for opening, and where a reply goes.
#include "ui/views/contacts/AddContactV4Dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "app/AppTestSupport.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Views {
namespace {

using Engine::CKernel;
using Engine::Test::CLoggedOnEngine;
using M = CVoipSignalingMessageV2;
using Page = CAddContactPagePSTN;
using std::chrono::seconds;

// This id ties three places together: engine.Start registers it, SetBusId gives it to the dialog,
// and Until passes on only the posts that carry it.
constexpr Engine::WindowId kDialogWindow = 41;

// Anna must stay first, because Held looks for the new contacts in accounts[0]. The other two are
// the users the tests add or try to add.
std::vector<ConnServer::SServiceAccount> Accounts() {
  ConnServer::SServiceAccount anna, bert, cleo;
  anna.userName = "anna";
  anna.password = "s3cret";
  anna.displayName = "Anna Berg";
  bert.userName = "bert";
  bert.displayName = "Bert Brink";
  cleo.userName = "cleo";
  return {anna, bert, cleo};
}

// Stands in for the main window and writes down what the dialog asks of it. With a kernel the
// requests really travel; with nullptr they are only recorded and AddContact returns false.
class CHost final : public IAddContactHost {
 public:
  explicit CHost(CKernel* kernel) : kernel_(kernel) {}
  bool IsLoggedOn() override { return loggedOn; }
  bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                  const CContactRecord& contact) override {
    // Recorded before the kernel is asked, so sent counts each attempt that reaches the host, even
    // one that then fails. The tests rely on this to prove that a refused form sent nothing.
    sent.push_back(contact);
    return kernel_ != nullptr && kernel_->AddContact(window, message, queryId, contact);
  }
  bool IsRequestPending(uint16_t queryId) override { return kernel_ != nullptr && kernel_->IsRequestPending(queryId); }
  void StopRequest(uint16_t queryId) override {
    stopped.push_back(queryId);
    if (kernel_ != nullptr) kernel_->StopRequest(queryId);
  }
  int OnContactAdded(uint32_t, std::unique_ptr<M> reply) override {
    // A missing reply counts as 0, which differs from the 1 that means added. The dialog gets the
    // same value back as its answer.
    const int result = reply != nullptr ? reply->m_tResultV1.result : 0;
    answers.push_back(result);
    return result;
  }
  // The telephone contact must carry this same value in its country field, which the first test
  // checks.
  int32_t CountryKey() override { return 528; }
  void EndSearchDialog() override { ++searchEnded; }

  bool loggedOn = true;
  std::vector<CContactRecord> sent;
  std::vector<uint16_t> stopped;
  std::vector<int> answers;
  int searchEnded = 0;

 private:
  CKernel* kernel_;
};

// Catches the message boxes for as long as it lives and answers each with OK, so that none waits
// for a user. The handler holds this, so the destructor has to take it out again before the object
// goes.
class CBoxes {
 public:
  CBoxes() {
    Ui::SetMessageBoxHandler([this](const Ui::SMessageBoxRequest& request) {
      texts.push_back(request.text);
      return Ui::kIdOk;
    });
  }
  ~CBoxes() { Ui::SetMessageBoxHandler({}); }
  std::vector<std::string> texts;
};

// Presses the modal dialog's button once it shows; its title.
void PressInModal(const QString& button, std::string* title) {
  // Only queues the work, so it must be called before the modal dialog opens: the call that opens
  // it does not return until it ends, and the timer fires in its event loop. The button text is
  // captured by value because this function has returned by then; the title's string must still
  // exist.
  QTimer::singleShot(0, [button, title] {
    ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
    QWidget* modal = QApplication::activeModalWidget();
    *title = modal->windowTitle().toStdString();
    // The title is read before this loop, since the click ends the dialog. Without a button of
    // exactly this text nothing is pressed.
    for (QPushButton* b : modal->findChildren<QPushButton*>()) {
      if (b->text() == button) b->click();
    }
  });
}

// setText emits textChanged, so the page applies its rules as it does for typing. A failed ASSERT
// leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void Type(Ui::CDialogWindow& page, int id, const std::string& text) {
  auto* edit = qobject_cast<QLineEdit*>(page.ItemWidget(id));
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromStdString(text));
}

bool Enabled(Ui::CDialogWindow& dialog, int id) { return dialog.ItemWidget(id)->isEnabled(); }

// Plays the part of the main window's message loop: takes the engine's posts, hands the add
// replies to the dialog and lets Qt work, until done() holds or 30 seconds have passed. Take
// empties the bus, so posts for other windows are dropped here.
bool Until(CLoggedOnEngine& engine, CAddContactV4Dlg& dialog, const std::function<bool()>& done) {
  return Platform::Eventually(
      [&] {
        for (auto& post : engine.Bus().Take()) {
          if (post.window != kDialogWindow) continue;
          std::unique_ptr<M> reply;
          // OnAddReply takes ownership, so it gets a copy and the post keeps its payload. A post
          // without such a message passes on a null reply.
          if (auto* message = Engine::PayloadValue<M>(post.payload.get())) reply = std::make_unique<M>(*message);
          dialog.OnAddReply(post.wParam, std::move(reply));
        }
        Ui::UiTest::ProcessEvents();
        return done();
      },
      seconds(30));
}

// The result points into the caller's accounts, not into the service, so it is valid only until
// that vector is filled again or destroyed. Null means that the first account holds no such
// contact.
const ConnServer::SServiceContact* Held(Engine::Test::CStandInService& service, const std::string& user,
                                        std::vector<ConnServer::SServiceAccount>& accounts) {
  accounts = service.Sessions().Accounts();
  for (const auto& c : accounts[0].contacts) {
    if (c.userName == user) return &c;
  }
  return nullptr;
}

// One dialog is used for all steps, as in the program, so each step also shows that nothing of the
// one before is left over. The counts in host.sent and host.answers therefore run on from step to
// step.
TEST(AddContactOnStandIn, AUserThroughTheApprovalMessageAndAPhoneContactWithItsNumbers) {
  Ui::UiTest::Application();
  Ui::RegisterControlPictures();  // the country list's flags
  App::Testing::CProfileScope profile;
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
  CLoggedOnEngine engine(service);
  ASSERT_TRUE(engine.Start({kDialogWindow}, &error)) << error;
  CHost host(&engine.Kernel());
  CBoxes boxes;
  CAddContactV4Dlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kDialogWindow);
  std::vector<ConnServer::SServiceAccount> accounts;

  // A user of the service: the login name, the approval message, the service.
  dialog.Open("", "", 1, 0, CAddContactV4Dlg::kReasonNone);
  ASSERT_TRUE(dialog.IsVisible());
  // A real click, so that the radio button's own command switches the page; later steps call
  // ShowPage directly.
  qobject_cast<QAbstractButton*>(dialog.ItemWidget(CAddContactV4Dlg::kUserRadio))->click();
  ASSERT_EQ(dialog.Mode(), 1);
  CAddContactPageP2P& user = dialog.UserPage();
  EXPECT_FALSE(Enabled(user, CAddContactPageP2P::kAdd));
  ASSERT_NO_FATAL_FAILURE(Type(user, CAddContactPageP2P::kLoginName, "bert"));
  EXPECT_TRUE(Enabled(user, CAddContactPageP2P::kAdd));
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-953-add-user");
  std::string asked;
  // Prepared before the click on Add, which returns only when the approval dialog has ended. That
  // is why asked can be checked right after it.
  PressInModal("Next >", &asked);
  qobject_cast<QAbstractButton*>(user.ItemWidget(CAddContactPageP2P::kAdd))->click();
  EXPECT_EQ(asked, "Say hello to your new contact(s)");
  EXPECT_FALSE(Enabled(dialog, CAddContactV4Dlg::kUserRadio));  // until the answer
  // The reply comes over the network, so the dialog's state after the add can be checked only once
  // the host has its answer.
  ASSERT_TRUE(Until(engine, dialog, [&] { return host.answers.size() == 1; }));
  EXPECT_EQ(host.answers[0], 1);
  EXPECT_NE(Held(service, "bert", accounts), nullptr);
  EXPECT_EQ(host.sent.back().kind, CContactRecord::kKindUser);
  EXPECT_EQ(host.sent.back().approvalText, "");  // the usual message travels empty
  EXPECT_FALSE(dialog.IsVisible());  // added: the dialog closed
  EXPECT_TRUE(Enabled(dialog, CAddContactV4Dlg::kUserRadio));
  EXPECT_EQ(user.LoginName(), "");

  // The approval cancelled: nothing sent, the radio buttons usable again.
  dialog.Open("", "", 1, 0, CAddContactV4Dlg::kReasonNone);
  dialog.ShowPage(1);
  ASSERT_NO_FATAL_FAILURE(Type(user, CAddContactPageP2P::kLoginName, "cleo"));
  PressInModal("Cancel", &asked);
  user.Add();
  // Still the one request for bert; cleo never reached the host.
  EXPECT_EQ(host.sent.size(), 1u);
  EXPECT_TRUE(Enabled(dialog, CAddContactV4Dlg::kPhoneRadio));
  EXPECT_TRUE(Enabled(dialog, CAddContactV4Dlg::kUserRadio));
  EXPECT_TRUE(dialog.IsVisible());

  // A telephone contact: the number as dialled keeps its digits and '+'.
  dialog.Open("+31 (20) 123-45 67", "Shop", 1, 0, CAddContactV4Dlg::kReasonNone);
  // The dialog was still open on the user page, so this Open had to bring back the telephone page
  // as well as fill it.
  EXPECT_EQ(dialog.Mode(), 0);
  Page& phone = dialog.PhonePage();
  EXPECT_EQ(phone.GetItemText(Page::kNumbers[0]), "+31201234567");
  EXPECT_EQ(phone.GetItemText(Page::kFirstName), "Shop");
  EXPECT_TRUE(Enabled(phone, Page::kAddContact));
  // Each row shows once the one above is filled; emptying one hides all below.
  struct Step {
    int row;
    const char* number;
    std::array<bool, 5> shown;
  };
  // Rows count from 0. Emptying row 1 leaves rows 0 and 1 shown. Filling it again brings back row
  // 2 with its old number, yet row 3 stays hidden although row 2 is filled.
  const Step steps[] = {
      {1, "+31201111111", {true, true, true, false, false}},
      {2, "+31202222222", {true, true, true, true, false}},
      {3, "+31203333333", {true, true, true, true, true}},
      {1, "", {true, true, false, false, false}},
      {1, "+31204444444", {true, true, true, false, false}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.row);
    ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kNumbers[s.row], s.number));
    for (int row = 0; row < 5; ++row) EXPECT_EQ(phone.NumberRowShown(row), s.shown[row]) << row;
  }
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-953-add-phone-contact");
  // A number that is none: shown at its field, nothing sent.
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kNumbers[1], "1+2"));
  phone.AddContact();
  // The only entry is still bert's, so the wrong number was stopped before the host was asked.
  EXPECT_EQ(host.sent.size(), 1u);
  EXPECT_NE(phone.InfoText().find("The phone number is not in the correct format."), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kNumbers[1], "+31204444444"));
  phone.AddContact();
  ASSERT_EQ(host.sent.size(), 2u);
  const CContactRecord& sent = host.sent.back();
  EXPECT_EQ(sent.kind, CContactRecord::kKindPhone);
  EXPECT_EQ(sent.userName, "Shop");
  EXPECT_EQ(sent.country, 528);
  // Row 4 was hidden again by emptying row 2: its number is not part of it.
  EXPECT_EQ(sent.numbers, (std::array<std::string, 5>{"+31201234567", "+31204444444", "+31202222222", "", ""}));
  EXPECT_EQ(sent.numberTypes[0], 3);  // mobile
  EXPECT_EQ(sent.numberTypes[1], 1);  // home
  // Checked before the reply is awaited: the button appears once the request is sent, not when the
  // service answers.
  EXPECT_FALSE(phone.ItemWidget(Page::kClearFields)->isHidden());
  ASSERT_TRUE(Until(engine, dialog, [&] { return host.answers.size() == 2; }));
  EXPECT_EQ(host.answers[1], 1);
  // This call fills accounts anew, so a pointer from an earlier Held must not be used after it.
  const ConnServer::SServiceContact* shop = Held(service, "Shop", accounts);
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->kind, 2);
  EXPECT_EQ(shop->number, "+31201234567");
  // The wrong number was told on the page itself, so no message box may have come up in the whole
  // test.
  EXPECT_TRUE(boxes.texts.empty());
  // Stopped while the dialog and the host still exist; at the end of the scope they would be
  // destroyed before the engine.
  engine.Stop();
}

// Runs without an engine: the host has no kernel, and the test hands replies straight to
// OnAddReply, so each result can be tried at will.
TEST(AddContactV4Dlg, ReasonsRepliesAndTheFormsRules) {
  Ui::UiTest::Application();
  Ui::RegisterControlPictures();
  App::Testing::CProfileScope profile;
  CHost host(nullptr);
  CBoxes boxes;
  CAddContactV4Dlg dialog(host, Ui::kNoWindow);
  struct Reason {
    CAddContactV4Dlg::EReason reason;
    bool userRadio;
    const char* explanation;
    bool forwards;
  };
  // Only kReasonNone leaves the choice of a user open. Forwarding is on for two reasons and off
  // for the other two.
  const Reason reasons[] = {
      {CAddContactV4Dlg::kReasonNone, true, "To add a VoIP-out contact", false},
      {CAddContactV4Dlg::kReasonNumbersForContact, false, "Enter the phone numbers for your contact here.", true},
      {CAddContactV4Dlg::kReasonMessageRecipient, false, "The person you're sending a message", true},
      {CAddContactV4Dlg::kReasonCallParty, false, "The person you're connected with", false},
  };
  // The dialog is not closed between rounds, so each Open must set the radio button, the
  // explanation and the forwarding anew.
  for (const Reason& r : reasons) {
    SCOPED_TRACE(r.explanation);
    dialog.Open("", "", 1, 0, r.reason);
    EXPECT_EQ(Enabled(dialog, CAddContactV4Dlg::kUserRadio), r.userRadio);
    // rfind with position 0 finds only a match at the very start, so the table needs just the
    // first words of each explanation.
    EXPECT_EQ(dialog.PhonePage().GetItemText(Page::kExplanation).rfind(r.explanation, 0), 0u);
    EXPECT_EQ(dialog.ForwardsReplies(), r.forwards);
  }
  // A forwarded reply goes to the target, not the main window; result 3
  // (not found) leaves the dialog open, any other closes it.
  dialog.Open("", "", 1, 0, CAddContactV4Dlg::kReasonMessageRecipient);
  std::vector<int> forwarded;
  dialog.SetReplyTarget([&](uint32_t, std::unique_ptr<M> reply) { forwarded.push_back(reply->m_tResultV1.result); });
  // Builds a reply with the result element marked as present as well as filled in.
  auto reply = [](uint16_t result) {
    auto message = std::make_unique<M>();
    message->SetPresent(M::ieResultV1);
    message->m_tResultV1.result = result;
    return message;
  };
  dialog.OnAddReply(0, reply(3));
  EXPECT_TRUE(dialog.IsVisible());
  dialog.OnAddReply(0, reply(1));
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_EQ(forwarded, (std::vector<int>{3, 1}));
  EXPECT_TRUE(host.answers.empty());
  dialog.Open("", "", 1, 0, CAddContactV4Dlg::kReasonCallParty);
  // The target set above must not get this one: kReasonCallParty does not forward, so result 2
  // goes to the host.
  dialog.OnAddReply(0, reply(2));
  EXPECT_EQ(host.answers, (std::vector<int>{2}));

  // Only a company and a number can be added; names without a number not.
  dialog.Open("", "", 1, 0, CAddContactV4Dlg::kReasonNone);
  Page& phone = dialog.PhonePage();
  EXPECT_FALSE(Enabled(phone, Page::kAddContact));
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kFirstName, "Ann"));
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kLastName, "Vos"));
  EXPECT_FALSE(Enabled(phone, Page::kAddContact));
  EXPECT_FALSE(phone.NumberRowShown(1));
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kFirstName, ""));
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kLastName, ""));
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kCompany, "Bakery"));
  ASSERT_NO_FATAL_FAILURE(Type(phone, Page::kNumbers[0], "+31201234567"));
  EXPECT_TRUE(Enabled(phone, Page::kAddContact));
  // Logged off: told, nothing sent.
  host.loggedOn = false;
  phone.AddContact();
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"The client is not logged on"}));
  EXPECT_TRUE(host.sent.empty());
  host.loggedOn = true;
  // After the add, Clear Fields in its place; it empties the form.
  phone.AddContact();
  // The host notes the contact before it finds that it has no kernel, so the attempt counts here.
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].company, "Bakery");
  EXPECT_TRUE(phone.ItemWidget(Page::kAddContact)->isHidden());
  phone.ClearFields();
  EXPECT_EQ(phone.GetItemText(Page::kCompany), "");
  EXPECT_EQ(phone.GetItemText(Page::kNumbers[0]), "");
  EXPECT_FALSE(Enabled(phone, Page::kAddContact));
  EXPECT_FALSE(phone.ItemWidget(Page::kAddContact)->isHidden());
  // The user page: Enter with an empty name sends nothing.
  dialog.ShowPage(1);
  // No PressInModal is prepared, because an empty name must be turned away before the approval
  // dialog opens.
  dialog.UserPage().Add();
  EXPECT_EQ(host.sent.size(), 1u);
  // Closing ends the search dialog and stops nothing that is not pending.
  EXPECT_TRUE(dialog.CloseIfOpen());
  // At least 1, not exactly 1, since the dialog was also closed earlier in this test.
  EXPECT_GE(host.searchEnded, 1);
}

}  // namespace
}  // namespace Zorv::Views
