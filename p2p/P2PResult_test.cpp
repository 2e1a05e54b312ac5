/*
 * Pins down the trace text of P2PResultToString for the five result types. Each record sets the
 * fields its kind prints and leaves others at their defaults. The four short kinds are compared
 * whole, so spacing and the absence of a final newline count too; the long call set-up text is
 * checked in pieces.
 */
#include "p2p/P2PResult.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(P2PResult, TraceTextOfEachKind) {
  P2PResult nat;
  nat.code = P2P_OK_SWITCH_SOCKET;
  nat.type = RT_NAT;
  nat.publicAddress.sin_family = AF_INET;
  nat.publicAddress.sin_port = htons(20000);
  nat.publicAddress.sin_addr.s_addr = inet_addr("198.51.100.7");
  nat.natType = 8;
  // A negative factor shows that the 16-bit field is printed with its sign.
  nat.prophecy = -2;
  nat.description = "NAT detected";
  EXPECT_EQ(P2PResultToString(nat),
            "OK_SWITCH_SOCKET\nRT_NAT\n"
            "  tPublicAddress     = 198.51.100.7:20000\n"
            "  DetectedNatType    = Symmetric NAT, SIP unaware, predictable\n"
            "  PortProphecyFactor = -2\n"
            "  Description        = NAT detected");

  P2PResult heartbeat;
  // 42 lies past the last code, 10, so the code falls back while the type is still named.
  heartbeat.code = 42;
  heartbeat.type = RT_HEARTBEAT;
  heartbeat.heartbeatTime = 55000;
  EXPECT_EQ(P2PResultToString(heartbeat), "<UNDEFINED>\nRT_HEARTBEAT\n  Heartbeattime = 55000");

  P2PResult link;
  link.code = P2P_ERROR;
  link.type = RT_CONNECTION;
  link.connectionMethod = 1;
  link.sessionId = -1;
  link.description = "refused";
  EXPECT_EQ(P2PResultToString(link),
            "ERROR\nRT_CONNECTION\n  ConnectionMethod = TCP\n  SessionId        = -1\n  Description      = refused");

  P2PResult sar;
  sar.code = P2P_CLOSED;
  sar.type = RT_SAR;
  sar.socket = 7;
  // sin_family stays 0 here: the formatter passes AF_INET itself and does not read the field.
  sar.address.sin_port = htons(6000);
  sar.address.sin_addr.s_addr = inet_addr("192.0.2.1");
  sar.sessionId = 64;
  sar.closeReason = 0;
  EXPECT_EQ(P2PResultToString(sar),
            "CLOSED\nRT_SAR\n  Socket      = 7\n  Address     = 192.0.2.1:6000\n  SessionId   = 64\n"
            "  CloseReason = TooManyRetransmissions");

  P2PResult call;
  call.code = P2P_TIMEOUT;
  call.type = RT_CALLSETUP;
  call.callId = 5;
  call.mediaInfo.eInternetConnectionType = 3;
  // Host order, unlike the inet_addr values above, which are in network order.
  call.mediaInfo.publicAddress = 0xC6336407;
  call.mediaInfo.publicPort = 20002;
  call.mediaInfo.ePublicPortInfoType = PublicPortRange;
  call.mediaInfo.bRtp = 1;
  const std::string text = P2PResultToString(call);
  EXPECT_EQ(text.substr(0, text.find("    PrivateAddress")),
            "TIMEOUT\nRT_CALLSETUP\n  CallId      = 5\n  MediaInfo:\n"
            "    InternetConnectionType = Port restricted cone NAT\n");
  EXPECT_NE(text.find("\n    PublicAddress          = 198.51.100.7:20002\n"), std::string::npos);
  EXPECT_NE(text.find("\n    PublicPortInfoType     = Range\n"), std::string::npos);
  // No codec was set and validCodecs is 0, yet the slot has its line.
  EXPECT_NE(text.find("\n      Codec 1              = 0\n"), std::string::npos);
  EXPECT_NE(text.find("\n    MediaEncapsulation:\n      Rtp                  = yes\n"), std::string::npos);
  // The last line with the newline before it is 1 + 6 + 21 + 2 + 2 = 32 characters, so this also
  // proves that the text's final newline was removed.
  EXPECT_EQ(text.substr(text.size() - 32), "\n      ZorvCustom3          = no");
}

}  // namespace
