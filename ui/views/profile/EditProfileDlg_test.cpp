// The own-profile dialog: what the caller-id rows show for a number list,
// the caller id's rules (selection, deletion, verification marks) and
// tooltips as tables; then the dialog offscreen on the real engine, logged
// on to the service's stand-in with its verification server: the verified
// numbers come in, a deletion refused and then done moves the caller id,
// and the edited profile goes to the service and comes back at the next
// logon. A picture of the dialog.
#include "ui/views/profile/EditProfileDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "app/SettingsCalvanet.h"
#include "calls/PhoneInfoList.h"
#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/VerificationServerStandIn.h"
#include "ui/platform/Application.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace EditProfile;
using M = CVoipSignalingMessageV2;
using Rig = Testing::CViewsServiceRig;
using Sessions = ConnServer::CServiceSessions;

const std::string kRestricted = "presentation restricted";
constexpr const char* kMobile = "+31612345678";
constexpr const char* kHome = "+31201234567";

// The slot is the number's place in the own record, not its row. Type 1 shows as Home and 3 as
// Mobile.
SPhoneInfo Number(const std::string& number, bool verified, int slot, int32_t type = 1) {
  return {number, type, verified, slot, kNumber};
}
SPhoneInfo VoipIn() { return {"+3185000111", 0, true, 0, kVoipIn}; }
SPhoneInfo NoCallerId() { return {kRestricted, 0, true, 0, kNoCallerId}; }

TEST(EditProfileRows, TheListMakesItsRowsAndTheAddRowFollowsThem) {
  const SRowTexts texts;
  struct Case {
    const char* name;
    std::vector<SPhoneInfo> list;
    std::vector<int> shown;  // rows shown
    int addRow;              // -1: none
  };
  // Rows are numbered by place in the list. Four entries fill rows 0 to 3 and the add row is 4;
  // five numbers use up the slots, so no add row is offered. An entry left out for its slot leaves
  // its row blank instead of closing the gap: with slot 5 in the middle, rows 0 and 2 show.
  const Case cases[] = {
      {"empty: nothing, not even an add row", {}, {}, -1},
      {"VoIP-in, two numbers, No CallerID", {VoipIn(), Number(kMobile, true, 0, 3), Number(kHome, false, 1), NoCallerId()},
       {0, 1, 2, 3}, 4},
      {"five numbers: no add row",
       {Number("+311", true, 0), Number("+312", false, 1), Number("+313", false, 2), Number("+314", false, 3),
        Number("+315", false, 4), NoCallerId()},
       {0, 1, 2, 3, 4, 5}, -1},
      {"a number in slot 5 is not shown", {Number(kMobile, true, 0), Number(kHome, true, 5), NoCallerId()}, {0, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = RowsOf(c.list, "+3185000111", texts);
    for (int r = 0; r < kRows; ++r) {
      const bool shown = std::find(c.shown.begin(), c.shown.end(), r) != c.shown.end();
      EXPECT_EQ(rows[r].shown, shown) << r;
      EXPECT_EQ(rows[r].addLabel, r == c.addRow) << r;
      if (r == c.addRow) {
        EXPECT_EQ(rows[r].button, kAddIcon);
      }
    }
  }
  // What each kind of row shows.
  const auto rows = RowsOf(cases[1].list, "+3185000111", texts);
  // After the status come three flags that tell the kinds apart: the VoIP-in and No CallerID rows
  // have false, false, true, a verified number true, false, true, and an unverified one true,
  // true, false. Numbers carry the delete icon; the other two kinds have 0 in its place.
  EXPECT_EQ(rows[0], (SRow{true, "VoIP-in", "+3185000111", "", false, false, true, kInfoPicture, kStateVoipIn, true, 0,
                           false}));
  EXPECT_EQ(rows[1], (SRow{true, "Mobile", kMobile, "Verified", true, false, true, kVerifiedPicture, kStateVerified,
                           false, kDeleteIcon, false}));
  EXPECT_EQ(rows[2], (SRow{true, "Home", kHome, "Not verified", true, true, false, kUnverifiedPicture,
                           kStateUnverified, false, kDeleteIcon, false}));
  EXPECT_EQ(rows[3], (SRow{true, "", "No CallerID", "", false, false, true, kInfoPicture, kStateNoCallerId, true, 0,
                           false}));
  EXPECT_EQ(RowsOf({Number("+31", true, 0, 0)}, "", texts)[0].type, "-");
}

TEST(EditProfileRows, NumbersCallerIdsAndTooltips) {
  // Thirteen characters, the plus sign counted, are shown whole; a fourteenth cuts the text back
  // to the first thirteen and adds three dots.
  EXPECT_EQ(ShownNumber("+316123456789"), "+316123456789");  // 13 characters
  EXPECT_EQ(ShownNumber("+3161234567890"), "+316123456789...");

  // One entry is stored with a plus sign and one without, and the calls below use the other form
  // or put the plus at the end. They must still match, because the comparison leaves plus signs
  // out of account.
  std::vector<SPhoneInfo> list = {Number("+31612345678", false, 0), Number("31201234567", false, 1)};
  MarkVerified(list, "31612345678+", true);
  MarkVerified(list, "+31201234567", true);
  EXPECT_TRUE(list[0].verified);
  EXPECT_TRUE(list[1].verified);
  MarkVerified(list, "31201234567", false);
  EXPECT_FALSE(list[1].verified);
  EXPECT_EQ(FindPhoneInfo(list, "31612345678"), 0);
  EXPECT_EQ(FindPhoneInfo(list, "+4930"), -1);

  // The caller id's row: only verified entries; an empty or restricted caller id picks "No CallerID".
  const std::vector<SPhoneInfo> rows = {VoipIn(), Number(kMobile, true, 0), Number(kHome, false, 1), NoCallerId()};
  // The home number is in the list but unverified, so it gives -1 just like the unknown +4930; the
  // VoIP-in number gives row 0 because its entry counts as verified.
  const struct {
    std::string callerId;
    int row;
  } selections[] = {{kMobile, 1}, {kHome, -1}, {"+3185000111", 0}, {"", 3}, {kRestricted, 3}, {"+4930", -1}};
  for (const auto& s : selections) EXPECT_EQ(SelectedRowFor(rows, s.callerId, kRestricted), s.row) << s.callerId;

  // After the caller id's number was deleted.
  const SCallerId toVoipIn = CallerIdAfterDelete({VoipIn(), NoCallerId()}, kRestricted);
  // The list passed in is the one left after the deletion. A VoIP-in entry at its head takes over;
  // otherwise the choice falls to No CallerID, even when a verified number such as kHome below is
  // still there.
  EXPECT_EQ(toVoipIn.callerId, "+3185000111");
  EXPECT_EQ(toVoipIn.row, 0);
  EXPECT_EQ(toVoipIn.kind, kVoipIn);
  const SCallerId restricted = CallerIdAfterDelete({Number(kHome, true, 1), NoCallerId()}, kRestricted);
  EXPECT_EQ(restricted.callerId, kRestricted);
  EXPECT_EQ(restricted.row, 1);
  EXPECT_EQ(restricted.kind, kNoCallerId);

  // Entry 1 has 14 characters and is shown shortened, so its tooltip gives the full number, while
  // the 12 characters of entry 2 fit and need none. Five entries fill rows 0 to 4, which makes the
  // button of row 5 the add button.
  const std::vector<SPhoneInfo> tips = {VoipIn(), Number("+3161234567890", false, 0), Number(kMobile, true, 1, 3),
                                        Number(kHome, true, 2), NoCallerId()};
  const std::string needed = "Verification is needed if you want to use your phone number as your caller ID";
  const struct {
    int control;
    std::string tip;
  } cases[] = {
      {kNumbers + 1, "+3161234567890"},
      {kNumbers + 2, ""},
      {kVerify + 1, needed},
      {kVerify + 2, ""},
      {kDeleteOrAdd + 1, "Delete phonenumber"},
      {kDeleteOrAdd + 0, ""},
      {kDeleteOrAdd + 5, "Add phonenumber"},
      {kStatusImages + 0, "Click here for more info on VoIP-in phone numbers"},
      {kStatusImages + 1, needed},
      {kStatusImages + 2,
       "This mobile number is verified and can be used as your caller ID and for text messages (SMS)."},
      {kStatusImages + 3, "This phone number is verified and can be used as your caller ID."},
      {kStatusImages + 4, "Click here for more info on caller ID"},
      {kFirstName, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolTipOf(tips, c.control), c.tip) << c.control;
}

TEST(EditProfileRows, TheOwnRecordMakesTheListAndTakesTheValuesBack) {
  CContactRecord own;
  own.userName = "anna";
  // The empty slots 1, 3 and 4 make no entry, yet the mobile number keeps slot 2, which is also
  // the index of its verified flag below.
  own.numbers = {kHome, "", kMobile, "", ""};
  own.numberTypes = {1, 0, 3, 0, 0};
  own.voipInNumber = "3185000111";
  own.birthYear = 1985;
  own.birthMonth = 4;
  own.birthDay = 30;
  const std::vector<SPhoneInfo> list = PhoneInfosOf(own, {false, false, true, false, false}, kRestricted);
  EXPECT_EQ(list, (std::vector<SPhoneInfo>{{"+3185000111", 0, true, 0, kVoipIn},
                                           {kHome, 1, false, 0, kNumber},
                                           {kMobile, 3, true, 2, kNumber},
                                           {kRestricted, 0, true, 0, kNoCallerId}}));
  SOwnProfileValues values = ValuesOf(own);
  EXPECT_EQ(values.voipInNumber, "+3185000111");
  EXPECT_EQ(values.birthDate, (App::SDate{1985, 4, 30}));
  values.city = "Utrecht";
  values.birthDate = {};
  ApplyValues(values, own);
  EXPECT_EQ(own.city, "Utrecht");
  // An empty date goes into the record as the year 1900, and ValuesOf turns that record back into
  // an empty date, so the round trip loses nothing.
  EXPECT_EQ(own.birthYear, 1900);
  EXPECT_EQ(ValuesOf(own).birthDate, App::SDate{});
}

// Runs the dialog against a logged-on engine. SetUp starts the rig with anna's two numbers and
// logs on; the engine's notifications reach OnMainWindow, which keeps the logon reply as the own
// record, and Open builds a dialog from that record. Waits for the dialog go through Until, so
// that window events run meanwhile.
class EditProfileOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    // The list is a singleton and keeps its selected number from one test to the next, so it is
    // cleared here and again in TearDown.
    Calls::CPhoneInfoList::GetInstance().SetSelected("");
    rig.credentials.Set(&credentials);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    auto accounts = rig.service.Sessions().Accounts();
    accounts[0].phoneNumbers = {{kHome, 1}, {kMobile, 3}};
    rig.service.Sessions().SetAccounts(accounts);
    verification.Attach(rig.service.Sessions());
    verification.AddVerified("anna", kMobile);
    // Message boxes are recorded and answered with OK at once, so a test does not wait for a click
    // and can read the text afterwards through Boxes.
    SetMessageBoxHandler([this](const SMessageBoxRequest& box) {
      std::lock_guard lock(mutex);
      boxes.push_back(box.text);
      return kIdOk;
    });
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, true);
    LogOn();
  }
  void TearDown() override {
    // The dialog was given rig.kernel, and the message box handler captures this fixture, so both
    // are let go while the fixture still exists.
    dialog.reset();
    SetMessageBoxHandler({});
    Calls::CPhoneInfoList::GetInstance().SetSelected("");
    rig.credentials.Set(nullptr);
  }
  void LogOn() {
    // The wait is for the counter to pass the value read here, so a second logon in the same test
    // is not taken as done because of the first reply.
    int before = 0;
    {
      std::lock_guard lock(mutex);
      before = logons;
    }
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] {
      std::lock_guard lock(mutex);
      return logons > before;
    })) << "state " << rig.State();
  }
  void OnMainWindow(Engine::SNotification& n) {
    if (n.message != Rig::kEngineMessage || n.wParam != Engine::msgLOGGED_ON) return;
    const M* reply = Engine::PayloadValue<M>(n.payload.get());
    if (reply == nullptr) return;
    std::lock_guard lock(mutex);
    // Starting from an empty record keeps fields of an earlier logon from surviving where the
    // reply lacks them. The counter goes up last under the same lock, so whoever sees it raised
    // also sees the complete record.
    own = CContactRecord();
    FillContactFromMessage(*reply, own);
    ++logons;
  }
  // No number is marked as verified at first, since PhoneInfosOf gets no flags; the marks arrive
  // from the verification server later. Values and list are filled before Create, so they are in
  // place when the window is made.
  void Open(const std::string& voipIn, const std::string& callerId) {
    CContactRecord record;
    {
      std::lock_guard lock(mutex);
      record = own;
    }
    record.voipInNumber = voipIn;
    dialog = std::make_unique<CEditProfileDlg>(rig.kernel, kNoWindow);
    dialog->values = ValuesOf(record);
    dialog->values.userName = "anna";
    dialog->values.callerId = callerId;
    dialog->phoneInfos = PhoneInfosOf(record, {}, kRestricted);
    ASSERT_TRUE(dialog->Create());
    dialog->Show(true);
    UiTest::ProcessEvents();
  }
  // Handles the waiting window events before each look at the condition; without that, work queued
  // for the dialog would not run while the test waits.
  bool Until(const std::function<bool()>& done) {
    return rig.Until([&] {
      UiTest::ProcessEvents();
      return done();
    });
  }
  // The id must name a button, as the result of the cast is used unchecked. Qt's click does
  // nothing on a disabled button, so a wait for its effect would time out.
  void Click(int id) {
    qobject_cast<QAbstractButton*>(dialog->ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  void Type(int id, const char* text) {
    qobject_cast<QLineEdit*>(dialog->ItemWidget(id))->setText(QString::fromUtf8(text));
  }
  void Choose(int id, const std::string& text) {
    QComboBox* combo = qobject_cast<QComboBox*>(dialog->ItemWidget(id));
    combo->setCurrentIndex(combo->findText(QString::fromStdString(text)));
  }
  std::vector<std::string> Boxes() {
    std::lock_guard lock(mutex);
    return boxes;
  }
  // Asks the service's accounts, not the dialog, so it shows whether a deletion really reached the
  // service.
  std::vector<std::string> AnnasNumbers() {
    std::vector<std::string> numbers;
    for (const auto& account : rig.service.Sessions().Accounts()) {
      if (account.userName != "anna") continue;
      for (const auto& n : account.phoneNumbers) numbers.push_back(n.number);
    }
    return numbers;
  }
  void SetPhoneNumbers(Sessions::SScript::EPhoneNumbers how) {
    Sessions::SScript script = rig.service.Sessions().Script();
    script.phoneNumbers = how;
    rig.service.Sessions().SetScript(script);
  }

  Rig rig;
  CLoginCredentials credentials;
  ConnServer::CVerificationServerStandIn verification;
  Testing::CBusReceiver mainWindow{[this](Engine::SNotification& n) { OnMainWindow(n); }};
  std::mutex mutex;
  CContactRecord own;             // guarded by mutex
  int logons = 0;                 // guarded by mutex
  std::vector<std::string> boxes;  // guarded by mutex
  std::unique_ptr<CEditProfileDlg> dialog;
};

// The same steps run with and without a VoIP-in number, because that entry shifts the other rows
// by one and decides where the caller id goes after the deletion. With it the rows are VoIP-in 0,
// home 1, mobile 2, No CallerID 3; without it home 0, mobile 1, No CallerID 2.
TEST_F(EditProfileOnTheService, TheVerifiedNumberBecomesSelectableAndDeletingTheCallerIdMovesIt) {
  const struct {
    const char* name;
    std::string voipIn;
    int mobileRow;
    std::string callerIdAfter;
    int rowAfter;
  } cases[] = {
      {"the VoIP-in number is the first entry", "+3185000111", 2, "+3185000111", 0},
      {"no VoIP-in number: presentation restricted", "", 1, kRestricted, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.voipIn, kMobile);
    // Until the service's list is in, the mobile number counts as not verified.
    ASSERT_TRUE(Until([&] { return dialog->Rows()[c.mobileRow].status == "Verified"; }));
    EXPECT_FALSE(dialog->RequestPending());
    EXPECT_EQ(dialog->VerifiedNumbers().size(), 1u);
    EXPECT_TRUE(dialog->ItemWidget(kRadios + c.mobileRow)->isEnabled());
    EXPECT_TRUE(dialog->IsButtonChecked(kRadios + c.mobileRow));
    EXPECT_EQ(dialog->SelectedRow(), c.mobileRow);
    EXPECT_FALSE(dialog->ItemWidget(kRadios + c.mobileRow - 1)->isEnabled());  // the home number: not verified
    EXPECT_FALSE(dialog->ItemWidget(kVerify + c.mobileRow)->isVisible());
    EXPECT_TRUE(dialog->ItemWidget(kVerify + c.mobileRow - 1)->isVisible());
    EXPECT_TRUE(dialog->ItemWidget(kAddLabels[c.mobileRow + 2])->isVisible());
    if (!c.voipIn.empty()) UiTest::WritePng(dialog->TopWidget(), "dialog-219-own-profile");

    // Refused: the error box, the number stays.
    SetPhoneNumbers(Sessions::SScript::EPhoneNumbers::kRefuse);
    // The boxes pile up over both cases, so the wait compares with the count before the click and
    // not with zero.
    const size_t before = Boxes().size();
    Click(kDeleteOrAdd + c.mobileRow);
    ASSERT_TRUE(Until([&] { return Boxes().size() > before; }));
    EXPECT_NE(Boxes().back().find("Error deleting phonenumber"), std::string::npos);
    EXPECT_FALSE(dialog->Busy());
    EXPECT_EQ(dialog->Rows()[c.mobileRow].number, kMobile);
    EXPECT_TRUE(dialog->ItemWidget(kDeleteOrAdd + c.mobileRow)->isEnabled());

    // Deleted: the caller id moves.
    SetPhoneNumbers(Sessions::SScript::EPhoneNumbers::kKeep);
    Click(kDeleteOrAdd + c.mobileRow);
    ASSERT_TRUE(Until([&] { return dialog->phoneInfos.size() == (c.voipIn.empty() ? 2u : 3u); }));
    EXPECT_FALSE(dialog->Busy());
    EXPECT_EQ(AnnasNumbers(), std::vector<std::string>{kHome});
    EXPECT_EQ(dialog->values.callerId, c.callerIdAfter);
    EXPECT_EQ(dialog->SelectedRow(), c.rowAfter);
    EXPECT_TRUE(dialog->IsButtonChecked(kRadios + c.rowAfter));
    // The shared list changes along with the dialog's value and without an OK: the dialog is left
    // by Cancel below.
    EXPECT_EQ(Calls::CPhoneInfoList::GetInstance().GetSelected(), c.callerIdAfter);
    EXPECT_EQ(FindPhoneInfo(dialog->phoneInfos, kMobile), -1);
    Click(kIdCancel);
    EXPECT_EQ(dialog->GetResult(), kIdCancel);
    dialog.reset();
    // The next case starts from both numbers again.
    auto accounts = rig.service.Sessions().Accounts();
    accounts[0].phoneNumbers = {{kHome, 1}, {kMobile, 3}};
    rig.service.Sessions().SetAccounts(accounts);
    // No logon happens between the cases, so the own record that Open reads is set by hand to
    // match the accounts. The lock ends with the loop body; Open takes the same mutex, which one
    // thread must not lock twice.
    std::lock_guard lock(mutex);
    own.numbers = {kHome, kMobile, "", "", ""};
    own.numberTypes = {1, 3, 0, 0, 0};
  }
}

TEST_F(EditProfileOnTheService, TheEditedProfileReachesTheServiceAndComesBackAtTheNextLogon) {
  Open("", "");
  Type(kFirstName, "Anna");
  Type(kLastName, "van Berg");
  Type(kCompany, "Berg BV");
  Type(kCity, "Utrecht");
  Type(kZipCode, "3511 AB");
  Type(kHomePage, "anna.example.org");
  Choose(kGender, "Female");
  // 31 February is no date.
  Choose(kDay, "31");
  Choose(kMonth, "February");
  Choose(kYear, "1985");
  Type(kEmail, "not an address");
  Click(kIdOk);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "The email address you supplied is not a valid address");
  EXPECT_TRUE(dialog->IsVisible());
  // Each of the three boxes holds a valid choice, but together they make no date, so the value is
  // the empty date.
  EXPECT_EQ(dialog->values.birthDate, App::SDate{});
  Type(kEmail, "");
  Click(kIdOk);
  EXPECT_EQ(Boxes().size(), 2u);  // an empty address is refused too
  EXPECT_TRUE(dialog->IsVisible());

  Choose(kDay, "30");
  Choose(kMonth, "April");
  Type(kEmail, "anna@example.org");
  Click(kIdOk);
  ASSERT_EQ(dialog->GetResult(), kIdOk);
  const SOwnProfileValues values = dialog->values;
  EXPECT_EQ(values.gender, 2);
  EXPECT_EQ(values.birthDate, (App::SDate{1985, 4, 30}));
  EXPECT_TRUE(values.callerId == kRestricted);  // nothing verified chosen: "No CallerID"

  CContactRecord changed;
  {
    std::lock_guard lock(mutex);
    changed = own;
  }
  ApplyValues(values, changed);
  ASSERT_TRUE(rig.kernel.ChangeProfile(changed));
  // The logoff below must not overtake the change, so the test first waits until the service has
  // it.
  ASSERT_TRUE(rig.Until([&] { return rig.service.Sessions().Accounts()[0].profileChanged; }));

  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  LogOn();
  std::lock_guard lock(mutex);
  // OnMainWindow emptied the record before filling it from the new reply, so these values come
  // from the service and not from this test's copy.
  EXPECT_EQ(own.firstName, "Anna");
  EXPECT_EQ(own.lastName, "van Berg");
  EXPECT_EQ(own.company, "Berg BV");
  EXPECT_EQ(own.city, "Utrecht");
  EXPECT_EQ(own.zipCode, "3511 AB");
  EXPECT_EQ(own.homePage, "anna.example.org");
  EXPECT_EQ(own.emailAddress, "anna@example.org");
  EXPECT_EQ(own.gender, 2);
  EXPECT_EQ(own.birthYear, 1985);
  EXPECT_EQ(own.birthMonth, 4);
  EXPECT_EQ(own.birthDay, 30);
  EXPECT_EQ(own.numbers[0], kHome);  // the numbers stay the account's
}

TEST_F(EditProfileOnTheService, APictureOf51200BytesIsRefusedAnd51199BytesAreTaken) {
  Open("", "");
  std::string folder;
  ASSERT_TRUE(::GetUserSubFolder("anna", "My Display Pictures", folder));
  // Writes a file of the exact size and returns the sum of its bytes as unsigned values. The
  // content is a mere pattern, not a picture, so the cases below turn on size and sum. The sum
  // stays far from overflow: 51199 bytes of at most 255 give at most 13055745.
  auto write = [&](const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(Platform::WriteFileAtomically(Platform::JoinPath(folder, name + ".png"), bytes));
    uint32_t sum = 0;
    for (unsigned char byte : bytes) sum += byte;
    return sum;
  };
  // 51200 bytes are 50 times 1024, the first size refused; one byte less is the largest size
  // taken.
  write("too-big", 51200);
  const uint32_t sum = write("fits", 51199);
  // Clears away a file that an earlier run may have left, as this case needs a name without a
  // file.
  Platform::DeleteFile(Platform::JoinPath(folder, "missing.png"));
  App::CSettingsCalvanet& settings = App::CSettingsCalvanet::GetInstance();
  settings.SetMyDisplayPicture("before");
  int told = 0;  // the chat windows told of a new own picture
  dialog->onPictureChanged = [&] { ++told; };

  EXPECT_FALSE(dialog->ChangeDisplayPictureTo("too-big"));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(),
            "The picture you selected is too big. Please select a displaypicture that is less than 50 kByte in size.");
  EXPECT_FALSE(dialog->ChangeDisplayPictureTo("missing"));
  EXPECT_EQ(Boxes().back(),
            "Failed to change your displaypicture.\r\nThe file size could not be retrieved, please select another "
            "picture.");
  EXPECT_EQ(settings.GetMyDisplayPicture(), "before");
  EXPECT_EQ(told, 0);

  EXPECT_TRUE(dialog->ChangeDisplayPictureTo("fits"));
  EXPECT_EQ(settings.GetMyDisplayPicture(), "fits");
  EXPECT_EQ(told, 1);
  EXPECT_EQ(dialog->values.displayPicture, "fits");
  // The service hears the picture's byte sum.
  EXPECT_TRUE(rig.Until([&] { return rig.service.Sessions().Accounts()[0].pictureChecksum == sum; }));
  EXPECT_EQ(Boxes().size(), 2u);

  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  // The same picture was taken a moment ago, so the refusal here comes from the logged-off state
  // and not from the file.
  EXPECT_FALSE(dialog->ChangeDisplayPictureTo("fits"));
  EXPECT_EQ(Boxes().back(), "Failed to change your picture.\r\nYou are not logged on anymore, please relogon first.");
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace Zorv::Views
