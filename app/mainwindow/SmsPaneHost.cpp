/*
 * Serves the SMS pane by passing its requests to the main window, the controller and the engine,
 * and keeps count of who is sent messages. For the count, each recipient is matched to a contact
 * where possible, then recorded in the engine and shown in the contacts view under the same name
 * and type. Searches of the contact store run under the framework lock. CSmsViewAdapter works the
 * other way, passing settings to the pane's model once a pane is set.
 */
#include "app/mainwindow/SmsPaneHost.h"

#include "app/MainController.h"
#include "app/SettingsCalvanet.h"
#include "app/ShellFolders.h"
#include "app/SystemInfo.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/sms/ChildDlgSms.h"
#include "ui/views/verification/VerifyWizard.h"

namespace Zorv::App {

namespace {
// Most-used destinations of an SMS: a name no contact has, and a number.
constexpr uint32_t kDestinationName = 2;
constexpr uint32_t kDestinationNumber = 0;
}  // namespace

// Needs the kernel and returns false without it. A missing controller does not stop the wizard; it
// starts with country 0.
bool CSmsPaneHost::RunNumberVerification(const std::string& number) {
  if (window_.kernel == nullptr) return false;
  Views::SVerificationServices services;
  services.kernel = window_.kernel;
  services.ownCountry = controller_ != nullptr ? controller_->OwnContact().country : 0;
  return Views::StartNumberVerification(services, UserName(), Engine::GetLabelNumber(), number, Ui::kNoWindow);
}

std::string CSmsPaneHost::UserName() {
  // The kernel's logged-on user goes first. The own contact's name is used when there is no kernel
  // or nobody is logged on, and the result is empty if that fails too.
  std::string user = window_.kernel != nullptr ? window_.kernel->GetLoggedOnUser() : std::string();
  if (user.empty() && controller_ != nullptr) user = controller_->OwnContact().userName;
  return user;
}

std::string CSmsPaneHost::ListSeparator() { return GetListSeparator(); }

bool CSmsPaneHost::IsFreeTrialSmsAllowed() {
  return window_.webConfig ? window_.webConfig().freeTrialSmsAllowed
                           : CWebConfig::GetInstance().IsFreeTrialSmsAllowed();
}

std::string CSmsPaneHost::WwwBaseUrl() { return Engine::GetWwwBaseUrl(); }

bool CSmsPaneHost::SendSms(const Views::SSmsHandOver& sms) { return window_.sendSms ? window_.sendSms(sms) : false; }

void CSmsPaneHost::ShowTab(int tab) {
  if (controller_ != nullptr) controller_->ShowTab(tab);
}

void CSmsPaneHost::SaveSettings() {
  if (window_.settings != nullptr) window_.settings->Save();
}

void CSmsPaneHost::RecordSmsDestinations(const std::vector<std::string>& names, const std::vector<std::string>& numbers,
                                         uint32_t kind) {
  if (window_.kernel == nullptr) return;
  Engine::CKernel& kernel = *window_.kernel;
  Ng::CFrameworkLock lock;
  const int32_t country = OwnContact().country;
  // Entry i of both lists describes one recipient, so the loop ends with the shorter list: three
  // names and two numbers record two recipients.
  for (size_t i = 0; i < names.size() && i < numbers.size(); ++i) {
    std::string destination;
    uint32_t type = 0;
    if (!names[i].empty()) {
      CContactRecord contact;
      // A contact that is found is counted under the store's spelling and kind, not under what the
      // pane passed in.
      if (kernel.GetContactStore().FindContact(names[i], kind, contact)) {
        destination = contact.userName;
        type = contact.kind;
      } else {
        destination = names[i];
        type = kDestinationName;
      }
    } else {
      std::string owner;
      uint32_t ownerKind = 0;
      bool ambiguous = false;
      // A number that several contacts share is credited to none of them; it is counted as the
      // number itself, just like an unknown one.
      if (kernel.GetContactStore().FindContactByNumber(numbers[i], country, owner, ownerKind, ambiguous, true) &&
          !ambiguous) {
        destination = owner;
        type = ownerKind;
      } else {
        destination = numbers[i];
        type = kDestinationNumber;
      }
    }
    kernel.GetMostUsedContacts().CountSms(destination, country, type);
    contacts_.AddMostUsedContact(destination, type);
    // With `kind` 3 and two names, the first lookup uses 3 and the second 0. The reset also
    // happens when the first recipient has only a number.
    kind = 0;  // the kind the main window filled in is the first recipient's
  }
}

void CSmsPaneHost::OfferAddContact(const std::string& number) {
  if (!GetAutoPhonebook() || window_.kernel == nullptr || !window_.addContactFor) return;
  {
    // The inner block releases the lock before the dialog function is called, so the framework is
    // not held up while the user decides.
    Ng::CFrameworkLock lock;
    std::string owner;
    uint32_t kind = 0;
    bool ambiguous = false;
    // Unlike in RecordSmsDestinations, `ambiguous` is not looked at: a match is enough to make no
    // offer, even if the number has several owners.
    if (window_.kernel->GetContactStore().FindContactByNumber(number, OwnContact().country, owner, kind, ambiguous,
                                                              true)) {
      return;
    }
  }
  window_.addContactFor(number, Views::CAddContactV4Dlg::kReasonMessageRecipient);
}

void CSmsPaneHost::AddMobileContact() {
  // No number given: the dialog opens on its telephone page.
  if (window_.addContactFor) window_.addContactFor("", Views::CAddContactV4Dlg::kReasonNumbersForContact);
}

void CSmsPaneHost::ForwardAddContactReplies(AddReplyTarget target) {
  // The target is moved, not copied; without the function it is dropped when this method returns.
  if (window_.forwardAddContactReplies) window_.forwardAddContactReplies(std::move(target));
}

void CSmsPaneHost::OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) {
  // Ownership of the reply passes to the window's function. If there is none, the reply is
  // destroyed on return.
  if (window_.contactAdded) window_.contactAdded(wParam, std::move(reply));
}

void CSmsViewAdapter::SetSingleMessageLimit(bool on) {
  if (pane_ != nullptr) pane_->Model().SetFreeTrialSms(on);
}

void CSmsViewAdapter::ReloadCallerIds() {
  if (pane_ != nullptr) pane_->Model().ReloadCallerIds();
}

}  // namespace Zorv::App
