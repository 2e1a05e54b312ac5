// The send-contacts dialog offscreen: the entries' texts, moving contacts
// between the lists, Send enabled only with recipients and contacts, and a
// connected session sending the chosen contacts on the dialog's timer, one
// by one, after which the session ends and the dialog hides.
#include "ui/views/import/SendContactsDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
using Names = std::vector<std::string>;

// Left without a display name, the contact makes EntryText fall back to the name parts or the user
// name.
CContactRecord Contact(uint32_t kind, const std::string& user, const std::string& display = "") {
  CContactRecord c;
  c.kind = kind;
  c.userName = user;
  c.displayName = display;
  return c;
}

// Plays both the dialog's host and the session service, and records the calls, so the test can
// follow the whole path from the list to the session's end.
class CHost final : public ISendContactsHost, public Contacts::IContactSessions {
 public:
  CHost() {
    CContactRecord ann = Contact(CContactRecord::kKindUser, "ann1");
    ann.firstName = "Ann";
    ann.lastName = "Lee";
    ann.company = "Acme";
    // Covers the branches of EntryText: bob77 has a display name, carl and Shop only a user name,
    // and ann1 name parts with a company. Shop is also the telephone contact that must get no
    // session.
    contacts = {Contact(CContactRecord::kKindUser, "bob77", "Bob"), Contact(CContactRecord::kKindUser, "carl"), ann,
                Contact(CContactRecord::kKindPhone, "Shop")};
  }
  bool IsLoggedOn() override { return loggedOn; }
  std::vector<CContactRecord> AllContacts() override { return contacts; }
  int Start(const std::string& userName) override {
    started.push_back(userName);
    // Every session gets slot 5, the slot the test later reports as connected and expects to see
    // ended.
    return 5;
  }
  bool Send(int, M& message) override {
    sent.push_back(message.m_tUserInfoV2.username);
    return true;
  }
  void End(int slot) override { ended.push_back(slot); }
  void EndCause(int, uint32_t& cause, uint32_t& location) override { cause = location = 0; }
  // Matches the exact user name; on a miss the caller's contact is left as it was.
  bool FindContact(const std::string& userName, CContactRecord& contact) override {
    for (const auto& c : contacts) {
      if (c.userName == userName) {
        contact = c;
        return true;
      }
    }
    return false;
  }

  bool loggedOn = true;
  std::vector<CContactRecord> contacts;
  Names started, sent;
  std::vector<int> ended;
};

TEST(SendContactsDlg, ChosenContactsGoOutOneByOneOnTheTimerOnceTheSessionConnects) {
  Ui::UiTest::Application();
  CHost host;
  std::vector<std::string> boxes;
  // Records the text and answers at once, so that no box waits for a user.
  Ui::SetMessageBoxHandler([&](const Ui::SMessageBoxRequest& request) {
    boxes.push_back(request.text);
    return Ui::kIdOk;
  });
  CSendContactsDlg dialog(host, host, Ui::kNoWindow);
  dialog.Show("");
  ASSERT_TRUE(dialog.IsVisible());
  // Sorted by text (as the platform's sorted list box sorts).
  EXPECT_EQ(dialog.AllEntries(), (Names{"Ann Lee (Acme) (ann1)", "Bob (bob77)", "Shop", "carl"}));
  EXPECT_FALSE(dialog.ItemWidget(CSendContactsDlg::kSend)->isEnabled());

  dialog.Select(CSendContactsDlg::kAll, {"Ann Lee (Acme) (ann1)", "Shop"});
  dialog.OnAdd();
  EXPECT_EQ(dialog.ChosenEntries(), (Names{"Ann Lee (Acme) (ann1)", "Shop"}));
  EXPECT_EQ(dialog.AllEntries(), (Names{"Bob (bob77)", "carl"}));
  EXPECT_FALSE(dialog.ItemWidget(CSendContactsDlg::kSend)->isEnabled()) << "no recipient yet";
  // The spaces and the empty part between the semicolons must not become recipients of their own.
  qobject_cast<QLineEdit*>(dialog.ItemWidget(CSendContactsDlg::kRecipients))->setText("bob77 ; ;Shop");
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(dialog.ItemWidget(CSendContactsDlg::kSend)->isEnabled());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-774-send-contacts");

  host.loggedOn = false;
  // Called directly, so the logon check is reached whatever the button's state.
  dialog.OnSend();
  EXPECT_EQ(boxes, Names{"The client is not logged on"});
  EXPECT_TRUE(host.started.empty());
  host.loggedOn = true;
  dialog.OnSend();
  EXPECT_EQ(host.started, Names{"bob77"}) << "the telephone contact gets no session";

  // Feeds the report in directly, without the bus and without a message.
  dialog.OnSessionMessage(Contacts::CContactSender::kConnected, 5, nullptr);
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_EQ(host.sent, Names{"ann1"}) << "the first at once";
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        // The send timer needs the event loop to run, so events are processed on each try. The
        // session's end is awaited because it follows the last contact.
        Ui::UiTest::ProcessEvents();
        return !host.ended.empty();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(host.sent, (Names{"ann1", "Shop"}));
  EXPECT_EQ(host.ended, std::vector<int>{5});
  EXPECT_FALSE(dialog.IsSending());

  // Opened again for a recipient: the lists start afresh.
  dialog.Show("carl");
  EXPECT_TRUE(dialog.ChosenEntries().empty());
  EXPECT_EQ(dialog.GetItemText(CSendContactsDlg::kRecipients), "carl");
  dialog.Select(CSendContactsDlg::kAll, {"carl"});
  dialog.OnAdd();
  dialog.Select(CSendContactsDlg::kChosen, {"carl"});
  // Moves carl there and back. The recipient is still filled in, so Send must now be disabled for
  // want of contacts, the opposite case to the one above.
  dialog.OnRemove();
  EXPECT_TRUE(dialog.ChosenEntries().empty());
  EXPECT_FALSE(dialog.ItemWidget(CSendContactsDlg::kSend)->isEnabled());
  // The handler refers to the local boxes, so it is removed before they go out of scope.
  Ui::SetMessageBoxHandler({});
}

}  // namespace
}  // namespace Zorv::Views
