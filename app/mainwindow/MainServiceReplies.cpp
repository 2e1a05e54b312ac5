#include "app/mainwindow/MainServiceReplies.h"

#include "app/TextFormats.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/QueryText.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "phone/numbers/PhoneNumber.h"
#include "ui/contacts/model/ContactTooltips.h"

namespace Zorv::App {

namespace {

using M = CVoipSignalingMessageV2;

// The low word of an answer's first value: an answer, or the time-out.
constexpr uint32_t kAnswer = 0;
constexpr uint32_t kTimeout = 1;
constexpr uint32_t kResultOk = 1;
// What the account page does once the token logged the user on.
constexpr int kAccountPageAction = 4;

}  // namespace

CMainServiceReplies::CMainServiceReplies(Engine::CNotificationBus& bus, SMainServiceHooks hooks)
    : bus_(bus), hooks_(std::move(hooks)) {
  id_ = bus_.Register(this, false);
}

// A request still open ends with the engine's time-out; its answer finds no
// window on the bus.
CMainServiceReplies::~CMainServiceReplies() { bus_.Unregister(id_); }

void CMainServiceReplies::Receive(Engine::WindowId, Engine::SNotification notification) {
  const M* reply = Engine::PayloadValue<M>(notification.payload.get());
  if (notification.message == kChargeInfoReply) {
    OnChargeInfoResponse(notification.wParam, reply);
  } else if (notification.message == kAccountPageReply) {
    OnAccountPageToken(notification.wParam, reply);
  }
}

// ---- the price of the dial field's number

void CMainServiceReplies::RequestChargeInfoForNumber() {
  const std::string number = hooks_.dialText();
  const int32_t country = hooks_.country();
  if (!IsValidPhoneNumber(number, country, false)) return;
  const bool ownedByContact = hooks_.isContactNumber && hooks_.isContactNumber(number);
  Engine::CKernel& kernel = hooks_.kernel();
  if (!kernel.RequestChargeInfo(id_, kChargeInfoReply, chargeInfoQuery_, kChargeInfoSessionType, country,
                                hooks_.userName(), number, ownedByContact, kChargeInfoTimeoutMs)) {
    ZORV_TRACE("CCalvanetDlg::RequestChargeInfoForNumber - the request was not sent");
    chargeInfoQuery_ = 0;
  }
}

void CMainServiceReplies::OnChargeInfoResponse(uint32_t wParam, const M* reply) {
  ZORV_TRACE("CCalvanetDlg::OnChargeInfoResponse");
  const auto query = static_cast<uint16_t>(wParam >> 16);
  const uint32_t status = wParam & 0xFFFF;
  // An answer to an earlier number.
  if (query != chargeInfoQuery_ || query == 0) return;
  Engine::CKernel& kernel = hooks_.kernel();
  if (status == kTimeout) {
    {
      Ng::CFrameworkLock lock;
      kernel.StopRequest(query);
    }
    chargeInfoQuery_ = 0;
    return;
  }
  if (status != kAnswer || reply == nullptr || reply->m_tHeader.messagetype != M::mtChargeInfoResponse) return;
  {
    Ng::CFrameworkLock lock;
    kernel.StopRequest(query);
  }
  if (!reply->IsPresent(M::ieResultV1) || reply->m_tResultV1.result != kResultOk) return;
  // Only the call's own charge counts here; a direct call's two legs are
  // the direct-call pane's.
  if (!reply->IsPresent(M::ieChargeInfoV2)) {
    tariffText_.clear();
  } else {
    tariffText_ = Contacts::FormatChargeInfo(*reply, [](int64_t amount) { return FormatCreditAmount(amount); });
  }
  if (hooks_.tariffChanged) hooks_.tariffChanged();
}

// ---- the account page

void CMainServiceReplies::OpenAccountPage() {
  if (hooks_.userName().empty() || accountPagePending_) return;
  Engine::CKernel& kernel = hooks_.kernel();
  std::string token;
  if (!kernel.CreateGuidString(token) || token.empty()) return;
  token_ = token;
  accountPagePending_ = true;
  M request;
  request.m_tHeader.messagetype = M::mtLogonToMyAccount;
  request.SetPresent(M::ieGuidV1);
  request.m_tGuidV1.Text = token_;
  bool sent = false;
  {
    Ng::CFrameworkLock lock;
    sent = kernel.StartRequest(id_, kAccountPageReply, accountPageQuery_, request, kAccountPageTimeoutMs, -1);
  }
  if (!sent) {
    // Nothing went out, so nothing will answer: the page opens at once,
    // without a token the service never heard of.
    ZORV_TRACE("CCalvanetDlg::OpenAccountPage - the token request was not sent");
    accountPagePending_ = false;
    accountPageQuery_ = 0;
    token_.clear();
    OpenAccountPageNow();
    return;
  }
  if (hooks_.accountPageTimer) hooks_.accountPageTimer(true);
}

void CMainServiceReplies::OnAccountPageToken(uint32_t wParam, const M* reply) {
  const auto query = static_cast<uint16_t>(wParam >> 16);
  const uint32_t status = wParam & 0xFFFF;
  if (query != accountPageQuery_ || query == 0) return;
  ZORV_TRACE("CCalvanetDlg::OnAccountPageToken - status %u", status);
  accountPagePending_ = false;
  Engine::CKernel& kernel = hooks_.kernel();
  if (status == kAnswer) {
    if (reply == nullptr || reply->m_tHeader.messagetype != M::mtLogonToMyAccountResponse) return;
    {
      Ng::CFrameworkLock lock;
      kernel.StopRequest(query);
    }
    accountPageQuery_ = 0;
    if (hooks_.accountPageTimer) hooks_.accountPageTimer(false);
    // A refused token logs nobody on: the page opens as it stands, the user
    // logs on there.
    if (!reply->IsPresent(M::ieResultV1) || reply->m_tResultV1.result != kResultOk) token_.clear();
    OpenAccountPageNow();
  } else if (status == kTimeout) {
    if (hooks_.accountPageTimer) hooks_.accountPageTimer(false);
    {
      Ng::CFrameworkLock lock;
      kernel.StopRequest(query);
    }
    accountPageQuery_ = 0;
    // The service may still have taken the token: the page tries it.
    OpenAccountPageNow();
  }
}

void CMainServiceReplies::OpenAccountPageNow() {
  const std::string userName = hooks_.userName();
  std::string url = Engine::GetAutoLogonUrl();
  if (!userName.empty() && !token_.empty()) {
    url += "?username=" + EncodeQueryValue(userName) + "&guid=" + EncodeQueryValue(token_) +
           "&actionid=" + std::to_string(kAccountPageAction);
  }
  token_.clear();
  hooks_.openUrl(url);
}

}  // namespace Zorv::App
