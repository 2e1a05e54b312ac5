// Every framing a media frame can leave in, read back by the gateway
// stand-in's own parser: the header fields, the datagram's start, and which
// bytes the session key enciphers.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/FacadeTestSupport.h"
#include "p2p/facade/P2PInterface.h"
#include "p2p/testing/OpenSslKeyContainer.h"
#include "tools/connserver/GatewayMediaStandIn.h"

namespace {

using namespace P2PTest;
using Zorv::ConnServer::CGatewayMediaStandIn;
using Zorv::ConnServer::EEncapsulation;
using Zorv::ConnServer::EGatewayPath;
using Zorv::ConnServer::SMediaRecord;

// kWholeFrom runs from an offset to the end of the datagram and so takes in header bytes too.
// kRtpPayload leaves the whole header clear and enciphers the payload alone, with the RTP
// timestamp as an input.
enum class ECipher { kNone, kWholeFrom, kRtpPayload };

struct SRow {
  const char* name;
  EGatewayPath path;
  uint8_t custom2, custom3, rtp;
  // Bytes in front of the payload: with the 20-byte payload, a row of 3 must give a datagram of
  // 23.
  uint32_t headerLength;
  ECipher cipher;
  uint32_t cipherFrom;  // offset in the datagram, for kWholeFrom
};

// Several rows set more than one framing flag on purpose, to pin down which one wins: "direct
// custom 2" sets all three and still expects the custom 2 framing. Relayed TCP headers are two
// bytes longer than their UDP twins (6 against 4, 5 against 3), and the cipher starts two bytes
// later, because the path id goes in front.
const SRow kRows[] = {
    {"PSTN custom 2", EGatewayPath::kPstn, 1, 1, 0, 3, ECipher::kWholeFrom, 0},
    {"PSTN custom 3", EGatewayPath::kPstn, 0, 1, 0, 12, ECipher::kRtpPayload, 0},
    {"PSTN RTP", EGatewayPath::kPstn, 0, 0, 1, 12, ECipher::kRtpPayload, 0},
    {"PSTN RTP behind a proxy", EGatewayPath::kPstnViaProxy, 0, 0, 1, 18, ECipher::kRtpPayload, 0},
    {"PSTN other", EGatewayPath::kPstn, 0, 0, 0, 4, ECipher::kWholeFrom, 2},
    {"direct custom 2", EGatewayPath::kPeerDirect, 1, 1, 1, 4, ECipher::kWholeFrom, 1},
    {"direct custom 3", EGatewayPath::kPeerDirect, 0, 1, 0, 12, ECipher::kRtpPayload, 0},
    {"direct other (RTP only)", EGatewayPath::kPeerDirect, 0, 0, 1, 3, ECipher::kWholeFrom, 1},
    {"relayed UDP custom 2", EGatewayPath::kPeerRelayedUdp, 1, 0, 0, 4, ECipher::kWholeFrom, 1},
    {"relayed TCP custom 2", EGatewayPath::kPeerRelayedTcp, 1, 0, 0, 6, ECipher::kWholeFrom, 3},
    {"relayed custom 3", EGatewayPath::kPeerRelayedUdp, 0, 1, 0, 12, ECipher::kRtpPayload, 0},
    {"relayed TCP custom 3", EGatewayPath::kPeerRelayedTcp, 0, 1, 0, 12, ECipher::kRtpPayload, 0},
    {"relayed UDP other", EGatewayPath::kPeerRelayedUdp, 0, 0, 0, 3, ECipher::kWholeFrom, 1},
    {"relayed TCP other", EGatewayPath::kPeerRelayedTcp, 0, 0, 0, 5, ECipher::kWholeFrom, 3},
};

// The order of the tests is the precedence: custom 2, then custom 3, then the RTP flag. That last
// flag counts on PSTN paths only, so "direct other (RTP only)" is kOther with a 3-byte header.
EEncapsulation EncapsulationOf(const SRow& row, bool peer) {
  if (row.custom2) return EEncapsulation::kCustom2;
  if (row.custom3 || (!peer && row.rtp)) return EEncapsulation::kRtp;
  return EEncapsulation::kOther;
}

TEST(MediaFraming, EachFramingReadsBackAtTheGatewayWithItsCipheredRange) {
  Zorv::Ng::CFrameworkLock lock;
  constexpr uint16_t kSequence = 0x1234;
  constexpr uint32_t kTimestamp = 0x01020304;
  // The value is 0x69. Its low six bits, 0x29, are what the channel check below expects back
  // together with 0x40.
  constexpr uint32_t kPeerStream = 0x40 | 0x29;
  constexpr uint16_t kPathId = 0x0a0b;
  const Bytes payload = {'t', 'w', 'e', 'n', 't', 'y', ' ', 'b', 'y', 't', 'e', 's', ' ', 'o', 'f', ' ', 'v', 'o', 'i',
                         'c'};
  COpenSslKeyContainer key;
  key.SetSessionKey(Bytes(16, 9));
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const bool peer = row.path != EGatewayPath::kPstn && row.path != EGatewayPath::kPstnViaProxy;
    const bool tcp = row.path == EGatewayPath::kPstnViaProxy || row.path == EGatewayPath::kPeerRelayedTcp;
    // Each row gets its own link, engine and facade, so sends[0] can only be that row's frame.
    CRecordingLink link;
    CRecordingEngine engine;
    CP2PInterface facade(&link);
    ASSERT_TRUE(facade.Init("example.net", &engine, tcp ? IP2PLink::kTcp : IP2PLink::kUdp));

    IEMediaInfoV2 media;
    media.publicAddress = HostAddress("203.0.113.5");
    media.publicPort = 0x2345;
    media.uiStreamId = kPeerStream;
    media.codecs[0] = 1;  // G.711 A-law, RTP payload type 8
    media.bZorvCustom2 = row.custom2;
    media.bZorvCustom3 = row.custom3;
    media.bRtp = row.rtp;
    int id = -1;
    IEMediaInfoV2 own;
    COwner owner;
    ASSERT_TRUE(facade.StartOutboundPSTNSession(&owner, id, own));
    const sockaddr_in relay = Address("203.0.113.99", 443);
    ASSERT_TRUE(facade.ConnectPSTNSession(id, media, row.path == EGatewayPath::kPstnViaProxy ? &relay : nullptr,
                                          row.cipher == ECipher::kRtpPayload && !peer ? 3 : 0, &key, nullptr));
    ::CallSlot& slot = *facade.MutableSlot(id);
    // All rows are opened through the PSTN calls, which need no NAT result and send no test
    // messages. The peer rows are then made by overwriting the slot, which has to happen after the
    // connect and before the frame is sent.
    slot.isP2P = peer;
    slot.relayed = row.path == EGatewayPath::kPeerRelayedUdp || row.path == EGatewayPath::kPeerRelayedTcp;
    // The path id sits in bytes 2 and 3 of the descriptor in host order, hence the plain copy
    // without a byte swap.
    std::memcpy(slot.relayDescriptor + 2, &kPathId, 2);
    slot.gatewayMediaSeen = true;  // past the keep-alives: frames go out whole

    // The payload starts behind kRoom spare bytes that leave space for the header, and the size
    // passed to the send counts them. The datagram is shorter, as it holds only the header
    // actually used.
    Bytes buffer(CP2PInterface::kRoom, 0);
    buffer.insert(buffer.end(), payload.begin(), payload.end());
    ASSERT_TRUE(facade.SendMediaMessage(id, kSequence, kTimestamp, buffer.data(), static_cast<uint32_t>(buffer.size())));
    ASSERT_EQ(link.sends.size(), 1u) << "the first frame goes out";
    Bytes datagram = link.sends[0].bytes;
    ASSERT_EQ(datagram.size(), row.headerLength + payload.size());
    EXPECT_FALSE(link.sends[0].segmented);

    // Deciphered as the receiving side does, the stand-in reads it whole.
    Bytes plain = datagram;
    if (row.cipher == ECipher::kWholeFrom)
      key.Decrypt(plain.data() + row.cipherFrom, static_cast<uint32_t>(plain.size() - row.cipherFrom), true, 0);
    if (row.cipher == ECipher::kRtpPayload)
      key.Decrypt(plain.data() + row.headerLength, static_cast<uint32_t>(payload.size()), false, kTimestamp);
    EXPECT_NE(Bytes(datagram.end() - payload.size(), datagram.end()), payload) << "the payload is enciphered";
    const SMediaRecord read =
        CGatewayMediaStandIn::Parse({row.path, EncapsulationOf(row, peer)}, plain.data(), static_cast<uint32_t>(plain.size()));
    ASSERT_TRUE(read.valid);
    EXPECT_EQ(read.headerLength, row.headerLength);
    EXPECT_EQ(read.payload, payload);
    EXPECT_EQ(read.sequence, kSequence);
    EXPECT_EQ(read.channel, peer ? 0x40 | (kPeerStream & 0x3f) : -1);
    EXPECT_EQ(read.pathId, row.path == EGatewayPath::kPeerRelayedTcp && !row.custom3 ? kPathId : -1);
    switch (EncapsulationOf(row, peer)) {
      case EEncapsulation::kCustom2:
        EXPECT_EQ(read.vocoder, 1);
        break;
      case EEncapsulation::kRtp:
        EXPECT_EQ(read.payloadType, 8);
        EXPECT_EQ(read.timestamp, kTimestamp);
        // On a relayed path the source is the own call id with 0x40 set; on the other RTP rows it
        // is the constant 1.
        EXPECT_EQ(read.ssrc, slot.relayed ? (id | 0x40) : 1);
        break;
      case EEncapsulation::kOther:
        EXPECT_EQ(read.streamId, peer ? -1 : static_cast<int32_t>(kPeerStream));
        break;
    }
    // The proxy header is 18 bytes: six for the forward address and port, then the 12 of RTP.
    if (row.path == EGatewayPath::kPstnViaProxy) {
      EXPECT_EQ(read.forwardAddress, HostAddress("203.0.113.5"));
      EXPECT_EQ(read.forwardPort, 0x2345);
      EXPECT_EQ(datagram[4], 0x45) << "the port as stored, low byte first";
    }
    // The owner is declared after the facade and so is destroyed before it; shutting down here
    // happens while the owner still exists.
    facade.Shutdown();
  }
}

}  // namespace
