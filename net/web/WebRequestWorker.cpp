/*
 * Runs one GET per request object on a pool thread. The transfer hands the status to OnAnswer and
 * the body to OnBody, which gathers it in one buffer, and Work turns the end of the transfer into
 * the report. A sink method that turns an answer down reports the failure itself before it returns
 * false, so Work stays silent for that outcome. Reporting and deleting both take the framework
 * lock, which is what lets a Cancel made under that lock rule out any later report.
 */
#include "net/web/WebRequestWorker.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <limits>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "net/web/WebSettings.h"
#include "net/web/WebTransfer.h"
#include "platform/Text.h"

namespace WebRequest {

namespace {

using Zorv::Ng::Web::STransferResult;

constexpr const char* kThreadName = "WebRequest";
constexpr const char* kDefaultAgent = "WebRequestSession";
// The code of every failure that is not an answer's own status.
constexpr uint32_t kFailureCode = 400;
// The first buffer; it doubles from here as the body arrives.
constexpr size_t kInitialCapacity = 16 * 1024;

}  // namespace

namespace _Private {

// One request. Created on the requester's thread, run and deleted by its
// worker; the deletion and the report happen under the framework lock.
// Cancel clears requester_ from any thread; it is read under the lock.
class CWebRequest final : private Zorv::Ng::Web::ITransferSink {
 public:
  CWebRequest() { ZORV_TRACE("%s (%p)", "WebRequest::_Private::CWebRequest::CWebRequest", static_cast<void*>(this)); }
  ~CWebRequest() override {
    ZORV_TRACE("%s (%p)", "WebRequest::_Private::CWebRequest::~CWebRequest", static_cast<void*>(this));
  }

  // Everything the worker reads is stored before StartThread, because the worker may report and
  // delete this object before that call returns; no member may be touched after it. On false no
  // worker exists and the caller still owns the object.
  bool Start(IWebRequest* requester, void* context, const std::string& agent, const std::string& url) {
    ZORV_TRACE("%s (%p)", "WebRequest::_Private::CWebRequest::Start", static_cast<void*>(this));
    ZORV_TRACE_SCOPE();
    requester_ = requester;
    context_ = context;
    agent_ = agent;
    url_ = url;
    return Zorv::Ng::CFrameworkThreadPool::GetInstance().StartThread(&WorkerThread, this, "%s", kThreadName);
  }

  void Cancel() {
    ZORV_TRACE("%s (%p)", "WebRequest::_Private::CWebRequest::Cancel", static_cast<void*>(this));
    // The requester goes first, so a report that gets the lock later finds null. Wake comes last,
    // so that the flag is already set when the transfer looks at it.
    requester_ = nullptr;
    cancelled_ = true;
    transfer_.Wake();
  }

 private:
  static void WorkerThread(void* argument) {
    auto* request = static_cast<CWebRequest*>(argument);
    request->Work();
    // Work has given up its own lock by now. Taking it again keeps the deletion from overlapping a
    // Cancel that still holds a valid handle.
    Zorv::Ng::CFrameworkLock lock;
    delete request;
  }

  void Work();
  void Failed(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool OnAnswer(uint32_t status, int64_t contentLength) override;
  bool OnBody(const char* data, size_t size) override;

  std::atomic<IWebRequest*> requester_{nullptr};
  std::atomic<bool> cancelled_{false};
  void* context_ = nullptr;
  std::string agent_ = kDefaultAgent;
  std::string url_;
  uint32_t status_ = 0;
  size_t limit_ = 0;
  std::vector<char> body_;
  Zorv::Ng::Web::CWebTransfer transfer_;
};

void CWebRequest::Work() {
  ZORV_TRACE("%s (%p)", "WebRequest::_Private::CWebRequest::WorkerThread", static_cast<void*>(this));
  ZORV_TRACE_SCOPE();
  const Zorv::Ng::Web::SWebSettings settings = Zorv::Ng::Web::GetWebSettings();
  // The length reaches the requester as 32 bits.
  limit_ = std::min<size_t>(settings.maxBodyBytes, std::numeric_limits<uint32_t>::max());
  const STransferResult result = transfer_.Run(url_, agent_, settings, *this, cancelled_);
  using EOutcome = STransferResult::EOutcome;
  switch (result.outcome) {
    case EOutcome::BadUrl: Failed(kFailureCode, "Url could not be parsed"); break;
    case EOutcome::Stopped:    // reported already
    case EOutcome::Cancelled:  // reports nothing
      break;
    // The transport's error number is the whole reason text: a refused connection arrives as
    // "12029" with code 400.
    case EOutcome::Failed: Failed(kFailureCode, "%u", result.internetError); break;
    case EOutcome::Complete: {
      Zorv::Ng::CFrameworkLock lock;
      ZORV_TRACE("Total data read: %u", static_cast<uint32_t>(body_.size()));
      // data() of an empty vector may be null, so an empty body is handed over as a pointer to
      // this byte with length 0.
      static const char kEmpty = 0;
      if (IWebRequest* requester = requester_.load()) {
        requester->IWebRequestSuccess(this, context_, status_, body_.empty() ? &kEmpty : body_.data(),
                                      static_cast<uint32_t>(body_.size()));
      }
      break;
    }
  }
}

void CWebRequest::Failed(uint32_t code, const char* format, ...) {
  ZORV_TRACE("%s (%p)", "WebRequest::_Private::CWebRequest::Failed", static_cast<void*>(this));
  ZORV_TRACE_SCOPE();
  Zorv::Ng::CFrameworkLock lock;
  IWebRequest* requester = requester_.load();
  // After a Cancel the failure ends here, before its text is formatted.
  if (!requester) return;
  va_list args;
  va_start(args, format);
  const std::string reason = Zorv::Platform::FormatV(format, args);
  va_end(args);
  requester->IWebRequestFailed(this, context_, reason, code);
}

bool CWebRequest::OnAnswer(uint32_t status, int64_t contentLength) {
  status_ = status;
  if (status < 200 || status > 299) {
    Failed(status, "Http result is not ok (result: %u)", status);
    return false;
  }
  // An answer without a positive length passes, and OnBody counts its bytes instead. Testing the
  // sign first also keeps a negative length from becoming a huge unsigned one.
  if (contentLength > 0 && static_cast<uint64_t>(contentLength) > limit_) {
    Failed(kFailureCode, "The answer is larger than the limit of %zu bytes", limit_);
    return false;
  }
  return true;
}

bool CWebRequest::OnBody(const char* data, size_t size) {
  const size_t needed = body_.size() + size;
  if (needed > limit_) {
    Failed(kFailureCode, "The answer is larger than the limit of %zu bytes", limit_);
    return false;
  }
  // With a limit of 100000 and small blocks the buffer goes 16384, 32768, 65536 and then 100000
  // instead of 131072. The check above keeps needed within the limit, so the capped size still
  // holds it.
  if (needed > body_.capacity()) {
    // Doubling keeps the copies few; the limit caps the last step.
    body_.reserve(std::min(limit_, std::max({needed, body_.capacity() * 2, kInitialCapacity})));
  }
  body_.insert(body_.end(), data, data + size);
  return true;
}

}  // namespace _Private

bool Start(IWebRequest* requester, void* context, _Private::CWebRequest*& handle, const std::string& agent,
           const std::string& url) {
  ZORV_TRACE("%s", "WebRequest::Start");
  ZORV_TRACE_SCOPE();
  auto* request = new _Private::CWebRequest;
  handle = request;
  if (request->Start(requester, context, agent, url)) return true;
  // No worker will delete this request, so it is deleted here, after the caller's handle has
  // stopped pointing at it.
  handle = nullptr;
  Zorv::Ng::CFrameworkLock lock;
  delete request;
  return false;
}

void Cancel(_Private::CWebRequest* handle) {
  ZORV_TRACE("%s", "WebRequest::Cancel");
  ZORV_TRACE_SCOPE();
  // A null handle, as a failed Start leaves it, is ignored; any other is dereferenced and must
  // still be valid.
  if (handle) handle->Cancel();
}

}  // namespace WebRequest
