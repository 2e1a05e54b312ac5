// COs_WebRequest: the VTP core's HTTP GET requests, over the framework's
// web-request worker (WebRequestWorker.h) with the client's browser user
// agent, verification on.
//
//   uintptr_t handle = 0;
//   if (COs_WebRequest::GetInstance().IOs_WebRequest_StartWebRequest(0, this, url, handle)) ...
//   void IOs_WebRequestResult(handle, context, success, status, data, size, text) override;
//
// A failure reaches the caller as an unsuccessful result whose status is
// the worker's code (the status of a refused answer, else 400), without
// data. Each request reports to the callback given to its own Start. Start
// answers false when no worker could be had (the caller hears nothing then).
//
// Threads: Start and Cancel take the framework lock; results arrive on the
// worker threads holding it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/web/WebRequestWorker.h"
#include "vtp/OsAdaptors.h"

namespace VtpImplementations {

class COs_WebRequest final : public Vtp::IOs_WebRequest, public WebRequest::IWebRequest {
 public:
  static constexpr const char* kUserAgent =
      "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/28.0.1468.0 Safari/537.36";

  static COs_WebRequest& GetInstance();

  COs_WebRequest() = default;
  ~COs_WebRequest() override;
  COs_WebRequest(const COs_WebRequest&) = delete;
  COs_WebRequest& operator=(const COs_WebRequest&) = delete;

  bool IOs_WebRequest_StartWebRequest(uintptr_t context, IResult* callback, const std::string& url,
                                      uintptr_t& handle) override;
  void IOs_WebRequest_CancelWebRequest(uintptr_t handle) override;

  void IWebRequestSuccess(WebRequest::_Private::CWebRequest* request, void* context, uint32_t status,
                          const char* body, uint32_t length) override;
  void IWebRequestFailed(WebRequest::_Private::CWebRequest* request, void* context, const std::string& reason,
                         uint32_t code) override;

 private:
  // Guarded by the framework lock.
  std::map<uintptr_t, IResult*> callbacks_;
};

}  // namespace VtpImplementations
