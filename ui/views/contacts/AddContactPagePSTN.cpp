/*
 * Collects a telephone contact from a form and passes it as a record to the callback given at
 * construction. SetData resets and fills the form; after that, edits of names and numbers go
 * through OnCommand, which reveals the number rows one after another and enables the add button
 * once a name and the first number are present. When the callback accepts the record, the clear
 * button replaces the add button until ClearFields or SetData brings it back. OnInitDialog must
 * have filled the type lists before either of them selects a default there.
 */
#include "ui/views/contacts/AddContactPagePSTN.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "ui/platform/Color.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/StaticAdvanced.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

constexpr int kFlagWidth = 16;
constexpr int kFlagHeight = 11;
// New names belong at the end: AddContact stores the list position plus one, so an insertion would
// shift both the stored types and what kDefaultTypes selects.
constexpr const char* kTypeNames[] = {"home", "office", "mobile", "voip", "fax"};
struct SLimit {
  int id;
  int characters;
};
// Control id and the longest text its edit field takes: 1550, the zip code, stops at 14 characters
// and 1020, the e-mail, at 79.
constexpr SLimit kLimits[] = {{1529, 39}, {1553, 19}, {1540, 39}, {1554, 39}, {1551, 39}, {1550, 14}, {1530, 39},
                              {1103, 39}, {1020, 79}, {1101, 39}, {1102, 39}, {1514, 39}, {1515, 39}, {1516, 39}};
constexpr int kRedMarks[] = {1432, 1435, 1436, 1440, 1433, 1434, 1439};
constexpr int kGreyNotes[] = {1437, 1438};

}  // namespace

bool CAddContactPagePSTN::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  info_.Create(GetId());
  info_.SetSticky(true);
  country_.SubclassItem(kCountry, GetId());
  country_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, nullptr);
  for (int id : kTypes) {
    CComboBox types(GetItem(id));
    for (const char* name : kTypeNames) types.AddString(name);
  }
  for (const SLimit& limit : kLimits) {
    if (auto* edit = qobject_cast<QLineEdit*>(ItemWidget(limit.id))) edit->setMaxLength(limit.characters);
  }
  Retranslate();
  return true;
}

void CAddContactPagePSTN::Retranslate() {
  if (!HasWindow()) return;
  TranslateWindow(GetId(), false);
  // The marks bold in red, the notes grey.
  for (int id : kRedMarks) {
    if (QWidget* mark = ItemWidget(id)) {
      QFont font = mark->font();
      font.setBold(true);
      mark->setFont(font);
      mark->setStyleSheet(QStringLiteral("color: #FF0000"));
    }
  }
  for (int id : kGreyNotes) {
    if (QWidget* note = ItemWidget(id)) note->setStyleSheet(QStringLiteral("color: #808080"));
  }
}

void CAddContactPagePSTN::OnDestroy() {
  HideInfo();
  CDialogWindow::OnDestroy();
}

void CAddContactPagePSTN::ShowInfo(int controlId, const std::string& text) {
  infoText_ = text;
  // The text goes in as an argument, not as the format, so a percent sign in it is shown as it
  // stands.
  info_.ShowNearControl(controlId, 0, "%s", text.c_str());
}

void CAddContactPagePSTN::HideInfo() {
  infoText_.clear();
  info_.Hide();
}

// isHidden tells whether the field itself was hidden, unlike isVisible, so a row counts as shown
// even while the page or dialog is off screen. A row outside 0 to 4 makes at() throw.
bool CAddContactPagePSTN::NumberRowShown(int row) const {
  const QWidget* number = ItemWidget(kNumbers.at(row));
  return number != nullptr && !number->isHidden();
}

void CAddContactPagePSTN::ShowRow(int row, bool show) {
  ShowItem(kTypes.at(row), show);
  ShowItem(kNumbers.at(row), show);
}

void CAddContactPagePSTN::SetData(const std::string& number, const std::string& firstName, uint64_t groups,
                                  int32_t second, int32_t country) {
  for (size_t row = 0; row < kTypes.size(); ++row) CComboBox(GetItem(kTypes[row])).SetCurSel(kDefaultTypes[row]);
  SetItemText(kFirstName, firstName);
  for (int id : {kMiddleName, kLastName, kCompany, kAddress, kZipCode, kCity, kState, kEmail}) SetItemText(id, "");
  country_.SelectCountry(country);
  // Keeps digits and '+' wherever they stand: "+31 (20) 123-456" becomes "+3120123456".
  std::string digits;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || c == '+') digits += c;
  }
  SetItemText(kNumbers[0], digits);
  for (size_t row = 1; row < kNumbers.size(); ++row) SetItemText(kNumbers[row], "");
  groups_ = groups;
  second_ = second;
  EnableItem(kAddContact, false);
  EnableItem(kClearFields, false);
  for (size_t row = 1; row < kNumbers.size(); ++row) ShowRow(static_cast<int>(row), false);
  ShowItem(kClearFields, false);
  ShowItem(kAddContact, true);
  // Runs last because it reads the fields just set: with a number and a first name it enables the
  // add button and shows the second row.
  UpdateAddState();
}

// One of the four name fields is enough; address, e-mail and the other numbers do not count. An
// empty first number hides the four rows below it.
void CAddContactPagePSTN::UpdateAddState() {
  const bool named = !GetItemText(kFirstName).empty() || !GetItemText(kMiddleName).empty() ||
                     !GetItemText(kLastName).empty() || !GetItemText(kCompany).empty();
  const bool number = !GetItemText(kNumbers[0]).empty();
  EnableItem(kAddContact, number && named);
  ShowRow(1, number);
  if (!number) {
    for (int row = 2; row < 5; ++row) ShowRow(row, false);
  }
}

void CAddContactPagePSTN::OnNumberChanged(int row) {
  // Row 0 is handled by UpdateAddState, and row 4 has no row beneath it.
  if (row == 0 || row >= 4) return;
  const bool filled = !GetItemText(kNumbers[row]).empty();
  ShowRow(row + 1, filled);
  // Emptying a row hides every row below it; their texts stay.
  if (!filled) {
    // With row 1 emptied, the call above has hidden row 2 and this loop hides rows 3 and 4.
    for (int below = row + 2; below < 5; ++below) ShowRow(below, false);
  }
}

void CAddContactPagePSTN::AddContact() {
  HideInfo();
  CContactRecord contact;
  contact.Clear();
  contact.kind = CContactRecord::kKindPhone;
  contact.firstName = GetItemText(kFirstName);
  contact.middleName = GetItemText(kMiddleName);
  contact.lastName = GetItemText(kLastName);
  // Both names are derived from the name parts, so those must be filled in first.
  contact.userName = GetContactFullName(contact);
  contact.displayName = FormatContactDisplayName(contact, "FML");
  contact.company = GetItemText(kCompany);
  contact.address = GetItemText(kAddress);
  contact.zipCode = GetItemText(kZipCode);
  contact.city = GetItemText(kCity);
  contact.state = GetItemText(kState);
  contact.emailAddress = GetItemText(kEmail);
  contact.country = country_.GetSelectedCountry();
  for (size_t row = 0; row < kNumbers.size(); ++row) {
    const std::string number = GetItemText(kNumbers[row]);
    // Text left behind in a hidden row must not end up in the record.
    if (!NumberRowShown(static_cast<int>(row)) || number.empty()) continue;
    contact.numbers[row] = number;
    contact.numberTypes[row] = CComboBox(GetItem(kTypes[row])).GetCurSel() + 1;
  }
  contact.groupNumber = groups_;
  // The record stays a telephone contact whatever the second value says.
  (void)second_;
  // A refusal leaves the form as it is, so the user can correct it and add again.
  if (!add_(contact)) return;
  EnableItem(kAddContact, false);
  ShowItem(kAddContact, false);
  EnableItem(kClearFields, true);
  ShowItem(kClearFields, true);
}

// Empties the texts and restores the default types, but leaves the selected country, groups_ and
// second_ alone, so the next contact is added with the same ones.
void CAddContactPagePSTN::ClearFields() {
  EnableItem(kAddContact, true);
  EnableItem(kClearFields, false);
  ShowItem(kClearFields, false);
  ShowItem(kAddContact, true);
  for (size_t row = 0; row < kTypes.size(); ++row) CComboBox(GetItem(kTypes[row])).SetCurSel(kDefaultTypes[row]);
  for (int id : {kFirstName, kMiddleName, kLastName, kCompany, kAddress, kZipCode, kCity, kState, kEmail}) {
    SetItemText(id, "");
  }
  for (int id : kNumbers) SetItemText(id, "");
  // With the fields blank there is nothing to add, so the button ends up visible but disabled.
  EnableItem(kAddContact, false);
  for (int row = 1; row < 5; ++row) ShowRow(row, false);
}

bool CAddContactPagePSTN::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyEditChange) {
    // The first number belongs with the names because it decides about the add button as well as
    // the second row.
    if (controlId == kFirstName || controlId == kMiddleName || controlId == kLastName || controlId == kCompany ||
        controlId == kNumbers[0]) {
      UpdateAddState();
      return true;
    }
    for (size_t row = 1; row < kNumbers.size(); ++row) {
      if (controlId == kNumbers[row]) {
        OnNumberChanged(static_cast<int>(row));
        return true;
      }
    }
  }
  if (controlId == kAddContact && code == kNotifyClicked) {
    AddContact();
    return true;
  }
  if (controlId == kClearFields && code == kNotifyClicked) {
    ClearFields();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CAddContactPagePSTN::OnOK() {
  const QWidget* addContact = ItemWidget(kAddContact);
  const QWidget* clearFields = ItemWidget(kClearFields);
  // Being enabled is not enough: after an add, an edit can enable the hidden add button again
  // through UpdateAddState, and Enter must then clear, not add twice.
  if (addContact != nullptr && addContact->isEnabled() && !addContact->isHidden()) {
    AddContact();
  } else if (clearFields != nullptr && clearFields->isEnabled()) {
    ClearFields();
  }
}

bool CAddContactPagePSTN::OnKeyDown(const SKeyEvent& key) {
  if (key.key != kVkReturn) return CDialogWindow::OnKeyDown(key);
  // The drop-down lists keep their own Enter.
  if (qobject_cast<QComboBox*>(QApplication::focusWidget()) != nullptr) return false;
  OnOK();
  return true;
}

}  // namespace Zorv::Views
