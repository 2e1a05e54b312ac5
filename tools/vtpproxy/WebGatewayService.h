// The stand-in's web gateway (register it under the address of the
// "VtpWebGateway" well-known server the client is configured with). Each
// session carries one CWebGatewayMsg request; the gateway fetches the URL
// with libcurl and streams the answer back: a WebRequestText message per
// line (without its line feed), a WebRequestData message per chunk of the
// body, or one WebRequestSize message with the Content-Length. It then ends
// the session with code 0, or with the HTTP status (or 1 for a transfer
// that failed) and a reason when the fetch failed.
//
//   proxy.RegisterService("10.20.0.6:3200", std::make_shared<CWebGatewayService>(proxy));
//
// Threads: the service's calls run on the stand-in's thread; each fetch runs
// on a thread of its own and sends through the stand-in's command queue, in
// order, and nothing once its session has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/vtpproxy/VtpProxyService.h"

namespace Zorv::VtpProxy {

class CVtpProxy;

class CWebGatewayService final : public IVtpProxyService {
 public:
  explicit CWebGatewayService(CVtpProxy& proxy);
  ~CWebGatewayService() override;
  CWebGatewayService(const CWebGatewayService&) = delete;
  CWebGatewayService& operator=(const CWebGatewayService&) = delete;

  bool IVtpProxyService_Open(CVtpProxySession& session, int32_t& code, std::string& reason) override;
  void IVtpProxyService_Data(CVtpProxySession& session, const uint8_t* bytes, uint32_t length) override;
  void IVtpProxyService_Closed(CVtpProxySession& session) override;

  // Each request's dump as it arrived (any thread).
  std::vector<std::string> Requests() const;

  class CFetch;

 private:
  using Key = std::pair<uint32_t, uint8_t>;  // link, channel

  CVtpProxy& proxy_;
  std::map<Key, std::unique_ptr<CFetch>> fetches_;  // stand-in thread only
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
};

}  // namespace Zorv::VtpProxy
