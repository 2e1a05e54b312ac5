// The add-number dialog offscreen on the real engine, logged on to the
// service's stand-in: the input checks and their marks (nothing sent), a
// number the user server adds (and that comes back with the next logon),
// a refusal and a retry, and Cancel while the server keeps silent. Pictures
// of the dialog as it opens, with marks and with the refusal.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "calls/PhoneInfoList.h"
#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsServiceTestSupport.h"
#include "ui/views/verification/DialogAddPhonenumber.h"
#include "vtp/requests/SessionList.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace AddNumber;
using M = CVoipSignalingMessageV2;
using Sessions = ConnServer::CServiceSessions;
using Rig = Testing::CViewsServiceRig;

// Country numbers as the dialling plans take them; the tests expect "+31", "+49" and "+44" for
// these three.
constexpr int32_t kNetherlands = Rig::kNetherlands;
constexpr int32_t kGermany = 276;
constexpr int32_t kUnitedKingdom = 826;

// Runs the dialog against an engine that is logged on as "anna". A test opens the dialog, fills in
// its controls, clicks Verify and waits with Until, then compares the marks and result with what
// the service recorded.
class AddNumberOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    // The phone list is one per process, so entries left by another test would set the "in
    // profile" mark here.
    Calls::CPhoneInfoList::GetInstance().SetEntries({});
    // The credentials have to be known to the rig, and filled in, before Logon asks the engine to
    // use them.
    rig.credentials.Set(&credentials);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, true);
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  }
  void TearDown() override {
    // The dialog goes first, while the engine still runs, so that its destructor can cancel an
    // open request.
    dialog.reset();
    Calls::CPhoneInfoList::GetInstance().SetEntries({});
    // The rig is declared before the credentials and outlives them, so it must not keep their
    // address.
    rig.credentials.Set(nullptr);
  }
  // Shows the window without a modal loop, so the test keeps control. The preset is given before
  // Create, because OnInitDialog reads it.
  void Open(int32_t preset = 0) {
    dialog = std::make_unique<CDialogAddPhonenumber>("anna", kNetherlands, kNoWindow);
    dialog->SetCountry(preset);
    ASSERT_TRUE(dialog->Create());
    dialog->Show(true);
    UiTest::ProcessEvents();
  }
  // Handles Qt's events before each look at the condition: the server's answer is posted to the
  // dialog and would otherwise never be taken up.
  bool Until(const std::function<bool()>& done) {
    return rig.Until([&] {
      UiTest::ProcessEvents();
      return done();
    });
  }
  // Keeps the numbers of the latest logon reply that carries user info, in the order of its five
  // slots; empty slots are skipped. The count goes up last and under the mutex, so whoever sees it
  // higher also finds the new numbers.
  void OnMainWindow(Engine::SNotification& n) {
    if (n.message != Rig::kEngineMessage || n.wParam != Engine::msgLOGGED_ON) return;
    const M* reply = Engine::PayloadValue<M>(n.payload.get());
    if (reply == nullptr || !reply->IsPresent(M::ieUserInfoV2)) return;
    std::lock_guard lock(mutex);
    logonNumbers.clear();
    for (size_t i = 0; i < 5; ++i) {
      if (!reply->m_tUserInfoV2.phonenr[i].empty())
        logonNumbers.emplace_back(reply->m_tUserInfoV2.phonenr[i], static_cast<int>(reply->m_tUserInfoV2.phonenrtype[i]));
    }
    ++logons;
  }
  void SelectCountry(int32_t country) {
    QComboBox* combo = qobject_cast<QComboBox*>(dialog->ItemWidget(kCountry));
    const int index = FindCountryItem(*combo->model(), country);
    // A country that the list does not hold selects the first entry.
    combo->setCurrentIndex(index < 0 ? 0 : index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it to let the dialog update its prefix.
    Q_EMIT combo->activated(combo->currentIndex());
    UiTest::ProcessEvents();
  }
  void Fill(int32_t country, const std::string& number, int type) {
    SelectCountry(country);
    qobject_cast<QLineEdit*>(dialog->ItemWidget(kNumber))->setText(QString::fromStdString(number));
    // Needs no signal: the dialog reads the type when Verify is clicked.
    qobject_cast<QComboBox*>(dialog->ItemWidget(kType))->setCurrentIndex(type);
    UiTest::ProcessEvents();
  }
  void Verify() {
    // click() does nothing on a disabled button, as with a real mouse.
    qobject_cast<QAbstractButton*>(dialog->ItemWidget(kVerify))->click();
    UiTest::ProcessEvents();
  }
  // isHidden asks for the control's own state, so the answer does not depend on whether the window
  // around it is visible.
  bool Shown(int id) { return !dialog->ItemWidget(id)->isHidden(); }
  bool VerifyEnabled() { return dialog->ItemWidget(kVerify)->isEnabled(); }
  std::vector<Sessions::SPhoneNumberRequest> Requests() { return rig.service.Sessions().PhoneNumberRequests(); }
  // Empty both when the account has no numbers and when there is no such account.
  std::vector<ConnServer::SServicePhoneNumber> AnnasNumbers() {
    for (const auto& account : rig.service.Sessions().Accounts())
      if (account.userName == "anna") return account.phoneNumbers;
    return {};
  }
  void SetPhoneNumbers(Sessions::SScript::EPhoneNumbers how) {
    // Read, changed and written back, so the other settings of the script stay as they are.
    Sessions::SScript script = rig.service.Sessions().Script();
    script.phoneNumbers = how;
    rig.service.Sessions().SetScript(script);
  }
  // Counts the sessions still open in the engine; 0 shows that a request was closed after its
  // answer or cancel.
  size_t OpenSessions() {
    Ng::CFrameworkLock lock;
    return Session::CSessionList::GetInstance().GetOpenCount();
  }
  void Png(const char* name) { UiTest::WritePng(dialog->TopWidget(), name); }

  Rig rig;
  CLoginCredentials credentials;
  Testing::CBusReceiver mainWindow{[this](Engine::SNotification& n) { OnMainWindow(n); }};
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> logonNumbers;
  int logons = 0;
  std::unique_ptr<CDialogAddPhonenumber> dialog;
};

TEST_F(AddNumberOnTheService, OpensOnTheOwnOrThePresetCountryWithItsCallingCode) {
  Open();
  EXPECT_EQ(dialog->GetText(), "Add number");
  EXPECT_EQ(dialog->GetItemText(kPrefix), "+31");
  // The prefix follows from the country and cannot be edited.
  EXPECT_FALSE(dialog->ItemWidget(kPrefix)->isEnabled());
  EXPECT_EQ(dialog->GetItemText(kNumber), "");
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->ItemWidget(kNumber))->maxLength(), kMaxTyped);
  QComboBox* types = qobject_cast<QComboBox*>(dialog->ItemWidget(kType));
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->itemText(1).toStdString(), "home");
  EXPECT_EQ(types->itemText(2).toStdString(), "mobile");
  EXPECT_EQ(types->currentIndex(), 0);
  for (int id : {kCountryIcon, kCountryText, kNumberIcon, kNumberText, kInProfileText, kTypeIcon, kTypeText,
                 kRefusalIcon, kRefusalText}) {
    // A fresh dialog shows no mark, although its empty number and blank type would fail a check.
    EXPECT_FALSE(Shown(id)) << id;
  }
  Png("dialog-1143-add-number");
  SelectCountry(kGermany);
  EXPECT_EQ(dialog->GetItemText(kPrefix), "+49");
  // The preset counts only for a new window, so the first dialog is closed before the next opens.
  dialog.reset();
  Open(kUnitedKingdom);
  EXPECT_EQ(dialog->GetItemText(kPrefix), "+44");
}

// Each case fails the check: its marks show, Verify stays usable, nothing
// reaches the user server.
TEST_F(AddNumberOnTheService, InputThatFailsTheCheckShowsItsMarksAndSendsNothing) {
  // The third entry is text without a number; the comparison with the held numbers has to get past
  // it.
  Calls::CPhoneInfoList::GetInstance().SetEntries({"+31205550100", "+31612345678", "No CallerID"});
  // After the input come the marks expected for country, number, profile and type. Country 0 has
  // no calling code, so its cases expect the number mark too. "0205550100" loses its trunk 0 and
  // becomes "+31205550100", which the profile holds.
  struct Case {
    const char* name;
    int32_t country;
    const char* typed;
    int type;
    bool country_, number, inProfile, type_;
  } cases[] = {
      {"no country", 0, "612345678", 2, true, true, false, false},
      {"one character", kNetherlands, "6", 2, false, true, false, false},
      {"letters", kNetherlands, "6123abc", 2, false, true, false, false},
      {"blank type", kNetherlands, "687654321", 0, false, false, false, true},
      {"in the profile", kNetherlands, "612345678", 2, false, false, true, false},
      {"in the profile with its trunk prefix", kNetherlands, "0205550100", 1, false, false, true, false},
      {"everything wrong", 0, "x", 0, true, true, false, true},
  };
  Open();
  // One dialog serves all cases, so each check must also take away the marks of the one before,
  // and move the icon back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.country, c.typed, c.type);
    Verify();
    EXPECT_EQ(Shown(kCountryIcon), c.country_);
    EXPECT_EQ(Shown(kCountryText), c.country_);
    EXPECT_EQ(Shown(kNumberIcon), c.number || c.inProfile);
    EXPECT_EQ(Shown(kNumberText), c.number);
    EXPECT_EQ(Shown(kInProfileText), c.inProfile);
    EXPECT_EQ(dialog->IconOffset(), c.inProfile ? -kIconShift : 0);
    EXPECT_EQ(Shown(kTypeIcon), c.type_);
    EXPECT_EQ(Shown(kTypeText), c.type_);
    EXPECT_FALSE(Shown(kRefusalText));
    EXPECT_TRUE(VerifyEnabled());
    EXPECT_FALSE(dialog->Pending());
  }
  // Gives a request sent by mistake the chance to arrive before the list is checked.
  for (int i = 0; i < 20; ++i) rig.bus.Deliver();
  EXPECT_TRUE(Requests().empty());
  // -1 means that the dialog has not ended.
  EXPECT_EQ(dialog->GetResult(), -1);
}

// The number mark moves 50 pixels left for "Number already in profile"
// and back when the number is corrected.
TEST_F(AddNumberOnTheService, TheNumberMarkMovesLeftForANumberHeldAndBackAfterwards) {
  Calls::CPhoneInfoList::GetInstance().SetEntries({"+31612345678"});
  Open();
  // The place before any check; the later positions are measured from it.
  const int home = dialog->ItemWidget(kNumberIcon)->x();
  // Typed with the trunk 0, yet the same number as the one held once that is dropped.
  Fill(kNetherlands, "0612345678", 2);
  Verify();
  EXPECT_TRUE(Shown(kInProfileText));
  EXPECT_EQ(dialog->ItemWidget(kNumberIcon)->x(), home - kIconShift);
  Png("dialog-1143-add-number-in-profile");
  Verify();  // again: the mark stays where it is
  EXPECT_EQ(dialog->ItemWidget(kNumberIcon)->x(), home - kIconShift);
  // A single character is too short, so the other number mark takes over and the shared icon must
  // return.
  Fill(kNetherlands, "1", 2);
  Verify();
  EXPECT_TRUE(Shown(kNumberText));
  EXPECT_FALSE(Shown(kInProfileText));
  EXPECT_EQ(dialog->ItemWidget(kNumberIcon)->x(), home);
  Png("dialog-1143-add-number-invalid");
}

// What goes to the server: the calling code before the typed number, a
// trunk prefix after it dropped, cut to 39 characters.
TEST_F(AddNumberOnTheService, TheNumberSentHasTheCallingCodeWithoutTrunkPrefixAndAtMost39Characters) {
  // Blanks around the number go, those inside stay: "020 7946 0000" becomes "44020 7946 0000",
  // then "+4420 7946 0000". The last case types 38 characters, which makes 41 with "+31", so its
  // final "67" is cut off.
  struct Case {
    int32_t country;
    const char* typed;
    const char* sent;
  } cases[] = {
      {kNetherlands, "612345678", "+31612345678"},
      {kNetherlands, " 0612345678 ", "+31612345678"},
      {kUnitedKingdom, "020 7946 0000", "+4420 7946 0000"},
      {kGermany, "030 1234567", "+4930 1234567"},
      {kNetherlands, "61234567890123456789012345678901234567", "+31612345678901234567890123456789012345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NumberToSendOf(c.country, c.typed), c.sent);
  }
  EXPECT_EQ(NumberToSendOf(0, " 612 "), "612");  // no plan: as typed
  // A field filled to its limit gives exactly the longest number that is sent.
  EXPECT_EQ(std::string(NumberToSendOf(kNetherlands, std::string(kMaxTyped, '6'))).size(), size_t(kMaxNumber));
}

TEST_F(AddNumberOnTheService, TheServerAddsTheNumberAndItComesBackWithTheNextLogon) {
  Open();
  Fill(kUnitedKingdom, "020 7946 0000", 1);
  Verify();
  // Verify stays disabled while the answer is awaited.
  EXPECT_FALSE(VerifyEnabled());
  ASSERT_TRUE(Until([&] { return dialog->GetResult() != -1; }));
  EXPECT_EQ(dialog->GetResult(), kIdOk);
  EXPECT_EQ(dialog->NumberToSend(), "+4420 7946 0000");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].add);
  EXPECT_EQ(requests[0].user, "anna");
  EXPECT_EQ(requests[0].client, "anna");
  EXPECT_EQ(requests[0].number, "+4420 7946 0000");
  // Index 1 of the type list is sent as 1, while index 2 below is sent as 3.
  EXPECT_EQ(requests[0].type, 1);  // home
  dialog.reset();

  // A mobile number as well; then both come with the next logon's profile.
  Open();
  Fill(kNetherlands, "0612345678", 2);
  Verify();
  ASSERT_TRUE(Until([&] { return dialog->GetResult() != -1; }));
  EXPECT_EQ(dialog->GetResult(), kIdOk);
  EXPECT_EQ(Requests().back().type, 3);
  ASSERT_EQ(AnnasNumbers().size(), 2u);
  // Both requests have ended and left no session behind.
  EXPECT_EQ(OpenSessions(), 0u);

  rig.kernel.Logoff(0, "");
  // The logoff has to be complete before the next logon starts.
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  const int before = logons;
  rig.kernel.Logon();
  // Waits for a new reply with user info and not just for the logged-on state, because the numbers
  // come with that reply.
  ASSERT_TRUE(rig.ConnectLogon([&] {
    std::lock_guard lock(mutex);
    return logons > before;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(logonNumbers, (std::vector<std::pair<std::string, int>>{{"+4420 7946 0000", 1}, {"+31612345678", 3}}));
}

TEST_F(AddNumberOnTheService, ARefusalShowsItsTextAndVerifyMayBeTriedAgain) {
  // Set before Verify, so that the first request already meets the refusal.
  SetPhoneNumbers(Sessions::SScript::EPhoneNumbers::kRefuse);
  Open();
  Fill(kNetherlands, "612345678", 2);
  Verify();
  ASSERT_TRUE(Until([&] { return Shown(kRefusalText); }));
  EXPECT_TRUE(Shown(kRefusalIcon));
  EXPECT_EQ(dialog->GetItemText(kRefusalText), "Unable to add the phonenumber, please try again later");
  EXPECT_TRUE(VerifyEnabled());
  // A refusal leaves the dialog open, with the input still in its controls.
  EXPECT_EQ(dialog->GetResult(), -1);
  EXPECT_FALSE(dialog->Pending());
  Png("dialog-1143-add-number-refused");

  // The server takes it now; the next check hides the refusal.
  SetPhoneNumbers(Sessions::SScript::EPhoneNumbers::kKeep);
  // Nothing is filled in again: the controls still hold the refused number.
  Verify();
  EXPECT_FALSE(Shown(kRefusalText));
  ASSERT_TRUE(Until([&] { return dialog->GetResult() != -1; }));
  EXPECT_EQ(dialog->GetResult(), kIdOk);
  // The service records the refused attempt as well, but only the second one added a number.
  EXPECT_EQ(Requests().size(), 2u);
  ASSERT_EQ(AnnasNumbers().size(), 1u);
  EXPECT_EQ(AnnasNumbers()[0].number, "+31612345678");
}

// SetUp emptied the phone list and adding a number does not fill it, so the dialog's own check
// passes the second time and the refusal has to come from the server.
TEST_F(AddNumberOnTheService, ANumberTheServerHoldsAlreadyIsRefused) {
  Open();
  Fill(kNetherlands, "612345678", 2);
  Verify();
  ASSERT_TRUE(Until([&] { return dialog->GetResult() != -1; }));
  dialog.reset();
  // The profile list has not been refreshed: the server itself refuses.
  Open();
  Fill(kNetherlands, "612345678", 2);
  Verify();
  ASSERT_TRUE(Until([&] { return Shown(kRefusalText); }));
  EXPECT_EQ(AnnasNumbers().size(), 1u);
}

TEST_F(AddNumberOnTheService, CancelWhileTheServerIsSilentCancelsTheRequest) {
  SetPhoneNumbers(Sessions::SScript::EPhoneNumbers::kSilent);
  Open();
  Fill(kNetherlands, "612345678", 2);
  Verify();
  // The request must have reached the server before Cancel; otherwise the test would not show the
  // cancelling of a request that is under way.
  ASSERT_TRUE(Until([&] { return Requests().size() == 1; }));
  EXPECT_TRUE(dialog->Pending());
  EXPECT_EQ(OpenSessions(), 1u);
  qobject_cast<QAbstractButton*>(dialog->ItemWidget(kCancel))->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(dialog->GetResult(), kIdCancel);
  EXPECT_FALSE(dialog->Pending());
  // Cancel closes the session at once, without an answer from the server.
  EXPECT_EQ(OpenSessions(), 0u);
}

}  // namespace
}  // namespace Zorv::Views
