// The local-agent link: the TCP side of a framework process's status report
// to the local agent (which listens on the loopback address, port 10300).
// It keeps one framework TCP link (connection type 1) to the agent's address
// and port, opens it again every 30 seconds while it is down, writes packets
// and hands what arrives to its owner, the status-message interface, which
// derives from it:
//
//   class CStatusMessageInterface : public CFcrMessageInterfaceBase { ... };
//   Start(FrameworkLock(), "127.0.0.1", 10300);   // SignalConnected() once up
//   SendPacket(bytes, length);                     // false while down
//
// Link states: no link (link id 0) -> opening -> connected -> closed or
// failed (link id 0) -> the next 30-second tick opens it again; there is no
// back-off and no limit on retries. Stop cancels the link and the reconnect
// timer, so a stopped link stays down until the next Start.
//
// Threads: the engine's callbacks come from its workers and the reconnect
// timer from the "Timers" thread, both holding the framework lock; Start,
// Stop, Log, the data callback and the timer also take the lock given to
// Start (the framework lock for the process-wide instance). The link's
// state is guarded by the framework lock, which every path holds first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/Timers.h"
#include "net/tcp/AsyncTcp64.h"

namespace Zorv::Ng::Fcr {

class CFcrMessageInterfaceBase : public Connections::IAsyncTcp64ClientOutbound, public Timers::ITimers {
 public:
  static constexpr uint32_t kReconnectMs = 30000;
  // The connection-state values the owner hears.
  static constexpr uint32_t kStateConnected = 0;
  static constexpr uint32_t kStateClosed = 1;

  // `tcp` carries the link (nullptr: the framework's engine), `timers` the
  // reconnect timer (nullptr: the framework's first timer service).
  explicit CFcrMessageInterfaceBase(Connections::CAsyncTcp64* tcp = nullptr, Timers::CTimers* timers = nullptr);
  // Cancels the link and the timer.
  virtual ~CFcrMessageInterfaceBase();
  CFcrMessageInterfaceBase(const CFcrMessageInterfaceBase&) = delete;
  CFcrMessageInterfaceBase& operator=(const CFcrMessageInterfaceBase&) = delete;

  // Stores the lock, address and port, arms the 30-second timer and opens
  // the link. The lock must outlive the link.
  void Start(Synchronization::MeasuredCriticalSection& lock, const std::string& address, uint16_t port);
  // Cancels the link when it is up or opening, and the reconnect timer.
  void Stop();
  // Writes one packet; false when not connected or when the write is
  // refused (the link is then closed).
  bool SendPacket(const uint8_t* bytes, uint32_t length);
  bool IsConnected();
  // True while a link is open or being opened.
  bool HasLink();

  // One line to the framework log (or to the sink a test set).
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The debug-trace hook; writes nothing.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Tests see the log lines here instead of in the log.
  void SetLogSinkForTest(std::function<void(const std::string&)> sink);

 protected:
  // The owner's notifications, all with the framework lock held.
  virtual void SignalConnected() = 0;
  virtual void ConnectionStateChanged(uint32_t state) = 0;
  virtual void HandleDataPacket(const uint8_t* bytes, uint32_t length) = 0;

  // Both taken: the framework lock first, then the link's lock.
  class CLinkLock {
   public:
    explicit CLinkLock(CFcrMessageInterfaceBase& link);
    ~CLinkLock();
    CLinkLock(const CLinkLock&) = delete;
    CLinkLock& operator=(const CLinkLock&) = delete;

   private:
    CFrameworkLock framework_;
    Synchronization::MeasuredCriticalSection* lock_;
  };

  const std::string& Address() const { return address_; }

 private:
  void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                              const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientSendBufferNotification(void* context, uint32_t link, uint32_t bytesSent,
                                               uint32_t userValue) override;
  void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;
  void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                     const Connections::SConnectionError* error) override;
  void ITimersExpiry(const void* key) override;

  // With the framework lock held.
  void OpenLink();
  void CancelLink();

  Connections::CAsyncTcp64& tcp_;
  Timers::CTimers& timers_;
  // Guarded by the framework lock.
  Synchronization::MeasuredCriticalSection* lock_ = nullptr;
  std::string address_;
  uint16_t port_ = 0;
  uint32_t linkId_ = 0;
  uint8_t connected_ = 0;
  std::function<void(const std::string&)> logSink_;
};

}  // namespace Zorv::Ng::Fcr
