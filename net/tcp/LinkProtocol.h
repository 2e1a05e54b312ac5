// CLinkProtocol: what happens on one link above the bytes: its connection
// type and type detection, the frame reader, the watchdog, and (framework
// engine) the capability test and identification exchange.
//
// Both TCP engines keep one per link and drive it from their completions and
// timers; the protocol acts through the link's ILinkProtocolHost (sends,
// deliveries, the link's timer, closing). It holds no socket and no timer,
// so a test drives a whole link's protocol with a fake host and plain times.
//
//   OnConnected        an outbound link connected, before its owner hears of
//                      it: type 1 sends the first watchdog request (and the
//                      framework engine its capability test)
//   StartWatchdog      after the owner heard of a connected or accepted link
//   OnReceived         every completed receive with bytes
//   OnWatchdogTick     every tick of the link's watchdog timer
//   SetConnectionType  the owner changes the type
//   OnRemoved          the link goes: true when its late report is to be cleared
//
// The two dialects differ as the engines do: the framework engine counts
// user data as a sign of life, takes mtWatchdogDisableRequest as "never run
// a watchdog on this link again" and exchanges identification records; the
// client engine only stops the running timer on that request (a later
// change to type 1 starts it again) and ignores the identification types.
//
// Threading: guarded by the engine's lock; every host call is made from
// inside one of the calls above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/tcp/AsyncTcp64LinkIdentificationMessage.h"
#include "net/tcp/CapablePeers.h"
#include "net/tcp/LinkFrameReader.h"
#include "net/tcp/LinkServices.h"
#include "net/tcp/LinkWatchdog.h"

namespace Zorv::Ng::Connections {

// What a link's protocol needs of its engine.
class ILinkProtocolHost {
 public:
  // The engine's clock, milliseconds.
  virtual uint64_t ProtocolNow() = 0;
  // Sends 00 00 00 00 tt as a control send; a send that cannot be started
  // is dropped.
  virtual void SendControlFrame(EMessageType messageType) = 0;
  // Sends a type-1 frame of `messageType` carrying `record` as a control
  // send (identification records).
  virtual void SendRecordFrame(EMessageType messageType, std::span<const uint8_t> record) = 0;
  // Hands one message to the link's owner; false when the link is gone.
  virtual bool DeliverData(const uint8_t* data, size_t length) = 0;
  virtual void StartWatchdogTimer() = 0;
  virtual void StopWatchdogTimer() = 0;
  // Whether the link's socket is still connected (the watchdog acts only then).
  virtual bool LinkConnected() = 0;
  // A frame announced more than kMaxFramePayload: end the link at once.
  virtual void EndLinkFrameTooLarge(uint64_t announced) = 0;
  // The watchdog gave up: close the socket; the failing receive ends the
  // link with the engine's watchdog code.
  virtual void CloseLinkByWatchdog() = 0;
  // The answer is late (raise the status) / on time again (clear it).
  // `measured`: milliseconds since the last control frame was sent.
  virtual void WatchdogLate(uint64_t measured) = 0;
  virtual void WatchdogOnTime(uint64_t measured) = 0;
  // The link's remote IPv4 address and port as its socket address stores
  // them (framework dialect: the capability table's key).
  virtual void RemotePeerKey(uint32_t& address, uint32_t& port) = 0;
  // The link's type changed (detected from the first frame, or set by the
  // owner), for an engine that keeps its own copy of it.
  virtual void LinkTypeChanged(uint32_t) {}

 protected:
  ~ILinkProtocolHost() = default;
};

// The framework engine's state shared by all its links: the capability
// table, the one identification message, and the services it asks.
// Guarded by the engine's lock.
class CLinkIdentityExchange {
 public:
  explicit CLinkIdentityExchange(ILinkIdentityServices& services) : services_(&services) {}

  void SetServices(ILinkIdentityServices& services) { services_ = &services; }
  ILinkIdentityServices& Services() { return *services_; }
  CCapablePeers& CapablePeers() { return capablePeers_; }
  // This process's record, encoded; valid until the next encode on this thread.
  std::span<const uint8_t> EncodeThisParty();
  // A received record; false when it does not decode or lacks the element.
  bool DecodeOtherParty(const uint8_t* data, size_t length, SOtherPartyInformation& out);

 private:
  ILinkIdentityServices* services_;
  CCapablePeers capablePeers_;
  CAsyncTcp64LinkIdentificationMessage message_;
};

class CLinkProtocol final : private ILinkFrameSink {
 public:
  using EDialect = CLinkFrameReader::EDialect;

  // `exchange` is the framework engine's (nullptr for the client dialect).
  CLinkProtocol(EDialect dialect, uint32_t connectionType, uint32_t watchdogIntervalMs, ILinkProtocolHost& host,
                CLinkIdentityExchange* exchange = nullptr);
  CLinkProtocol(const CLinkProtocol&) = delete;
  CLinkProtocol& operator=(const CLinkProtocol&) = delete;

  uint32_t ConnectionType() const { return connectionType_; }
  void OnConnected();
  // Starts the link's watchdog timer when the type is 1, the interval not 0,
  // the watchdog not disabled and no timer runs.
  void StartWatchdog();
  void StopWatchdog();
  void OnReceived(const uint8_t* data, size_t size);
  void OnWatchdogTick();
  // The owner's change of type (the engine checked the value).
  void SetConnectionType(uint32_t connectionType);
  // The link goes: stops the timer; true when a late report is to be cleared.
  bool OnRemoved();

  bool WatchdogTimerRunning() const { return timerRunning_; }
  bool WatchdogDisabled() const { return watchdogDisabled_; }
  const CLinkWatchdog& Watchdog() const { return watchdog_; }
  const CLinkFrameReader& Reader() const { return reader_; }
  const SOtherPartyInformation& OtherParty() const { return otherParty_; }
  void SetOtherParty(const SOtherPartyInformation& other) { otherParty_ = other; }

 private:
  // ILinkFrameSink
  uint32_t FrameConnectionType() override { return connectionType_; }
  void FrameTypeDetected(uint32_t connectionType) override;
  bool FrameData(const uint8_t* data, size_t length) override;
  void FrameControl(EMessageType messageType) override;
  void FrameIdentification(const uint8_t* data, size_t length) override;
  void FrameTooLarge(uint64_t announced) override;

  void SendControl(EMessageType messageType);
  void SendThisPartyInformation(EMessageType messageType);
  void SendCapableTest();
  bool Framework() const { return dialect_ == EDialect::kFramework; }

  const EDialect dialect_;
  const uint32_t intervalMs_;
  ILinkProtocolHost& host_;
  CLinkIdentityExchange* const exchange_;
  uint32_t connectionType_;
  CLinkFrameReader reader_;
  CLinkWatchdog watchdog_;
  bool timerRunning_ = false;
  // The other party sent mtWatchdogDisableRequest (framework dialect: for good).
  bool watchdogDisabled_ = false;
  SOtherPartyInformation otherParty_;
};

}  // namespace Zorv::Ng::Connections
