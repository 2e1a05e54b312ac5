// Event analysis: business events (a logon, a purchase, a changed password
// ...) reported to an event-analysis server, one CEventAnalysisMessage per
// UDP datagram without acknowledgement, and, in a process that analyses
// them, the events others report handed to one receiver.
//
// Configuration (followed through the push service):
//   "connections\eventanalysis\client" "destinationipaddress"  dotted IPv4 address; empty or absent: nothing is sent
//   "connections\eventanalysis\client" "destinationport"       port (low 16 bits); deleting it keeps the last one
//   "connections\eventanalysis\server" "port"                  port events are received on; absent: none
//
//   EventAnalysis& events = CEventAnalysis::Instance();
//   CEventAnalysisMessage event;
//   event.m_cEventType.SetPresent(true);
//   event.m_cEventType.eEventType.Set(CEventAnalysisMessage::ClientLogon);
//   events.SendEvent(event);     // fills SequenceNumber and Originator
//
// Every sent event carries the next number of the process's sequence (0,
// 1, ... across all callers; only events that are sent use one) and the
// sender's computer name, application name and instance number.
//
// Threads: every entry point takes the framework lock, the UDP and push
// callbacks arrive with it held, so the sequence, the sockets and the
// receiver change under it; the receiver is called with it held.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/services/EventAnalysisMessage.h"
#include "net/udp/Udp.h"

namespace Zorv::Ng::EventAnalysis {

// Implemented by a process that analyses events.
class IEventAnalysisReceiver {
 public:
  // The message belongs to the service and is overwritten by the next
  // datagram; `from` is the sender's address.
  virtual void OnEvent(Messages::CEventAnalysisMessage& event, const sockaddr_in& from) = 0;

 protected:
  ~IEventAnalysisReceiver() = default;
};

// What users of the service see.
class EventAnalysis {
 public:
  // Sends an event the caller has built (EventType and features; Subscribe
  // as the caller wishes). Failures are not reported.
  virtual void SendEvent(Messages::CEventAnalysisMessage& event) = 0;
  virtual void SetReceiver(IEventAnalysisReceiver* receiver) = 0;
  virtual void ClearReceiver() = 0;

 protected:
  ~EventAnalysis() = default;
};

namespace _Private {

class CEventAnalysis final : public EventAnalysis,
                             public Configuration::IPushService,
                             public Connections::Udp::IUdp {
 public:
  static constexpr const char* kClientKey = "connections\\eventanalysis\\client";
  static constexpr const char* kServerKey = "connections\\eventanalysis\\server";
  static constexpr const char* kDestinationAddressValue = "destinationipaddress";
  static constexpr const char* kDestinationPortValue = "destinationport";
  static constexpr const char* kPortValue = "port";

  struct SServices {
    Configuration::CConfigurationStore* store = nullptr;  // null: the process-wide ones
    Configuration::CPushService* push = nullptr;
    // The sender's identity; unset: the framework application's.
    std::optional<std::string> computerName;
    std::optional<std::string> applicationName;
    std::optional<int32_t> instanceNumber;
    // Where the server socket binds, network order (0: every address).
    uint32_t serverAddress = 0;
  };

  static CEventAnalysis& Instance();
  explicit CEventAnalysis(SServices services);
  ~CEventAnalysis();
  CEventAnalysis(const CEventAnalysis&) = delete;
  CEventAnalysis& operator=(const CEventAnalysis&) = delete;

  bool Start();
  void Stop();

  void SendEvent(Messages::CEventAnalysisMessage& event) override;
  void SetReceiver(IEventAnalysisReceiver* receiver) override;
  void ClearReceiver() override;

  // For tests and diagnostics (under the framework lock).
  uint32_t GetSequence();
  // The port the server socket is bound on (0: none up).
  uint16_t GetServerPort();
  uint32_t GetClientReference();
  // Datagrams dropped: none was expected (no receiver) or they did not decode.
  uint32_t GetDroppedCount();

 private:
  enum EValue : uintptr_t { kDestinationAddress = 1, kDestinationPort, kServerPort };

  void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                      const Configuration::CConfigurationValue& value, bool deleted) override;
  void OnChangesComplete(uintptr_t) override {}
  void IUdp_Up(uint32_t reference, uintptr_t context, const char* localAddress, uint16_t localPort) override;
  void IUdp_Down(uint32_t reference, uintptr_t context, const Connections::Udp::SUdpError& error) override;
  void IUdp_Data(uint32_t reference, uintptr_t context, const sockaddr_in& from, const uint8_t* data,
                 uint32_t length) override;

  void OpenServer();
  void CloseServer();
  void OpenClient();
  Configuration::CConfigurationStore& Store();
  Configuration::CPushService& Push();

  SServices services_;
  // Guarded by the framework lock.
  bool started_ = false;
  std::string destinationAddress_;
  uint32_t destinationPort_ = 0;
  uint32_t serverPort_ = 0;
  uint32_t clientReference_ = 0;
  uint32_t serverReference_ = 0;
  uint16_t serverBoundPort_ = 0;
  IEventAnalysisReceiver* receiver_ = nullptr;
  uint32_t sequence_ = 0;
  uint32_t dropped_ = 0;
  Messages::CEventAnalysisMessage received_;
};

}  // namespace _Private
}  // namespace Zorv::Ng::EventAnalysis
