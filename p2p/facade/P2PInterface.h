// CP2PInterface: the single entry into the peer-to-peer layer for the client
// engine and the calls.
//
// It owns the table of 64 call slots: every call to a telephone number,
// every call between users and every click-to-call holds one, and the slot's
// index (0 to 63) is the call id used everywhere (64 stands for the
// connection server). It hands out and takes back call ids first in, first
// out; prepares and connects the media paths of PSTN calls; frames and sends
// signalling messages (to the connection server or to the peer of a call)
// and media frames; routes every received datagram or link message to the
// connection server's handling, the NAT detection or the slot it belongs
// to; keeps the last NAT result; and reports everything to the engine.
//
//   CP2PInterface& p2p = CP2PInterface::GetInstance();
//   p2p.Init("example.net", &engine, IP2PLink::kUdp);
//   p2p.SetConnectionServerAddress(server, "anna", nullptr, nullptr);
//   int32_t route = 2;
//   p2p.SendSignalingMessage(buffer, length, true, route, -1);  // 18 bytes of room in front
//
// Signalling buffer: the engine encodes a legacy message at offset 18 of
// its buffer (byte 18 its flags, bit 0 = enciphered); the 18 bytes in front
// are room for transport prefixes, byte 17 the channel byte to a peer.
// Media buffer: the payload starts at offset 18; the header is written into
// the room just before it, so sending a frame copies nothing.
//
// Receive routing checks the sender: a connected slot takes peer data only
// from its remote address (or on its own TCP link); before that only from
// the addresses and ports the peer announced in its media description (or
// the relay's address); a slot that holds a session key refuses signalling
// that is not enciphered.
//
// The direct-path operations between users (the P2P starts and connects,
// test messages and their timers, the one-time SIP probe) are members here
// too; they live in P2PDirectPaths.cpp.
//
// Threads: no thread of its own besides the test-message timer thread. The
// slot table, the id ring, the index map and the NAT result are guarded by
// the framework lock: the engine and the calls hold it when they call in;
// the accessors and the entries from other threads (received data, results,
// timers, the SIP probe) take it themselves.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/timers/TimerThread.h"
#include "p2p/CryptKeyContainer.h"
#include "p2p/P2PConnection.h"
#include "p2p/P2PResult.h"
#include "p2p/facade/P2PEngine.h"
#include "p2p/facade/P2PLink.h"
#include "p2p/facade/P2PReference.h"

namespace Vtp::ConnectionServerSession {
class CConnectionServerSession;
}
namespace Zorv::Ng::Messaging {
class CCalvanetAndConnectionServerMessage;
}

// The first byte of every datagram between clients and to PSTN gateways:
// bits 7-6 the kind (00 signalling, 01 media, 10 test message), bits 5-0 the
// receiving side's call id.
struct ChannelByte {
  static constexpr uint8_t kSignaling = 0x00;
  static constexpr uint8_t kMedia = 0x40;
  static constexpr uint8_t kTest = 0x80;
  static constexpr uint8_t Make(uint8_t kind, uint32_t receiverCallId) {
    return static_cast<uint8_t>(kind | (receiverCallId & 0x3f));
  }
  static constexpr uint8_t Kind(uint8_t byte) { return byte & 0xc0; }
  static constexpr int CallId(uint8_t byte) { return byte & 0x3f; }
};

// The caller's identity as the service announces an inbound call between
// users (uiConnectionServerId, uiSessionId).
struct SClientIdentifier {
  uint32_t connectionServerId = 0;
  uint32_t sessionId = 0;
  bool operator==(const SClientIdentifier&) const = default;
};

// One entry of the slot table, index = call id. The fields the NAT
// detection and the connection link read and write (claimed, inbound, the
// transaction id, the call's own socket, the other side's media
// description, the remote address, the call's TCP path, ...) come from its
// base.
struct CallSlot : SP2PLinkSlot {
  CP2PReference* owner = nullptr;
  bool singlePortProbe = false;      // both NAT types 8: one probe per sweep
  bool identifiedInbound = false;    // remoteClient and remoteCallIndex are valid
  SClientIdentifier remoteClient;
  bool oneTimeSipPending = false;
  bool testTimerRunning = false;     // the 250 ms test timer
  bool trickleTimerRunning = false;  // the 1000 ms trickle timer
  ICryptKeyContainer* crypto = nullptr;  // the call's session key cipher
  bool gatewayMediaSeen = false;     // media arrived from the PSTN gateway
  uint32_t keepAliveCounter = 0;     // frames offered before the gateway's first media
  bool relayed = false;
  uint8_t testMessageType = 0;       // 0 probe, 1 reply, 2 acknowledge, 3 trickle
  int32_t testTimeout = -1;          // ms; -1 none
  bool gatewayViaProxy = false;      // frames carry the gateway's public address in front
  IMediaEncryptionContext* mediaCipher = nullptr;
  int32_t mediaEncryptionKind = 0;   // 0 none, 1 mediaCipher, 3 crypto
};

class CP2PInterface final : public IP2PLinkOwner, public IP2PCallSlots, public IP2PLinkSlots {
 public:
  static constexpr int kCallIds = 64;
  static constexpr int kConnectionServer = 64;
  static constexpr uint32_t kRoom = 18;  // bytes in front of every buffer
  // The most public ports a peer's announced range is taken to span: a
  // predicted range is 20 ports per step of the prophecy, and the peer's
  // count must not make one test tick send without end (or flood the
  // address it names).
  static constexpr uint32_t kMaxPublicPortRange = 200;
  // How many ports of the peer's announced range are probed (and accepted
  // from): its count, at most kMaxPublicPortRange, and one when the step is 0.
  static uint32_t PublicPortRangeCount(const IEMediaInfoV2& media) {
    if (media.iPublicPortStep == 0) return media.uiNrOfPublicPorts == 0 ? 0 : 1;
    return media.uiNrOfPublicPorts < kMaxPublicPortRange ? media.uiNrOfPublicPorts : kMaxPublicPortRange;
  }

  // Test-message timers on the facade's timer thread: (kind, call id, 0, 0).
  static constexpr uint32_t kTestTimer = 0;
  static constexpr uint32_t kTestTimeoutTimer = 1;

  // The stored result of the last NAT detection.
  struct NatResult {
    std::string address;
    uint32_t port = 0;
    uint32_t type = 0;
    int16_t prophecy = 0;
  };

  static CP2PInterface& GetInstance();

  // `link` carries the bytes (not owned); `vtp` is the connection-server
  // session over VTP (nullptr: the process-wide one); `clock` drives the
  // test-message timers (nullptr: the process-wide clock).
  explicit CP2PInterface(IP2PLink* link, Vtp::ConnectionServerSession::CConnectionServerSession* vtp = nullptr,
                         Zorv::Platform::IClock* clock = nullptr);
  ~CP2PInterface();
  CP2PInterface(const CP2PInterface&) = delete;
  CP2PInterface& operator=(const CP2PInterface&) = delete;

  // Lifecycle and configuration.
  bool Init(const std::string& domain, IP2PEngine* engine, uint32_t connectionType);
  void Shutdown();
  void SetConnectionType(uint32_t type);
  uint32_t GetConnectionType();
  bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName, const char* proxyUser,
                                  const char* proxyPassword);
  void SetConnectionServerEncryption(ICryptKeyContainer* cipher);
  bool GetLocalListeningPort(uint16_t& port);
  bool SetLocalListeningPort(int port);
  bool GetNatResult(NatResult& result) const;
  bool GetIpAddress(uint32_t& address);  // network order
  void SwitchUpdSockets();
  void StartHeartbeatDetection(uint32_t firstIntervalMs);
  bool IsHeartbeatDetectionRunning();
  bool IsAnyHeartbeatReceived();
  void StopHeartbeatDetection();

  // Call ids.
  bool ClaimCallID(int& id);
  void GiveBackCallID(int id, bool closeFlag);
  CP2PReference* GetReference(int id);
  int FindInboundPSTNCall(int serviceCallIndex);
  int FindInboundP2PSession(const SClientIdentifier& client, int32_t remoteCallIndex);
  int GetClaimedCount();

  // Sessions with PSTN gateways and click-to-call; `media` out is the own
  // description to send to the service.
  bool StartOutboundPSTNSession(CP2PReference* owner, int& id, IEMediaInfoV2& media);
  bool StartInboundPSTNSession(CP2PReference* owner, int serviceCallIndex, int& id, IEMediaInfoV2& media);
  bool StartClick2CallSession(CP2PReference* owner, int& id);
  // `relay`: the gateway's relay address (address and port in network
  // order) or nullptr.
  bool ConnectPSTNSession(int id, const IEMediaInfoV2& gateway, const sockaddr_in* relay, int32_t encryptionKind,
                          ICryptKeyContainer* cipher, IMediaEncryptionContext* context);
  bool ModifyPSTNSession(int id, const IEMediaInfoV2& gateway, const sockaddr_in* relay, int32_t encryptionKind,
                         ICryptKeyContainer* cipher, IMediaEncryptionContext* context);
  void DisconnectPSTNSession(int id);
  bool GetPSTNGatewayAddress(int id, sockaddr_in& address);
  bool ConvertP2PCallToPSTNCall(int id, IEMediaInfoV2& media);

  // Sessions between users (P2PDirectPaths.cpp); the starts return a
  // P2PResult code: OK, WAIT_FOR_RESULT, ERROR or NO_FREE_CALLID.
  uint32_t StartOutboundP2PSession(CP2PReference* owner, int& id, IEMediaInfoV2& media, uint32_t predictionTimeoutMs,
                                   int32_t testTimeoutMs);
  bool ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peer, ICryptKeyContainer* cipher, int32_t relayMode,
                                 const uint8_t* relayDescriptor);
  uint32_t StartInboundP2PSession(CP2PReference* owner, const IEMediaInfoV2& caller, const SClientIdentifier& client,
                                  int32_t remoteCallIndex, int& id, IEMediaInfoV2& media, int32_t relayMode,
                                  const uint8_t* relayDescriptor, uint32_t predictionTimeoutMs, int32_t testTimeoutMs);
  bool ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher);
  void SendTestPackets(int id);
  void StartTrickleMode(int id);
  void StopSendingTestMessages(int id);
  void SendOneTimeSip(int id);

  // Ending.
  void EndSession(int id, bool closeFlag, bool connectionOnly);
  void EndConnection(int id, bool closeFlag) { EndSession(id, closeFlag, true); }

  // Sending. `route` in/out: 1 peer else server, 2 server, 3 peer only, 4
  // raw to the server. Call id -1: the server by route 2; -2: by route 4.
  bool SendSignalingMessage(uint8_t* buffer, uint32_t length, bool encipher, int32_t& route, int callId);
  bool SendMediaMessage(int callId, uint16_t sequence, uint32_t timestamp, uint8_t* buffer, uint32_t length);
  bool ChangeMediaCodec(int callId, uint32_t vocoder);

  // Receiving: the single entry for every datagram and link message.
  void CBDataHandler(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                     int reassembled, uint32_t transport);
  void CBResultHandler(const P2PResult& result);

  // IP2PCallSlots: the detection's view of the slots.
  SCallSlot* CallSlot(int callId) override;
  // IP2PLinkSlots: the connection link's view of them.
  SP2PLinkSlot* LinkSlot(int callId) override;
  // For tests and the engine's diagnostics, under the framework lock.
  const ::CallSlot* Slot(int id) const { return id >= 0 && id < kCallIds ? &slots_[id] : nullptr; }
  ::CallSlot* MutableSlot(int id) { return id >= 0 && id < kCallIds ? &slots_[id] : nullptr; }

 private:
  void P2PLink_Data(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                    int reassembled, uint32_t transport) override;
  void P2PLink_Result(const P2PResult& result) override;

  bool IsClaimed(int id) const { return id >= 0 && id < kCallIds && slots_[id].claimed; }
  void ResetSlot(int id);
  bool ApplyGatewayAddress(::CallSlot& slot, const IEMediaInfoV2& gateway, const sockaddr_in* relay);
  void StopTestTimers(int id);
  void DataConnectionServer(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                            int reassembled);
  void DataPeer(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                int reassembled, uint32_t transport);
  int FindPeerSlot(uint64_t link, const sockaddr_in& from, const uint8_t* bytes, uint32_t length, uint32_t transport,
                   uint32_t& kind);
  bool AcceptsSender(const ::CallSlot& slot, uint64_t link, const sockaddr_in& from, uint32_t transport) const;
  void ConnectSlot(::CallSlot& slot, const sockaddr_in& from, uint32_t transport);
  void DeliverMedia(int id, uint8_t* bytes, uint32_t length);
  bool SendToServerOverVtp(const uint8_t* bytes, uint32_t length);
  static void TimerCallback(void* self);

  IP2PLink* link_;
  Vtp::ConnectionServerSession::CConnectionServerSession* vtp_;
  // Reused for every signalling message to the connection server over VTP.
  std::unique_ptr<Zorv::Ng::Messaging::CCalvanetAndConnectionServerMessage> envelope_;
  bool initialized_ = false;
  IP2PEngine* engine_ = nullptr;
  Zorv::Ng::CTimerThread testTimers_;
  sockaddr_in serverAddress_{};
  ICryptKeyContainer* serverCipher_ = nullptr;
  // The local call id of an inbound PSTN call by the service's index;
  // kNoIndex where no call is mapped.
  static constexpr uint8_t kNoIndex = 0xff;
  uint8_t inboundCallIndexMap_[kCallIds];
  int callIdRing_[kCallIds];
  int ringRead_ = 0;
  int ringWrite_ = 0;
  int claimedCount_ = 0;
  NatResult natResult_;
  bool natValid_ = false;
  ::CallSlot slots_[kCallIds];
};
