// For tests and benchmarks only: tunnels for the local proxy that connect
// straight to the target over loopback TCP (no VTP), reporting to the
// proxy as the VTP tunnels do: every callback holding the lock, every
// tunnel ending with exactly one Closed.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "vtp/localproxy/HttpProxyServer.h"

namespace Vtp::InternetExplorerProxy::HttpProxy::Testing {

class CDirectTcpTunnels final : public IHttpProxyTunnels {
 public:
  explicit CDirectTcpTunnels(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock) : lock_(lock) {
    ok = engine_.InitEx(&CDirectTcpTunnels::OnSocketEvent, this, nullptr, nullptr);
  }
  ~CDirectTcpTunnels() { engine_.Exit(); }

  bool Start(const std::string& host, int32_t port, TcpSession::ITcpSession* callback,
             TcpSession::CTcpSessionHandle*& handle, std::string& errorText) override {
    Zorv::Ng::Synchronization::MeasuredCriticalSection& lock = lock_;
    lock.Lock();
    auto* tunnel = new TcpSession::CTcpSessionHandle;
    tunnel->callback = callback;
    CZorvAsyncSocket::TLink* link = nullptr;
    uint32_t error = 0;
    int32_t systemError = 0;
    if (!engine_.StartConnection(host.c_str(), static_cast<uint32_t>(port), nullptr, 0, 3, &link, nullptr, &error,
                                 &systemError, &CDirectTcpTunnels::OnSocketEvent, this)) {
      delete tunnel;
      errorText = CZorvAsyncSocket::GetErrorText(error, systemError);
      lock.Unlock();
      return false;
    }
    links_[tunnel] = link;
    tunnels_[link] = tunnel;
    handle = tunnel;
    ++starts;
    lock.Unlock();
    return true;
  }
  void Write(TcpSession::CTcpSessionHandle* handle, const uint8_t* bytes, uint32_t length) override {
    const auto found = links_.find(handle);
    if (found != links_.end()) engine_.Write(found->second, bytes, length, nullptr, nullptr, nullptr);
  }
  void Close(TcpSession::CTcpSessionHandle* handle) override {
    const auto found = links_.find(handle);
    if (found != links_.end()) engine_.CloseConnection(found->second, nullptr, nullptr);
  }
  // These tunnels read their target at full speed: pacing is the VTP
  // tunnels' (their far end's window); here only the requests are counted.
  void HoldReceiving(TcpSession::CTcpSessionHandle*, bool hold) override { holds += hold ? 1 : 0; }

  bool ok = false;
  std::atomic<int> starts{0};  // tunnels started so far
  int holds = 0;               // HoldReceiving(true) calls, under the lock

 private:
  static void OnSocketEvent(void* context, CZorvAsyncSocket*, uint32_t event, uint32_t, CZorvAsyncSocket::TLink* link,
                            const void*, uint32_t, const void*, uint32_t, const void* data, uint32_t length, uint32_t,
                            uint32_t error, int32_t systemError) {
    auto& self = *static_cast<CDirectTcpTunnels*>(context);
    self.lock_.Lock();
    self.OnEvent(event, link, data, length, error, systemError);
    self.lock_.Unlock();
  }
  void OnEvent(uint32_t event, CZorvAsyncSocket::TLink* link, const void* data, uint32_t length, uint32_t error,
               int32_t systemError) {
    const auto found = tunnels_.find(link);
    if (found == tunnels_.end()) return;
    TcpSession::CTcpSessionHandle* tunnel = found->second;
    switch (event) {
      case CZorvAsyncSocket::eConnected:
        tunnel->callback->ITcpSession_Connected(tunnel, 0);
        break;
      case CZorvAsyncSocket::eData:
        tunnel->callback->ITcpSession_Data(tunnel, 0, static_cast<const uint8_t*>(data), length);
        break;
      case CZorvAsyncSocket::eConnectError:
      case CZorvAsyncSocket::eClosed:
        tunnels_.erase(found);
        links_.erase(tunnel);
        tunnel->callback->ITcpSession_Closed(tunnel, 0, static_cast<int32_t>(error),
                                             CZorvAsyncSocket::GetErrorText(error, systemError));
        delete tunnel;
        break;
      default:
        break;
    }
  }

  Zorv::Ng::Synchronization::MeasuredCriticalSection& lock_;
  CZorvAsyncSocket engine_;
  // Guarded by the lock.
  std::map<TcpSession::CTcpSessionHandle*, CZorvAsyncSocket::TLink*> links_;
  std::map<CZorvAsyncSocket::TLink*, TcpSession::CTcpSessionHandle*> tunnels_;
};

}  // namespace Vtp::InternetExplorerProxy::HttpProxy::Testing
