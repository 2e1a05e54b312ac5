// The version-server client: asks the version server whether this
// application, in this version, may run. It resolves the server's name,
// opens a framework TCP link to it, sends one request describing the
// application, its version, the framework's and every registered
// component's version, and takes the one answer. Every failure is logged and
// retried 10 s later until an answer has arrived.
//
//   CVersionServer& client = CVersionServer::GetVersionServer();
//   client.Configure(settings);   // the server's name (and DNS server) and who this is
//   client.Start();
//   ... with the framework lock released:
//   const int32_t answer = client.WaitForResult();   // CVersionServerMessage::EResponse
//
// Threads: DNS, link and timer events arrive with the framework lock held;
// Start and Stop take it; WaitForResult is called without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/management/VersionServerMessage.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/Dns.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Event.h"

namespace Zorv::Ng::VersionServer::_Private {

class CVersionServer final : public Dns::IDns, public TimersV2::ITimers, public Connections::IAsyncTcp64ClientOutbound {
 public:
  static constexpr uint16_t kPort = 1084;
  static constexpr uint32_t kRetryMs = 10000;
  static constexpr uint32_t kStatusNumber = 1239;

  struct SSettings {
    std::string hostName;
    uint16_t port = kPort;
    std::string dnsServer;  // dotted; empty: the system's servers
    std::string applicationName;
    std::string instanceText = "0";
    std::string computerName;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    int32_t buildVersion = 0;
    std::string osSpecificInfo;
  };
  struct SParts {
    Connections::CAsyncTcp64* engine = nullptr;
    TimersV2::Timers* timers = nullptr;
    Fcr::CFcrMessageConnection* status = nullptr;
  };

  static CVersionServer& GetVersionServer();
  CVersionServer();
  explicit CVersionServer(SParts parts);
  ~CVersionServer();
  CVersionServer(const CVersionServer&) = delete;
  CVersionServer& operator=(const CVersionServer&) = delete;

  void Configure(const SSettings& settings);
  void Start();
  void Stop();
  // Blocks until the first answer; its EResponse value.
  int32_t WaitForResult();
  // Like WaitForResult, false when no answer came in time.
  bool WaitForResult(uint32_t timeoutMs, int32_t& answer);
  // Every failure text so far (each is also logged).
  std::vector<std::string> GetFailures() const;
  bool HasRetryPending() const;

  void IDns_Success(uint32_t reference, uint32_t context, const std::vector<std::string>& results) override;
  void IDns_Failed(uint32_t reference, uint32_t context, const std::string& text, int32_t code) override;
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;
  void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                     const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                              const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;

 private:
  void Lookup();
  void Failed(const std::string& text);
  void SendStatus(int32_t type);

  Connections::CAsyncTcp64* engine_;
  TimersV2::Timers* timers_;
  Fcr::CFcrMessageConnection* status_;
  // Guarded by the framework lock.
  SSettings settings_;
  CVersionServerMessage message_;
  uint32_t dnsQuery_ = 0;
  uint32_t link_ = 0;
  TimersV2::TimerHandle retryTimer_ = TimersV2::kNoTimer;
  bool answered_ = false;
  int32_t answer_ = 0;
  std::vector<std::string> failures_;
  Platform::CEvent answerEvent_{Platform::CEvent::EReset::Manual};
};

}  // namespace Zorv::Ng::VersionServer::_Private
