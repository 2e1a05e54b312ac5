// The approval dialogs offscreen: who asks and with which message, the
// answer each way of ending gives (the close box leaves the request for
// the next logon), the outgoing request's message with its counter; their
// pictures.
#include "ui/views/contacts/ApproveContactDlgs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/AppTestSupport.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {
namespace {

using namespace Ui;

// Must be called before DoModal, whose event loop fires the timer. The step is copied into the
// timer, but what it captures by reference must live until DoModal returns.
void WhenModal(std::function<void(QWidget*)> step) {
  QTimer::singleShot(0, [step] {
    ASSERT_TRUE(UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    step(QApplication::activeModalWidget());
  });
}

// Compares the whole caption, so "Next >" needs its sign too.
QPushButton* Button(QWidget* modal, const QString& text) {
  for (QPushButton* button : modal->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Builds a received request as the dialog gets it; an empty displayName or message makes the
// dialog fall back to the user name or the usual text.
CContactRecord Requester(const std::string& displayName, const std::string& message) {
  CContactRecord anna;
  anna.userName = "anna";
  anna.kind = CContactRecord::kKindUser;
  anna.presenceStatus = CContactRecord::kStatusShouldBeApproved;
  anna.displayName = displayName;
  anna.approvalText = message;
  return anna;
}

// Each case ends the dialog in its own way and checks both the answer and what was on show before.
TEST(ApproveContactIn, NamesTheRequesterAndEachEndingGivesItsAnswer) {
  UiTest::Application();
  App::Testing::CProfileScope profile;
  struct Case {
    const char* name;
    CContactRecord contact;
    std::function<void(CApproveContactInDlg&, QWidget*)> end;
    int result;
    const char* who;
    const char* message;
  };
  // The close box and the log-off must both give kLater, not kNo, as a refusal would be final. In
  // the last case "<i>A</i>" has to come out as "&lt;i&gt;A&lt;/i&gt;" inside the dialog's own
  // bold tags.
  const Case cases[] = {
      {"Yes approves", Requester("", ""), [](CApproveContactInDlg&, QWidget* m) { Button(m, "Yes")->click(); },
       CApproveContactInDlg::kYes, "<b>anna</b> wants to add you to his/her contactlist.",
       "Please allow me to see when you are online."},
      {"No refuses", Requester("Anna Berg", "Hi, it is Anna"),
       [](CApproveContactInDlg&, QWidget* m) { Button(m, "No")->click(); }, CApproveContactInDlg::kNo,
       "<b>Anna Berg (anna)</b> wants to add you to his/her contactlist.", "Hi, it is Anna"},
      {"the close box leaves it for later", Requester("", ""), [](CApproveContactInDlg&, QWidget* m) { m->close(); },
       CApproveContactInDlg::kLater, "<b>anna</b> wants to add you to his/her contactlist.",
       "Please allow me to see when you are online."},
      {"a log-off leaves it for later", Requester("", ""),
       [](CApproveContactInDlg& d, QWidget*) { d.EndForLogoff(); }, CApproveContactInDlg::kLater,
       "<b>anna</b> wants to add you to his/her contactlist.", "Please allow me to see when you are online."},
      {"a name is shown, never read as markup", Requester("<i>A</i>", ""),
       [](CApproveContactInDlg&, QWidget* m) { Button(m, "Yes")->click(); }, CApproveContactInDlg::kYes,
       "<b>&lt;i&gt;A&lt;/i&gt; (anna)</b> wants to add you to his/her contactlist.",
       "Please allow me to see when you are online."},
  };
  for (const Case& c : cases) {
    CApproveContactInDlg dialog(kNoWindow);
    dialog.contact = c.contact;
    std::string who, message;
    // The texts are read while the dialog is still open, so this has to happen before c.end closes
    // it.
    WhenModal([&](QWidget* modal) {
      who = dialog.GetItemText(CApproveContactInDlg::kWho);
      message = dialog.GetItemText(CApproveContactInDlg::kMessage);
      // One picture is enough; this case has both a display name and a message of its own.
      if (c.result == CApproveContactInDlg::kNo) UiTest::WritePng(modal, "dialog-209-approval-request");
      c.end(dialog, modal);
    });
    // DoModal runs the step above, so who and message are filled only after this line.
    EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
    EXPECT_EQ(who, c.who) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

// Follows the message from the field through the counter to what the request carries.
TEST(ApproveContactOut, TheMessageIsCountedAndTheUsualTextSendsNothing) {
  UiTest::Application();
  App::Testing::CProfileScope profile;
  struct Case {
    const char* name;
    const char* typed;  // nullptr: left as it is
    int result;
    const char* request;
  };
  const Case cases[] = {
      {"the usual text: an empty request message", nullptr, kIdOk, ""},
      {"a text of the user's own", "Hello Bert!", kIdOk, "Hello Bert!"},
  };
  for (const Case& c : cases) {
    CApproveContactOutDlg dialog(kNoWindow);
    dialog.displayName = "Bert Berg";
    dialog.userName = "bert";
    std::string intro, counterBefore, counterAfter;
    WhenModal([&](QWidget* modal) {
      intro = dialog.GetItemText(CApproveContactOutDlg::kIntro);
      counterBefore = dialog.GetItemText(CApproveContactOutDlg::kCounter);
      if (c.typed != nullptr) {
        dialog.SetItemText(CApproveContactOutDlg::kMessage, c.typed);
        // Lets the edit's change notification arrive, so that the counter is up to date when it is
        // read below.
        UiTest::ProcessEvents();
      } else {
        UiTest::WritePng(modal, "dialog-831-say-hello");
      }
      counterAfter = dialog.GetItemText(CApproveContactOutDlg::kCounter);
      // Clicked last, because it ends the dialog and the counter must be read before that.
      Button(modal, "Next >")->click();
    });
    EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
    EXPECT_EQ(intro,
              "Add Bert Berg (bert) to your contact list and request his/her authorization to see when he/she is "
              "online.")
        << c.name;
    // The usual text has 43 characters and is counted as soon as the dialog opens, before any
    // edit. "Hello Bert!" has 11.
    EXPECT_EQ(counterBefore, "43 of 255 characters used") << c.name;
    EXPECT_EQ(counterAfter, c.typed != nullptr ? "11 of 255 characters used" : "43 of 255 characters used")
        << c.name;
    // Asked after the dialog has ended: the message stays in the object, and the untouched usual
    // text turns into an empty string.
    EXPECT_EQ(dialog.RequestMessage(), c.request) << c.name;
  }
}

}  // namespace
}  // namespace Zorv::Views
