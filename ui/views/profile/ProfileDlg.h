// CProfileDlg: the one read-only profile card of another person (a user of
// the service, a telephone contact or the test-call account), template 766.
// The main window makes it once, hidden; every "View profile" fills and
// shows it through ShowContact. It shows the name, the presence and the
// display picture, then only the rows the contact has data for, stacked from
// the top, and sizes itself to them; its number links dial, its "Add
// contact" button (when asked for) adds a user of the service.
//
//   CProfileDlg profile(host, main.GetId());
//   profile.Create();
//   profile.ShowContact(&contact, false);
//   profile.ShowContact(nullptr, false);   // the same contact again, fresh
//
// What the card shows is worked out by ProfileCardOf (a plain function of
// the record and today's date); the window only places it.
//
// GUI thread only.
#pragma once

#include <array>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "ui/platform/DialogWindow.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/Separator.h"
#include "ui/skin/controls/GdiImageCtrl.h"
#include "ui/skin/controls/HyperlinkButton.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/skin/controls/StaticAdvanced.h"

namespace Zorv::Views {

namespace Profile {
inline constexpr int kTemplate = 766;
inline constexpr int kPicture = 1287, kName = 1307, kUserName = 1308, kStatusIcon = 1321, kStatusText = 1322;
inline constexpr int kPersonalSeparator = 1318, kLocationSeparator = 1319, kNumbersSeparator = 1320;
inline constexpr int kBirthDateLabel = 1306, kBirthDate = 1311, kAgeLabel = 1304, kAge = 1312;
inline constexpr int kGenderLabel = 1303, kGender = 1313, kCompanyLabel = 1573, kCompany = 1574;
inline constexpr int kLocationLabel = 1314, kLocation = 1315, kVoipLabel = 1340, kVoip = 1341;
inline constexpr int kNumberLabels = 1330, kNumberLinks = 1335;  // + 0..4
inline constexpr int kHomePageLabel = 1317, kHomePage = 1316, kAddContact = 1002;
inline constexpr int kGap = 5;
inline constexpr int kDefaultPicture = 896;
inline constexpr int kStatusIcons = 203;  // 16 x 16 cells
inline constexpr const char* kTestAccount = "henn002";
inline constexpr const char* kPositionName = "Profile Dialog";

struct SDate {
  int year = 1900, month = 1, day = 1;
};
struct SRow {
  bool shown = false;
  std::string label;  // the numbers' labels only
  std::string text;
};
// What the card shows of a record.
struct SProfileCard {
  std::string caption;
  std::string name;      // the name line, without its leading blank
  std::string userName;  // the line under it
  std::string status;    // "(Online)", "(Test call)", empty
  int statusIcon = 0;    // the cell of picture 203
  SRow birthDate, age, gender, company, location, voipIn, homePage;
  std::array<SRow, CContactRecord::kNumberSlots> numbers;
  bool languagePresent = false;  // counts for the location separator only
  std::string homePageUrl;
};
SProfileCard ProfileCardOf(const CContactRecord& contact, const SDate& today);
// The whole years between the birth date and today (not clamped).
int AgeOn(int year, int month, int day, const SDate& today);
}  // namespace Profile

// What the card asks of the main window.
class IProfileHost {
 public:
  // Dials a telephone number (target kind 2).
  virtual void DialNumber(const std::string& number) = 0;
  virtual void AddContactFromProfile(const CContactRecord& contact) = 0;
  // Fetches the contact's display picture when it changed.
  virtual void RequestChangedDisplayPicture(const std::string& userName) = 0;

 protected:
  ~IProfileHost() = default;
};

class CProfileDlg final : public Ui::CDialogWindow {
 public:
  CProfileDlg(IProfileHost* host, Ui::WindowId parent);
  ~CProfileDlg() override;

  // Fills, lays out and shows the card; no record: the one shown before.
  void ShowContact(const CContactRecord* contact, bool withAddContact);
  const CContactRecord& Contact() const { return contact_; }
  const Profile::SProfileCard& Card() const { return card_; }
  // The presence cell shown (tests).
  int StatusIcon() const;
  // Today's date for the age (tests fix it); the local date when not set.
  void SetToday(const Profile::SDate& today) { today_ = today; fixedToday_ = true; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnClose() override;
  void OnCancel() override;

 private:
  class CStatusIcon;
  void LoadPicture();
  void Fill();
  void Layout(bool withAddContact);
  void AddContact();

  IProfileHost* host_;
  CContactRecord contact_;
  Profile::SProfileCard card_;
  Profile::SDate today_;
  bool fixedToday_ = false;
  Ui::CGdiImageCtrl picture_;
  Ui::CStaticAdvanced name_;
  std::unique_ptr<CStatusIcon> statusIcon_;
  std::array<Ui::CSeparator, 3> separators_;
  std::array<Ui::CStaticAdvanced, 12> labels_;
  std::array<Ui::CHyperlinkButton, 6> numberLinks_;  // voip-in, then the five numbers
  Ui::CMyHyperLink homePage_;
};

}  // namespace Zorv::Views
