/*
 * Shows and edits the user's own profile: personal data, the display picture and the phone-number
 * rows in which the caller ID is chosen. The free functions in EditProfile work out rows, tool
 * tips and caller IDs from plain data, and ExchangeData carries `values` to and from the controls.
 * Server requests report to the listener methods, which clear their request field and at most send
 * a message to the window; OnMessage then changes `phoneInfos` and rebuilds the rows. An index in
 * `phoneInfos` is also a row number, so a change to the list must be followed by
 * RefreshNumberRows. Requests are started and cancelled under the framework lock, which Run gives
 * up while the dialog is open.
 */
#include "ui/views/profile/EditProfileDlg.h"

#include <algorithm>
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "app/ProfileValues.h"
#include "app/SettingsCalvanet.h"
#include "app/WebPages.h"
#include "app/windows/WindowHelpers.h"
#include "calls/PhoneInfoList.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/FlagSprite.h"
#include "platform/File.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Application.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/views/profile/DisplayPictureDlg.h"
#include "ui/views/verification/DialogAddPhonenumber.h"
#include "ui/views/verification/VerifyWizard.h"

namespace Zorv::Views {

using namespace Ui;
using namespace EditProfile;
namespace US = Session::Outbound::ConnectionServer::UserServer;

namespace {

constexpr ColorRef kGrey = Rgb(128, 128, 128);
// The number type whose verification also sets the caller ID for text messages and whose tool tip
// mentions them.
constexpr int kMobile = 3;
constexpr int kWebPageVoipIn = 11;

// Makes "+3120" and "3120" compare equal. Pluses inside the text stay, and since `last` stops at
// `first`, a text of pluses alone becomes empty.
std::string WithoutOuterPlus(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && text[first] == '+') ++first;
  while (last > first && text[last - 1] == '+') --last;
  return text.substr(first, last - first);
}

// This text stands as the number of the "no caller ID" entry. SelectedRowFor compares caller IDs
// with it, so it has to be the same string wherever the entry is made or looked for.
std::string Restricted() { return ::LoadTranslatedString(885, "presentation restricted"); }

}  // namespace

namespace EditProfile {

// A number of exactly kShownDigits characters is shown whole and a longer one is cut and gets
// three dots. ToolTipOf uses the same limit to offer the full number.
std::string ShownNumber(const std::string& number) {
  if (number.size() <= static_cast<size_t>(kShownDigits)) return number;
  return number.substr(0, kShownDigits) + "...";
}

// Turns the list into what each row displays, without touching a control. For a VoIP-in number,
// one verified number and "no caller ID", rows 0 to 2 are shown, and row 3, if kRows allows it,
// becomes the one for adding a number.
std::array<SRow, kRows> RowsOf(const std::vector<SPhoneInfo>& list, const std::string& voipInNumber,
                               const SRowTexts& texts) {
  std::array<SRow, kRows> rows{};
  // An empty list gives blank rows, without even the one for adding.
  if (list.empty()) return rows;
  int shownRows = 0, shownNumbers = 0;
  for (size_t r = 0; r < list.size() && r < static_cast<size_t>(kRows); ++r) {
    const SPhoneInfo& entry = list[r];
    SRow& row = rows[r];
    if (entry.kind == kNumber) {
      if (entry.slot >= 5) continue;
      row.shown = true;
      row.type = entry.type == 0 ? std::string("-") : GetPhoneNumberTypeName(entry.type);
      row.number = ShownNumber(entry.number);
      row.statusShown = true;
      row.button = kDeleteIcon;
      row.verifyShown = !entry.verified;
      row.status = entry.verified ? texts.verified : texts.notVerified;
      row.picture = entry.verified ? kVerifiedPicture : kUnverifiedPicture;
      row.state = entry.verified ? kStateVerified : kStateUnverified;
      // A number has to be verified before it can be picked as caller ID; until then the row
      // offers the verify button instead.
      row.radioEnabled = entry.verified;
      ++shownRows;
      ++shownNumbers;
    } else if (entry.kind == kVoipIn || entry.kind == kNoCallerId) {
      row.shown = true;
      // "No caller ID" has no type. BuildNumberRows hides the type control when this text is
      // empty.
      row.type = entry.kind == kVoipIn ? texts.voipIn : std::string();
      row.number = entry.kind == kVoipIn ? voipInNumber : texts.noCallerId;
      row.radioEnabled = true;
      row.picture = kInfoPicture;
      row.handCursor = true;
      row.state = entry.kind == kVoipIn ? kStateVoipIn : kStateNoCallerId;
      ++shownRows;
    }
  }
  // The row after the last shown one offers to add a number, as long as fewer than five numbers
  // are shown and a row is left.
  if (shownNumbers < 5 && shownRows < kRows) {
    rows[shownRows].addLabel = true;
    rows[shownRows].button = kAddIcon;
  }
  return rows;
}

// Changes every entry that matches apart from outer pluses and leaves the others as they are; a
// number that is not in the list has no effect.
void MarkVerified(std::vector<SPhoneInfo>& list, const std::string& number, bool flag) {
  const std::string wanted = WithoutOuterPlus(number);
  for (SPhoneInfo& entry : list) {
    if (WithoutOuterPlus(entry.number) == wanted) entry.verified = flag;
  }
}

// Returns the first match, with outer pluses ignored as in MarkVerified, or -1.
int FindPhoneInfo(const std::vector<SPhoneInfo>& list, const std::string& number) {
  const std::string wanted = WithoutOuterPlus(number);
  for (size_t i = 0; i < list.size(); ++i) {
    if (WithoutOuterPlus(list[i].number) == wanted) return static_cast<int>(i);
  }
  return -1;
}

int SelectedRowFor(const std::vector<SPhoneInfo>& list, const std::string& callerId, const std::string& restricted) {
  int selected = -1;
  // No caller ID at all and the "restricted" text mean the same: both lead to the "no caller ID"
  // entry.
  const bool none = callerId.empty() || callerId == restricted;
  for (size_t j = 0; j < list.size(); ++j) {
    const bool match = list[j].number == callerId || (none && list[j].kind == kNoCallerId);
    // An unverified number is not selected even when it is the caller ID; the result is then -1
    // unless another entry fits. The loop runs on after a hit, so of several matches the last one
    // counts.
    if (match && list[j].verified) selected = static_cast<int>(j);
  }
  return selected;
}

// Expects the list after the deletion and in the order PhoneInfosOf gives it. A VoIP-in number at
// the front is preferred; otherwise the "no caller ID" entry at the end is taken, which is row 2
// in a list of three.
SCallerId CallerIdAfterDelete(const std::vector<SPhoneInfo>& list, const std::string& restricted) {
  if (!list.empty() && list[0].kind == kVoipIn) return {list[0].number, 0, kVoipIn};
  return {restricted, static_cast<int>(list.size()) - 1, kNoCallerId};
}

std::string ToolTipOf(const std::vector<SPhoneInfo>& list, int controlId) {
  // Each group of controls has consecutive ids, one for each row, so kVerify + 2 belongs to row 2.
  auto in = [controlId](int first) { return controlId >= first && controlId < first + kRows; };
  int row = -1;
  for (int first : {kNumbers, kVerify, kDeleteOrAdd, kStatusImages}) {
    if (in(first)) row = controlId - first;
  }
  if (row < 0) return {};
  // A row beyond the list has no entry. That is where the add button is, hence the "Add
  // phonenumber" text for a missing entry below.
  const bool held = row < static_cast<int>(list.size());
  const SPhoneInfo* entry = held ? &list[static_cast<size_t>(row)] : nullptr;
  const std::string needed =
      ::LoadTranslatedString(1004, "Verification is needed if you want to use your phone number as your caller ID");
  if (in(kNumbers)) {
    return entry != nullptr && entry->kind == kNumber && entry->number.size() > static_cast<size_t>(kShownDigits)
               ? entry->number
               : std::string();
  }
  if (in(kVerify)) return entry != nullptr && entry->kind == kNumber && !entry->verified ? needed : std::string();
  if (in(kDeleteOrAdd)) {
    if (entry == nullptr) return ::LoadTranslatedString(1007, "Add phonenumber");
    return entry->kind == kNumber ? ::LoadTranslatedString(1006, "Delete phonenumber") : std::string();
  }
  if (entry == nullptr) return {};
  switch (entry->kind) {
    case kNumber:
      if (!entry->verified) return needed;
      if (entry->type == kMobile) {
        return ::LoadTranslatedString(812, "This mobile number is verified and can be used as your caller ID and for "
                                           "text messages (SMS).");
      }
      return ::LoadTranslatedString(745, "This phone number is verified and can be used as your caller ID.");
    case kVoipIn:
      return ::LoadTranslatedString(793, "Click here for more info on VoIP-in phone numbers");
    case kNoCallerId:
      return ::LoadTranslatedString(1005, "Click here for more info on caller ID");
    default:
      return {};
  }
}

SOwnProfileValues ValuesOf(const CContactRecord& own) {
  SOwnProfileValues v;
  v.userName = own.userName;
  v.email = own.emailAddress;
  v.homePage = own.homePage;
  v.state = own.state;
  v.city = own.city;
  v.address = own.address;
  v.firstName = own.firstName;
  v.middleName = own.middleName;
  v.lastName = own.lastName;
  v.company = own.company;
  v.zipCode = own.zipCode;
  v.gender = own.gender;
  v.country = own.country;
  // The date is taken over only when year, month and day are all filled in. The year 1900 counts
  // as not filled in, so 1 January 1900 is left out and 1 January 1901 is kept.
  if (own.birthYear > 1900 && own.birthMonth >= 1 && own.birthDay >= 1) {
    v.birthDate = {own.birthYear, own.birthMonth, own.birthDay};
  }
  // The number is brought to the form with a leading plus: "3120" becomes "+3120", and "+3120"
  // stays. The test for empty comes first because the first character is read.
  if (!own.voipInNumber.empty()) v.voipInNumber = own.voipInNumber[0] == '+' ? own.voipInNumber : "+" + own.voipInNumber;
  return v;
}

// The counterpart of ValuesOf for the fields the user can edit. User name and VoIP-in number are
// left out, so the record keeps its own.
void ApplyValues(const SOwnProfileValues& v, CContactRecord& own) {
  own.emailAddress = v.email;
  own.homePage = v.homePage;
  own.state = v.state;
  own.city = v.city;
  own.address = v.address;
  own.firstName = v.firstName;
  own.middleName = v.middleName;
  own.lastName = v.lastName;
  own.company = v.company;
  own.zipCode = v.zipCode;
  own.gender = v.gender;
  own.country = v.country;
  own.birthYear = static_cast<int16_t>(v.birthDate.year);
  own.birthMonth = static_cast<int16_t>(v.birthDate.month);
  own.birthDay = static_cast<int16_t>(v.birthDate.day);
}

// The order matters to others: VoIP-in first, then the numbers by slot, "no caller ID" last.
// CallerIdAfterDelete relies on both ends.
std::vector<SPhoneInfo> PhoneInfosOf(const CContactRecord& own, const std::array<bool, 5>& verified,
                                     const std::string& restricted) {
  std::vector<SPhoneInfo> list;
  const SOwnProfileValues values = ValuesOf(own);
  // This entry and the last one count as verified from the start, since SelectedRowFor passes over
  // entries that are not.
  if (!values.voipInNumber.empty()) list.push_back({values.voipInNumber, 0, true, 0, kVoipIn});
  for (int slot = 0; slot < CContactRecord::kNumberSlots; ++slot) {
    const std::string& number = own.numbers[static_cast<size_t>(slot)];
    if (number.empty()) continue;
    // The slot is kept beside the number because empty slots are skipped: numbers in slots 0 and 2
    // become neighbours in the list, and OnDeleteOrAdd can still find slot 1 free.
    list.push_back({number, own.numberTypes[static_cast<size_t>(slot)], verified[static_cast<size_t>(slot)], slot, kNumber});
  }
  list.push_back({restricted, 0, true, 0, kNoCallerId});
  return list;
}

}  // namespace EditProfile

CEditProfileDlg::CEditProfileDlg(Engine::CKernel& kernel, WindowId parent)
    : CDialogWindow(kTemplate, parent), kernel_(kernel) {}

// The dialog is the listener of both requests, so they are cancelled before it goes away; a later
// answer would reach a destroyed object.
CEditProfileDlg::~CEditProfileDlg() {
  Ng::CFrameworkLock lock;
  ForgetVerifiedRequest();
  if (deleteSession_ != nullptr) US::DeletePhoneNumber::Cancel(deleteSession_);
  deleteSession_ = nullptr;
}

// The caller holds the framework lock. Calling it again is harmless, because the field is null
// after the first time.
void CEditProfileDlg::ForgetVerifiedRequest() {
  if (verifiedRequest_ != nullptr) verifiedRequest_->Cancel();
  verifiedRequest_ = nullptr;
}

int CEditProfileDlg::Run() {
  // The caller comes in holding the framework lock. It is given up for as long as the modal loop
  // runs, so that other threads can go on, and the handlers take it themselves where they need it.
  Ng::CFrameworkUnlock unlock;
  return DoModal();
}

bool CEditProfileDlg::RequestPending() const {
  Ng::CFrameworkLock lock;
  return verifiedRequest_ != nullptr;
}

std::string CEditProfileDlg::GetDisplayPicturePath(const std::string& name) const {
  std::string folder;
  if (!::GetUserSubFolder(values.userName, "My Display Pictures", folder)) return {};
  return Platform::JoinPath(folder, name + ".png");
}

bool CEditProfileDlg::OnInitDialog() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CEditProfileDlg::OnInitDialog");
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  App::FillDateCombos(GetItem(kDay), GetItem(kMonth), GetItem(kYear), values.birthDate);
  size_t text = 0;
  for (int id : kHeaders) texts_[text++].SubclassItem(id, GetId());
  for (int id : kAddLabels) texts_[text++].SubclassItem(id, GetId());
  // At this point `text` counts the headers and add labels, so the bold type stops short of the
  // grey notes that the next loop puts behind them in the same array.
  for (size_t i = 0; i < text; ++i) texts_[i].SetBold(true);
  for (int id : {1588, 1591, 1592, kEmailNote, kCallerIdNote}) {
    CMyStatic& grey = texts_[text++];
    grey.SubclassItem(id, GetId());
    grey.SetTextColor(kGrey);
    grey.SetFontHeight(-9);
  }
  size_t title = 0;
  for (int id : {1544, 1545, 1546, kPictureTitle}) titles_[title++].SubclassItem(id, GetId());
  separators_[0].SubclassItem(1547, GetId());
  separators_[1].SubclassItem(1548, GetId());
  info_.Create(GetId());
  info_.SetSticky(true);
  SetDialogIcons(GetId());
  CComboBox gender(GetItem(kGender));
  gender.ResetContent();
  // The blank entry stands for "not given". ExchangeData finds the gender by its text and not by
  // its position, so these strings must be the same translations it loads.
  gender.AddString("");
  gender.AddString(::LoadTranslatedString(201, "Female"));
  gender.AddString(::LoadTranslatedString(200, "Male"));
  countryCombo_.SubclassItem(kCountry, GetId());
  const std::string none;
  countryCombo_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &none);
  App::CProfileValues().WriteProfileInt("Settings", "ProfileDialogShowAtLeastOnce", 1);
  const struct {
    int id;
    int limit;
  } limits[] = {{kEmail, 79},     {kHomePage, 39},  {kState, 39},   {kCity, 39},    {kAddress, 39},
                {kFirstName, 39}, {kMiddleName, 19}, {kLastName, 39}, {kCompany, 39}, {kZipCode, 14}};
  for (const auto& l : limits) CEditControl(GetItem(l.id)).SetLimitText(l.limit);
  ShowItem(kPictureTitle, true);
  ShowItem(kChangePicture, true);
  picture_.SubclassItem(kPicture, GetId());
  picture_.ModifyStyle(0, kStyleBorder);
  for (int r = 0; r < kRows; ++r) statusImages_[r].SubclassItem(kStatusImages + r, GetId());
  callerIdImage_.SubclassItem(kCallerIdImage, GetId());
  // Read once for the life of the dialog. Without permission the headers and notes are hidden,
  // BuildNumberRows works with blank rows and no verified numbers are asked for.
  callerIdAllowed_ = CWebConfig::GetInstance().IsCustomCallerIdAllowed();
  if (callerIdAllowed_) {
    callerIdImage_.LoadImageFromResource(kCallerIdInfoPicture, "PNG");
  } else {
    for (int id : kHeaders) ShowItem(id, false);
    ShowItem(kCallerIdImage, false);
    ShowItem(kCallerIdNote, false);
  }
  // Comes after the controls are attached, because it loads pictures into them. The rows first
  // show the verified states the dialog was given; the request below may correct them later.
  ExchangeData(false, true);
  if (callerIdAllowed_ &&
      !::Task::Verification::StartGetVerifiedNumbers(kernel_, values.userName, Engine::GetLabelNumber(), this,
                                                     verifiedRequest_)) {
    // A request that does not start is traced only, and the dialog opens with the states it has.
    ZORV_TRACE("GetVerificationInfo failed to start");
  }
  return true;
}

// Works out the rows afresh from `phoneInfos` and makes the controls follow. The result stays in
// `rows_`, where OnStatusImage and OnDeleteOrAdd look up what a clicked row stands for. It does
// not touch which radio button is checked.
void CEditProfileDlg::BuildNumberRows() {
  SRowTexts texts;
  texts.verified = ::LoadTranslatedString(1000, "Verified");
  texts.notVerified = ::LoadTranslatedString(999, "Not verified");
  texts.voipIn = ::LoadTranslatedString(1001, "VoIP-in");
  texts.noCallerId = ::LoadTranslatedString(998, "No CallerID");
  rows_ = callerIdAllowed_ ? RowsOf(phoneInfos, values.voipInNumber, texts) : std::array<SRow, kRows>{};
  for (int r = 0; r < kRows; ++r) {
    const SRow& row = rows_[r];
    // Type, status text and verify button are addressed for one row fewer than the other groups;
    // OnCommand uses the same bound for the verify buttons.
    if (r < kRows - 1) {
      SetItemText(kTypes + r, row.shown ? row.type : ::LoadTranslatedString(1002, "Home"));
      ShowItem(kTypes + r, row.shown && !row.type.empty());
      SetItemText(kStatusTexts + r, row.statusShown ? row.status : texts.notVerified);
      ShowItem(kStatusTexts + r, row.statusShown);
      ShowItem(kVerify + r, row.verifyShown);
    }
    SetItemText(kNumbers + r, row.shown ? row.number : texts.noCallerId);
    ShowItem(kNumbers + r, row.shown);
    ShowItem(kRadios + r, row.shown);
    EnableItem(kRadios + r, row.radioEnabled);
    // Cleared first, so that a row that no longer has a picture does not keep the former one.
    statusImages_[r].ClearImages();
    if (row.picture != 0) statusImages_[r].LoadImageFromResource(row.picture, "PNG");
    statusImages_[r].SetHandCursor(row.handCursor);
    ShowItem(kStatusImages + r, row.picture != 0);
    ShowItem(kAddLabels[r], row.addLabel);
    if (auto* button = qobject_cast<QAbstractButton*>(ItemWidget(kDeleteOrAdd + r)); button != nullptr) {
      CGdiImage icon;
      if (row.button != 0 && icon.LoadFromResource(row.button, "PNG")) button->setIcon(icon.GetIcon());
      // This also brings back a button that OnDeleteOrAdd disabled when it was clicked.
      button->setEnabled(row.button != 0);
    }
    ShowItem(kDeleteOrAdd + r, row.button != 0);
    for (int first : {kNumbers, kVerify, kDeleteOrAdd, kStatusImages}) {
      if (QWidget* control = ItemWidget(first + r)) {
        // Set again at each rebuild, since the text depends on the entry that now stands in the
        // row and on whether it is verified.
        control->setToolTip(QString::fromStdString(ToolTipOf(phoneInfos, first + r)));
        control->setToolTipDuration(10000);
      }
    }
  }
}

// With `fromControls` the controls are read into `values`; otherwise `values` is written to the
// controls, replacing what is in them. `rebuild` lays out the number rows as well, in both
// directions.
void CEditProfileDlg::ExchangeData(bool fromControls, bool rebuild) {
  if (fromControls) {
    if (rebuild) BuildNumberRows();
    values.email = GetItemText(kEmail);
    values.homePage = GetItemText(kHomePage);
    values.state = GetItemText(kState);
    values.city = GetItemText(kCity);
    values.address = GetItemText(kAddress);
    values.firstName = GetItemText(kFirstName);
    values.middleName = GetItemText(kMiddleName);
    values.lastName = GetItemText(kLastName);
    values.company = GetItemText(kCompany);
    values.zipCode = GetItemText(kZipCode);
    values.country = countryCombo_.GetSelectedCountry();
    values.birthDate = App::GetDateFromCombos(GetItem(kDay), GetItem(kMonth), GetItem(kYear));
    CComboBox gender(GetItem(kGender));
    const int chosen = gender.GetCurSel();
    const std::string genderText = chosen >= 0 ? gender.GetItemText(chosen) : std::string();
    // Stored as 1 for male, 2 for female and 0 for the blank entry or no selection.
    values.gender = genderText.empty()                                       ? 0
                    : genderText == ::LoadTranslatedString(200, "Male")     ? 1
                    : genderText == ::LoadTranslatedString(201, "Female")   ? 2
                                                                             : 0;
    // Reset before the radio buttons are read: if none is checked, the caller ID is empty and the
    // row -1, while `callerIdKind` keeps its last value.
    values.callerId.clear();
    selectedRow_ = -1;
    for (int r = 0; r < kRows; ++r) {
      if (!IsButtonChecked(kRadios + r)) continue;
      selectedRow_ = r;
      if (r < static_cast<int>(phoneInfos.size())) {
        values.callerId = phoneInfos[static_cast<size_t>(r)].number;
        values.callerIdKind = phoneInfos[static_cast<size_t>(r)].kind;
      }
    }
    return;
  }
  CComboBox gender(GetItem(kGender));
  const std::string wanted = values.gender == 1   ? ::LoadTranslatedString(200, "Male")
                             : values.gender == 2 ? ::LoadTranslatedString(201, "Female")
                                                  : std::string();
  for (int i = 0; i < gender.GetCount(); ++i) {
    if (gender.GetItemText(i) == wanted) gender.SetCurSel(i);
  }
  // A country the list does not have falls back to the first entry.
  if (countryCombo_.SelectCountry(values.country) < 0 && countryCombo_.Combo() != nullptr) {
    countryCombo_.Combo()->setCurrentIndex(0);
  }
  picture_.ClearImages();
  // The name is tested as well as the path, because an empty name would still give a path, one
  // ending in "/.png".
  if (const std::string path = GetDisplayPicturePath(values.displayPicture);
      !path.empty() && !values.displayPicture.empty()) {
    picture_.LoadImageFromFile(path);
  }
  // Applied on each pass and not just when the answer arrives, so a number added to the list later
  // is also recognised as verified.
  for (const std::string& number : verifiedNumbers_) MarkVerified(phoneInfos, number, true);
  // When no row fits, the former selection stays.
  if (const int row = SelectedRowFor(phoneInfos, values.callerId, Restricted()); row >= 0) {
    selectedRow_ = row;
    values.callerIdKind = phoneInfos[static_cast<size_t>(row)].kind;
  }
  // Has to follow the marking above, otherwise the rows would still show the old states.
  if (rebuild) BuildNumberRows();
  SetItemText(kUserName, values.userName);
  SetItemText(kEmail, values.email);
  SetItemText(kHomePage, values.homePage);
  SetItemText(kState, values.state);
  SetItemText(kCity, values.city);
  SetItemText(kAddress, values.address);
  SetItemText(kFirstName, values.firstName);
  SetItemText(kMiddleName, values.middleName);
  SetItemText(kLastName, values.lastName);
  SetItemText(kCompany, values.company);
  SetItemText(kZipCode, values.zipCode);
  for (int r = 0; r < kRows; ++r) CheckButton(kRadios + r, r == selectedRow_);
}

void CEditProfileDlg::RefreshNumberRows() {
  // Called on the GUI thread only: the listeners hand their results over.
  BuildNumberRows();
  ExchangeData(false, true);
}

void CEditProfileDlg::ShowDeleteNumberError() {
  App::Message_Box(GetId(),
                   ::LoadTranslatedString(1008, "Error deleting phonenumber. Please try again later.\r\nIf the problem "
                                                "persists contact the helpdesk"),
                   "", kMbOk | kMbIconError);
}

bool CEditProfileDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked) {
    // The distance from the group's first id is the row: a click on kVerify + 1 verifies row 1.
    if (controlId >= kVerify && controlId < kVerify + kRows - 1) {
      OnVerify(controlId - kVerify);
      return true;
    }
    if (controlId >= kDeleteOrAdd && controlId < kDeleteOrAdd + kRows) {
      OnDeleteOrAdd(controlId - kDeleteOrAdd);
      return true;
    }
    if (controlId == kChangePicture) {
      ChangeDisplayPicture();
      return true;
    }
    if (controlId >= kStatusImages && controlId < kStatusImages + kRows) {
      OnStatusImage(controlId - kStatusImages);
      return true;
    }
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CEditProfileDlg::ChangeDisplayPicture() {
  CDisplayPictureDlg dialog(values.userName, GetId());
  // Starts from the stored setting. The picture dialog itself changes files only; the setting and
  // the message to the server follow in ChangeDisplayPictureTo after OK.
  dialog.chosenName = App::CSettingsCalvanet::GetInstance().GetMyDisplayPicture();
  if (dialog.DoModal() != kIdOk) return;
  ChangeDisplayPictureTo(dialog.chosenName);
}

bool CEditProfileDlg::ChangeDisplayPictureTo(const std::string& name) {
  // A refusal is collected under the lock and shown after its release, because the message box
  // waits for the user and would hold up the other threads for that time.
  std::string refusal;
  std::string path;
  uint32_t sum = 0;
  bool summed = false;
  {
    Ng::CFrameworkLock lock;
    ZORV_TRACE("CEditProfileDlg::ChangeDisplayPicture");
    if (!kernel_.IsLoggedOn()) {
      refusal = ::LoadTranslatedString(
          944, "Failed to change your picture.\r\nYou are not logged on anymore, please relogon first.");
    } else {
      std::string folder;
      // Without the folder the change ends here with false and without a message.
      if (!::GetUserSubFolder(kernel_.GetLoggedOnUser(), DisplayPicture::kFolder, folder)) return false;
      path = Platform::JoinPath(folder, name + ".png");
      const int64_t size = Platform::FileSize(path);
      // Tested before the conversion below, where a negative size would turn into a huge one and
      // be reported as too big.
      if (size < 0) {
        refusal = ::LoadTranslatedString(942, "Failed to change your displaypicture.\r\nThe file size could not be "
                                              "retrieved, please select another picture.");
      } else if (static_cast<uint64_t>(size) >= kPictureLimit) {
        refusal = ::FormatTranslatedString(941,
                                           "The picture you selected is too big. Please select a displaypicture "
                                           "that is less than %d kByte in size.",
                                           static_cast<int>(kPictureLimit / 1024));
      } else {
        App::CSettingsCalvanet& settings = App::CSettingsCalvanet::GetInstance();
        settings.SetMyDisplayPicture(name);
        settings.Save();
        summed = ::ComputeFileChecksum(path, sum);
        // Sent only when the checksum could be computed; the setting is stored in either case.
        if (summed) kernel_.SendChangeDisplayPictureMessage(sum);
      }
    }
  }
  if (!refusal.empty()) {
    App::Message_Box(GetId(), refusal, "", kMbOk | kMbIconError);
    return false;
  }
  values.displayPicture = name;
  picture_.ClearImages();
  picture_.LoadImageFromFile(path);
  if (onPictureChanged) onPictureChanged();
  return true;
}

void CEditProfileDlg::OnStatusImage(int row) {
  // Uses the state of the last rebuild. The pictures of ordinary phone numbers do nothing when
  // clicked.
  const int state = rows_[static_cast<size_t>(row)].state;
  if (state == kStateVoipIn) {
    App::OpenUrl(App::GetWebsiteUrl(kWebPageVoipIn) + App::GetLanguageCode());
  } else if (state == kStateNoCallerId) {
    if (QWidget* image = ItemWidget(kStatusImages + row)) image->setFocus();
    // The translated text goes in as an argument and not as the format, so a percent sign in it is
    // shown as it is.
    info_.ShowNearControl(kStatusImages + row, 100, "%s",
                          ::LoadTranslatedString(1003, "Your caller ID is the number the people you call see. "
                                                       "Without a caller ID they see no number.")
                              .c_str());
  }
}

void CEditProfileDlg::OnVerify(int row) {
  // Reads the controls first, because VerifyEntry writes `values` back over them when it succeeds.
  ExchangeData(true, true);
  if (row >= static_cast<int>(phoneInfos.size()) || phoneInfos[static_cast<size_t>(row)].kind != kNumber) return;
  VerifyEntry(row, row);
}

// `index` is the place in `phoneInfos`, `selectRow` the row to select afterwards. If the
// verification is not completed, list, settings and selection stay as they were.
void CEditProfileDlg::VerifyEntry(int index, int selectRow) {
  // A copy and not a reference, which would be left dangling if the list changed while the
  // verification is open.
  const SPhoneInfo entry = phoneInfos[static_cast<size_t>(index)];
  SVerificationServices services;
  services.kernel = &kernel_;
  services.ownCountry = values.country;
  if (!StartNumberVerification(services, values.userName, Engine::GetLabelNumber(), entry.number, GetId())) return;
  App::CSettingsCalvanet& settings = App::CSettingsCalvanet::GetInstance();
  Calls::CPhoneInfoList::GetInstance().SetSelected(entry.number);
  settings.SetCallerIdForCalls(entry.number);
  // The other number types leave the caller ID for text messages alone.
  if (entry.type == kMobile) settings.SetCallerIdForSms(entry.number);
  settings.Save();
  values.callerId = settings.GetCallerIdForCalls();
  values.callerIdKind = entry.kind;
  // Just a starting value: ExchangeData looks the row up by the caller ID and replaces this when
  // it finds one.
  selectedRow_ = selectRow;
  // Must come before ExchangeData, since SelectedRowFor does not accept an entry that is still
  // unverified.
  MarkVerified(phoneInfos, entry.number, true);
  ExchangeData(false, true);
}

// A row within the list asks for its number to be deleted; a row behind it is the one for adding.
void CEditProfileDlg::OnDeleteOrAdd(int row) {
  if (row < static_cast<int>(phoneInfos.size())) {
    // Stops a second click while the server is working. BuildNumberRows enables the button again
    // after success or failure.
    EnableItem(kDeleteOrAdd + row, false);
    const SPhoneInfo entry = phoneInfos[static_cast<size_t>(row)];
    if (entry.kind != kNumber) return;
    bool started = false;
    {
      Ng::CFrameworkLock lock;
      ZORV_TRACE("CEditProfileDlg::OnBnClickedButtonListPhonenumbersAddDelete");
      // One deletion runs at a time. An earlier one is cancelled, and the listeners ignore answers
      // that do not belong to `deleteSession_`.
      if (deleteSession_ != nullptr) US::DeletePhoneNumber::Cancel(deleteSession_);
      deleteSession_ = nullptr;
      started = US::DeletePhoneNumber::Start(this, 0, deleteSession_, values.userName, entry.number);
    }
    if (started) {
      // The row stays until the server has confirmed; kNumberDeleted or kDeleteError ends the busy
      // state.
      SetBusy(true);
      return;
    }
    ZORV_TRACE("DeletePhoneNumber, failed");
    ShowDeleteNumberError();
    RefreshNumberRows();
    return;
  }
  if (!rows_[static_cast<size_t>(row)].addLabel) return;
  // What the user has typed is saved into `values` now, because RefreshNumberRows writes `values`
  // back to the controls after the number is added.
  ExchangeData(true, false);
  CDialogAddPhonenumber add(values.userName, values.country, GetId());
  if (values.country != 0) add.SetCountry(values.country);
  if (add.Run() != kIdOk) return;
  std::string number = add.NumberToSend();
  // Drops leading zeros: "003120" becomes "3120". A number of zeros alone becomes empty, which is
  // the `npos` case.
  number.erase(0, number.find_first_not_of('0') == std::string::npos ? number.size() : number.find_first_not_of('0'));
  // The new number takes the first free slot among the profile's five.
  int slot = 0;
  // With slots 0, 1 and 3 in use, the loop passes 0 and 1 and stops at 2. It also ends at 5, when
  // all are taken.
  for (bool taken = true; taken && slot < 5;) {
    taken = false;
    for (const SPhoneInfo& held : phoneInfos) taken = taken || (held.kind == kNumber && held.slot == slot);
    if (taken) ++slot;
  }
  SPhoneInfo added;
  added.number = number;
  added.slot = slot;
  // The telephone numbers come before "No CallerID".
  auto place = std::find_if(phoneInfos.begin(), phoneInfos.end(),
                            [](const SPhoneInfo& held) { return held.kind == kNoCallerId; });
  phoneInfos.insert(place, added);
  RefreshNumberRows();
  // Searched after the refresh, which may already have marked the number as verified from the
  // server's list. In that case no verification is started.
  const int found = FindPhoneInfo(phoneInfos, number);
  if (phoneInfos.size() > 1 && found >= 0 && phoneInfos[static_cast<size_t>(found)].kind == kNumber &&
      !phoneInfos[static_cast<size_t>(found)].verified) {
    VerifyEntry(found, row);
  }
}

void CEditProfileDlg::SetBusy(bool busy) {
  // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Leaving when
  // nothing changes keeps the two in balance.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CEditProfileDlg::IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) {
  ZORV_TRACE("CEditProfileDlg::IGetVerifiedNumbersSuccess");
  // The request is over, so the field is cleared and ForgetVerifiedRequest will not cancel it
  // later. The numbers travel with the message, and the list is changed in OnMessage.
  verifiedRequest_ = nullptr;
  SendNotifyAppMessage(GetId(), kVerifiedNumbers, 0, 0, MakePayload(numbers));
}

void CEditProfileDlg::IGetVerifiedNumbersNoData() {
  ZORV_TRACE("CEditProfileDlg::IGetVerifiedNumbersNoData");
  // Nothing is sent, so the rows keep the verified states they have.
  verifiedRequest_ = nullptr;
}

void CEditProfileDlg::IGetVerifiedNumbersFailed(const std::string& text) {
  ZORV_TRACE("GetVerificationInfo failed with error: %s", text.c_str());
  verifiedRequest_ = nullptr;
}

void CEditProfileDlg::IDeletePhoneNumberSuccess(US::DeletePhoneNumber::CDeletePhoneNumberRef request, uintptr_t,
                                                const std::string& phoneNumber) {
  ZORV_TRACE("CEditProfileDlg::IDeletePhoneNumberSuccess");
  // An answer to a request that has since been replaced or cancelled is dropped.
  if (request != deleteSession_) return;
  deleteSession_ = nullptr;
  SendNotifyAppMessage(GetId(), kNumberDeleted, 0, 0, MakePayload(phoneNumber));
}

void CEditProfileDlg::IDeletePhoneNumberFailed(US::DeletePhoneNumber::CDeletePhoneNumberRef request, uintptr_t,
                                               const std::string& text) {
  ZORV_TRACE("%s (%s)", "CEditProfileDlg::IDeletePhoneNumberFailed", text.c_str());
  if (request != deleteSession_) return;
  deleteSession_ = nullptr;
  // The server's text goes to the trace only; the user gets the general message of
  // ShowDeleteNumberError.
  SendNotifyAppMessage(GetId(), kDeleteError);
}

intptr_t CEditProfileDlg::OnMessage(SAppMessage& message) {
  switch (message.message) {
    case kVerifiedNumbers:
      if (const auto* numbers = message.Payload<std::vector<std::string>>()) {
        for (const std::string& number : *numbers) {
          // Remembered besides being applied, so that ExchangeData can mark numbers that join the
          // list later.
          verifiedNumbers_.push_back(number);
          MarkVerified(phoneInfos, number, true);
        }
      }
      RefreshNumberRows();
      return 0;
    case kNumberDeleted: {
      SetBusy(false);
      const std::string* deleted = message.Payload<std::string>();
      if (deleted == nullptr) return 0;
      // Removes each entry that matches. The search starts anew after every removal, because the
      // indices behind it have shifted.
      for (int i = FindPhoneInfo(phoneInfos, *deleted); i >= 0; i = FindPhoneInfo(phoneInfos, *deleted)) {
        phoneInfos.erase(phoneInfos.begin() + i);
      }
      Calls::CPhoneInfoList& list = Calls::CPhoneInfoList::GetInstance();
      // The caller ID moves only when it was the deleted number. This follows the removal, since
      // CallerIdAfterDelete counts the remaining entries: with one number and "no caller ID" left,
      // it gives row 1.
      if (list.GetSelected() == *deleted || values.callerId == *deleted) {
        const SCallerId moved = CallerIdAfterDelete(phoneInfos, Restricted());
        list.SetSelected(moved.callerId);
        values.callerId = moved.callerId;
        values.callerIdKind = moved.kind;
        selectedRow_ = moved.row;
        for (int r = 0; r < kRows; ++r) CheckButton(kRadios + r, r == selectedRow_);
      }
      RefreshNumberRows();
      return 0;
    }
    case kRefreshRows:
      RefreshNumberRows();
      return 0;
    case kDeleteError:
      SetBusy(false);
      ShowDeleteNumberError();
      // Also enables the delete button again, so that the user can retry.
      RefreshNumberRows();
      return 0;
    default:
      return CDialogWindow::OnMessage(message);
  }
}

void CEditProfileDlg::OnOK() {
  // Reads the controls before the check, so `values` holds what the user entered even when the
  // address is refused and the dialog stays open.
  ExchangeData(true, true);
  if (!App::IsValidEmailAddress(values.email)) {
    App::Message_Box(GetId(), ::LoadTranslatedString(224, "The email address you supplied is not a valid address"), "",
                     kMbOk | kMbIconError);
    if (auto* edit = qobject_cast<QLineEdit*>(ItemWidget(kEmail))) {
      edit->setFocus();
      edit->selectAll();
    }
    return;
  }
  EndOk(true);
}

// The controls are not read here, so edits typed since the last exchange do not reach `values`.
void CEditProfileDlg::OnCancel() { EndOk(false); }

void CEditProfileDlg::EndOk(bool ok) {
  {
    Ng::CFrameworkLock lock;
    ZORV_TRACE(ok ? "CEditProfileDlg::OnOK" : "CEditProfileDlg::OnCancel");
    // Cancelled before the dialog ends, so that no answer arrives for a window that is closing.
    // The lock is released again before the window calls below.
    ForgetVerifiedRequest();
  }
  info_.Hide();
  EndDialog(ok ? kIdOk : kIdCancel);
}

void CEditProfileDlg::OnDestroy() {
  {
    Ng::CFrameworkLock lock;
    ZORV_TRACE("CEditProfileDlg::OnDestroy");
    // A deletion still under way is given up here, when the window goes, and not already in EndOk.
    if (deleteSession_ != nullptr) US::DeletePhoneNumber::Cancel(deleteSession_);
    deleteSession_ = nullptr;
  }
  // The busy cursor applies to the whole application and would outlast the dialog if a deletion
  // was pending.
  SetBusy(false);
  CDialogWindow::OnDestroy();
}

}  // namespace Zorv::Views
