// The stand-in's TCP tunnel service (register it under the address of the
// "VtpTcpProxy" well-known server the client is configured with). Each
// session is one tunnel: the client's Cmd_CreateConnection makes the
// service connect to the target; bytes then flow both ways as
// Cmd_WriteData and Notify_ReceivedData; each finished write is confirmed
// with Notify_DataWritten (write ids count from 1). The target's close, a
// failed connect, a failed read or write and the client's
// Cmd_CloseConnection are reported as Notify_Closed or Notify_ConnectError
// with an ErrorInfo (framework connection error code, errno as detail);
// the client then ends the session. As a proxy must, each tunnel sends at
// most kWindowFrames data frames ahead of the client's acknowledgements: it
// reads the target no faster than the client takes what it sends.
//
//   auto tunnels = std::make_shared<CTunnelService>(proxy);
//   proxy.RegisterService("10.20.0.5:3100", tunnels);
//
// Threads: the service's calls run on the stand-in's thread; each tunnel
// has a worker thread of its own that connects, reads the target and writes
// to it, and sends to the client through the stand-in's command queue, so
// that every notification of a tunnel goes out in order and none after the
// tunnel has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tools/vtpproxy/VtpProxyService.h"

namespace Vtp {
class CVtpTcpProxyMessage;
}

namespace Zorv::VtpProxy {

class CVtpProxy;

class CTunnelService final : public IVtpProxyService {
 public:
  // Data frames a tunnel sends the client without their acknowledgement
  // (each carries at most 16 KiB of the target's bytes).
  static constexpr uint32_t kWindowFrames = 16;

  explicit CTunnelService(CVtpProxy& proxy);
  ~CTunnelService() override;
  CTunnelService(const CTunnelService&) = delete;
  CTunnelService& operator=(const CTunnelService&) = delete;

  bool IVtpProxyService_Open(CVtpProxySession& session, int32_t& code, std::string& reason) override;
  void IVtpProxyService_Data(CVtpProxySession& session, const uint8_t* bytes, uint32_t length) override;
  void IVtpProxyService_Acknowledged(CVtpProxySession& session, uint32_t size) override;
  void IVtpProxyService_Closed(CVtpProxySession& session) override;

  // Target connections made so far (any thread).
  int Connects() const { return connects_.load(); }

  class CTunnel;

 private:
  using Key = std::pair<uint32_t, uint8_t>;  // link, channel

  CVtpProxy& proxy_;
  std::unique_ptr<Vtp::CVtpTcpProxyMessage> message_;  // stand-in thread only
  std::map<Key, std::unique_ptr<CTunnel>> tunnels_;   // stand-in thread only
  std::atomic<int> connects_{0};
};

}  // namespace Zorv::VtpProxy
