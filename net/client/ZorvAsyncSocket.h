// CZorvAsyncSocket: the client library's own engine for IPv4 TCP links.
//
// An owner starts an engine (Init, InitEx or InitDefault), opens listening
// links (AddListenSocket) and outbound links (StartConnection), writes to
// them (Write), closes them (CloseConnection: graceful, EndConnection:
// at once, DelListenSocket), and receives every event of every link through
// one callback, the link's own or the engine's:
//
//   eConnected              an outbound link connected, or a listening link
//                           accepted a new one (reported on the new link)
//   eConnectError   final   an outbound link could not connect
//   eClosed         final   a connected link ended
//   eListenStopped  final   a listening link ended
//   eData                   one message (the framing below)
//   eSendBufferNotification a write with a reference completed (reportWrites)
//
// Every link gets exactly one final event, whatever the order in which
// closes, errors and the other party's end meet: a link is taken down only
// by the path that leaves nothing in flight on it (the last one out), and
// its final event names that path. The link is freed as soon as the final
// event's callback returns; the owner must not use it afterwards.
//
// How a link's bytes become messages is its connection type
// (net/tcp/LinkFraming.h): 1 length, type byte and payload, with a watchdog
// that closes a silent link; 2 length and payload; 3 raw chunks; 4 a length
// that counts itself; 0 lets the other party's first frame decide. The
// engine speaks the framework engine's frames, so the two interoperate.
//
//   CZorvAsyncSocket engine;
//   engine.InitEx(&OnEvent, this, &error, &systemError);
//   CZorvAsyncSocket::TLink* link;
//   engine.StartConnection("127.0.0.1", 5000, nullptr, 0, 1, &link, nullptr, &error, &systemError);
//   ... OnEvent(eConnected) ... engine.Write(link, bytes, size, nullptr, &error, &systemError);
//   engine.Exit();
//
// A host name given to StartConnection is resolved by the client engines'
// DNS worker (ZorvAsyncSocketDnsQuery.h) at the system's DNS servers, while
// the engine runs: a name that does not resolve ends its link with
// eConnectError and error 17 (eGetHostNameFailed).
//
// Threads: the engine runs on the networking layer's completion port
// (net/io): its worker threads handle completions and report events; the
// watchdog runs on the engine's timer thread. Every operation is safe from
// any thread. Callbacks are made without any lock of the engine held, so an
// owner may call any operation from inside one (closing the link it is told
// about included) — except Exit, which is not called from a callback. A
// link's eData events come one at a time and in order.
//
// Status messages of the watchdog go to an IWatchdogStatus when one is set;
// the client program leaves it unset (its local-agent link is off).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/tcp/LinkServices.h"

namespace Zorv::Platform {
class IClock;
}

class CZorvAsyncSocket {
 public:
  struct TLink;

  enum EEvent : uint32_t {
    eConnected = 1,
    eConnectError = 2,
    eClosed = 3,
    eListenStopped = 4,
    eData = 5,
    eSendBufferNotification = 6,
  };

  // The error codes of every operation and final event (GetErrorText).
  enum EError : uint32_t {
    eNoError = 0,
    eInitAlreadyInitialized = 1,
    eWSAStartupFailed = 2,
    eWSAConnectError = 3,
    eWSASendFailed = 4,
    eWSARecvFailed = 5,
    eCompletionPortFailed = 6,
    eWorkerThreadFailed = 7,
    eNotInitialized = 8,
    eOpenSocketFailed = 9,
    eBindFailed = 10,
    eListenFailed = 11,
    eSocketFailedShutdown = 12,
    eInvalidHandle = 13,
    eInvalidNullHandle = 14,
    eNoListenSocketActive = 15,
    eUnknownConnectionType = 16,
    eGetHostNameFailed = 17,
    eMaxOpenConnectsReached = 18,
    eEventSelectError = 19,
    eConnextExFailed = 20,
    eDisConnectExFailed = 21,
    eCloseAlreadyInProgress = 22,
    eShutdownInProgress = 23,
    eMaxOpenSendBuffer = 24,
    eBufferTooSmall = 25,
    eReferenceAlreadySet = 26,
    eNoMoreAcceptsPosted = 27,
    eEndByWatchdog = 28,
    eClosedByLocalParty = 29,
    eClosedByLocalOrRemoteParty = 30,
    ePointerHandleIssue = 31,
    eTcpWriteQueueOverrun = 32,
  };

  // The engine's callback, first form: context, engine, event, the link's
  // port, link, listen data and length, connect data and length, data and
  // length (the event's text with its terminating zero for events 1 to 4,
  // the payload for eData, null and the bytes sent for event 6), reference.
  using Callback = void (*)(void* context, CZorvAsyncSocket* engine, uint32_t event, uint32_t port, TLink* link,
                            const void* listenData, uint32_t listenDataLength, const void* connectData,
                            uint32_t connectDataLength, const void* data, uint32_t length, uint32_t reference);
  // Second form: the same, then the error code and the system error.
  using CallbackEx = void (*)(void* context, CZorvAsyncSocket* engine, uint32_t event, uint32_t port, TLink* link,
                              const void* listenData, uint32_t listenDataLength, const void* connectData,
                              uint32_t connectDataLength, const void* data, uint32_t length, uint32_t reference,
                              uint32_t error, int32_t systemError);

  // Turns a host name into an IPv4 address for StartConnection. The answer
  // comes back through CZorvAsyncSocket::ResolveDone with the lookup's
  // number, from any thread other than the caller's.
  class IResolver {
   public:
    // False when the query cannot be taken.
    virtual bool Resolve(CZorvAsyncSocket& engine, const std::string& host, uint64_t lookup) = 0;

   protected:
    ~IResolver() = default;
  };

  // The engines' own name resolution (ZorvAsyncSocketDnsQuery.h,
  // ZorvAsyncSocketDns.h): the DNS worker all client engines share, its
  // requesters' interface, and the resolver each engine uses unless
  // SetResolver names another.
  class IDnsQuery;
  class CDnsQuery;
  class CDns;

  static constexpr uint32_t kDefaultWatchdogIntervalMs = 10000;
  static constexpr uint32_t kMaxWorkers = 16;
  // How long Exit waits for the links to end before it reports the rest.
  static constexpr uint32_t kDefaultExitWaitMs = 5000;

  // The process-wide engine (a CZorvAsyncSocketST), made on first use.
  static CZorvAsyncSocket& GetInstance();

  // `clock` drives the watchdog's timer thread (nullptr: the process-wide
  // clock); tests pass a fake one.
  explicit CZorvAsyncSocket(Zorv::Platform::IClock* clock = nullptr);
  // Stops the engine (Exit).
  virtual ~CZorvAsyncSocket();
  CZorvAsyncSocket(const CZorvAsyncSocket&) = delete;
  CZorvAsyncSocket& operator=(const CZorvAsyncSocket&) = delete;

  // ---- engine ----
  // Every operation reports a failure through `error` (EError) and
  // `systemError` (an errno value or the number the error's text names);
  // either may be null.

  // workerCount 0: twice the processors, at most 16. maxOutstandingSends -1:
  // no limit on the sends in flight per link.
  bool Init(Callback callback, void* context, uint32_t watchdogInterval, uint32_t workerCount,
            int32_t maxOutstandingSends, bool reportWrites, uint32_t* error, int32_t* systemError);
  bool Init(Callback callback, void* context, uint32_t* error, int32_t* systemError);
  bool InitEx(CallbackEx callback, void* context, uint32_t watchdogInterval, uint32_t workerCount,
              int32_t maxOutstandingSends, bool reportWrites, uint32_t* error, int32_t* systemError);
  bool InitEx(CallbackEx callback, void* context, uint32_t* error, int32_t* systemError);
  bool InitDefault(uint32_t* error = nullptr, int32_t* systemError = nullptr);
  // Closes every link (their final events are still reported), waits up to
  // the exit wait for them to end, then stops; harmless when not running.
  // False when links were still running at the end of the wait: what they
  // were is in the log and in ExitReport(). Not from inside a callback.
  bool Exit();
  bool IsShuttingDown();
  // Started (Init, InitEx or InitDefault) and not stopped since.
  bool IsInitialised();
  // What the last Exit found still running ("" when everything ended).
  std::string ExitReport();
  void SetExitWait(uint32_t milliseconds);

  // nullptr: the engine's own (the shared DNS worker, at the system's DNS
  // servers).
  void SetResolver(IResolver* resolver);
  // Where the watchdog status messages go (nullptr: nowhere).
  void SetWatchdogStatus(Zorv::Ng::Connections::IWatchdogStatus* status);

  // ---- links ----
  // bindAddress: a 4-byte IPv4 address in network order, or null for any.
  // port 0 lets the system choose; actualPort receives the port in use.
  bool AddListenSocket(uint32_t port, const void* listenData, uint32_t listenDataLength, TLink** link,
                       uint32_t connectionType, const uint32_t* bindAddress, uint32_t* actualPort, uint32_t* error,
                       int32_t* systemError, CallbackEx callback = nullptr, void* callbackContext = nullptr);
  bool DelListenSocket(TLink* link, uint32_t* error, int32_t* systemError);
  // host: a dotted IPv4 address or a host name (resolved first). True: the
  // link exists and its connect is under way.
  bool StartConnection(const char* host, uint32_t port, const void* connectData, uint32_t connectDataLength,
                       uint32_t connectionType, TLink** link, const uint32_t* bindAddress, uint32_t* error,
                       int32_t* systemError, CallbackEx callback = nullptr, void* callbackContext = nullptr);
  bool SetConnectionType(TLink* link, uint32_t connectionType, uint32_t* error, int32_t* systemError);
  // The data are copied before the call returns; reference: an owner value
  // reported back with eSendBufferNotification, or null.
  bool Write(TLink* link, const void* data, uint32_t length, const uint32_t* reference, uint32_t* error,
             int32_t* systemError);
  bool CloseConnection(TLink* link, uint32_t* error, int32_t* systemError);
  bool EndConnection(TLink* link, uint32_t* error, int32_t* systemError);
  // For an owner that passes a link's data on more slowly than they come
  // (raw links; a type 1 link's watchdog would miss its answers): while held,
  // the link reads no more once the read in flight has delivered its bytes,
  // so the other party's sends stop when the system's buffers are full.
  // Releasing reads again. A held link still closes; the other party's
  // close is seen once it is released.
  bool HoldReading(TLink* link, bool hold, uint32_t* error = nullptr, int32_t* systemError = nullptr);
  // Copies the remote address text with its terminating zero.
  bool GetRemoteAddressText(TLink* link, char* buffer, uint32_t bufferLength, uint32_t* error,
                            int32_t* systemError);
  bool GetRemoteAddress(TLink* link, sockaddr_in* address, uint32_t* error, int32_t* systemError);

  static std::string GetErrorText(uint32_t code, int32_t systemError);
  static const char* GetErrorName(uint32_t code);

  // The resolver's answer to `lookup`: the address as dotted text, or
  // failure. Nothing happens when the lookup's link is gone (or went on
  // without it).
  void ResolveDone(uint64_t lookup, bool success, const std::string& address);

  // For tests: links in the table, whether a link's watchdog timer runs,
  // its operations in flight (0 for a link not in the table), and the
  // engine's clock (milliseconds).
  size_t LinkCount();
  bool WatchdogRunning(TLink* link);
  uint32_t OperationsInFlight(TLink* link);
  uint64_t Now();

 protected:
  // Every event of every link passes here, without the engine's locks held.
  // The default hands it to the link's callback, or the engine's.
  virtual void OnEvent(uint32_t event, TLink* link, const void* data, uint32_t length, uint32_t reference,
                       uint32_t error, int32_t systemError);

  // Hands bytes that arrived on `link` back to its framing, as though they
  // had just been received: a tunnel whose handshake reply came together
  // with the first data of the link passes that data on this way, after it
  // changed the link's type. Only from inside the link's eData callback,
  // where no further receive of the link runs, so that the bytes keep their
  // place in the stream. False when the link is gone.
  bool DeliverReceived(TLink* link, const void* data, uint32_t length);

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

// The process-wide engine's class.
class CZorvAsyncSocketST final : public CZorvAsyncSocket {
 public:
  using CZorvAsyncSocket::CZorvAsyncSocket;
  ~CZorvAsyncSocketST() override;
};
