// A web request on a worker thread: one HTTP or HTTPS GET on a framework pool
// thread ("WebRequest"), the whole body collected in memory and handed, with
// the status code, to the requester. The VTP operating-system adaptor serves
// the VTP core's web requests through it with a browser-like agent text.
//
//   WebRequest::_Private::CWebRequest* handle = nullptr;
//   WebRequest::Start(this, context, handle, "Mozilla/5.0 ...", url);
//   ...
//   void IWebRequestSuccess(handle, context, status, body, length) override;   // forget the handle
//   void IWebRequestFailed(handle, context, reason, code) override;            // forget the handle
//
// Unlike the framework's web requests (WebRequest.h) it needs no
// Content-Length. The body grows as it arrives, doubling its buffer, and
// never past the web settings' maxBodyBytes: a longer answer (announced or
// not) fails with code 400 without being read further.
//
// A request reports once, with the framework lock held; after Cancel it
// reports nothing and releases itself when its worker ends. The handle is
// valid until the report, or after Cancel until the worker ends. Call
// Cancel with the framework lock held, as every report is made.
#pragma once

#include <cstdint>
#include <string>

namespace WebRequest {

namespace _Private {
class CWebRequest;
}  // namespace _Private

class IWebRequest {
 public:
  // The body belongs to the request and is valid only during the call.
  virtual void IWebRequestSuccess(_Private::CWebRequest* request, void* context, uint32_t status,
                                  const char* body, uint32_t length) = 0;
  // `code` is the status of an answer outside 200 to 299, and 400 for every
  // other failure.
  virtual void IWebRequestFailed(_Private::CWebRequest* request, void* context, const std::string& reason,
                                 uint32_t code) = 0;

 protected:
  ~IWebRequest() = default;
};

// Starts the request; the handle is written before the worker starts. False
// (no handle, no report) only when no worker thread could be had.
bool Start(IWebRequest* requester, void* context, _Private::CWebRequest*& handle, const std::string& agent,
           const std::string& url);
void Cancel(_Private::CWebRequest* handle);

}  // namespace WebRequest
