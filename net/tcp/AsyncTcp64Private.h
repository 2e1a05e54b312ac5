// The TCP engine's insides (AsyncTcp64.h is the interface): the link
// table, the operation records of writes, the handling of completions, the
// close paths, the shutdown, and what the link framing (AsyncTcp64Framing.cpp)
// and the connection set-up (AsyncTcp64Setup.cpp) use of them.
//
// The framing of a link's bytes (connection types 0 to 3, the control frames
// of type-1 links, the watchdog, the identification exchange, flow control)
// is the link protocol of LinkProtocol.h; the engine reaches it only through
// the members under "link framing" below, at the points named there, and
// the protocol acts through the link's CLinkHost (SendControl, DeliverData,
// CloseConnection, the timers).
//
// Each link has one socket in the engine's completion port (net/io), whose
// link context is the link reference. The port guarantees what the link
// life rests on: every started operation completes once, and once the
// engine has closed a socket and the last operation has completed, the
// port reports the socket's end exactly once (FinalEvent), which is where
// the owner hears of the link's end and the link leaves the table.
//
// Everything here runs with the engine lock held unless it says otherwise.
// Owners are called with it held too, so any link record may be gone after
// a Call*: look the link up again by its reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/timers/TimersImplementation.h"
#include "net/io/CompletionPort.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/tcp/HostResolver.h"
#include "net/tcp/LinkFlowControl.h"
#include "net/tcp/LinkFraming.h"
#include "net/tcp/LinkProtocol.h"
#include "net/tcp/SendMonitor.h"
#include "platform/Event.h"

namespace Zorv::Ng::Connections {

class CAsyncTcp64::CPrivate final : public Net::Io::IIoHandler,
                                    public ITcpHostResolverResult,
                                    public TimersV2::ITimers {
 public:
  // How a link's end is reported (the kind of the operation that ended it).
  enum class EEndKind : uint8_t { kLink, kConnect, kListening };

  struct SLink;

  // What a link's protocol asks of the engine (AsyncTcp64Framing.cpp); called
  // with the engine lock held.
  class CLinkHost final : public ILinkProtocolHost {
   public:
    CLinkHost(CPrivate& engine, SLink& link) : engine_(engine), link_(link) {}
    uint64_t ProtocolNow() override;
    void SendControlFrame(EMessageType messageType) override;
    void SendRecordFrame(EMessageType messageType, std::span<const uint8_t> record) override;
    bool DeliverData(const uint8_t* data, size_t length) override;
    void StartWatchdogTimer() override;
    void StopWatchdogTimer() override;
    bool LinkConnected() override;
    void EndLinkFrameTooLarge(uint64_t announced) override;
    void CloseLinkByWatchdog() override;
    void WatchdogLate(uint64_t measured) override;
    void WatchdogOnTime(uint64_t measured) override;
    void RemotePeerKey(uint32_t& address, uint32_t& port) override;
    void LinkTypeChanged(uint32_t connectionType) override;

   private:
    CPrivate& engine_;
    SLink& link_;  // the link record owns this host
  };

  // A link's protocol and its watchdog timer.
  struct SLinkFraming {
    SLinkFraming(CPrivate& engine, SLink& link, uint32_t connectionType)
        : host(engine, link),
          protocol(CLinkProtocol::EDialect::kFramework, connectionType, engine.watchdogInterval_, host,
                   &engine.identity_) {}
    CLinkHost host;
    CLinkProtocol protocol;
    TimersV2::TimerHandle watchdogTimer = TimersV2::kNoTimer;
  };

  // The timer owner of every link's watchdog; the context is the link reference.
  class CWatchdogTimer final : public TimersV2::ITimers {
   public:
    explicit CWatchdogTimer(CPrivate& engine) : engine_(engine) {}
    void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

   private:
    CPrivate& engine_;
  };

  // Accepts of a listening link.
  struct SAcceptPool {
    uint32_t maxAcceptSockets = 15;
    uint32_t minAcceptSockets = 10;
    uint32_t outstanding = 0;
  };

  // One link.
  struct SLink {
    uint32_t reference = 0;
    Net::Io::LinkHandle io = Net::Io::kNoLink;  // kNoLink: a listening link waiting for its restart
    uint32_t connectionType = 0;
    bool flowControl = false;
    uint16_t port = 0;  // as given at open; a listening link's bound port
    void* context = nullptr;
    // The owner; at most one of these is set.
    IAsyncTcp64Client* client = nullptr;
    IAsyncTcp64ClientOutbound* outbound = nullptr;
    IAsyncTcp64Server* server = nullptr;
    uint64_t writesStarted = 0;
    uint64_t messagesReceived = 0;
    int64_t connectedTime = 0;  // calendar seconds
    bool watchdogDisabled = false;
    bool disableWatchdogFcr = false;
    TimersV2::TimerHandle restartTimer = TimersV2::kNoTimer;

    bool connected = false;         // the connect completed (or the link was accepted)
    bool closedByWatchdog = false;  // its end is reported as {31, 0}
    bool closing = false;           // the socket is closed or closing: no new operation
    bool disconnecting = false;     // a graceful close is under way
    bool stopped = false;           // ends without a report
    // The engine closed the socket because an operation failed: what the
    // close cancels does not replace that failure as the reason.
    bool endedByFailure = false;
    // The reason reported at the end is fixed (a write outlived its
    // lifetime, a graceful close).
    bool reasonFixed = false;

    std::unique_ptr<SAcceptPool> acceptPool;  // listening links
    uint32_t listeningLink = 0;               // accepted links: who accepted them

    uint32_t remoteAddress = 0;  // host byte order
    uint16_t remotePort = 0;
    std::string remoteAddressText;
    std::optional<uint32_t> localAddress;
    uint32_t addressClass = 0;  // cached: 2 public, 3 private

    CSendMonitor sendMonitor;
    // Made at the first use of the link's protocol (AsyncTcp64Framing.cpp).
    std::unique_ptr<SLinkFraming> framing;

    // The reason its end is reported with: the last operation that ended
    // it (or the close that had nothing in flight).
    EEndKind endKind = EEndKind::kLink;
    std::string closeText;
    SConnectionError closeError;

    bool IsListening() const { return acceptPool != nullptr; }
  };

  // A write in flight: the frame follows the record in one allocation.
  struct SWriteRecord {
    CPrivate* engine = nullptr;
    uint32_t link = 0;
    Net::Io::LinkHandle io = Net::Io::kNoLink;  // the socket it was started on
    uint32_t size = 0;      // frame bytes
    uint32_t capacity = 0;  // bytes the frame may take
    uint32_t payload = 0;
    std::optional<uint32_t> userValue;
    bool control = false;    // a control frame of the protocol: not counted as the user's write
    bool monitored = false;    // counted by the link's send monitor
    bool hasLifetime = false;  // a lifetime timer was started for it
    uint64_t creationClock = 0;
    TimersV2::TimerHandle lifetimeTimer = TimersV2::kNoTimer;
    uint8_t* Frame() { return reinterpret_cast<uint8_t*>(this + 1); }
  };

  explicit CPrivate(CAsyncTcp64& facade);
  ~CPrivate();

  // Taken around every table access; recursive.
  class CEngineLock {
   public:
    explicit CEngineLock(CPrivate& engine);
    ~CEngineLock();
    CEngineLock(const CEngineLock&) = delete;
    CEngineLock& operator=(const CEngineLock&) = delete;

   private:
    Synchronization::MeasuredCriticalSection* lock_;
  };

  // ---- lifecycle ----
  bool Init(Synchronization::MeasuredCriticalSection& lock, uint32_t watchdogIntervalMs, uint32_t workerCount,
            bool sendNotifications, bool congestionCheck, SConnectionError* error);
  bool Shutdown();
  void RunShutdown();
  bool WaitUntilStopped(uint32_t timeoutMs);

  // ---- links ----
  SLink* FindLink(uint32_t reference);
  uint32_t NewLinkReference();
  // Creates the link record and its bound socket (a listening link's socket
  // also allows the address to be bound again at a restart). With `reuse`,
  // `link` is kept as the reference (and an existing record is reused).
  bool CreateLinkSocket(uint32_t connectionType, bool flowControl, uint16_t port, void* context,
                        std::optional<uint32_t> localAddress, bool listening, bool reuse, uint32_t& link,
                        int& systemError);
  // Takes the link out of the table (its socket, timers, accept pool go).
  void RemoveLink(uint32_t link);
  // Records why the link ends; the last failure wins unless the reason is fixed.
  void SetEndReason(SLink& link, EEndKind kind, const std::string& text, uint32_t code, uint32_t detail);
  // Closes the link's socket because an operation failed: every operation
  // in flight ends, then FinalEvent reports the end.
  void EndLink(SLink& link);
  bool CloseConnection(uint32_t link, bool immediate, SConnectionError* error);
  bool ConnectResolved(SLink& link, const std::string& addressText, bool synchronous, SConnectionError* error);
  // Starts the link's next read; false (and the link ending) when it cannot.
  bool PostRead(SLink& link, uint32_t code, const char* failureText);
  // The link's socket is connected (its connect may not be handled yet).
  bool SocketConnected(const SLink& link);
  // Tops the listener's accepts up to its maximum; the system error of an
  // accept that could not start, else 0.
  int PostAccepts(SLink& listener);
  bool AddListenSocket(IAsyncTcp64Server* owner, void* context, uint16_t port, uint32_t& link,
                       uint32_t connectionType, bool flowControl, std::optional<uint32_t> localAddress,
                       uint16_t* boundPort, SConnectionError* error, uint32_t maxAcceptSockets,
                       uint32_t minAcceptSockets, bool reuse);
  void RestartAddListenSocket(SLink& link);

  // ---- writing ----
  // A write record of `payload` bytes plus the type's header (or a control
  // frame of `frameSize` bytes); nullptr with the error record filled.
  SWriteRecord* AllocateWrite(uint32_t link, uint32_t payload, uint32_t headerSize, bool control,
                              SConnectionError* error);
  // Hands the record to the port; a send that cannot start frees it.
  bool PostSend(const char* method, SWriteRecord* record);
  void FreeWrite(SWriteRecord* record);
  // Sends several pieces as one payload of the link's type.
  bool SendDataArray(uint32_t link, const uint8_t* const* pieces, const uint32_t* lengths, uint32_t count,
                     std::optional<uint32_t> userValue, SConnectionError* error);
  // Sends a control frame as it is (already framed).
  bool SendControl(uint32_t link, const uint8_t* frame, uint32_t size);
  uint32_t GetMaxOverlappedWriteLifetime();
  // Memory of write records, kept by size class for the next write.
  static constexpr int kRecordClassCount = 4;
  static uint32_t RecordClassSize(size_t bytes);
  void* TakeRecordMemory(size_t bytes);
  void GiveRecordMemory(void* memory, size_t bytes);

  // ---- completions (net/io, on a worker) ----
  void OnCompletion(const Net::Io::SCompletion& completion) override;
  void OnLinkClosed(Net::Io::LinkHandle io, uintptr_t linkContext) override;
  // A run of completions handed over together is handled under one hold
  // of the engine lock (each OnCompletion then takes it again, recursively);
  // a worker that finds the lock taken gathers its reads meanwhile instead
  // of waiting for it for each of them.
  bool OnCompletionsBegin(bool mayWait) override;
  void OnCompletionsEnd() override;
  void ConnectSignal(SLink& link);
  void AcceptSignal(SLink& listener, const Net::Io::SCompletion& completion);
  void ReadSignal(uint32_t link, const uint8_t* data, size_t bytes);
  void WriteSignal(SWriteRecord* record, size_t bytes);
  void FinalEvent(uint32_t link);
  // Hands a payload to the link's owner (counted, filtered by flow control).
  void DeliverData(uint32_t link, const uint8_t* data, uint32_t length);

  // ---- name results and timers ----
  void IDns_Success(uintptr_t context, const std::vector<std::string>& addresses) override;
  void IDns_Failed(uintptr_t context, const std::string& text, uint32_t code) override;
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;
  void WriteLifetimeExpired(SWriteRecord* record);
  TimersV2::Timers& Timers();
  uint64_t Now();

  // ---- link framing (AsyncTcp64Framing.cpp) ----
  // The header in front of a payload of `length` on a link of `type`
  // (writes up to 5 bytes): its size, or -1 for a type that cannot be
  // written (0 and unknown types: the write fails with 19).
  static int WriteFrameHeader(uint32_t type, uint32_t length, uint8_t* header);
  // The link's protocol, made at its first use.
  SLinkFraming& Framing(SLink& link);
  // The frames of one receive of a link of type 0, 1 or 2 (type 3 delivers
  // the bytes as they are).
  void ReadFrames(SLink& link, const uint8_t* data, size_t bytes);
  // An outbound type-1 link connected: before its owner hears of it.
  void OnOutboundConnected(SLink& link);
  void StartWatchdogTimer(uint32_t link, uint32_t connectionType);
  void StopWatchdogTimer(uint32_t link);
  void OnConnectionTypeChanged(SLink& link, uint32_t oldType);
  // The link leaves the table (after its report, if any).
  void OnLinkRemoving(SLink& link);
  void RegisterFlowControl(SLink& link);
  // A write on a link with flow control: 0 the link is not registered
  // (write as usual), 1 sent, 2 queued, 3 refused (error filled).
  int FlowControlWrite(SLink& link, const void* data, uint32_t length, std::optional<uint32_t> userValue,
                       SConnectionError* error);
  // A received payload of a link with flow control: false when nothing of
  // it goes to the owner; else data and length are what the owner gets.
  bool FlowControlReceive(SLink& link, const uint8_t*& data, uint32_t& length);
  // What the link knows of the other party; when nothing yet, the portal is
  // asked first and what it gives is kept.
  bool GetOtherPartyInformation(SLink& link, SOtherPartyInformation& information);
  // The watchdog status message of a link (kind 1 "Ok" or 2 "Error").
  void SendWatchdogStatus(SLink& link, uint32_t type);

  // ---- state ----
  CAsyncTcp64& facade_;
  Net::Io::CCompletionPort port_;
  Synchronization::MeasuredCriticalSection* lock_ = nullptr;
  TimersV2::Timers* timers_ = nullptr;  // nullptr: the framework's
  ITcpHostResolver* resolver_ = nullptr;

  std::atomic<bool> initialised_{false};
  std::atomic<bool> shuttingDown_{false};
  uint32_t watchdogInterval_ = 10000;
  bool sendNotifications_ = false;
  bool congestionCheck_ = false;
  uint32_t workerCount_ = 0;
  bool firstInit_ = true;
  uint32_t linkReferenceCounter_ = 1;
  std::unordered_map<uint32_t, std::unique_ptr<SLink>> linkTable_;
  // The link FindLink found last: a completion looks its link up several
  // times. Forgotten when it leaves the table.
  uint32_t lastFoundReference_ = 0;
  SLink* lastFound_ = nullptr;
  Platform::CEvent noLinksEvent_{Platform::CEvent::EReset::Manual};
  Platform::CEvent stoppedEvent_{Platform::CEvent::EReset::Manual, true};

  std::mutex keptRecordsMutex_;  // an inner lock: guards keptRecords_ alone
  std::vector<void*> keptRecords_[kRecordClassCount];
  // The link protocol's engine-wide parts, guarded by the engine lock: this
  // process's identity and the capable peers, flow control, where the
  // watchdog status messages go (nowhere by default).
  CFrameworkLinkIdentityServices defaultIdentity_;
  CLinkIdentityExchange identity_{defaultIdentity_};
  IWatchdogStatus* watchdogStatus_ = nullptr;
  CLinkFlowControl flowControl_;
  CWatchdogTimer watchdogTimer_{*this};

  // The configured write lifetime, read at most once a second.
  uint32_t writeLifetime_ = 0;
  uint64_t writeLifetimeReadAt_ = 0;
  bool writeLifetimeRead_ = false;
};

}  // namespace Zorv::Ng::Connections
