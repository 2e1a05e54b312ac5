// Every datagram and link message a client receives goes through the
// facade's routing: arbitrary bytes from any sender, on any kind of socket,
// reassembled or not, under every connection type. The routing never reads
// outside them, never hands the engine more than it got, and a connected
// slot's remote address changes only for data from that address.
//
// Input: byte 0 picks the connection type (bits 0-1), the socket kind
// (bits 2-3: UDP main socket, a call's UDP socket, the server's TCP link, a
// call's TCP link) and the reassembled flag (bits 4-5); byte 1 the sender;
// the rest is the datagram.
#include <arpa/inet.h>

#include <cstring>

#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/FacadeTestSupport.h"
#include "p2p/facade/P2PInterface.h"
#include "p2p/testing/OpenSslKeyContainer.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using namespace P2PTest;

constexpr uint64_t kServerLink = 41;
constexpr uint64_t kPathLink = 42;

struct CIdentity final : IMediaEncryptionContext {
  int Protect(uint8_t*, uint32_t, uint16_t, uint32_t) override { return 0; }
  int Unprotect(uint8_t* payload, uint32_t length, uint16_t, uint32_t) override {
    return length && payload[0] == 0xff ? 1 : 0;  // some frames fail to unprotect
  }
};

struct SWorld {
  SWorld() {
    Zorv::Ng::CFrameworkLock lock;
    key.SetSessionKey(Bytes(16, 3));
    link.serverLink = kServerLink;
    facade.Init("example.net", &engine, IP2PLink::kUdp);
    facade.SetConnectionServerAddress(senders[0], "anna", nullptr, nullptr);
    facade.SetConnectionServerEncryption(&key);
  }

  // The same slots before every input: a PSTN gateway over RTP with a media
  // context, a PSTN gateway on a TCP path, a connected peer with a session
  // key, a peer not yet connected with an announced port range, and a
  // relayed peer over UDP whose only framing is RTP.
  void Reset() {
    for (int id = 0; id < CP2PInterface::kCallIds; ++id) facade.GiveBackCallID(id, false);
    IEMediaInfoV2 own;
    int id = -1;
    for (int slot = 0; slot < 5; ++slot) facade.StartOutboundPSTNSession(&owner, id, own);
    IEMediaInfoV2 gateway;
    gateway.publicAddress = ntohl(senders[1].sin_addr.s_addr);
    gateway.publicPort = ntohs(senders[1].sin_port);
    gateway.bRtp = 1;
    facade.ConnectPSTNSession(0, gateway, nullptr, 1, nullptr, &context);
    gateway.bRtp = 0;
    gateway.bZorvCustom2 = 1;
    facade.ConnectPSTNSession(1, gateway, nullptr, 3, &key, nullptr);
    facade.MutableSlot(1)->pathLink = kPathLink;
    facade.MutableSlot(1)->remoteAddress = senders[5];

    ::CallSlot& peer = *facade.MutableSlot(2);
    peer.isP2P = true;
    peer.connected = true;
    peer.remoteAddress = senders[2];
    peer.crypto = &key;
    peer.mediaInfo.bZorvCustom3 = 1;
    peer.mediaInfo.uiStreamId = 0x47;

    ::CallSlot& waiting = *facade.MutableSlot(3);
    waiting.isP2P = true;
    waiting.mediaInfo.publicAddress = ntohl(senders[3].sin_addr.s_addr);
    waiting.mediaInfo.publicPort = ntohs(senders[3].sin_port);
    waiting.mediaInfo.ePublicPortInfoType = PublicPortRange;
    waiting.mediaInfo.iPublicPortStep = 2;
    waiting.mediaInfo.uiNrOfPublicPorts = 4;

    ::CallSlot& relayed = *facade.MutableSlot(4);
    relayed.isP2P = true;
    relayed.relayed = true;
    relayed.remoteAddress = senders[4];
    relayed.mediaInfo.bRtp = 1;
    engine.data.clear();
    link.sends.clear();
    link.reassemblies.clear();
    link.calls.clear();
  }

  CRecordingLink link;
  CRecordingEngine engine;
  CP2PInterface facade{&link};
  COpenSslKeyContainer key;
  CIdentity context;
  COwner owner;
  const sockaddr_in senders[8] = {Address("10.0.0.1", 3000),     Address("203.0.113.5", 9000),
                                  Address("198.51.100.20", 40000), Address("198.51.100.30", 41000),
                                  Address("203.0.113.99", 3478),   Address("203.0.113.6", 443),
                                  Address("198.51.100.30", 41006), Address("192.0.2.66", 40000)};
};

}  // namespace

ZORV_FUZZ_TARGET(ReceiveRouting) {
  static SWorld* world = new SWorld;  // lives as long as the fuzzer
  if (size < 2) return 0;
  Zorv::Ng::CFrameworkLock lock;  // as the engine holds it around the slots
  world->Reset();
  const uint32_t type = data[0] & 3;
  const uint32_t socketKind = (data[0] >> 2) & 3;
  const int reassembled = (data[0] >> 4) & 3;
  const sockaddr_in& from = world->senders[data[1] & 7];
  const uint8_t* bytes = data + 2;
  const uint32_t length = static_cast<uint32_t>(size - 2);
  world->link.SetConnectionType(type == 3 ? IP2PLink::kUdp : type);
  world->link.transportOfLast = socketKind >= 2 ? 1 : 0;
  const uint64_t link = socketKind == 2 ? kServerLink : socketKind == 3 ? kPathLink : socketKind + 1;
  const sockaddr_in peerBefore = world->facade.Slot(2)->remoteAddress;

  world->facade.CBDataHandler(link, 5000, from, bytes, length, reassembled, socketKind >= 2 ? 1 : 0);

  for (const CRecordingEngine::SData& each : world->engine.data) ZORV_FUZZ_CHECK(each.bytes.size() <= length);
  const sockaddr_in& peerAfter = world->facade.Slot(2)->remoteAddress;
  ZORV_FUZZ_CHECK(std::memcmp(&peerBefore, &peerAfter, sizeof peerAfter) == 0);
  return 0;
}
