// CPasResponder: the proxy-information (PAS) service of the VTP proxy
// stand-in. It answers each PasInfoRequest as scripted: a PasInfoResponse
// with a proxy list, well-known servers and options; a PasReject with or
// without a reason; silence; or the end of the PAS session. It can also
// refuse the PAS session itself. Every request is recorded.
//
//   auto pas = std::make_shared<CPasResponder>();
//   CPasResponder::SAnswer answer;
//   answer.proxies = {{"127.1.2.3", "proxy1"}};
//   pas->SetAnswer(answer);                 // for every request
//   pas->Queue({.mode = CPasResponder::EMode::kSilent});  // but the next one
//   proxy.RegisterService("PAS", pas);
//
// Threads: the stand-in calls it on its own thread; the setters and
// Requests() may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/vtpproxy/VtpProxyService.h"

namespace Zorv::VtpProxy {

class CPasResponder final : public IVtpProxyService {
 public:
  enum class EMode {
    kAnswer,  // PasInfoResponse
    kReject,  // PasReject
    kSilent,  // nothing
    kEnd,     // the stand-in ends the PAS session
  };
  struct SServer {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> addresses;
  };
  struct SAnswer {
    EMode mode = EMode::kAnswer;
    std::vector<std::pair<std::string, std::string>> proxies;  // address, service name
    std::vector<SServer> servers;
    std::vector<std::pair<std::string, std::string>> options;  // name, value
    bool withReason = true;                                    // reject
    std::string reason = "Rejected by the stand-in";
  };
  // What a request carried.
  struct SRequest {
    uint32_t connection = 0;
    int32_t messageType = 0;
    std::string uniqueKey;
    int32_t build = 0;
    std::string applicationName;
    std::vector<std::string> failedProxies;  // addresses
    int proxyRecords = 0;                    // proxy statistics records
    int retrieverRecords = 0;
    std::string dump;
  };

  // The answer to every request that no queued answer takes.
  void SetAnswer(SAnswer answer);
  // Answers for the next requests, in order, before the standing one.
  void Queue(SAnswer answer);
  // While set, PAS sessions are refused.
  void SetRefuseSessions(bool refuse);
  std::vector<SRequest> Requests();
  int SessionsOpened();

  bool IVtpProxyService_Open(CVtpProxySession& session, int32_t& code, std::string& reason) override;
  void IVtpProxyService_Data(CVtpProxySession& session, const uint8_t* bytes, uint32_t length) override;

 private:
  std::mutex mutex_;
  SAnswer answer_;
  std::deque<SAnswer> queued_;
  bool refuse_ = false;
  int opened_ = 0;
  std::vector<SRequest> requests_;
};

}  // namespace Zorv::VtpProxy
