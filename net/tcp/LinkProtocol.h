// The engine's link protocol: how the bytes of a link are cut into
// messages by its connection type, the control frames of type-1 links
// (watchdog, capability test, identification), and the two-byte header of
// links with flow control.
//
//   type 1: length (32-bit, big-endian), message type (8-bit), payload
//   type 2: length (32-bit, big-endian), payload; length 0 announces a
//           control frame (one type byte)
//   type 3: raw bytes; each receive is one message, each write goes as it is
//   type 0: the first four bytes received decide between 1 and 2
//
// The engine (AsyncTcp64Private.h) calls the CPrivate members declared
// under "link protocol" there; their bodies live in LinkProtocol.cpp. The
// per-link state they keep is SLinkProtocolState, a member of the link
// record. Everything here runs with the engine lock held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/timers/TimersImplementation.h"

namespace Zorv::Ng::Connections {

// Message types of type-1 links.
enum EMessageType : uint8_t {
  mtUnspecified = 0,
  mtWatchdog = 1,
  mtWatchdogResponse = 2,
  mtData = 3,
  mtWatchdogDisableRequest = 4,
  mtOtherPartyCapableTest = 5,
  mtOtherPartyCapableTestResponse = 6,
  mtOtherPartyInformation = 7,
};

// The largest payload a frame may announce; more ends the link.
inline constexpr uint32_t kMaxFramePayload = 104857600;

// Bytes in front of a payload on a link of `type`: 5, 4 or 0; false for
// type 0 and types the engine does not know (the write fails with 19).
bool FrameHeaderSize(uint32_t type, uint32_t& headerSize);
// Writes that header (FrameHeaderSize bytes) for a payload of `length`.
void WriteFrameHeader(uint32_t type, uint32_t length, uint8_t messageType, uint8_t* header);

// What is known of the program at the other end of a link.
struct SOtherPartyInformation {
  std::string hostName;
  uint32_t processNumber = 0;
  std::string application;
  std::string instanceText;
  int32_t instanceNumber = 0;  // -1: read instanceText as the number
  uint32_t portalValue = 0;
  std::string version;
};

// The protocol's state of one link.
struct SLinkProtocolState {
  // Receive state, from one receive to the next.
  uint8_t readState = 0;  // 0 length, 1 message type, 2 payload
  uint8_t lengthBytes[4] = {};
  uint32_t lengthCount = 0;
  uint32_t frameLength = 0;
  int32_t frameType = 0;
  bool identificationPending = false;
  // The payload being gathered: grows as its bytes arrive, never to more
  // than the frame announced.
  std::vector<uint8_t> payload;

  // Watchdog.
  uint32_t watchdogState = 0;  // 0 idle, 1 request outstanding, 2 answered
  uint64_t lastReceiveTick = 0;
  uint64_t lastControlSentTick = 0;
  bool watchdogLate = false;
  TimersV2::TimerHandle watchdogTimer = TimersV2::kNoTimer;

  bool otherPartyKnown = false;
  SOtherPartyInformation otherParty;
};

}  // namespace Zorv::Ng::Connections
