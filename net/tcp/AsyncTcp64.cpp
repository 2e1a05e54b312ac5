#include "net/tcp/AsyncTcp64.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "framework/FrameworkApplication.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "framework/config/ConfigurationStore.h"
#include "net/tcp/AsyncTcp64Private.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Connections {

namespace {

using Net::Io::EOperation;
using Net::Io::kNoLink;

constexpr const char* kWorkerMethod = "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::WorkerThreadHandleEvent";
constexpr const char* kReadSignalMethod = "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::ReadSignal";
constexpr const char* kDisconnectSignalMethod = "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::DisconnectSignal";
constexpr const char* kWriteMethod = "Zorv::Ng::Connections::CAsyncTcp64::CClient::Write";
constexpr const char* kWorkerThreadName = "CAsyncTcp64::CPrivate::Init(WorkerThread)";
constexpr const char* kShutdownThreadName = "CAsyncTcp64::CPrivate::Shutdown";
constexpr const char* kLifetimeTimerName = "Overlapped lifetime";
constexpr uint32_t kMaxWorkers = 16;
constexpr uint32_t kShutdownWaitMs = 5000;
constexpr const char* kWriteLifetimeValue = "MaxOverlappedWriteLifetimeInSeconds";
constexpr const char* kWriteLifetimeKey = "Connections\\Tcp";
constexpr const char* kWriteLifetimeApplicationKey = "\\applications\\%s\\system\\Connections\\Tcp";
constexpr uint64_t kWriteLifetimeRefreshMs = 1000;

// The timer owner of every write record's lifetime; the record names its engine.
class CLifetimeTimers final : public TimersV2::ITimers {
 public:
  void ITimersTimerExpired(TimersV2::TimerHandle, void* context) override {
    auto* record = static_cast<CAsyncTcp64::CPrivate::SWriteRecord*>(context);
    record->engine->WriteLifetimeExpired(record);
  }
};
CLifetimeTimers gLifetimeTimers;

}  // namespace

// ---- facade ----

CAsyncTcp64::CAsyncTcp64() : p_(std::make_unique<CPrivate>(*this)) {}

CAsyncTcp64::~CAsyncTcp64() {
  if (p_->Shutdown() || p_->shuttingDown_) {
    // The shutdown needs the lock: a caller holding it gives it up here.
    CFrameworkUnlock unlock;
    p_->WaitUntilStopped(Platform::kInfinite);
  }
}

bool CAsyncTcp64::Init(Synchronization::MeasuredCriticalSection& lock, uint32_t watchdogIntervalMs,
                       uint32_t workerCount, bool sendNotifications, bool congestionCheck, SConnectionError* error) {
  return p_->Init(lock, watchdogIntervalMs, workerCount, sendNotifications, congestionCheck, error);
}

bool CAsyncTcp64::IsInitialised() { return p_->initialised_; }
bool CAsyncTcp64::Shutdown() { return p_->Shutdown(); }
bool CAsyncTcp64::WaitUntilStopped(uint32_t timeoutMs) { return p_->WaitUntilStopped(timeoutMs); }
void CAsyncTcp64::SetHostResolver(ITcpHostResolver* resolver) {
  CPrivate::CEngineLock lock(*p_);
  p_->resolver_ = resolver;
}
void CAsyncTcp64::SetTimers(TimersV2::Timers* timers) { p_->timers_ = timers; }

std::string CAsyncTcp64::GetRemoteAddress(uint32_t link, SConnectionError* error) {
  CPrivate::CEngineLock lock(*p_);
  CPrivate::SLink* record = p_->FindLink(link);
  if (!record) {
    SetError(error, eInvalidHandle);
    return "?";
  }
  return record->remoteAddressText;
}

bool CAsyncTcp64::GetLocalAddress(uint32_t link, uint32_t& address, uint16_t& port, SConnectionError* error) {
  CPrivate::CEngineLock lock(*p_);
  CPrivate::SLink* record = p_->FindLink(link);
  if (!record) return false;
  Net::Io::SEndpoint local;
  int systemError = 0;
  if (!p_->port_.GetLocalEndpoint(record->io, local, systemError)) {
    SetError(error, eBindFailed, static_cast<uint32_t>(systemError));
    return false;
  }
  address = local.address;
  port = local.port;
  return true;
}

uint16_t CAsyncTcp64::GetLocalPort(uint32_t link, SConnectionError* error) {
  CPrivate::CEngineLock lock(*p_);
  CPrivate::SLink* record = p_->FindLink(link);
  if (!record) {
    SetError(error, eInvalidHandle);
    return 0;
  }
  Net::Io::SEndpoint local;
  int systemError = 0;
  return p_->port_.GetLocalEndpoint(record->io, local, systemError) ? local.port : 0;
}

uint16_t CAsyncTcp64::GetRemotePort(uint32_t link) {
  CPrivate::CEngineLock lock(*p_);
  CPrivate::SLink* record = p_->FindLink(link);
  if (!record) return 0;
  Net::Io::SEndpoint remote;
  int systemError = 0;
  return p_->port_.GetRemoteEndpoint(record->io, remote, systemError) ? remote.port : 0;
}

uint32_t CAsyncTcp64::GetAddressClass(uint32_t link) {
  CPrivate::CEngineLock lock(*p_);
  CPrivate::SLink* record = p_->FindLink(link);
  if (!record) return 0;
  if (record->addressClass == 0) record->addressClass = IsPublicAddress(record->remoteAddress) ? 2 : 3;
  return record->addressClass;
}

bool CAsyncTcp64::IsPublicAddress(uint32_t address) {
  return !((address >> 24) == 10 || (address >> 24) == 127 || (address >> 20) == 0xAC1 ||
           (address >> 16) == 0xC0A8);
}

void CAsyncTcp64::CallServerAccept(IAsyncTcp64Server* owner, void* context, uint32_t listeningLink, uint32_t newLink,
                                   uint32_t) {
  acceptHandled = 0;
  if (owner) owner->IAsyncTcp64ServerAccept(context, listeningLink, newLink);
  if (!acceptHandled) {
    ZORV_TRACE("Zorv::Ng::Connections::CAsyncTcp64::CallServerAccept - link %u accepted on %u was neither accepted "
               "nor cancelled (program logic error)",
               newLink, listeningLink);
  }
}

void CAsyncTcp64::CallConnect(IAsyncTcp64ClientOutbound* owner, void* context, uint32_t link, uint32_t) {
  if (owner) owner->IAsyncTcp64ClientConnect(context, link);
}

void CAsyncTcp64::CallConnectError(IAsyncTcp64ClientOutbound* owner, void* context, uint32_t link, uint32_t,
                                   const char* text, uint32_t textLength, const SConnectionError* error) {
  if (owner) owner->IAsyncTcp64ClientConnectError(context, link, text, textLength, error);
}

void CAsyncTcp64::CallClose(IAsyncTcp64Client* owner, void* context, uint32_t link, uint32_t, const char* text,
                            uint32_t textLength, const SConnectionError* error) {
  p_->StopWatchdogTimer(link);
  if (owner) owner->IAsyncTcp64ClientClose(context, link, text, textLength, error);
}

void CAsyncTcp64::CallSendNotification(IAsyncTcp64Client* owner, void* context, uint32_t link, uint32_t,
                                       uint32_t bytes, uint32_t userValue) {
  if (owner) owner->IAsyncTcp64ClientSendBufferNotification(context, link, bytes, userValue);
}

void CAsyncTcp64::CallData(IAsyncTcp64Client* owner, void* context, uint32_t link, uint32_t, const uint8_t* data,
                           uint32_t length) {
  if (owner) owner->IAsyncTcp64ClientData(context, link, data, length);
}

// ---- client operations ----

bool CAsyncTcp64::CClient::Write(uint32_t link, const void* data, uint32_t length,
                                 std::optional<uint32_t> userValue, SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  CPrivate::SLink* record = p.FindLink(link);
  if (!record) {
    SetError(error, eInvalidHandle);
    return false;
  }
  if (record->flowControl) {
    switch (p.FlowControlWrite(*record, data, length, userValue, error)) {
      case 1:
      case 2: return true;
      case 3: return false;
      default: break;  // not registered: an ordinary write
    }
  }
  // Sized for the largest header; the frame may use less.
  CPrivate::SWriteRecord* write = p.AllocateWrite(link, length, 5, false, error);
  if (!write) return false;
  const int headerSize = CPrivate::WriteFrameHeader(record->connectionType, length, write->Frame());
  if (headerSize < 0) {
    p.FreeWrite(write);
    SetError(error, eUnknownConnectionType, 0);
    return false;
  }
  if (length) std::memcpy(write->Frame() + headerSize, data, length);
  write->size = headerSize + length;
  write->userValue = userValue;
  p.PostSend(kWriteMethod, write);
  return true;
}

bool CAsyncTcp64::CClient::Close(uint32_t link, SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  return p.CloseConnection(link, false, error);
}

bool CAsyncTcp64::CClient::Cancel(uint32_t link, SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  engine_.acceptHandled = 1;
  if (CPrivate::SLink* record = p.FindLink(link)) {
    record->client = nullptr;
    record->outbound = nullptr;
  }
  return p.CloseConnection(link, true, error);
}

bool CAsyncTcp64::CClient::SetConnectionType(uint32_t link, uint32_t connectionType, SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  if (!p.initialised_) {
    SetError(error, eNotInitialized);
    return false;
  }
  if (p.shuttingDown_) {
    SetError(error, eShutdownInProgress);
    return false;
  }
  if (connectionType < kConnectionTypeZorvAsync || connectionType > kConnectionTypeRaw) {
    SetError(error, eUnknownConnectionType, connectionType);
    return false;
  }
  CPrivate::SLink* record = p.FindLink(link);
  if (record && record->connectionType != connectionType) {
    const uint32_t old = record->connectionType;
    record->connectionType = connectionType;
    p.OnConnectionTypeChanged(*record, old);
  }
  return true;
}

void CAsyncTcp64::CClient::SetDisableWatchdogFcr(uint32_t link, bool disable) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  if (CPrivate::SLink* record = p.FindLink(link)) record->disableWatchdogFcr = disable;
}

bool CAsyncTcp64::CClient::AcceptConnection(uint32_t link, IAsyncTcp64Client* owner, void* context,
                                            SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  CPrivate::SLink* record = p.FindLink(link);
  if (!record) {
    SetError(error, eInvalidHandle);
    return false;
  }
  if (owner) owner->interfaceKind = 2;
  record->client = owner;
  record->context = context;
  engine_.acceptHandled = 1;
  return true;
}

bool CAsyncTcp64::CClient::GetMessageCounters(uint32_t link, uint64_t& messagesReceived, uint64_t& writesStarted,
                                              SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  CPrivate::SLink* record = p.FindLink(link);
  if (!record) {
    SetError(error, eInvalidHandle);
    return false;
  }
  messagesReceived = record->messagesReceived;
  writesStarted = record->writesStarted;
  return true;
}

// ---- private: lifecycle ----

CAsyncTcp64::CPrivate::CPrivate(CAsyncTcp64& facade) : facade_(facade), lock_(&FrameworkLock()) {}

CAsyncTcp64::CPrivate::~CPrivate() {
  for (auto& kept : keptRecords_) {
    for (void* memory : kept) std::free(memory);
  }
}

CAsyncTcp64::CPrivate::CEngineLock::CEngineLock(CPrivate& engine) : lock_(engine.lock_) { lock_->Lock(); }
CAsyncTcp64::CPrivate::CEngineLock::~CEngineLock() { lock_->Unlock(); }

bool CAsyncTcp64::CPrivate::Init(Synchronization::MeasuredCriticalSection& lock, uint32_t watchdogIntervalMs,
                                 uint32_t workerCount, bool sendNotifications, bool congestionCheck,
                                 SConnectionError* error) {
  lock_ = &lock;
  CEngineLock hold(*this);
  sendNotifications_ = sendNotifications;
  congestionCheck_ = congestionCheck;
  if (initialised_) {
    SetError(error, eInitAlreadyInitialized);
    return false;
  }
  watchdogInterval_ = watchdogIntervalMs;
  noLinksEvent_.Reset();
  workerCount_ = workerCount ? workerCount : 2 * Platform::ProcessorCount();
  if (workerCount_ > kMaxWorkers) workerCount_ = kMaxWorkers;
  int systemError = 0;
  if (!port_.Start(workerCount_, kWorkerThreadName, systemError)) {
    SetError(error, eWorkerThreadFailed, static_cast<uint32_t>(systemError));
    return false;
  }
  initialised_ = true;
  shuttingDown_ = false;
  stoppedEvent_.Reset();
  if (firstInit_) {
    // The first start of the engine opened a link of its own (to learn the
    // system's connect entry); its reference stays taken, so users'
    // references begin one further on.
    firstInit_ = false;
    NewLinkReference();
  }
  return true;
}

bool CAsyncTcp64::CPrivate::Shutdown() {
  {
    CEngineLock hold(*this);
    if (!initialised_ || shuttingDown_) return false;
    shuttingDown_ = true;
    // From here on no owner hears of any link: they are all stopped now,
    // under the lock every report is made with.
    std::vector<uint32_t> waiting;  // listening links between two sockets
    for (auto& [reference, link] : linkTable_) {
      link->client = nullptr;
      link->outbound = nullptr;
      link->server = nullptr;
      link->stopped = true;
      if (link->io == kNoLink) {
        waiting.push_back(reference);
      } else if (!link->closing) {
        link->closing = true;
        port_.Close(link->io);
      }
    }
    for (uint32_t reference : waiting) RemoveLink(reference);
    if (linkTable_.empty()) noLinksEvent_.Set();
  }
  auto body = [](void* engine) { static_cast<CPrivate*>(engine)->RunShutdown(); };
  if (!CFrameworkThreadPool::GetInstance().StartThread(body, this, "%s", kShutdownThreadName)) RunShutdown();
  return true;
}

void CAsyncTcp64::CPrivate::RunShutdown() {
  // The port reports every closed socket's end; a link whose end does not
  // come in time goes with the port.
  noLinksEvent_.Wait(kShutdownWaitMs);
  port_.Stop();
  CEngineLock hold(*this);
  while (!linkTable_.empty()) RemoveLink(linkTable_.begin()->first);
  initialised_ = false;
  shuttingDown_ = false;
  stoppedEvent_.Set();
}

bool CAsyncTcp64::CPrivate::WaitUntilStopped(uint32_t timeoutMs) { return stoppedEvent_.Wait(timeoutMs); }

// ---- private: links ----

CAsyncTcp64::CPrivate::SLink* CAsyncTcp64::CPrivate::FindLink(uint32_t reference) {
  if (reference == lastFoundReference_ && lastFound_ != nullptr) return lastFound_;
  auto found = linkTable_.find(reference);
  if (found == linkTable_.end()) return nullptr;
  lastFoundReference_ = reference;
  lastFound_ = found->second.get();
  return lastFound_;
}

uint32_t CAsyncTcp64::CPrivate::NewLinkReference() {
  do {
    ++linkReferenceCounter_;
  } while (linkReferenceCounter_ == 0 || linkTable_.count(linkReferenceCounter_));
  return linkReferenceCounter_;
}

bool CAsyncTcp64::CPrivate::CreateLinkSocket(uint32_t connectionType, bool flowControl, uint16_t port, void* context,
                                             std::optional<uint32_t> localAddress, bool listening, bool reuse,
                                             uint32_t& link, int& systemError) {
  Net::Io::STcpOptions options;
  options.bind = {localAddress.value_or(0), listening ? port : uint16_t{0}};
  options.noDelay = true;
  // A listening link opened again after a failure binds its port again,
  // whatever links it accepted before still linger on it.
  options.reuseAddress = listening;
  const uint32_t reference = reuse ? link : NewLinkReference();
  const Net::Io::LinkHandle io = port_.OpenTcp(this, reference, options, systemError);
  if (io == kNoLink) return false;
  SLink* record = reuse ? FindLink(reference) : nullptr;
  if (!record) {
    auto created = std::make_unique<SLink>();
    record = created.get();
    linkTable_[reference] = std::move(created);
    record->reference = reference;
    record->connectionType = connectionType;
    record->flowControl = flowControl;
    record->port = port;
    record->context = context;
    record->localAddress = localAddress;
    if (flowControl) RegisterFlowControl(*record);
  }
  record->io = io;
  record->closing = false;
  link = reference;
  return true;
}

void CAsyncTcp64::CPrivate::RemoveLink(uint32_t reference) {
  auto found = linkTable_.find(reference);
  if (found == linkTable_.end()) return;
  std::unique_ptr<SLink> link = std::move(found->second);
  linkTable_.erase(found);
  if (lastFound_ == link.get()) lastFound_ = nullptr;
  if (link->io != kNoLink && !link->closing) port_.Close(link->io);
  if (link->restartTimer != TimersV2::kNoTimer) Timers().StopTimer(link->restartTimer);
  OnLinkRemoving(*link);
  if (shuttingDown_ && linkTable_.empty()) noLinksEvent_.Set();
}

void CAsyncTcp64::CPrivate::SetEndReason(SLink& link, EEndKind kind, const std::string& text, uint32_t code,
                                         uint32_t detail) {
  if (link.reasonFixed) return;
  // What the engine's own close cancelled after a failure does not hide
  // that failure.
  if (detail == ECANCELED && link.endedByFailure) return;
  link.endKind = kind;
  link.closeText = text;
  link.closeError = SConnectionError{};
  link.closeError.Set(code, detail);
}

void CAsyncTcp64::CPrivate::EndLink(SLink& link) {
  if (link.closing) return;
  link.closing = true;
  link.endedByFailure = true;
  if (link.io == kNoLink) {
    RemoveLink(link.reference);
    return;
  }
  port_.Close(link.io);
}

bool CAsyncTcp64::CPrivate::CloseConnection(uint32_t reference, bool immediate, SConnectionError* error) {
  StopWatchdogTimer(reference);
  SLink* link = FindLink(reference);
  if (!link) {
    SetError(error, eInvalidHandle);
    return false;
  }
  if (link->io == kNoLink) {  // a listening link between two sockets
    RemoveLink(reference);
    return true;
  }
  if (link->closing) {
    SetError(error, eShutdownInProgress);
    return false;
  }
  int systemError = 0;
  // Connected is what the socket says: a close may come before the connect's
  // completion has been handled, and what was written then still goes out.
  if (!immediate && (link->connected || SocketConnected(*link))) {
    // The writes already started go out before the end; a peer that takes
    // none of them holds the close no longer than a write may live, or,
    // without such a limit, than the watchdog would wait for it.
    const uint32_t lifetime = GetMaxOverlappedWriteLifetime();
    const uint32_t drainLimit = lifetime != 0 ? lifetime * 1000 : watchdogInterval_;
    if (port_.Disconnect(link->io, 0, systemError, drainLimit)) {
      link->disconnecting = true;
      return true;  // DisconnectSignal follows
    }
    SetError(error, eDisConnectExFailed, static_cast<uint32_t>(systemError));
    SetEndReason(*link, EEndKind::kLink, "CloseConnection = ERROR USING DisconnextEx", eDisConnectExFailed,
                 static_cast<uint32_t>(systemError));
    link->closing = true;
    port_.Close(link->io);
    return false;
  }
  // Whatever is in flight ends with the close and says so; with nothing in
  // flight the close itself is the reason.
  if (port_.InFlight(link->io) == 0) {
    SetEndReason(*link, EEndKind::kLink, "CloseConnection = IMMEDIATE DisconnextEx", eNoError, 0);
  }
  link->closing = true;
  port_.Close(link->io);
  return true;
}

bool CAsyncTcp64::CPrivate::SocketConnected(const SLink& link) {
  Net::Io::SEndpoint remote;
  int systemError = 0;
  return port_.GetRemoteEndpoint(link.io, remote, systemError);
}

bool CAsyncTcp64::CPrivate::PostRead(SLink& link, uint32_t code, const char* failureText) {
  int systemError = 0;
  if (port_.Read(link.io, 0, systemError)) return true;
  char text[SConnectionError::kTextSize];
  std::snprintf(text, sizeof text, "%s", failureText);
  SetEndReason(link, EEndKind::kLink, text, code, static_cast<uint32_t>(systemError));
  EndLink(link);
  return false;
}

// ---- private: writing ----

CAsyncTcp64::CPrivate::SWriteRecord* CAsyncTcp64::CPrivate::AllocateWrite(uint32_t reference, uint32_t payload,
                                                                           uint32_t headerSize, bool control,
                                                                           SConnectionError* error) {
  SLink* link = FindLink(reference);
  if (!link) return nullptr;
  if (link->closing) {
    SetError(error, eShutdownInProgress);
    return nullptr;
  }
  const bool monitored = congestionCheck_ && link->connectionType == kConnectionTypeZorvAsync;
  if (monitored && !link->sendMonitor.StartWrite()) {
    SetError(error, eTcpWriteQueueOverrun);
    return nullptr;
  }
  void* memory = TakeRecordMemory(sizeof(SWriteRecord) + payload + headerSize);
  if (!memory) {
    SetError(error, eMaxOpenSendBuffer, 0);
    return nullptr;
  }
  auto* record = new (memory) SWriteRecord;
  record->capacity = RecordClassSize(sizeof(SWriteRecord) + payload + headerSize) - static_cast<uint32_t>(sizeof(SWriteRecord));
  record->engine = this;
  record->link = reference;
  record->io = link->io;
  record->payload = payload;
  record->size = payload + headerSize;
  record->control = control;
  record->monitored = monitored;
  if (monitored) record->creationClock = Now();  // only the send monitor asks
  if (!control) ++link->writesStarted;
  if (const uint32_t lifetime = GetMaxOverlappedWriteLifetime()) {
    record->hasLifetime = true;
    Timers().StartTimer(lifetime * 1000, false, &gLifetimeTimers, record, &record->lifetimeTimer, kLifetimeTimerName);
  }
  return record;
}

bool CAsyncTcp64::CPrivate::PostSend(const char* method, SWriteRecord* record) {
  int systemError = 0;
  const auto operation = reinterpret_cast<uintptr_t>(record);
  // A write that asks for nothing when it is done (no notification, no
  // send monitor, no lifetime) only gives its memory back then, without a
  // completion to handle under the lock.
  if (!record->monitored && !record->hasLifetime && !(record->userValue && sendNotifications_)) {
    auto release = [](uintptr_t done) {
      auto* finished = reinterpret_cast<SWriteRecord*>(done);
      const uint32_t bytes = static_cast<uint32_t>(sizeof(SWriteRecord)) + finished->capacity;
      CPrivate* engine = finished->engine;
      finished->~SWriteRecord();
      engine->GiveRecordMemory(finished, bytes);
    };
    if (port_.WriteQuiet(record->io, record->Frame(), record->size, release, operation, systemError)) return true;
  } else if (port_.Write(record->io, record->Frame(), record->size, operation, systemError)) {
    return true;
  }
  ZORV_TRACE("%s - send could not start, error %d", method, systemError);
  FreeWrite(record);
  return false;
}

void CAsyncTcp64::CPrivate::FreeWrite(SWriteRecord* record) {
  if (record->lifetimeTimer != TimersV2::kNoTimer) Timers().StopTimer(record->lifetimeTimer);
  if (record->monitored) {
    if (SLink* link = FindLink(record->link); link && link->io == record->io) {
      link->sendMonitor.WriteCompleted(record->creationClock, Now());
    }
  }
  const uint32_t bytes = static_cast<uint32_t>(sizeof(SWriteRecord)) + record->capacity;
  record->~SWriteRecord();
  GiveRecordMemory(record, bytes);
}

bool CAsyncTcp64::CPrivate::SendDataArray(uint32_t reference, const uint8_t* const* pieces, const uint32_t* lengths,
                                          uint32_t count, std::optional<uint32_t> userValue,
                                          SConnectionError* error) {
  SLink* link = FindLink(reference);
  if (!link) {
    SetError(error, eInvalidHandle);
    return false;
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += lengths[i];
  SWriteRecord* record = AllocateWrite(reference, total, 5, false, error);
  if (!record) return false;
  const int headerSize = WriteFrameHeader(link->connectionType, total, record->Frame());
  if (headerSize < 0) {
    FreeWrite(record);
    SetError(error, eUnknownConnectionType, 0);
    return false;
  }
  uint8_t* out = record->Frame() + headerSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (lengths[i]) std::memcpy(out, pieces[i], lengths[i]);
    out += lengths[i];
  }
  record->size = headerSize + total;
  record->userValue = userValue;
  PostSend("Zorv::Ng::Connections::CAsyncTcp64::CPrivate::SendDataArray", record);
  return true;
}

bool CAsyncTcp64::CPrivate::SendControl(uint32_t reference, const uint8_t* frame, uint32_t size) {
  SWriteRecord* record = AllocateWrite(reference, size, 0, true, nullptr);
  if (!record) return false;
  std::memcpy(record->Frame(), frame, size);
  return PostSend("Zorv::Ng::Connections::CAsyncTcp64::CPrivate::SendMessageType", record);
}

// Write records come in a few sizes and are kept for the next write: a
// busy link would otherwise have the heap grow and shrink with every write.
namespace {
constexpr uint32_t kRecordClasses[CAsyncTcp64::CPrivate::kRecordClassCount] = {512, 4096, 16384 + 512, 65536 + 512};
constexpr size_t kRecordsKeptPerClass = 32;

int RecordClass(size_t bytes) {
  for (int c = 0; c < CAsyncTcp64::CPrivate::kRecordClassCount; ++c) {
    if (bytes <= kRecordClasses[c]) return c;
  }
  return -1;
}

// Record memory of the smaller classes given back on this thread, taken
// first by the next writes made on it: a link's writes and their ends run
// on the worker that serves it, which then shares no lock with the other
// workers for them. A worker hands the reads it finds in one wait over
// together, so it has about as many writes out at once as it serves busy
// links: a few of each class are kept (at most 8 x 512 B + 4 x 4 KB +
// 4 x 16.5 KB, 88 KB, on a thread that once had that many out at once).
// Memory of no engine in particular.
constexpr int kThreadKeptClasses = 3;  // up to 16 KB payloads
constexpr size_t kThreadKept[kThreadKeptClasses] = {8, 4, 4};
struct SThreadKeptRecords {
  void* memory[kThreadKeptClasses][8] = {};
  size_t count[kThreadKeptClasses] = {};
  ~SThreadKeptRecords() {
    for (int c = 0; c < kThreadKeptClasses; ++c) {
      for (size_t i = 0; i < count[c]; ++i) std::free(memory[c][i]);
    }
  }
};
thread_local SThreadKeptRecords tKeptRecords;
}  // namespace

uint32_t CAsyncTcp64::CPrivate::RecordClassSize(size_t bytes) {
  const int c = RecordClass(bytes);
  return c < 0 ? static_cast<uint32_t>(bytes) : kRecordClasses[c];
}

void* CAsyncTcp64::CPrivate::TakeRecordMemory(size_t bytes) {
  const int c = RecordClass(bytes);
  if (c < 0) return std::malloc(bytes);
  if (c >= 0 && c < kThreadKeptClasses && tKeptRecords.count[c] > 0) {
    return tKeptRecords.memory[c][--tKeptRecords.count[c]];
  }
  std::lock_guard<std::mutex> hold(keptRecordsMutex_);
  if (!keptRecords_[c].empty()) {
    void* memory = keptRecords_[c].back();
    keptRecords_[c].pop_back();
    return memory;
  }
  return std::malloc(kRecordClasses[c]);
}

void CAsyncTcp64::CPrivate::GiveRecordMemory(void* memory, size_t bytes) {
  const int c = RecordClass(bytes);
  if (c >= 0 && c < kThreadKeptClasses && tKeptRecords.count[c] < kThreadKept[c]) {
    tKeptRecords.memory[c][tKeptRecords.count[c]++] = memory;
    return;
  }
  std::lock_guard<std::mutex> hold(keptRecordsMutex_);
  if (c >= 0 && keptRecords_[c].size() < kRecordsKeptPerClass) {
    keptRecords_[c].push_back(memory);
    return;
  }
  std::free(memory);
}

uint32_t CAsyncTcp64::CPrivate::GetMaxOverlappedWriteLifetime() {
  // Read from the store at most once a second: every write asks.
  const uint64_t now = Now();
  if (writeLifetimeRead_ && now - writeLifetimeReadAt_ < kWriteLifetimeRefreshMs) return writeLifetime_;
  writeLifetimeRead_ = true;
  writeLifetimeReadAt_ = now;
  auto& store = Configuration::CConfigurationStore::GetInstance();
  Configuration::CConfigurationValue value;
  bool found = store.GetValue(kWriteLifetimeKey, kWriteLifetimeValue, value);
  if (!found) {
    char key[512];
    std::snprintf(key, sizeof key, kWriteLifetimeApplicationKey,
                  CFrameworkApplication::GetInstance().GetApplicationName().c_str());
    found = store.GetValue(key, kWriteLifetimeValue, value);
  }
  writeLifetime_ = found && value.GetType() == Configuration::CConfigurationValue::kTypeInt && value.GetInt() > 0
                       ? static_cast<uint32_t>(value.GetInt())
                       : 0;
  return writeLifetime_;
}

// ---- private: completions ----

void CAsyncTcp64::CPrivate::OnCompletion(const Net::Io::SCompletion& c) {
  CEngineLock hold(*this);
  const auto reference = static_cast<uint32_t>(c.linkContext);
  SLink* link = FindLink(reference);
  if (link && link->io != c.link) link = nullptr;  // a late report of a socket the link no longer has
  char text[SConnectionError::kTextSize];
  const auto detail = static_cast<uint32_t>(c.error);
  switch (c.operation) {
    case EOperation::kWrite: {
      auto* record = reinterpret_cast<SWriteRecord*>(c.operationContext);
      if (link && c.error) {
        FreeWrite(record);
        SetEndReason(*link, EEndKind::kLink, "", eClosedByRemoteHost, detail);
        EndLink(*link);
      } else if (link) {
        WriteSignal(record, c.bytes);
      } else {
        FreeWrite(record);
      }
      return;
    }
    case EOperation::kRead:
      if (!link) return;
      if (c.error) {
        std::snprintf(text, sizeof text, "%s - Read Closed by other party, or acknowledged for gracefull shutdown",
                      kWorkerMethod);
        SetEndReason(*link, EEndKind::kLink, text, eClosedByRemoteHost, detail);
        EndLink(*link);
      } else if (c.bytes == 0) {
        std::snprintf(text, sizeof text, "%s - Closed by other party, or acknowledged for gracefull shutdown",
                      kReadSignalMethod);
        SetEndReason(*link, EEndKind::kLink, text, eClosedByLocalOrRemoteHost, 0);
        EndLink(*link);
      } else {
        ReadSignal(reference, c.data, c.bytes);
      }
      return;
    case EOperation::kConnect:
      if (!link) return;
      if (c.error) {
        std::snprintf(text, sizeof text, "%s - ConnectEx failed with error : %d", kWorkerMethod, c.error);
        SetEndReason(*link, EEndKind::kConnect, text, eConnextExFailed, detail);
        EndLink(*link);
      } else {
        ConnectSignal(*link);
      }
      return;
    case EOperation::kDisconnect:
      if (!link) return;
      if (c.error) {
        std::snprintf(text, sizeof text, "%s - DisconnectEx failed with error : %d", kWorkerMethod, c.error);
        SetEndReason(*link, EEndKind::kLink, text, eDisConnectExFailed, detail);
      } else {
        std::snprintf(text, sizeof text, "%s - Closed by local party", kDisconnectSignalMethod);
        SetEndReason(*link, EEndKind::kLink, text, eClosedByLocalHost, 0);
      }
      // The graceful close is what ended the link, whatever its read says next.
      link->reasonFixed = true;
      EndLink(*link);
      return;
    case EOperation::kAccept:
      if (!link || !link->acceptPool) {
        if (c.accepted != kNoLink) port_.Close(c.accepted);
        return;
      }
      if (link->acceptPool->outstanding > 0) --link->acceptPool->outstanding;
      if (c.error == 0) {
        AcceptSignal(*link, c);
        return;
      }
      std::snprintf(text, sizeof text, "%s - Server socket stopped with error : %d", kWorkerMethod, c.error);
      SetEndReason(*link, EEndKind::kListening, text, eClosedByLocalHost, detail);
      if (link->closing || link->stopped) return;
      if (link->acceptPool->outstanding == 0) {
        EndLink(*link);
      } else if (link->acceptPool->outstanding < link->acceptPool->minAcceptSockets) {
        PostAccepts(*link);
      }
      return;
    case EOperation::kReceiveFrom:
    case EOperation::kSendTo:
      return;  // not on TCP links
  }
}

bool CAsyncTcp64::CPrivate::OnCompletionsBegin(bool mayWait) {
  if (mayWait) return lock_->Lock();
  return lock_->TryLock();
}
void CAsyncTcp64::CPrivate::OnCompletionsEnd() { lock_->Unlock(); }

void CAsyncTcp64::CPrivate::OnLinkClosed(Net::Io::LinkHandle io, uintptr_t linkContext) {
  CEngineLock hold(*this);
  const auto reference = static_cast<uint32_t>(linkContext);
  SLink* link = FindLink(reference);
  if (!link || link->io != io) return;
  FinalEvent(reference);
}

void CAsyncTcp64::CPrivate::FinalEvent(uint32_t reference) {
  SLink* link = FindLink(reference);
  if (link->IsListening() && !link->stopped && !shuttingDown_) {
    // Its socket failed: it is opened again later under the same reference.
    link->io = kNoLink;
    link->closing = false;
    link->endedByFailure = false;
    link->acceptPool->outstanding = 0;
    RestartAddListenSocket(*link);
    return;
  }
  if (!link->stopped) {
    SConnectionError error = link->closeError;
    if (link->closedByWatchdog) error = SConnectionError{eEndByWatchdog, 0, {}};
    const std::string text = link->closeText;
    if (link->endKind == EEndKind::kConnect && link->outbound) {
      facade_.CallConnectError(link->outbound, link->context, reference, link->port,
                               text.empty() ? nullptr : text.c_str(),
                               text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1), &error);
    } else if (link->client) {
      facade_.CallClose(link->client, link->context, reference, link->port, text.c_str(),
                        static_cast<uint32_t>(text.size() + 1), &error);
    }
  }
  RemoveLink(reference);
}

void CAsyncTcp64::CPrivate::ConnectSignal(SLink& link) {
  const uint32_t reference = link.reference;
  if (link.connectionType == kConnectionTypeZorvAsync) OnOutboundConnected(link);
  SLink* record = FindLink(reference);
  if (!record) return;
  record->connectedTime = Platform::Clock().UnixTime();
  record->connected = true;
  facade_.CallConnect(record->outbound, record->context, reference, record->port);
  record = FindLink(reference);
  if (!record || record->closing) return;
  if (!PostRead(*record, eClosedByLocalHost, "Closed by User application while handling eConnected")) return;
  // A link already closing gracefully is not watched: its close stopped the watchdog.
  if (!record->disconnecting) StartWatchdogTimer(reference, record->connectionType);
}

void CAsyncTcp64::CPrivate::AcceptSignal(SLink& listener, const Net::Io::SCompletion& c) {
  if (listener.stopped || listener.closing) {
    port_.Close(c.accepted);
    return;
  }
  if (listener.acceptPool->outstanding < listener.acceptPool->minAcceptSockets) PostAccepts(listener);
  const uint32_t listeningReference = listener.reference;
  const uint32_t reference = NewLinkReference();
  auto created = std::make_unique<SLink>();
  SLink& link = *created;
  link.reference = reference;
  link.io = c.accepted;
  link.connectionType = listener.connectionType;
  link.flowControl = listener.flowControl;
  link.port = listener.port;
  link.context = listener.context;
  link.disableWatchdogFcr = listener.disableWatchdogFcr;
  link.connectedTime = Platform::Clock().UnixTime();
  link.connected = true;
  link.listeningLink = listeningReference;
  link.remoteAddress = c.peer.address;
  link.remotePort = c.peer.port;
  link.remoteAddressText = Net::Io::FormatIPv4(c.peer.address);
  linkTable_[reference] = std::move(created);
  port_.SetOwner(c.accepted, this, reference);
  if (link.flowControl) RegisterFlowControl(link);

  facade_.CallServerAccept(listener.server, listener.context, listeningReference, reference, listener.port);

  SLink* record = FindLink(reference);
  if (!record || record->closing) return;
  if (!record->client) {
    // Nobody took it: it ends without a report.
    facade_.acceptHandled = 1;
    record->closing = true;
    port_.Close(record->io);
    return;
  }
  char text[SConnectionError::kTextSize];
  std::snprintf(text, sizeof text, "%s - ********** WSARecv failed with error : %%d, buf length = %d",
                "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::AcceptSignal",
                static_cast<int>(Net::Io::CCompletionPort::kReadBufferSize));
  if (!PostRead(*record, eWSARecvFailed, text)) return;
  StartWatchdogTimer(reference, record->connectionType);
}

void CAsyncTcp64::CPrivate::ReadSignal(uint32_t reference, const uint8_t* data, size_t bytes) {
  SLink* link = FindLink(reference);
  if (!link) return;
  const Net::Io::LinkHandle io = link->io;
  if (link->connectionType == kConnectionTypeRaw) {
    DeliverData(reference, data, static_cast<uint32_t>(bytes));
  } else {
    ReadFrames(*link, data, bytes);
  }
  link = FindLink(reference);
  if (!link || link->closing || link->io != io) return;
  // Made once: it is needed only when the next read cannot start.
  static const std::string failure =
      std::string(kReadSignalMethod) + " - Closed by other party, or acknowledged for gracefull shutdown";
  PostRead(*link, eClosedByLocalOrRemoteHost, failure.c_str());
}

void CAsyncTcp64::CPrivate::WriteSignal(SWriteRecord* record, size_t bytes) {
  SLink* link = FindLink(record->link);
  if (link && sendNotifications_ && record->userValue && !record->control) {
    const uint32_t userValue = *record->userValue;
    const uint32_t reference = record->link;
    FreeWrite(record);
    facade_.CallSendNotification(link->client, link->context, reference, link->port, static_cast<uint32_t>(bytes),
                                 userValue);
    return;
  }
  FreeWrite(record);
}

void CAsyncTcp64::CPrivate::DeliverData(uint32_t reference, const uint8_t* data, uint32_t length) {
  SLink* link = FindLink(reference);
  if (!link) return;
  ++link->messagesReceived;
  if (link->flowControl && !FlowControlReceive(*link, data, length)) return;
  facade_.CallData(link->client, link->context, reference, link->port, data, length);
}

// ---- private: name results and timers ----

void CAsyncTcp64::CPrivate::IDns_Success(uintptr_t context, const std::vector<std::string>& addresses) {
  CEngineLock hold(*this);
  SLink* link = FindLink(static_cast<uint32_t>(context));
  if (!link || link->closing) return;
  if (addresses.empty()) {
    SetEndReason(*link, EEndKind::kConnect, "", eGetHostNameFailed, 0);
    EndLink(*link);
    return;
  }
  ConnectResolved(*link, addresses.front(), false, nullptr);
}

void CAsyncTcp64::CPrivate::IDns_Failed(uintptr_t context, const std::string& text, uint32_t code) {
  CEngineLock hold(*this);
  SLink* link = FindLink(static_cast<uint32_t>(context));
  if (!link || link->closing) return;
  SetEndReason(*link, EEndKind::kConnect, text, eGetHostNameFailed, code);
  EndLink(*link);
}

void CAsyncTcp64::CPrivate::WriteLifetimeExpired(SWriteRecord* record) {
  CEngineLock hold(*this);
  record->lifetimeTimer = TimersV2::kNoTimer;  // a one-shot timer is gone after its call
  SLink* link = FindLink(record->link);
  if (!link || link->io != record->io) return;
  // The send is still in flight: the link ends with the write's error once
  // the close has taken the send back.
  SetEndReason(*link, EEndKind::kLink, "", eWSASendFailed, 0);
  link->reasonFixed = true;
  if (!link->closing) {
    link->closing = true;
    port_.Close(link->io);
  }
}

TimersV2::Timers& CAsyncTcp64::CPrivate::Timers() {
  return timers_ ? *timers_ : TimersV2::_Private::TimersImplementation::GetInstance();
}

uint64_t CAsyncTcp64::CPrivate::Now() { return Platform::Clock().TickCount64(); }

}  // namespace Zorv::Ng::Connections
