// The framework's TCP engine: every framework TCP link of the process
// (outbound links, listening links and the links they accept) lives here.
//
// A user opens a link with a callback interface and an opaque context and
// gets the link's reference (a 32-bit number, never 0); it writes payloads
// on it and is called back when the link connects or fails to, delivers a
// payload, has sent one (optionally) and closes. The bytes on the wire are
// framed by the link's connection type (LinkFraming.h): 1 length and
// message type, 2 length, 3 raw; 0 detects 1 or 2 from the first bytes.
//
//   CTcp& tcp = CTcp::GetInstance();                      // Tcp.h
//   uint32_t link = 0;
//   SConnectionError error;
//   tcp.Client().StartConnection(&myOutbound, this, "127.0.0.1", 8080, link, 3, false, std::nullopt, &error);
//   ... IAsyncTcp64ClientConnect(this, link) -> tcp.Client().Write(link, data, size, std::nullopt, &error);
//   ... IAsyncTcp64ClientData(this, link, data, length)
//   tcp.Client().Close(link, &error);   ... IAsyncTcp64ClientClose(this, link, text, length, &error)
//
// Every link ends with exactly one report to its owner: IAsyncTcp64ClientClose,
// or IAsyncTcp64ClientConnectError when it never connected; none after
// CClient::Cancel, for a stopped listening link, or during a shutdown.
//
// Threads: the engine runs on a completion port (net/io) with its own worker
// threads. Every operation may be called from any thread; the engine takes
// its lock (given to Init; for CTcp the framework lock) for its tables, and
// every callback runs with that lock held, on a worker, the timer thread or
// the thread that reports a host name's addresses, so a callback may call
// the engine again. The lock must be the framework lock: the engine's
// timers run under it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/tcp/ConnectionError.h"

namespace Zorv::Ng::Synchronization {
class MeasuredCriticalSection;
}
namespace Zorv::Ng::TimersV2 {
class Timers;
}

namespace Zorv::Ng::Connections {

class ITcpHostResolver;
class ILinkIdentityServices;
class IWatchdogStatus;
struct SOtherPartyInformation;

// What every callback interface of the engine carries: the kind the engine
// wrote when the interface was handed over (1 server of a listening link,
// 2 client of an accepted link, 3 client of an outbound link).
class CAsyncTcp64InterfaceBase {
 public:
  uint32_t interfaceKind = 0;

 protected:
  ~CAsyncTcp64InterfaceBase() = default;
};

// The owner of a link. Texts and data are valid during the call only; a
// text's length counts its terminating zero.
class IAsyncTcp64Client : public CAsyncTcp64InterfaceBase {
 public:
  virtual void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                                      const SConnectionError* error) = 0;
  virtual void IAsyncTcp64ClientSendBufferNotification(void* context, uint32_t link, uint32_t bytesSent,
                                                       uint32_t userValue) = 0;
  virtual void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IAsyncTcp64Client() = default;
};

// The owner of an outbound link.
class IAsyncTcp64ClientOutbound : public IAsyncTcp64Client {
 public:
  virtual void IAsyncTcp64ClientConnect(void* context, uint32_t link) = 0;
  // text is nullptr (and textLength 0) when there is none.
  virtual void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                             const SConnectionError* error) = 0;

 protected:
  ~IAsyncTcp64ClientOutbound() = default;
};

// The owner of a listening link. The new link has no owner yet: inside this
// call the server must call CClient::AcceptConnection or CClient::Cancel
// for it (a link given neither is closed without any report).
class IAsyncTcp64Server : public CAsyncTcp64InterfaceBase {
 public:
  virtual void IAsyncTcp64ServerAccept(void* context, uint32_t listeningLink, uint32_t newLink) = 0;

 protected:
  ~IAsyncTcp64Server() = default;
};

// Connection types of a link (LinkFraming.h has the frames).
inline constexpr uint32_t kConnectionTypeDetect = 0;
inline constexpr uint32_t kConnectionTypeZorvAsync = 1;
inline constexpr uint32_t kConnectionTypeSync = 2;
inline constexpr uint32_t kConnectionTypeRaw = 3;

class CAsyncTcp64 {
 public:
  class CPrivate;

  // Operations on links. Each that can fail returns false and fills the
  // error record when one is given; an unknown link is error 16.
  class CClient {
   public:
    explicit CClient(CAsyncTcp64& engine) : engine_(engine) {}

    // Opens an outbound link to `host` (dotted IPv4 address, or a name the
    // host resolver turns into one) and `port`; the link reference is valid
    // at once, the outcome comes as IAsyncTcp64ClientConnect or
    // IAsyncTcp64ClientConnectError. `localAddress` (host byte order) binds
    // the link's end.
    bool StartConnection(IAsyncTcp64ClientOutbound* owner, void* context, const std::string& host, uint16_t port,
                         uint32_t& link, uint32_t connectionType, bool flowControl,
                         std::optional<uint32_t> localAddress, SConnectionError* error);
    // Sends one payload, framed by the link's type. With a user value and
    // the engine's send notifications on, IAsyncTcp64ClientSendBufferNotification
    // follows once it has gone out.
    bool Write(uint32_t link, const void* data, uint32_t length, std::optional<uint32_t> userValue = std::nullopt,
               SConnectionError* error = nullptr);
    // Graceful close; the owner hears IAsyncTcp64ClientClose.
    bool Close(uint32_t link, SConnectionError* error = nullptr);
    // Detaches the owner (no further callbacks for the link) and closes at once.
    bool Cancel(uint32_t link, SConnectionError* error = nullptr);
    bool SetConnectionType(uint32_t link, uint32_t connectionType, SConnectionError* error = nullptr);
    void SetDisableWatchdogFcr(uint32_t link, bool disable);
    // From inside IAsyncTcp64ServerAccept only: gives the new link its owner.
    bool AcceptConnection(uint32_t link, IAsyncTcp64Client* owner, void* context, SConnectionError* error = nullptr);
    bool GetMessageCounters(uint32_t link, uint64_t& messagesReceived, uint64_t& writesStarted,
                            SConnectionError* error = nullptr);

   private:
    CAsyncTcp64& engine_;
  };

  // Listening links.
  class CServer {
   public:
    explicit CServer(CAsyncTcp64& engine) : engine_(engine) {}

    // Listens on `port` (0: the system's choice, returned in boundPort and
    // kept as the link's port) with `maxAcceptSockets` accepts kept ready,
    // topped up when fewer than `minAcceptSockets` remain (15 and 10 unless
    // 15 <= max <= 1000, 5 <= min <= 1000 and max > min). A listening link
    // whose socket fails is opened again 5000 ms later under the same
    // reference.
    bool AddListenSocket(IAsyncTcp64Server* owner, void* context, uint16_t port, uint32_t& link,
                         uint32_t connectionType, bool flowControl, std::optional<uint32_t> localAddress,
                         uint16_t* boundPort, SConnectionError* error, uint32_t maxAcceptSockets = 0,
                         uint32_t minAcceptSockets = 0);
    // Stops a listening link; it ends without a report.
    bool CloseListenSocket(uint32_t link, SConnectionError* error = nullptr);

   private:
    CAsyncTcp64& engine_;
  };

  CAsyncTcp64();
  // Shuts the engine down when it runs and waits for the end.
  virtual ~CAsyncTcp64();
  CAsyncTcp64(const CAsyncTcp64&) = delete;
  CAsyncTcp64& operator=(const CAsyncTcp64&) = delete;

  // Starts the worker threads (0: twice the processors, at most 16).
  // `watchdogIntervalMs` 0 switches watchdogs off. Fails with 1 when
  // initialised already (the lock and the two flags are taken all the same).
  bool Init(Synchronization::MeasuredCriticalSection& lock, uint32_t watchdogIntervalMs, uint32_t workerCount,
            bool sendNotifications, bool congestionCheck, SConnectionError* error = nullptr);
  bool IsInitialised();
  // Starts the shutdown and returns at once; false when not initialised or
  // shutting down already. No owner hears of any link from here on.
  bool Shutdown();
  // Waits until the engine has stopped (true at once when it does not run).
  bool WaitUntilStopped(uint32_t timeoutMs);

  CClient& Client() { return client_; }
  CServer& Server() { return server_; }

  // Queries, under the engine lock.
  std::string GetRemoteAddress(uint32_t link, SConnectionError* error = nullptr);
  // `address` in host byte order.
  bool GetLocalAddress(uint32_t link, uint32_t& address, uint16_t& port, SConnectionError* error = nullptr);
  uint16_t GetLocalPort(uint32_t link, SConnectionError* error = nullptr);
  uint16_t GetRemotePort(uint32_t link);
  // 2 public, 3 private, 0 unknown link.
  uint32_t GetAddressClass(uint32_t link);
  // False for 10/8, 127/8, 172.16/12 and 192.168/16 (host byte order).
  static bool IsPublicAddress(uint32_t address);

  // What the link knows of the program at its other end (the identification
  // record it received, or what the portal knows of it); false when nothing
  // is known or the link is unknown.
  bool GetOtherPartyInformation(uint32_t link, SOtherPartyInformation& information);
  // This process's identity for the identification records and the process
  // and portal tables (nullptr: the framework application's identity), and
  // where the watchdog status messages go (nullptr: nowhere).
  void SetLinkServices(ILinkIdentityServices* identity, IWatchdogStatus* status);

  // Where host names are resolved (the framework's DNS requests); nullptr:
  // only dotted addresses connect.
  void SetHostResolver(ITcpHostResolver* resolver);
  // The timer service (nullptr: the framework's); set before Init. Tests
  // give one on a fake clock.
  void SetTimers(TimersV2::Timers* timers);

  // Dispatch of the callbacks (the engine calls its users only through
  // these). The port is the link's and not passed on.
  virtual void CallServerAccept(IAsyncTcp64Server* owner, void* context, uint32_t listeningLink, uint32_t newLink,
                                uint32_t port);
  virtual void CallConnect(IAsyncTcp64ClientOutbound* owner, void* context, uint32_t link, uint32_t port);
  virtual void CallConnectError(IAsyncTcp64ClientOutbound* owner, void* context, uint32_t link, uint32_t port,
                                const char* text, uint32_t textLength, const SConnectionError* error);
  virtual void CallClose(IAsyncTcp64Client* owner, void* context, uint32_t link, uint32_t port, const char* text,
                         uint32_t textLength, const SConnectionError* error);
  virtual void CallSendNotification(IAsyncTcp64Client* owner, void* context, uint32_t link, uint32_t port,
                                    uint32_t bytes, uint32_t userValue);
  virtual void CallData(IAsyncTcp64Client* owner, void* context, uint32_t link, uint32_t port, const uint8_t* data,
                        uint32_t length);

  // Set by AcceptConnection and Cancel, cleared before each accept callback.
  uint8_t acceptHandled = 0;

  CPrivate& Private() { return *p_; }

 private:
  CClient client_{*this};
  CServer server_{*this};
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Ng::Connections
