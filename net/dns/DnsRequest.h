// One framework DNS request (Dns.h): it writes its query, hands it with its
// servers to a transport (UDP or TCP), reads the answer the transport hands
// back and reports the outcome to its requester; then it destroys itself.
//
// Created by StartQuery, found again by its system reference (CancelQuery,
// tests). The query id comes from the system's secure random source; the
// transport takes only an answer with that id and the question asked, from
// a server it asked.
//
// Guarded by the framework lock: created and cancelled with it held, and
// every event (transport outcome, timer) arrives with it held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/timers/Timers.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsQueryWriter.h"
#include "net/dns/DnsTransport.h"

namespace Zorv::Ng::Dns::_Private {

class CDnsUdpTransport;
class CDnsTcpTransport;

// Texts the request reports.
inline constexpr const char* kTextQueriesDoNotMatch = "The queries do not match";
inline constexpr const char* kTextUdpNotOurAnswer = "Udp answer received that is not an answer to our question";
inline constexpr const char* kTextNotDecoded = "Result could not be decoded";
inline constexpr const char* kTextNameNotWritable = "The name cannot be asked for";
inline constexpr const char* kTextUnknownTransport = "Unknown transport";
inline constexpr const char* kLocalhostAddress = "127.0.0.1";
inline constexpr uint32_t kLocalhostDelayMs = 10;

class CDnsRequest final : public IDnsTransport, public Timers::ITimers {
 public:
  // At the system's DNS servers (DnsServers.h).
  CDnsRequest(uint32_t transport, uint32_t type, const std::string& name, IDns* requester, uint32_t context,
              uint32_t* reference);
  // At `server` only.
  CDnsRequest(uint32_t transport, uint32_t type, const std::string& name, const std::string& server,
              IDns* requester, uint32_t context, uint32_t* reference);
  // Releases the reference; destroys a UDP transport, detaches a TCP one.
  ~CDnsRequest();
  CDnsRequest(const CDnsRequest&) = delete;
  CDnsRequest& operator=(const CDnsRequest&) = delete;

  void IDnsTransport_Received(const uint8_t* data, uint32_t length) override;
  void IDnsTransport_Failed(const std::string& text) override;
  // The localhost answer, or a failure found while starting, is due.
  void ITimersExpiry(const void* key) override;
  // Reports `text` as the failure now and goes (StopAllQueries).
  void Stop(const std::string& text) { Fail(text); }

  // For tests.
  uint32_t Reference() const { return reference_; }
  uint16_t QueryId() const { return queryId_; }
  const std::string& Name() const { return name_; }
  const std::vector<std::string>& Servers() const { return servers_; }
  bool UsesTcp() const { return usesTcp_; }

 private:
  void Start(uint32_t transport, uint32_t type);
  // Reports after the creation has returned (the timer's expiry).
  void ReportLater(const std::string& failure);
  void Succeed(const std::vector<std::string>& results);
  void Fail(const std::string& text);
  // The reference goes before the requester hears, so a CancelQuery from
  // inside the callback finds nothing.
  void ReleaseReference();

  std::vector<std::string> servers_;
  IDns* const requester_;
  const uint32_t context_;
  uint32_t reference_ = 0;
  uint16_t queryId_ = 0;
  std::string name_;
  CDnsQueryWriter writer_;
  CDnsUdpTransport* udpTransport_ = nullptr;
  CDnsTcpTransport* tcpTransport_ = nullptr;
  bool usesTcp_ = false;
  // Empty: the timer answers localhost; otherwise the failure to report.
  std::string laterFailure_;
  bool timerRunning_ = false;
};

}  // namespace Zorv::Ng::Dns::_Private
