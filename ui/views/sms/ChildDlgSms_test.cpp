// The SMS pane offscreen over its model: the logged-on state fills the
// sender ids; typing the recipients and the text updates the counter and
// Send; Later shows the current time and enables the pickers; Send hands
// the SMS over and empties the pane; logging off turns Send off at once.
// A picture of the pane with a two-part text.
#include "ui/views/sms/ChildDlgSms.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/AppTestSupport.h"
#include "app/SettingsCalvanet.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "engine/contacts/ContactStore.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/model/SmsTestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;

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

class SmsPane : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    RegisterSkinControls();
    ASSERT_TRUE(engine.Init());
    ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 460, 520), kPopupFrameless, kNoWindow));
    main.Show(true);
    host.own.userName = "anna";
    host.own.numberTypes = {3, 3, 1, 2, 5};
    host.own.numbers = {"+31612345678", "+31687654321", "", "", ""};
    host.own.verified = {false, true, false, false, false};
  }
  void Click(CDialogWindow& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  App::CSettingsCalvanet settings;
  Testing::CFakeSmsHost host;
  CWindow main;
};

TEST_F(SmsPane, CountsSendsAndStartsAgain) {
  CChildDlgSms pane(host, engine.kernel, settings, main.GetId());
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(SRect::FromSize(0, 0, 440, 500));
  pane.Show(true);
  UiTest::ProcessEvents();
  EXPECT_FALSE(pane.ItemWidget(Sms::kSend)->isEnabled());
  EXPECT_FALSE(pane.ItemWidget(Sms::kDate)->isEnabled());
  EXPECT_TRUE(pane.IsButtonChecked(Sms::kNow));

  pane.Receive(Engine::kNoWindow, Engine::SNotification{CChildDlgSms::kStateMessage, Engine::LOGGED_ON, 0, nullptr});
  UiTest::ProcessEvents();
  EXPECT_EQ(pane.GetItemText(Sms::kCallerIds), "+31687654321");
  auto* combo = qobject_cast<QComboBox*>(pane.ItemWidget(Sms::kCallerIds));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);

  SetEditText(pane.ItemWidget(Sms::kRecipients), "Bert <+49 30 1234567>\nCarla <+31 20 7654321>");
  SetEditText(pane.ItemWidget(Sms::kText), std::string(161, 'a'));
  EXPECT_EQ(pane.GetItemText(Sms::kCounter), "161/306\r\n2 messages");
  EXPECT_TRUE(pane.ItemWidget(Sms::kSend)->isEnabled());
  // One character outside the GSM alphabet: UCS-2, the text cut to 268.
  SetEditText(pane.ItemWidget(Sms::kText), "\xD0\x96" + std::string(300, 'b'));
  EXPECT_EQ(pane.GetItemText(Sms::kCounter), "268/268\r\n4 messages");
  EXPECT_EQ(pane.Model().State().textLimit, Sms::kUcs2Limit);
  SetEditText(pane.ItemWidget(Sms::kText), "Dinner at eight? " + std::string(150, '.'));
  EXPECT_EQ(pane.GetItemText(Sms::kCounter), "167/306\r\n2 messages");

  Click(pane, Sms::kLater);
  EXPECT_TRUE(pane.ItemWidget(Sms::kDate)->isEnabled());
  EXPECT_TRUE(pane.ItemWidget(Sms::kTime)->isEnabled());
  EXPECT_TRUE(pane.ItemWidget(Sms::kCurrentTime)->isVisible());
  EXPECT_EQ(pane.GetItemText(Sms::kCurrentTime).rfind("Current date: ", 0), 0u);
  auto* time = qobject_cast<QDateTimeEdit*>(pane.ItemWidget(Sms::kTime));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->displayFormat().toStdString(), "HH:mm");
  UiTest::WritePng(WidgetOf(pane.GetId()), "dialog-854-sms");

  Click(pane, Sms::kNow);
  EXPECT_FALSE(pane.ItemWidget(Sms::kCurrentTime)->isVisible());
  EXPECT_FALSE(pane.ItemWidget(Sms::kDate)->isEnabled());
  Click(pane, Sms::kSend);
  ASSERT_EQ(host.sent.size(), 1u);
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
  ASSERT_TRUE(pane.ItemWidget(Sms::kSend)->isEnabled());
  pane.Receive(Engine::kNoWindow, Engine::SNotification{CChildDlgSms::kStateMessage, Engine::NULL_STATE, 0, nullptr});
  UiTest::ProcessEvents();
  EXPECT_FALSE(pane.ItemWidget(Sms::kSend)->isEnabled());
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(GetToolTip(pane.GetItem(Sms::kRecipients)), "Use ; to seperate multiple recipients");
}

// Phonebook lists the mobile numbers of the user's contacts; the checked
// ones join the recipients, one per line, and are sent to.
TEST_F(SmsPane, ThePhonebookPicksMobileNumbersFromTheContacts) {
  CContactStore& store = engine.kernel.GetContactStore();
  const struct {
    const char* userName;
    const char* first;
    uint32_t kind;
    std::array<int32_t, CContactRecord::kNumberSlots> types;
    std::array<std::string, CContactRecord::kNumberSlots> numbers;
  } contacts[] = {
      {"bert", "Bert", CContactRecord::kKindUser, {3, 1, 2, 4, 5}, {"+49 170 1234567", "+49301234567"}},
      {"carla", "Carla", CContactRecord::kKindUser, {1, 2, 4, 4, 5}, {"+31201234567"}},
      {"dora", "Dora", CContactRecord::kKindPhone, {1, 3, 3, 4, 5}, {"020 555", "06-11223344", "+31622334455"}},
  };
  for (const auto& c : contacts) {
    auto record = std::make_unique<CContactRecord>();
    record->userName = c.userName;
    record->firstName = c.first;
    record->kind = c.kind;
    record->numberTypes = c.types;
    record->numbers = c.numbers;
    store.AddContact(std::move(record));
  }
  CChildDlgSms pane(host, engine.kernel, settings, main.GetId());
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(SRect::FromSize(0, 0, 440, 500));
  pane.Show(true);
  pane.Receive(Engine::kNoWindow, Engine::SNotification{CChildDlgSms::kStateMessage, Engine::LOGGED_ON, 0, nullptr});
  UiTest::ProcessEvents();
  SetEditText(pane.ItemWidget(Sms::kRecipients), "+4930123456");

  Click(pane, Sms::kPhonebook);
  CSmsContactsDlg* picker = pane.PhoneBook();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->IsVisible());
  auto* list = qobject_cast<QListWidget*>(picker->ItemWidget(SmsContacts::kList));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> rows;
  for (int row = 0; row < list->count(); ++row) rows.push_back(list->item(row)->text().toStdString());
  EXPECT_EQ(rows, (std::vector<std::string>{"Bert <+491701234567>", "Dora <+31622334455>", "Dora <0611223344>"}));
  UiTest::WritePng(picker->TopWidget(), "dialog-1191-sms-contacts");
  // Select All then Deselect All leave none; two checked by hand go.
  Click(*picker, SmsContacts::kSelectAll);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  Click(*picker, SmsContacts::kDeselectAll);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
  list->item(0)->setCheckState(Qt::Checked);
  list->item(1)->setCheckState(Qt::Checked);
  Click(*picker, SmsContacts::kNext);
  EXPECT_FALSE(picker->IsVisible());
  EXPECT_EQ(pane.GetItemText(Sms::kRecipients), "+4930123456\r\nBert <+491701234567>\r\nDora <+31622334455>");

  SetEditText(pane.ItemWidget(Sms::kText), "hello");
  Click(pane, Sms::kSend);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].numbers, "+4930123456;+491701234567;+31622334455");

  // Cancel hands nothing over.
  Click(pane, Sms::kPhonebook);
  ASSERT_TRUE(picker->IsVisible());
  list->item(0)->setCheckState(Qt::Checked);
  Click(*picker, kIdCancel);
  EXPECT_FALSE(picker->IsVisible());
  EXPECT_EQ(pane.GetItemText(Sms::kRecipients), "");
}

}  // namespace
}  // namespace Zorv::Views
