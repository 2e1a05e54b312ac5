// The contact profile card: what it shows of a record (names, presence,
// the rows with data, the test-call account) as tables over ProfileCardOf,
// and the window offscreen: rows stacked without gaps and the window sized
// to them, the separators' rules, the number links dialling, "Add contact",
// the same contact shown again. Pictures of a full and a sparse contact.
#include "ui/views/profile/ProfileDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLocale>
#include <QWidget>
#include <filesystem>

#include "app/AppTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace Profile;

// Ages depend on the current day, so the tests pin it. For a contact born on 14 March 1980 this
// date gives 2026 - 1980 = 46, whatever the machine's clock says.
constexpr SDate kToday{2026, 12, 17};

// The smallest record the tests use: a user who is online, every other field at its default. A
// test adds only the data it is about, so each further row on the card can be traced to that test.
CContactRecord User(const std::string& userName) {
  CContactRecord c;
  c.kind = CContactRecord::kKindUser;
  c.userName = userName;
  c.presenceStatus = CContactRecord::kStatusOnline;
  return c;
}

// A record with data for every row of the card, some number slots excepted. Tests that expect rows
// to be hidden start from this one too, so that a missing row can't be put down to missing data.
CContactRecord Full() {
  CContactRecord c = User("bert");
  c.firstName = "Bert";
  c.middleName = "van";
  c.lastName = "Dijk";
  c.company = "Dijk Trading";
  c.birthYear = 1980, c.birthMonth = 3, c.birthDay = 14;
  c.gender = 1;
  c.city = "Utrecht";
  c.state = "Utrecht";
  c.country = 528;
  // The two letters are packed into one value with the first in the high byte: 'n' is 0x6E and 'l'
  // is 0x6C, which gives 0x6E6C.
  c.SetLanguage(('n' << 8) | 'l');
  // Stored without a plus sign. The card puts one in front for display, while dialling passes on
  // the stored form; later tests check both.
  c.voipInNumber = "31858889999";
  // Numbers and types run in parallel over five slots. The empty slots 1, 3 and 4 must give no row
  // although they have a type, and slot 2 must keep its own label and link id.
  c.numbers = {"+31302345678", "", "+31612345678", "", ""};
  c.numberTypes = {1, 2, 3, 4, 5};
  c.homePage = "https://bert.example.org/";
  return c;
}

// Checks the three texts derived from the names. When the name shown is the user name itself, the
// line below it stays empty and the caption has no brackets; otherwise the caption reads "name
// (user name)".
TEST(ProfileCard, NameLineUserNameLineAndCaption) {
  struct Case {
    const char* name;
    std::function<void(CContactRecord&)> edit;
    const char* nameLine;
    const char* userLine;
    const char* caption;
  } cases[] = {
      {"first, middle and last name", [](CContactRecord& c) { c.firstName = "Bert", c.lastName = "Dijk"; }, "Bert Dijk",
       "bert", "Profile for Bert Dijk (bert)"},
      {"no name parts: the user name, whatever the display name", [](CContactRecord& c) { c.displayName = "Bertie"; },
       "bert", "", "Profile for bert"},
      {"only a company and a display name", [](CContactRecord& c) { c.company = "Shop", c.displayName = "Bertie"; },
       "Bertie", "bert", "Profile for Bertie (bert)"},
      {"nothing but the user name", [](CContactRecord&) {}, "bert", "", "Profile for bert"},
      {"a name equal to the user name", [](CContactRecord& c) { c.firstName = "bert"; }, "bert", "",
       "Profile for bert"},
      {"a telephone contact", [](CContactRecord& c) { c.kind = CContactRecord::kKindPhone, c.firstName = "Shop"; },
       "Shop", "This is a ZezoRov contact", "Profile for Shop (bert)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so that no edit carries over into the next one.
    CContactRecord record = User("bert");
    c.edit(record);
    const SProfileCard card = ProfileCardOf(record, kToday);
    EXPECT_EQ(card.name, c.nameLine);
    EXPECT_EQ(card.userName, c.userLine);
    EXPECT_EQ(card.caption, c.caption);
  }
}

// Several statuses share a text and an icon, such as 2 and 7 for offline. Kinds 2 and 3 get
// neither, even with status 3, which reads as online for kind 1.
TEST(ProfileCard, PresenceTextAndIconByStatusAndKind) {
  struct Case {
    uint32_t kind;
    int32_t status;
    const char* text;
    int icon;
  } cases[] = {
      {1, 2, "(Offline)", 1},  {1, 7, "(Offline)", 1},       {1, 3, "(Online)", 2},  {1, 8, "(Online)", 2},
      {1, 4, "(Away)", 4},     {1, 5, "(Not available)", 5}, {1, 6, "(Busy)", 6},    {1, 100, "(Unknown)", 7},
      {1, 101, "(Unknown)", 7}, {1, 1, "(This contact is not in your contactlist.)", 7},
      {1, 0, "(This contact is not in your contactlist.)", 7},  {2, 3, "", 0}, {3, 3, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.status));
    CContactRecord record = User("bert");
    record.kind = c.kind;
    record.presenceStatus = c.status;
    const SProfileCard card = ProfileCardOf(record, kToday);
    EXPECT_EQ(card.status, c.text);
    EXPECT_EQ(card.statusIcon, c.icon);
  }
}

// Covers the rows one by one: present with data, absent without, and then the borders of the age,
// the location and the birth date.
TEST(ProfileCard, RowsOnlyForDataAndTheAgeByTodaysDate) {
  const SProfileCard full = ProfileCardOf(Full(), kToday);
  EXPECT_TRUE(full.birthDate.shown);
  // The expected text is built with the default locale, not written out, so the check doesn't
  // depend on the language settings of the machine.
  EXPECT_EQ(full.birthDate.text, QLocale().toString(QDate(1980, 3, 14), QLocale::LongFormat).toStdString());
  EXPECT_EQ(full.age.text, "46");
  EXPECT_EQ(full.gender.text, "Male");
  EXPECT_EQ(full.company.text, "Dijk Trading");
  EXPECT_EQ(full.location.text, "Utrecht, Utrecht, Netherlands");
  EXPECT_TRUE(full.languagePresent);
  EXPECT_EQ(full.voipIn.text, "+31858889999");
  EXPECT_TRUE(full.numbers[0].shown);
  EXPECT_EQ(full.numbers[0].label, "Home:");
  EXPECT_EQ(full.numbers[0].text, "+31302345678");
  EXPECT_FALSE(full.numbers[1].shown);
  EXPECT_EQ(full.numbers[2].label, "Mobile:");
  EXPECT_EQ(full.homePage.text, "https://bert.example.org/");

  const SProfileCard sparse = ProfileCardOf(User("bert"), kToday);
  for (const SRow* row : {&sparse.birthDate, &sparse.age, &sparse.gender, &sparse.company, &sparse.location,
                          &sparse.voipIn, &sparse.homePage}) {
    EXPECT_FALSE(row->shown);
  }
  EXPECT_FALSE(sparse.languagePresent);

  // The age: one less before the birthday in the current year.
  struct Age {
    int year, month, day, age;
  } ages[] = {{1980, 12, 17, 46}, {1980, 12, 18, 45}, {1980, 11, 30, 46}, {1980, 12, 31, 45}, {2030, 1, 1, -4}};
  // The birthday itself counts as reached: 17 December gives 46, 18 December 45. The case of 30
  // November shows that the month decides before the day, as 30 is greater than 17 and the age is
  // still 46. A year of birth in the future isn't clamped: 2026 - 2030 = -4.
  for (const Age& a : ages) EXPECT_EQ(AgeOn(a.year, a.month, a.day, kToday), a.age) << a.month << "/" << a.day;

  // Location parts.
  struct Place {
    // Empty parts leave no stray comma. Countries 0 and 0xFFFF add nothing, whereas a code without
    // a name, such as 999, reads "Unknown" and so does make a row.
    const char* city;
    const char* state;
    int32_t country;
    const char* text;
  } places[] = {{"", "", 0, ""},           {"Utrecht", "", 0, "Utrecht"},    {"", "Bavaria", 276, "Bavaria, Germany"},
                {"", "", 0xFFFF, ""},      {"", "", 999, "Unknown"},         {"Paris", "", 250, "Paris, France"}};
  for (const Place& p : places) {
    CContactRecord record = User("bert");
    record.city = p.city;
    record.state = p.state;
    record.country = p.country;
    const SProfileCard card = ProfileCardOf(record, kToday);
    EXPECT_EQ(card.location.text, p.text);
    // The row is shown exactly when its text isn't empty.
    EXPECT_EQ(card.location.shown, *p.text != '\0');
  }

  // An invalid date, pending approval hides the numbers, gender 2.
  CContactRecord odd = Full();
  // 30 February doesn't exist. The birth date then carries a fixed text instead of a date.
  odd.birthMonth = 2, odd.birthDay = 30;
  odd.presenceStatus = CContactRecord::kStatusWaitingForApproval;
  odd.gender = 2;
  const SProfileCard card = ProfileCardOf(odd, kToday);
  EXPECT_EQ(card.birthDate.text, "Invalid DateTime");
  EXPECT_EQ(card.gender.text, "Female");
  for (const SRow& number : card.numbers) EXPECT_FALSE(number.shown);
}

// The record is a full one with only the user name changed, so the rows are hidden because of the
// account and not for want of data. The name and status texts are replaced as well.
TEST(ProfileCard, TheTestCallAccountShowsOnlyTheWebSite) {
  CContactRecord echo = Full();
  echo.userName = kTestAccount;
  const SProfileCard card = ProfileCardOf(echo, kToday);
  EXPECT_EQ(card.name, "Make a free test call");
  EXPECT_EQ(card.userName, kTestAccount);
  EXPECT_EQ(card.status, "(Test call)");
  EXPECT_EQ(card.statusIcon, 0);
  EXPECT_EQ(card.caption, std::string("Profile for ") + kTestAccount);
  EXPECT_TRUE(card.homePage.shown);
  // The link leads to the service's own base address, not to the home page stored in the record.
  EXPECT_EQ(card.homePageUrl, Engine::GetWwwBaseUrl());
  for (const SRow* row : {&card.birthDate, &card.gender, &card.company, &card.location, &card.voipIn}) {
    EXPECT_FALSE(row->shown);
  }
  for (const SRow& number : card.numbers) EXPECT_FALSE(number.shown);
}

// Stands in for the host and only notes what the window asks of it. Each list keeps the order of
// the calls, so a test can compare it as a whole.
class CRecordingHost final : public IProfileHost {
 public:
  void DialNumber(const std::string& number) override { dialled.push_back(number); }
  void AddContactFromProfile(const CContactRecord& contact) override { added.push_back(contact.userName); }
  void RequestChangedDisplayPicture(const std::string& userName) override { pictures.push_back(userName); }
  std::vector<std::string> dialled, added, pictures;
};

class ProfileWindow : public ::testing::Test {
 protected:
  // The application object comes first because Qt widgets can't be made without one. The date is
  // set before a contact is shown, and creating the window alone must not make it visible.
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    window = std::make_unique<CProfileDlg>(&host, kNoWindow);
    window->SetToday(kToday);
    // A fatal failure here keeps the test body from running, which would otherwise work on a
    // window that doesn't exist.
    ASSERT_TRUE(window->Create());
    EXPECT_FALSE(window->IsVisible());
  }
  // Asks for the item's own hidden flag, which a hidden parent doesn't change.
  bool Shown(int id) { return !window->ItemWidget(id)->isHidden(); }
  int Top(int id) { return window->ItemWidget(id)->y(); }
  // Qt's bottom() is the last row inside the rectangle, so one is added to get the first row below
  // it: an item at y 10 with height 20 has bottom() 29 and gives 30 here.
  int Bottom(int id) { return window->ItemWidget(id)->geometry().bottom() + 1; }
  // The shown controls from the personal separator down, in their order
  // on the card: each starts kGap below the one before it.
  void ExpectStacked(const std::vector<int>& values) {
    // Compares neighbours, so the first item only serves as the start. The list must leave out
    // hidden items, since the next shown row closes up to the one before them.
    for (size_t i = 1; i < values.size(); ++i) {
      EXPECT_EQ(Top(values[i]), Bottom(values[i - 1]) + kGap) << values[i];
    }
  }
  // Sends the dialog the notification of a click directly, with no mouse event, and then lets
  // pending events run so that the effects can be checked at once.
  void Click(int id) {
    SendCommand(window->GetId(), id, kNotifyClicked, window->GetItem(id));
    UiTest::ProcessEvents();
  }

  // Members are destroyed in reverse order: the window goes first, then the host whose address it
  // was given, and the profile scope last.
  App::Testing::CProfileScope profile;
  CRecordingHost host;
  std::unique_ptr<CProfileDlg> window;
};

TEST_F(ProfileWindow, AFullContactShowsEveryRowStackedAndItsPicture) {
  // The contact's stored picture.
  QImage picture(96, 96, QImage::Format_ARGB32);
  picture.fill(QColor(40, 104, 210));
  const std::string path = GetDisplayPicturePath("bert");
  ASSERT_FALSE(path.empty());
  // The image's save doesn't create missing folders, so the folder has to exist first. The picture
  // must be in place before the contact is shown.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));

  const CContactRecord bert = Full();
  // With true as the second argument the "Add contact" button is on the card; the sparse cases
  // pass false and expect it hidden.
  window->ShowContact(&bert, true);
  UiTest::ProcessEvents();
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->GetText(), "Profile for Bert van Dijk (bert)");
  EXPECT_EQ(window->GetItemText(kStatusText), "(Online)");
  EXPECT_EQ(window->StatusIcon(), 2);
  // The link of slot i has the id kNumberLinks + i, so the mobile number in slot 2 stays at + 2
  // although slot 1 is empty.
  EXPECT_EQ(window->GetItemText(kNumberLinks + 2), "+31612345678");
  for (int id : {kPersonalSeparator, kLocationSeparator, kNumbersSeparator, kBirthDate, kAge, kGender, kCompany,
                 kLocation, kVoip, kNumberLinks, kNumberLinks + 2, kHomePage, kAddContact}) {
    EXPECT_TRUE(Shown(id)) << id;
  }
  for (int id : {kNumberLinks + 1, kNumberLabels + 1, kNumberLinks + 3, kNumberLinks + 4}) EXPECT_FALSE(Shown(id)) << id;
  // The order is the layout from top to bottom. Going from the link of slot 0 straight to that of
  // slot 2 checks that the empty slot takes up no space.
  ExpectStacked({kPersonalSeparator, kBirthDate, kAge, kGender, kCompany, kLocationSeparator, kLocation,
                 kNumbersSeparator, kVoip, kNumberLinks, kNumberLinks + 2, kHomePage});
  EXPECT_EQ(Top(kBirthDateLabel), Top(kBirthDate));
  EXPECT_EQ(Top(kAddContact), Bottom(kHomePage) + 3 * kGap);
  EXPECT_EQ(window->Widget()->height(), Bottom(kAddContact) + 3 * kGap);
  EXPECT_EQ(window->GetItemText(kName).find("Bert van Dijk") != std::string::npos, true);
  EXPECT_EQ(host.pictures, std::vector<std::string>{"bert"});
  UiTest::WritePng(window->TopWidget(), "dialog-766-profile-full");
}

TEST_F(ProfileWindow, ASparseContactShowsOnlyItsHeadAndTheWindowShrinks) {
  CContactRecord carl = User("carl");
  carl.presenceStatus = CContactRecord::kStatusOffline;
  window->ShowContact(&carl, false);
  UiTest::ProcessEvents();
  for (int id : {kPersonalSeparator, kLocationSeparator, kNumbersSeparator, kBirthDate, kAge, kGender, kCompany,
                 kLocation, kVoip, kHomePage, kAddContact}) {
    EXPECT_FALSE(Shown(id)) << id;
  }
  EXPECT_FALSE(window->ItemWidget(kAddContact)->isEnabled());
  EXPECT_EQ(window->GetItemText(kStatusText), "(Offline)");
  EXPECT_EQ(window->StatusIcon(), 1);
  // The personal separator is hidden here but keeps its place, and the height is measured from its
  // lower edge.
  EXPECT_EQ(window->Widget()->height(), Bottom(kPersonalSeparator) + 2 * kGap);
  UiTest::WritePng(window->TopWidget(), "dialog-766-profile-sparse");

  // Only a home page: the numbers' separator and the row under the head.
  CContactRecord page = User("dora");
  page.homePage = "https://dora.example.org/";
  // The same window is used again, so whatever the previous contact hid or placed has to be worked
  // out anew.
  window->ShowContact(&page, false);
  EXPECT_FALSE(Shown(kPersonalSeparator));
  EXPECT_FALSE(Shown(kLocationSeparator));
  EXPECT_TRUE(Shown(kNumbersSeparator));
  EXPECT_EQ(Top(kNumbersSeparator), Bottom(kPersonalSeparator));
  EXPECT_EQ(Top(kHomePage), Bottom(kNumbersSeparator) + kGap);
  // One gap follows the last row and two more close the card.
  EXPECT_EQ(window->Widget()->height(), Bottom(kHomePage) + kGap + 2 * kGap);

  // Only a voip-in number: its row without the numbers' separator.
  CContactRecord voip = User("emil");
  voip.voipInNumber = "31858889999";
  window->ShowContact(&voip, false);
  EXPECT_FALSE(Shown(kNumbersSeparator));
  EXPECT_TRUE(Shown(kVoip));
  // Without a separator the first row starts right at the hidden one's lower edge, with no gap
  // between.
  EXPECT_EQ(Top(kVoip), Bottom(kPersonalSeparator));
  EXPECT_EQ(window->GetItemText(kVoip), "+31858889999");
}

TEST_F(ProfileWindow, NumberLinksDialAndAddContactAddsOnlyAUserOfTheService) {
  CContactRecord bert = Full();
  window->ShowContact(&bert, true);
  Click(kNumberLinks + 2);
  Click(kVoip);
  // The ordinary number is dialled as stored, plus sign included; the voip-in number goes out
  // without the plus that its link shows.
  EXPECT_EQ(host.dialled, (std::vector<std::string>{"+31612345678", "31858889999"}));

  CContactRecord shop = Full();
  shop.kind = CContactRecord::kKindPhone;
  shop.userName = "Shop";
  window->ShowContact(&shop, true);
  Click(kAddContact);
  EXPECT_TRUE(host.added.empty());
  EXPECT_TRUE(window->IsVisible());  // nothing happens for a telephone contact

  window->ShowContact(&bert, true);
  Click(kAddContact);
  EXPECT_EQ(host.added, std::vector<std::string>{"bert"});
  // Adding a user closes the window with the OK result, unlike the telephone contact above, which
  // leaves it open.
  EXPECT_FALSE(window->IsVisible());
  EXPECT_EQ(window->GetResult(), kIdOk);

  // Shown again without a record: the same contact, the status fresh.
  window->ShowContact(nullptr, false);
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->Contact().userName, "bert");
  EXPECT_EQ(window->GetText(), "Profile for Bert van Dijk (bert)");
  EXPECT_FALSE(Shown(kAddContact));
  EXPECT_EQ(host.pictures.back(), "bert");
}

}  // namespace
}  // namespace Zorv::Views
