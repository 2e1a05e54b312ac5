/*
 * Turns a contact record into a card of texts and flags, then places that card on a dialog.
 * ShowContact drives the work: it keeps a copy of the record, loads the picture, lets Fill build
 * the card and write its texts, and lets Layout stack the rows and size the window. Layout reads
 * the flags that Fill left in card_, so the two must run in this order. Clicks go back to the
 * host, which may be null. AddContact, OnClose and OnCancel save the window position that
 * OnInitDialog restores.
 */
#include "ui/views/profile/ProfileDlg.h"

#include <QDate>
#include <QLocale>
#include <QPainter>
#include <QWidget>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "messaging/VoipCommonTypes.h"
#include "phone/numbers/CountryTable.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;
using namespace Profile;

namespace Profile {

// Takes one year off while this year's birthday is still to come. Born on 15 June 2000, a person
// is 2024 - 2000 - 1 = 23 on 14 June 2024 and 24 the day after. A birth date in a later year gives
// a negative age.
int AgeOn(int year, int month, int day, const SDate& today) {
  int age = today.year - year;
  if (today.month < month || (today.month == month && today.day < day)) --age;
  return age;
}

namespace {

// The presence text and icon cell of a user of the service. The record
// holds no presence flags of its own: a status the service reports for a
// contact in the list stands as granted.
void UserStatus(int32_t status, std::string& text, int& icon) {
  const std::string offline = ::LoadTranslatedString(401, "Offline");
  switch (status) {
    case CContactRecord::kStatusOffline:
    case CContactRecord::kStatusAppearOffline: text = offline; icon = 1; return;
    case CContactRecord::kStatusOnline:
    case CContactRecord::kStatusOnlineSip: text = ::LoadTranslatedString(402, "Online"); icon = 2; return;
    case CContactRecord::kStatusAway: text = ::LoadTranslatedString(403, "Away"); icon = 4; return;
    case CContactRecord::kStatusNotAvailable: text = ::LoadTranslatedString(404, "Not available"); icon = 5; return;
    case CContactRecord::kStatusBusy: text = ::LoadTranslatedString(405, "Busy"); icon = 6; return;
    case CContactRecord::kStatusWaitingForApproval:
    case CContactRecord::kStatusShouldBeApproved: text = ::LoadTranslatedString(461, "Unknown"); icon = 7; return;
    // Any status not listed above ends here, so text and icon are set on every path.
    default: text = ::LoadTranslatedString(335, "This contact is not in your contactlist."); icon = 7; return;
  }
}

std::string LongDate(int year, int month, int day) {
  const QDate date(year, month, day);
  // A date that does not exist, such as 30 February, gives this fixed text, and the birth date row
  // is still shown with it.
  if (!date.isValid()) return "Invalid DateTime";
  return QLocale().toString(date, QLocale::LongFormat).toStdString();
}

}  // namespace

// Starts from an empty card and fills in only what the record has; a row left alone keeps shown =
// false and empty texts, which Fill and Layout rely on.
SProfileCard ProfileCardOf(const CContactRecord& c, const SDate& today) {
  SProfileCard card;
  // The test account returns early with only its home page row, whatever else its record holds.
  if (c.userName == kTestAccount) {
    card.name = ::LoadTranslatedString(157, "Make a free test call");
    card.userName = c.userName;
    card.caption = ::FormatTranslatedString(154, "Profile for %s", c.userName.c_str());
    card.status = "(Test call)";
    card.statusIcon = 0;
    card.homePage = {true, "", Engine::GetWwwBaseUrl()};
    card.homePageUrl = card.homePage.text;
    return card;
  }
  std::string name = FormatContactDisplayName(c, "FML");
  if (name.empty() && !c.displayName.empty()) name = c.displayName;
  // A name equal to the user name would show the same word twice, so that case takes the short
  // caption and leaves the line under the name empty.
  if (!name.empty() && name != c.userName) {
    card.name = name;
    card.userName = c.userName;
    card.caption = ::FormatTranslatedString(156, "Profile for %s (%s)", name.c_str(), c.userName.c_str());
  } else {
    card.name = c.userName;
    card.caption = ::FormatTranslatedString(154, "Profile for %s", c.userName.c_str());
  }
  if (c.kind == CContactRecord::kKindUser) {
    std::string text;
    UserStatus(c.presenceStatus, text, card.statusIcon);
    card.status = "(" + text + ")";
  } else {
    // Replaces the user name set above, so the line under the name never shows a telephone
    // contact's user name. The status text stays empty for such a contact.
    card.userName = ::LoadTranslatedString(159, "This is a ZezoRov contact");
    card.statusIcon = 0;
  }
  // 1 January 1900 is the record's mark for "no birth date". Birth date and age are set together,
  // so they are shown or hidden together.
  if (!(c.birthYear == 1900 && c.birthMonth == 1 && c.birthDay == 1)) {
    card.birthDate = {true, "", LongDate(c.birthYear, c.birthMonth, c.birthDay)};
    card.age = {true, "", std::to_string(AgeOn(c.birthYear, c.birthMonth, c.birthDay, today))};
  }
  if (c.gender == 1) card.gender = {true, "", ::LoadTranslatedString(200, "Male")};
  if (c.gender == 2) card.gender = {true, "", ::LoadTranslatedString(201, "Female")};
  if (!c.company.empty()) card.company = {true, "", c.company};
  // "invalid" is passed as the fallback and compared with the result, which tells an unknown
  // language code from a known one.
  card.languagePresent = GetLanguageNameFromIso639Code(c.GetLanguage(), "invalid") != "invalid";
  // City, state and country are joined with a comma only where something stands before it. City
  // "Utrecht", no state and the Netherlands give "Utrecht, Netherlands"; without the city there is
  // no leading comma. Country values 0 and 0xFFFF add nothing.
  std::string location = c.city;
  if (!c.state.empty()) location += (location.empty() ? "" : ", ") + c.state;
  if (c.country != 0 && c.country != 0xFFFF) {
    location += (location.empty() ? "" : ", ") + GetCountryName(c.country, "Unknown");
  }
  if (!location.empty()) card.location = {true, "", location};
  // The record holds this number without the plus sign; it is added for display only, and
  // OnCommand dials the stored form.
  if (!c.voipInNumber.empty()) card.voipIn = {true, "", "+" + c.voipInNumber};
  const bool pending = c.presenceStatus == CContactRecord::kStatusWaitingForApproval ||
                       c.presenceStatus == CContactRecord::kStatusShouldBeApproved;
  for (size_t i = 0; i < card.numbers.size(); ++i) {
    // While an approval is pending in either direction the contact's numbers stay off the card,
    // even when the record has them.
    if (c.numbers[i].empty() || pending) continue;
    card.numbers[i] = {true, GetPhoneNumberTypeName(c.numberTypes[i]) + ":", c.numbers[i]};
  }
  if (!c.homePage.empty()) {
    card.homePage = {true, "", c.homePage};
    card.homePageUrl = c.homePage;
  }
  return card;
}

}  // namespace Profile

// The presence icon: one 16 x 16 cell of the strip, centred.
class CProfileDlg::CStatusIcon final : public CStaticWindow {
 public:
  void SetCell(int cell) {
    cell_ = cell;
    // The cell may be set before the control has a window; it is kept and drawn at the first
    // paint.
    if (HasWindow()) Invalidate();
  }
  int Cell() const { return cell_; }

 protected:
  bool OnPaint(CPainter& painter) override {
    // The strip is loaded at the first paint and then kept. If loading fails nothing is drawn, and
    // the next paint tries again.
    if (!strip_.IsLoaded() && !strip_.LoadFromResource(kStatusIcons, "PNG")) return true;
    const SRect r = GetClientRect();
    // Cells lie side by side, so cell 2 starts at x = 32.
    const QImage cell = strip_.GetImage().copy(cell_ * 16, 0, 16, 16);
    painter.Qt().drawImage(r.left + (r.Width() - 16) / 2, r.top + (r.Height() - 16) / 2, cell);
    return true;
  }

 private:
  int cell_ = 0;
  CGdiImage strip_;
};

CProfileDlg::CProfileDlg(IProfileHost* host, WindowId parent)
    : CDialogWindow(kTemplate, parent), host_(host), statusIcon_(std::make_unique<CStatusIcon>()) {}

// Defined here because the unique_ptr member needs the complete CStatusIcon to delete it, and the
// header only declares that class.
CProfileDlg::~CProfileDlg() = default;

int CProfileDlg::StatusIcon() const { return statusIcon_->Cell(); }

bool CProfileDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  picture_.SubclassItem(kPicture, GetId());
  picture_.ModifyStyle(0, kStyleBorder);
  name_.SubclassItem(kName, GetId());
  name_.SetFontPointSize(13)
      .SetBackground(GetSysColor(ESysColor::kHighlight), GetSysColor(ESysColor::kBtnFace), true)
      .SetTextColor(GetSysColor(ESysColor::kHighlightText));
  statusIcon_->SubclassItem(kStatusIcon, GetId());
  const int separatorIds[] = {kPersonalSeparator, kLocationSeparator, kNumbersSeparator};
  for (size_t i = 0; i < separators_.size(); ++i) separators_[i].SubclassItem(separatorIds[i], GetId());
  // Seven single labels and the five number labels fill the twelve entries of labels_; the loop
  // below indexes both arrays together, so their sizes must agree.
  const int labelIds[] = {kBirthDateLabel, kAgeLabel, kGenderLabel, kCompanyLabel, kLocationLabel, kHomePageLabel,
                          kVoipLabel, kNumberLabels, kNumberLabels + 1, kNumberLabels + 2, kNumberLabels + 3,
                          kNumberLabels + 4};
  for (size_t i = 0; i < labels_.size(); ++i) {
    labels_[i].SubclassItem(labelIds[i], GetId());
    labels_[i].SetTextColor(Rgb(127, 127, 127));
  }
  numberLinks_[0].SubclassItem(kVoip, GetId());
  // Entry 0 is the voip-in link, so number slot i sits at i + 1.
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) numberLinks_[i + 1].SubclassItem(kNumberLinks + i, GetId());
  homePage_.SubclassItem(kHomePage, GetId());
  RestoreWindowPosition(GetId(), kPositionName, false);  // else the desktop centres it
  return true;
}

void CProfileDlg::ShowContact(const CContactRecord* contact, bool withAddContact) {
  ZORV_TRACE("CProfileDlg::ShowContact");
  if (!HasWindow()) return;
  TranslateWindow(GetId(), true);
  // Copied, so the caller's record need not outlive the call. With null the record from the last
  // call is used again, and the picture, age and texts are worked out anew.
  if (contact != nullptr) contact_ = *contact;
  LoadPicture();
  Fill();
  Layout(withAddContact);
  Invalidate();
  Show(true);
  if (host_ != nullptr) host_->RequestChangedDisplayPicture(contact_.userName);
}

void CProfileDlg::LoadPicture() {
  std::string bytes;
  // The default picture serves both a contact without a picture and one whose bytes cannot be
  // loaded as an image.
  if (!contact_.LoadDisplayPicture(bytes) || !picture_.LoadImageFromMemory(bytes.data(), bytes.size())) {
    picture_.LoadImageFromResource(kDefaultPicture, "PNG");
  }
  ShowItem(kPicture, true);
}

void CProfileDlg::Fill() {
  SDate today = today_;
  // The date is read at every fill, so the age stays right in a program that runs past midnight.
  if (!fixedToday_) {
    const QDate now = QDate::currentDate();
    today = {now.year(), now.month(), now.day()};
  }
  card_ = ProfileCardOf(contact_, today);
  SetText(card_.caption);
  name_.SetLabelText(card_.name, true);
  SetItemText(kUserName, card_.userName);
  SetItemText(kStatusText, card_.status);
  statusIcon_->SetCell(card_.statusIcon);
  // Texts are written for hidden rows too; an empty one clears what the previous contact left in
  // the control.
  SetItemText(kBirthDate, card_.birthDate.text);
  SetItemText(kAge, card_.age.text);
  SetItemText(kGender, card_.gender.text);
  SetItemText(kCompany, card_.company.text);
  SetItemText(kLocation, card_.location.text);
  SetItemText(kVoip, card_.voipIn.text);
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
    SetItemText(kNumberLabels + i, card_.numbers[i].label);
    SetItemText(kNumberLinks + i, card_.numbers[i].text);
  }
  homePage_.SetLinkText(card_.homePage.text);
  homePage_.SetURL(card_.homePageUrl);
}

void CProfileDlg::Layout(bool withAddContact) {
  auto widget = [this](int id) { return ItemWidget(id); };
  // QRect::bottom() is the last row inside the rectangle, so one is added: a control at y = 20
  // with height 15 ends at 35, not 34.
  auto bottom = [&](int id) { return widget(id)->geometry().bottom() + 1; };
  auto moveTo = [&](int id, int top) { widget(id)->move(widget(id)->x(), top); };
  auto show = [&](int id, bool shown) { ShowItem(id, shown); };
  // The personal separator is never moved and is the fixed anchor of the stack. Its geometry holds
  // even while it is hidden, so repeated calls start from the same place.
  int y = bottom(kPersonalSeparator);
  // A row of a label and a value at y, or hidden.
  auto row = [&](int label, int value, bool shown) {
    show(label, shown);
    show(value, shown);
    if (!shown) return;
    moveTo(label, y);
    moveTo(value, y);
    // The value's height decides where the next row starts: a value 15 high at y = 100 puts it at
    // 100 + 15 + 5 = 120. A hidden row returns earlier and takes no space.
    y = bottom(value) + kGap;
  };
  auto separator = [&](int id, bool shown) {
    show(id, shown);
    if (!shown) return;
    moveTo(id, y);
    y = bottom(id) + kGap;
  };
  // Age needs no test of its own, since it is shown only together with the birth date.
  const bool personal = card_.birthDate.shown || card_.gender.shown || card_.company.shown;
  show(kPersonalSeparator, personal);
  if (personal) y = bottom(kPersonalSeparator) + kGap;
  row(kBirthDateLabel, kBirthDate, card_.birthDate.shown);
  row(kAgeLabel, kAge, card_.age.shown);
  row(kGenderLabel, kGender, card_.gender.shown);
  row(kCompanyLabel, kCompany, card_.company.shown);
  separator(kLocationSeparator, card_.languagePresent || card_.location.shown);
  row(kLocationLabel, kLocation, card_.location.shown);
  bool anyNumber = card_.homePage.shown;
  for (const SRow& number : card_.numbers) anyNumber = anyNumber || number.shown;
  separator(kNumbersSeparator, anyNumber);
  row(kVoipLabel, kVoip, card_.voipIn.shown);
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) row(kNumberLabels + i, kNumberLinks + i, card_.numbers[i].shown);
  row(kHomePageLabel, kHomePage, card_.homePage.shown);
  if (withAddContact) {
    y += 2 * kGap;
    moveTo(kAddContact, y);
    y = bottom(kAddContact) + kGap;
  }
  show(kAddContact, withAddContact);
  // Also disabled when hidden, so that it cannot be triggered while it is off the card.
  EnableItem(kAddContact, withAddContact);
  y += 2 * kGap;
  // The client area ends at y; the frame keeps its width and position.
  const SRect outer = GetWindowRect();
  // The frame is the outer height less the client height. With 430 outside, 400 inside and y = 300
  // the new height is 430 - 400 + 300 = 330.
  SetWindowSize(outer.Width(), outer.Height() - GetClientRect().Height() + y);
}

bool CProfileDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == kAddContact) {
    AddContact();
    return true;
  }
  // The number dialled is the text the link shows, which Fill took unchanged from the record.
  if (code == kNotifyClicked && controlId >= kNumberLinks && controlId < kNumberLinks + CContactRecord::kNumberSlots) {
    if (host_ != nullptr) host_->DialNumber(GetItemText(controlId));
    return true;
  }
  if (code == kNotifyClicked && controlId == kVoip) {
    if (host_ != nullptr && !contact_.voipInNumber.empty()) host_->DialNumber(contact_.voipInNumber);
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CProfileDlg::AddContact() {
  ZORV_TRACE("CProfileDlg::OnBnClickedAddContact");
  // For a contact of another kind the click does nothing: no call to the host, and the card stays
  // open.
  if (contact_.kind != CContactRecord::kKindUser) return;
  if (host_ != nullptr) host_->AddContactFromProfile(contact_);
  // Saved before EndDialog, while the window is still in the place the user gave it. The card
  // closes even when there is no host.
  SaveWindowPosition(GetId(), kPositionName, false);
  EndDialog(kIdOk);
}

bool CProfileDlg::OnClose() {
  // Must come before the base class handles the close. This path does not go through OnCancel's
  // own save, so it stores the position itself.
  SaveWindowPosition(GetId(), kPositionName, false);
  return CDialogWindow::OnClose();
}

void CProfileDlg::OnCancel() {
  SaveWindowPosition(GetId(), kPositionName, false);
  EndDialog(kIdCancel);
}

}  // namespace Zorv::Views
