/*
 * Runs the sign-up or the logon that the wizard collected in data_. Start picks the path; each one
 * checks its fields, stores the credentials and calls the kernel under the framework lock. A
 * registration's outcome arrives later in OnRegistrationReply. It ends up in result_, which
 * Succeeded, Finished and NameTaken read, and a failed local check puts its result there too,
 * without reaching the kernel. A logon sets no result_, so its end shows through done_.
 */
#include "ui/views/model/ChildBusyModel.h"

#include <algorithm>

#include "app/TextFormats.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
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

constexpr uint32_t kMbIconError = CLogonDialogModel::kMbIconError;
constexpr uint32_t kMbIconInformation = CLogonDialogModel::kMbIconInformation;

// Plain ranges keep the locale out of it, and the bytes of a multi-byte UTF-8 character count as
// no letter.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The characters a user name may hold when it is made here: those of the
// service without '@'.
bool IsUserNameCharacter(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '(' || c == ')';
}

// The results the page knows; another becomes kUnknownResult.
bool IsKnownResult(int result) {
  // 45 is not in the list, so an engine answer of 45 would be kept as 22; a result_ of 45
  // therefore means a reply without a result.
  static constexpr int kKnown[] = {1, 2, 8, 9, 14, 15, 18, 19, 20, 21, 39};
  return std::find(std::begin(kKnown), std::end(kKnown), result) != std::end(kKnown);
}

}  // namespace

CChildBusyModel::CChildBusyModel(IChildBusyWindow& window, IGettingStartedShell& shell, Engine::CKernel& kernel,
                                 CLoginCredentials& credentials, IProfileValues* profile)
    : window_(window), shell_(shell), kernel_(kernel), credentials_(credentials), profile_(profile) {}

void CChildBusyModel::SetText(const std::string& text) {
  // Stored before the call, because the window is not handed the text and has to read it from
  // Text().
  text_ = text;
  window_.BusyTextChanged();
}

bool CChildBusyModel::Finished() {
  // 1 and 2 are left out because Succeeded and NameTaken report them. For these, and for 0 while
  // an answer is awaited, only done_ decides.
  switch (result_) {
    case 8: case 9: case 14: case 15: case 18: case 19: case 20: case 21: case 22: case 39: case 45:
      return true;
    default:
      return done_;
  }
}

void CChildBusyModel::Start() {
  ZORV_TRACE("CChildBusyDlg::Start");
  // failedAttempts_ is not reset here, so failures add up over repeated starts of the page.
  done_ = false;
  if (logonMode_) {
    StartLogon();
  } else {
    StartRegistration();
  }
}

void CChildBusyModel::StartLogon() {
  const char* missing = nullptr;
  uint32_t id = 0;
  if (data_.userName.empty() && data_.password.empty()) {
    id = 439, missing = "The username and password are mandatory and should be at least 4 characters long";
  } else if (data_.userName.empty()) {
    id = 440, missing = "The username is mandatory and should be at least 4 characters long";
  } else if (data_.password.empty()) {
    id = 441, missing = "The password is mandatory and should be at least 4 characters long";
  }
  if (missing != nullptr) {
    window_.MessageBox(LoadTranslatedString(id, missing), "", kMbIconInformation);
    return;
  }
  // Comes before Logon, so the messages the shell forgets are those of an earlier attempt and not
  // the first ones of this logon.
  shell_.BeginWizardLogon();
  CFrameworkLock lock;
  std::string password = data_.password;
  // Logon takes no arguments, so the credentials have to be in place before it. They are set from
  // a copy of the password, which leaves data_.password as the wizard filled it.
  credentials_.SetCredentials(data_.userName, password, data_.autoLogon);
  kernel_.Logon();
}

void CChildBusyModel::Refuse(const std::string& text, int result, uint32_t style) {
  // Set before the box opens, so a poll made while it is showing already sees the refusal.
  result_ = result;
  window_.MessageBox(text, "", style);
}

// The checks run in a fixed order and the first that fails ends the attempt, so the user sees one
// message at a time. The rejection flags are cleared here and set only by the engine's answer, not
// by a local check.
void CChildBusyModel::StartRegistration() {
  userNameRejected_ = passwordRejected_ = emailRejected_ = false;
  // The trimmed name is written back and `name` refers to it, so the checks, the credentials and
  // the success message all use the same text.
  data_.userName = Platform::TrimBlanks(data_.userName);
  const std::string& name = data_.userName;
  const size_t length = CountCharacters(name);
  // Both limits are inclusive: a name of exactly kMaxUserName or kMinUserName characters passes.
  if (length > CLogonPageFields::kMaxUserName) {
    Refuse(FormatTranslatedString(215, "The username is too long, it should not exceed %d characters.",
                                  static_cast<int>(CLogonPageFields::kMaxUserName)),
           8);
    return;
  }
  if (length < CLogonPageFields::kMinUserName) {
    Refuse(FormatTranslatedString(216, "The username is too short, it should be at least %d characters.",
                                  static_cast<int>(CLogonPageFields::kMinUserName)),
           8);
    return;
  }
  for (char c : name) {
    // "anna@home" stops at the '@', and the message names that character.
    if (!IsUserNameCharacter(c)) {
      Refuse(FormatTranslatedString(
                 220, "An unsupported character '%c' was used in the username, please choose a different name.", c),
             8);
      return;
    }
  }
  // A name such as "12-34" passes the character check above and is refused here.
  if (std::none_of(name.begin(), name.end(), IsAsciiLetter)) {
    Refuse(LoadTranslatedString(221, "A username must at least contain one letter instead of only digits"), 8);
    return;
  }
  if (std::string error; !App::ValidateNewPassword(data_.password, data_.passwordAgain, error)) {
    // A bad password leaves 9 and shows the error icon; the other local checks leave 8 and pass no
    // icon.
    Refuse(error, 9, kMbIconError);
    return;
  }
  if (data_.email.empty()) {
    Refuse(LoadTranslatedString(223, "The email address is mandatory"), 8);
    return;
  }
  if (!App::IsValidEmailAddress(data_.email)) {
    Refuse(LoadTranslatedString(224, "The email address you supplied is not a valid address"), 8);
    return;
  }
  data_.phone = Platform::TrimBlanks(data_.phone);
  // Clears an earlier refusal or answer before the request goes out; otherwise Finished would
  // still report an old 8 while the new answer is awaited.
  result_ = 0;
  CFrameworkLock lock;
  std::string password = data_.password;
  credentials_.SetCredentials(name, password, data_.autoLogon);
  // The reply is addressed to windowId_, which starts as kNoWindow, so SetWindowId has to come
  // before Start.
  kernel_.Register(data_.email, data_.phone, data_.country, windowId_, kRegisterReply);
}

// The lock covers only the call to the kernel. result_ is left alone, and with done_ set Finished
// returns true whatever it holds.
void CChildBusyModel::Stop() {
  ZORV_TRACE("CChildBusyDlg::Stop");
  {
    CFrameworkLock lock;
    kernel_.Logoff(kAbortReason, "Registration aborted by user");
  }
  done_ = true;
}

void CChildBusyModel::OnRegistrationReply(const M* reply) {
  ZORV_TRACE("CChildBusyDlg::OnRegistrationResult");
  const SRegistrationAnswer answer = DescribeRegistrationReply(kernel_, reply);
  // Without a reply the wizard would wait for ever: it ends as a reply
  // without a result does.
  if (answer.result < 0) {
    result_ = kNoResult;
  } else {
    result_ = IsKnownResult(answer.result) ? answer.result : kUnknownResult;
  }
  const std::string product = Engine::GetProductName();
  // Switches on the engine's own number and not on result_: an answer of 30 is kept as 22 but
  // still lands in the default case and counts as a failed attempt.
  switch (answer.result) {
    case 1:
      if (profile_ != nullptr) profile_->WriteProfileInt(kSection, kSucceededValue, 1);
      shell_.AddSuccessfulRegistration();
      window_.MessageBox(FormatTranslatedString(311,
                                                "Username %s was successfully registered for %s.\r\n\r\nYour username "
                                                "and password have been sent to you via email.\r\nPlease click the "
                                                "link in the email to verify your registration!",
                                                data_.userName.c_str(), product.c_str()),
                         product, kMbIconInformation);
      return;
    case 2:
      // No box is shown for a taken name; the wizard learns of it through NameTaken.
      userNameRejected_ = true;
      return;
    case 39: {
      CFrameworkLock lock;
      shell_.SelfDestruct();
      return;
    }
    // The answers 8, 9 and 18 each point at one field the user can correct, and they do not count
    // as failed attempts.
    case 8: userNameRejected_ = true; break;
    case 9: passwordRejected_ = true; break;
    case 18: emailRejected_ = true; break;
    case 14:
    case SRegistrationAnswer::kNoReply:
    case SRegistrationAnswer::kNoResult:
      break;
    default:  // 15, 19, 20, 21 and the others
      ++failedAttempts_;
      break;
  }
  if (!answer.text.empty()) window_.MessageBox(answer.text, answer.caption, kMbIconError);
  // With a maximum of 4, the first four counted failures only show their own text; the fifth makes
  // the count 5 and ends the wizard as well.
  if (failedAttempts_ > kMaxFailedAttempts) {
    window_.EndWithCancel();
    window_.MessageBox(
        LoadTranslatedString(340, "Too many registration attempts, please restart the client and try again."), product,
        kMbIconError);
  }
}

}  // namespace Zorv::Views
