// Web requests that go through the service's web gateway while the engine's
// link runs over VTP, and directly (the framework's CWebRequest) otherwise:
// a text answer line by line, the size of a remote file, or a file
// downloaded to a local path. The caller sees one interface and one set of
// callbacks whichever way a request goes.
//
//   CWebRequestVtpWrapper::CRequest* request = nullptr;
//   CWebRequestVtpWrapper::GetInstance().RequestText(url, this, context, request);
//   ... IWebRequestVtpWrapperText_Line(context, request, line), then _Done or
//       IWebRequestVtpWrapper_Failed(context, request, reason)
//
// Over VTP each request is one VTP TCP server session to the well-known
// service "VtpWebGateway", carrying one CWebGatewayMsg request; the answer
// comes back as further messages and the session's end (code 0: success).
// A gateway session that cannot be started is no failure: the request then
// goes directly. A size over VTP is reported when it arrives; the request
// stays open until its session ends (an end with code 0 reports nothing
// more). A download over VTP is written to "<path>.part" beside its target
// and renamed once complete, as a direct download is: a failed or cancelled
// download leaves nothing behind.
//
// The request handle is dead after its final callback (Failed, Text_Done,
// File_Done, and on the direct path Size_Size) or Cancel.
//
// Threads: no lock of its own. Requests and Cancel are called with the
// framework lock held, as every callback is made (from the VTP session layer
// or the direct request's worker).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "net/web/WebRequest.h"
#include "vtp/sessions/VtpTcpServerSession.h"

namespace Vtp {

class CWebGatewayMsg;

class IWebRequestVtpWrapper;
class IWebRequestVtpWrapperText;
class IWebRequestVtpWrapperSize;
class IWebRequestVtpWrapperFile;

// What the wrapper needs of the engine and the program.
class IWebRequestVtpEnvironment {
 public:
  virtual ~IWebRequestVtpEnvironment() = default;
  // The engine's link to the service runs over VTP.
  virtual bool IsVtpConnected() = 0;
  virtual std::string GetUserName() = 0;
  // The product name and "ProductVersion" of the program's version block.
  virtual std::string GetProductName() = 0;
  virtual std::string GetProductVersion() = 0;
};

class CWebRequestVtpWrapper final : public Zorv::IWebRequestText,
                                    public Zorv::IWebRequestSize,
                                    public Zorv::IWebRequestFile,
                                    public VtpTcpServerSession::IVtpTcpServerSession {
 public:
  static constexpr const char* kGatewayService = "VtpWebGateway";

  // One request; its address is the handle the caller holds.
  struct CRequest {
    ~CRequest();
    void* context = nullptr;
    bool viaVtp = false;
    VtpTcpServerSession::CSessionInfo* session = nullptr;
    Zorv::CWebRequest::CWebRequestSession* direct = nullptr;
    IWebRequestVtpWrapperText* text = nullptr;
    IWebRequestVtpWrapperSize* size = nullptr;
    IWebRequestVtpWrapperFile* file = nullptr;
    IWebRequestVtpWrapper* failure = nullptr;
    std::FILE* localFile = nullptr;  // a download over VTP: its partial file
    std::string localPath;
    std::string partPath;
    uint32_t bytesReceived = 0;
    bool sizeReported = false;
  };

  static CWebRequestVtpWrapper& GetInstance();

  // `sessions` nullptr: the process-wide TCP server sessions (tests give their own).
  explicit CWebRequestVtpWrapper(VtpTcpServerSession::Private::CVtpTcpServerSessionPriv* sessions = nullptr);
  ~CWebRequestVtpWrapper() override;
  CWebRequestVtpWrapper(const CWebRequestVtpWrapper&) = delete;
  CWebRequestVtpWrapper& operator=(const CWebRequestVtpWrapper&) = delete;

  // Until set (or with nullptr) every request goes directly.
  void SetEnvironment(IWebRequestVtpEnvironment* environment) { environment_ = environment; }

  // True and the handle when the request was accepted; false, no handle and
  // no callback when it was refused.
  bool RequestText(const char* url, IWebRequestVtpWrapperText* callback, void* context, CRequest*& handle);
  bool RequestSize(const char* url, IWebRequestVtpWrapperSize* callback, void* context, CRequest*& handle);
  bool RequestFile(const char* url, std::string localPath, IWebRequestVtpWrapperFile* callback, void* context,
                   CRequest*& handle);
  // Ends a request before its final callback; no callback follows.
  void Cancel(CRequest* handle);

  // Requests that exist now.
  size_t Count() const { return requests_.size(); }

  // Zorv::IWebRequest* (the direct path; the record is the user data)
  void IWebRequest_Failed(void* userData, Zorv::CWebRequest::CWebRequestSession* session,
                          const std::string& reason) override;
  void IWebRequestText_Line(void* userData, Zorv::CWebRequest::CWebRequestSession* session,
                            const std::string& line) override;
  void IWebRequestText_Done(void* userData, Zorv::CWebRequest::CWebRequestSession* session) override;
  void IWebRequestSize_Size(void* userData, Zorv::CWebRequest::CWebRequestSession* session, uint32_t size) override;
  void IWebRequestFile_Done(void* userData, Zorv::CWebRequest::CWebRequestSession* session,
                            const std::string& fullPath, uint32_t bytesWritten) override;
  void IWebRequestFile_Progress(void* userData, Zorv::CWebRequest::CWebRequestSession* session, uint32_t bytesSoFar,
                                uint32_t totalBytes) override;

  // IVtpTcpServerSession (the record is the context)
  void IVtpTcpServerSession_Data(VtpTcpServerSession::CSessionInfo* session, uintptr_t context,
                                 const uint8_t* bytes, uint32_t length) override;
  void IVtpTcpServerSession_SessionStopped(VtpTcpServerSession::CSessionInfo* session, uintptr_t context,
                                           int32_t code, const std::string& text) override;
  void IVtpTcpServerSession_SessionFailed(VtpTcpServerSession::CSessionInfo* session, uintptr_t context,
                                          int32_t code, const std::string& text) override;
  void IVtpTcpServerSession_StopRequest(VtpTcpServerSession::CSessionInfo* session, uintptr_t context) override;

 private:
  enum class EKind { kText, kSize, kFile };

  bool Request(EKind kind, const char* url, std::unique_ptr<CRequest> request, void* context, CRequest*& handle);
  bool StartViaVtp(CRequest& request, EKind kind, const char* url);
  bool StartDirect(CRequest& request, EKind kind, const char* url);
  void AddGenericDataToMessage();
  void HandleAnswer(CRequest& request);
  CRequest* Live(void* record) const;
  CRequest* Live(VtpTcpServerSession::CSessionInfo* session, uintptr_t context) const;
  // Reports the failure, cancels the session and frees the record.
  void FailAndCancel(CRequest& request, const std::string& reason);
  void Free(CRequest& request);
  template <class F>
  void End(CRequest& request, F&& tell);
  // A complete VTP download: the ".part" file becomes the target. False when that fails.
  bool FinishFile(CRequest& request);

  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv& Sessions();

  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv* const sessions_;
  IWebRequestVtpEnvironment* environment_ = nullptr;
  std::string gatewayService_ = kGatewayService;
  std::unique_ptr<CWebGatewayMsg> message_;  // every request built and every answer decoded
  std::set<CRequest*> requests_;            // owned
};

class IWebRequestVtpWrapper {
 public:
  virtual void IWebRequestVtpWrapper_Failed(void* context, CWebRequestVtpWrapper::CRequest* handle,
                                            const std::string& reason) = 0;

 protected:
  ~IWebRequestVtpWrapper() = default;
};

class IWebRequestVtpWrapperText : public IWebRequestVtpWrapper {
 public:
  // The line is valid during the call.
  virtual void IWebRequestVtpWrapperText_Line(void* context, CWebRequestVtpWrapper::CRequest* handle,
                                              const std::string& line) = 0;
  virtual void IWebRequestVtpWrapperText_Done(void* context, CWebRequestVtpWrapper::CRequest* handle) = 0;

 protected:
  ~IWebRequestVtpWrapperText() = default;
};

class IWebRequestVtpWrapperSize : public IWebRequestVtpWrapper {
 public:
  virtual void IWebRequestVtpWrapperSize_Size(void* context, CWebRequestVtpWrapper::CRequest* handle,
                                              uint32_t size) = 0;

 protected:
  ~IWebRequestVtpWrapperSize() = default;
};

class IWebRequestVtpWrapperFile : public IWebRequestVtpWrapper {
 public:
  virtual void IWebRequestVtpWrapperFile_Done(void* context, CWebRequestVtpWrapper::CRequest* handle) = 0;
  // Over VTP the total is 0: the gateway does not tell it.
  virtual void IWebRequestVtpWrapperFile_Progress(void* context, CWebRequestVtpWrapper::CRequest* handle,
                                                  uint32_t bytesSoFar, uint32_t totalBytes) = 0;

 protected:
  ~IWebRequestVtpWrapperFile() = default;
};

}  // namespace Vtp
