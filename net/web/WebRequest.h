// The framework's web requests: fetch a web resource over HTTP or HTTPS on a
// framework pool thread of its own, and report through the callback
// interface of the kind of request: the body as text lines, the size of the
// resource, or a download into a local file with progress.
//
// The DNS wrapper reads the service's web DNS page through it; the VTP web
// gateway serves its text, size and file requests with it.
//
//   CWebRequest::CWebRequestSession* session = nullptr;
//   CWebRequest::GetInstance().RequestText(url, this, context, session);
//   ...
//   void IWebRequestText_Line(void* context, CWebRequestSession*, const std::string& line) override;
//   void IWebRequestText_Done(void* context, CWebRequestSession*) override;  // forget the session
//
// Every request ends with exactly one final report (IWebRequest_Failed,
// IWebRequestText_Done, IWebRequestSize_Size or IWebRequestFile_Done), made
// with the framework lock held; a cancelled request reports nothing more.
// The session pointer is valid until the final report, or after Cancel until
// the request's worker ends: drop it at either. Call Cancel with the
// framework lock held (as every callback is): a report is then never in
// progress at the same time.
//
// What a request trusts, its proxy and its limits come from the web settings
// (WebSettings.h). A text request needs no Content-Length (a chunked answer
// will do); a size and a file request need one. A file is written to a
// temporary file beside its target and renamed once every announced byte is
// there; a short, failed or cancelled download leaves nothing behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Zorv {

class IWebRequestText;
class IWebRequestSize;
class IWebRequestFile;

class CWebRequest {
 public:
  class CWebRequestSession;

  static CWebRequest& GetInstance();

  // Each starts one request and hands its session out before the worker
  // starts. False (and no session, no report) only when no worker thread
  // could be had.
  bool RequestText(const char* url, IWebRequestText* callback, void* userData, CWebRequestSession*& session);
  bool RequestSize(const char* url, IWebRequestSize* callback, void* userData, CWebRequestSession*& session);
  // Downloads into `folder` (the caller's own; relative to the current
  // folder when not absolute) under `fileName` made a safe file name, so a
  // name that came from outside never leaves that folder.
  bool RequestFile(const char* url, IWebRequestFile* callback, void* userData, CWebRequestSession*& session,
                   const std::string& folder, const std::string& fileName);
  // The request stops at once, reports nothing more and releases its
  // session when its worker ends.
  void Cancel(CWebRequestSession* session);

  // Sessions that exist now.
  int32_t GetWebRequestSessionCount() const { return m_iWebRequestSessionCount.load(); }
  void IncreaseWebRequestSessionCount();
  void DecreaseWebRequestSessionCount();

 private:
  bool Start(CWebRequestSession* created, CWebRequestSession*& session);

  std::atomic<int32_t> m_iWebRequestSessionCount{0};
};

class IWebRequest {
 public:
  // The reason is a sentence without leading or trailing blanks.
  virtual void IWebRequest_Failed(void* userData, CWebRequest::CWebRequestSession* session,
                                  const std::string& reason) = 0;

 protected:
  ~IWebRequest() = default;
};

class IWebRequestText : public IWebRequest {
 public:
  // One line of the body, without the line feed that ends it (a carriage
  // return before the line feed stays).
  virtual void IWebRequestText_Line(void* userData, CWebRequest::CWebRequestSession* session,
                                    const std::string& line) = 0;
  virtual void IWebRequestText_Done(void* userData, CWebRequest::CWebRequestSession* session) = 0;

 protected:
  ~IWebRequestText() = default;
};

class IWebRequestSize : public IWebRequest {
 public:
  virtual void IWebRequestSize_Size(void* userData, CWebRequest::CWebRequestSession* session, uint32_t size) = 0;

 protected:
  ~IWebRequestSize() = default;
};

class IWebRequestFile : public IWebRequest {
 public:
  virtual void IWebRequestFile_Done(void* userData, CWebRequest::CWebRequestSession* session,
                                    const std::string& fullPath, uint32_t bytesWritten) = 0;
  virtual void IWebRequestFile_Progress(void* userData, CWebRequest::CWebRequestSession* session,
                                        uint32_t bytesSoFar, uint32_t totalBytes) = 0;

 protected:
  ~IWebRequestFile() = default;
};

}  // namespace Zorv
