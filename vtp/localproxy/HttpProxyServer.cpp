/*
 * Runs an HTTP proxy that takes browser connections from a socket engine and carries their
 * requests, or raw CONNECT tunnels, over TCP sessions. Engine events enter at OnEvent under the
 * lock given to Init and go to the connection object of their link, which parses requests and uses
 * one outbound connection at a time. The outbound connection reports back through its owner
 * interface and lives until its session has closed, even after the owner released it. Byte counts
 * in both directions decide when a side is told to stop reading. Init comes before Listen, and
 * Shutdown waits for the outbound connections before it stops the engine.
 */
#include "vtp/localproxy/HttpProxyServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Text.h"
#include "vtp/VtpTrace.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {

namespace {

using Zorv::Platform::Format;

constexpr uint32_t kRawConnection = 3;  // the engine's raw mode: bytes as they come, no framing

constexpr const char* kInvalidRequest = "An invalid or unsupported request was received";
constexpr const char* kNotSupported = "Not supported by this proxy";
constexpr const char* kTooLarge = "The request is too large for this proxy";

// "HTTP/1.1 100 Continue": an interim answer, followed by the real one.
bool IsInterimAnswer(const std::string& statusLine) {
  const size_t blank = statusLine.find(' ');
  // The size test guarantees three characters after the blank. In "HTTP/1.1 100 Continue" the
  // blank is at 8, so the code starts at 9 with '1'. 101 counts as a final answer, because no
  // other answer follows it for that request.
  return blank != std::string::npos && statusLine.size() > blank + 3 && statusLine[blank + 1] == '1' &&
         statusLine.compare(blank + 1, 3, "101") != 0;
}

std::string NoConnectionText(const std::string& host, uint32_t port) {
  return "Could not create a connection to host [" + host + ":" + std::to_string(port) + "]";
}

// The reason goes into a page: the host named in it comes from the browser.
std::string EscapeHtml(const std::string& text) {
  std::string escaped;
  // One pass over the source, so the '&' of an entity already added is not escaped again: "a<b"
  // becomes "a&lt;b".
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The live outbound connections of the process.
struct SLiveObjects {
  // Guards count; none is signalled when count falls to zero.
  std::mutex mutex;
  std::condition_variable none;
  size_t count = 0;
};

SLiveObjects& LiveObjects() {
  static SLiveObjects* live = new SLiveObjects;  // outlives every object that counts itself
  return *live;
}

// Holds the lock for a scope.
class CHold {
 public:
  explicit CHold(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock) : lock_(lock) { lock_.Lock(); }
  ~CHold() { lock_.Unlock(); }
  CHold(const CHold&) = delete;
  CHold& operator=(const CHold&) = delete;

 private:
  Zorv::Ng::Synchronization::MeasuredCriticalSection& lock_;
};

}  // namespace

TcpSession::CTcpSession& CVtpTunnels::Sessions() {
  // Looked up at each call: the sessions object if one was set, otherwise the process-wide one.
  return sessions_ ? *sessions_ : TcpSession::CTcpSession::GetInstance();
}

bool CVtpTunnels::Start(const std::string& host, int32_t port, TcpSession::ITcpSession* callback,
                        TcpSession::CTcpSessionHandle*& handle, std::string& errorText) {
  return Sessions().Start(host, port, 0, callback, handle, errorText);
}

void CVtpTunnels::Write(TcpSession::CTcpSessionHandle* handle, const uint8_t* bytes, uint32_t length) {
  Sessions().Write(handle, bytes, length);
}

void CVtpTunnels::Close(TcpSession::CTcpSessionHandle* handle) { Sessions().Close(handle); }

void CVtpTunnels::HoldReceiving(TcpSession::CTcpSessionHandle* handle, bool hold) {
  Sessions().HoldReceiving(handle, hold);
}

IHttpProxyTunnels& VtpTunnels() {
  // Created at the first call and shared by the servers that were initialised without tunnels of
  // their own.
  static CVtpTunnels tunnels;
  return tunnels;
}

namespace _Private {

// ---- CSelfDestructingObjectBase ----

CSelfDestructingObjectBase::CSelfDestructingObjectBase() {
  std::lock_guard hold(LiveObjects().mutex);
  ++LiveObjects().count;
}

// A base destructor runs after the derived one, so by the time the count drops, the derived part
// of the object is already gone.
CSelfDestructingObjectBase::~CSelfDestructingObjectBase() {
  SLiveObjects& live = LiveObjects();
  std::lock_guard hold(live.mutex);
  if (--live.count == 0) live.none.notify_all();
}

size_t CSelfDestructingObjectBase::LiveCount() {
  std::lock_guard hold(LiveObjects().mutex);
  return LiveObjects().count;
}

// True at once when nothing is live, false when the time runs out first. The wait gives up the
// mutex, so destructors on other threads can count down meanwhile. The caller must not hold a lock
// that those objects need in order to end.
bool CSelfDestructingObjectBase::WaitUntilNoneLive(uint32_t milliseconds) {
  SLiveObjects& live = LiveObjects();
  std::unique_lock hold(live.mutex);
  return live.none.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return live.count == 0; });
}

// ---- CHttpProxyOutboundConnection ----

CHttpProxyOutboundConnection::CHttpProxyOutboundConnection(IHttpProxyOutboundConnection* owner,
                                                           IHttpProxyTunnels& tunnels)
    : owner_(owner), tunnels_(tunnels) {}

bool CHttpProxyOutboundConnection::Connect(const std::string& host, uint32_t port, bool tunnel,
                                           std::unique_ptr<CHttpRequestInfo> request) {
  tunnel_ = tunnel;
  // Stored before the session starts, because the connected event sends it from here. In tunnel
  // mode it is held but not sent.
  request_ = std::move(request);
  std::string error;
  if (!tunnels_.Start(host, static_cast<int32_t>(port), this, session_, error)) {
    // state_ is still kIdle, so the Release that the owner must call deletes this object at once.
    session_ = nullptr;
    CVtpTrace::GetInstance().Trace("Setup VtpTcpConnection to %s failed", host.c_str());
    return false;
  }
  targetText_ = Format("%s:%u", host.c_str(), port);
  state_ = kConnecting;
  CVtpTrace::GetInstance().Trace("Setup VtpTcpConnection to %s", targetText_.c_str());
  return true;
}

// The owner's last call on this object. Without a session under way it deletes itself here;
// otherwise it only changes state, asks for the close and is deleted in ITcpSession_Closed. The
// state changes before the close is requested, so that a close event finds the released state and
// leaves the owner alone. A second call in a released state does nothing.
void CHttpProxyOutboundConnection::Release() {
  switch (state_) {
    case kIdle:
      delete this;
      return;
    case kConnecting:
      state_ = kConnectingReleased;
      CloseSession();
      return;
    case kConnected:
      state_ = kConnectedReleased;
      CloseSession();
      return;
    default:
      return;
  }
}

void CHttpProxyOutboundConnection::SendRequest(std::unique_ptr<CHttpRequestInfo> request) {
  request_ = std::move(request);
  SendHeldRequest();
}

void CHttpProxyOutboundConnection::SendHeldRequest() {
  if (state_ != kConnected || !session_ || !request_ || request_->forward.empty()) return;
  // One entry for each request sent, true for HEAD, in sending order. HTTP answers come back in
  // that order, so the front entry belongs to the next answer: GET then HEAD gives false, true. A
  // request that is not sent must not be entered here, or later answers would be matched to the
  // wrong request.
  awaited_.push_back(request_->method == CHttpRequestInfo::kHead);
  Write(request_->forward.data(), static_cast<uint32_t>(request_->forward.size()));
}

void CHttpProxyOutboundConnection::SendRaw(const uint8_t* bytes, size_t length) {
  if (state_ != kConnected || !session_) return;
  Write(bytes, static_cast<uint32_t>(length));
}

void CHttpProxyOutboundConnection::Write(const uint8_t* bytes, uint32_t length) {
  // Counted before the write is passed on, so a confirmation finds its entry however early it
  // comes.
  unconfirmedWrites_.push_back(length);
  unconfirmed_ += length;
  tunnels_.Write(session_, bytes, length);
}

void CHttpProxyOutboundConnection::CloseSession() {
  if (!session_) return;
  TcpSession::CTcpSessionHandle* session = session_;
  // Cleared before the call, so a repeated close or a later write finds no session. state_ stays
  // as it is: the object still waits for the close event.
  session_ = nullptr;
  tunnels_.Close(session);
}

void CHttpProxyOutboundConnection::HoldReceiving(bool hold) {
  // Passes on changes only, so a caller may repeat the same request freely.
  if (held_ == hold || state_ != kConnected || !session_) return;
  held_ = hold;
  tunnels_.HoldReceiving(session_, hold);
}

void CHttpProxyOutboundConnection::ITcpSession_Connected(TcpSession::CTcpSessionHandle*, uintptr_t) {
  if (state_ == kConnecting) {
    state_ = kConnected;
    // The held request goes first: the owner may send the next ones, or
    // release this object, as it hears of the connection.
    if (!tunnel_) SendHeldRequest();
    owner_->IHttpProxyOutboundConnection_Connected();
  } else if (state_ == kConnectingReleased) {
    // Released while connecting: the owner is not told, and the close event still has to delete
    // this object.
    state_ = kConnectedReleased;
    CloseSession();
  }
}

void CHttpProxyOutboundConnection::ITcpSession_Closed(TcpSession::CTcpSessionHandle*, uintptr_t, int32_t,
                                                      const std::string&) {
  // The state decides who deletes. After a failed connect the owner's Release finds kIdle and
  // deletes, so nothing here may be touched after that call. After a connected session the owner
  // must only drop its pointer, because the delete follows here; a Release from that callback
  // would delete the object a second time. Once released, the owner is not called at all.
  switch (state_) {
    case kConnecting:
      state_ = kIdle;
      session_ = nullptr;
      owner_->IHttpProxyOutboundConnection_ConnectFailed();  // releases, and so deletes, this object
      return;
    case kConnected:
      state_ = kIdle;
      session_ = nullptr;
      owner_->IHttpProxyOutboundConnection_Closed();
      delete this;
      return;
    case kConnectingReleased:
    case kConnectedReleased:
      session_ = nullptr;
      delete this;
      return;
    default:
      return;
  }
}

void CHttpProxyOutboundConnection::ITcpSession_Data(TcpSession::CTcpSessionHandle*, uintptr_t, const uint8_t* bytes,
                                                    uint32_t length) {
  if (state_ != kConnected) return;
  // The browser gets the bytes unchanged before they are parsed, so a close found in an answer is
  // acted on after its bytes were passed on. The owner may release this object during the call,
  // hence the second look at state_.
  owner_->IHttpProxyOutboundConnection_Data(bytes, length);
  if (tunnel_ || state_ != kConnected) return;
  FollowAnswers(bytes, length);
}

void CHttpProxyOutboundConnection::ITcpSession_DataWritten(TcpSession::CTcpSessionHandle*, uintptr_t,
                                                           uint32_t writeId) {
  if (state_ != kConnected) return;
  confirming_ = true;
  // The id counts the writes passed on so far; one beyond what was written
  // confirms them all rather than leave the browser held.
  const uint32_t newlyConfirmed = writeId - confirmedWrites_;
  // With 3 writes confirmed earlier, id 5 confirms two more: of pending lengths 100, 200 and 50
  // the first two go, and unconfirmed_ falls from 350 to 50. The unsigned difference stays right
  // when the id wraps past its largest value.
  for (uint32_t i = 0; i < newlyConfirmed && !unconfirmedWrites_.empty(); ++i) {
    unconfirmed_ -= unconfirmedWrites_.front();
    unconfirmedWrites_.pop_front();
  }
  confirmedWrites_ = writeId;
  owner_->IHttpProxyOutboundConnection_WritesConfirmed();
}

// Finds where answers end, without altering them; one block may finish one answer and begin the
// next. Returns false as soon as a callback has taken this object out of kConnected, and true when
// the block is used up.
bool CHttpProxyOutboundConnection::FollowAnswers(const uint8_t* bytes, uint32_t length) {
  size_t left = length;
  while (left != 0) {
    // An answer to HEAD may announce a Content-Length but carries no body. Without this the reader
    // would take the next answer for that body.
    if (responseReader_.State() == CHttpMessageReader::kHead && !awaited_.empty() && awaited_.front()) {
      responseReader_.ExpectNoBody();
    }
    const size_t used = responseReader_.Feed(bytes, left, false);
    bytes += used;
    left -= used;
    if (!responseReader_.IsComplete()) return true;
    // Read out before Reset, which readies the reader for the next answer.
    const bool interim = IsInterimAnswer(responseReader_.Head().GetFirstLine());
    const bool closeTunnel = responseReader_.IsConnectionClose();
    const bool closeClient = responseReader_.IsProxyConnectionClose();
    responseReader_.Reset();
    // The request is still unanswered, so its entry stays in awaited_ for the real answer.
    if (interim) continue;
    if (!awaited_.empty()) awaited_.pop_front();
    // Closing the session leaves state_ at kConnected, so the owner still hears below that the
    // answer is complete.
    if (closeTunnel) CloseSession();
    if (closeClient) owner_->IHttpProxyOutboundConnection_CloseClient();
    if (state_ != kConnected) return false;
    owner_->IHttpProxyOutboundConnection_AnswerComplete();
    // The owner may have released this object to start a held request on another tunnel.
    if (state_ != kConnected) return false;
  }
  return true;
}

// ---- CHttpProxyServerConnection ----

CHttpProxyServerConnection::CHttpProxyServerConnection(CZorvAsyncSocket& engine, CZorvAsyncSocket::TLink* link,
                                                       IHttpProxyServerConnection* server,
                                                       IHttpProxyTunnels& tunnels)
    : engine_(engine), link_(link), server_(server), tunnels_(tunnels) {}

// The outbound object can outlive this one while its session closes; the release stops it from
// calling back here.
CHttpProxyServerConnection::~CHttpProxyServerConnection() { ReleaseOutbound(); }

void CHttpProxyServerConnection::OnClientData(const uint8_t* bytes, uint32_t length) {
  ReadRequests(bytes, length);
}

// Takes a block that may hold several requests, or part of one. If two arrive together on a new
// link, the first starts the outbound connection and the loop then keeps the second in pending_
// until that is connected. Once a problem has been answered, the remaining bytes are ignored.
void CHttpProxyServerConnection::ReadRequests(const uint8_t* bytes, size_t length) {
  while (length != 0 && !refused_) {
    if (state_ == kTunnel) {
      if (outbound_) outbound_->SendRaw(bytes, length);
      PaceBrowser();
      return;
    }
    // While a connection is being set up or a request is held, later bytes wait unparsed, which
    // preserves the order of the requests.
    if ((state_ != kIdle && state_ != kForwarding) || held_) {
      Keep(bytes, length);
      return;
    }
    const size_t used = requestReader_.Feed(bytes, length, true);
    bytes += used;
    length -= used;
    // The request is not whole yet; the reader keeps its progress for the next block.
    if (!requestReader_.IsComplete() && !requestReader_.IsMalformed()) return;
    std::unique_ptr<CHttpRequestInfo> request = TakeRequest();
    if (!request) return;
    if (state_ == kIdle) {
      OnFirstRequest(std::move(request));
    } else {
      OnNextRequest(std::move(request));
    }
  }
}

void CHttpProxyServerConnection::Keep(const uint8_t* bytes, size_t length) {
  // Over the limit the link is refused, so the bytes kept earlier are dropped as well.
  if (pending_.size() + length > kMaxPendingBytes) {
    pending_.clear();
    SendProblem(kTooLarge, 413);
    return;
  }
  pending_.append(reinterpret_cast<const char*>(bytes), length);
}

void CHttpProxyServerConnection::ReadPending() {
  if (pending_.empty()) return;
  // Moved out first, because ReadRequests may put part of these bytes back into pending_ through
  // Keep.
  const std::string bytes = std::move(pending_);
  pending_.clear();
  ReadRequests(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void CHttpProxyServerConnection::OnClientClosed() {
  // Cleared before the release, so nothing more is sent on a link that is gone.
  server_ = nullptr;
  link_ = nullptr;
  ReleaseOutbound();
}

std::unique_ptr<CHttpRequestInfo> CHttpProxyServerConnection::TakeRequest() {
  // Tested first, so an oversized request gets its own text and 413 instead of the answer for an
  // invalid one.
  if (requestReader_.IsTooLarge()) {
    SendProblem(kTooLarge, 413);
    return nullptr;
  }
  auto request = std::make_unique<CHttpRequestInfo>();
  if (requestReader_.IsMalformed() || !ParseRequestLine(requestReader_.Head().GetFirstLine(), *request)) {
    SendProblem(kInvalidRequest);
    return nullptr;
  }
  return request;
}

// False, with the problem answered, when the request cannot be sent on.
bool CHttpProxyServerConnection::ReadyToForward(CHttpRequestInfo& request) {
  if (!PrepareForwarding(requestReader_, request)) {
    SendProblem(NoConnectionText(request.host, request.port));
    return false;
  }
  if (request.method == CHttpRequestInfo::kUnknown) {
    SendProblem(kNotSupported);
    return false;
  }
  return true;
}

void CHttpProxyServerConnection::OnFirstRequest(std::unique_ptr<CHttpRequestInfo> request) {
  if (request->method == CHttpRequestInfo::kConnect) {
    // Copied because the request is moved into Connect, while the failure text still needs both.
    const std::string host = request->host;
    const uint32_t port = request->port;
    outbound_ = new CHttpProxyOutboundConnection(this, tunnels_);
    // Set before Connect, as the failure callback names the target from these fields.
    targetHost_ = host;
    targetPort_ = port;
    if (outbound_->Connect(host, port, true, std::move(request))) {
      state_ = kTunnelConnecting;
      requestReader_.Reset();
    } else {
      ReleaseOutbound();
      SendProblem(NoConnectionText(host, port));
    }
    return;
  }
  if (!ReadyToForward(*request)) return;
  StartOutbound(std::move(request), false);
}

void CHttpProxyServerConnection::OnNextRequest(std::unique_ptr<CHttpRequestInfo> request) {
  // A link already used for forwarding cannot turn into a tunnel.
  if (request->method == CHttpRequestInfo::kConnect) {
    SendProblem(NoConnectionText(request->host, request->port));
    return;
  }
  if (!ReadyToForward(*request)) return;
  // Only now: ReadyToForward still takes the request's contents from the reader.
  requestReader_.Reset();
  // The same host and port ride on the tunnel already there; another port
  // of the host is another server and gets a tunnel of its own.
  if (outbound_ && Zorv::Platform::EqualsNoCase(request->host, targetHost_) && request->port == targetPort_) {
    outbound_->SendRequest(std::move(request));
    return;
  }
  // The answers still coming on this tunnel belong to the browser.
  if (outbound_ && outbound_->AnswersAwaited() != 0) {
    // Example: an answer from a:80 is still due when a request for b:80 arrives. The request waits
    // here, later bytes go to pending_, and IHttpProxyOutboundConnection_AnswerComplete starts it
    // after the last answer from a:80.
    held_ = std::move(request);
    return;
  }
  ReleaseOutbound();
  StartOutbound(std::move(request), false);
}

// Expects outbound_ to be null, so callers release an earlier one first. On success the state
// makes ReadRequests keep further bytes until the connected event.
void CHttpProxyServerConnection::StartOutbound(std::unique_ptr<CHttpRequestInfo> request, bool tunnel) {
  const std::string host = request->host;
  const uint32_t port = request->port;
  outbound_ = new CHttpProxyOutboundConnection(this, tunnels_);
  if (outbound_->Connect(host, port, tunnel, std::move(request))) {
    targetHost_ = host;
    targetPort_ = port;
    state_ = kForwardConnecting;
    requestReader_.Reset();
  } else {
    ReleaseOutbound();
    SendProblem(NoConnectionText(host, port));
  }
}

void CHttpProxyServerConnection::ReleaseOutbound() {
  if (!outbound_) return;
  CHttpProxyOutboundConnection* outbound = outbound_;
  // Cleared before Release, which may delete the object.
  outbound_ = nullptr;
  outbound->Release();
}

void CHttpProxyServerConnection::Send(const std::string& text) {
  SendToBrowser(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void CHttpProxyServerConnection::SendToBrowser(const uint8_t* bytes, uint32_t length) {
  if (!server_ || !link_) return;
  // Counted before the send, so the report of the write finds these bytes in queued_.
  queued_ += length;
  peakQueued_ = std::max(peakQueued_, queued_);
  server_->IHttpProxyServerConnection_Send(link_, bytes, length);
  PaceTunnel();
}

void CHttpProxyServerConnection::OnClientWritten(uint32_t bytes) {
  // Never takes off more than is queued: a report of 150 with 100 queued gives 0 and does not wrap
  // around.
  queued_ -= std::min<size_t>(bytes, queued_);
  PaceTunnel();
}

void CHttpProxyServerConnection::PaceTunnel() {
  if (!outbound_) return;
  // Two limits, so that the hold does not flip with each write: between them the present setting
  // stays.
  if (!outbound_->IsHeld() && queued_ > kHoldAboveBytes) {
    outbound_->HoldReceiving(true);
  } else if (outbound_->IsHeld() && queued_ <= kReleaseBelowBytes) {
    outbound_->HoldReceiving(false);
  }
}

void CHttpProxyServerConnection::PaceBrowser() {
  // Only a raw tunnel counts here; in other states the amount is zero, which also ends a hold
  // still in force.
  const size_t unconfirmed = outbound_ && state_ == kTunnel ? outbound_->UnconfirmedBytes() : 0;
  peakUnconfirmed_ = std::max(peakUnconfirmed_, unconfirmed);
  if (!link_) return;
  if (!browserHeld_ && unconfirmed > kHoldAboveBytes) {
    browserHeld_ = true;
    engine_.HoldReading(link_, true);
  } else if (browserHeld_ && unconfirmed <= kReleaseBelowBytes) {
    browserHeld_ = false;
    engine_.HoldReading(link_, false);
  }
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_WritesConfirmed() { PaceBrowser(); }

// Ends the link's work: refused_ makes ReadRequests drop whatever still arrives, and a held
// request is given up.
void CHttpProxyServerConnection::SendProblem(const std::string& text, int status) {
  refused_ = true;
  held_.reset();
  // The host in the reason comes from the browser: no control bytes go
  // into the status line.
  std::string reason = text;
  for (char& c : reason) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  const std::string body =
      Format("<HTML><BODY><H1>Vtp proxy problem</H1><p>%s</p></BODY></HTML>", EscapeHtml(reason).c_str());
  // The length is that of the finished body, after escaping; the status line carries the unescaped
  // reason.
  Send(Format("HTTP/1.1 %d %s\r\nProxy-Agent: Vtp proxy\r\nAccept-Ranges: bytes\r\nContent-Type: text/html\r\n"
              "Content-Length: %zu\r\nConnection: close\r\n\r\n%s",
              status, reason.c_str(), body.size(), body.c_str()));
  // The handle stays: the engine's close event cleans up.
  if (link_) engine_.CloseConnection(link_, nullptr, nullptr);
}

void CHttpProxyServerConnection::SendConnectionEstablished() {
  Send("HTTP/1.1 200 Connection Established\r\nProxy-Agent: Vtp proxy\r\n\r\n");
}

void CHttpProxyServerConnection::CloseClient() {
  if (!link_) return;
  CZorvAsyncSocket::TLink* link = link_;
  // Cleared first, so later sends and closes do nothing. This object itself goes when the engine
  // reports the close.
  link_ = nullptr;
  engine_.CloseConnection(link, nullptr, nullptr);
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_Connected() {
  // The state changes before ReadPending, which would otherwise keep the bytes again. For a tunnel
  // the 200 answer goes out before any byte from the target can.
  if (state_ == kForwardConnecting) {
    state_ = kForwarding;
    ReadPending();
  } else if (state_ == kTunnelConnecting) {
    state_ = kTunnel;
    SendConnectionEstablished();
    ReadPending();
  }
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_AnswerComplete() {
  if (!held_ || refused_ || (outbound_ && outbound_->AnswersAwaited() != 0)) return;
  // Called from within the outbound's FollowAnswers. That object is still kConnected, so Release
  // does not delete it under its caller, and the changed state ends its loop.
  ReleaseOutbound();
  StartOutbound(std::move(held_), false);
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_ConnectFailed() {
  // The outbound is back in kIdle, so this deletes it; its caller returns without touching it
  // again.
  ReleaseOutbound();
  SendProblem(NoConnectionText(targetHost_, targetPort_));
  state_ = kIdle;
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_Closed() {
  if (state_ == kForwarding || state_ == kTunnel) CloseClient();
  // Dropped without Release: the outbound deletes itself right after this call.
  outbound_ = nullptr;
  state_ = kIdle;
  PaceBrowser();  // nothing is unconfirmed any more: a held browser is let go
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_Data(const uint8_t* bytes, uint32_t length) {
  if (state_ == kForwarding || state_ == kTunnel) SendToBrowser(bytes, length);
}

void CHttpProxyServerConnection::IHttpProxyOutboundConnection_CloseClient() { CloseClient(); }

}  // namespace _Private

// ---- CHttpProxyServer ----

CHttpProxyServer::CHttpProxyServer() = default;

CHttpProxyServer::~CHttpProxyServer() { Shutdown(); }

bool CHttpProxyServer::Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, IHttpProxyTunnels* tunnels) {
  if (initialised_) {
    // The engine's thread reads the lock and the tunnels from now on: a
    // repeated Init keeps the lock it started with and swaps the tunnels
    // under it.
    CHold hold(*lock_);
    tunnels_ = tunnels ? tunnels : &VtpTunnels();
    return true;
  }
  // Lock and tunnels are set before the engine starts, since its events use both. The lock must
  // outlive the server.
  lock_ = &lock;
  tunnels_ = tunnels ? tunnels : &VtpTunnels();
  uint32_t error = 0;
  int32_t systemError = 0;
  // Writes are reported when they have gone out: that paces the tunnels.
  initialised_ = engine_.InitEx(&CHttpProxyServer::OnSocketEvent, this, CZorvAsyncSocket::kDefaultWatchdogIntervalMs, 0,
                                -1, true, &error, &systemError);
  if (!initialised_) {
    CVtpTrace::GetInstance().Trace("CHttpProxyServer::Init - %s",
                                   CZorvAsyncSocket::GetErrorText(error, systemError).c_str());
  }
  return initialised_;
}

bool CHttpProxyServer::Listen(uint32_t port) {
  listeningPort_ = port;
  if (!initialised_) return false;
  in_addr address{};
  // Takes a dotted IPv4 address only; a host name makes Listen fail. The result is in network byte
  // order.
  if (::inet_pton(AF_INET, listenAddress_.c_str(), &address) != 1) return false;
  const uint32_t bindAddress = address.s_addr;
  uint32_t error = 0;
  int32_t systemError = 0;
  CZorvAsyncSocket::TLink* link = nullptr;
  if (!engine_.AddListenSocket(port, nullptr, 0, &link, kRawConnection, &bindAddress, nullptr, &error, &systemError,
                               &CHttpProxyServer::OnSocketEvent, this)) {
    return false;
  }
  listenLink_ = link;
  return true;
}

void CHttpProxyServer::CloseAll() {
  // The listener goes first, so that no new links join while the present ones are closed. Their
  // entries stay in connections_ until the close event or Shutdown removes them.
  if (listenLink_) {
    engine_.DelListenSocket(listenLink_, nullptr, nullptr);
    listenLink_ = nullptr;
  }
  if (!lock_) return;
  CHold hold(*lock_);
  for (const auto& [link, connection] : connections_) engine_.CloseConnection(link, nullptr, nullptr);
}

void CHttpProxyServer::Shutdown() {
  if (!initialised_) return;
  CloseAll();
  // The tunnels' ends and the engine's last events need the lock.
  const uint32_t levels = lock_->UnlockAll();
  // The wait is bounded, and the count covers the whole process: outbound connections of another
  // server prolong it too.
  if (!_Private::CSelfDestructingObjectBase::WaitUntilNoneLive(kShutdownWaitMs)) {
    CVtpTrace::GetInstance().Trace("CHttpProxyServer::Shutdown - %zu tunnels still open",
                                   _Private::CSelfDestructingObjectBase::LiveCount());
  }
  engine_.Exit();
  if (levels) lock_->LockLevels(levels);
  // Makes a second Shutdown, such as the destructor's, return at once.
  initialised_ = false;
  // Connections whose close the engine no longer reported.
  CHold hold(*lock_);
  connections_.clear();
}

size_t CHttpProxyServer::ConnectionCount() {
  // Needs an earlier Init, which sets lock_.
  CHold hold(*lock_);
  return connections_.size();
}

size_t CHttpProxyServer::PeakQueuedForBrowser() {
  CHold hold(*lock_);
  // The highest value of any single connection, not a sum: 400 among the closed ones and 300 and
  // 700 among the open ones give 700.
  size_t peak = peakQueued_;
  for (const auto& [link, connection] : connections_) peak = std::max(peak, connection->PeakQueuedForBrowser());
  return peak;
}

size_t CHttpProxyServer::PeakUnconfirmedUpload() {
  CHold hold(*lock_);
  size_t peak = peakUnconfirmed_;
  for (const auto& [link, connection] : connections_) peak = std::max(peak, connection->PeakUnconfirmedUpload());
  return peak;
}

void CHttpProxyServer::IHttpProxyServerConnection_Send(CZorvAsyncSocket::TLink* link, const uint8_t* bytes,
                                                       uint32_t length) {
  // The length comes back with the write's report (eSendBufferNotification).
  engine_.Write(link, bytes, length, &length, nullptr, nullptr);
}

void CHttpProxyServer::OnSocketEvent(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t,
                                     CZorvAsyncSocket::TLink* link, const void*, uint32_t, const void*, uint32_t,
                                     const void* data, uint32_t length, uint32_t reference, uint32_t, int32_t) {
  static_cast<CHttpProxyServer*>(context)->OnEvent(event, link, data, length, reference);
}

void CHttpProxyServer::OnEvent(uint32_t event, CZorvAsyncSocket::TLink* link, const void* data, uint32_t length,
                               uint32_t reference) {
  // The lock covers the lookup and the whole handling, so a connection cannot be erased by another
  // event while it is in use. Events for a link with no entry are ignored.
  CHold hold(*lock_);
  switch (event) {
    case CZorvAsyncSocket::eConnected:
      connections_[link] = std::make_unique<_Private::CHttpProxyServerConnection>(engine_, link, this, *tunnels_);
      break;
    case CZorvAsyncSocket::eClosed: {
      const auto found = connections_.find(link);
      if (found == connections_.end()) break;
      found->second->OnClientClosed();
      // The peaks are carried over before the entry is erased, as they would vanish with it.
      peakQueued_ = std::max(peakQueued_, found->second->PeakQueuedForBrowser());
      peakUnconfirmed_ = std::max(peakUnconfirmed_, found->second->PeakUnconfirmedUpload());
      connections_.erase(found);
      break;
    }
    case CZorvAsyncSocket::eData: {
      const auto found = connections_.find(link);
      if (found != connections_.end()) found->second->OnClientData(static_cast<const uint8_t*>(data), length);
      break;
    }
    case CZorvAsyncSocket::eSendBufferNotification: {
      const auto found = connections_.find(link);
      // reference is the length that was passed along with the write, so queued_ falls by what was
      // added for it.
      if (found != connections_.end()) found->second->OnClientWritten(reference);
      break;
    }
    default:
      break;
  }
}

}  // namespace Vtp::InternetExplorerProxy::HttpProxy
