/*
 * Turns the events of one link (connected, bytes received, timer tick, type change, removal) into
 * sends, timer calls and deliveries on its host. Received bytes go through the frame reader, which
 * calls back into the Frame methods; these answer control frames, pass data to the owner and store
 * the other party's record. Control frames go out through SendControl so that the watchdog knows
 * when the last one left. The capability test and the records also need the exchange shared by the
 * engine's links.
 */
#include "net/tcp/LinkProtocol.h"

namespace Zorv::Ng::Connections {

std::span<const uint8_t> CLinkIdentityExchange::EncodeThisParty() {
  EncodeIdentification(message_, services_->GetThisPartyIdentity());
  // The span owns nothing, so SendThisPartyInformation hands it to the host within the same call.
  return {message_.GetEncodedData(), message_.GetEncodedLength()};
}

bool CLinkIdentityExchange::DecodeOtherParty(const uint8_t* data, size_t length, SOtherPartyInformation& out) {
  if (!DecodeIdentification(message_, data, length, out)) return false;
  // The process number is not taken from the record: it is looked up here by application name.
  out.processNumber = services_->ProcessNameToNumber(out.application);
  return true;
}

// An exchange passed with the client dialect is dropped, so a null exchange_ is the one test that
// switches off the capability test and the records.
CLinkProtocol::CLinkProtocol(EDialect dialect, uint32_t connectionType, uint32_t watchdogIntervalMs,
                             ILinkProtocolHost& host, CLinkIdentityExchange* exchange)
    : dialect_(dialect),
      intervalMs_(watchdogIntervalMs),
      host_(host),
      exchange_(dialect == EDialect::kFramework ? exchange : nullptr),
      connectionType_(connectionType),
      reader_(dialect),
      watchdog_(/*dataIsSignOfLife=*/dialect == EDialect::kFramework) {}

void CLinkProtocol::OnConnected() {
  if (connectionType_ != eZorvAsyncSocket) return;
  SendControl(mtWatchdog);
  SendCapableTest();
}

void CLinkProtocol::StartWatchdog() {
  if (connectionType_ != eZorvAsyncSocket || intervalMs_ == 0) return;
  if (watchdogDisabled_ || timerRunning_) return;
  // Set before the host is called; together with the check in StopWatchdog it keeps the host's
  // starts and stops strictly alternating.
  timerRunning_ = true;
  host_.StartWatchdogTimer();
}

void CLinkProtocol::StopWatchdog() {
  if (!timerRunning_) return;
  timerRunning_ = false;
  host_.StopWatchdogTimer();
}

void CLinkProtocol::OnReceived(const uint8_t* data, size_t size) { reader_.Read(data, size, *this); }

void CLinkProtocol::OnWatchdogTick() {
  if (connectionType_ != eZorvAsyncSocket || !host_.LinkConnected()) return;
  const uint64_t now = host_.ProtocolNow();
  switch (watchdog_.Tick(now, intervalMs_)) {
    case CLinkWatchdog::EAction::kSendRequest:
      SendControl(mtWatchdog);
      break;
    case CLinkWatchdog::EAction::kLate:
      // Measured from the last control frame: a request sent at 10000 and a tick at 20001 report
      // 10001.
      host_.WatchdogLate(now - watchdog_.LastControlSent());
      break;
    case CLinkWatchdog::EAction::kClose:
      host_.CloseLinkByWatchdog();
      break;
    case CLinkWatchdog::EAction::kNone:
      break;
  }
}

void CLinkProtocol::SetConnectionType(uint32_t connectionType) {
  if (connectionType == connectionType_) return;
  if (connectionType_ == eZorvAsyncSocket) StopWatchdog();
  // The new type must be in place before StartWatchdog, which refuses any type but 1. After a
  // disable request in the framework dialect the watchdog request below still goes out, but the
  // timer stays off.
  connectionType_ = connectionType;
  host_.LinkTypeChanged(connectionType);
  if (connectionType_ != eZorvAsyncSocket) return;
  SendControl(mtWatchdog);
  StartWatchdog();
}

bool CLinkProtocol::OnRemoved() {
  StopWatchdog();
  return watchdog_.TakeLateOnRemoval();
}

void CLinkProtocol::FrameTypeDetected(uint32_t connectionType) {
  connectionType_ = connectionType;
  host_.LinkTypeChanged(connectionType);
  if (connectionType != eZorvAsyncSocket) return;
  // The other party opened with a watchdog request: run ours too.
  StartWatchdog();
  SendControl(mtWatchdog);
}

bool CLinkProtocol::FrameData(const uint8_t* data, size_t length) {
  // Noted before the delivery, because the owner may change the link's type from inside
  // DeliverData.
  watchdog_.DataReceived(host_.ProtocolNow());
  return host_.DeliverData(data, length);
}

void CLinkProtocol::FrameControl(EMessageType messageType) {
  switch (messageType) {
    case mtWatchdog:
      SendControl(mtWatchdogResponse);
      break;
    case mtWatchdogResponse: {
      const uint64_t now = host_.ProtocolNow();
      if (watchdog_.AnswerReceived(now)) host_.WatchdogOnTime(now - watchdog_.LastControlSent());
      break;
    }
    case mtWatchdogDisableRequest:
      // The framework engine never runs this link's watchdog again; the
      // client engine only stops the timer that runs now.
      if (Framework()) watchdogDisabled_ = true;
      StopWatchdog();
      break;
    case mtOtherPartyCapableTest:
      SendThisPartyInformation(mtOtherPartyCapableTestResponse);
      break;
    case mtOtherPartyCapableTestResponse:
      if (exchange_) {
        uint32_t address = 0, port = 0;
        host_.RemotePeerKey(address, port);
        exchange_->CapablePeers().MarkCapable(address, port);
      }
      // Our record answers theirs. The receiver sends nothing back for mtOtherPartyInformation,
      // which ends the exchange.
      SendThisPartyInformation(mtOtherPartyInformation);
      break;
    default:
      break;
  }
}

void CLinkProtocol::FrameIdentification(const uint8_t* data, size_t length) {
  // A record that does not decode is dropped: the link runs on without it.
  SOtherPartyInformation other;
  // Decoding into a local keeps the record stored earlier intact when this one fails.
  if (exchange_ && exchange_->DecodeOtherParty(data, length, other)) otherParty_ = std::move(other);
}

void CLinkProtocol::FrameTooLarge(uint64_t announced) { host_.EndLinkFrameTooLarge(announced); }

// Requests, answers and capability tests alike move LastControlSent, the start of the late and
// on-time measurements. Record frames bypass this method and do not.
void CLinkProtocol::SendControl(EMessageType messageType) {
  host_.SendControlFrame(messageType);
  watchdog_.ControlSent(host_.ProtocolNow());
}

void CLinkProtocol::SendThisPartyInformation(EMessageType messageType) {
  if (!exchange_) return;
  host_.SendRecordFrame(messageType, exchange_->EncodeThisParty());
}

void CLinkProtocol::SendCapableTest() {
  if (!exchange_) return;
  uint32_t address = 0, port = 0;
  host_.RemotePeerKey(address, port);
  // StartTest decides by address and port whether this peer is tested; on false no frame is sent.
  if (exchange_->CapablePeers().StartTest(address, port)) SendControl(mtOtherPartyCapableTest);
}

}  // namespace Zorv::Ng::Connections
