/*
 * Fills the controls of the logon pages from their owner's state and hands the user's edits,
 * choices and clicks back to that owner. Data runs in a circle: a control notifies OnCommand,
 * which calls a handler on owner_, and Refresh copies owner_.State() into the controls again.
 * While Refresh writes, updating_ is set, and OnCommand swallows the notifications those writes
 * raise, so they are not taken for user input. OnInitDialog has to come first, because it attaches
 * the member controls to the template's ids.
 */
#include "ui/views/logon/LogonDlgV2Pages.h"

#include "app/WebPages.h"
#include "engine/brand/TranslatedStrings.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = LogonDialog;

namespace {

constexpr int kFlagWidth = 16;
constexpr int kFlagHeight = 11;
constexpr ColorRef kLabelColor = 0x3C3C3C;
constexpr ColorRef kNoteColor = 0x808080;
// Negative in the manner of a Windows LOGFONT height; the new-user page negates it again, so -9
// becomes a 9 pixel font.
constexpr int kLabelFontSize = -9;

// Writes a control's text only when it differs, so that the caret stays.
void SetTextIfChanged(CDialogWindow& page, int controlId, const std::string& text) {
  if (page.GetItemText(controlId) != text) page.SetItemText(controlId, text);
}

}  // namespace

void CLogonDlgV2Page::FocusItem(int controlId) {
  // When FromId finds no window object, the focus stays where it is.
  if (CWindow* control = FromId(GetItem(controlId))) control->SetFocus();
}

bool CLogonDlgV2Page::OnKeyDown(const SKeyEvent& key) {
  // The pages share this handler and are told apart by template id; on the suggestions page Enter
  // takes the base class's course.
  if (key.key == kVkReturn && GetTemplateId() != Id::kSuggestionsTemplate) {
    owner_.OnForward();
    return true;
  }
  return CChildDialog::OnKeyDown(key);
}

// ---- "Existing user"

bool CLogonDlgV2Existing::OnInitDialog() {
  CLogonDlgV2Page::OnInitDialog();
  TranslateWindow(GetId(), false);
  forgotPassword_.SubclassItem(Id::kForgotPassword, GetId());
  forgotPassword_.SetURL(App::GetWebsiteUrl(App::kPageRetrievePassword));
  return true;
}

void CLogonDlgV2Existing::Refresh() {
  const SLogonDialogState& state = owner_.State();
  updating_ = true;
  CComboBox names(GetItem(Id::kExistingUserName));
  // The list is rebuilt only if its length or an entry differs. With unequal lengths `same` is
  // false from the start and the loop never runs, so userNames[i] stays in range.
  bool same = names.GetCount() == static_cast<int>(state.userNames.size());
  for (int i = 0; same && i < names.GetCount(); ++i) same = names.GetItemText(i) == state.userNames[i];
  if (!same) {
    names.ResetContent();
    for (const std::string& name : state.userNames) names.AddString(name);
  }
  // Compared after the list is done, so whatever text a rebuild left in the box is replaced by the
  // state's name.
  SetTextIfChanged(*this, Id::kExistingUserName, state.userName);
  SetTextIfChanged(*this, Id::kExistingPassword, state.password);
  CheckButton(Id::kAutoLogon, state.autoLogon);
  updating_ = false;
}

bool CLogonDlgV2Existing::OnCommand(int controlId, int code, WindowId from) {
  if (updating_) return true;
  switch (controlId) {
    case Id::kExistingUserName:
      // Typing passes the text, while a choice passes a row. The row is meaningful to the owner
      // because Refresh keeps the list in the order of state.userNames.
      if (code == kNotifyComboEditChange) owner_.OnExistingUserNameEdited(GetItemText(controlId));
      if (code == kNotifySelChange) {
        const int chosen = CComboBox(GetItem(controlId)).GetCurSel();
        // A negative row means that nothing is selected; it must be sifted out before the cast,
        // which would turn -1 into a huge index.
        if (chosen >= 0) owner_.OnExistingUserNameChosen(static_cast<size_t>(chosen));
      }
      return true;
    case Id::kExistingPassword:
      if (code == kNotifyEditChange) owner_.OnExistingPasswordEdited(GetItemText(controlId));
      return true;
    case Id::kAutoLogon:
      if (code == kNotifyClicked) owner_.OnExistingAutoLogonClicked(IsButtonChecked(controlId));
      return true;
    default:
      return CLogonDlgV2Page::OnCommand(controlId, code, from);
  }
}

// ---- "New user"

bool CLogonDlgV2New::OnInitDialog() {
  CLogonDlgV2Page::OnInitDialog();
  TranslateWindow(GetId(), false);
  captcha_.SubclassItem(Id::kCaptcha, GetId());
  country_.SubclassItem(Id::kCountry, GetId());
  const std::string none;
  country_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &none);
  SetCueBanner(GetItem(Id::kEmail), ::LoadTranslatedString(855, "for password retrieval..."));
  const struct {
    int id;
    size_t limit;
  } limits[] = {{Id::kNewUserName, CLogonPageFields::kMaxUserName},
                {Id::kEmail, CLogonPageFields::kMaxEmail},
                {Id::kNewPassword, CLogonPageFields::kMaxPassword},
                {Id::kPhone, CLogonPageFields::kMaxPhone}};
  for (const auto& l : limits) CEditControl(GetItem(l.id)).SetLimitText(static_cast<int>(l.limit));
  for (CMyStatic* label : {&phoneLabel_, &countryLabel_}) {
    label->SubclassItem(label == &phoneLabel_ ? Id::kPhoneLabel : Id::kCountryLabel, GetId());
    label->SetTextColor(kLabelColor);
    // Starts from the label's present font, so that its family and weight stay and the size alone
    // changes.
    QFont font = label->GetFont();
    font.setPixelSize(-kLabelFontSize);
    label->SetFont(font);
  }
  // The order is a contract: colored[i] is the id of edits_[i], and Refresh repeats the same list.
  // A further coloured field needs both lists and the size of edits_ changed together.
  const int colored[] = {Id::kNewUserName, Id::kEmail, Id::kNewPassword, Id::kPasswordAgain, Id::kCaptchaText};
  for (size_t i = 0; i < edits_.size(); ++i) {
    edits_[i].SubclassItem(colored[i], GetId());
    // A neutral start; Refresh later asks the owner for the colour of each field.
    edits_[i].SetBkColor(kFieldPending);
  }
  return true;
}

void CLogonDlgV2New::Refresh() {
  const SLogonDialogState& state = owner_.State();
  updating_ = true;
  SetTextIfChanged(*this, Id::kNewUserName, state.newUserName);
  SetTextIfChanged(*this, Id::kEmail, state.email);
  SetTextIfChanged(*this, Id::kNewPassword, state.newPassword);
  SetTextIfChanged(*this, Id::kPasswordAgain, state.passwordAgain);
  SetTextIfChanged(*this, Id::kPhone, state.phone);
  SetTextIfChanged(*this, Id::kCaptchaText, state.captchaText);
  CheckButton(Id::kAutoLogon, state.newAutoLogon);
  CheckButton(Id::kNewsletter, state.newsletter);
  // Country 0 stands for none known yet and leaves the box's own selection alone.
  if (state.country != 0 && country_.GetSelectedCountry() != state.country) country_.SelectCountry(state.country);
  const int colored[] = {Id::kNewUserName, Id::kEmail, Id::kNewPassword, Id::kPasswordAgain, Id::kCaptchaText};
  // Set on each refresh, even if no text changed, since the owner's verdict on a field can change
  // without the field itself being rewritten.
  for (size_t i = 0; i < edits_.size(); ++i) edits_[i].SetBkColor(owner_.FieldColor(colored[i]));
  updating_ = false;
}

bool CLogonDlgV2New::OnCommand(int controlId, int code, WindowId from) {
  if (updating_) return true;
  switch (controlId) {
    case Id::kNewUserName:
    case Id::kEmail:
    case Id::kNewPassword:
    case Id::kPasswordAgain:
    case Id::kPhone:
    case Id::kCaptchaText:
      // One handler serves the six text fields; the control id tells the owner which one was
      // edited.
      if (code == kNotifyEditChange) owner_.OnNewFieldEdited(controlId, GetItemText(controlId));
      return true;
    case Id::kCountry:
      if (code == kNotifySelChange) owner_.OnCountryChosen(country_.GetSelectedCountry());
      return true;
    case Id::kAutoLogon:
      if (code == kNotifyClicked) owner_.OnNewAutoLogonClicked(IsButtonChecked(controlId));
      return true;
    case Id::kNewsletter:
      if (code == kNotifyClicked) owner_.OnNewsletterClicked(IsButtonChecked(controlId));
      return true;
    default:
      return CLogonDlgV2Page::OnCommand(controlId, code, from);
  }
}

// ---- "Suggestions"

bool CLogonDlgV2Suggestions::OnInitDialog() {
  CLogonDlgV2Page::OnInitDialog();
  TranslateWindow(GetId(), false);
  note_.SubclassItem(Id::kNote, GetId());
  note_.SetTextColor(kNoteColor);
  return true;
}

void CLogonDlgV2Suggestions::Refresh() {
  const SLogonDialogState& state = owner_.State();
  updating_ = true;
  for (int i = 0; i < 5; ++i) {
    // Suggestion i sits in the control kFirstSuggestion + i, and its button is checked when
    // `chosen` equals i, from 0 to 4.
    SetTextIfChanged(*this, Id::kFirstSuggestion + i, state.suggestions[static_cast<size_t>(i)]);
    CheckButton(Id::kFirstSuggestion + i, state.chosen == i);
  }
  // The value 5 follows the suggestions' 0 to 4 and means the user's own name.
  CheckButton(Id::kOwnChoice, state.chosen == 5);
  SetTextIfChanged(*this, Id::kOwnName, state.ownName);
  updating_ = false;
}

bool CLogonDlgV2Suggestions::OnCommand(int controlId, int code, WindowId from) {
  if (updating_) return true;
  // The ids must be consecutive, with kOwnChoice five past kFirstSuggestion: a click on the third
  // suggestion then reports 2, and one on the own choice reports the 5 that Refresh expects.
  if (controlId >= Id::kFirstSuggestion && controlId <= Id::kOwnChoice && code == kNotifyClicked) {
    owner_.OnSuggestionChosen(controlId - Id::kFirstSuggestion);
    return true;
  }
  if (controlId == Id::kOwnName) {
    // The page does not check the own-choice button itself; that comes back through the owner's
    // state.
    if (code == kNotifyEditChange) owner_.OnOwnNameEdited(GetItemText(controlId));
    return true;
  }
  return CLogonDlgV2Page::OnCommand(controlId, code, from);
}

}  // namespace Zorv::Views
