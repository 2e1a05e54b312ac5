/*
 * Carries one password change from the typed fields to the stored login. Edits fill state_, OnOk
 * keeps a copy of the new password in sent_ and hands both passwords to the kernel, and OnReply
 * later stores or wipes that copy. The waiting flag ties the steps together: while it is set,
 * edits and a second OK are ignored, and a reply counts only while it is set. SetWindowId has to
 * come before OnOk, because the request carries windowId_ along with kReplyMessage.
 */
#include "ui/views/model/ChangePasswordModel.h"

#include "app/TextFormats.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/InputText.h"
#include "platform/Text.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

namespace {
using M = CVoipSignalingMessageV2;
namespace Id = ChangePassword;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

std::string NotChanged() {
  return LoadTranslatedString(255, "The password could not be changed, please try again later");
}
}  // namespace

CChangePasswordModel::CChangePasswordModel(IChangePasswordWindow& window, Engine::CKernel& kernel,
                                           CLoginCredentials& credentials)
    : window_(window), kernel_(kernel), credentials_(credentials) {}

// Clear covers only the three fields, so sent_ needs its own wipe when the model goes away with a
// request still out.
CChangePasswordModel::~CChangePasswordModel() {
  Clear();
  App::WipeString(sent_);
}

void CChangePasswordModel::Clear() {
  App::WipeString(state_.oldPassword);
  App::WipeString(state_.newPassword);
  App::WipeString(state_.confirmation);
}

void CChangePasswordModel::OnFieldEdited(int controlId, const std::string& text) {
  if (state_.waiting) return;
  switch (controlId) {
    case Id::kOld: state_.oldPassword = CleanTypedText(text); break;
    case Id::kNew: state_.newPassword = CleanTypedText(text, kMaxPassword); break;
    case Id::kConfirm: state_.confirmation = CleanTypedText(text); break;
    default: break;
  }
}

void CChangePasswordModel::OnOk() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CChangePasswordDlg::OnBnClickedOk");
  if (state_.waiting) return;
  // On a failed check the fields stay as typed, so the user can correct them.
  if (std::string error; !App::ValidateNewPassword(state_.newPassword, state_.confirmation, error)) {
    window_.MessageBox(error, kMbIconError);
    return;
  }
  // StoreNewPassword needs this copy once the service has accepted, and by then the kernel call is
  // long over. If the kernel refuses the request, no reply is awaited and the copy is wiped at
  // once.
  sent_ = state_.newPassword;
  if (!kernel_.ChangePassword(windowId_, kReplyMessage, state_.newPassword, state_.oldPassword)) {
    App::WipeString(sent_);
    window_.MessageBox(NotChanged(), kMbIconError);
    return;
  }
  state_.waiting = true;
  window_.Refresh();
}

void CChangePasswordModel::OnReply(const M* reply) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CChangePasswordDlg::OnPasswordChangeResult");
  // A reply with no request out, such as a second one, would find sent_ already wiped and must not
  // reach the stored login.
  if (!state_.waiting) return;
  state_.waiting = false;
  if (reply == nullptr || !reply->IsPresent(M::ieResultV1)) {
    // Waiting on would leave every control grey for good.
    App::WipeString(sent_);
    window_.Refresh();
    window_.MessageBox(NotChanged(), kMbIconError);
    return;
  }
  const std::string& info = reply->m_tResultV1.info;
  switch (reply->m_tResultV1.result) {
    case 1:
      StoreNewPassword();
      Clear();
      window_.MessageBox(LoadTranslatedString(254, "The password has been changed successfully"), kMbIconInformation);
      window_.EndDialog(kIdOk);
      return;
    case 9:
      App::WipeString(sent_);
      Clear();
      // The window draws from state_, so the emptied fields and the new focus must be in place
      // before Refresh.
      state_.focus = Id::kOld;
      window_.Refresh();
      window_.MessageBox(info, kMbIconError);
      return;
    default:
      App::WipeString(sent_);
      Clear();
      window_.MessageBox(info.empty() ? NotChanged() : info, kMbIconError);
      window_.EndDialog(kIdCancel);
      return;
  }
}

void CChangePasswordModel::StoreNewPassword() {
  // The stored login of this account follows the change; a login kept for
  // another name, or none, stays as it is.
  const std::string user = kernel_.GetUsername();
  std::string stored = credentials_.GetPassword();
  // An empty stored password counts as no login kept. Names match without regard to case: a login
  // kept for "Anna" is updated when the user is "anna", and takes over the kernel's spelling.
  if (!stored.empty() && Platform::EqualsNoCase(credentials_.GetUsername(), user)) {
    credentials_.SetCredentials(user, sent_, credentials_.GetAutoLogon());
  }
  App::WipeString(stored);
  App::WipeString(sent_);
}

}  // namespace Zorv::Views
