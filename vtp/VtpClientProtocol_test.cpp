#include "vtp/VtpClientProtocol.h"

#include <gtest/gtest.h>

#include <memory>

#include "vtp/VtpSettings.h"
#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kLink = 7;
constexpr const char* kRx = "Vtp::CVtpClientProtocol::Rx_DecodeFromProxyPrivate";

Bytes TcpRequest(uint32_t channel, const std::string& address, uint32_t port) {
  return Frame(0, Concat({TypeIe(3), SessionIe(channel),
                          Ie(Id::kDestinationAddress, Concat({Str(address), Be32(port)}))}));
}

// A protocol with recording users; what a test opens it opens through here.
struct SBench {
  SBench() { protocol.Init(&tx, &report, &utc); }

  void Receive(const Bytes& bytes, uint32_t link = kLink) {
    protocol.Rx_DecodeFromProxy(link, bytes.data(), uint32_t(bytes.size()));
  }
  CVtpChannel* OpenTcp(uint32_t link = kLink) {
    CVtpChannel* session = nullptr;
    EXPECT_TRUE(protocol.Tx_VtpTcpSessionStart(link, 0, "10.0.0.9", 8080, &tcpOwner, session));
    return session;
  }
  CVtpChannel* OpenRtp(int32_t payloadSize, int32_t frameSize = 160, uint32_t link = kLink) {
    CVtpChannel* session = nullptr;
    EXPECT_TRUE(protocol.Tx_UdpRtpSessionStart(link, 0, "10.0.0.9", 5004, 8, frameSize, payloadSize, &rtpOwner,
                                               session));
    return session;
  }
  void Forget() {
    tx.Take();
    log.Take();
  }

  CEventLog log;
  CRecordingTx tx;
  CRecordingReport report{log};
  CFakeUtcTime utc{log};
  CRecordingRxVtp tcpOwner{log};
  CRecordingRxRtp rtpOwner{log};
  CRecordingEcho echo{log};
  CVtpClientProtocol protocol;
};

class VtpClientProtocolTest : public ::testing::Test {
 protected:
  SBench bench;
  CVtpClientProtocol& protocol = bench.protocol;
  CEventLog& log = bench.log;
  CRecordingTx& tx = bench.tx;
};

// The ordinary life of a TCP session through the proxy: request, the
// proxy's answer, data both ways (each received frame acknowledged with its
// whole size before it goes up), the client's cancel and the proxy's
// confirmation.
TEST_F(VtpClientProtocolTest, TcpChannelOpensCarriesDataAndCloses) {
  CVtpChannel* session = bench.OpenTcp();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->channelNumber, 1u);
  EXPECT_EQ(tx.TakeStream(), TcpRequest(1, "10.0.0.9", 8080));
  EXPECT_EQ(protocol.GetSessionCount(), 1u);

  bench.Receive(Frame(0, Concat({TypeIe(12), SessionIe(1)})));
  const Bytes dataFrame = Frame(1, SessionData({'a', 'b', 'c'}));
  bench.Receive(dataFrame);
  EXPECT_EQ(log.Take(), (Lines{"ch1 Connected", "ch1 Data abc"}));
  EXPECT_EQ(tx.TakeStream(), Frame(1, SessionAck(uint32_t(dataFrame.size()))));

  const Bytes out = {'x', 'y', 'z'};
  protocol.Tx_VtpTcpSendData(session, out.data(), 3, false);
  EXPECT_EQ(tx.TakeStream(), Frame(1, SessionData(out)));

  protocol.Tx_CancelSession(session);
  EXPECT_EQ(session->state, CVtpChannel::kCancelled);
  EXPECT_EQ(tx.TakeStream(), Frame(0, EndSession(1)));
  bench.Receive(Frame(0, EndSession(1, 0, "bye")));
  EXPECT_EQ(log.Take(), (Lines{"AllSessionsEnded"}));
  EXPECT_EQ(session->state, CVtpChannel::kFree);
  EXPECT_TRUE(tx.Take().empty());  // a cancelled session's end is not answered
}

// A stream of frames of every kind, split at every offset into two arrivals
// (and once byte by byte), gives the same callbacks and acknowledgements as
// the stream in one piece.
TEST(VtpClientProtocolSplitTest, FramesAreParsedWhereverTheStreamIsCut) {
  auto open = [](SBench& b) {
    b.OpenTcp();                                                 // channel 1
    b.OpenRtp(3, 160);                                           // channel 2
    b.OpenRtp(0, 80)->kind = CVtpChannel::kRtpVariable;          // channel 3
    const Bytes echoBytes = {'p'};
    b.protocol.Tx_EchoRequest(kLink, echoBytes.data(), 1, &b.echo);
    b.Forget();
  };
  const Bytes stream = Concat({
      Frame(1, SessionData({'o', 'n', 'e'})),
      RtpFromProxy(2, 10, {'a', 'b', 'c'}),
      Frame(0, Concat({TypeIe(7), Ie(Id::kEchoData, Bin({'p'}))})),
      RtpVariableFromProxy(3, 4, {'v', 'a', 'r'}),
      RtpFromProxy(2, 11, {'d', 'e', 'f'}),
      Frame(0, Concat({TypeIe(8), Ie(Id::kPreferredWan, Be32(2))})),
      Frame(1, SessionData({'t', 'w', 'o'})),
      Frame(0, EndSession(2, 5, "done")),
  });
  SBench whole;
  open(whole);
  whole.Receive(stream);
  const Lines expected = whole.log.Take();
  const Bytes acks = whole.tx.TakeStream();
  ASSERT_EQ(expected, (Lines{"ch1 Data one", "ch2 Rtp 10 1600 abc", "Echo 7 p", "ch3 Rtp 4 320 var",
                             "ch2 Rtp 11 1760 def", "PreferredWan 2", "ch1 Data two", "TimeQueryOn",
                             "ch2 RtpStopped 5 done"}));

  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    SBench split;
    open(split);
    split.Receive(Bytes(stream.begin(), stream.begin() + long(cut)));
    split.Receive(Bytes(stream.begin() + long(cut), stream.end()));
    ASSERT_EQ(split.log.Take(), expected);
    ASSERT_EQ(split.tx.TakeStream(), acks);
    ASSERT_EQ(split.protocol.GetRxBuffer().Used(), 0u);
  }
  SBench bytewise;
  open(bytewise);
  for (uint8_t byte : stream) bytewise.Receive({byte});
  EXPECT_EQ(bytewise.log.Take(), expected);
  EXPECT_EQ(bytewise.tx.TakeStream(), acks);
}

// Nothing is parsed below 6 buffered bytes, even a whole short frame.
TEST_F(VtpClientProtocolTest, WaitsForSixBytesBeforeLookingAtAFrame) {
  bench.OpenRtp(2);
  bench.Forget();
  bench.Receive({1, 1, 'a', 'b'});
  EXPECT_TRUE(log.Take().empty());
  bench.Receive({1, 2});
  EXPECT_EQ(log.Take(), (Lines{"ch1 Rtp 1 160 ab"}));
  EXPECT_EQ(protocol.GetRxBuffer().Used(), 2u);
}

// Writes as the frames come out: a frame over one TLS record is cut into
// records of 16384 bytes; an RTP frame to the proxy is the channel byte and
// the payload, in one write up to 255 payload bytes and two above.
TEST_F(VtpClientProtocolTest, WritesAreCutAsTheRecordsAllow) {
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<size_t> writeSizes;
    Bytes firstBytes;
  };
  const Bytes echo(19995 - 34, 0x5A);  // MessageType 17 + EchoData record 17 = 34 bytes of overhead
  const Bytes payload(300, 0x11);
  CVtpChannel* small = bench.OpenRtp(160);
  CVtpChannel* largest = bench.OpenRtp(255);
  CVtpChannel* large = bench.OpenRtp(300);
  bench.Forget();
  const Case cases[] = {
      {"a control message of 19995 bytes in two writes",
       [&] { protocol.Tx_EchoRequest(kLink, echo.data(), uint32_t(echo.size()), &bench.echo); }, {16384, 3616},
       Concat({{0}, Be32(19995)})},
      {"a small control message in one write", [&] { protocol.Tx_SendIdentify(kLink, 1, 2, 3, "x"); }, {53}, {0}},
      {"RTP payload of 160 bytes", [&] { protocol.Tx_UdpRtpSendData(small, payload.data()); }, {161}, {1, 0x11}},
      {"RTP payload of 255 bytes", [&] { protocol.Tx_UdpRtpSendData(largest, payload.data()); }, {256}, {2, 0x11}},
      {"RTP payload of 300 bytes", [&] { protocol.Tx_UdpRtpSendData(large, payload.data()); }, {1, 300}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    const auto writes = tx.Take();
    std::vector<size_t> sizes;
    for (const auto& write : writes) sizes.push_back(write.bytes.size());
    EXPECT_EQ(sizes, c.writeSizes);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(Bytes(writes[0].bytes.begin(), writes[0].bytes.begin() + long(c.firstBytes.size())), c.firstBytes);
    EXPECT_EQ(writes[0].handle, kLink);
  }
  EXPECT_TRUE(log.Take().empty());
}

// The proxy sends only the low byte of the RTP sequence: the rest and the
// timestamp are rebuilt, a step back being read as a step of up to 255
// forward.
TEST_F(VtpClientProtocolTest, RebuildsSequenceAndTimestampFromOneByte) {
  struct Row {
    uint8_t sequenceByte;
    uint16_t sequenceNumber;
    uint32_t timestamp;
  };
  const Row rows[] = {
      {10, 10, 1600}, {11, 11, 1760}, {13, 13, 2080}, {12, 268, 2080 + 255 * 160}, {13, 269, 2080 + 256 * 160},
  };
  CVtpChannel* session = bench.OpenRtp(4, 160);
  bench.Forget();
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.sequenceByte));
    bench.Receive(RtpFromProxy(1, row.sequenceByte, {'m', 'e', 'd', 'i'}));
    EXPECT_EQ(log.Take(), (Lines{"ch1 Rtp " + std::to_string(row.sequenceNumber) + " " +
                                 std::to_string(row.timestamp) + " medi"}));
    EXPECT_EQ(session->sequenceNumber, row.sequenceNumber);
  }
}

TEST_F(VtpClientProtocolTest, VariablePayloadFrameWaitsForItsAnnouncedLength) {
  bench.OpenRtp(0, 160)->kind = CVtpChannel::kRtpVariable;
  bench.Forget();
  const Bytes frame = RtpVariableFromProxy(1, 1, Bytes(100, 'z'));
  ASSERT_EQ(frame.size(), 104u);
  bench.Receive(Bytes(frame.begin(), frame.end() - 1));
  EXPECT_TRUE(log.Take().empty());
  bench.Receive({frame.back()});
  EXPECT_EQ(log.Take(), (Lines{"ch1 Rtp 1 160 " + std::string(100, 'z')}));
  EXPECT_EQ(protocol.GetRxBuffer().Used(), 0u);
}

// Every data frame of a TCP-kind channel is acknowledged with the whole
// frame's size, header included, before its data go up.
TEST_F(VtpClientProtocolTest, AcknowledgesEachDataFrameWithItsWholeSize) {
  struct Row {
    size_t dataLength;
    uint32_t ackSize;
  };
  const Row rows[] = {{0, 5 + 17 + 17}, {3, 5 + 17 + 20}, {16000, 5 + 17 + 16017}};
  bench.OpenTcp();
  bench.Forget();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dataLength);
    bench.Receive(Frame(1, SessionData(Bytes(row.dataLength, 'd'))));
    EXPECT_EQ(tx.TakeStream(), Frame(1, SessionAck(row.ackSize)));
    EXPECT_EQ(log.Take(), (Lines{"ch1 Data " + std::string(row.dataLength, 'd')}));
  }
}

// An owner that passes the data on slowly holds the acknowledgements: the
// data still go up at once, the acknowledgements wait and go out in order,
// each with its frame's size, when the owner lets them go; the channel's next
// session acknowledges at once again.
TEST_F(VtpClientProtocolTest, HeldAcknowledgementsGoOutInOrderWhenReleased) {
  CVtpChannel* session = bench.OpenTcp();
  bench.Receive(Frame(0, Concat({TypeIe(12), SessionIe(1)})));
  bench.Forget();
  protocol.Tx_HoldAcknowledgements(session, true);
  const Bytes first = Frame(1, SessionData({'a'}));
  const Bytes second = Frame(1, SessionData(Bytes(300, 'b')));
  bench.Receive(first);
  bench.Receive(second);
  EXPECT_EQ(log.Take(), (Lines{"ch1 Data a", "ch1 Data " + std::string(300, 'b')}));
  EXPECT_TRUE(tx.Take().empty());
  protocol.Tx_HoldAcknowledgements(session, false);
  EXPECT_EQ(tx.TakeStream(),
            Concat({Frame(1, SessionAck(uint32_t(first.size()))), Frame(1, SessionAck(uint32_t(second.size())))}));
  bench.Receive(first);
  EXPECT_EQ(tx.TakeStream(), Frame(1, SessionAck(uint32_t(first.size()))));

  // Held ones of an ended session are not sent; the channel's next session
  // starts out acknowledging.
  protocol.Tx_HoldAcknowledgements(session, true);
  bench.Receive(first);
  bench.Receive(Frame(0, EndSession(1, 0, "bye")));
  bench.Forget();
  protocol.Tx_HoldAcknowledgements(session, false);
  EXPECT_TRUE(tx.Take().empty());
  protocol.Tx_HoldAcknowledgements(session, true);
  CVtpChannel* next = bench.OpenTcp();
  bench.Receive(Frame(0, Concat({TypeIe(12), SessionIe(next->channelNumber)})));
  bench.Forget();
  bench.Receive(Frame(uint8_t(next->channelNumber), SessionData({'c'})));
  EXPECT_FALSE(tx.Take().empty());
}

// The allocation cursor runs over channels 1 to 254 and stays on the last
// channel it handed out; channel 255 is never allocated.
TEST_F(VtpClientProtocolTest, AllocationWrapsBelowChannel255) {
  for (uint32_t n = 1; n <= 254; ++n) ASSERT_EQ(bench.OpenTcp()->channelNumber, n);
  bench.Forget();
  CVtpChannel* none = nullptr;
  EXPECT_FALSE(protocol.Tx_VtpTcpSessionStart(kLink, 0, "a", 1, &bench.tcpOwner, none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(log.Take(), (Lines{"Error Vtp::CVtpClientProtocol::Tx_VtpTcpSessionStart All channels in use"}));
  EXPECT_TRUE(tx.Take().empty());

  struct Row {
    const char* name;
    uint32_t endedByProxy;
    uint32_t expected;
  };
  const Row rows[] = {
      {"after channel 254 the search wraps to channel 1", 1, 1},
      {"a channel ended by the proxy is handed out again", 200, 200},
      {"the next search starts at the last channel handed out", 201, 201},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bench.Receive(Frame(0, EndSession(row.endedByProxy)));
    bench.Forget();
    EXPECT_EQ(bench.OpenTcp()->channelNumber, row.expected);
  }
  EXPECT_EQ(protocol.Channel(255).state, CVtpChannel::kFree);
}

TEST_F(VtpClientProtocolTest, CancelledChannelIsSkippedUntilTheProxyConfirms) {
  CVtpChannel* first = bench.OpenTcp();
  protocol.Tx_CancelSession(first);
  EXPECT_EQ(bench.OpenTcp()->channelNumber, 2u);
  bench.Receive(Frame(0, EndSession(2)));  // the proxy ends channel 2
  bench.Forget();
  EXPECT_EQ(bench.OpenTcp()->channelNumber, 2u);
  EXPECT_EQ(first->state, CVtpChannel::kCancelled);
}

// A session the proxy ends gets one Stopped and is confirmed with the same
// reason; a cancelled one neither. The last end raises AllSessionsEnded
// once; an end for a free channel is reported and counts nothing.
TEST_F(VtpClientProtocolTest, SessionEndsFromTheProxy) {
  bench.OpenTcp();
  CVtpChannel* rtp = bench.OpenRtp(160);
  CVtpChannel* third = bench.OpenTcp();
  protocol.Tx_CancelSession(third);
  bench.Forget();

  bench.Receive(Frame(0, EndSession(1, 17, "server gone")));
  EXPECT_EQ(log.Take(), (Lines{"ch1 Stopped 17 server gone"}));
  EXPECT_EQ(tx.TakeStream(), Frame(0, EndSession(1, 17, "server gone")));

  bench.Receive(Frame(0, EndSession(3)));
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(tx.Take().empty());

  bench.Receive(Frame(0, EndSession(rtp->channelNumber)));
  EXPECT_EQ(log.Take(), (Lines{"TimeQueryOn", "ch2 RtpStopped 0 Proxy issued or forwarded end session",
                               "AllSessionsEnded"}));
  EXPECT_EQ(tx.TakeStream(), Frame(0, EndSession(2, 0, "Proxy issued or forwarded end session")));

  bench.Receive(Frame(0, EndSession(2)));
  EXPECT_EQ(log.Take(), (Lines{"Error Received end session for session 2 which is marked as a free channel ???"}));
  EXPECT_EQ(protocol.GetSessionCount(), 0u);
}

// An owner that cancels from within its Stopped callback is not answered
// for the proxy's end a second time.
TEST_F(VtpClientProtocolTest, OwnerCancellingInsideStoppedIsNotConfirmedTwice) {
  struct CCancelling final : CRecordingRxVtp {
    CCancelling(CEventLog& log, CVtpClientProtocol& protocol) : CRecordingRxVtp(log), protocol_(protocol) {}
    void IVtpProtocolRxVtp_Stopped(CVtpChannel* s, uintptr_t c, int32_t code, const std::string& r) override {
      CRecordingRxVtp::IVtpProtocolRxVtp_Stopped(s, c, code, r);
      protocol_.Tx_CancelSession(s);
    }
    CVtpClientProtocol& protocol_;
  } owner(log, protocol);
  CVtpChannel* session = nullptr;
  ASSERT_TRUE(protocol.Tx_VtpTcpSessionStart(kLink, 0, "h", 1, &owner, session));
  bench.Forget();
  bench.Receive(Frame(0, EndSession(1)));
  EXPECT_EQ(tx.TakeStream(), Frame(0, EndSession(1)));  // the owner's cancel only
  EXPECT_EQ(session->state, CVtpChannel::kFree);
}

TEST_F(VtpClientProtocolTest, RefusalsAndFailedConnectionsEndTheSession) {
  bench.OpenTcp();
  bench.OpenTcp();
  bench.OpenRtp(160);
  bench.Forget();
  bench.Receive(Concat({Frame(0, Concat({TypeIe(10), SessionIe(1)})),
                        Frame(0, Concat({TypeIe(13), SessionIe(2), ReasonIe(61, "refused by host")})),
                        Frame(0, Concat({TypeIe(10), SessionIe(3)})),
                        Frame(0, Concat({TypeIe(13), SessionIe(3)}))}));
  EXPECT_EQ(log.Take(), (Lines{"ch1 Refused", "ch2 ConnectFailed 61 refused by host", "TimeQueryOn",
                               "ch3 RtpStopped 0 Session refused", "AllSessionsEnded",
                               "Error Received VtpTcpConnectionFailed for session 3 which is marked as a free "
                               "channel ???"}));
  EXPECT_TRUE(tx.Take().empty());
}

// A lost link ends each of its sessions with one Stopped; sessions of other
// links stay; the count drops to 0 without AllSessionsEnded.
TEST_F(VtpClientProtocolTest, LostLinkEndsItsSessions) {
  bench.OpenTcp();
  bench.OpenRtp(160);
  CVtpChannel* other = bench.OpenTcp(99);
  bench.Forget();
  bench.Receive({0, 0, 0});  // a partial frame is dropped with the link
  protocol.VtpProxyConnectionLost(kLink);
  EXPECT_EQ(log.Take(), (Lines{"ch1 Stopped 0 Lost connection to VtpProxy",
                               "ch2 RtpStopped 0 Lost connection to VtpProxy"}));
  EXPECT_EQ(other->state, CVtpChannel::kActive);
  EXPECT_EQ(protocol.GetSessionCount(), 0u);
  EXPECT_EQ(protocol.GetRxBuffer().Used(), 0u);
  protocol.VtpProxyConnectionLost(0);
  EXPECT_EQ(log.Take(), (Lines{"ch3 Stopped 0 Lost connection to VtpProxy"}));
  EXPECT_TRUE(tx.Take().empty());
}

TEST(VtpClientProtocolLifeTest, IdentifiesOnlyWhileInitialised) {
  SBench bench;
  CVtpClientProtocol fresh;
  fresh.Tx_SendIdentify(kLink, 1, 2, 3, "d");
  bench.protocol.Tx_SendIdentify(kLink, 4, 5, 6, "Plovik");
  EXPECT_EQ(bench.tx.TakeStream(),
            Frame(0, Concat({TypeIe(1), Ie(Id::kClientIdentification,
                                           Concat({Be32(4), Be32(5), Be32(6), Str("Plovik")}))})));
  bench.OpenTcp();
  bench.Forget();
  bench.protocol.Exit();
  EXPECT_EQ(bench.log.Take(), (Lines{"ch1 Stopped 0 Lost connection to VtpProxy"}));
  bench.protocol.Tx_SendIdentify(kLink, 4, 5, 6, "Plovik");
  EXPECT_TRUE(bench.tx.Take().empty());
}

// What does not fit is reported as a text and skipped by its length; the
// stream stays in step, as the frame that follows each case shows.
TEST_F(VtpClientProtocolTest, ReportsWhatItCannotHandleAndStaysInStep) {
  struct Case {
    const char* name;
    Bytes frame;
    Lines expected;
  };
  const std::string rx = kRx;
  const Case cases[] = {
      {"undecodable control message", Frame(0, Bytes(10, 1)),
       {"Error " + rx + " could not decode the message with length 10"}},
      {"control message without a type", Frame(0, SessionIe(1)),
       {"Error " + rx + " Message type is not present in message with length 17"}},
      {"a type the client does not handle", Frame(0, TypeIe(15)),
       {"Error CVtpClientProtocol::Rx_DecodeFromProxyPrivate - Messagetype UdpRtpSessionRequestV2 is not handled"}},
      {"a type outside the table", Frame(0, TypeIe(99)),
       {"Error CVtpClientProtocol::Rx_DecodeFromProxyPrivate - Messagetype Unknown is not handled"}},
      {"end session without a number", Frame(0, TypeIe(4)),
       {"Error " + rx + " Session number is missing in end session message with length 17"}},
      {"stop request without a number", Frame(0, TypeIe(11)),
       {"Error " + rx + " Session number is missing in StopRequest message with length 17"}},
      {"a number that names no channel", Frame(0, Concat({TypeIe(10), SessionIe(256)})),
       {"Error " + rx + " Session number 256 in SessionRefused message is not a channel"}},
      {"echo answer without data", Frame(0, TypeIe(7)),
       {"Error " + rx + " Echodata payload is missing in message with length 17"}},
      {"preferred WAN without its value", Frame(0, TypeIe(8)),
       {"Error " + rx + " PreferredWan IE is missing in message with length 17"}},
      {"refusal for a free channel", Frame(0, Concat({TypeIe(10), SessionIe(9)})),
       {"Error Received SessionRefused for session 9 which is marked as a free channel ???"}},
      {"data for a channel that is not active", Frame(200, SessionData({'x'})),
       {"Error " + rx + " Data received for session channel 200 which is not in the active state"}},
      {"undecodable session message", Frame(1, Bytes(3, 9)), {"Error Could not decode the VTPsession message received"}},
      {"session message without a type", Frame(1, Ie(Id::kEndPointData, Bin({'q'}))),
       {"Error VTPsession message does not contain a message type??"}},
      {"data message without payload", Frame(1, TypeIe(1)),
       {"Error VTPsession messagetype Data does not contain payload ??"}},
      {"an acknowledgement from the proxy", Frame(1, SessionAck(5)),
       {"Error VTPsession message contains an unexpected messagetype DataAck ??"}},
      {"stop request inside the session", Frame(1, TypeIe(3)), {"ch1 StopRequest"}},
      {"stop request on the control channel", Frame(0, Concat({TypeIe(11), SessionIe(1)})), {"ch1 StopRequest"}},
      {"preferred WAN", Frame(0, Concat({TypeIe(8), Ie(Id::kPreferredWan, Be32(3))})), {"PreferredWan 3"}},
      {"shutdown", Frame(0, TypeIe(9)), {"ShutdownRequested"}},
  };
  bench.OpenTcp();
  bench.Forget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.Receive(Concat({c.frame, Frame(1, SessionData({'!'}))}));
    Lines expected = c.expected;
    expected.push_back("ch1 Data !");
    EXPECT_EQ(log.Take(), expected);
    tx.Take();
  }
}

// A frame announcing more than the limit is not waited for: the stream is
// given up, the owner told, and the link's bytes dropped until it is gone.
// Up to the limit the buffer grows only as bytes arrive.
TEST_F(VtpClientProtocolTest, FrameLengthAboveTheLimitGivesUpTheStream) {
  const uint32_t limit = CVtpClientProtocol::kMaxFrameLength;
  const Bytes echo(limit - 34, 'e');
  const Bytes full = Frame(0, Concat({TypeIe(7), Ie(Id::kEchoData, Bin(echo))}));
  const Bytes mark = {'m'};
  protocol.Tx_EchoRequest(kLink, mark.data(), 1, &bench.echo);
  bench.Receive(Bytes(full.begin(), full.begin() + 6));
  EXPECT_EQ(protocol.GetRxBuffer().Capacity(), 1024u);
  for (size_t at = 6; at < full.size(); at += 16384) {
    bench.Receive(Bytes(full.begin() + long(at), full.begin() + long(std::min(full.size(), at + 16384))));
  }
  Lines lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 7 + echo.size());

  bench.Receive(Concat({{0}, Be32(limit + 1), Bytes(100, 0)}));
  EXPECT_EQ(log.Take(), (Lines{"Error " + std::string(kRx) + " Frame of 1048577 bytes announced, more than the "
                                                             "1048576 allowed",
                               "StreamUnusable 7 Frame of 1048577 bytes announced, more than the 1048576 allowed"}));
  EXPECT_EQ(protocol.GetRxBuffer().Used(), 0u);
  bench.Receive(Frame(0, TypeIe(9)));
  EXPECT_TRUE(log.Take().empty());
  protocol.VtpProxyConnectionLost(kLink);
  bench.Receive(Frame(0, TypeIe(9)));
  EXPECT_EQ(log.Take(), (Lines{"ShutdownRequested"}));
}

// Whatever channel an oversized frame names (the control channel, one never
// opened, one opened on an earlier link), it gives up the link it came on,
// and a message hidden in its payload is never read.
TEST(VtpClientProtocolFrameLimitTest, GivesUpTheLinkTheFrameCameOn) {
  constexpr uint32_t kEarlierLink = 3;
  struct Case {
    const char* name;
    uint8_t channel;
    bool openedOnEarlierLink;
  };
  const Case cases[] = {
      {"the control channel", 0, false},
      {"a channel never opened", 9, false},
      {"a channel of an earlier link", 1, true},
  };
  const std::string reason = "Frame of 1048577 bytes announced, more than the 1048576 allowed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SBench bench;
    if (c.openedOnEarlierLink) {
      ASSERT_EQ(bench.OpenTcp(kEarlierLink)->channelNumber, c.channel);
      bench.protocol.VtpProxyConnectionLost(kEarlierLink);
    }
    bench.Forget();
    bench.Receive(Concat({{c.channel}, Be32(CVtpClientProtocol::kMaxFrameLength + 1), Bytes(10, 0)}));
    bench.Receive(Frame(0, TypeIe(9)));
    EXPECT_EQ(bench.log.Take(), (Lines{"Error " + std::string(kRx) + " " + reason, "StreamUnusable 7 " + reason}));
  }
}

// Capabilities are read up to their limit; the rest of a control message
// that carries more is stepped over and the message handled.
TEST_F(VtpClientProtocolTest, CapabilitiesAreReadUpToTheLimit) {
  Bytes capabilities = Be32(1000);
  for (int i = 0; i < 1000; ++i) Append(capabilities, Concat({Be32(5), {1}, Be32(1)}));
  bench.Receive(Frame(0, Concat({TypeIe(9), RawIe(Id::kCCapability, capabilities)})));
  EXPECT_EQ(log.Take(), (Lines{"ShutdownRequested"}));
  EXPECT_EQ(protocol.LastControlMessage().m_aCapability.GetCount(), CapabilityLimit());
  EXPECT_EQ(protocol.LastControlMessage().m_aCapability.GetSkippedCount(), 1000 - CapabilityLimit());
}

// An owner that drops the link from within a callback (connection control
// on a lost link) does not leave the delivery loop on freed bytes.
TEST_F(VtpClientProtocolTest, LinkLostFromInsideACallbackStopsTheDelivery) {
  struct CDropping final : CRecordingRxVtp {
    CDropping(CEventLog& log, CVtpClientProtocol& protocol) : CRecordingRxVtp(log), protocol_(protocol) {}
    void IVtpProtocolRxVtp_Data(CVtpChannel* s, uintptr_t c, const uint8_t* b, uint32_t n) override {
      CRecordingRxVtp::IVtpProtocolRxVtp_Data(s, c, b, n);
      protocol_.VtpProxyConnectionLost(kLink);
    }
    CVtpClientProtocol& protocol_;
  } owner(log, protocol);
  CVtpChannel* session = nullptr;
  ASSERT_TRUE(protocol.Tx_VtpTcpSessionStart(kLink, 0, "h", 1, &owner, session));
  bench.Forget();
  bench.Receive(Concat({Frame(1, SessionData({'1'})), Frame(1, SessionData({'2'}))}));
  EXPECT_EQ(log.Take(), (Lines{"ch1 Data 1", "ch1 Stopped 0 Lost connection to VtpProxy"}));
  EXPECT_EQ(protocol.GetRxBuffer().Used(), 0u);
}

// Bytes that arrive from within a callback, enough to grow the receive
// buffer, join the frames still waiting behind the current one: every frame
// goes up once, in stream order, and nothing is left over.
TEST_F(VtpClientProtocolTest, BytesArrivingFromInsideACallbackJoinTheWaitingFrames) {
  struct CFeeding final : CRecordingRxVtp {
    CFeeding(CEventLog& log, SBench& bench) : CRecordingRxVtp(log), bench_(bench) {}
    void IVtpProtocolRxVtp_Data(CVtpChannel* s, uintptr_t c, const uint8_t* b, uint32_t n) override {
      CRecordingRxVtp::IVtpProtocolRxVtp_Data(s, c, b, n);
      if (later.empty()) return;
      const Bytes arriving = std::move(later);
      later.clear();
      bench_.Receive(arriving);
    }
    SBench& bench_;
    Bytes later;
  } owner(log, bench);
  CVtpChannel* session = nullptr;
  ASSERT_TRUE(protocol.Tx_VtpTcpSessionStart(kLink, 0, "h", 1, &owner, session));
  bench.Forget();
  const Bytes big(3000, 'x');
  const Bytes third = Frame(1, SessionData({'3'}));
  // The first arrival ends inside the third frame; its rest comes with the
  // bytes fed from the first frame's callback.
  const Bytes first = Concat({Frame(1, SessionData({'1'})), Frame(1, SessionData({'2'})),
                              Bytes(third.begin(), third.begin() + 7)});
  owner.later = Concat({Bytes(third.begin() + 7, third.end()), Frame(1, SessionData(big)),
                        Frame(1, SessionData({'4'}))});
  bench.Receive(first);
  EXPECT_EQ(log.Take(), (Lines{"ch1 Data 1", "ch1 Data 2", "ch1 Data 3", "ch1 Data " + std::string(3000, 'x'),
                               "ch1 Data 4"}));
  EXPECT_EQ(protocol.GetRxBuffer().Used(), 0u);
  EXPECT_GT(protocol.GetRxBuffer().Capacity(), 3000u);
}

// The trace convention: an operation's name, then its inner lines
// indented; the media path writes nothing.
TEST_F(VtpClientProtocolTest, TracesOperationsButNotTheMediaPath) {
  CRecordingTrace trace;
  CTraceInstall install(trace);
  CVtpChannel* rtp = bench.OpenRtp(2);
  const size_t before = trace.Lines().size();
  const Bytes payload = {1, 2};
  protocol.Tx_UdpRtpSendData(rtp, payload.data());
  bench.Receive(Concat({RtpFromProxy(1, 1, {3, 4}), RtpFromProxy(1, 2, {3, 4}), RtpFromProxy(1, 3, {3, 4})}));
  EXPECT_EQ(trace.Lines().size(), before);
  protocol.Tx_SendIdentify(kLink, 1, 2, 3, "d");
  const Lines lines = trace.Lines();
  EXPECT_EQ(Lines(lines.begin() + long(before), lines.end()),
            (Lines{"Vtp::CVtpClientProtocol::Tx_SendIdentify", "  Vtp::CVtpClientProtocol::SendMessageA"}));
  EXPECT_EQ(trace.Depth(), 0);
}

}  // namespace
}  // namespace Vtp::Test
