/*
 * Edits one contact in a window that serves two kinds: for a user of the service it shows the
 * supplied numbers and the own further numbers, for a telephone contact the name block and the own
 * numbers. ShowContact puts the controls back in their first places, fills the fields and moves
 * them for the kind. Edits to names and own numbers judge anew whether OK can be pressed. OK
 * checks the numbers, hands the changed record to the host and ends the dialog. Moves are relative
 * to the current positions, so layout_ records which one is applied, and it is undone before the
 * dialog ends.
 */
#include "ui/views/profile/ModifyContactDlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QWidget>

#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/FlagSprite.h"
#include "phone/numbers/PhoneNumber.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
using namespace ModifyContact;

namespace {

// Shown for a telephone contact and hidden for a user. The four markers are part of it, so showing
// the block also shows them until UpdateOkState decides.
constexpr int kNameBlock[] = {kFirstName, kMiddleName, kLastName, kCompany, kEmail, kAddress, kZipCode, kCity, kState,
                              kCountry,   1579,        1580,      1581,     1573,   1508,   1582,     1583,     1302,
                              1301,       1300,        kMarkers,  kMarkers + 1,     kMarkers + 2,     kMarkers + 3};
// The place in this list is the type number kept in the record: mobile is 3. The combo boxes are
// filled in this order and their selected index is stored as the type, so entries must not be
// reordered.
constexpr const char* kTypes[] = {"", "home", "office", "mobile", "voip", "fax"};

// The early return is needed because substr would throw for a start at npos. Inner spaces stay: "
// +49 1 " becomes "+49 1".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<int> Span(int first, int count) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

std::vector<int> Joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

namespace ModifyContact {

std::string ShownName(const CContactRecord& c) {
  std::string name;
  if (!(c.firstName.empty() && c.middleName.empty() && c.lastName.empty() && c.company.empty())) {
    name = FormatContactDisplayName(c, "FMLC");
  }
  if (name.empty() && !c.displayName.empty()) name = c.displayName;
  if (name.empty() || name == c.userName) name = c.userName;
  return name;
}

// Six characters of room are kept free. With a character width of 8 and a line of 100, twelve
// characters fit, so a six-letter name stays whole and a ten-letter one becomes its first six plus
// three dots. A width of 0 counts as 1 to keep the division valid.
std::string FittedName(const std::string& name, int charWidth, int lineWidth) {
  const int w = charWidth > 0 ? charWidth : 1;
  if (lineWidth >= w * (6 + static_cast<int>(name.size()))) return name;
  const int keep = std::max(0, lineWidth / w - 6);
  return name.substr(0, static_cast<size_t>(keep)) + "...";
}

// A telephone contact needs a name part and a number. Without a name the markers are asked for;
// with a name but no number OK is just off. For a user numbersEmpty starts as false and stays so,
// which enables OK whatever the fields hold.
SOkState OkStateOf(bool userOfTheService, const std::array<std::string, 4>& names,
                   const std::array<std::string, 10>& numbers) {
  bool numbersEmpty = !userOfTheService;
  for (const std::string& number : numbers) numbersEmpty = numbersEmpty && Trimmed(number).empty();
  bool namesEmpty = true;
  for (const std::string& name : names) namesEmpty = namesEmpty && name.empty();
  SOkState state;
  // A user of the service has no name fields to fill.
  if (namesEmpty && !userOfTheService) {
    state.markers = true;
  } else {
    state.enabled = !numbersEmpty;
  }
  return state;
}

}  // namespace ModifyContact

CModifyContactDlg::CModifyContactDlg(IModifyContactHost& host, WindowId parent)
    : CDialogWindow(kTemplate, parent), host_(host) {
  if (!Create()) ZORV_TRACE("CModifyContactDlg - the window could not be made");
}

CModifyContactDlg::~CModifyContactDlg() = default;

bool CModifyContactDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  info_.Create(GetId());
  info_.SetSticky(true);
  title_.SubclassItem(kTitle, GetId());
  title_.SetFontPointSize(13)
      .SetBackground(GetSysColor(ESysColor::kHighlight), GetSysColor(ESysColor::kBtnFace), true)
      .SetTextColor(GetSysColor(ESysColor::kHighlightText));
  country_.SubclassItem(kCountry, GetId());
  const std::string none;
  country_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &none);
  for (size_t i = 0; i < markers_.size(); ++i) {
    markers_[i].SubclassItem(kMarkers + static_cast<int>(i), GetId());
    markers_[i].SetFontBold(true).SetTextColor(Rgb(255, 0, 0));
  }
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
    CComboBox types(GetItem(kOwnTypes + i));
    types.ResetContent();
    for (const char* type : kTypes) {
      std::string text = type;
      TranslateString(text);
      types.AddString(text);
    }
  }
  // The layout's measures: the published numbers' group takes the place of
  // the own numbers' group for a telephone contact, the name block's for a user.
  auto top = [this](int id) { return ItemWidget(id)->y(); };
  // Measured once, while the controls still stand in their first places. With the supplied group
  // at 300 and the own group at 450 the offset would be -150: the own group moves up by 150 and
  // the window gets that much shorter.
  phoneOffset_ = top(kSuppliedGroup) - top(kOwnGroup);
  userOffset_ = top(kFirstName) - top(kSuppliedGroup);
  fullHeight_ = GetWindowRect().Height();
  const struct {
    int id;
    int limit;
  } limits[] = {{kFirstName, 39}, {kMiddleName, 19}, {kLastName, 39}, {kCompany, 39}, {kEmail, 79},
                {kAddress, 39},   {kZipCode, 14},    {kCity, 39},     {kState, 39}};
  for (const auto& l : limits) CEditControl(GetItem(l.id)).SetLimitText(l.limit);
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) CEditControl(GetItem(kOwnNumbers + i)).SetLimitText(kMaxNumber);
  ShowItem(kDontAsk, false);
  return true;
}

void CModifyContactDlg::ShowContact(CContactRecord contact) {
  ZORV_TRACE("CModifyContactDlg::ShowContact");
  if (!HasWindow()) return;
  // Undoes the former contact's layout before a new one is applied, since a second relative move
  // would add to the first. It also sets layout_ to 0, so edit messages during the filling do not
  // judge half-filled fields.
  RestoreLayout();
  contact_ = std::move(contact);
  kind_ = contact_.kind;
  const bool user = kind_ == CContactRecord::kKindUser;
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
    if (user) {
      SetItemText(kSuppliedNumbers + i, contact_.numbers[i]);
      SetItemText(kSuppliedLabels + i, GetPhoneNumberTypeName(contact_.numberTypes[i]) + ":");
      SetItemText(kOwnNumbers + i, contact_.furtherNumbers[i]);
      CComboBox(GetItem(kOwnTypes + i)).SetCurSel(contact_.furtherNumberTypes[i]);
    } else {
      SetItemText(kOwnNumbers + i, contact_.numbers[i]);
      CComboBox(GetItem(kOwnTypes + i)).SetCurSel(contact_.numberTypes[i]);
      // Cleared because Numbers reads these hidden fields too, and a former user's numbers would
      // count for this contact.
      SetItemText(kSuppliedNumbers + i, "");
      SetItemText(kSuppliedLabels + i, "");
    }
  }
  const std::string shown = ShownName(contact_);
  const bool noParts =
      contact_.firstName.empty() && contact_.middleName.empty() && contact_.lastName.empty() && contact_.company.empty();
  // With no name part the shown name goes into the first-name field, so a contact known just by
  // its user name does not start as nameless.
  SetItemText(kFirstName, noParts ? shown : contact_.firstName);
  SetItemText(kMiddleName, contact_.middleName);
  SetItemText(kLastName, contact_.lastName);
  if (!user) {
    SetItemText(kCompany, contact_.company);
    SetItemText(kEmail, contact_.emailAddress);
    SetItemText(kAddress, contact_.address);
    SetItemText(kZipCode, contact_.zipCode);
    SetItemText(kCity, contact_.city);
    SetItemText(kState, contact_.state);
    if (country_.SelectCountry(contact_.country) < 0 && country_.Combo() != nullptr) country_.Combo()->setCurrentIndex(0);
    for (int id : {kEmail, kOwnNumbers, kOwnNumbers + 1, kOwnNumbers + 2, kOwnNumbers + 3, kOwnNumbers + 4}) {
      if (GetItemText(id).empty()) {
        if (QWidget* field = ItemWidget(id)) field->setFocus();
        break;
      }
    }
  }
  const QFontMetrics metrics(ItemWidget(kTitle)->font());
  title_.SetLabelText(FittedName(shown, metrics.horizontalAdvance(QLatin1Char('0')), title_.GetClientRect().Width()),
                      true);
  // Comes after the filling, because for a telephone contact it judges the OK button by the
  // fields' text.
  ApplyLayout();
  Show(true);
}

void CModifyContactDlg::MoveControls(const std::vector<int>& ids, int offset) {
  for (int id : ids) {
    if (QWidget* control = ItemWidget(id)) control->move(control->x(), control->y() + offset);
  }
}

void CModifyContactDlg::ApplyLayout() {
  const std::vector<int> own = Joined({{kOwnGroup}, Span(kOwnTypes, 5), Span(kOwnNumbers, 5)});
  const std::vector<int> supplied = Joined({{kSuppliedGroup}, Span(kSuppliedLabels, 5), Span(kSuppliedNumbers, 5)});
  const SRect outer = GetWindowRect();
  if (kind_ == CContactRecord::kKindUser) {
    layout_ = 2;
    MoveControls(Joined({supplied, own, {kIdOk, kIdCancel}}), userOffset_);
    for (int id : kNameBlock) ShowItem(id, false);
    for (int id : supplied) ShowItem(id, true);
    SetWindowSize(outer.Width(), fullHeight_ + userOffset_);
  } else {
    layout_ = 1;
    MoveControls(Joined({own, {kIdOk, kIdCancel}}), phoneOffset_);
    for (int id : supplied) ShowItem(id, false);
    for (int id : kNameBlock) ShowItem(id, true);
    SetWindowSize(outer.Width(), fullHeight_ + phoneOffset_);
    // Must follow the loop above, which has just shown all four markers; this hides them again if
    // a name is there.
    UpdateOkState();
  }
}

void CModifyContactDlg::RestoreLayout() {
  if (!IsVisible() && layout_ != 0) return;
  const std::vector<int> own = Joined({{kOwnGroup}, Span(kOwnTypes, 5), Span(kOwnNumbers, 5)});
  const std::vector<int> supplied = Joined({{kSuppliedGroup}, Span(kSuppliedLabels, 5), Span(kSuppliedNumbers, 5)});
  if (layout_ == 2) MoveControls(Joined({supplied, own, {kIdOk, kIdCancel}}), -userOffset_);
  if (layout_ == 1) MoveControls(Joined({own, {kIdOk, kIdCancel}}), -phoneOffset_);
  // The height is computed from fullHeight_, not from the current height, so repeated changes of
  // layout do not add up.
  SetWindowSize(GetWindowRect().Width(), fullHeight_);
  layout_ = 0;
  for (int id : supplied) ShowItem(id, true);
  for (int id : kNameBlock) ShowItem(id, true);
}

std::array<std::string, 4> CModifyContactDlg::Names() const {
  return {GetItemText(kFirstName), GetItemText(kMiddleName), GetItemText(kLastName), GetItemText(kCompany)};
}

// Places 0 to 4 are the own fields and 5 to 9 the supplied ones; OnOK turns a place back into a
// control by this order.
std::array<std::string, 10> CModifyContactDlg::Numbers() const {
  std::array<std::string, 10> numbers;
  for (int i = 0; i < 5; ++i) {
    numbers[i] = GetItemText(kOwnNumbers + i);
    numbers[5 + i] = GetItemText(kSuppliedNumbers + i);
  }
  return numbers;
}

void CModifyContactDlg::UpdateOkState() {
  const SOkState state = OkStateOf(kind_ == CContactRecord::kKindUser, Names(), Numbers());
  EnableItem(kIdOk, state.enabled);
  for (auto& marker : markers_) marker.Show(state.markers);
  if (state.markers) {
    info_.ShowNearWindow(GetItem(kCompany), 0, "%s",
                         ::LoadTranslatedString(769, "At least one of the fields 'First name', 'Middle name',\r\n"
                                                     "'Last name' or 'Company' is required.")
                             .c_str());
  } else {
    info_.Hide();
  }
}

bool CModifyContactDlg::OnCommand(int controlId, int code, WindowId from) {
  const bool nameField = controlId == kFirstName || controlId == kMiddleName || controlId == kLastName ||
                         controlId == kCompany;
  const bool numberField = controlId >= kOwnNumbers && controlId < kOwnNumbers + CContactRecord::kNumberSlots;
  if (code == kNotifyEditChange && (nameField || numberField)) {
    if (layout_ != 0) UpdateOkState();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CModifyContactDlg::OnOK() {
  ZORV_TRACE("CModifyContactDlg::OnBnClickedOk");
  const std::array<std::string, 10> numbers = Numbers();
  const int32_t ownCountry = host_.OwnCountry();
  for (int i = 0; i < 10; ++i) {
    // All ten fields are checked before anything is changed; the first bad one ends the attempt
    // with the dialog open. Place 7, for example, is the third supplied field, kSuppliedNumbers +
    // 2.
    if (IsValidPhoneNumber(Trimmed(numbers[i]), ownCountry, true)) continue;
    const WindowId field = GetItem(i < 5 ? kOwnNumbers + i : kSuppliedNumbers + i - 5);
    if (i < 5) {
      if (QWidget* widget = ItemWidget(kOwnNumbers + i)) widget->setFocus();
    }
    info_.ShowNearWindow(field, 100, "%s",
                         ::LoadTranslatedString(756, "The phone number is not in the correct format.\r\nPlease use an "
                                                     "international format.\r\n\r\nExample:+49 123-456789")
                             .c_str());
    return;
  }
  // Taken before the edit, because a telephone contact gets a new user name from its name parts
  // below; the host receives both the old name and the new record.
  const std::string knownAs = contact_.userName;
  CContactRecord changed = contact_;
  for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
    // No selection gives a negative index, which is stored as type 0, the blank entry.
    const int type = std::max(0, CComboBox(GetItem(kOwnTypes + i)).GetCurSel());
    if (kind_ == CContactRecord::kKindUser) {
      changed.furtherNumbers[i] = Trimmed(numbers[i]);
      changed.furtherNumberTypes[i] = type;
    } else {
      changed.numbers[i] = Trimmed(numbers[i]);
      changed.numberTypes[i] = type;
    }
  }
  if (kind_ != CContactRecord::kKindUser) {
    changed.firstName = GetItemText(kFirstName);
    changed.middleName = GetItemText(kMiddleName);
    changed.lastName = GetItemText(kLastName);
    // The full name takes the company as it was; a new company enters it at the next save.
    changed.userName = GetContactFullName(changed);
    changed.company = GetItemText(kCompany);
    changed.emailAddress = GetItemText(kEmail);
    changed.address = GetItemText(kAddress);
    changed.zipCode = GetItemText(kZipCode);
    changed.city = GetItemText(kCity);
    changed.state = GetItemText(kState);
    changed.country = country_.GetSelectedCountry();
  }
  contact_ = changed;
  host_.SendModifiedContact(knownAs, changed);
  info_.Hide();
  // Must come before EndDialog: once the window is hidden, RestoreLayout returns at once while a
  // layout is applied, and the controls would keep their moved places.
  RestoreLayout();
  EndDialog(kIdOk);
}

void CModifyContactDlg::OnCancel() {
  info_.Hide();
  RestoreLayout();
  EndDialog(kIdCancel);
}

// Ends with a result of its own, so a logoff can be told from a cancel; the edits are dropped.
void CModifyContactDlg::OnSessionLoggedOff() {
  if (!HasWindow()) return;
  info_.Hide();
  RestoreLayout();
  EndDialog(kLoggedOffResult);
}

void CModifyContactDlg::Retranslate() {
  if (HasWindow()) TranslateWindow(GetId(), true);
}

}  // namespace Zorv::Views
