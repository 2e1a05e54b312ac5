/*
 * Keeps what the user types and clicks on the logon pages in one state and applies the rules the
 * owners share. Text passes through CleanTypedText before it is stored, and FieldsChanged then
 * lets the owner update its forward button. The new page's two boxes are also saved to the
 * profile, when there is one, as soon as they are clicked. Passwords are wiped rather than just
 * cleared when the page is emptied or the user name changes. When a name is taken, MakeSuggestions
 * fills the suggestions page and ChosenSuggestion gives the name to try next.
 */
#include "ui/views/model/LogonPageFields.h"

#include "app/TextFormats.h"
#include "ui/views/model/InputText.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

namespace Id = LogonDialog;

CLogonPageFields::CLogonPageFields(IProfileValues* profile) : profile_(profile), random_(std::random_device{}()) {}

// The chosen country is kept. A box with no profile value yet counts as ticked, and writing the
// value back makes that default explicit. FieldsChanged is not called here, so the caller has to
// update its button.
void CLogonPageFields::ClearNewFields() {
  state_.newUserName.clear();
  state_.email.clear();
  App::WipeString(state_.newPassword);
  App::WipeString(state_.passwordAgain);
  state_.phone.clear();
  state_.captchaText.clear();
  if (profile_ != nullptr) {
    state_.newAutoLogon = profile_->GetProfileInt(kAccounts, kAutoLogonValue, 1) != 0;
    profile_->WriteProfileInt(kAccounts, kAutoLogonValue, state_.newAutoLogon ? 1 : 0);
    state_.newsletter = profile_->GetProfileInt(kAccounts, kNewsletterValue, 1) != 0;
    profile_->WriteProfileInt(kAccounts, kNewsletterValue, state_.newsletter ? 1 : 0);
  }
}

// ---- the existing page

void CLogonPageFields::OnExistingUserNameEdited(const std::string& text) {
  state_.userName = CleanTypedText(text, CLoginCredentials::kMaxUserNameCharacters);
  // The password belonged to the name that stood here before.
  App::WipeString(state_.password);
  FieldsChanged();
}

void CLogonPageFields::OnExistingUserNameChosen(size_t index) {
  // An index past the end of the list leaves both name and password as they were.
  if (index >= state_.userNames.size()) return;
  App::WipeString(state_.password);
  state_.userName = state_.userNames[index];
  FieldsChanged();
}

void CLogonPageFields::OnExistingPasswordEdited(const std::string& text) {
  state_.password = CleanTypedText(text, kMaxPassword);
  FieldsChanged();
}

void CLogonPageFields::OnExistingAutoLogonClicked(bool checked) { state_.autoLogon = checked; }

// ---- the new page

void CLogonPageFields::OnNewFieldEdited(int controlId, const std::string& text) {
  switch (controlId) {
    // The own name on the suggestions page has the same control id, 1019, so it must come in
    // through OnOwnNameEdited and not through here.
    case Id::kNewUserName: state_.newUserName = CleanTypedText(text, kMaxUserName); break;
    case Id::kEmail: state_.email = CleanTypedText(text, kMaxEmail); break;
    case Id::kNewPassword: state_.newPassword = CleanTypedText(text, kMaxPassword); break;
    case Id::kPasswordAgain: state_.passwordAgain = CleanTypedText(text); break;
    case Id::kPhone: state_.phone = CleanTypedText(text, kMaxPhone); break;
    case Id::kCaptchaText: state_.captchaText = CleanTypedText(text); break;
    default: return;
  }
  FieldsChanged();
}

// Both password fields are judged by length alone, 4 to 39 characters, so the repeat can show as
// good while it still differs. The phone field is optional here in the sense that it has no rule
// and keeps the pending colour.
uint32_t CLogonPageFields::FieldColor(int controlId) const {
  auto sized = [](const std::string& text) {
    const size_t n = CountCharacters(text);
    return n >= kMinUserName && n <= kMaxUserName;
  };
  bool good = false;
  switch (controlId) {
    case Id::kNewUserName: good = sized(state_.newUserName); break;
    case Id::kNewPassword: good = sized(state_.newPassword); break;
    case Id::kPasswordAgain: good = sized(state_.passwordAgain); break;
    case Id::kEmail: good = App::IsValidEmailAddress(state_.email); break;
    case Id::kCaptchaText: good = !state_.captchaText.empty(); break;
    default: break;
  }
  return good ? kFieldGood : kFieldPending;
}

void CLogonPageFields::OnCountryChosen(int32_t countryKey) { state_.country = countryKey; }

void CLogonPageFields::OnNewAutoLogonClicked(bool checked) {
  state_.newAutoLogon = checked;
  if (profile_ != nullptr) profile_->WriteProfileInt(kAccounts, kAutoLogonValue, checked ? 1 : 0);
}

void CLogonPageFields::OnNewsletterClicked(bool checked) {
  state_.newsletter = checked;
  if (profile_ != nullptr) profile_->WriteProfileInt(kAccounts, kNewsletterValue, checked ? 1 : 0);
}

// ---- the suggestions page

void CLogonPageFields::MakeSuggestions(const std::string& baseName) {
  // As the service's names go: one short number, two of three digits, two
  // of four.
  static constexpr struct {
    uint64_t modulo, offset;
  } kForms[] = {{100, 0}, {900, 100}, {900, 100}, {9000, 1000}, {9000, 1000}};
  for (size_t i = 0; i < state_.suggestions.size(); ++i) {
    // Widening the first draw to 64 bits keeps the product from wrapping. With r = 12345 the forms
    // give 45, then 645 + 100 = 745, then 3345 + 1000 = 4345; the offset fixes the number of
    // digits, so no leading zeros are needed.
    const uint64_t r = static_cast<uint64_t>(random_()) * random_();
    state_.suggestions[i] = baseName + std::to_string(r % kForms[i].modulo + kForms[i].offset);
  }
  state_.ownName.clear();
  state_.chosen = 0;
  FieldsChanged();
}

std::string CLogonPageFields::ChosenSuggestion() const {
  // Indexes 0 to 4 fit the array and 5 means the own name, which may still be empty.
  // OnSuggestionChosen keeps `chosen` within that range.
  return state_.chosen == 5 ? state_.ownName : state_.suggestions[static_cast<size_t>(state_.chosen)];
}

void CLogonPageFields::OnSuggestionChosen(int index) {
  if (index < 0 || index > 5) return;
  state_.chosen = index;
  FieldsChanged();
}

void CLogonPageFields::OnOwnNameEdited(const std::string& text) {
  state_.ownName = CleanTypedText(text, kMaxUserName);
  // Typing an own name also selects it, so the user need not click its button first.
  state_.chosen = 5;
  FieldsChanged();
}

}  // namespace Zorv::Views
