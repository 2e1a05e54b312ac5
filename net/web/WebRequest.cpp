/*
 * Fetches a URL on a worker thread and reports it to the requester as text lines, as a size or as
 * a downloaded file. A request creates a session and starts its worker, which runs the transfer;
 * the transfer hands the answer to OnAnswer and the body to OnBody, and its outcome decides the
 * closing report. Reports are made under the framework lock, right after a look at the cancel
 * flag. Downloads are written to a temporary file that takes its final name once the byte count
 * matches the announced length.
 */
#include "net/web/WebRequest.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "net/web/WebSettings.h"
#include "net/web/WebTransfer.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv {

namespace {

using Ng::Web::STransferResult;

constexpr const char* kAgent = "WebRequestSession";
constexpr const char* kThreadName = "Zorv.WebRequestSession";
// Downloads go to the file (and report progress) in blocks of this size.
constexpr size_t kFileBlockBytes = 102400;
// What a missing length header leaves as the last error.
constexpr uint32_t kHttpHeaderNotFound = 12150;

// Expands to two statements, so it belongs at the start of a function body and not under an if
// without braces.
#define ZORV_WEB_TRACE_ENTRY(name) \
  ZORV_TRACE("%s", name);          \
  ZORV_TRACE_SCOPE()

}  // namespace

// One request. Created on the requester's thread, run and deleted by its
// worker; the deletion and every report happen under the framework lock.
// bCancelled is set by Cancel from any thread and read before each report.
class CWebRequest::CWebRequestSession final : private Ng::Web::ITransferSink {
 public:
  // The kind decides what OnAnswer demands: Text needs no length, Size stops after the headers,
  // File needs a length and creates its file before the body comes.
  enum class EKind { Text, Size, File };

  // A null url becomes an empty string. tracedUrl_ is made from the member sUrl, which is declared
  // earlier and so initialised first; traces use this masked form, never sUrl.
  CWebRequestSession(const char* url, EKind kind, IWebRequest* callback, void* userData)
      : sUrl(url ? url : ""), failureCallback_(callback), kind_(kind), userData_(userData),
        tracedUrl_(Ng::Web::MaskUrlPassword(sUrl)) {
    CWebRequest::GetInstance().IncreaseWebRequestSessionCount();
  }
  ~CWebRequestSession() override { CWebRequest::GetInstance().DecreaseWebRequestSessionCount(); }

  // The one that matches kind_ is set before the worker starts, and the others stay null. It is
  // the same object as failureCallback_, which is kept apart so that a failure can be reported
  // without regard to the kind.
  IWebRequestText* textCallback = nullptr;
  IWebRequestSize* sizeCallback = nullptr;
  IWebRequestFile* fileCallback = nullptr;
  std::string localFilePath;

  bool Start() {
    ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::CWebRequestSession::Start");
    return Ng::CFrameworkThreadPool::GetInstance().StartThread(&WorkerFunction, this, "%s", kThreadName);
  }

  // The flag is set before the wake-up, so a worker roused by Wake already finds it set.
  void Cancel() {
    bCancelled = true;
    transfer_.Wake();
  }

  void Trace() const {
    ZORV_TRACE("* This          = %p", static_cast<const void*>(this));
    ZORV_TRACE("* sUrl          = %s", tracedUrl_.c_str());
    ZORV_TRACE("* bCancelled    = %s", bCancelled ? "yes" : "no");
    ZORV_TRACE("* iSlowdownTime = %d", iSlowdownTime);
  }

 private:
  // Work runs without the lock, so a slow transfer holds nobody up. The lock covers the deletion:
  // whoever holds it can rely on a session not disappearing meanwhile.
  static void WorkerFunction(void* argument) {
    auto* session = static_cast<CWebRequestSession*>(argument);
    session->Work();
    Ng::CFrameworkLock lock;
    delete session;
  }

  void Work();
  void SessionFailed(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Takes the lock, traces the session; true when a report may follow
  // (the caller makes it under the same lock), false when cancelled.
  bool MayReport() const;

  // Returning false from OnAnswer or OnBody ends the transfer as Stopped, for which Work reports
  // nothing more. Hence a failure has to be reported before false is returned.
  bool OnAnswer(uint32_t status, int64_t contentLength) override;
  bool OnBody(const char* data, size_t size) override;

  bool TakeLines(const char* data, size_t size);
  bool DeliverLine(const std::string& line);
  void FinishText();
  bool CreateFile();
  bool WriteBlock();
  void FinishFile(const STransferResult& result);
  void DiscardFile();

  // Cancel's thread touches just the const fields, bCancelled and transfer_. The fields that
  // change during the transfer belong to the worker and have no lock.
  const std::string sUrl;
  IWebRequest* const failureCallback_;
  const EKind kind_;
  void* const userData_;
  std::atomic<bool> bCancelled{false};
  const int32_t iSlowdownTime = 0;
  uint32_t httpStatus_ = 0;

  const std::string tracedUrl_;
  Ng::Web::SWebSettings settings_;
  Ng::Web::CWebTransfer transfer_;
  uint32_t totalLength_ = 0;
  std::string line_;          // text: the line still arriving
  // Stays shorter than kFileBlockBytes between calls of OnBody, as a full block is written at
  // once.
  std::string block_;         // file: bytes not yet written
  Platform::CFile file_;
  std::string tempPath_;
  uint32_t bytesWritten_ = 0;
};

CWebRequest& CWebRequest::GetInstance() {
  static CWebRequest instance;
  return instance;
}

void CWebRequest::IncreaseWebRequestSessionCount() {
  ZORV_TRACE("* m_iWebRequestSessionCount = %d", ++m_iWebRequestSessionCount);
}

void CWebRequest::DecreaseWebRequestSessionCount() {
  ZORV_TRACE("* m_iWebRequestSessionCount = %d", --m_iWebRequestSessionCount);
}

bool CWebRequest::RequestText(const char* url, IWebRequestText* callback, void* userData,
                              CWebRequestSession*& session) {
  ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::RequestText");
  auto* created = new CWebRequestSession(url, CWebRequestSession::EKind::Text, callback, userData);
  created->textCallback = callback;
  return Start(created, session);
}

bool CWebRequest::RequestSize(const char* url, IWebRequestSize* callback, void* userData,
                              CWebRequestSession*& session) {
  ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::RequestSize");
  auto* created = new CWebRequestSession(url, CWebRequestSession::EKind::Size, callback, userData);
  created->sizeCallback = callback;
  return Start(created, session);
}

bool CWebRequest::RequestFile(const char* url, IWebRequestFile* callback, void* userData,
                              CWebRequestSession*& session, const std::string& folder,
                              const std::string& fileName) {
  ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::RequestFile");
  auto* created = new CWebRequestSession(url, CWebRequestSession::EKind::File, callback, userData);
  created->fileCallback = callback;
  // Absolute now: the full path reported at the end names the same file
  // whatever the current folder is by then.
  const bool relative = folder.empty() || folder[0] != '/';
  // With the current folder /srv/app, the folder "data" becomes /srv/app/data. An empty folder
  // counts as relative too. Only the file name goes through SafeFileName; the folder is used as
  // given.
  const std::string absolute = relative ? Platform::JoinPath(Platform::CurrentDirectory(), folder) : folder;
  created->localFilePath = Platform::JoinPath(absolute, Platform::SafeFileName(fileName));
  return Start(created, session);
}

bool CWebRequest::Start(CWebRequestSession* created, CWebRequestSession*& session) {
  created->Trace();
  // Stored before the thread starts, because the worker may report, and the requester compare the
  // pointer, before Start returns. After a successful start the worker owns the session and may
  // already have deleted it, so created must not be touched again.
  session = created;
  if (created->Start()) return true;
  // Without a worker there will be no report: the false result and the null session are all the
  // requester gets.
  session = nullptr;
  Ng::CFrameworkLock lock;
  delete created;
  return false;
}

// No lock is taken here, so the caller must know that the session still exists, for example by
// holding the framework lock before the final report has come. After a cancel the pointer is not
// to be used again, since no report tells when the session is deleted.
void CWebRequest::Cancel(CWebRequestSession* session) {
  ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::Cancel");
  if (!session) return;
  session->Trace();
  session->Cancel();
}

void CWebRequest::CWebRequestSession::Work() {
  ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::CWebRequestSession::WorkerFunction");
  // Taken once per request, so the line limit stays the same for the whole transfer.
  settings_ = Ng::Web::GetWebSettings();
  const STransferResult result = transfer_.Run(sUrl, kAgent, settings_, *this, bCancelled);
  using EOutcome = STransferResult::EOutcome;
  switch (result.outcome) {
    case EOutcome::BadUrl: SessionFailed("Url could not be parsed"); break;
    case EOutcome::Stopped: break;  // the session has reported already
    case EOutcome::Cancelled:
      DiscardFile();
      MayReport();  // traces "Cancelled"
      break;
    case EOutcome::Complete:
      if (kind_ == EKind::Text) FinishText();
      if (kind_ == EKind::File) FinishFile(result);
      break;
    case EOutcome::Failed:
      // A body that broke off still goes through FinishFile, which writes the remainder and names
      // the counts. If 600 of 1000 bytes came, the requester gets progress 600 of 1000 and then
      // the failure "Only 600 of 1000 bytes where read".
      if (kind_ == EKind::File && result.shortBody) {
        FinishFile(result);
      } else {
        DiscardFile();
        // The text is passed as an argument and not as the format, since a percent sign in it
        // would otherwise be read as a conversion.
        SessionFailed("%s", result.errorText.c_str());
      }
      break;
  }
}

bool CWebRequest::CWebRequestSession::MayReport() const {
  // The caller holds the lock too (recursive): this only makes the trace
  // and the check one step with the report that follows.
  Ng::CFrameworkLock lock;
  Trace();
  if (!bCancelled) return true;
  ZORV_TRACE("Cancelled");
  return false;
}

void CWebRequest::CWebRequestSession::SessionFailed(const char* format, ...) {
  ZORV_WEB_TRACE_ENTRY("Zorv::CWebRequest::CWebRequestSession::SessionFailed");
  Ng::CFrameworkLock lock;
  // The lock is held from this check to the end of the callback. A thread that cancels while
  // holding the framework lock can therefore count on no report after it lets go.
  if (bCancelled) {
    ZORV_TRACE("Cancelled");
    return;
  }
  va_list args;
  va_start(args, format);
  const std::string reason = Platform::TrimBlanks(Platform::FormatV(format, args));
  va_end(args);
  failureCallback_->IWebRequest_Failed(userData_, this, reason);
}

bool CWebRequest::CWebRequestSession::OnAnswer(uint32_t status, int64_t contentLength) {
  httpStatus_ = status;
  // Both ends count as success, 200 and 299; a 304 or 404 fails here before any body is taken.
  if (status < 200 || status > 299) {
    SessionFailed("Http result is not ok (result: %u)", status);
    return false;
  }
  if (kind_ == EKind::Text) return true;
  // The size reaches the requester as 32 bits: a longer one has no honest value.
  if (contentLength < 0 || contentLength > std::numeric_limits<uint32_t>::max()) {
    // Reached for a negative length and from 4294967296 bytes upwards; 4294967295 still fits. Both
    // cases give the same message.
    SessionFailed("Unable to get the length of the requested data (error: %u)", kHttpHeaderNotFound);
    return false;
  }
  totalLength_ = static_cast<uint32_t>(contentLength);
  if (kind_ == EKind::File) return CreateFile();
  Ng::CFrameworkLock lock;
  if (MayReport()) sizeCallback->IWebRequestSize_Size(userData_, this, totalLength_);
  return false;  // the body is not needed
}

bool CWebRequest::CWebRequestSession::OnBody(const char* data, size_t size) {
  if (kind_ == EKind::Text) return TakeLines(data, size);
  // Cuts the incoming pieces into full blocks. With 100000 bytes waiting and 5000 arriving, 2400
  // fill the block to 102400, it is written, and 2600 start the next. WriteBlock empties block_ on
  // success, so there is room on each pass and the loop always advances.
  while (size > 0) {
    const size_t taken = std::min(size, kFileBlockBytes - block_.size());
    block_.append(data, taken);
    data += taken;
    size -= taken;
    if (block_.size() == kFileBlockBytes && !WriteBlock()) return false;
  }
  return true;
}

bool CWebRequest::CWebRequestSession::TakeLines(const char* data, size_t size) {
  const char* const end = data + size;
  while (data < end) {
    const char* feed = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = feed ? feed : end;
    // Checked before appending, so line_ never grows past the limit even if no line feed ever
    // comes. The line feed does not count, and a line of exactly maxLineBytes passes.
    if (line_.size() + static_cast<size_t>(stop - data) > settings_.maxLineBytes) {
      SessionFailed("A line is longer than %zu bytes", settings_.maxLineBytes);
      return false;
    }
    // Pieces join across calls: "ab" followed by "c\nd" delivers "abc" and keeps "d". Only the
    // line feed is removed, so a carriage return before it stays in the line, and an empty line is
    // delivered as well.
    line_.append(data, stop);
    if (!feed) break;
    data = feed + 1;
    const bool delivered = DeliverLine(line_);
    line_.clear();
    if (!delivered) return false;
  }
  return true;
}

bool CWebRequest::CWebRequestSession::DeliverLine(const std::string& line) {
  Ng::CFrameworkLock lock;
  if (!MayReport()) return false;
  textCallback->IWebRequestText_Line(userData_, this, line);
  return true;
}

// A body that ends with a line feed leaves line_ empty and brings no extra line; an empty body
// brings just the Done report. A cancel during the last line suppresses Done.
void CWebRequest::CWebRequestSession::FinishText() {
  // The last line may end without a line feed.
  if (!line_.empty() && !DeliverLine(line_)) return;
  Ng::CFrameworkLock lock;
  if (MayReport()) textCallback->IWebRequestText_Done(userData_, this);
}

bool CWebRequest::CWebRequestSession::CreateFile() {
  // The name was made safe at the request; what is left to check is that
  // it still names an entry of the folder.
  const std::string name = Platform::FileNameOf(localFilePath);
  if (name.empty() || name == "." || name == ".." ||
      Platform::JoinPath(Platform::FolderOf(localFilePath), name) != localFilePath) {
    SessionFailed("File could not be created (OsError: %u)", Platform::kErrorInvalidName);
    return false;
  }
  // The body goes to the name returned in tempPath_; localFilePath is taken over by the rename in
  // FinishFile.
  if (!file_.CreateTemporary(localFilePath, tempPath_)) {
    SessionFailed("File could not be created (OsError: %u)", Platform::GetLastError());
    return false;
  }
  return true;
}

bool CWebRequest::CWebRequestSession::WriteBlock() {
  if (!file_.Write(block_.data(), block_.size())) {
    // Fetched before DiscardFile, whose closing and deleting could replace the last error.
    const uint32_t error = Platform::GetLastError();
    DiscardFile();
    SessionFailed("File could not be written (OsError: %u)", error);
    return false;
  }
  bytesWritten_ += static_cast<uint32_t>(block_.size());
  block_.clear();
  // Taken after the write, so that the disk is not waited for under the framework lock.
  Ng::CFrameworkLock lock;
  if (!MayReport()) return false;
  fileCallback->IWebRequestFile_Progress(userData_, this, bytesWritten_, totalLength_);
  return true;
}

void CWebRequest::CWebRequestSession::FinishFile(const STransferResult& result) {
  // The last, short block: its progress comes as well when it is empty.
  if (!WriteBlock()) {
    // Needed for a cancel, where WriteBlock returns false with the temporary file still there.
    // After a failed write it has been discarded already, and the empty tempPath_ keeps this call
    // from deleting anything.
    DiscardFile();
    return;
  }
  // A transfer that ended normally must match the announced length too. A length of 0 passes with
  // an empty file: progress 0 of 0, then Done.
  if (result.outcome != STransferResult::EOutcome::Complete || bytesWritten_ != totalLength_) {
    DiscardFile();
    SessionFailed("Only %u of %u bytes where read", bytesWritten_, totalLength_);
    return;
  }
  // The data is synced before the rename, so the final name does not come to stand for content
  // that has not reached the disk. A failed sync skips the rename.
  bool stored = file_.Sync();
  file_.Close();
  stored = stored && Platform::RenameFile(tempPath_, localFilePath);
  if (!stored) {
    const uint32_t error = Platform::GetLastError();
    DiscardFile();
    SessionFailed("File could not be created (OsError: %u)", error);
    return;
  }
  // The temporary name no longer exists, so there is nothing left to discard. A cancel from here
  // on suppresses the Done report but leaves the finished file in place.
  tempPath_.clear();
  Ng::CFrameworkLock lock;
  if (MayReport()) fileCallback->IWebRequestFile_Done(userData_, this, localFilePath, bytesWritten_);
}

// Work calls this for all kinds; without a file tempPath_ is empty and nothing is deleted.
// Clearing the path makes a second call harmless.
void CWebRequest::CWebRequestSession::DiscardFile() {
  file_.Close();
  if (!tempPath_.empty()) Platform::DeleteFile(tempPath_);
  tempPath_.clear();
}

}  // namespace Zorv
