#include "net/client/ZorvAsyncSocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/trace/LogTraceFacade.h"
#include "framework/timers/TimerThread.h"
#include "net/client/ZorvAsyncSocketDns.h"
#include "net/io/CompletionPort.h"
#include "net/tcp/ConnectionError.h"
#include "net/tcp/LinkProtocol.h"
#include "platform/Mutex.h"
#include "platform/Text.h"

using Zorv::Platform::Format;
namespace Io = Zorv::Net::Io;
namespace Connections = Zorv::Ng::Connections;

namespace {

// The operation kinds, as the engine counts them per link.
enum EOperation : uint32_t {
  kAcceptOp = 1,
  kReceiveOp = 2,
  kSendOp = 3,
  kDisconnectOp = 4,
  kConnectOp = 5,
};
constexpr uint32_t kOperationKinds = 6;

enum ELinkKind : uint32_t {
  kListening = 1,
  kAccepted = 2,
  kOutbound = 3,
};

// Accepts kept in flight per listening link, refilled when fewer remain.
constexpr uint32_t kAcceptsInFlight = 15;
constexpr uint32_t kAcceptRefillBelow = 10;
constexpr int kListenBacklog = 15;
// What the texts of a failed first receive name as the buffer length.
constexpr uint32_t kReceiveBufferLength = 4096;

constexpr uint32_t kMaxConnectionType = Connections::eLengthIncludedSocket;

void SetError(uint32_t* error, int32_t* systemError, uint32_t code, int32_t system) {
  if (error) *error = code;
  if (systemError) *systemError = system;
}

bool Fail(uint32_t* error, int32_t* systemError, uint32_t code, int32_t system) {
  SetError(error, systemError, code, system);
  return false;
}

// Opening a socket fails at socket creation or at its bind.
uint32_t OpenErrorCode(int system) {
  switch (system) {
    case EADDRINUSE:
    case EADDRNOTAVAIL:
    case EACCES:
    case EINVAL:
      return CZorvAsyncSocket::eBindFailed;
    default:
      return CZorvAsyncSocket::eOpenSocketFailed;
  }
}

// A send in flight owns its bytes until its completion.
struct TSend {
  std::vector<uint8_t> bytes;
  uint32_t reference = 0;
  bool hasReference = false;
};

// A watchdog report, made after the engine's lock is released.
struct SNotice {
  enum EKind { kLate, kOnTime, kCleared } kind;
  const void* link;
  std::string address;
  uint64_t measured;
};

}  // namespace

class CZorvAsyncSocket::CPrivate final : public Io::IIoHandler {
 public:
  CPrivate(CZorvAsyncSocket& facade, Zorv::Platform::IClock* clock) : facade_(facade), timers_(clock) {}

  // Everything below is guarded by lock_, unless it says otherwise.
  CZorvAsyncSocket& facade_;
  Zorv::Platform::CRecursiveMutex lock_;
  // Guards every call into timers_; never held while lock_ is taken.
  std::mutex timerLock_;
  Zorv::Ng::CTimerThread timers_;
  Io::CCompletionPort port_;

  bool initialised_ = false;
  std::atomic<bool> shuttingDown_{false};
  // Set before the workers start; read by the event dispatch without lock.
  Callback callback_ = nullptr;
  CallbackEx callbackEx_ = nullptr;
  void* context_ = nullptr;
  uint32_t watchdogInterval_ = kDefaultWatchdogIntervalMs;
  int32_t maxOutstandingSends_ = -1;
  bool reportWrites_ = false;
  std::unordered_set<TLink*> links_;
  std::condition_variable_any linksGone_;
  // The resolver of host names: another one set, or the engine's own.
  IResolver* resolver_ = nullptr;
  CDns dns_;
  // Links waiting for their host name, by the lookup's number (never 0).
  std::unordered_map<uint64_t, TLink*> lookups_;
  uint64_t lastLookup_ = 0;
  Zorv::Ng::Connections::IWatchdogStatus* status_ = nullptr;
  uint32_t exitWaitMs_ = kDefaultExitWaitMs;
  std::string exitReport_;
  std::vector<SNotice> notices_;

  bool Start(Callback callback, CallbackEx callbackEx, void* context, uint32_t watchdogInterval,
             uint32_t workerCount, int32_t maxOutstandingSends, bool reportWrites, uint32_t* error,
             int32_t* systemError);
  // Start, then the engine's resolver.
  bool StartWithDns(Callback callback, CallbackEx callbackEx, void* context, uint32_t watchdogInterval,
                    uint32_t workerCount, int32_t maxOutstandingSends, bool reportWrites, uint32_t* error,
                    int32_t* systemError);

  // ---- completion port ----
  void OnCompletion(const Io::SCompletion& completion) override;
  void OnLinkClosed(Io::LinkHandle handle, uintptr_t context) override;

  // ---- paths ----
  bool Known(TLink* link) const { return link && links_.count(link) != 0; }
  bool AllocOperation(TLink* link, uint32_t operation, uint32_t& reason);
  uint32_t ReleaseOperation(TLink* link, uint32_t operation);
  void CloseHandle(TLink* link);
  // The last one out: records the link's final event and closes its socket;
  // the event goes out from OnLinkClosed, once nothing refers to the link.
  void Finish(TLink* link, uint32_t event, std::string text, uint32_t code, int32_t systemError);
  bool PostAccept(TLink* listener);
  void OnAccept(TLink* listener, const Io::SCompletion& completion);
  void AcceptSignal(TLink* listener, const Io::SCompletion& completion);
  void AcceptFailed(TLink* listener, int system);
  bool ConnectResolved(TLink* link, uint32_t address, uint32_t* error, int32_t* systemError);
  void ConnectSignal(TLink* link);
  bool StartReceive(TLink* link, int& system);
  void OnReceive(TLink* link, const Io::SCompletion& completion);
  void ReceiveFailed(TLink* link, int system);
  void WriteSignal(TLink* link, TSend* send, const Io::SCompletion& completion);
  void DisconnectSignal(TLink* link);
  // Starts a send of `bytes`; reason as AllocOperation's, or the system error.
  bool Send(TLink* link, std::vector<uint8_t> bytes, const uint32_t* reference, uint32_t& reason, int& system);

  // Reports an event with the lock released (levels taken back after).
  void Report(TLink* link, uint32_t event, const void* data, uint32_t length, uint32_t reference, uint32_t code,
              int32_t systemError);
  void ReportText(TLink* link, uint32_t event, const std::string& text, uint32_t code, int32_t systemError) {
    Report(link, event, text.c_str(), static_cast<uint32_t>(text.size() + 1), 0, code, systemError);
  }
  // Sends the queued watchdog reports; called without the lock.
  void FlushNotices();
  void Notice(SNotice::EKind kind, TLink* link, uint64_t measured);

  // ---- watchdog timer (the protocol asks through the link) ----
  void StartTimer(TLink* link);
  void StopTimer(TLink* link);
  uint64_t TimerNow() {
    std::lock_guard<std::mutex> hold(timerLock_);
    return timers_.Now();
  }
  static void TimerWake(void* self) { static_cast<CPrivate*>(self)->OnTimers(); }
  void OnTimers();

  void DeleteAllLinks();
  std::string DescribeRunningLinks();
};

// One link. Guarded by the engine's lock; the callback fields, port and
// owner data are fixed at creation and read by the dispatch without it.
struct CZorvAsyncSocket::TLink final : Connections::ILinkProtocolHost {
  TLink(CPrivate& engine, uint32_t kind, uint32_t connectionType)
      : engine(engine),
        kind(kind),
        protocol(Connections::CLinkProtocol::EDialect::kClient, connectionType, engine.watchdogInterval_, *this) {}

  CPrivate& engine;
  const uint32_t kind;
  Io::LinkHandle handle = Io::kNoLink;
  bool handleClosed = false;
  // The engine refers to the link outside its completions: a close waits.
  uint32_t busy = 0;
  bool closeDeferred = false;
  // The link's creation failed: it goes without any event.
  bool silent = false;
  bool connected = false;
  std::string remoteAddressText;
  sockaddr_in remoteAddress{};
  uint32_t port = 0;
  const void* listenData = nullptr;
  uint32_t listenDataLength = 0;
  std::vector<uint8_t> listenCopy;
  const void* connectData = nullptr;
  uint32_t connectDataLength = 0;
  std::vector<uint8_t> connectCopy;
  uint32_t outstanding = 0;
  uint32_t outstandingByOperation[kOperationKinds] = {};
  uint32_t acceptWatermark = 0;
  bool closing = false;
  bool disconnectPending = false;
  // The owner holds the reading (HoldReading); parked: a read ended while
  // held, and none is in flight until the owner releases it.
  bool readHeld = false;
  bool readParked = false;
  // A listening link's type, given to the links it accepts.
  uint32_t listenType = 0;
  CallbackEx callback = nullptr;
  void* callbackContext = nullptr;
  int32_t lastError = 0;
  uint32_t bindAddress = 0;  // network order, 0 for any
  // Its host name is being resolved (the lookup's number), 0 otherwise.
  uint64_t lookup = 0;
  bool finalSet = false;
  uint32_t finalEvent = 0;
  std::string finalText;
  uint32_t finalCode = 0;
  int32_t finalSystemError = 0;
  Connections::CLinkProtocol protocol;

  bool ClosedByWatchdog() const { return protocol.Watchdog().ClosedByWatchdog(); }
  uint32_t ConnectionType() const { return kind == kListening ? listenType : protocol.ConnectionType(); }
  void SetOwnerData(const void* data, uint32_t length, bool listen) {
    std::vector<uint8_t>& copy = listen ? listenCopy : connectCopy;
    const void* kept = data;
    // With a length the engine keeps its own copy; without one the pointer
    // is an owner's tag, kept as it is.
    if (length != 0 && data) {
      copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
      kept = copy.data();
    }
    (listen ? listenData : connectData) = kept;
    (listen ? listenDataLength : connectDataLength) = length;
  }
  void SetRemote(uint32_t hostOrderAddress, uint16_t remotePort) {
    remoteAddress.sin_family = AF_INET;
    remoteAddress.sin_addr.s_addr = htonl(hostOrderAddress);
    remoteAddress.sin_port = htons(remotePort);
    remoteAddressText = Io::FormatIPv4(hostOrderAddress);
  }
  // "[acceptWatermark,closing,disconnectPending,connectionType,watchdogState,closedByWatchdog]"
  std::string StateNumbers() const {
    return Format("[%u,%d,%d,%u,%u,%d]", acceptWatermark, closing, disconnectPending, ConnectionType(),
                  static_cast<uint32_t>(protocol.Watchdog().State()), ClosedByWatchdog());
  }

  // ---- ILinkProtocolHost, with the engine's lock held ----
  uint64_t ProtocolNow() override { return engine.TimerNow(); }
  void SendControlFrame(Connections::EMessageType messageType) override {
    const auto frame = Connections::ControlFrame(messageType);
    uint32_t reason = 0;
    int system = 0;
    // A watchdog frame that cannot be sent is dropped. A request is then not
    // sent again: it counts as unanswered (reported late, and the link ends
    // when no answer comes within two intervals).
    engine.Send(this, std::vector<uint8_t>(frame.begin(), frame.end()), nullptr, reason, system);
  }
  void SendRecordFrame(Connections::EMessageType, std::span<const uint8_t>) override {}
  bool DeliverData(const uint8_t* data, size_t length) override {
    engine.Report(this, eData, data, static_cast<uint32_t>(length), 0, 0, 0);
    return true;
  }
  void StartWatchdogTimer() override { engine.StartTimer(this); }
  void StopWatchdogTimer() override { engine.StopTimer(this); }
  bool LinkConnected() override {
    Io::SEndpoint remote;
    int system = 0;
    return !handleClosed && engine.port_.GetRemoteEndpoint(handle, remote, system);
  }
  void EndLinkFrameTooLarge(uint64_t) override {
    // As EndConnection: the receive in flight then fails to go on and ends it.
    protocol.StopWatchdog();
    engine.CloseHandle(this);
    closing = true;
  }
  void CloseLinkByWatchdog() override { engine.CloseHandle(this); }
  void WatchdogLate(uint64_t measured) override { engine.Notice(SNotice::kLate, this, measured); }
  void WatchdogOnTime(uint64_t measured) override { engine.Notice(SNotice::kOnTime, this, measured); }
  void RemotePeerKey(uint32_t& address, uint32_t& remotePort) override {
    address = remoteAddress.sin_addr.s_addr;
    remotePort = remoteAddress.sin_port;
  }
};

namespace {

// Gives the engine's lock up completely for a scope.
class CUnlock {
 public:
  explicit CUnlock(Zorv::Platform::CRecursiveMutex& lock) : lock_(lock), levels_(lock.UnlockAll()) {}
  ~CUnlock() { lock_.LockLevels(levels_); }
  CUnlock(const CUnlock&) = delete;
  CUnlock& operator=(const CUnlock&) = delete;

 private:
  Zorv::Platform::CRecursiveMutex& lock_;
  uint32_t levels_;
};

using CLockHold = std::unique_lock<Zorv::Platform::CRecursiveMutex>;

}  // namespace

// ---------------------------------------------------------------- private

bool CZorvAsyncSocket::CPrivate::Start(Callback callback, CallbackEx callbackEx, void* context,
                                       uint32_t watchdogInterval, uint32_t workerCount,
                                       int32_t maxOutstandingSends, bool reportWrites, uint32_t* error,
                                       int32_t* systemError) {
  CLockHold hold(lock_);
  if (initialised_) return Fail(error, systemError, eInitAlreadyInitialized, 0);
  callback_ = callback;
  callbackEx_ = callbackEx;
  context_ = context;
  watchdogInterval_ = watchdogInterval;
  maxOutstandingSends_ = maxOutstandingSends;
  reportWrites_ = reportWrites;
  timers_.Start(&CPrivate::TimerWake, this);
  uint32_t workers = workerCount != 0 ? workerCount : 2 * std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, kMaxWorkers);
  int system = 0;
  if (!port_.Start(workers, "CZorvAsyncSocket::WorkerThread", system)) {
    {
      CUnlock unlock(lock_);
      timers_.Stop();
    }
    return Fail(error, systemError, eWorkerThreadFailed, system);
  }
  initialised_ = true;
  shuttingDown_ = false;
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::CPrivate::StartWithDns(Callback callback, CallbackEx callbackEx, void* context,
                                              uint32_t watchdogInterval, uint32_t workerCount,
                                              int32_t maxOutstandingSends, bool reportWrites, uint32_t* error,
                                              int32_t* systemError) {
  if (!Start(callback, callbackEx, context, watchdogInterval, workerCount, maxOutstandingSends, reportWrites, error,
             systemError)) {
    return false;
  }
  // Without the engine's lock, which the worker's answers take. Without
  // the worker host names fail with eGetHostNameFailed; dotted addresses
  // still connect.
  if (!dns_.Init(&facade_)) {
    Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().Log("CZorvAsyncSocket::Init - the DNS worker did not start: %s",
                                                           CDnsQuery::GetInstance().ErrorText().c_str());
  }
  return true;
}

bool CZorvAsyncSocket::CPrivate::AllocOperation(TLink* link, uint32_t operation, uint32_t& reason) {
  if (link->closing) {
    reason = 2;
    return false;
  }
  if (operation == kSendOp && maxOutstandingSends_ != -1 &&
      link->outstandingByOperation[kSendOp] > static_cast<uint32_t>(maxOutstandingSends_)) {
    reason = 1;
    return false;
  }
  ++link->outstanding;
  ++link->outstandingByOperation[operation];
  if (operation == kDisconnectOp) link->disconnectPending = true;
  return true;
}

uint32_t CZorvAsyncSocket::CPrivate::ReleaseOperation(TLink* link, uint32_t operation) {
  --link->outstanding;
  --link->outstandingByOperation[operation];
  if (operation == kDisconnectOp) link->disconnectPending = false;
  return link->outstanding;
}

void CZorvAsyncSocket::CPrivate::CloseHandle(TLink* link) {
  if (link->handleClosed) return;
  link->handleClosed = true;
  // A link with nothing in flight ends at once in the port, so while the
  // engine still refers to it from outside its own completions the close
  // waits (see AcceptSignal).
  if (link->busy == 0) {
    port_.Close(link->handle);
  } else {
    link->closeDeferred = true;
  }
}

void CZorvAsyncSocket::CPrivate::Finish(TLink* link, uint32_t event, std::string text, uint32_t code,
                                        int32_t systemError) {
  link->closing = true;
  link->finalSet = true;
  link->finalEvent = event;
  link->finalText = std::move(text);
  link->finalCode = code;
  link->finalSystemError = systemError;
  link->protocol.StopWatchdog();
  CloseHandle(link);
}

void CZorvAsyncSocket::CPrivate::Report(TLink* link, uint32_t event, const void* data, uint32_t length,
                                        uint32_t reference, uint32_t code, int32_t systemError) {
  CUnlock unlock(lock_);
  facade_.OnEvent(event, link, data, length, reference, code, systemError);
}

void CZorvAsyncSocket::CPrivate::Notice(SNotice::EKind kind, TLink* link, uint64_t measured) {
  notices_.push_back({kind, link, link->remoteAddressText, measured});
}

void CZorvAsyncSocket::CPrivate::FlushNotices() {
  std::vector<SNotice> notices;
  Zorv::Ng::Connections::IWatchdogStatus* status = nullptr;
  {
    CLockHold hold(lock_);
    notices.swap(notices_);
    status = status_;
  }
  for (const SNotice& notice : notices) {
    const auto measured = static_cast<uint32_t>(notice.measured);
    auto& log = Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance();
    if (notice.kind == SNotice::kLate) {
      log.Log("classTimerMessageCallback - [%p][%s] Received watchdog response too late. Measured time = %u.",
              notice.link, notice.address.c_str(), measured);
    } else if (notice.kind == SNotice::kOnTime) {
      log.Log("CAsyncTcp64::ReadSignal - [%p][%s] Watchdog on time again. Measured time = %u.", notice.link,
              notice.address.c_str(), measured);
    }
    if (!status) continue;
    Connections::SWatchdogStatus message;
    message.type = notice.kind == SNotice::kLate ? Connections::SWatchdogStatus::kTypeError
                                                 : Connections::SWatchdogStatus::kTypeOk;
    message.handle = Format("%p", notice.link);
    message.ipAddress = notice.address;
    status->SendWatchdogStatus(message);
  }
}

void CZorvAsyncSocket::CPrivate::StartTimer(TLink* link) {
  uint32_t low = 0, high = 0;
  Zorv::Ng::SplitPointer(link, low, high);
  std::lock_guard<std::mutex> hold(timerLock_);
  timers_.StartTimer(low, high, 0, 0, watchdogInterval_, /*repeating=*/true);
}

void CZorvAsyncSocket::CPrivate::StopTimer(TLink* link) {
  uint32_t low = 0, high = 0;
  Zorv::Ng::SplitPointer(link, low, high);
  std::lock_guard<std::mutex> hold(timerLock_);
  timers_.StopTimer(low, high, 0, 0);
}

void CZorvAsyncSocket::CPrivate::OnTimers() {
  for (;;) {
    uint32_t id[4] = {};
    {
      std::lock_guard<std::mutex> hold(timerLock_);
      if (!timers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) break;
    }
    TLink* link = Zorv::Ng::JoinPointer<TLink>(id[0], id[1]);
    CLockHold hold(lock_);
    // A tick for a link that is gone does nothing.
    if (Known(link)) link->protocol.OnWatchdogTick();
  }
  FlushNotices();
}

bool CZorvAsyncSocket::CPrivate::Send(TLink* link, std::vector<uint8_t> bytes, const uint32_t* reference,
                                      uint32_t& reason, int& system) {
  if (link->handleClosed || !AllocOperation(link, kSendOp, reason)) {
    if (link->handleClosed) reason = 2;
    return false;
  }
  auto* send = new TSend{std::move(bytes), reference ? *reference : 0, reference != nullptr};
  if (!port_.Write(link->handle, send->bytes.data(), send->bytes.size(), reinterpret_cast<uintptr_t>(send),
                   system)) {
    delete send;
    ReleaseOperation(link, kSendOp);
    reason = 0;
    return false;
  }
  return true;
}

bool CZorvAsyncSocket::CPrivate::PostAccept(TLink* listener) {
  uint32_t reason = 0;
  if (!AllocOperation(listener, kAcceptOp, reason)) return false;
  int system = 0;
  if (!port_.Accept(listener->handle, kAcceptOp, system)) {
    ReleaseOperation(listener, kAcceptOp);
    return false;
  }
  ++listener->acceptWatermark;
  return true;
}

bool CZorvAsyncSocket::CPrivate::StartReceive(TLink* link, int& system) {
  uint32_t reason = 0;
  if (!AllocOperation(link, kReceiveOp, reason)) {
    system = 0;
    return false;
  }
  if (port_.Read(link->handle, kReceiveOp, system)) return true;
  ReleaseOperation(link, kReceiveOp);
  return false;
}

void CZorvAsyncSocket::CPrivate::OnCompletion(const Io::SCompletion& completion) {
  auto* link = reinterpret_cast<TLink*>(completion.linkContext);
  {
    CLockHold hold(lock_);
    switch (completion.operation) {
      case Io::EOperation::kAccept:
        OnAccept(link, completion);
        break;
      case Io::EOperation::kConnect:
        if (completion.error == 0) {
          ConnectSignal(link);
        } else {
          link->closing = true;
          if (ReleaseOperation(link, kConnectOp) == 0) {
            Finish(link, eConnectError,
                   Format("::StartConnection - ConnectEx failed with error : %d", completion.error),
                   eConnextExFailed, completion.error);
          }
        }
        break;
      case Io::EOperation::kRead:
        OnReceive(link, completion);
        break;
      case Io::EOperation::kWrite:
        WriteSignal(link, reinterpret_cast<TSend*>(completion.operationContext), completion);
        break;
      case Io::EOperation::kDisconnect:
        if (completion.error == 0) {
          DisconnectSignal(link);
        } else {
          link->closing = true;
          if (ReleaseOperation(link, kDisconnectOp) == 0) {
            Finish(link, eClosed,
                   Format("::WorkerThread - Read - Closed by local shutdown, Handle = %p: SocketErrorCode = %d",
                          static_cast<void*>(link), completion.error),
                   eClosedByLocalParty, completion.error);
          }
        }
        break;
      default:
        break;
    }
  }
  FlushNotices();
}

void CZorvAsyncSocket::CPrivate::OnAccept(TLink* listener, const Io::SCompletion& completion) {
  if (completion.error != 0 || completion.accepted == Io::kNoLink) {
    AcceptFailed(listener, completion.error);
  } else {
    AcceptSignal(listener, completion);
  }
}

void CZorvAsyncSocket::CPrivate::AcceptFailed(TLink* listener, int system) {
  --listener->acceptWatermark;
  if (listener->acceptWatermark > 0) {
    ReleaseOperation(listener, kAcceptOp);
    return;
  }
  CloseHandle(listener);
  listener->closing = true;
  const std::string state = listener->StateNumbers();
  if (ReleaseOperation(listener, kAcceptOp) == 0) {
    Finish(listener, eListenStopped, Format("Plek 1-WaterMark = 0 - %s, LastError = %d", state.c_str(), system),
           eNoMoreAcceptsPosted, system);
  }
}

void CZorvAsyncSocket::CPrivate::AcceptSignal(TLink* listener, const Io::SCompletion& completion) {
  auto* link = new TLink(*this, kAccepted, listener->listenType);
  link->handle = completion.accepted;
  link->port = listener->port;
  link->callback = listener->callback;
  link->callbackContext = listener->callbackContext;
  link->SetOwnerData(listener->listenData, listener->listenDataLength, /*listen=*/true);
  link->SetRemote(completion.peer.address, completion.peer.port);
  link->connected = true;
  links_.insert(link);
  port_.SetOwner(completion.accepted, this, reinterpret_cast<uintptr_t>(link));

  --listener->acceptWatermark;
  if (listener->acceptWatermark < kAcceptRefillBelow) {
    while (listener->acceptWatermark < kAcceptsInFlight && PostAccept(listener)) {
    }
  }

  // The guards keep the link from being taken down while its owner hears
  // of it: it has nothing in flight yet, and the report is made without the lock.
  ++link->outstanding;
  ++link->busy;
  ReportText(link, eConnected, "", 0, 0);
  --link->busy;
  --link->outstanding;
  if (link->closeDeferred) {
    link->closeDeferred = false;
    port_.Close(link->handle);
  }
  int system = 0;
  if (link->closing) {
    if (link->outstanding == 0) {
      Finish(link, eClosed, "Closed by User application while handlig eConnected", eClosedByLocalParty, 0);
    }
  } else if (!StartReceive(link, system)) {
    link->closing = true;
    if (link->outstanding == 0) {
      Finish(link, eClosed,
             Format("::Accept - ********** WSARecv failed with error : %d, buf length = %u", system,
                    kReceiveBufferLength),
             eWSARecvFailed, system);
    }
  }
  if (!link->closing) link->protocol.StartWatchdog();

  if (ReleaseOperation(listener, kAcceptOp) == 0) {
    listener->closing = true;
    Finish(listener, eListenStopped, "AcceptSignal - " + listener->StateNumbers(), eNoMoreAcceptsPosted, 0);
  }
}

bool CZorvAsyncSocket::CPrivate::ConnectResolved(TLink* link, uint32_t address, uint32_t* error,
                                                 int32_t* systemError) {
  link->SetRemote(address, static_cast<uint16_t>(link->port));
  uint32_t reason = 0;
  if (!AllocOperation(link, kConnectOp, reason)) return Fail(error, systemError, eSocketFailedShutdown, 0);
  int system = 0;
  if (!port_.Connect(link->handle, {address, static_cast<uint16_t>(link->port)}, kConnectOp, system)) {
    link->closing = true;
    ReleaseOperation(link, kConnectOp);
    return Fail(error, systemError, eConnextExFailed, system);
  }
  return true;
}

void CZorvAsyncSocket::CPrivate::ConnectSignal(TLink* link) {
  link->connected = true;
  // Type 1 sends its first watchdog request before the owner hears of it.
  link->protocol.OnConnected();
  ++link->outstanding;
  ReportText(link, eConnected, "", 0, 0);
  --link->outstanding;
  if (link->closing) {
    if (ReleaseOperation(link, kConnectOp) == 0) {
      Finish(link, eClosed, "Closed by User application while handlig eConnected", eClosedByLocalParty, 0);
    }
    return;
  }
  int system = 0;
  if (!StartReceive(link, system)) {
    CloseHandle(link);
    link->closing = true;
    if (ReleaseOperation(link, kConnectOp) == 0) {
      Finish(link, eClosed, "Closed by User application while handlig eConnected", eClosedByLocalParty, 0);
    }
    return;
  }
  if (ReleaseOperation(link, kConnectOp) == 0) {
    Finish(link, eClosed, "Immediate close after connect", eClosedByLocalParty, 0);
    return;
  }
  link->protocol.StartWatchdog();
}

void CZorvAsyncSocket::CPrivate::OnReceive(TLink* link, const Io::SCompletion& completion) {
  if (completion.error != 0) {
    ReceiveFailed(link, completion.error);
    return;
  }
  const bool watchdog = link->ClosedByWatchdog();
  if (completion.bytes == 0) {
    // The other party closed (or our graceful close came back).
    link->closing = true;
    if (ReleaseOperation(link, kReceiveOp) == 0) {
      Finish(link, eClosed,
             watchdog ? "::Read - Closed by watchdog"
                      : "::Read - Closed by other party, or acknowledged for gracefull shutdown",
             watchdog ? eEndByWatchdog : eClosedByLocalOrRemoteParty, 0);
    }
    return;
  }
  link->protocol.OnReceived(completion.data, completion.bytes);
  if (link->readHeld && !link->closing && !link->handleClosed) {
    // Parked: nothing in flight reads on until the owner lets it. A link
    // with nothing else in flight stays as it is; a close ends it at once.
    link->readParked = true;
    ReleaseOperation(link, kReceiveOp);
    return;
  }
  // The same receive goes on; it stays counted as in flight throughout.
  int system = 0;
  if (!link->handleClosed && port_.Read(link->handle, kReceiveOp, system)) return;
  if (link->handleClosed && system == 0) system = EBADF;
  CloseHandle(link);
  if (link->lastError == 0) link->lastError = system;
  link->closing = true;
  if (ReleaseOperation(link, kReceiveOp) == 0) {
    const bool byWatchdog = link->ClosedByWatchdog();
    Finish(link, eClosed,
           Format(byWatchdog ? "::Read - Closed by watchdog (Last error:%d)"
                             : "::Read - Closed by other party, or acknowledged for gracefull shutdown (Last error:%d)",
                  link->lastError),
           byWatchdog ? eEndByWatchdog : eClosedByLocalOrRemoteParty, link->lastError);
  }
}

void CZorvAsyncSocket::CPrivate::ReceiveFailed(TLink* link, int system) {
  link->closing = true;
  if (ReleaseOperation(link, kReceiveOp) != 0) return;
  const bool watchdog = link->ClosedByWatchdog();
  Finish(link, eClosed,
         Format(watchdog ? "::WorkerThread - Read - Closed by watchdog, Handle = %p: SocketErrorCode = %d"
                         : "::WorkerThread - Read - Closed by local shutdown, Handle = %p: SocketErrorCode = %d",
                static_cast<void*>(link), system),
         watchdog ? eEndByWatchdog : eClosedByLocalParty, system);
}

void CZorvAsyncSocket::CPrivate::WriteSignal(TLink* link, TSend* send, const Io::SCompletion& completion) {
  if (completion.error != 0 && link->lastError == 0) link->lastError = completion.error;
  if (reportWrites_ && send->hasReference) {
    Report(link, eSendBufferNotification, nullptr, static_cast<uint32_t>(completion.bytes), send->reference, 0, 0);
  }
  delete send;
  if (ReleaseOperation(link, kSendOp) != 0) return;
  const bool watchdog = link->ClosedByWatchdog();
  Finish(link, eClosed,
         Format(watchdog ? "::WriteSignal - Closed by Watchdog, ( Last error:%d )"
                         : "::WriteSignal - Closed by local or remote party, ( Last error:%d )",
                link->lastError),
         watchdog ? eEndByWatchdog : eClosedByLocalOrRemoteParty, link->lastError);
}

void CZorvAsyncSocket::CPrivate::DisconnectSignal(TLink* link) {
  link->closing = true;
  if (ReleaseOperation(link, kDisconnectOp) != 0) return;
  const bool watchdog = link->ClosedByWatchdog();
  Finish(link, eClosed, watchdog ? "::DisconnectSignal - Closed by Watchdog" : "::DisconnectSignal - Closed by local party",
         watchdog ? eEndByWatchdog : eClosedByLocalParty, 0);
}

void CZorvAsyncSocket::CPrivate::OnLinkClosed(Io::LinkHandle, uintptr_t context) {
  auto* link = reinterpret_cast<TLink*>(context);
  if (!link) return;
  bool report = false;
  {
    CLockHold hold(lock_);
    links_.erase(link);
    if (link->lookup != 0) lookups_.erase(link->lookup);
    if (link->protocol.OnRemoved()) Notice(SNotice::kCleared, link, 0);
    if (!link->silent) {
      report = true;
      if (!link->finalSet) {
        // Closed with nothing in flight (a close before the connect began):
        // the link still ends with one final event.
        link->finalEvent = link->kind == kListening ? eListenStopped
                           : link->connected        ? eClosed
                                                    : eConnectError;
        link->finalText = "Closed by local party";
        link->finalCode = eClosedByLocalParty;
      }
    }
    if (links_.empty()) linksGone_.notify_all();
  }
  FlushNotices();
  if (report) {
    facade_.OnEvent(link->finalEvent, link, link->finalText.c_str(),
                    static_cast<uint32_t>(link->finalText.size() + 1), 0, link->finalCode, link->finalSystemError);
  }
  delete link;
}

void CZorvAsyncSocket::CPrivate::DeleteAllLinks() {
  for (TLink* link : links_) delete link;
  links_.clear();
  lookups_.clear();
}

std::string CZorvAsyncSocket::CPrivate::DescribeRunningLinks() {
  std::string text;
  for (TLink* link : links_) {
    text += Format("[%p kind %u type %u %s in flight %u (accepts %u receives %u sends %u disconnects %u connects %u)%s] ",
                   static_cast<void*>(link), link->kind, link->ConnectionType(), link->remoteAddressText.c_str(),
                   link->outstanding, link->outstandingByOperation[kAcceptOp],
                   link->outstandingByOperation[kReceiveOp], link->outstandingByOperation[kSendOp],
                   link->outstandingByOperation[kDisconnectOp], link->outstandingByOperation[kConnectOp],
                   link->closing ? " closing" : "");
  }
  return text;
}

// ---------------------------------------------------------------- engine

CZorvAsyncSocket& CZorvAsyncSocket::GetInstance() {
  static CZorvAsyncSocketST instance;
  return instance;
}

CZorvAsyncSocket::CZorvAsyncSocket(Zorv::Platform::IClock* clock) : p_(std::make_unique<CPrivate>(*this, clock)) {}

CZorvAsyncSocket::~CZorvAsyncSocket() { Exit(); }

CZorvAsyncSocketST::~CZorvAsyncSocketST() = default;

bool CZorvAsyncSocket::Init(Callback callback, void* context, uint32_t watchdogInterval, uint32_t workerCount,
                            int32_t maxOutstandingSends, bool reportWrites, uint32_t* error, int32_t* systemError) {
  return p_->StartWithDns(callback, nullptr, context, watchdogInterval, workerCount, maxOutstandingSends,
                          reportWrites, error, systemError);
}

bool CZorvAsyncSocket::Init(Callback callback, void* context, uint32_t* error, int32_t* systemError) {
  return Init(callback, context, kDefaultWatchdogIntervalMs, 0, -1, false, error, systemError);
}

bool CZorvAsyncSocket::InitEx(CallbackEx callback, void* context, uint32_t watchdogInterval, uint32_t workerCount,
                              int32_t maxOutstandingSends, bool reportWrites, uint32_t* error,
                              int32_t* systemError) {
  return p_->StartWithDns(nullptr, callback, context, watchdogInterval, workerCount, maxOutstandingSends,
                          reportWrites, error, systemError);
}

bool CZorvAsyncSocket::InitEx(CallbackEx callback, void* context, uint32_t* error, int32_t* systemError) {
  return InitEx(callback, context, kDefaultWatchdogIntervalMs, 0, -1, false, error, systemError);
}

bool CZorvAsyncSocket::InitDefault(uint32_t* error, int32_t* systemError) {
  return Init(nullptr, nullptr, error, systemError);
}

bool CZorvAsyncSocket::Exit() {
  if (p_->port_.IsWorkerThread()) {
    Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().Log(
        "CZorvAsyncSocket::Exit - called from a callback of the engine, not stopped");
    return false;
  }
  // Lookups still out answer nobody from now on; done without the lock,
  // which an answer in progress holds.
  p_->dns_.Exit();
  CLockHold hold(p_->lock_);
  if (!p_->initialised_ || p_->shuttingDown_) return true;
  p_->shuttingDown_ = true;
  p_->exitReport_.clear();
  for (TLink* link : p_->links_) {
    link->closing = true;
    link->protocol.StopWatchdog();
    p_->CloseHandle(link);
  }
  // The failing operations end the links and report their final events.
  const bool ended = p_->linksGone_.wait_for(hold, std::chrono::milliseconds(p_->exitWaitMs_),
                                             [this] { return p_->links_.empty(); });
  if (!ended) {
    p_->exitReport_ = Format("%zu links still running: %s", p_->links_.size(), p_->DescribeRunningLinks().c_str());
    Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().Log("CZorvAsyncSocket::Exit - %s", p_->exitReport_.c_str());
  }
  {
    CUnlock unlock(p_->lock_);
    // The port closes what is left without calling anybody; a worker still
    // in an owner's callback is waited for.
    p_->port_.Stop();
    p_->timers_.Stop();
  }
  p_->DeleteAllLinks();
  p_->notices_.clear();
  p_->initialised_ = false;
  p_->shuttingDown_ = false;
  return ended;
}

bool CZorvAsyncSocket::IsShuttingDown() { return p_->shuttingDown_; }

bool CZorvAsyncSocket::IsInitialised() {
  CLockHold hold(p_->lock_);
  return p_->initialised_;
}

std::string CZorvAsyncSocket::ExitReport() {
  CLockHold hold(p_->lock_);
  return p_->exitReport_;
}

void CZorvAsyncSocket::SetExitWait(uint32_t milliseconds) {
  CLockHold hold(p_->lock_);
  p_->exitWaitMs_ = milliseconds;
}

void CZorvAsyncSocket::SetResolver(IResolver* resolver) {
  CLockHold hold(p_->lock_);
  p_->resolver_ = resolver;
}

void CZorvAsyncSocket::SetWatchdogStatus(Zorv::Ng::Connections::IWatchdogStatus* status) {
  CLockHold hold(p_->lock_);
  p_->status_ = status;
}

bool CZorvAsyncSocket::AddListenSocket(uint32_t port, const void* listenData, uint32_t listenDataLength,
                                       TLink** link, uint32_t connectionType, const uint32_t* bindAddress,
                                       uint32_t* actualPort, uint32_t* error, int32_t* systemError,
                                       CallbackEx callback, void* callbackContext) {
  if (link) *link = nullptr;
  CLockHold hold(p_->lock_);
  if (!p_->initialised_) return Fail(error, systemError, eNotInitialized, 0);
  if (p_->shuttingDown_) return Fail(error, systemError, eShutdownInProgress, 0);
  if (connectionType > kMaxConnectionType) {
    return Fail(error, systemError, eUnknownConnectionType, static_cast<int32_t>(connectionType));
  }
  if (port > 0xffff) return Fail(error, systemError, eBindFailed, EINVAL);

  auto* listener = new TLink(*p_, kListening, connectionType);
  listener->listenType = connectionType;
  listener->port = port;
  listener->callback = callback;
  listener->callbackContext = callbackContext;
  listener->SetOwnerData(listenData, listenDataLength, /*listen=*/true);
  Io::STcpOptions options;
  options.bind = {bindAddress ? ntohl(*bindAddress) : 0u, static_cast<uint16_t>(port)};
  int system = 0;
  listener->handle = p_->port_.OpenTcp(p_.get(), reinterpret_cast<uintptr_t>(listener), options, system);
  if (listener->handle == Io::kNoLink) {
    delete listener;
    return Fail(error, systemError, OpenErrorCode(system), system);
  }
  p_->links_.insert(listener);
  // Any failure from here frees the link without an event.
  auto abandon = [&](uint32_t code, int32_t detail) {
    listener->silent = true;
    listener->closing = true;
    p_->CloseHandle(listener);
    return Fail(error, systemError, code, detail);
  };
  Io::SEndpoint local;
  if (!p_->port_.GetLocalEndpoint(listener->handle, local, system)) return abandon(eBindFailed, system);
  listener->port = local.port;
  if (!p_->port_.Listen(listener->handle, kListenBacklog, system)) return abandon(eListenFailed, system);
  while (listener->acceptWatermark < kAcceptsInFlight && p_->PostAccept(listener)) {
  }
  if (listener->acceptWatermark == 0) return abandon(eOpenSocketFailed, 0);
  if (actualPort) *actualPort = listener->port;
  if (link) *link = listener;
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::DelListenSocket(TLink* link, uint32_t* error, int32_t* systemError) {
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  CLockHold hold(p_->lock_);
  if (!p_->initialised_) return Fail(error, systemError, eNotInitialized, 0);
  if (!p_->Known(link) || link->kind != kListening) return Fail(error, systemError, eInvalidHandle, 0);
  if (link->closing) {
    p_->CloseHandle(link);
    return Fail(error, systemError, eShutdownInProgress, 0);
  }
  if (link->handleClosed) return Fail(error, systemError, eNoListenSocketActive, static_cast<int32_t>(link->port));
  p_->CloseHandle(link);
  if (link->acceptWatermark == 0 && link->outstanding == 0) p_->Finish(link, eListenStopped, "", eNoError, 0);
  // Otherwise the failing accepts end it.
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::StartConnection(const char* host, uint32_t port, const void* connectData,
                                       uint32_t connectDataLength, uint32_t connectionType, TLink** link,
                                       const uint32_t* bindAddress, uint32_t* error, int32_t* systemError,
                                       CallbackEx callback, void* callbackContext) {
  if (link) *link = nullptr;
  CLockHold hold(p_->lock_);
  if (!p_->initialised_) return Fail(error, systemError, eNotInitialized, 0);
  if (p_->shuttingDown_) return Fail(error, systemError, eShutdownInProgress, 0);
  if (connectionType < 1 || connectionType > kMaxConnectionType) {
    return Fail(error, systemError, eUnknownConnectionType, static_cast<int32_t>(connectionType));
  }
  const std::string hostText = host ? host : "";
  if (port > 0xffff) return Fail(error, systemError, eWSAConnectError, EINVAL);

  auto* outbound = new TLink(*p_, kOutbound, connectionType);
  outbound->port = port;
  outbound->callback = callback;
  outbound->callbackContext = callbackContext;
  outbound->SetOwnerData(connectData, connectDataLength, /*listen=*/false);
  outbound->bindAddress = bindAddress ? *bindAddress : 0;
  Io::STcpOptions options;
  options.bind = {ntohl(outbound->bindAddress), 0};
  options.reuseAddress = true;
  int system = 0;
  outbound->handle = p_->port_.OpenTcp(p_.get(), reinterpret_cast<uintptr_t>(outbound), options, system);
  if (outbound->handle == Io::kNoLink) {
    delete outbound;
    return Fail(error, systemError, OpenErrorCode(system), system);
  }
  p_->links_.insert(outbound);

  // Only the exact dotted form connects without resolving ("010.0.0.1" is a name).
  uint32_t address = 0;
  const bool dotted = Io::ParseIPv4(hostText, address) && Io::FormatIPv4(address) == hostText;
  bool started = false;
  if (dotted) {
    started = p_->ConnectResolved(outbound, address, error, systemError);
  } else {
    IResolver* resolver = p_->resolver_ ? p_->resolver_ : &p_->dns_;
    const uint64_t lookup = ++p_->lastLookup_;
    outbound->lookup = lookup;
    p_->lookups_[lookup] = outbound;
    started = resolver->Resolve(*this, hostText, lookup);
    if (!started) {
      p_->lookups_.erase(lookup);
      outbound->lookup = 0;
      SetError(error, systemError, eGetHostNameFailed, 0);
    }
  }
  if (!started) {
    if (p_->Known(outbound)) {
      outbound->silent = true;
      outbound->closing = true;
      p_->CloseHandle(outbound);
    }
    return false;
  }
  if (link) *link = outbound;
  SetError(error, systemError, eNoError, 0);
  return true;
}

void CZorvAsyncSocket::ResolveDone(uint64_t lookup, bool success, const std::string& address) {
  {
    CLockHold hold(p_->lock_);
    const auto waiting = p_->lookups_.find(lookup);
    if (waiting == p_->lookups_.end()) return;
    TLink* link = waiting->second;
    p_->lookups_.erase(waiting);
    link->lookup = 0;
    if (!p_->Known(link) || link->closing) return;
    uint32_t value = 0;
    if (!success || !Io::ParseIPv4(address, value)) {
      p_->Finish(link, eConnectError, "", eGetHostNameFailed, 0);
      return;
    }
    uint32_t code = 0;
    int32_t system = 0;
    // A connect that fails at once still ends the link with one final event.
    if (!p_->ConnectResolved(link, value, &code, &system)) {
      p_->Finish(link, eConnectError, GetErrorText(code, system), code, system);
    }
  }
}

bool CZorvAsyncSocket::SetConnectionType(TLink* link, uint32_t connectionType, uint32_t* error,
                                         int32_t* systemError) {
  CLockHold hold(p_->lock_);
  if (!p_->initialised_) return Fail(error, systemError, eNotInitialized, 0);
  if (p_->shuttingDown_) return Fail(error, systemError, eShutdownInProgress, 0);
  if (connectionType < 1 || connectionType > kMaxConnectionType) {
    return Fail(error, systemError, eUnknownConnectionType, static_cast<int32_t>(connectionType));
  }
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  if (link->kind == kListening) {
    link->listenType = connectionType;
  } else {
    link->protocol.SetConnectionType(connectionType);
  }
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::Write(TLink* link, const void* data, uint32_t length, const uint32_t* reference,
                             uint32_t* error, int32_t* systemError) {
  CLockHold hold(p_->lock_);
  if (!p_->initialised_) return Fail(error, systemError, eNotInitialized, 0);
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  const uint32_t type = link->ConnectionType();
  uint8_t header[Connections::kMaxFrameHeaderSize];
  const int headerSize = link->kind == kListening ? -1 : Connections::WriteFrameHeader(type, length, header);
  if (headerSize < 0) return Fail(error, systemError, eUnknownConnectionType, 0);
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(headerSize) + length);
  bytes.insert(bytes.end(), header, header + headerSize);
  if (length) bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  uint32_t reason = 0;
  int system = 0;
  if (!p_->Send(link, std::move(bytes), reference, reason, system)) {
    if (reason == 1) return Fail(error, systemError, eMaxOpenSendBuffer, p_->maxOutstandingSends_);
    if (reason == 2) return Fail(error, systemError, eSocketFailedShutdown, 0);
    return Fail(error, systemError, eWSASendFailed, system);
  }
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::CloseConnection(TLink* link, uint32_t* error, int32_t* systemError) {
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  CLockHold hold(p_->lock_);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  link->protocol.StopWatchdog();
  if (link->outstanding > 0 && link->disconnectPending) return Fail(error, systemError, eCloseAlreadyInProgress, 0);
  if (link->closing) {
    p_->CloseHandle(link);
    return Fail(error, systemError, eShutdownInProgress, 0);
  }
  Io::SEndpoint remote;
  int system = 0;
  const bool connected = !link->handleClosed && p_->port_.GetRemoteEndpoint(link->handle, remote, system);
  if (!connected) {
    // Its operations in flight fail and end it.
    p_->CloseHandle(link);
    SetError(error, systemError, eNoError, 0);
    return true;
  }
  uint32_t reason = 0;
  if (!p_->AllocOperation(link, kDisconnectOp, reason)) return Fail(error, systemError, eSocketFailedShutdown, 0);
  // The writes already started go out first; a peer that takes none of
  // them holds the close no longer than the watchdog would wait for it.
  if (p_->port_.Disconnect(link->handle, kDisconnectOp, system, p_->watchdogInterval_)) {
    SetError(error, systemError, eNoError, 0);
    return true;
  }
  p_->CloseHandle(link);
  link->closing = true;
  if (p_->ReleaseOperation(link, kDisconnectOp) == 0) {
    p_->Finish(link, eClosed, "CloseConnection = ERROR USING DisconnextEx", eDisConnectExFailed, 0);
  }
  return Fail(error, systemError, eDisConnectExFailed, system);
}

bool CZorvAsyncSocket::EndConnection(TLink* link, uint32_t* error, int32_t* systemError) {
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  CLockHold hold(p_->lock_);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  link->protocol.StopWatchdog();
  if (link->closing) {
    p_->CloseHandle(link);
    return Fail(error, systemError, eShutdownInProgress, 0);
  }
  p_->CloseHandle(link);
  link->closing = true;
  if (link->outstanding == 0) p_->Finish(link, eClosed, "EndConnection = IMMEDIATE CLOSE", eNoError, 0);
  // Otherwise the failing operations end it.
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::HoldReading(TLink* link, bool hold, uint32_t* error, int32_t* systemError) {
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  CLockHold locked(p_->lock_);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  link->readHeld = hold;
  if (hold || !link->readParked) {
    SetError(error, systemError, eNoError, 0);
    return true;
  }
  link->readParked = false;
  if (link->closing || link->handleClosed) {
    SetError(error, systemError, eNoError, 0);
    return true;
  }
  int system = 0;
  if (p_->StartReceive(link, system)) {
    SetError(error, systemError, eNoError, 0);
    return true;
  }
  p_->CloseHandle(link);
  link->closing = true;
  if (link->outstanding == 0) {
    p_->Finish(link, eClosed, Format("::HoldReading - Read failed (Last error:%d)", system),
               eClosedByLocalOrRemoteParty, system);
  }
  return Fail(error, systemError, eClosedByLocalOrRemoteParty, system);
}

bool CZorvAsyncSocket::GetRemoteAddressText(TLink* link, char* buffer, uint32_t bufferLength, uint32_t* error,
                                            int32_t* systemError) {
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  CLockHold hold(p_->lock_);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  const std::string& text = link->remoteAddressText;
  if (!buffer || bufferLength == 0 || bufferLength - 1 < text.size()) return Fail(error, systemError, eBufferTooSmall, 0);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  SetError(error, systemError, eNoError, 0);
  return true;
}

bool CZorvAsyncSocket::GetRemoteAddress(TLink* link, sockaddr_in* address, uint32_t* error, int32_t* systemError) {
  if (!link) return Fail(error, systemError, eInvalidNullHandle, 0);
  CLockHold hold(p_->lock_);
  if (!p_->Known(link)) return Fail(error, systemError, eInvalidHandle, 0);
  if (address) *address = link->remoteAddress;
  SetError(error, systemError, eNoError, 0);
  return true;
}

size_t CZorvAsyncSocket::LinkCount() {
  CLockHold hold(p_->lock_);
  return p_->links_.size();
}

bool CZorvAsyncSocket::WatchdogRunning(TLink* link) {
  CLockHold hold(p_->lock_);
  return p_->Known(link) && link->protocol.WatchdogTimerRunning();
}

uint32_t CZorvAsyncSocket::OperationsInFlight(TLink* link) {
  CLockHold hold(p_->lock_);
  return p_->Known(link) ? link->outstanding : 0;
}

uint64_t CZorvAsyncSocket::Now() { return p_->TimerNow(); }

void CZorvAsyncSocket::OnEvent(uint32_t event, TLink* link, const void* data, uint32_t length, uint32_t reference,
                               uint32_t error, int32_t systemError) {
  void* context = link->callbackContext ? link->callbackContext : p_->context_;
  if (link->callback) {
    link->callback(context, this, event, link->port, link, link->listenData, link->listenDataLength,
                   link->connectData, link->connectDataLength, data, length, reference, error, systemError);
  } else if (p_->callback_) {
    p_->callback_(context, this, event, link->port, link, link->listenData, link->listenDataLength,
                  link->connectData, link->connectDataLength, data, length, reference);
  } else if (p_->callbackEx_) {
    p_->callbackEx_(context, this, event, link->port, link, link->listenData, link->listenDataLength,
                    link->connectData, link->connectDataLength, data, length, reference, error, systemError);
  }
}

bool CZorvAsyncSocket::DeliverReceived(TLink* link, const void* data, uint32_t length) {
  CLockHold hold(p_->lock_);
  if (!p_->Known(link) || link->kind == kListening) return false;
  if (length) link->protocol.OnReceived(static_cast<const uint8_t*>(data), length);
  return true;
}

// ---------------------------------------------------------------- texts

namespace {

// Index = the engine's code: the same error among the framework's codes,
// whose table (net/tcp/ConnectionError.h) holds every name and text, and
// the engine's own name where it differs (the closes are a "party" here).
struct SEngineError {
  uint32_t framework;
  const char* name = nullptr;
};
constexpr uint32_t kNoFrameworkError = UINT32_MAX;

constexpr SEngineError kEngineErrors[] = {
    {Connections::eNoError},
    {Connections::eInitAlreadyInitialized},
    {Connections::eWSAStartupFailed},
    {Connections::eWSAConnectError},
    {Connections::eWSASendFailed},
    {Connections::eWSARecvFailed},
    {Connections::eCompletionPortFailed},
    {Connections::eWorkerThreadFailed},
    {Connections::eNotInitialized},
    {Connections::eOpenSocketFailed},
    {Connections::eBindFailed},
    {Connections::eListenFailed},
    {Connections::eSocketFailedShutdown},
    {Connections::eInvalidHandle},
    {Connections::eInvalidNullHandle},
    {Connections::eNoListenSocketActive},
    {Connections::eUnknownConnectionType},
    {Connections::eGetHostNameFailed},
    {Connections::eMaxOpenConnectsReached},
    {Connections::eEventSelectError},
    {Connections::eConnextExFailed},
    {Connections::eDisConnectExFailed},
    {Connections::eCloseAlreadyInProgress},
    {Connections::eShutdownInProgress},
    {Connections::eMaxOpenSendBuffer},
    {Connections::eBufferTooSmall},
    {Connections::eReferenceAlreadySet},
    {Connections::eNoMoreAcceptsPosted},
    {Connections::eEndByWatchdog},
    {Connections::eClosedByLocalHost, "Closed by local party"},
    {Connections::eClosedByLocalOrRemoteHost, "Closed by local or remote party"},
    {kNoFrameworkError, "64 bit pointer handle issue"},
    {Connections::eTcpWriteQueueOverrun},
};
constexpr uint32_t kErrorTextCount = sizeof(kEngineErrors) / sizeof(kEngineErrors[0]);
static_assert(kErrorTextCount == CZorvAsyncSocket::eTcpWriteQueueOverrun + 1);

}  // namespace

const char* CZorvAsyncSocket::GetErrorName(uint32_t code) {
  if (code >= kErrorTextCount) return "UnknownError";
  const SEngineError& error = kEngineErrors[code];
  return error.name != nullptr ? error.name : Connections::ConnectionErrorName(error.framework);
}

std::string CZorvAsyncSocket::GetErrorText(uint32_t code, int32_t systemError) {
  if (code >= kErrorTextCount || kEngineErrors[code].framework == kNoFrameworkError) {
    return Format("Unknown Error %d with code %d", static_cast<int32_t>(code), systemError);
  }
  Connections::SConnectionError error;
  error.Set(kEngineErrors[code].framework, static_cast<uint32_t>(systemError));
  return Connections::ConnectionErrorMessage(error);
}
