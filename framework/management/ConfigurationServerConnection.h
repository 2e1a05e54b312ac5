// The configuration-server connection: the links of one configuration node.
// It owns the node's management message handler, listens for the nodes
// below on the nine ports of the port plan, keeps one outbound link to the
// node above (found by its address, or by a DNS TXT record naming the
// server for this machine's network), reconnects 10 s after every failure
// or close, and reports link events and the outcome of the initial
// configuration to the local agent as status messages.
//
//   CConfigurationServerConnection::SSettings settings;
//   settings.identity = {0, computer, application, instance, version};
//   settings.serverName = "management.example";   // or serverAddress
//   CConfigurationServerConnection connection(settings);
//   connection.Start();
//   connection.WaitForInitialConfiguration(30000);
//
// Peer classes: a link accepted on 20690, 16100 or 4503 is class 1, on
// 20693 or 16103 class 0, on 20692 or 16102 class 2, on 20691 or 16101
// class 3; the outbound link is class 2 in kind 0, 3 in kind 2, 4 in kinds
// 1 and 3, 6 otherwise. The outbound port by kind: 0 -> 16103, 1 -> 16100,
// 2 -> 16102, 3 -> 16101; other kinds make no outbound link.
//
// The listeners bind to the loopback address unless the settings name
// another; links from other machines would need mutual TLS, which this
// connection does not offer, so any other listen address is refused.
//
// Threads: link events, DNS answers and the reconnect timer arrive with the
// framework lock held; Start and Stop take it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/config/Configuration.h"
#include "framework/management/ManagementMsgHandler.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/timers/Timers.h"
#include "net/dns/Dns.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Event.h"

namespace Zorv::Ng::Configuration {

class CConfigurationServerConnection final : public IConfigurationServerConnection,
                                             public IManagementLinks,
                                             public Connections::IAsyncTcp64Server,
                                             public Connections::IAsyncTcp64ClientOutbound,
                                             public Timers::ITimers,
                                             public Dns::IDns {
 public:
  static constexpr uint32_t kReconnectMs = 10000;
  static constexpr std::array<uint16_t, 9> kPortPlan = {20690, 20691, 20692, 20693, 4503, 16100, 16101, 16102, 16103};
  static constexpr uint32_t kLoopback = 0x7F000001;
  // Status numbers.
  static constexpr uint32_t kLinkStatus = 1570;
  static constexpr uint32_t kInitialConfigurationStatus = 1569;
  static constexpr const char* kInitialConfigurationText =
      "Error loading the initial configuration(is connection with site/master managementservice ok?)";

  struct SSettings {
    CManagementMsgHandler::SIdentity identity;
    // Where the listeners bind (host order): loopback unless set otherwise.
    uint32_t listenAddress = kLoopback;
    bool listen = true;
    // The node above: a dotted address, or a name whose TXT records name it.
    std::string serverAddress;
    std::string serverName;
    // The DNS server asked for the TXT records (dotted); empty: the system's.
    std::string dnsServer;
    // Run at once without an upstream (the top of the management network).
    bool root = false;
  };
  // The parts it works with; null: the process-wide ones.
  struct SParts {
    CManagementMsgHandler::SParts handler;
    Connections::CAsyncTcp64* engine = nullptr;
    Timers::CTimers* timers = nullptr;
    Fcr::CFcrMessageConnection* status = nullptr;
  };

  explicit CConfigurationServerConnection(SSettings settings);
  CConfigurationServerConnection(SSettings settings, SParts parts);
  ~CConfigurationServerConnection();
  CConfigurationServerConnection(const CConfigurationServerConnection&) = delete;
  CConfigurationServerConnection& operator=(const CConfigurationServerConnection&) = delete;

  static uint32_t ClassOfListeningPort(uint16_t port);
  static uint32_t ClassOfOutboundLink(int32_t kind);
  // 0: no outbound link in this kind.
  static uint16_t OutboundPort(int32_t kind);

  // Opens the listeners and starts the outbound cycle (at once). False with
  // GetErrorText when a listener could not be opened or the listen address
  // is not the loopback one.
  bool Start() override;
  void Stop() override;
  std::string GetErrorText() const;

  bool WaitForInitialConfiguration(uint32_t timeoutMs);
  bool IsInitialConfigurationLoaded() const;
  CManagementMsgHandler& Handler() { return *handler_; }
  // The address of the server the outbound link goes to (empty: none yet).
  std::string GetServerAddress() const;
  bool HasOutboundLink() const;

  bool SendUpstream(CManagementServiceMessage& message) { return handler_->SendUpstream(message); }
  bool SendDownstream(CManagementServiceMessage& message) { return handler_->SendDownstream(message); }
  void SendToPeer(CManagementServiceMessage& message, uint32_t peerId) { handler_->SendToPeer(message, peerId); }

  // IManagementLinks
  bool WriteToPeer(uint32_t peerId, const uint8_t* data, uint32_t length) override;
  void OnInitialConfigurationLoaded(bool success) override;
  // Link events
  void IAsyncTcp64ServerAccept(void* context, uint32_t listeningLink, uint32_t newLink) override;
  void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                     const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                              const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;
  // Reconnect timer, DNS answers
  void ITimersExpiry(const void* key) override;
  void IDns_Success(uint32_t reference, uint32_t context, const std::vector<std::string>& results) override;
  void IDns_Failed(uint32_t reference, uint32_t context, const std::string& text, int32_t code) override;

 private:
  class CInbound;
  void Connect();
  void Query();
  void StartReconnectTimer();
  void SendLinkStatus(int32_t type, const std::string& address, const std::string& errorText);
  std::string RemoteAddressText(uint32_t link);

  const SSettings settings_;
  Connections::CAsyncTcp64& engine_;
  Timers::CTimers& timers_;
  Fcr::CFcrMessageConnection& status_;
  std::unique_ptr<CInbound> inbound_;
  std::unique_ptr<CManagementMsgHandler> handler_;
  // Guarded by the framework lock.
  bool started_ = false;
  bool stopping_ = false;
  uint32_t outboundLink_ = 0;
  bool outboundConnected_ = false;
  std::vector<uint32_t> listeners_;
  std::set<uint32_t> inboundLinks_;  // accepted links, cancelled at the stop
  std::string serverAddress_;
  uint32_t dnsReference_ = 0;
  bool initialConfigurationLoaded_ = false;
  std::string errorText_;
  Platform::CEvent loadedEvent_{Platform::CEvent::EReset::Manual};
};

}  // namespace Zorv::Ng::Configuration
