#include "p2p/session/P2PFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "framework/util/MD5Checksum.h"
#include "p2p/session/P2PSession.h"

using Zorv::Ng::CFrameworkLock;
using Msg = CVoipSignalingMessageV2;

namespace {

constexpr uint16_t kResultAccepted = 1;
constexpr uint16_t kResultRejected = 45;
constexpr const char* kAcceptTimerContext = "AcceptTimer";
constexpr const char* kAcceptTimerName = "P2P filetransfer accept";
// A file's size travels in 32 bits: anything larger cannot be announced.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Every outgoing transfer's file id; guarded by the framework lock.
uint32_t g_nextFileId = 0;

bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Makes `folder` (when missing) a folder that only this user can enter.
bool EnsurePrivateFolder(const std::string& folder) {
  if (folder.empty()) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat: a link planted in place of the folder is refused, not followed.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

CP2PFileTransfer::CP2PFileTransfer(IP2PSessionHost& host, Callback callback, void* context)
    : host_(host), callback_(callback), context_(context) {}

CP2PFileTransfer::~CP2PFileTransfer() {
  CFrameworkLock lock;
  StopAcceptTimer();
  Unregister();
  CloseFile();
  RemoveTempFile();
}

// ---- Operations ----

void CP2PFileTransfer::Send(int slotId, const std::string& path) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PFileTransfer::Send");
  ZORV_TRACE_SCOPE();
  sender_ = true;
  fileId_ = g_nextFileId++;
  slotId_ = slotId;
  filePath_ = path;
  StateMachine(FileEvSend);
}

void CP2PFileTransfer::Receive(int slotId, const CVoipSignalingMessageV2& fileStart) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PFileTransfer::Receive");
  ZORV_TRACE_SCOPE();
  slotId_ = slotId;
  currentMessage_ = &fileStart;
  StateMachine(FileEvReceive);
}

void CP2PFileTransfer::Cancel() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PFileTransfer::Cancel");
  StateMachine(FileEvCancel);
}

void CP2PFileTransfer::Reject() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PFileTransfer::Reject");
  StateMachine(FileEvReject);
}

void CP2PFileTransfer::Accept(const std::string& destination) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PFileTransfer::Accept");
  filePath_ = destination;
  StateMachine(FileEvAccept);
}

// ---- State machine ----

void CP2PFileTransfer::SetState(uint32_t state) {
  if (state == state_) return;
  ZORV_TRACE("* State     = %u -> %u", state_, state);
  state_ = state;
  if (state == FileTransferEnded) Unregister();
}

void CP2PFileTransfer::EndWith(uint32_t code) {
  SetState(FileTransferEnded);
  // The owner may destroy this transfer here: nothing may follow.
  callback_(context_, code, nullptr);
}

// Every failure after the offer: tell the peer when asked to, close and
// drop what was received, report.
void CP2PFileTransfer::Fail(bool tellPeer) {
  if (tellPeer) SendSimple(Msg::mtFileEnd);
  StopAcceptTimer();
  CloseFile();
  RemoveTempFile();
  EndWith(FileFailed);
}

void CP2PFileTransfer::StateMachine(uint32_t event) {
  ZORV_TRACE("* Event     = %u in %u", event, state_);
  switch (state_) {
    case FileTransferIdle:
      if (event == FileEvSend) {
        if (CheckAndSetSndParameters() && OpenFileForRead()) {
          CVoipSignalingMessageV2 start;
          start.m_tFilenameV1.Value = fileName_;
          start.SetPresent(Msg::ieFilenameV1);
          start.m_tFileSizeV1.uiValue = fileSize_;
          start.SetPresent(Msg::ieFileSizeV1);
          SendMessage(Msg::mtFileStart, start);
          host_.GetTimers().StartTimer(kAcceptTimeoutMs, false, this, const_cast<char*>(kAcceptTimerContext),
                                       &acceptTimer_, kAcceptTimerName);
          SetState(FileTransferWaitingForAccept);
        } else {
          Fail(false);
        }
      } else if (event == FileEvReceive) {
        if (CheckAndSetRcvParameters()) {
          SetState(FileTransferOffered);
          const SOffer offer{fileName_, fileSize_};
          callback_(context_, FileOffered, &offer);
        } else {
          SendStartResponse(false);
          Fail(false);
        }
      }
      break;
    case FileTransferWaitingForAccept:
      switch (event) {
        case FileEvCancel:
        case FileEvAcceptTimer: Fail(true); break;
        case FileEvAccepted:
          StopAcceptTimer();
          SetState(FileTransferSending);
          if (!SendData()) Fail(true);
          break;
        case FileEvRejected:
        case FileEvSessionGone: Fail(false); break;
        default: break;
      }
      break;
    case FileTransferOffered:
      switch (event) {
        case FileEvReject:
          SendStartResponse(false);
          Fail(false);
          break;
        case FileEvAccept:
          if (OpenTempFileForWrite()) {
            SendStartResponse(true);
            SetState(FileTransferReceiving);
          } else {
            SendStartResponse(false);
            Fail(false);
          }
          break;
        case FileEvRemoteEnd:
        case FileEvSessionGone: Fail(false); break;
        default: break;
      }
      break;
    case FileTransferSending:
      switch (event) {
        case FileEvCancel: Fail(true); break;
        case FileEvRemoteEnd:
        case FileEvSessionGone: Fail(false); break;
        case FileEvDataAck:
          if (bytesDone_ >= fileSize_) {
            CloseFile();
            EndWith(FileCompleted);
          } else if (SendData()) {
            callback_(context_, FileProgress, nullptr);
          } else {
            Fail(true);
          }
          break;
        default: break;
      }
      break;
    case FileTransferReceiving:
      switch (event) {
        case FileEvCancel: Fail(true); break;
        case FileEvRemoteEnd:
        case FileEvSessionGone: Fail(false); break;
        case FileEvData:
          // Written before it is acknowledged: a chunk that cannot be kept
          // (too much data, a failed write) ends the transfer instead.
          if (!HandleData()) {
            Fail(true);
            break;
          }
          if (bytesDone_ >= fileSize_) {
            // The last chunk is acknowledged only once the file is in its
            // place: the sender reports success on that acknowledgement.
            CloseFile();
            if (MoveTempFileToDestination()) {
              SendSimple(Msg::mtFileDataResponse);
              EndWith(FileCompleted);
            } else {
              Fail(true);
            }
          } else {
            SendSimple(Msg::mtFileDataResponse);
            callback_(context_, FileProgress, nullptr);
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
}

// ---- Session callbacks and the timer ----

void CP2PFileTransfer::P2PSessionStateChangeCallback(void* context, int, uint32_t, uint32_t newState) {
  auto* self = static_cast<CP2PFileTransfer*>(context);
  if (newState < CP2PSession::SessionConnected || newState > CP2PSession::SessionConnectedTimedOut)
    self->StateMachine(FileEvSessionGone);
}

void CP2PFileTransfer::P2PSessionMessageCallback(void* context, int, const CVoipSignalingMessageV2& message) {
  auto* self = static_cast<CP2PFileTransfer*>(context);
  if (!message.IsPresent(Msg::ieFileIdV2)) return;
  const IEFileIdV2& id = message.m_tFileIdV2;
  if (id.bCreator == self->sender_ || id.uiId != self->fileId_) return;
  uint32_t event;
  switch (message.m_tHeader.messagetype) {
    case Msg::mtFileStartResponse:
      event = message.IsPresent(Msg::ieResultV1) && message.m_tResultV1.result == kResultAccepted ? FileEvAccepted
                                                                                                  : FileEvRejected;
      break;
    case Msg::mtFileEnd: event = FileEvRemoteEnd; break;
    case Msg::mtFileData:
      if (!message.IsPresent(Msg::ieBinaryDataV1)) return;
      event = FileEvData;
      break;
    case Msg::mtFileDataResponse: event = FileEvDataAck; break;
    default: return;
  }
  self->currentMessage_ = &message;
  self->StateMachine(event);
}

void CP2PFileTransfer::ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle, void* context) {
  CFrameworkLock lock;
  ZORV_TRACE("* %s", static_cast<const char*>(context));
  acceptTimer_ = Zorv::Ng::TimersV2::kNoTimer;
  StateMachine(FileEvAcceptTimer);
}

void CP2PFileTransfer::StopAcceptTimer() {
  if (acceptTimer_ == Zorv::Ng::TimersV2::kNoTimer) return;
  host_.GetTimers().StopTimer(acceptTimer_);
  acceptTimer_ = Zorv::Ng::TimersV2::kNoTimer;
}

void CP2PFileTransfer::Register() {
  CP2PSession* session = host_.GetP2PSession(slotId_);
  if (!session || registered_) return;
  session->SetStateChangeCallback(&P2PSessionStateChangeCallback, this);
  session->SetMessageCallback(&P2PSessionMessageCallback, this);
  registered_ = true;
}

void CP2PFileTransfer::Unregister() {
  if (!registered_) return;
  registered_ = false;
  CP2PSession* session = host_.GetP2PSession(slotId_);
  if (!session) return;
  session->UnsetStateChangeCallback(&P2PSessionStateChangeCallback, this);
  session->UnsetMessageCallback(&P2PSessionMessageCallback, this);
}

// ---- Steps ----

bool CP2PFileTransfer::CheckAndSetSndParameters() {
  CP2PSession* session = host_.GetP2PSession(slotId_);
  if (!session || !session->IsConnected()) {
    ZORV_TRACE("CP2PFileTransfer::CheckAndSetSndParameters - no connected session in slot %d", slotId_);
    return false;
  }
  Register();
  return true;
}

bool CP2PFileTransfer::CheckAndSetRcvParameters() {
  CP2PSession* session = host_.GetP2PSession(slotId_);
  const CVoipSignalingMessageV2* start = currentMessage_;
  if (!session || !session->IsConnected() || !start || start->m_tHeader.messagetype != Msg::mtFileStart ||
      !start->IsPresent(Msg::ieFileIdV2)) {
    ZORV_TRACE("CP2PFileTransfer::CheckAndSetRcvParameters - no connected session or no file id");
    return false;
  }
  sender_ = false;
  fileId_ = start->m_tFileIdV2.uiId;
  if (!start->IsPresent(Msg::ieFileSizeV1) || !start->IsPresent(Msg::ieFilenameV1)) {
    ZORV_TRACE("CP2PFileTransfer::CheckAndSetRcvParameters - no file size or name");
    return false;
  }
  fileSize_ = start->m_tFileSizeV1.uiValue;
  fileName_ = start->m_tFilenameV1.Value;
  Register();
  return true;
}

bool CP2PFileTransfer::OpenFileForRead() {
  fd_ = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ZORV_TRACE("CP2PFileTransfer::OpenFileForRead - cannot open %s", filePath_.c_str());
    CloseFile();
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    ZORV_TRACE("CP2PFileTransfer::OpenFileForRead - %s is too large to announce", filePath_.c_str());
    CloseFile();
    return false;
  }
  fileSize_ = static_cast<uint32_t>(info.st_size);
  const size_t slash = filePath_.find_last_of('/');
  fileName_ = slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
  return true;
}

bool CP2PFileTransfer::OpenTempFileForWrite() {
  const std::string folder = host_.GetTransferFolder();
  if (!EnsurePrivateFolder(folder)) {
    ZORV_TRACE("CP2PFileTransfer::OpenTempFileForWrite - no private folder %s", folder.c_str());
    return false;
  }
  // The peer names the file and its id, so the name only starts with their
  // digest: the random rest (a new file, O_EXCL, mode 0600) keeps two
  // transfers that name the same file from sharing, or removing, one
  // temporary file.
  const std::string key = host_.GetCallDisplayName(slotId_) + "_" + fileName_ + "_" + std::to_string(fileId_);
  std::string path = folder + "/" + Zorv::Ng::Md5Text(key.data(), key.size()) + "-XXXXXX.dat";
  fd_ = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd_ < 0) {
    ZORV_TRACE("CP2PFileTransfer::OpenTempFileForWrite - cannot create %s", path.c_str());
    return false;
  }
  tempPath_ = path;
  return true;
}

bool CP2PFileTransfer::MoveTempFileToDestination() {
  // Copied beside the destination first and renamed over it, so that the
  // destination is never a half-written file.
  std::string part = filePath_ + ".partXXXXXX";
  const int out = ::mkstemp(part.data());
  const int in = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = out >= 0 && in >= 0;
  while (ok) {
    const ssize_t got = ::read(in, chunk_, sizeof chunk_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = WriteAll(out, chunk_, static_cast<size_t>(got));
  }
  if (in >= 0) ::close(in);
  if (out >= 0) {
    ok = ::fchmod(out, 0644) == 0 && ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
  }
  if (ok) ok = ::rename(part.c_str(), filePath_.c_str()) == 0;
  if (!ok) {
    ZORV_TRACE("CP2PFileTransfer::MoveTempFileToDestination - cannot write %s", filePath_.c_str());
    if (out >= 0) ::unlink(part.c_str());
    return false;
  }
  RemoveTempFile();
  return true;
}

bool CP2PFileTransfer::SendData() {
  // Never more than announced, and counted as read: a file that changed
  // while it was sent cannot make the sides disagree on its size.
  const uint32_t wanted = std::min(kChunkSize, fileSize_ - bytesDone_);
  ssize_t got = 0;
  do {
    got = wanted == 0 ? 0 : ::read(fd_, chunk_, wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0 || (got == 0 && wanted > 0)) {
    ZORV_TRACE("CP2PFileTransfer::SendData - %s cannot be read further", filePath_.c_str());
    return false;
  }
  CVoipSignalingMessageV2 data;
  data.m_tBinaryDataV1.Set(chunk_, static_cast<size_t>(got));
  data.SetPresent(Msg::ieBinaryDataV1);
  if (!SendMessage(Msg::mtFileData, data)) return false;
  bytesDone_ += static_cast<uint32_t>(got);
  return true;
}

bool CP2PFileTransfer::HandleData() {
  const std::vector<uint8_t>& bytes = currentMessage_->m_tBinaryDataV1.Data;
  if (bytes.size() > kChunkSize || bytes.size() > fileSize_ - bytesDone_) {
    ZORV_TRACE("CP2PFileTransfer::HandleData - more data than announced");
    return false;
  }
  if (fd_ < 0 || !WriteAll(fd_, bytes.data(), bytes.size())) {
    ZORV_TRACE("CP2PFileTransfer::HandleData - write failed");
    return false;
  }
  bytesDone_ += static_cast<uint32_t>(bytes.size());
  return true;
}

void CP2PFileTransfer::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void CP2PFileTransfer::RemoveTempFile() {
  if (tempPath_.empty()) return;
  ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

// ---- Messages ----

bool CP2PFileTransfer::SendMessage(uint32_t type, CVoipSignalingMessageV2& message) {
  CP2PSession* session = host_.GetP2PSession(slotId_);
  if (!session) return false;
  message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
  message.m_tFileIdV2.bCreator = sender_;
  message.m_tFileIdV2.uiId = fileId_;
  message.SetPresent(Msg::ieFileIdV2);
  return session->SendSessionMessage(message);
}

void CP2PFileTransfer::SendSimple(uint32_t type) {
  CVoipSignalingMessageV2 message;
  SendMessage(type, message);
}

void CP2PFileTransfer::SendStartResponse(bool accept) {
  CVoipSignalingMessageV2 response;
  response.m_tResultV1.result = accept ? kResultAccepted : kResultRejected;
  response.SetPresent(Msg::ieResultV1);
  if (!accept) {
    response.m_tEndCauseV1.eCause = Msg::ecRejected;
    response.SetPresent(Msg::ieEndCauseV1);
  }
  SendMessage(Msg::mtFileStartResponse, response);
}
