// The mail service: sends an e-mail through a mail proxy, a server process
// of the framework reached through a portal (Portal.h). Each mail is one
// portal session: its first message carries the mail, its end brings the
// proxy's answer. A request is asynchronous: the caller gets the request at
// once and learns the outcome through a completion function or a result
// interface.
//
//   IMail& mail = CMail::Instance();                  // after SetPortal
//   auto request = mail.SendMailAsync(from, to, "", "", subject, false, body,
//                                     [](std::shared_ptr<IAsyncMailRequest> done) { ... done->IsSuccess() ... },
//                                     /*notifyOnImmediateFailure=*/true);
//   request->Cancel();                                // no completion follows
//
// Outcomes (GetDescription): "" (sent), the proxy's description, "Unable to
// start session to MailProxy", "MailProxy session failed: <reason>", "No
// result message received from AutoLoginServer", "MailProxy message decode
// failed", "The Result IE is missing from the response", "Cancelled".
//
// Threads: the operations take the framework lock; the portal calls the
// service with it held, and completions run under it. Stop waits outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "framework/FrameworkServices.h"
#include "framework/services/Portal.h"
#include "platform/Event.h"

namespace Zorv::Ng::Mail {

class IAsyncMailRequest {
 public:
  virtual ~IAsyncMailRequest() = default;
  virtual bool IsFinished() = 0;
  // No session to the mail proxy could be started.
  virtual bool SessionStartFailed() = 0;
  // Ends a pending request without telling the proxy; its completion is
  // not called. Nothing for a finished one.
  virtual void Cancel() = 0;
  virtual bool IsSuccess() = 0;
  virtual std::string GetDescription() = 0;
};

class IMailResult {
 public:
  virtual void OnMailSent(IAsyncMailRequest* request, uintptr_t context) = 0;
  virtual void OnMailFailed(IAsyncMailRequest* request, uintptr_t context, const std::string& description) = 0;

 protected:
  ~IMailResult() = default;
};

using TMailCompletion = std::function<void(std::shared_ptr<IAsyncMailRequest>)>;

class IMail {
 public:
  // True when the mail is on its way: `result` hears the outcome, and
  // `request` is valid until then. False when no session could be started:
  // `request` is then null.
  virtual bool SendMail(const std::string& from, const std::string& to, const std::string& cc, const std::string& bcc,
                        const std::string& subject, bool html, const std::string& body, IMailResult* result,
                        uintptr_t context, IAsyncMailRequest*& request) = 0;
  virtual void CancelMail(IAsyncMailRequest* request) = 0;
  // `completion` (not empty) is called once with the request when it ends,
  // and when no session could be started only if `notifyOnImmediateFailure`.
  virtual std::shared_ptr<IAsyncMailRequest> SendMailAsync(const std::string& from, const std::string& to,
                                                           const std::string& cc, const std::string& bcc,
                                                           const std::string& subject, bool html,
                                                           const std::string& body, TMailCompletion completion,
                                                           bool notifyOnImmediateFailure) = 0;

 protected:
  ~IMail() = default;
};

namespace _Private {

class CMail final : public IMail, public PortalV2::ISession, public IFrameworkService {
 public:
  // How long Stop waits for the outstanding requests before it cancels them.
  static constexpr uint32_t kStopWaitMs = 30000;

  class MailRequest;

  static CMail& Instance();
  CMail();
  ~CMail();
  CMail(const CMail&) = delete;
  CMail& operator=(const CMail&) = delete;

  // The portal that leads to the mail proxy (0: none, every mail fails to start).
  void SetPortal(PortalV2::THandle portal);
  // Waits (at most `limitMs`) until no request is outstanding, cancels what
  // is left, then lets a callback in progress finish.
  void Stop(uint32_t limitMs = kStopWaitMs);
  size_t GetOutstandingCount();

  // IMail
  bool SendMail(const std::string& from, const std::string& to, const std::string& cc, const std::string& bcc,
                const std::string& subject, bool html, const std::string& body, IMailResult* result,
                uintptr_t context, IAsyncMailRequest*& request) override;
  void CancelMail(IAsyncMailRequest* request) override;
  std::shared_ptr<IAsyncMailRequest> SendMailAsync(const std::string& from, const std::string& to,
                                                   const std::string& cc, const std::string& bcc,
                                                   const std::string& subject, bool html, const std::string& body,
                                                   TMailCompletion completion,
                                                   bool notifyOnImmediateFailure) override;

  // PortalV2::ISession (the context is the request)
  void OnSessionFailed(PortalV2::THandle session, uintptr_t context, const std::string& reason) override;
  void OnSessionEnded(PortalV2::THandle session, uintptr_t context, const PortalV2::TPayload* payload) override;
  void OnSessionMessage(PortalV2::THandle, uintptr_t, const PortalV2::TPayload&) override {}

  // IFrameworkService: the framework's start does nothing, its exit stops.
  bool Init() override { return true; }
  bool Start() override { return true; }
  void Exit() override { Stop(); }

  // Called by requests: the completion, and the request out of the
  // outstanding list (the reference it held, which may be the last).
  void NotifyCompletion(MailRequest& request);
  std::shared_ptr<MailRequest> TakeRequest(MailRequest& request);

 private:
  MailRequest* Outstanding(uintptr_t context);

  std::list<std::shared_ptr<MailRequest>> outstanding_;
  PortalV2::THandle portal_ = 0;
  Platform::CEvent idle_{Platform::CEvent::EReset::Manual, true};
};

}  // namespace _Private
}  // namespace Zorv::Ng::Mail
