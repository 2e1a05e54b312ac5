/*
 * Fetches the text, the size or the file behind a URL, through a gateway session over VTP while
 * the environment reports VTP connected, and directly through Zorv::CWebRequest otherwise or when
 * that session cannot be started. The CRequest record is the caller's handle and also the context
 * given to the layer below. Membership in requests_ decides whether an event or a Cancel still
 * counts, so a record must leave the set before it is deleted. One message object serves every
 * request for encoding and decoding, so its content has to be used or copied before a callback can
 * start another request.
 */
#include "vtp/sessions/WebRequestVtpWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vtp/VtpTrace.h"
#include "vtp/WebGatewayMsg.h"

namespace Vtp {
namespace {

using VtpTcpServerSession::CSessionInfo;
using VtpTcpServerSession::Private::CVtpTcpServerSessionPriv;
using EType = CWebGatewayMsg::CIEMessageType::EMessageType;

// Used for a chunk that cannot be written and for a download that cannot be closed or renamed, so
// the caller sees the same text for both.
constexpr const char* kWriteError = "Error writing to file";

// Creates the partial file of a download to `path` under a name of its own
// ("<path>.partXXXXXX", made with O_CREAT|O_EXCL: never an existing file or
// a link planted there, never another download's), for writing.
std::FILE* CreatePartFile(const std::string& path, std::string& partPath) {
  // mkostemp overwrites the six X in place, so it needs a writable string. The part file lies
  // beside its target, which lets FinishFile move it there with a plain rename: "/tmp/a.zip" is
  // first written as "/tmp/a.zip.part" plus six characters.
  std::string name = path + ".partXXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // mkostemp creates the file readable by its owner only. The mode is widened here because the
  // later rename keeps it for the finished file.
  std::FILE* file = ::fchmod(fd, 0644) == 0 ? ::fdopen(fd, "wb") : nullptr;
  // fdopen takes over the descriptor only when it succeeds, so after a failure of either call it
  // must be closed here.
  if (file == nullptr) {
    ::close(fd);
    ::unlink(name.c_str());
    return nullptr;
  }
  partPath = std::move(name);
  return file;
}

}  // namespace

// A non-null localFile marks an unfinished download. FinishFile and the fallback in Request set it
// to null after closing, which prevents a second fclose here and keeps a completed file.
CWebRequestVtpWrapper::CRequest::~CRequest() {
  // A download that did not complete leaves nothing behind.
  if (localFile != nullptr) {
    std::fclose(localFile);
    std::remove(partPath.c_str());
  }
}

CWebRequestVtpWrapper& CWebRequestVtpWrapper::GetInstance() {
  static CWebRequestVtpWrapper instance;
  // The constructor does not set the service, so the process-wide object gets it here.
  instance.gatewayService_ = kGatewayService;
  return instance;
}

CWebRequestVtpWrapper::CWebRequestVtpWrapper(CVtpTcpServerSessionPriv* sessions)
    : sessions_(sessions), message_(std::make_unique<CWebGatewayMsg>()) {}

CWebRequestVtpWrapper::~CWebRequestVtpWrapper() {
  // Requests still open go without a report. At exit the process-wide
  // sessions and web requests may be gone already; sessions given to this
  // object outlive it.
  while (!requests_.empty()) {
    // The first element is fetched anew each round, because both branches erase the record from
    // the set and so invalidate an iterator to it.
    CRequest* request = *requests_.begin();
    if (sessions_ != nullptr) {
      Cancel(request);
    } else {
      // Touches no other singleton, yet the record's destructor still closes and removes a part
      // file.
      Free(*request);
    }
  }
}

CVtpTcpServerSessionPriv& CWebRequestVtpWrapper::Sessions() {
  // Looked up at each use and not stored, so constructing the wrapper does not create the
  // process-wide sessions.
  return sessions_ != nullptr ? *sessions_ : CVtpTcpServerSessionPriv::GetInstance();
}

bool CWebRequestVtpWrapper::RequestText(const char* url, IWebRequestVtpWrapperText* callback, void* context,
                                        CRequest*& handle) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::RequestText");
  auto request = std::make_unique<CRequest>();
  // The typed pointer also serves as the record's kind: answers and the session's end are handled
  // by which of text, size and file is set. The callback must not be null, since failure is called
  // without a check.
  request->text = callback;
  request->failure = callback;
  return Request(EKind::kText, url, std::move(request), context, handle);
}

bool CWebRequestVtpWrapper::RequestSize(const char* url, IWebRequestVtpWrapperSize* callback, void* context,
                                        CRequest*& handle) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::RequestSize");
  auto request = std::make_unique<CRequest>();
  // There is no Done for a size: on success the Size callback is the last thing the caller hears.
  request->size = callback;
  request->failure = callback;
  return Request(EKind::kSize, url, std::move(request), context, handle);
}

bool CWebRequestVtpWrapper::RequestFile(const char* url, std::string localPath, IWebRequestVtpWrapperFile* callback,
                                        void* context, CRequest*& handle) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::RequestFile");
  auto request = std::make_unique<CRequest>();
  request->file = callback;
  request->failure = callback;
  request->localPath = std::move(localPath);
  return Request(EKind::kFile, url, std::move(request), context, handle);
}

// Tries VTP first and falls back to the direct path. On false the handle is left untouched, no
// callback was promised, and the unique_ptr destroys the record.
bool CWebRequestVtpWrapper::Request(EKind kind, const char* url, std::unique_ptr<CRequest> request, void* context,
                                    CRequest*& handle) {
  request->context = context;
  const std::string& localPath = request->localPath;
  if (environment_ != nullptr && environment_->IsVtpConnected()) {
    if (kind == EKind::kFile) {
      // An older file at the target is removed before the download begins, so it is gone even if
      // the download fails later. A missing file is fine; any other error ends the request without
      // trying the direct path.
      if (std::remove(localPath.c_str()) != 0 && errno != ENOENT) return false;
      request->localFile = CreatePartFile(localPath, request->partPath);
      if (request->localFile == nullptr) return false;
    }
    if (StartViaVtp(*request, kind, url)) {
      handle = request.release();
      requests_.insert(handle);
      return true;
    }
    // The direct path is given a folder and a name and does its own writing, so the part file is
    // dropped before falling back.
    if (request->localFile != nullptr) {
      std::fclose(request->localFile);
      request->localFile = nullptr;
      std::remove(request->partPath.c_str());
    }
  }
  CRequest* record = request.get();
  // The direct path reports through Live, which ignores records outside the set, so the record has
  // to be in it before the request starts.
  requests_.insert(record);
  if (!StartDirect(*record, kind, url)) {
    // Taken out before the unique_ptr deletes the record, or the set would keep a dangling
    // pointer.
    requests_.erase(record);
    return false;  // no worker thread to be had
  }
  handle = request.release();
  return true;
}

bool CWebRequestVtpWrapper::StartViaVtp(CRequest& request, EKind kind, const char* url) {
  request.viaVtp = true;
  std::string ignored;
  // The record's address is the context that comes back with each session event, where Live checks
  // it. The error text is dropped because the caller of this method falls back to the direct path.
  if (!Sessions().Start(reinterpret_cast<uintptr_t>(&request), gatewayService_, this, request.session, ignored)) {
    // Cancel and the session events choose their path by this flag, so it must be false again
    // before the direct path takes over the record.
    request.viaVtp = false;
    request.session = nullptr;
    return false;
  }
  CWebGatewayMsg& message = *message_;
  // The message may still hold fields of an earlier request or of a decoded answer, which would
  // otherwise be sent along.
  message.Clear();
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.Value.Set(kind == EKind::kText   ? EType::WebRequestText
                                   : kind == EKind::kSize ? EType::WebRequestSize
                                                          : EType::WebRequestData);
  message.m_cURL.SetPresent(true);
  message.m_cURL.Value.Set(url);
  AddGenericDataToMessage();
  message.SetEncodeOffset(0);
  message.Encode();
  // Sent without waiting for the connection: the session keeps its own copy of early writes until
  // it is connected, so the shared message may be reused at once.
  Sessions().Send(request.session, message.GetEncodedData(), message.GetEncodedLength(), false);
  return true;
}

void CWebRequestVtpWrapper::AddGenericDataToMessage() {
  CWebGatewayMsg& message = *message_;
  // Relies on environment_ being set, which Request checked before it chose the VTP path. An empty
  // user name is left out, while label and version are always present.
  const std::string user = environment_->GetUserName();
  if (!user.empty()) {
    message.m_cUsername.SetPresent(true);
    message.m_cUsername.Value.Set(user);
  }
  message.m_cLabel.SetPresent(true);
  message.m_cLabel.Value.Set(environment_->GetProductName());
  message.m_cVersion.SetPresent(true);
  message.m_cVersion.Value.Set(environment_->GetProductVersion());
}

bool CWebRequestVtpWrapper::StartDirect(CRequest& request, EKind kind, const char* url) {
  Zorv::CWebRequest& web = Zorv::CWebRequest::GetInstance();
  switch (kind) {
    case EKind::kText:
      return web.RequestText(url, this, &request, request.direct);
    case EKind::kSize:
      return web.RequestSize(url, this, &request, request.direct);
    case EKind::kFile: {
      // Splits after the last slash and keeps it in the folder: "/tmp/dl/a.zip" gives "/tmp/dl/"
      // and "a.zip", "/a.zip" gives "/" and not an empty folder, and a bare "a.zip" gives "." as
      // the folder.
      const size_t slash = request.localPath.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : request.localPath.substr(0, slash + 1);
      const std::string name = slash == std::string::npos ? request.localPath : request.localPath.substr(slash + 1);
      return web.RequestFile(url, this, &request, request.direct, folder, name);
    }
  }
  return false;
}

void CWebRequestVtpWrapper::Cancel(CRequest* handle) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::Cancel");
  // A handle whose request has ended, or was cancelled before, is no longer in the set and is
  // ignored, so callers may cancel late or from inside a callback. No report follows a cancel.
  CRequest* request = Live(handle);
  if (request == nullptr) return;
  if (request->viaVtp) {
    Sessions().Cancel(request->session);
  } else if (request->direct != nullptr) {
    Zorv::CWebRequest::GetInstance().Cancel(request->direct);
  }
  // Freed last, because the layer below holds the record's address until its own cancel is done.
  Free(*request);
}

CWebRequestVtpWrapper::CRequest* CWebRequestVtpWrapper::Live(void* record) const {
  auto* request = static_cast<CRequest*>(record);
  // The pointer is only compared with the set's entries and not dereferenced, so the address of a
  // deleted record can be asked about.
  return requests_.count(request) != 0 ? request : nullptr;
}

CWebRequestVtpWrapper::CRequest* CWebRequestVtpWrapper::Live(CSessionInfo* session, uintptr_t context) const {
  CRequest* request = Live(reinterpret_cast<void*>(context));
  // A live record alone is not enough: it must run over VTP and hold this very session, which
  // turns away events of a session the request does not hold.
  return request != nullptr && request->viaVtp && request->session == session ? request : nullptr;
}

void CWebRequestVtpWrapper::Free(CRequest& request) {
  requests_.erase(&request);
  delete &request;
}

// The request ends: it leaves the live set before its caller hears the end,
// so that a Cancel the caller makes in that callback finds nothing to free.
template <class F>
void CWebRequestVtpWrapper::End(CRequest& request, F&& tell) {
  requests_.erase(&request);
  tell();
  // Deleted only after the report, because the callback receives the record's address as its
  // handle and the lambdas read their fields from it.
  delete &request;
}

void CWebRequestVtpWrapper::FailAndCancel(CRequest& request, const std::string& reason) {
  // The session is still running, so unlike in End the record stays live during the report and is
  // cancelled afterwards. The caller may cancel it inside the callback, so only the saved address
  // is used from then on. Whoever calls this must not touch the request again.
  CRequest* record = &request;
  request.failure->IWebRequestVtpWrapper_Failed(request.context, record, reason);
  if (Live(record) != nullptr) Cancel(record);
}

bool CWebRequestVtpWrapper::FinishFile(CRequest& request) {
  // fclose writes out what is still buffered, so a full disk may show only here. Renaming after a
  // successful close means the target path never shows a half-written download.
  const bool closed = std::fclose(request.localFile) == 0;
  request.localFile = nullptr;
  const std::string& part = request.partPath;
  if (closed && std::rename(part.c_str(), request.localPath.c_str()) == 0) return true;
  std::remove(part.c_str());
  return false;
}

// ---- answers over VTP ----

void CWebRequestVtpWrapper::IVtpTcpServerSession_Data(CSessionInfo* session, uintptr_t context, const uint8_t* bytes,
                                                      uint32_t length) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IVtpTcpServerSession_Data");
  CRequest* request = Live(session, context);
  if (request == nullptr) return;
  CWebGatewayMsg& message = *message_;
  // The bytes of one call are decoded as one whole message, replacing what the shared message held
  // before.
  if (!message.Decode(bytes, length)) {
    FailAndCancel(*request, message.GetErrorText());
    return;
  }
  if (!message.m_cMessageType.IsPresent()) {
    FailAndCancel(*request, "No messagetype available in decoded message");
    return;
  }
  HandleAnswer(*request);
}

// An answer of another kind than the request's is ignored.
void CWebRequestVtpWrapper::HandleAnswer(CRequest& request) {
  CWebGatewayMsg& message = *message_;
  switch (message.m_cMessageType.Value.Get()) {
    case EType::WebRequestText:
      // A text answer without a line is skipped, while a missing chunk or size fails the request.
      if (request.text != nullptr && message.m_cTextLine.IsPresent()) {
        // A copy: the caller may start another request, which reuses the message.
        const std::string line = message.m_cTextLine.Line.Get();
        request.text->IWebRequestVtpWrapperText_Line(request.context, &request, line);
      }
      return;
    case EType::WebRequestData: {
      if (request.file == nullptr) return;
      if (!message.m_cBinaryData.IsPresent()) {
        FailAndCancel(request, "No binary data in message");
        return;
      }
      // Written before the caller hears of it: the caller may start another
      // request, which reuses the message.
      const auto& chunk = message.m_cBinaryData.Value;
      // With an item size of 1, fwrite returns the bytes written, so any short write counts as an
      // error. An empty chunk writes nothing but is still reported as progress.
      if (chunk.GetLength() != 0 &&
          std::fwrite(chunk.GetData(), 1, chunk.GetLength(), request.localFile) != chunk.GetLength()) {
        FailAndCancel(request, kWriteError);
        return;
      }
      request.bytesReceived += chunk.GetLength();
      // Progress carries the running sum, so chunks of 1000 and 500 bytes report 1000 and then
      // 1500. The total is passed as 0 because none is read from the answer.
      request.file->IWebRequestVtpWrapperFile_Progress(request.context, &request, request.bytesReceived, 0);
      return;
    }
    case EType::WebRequestSize:
      if (request.size == nullptr) return;
      if (!message.m_cSize.IsPresent()) {
        FailAndCancel(request, "No size in message");
        return;
      }
      // Set before the callback, since the caller may cancel there and so delete the record.
      request.sizeReported = true;
      request.size->IWebRequestVtpWrapperSize_Size(request.context, &request, message.m_cSize.Value.Get());
      return;
    default:
      return;
  }
}

void CWebRequestVtpWrapper::IVtpTcpServerSession_SessionStopped(CSessionInfo* session, uintptr_t context,
                                                                int32_t code, const std::string& text) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IVtpTcpServerSession_SessionStopped");
  CRequest* request = Live(session, context);
  if (request == nullptr) return;
  request->session = nullptr;  // the session layer frees its slot
  // A nonzero code fails the request whatever has arrived so far, and a part file then goes with
  // the record. With code 0 the kind decides: text is done, a file must first be put in place, and
  // a size already reported ends silently.
  End(*request, [&] {
    if (code != 0) {
      request->failure->IWebRequestVtpWrapper_Failed(request->context, request, text);
    } else if (request->text != nullptr) {
      request->text->IWebRequestVtpWrapperText_Done(request->context, request);
    } else if (request->file != nullptr) {
      // The rename comes before the report, so the caller finds the file at its path when it hears
      // Done.
      if (FinishFile(*request)) {
        request->file->IWebRequestVtpWrapperFile_Done(request->context, request);
      } else {
        request->failure->IWebRequestVtpWrapper_Failed(request->context, request, kWriteError);
      }
    } else if (!request->sizeReported) {
      // A caller waiting for the size must hear the end.
      request->failure->IWebRequestVtpWrapper_Failed(request->context, request, "No size in message");
    }
  });
}

void CWebRequestVtpWrapper::IVtpTcpServerSession_SessionFailed(CSessionInfo* session, uintptr_t context,
                                                               int32_t code, const std::string& text) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IVtpTcpServerSession_SessionFailed");
  CRequest* request = Live(session, context);
  if (request == nullptr) return;
  request->session = nullptr;
  (void)code;
  // Failure is reported alike for each kind, with the text only, as the callback takes no code.
  End(*request, [&] { request->failure->IWebRequestVtpWrapper_Failed(request->context, request, text); });
}

void CWebRequestVtpWrapper::IVtpTcpServerSession_StopRequest(CSessionInfo*, uintptr_t) {
  // The request goes on until its session ends.
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IVtpTcpServerSession_StopRequest");
}

// ---- relays of the direct path ----

void CWebRequestVtpWrapper::IWebRequest_Failed(void* userData, Zorv::CWebRequest::CWebRequestSession*,
                                               const std::string& reason) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IWebRequest_Failed");
  // There is no VTP session to compare on the direct path, so membership in the set is the whole
  // check.
  if (CRequest* request = Live(userData)) {
    End(*request, [&] { request->failure->IWebRequestVtpWrapper_Failed(request->context, request, reason); });
  }
}

void CWebRequestVtpWrapper::IWebRequestText_Line(void* userData, Zorv::CWebRequest::CWebRequestSession*,
                                                 const std::string& line) {
  // The record stays live between lines. Nothing reads it after the callback, in which the caller
  // may cancel.
  if (CRequest* request = Live(userData)) request->text->IWebRequestVtpWrapperText_Line(request->context, request, line);
}

void CWebRequestVtpWrapper::IWebRequestText_Done(void* userData, Zorv::CWebRequest::CWebRequestSession*) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IWebRequestText_Done");
  if (CRequest* request = Live(userData)) {
    End(*request, [&] { request->text->IWebRequestVtpWrapperText_Done(request->context, request); });
  }
}

void CWebRequestVtpWrapper::IWebRequestSize_Size(void* userData, Zorv::CWebRequest::CWebRequestSession*,
                                                 uint32_t size) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IWebRequestSize_Size");
  if (CRequest* request = Live(userData)) {
    // Here the size itself ends the request, whereas over VTP the record lives on until its
    // session stops.
    End(*request, [&] { request->size->IWebRequestVtpWrapperSize_Size(request->context, request, size); });
  }
}

void CWebRequestVtpWrapper::IWebRequestFile_Done(void* userData, Zorv::CWebRequest::CWebRequestSession*,
                                                 const std::string&, uint32_t) {
  CVtpTraceOperation operation("CWebRequestVtpWrapper::IWebRequestFile_Done");
  if (CRequest* request = Live(userData)) {
    // The direct path wrote the file under the folder and name it was given, so there is no part
    // file to rename.
    End(*request, [&] { request->file->IWebRequestVtpWrapperFile_Done(request->context, request); });
  }
}

void CWebRequestVtpWrapper::IWebRequestFile_Progress(void* userData, Zorv::CWebRequest::CWebRequestSession*,
                                                     uint32_t bytesSoFar, uint32_t totalBytes) {
  if (CRequest* request = Live(userData)) {
    // The total is handed on as received, unlike over VTP, where the caller gets 0.
    request->file->IWebRequestVtpWrapperFile_Progress(request->context, request, bytesSoFar, totalBytes);
  }
}

}  // namespace Vtp
