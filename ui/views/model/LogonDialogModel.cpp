/*
 * Turns clicks, edits, timers and engine replies into changes of state_, which the window draws
 * again on Refresh. OnOk either stores the credentials and starts a logon, or checks the new
 * account's fields, stores them, registers and blocks in RunBusy. While it blocks,
 * OnRegistrationReply or OnBusyCancel ends the wait through EndBusy, and the result decides
 * whether the dialog closes. The credentials must be set before the engine is called, because the
 * engine reads name and password from them; later steps also take the name that was sent from
 * there.
 */
#include "ui/views/model/LogonDialogModel.h"

#include <algorithm>
#include <cctype>

#include "app/TextFormats.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/InputText.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/RegistrationReply.h"

namespace Zorv::Views {

namespace {

using M = CVoipSignalingMessageV2;
using Ng::CFrameworkLock;
namespace Id = LogonDialog;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// Differs from kIdOk, so OkNew leaves the dialog open with its fields when the user cancels the
// wait.
constexpr int kBusyCancelled = 3;

std::string TabExisting() { return LoadTranslatedString(212, "Existing user"); }
std::string TabNew() { return LoadTranslatedString(213, "New user"); }
std::string TabSuggestions() { return LoadTranslatedString(637, "Suggestions"); }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters a user name of the service may hold.
bool IsUserNameCharacter(char c) {
  // Tests single bytes: each byte of a non-ASCII UTF-8 character fails, so a name with an accented
  // letter is refused.
  return IsAsciiLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '@' || c == '.' || c == '(' || c == ')';
}

// A field of the newsletter request's "name=value;..." text.
bool IsSafeInfoField(const std::string& value) {
  return value.find_first_of(";=\r\n") == std::string::npos;
}

}  // namespace

// `profile` may be null; the reads of profile_ in this class test for that. The window, shell,
// kernel and credentials are held by reference and must outlive the model.
CLogonDialogModel::CLogonDialogModel(ILogonDialogWindow& window, ILogonDialogShell& shell, Engine::CKernel& kernel,
                                     CLoginCredentials& credentials, IProfileValues* profile)
    : CLogonPageFields(profile),
      window_(window),
      shell_(shell),
      kernel_(kernel),
      credentials_(credentials),
      history_(profile) {}

std::string CLogonDialogModel::Caption() const {
  return FormatTranslatedString(442, "%s - Logon", Engine::GetProductName().c_str());
}

// With a limit of 1 the tab is offered at count 0 and gone at 1. The count is asked for on each
// call, so a registration made while the dialog is open takes effect at once.
bool CLogonDialogModel::NewUserTabOffered() { return shell_.SuccessfulRegistrations() < kRegistrationLimit; }

void CLogonDialogModel::SelectPage(int index) {
  if (index < Id::kPageExisting || index > Id::kPageSuggestions) return;
  pageIndex_ = index;
  if (initialised_) ShowPageNow(index);
}

void CLogonDialogModel::Init() {
  ZORV_TRACE("CLogonDlgV2::OnInitDialog");
  initialised_ = true;
  // The existing page's fields.
  history_.Clear();
  history_.Load(CLoginCredentials::kUsernamesSection, CLoginCredentials::kUsernamePrefix);
  state_.userNames = history_.GetEntries();
  state_.autoLogon = credentials_.GetAutoLogon();
  // The new page's: empty, both boxes from the profile (written back).
  ClearNewFields();
  window_.NewCaptcha(kCaptchaLength);

  // The order of the tabs matches the page numbers, which lets OnTabChanged use a tab's index as
  // its page.
  state_.tabs = {TabExisting()};
  int page = Id::kPageExisting;
  if (NewUserTabOffered()) {
    state_.tabs.push_back(TabNew());
    // The suggestions tab does not exist yet, so a chosen page 2 comes down to 1. When no new-user
    // tab is offered, the chosen page is dropped for the existing one.
    page = std::min(pageIndex_, static_cast<int>(Id::kPageNew));
  }
  ShowPageNow(page);
  bool passwordFocus = false;
  if (page == Id::kPageExisting) {
    if (std::string name = credentials_.GetUsername(); !name.empty()) {
      state_.userName = name;
      // A password held only for this run, without automatic logon, is not filled in, although
      // GetPassword would return it.
      if (credentials_.GetAutoLogon()) state_.password = credentials_.GetPassword();
      passwordFocus = true;
    }
  }
  // ShowPageNow has put the focus on the user name; when the name is already filled in, the timer
  // moves it on to the password.
  window_.SetTimer(passwordFocus ? kFocusPasswordTimer : kFocusTimer, kFocusDelayMs);
  // Needed again: ShowPageNow judged the button before the name and password were filled in.
  UpdateOk();
  window_.Refresh();
}

void CLogonDialogModel::ShowPageNow(int index) {
  pageIndex_ = index;
  state_.page = index;
  switch (index) {
    case Id::kPageExisting:
      state_.focus = Id::kExistingUserName;
      // Taken from the credentials at each showing, so a box changed without OK falls back to the
      // held flag.
      state_.autoLogon = credentials_.GetAutoLogon();
      break;
    case Id::kPageNew:
      state_.focus = Id::kNewUserName;
      // A missing value counts as 1, so the box starts ticked; without a profile it keeps its
      // state.
      if (profile_ != nullptr) state_.newAutoLogon = profile_->GetProfileInt(kAccounts, kAutoLogonValue, 1) != 0;
      break;
    default:
      state_.focus = Id::kFirstSuggestion;
      break;
  }
  UpdateOk();
  window_.Refresh();
}

void CLogonDialogModel::OnTabChanged(int tab) {
  // After a registration only the existing page is left.
  if (!NewUserTabOffered() || tab < 0 || tab >= static_cast<int>(state_.tabs.size())) {
    ShowPageNow(Id::kPageExisting);
    return;
  }
  ShowPageNow(tab);
}

void CLogonDialogModel::OnTimer(uint32_t id) {
  // Killed before anything else, so each timer acts once per SetTimer.
  window_.KillTimer(id);
  if (id == kFocusTimer) {
    state_.focus = state_.page == Id::kPageExisting ? Id::kExistingUserName
                   : state_.page == Id::kPageNew    ? Id::kNewUserName
                                                    : Id::kFirstSuggestion;
    window_.Refresh();
  } else if (id == kFocusPasswordTimer) {
    state_.focus = Id::kExistingPassword;
    window_.Refresh();
  } else if (id == kNewsletterTimer) {
    if (!window_.IsOpen()) return;
    CFrameworkLock lock;
    // No reply came in time. The mail request is given up, but the account exists by now, so the
    // success message still follows.
    kernel_.CancelMailRequest();
    ShowRegistered();
  }
}

void CLogonDialogModel::UpdateOk() {
  switch (state_.page) {
    case Id::kPageExisting:
      state_.okEnabled = !state_.userName.empty() && !state_.password.empty();
      break;
    case Id::kPageNew:
      // Phone and country are not among the required fields. OkNew clears the three rejection
      // flags before each attempt and one answer sets at most one of them, so a single field
      // decides below.
      if (state_.newUserName.empty() || state_.newPassword.empty() || state_.passwordAgain.empty() ||
          state_.email.empty() || state_.captchaText.empty()) {
        state_.okEnabled = false;
      } else if (userNameRejected_) {
        // OkNew stored the sent name in the credentials. If "anna" was refused, OK stays off until
        // the field reads something else, such as "anna2".
        state_.okEnabled = state_.newUserName != credentials_.GetUsername();
      } else if (passwordRejected_) {
        std::string sent = credentials_.GetPassword();
        state_.okEnabled = state_.newPassword != sent;
        // GetPassword returned plain text, so this copy is wiped as soon as it has been compared.
        App::WipeString(sent);
      } else if (emailRejected_) {
        state_.okEnabled = state_.email != sentEmail_;
      } else {
        state_.okEnabled = true;
      }
      break;
    default:
      // Choice 5 is the user's own name; 0 to 4 are the suggested ones and need no further input.
      state_.okEnabled = !(state_.chosen == 5 && state_.ownName.empty());
      break;
  }
}

void CLogonDialogModel::FieldsChanged() {
  UpdateOk();
  window_.Refresh();
}

void CLogonDialogModel::MakeSuggestions(const std::string& baseName) {
  baseName_ = baseName;
  // The class name is needed: an unqualified call would call this method again without end.
  CLogonPageFields::MakeSuggestions(baseName);
}

void CLogonDialogModel::AddSuggestionsTab() {
  // The size test keeps a second refused name from adding the tab twice. It counts on the existing
  // and new tabs being there already.
  if (state_.tabs.size() < 3) state_.tabs.push_back(TabSuggestions());
}

void CLogonDialogModel::RemoveSuggestionsTab() {
  if (state_.tabs.size() > 2) state_.tabs.resize(2);
}

// ---- OK

void CLogonDialogModel::OnOk() {
  if (!state_.okEnabled) return;  // a disabled button ignores the click
  if (state_.page == Id::kPageExisting) {
    OkExisting();
  } else {
    // The suggestions page comes here too: it only supplies another name, the other fields stay
    // those of the new page.
    OkNew();
  }
}

void CLogonDialogModel::OkExisting() {
  ZORV_TRACE("CLogonDlgV2::OnBnClickedOk - existing user");
  history_.Add(state_.userName);
  state_.userNames = history_.GetEntries();
  const char* missing = nullptr;
  uint32_t id = 0;
  // The case of both fields empty must come first, or the user would be told of the name alone.
  if (state_.userName.empty() && state_.password.empty()) {
    id = 439, missing = "The username and password are mandatory and should be at least 4 characters long";
  } else if (state_.userName.empty()) {
    id = 440, missing = "The username is mandatory and should be at least 4 characters long";
  } else if (state_.password.empty()) {
    id = 441, missing = "The password is mandatory and should be at least 4 characters long";
  }
  if (missing != nullptr) {
    window_.MessageBox(LoadTranslatedString(id, missing), "", kMbIconInformation);
    return;
  }
  {
    // One lock spans both calls, so an engine thread, which reads under this lock, cannot come
    // between the new credentials and the logon. It is released before the dialog ends.
    CFrameworkLock lock;
    // SetCredentials wipes the string it gets, so it is given a copy; the field's own text is
    // wiped after the block.
    std::string password = state_.password;
    credentials_.SetCredentials(state_.userName, password, state_.autoLogon);
    kernel_.Logon();
  }
  App::WipeString(state_.password);
  window_.EndDialog(kIdOk);
}

// Stops at the first failure and shows its message, so the user sees one at a time. The name is
// passed in because it may come from the suggestions page; the caller has trimmed typed names. Its
// length counts characters, not bytes: "éé" is 2, not 4.
bool CLogonDialogModel::CheckNewFields(const std::string& userName) {
  const size_t length = CountCharacters(userName);
  if (length > kMaxUserName) {
    window_.MessageBox(FormatTranslatedString(215, "The username is too long, it should not exceed %d characters.",
                                              static_cast<int>(kMaxUserName)),
                       "", 0);
    return false;
  }
  if (length < kMinUserName) {
    window_.MessageBox(FormatTranslatedString(216, "The username is too short, it should be at least %d characters.",
                                              static_cast<int>(kMinUserName)),
                       "", 0);
    return false;
  }
  // Comes after the length checks, so a name of the wrong length does not cost the user the
  // current image; a wrong text does, through RefuseCaptcha.
  if (!window_.VerifyCaptcha(state_.captchaText)) {
    RefuseCaptcha();
    return false;
  }
  for (char c : userName) {
    if (!IsUserNameCharacter(c)) {
      window_.MessageBox(
          FormatTranslatedString(220, "An unsupported character '%c' was used in the username, please choose a different name.", c),
          "", 0);
      return false;
    }
  }
  // Catches names that pass the loop above, such as "12-34", which has allowed characters but no
  // letter.
  if (std::none_of(userName.begin(), userName.end(), IsAsciiLetter)) {
    state_.focus = Id::kNewUserName;
    window_.Refresh();
    window_.MessageBox(LoadTranslatedString(221, "A username must at least contain one letter instead of only digits"),
                       "", 0);
    return false;
  }
  if (std::string error; !App::ValidateNewPassword(state_.newPassword, state_.passwordAgain, error)) {
    // Focus and refresh come before the modal message, so the field to correct is already selected
    // behind it.
    state_.focus = Id::kNewPassword;
    window_.Refresh();
    ShowError(error);
    return false;
  }
  if (state_.email.empty()) {
    state_.focus = Id::kEmail;
    window_.Refresh();
    window_.MessageBox(LoadTranslatedString(223, "The email address is mandatory"), "", 0);
    return false;
  }
  if (!App::IsValidEmailAddress(state_.email)) {
    state_.focus = Id::kEmail;
    window_.Refresh();
    window_.MessageBox(LoadTranslatedString(224, "The email address you supplied is not a valid address"), "", 0);
    return false;
  }
  return true;
}

void CLogonDialogModel::RefuseCaptcha() {
  // The captcha is on the new-user page, so the dialog returns there. The chosen name is copied
  // into that page's field first; otherwise the choice made among the suggestions would be lost.
  if (state_.page == Id::kPageSuggestions) {
    state_.newUserName = state_.chosen == 5 ? state_.ownName : state_.suggestions[state_.chosen];
    ShowPageNow(Id::kPageNew);
  }
  window_.MessageBox(
      LoadTranslatedString(876, "You did not enter the correct text from the image. Please retry.\r\nA new image will be created."),
      "", 0);
  window_.NewCaptcha(kCaptchaLength);
  // The old text belongs to the old image. Emptying it also turns OK off in UpdateOk until the new
  // one is typed.
  state_.captchaText.clear();
  state_.focus = Id::kCaptchaText;
  UpdateOk();
  window_.Refresh();
}

void CLogonDialogModel::OkNew() {
  ZORV_TRACE("CLogonDlgV2::OnBnClickedOk - new user");
  // These flags belong to the previous answer; the fields are about to be judged afresh.
  userNameRejected_ = passwordRejected_ = emailRejected_ = false;
  // Trimmed before the length check, so blanks do not count: " anna " becomes "anna" with 4
  // characters.
  state_.newUserName = Platform::TrimBlanks(state_.newUserName);
  state_.ownName = Platform::TrimBlanks(state_.ownName);
  const std::string userName = state_.page == Id::kPageSuggestions
                                   ? (state_.chosen == 5 ? state_.ownName : state_.suggestions[state_.chosen])
                                   : state_.newUserName;
  // Kept as members because they are used after this point: the e-mail address in UpdateOk and
  // SendNewsletter, when the answer has come.
  sentEmail_ = state_.email;
  sentPhone_ = state_.phone;
  sentCountry_ = state_.country;
  if (!CheckNewFields(userName)) {
    // Trimming may have emptied the name, which must turn OK off.
    UpdateOk();
    window_.Refresh();
    return;
  }
  sentPhone_ = Platform::TrimBlanks(sentPhone_);
  {
    // Register is given no name or password, so the credentials are set first, under the same
    // lock. The block ends before RunBusy: holding the lock through the wait would keep it from
    // engine threads that need it.
    CFrameworkLock lock;
    std::string password = state_.newPassword;
    credentials_.SetCredentials(userName, password, state_.newAutoLogon);
    RemoveSuggestionsTab();
    kernel_.Register(sentEmail_, sentPhone_, sentCountry_, windowId_, kRegisterReply);
  }
  window_.Refresh();
  // Blocks until EndBusy. The name joins the history only after a success; after a refusal or a
  // cancel the dialog stays as the reply handler left it.
  const int result = window_.RunBusy("Registering...");
  if (result == kIdOk) {
    history_.Add(userName);
    state_.userNames = history_.GetEntries();
    window_.EndDialog(kIdOk);
  }
}

// ---- the service's answers

int CLogonDialogModel::ShowError(const std::string& text, const std::string& caption) {
  return window_.MessageBox(text, caption, kMbIconError);
}

void CLogonDialogModel::OnRegistrationReply(const M* reply) {
  ZORV_TRACE("CLogonDlgV2::OnRegistrationResult");
  const SRegistrationAnswer answer = DescribeRegistrationReply(kernel_, reply);
  // Without an answer (or its result) the wait would never end; it ends as
  // for a refusal.
  if (answer.result != 1) window_.EndBusy(kIdCancel);
  int focus = 0;
  // A case that breaks goes on to the common end, which returns to the new-user page, shows the
  // text, sets the focus and tests the attempt limit. A case that returns has done its own
  // display.
  switch (answer.result) {
    case SRegistrationAnswer::kNoReply:
    case SRegistrationAnswer::kNoResult:
    case 14:
      break;
    case 1:
      // Makes RunBusy return kIdOk, on which OkNew records the name and closes the dialog.
      window_.EndBusy(kIdOk);
      shell_.AddSuccessfulRegistration();
      // A missing setting counts as 1, so the newsletter request is sent; without a profile it is
      // not.
      if (profile_ != nullptr && profile_->GetProfileInt(kAccounts, kNewsletterValue, 1) == 1) {
        SendNewsletter();
      } else {
        ShowRegistered();
      }
      return;
    case 2:
      userNameRejected_ = true;
      AddSuggestionsTab();
      // The credentials hold the name just sent, whether it was typed or picked from earlier
      // suggestions.
      MakeSuggestions(credentials_.GetUsername());
      ShowPageNow(Id::kPageSuggestions);
      return;
    case 8:
      userNameRejected_ = true;
      focus = Id::kNewUserName;
      break;
    case 9:
      passwordRejected_ = true;
      focus = Id::kNewPassword;
      break;
    case 15:
      // Stays on the current page, unlike the results that break.
      ++failedAttempts_;
      UpdateOk();
      window_.Refresh();
      ShowError(answer.text, "");
      return;
    case 18:
      emailRejected_ = true;
      focus = Id::kEmail;
      break;
    case 39:
      shell_.SelfDestruct();
      window_.EndDialog(kIdCancel);
      return;
    default:  // 19, 20, 21 and the results without a text of their own
      ++failedAttempts_;
      break;
  }
  // Must come before the focus is set below, because ShowPageNow puts it on the user name.
  if (state_.page == Id::kPageSuggestions) ShowPageNow(Id::kPageNew);
  UpdateOk();
  window_.Refresh();
  if (!answer.text.empty()) ShowError(answer.text, answer.caption);
  if (focus != 0) {
    state_.focus = focus;
    window_.Refresh();
  }
  // With a limit of 4 the fifth counted failure closes the dialog. Refusals of a single field,
  // such as 8, 9 and 18, are not counted.
  if (failedAttempts_ > kMaxFailedAttempts) {
    window_.EndDialog(kIdCancel);
    ShowError(LoadTranslatedString(340, "Too many registration attempts, please restart the client and try again."));
  }
}

void CLogonDialogModel::OnBusyCancel() {
  ZORV_TRACE("CLogonDlgV2::OnBusyCancel");
  {
    // The engine is told to drop the registration before the wait ends; the lock covers that call
    // alone.
    CFrameworkLock lock;
    kernel_.Logoff(kAbortReason, "Registration aborted by user");
  }
  window_.EndBusy(kBusyCancelled);
}

void CLogonDialogModel::SendNewsletter() {
  IEMailRequestV1 request;
  request.Username = credentials_.GetUsername();
  const std::string domain = Engine::GetLabelDomain();
  // An address like "x@y;brand=9" would otherwise bring its own brand field into the text built
  // below.
  if (!IsSafeInfoField(sentEmail_) || !IsSafeInfoField(domain)) {
    // A value that would add a field of its own to the request is not sent.
    ZORV_TRACE("CLogonDlgV2::SendNewsletter - a field holds a separator; no request");
    ShowRegistered();
    return;
  }
  CFrameworkLock lock;
  request.Email = CWebConfig::GetInstance().GetNewsletterEmail();
  request.Event = "ENewsletterRequest";
  request.Info = "email adres=" + sentEmail_ + ";qoxproduct=" + std::to_string(Engine::GetLabelNumber()) +
                 ";brand=" + std::to_string(Engine::GetBrandNumber()) + ";domain=" + domain;
  request.Status = 0;
  request.QoxProduct = static_cast<uint16_t>(Engine::GetLabelNumber());
  // Started before the request goes out, so the wait has an end even without a reply. After 5000
  // ms OnTimer cancels the request.
  window_.SetTimer(kNewsletterTimer, kNewsletterTimeoutMs);
  kernel_.MailRequest(windowId_, kNewsletterReply, request);
}

void CLogonDialogModel::OnNewsletterReply(const M* reply) {
  // A null reply leaves the timer running, and the timer then shows the message. A real reply
  // kills it first, so the message does not come twice.
  if (reply == nullptr || !window_.IsOpen()) return;
  window_.KillTimer(kNewsletterTimer);
  ShowRegistered();
}

void CLogonDialogModel::ShowRegistered() {
  const std::string product = Engine::GetProductName();
  // The name comes from the credentials, since the new-user field may still hold the refused name
  // when a suggestion was registered.
  window_.MessageBox(FormatTranslatedString(311,
                                            "Username %s was successfully registered for %s.\r\n\r\nYour username and "
                                            "password have been sent to you via email.\r\nPlease click the link in the "
                                            "email to verify your registration!",
                                            credentials_.GetUsername().c_str(), product.c_str()),
                     product, kMbIconInformation);
}

}  // namespace Zorv::Views
