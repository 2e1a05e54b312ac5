// CZorvAsyncSocks: the client TCP engine whose outbound links may be carried
// through a proxy.
//
// In one of four modes it opens an outbound link: SOCKS 4, SOCKS 5 (with
// optional RFC 1929 user name and password), HTTP CONNECT (with optional
// Basic proxy authorisation) or direct. Through a proxy it opens a raw link
// to the proxy, runs the proxy's handshake on it (TunnelHandshake.h) and
// only then tells its owner eConnected; from then on the link is an
// ordinary link of connection type 1 to the target and every event passes
// to the owner unchanged. Direct links are type-1 links to the target.
//
//   CZorvAsyncSocks socks;
//   socks.Init(CZorvAsyncSocks::eHttpConnect, &proxy, "user", "secret", &OnEvent, this, &error, &system);
//   socks.Connect("203.0.113.5", 443, nullptr, 0, &link, &error, &system);
//   ... OnEvent(eConnected) ... socks.Write(link, ...) ... socks.Exit();
//
// What the owner hears of a tunnelled link: eConnected once the proxy has
// granted the tunnel (data: the proxy's reply followed by a zero), or one
// eConnectError, whose text (with its terminating zero) says why:
//   - the proxy could not be reached: the engine's own eConnectError;
//   - the proxy refused (SOCKS 4, HTTP): the refusal's text ("Socks4 request
//     rejected or failed", "407 Proxy Authentication Required"), error 0
//     and the proxy's status code as the system error; the link to the
//     proxy is then ended and its close not reported;
//   - the link ended before the tunnel stood (SOCKS 5 after a refusal, any
//     proxy closing in the middle): the text of where the handshake stood,
//     with the close's error and system error.
// Bytes that arrive right behind the proxy's reply are the target's and go
// to the link's framing like any later receive.
//
// The HTTP request always names port 443 of the target; the port given to
// Connect is used by the SOCKS requests and direct links only.
//
// A target given by name is resolved by the client engines' DNS worker
// (ZorvAsyncSocketDnsQuery.h), never on the caller's thread: a direct link
// resolves it as StartConnection does; through a proxy it is resolved while
// the link to the proxy is made, and the first request goes out once both
// are done. A name that does not resolve ends the link with one
// eConnectError, an empty text and error 17 (eGetHostNameFailed).
//
// Threads: as CZorvAsyncSocket. The tunnel lock guards the tunnel table, the
// mode and the proxy settings; it is never held while the owner is called.
// The engine's callbacks and the target's lookups take it; the lookups of a
// tunnel answer on the DNS worker's thread.
// Each link's handshake state is its own, so links may be opened at once.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/client/ZorvAsyncSocket.h"
#include "net/client/ZorvAsyncSocketDnsQuery.h"

namespace Zorv::Net::Client {
class CTunnelHandshake;
}

class CZorvAsyncSocks : public CZorvAsyncSocket, private CZorvAsyncSocket::IDnsQuery {
 public:
  enum EMode : uint32_t {
    eSocks4 = 0,
    eSocks5 = 1,
    eHttpConnect = 2,
    eDirect = 3,
  };

  explicit CZorvAsyncSocks(Zorv::Platform::IClock* clock = nullptr);
  ~CZorvAsyncSocks() override;

  // Stores the mode, the proxy's IPv4 address (with its port, network order;
  // not needed for eDirect), the user name and password (null: empty) and
  // the owner's callback, then starts the engine (watchdog 10000 ms, workers
  // chosen by the engine). False for an unknown mode (eUnknownConnectionType),
  // a missing proxy address (eInvalidNullHandle), a SOCKS 5 credential over
  // 255 bytes (eBufferTooSmall), or the engine's own failure.
  bool Init(uint32_t mode, const sockaddr_in* proxyAddress, const char* proxyUser, const char* proxyPassword,
            CallbackEx callback, void* context, uint32_t* error, int32_t* systemError);
  // Later links go straight to their target.
  void SetDirect();
  // Later links go through this HTTP proxy.
  void SetHttpProxy(const sockaddr_in& proxyAddress, const char* proxyUser, const char* proxyPassword);

  // Opens a link to `host` (a dotted IPv4 address or a name, IPv4 only),
  // through the proxy unless the mode is direct. connectData as
  // StartConnection's. False with eGetHostNameFailed for an empty host, or
  // when a name cannot be handed to the DNS worker; no link is made then.
  bool Connect(const char* host, uint32_t port, const void* connectData, uint32_t connectDataLength, TLink** link,
               uint32_t* error, int32_t* systemError);

  uint32_t Mode();
  // For tests: links whose tunnel entry is still kept.
  size_t TunnelCount();

 private:
  struct TTunnelEntry;

  static void Signal(void* context, CZorvAsyncSocket* engine, uint32_t event, uint32_t port, TLink* link,
                     const void* listenData, uint32_t listenDataLength, const void* connectData,
                     uint32_t connectDataLength, const void* data, uint32_t length, uint32_t reference,
                     uint32_t error, int32_t systemError);
  struct SEventArgs;
  void OnSignal(const SEventArgs& args);
  void PassOn(const SEventArgs& args);
  void Report(const SEventArgs& args, uint32_t event, const std::string& text, uint32_t error, int32_t systemError);
  void SendRaw(TLink* link, const void* data, size_t size);
  // A tunnel's target, resolved: its first request may go out now.
  void IDnsQueryFailed(uintptr_t context, const std::string& errorText, const uint32_t& errorCode) override;
  void IDnsQuerySuccess(uintptr_t context, const std::vector<std::string>& addresses,
                        const std::vector<std::string>& names, const std::vector<std::string>& texts) override;
  void TargetResolved(uint64_t lookup, const std::string& address);

  std::mutex tunnelLock_;
  std::map<TLink*, std::unique_ptr<TTunnelEntry>> tunnels_;  // guarded by tunnelLock_
  uint32_t mode_ = eDirect;                                  // guarded by tunnelLock_
  sockaddr_in proxyAddress_{};                               // guarded by tunnelLock_
  std::string proxyUser_;                                    // guarded by tunnelLock_
  std::string proxyPassword_;                                // guarded by tunnelLock_
  uint64_t lastLookup_ = 0;                                  // guarded by tunnelLock_
  // Set by Init before the engine starts.
  CallbackEx callback_ = nullptr;
  void* context_ = nullptr;
};
