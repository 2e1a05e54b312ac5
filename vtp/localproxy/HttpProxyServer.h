// The local HTTP proxy: it listens on the loopback interface and carries a
// browser's requests through TCP tunnels over VTP. Each request target the
// browser names is reached over a tunnel of its own; plain HTTP requests are
// rewritten for their target (HttpRequestInfo.h) and forwarded, and a
// CONNECT becomes a raw tunnel. One browser connection uses one tunnel at a
// time: further requests for the same host ride on it, a request for
// another host ends it and starts the next, once the answers of the
// requests already sent on it have come. A browser may pipeline: the bytes
// behind one request are read as the next. A request that cannot be served
// is answered with status 420 (413 for a body beyond the bound the proxy
// buffers) and a short page that says why, and the browser connection is
// closed. A browser that reads more slowly than its tunnel delivers slows the
// tunnel down: past kHoldAboveBytes waiting for the browser, the tunnel is
// held (it takes in only what the far end had sent already) until the
// browser has taken all but kReleaseBelowBytes. The other way, a browser
// that uploads faster than the tunnel passes its bytes on is slowed down the
// same way: past kHoldAboveBytes written on the tunnel and not yet confirmed
// by its far end (the tunnel server's written notices), the proxy reads no
// more from the browser until all but kReleaseBelowBytes are confirmed. A
// tunnel that has never confirmed a write is not paced, so a tunnel server
// that sends no such notices is not stalled.
//
//   CHttpProxyServer proxy;
//   proxy.Init(Zorv::Ng::FrameworkLock());   // the VTP tunnels by default
//   proxy.Listen(5060);                       // 127.0.0.1:5060
//   ...
//   proxy.CloseAll();                         // stop listening, close every connection
//   proxy.Shutdown();
//
// Threads: the proxy's socket engine reports the browser connections on its
// worker threads; each event is handled holding the lock given to Init (the
// framework lock). The tunnels' callbacks arrive holding the same lock, so
// the connection objects are only ever touched under it. Listen, CloseAll
// and Shutdown are called by the browser-proxy facade.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "framework/lock/FrameworkLock.h"
#include "net/client/ZorvAsyncSocket.h"
#include "vtp/localproxy/HttpRequestInfo.h"
#include "vtp/sessions/TcpSession.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {

// The tunnels the proxy opens: the VTP TCP tunnels in the program
// (VtpTunnels()), a direct TCP double in tests.
class IHttpProxyTunnels {
 public:
  virtual bool Start(const std::string& host, int32_t port, TcpSession::ITcpSession* callback,
                     TcpSession::CTcpSessionHandle*& handle, std::string& errorText) = 0;
  virtual void Write(TcpSession::CTcpSessionHandle* handle, const uint8_t* bytes, uint32_t length) = 0;
  virtual void Close(TcpSession::CTcpSessionHandle* handle) = 0;
  // While held, the tunnel delivers no more than its far end had sent
  // already (TcpSession's HoldReceiving).
  virtual void HoldReceiving(TcpSession::CTcpSessionHandle* handle, bool hold) = 0;

 protected:
  ~IHttpProxyTunnels() = default;
};

// The tunnels through the service's TCP proxy ("VtpTcpProxy") of a tunnel
// session object (nullptr: the process-wide one).
class CVtpTunnels final : public IHttpProxyTunnels {
 public:
  explicit CVtpTunnels(TcpSession::CTcpSession* sessions = nullptr) : sessions_(sessions) {}
  bool Start(const std::string& host, int32_t port, TcpSession::ITcpSession* callback,
             TcpSession::CTcpSessionHandle*& handle, std::string& errorText) override;
  void Write(TcpSession::CTcpSessionHandle* handle, const uint8_t* bytes, uint32_t length) override;
  void Close(TcpSession::CTcpSessionHandle* handle) override;
  void HoldReceiving(TcpSession::CTcpSessionHandle* handle, bool hold) override;

 private:
  TcpSession::CTcpSession& Sessions();
  TcpSession::CTcpSession* const sessions_;
};

IHttpProxyTunnels& VtpTunnels();

namespace _Private {

// Counts the outbound connections alive in the process, so that a shut-down
// can wait until every one has deleted itself.
class CSelfDestructingObjectBase {
 public:
  CSelfDestructingObjectBase();
  virtual ~CSelfDestructingObjectBase();
  CSelfDestructingObjectBase(const CSelfDestructingObjectBase&) = delete;
  CSelfDestructingObjectBase& operator=(const CSelfDestructingObjectBase&) = delete;

  static size_t LiveCount();
  // True when the count reached zero within `milliseconds`.
  static bool WaitUntilNoneLive(uint32_t milliseconds);
};

class IHttpProxyServerConnection {
 public:
  virtual void IHttpProxyServerConnection_Send(CZorvAsyncSocket::TLink* link, const uint8_t* bytes,
                                               uint32_t length) = 0;

 protected:
  ~IHttpProxyServerConnection() = default;
};

class IHttpProxyOutboundConnection {
 public:
  virtual void IHttpProxyOutboundConnection_Connected() = 0;
  virtual void IHttpProxyOutboundConnection_ConnectFailed() = 0;
  virtual void IHttpProxyOutboundConnection_Closed() = 0;
  virtual void IHttpProxyOutboundConnection_Data(const uint8_t* bytes, uint32_t length) = 0;
  virtual void IHttpProxyOutboundConnection_CloseClient() = 0;
  // The answer to a request sent on the tunnel is complete.
  virtual void IHttpProxyOutboundConnection_AnswerComplete() {}
  // The tunnel's far end confirmed writes (UnconfirmedBytes went down).
  virtual void IHttpProxyOutboundConnection_WritesConfirmed() {}

 protected:
  ~IHttpProxyOutboundConnection() = default;
};

// One tunnel to one target host and port. It deletes itself when its tunnel
// ends, or at once when released while it has none; once released it never
// calls its owner again.
class CHttpProxyOutboundConnection final : public CSelfDestructingObjectBase, public TcpSession::ITcpSession {
 public:
  enum EState : int32_t {
    kIdle = 0,
    kConnecting = 1,
    kConnectingReleased = 2,
    kConnected = 3,
    kConnectedReleased = 4,
  };

  CHttpProxyOutboundConnection(IHttpProxyOutboundConnection* owner, IHttpProxyTunnels& tunnels);

  // Starts the tunnel; `request` is held (and, without the tunnel flag,
  // forwarded once connected).
  bool Connect(const std::string& host, uint32_t port, bool tunnel, std::unique_ptr<CHttpRequestInfo> request);
  void Release();
  void SendRequest(std::unique_ptr<CHttpRequestInfo> request);
  void SendRaw(const uint8_t* bytes, size_t length);
  void CloseSession();
  // Holds or releases what the tunnel receives (IHttpProxyTunnels::HoldReceiving).
  void HoldReceiving(bool hold);
  bool IsHeld() const { return held_; }
  // Requests sent on the tunnel whose answers have not all come.
  size_t AnswersAwaited() const { return awaited_.size(); }
  // Bytes written on the tunnel that its far end has not confirmed as
  // passed on; 0 until it has confirmed a first write.
  size_t UnconfirmedBytes() const { return confirming_ ? unconfirmed_ : 0; }

  void ITcpSession_Connected(TcpSession::CTcpSessionHandle* handle, uintptr_t context) override;
  void ITcpSession_Closed(TcpSession::CTcpSessionHandle* handle, uintptr_t context, int32_t code,
                          const std::string& text) override;
  void ITcpSession_Data(TcpSession::CTcpSessionHandle* handle, uintptr_t context, const uint8_t* bytes,
                        uint32_t length) override;
  // The far end numbers the writes it has passed on to the target: 1, 2, ...
  void ITcpSession_DataWritten(TcpSession::CTcpSessionHandle* handle, uintptr_t context, uint32_t writeId) override;

 private:
  ~CHttpProxyOutboundConnection() override = default;
  // Every write on the tunnel goes here: counted until it is confirmed.
  void Write(const uint8_t* bytes, uint32_t length);
  void SendHeldRequest();
  // Follows the answers on the tunnel; false when this object was released
  // while it told its owner.
  bool FollowAnswers(const uint8_t* bytes, uint32_t length);

  EState state_ = kIdle;
  IHttpProxyOutboundConnection* owner_;
  IHttpProxyTunnels& tunnels_;
  std::string targetText_;
  std::unique_ptr<CHttpRequestInfo> request_;
  CHttpMessageReader responseReader_{CHttpMessageReader::kResponse};
  bool tunnel_ = false;
  TcpSession::CTcpSessionHandle* session_ = nullptr;
  bool held_ = false;
  // Per request sent and not yet answered: whether its answer has no body
  // (HEAD).
  std::deque<bool> awaited_;
  // The sizes of the writes not yet confirmed, oldest first, and their sum;
  // how many writes were confirmed; whether the far end confirms at all.
  std::deque<uint32_t> unconfirmedWrites_;
  size_t unconfirmed_ = 0;
  uint32_t confirmedWrites_ = 0;
  bool confirming_ = false;
};

// One accepted browser connection.
class CHttpProxyServerConnection final : public IHttpProxyOutboundConnection {
 public:
  enum EState : int32_t {
    kForwardConnecting = 0,
    kForwarding = 1,
    kTunnelConnecting = 2,
    kTunnel = 3,
    kIdle = 4,
  };

  CHttpProxyServerConnection(CZorvAsyncSocket& engine, CZorvAsyncSocket::TLink* link,
                             IHttpProxyServerConnection* server, IHttpProxyTunnels& tunnels);
  ~CHttpProxyServerConnection();

  void OnClientData(const uint8_t* bytes, uint32_t length);
  void OnClientClosed();
  // `bytes` of what was handed to the engine for the browser have gone out.
  void OnClientWritten(uint32_t bytes);
  EState State() const { return state_; }
  // Bytes handed to the engine for the browser and not yet gone out, now
  // and at most so far.
  size_t QueuedForBrowser() const { return queued_; }
  size_t PeakQueuedForBrowser() const { return peakQueued_; }
  // The most bytes of the browser written on the tunnel and not yet
  // confirmed by its far end, seen when the proxy wrote or heard a
  // confirmation; and whether the browser's reading is held now.
  size_t PeakUnconfirmedUpload() const { return peakUnconfirmed_; }
  bool IsBrowserHeld() const { return browserHeld_; }

  void IHttpProxyOutboundConnection_Connected() override;
  void IHttpProxyOutboundConnection_ConnectFailed() override;
  void IHttpProxyOutboundConnection_Closed() override;
  void IHttpProxyOutboundConnection_Data(const uint8_t* bytes, uint32_t length) override;
  void IHttpProxyOutboundConnection_CloseClient() override;
  void IHttpProxyOutboundConnection_AnswerComplete() override;
  void IHttpProxyOutboundConnection_WritesConfirmed() override;

  // A request the browser sends beyond this is refused as too large.
  static constexpr size_t kMaxPendingBytes =
      CHttpMessageReader::kMaxHeadBytes + CHttpMessageReader::kMaxStoredBodyBytes;
  // Waiting for the browser beyond this holds the tunnel; at or below the
  // second it goes on. What a held tunnel still delivers (the far end's
  // window) comes on top of the first.
  static constexpr size_t kHoldAboveBytes = 256 * 1024;
  static constexpr size_t kReleaseBelowBytes = 64 * 1024;

 private:
  // Reads the browser's bytes as requests, one after the other, while the
  // state lets them be served; the rest waits in pending_.
  void ReadRequests(const uint8_t* bytes, size_t length);
  void Keep(const uint8_t* bytes, size_t length);
  // Reads what waited, once the state lets it be served.
  void ReadPending();
  void OnFirstRequest(std::unique_ptr<CHttpRequestInfo> request);
  void OnNextRequest(std::unique_ptr<CHttpRequestInfo> request);
  // The complete request of the reader, parsed; nullptr (after the problem
  // answer) when it cannot be.
  std::unique_ptr<CHttpRequestInfo> TakeRequest();
  void StartOutbound(std::unique_ptr<CHttpRequestInfo> request, bool tunnel);
  void ReleaseOutbound();
  void SendProblem(const std::string& reason, int status = 420);
  bool ReadyToForward(CHttpRequestInfo& request);
  void SendConnectionEstablished();
  void Send(const std::string& text);
  // Every byte for the browser goes here: counted until it has gone out.
  void SendToBrowser(const uint8_t* bytes, uint32_t length);
  // Holds the tunnel while the browser is behind, releases it once caught up.
  void PaceTunnel();
  // Holds the browser's reading while the tunnel is behind with an upload,
  // releases it once the tunnel has caught up (or is gone).
  void PaceBrowser();
  void CloseClient();

  EState state_ = kIdle;
  CZorvAsyncSocket& engine_;
  CHttpProxyOutboundConnection* outbound_ = nullptr;
  CZorvAsyncSocket::TLink* link_;
  IHttpProxyServerConnection* server_;
  IHttpProxyTunnels& tunnels_;
  CHttpMessageReader requestReader_;
  std::string targetHost_;
  uint32_t targetPort_ = 0;
  // Bytes of the browser that wait for the tunnel, or for the answers on
  // the tunnel before the held request for another host.
  std::string pending_;
  std::unique_ptr<CHttpRequestInfo> held_;
  bool refused_ = false;  // a problem was answered: the connection is closing
  size_t queued_ = 0;
  size_t peakQueued_ = 0;
  bool browserHeld_ = false;
  size_t peakUnconfirmed_ = 0;
};

}  // namespace _Private

class CHttpProxyServer final : public _Private::IHttpProxyServerConnection {
 public:
  // How long Shutdown waits for the tunnels to end.
  static constexpr uint32_t kShutdownWaitMs = 5000;

  CHttpProxyServer();
  ~CHttpProxyServer();
  CHttpProxyServer(const CHttpProxyServer&) = delete;
  CHttpProxyServer& operator=(const CHttpProxyServer&) = delete;

  // Starts the socket engine. `tunnels` nullptr: the VTP tunnels.
  bool Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, IHttpProxyTunnels* tunnels = nullptr);
  // Listens on the listen address (127.0.0.1 unless a test set another) at
  // `port`; false when the port cannot be had.
  bool Listen(uint32_t port);
  bool IsListening() const { return listenLink_ != nullptr; }
  uint32_t ListeningPort() const { return listeningPort_; }
  // Stops listening and closes every browser connection.
  void CloseAll();
  // CloseAll, waits up to kShutdownWaitMs for the tunnels to end, and stops
  // the socket engine. Called holding the lock or not; the lock is given up
  // while it waits.
  void Shutdown();

  void SetListenAddress(const std::string& address) { listenAddress_ = address; }
  const std::string& ListenAddress() const { return listenAddress_; }
  size_t ConnectionCount();
  // The most bytes any browser connection has had waiting to go out, since
  // Init: what a slow browser costs the proxy.
  size_t PeakQueuedForBrowser();
  // The most bytes of one browser's upload written on its tunnel and not yet
  // confirmed, over every connection so far (under the lock).
  size_t PeakUnconfirmedUpload();

  void IHttpProxyServerConnection_Send(CZorvAsyncSocket::TLink* link, const uint8_t* bytes,
                                       uint32_t length) override;

 private:
  static void OnSocketEvent(void* context, CZorvAsyncSocket* engine, uint32_t event, uint32_t port,
                            CZorvAsyncSocket::TLink* link, const void* listenData, uint32_t listenDataLength,
                            const void* connectData, uint32_t connectDataLength, const void* data, uint32_t length,
                            uint32_t reference, uint32_t error, int32_t systemError);
  void OnEvent(uint32_t event, CZorvAsyncSocket::TLink* link, const void* data, uint32_t length, uint32_t reference);

  CZorvAsyncSocket engine_;
  Zorv::Ng::Synchronization::MeasuredCriticalSection* lock_ = nullptr;
  IHttpProxyTunnels* tunnels_ = nullptr;
  bool initialised_ = false;
  CZorvAsyncSocket::TLink* listenLink_ = nullptr;
  uint32_t listeningPort_ = 0;
  std::string listenAddress_ = "127.0.0.1";
  // Guarded by the lock.
  std::map<CZorvAsyncSocket::TLink*, std::unique_ptr<_Private::CHttpProxyServerConnection>> connections_;
  size_t peakQueued_ = 0;  // of connections gone
  size_t peakUnconfirmed_ = 0;  // of connections gone
};

}  // namespace Vtp::InternetExplorerProxy::HttpProxy
