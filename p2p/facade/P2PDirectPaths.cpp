// Direct paths between users: the starts and connects of calls and sessions
// between users, their test messages and timers, and the one-time SIP probe.
//
// A start claims a slot and builds the own media description from the
// stored NAT result, after getting a public source port the way the own NAT
// type calls for (a SIP probe to the V-Stun server, a port prediction, or a
// socket of the call's own). A connect stores the other side's description
// and probes its candidate addresses with two-byte test messages every
// 250 ms until the peer's first message connects the slot (the receive
// path), the engine switches to trickle mode (every 1000 ms), or the test
// time-out reports "TIMEOUT" through the engine's call set-up callback.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "framework/util/FileVersion.h"
#include "net/udp/RtpHeader.h"
#include "p2p/P2PDetection.h"
#include "p2p/facade/OneTimeSip.h"
#include "p2p/facade/P2PInterface.h"

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::LogTrace::CTraceOutputPause;

namespace {

// NAT types that decide how a call gets its public port.
constexpr uint32_t kSymmetricSipAware = 7;
constexpr uint32_t kSymmetricPredictable = 8;
constexpr uint32_t kPortPreservation = 11;
constexpr uint32_t kPortRestrictedCone = 3;
constexpr uint32_t kSymmetricSipAwarePortRestricted = 6;

constexpr uint32_t kStreamIdFlag = 0x40;
constexpr uint32_t kTestIntervalMs = 250;
constexpr uint32_t kTrickleIntervalMs = 1000;
constexpr uint8_t kTrickle = 3;
constexpr uint16_t kSipPort = 5060;
// Relay modes: 3 connects the slot through the relay at once.
constexpr int32_t kRelayConnected = 3;

sockaddr_in SocketAddress(uint32_t address, uint32_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(static_cast<uint16_t>(port));
  return to;
}

// RTP framing carries the first codec under its payload type; a peer that
// lists no codec leaves nothing to refuse.
bool HasRtpPayload(const IEMediaInfoV2& media) {
  return !media.bZorvCustom3 || media.validCodecs == 0 ||
         VocoderTypeToRtpPayloadType(static_cast<int>(media.codecs[0])) >= 0;
}

bool IsOneOf(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t each : types)
    if (each == type) return true;
  return false;
}

std::string UserAgent() {
  Zorv::Ng::CFileVersion version;
  return version.QueryStringValue("ProductName") + " " + version.QueryStringValue("ProductVersion");
}

// The own media description of a call between users, from the stored NAT result.
void FillOwnDescription(IEMediaInfoV2& media, const CP2PInterface::NatResult& nat, uint16_t internalPort) {
  const uint32_t port = internalPort != 0 ? internalPort : nat.port;
  in_addr address{};
  media.publicAddress = ::inet_pton(AF_INET, nat.address.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
  media.publicPort = port;
  media.ePublicPortInfoType = port != 0 ? PublicPortKnown : PublicPortUnknown;
  media.uiNrOfPublicPorts = 1;
  media.iPublicPortStep = nat.prophecy;
  media.eInternetConnectionType = nat.type;
}

}  // namespace

uint32_t CP2PInterface::StartOutboundP2PSession(CP2PReference* owner, int& id, IEMediaInfoV2& media,
                                                uint32_t predictionTimeoutMs, int32_t testTimeoutMs) {
  ZORV_TRACE("CP2PInterface::StartOutboundP2PSession");
  ZORV_TRACE_SCOPE();
  if (!ClaimCallID(id)) return P2P_NO_FREE_CALLID;
  ::CallSlot& slot = slots_[id];
  media.uiStreamId = static_cast<uint32_t>(id) | kStreamIdFlag;
  media.bZorvCustom1 = media.bZorvCustom2 = media.bZorvCustom3 = 1;
  media.bRtp = 0;
  slot.owner = owner;
  slot.isP2P = true;
  slot.inbound = false;
  slot.testTimeout = testTimeoutMs;
  if (!natValid_) {
    media.eInternetConnectionType = 0;
    media.ePublicPortInfoType = PublicPortUnknown;
    media.uiNrOfPublicPorts = 0;
    media.iPublicPortStep = 0;
    return P2P_ERROR;  // the id stays claimed: the owner ends it
  }
  uint32_t code = P2P_OK;
  CP2PDetection* detection = link_->Detection();
  switch (natResult_.type) {
    case kSymmetricSipAware:
      if (detection) {
        detection->ClaimInternalSourcePortBySip(id);
        slot.oneTimeSipPending = true;
        code = P2P_WAIT_FOR_RESULT;
      }
      break;
    case kSymmetricPredictable:
      if (detection) code = detection->PredictExternalSourcePort(id, predictionTimeoutMs) ? P2P_WAIT_FOR_RESULT : P2P_ERROR;
      break;
    case kPortPreservation: {
      // A failed claim leaves the call on the main socket.
      std::string error;
      if (!link_->ClaimInternalSourcePort(slot.listenLink, slot.internalPort, error))
        ZORV_TRACE("CP2PInterface::StartOutboundP2PSession - %s", error.c_str());
      break;
    }
    default: break;
  }
  FillOwnDescription(media, natResult_, slot.internalPort);
  return code;
}

uint32_t CP2PInterface::StartInboundP2PSession(CP2PReference* owner, const IEMediaInfoV2& caller,
                                               const SClientIdentifier& client, int32_t remoteCallIndex, int& id,
                                               IEMediaInfoV2& media, int32_t relayMode,
                                               const uint8_t* relayDescriptor, uint32_t predictionTimeoutMs,
                                               int32_t testTimeoutMs) {
  ZORV_TRACE("CP2PInterface::StartInboundP2PSession");
  ZORV_TRACE_SCOPE();
  if (!ClaimCallID(id)) return P2P_NO_FREE_CALLID;
  ::CallSlot& slot = slots_[id];
  if (relayDescriptor) {
    std::memcpy(slot.relayDescriptor, relayDescriptor, sizeof slot.relayDescriptor);
    slot.relayed = true;
    slot.remoteAddress = SocketAddress(caller.publicAddress, caller.publicPort);
    if (relayMode == kRelayConnected) slot.connected = true;
  }
  slot.owner = owner;
  slot.mediaInfo = caller;
  slot.mediaInfo.bZorvCustom1 = slot.mediaInfo.bZorvCustom2 = slot.mediaInfo.bZorvCustom3 = slot.mediaInfo.bRtp = 0;
  slot.testTimeout = testTimeoutMs;
  // One framing: the first that the caller offers.
  if (caller.bZorvCustom1) {
    slot.mediaInfo.bZorvCustom1 = 1;
  } else if (caller.bZorvCustom2) {
    slot.mediaInfo.bZorvCustom2 = 1;
  } else if (caller.bZorvCustom3) {
    slot.mediaInfo.bZorvCustom3 = 1;
  } else if (caller.bRtp) {
    slot.mediaInfo.bRtp = 1;
  } else {
    return P2P_ERROR;  // the id stays claimed: the owner ends it
  }
  slot.remoteClient = client;
  slot.identifiedInbound = true;
  slot.remoteCallIndex = remoteCallIndex;
  slot.isP2P = true;
  slot.inbound = true;

  uint32_t code = P2P_OK;
  CP2PDetection* detection = link_->Detection();
  const uint32_t peer = caller.eInternetConnectionType;
  if (natValid_ && !relayDescriptor) {
    const uint32_t own = natResult_.type;
    if (own == kSymmetricSipAware && detection &&
        IsOneOf(peer, {kPortRestrictedCone, kSymmetricSipAwarePortRestricted, kSymmetricSipAware,
                       kSymmetricPredictable, kPortPreservation})) {
      detection->ClaimInternalSourcePortBySip(id);
      slot.oneTimeSipPending = true;
      code = P2P_WAIT_FOR_RESULT;
    } else if (own == kSymmetricPredictable && detection &&
               IsOneOf(peer, {kPortRestrictedCone, kSymmetricSipAwarePortRestricted, kSymmetricSipAware,
                              kSymmetricPredictable})) {
      slot.singlePortProbe = peer == kSymmetricPredictable;
      code = detection->PredictExternalSourcePort(id, predictionTimeoutMs) ? P2P_WAIT_FOR_RESULT : P2P_ERROR;
    } else if (own == kPortPreservation &&
               IsOneOf(peer, {kPortRestrictedCone, kSymmetricSipAwarePortRestricted, kSymmetricSipAware,
                              kSymmetricPredictable, kPortPreservation})) {
      std::string error;
      if (!link_->ClaimInternalSourcePort(slot.listenLink, slot.internalPort, error))
        ZORV_TRACE("CP2PInterface::StartInboundP2PSession - %s", error.c_str());
    }
  }
  if (code != P2P_OK) return code;  // the description comes with the public port
  media.uiStreamId = static_cast<uint32_t>(id) | kStreamIdFlag;
  media.uiNrOfPublicPorts = 1;
  media.bZorvCustom1 = slot.mediaInfo.bZorvCustom1;
  media.bZorvCustom2 = slot.mediaInfo.bZorvCustom2;
  media.bZorvCustom3 = slot.mediaInfo.bZorvCustom3;
  media.bRtp = slot.mediaInfo.bRtp;
  if (natValid_) {
    FillOwnDescription(media, natResult_, slot.internalPort);
    return P2P_OK;
  }
  media.eInternetConnectionType = 0;
  media.publicAddress = 0;
  media.publicPort = 0;
  media.ePublicPortInfoType = PublicPortUnknown;
  media.iPublicPortStep = 0;
  return P2P_ERROR;
}

bool CP2PInterface::ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peer, ICryptKeyContainer* cipher,
                                              int32_t relayMode, const uint8_t* relayDescriptor) {
  ZORV_TRACE("CP2PInterface::ConnectOutboundP2PSession");
  ZORV_TRACE_SCOPE();
  if (!IsClaimed(id)) return false;
  ::CallSlot& slot = slots_[id];
  if (relayDescriptor) {
    std::memcpy(slot.relayDescriptor, relayDescriptor, sizeof slot.relayDescriptor);
    slot.relayed = true;
    slot.remoteAddress = SocketAddress(peer.publicAddress, peer.publicPort);
    if (relayMode == kRelayConnected) slot.connected = true;
    link_->ClaimPSTNCommunicationPath(id);
  }
  if (!HasRtpPayload(peer)) {
    ZORV_TRACE("CP2PInterface::ConnectOutboundP2PSession - no RTP payload type for the first codec");
    return false;
  }
  slot.mediaInfo = peer;
  slot.crypto = cipher;
  if (!relayDescriptor) {
    slot.singlePortProbe =
        natValid_ && natResult_.type == kSymmetricPredictable && peer.eInternetConnectionType == kSymmetricPredictable;
    if (slot.oneTimeSipPending) SendOneTimeSip(id);
  }
  SendTestPackets(id);
  return true;
}

bool CP2PInterface::ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher) {
  ZORV_TRACE("CP2PInterface::ConnectInboundP2PSession");
  ZORV_TRACE_SCOPE();
  if (!IsClaimed(id)) return false;
  ::CallSlot& slot = slots_[id];
  if (slot.relayed) link_->ClaimPSTNCommunicationPath(id);
  slot.crypto = cipher;
  if (!slot.relayed && slot.oneTimeSipPending) SendOneTimeSip(id);
  SendTestPackets(id);
  return true;
}

// ---- Test messages ----

void CP2PInterface::SendTestPackets(int id) {
  ZORV_TRACE("CP2PInterface::SendTestPackets");
  if (!IsClaimed(id)) {
    if (id >= 0 && id < kCallIds) {
      testTimers_.StopTimer(kTestTimer, static_cast<uint32_t>(id), 0, 0);
      testTimers_.StopTimer(kTestTimeoutTimer, static_cast<uint32_t>(id), 0, 0);
    }
    return;
  }
  ::CallSlot& slot = slots_[id];
  const IEMediaInfoV2& peer = slot.mediaInfo;
  // The channel byte names the receiver's call id.
  uint8_t message[4] = {0, 0, ChannelByte::Make(ChannelByte::kTest, peer.uiStreamId), slot.testMessageType};
  const uint8_t* two = message + 2;
  auto send = [&](const sockaddr_in& to, const uint8_t* bytes, uint32_t length, bool forcedUdp) {
    link_->SendTo(id, to, bytes, length, forcedUdp, false, -1, nullptr);
  };
  if (slot.relayed) {
    const sockaddr_in to = SocketAddress(peer.publicAddress, peer.publicPort);
    switch (link_->GetConnectionType()) {
      case IP2PLink::kUdp: send(to, two, 2, false); break;
      case IP2PLink::kTcp: {
        // Bytes 2 and 3 of the relay descriptor, in host order.
        uint16_t pathId = 0;
        std::memcpy(&pathId, slot.relayDescriptor + 2, sizeof pathId);
        message[0] = static_cast<uint8_t>(pathId >> 8);
        message[1] = static_cast<uint8_t>(pathId);
        send(to, message, 4, false);
        break;
      }
      default: break;
    }
  } else if (slot.connected) {
    send(slot.remoteAddress, two, 2, false);
  } else {
    // The private address is tried on UDP, whatever carries the rest.
    const sockaddr_in privateAddress = SocketAddress(peer.privateAddress, peer.privatePort);
    switch (peer.ePublicPortInfoType) {
      case PublicPortKnown:
        send(privateAddress, two, 2, true);
        send(SocketAddress(peer.publicAddress, peer.publicPort), two, 2, false);
        break;
      case PublicPortUnknown:
        send(privateAddress, two, 2, true);
        send(SocketAddress(peer.publicAddress, peer.privatePort), two, 2, false);
        break;
      case PublicPortRange: {
        send(privateAddress, two, 2, true);
        const uint32_t count = slot.singlePortProbe ? 1 : PublicPortRangeCount(peer);
        // A predicted range carries the prophecy's size in its count (so
        // many ports per step) and only its sign as the step. The one probe
        // of two predicting sides goes to the port the prophecy names: a NAT
        // that hands out every second port maps the next destination two
        // ports on, not one.
        const int64_t stride =
            slot.singlePortProbe
                ? std::max<int64_t>(1, PublicPortRangeCount(peer) / CP2PDetection::kPredictedPortsPerStep)
                : 1;
        int64_t port = static_cast<int64_t>(peer.publicPort) + peer.iPublicPortStep * stride;
        for (uint32_t sent = 0; sent < count && port >= 0 && port <= 65535; ++sent) {
          send(SocketAddress(peer.publicAddress, static_cast<uint32_t>(port)), two, 2, false);
          port += peer.iPublicPortStep;
        }
        break;
      }
      default: break;
    }
  }
  if (!slot.trickleTimerRunning && !slot.testTimerRunning) {
    slot.testTimerRunning = true;
    testTimers_.StartTimer(kTestTimer, static_cast<uint32_t>(id), 0, 0, kTestIntervalMs, true);
    if (slot.testTimeout != -1)
      testTimers_.StartTimer(kTestTimeoutTimer, static_cast<uint32_t>(id), 0, 0,
                             static_cast<uint32_t>(slot.testTimeout), false);
  }
}

void CP2PInterface::StartTrickleMode(int id) {
  ZORV_TRACE("CP2PInterface::StartTrickleMode");
  if (!IsClaimed(id)) return;
  ::CallSlot& slot = slots_[id];
  if (slot.testTimerRunning) {
    slot.testTimerRunning = false;
    testTimers_.StopTimer(kTestTimeoutTimer, static_cast<uint32_t>(id), 0, 0);
    testTimers_.StopTimer(kTestTimer, static_cast<uint32_t>(id), 0, 0);
  }
  if (!slot.trickleTimerRunning) {
    slot.testMessageType = kTrickle;
    slot.trickleTimerRunning = true;
    testTimers_.StartTimer(kTestTimer, static_cast<uint32_t>(id), 0, 0, kTrickleIntervalMs, true);
  }
}

void CP2PInterface::StopSendingTestMessages(int id) {
  ZORV_TRACE("CP2PInterface::StopSendingTestMessages");
  if (!IsClaimed(id)) return;
  ::CallSlot& slot = slots_[id];
  if (slot.trickleTimerRunning || slot.testTimerRunning) {
    slot.trickleTimerRunning = false;
    slot.testTimerRunning = false;
    testTimers_.StopTimer(kTestTimeoutTimer, static_cast<uint32_t>(id), 0, 0);
    testTimers_.StopTimer(kTestTimer, static_cast<uint32_t>(id), 0, 0);
  }
}

void CP2PInterface::TimerCallback(void* self) {
  auto* facade = static_cast<CP2PInterface*>(self);
  CFrameworkLock lock;
  uint32_t id[4];
  while (facade->testTimers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) {
    const int callId = static_cast<int>(id[1]);
    if (callId < 0 || callId >= kCallIds) continue;
    if (id[0] == kTestTimer) {
      // Every 250 ms per call: no trace lines.
      CTraceOutputPause pause(true);
      facade->SendTestPackets(callId);
    } else if (id[0] == kTestTimeoutTimer) {
      // The test timer's flag stays set: no later round starts timers again.
      facade->testTimers_.StopTimer(kTestTimer, id[1], 0, 0);
      if (facade->engine_)
        facade->engine_->P2PCallSetupCallback(P2P_TIMEOUT, callId, &facade->slots_[callId].mediaInfo);
    }
  }
}

// ---- The one-time SIP probe ----

void CP2PInterface::SendOneTimeSip(int id) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PInterface::SendOneTimeSip");
  ZORV_TRACE_SCOPE();
  if (!IsClaimed(id)) return;
  ::CallSlot& slot = slots_[id];
  uint32_t local = 0;
  if (!GetIpAddress(local)) {
    ZORV_TRACE("CP2PInterface::SendOneTimeSip - no local address");
    return;
  }
  CP2PDetection* detection = link_->Detection();
  static uint32_t fallbackTransaction = 0;
  slot.transactionId = detection ? detection->NextTransactionId() : ++fallbackTransaction;
  SOneTimeSip sip;
  sip.localAddress = ntohl(local);
  sip.localPort = slot.internalPort;
  sip.peerAddress = slot.mediaInfo.publicAddress;
  sip.transactionId = slot.transactionId;
  sip.callId = static_cast<uint32_t>(id);
  sip.userAgent = UserAgent();
  const std::string text = BuildOneTimeSipInvite(sip);
  std::string error;
  if (!link_->SendTo(id, SocketAddress(sip.peerAddress, kSipPort), reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint32_t>(text.size()), false, false,
                     static_cast<int>(slot.mediaInfo.uiStreamId & 0x3f), &error))
    ZORV_TRACE("CP2PInterface::SendOneTimeSip - %s", error.c_str());
}
