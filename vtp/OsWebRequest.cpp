/*
 * Passes web requests on to the worker and routes each outcome back to the callback given at its
 * start. The worker's request pointer, cast to an integer, is both the caller's handle and the key
 * in callbacks_. An entry lives from a successful start until its result or its cancellation,
 * whichever comes first, and an outcome without an entry is dropped.
 */
#include "vtp/OsWebRequest.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace VtpImplementations {

using Zorv::Ng::CFrameworkLock;

COs_WebRequest& COs_WebRequest::GetInstance() {
  static COs_WebRequest webRequest;
  return webRequest;
}

COs_WebRequest::~COs_WebRequest() {
  if (callbacks_.empty()) return;
  // Cancel takes the same lock again inside this scope and erases the entry it is given, so the
  // loop always moves on to the next one.
  CFrameworkLock lock;
  while (!callbacks_.empty()) IOs_WebRequest_CancelWebRequest(callbacks_.begin()->first);
}

bool COs_WebRequest::IOs_WebRequest_StartWebRequest(uintptr_t context, IResult* callback, const std::string& url,
                                                    uintptr_t& handle) {
  // Held until the entry is in the map: results need this lock too, so even a very quick worker
  // cannot report before its callback can be found.
  CFrameworkLock lock;
  WebRequest::_Private::CWebRequest* request = nullptr;
  if (!WebRequest::Start(this, reinterpret_cast<void*>(context), request, kUserAgent, url) || request == nullptr) {
    ZORV_TRACE("%s", "VtpImplementations::COs_WebRequest::IOs_WebRequest_StartWebRequest - no worker");
    return false;
  }
  handle = reinterpret_cast<uintptr_t>(request);
  callbacks_[handle] = callback;
  return true;
}

void COs_WebRequest::IOs_WebRequest_CancelWebRequest(uintptr_t handle) {
  CFrameworkLock lock;
  // The map decides whether a handle is still live. One that is unknown, finished or already
  // cancelled stops here, and its value is never used as a pointer.
  if (callbacks_.erase(handle) == 0) return;
  WebRequest::Cancel(reinterpret_cast<WebRequest::_Private::CWebRequest*>(handle));
}

void COs_WebRequest::IWebRequestSuccess(WebRequest::_Private::CWebRequest* request, void* context, uint32_t status,
                                        const char* body, uint32_t length) {
  const auto found = callbacks_.find(reinterpret_cast<uintptr_t>(request));
  if (found == callbacks_.end()) return;
  IResult* callback = found->second;
  // The entry goes before the callback runs, so the callback may start new requests, and
  // cancelling its own handle does nothing.
  callbacks_.erase(found);
  if (callback == nullptr) return;
  callback->IOs_WebRequestResult(reinterpret_cast<uintptr_t>(request), reinterpret_cast<uintptr_t>(context), true,
                                 static_cast<int32_t>(status), reinterpret_cast<const uint8_t*>(body), length, "");
}

void COs_WebRequest::IWebRequestFailed(WebRequest::_Private::CWebRequest* request, void* context,
                                       const std::string& reason, uint32_t code) {
  ZORV_TRACE("VtpImplementations::COs_WebRequest::IWebRequestFailed - %s (%u)", reason.c_str(), code);
  const auto found = callbacks_.find(reinterpret_cast<uintptr_t>(request));
  if (found == callbacks_.end()) return;
  IResult* callback = found->second;
  callbacks_.erase(found);
  if (callback == nullptr) return;
  callback->IOs_WebRequestResult(reinterpret_cast<uintptr_t>(request), reinterpret_cast<uintptr_t>(context), false,
                                 static_cast<int32_t>(code), nullptr, 0, "");
}

}  // namespace VtpImplementations
