#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>

#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/FacadeTestSupport.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

using namespace P2PTest;
using Zorv::Ng::CFrameworkLock;

namespace {

IEMediaInfoV2 Peer(const char* publicAddress, uint32_t publicPort, uint32_t type = 2) {
  IEMediaInfoV2 media;
  media.eInternetConnectionType = type;
  media.privateAddress = HostAddress("192.168.1.20");
  media.privatePort = 5004;
  media.publicAddress = HostAddress(publicAddress);
  media.publicPort = publicPort;
  media.ePublicPortInfoType = PublicPortKnown;
  media.uiNrOfPublicPorts = 1;
  media.uiStreamId = 0x40 | 9;
  media.bZorvCustom1 = 1;
  return media;
}

uint16_t PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

// The facade's own test-message timer thread runs on the fake clock, so
// this fixture takes the framework lock per step rather than for the test.
class P2PDirectPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFrameworkLock lock;
    ASSERT_TRUE(facade.Init("example.net", &engine, IP2PLink::kUdp));
  }
  void TearDown() override { facade.Shutdown(); }

  void SetNat(uint32_t type, const char* address = "198.51.100.7", uint16_t port = 20000, int16_t prophecy = 2) {
    facade.CBResultHandler(NatFound(type, address, port, prophecy));
  }
  int StartOutbound(uint32_t& code, int32_t testTimeoutMs = -1) {
    CFrameworkLock lock;
    int id = -1;
    IEMediaInfoV2 own;
    code = facade.StartOutboundP2PSession(&owner, id, own, 5000, testTimeoutMs);
    return id;
  }
  template <class F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }
  size_t Sends() {
    return Locked([&] { return link.sends.size(); });
  }

  Zorv::Platform::CFakeClock clock;
  CRecordingLink link;
  CRecordingEngine engine;
  CP2PInterface facade{&link, nullptr, &clock};
  COwner owner{CP2PReference::kSession};
};

TEST_F(P2PDirectPathsTest, StartsDescribeTheOwnSideFromTheNatResult) {
  uint32_t code = 0;
  // Without a NAT result: an error, a description without public address, the id kept.
  int id = StartOutbound(code);
  EXPECT_EQ(code, P2P_ERROR);
  EXPECT_EQ(facade.GetClaimedCount(), 1);

  SetNat(2);
  IEMediaInfoV2 own;
  code = Locked([&] { return facade.StartOutboundP2PSession(&owner, id, own, 5000, -1); });
  EXPECT_EQ(code, P2P_OK);
  EXPECT_EQ(own.uiStreamId, static_cast<uint32_t>(id) | 0x40);
  EXPECT_EQ(own.publicAddress, HostAddress("198.51.100.7"));
  EXPECT_EQ(own.publicPort, 20000u);
  EXPECT_EQ(own.ePublicPortInfoType, uint32_t{PublicPortKnown});
  EXPECT_EQ(own.uiNrOfPublicPorts, 1u);
  EXPECT_EQ(own.iPublicPortStep, 2);
  EXPECT_EQ(own.eInternetConnectionType, 2u);
  EXPECT_TRUE(own.bZorvCustom1 && own.bZorvCustom2 && own.bZorvCustom3 && !own.bRtp);
  EXPECT_EQ(facade.GetReference(id), &owner);
}

TEST_F(P2PDirectPathsTest, AnInboundCallKeepsOneFramingOfTheCallers) {
  struct Case {
    const char* name;
    uint8_t custom1, custom2, custom3, rtp;
    uint32_t code;
    uint8_t chosen[4];
  };
  const Case cases[] = {
      {"custom 2 and RTP", 0, 1, 0, 1, P2P_OK, {0, 1, 0, 0}},
      {"RTP only", 0, 0, 0, 1, P2P_OK, {0, 0, 0, 1}},
      {"all", 1, 1, 1, 1, P2P_OK, {1, 0, 0, 0}},
      {"none", 0, 0, 0, 0, P2P_ERROR, {0, 0, 0, 0}},
  };
  SetNat(2);
  uint32_t session = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SClientIdentifier client{1, ++session};
    IEMediaInfoV2 caller = Peer("203.0.113.5", 30000);
    caller.bZorvCustom1 = c.custom1;
    caller.bZorvCustom2 = c.custom2;
    caller.bZorvCustom3 = c.custom3;
    caller.bRtp = c.rtp;
    int id = -1;
    IEMediaInfoV2 own;
    const int before = facade.GetClaimedCount();
    const uint32_t code = Locked([&] {
      return facade.StartInboundP2PSession(&owner, caller, client, 7, id, own, 1, nullptr, 5000, -1);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(facade.GetClaimedCount(), before + 1) << "the id stays claimed";
    const IEMediaInfoV2& kept = facade.Slot(id)->mediaInfo;
    EXPECT_EQ((std::array<uint8_t, 4>{kept.bZorvCustom1, kept.bZorvCustom2, kept.bZorvCustom3, kept.bRtp}),
              (std::array<uint8_t, 4>{c.chosen[0], c.chosen[1], c.chosen[2], c.chosen[3]}));
    if (c.code == P2P_OK) {
      EXPECT_EQ(facade.FindInboundP2PSession(client, 7), id);
      EXPECT_EQ(own.bZorvCustom2, c.chosen[1]);
    }
  }
}

// The addresses one round of test messages goes to, by the peer's ports.
TEST_F(P2PDirectPathsTest, ARoundProbesThePeersCandidateAddresses) {
  struct Case {
    const char* name;
    uint32_t ownType, peerType, portInfo, publicPort, count;
    int32_t step;
    std::vector<uint16_t> ports;  // after the private address's 5004
  };
  const Case cases[] = {
      {"public port given", 2, 2, PublicPortKnown, 40000, 1, 0, {40000}},
      {"public port as the private", 2, 2, PublicPortUnknown, 40000, 1, 0, {5004}},
      {"range", 2, 2, PublicPortRange, 40000, 3, 2, {40002, 40004, 40006}},
      {"both predictable: one probe", 8, 8, PublicPortRange, 40000, 3, 2, {40002}},
      // A predicted range: 20 ports per step of the prophecy, its sign as
      // the step; the one probe goes where the prophecy points.
      {"both predictable, a prophecy of 1", 8, 8, PublicPortRange, 40000, 20, 1, {40001}},
      {"both predictable, a prophecy of 2", 8, 8, PublicPortRange, 40000, 40, 1, {40002}},
      {"both predictable, a prophecy of -3", 8, 8, PublicPortRange, 40000, 60, -1, {39997}},
      {"stops past 65535", 2, 2, PublicPortRange, 60000, 5, 3000, {63000}},
      {"stops below 0", 2, 2, PublicPortRange, 2000, 5, -1500, {500}},
      {"an endless count at step 0 is one port", 2, 2, PublicPortRange, 40000, 0xFFFFFFFFu, 0, {40000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetNat(c.ownType);
    uint32_t code = 0;
    const int id = StartOutbound(code);
    IEMediaInfoV2 peer = Peer("203.0.113.5", c.publicPort, c.peerType);
    peer.ePublicPortInfoType = c.portInfo;
    peer.uiNrOfPublicPorts = c.count;
    peer.iPublicPortStep = c.step;
    const auto sends = Locked([&] {
      link.sends.clear();
      EXPECT_TRUE(facade.ConnectOutboundP2PSession(id, peer, nullptr, 1, nullptr));
      facade.StopSendingTestMessages(id);
      return link.sends;
    });
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends[0].to.sin_addr.s_addr, htonl(HostAddress("192.168.1.20")));
    EXPECT_EQ(PortOf(sends[0].to), 5004);
    EXPECT_TRUE(sends[0].forcedUdp);
    std::vector<uint16_t> ports;
    for (size_t i = 1; i < sends.size(); ++i) {
      EXPECT_FALSE(sends[i].forcedUdp);
      EXPECT_EQ(sends[i].to.sin_addr.s_addr, htonl(HostAddress("203.0.113.5")));
      ports.push_back(PortOf(sends[i].to));
    }
    EXPECT_EQ(ports, c.ports);
    // A probe to the peer's call id 9.
    EXPECT_EQ(sends[0].bytes, (Bytes{0x80 | 9, 0}));
  }

  // However many ports the peer announces, a round probes a bounded range.
  SetNat(2);
  uint32_t code = 0;
  const int id = StartOutbound(code);
  IEMediaInfoV2 peer = Peer("203.0.113.5", 1000, 2);
  peer.ePublicPortInfoType = PublicPortRange;
  peer.uiNrOfPublicPorts = 100000;
  peer.iPublicPortStep = 1;
  const size_t sent = Locked([&] {
    link.sends.clear();
    EXPECT_TRUE(facade.ConnectOutboundP2PSession(id, peer, nullptr, 1, nullptr));
    facade.StopSendingTestMessages(id);
    return link.sends.size();
  });
  EXPECT_EQ(sent, 1 + CP2PInterface::kMaxPublicPortRange);
}

// RTP framing needs a payload type for the peer's first codec; a peer that
// lists no codec has nothing to refuse.
TEST_F(P2PDirectPathsTest, ConnectingRefusesRtpFramingOnlyForAListedCodecWithoutPayloadType) {
  const struct {
    const char* name;
    bool rtpFraming;
    uint8_t validCodecs;
    uint32_t firstCodec;
    bool connects;
  } cases[] = {
      {"G.711 A-law in RTP", true, 1, 1, true},
      {"IMA ADPCM in RTP: no payload type", true, 1, 10, false},
      {"no codec listed", true, 0, 0, true},
      {"IMA ADPCM in the own framing", false, 1, 10, true},
  };
  SetNat(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t code = 0;
    const int id = StartOutbound(code);
    IEMediaInfoV2 peer = Peer("203.0.113.5", 40000);
    peer.bZorvCustom3 = c.rtpFraming ? 1 : 0;
    peer.validCodecs = c.validCodecs;
    peer.codecs[0] = c.firstCodec;
    const bool connected = Locked([&] {
      const bool result = facade.ConnectOutboundP2PSession(id, peer, nullptr, 1, nullptr);
      facade.StopSendingTestMessages(id);
      return result;
    });
    EXPECT_EQ(connected, c.connects);
  }
}

TEST_F(P2PDirectPathsTest, TheTestTimeOutReportsOnceAndStopsTheRounds) {
  SetNat(2);
  Locked([&] {
    engine.events.clear();
    return 0;
  });
  uint32_t code = 0;
  const int id = StartOutbound(code, 1000);
  Locked([&] { return facade.ConnectOutboundP2PSession(id, Peer("203.0.113.5", 40000), nullptr, 1, nullptr); });
  const size_t first = Sends();
  EXPECT_EQ(first, 2u);
  // The timer thread wakes 16 ms after an expiry.
  clock.Advance(250 + 16);
  ASSERT_TRUE(Zorv::Platform::Eventually([&] { return Sends() == 2 * first; }));
  clock.Advance(750);
  ASSERT_TRUE(Zorv::Platform::Eventually([&] { return Locked([&] { return !engine.events.empty(); }); }));
  EXPECT_EQ(Locked([&] { return engine.events; }), std::vector<std::string>{"CallSetup 10 " + std::to_string(id)});
  // A later round (the receive path answering a probe) starts no timers again.
  const size_t after = Locked([&] {
    facade.SendTestPackets(id);
    return link.sends.size();
  });
  EXPECT_TRUE(Locked([&] { return facade.Slot(id)->testTimerRunning; }));
  clock.Advance(5000);
  // Anything due would have run by the time the trickle timer below fires.
  Locked([&] {
    facade.StartTrickleMode(id);
    return 0;
  });
  clock.Advance(1000 + 16);
  ASSERT_TRUE(Zorv::Platform::Eventually([&] { return Sends() == after + 2; }));
  EXPECT_EQ(Locked([&] { return link.sends.back().bytes; }), (Bytes{0x80 | 9, 3}));
  EXPECT_EQ(Locked([&] { return engine.events.size(); }), 1u);
}

TEST_F(P2PDirectPathsTest, ARelayedSlotIsConnectedAtOnceAndProbesThePublicAddressOnly) {
  SetNat(2);
  const uint8_t descriptor[4] = {0, 0, 0x34, 0x12};  // path id 0x1234 in host order
  for (uint32_t connection : {IP2PLink::kUdp, IP2PLink::kTcp}) {
    SCOPED_TRACE(connection);
    link.SetConnectionType(connection);
    int id = -1;
    IEMediaInfoV2 own;
    const auto sends = Locked([&] {
      link.sends.clear();
      EXPECT_EQ(facade.StartInboundP2PSession(&owner, Peer("203.0.113.5", 30000), SClientIdentifier{}, 1, id, own, 3,
                                              descriptor, 5000, -1),
                P2P_OK);
      EXPECT_TRUE(facade.Slot(id)->connected);
      EXPECT_TRUE(facade.ConnectInboundP2PSession(id, nullptr));
      facade.StopSendingTestMessages(id);
      return link.sends;
    });
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].to.sin_addr.s_addr, htonl(HostAddress("203.0.113.5")));
    EXPECT_EQ(PortOf(sends[0].to), 30000);
    uint16_t pathId = 0;
    std::memcpy(&pathId, descriptor + 2, 2);
    const Bytes expected = connection == IP2PLink::kUdp
                               ? Bytes{0x80 | 9, 0}
                               : Bytes{uint8_t(pathId >> 8), uint8_t(pathId & 0xff), 0x80 | 9, 0};
    EXPECT_EQ(sends[0].bytes, expected);
    EXPECT_EQ(Locked([&] { return link.calls.back(); }), "ClaimPath " + std::to_string(id));
  }
}

// The SIP probe as an independent SIP dissector reads it.
TEST_F(P2PDirectPathsTest, TheOneTimeSipProbeIsAWellFormedInvite) {
  const std::string tshark = Zorv::TestPeers::FindProgram("tshark");
  const std::string text2pcap = Zorv::TestPeers::FindProgram("text2pcap");
  ASSERT_FALSE(tshark.empty() || text2pcap.empty()) << "tshark is installed by scripts/setup";
  SetNat(7);
  uint32_t code = 0;
  const int id = StartOutbound(code);
  EXPECT_EQ(code, P2P_OK) << "without the NAT detection no port is claimed";
  const auto sip = Locked([&] {
    facade.MutableSlot(id)->oneTimeSipPending = true;
    facade.MutableSlot(id)->internalPort = 40123;
    link.sends.clear();
    facade.ConnectOutboundP2PSession(id, Peer("203.0.113.5", 30000), nullptr, 1, nullptr);
    facade.StopSendingTestMessages(id);
    return link.sends.at(0);
  });
  EXPECT_EQ(PortOf(sip.to), 5060);
  EXPECT_EQ(sip.to.sin_addr.s_addr, htonl(HostAddress("203.0.113.5")));
  EXPECT_EQ(sip.receiver, 9);
  EXPECT_FALSE(sip.forcedUdp);

  Zorv::Platform::CTestTempFolder folder;
  {
    std::ofstream dump(folder / "probe.txt");
    char line[24];
    for (size_t i = 0; i < sip.bytes.size(); ++i) {
      if (i % 16 == 0) dump << (i ? "\n" : "") << (std::snprintf(line, sizeof line, "%06zx", i), line);
      dump << (std::snprintf(line, sizeof line, " %02x", sip.bytes[i]), line);
    }
    dump << "\n";
  }
  ASSERT_EQ(Zorv::TestPeers::RunCommand({text2pcap, "-q", "-u", "40123,5060", "-4", "10.0.0.1,203.0.113.5",
                                         folder / "probe.txt", folder / "probe.pcap"}),
            0);
  std::string fields;
  ASSERT_EQ(Zorv::TestPeers::RunCommand({tshark, "-n", "-r", folder / "probe.pcap", "-T", "fields", "-E",
                                         "separator=|", "-e", "sip.Method", "-e", "sip.r-uri", "-e", "sip.CSeq.seq",
                                         "-e", "sip.Content-Length", "-e", "sdp.media.port", "-e",
                                         "sdp.media.format", "-e", "_ws.malformed"},
                                        &fields),
            0);
  // Method, request URI, CSeq = the call id, the body's length as announced,
  // the call's port in the SDP, both formats, nothing malformed.
  const std::string prefix = "INVITE|sip:callednumber@203.0.113.5|" + std::to_string(id) + "|";
  EXPECT_NE(fields.find(prefix), std::string::npos) << fields;
  EXPECT_NE(fields.find("|40123|"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("alformed"), std::string::npos) << fields;
  const size_t body = std::string(sip.bytes.begin(), sip.bytes.end()).find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_NE(fields.find("|" + std::to_string(sip.bytes.size() - body - 4) + "|"), std::string::npos) << fields;
}

}  // namespace
