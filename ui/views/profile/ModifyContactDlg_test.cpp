// The modify-contact dialog: the shown name, the fitted title and OK's
// rule as tables; the window offscreen on the real engine logged on to the
// service's stand-in: the two compact layouts and the way back, the
// markers and hint while no name is given, a malformed number refused, and
// a saved telephone contact that comes back from the service under its new
// name. Pictures of both layouts.
#include "ui/views/profile/ModifyContactDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "framework/lock/FrameworkLock.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace ModifyContact;
using Rig = Testing::CViewsServiceRig;

TEST(ModifyContactRules, ShownNameFittedTitleAndOk) {
  struct Name {
    const char* first;
    const char* last;
    const char* company;
    const char* display;
    const char* shown;
  } names[] = {
      {"Dora", "Berg", "", "", "Dora Berg"},  {"", "", "Shop", "", "Shop"},     {"Dora", "", "Shop", "", "Dora (Shop)"},
      {"", "", "", "Dee", "Dee"},             {"", "", "", "", "dora"},         {"dora", "", "", "", "dora"},
  };
  for (const Name& n : names) {
    CContactRecord c;
    // The user name is the same in all rows, so the two rows that expect "dora" show different
    // things: with no other field set it is the last fallback, and as a first name it is taken as
    // it stands. A company beside a name part goes in brackets, as in "Dora (Shop)", and alone it
    // is the whole name.
    c.userName = "dora";
    c.firstName = n.first, c.lastName = n.last, c.company = n.company, c.displayName = n.display;
    EXPECT_EQ(ShownName(c), n.shown) << n.shown;
  }
  // A name stays whole when its length plus six fits the line. "Dora Berg" has 9 characters, so it
  // needs 15 * 7 = 105 pixels; at 104 only 14 characters fit, which leaves 14 - 6 = 8 of the name
  // before the dots. A character width of 0 gives the same results as a width of 1. In the last
  // row 50 / 10 - 6 is below zero, so only the dots remain.
  struct Fit {
    const char* name;
    int charWidth, lineWidth;
    const char* shown;
  } fits[] = {{"Dora Berg", 7, 105, "Dora Berg"},       {"Dora Berg", 7, 104, "Dora Ber..."},
              {"Dora Berg", 0, 15, "Dora Berg"},        {"Dora Berg", 0, 14, "Dora Ber..."},
              {"A very long name", 10, 100, "A ve..."}, {"Dora", 10, 50, "..."}};
  for (const Fit& f : fits) EXPECT_EQ(FittedName(f.name, f.charWidth, f.lineWidth), f.shown) << f.lineWidth;

  // For a telephone contact one non-blank name part and one non-blank number, in whichever slot,
  // make OK ready; numbers made of spaces count as missing. The markers belong to the missing name
  // alone, so the "no number" row has OK off without them. Number entries a row leaves out are
  // empty strings.
  struct Ok {
    const char* name;
    bool user;
    std::array<std::string, 4> names;
    std::array<std::string, 10> numbers;
    bool enabled, markers;
  } oks[] = {
      {"phone contact with name and number", false, {"Dora", "", "", ""}, {"+31201234567"}, true, false},
      {"only a company", false, {"", "", "", "Shop"}, {"", "", "", "", "+31"}, true, false},
      {"no number", false, {"Dora", "", "", ""}, {" ", "  "}, false, false},
      {"no name", false, {"", "", "", ""}, {"+31201234567"}, false, true},
      {"user without numbers", true, {"", "", "", ""}, {}, true, false},
  };
  for (const Ok& o : oks) {
    const SOkState state = OkStateOf(o.user, o.names, o.numbers);
    EXPECT_EQ(state.enabled, o.enabled) << o.name;
    EXPECT_EQ(state.markers, o.markers) << o.name;
  }
}

class CServiceHost final : public IModifyContactHost {
 public:
  explicit CServiceHost(Engine::CKernel& kernel) : kernel_(kernel) {}
  int32_t OwnCountry() override { return Rig::kNetherlands; }
  // Notes the old name first, then passes the change to the real kernel, so a test can check both
  // what the dialog sent and what the service made of it.
  void SendModifiedContact(const std::string& knownAs, const CContactRecord& contact) override {
    sentAs.push_back(knownAs);
    kernel_.ModifyContact(knownAs, contact);
  }
  std::vector<std::string> sentAs;

 private:
  Engine::CKernel& kernel_;
};

class ModifyContactOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    // The credentials are hooked in before the rig starts, and the accounts are filled before
    // Logon, so that the log-on already delivers both contacts.
    rig.credentials.Set(&credentials);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    // A copy is edited and then handed back through SetAccounts; changing the copy alone would
    // leave the service as it was.
    auto accounts = rig.service.Sessions().Accounts();
    accounts[0].contacts.push_back({"Shop", 2, 0, "", "+31201234567"});
    accounts[0].contacts.push_back({"bert", 1, 0, "Bert", ""});
    rig.service.Sessions().SetAccounts(accounts);
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, true);
    rig.kernel.Logon();
    // Being logged on is not enough: the tests read both contacts straight away, so the wait also
    // covers their arrival in the store.
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn() && Stored("Shop", 2) && Stored("bert", 1); }));
    dialog = std::make_unique<CModifyContactDlg>(host, kNoWindow);
    ASSERT_TRUE(dialog->HasWindow());
    EXPECT_FALSE(dialog->IsVisible());
    // Measured before the first ShowContact, while no layout has shortened the window yet.
    fullHeight = dialog->GetWindowRect().Height();
  }
  void TearDown() override {
    dialog.reset();
    // The credentials are declared after the rig and so are destroyed before it; without this
    // reset the rig would keep a pointer to a dead object.
    rig.credentials.Set(nullptr);
  }
  // Holds the framework lock while it reads the engine's store. A contact that is not found leaves
  // `out` untouched.
  bool Stored(const std::string& name, uint32_t kind, CContactRecord* out = nullptr) {
    Ng::CFrameworkLock lock;
    CContactRecord record;
    if (!rig.kernel.GetContactStore().FindContact(name, kind, record)) return false;
    if (out != nullptr) *out = record;
    return true;
  }
  CContactRecord Contact(const std::string& name, uint32_t kind) {
    CContactRecord record;
    // A missing contact fails the test but does not stop it; the caller then gets a default
    // record.
    EXPECT_TRUE(Stored(name, kind, &record)) << name;
    return record;
  }
  // Asks for the control's own hidden state, which does not depend on whether the dialog itself is
  // on the screen.
  bool Shown(int id) { return !dialog->ItemWidget(id)->isHidden(); }
  void Type(int id, const char* text) {
    qobject_cast<QLineEdit*>(dialog->ItemWidget(id))->setText(QString::fromUtf8(text));
    UiTest::ProcessEvents();
  }
  // Qt ignores click() on a disabled button, so a click on OK does something only while OK is
  // enabled.
  void Click(int id) {
    qobject_cast<QAbstractButton*>(dialog->ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  int Top(int id) { return dialog->ItemWidget(id)->y(); }

  // The rig stands first because the host below takes a reference to its kernel.
  Rig rig;
  CLoginCredentials credentials;
  Testing::CBusReceiver mainWindow{[](Engine::SNotification&) {}};
  CServiceHost host{rig.kernel};
  std::unique_ptr<CModifyContactDlg> dialog;
  int fullHeight = 0;
};

TEST_F(ModifyContactOnTheService, ATelephoneContactIsSavedAndComesBackUnderItsNewName) {
  // The tops in the full layout, taken before the contact is shown: one is where the own numbers
  // must move to, the other where they must return.
  const int ownTop = Top(kOwnGroup), suppliedTop = Top(kSuppliedGroup);
  dialog->ShowContact(Contact("Shop", 2));
  UiTest::ProcessEvents();
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_EQ(dialog->Layout(), 1);
  // No name parts: the first-name field takes the shown name, so OK is ready.
  EXPECT_EQ(dialog->GetItemText(kFirstName), "Shop");
  EXPECT_EQ(dialog->GetItemText(kOwnNumbers), "+31201234567");
  EXPECT_TRUE(dialog->ItemWidget(kIdOk)->isEnabled());
  EXPECT_FALSE(Shown(kSuppliedGroup));
  EXPECT_TRUE(Shown(kFirstName));
  EXPECT_EQ(Top(kOwnGroup), suppliedTop);
  EXPECT_LT(dialog->GetWindowRect().Height(), fullHeight);
  UiTest::WritePng(dialog->TopWidget(), "dialog-717-modify-phone-contact");

  // Without any name part OK is off, the markers and the hint show.
  Type(kFirstName, "");
  // The other name parts of "Shop" are empty too, so clearing this one field leaves no name at
  // all.
  EXPECT_FALSE(dialog->ItemWidget(kIdOk)->isEnabled());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Shown(kMarkers + i));
  EXPECT_NE(dialog->Info().GetInfoText().find("'Company' is required."), std::string::npos);
  Type(kLastName, "B");
  EXPECT_TRUE(dialog->ItemWidget(kIdOk)->isEnabled());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Shown(kMarkers + i));

  // A malformed number keeps the dialog open with the hint.
  Type(kFirstName, "Dora");
  Type(kLastName, "Berg");
  // OK looks only for the presence of a name and a number, so it stays enabled here and the click
  // gets as far as the format check.
  Type(kOwnNumbers + 1, "12ab");
  Click(kIdOk);
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_NE(dialog->Info().GetInfoText().find("not in the correct format"), std::string::npos);
  EXPECT_TRUE(host.sentAs.empty());

  Type(kOwnNumbers + 1, "+31 6 12345678");
  qobject_cast<QComboBox*>(dialog->ItemWidget(kOwnTypes + 1))->setCurrentIndex(3);
  Type(kCity, "Utrecht");
  Click(kIdOk);
  EXPECT_FALSE(dialog->IsVisible());
  EXPECT_EQ(dialog->GetResult(), kIdOk);
  EXPECT_EQ(dialog->Layout(), 0);
  EXPECT_EQ(Top(kOwnGroup), ownTop);
  // The record goes out under the old name while its own user name is already the new one; the
  // service needs the old name to find the contact.
  EXPECT_EQ(host.sentAs, std::vector<std::string>{"Shop"});
  EXPECT_EQ(dialog->Contact().userName, "Dora Berg");
  // The service's answer renames the contact in the engine's store.
  ASSERT_TRUE(rig.Until([&] { return Stored("Dora Berg", 2); }));
  const CContactRecord saved = Contact("Dora Berg", 2);
  EXPECT_EQ(saved.firstName, "Dora");
  EXPECT_EQ(saved.lastName, "Berg");
  // The number is stored as typed, with its spaces.
  EXPECT_EQ(saved.numbers[1], "+31 6 12345678");
  EXPECT_EQ(saved.numberTypes[1], 3);
  EXPECT_EQ(saved.city, "Utrecht");
}

TEST_F(ModifyContactOnTheService, AUserOfTheServiceHasOnlyTheOwnNumbersAndTheLogOffHidesTheDialog) {
  CContactRecord bert = Contact("bert", 1);
  // Set on the local copy only. The user's own numbers are kept apart from these, in
  // furtherNumbers.
  bert.numbers[0] = "+31302345678";  // what bert publishes
  bert.numberTypes[0] = 1;
  dialog->ShowContact(bert);
  UiTest::ProcessEvents();
  EXPECT_EQ(dialog->Layout(), 2);
  EXPECT_FALSE(Shown(kFirstName));
  EXPECT_FALSE(Shown(kCompany));
  EXPECT_TRUE(Shown(kSuppliedGroup));
  EXPECT_EQ(dialog->GetItemText(kSuppliedNumbers), "+31302345678");
  EXPECT_EQ(dialog->GetItemText(kSuppliedLabels), "Home:");
  EXPECT_TRUE(dialog->ItemWidget(kIdOk)->isEnabled());  // no number needed
  EXPECT_EQ(Top(kSuppliedGroup), Top(kFirstName));  // in the name block's place
  UiTest::WritePng(dialog->TopWidget(), "dialog-717-modify-user");

  // The session ends: hidden with result 3; the next contact starts from the full layout.
  dialog->OnSessionLoggedOff();
  EXPECT_FALSE(dialog->IsVisible());
  EXPECT_EQ(dialog->GetResult(), kLoggedOffResult);
  EXPECT_EQ(dialog->Layout(), 0);
  EXPECT_EQ(dialog->GetWindowRect().Height(), fullHeight);

  dialog->ShowContact(bert);
  // A national number without a country prefix passes the check; the host gives the Netherlands as
  // the account's country.
  Type(kOwnNumbers, "0612345678");
  qobject_cast<QComboBox*>(dialog->ItemWidget(kOwnTypes))->setCurrentIndex(3);
  Click(kIdOk);
  EXPECT_EQ(dialog->GetResult(), kIdOk);
  EXPECT_EQ(host.sentAs, std::vector<std::string>{"bert"});
  // Unlike a telephone contact, a user of the service keeps the same user name when saved.
  EXPECT_EQ(dialog->Contact().userName, "bert");
  EXPECT_EQ(dialog->Contact().furtherNumbers[0], "0612345678");
  EXPECT_EQ(dialog->Contact().furtherNumberTypes[0], 3);
  EXPECT_EQ(dialog->Contact().numbers[0], "+31302345678");  // the published ones stay
}

}  // namespace
}  // namespace Zorv::Views
