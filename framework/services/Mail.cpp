/*
 * Sends a mail as the first message of a portal session and turns the way that session ends into
 * the request's outcome. SendMailAsync starts the session and, if that works, puts the request in
 * the outstanding list, whose reference keeps it alive. The portal later calls back with the
 * request's address as context; the request is looked up in the list, records its outcome, runs
 * its completion while still listed and only then leaves. The list, the requests and the one
 * shared message are guarded by the framework lock, which has to be re-entrant, since completions
 * run under it and call getters that take it.
 */
#include "framework/services/Mail.h"

#include <utility>

#include "framework/lock/FrameworkLock.h"
#include "framework/services/MailProxyMessage.h"
#include "framework/services/PortalService.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::Mail::_Private {
namespace {

// The one message every request is sent in and every answer is read from,
// under the framework lock.
CMailProxyMessage& SharedMessage() {
  static CMailProxyMessage message;
  return message;
}

}  // namespace

// One mail and its outcome. It is pending until `finished` is set; `success` and `description`
// mean something only after that. The service has to outlive a pending request, which reaches the
// list through `mail`.
class CMail::MailRequest final : public IAsyncMailRequest {
 public:
  MailRequest(CMail& owner, TMailCompletion done, std::string fromText, std::string toText, std::string ccText,
              std::string bccText, std::string subjectText, bool isHtml, std::string bodyText)
      : mail(owner),
        completion(std::move(done)),
        from(std::move(fromText)),
        to(std::move(toText)),
        cc(std::move(ccText)),
        bcc(std::move(bccText)),
        subject(std::move(subjectText)),
        html(isHtml),
        body(std::move(bodyText)) {}

  // Framework lock held.
  bool StartSession(PortalV2::THandle portal) {
    CMailProxyMessage& message = SharedMessage();
    // The shared message may still hold the last answer decoded into it, whose result would
    // otherwise travel with this mail.
    message.Clear();
    message.m_cMessageType.SetPresent(true);
    message.m_cMessageType.Type.Set(CMailProxyMessage::IEMessageType::SendMail);
    message.m_cQoxProductNumber.SetPresent(true);
    message.m_cQoxProductNumber.Value.Set(CMailProxyMessage::kProductNumber);
    message.m_cMailHeader.SetPresent(true);
    message.m_cMailHeader.From.Set(from);
    message.m_cMailHeader.To.Set(to);
    message.m_cMailHeader.Cc.Set(cc);
    message.m_cMailHeader.Bcc.Set(bcc);
    message.m_cMailHeader.Subject.Set(subject);
    message.m_cMailBody.SetPresent(true);
    message.m_cMailBody.Html.Set(html);
    message.m_cMailBody.Body.Set(body);
    if (PortalV2::CPortalService::GetInstance().StartSession(portal, &message, &mail, reinterpret_cast<uintptr_t>(this),
                                                            session)) {
      return true;
    }
    // Set here and not through Complete: the request is not in the list yet, so NotifyCompletion
    // would not find it. SendMailAsync decides whether the completion hears of this.
    finished = true;
    startFailed = true;
    success = false;
    description = "Unable to start session to MailProxy";
    return false;
  }

  void Complete(bool succeeded, std::string text) {
    // The outcome is stored before the completion runs, which reads it from the request. With
    // `finished` set, a Cancel from inside the completion does nothing.
    finished = true;
    success = succeeded;
    description = std::move(text);
    mail.NotifyCompletion(*this);
  }

  void OnSessionEnded(const PortalV2::TPayload* payload) {
    // The session is over, so no later Cancel may close it.
    session = 0;
    if (payload == nullptr) return Complete(false, "No result message received from AutoLoginServer");
    CMailProxyMessage& message = SharedMessage();
    if (!message.Decode(payload->data(), static_cast<uint32_t>(payload->size()))) {
      return Complete(false, "MailProxy message decode failed");
    }
    if (!message.m_cResult.IsPresent()) return Complete(false, "The Result IE is missing from the response");
    if (message.m_cResult.bSuccess.Get()) return Complete(true, "");
    // Complete takes the text by value. The completion may send another mail, which clears the
    // shared message this description comes from.
    Complete(false, message.m_cResult.sDescription.Get());
  }

  bool IsFinished() override {
    CFrameworkLock lock;
    return finished;
  }
  bool SessionStartFailed() override {
    CFrameworkLock lock;
    return startFailed;
  }
  bool IsSuccess() override {
    CFrameworkLock lock;
    return success;
  }
  std::string GetDescription() override {
    CFrameworkLock lock;
    return description;
  }
  void Cancel() override {
    CFrameworkLock lock;
    if (finished) return;
    // Still pending, so the portal may hold a session with this request's address as context; it
    // is closed before the request leaves the list.
    if (session != 0) PortalV2::CPortalService::GetInstance().CloseSession(session);
    session = 0;
    finished = true;
    success = false;
    description = "Cancelled";
    // The list may hold the last reference: it goes when this call ends.
    std::shared_ptr<MailRequest> keep = mail.TakeRequest(*this);
  }

  CMail& mail;
  PortalV2::THandle session = 0;
  TMailCompletion completion;
  const std::string from, to, cc, bcc, subject;
  const bool html;
  const std::string body;
  bool finished = false;
  bool startFailed = false;
  bool success = false;
  std::string description;
};

CMail& CMail::Instance() {
  static CMail mail;
  return mail;
}

CMail::CMail() = default;
CMail::~CMail() = default;

// Applies to mails sent from now on; pending ones keep the session they have.
void CMail::SetPortal(PortalV2::THandle portal) {
  CFrameworkLock lock;
  portal_ = portal;
}

size_t CMail::GetOutstandingCount() {
  CFrameworkLock lock;
  return outstanding_.size();
}

std::shared_ptr<IAsyncMailRequest> CMail::SendMailAsync(const std::string& from, const std::string& to,
                                                        const std::string& cc, const std::string& bcc,
                                                        const std::string& subject, bool html, const std::string& body,
                                                        TMailCompletion completion, bool notifyOnImmediateFailure) {
  CFrameworkLock lock;
  auto request = std::make_shared<MailRequest>(*this, std::move(completion), from, to, cc, bcc, subject, html, body);
  if (request->StartSession(portal_)) {
    outstanding_.push_back(request);
    // Only the step from none to one makes the service busy; a second request finds the event
    // already reset.
    if (outstanding_.size() == 1) idle_.Reset();
  }
  // `finished` at this point means the session did not start. The completion is called directly,
  // with the framework lock held, because the request was never listed.
  if (request->finished && notifyOnImmediateFailure && request->completion) request->completion(request);
  return request;
}

bool CMail::SendMail(const std::string& from, const std::string& to, const std::string& cc, const std::string& bcc,
                     const std::string& subject, bool html, const std::string& body, IMailResult* result,
                     uintptr_t context, IAsyncMailRequest*& request) {
  // Adapts the result interface to a completion. `result` is kept as a plain pointer, so it must
  // live until the outcome is reported or the request is cancelled.
  TMailCompletion completion = [result, context](std::shared_ptr<IAsyncMailRequest> done) {
    if (result == nullptr) return;
    if (done->IsSuccess()) {
      result->OnMailSent(done.get(), context);
    } else {
      result->OnMailFailed(done.get(), context, done->GetDescription());
    }
  };
  // With false, a failed start is told by the return value alone and `result` hears nothing.
  std::shared_ptr<IAsyncMailRequest> started =
      SendMailAsync(from, to, cc, bcc, subject, html, body, std::move(completion), false);
  if (started->SessionStartFailed()) {
    // Released when this call returns: the caller gets none.
    request = nullptr;
    return false;
  }
  // The list's reference keeps the object alive once `started` is gone; it is dropped after the
  // outcome is reported or on a cancel.
  request = started.get();
  return true;
}

// A cancel drops the list's reference, so a pointer obtained from SendMail must not be used
// afterwards.
void CMail::CancelMail(IAsyncMailRequest* request) {
  if (request != nullptr) request->Cancel();
}

// Compares addresses and never follows the context. For a request that was cancelled and has left
// the list this gives null, and the callbacks then do nothing.
CMail::MailRequest* CMail::Outstanding(uintptr_t context) {
  for (const auto& request : outstanding_) {
    if (reinterpret_cast<uintptr_t>(request.get()) == context) return request.get();
  }
  return nullptr;
}

void CMail::OnSessionFailed(PortalV2::THandle, uintptr_t context, const std::string& reason) {
  MailRequest* request = Outstanding(context);
  if (request == nullptr) return;
  request->session = 0;
  // Complete comes before TakeRequest, since NotifyCompletion finds the completion's shared
  // reference in the list. `keep` then holds the request until this callback returns.
  request->Complete(false, "MailProxy session failed: " + reason);
  std::shared_ptr<MailRequest> keep = TakeRequest(*request);
}

void CMail::OnSessionEnded(PortalV2::THandle, uintptr_t context, const PortalV2::TPayload* payload) {
  MailRequest* request = Outstanding(context);
  if (request == nullptr) return;
  request->OnSessionEnded(payload);
  std::shared_ptr<MailRequest> keep = TakeRequest(*request);
}

void CMail::NotifyCompletion(MailRequest& request) {
  for (const auto& held : outstanding_) {
    if (held.get() != &request) continue;
    // A reference of its own for the completion, which may keep the request beyond its time in the
    // list.
    std::shared_ptr<MailRequest> copy = held;
    if (copy->completion) copy->completion(copy);
    return;
  }
}

// Hands the list's reference to the caller, so that a request can leave the list from within its
// own Cancel without being destroyed there.
std::shared_ptr<CMail::MailRequest> CMail::TakeRequest(MailRequest& request) {
  std::shared_ptr<MailRequest> taken;
  for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
    if (it->get() == &request) {
      taken = std::move(*it);
      outstanding_.erase(it);
      break;
    }
  }
  if (outstanding_.empty()) idle_.Set();
  return taken;
}

void CMail::Stop(uint32_t limitMs) {
  // Waits without the framework lock, which the portal's callbacks need to finish the requests
  // being waited for.
  if (!idle_.Wait(limitMs)) {
    ZORV_TRACE("CMail::Stop - %zu mail requests still outstanding: cancelled", GetOutstandingCount());
    std::list<std::shared_ptr<MailRequest>> left;
    {
      CFrameworkLock lock;
      // A copy, because Cancel removes requests from `outstanding_` while the loop runs. One that
      // finished in the meantime ignores the cancel.
      left = outstanding_;
    }
    for (const auto& request : left) request->Cancel();
  }
  // TakeRequest sets the idle event from inside a callback, so the wait can end before that
  // callback has returned and released the lock.
  CFrameworkLock barrier;  // a callback in progress has finished
}

}  // namespace Zorv::Ng::Mail::_Private
