#include "net/udp/SarLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/udp/SarLayerPrivate.h"
#include "net/udp/SarTestShim.h"
#include "platform/Clock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SarTesting::CSarShim;
using SarTesting::SPathSettings;

constexpr uint64_t kRef = 42;

// One layer whose packets are recorded, and a way to hand it packets.
class CRecordingLayer {
 public:
  explicit CRecordingLayer(uint32_t maxPacket = 534, uint32_t intervalMs = 4000, uint32_t maxSendings = 4,
                           uint32_t maxOutstanding = 100, uint32_t prefix = 3)
      : layer_(&clock_), prefix_(prefix) {
    layer_.Init(this, &Send, &Closed, &Deliver, maxPacket, intervalMs, maxSendings, maxOutstanding, prefix);
    layer_.SetLossCallback(&Lost);
  }

  CSarLayer& Layer() { return layer_; }
  Zorv::Platform::CFakeClock& Clock() { return clock_; }
  std::vector<Bytes> sent;
  std::vector<Bytes> delivered;
  std::vector<int> firsts;
  std::vector<uint32_t> closed;
  std::vector<uint32_t> losses;  // messages dropped per report

  // The packet without its prefix.
  Bytes Sent(size_t i) const { return Bytes(sent.at(i).begin() + prefix_, sent.at(i).end()); }
  uint8_t SentFlags(size_t i) const { return sent.at(i).at(prefix_); }
  uint16_t SentMesId(size_t i) const { return static_cast<uint16_t>(sent.at(i)[prefix_ + 1] << 8 | sent.at(i)[prefix_ + 2]); }
  uint16_t SentAckId(size_t i) const { return static_cast<uint16_t>(sent.at(i)[prefix_ + 3] << 8 | sent.at(i)[prefix_ + 4]); }

  // Hands in a packet given without its prefix.
  void Receive(const Bytes& packet) {
    Bytes datagram(prefix_, 0xEE);
    datagram.insert(datagram.end(), packet.begin(), packet.end());
    layer_.ReceiveMessage(kRef, nullptr, datagram.data(), static_cast<uint32_t>(datagram.size()));
  }
  void ReceiveAck(uint8_t flags, uint16_t mesId) {
    Receive({flags, static_cast<uint8_t>(mesId >> 8), static_cast<uint8_t>(mesId)});
  }
  void ReceiveData(uint8_t flags, uint16_t mesId, uint16_t ackId, const Bytes& payload) {
    Bytes packet{flags, static_cast<uint8_t>(mesId >> 8), static_cast<uint8_t>(mesId),
                 static_cast<uint8_t>(ackId >> 8), static_cast<uint8_t>(ackId)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    Receive(packet);
  }
  // Answers the reset of packet `i` sent (the first by default).
  void AnswerReset(size_t i = 0) {
    ReceiveData(CSarLayer::kFlagResetAck | CSarLayer::kFlagV2, 1, SentAckId(i), {});
  }
  void Transmit(const Bytes& message) {
    layer_.TransmitMessage(kRef, message.data(), static_cast<uint32_t>(message.size()), false);
  }

 private:
  static int Send(void* user, uint64_t, uint8_t* packet, uint32_t length) {
    static_cast<CRecordingLayer*>(user)->sent.emplace_back(packet, packet + length);
    return 1;
  }
  static void Closed(void* user, uint64_t, uint32_t reason) { static_cast<CRecordingLayer*>(user)->closed.push_back(reason); }
  static void Lost(void* user, uint64_t, uint32_t messages) {
    static_cast<CRecordingLayer*>(user)->losses.push_back(messages);
  }
  static void Deliver(void* user, uint64_t, void*, const uint8_t* message, uint32_t length, int first) {
    auto* self = static_cast<CRecordingLayer*>(user);
    self->delivered.emplace_back(message, message + length);
    self->firsts.push_back(first);
  }

  Zorv::Platform::CFakeClock clock_;
  CSarLayer layer_;
  uint32_t prefix_;
};

Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// The ordinary use: a message goes out with a reset, the peer's answer lets
// the rest follow, and the other side delivers it whole.
TEST(SarLayerTest, FirstMessageOpensWithResetAndTheRestFollowsTheAnswer) {
  CRecordingLayer a;
  a.Transmit(Pattern(1000));
  ASSERT_EQ(a.sent.size(), 1u) << "the second fragment waits for the reset's answer";
  EXPECT_EQ(a.sent[0].size(), 534u);
  EXPECT_EQ(a.SentFlags(0), 0x51) << "Fragment, Reset, V2";
  EXPECT_EQ(a.SentMesId(0), 1);

  CRecordingLayer b;
  b.Receive(a.Sent(0));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].size(), 18u) << "a V2 reply is padded to 18 bytes";
  EXPECT_EQ(b.SentFlags(0), 0x60) << "ResetAck, V2";
  EXPECT_EQ(b.SentMesId(0), 1);
  EXPECT_EQ(b.SentAckId(0), a.SentAckId(0)) << "the reset id is echoed";

  a.Receive(b.Sent(0));
  ASSERT_EQ(a.sent.size(), 2u);
  EXPECT_EQ(a.SentFlags(1), 0x42) << "CompleteData, V2";
  EXPECT_EQ(a.SentMesId(1), 2);
  EXPECT_EQ(a.sent[1].size(), 3u + 5 + (1000 - 526));

  b.Receive(a.Sent(1));
  ASSERT_EQ(b.delivered.size(), 1u);
  EXPECT_EQ(b.delivered[0], Pattern(1000));
  EXPECT_EQ(b.firsts[0], 1);
  EXPECT_EQ(b.SentFlags(1), 0x48) << "GroupAck, V2";
  EXPECT_EQ(b.SentMesId(1), 2);

  a.Receive(b.Sent(1));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 0u);
  EXPECT_EQ(a.Layer().TransmitPagesInUse(), 0u);
  EXPECT_EQ(b.Layer().ReceivePagesInUse(), 0u);
}

TEST(SarLayerTest, MessagesAreCutAtThePayloadLimit) {
  struct SCase {
    const char* name;
    uint32_t size;
    std::vector<uint8_t> flags;
    std::vector<size_t> lengths;  // after the prefix
  };
  const SCase cases[] = {
      {"exactly one payload is one packet", 526, {0x42}, {531}},
      {"one byte more adds a one-byte last packet, padded", 527, {0x41, 0x42}, {531, 15}},
      {"two full payloads", 1052, {0x41, 0x42}, {531, 531}},
      {"a short message is padded to 18 bytes in all", 1, {0x42}, {15}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingLayer a;
    a.Transmit({9});
    a.AnswerReset();
    a.sent.clear();
    a.Transmit(Pattern(c.size));
    ASSERT_EQ(a.sent.size(), c.flags.size());
    for (size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(a.SentFlags(i), c.flags[i]);
      EXPECT_EQ(a.Sent(i).size(), c.lengths[i]);
    }
  }
}

TEST(SarLayerTest, VersionTwoPaddingReachesTheReceiverAndAcknowledgementsAreAcceptedPadded) {
  CRecordingLayer a;
  CRecordingLayer b;
  a.Transmit({0x5A});
  EXPECT_EQ(a.sent[0].size(), 18u);
  b.Receive(a.Sent(0));
  ASSERT_EQ(b.delivered.size(), 1u);
  Bytes expected(10, 0);
  expected[0] = 0x5A;
  EXPECT_EQ(b.delivered[0], expected) << "the message byte and 9 zero bytes";
  // Answer and acknowledgement, each 18 bytes with 15 after the prefix.
  for (const Bytes& reply : b.sent) EXPECT_EQ(reply.size(), 18u);
  a.Receive(b.Sent(0));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 0u);
}

TEST(SarLayerTest, DuplicateAndOldPacketsAreAnsweredWithDataAckAndNotDeliveredAgain) {
  CRecordingLayer a;
  CRecordingLayer b;
  for (uint8_t i = 0; i < 3; ++i) a.Transmit(Pattern(20, i));
  b.Receive(a.Sent(0));
  a.Receive(b.Sent(0));  // the reset's answer releases the other two
  ASSERT_EQ(a.sent.size(), 3u);
  b.Receive(a.Sent(1));
  b.Receive(a.Sent(2));
  ASSERT_EQ(b.delivered.size(), 3u);
  EXPECT_EQ(b.firsts, (std::vector<int>{1, 0, 0}));
  const size_t before = b.sent.size();

  b.Receive(a.Sent(2));  // a duplicate of the last
  b.Receive(a.Sent(1));  // an older one
  b.Receive(a.Sent(0));  // the reset again: answered, not delivered
  EXPECT_EQ(b.delivered.size(), 3u);
  ASSERT_EQ(b.sent.size(), before + 3);
  EXPECT_EQ(b.SentFlags(before), 0x44) << "DataAck, V2";
  EXPECT_EQ(b.SentMesId(before), 3);
  EXPECT_EQ(b.SentMesId(before + 1), 2);
  EXPECT_EQ(b.SentFlags(before + 2), 0x60) << "ResetAck, V2";
}

TEST(SarLayerTest, FragmentsOutOfOrderAreDeliveredOnceTheGapCloses) {
  CRecordingLayer b(534, 4000, 4, 100, 0);
  const uint8_t v2 = CSarLayer::kFlagV2;
  b.ReceiveData(0x12 | v2, 1, 77, Pattern(20));  // a reset with a whole message
  ASSERT_EQ(b.delivered.size(), 1u);
  b.sent.clear();

  b.ReceiveData(0x02 | v2, 4, 0, {4});  // the last fragment first
  b.ReceiveData(0x01 | v2, 3, 0, {3});
  EXPECT_EQ(b.delivered.size(), 1u);
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 2u);
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.SentFlags(0), 0x44) << "out of order, nothing delivered: DataAck";
  EXPECT_EQ(b.SentMesId(1), 3);

  b.ReceiveData(0x01 | v2, 2, 0, {2});
  ASSERT_EQ(b.delivered.size(), 2u);
  EXPECT_EQ(b.delivered[1], (Bytes{2, 3, 4}));
  EXPECT_EQ(b.firsts[1], 0);
  ASSERT_EQ(b.sent.size(), 3u);
  EXPECT_EQ(b.SentFlags(2), 0x48) << "GroupAck of the new last delivered";
  EXPECT_EQ(b.SentMesId(2), 4);
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 0u);
  EXPECT_EQ(b.Layer().ReceivePagesInUse(), 0u);
}

// Answers every packet of `a` with a GroupAck of its number.
void AcknowledgeAll(CRecordingLayer& a, size_t from) {
  for (size_t i = from; i < a.sent.size(); ++i) a.ReceiveAck(CSarLayer::kFlagGroupAck, a.SentMesId(i));
}

TEST(SarLayerTest, OutstandingLimitHoldsMessagesBackAndAcknowledgementsReleaseThemInOrder) {
  CRecordingLayer a(534, 4000, 4, 200);
  a.Transmit(Pattern(20, 0));
  a.AnswerReset();
  for (uint32_t i = 1; i < 205; ++i) a.Transmit(Pattern(20, static_cast<uint8_t>(i)));
  // The answered reset does not count as acknowledged: sequences 1 to 201
  // went out, and the 202nd message waits.
  ASSERT_EQ(a.sent.size(), 201u);
  EXPECT_EQ(a.SentMesId(200), 201);
  EXPECT_EQ(a.Layer().QueuedMessages(kRef), 4u);
  auto payload = [&](size_t i) {
    const Bytes packet = a.Sent(i);
    return Bytes(packet.begin() + 5, packet.end());
  };

  a.ReceiveAck(CSarLayer::kFlagGroupAck, 3);  // removes 2 and 3: two released
  ASSERT_EQ(a.sent.size(), 203u);
  EXPECT_EQ(a.SentMesId(201), 202);
  EXPECT_EQ(payload(201), Pattern(20, 201));
  EXPECT_EQ(payload(202), Pattern(20, 202));
  EXPECT_EQ(a.Layer().QueuedMessages(kRef), 2u);

  // A new message waits behind those still held back.
  a.Transmit(Pattern(20, 99));
  EXPECT_EQ(a.Layer().QueuedMessages(kRef), 3u);
  a.ReceiveAck(CSarLayer::kFlagGroupAck, 6);
  ASSERT_EQ(a.sent.size(), 206u);
  EXPECT_EQ(payload(203), Pattern(20, 203));
  EXPECT_EQ(payload(204), Pattern(20, 204));
  EXPECT_EQ(payload(205), Pattern(20, 99));
  EXPECT_EQ(a.Layer().QueuedMessages(kRef), 0u);
}

TEST(SarLayerTest, MessageNumbersWrapOnBothSides) {
  CSarShim shim(1, SPathSettings{});
  shim.Init(534, 1000, 4, 32766, 0);
  // Hold back B's acknowledgements so that a window spans the wrap.
  const uint32_t kBeforeWrap = 65533;
  for (uint32_t i = 0; i < kBeforeWrap; ++i) {
    shim.Send(CSarShim::kA, Pattern(16, static_cast<uint8_t>(i)));
    while (shim.DeliverOne()) {
    }
  }
  ASSERT_EQ(shim.Delivered(CSarShim::kB).size(), kBeforeWrap);
  uint16_t last = 0;
  ASSERT_TRUE(shim.Layer(CSarShim::kB).LastDelivered(CSarShim::kRefId, last));
  EXPECT_EQ(last, 65533);

  // 65534, 65535 and 0, then a message cut in two: 1 and 2.
  for (int i = 0; i < 3; ++i) shim.Send(CSarShim::kA, Pattern(16, static_cast<uint8_t>(i)));
  shim.Send(CSarShim::kA, Pattern(600, 3));
  ASSERT_EQ(shim.InFlight().size(), 5u);
  EXPECT_EQ(shim.Layer(CSarShim::kA).OutstandingPackets(CSarShim::kRefId), 5u);
  // The packets arrive last first; the receiver holds them until 65534.
  std::reverse(shim.InFlight().begin(), shim.InFlight().end());
  for (int i = 0; i < 4; ++i) shim.DeliverOne();
  EXPECT_EQ(shim.Layer(CSarShim::kB).StoredFragments(CSarShim::kRefId), 4u);
  shim.InFlight().erase(shim.InFlight().begin() + 1, shim.InFlight().end());  // drop the DataAcks
  shim.DeliverOne();  // 65534 closes the gap
  ASSERT_EQ(shim.Delivered(CSarShim::kB).size(), kBeforeWrap + 4);
  EXPECT_EQ(shim.Delivered(CSarShim::kB).back(), Pattern(600, 3));
  ASSERT_TRUE(shim.Layer(CSarShim::kB).LastDelivered(CSarShim::kRefId, last));
  EXPECT_EQ(last, 2);
  // One GroupAck of 2 removes the packets of both ends of the window.
  ASSERT_EQ(shim.InFlight().size(), 1u);
  shim.DeliverOne();
  EXPECT_EQ(shim.Layer(CSarShim::kA).OutstandingPackets(CSarShim::kRefId), 0u);
}

TEST(SarLayerTest, ResetHandshake) {
  CRecordingLayer a;
  a.Transmit(Pattern(1200));
  ASSERT_EQ(a.sent.size(), 1u);
  const uint16_t resetId = a.SentAckId(0);

  // A wrong answer or one for another number changes nothing.
  a.ReceiveData(0x60, 1, static_cast<uint16_t>(resetId + 1), {});
  a.ReceiveData(0x60, 2, resetId, {});
  a.ReceiveAck(0x44, 2);  // a DataAck while the reset is pending
  EXPECT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 3u);

  // The receiving side: a fragmented first message, then a new reset with
  // another id drops what was held and starts again.
  CRecordingLayer b;
  b.Receive(a.Sent(0));
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 1u);
  b.ReceiveData(0x52, 1, static_cast<uint16_t>(resetId + 5), Pattern(30));
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 0u);
  ASSERT_EQ(b.delivered.size(), 1u);
  EXPECT_EQ(b.delivered[0], Pattern(30));
  EXPECT_EQ(b.firsts[0], 1);
  // A reset whose number is not 1 is dropped without reply.
  const size_t replies = b.sent.size();
  b.ReceiveData(0x52, 2, static_cast<uint16_t>(resetId + 9), Pattern(30));
  EXPECT_EQ(b.sent.size(), replies);
  EXPECT_EQ(b.delivered.size(), 1u);

  // Data before any reset is dropped.
  CRecordingLayer c;
  c.ReceiveData(0x42, 5, 0, Pattern(30));
  EXPECT_TRUE(c.delivered.empty());
  EXPECT_TRUE(c.sent.empty());
}

TEST(SarLayerTest, SilenceEndsTheConnectionAfterTheMaximumSendings) {
  CRecordingLayer a(534, 100, 5, 100);  // the interval is raised to 200 ms
  a.Transmit(Pattern(20));
  a.Clock().Advance(199);
  EXPECT_EQ(a.Layer().RetransmitCycle(), 0u);
  for (int expiry = 1; expiry <= 4; ++expiry) {
    a.Clock().Advance(200);
    EXPECT_EQ(a.Layer().RetransmitCycle(), 1u);
    EXPECT_EQ(a.SentAckId(a.sent.size() - 1), a.SentAckId(0)) << "a reset keeps its id";
  }
  EXPECT_EQ(a.sent.size(), 5u);
  EXPECT_TRUE(a.closed.empty());
  a.Clock().Advance(200);
  EXPECT_EQ(a.Layer().RetransmitCycle(), 1u);
  EXPECT_EQ(a.sent.size(), 5u) << "at most five sendings";
  EXPECT_EQ(a.closed, (std::vector<uint32_t>{CSarLayer::TooManyRetransmissions}));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 0u);
  EXPECT_EQ(a.Layer().TransmitPagesInUse(), 0u);

  // The next message starts a new numbering with a new reset id.
  a.Transmit(Pattern(20));
  EXPECT_EQ(a.SentFlags(5), 0x52);
  EXPECT_NE(a.SentAckId(5), a.SentAckId(0));
}

TEST(SarLayerTest, PacketsWaitingBehindAnUnansweredResetForMoreThanAMinuteEndTheConnection) {
  CRecordingLayer a(534, 30000, 10, 100);
  a.Transmit(Pattern(2000));
  a.Clock().Advance(30000);
  a.Layer().RetransmitCycle();
  a.Clock().Advance(30000);
  a.Layer().RetransmitCycle();
  EXPECT_TRUE(a.closed.empty()) << "60 s is not more than 60 s";
  a.Clock().Advance(1);
  a.Layer().RetransmitCycle();
  EXPECT_EQ(a.closed, (std::vector<uint32_t>{CSarLayer::EnforcedClose}));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 0u);
}

TEST(SarLayerTest, CloseReportsWhetherEverythingWasDelivered) {
  struct SCase {
    const char* name;
    bool acknowledge;
    bool terminate;
    uint32_t reason;
  };
  const SCase cases[] = {
      {"terminate with packets unacknowledged", false, true, CSarLayer::EnforcedClose},
      {"normal close with packets unacknowledged", false, false, CSarLayer::EnforcedClose},
      {"terminate with everything acknowledged", true, true, CSarLayer::NormalClose},
      {"normal close with everything acknowledged", true, false, CSarLayer::NormalClose},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingLayer a;
    a.Transmit(Pattern(20));
    a.AnswerReset();
    a.Transmit(Pattern(20));
    if (c.acknowledge) AcknowledgeAll(a, 1);
    a.Layer().Close(kRef, c.terminate);
    EXPECT_EQ(a.closed, (std::vector<uint32_t>{c.reason}));
    EXPECT_EQ(a.Layer().TransmitPagesInUse(), 0u);
    a.Layer().Close(kRef, c.terminate);
    EXPECT_EQ(a.closed.size(), 1u) << "a second close reaches only the receiving side";
  }
  EXPECT_STREQ(CSarLayer::CloseReasonName(0), "TooManyRetransmissions");
  EXPECT_STREQ(CSarLayer::CloseReasonName(3), "Normal close");
  EXPECT_STREQ(CSarLayer::CloseReasonName(4), "Enforced close");
  EXPECT_STREQ(CSarLayer::CloseReasonName(5), "Unknown");
}

TEST(SarLayerTest, TheFirstPacketOfAConnectionDecidesTheRole) {
  // A peer without the V2 flag: replies and data go without it, unpadded,
  // and a connection reset drops the outgoing state.
  CRecordingLayer b;
  b.ReceiveData(0x12, 1, 9, Pattern(20));
  EXPECT_EQ(b.SentFlags(0), 0x20);
  EXPECT_EQ(b.sent[0].size(), 3u + 5);
  b.Transmit(Pattern(1));
  EXPECT_EQ(b.SentFlags(1), 0x12);
  EXPECT_EQ(b.sent[1].size(), 3u + 6);
  b.Layer().TransmitMessage(kRef, Pattern(1).data(), 1, true);
  EXPECT_EQ(b.losses, (std::vector<uint32_t>{1})) << "the message not acknowledged is reported";
  EXPECT_EQ(b.sent.size(), 2u) << "the new numbering waits an interval after the last data packet";
  b.Clock().Advance(4000);
  b.Layer().RetransmitCycle();
  ASSERT_EQ(b.sent.size(), 3u);
  EXPECT_EQ(b.SentFlags(2), 0x12) << "a new numbering";
  EXPECT_NE(b.SentAckId(2), b.SentAckId(1));

  // A V2 peer: our data carries the flag, and the peer's next reset drops
  // our outgoing state.
  CRecordingLayer c;
  c.ReceiveData(0x52, 1, 9, Pattern(20));
  c.Transmit(Pattern(20));
  EXPECT_EQ(c.SentFlags(1), 0x52);
  EXPECT_EQ(c.Layer().OutstandingPackets(kRef), 1u);
  c.ReceiveData(0x52, 1, 10, Pattern(20));
  EXPECT_EQ(c.Layer().OutstandingPackets(kRef), 0u);
  EXPECT_EQ(c.losses, (std::vector<uint32_t>{1})) << "the dropped message is reported";

  // A client ignores the connection-reset flag and keeps its state when the
  // peer resets.
  CRecordingLayer d;
  d.Transmit(Pattern(20));
  d.Layer().TransmitMessage(kRef, Pattern(20).data(), 20, true);
  d.ReceiveData(0x52, 1, 10, Pattern(20));
  EXPECT_EQ(d.Layer().OutstandingPackets(kRef), 2u);
}

TEST(SarLayerTest, AConnectionHoldsNoMoreFragmentsThanTheLimit) {
  CRecordingLayer b(534, 4000, 4, 100, 0);
  b.Layer().SetMaxReassemblyFragments(8);
  b.ReceiveData(0x51, 1, 3, Pattern(40));  // fragment 1 with the reset
  for (uint16_t n = 2; n < 40; ++n) b.ReceiveData(0x41, n, 0, Pattern(40));
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 8u);
  EXPECT_EQ(b.Layer().ReceivePagesInUse(), 8u);
  const size_t replies = b.sent.size();
  b.ReceiveData(0x42, 40, 0, Pattern(40));  // refused without a reply
  EXPECT_EQ(b.sent.size(), replies);
  EXPECT_TRUE(b.delivered.empty());
  b.Layer().Close(kRef, true);
  EXPECT_EQ(b.Layer().ReceivePagesInUse(), 0u);
}

TEST(SarLayerTest, MalformedAndEarlyPacketsAreDroppedWithoutReply) {
  CSarLayer idle;
  const Bytes data{0x52, 0, 1, 0, 1, 7};
  idle.ReceiveMessage(kRef, nullptr, data.data(), 6);  // before Init
  idle.TransmitMessage(kRef, data.data(), 6, false);
  EXPECT_EQ(idle.OutstandingPackets(kRef), 0u);

  CRecordingLayer b;
  b.ReceiveData(0x52, 1, 9, Pattern(20));
  b.sent.clear();
  const Bytes cases[] = {
      {},                        // nothing after the prefix
      {0x04, 0},                 // too short
      {0x04, 0, 1, 0},           // four bytes
      {0x0C, 0, 1},              // both acknowledgements
      {0x02, 0, 1},              // three bytes without an acknowledgement
      {0x42, 0, 2, 0, 0},        // five bytes without ResetAck
  };
  for (const Bytes& packet : cases) b.Receive(packet);
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.delivered.size(), 1u);
}

// ---- Numberings, roles and what the owner is told -------------------------

// Closes `a`'s connection and lets the quiet time after it pass, so that
// the next message starts a new numbering at once.
void CloseAndWaitOut(CRecordingLayer& a, uint32_t intervalMs = 4000) {
  a.Layer().Close(kRef, true);
  a.Clock().Advance(intervalMs);
  a.Layer().RetransmitCycle();
}

TEST(SarLayerTest, AcknowledgementsOfAnEarlierNumberingRemoveNothingOfTheNewOne) {
  CRecordingLayer a;
  a.Transmit(Pattern(20, 1));
  a.AnswerReset();
  a.Transmit(Pattern(20, 2));
  a.Transmit(Pattern(20, 3));  // numbers 2 and 3 of the first numbering
  CloseAndWaitOut(a);
  a.sent.clear();
  a.closed.clear();

  a.Transmit(Pattern(1200));  // 1 (the reset), 2 and 3 of the second
  ASSERT_EQ(a.sent.size(), 1u);
  const uint16_t resetId = a.SentAckId(0);
  a.ReceiveAck(CSarLayer::kFlagGroupAck, 3);  // late, of the first numbering
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 3u) << "a GroupAck while our reset is unanswered";

  a.ReceiveData(CSarLayer::kFlagResetAck | CSarLayer::kFlagV2, 1, resetId, {});
  ASSERT_EQ(a.sent.size(), 3u) << "the answer lets 2 and 3 go";
  // The peer's data packets acknowledge what it delivered; one it sent
  // before it took our reset still names the first numbering.
  a.ReceiveData(0x52, 1, 900, Pattern(10));  // the peer's own numbering
  a.ReceiveData(0x42, 2, 3, Pattern(10));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 2u) << "an AckId right after our reset was answered";

  // One interval later the packets go again, and the AckIds count.
  a.Clock().Advance(4000);
  a.Layer().RetransmitCycle();
  a.ReceiveData(0x42, 3, 3, Pattern(10));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 0u);
  EXPECT_EQ(a.delivered.size(), 3u);
  EXPECT_TRUE(a.closed.empty());
}

TEST(SarLayerTest, AcceptingThePeersResetPointsOurAcknowledgementsAtItsNewNumbering) {
  CRecordingLayer b;
  b.Transmit(Pattern(20));
  b.AnswerReset();
  b.ReceiveData(0x52, 1, 40, Pattern(10));
  for (uint16_t n = 2; n <= 5; ++n) b.ReceiveData(0x42, n, 0, Pattern(10));
  b.Transmit(Pattern(20));
  EXPECT_EQ(b.SentAckId(b.sent.size() - 1), 5);

  b.ReceiveData(0x52, 1, 41, Pattern(10));  // the peer starts afresh
  b.Transmit(Pattern(20));
  EXPECT_EQ(b.SentAckId(b.sent.size() - 1), 1) << "not 5, a number of the peer's earlier numbering";
}

TEST(SarLayerTest, ARepeatedResetAfterACloseIsAnsweredButNotDeliveredAgain) {
  struct SCase {
    const char* name;
    uint8_t flags;
  };
  const SCase cases[] = {
      {"a whole message", 0x52},
      {"the first fragment of a message", 0x51},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingLayer b;
    b.ReceiveData(c.flags, 1, 300, Pattern(20));  // our answer gets lost
    const size_t delivered = b.delivered.size();
    b.Layer().Close(kRef, true);
    b.sent.clear();

    b.ReceiveData(c.flags, 1, 300, Pattern(20));  // the peer sends its reset again
    EXPECT_EQ(b.delivered.size(), delivered);
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.SentFlags(0), 0x60) << "ResetAck, V2";
    EXPECT_EQ(b.SentAckId(0), 300);
    b.ReceiveData(0x42, 2, 0, Pattern(20));  // the rest of the closed numbering
    EXPECT_EQ(b.delivered.size(), delivered);

    b.ReceiveData(0x52, 1, 301, Pattern(30));  // a new numbering
    ASSERT_EQ(b.delivered.size(), delivered + 1);
    EXPECT_EQ(b.delivered.back(), Pattern(30));
    EXPECT_EQ(b.firsts.back(), 1);
  }
}

TEST(SarLayerTest, AServerReportsTheMessagesItDropsWhenThePeerStartsAfresh) {
  CRecordingLayer c;
  c.ReceiveData(0x52, 1, 9, Pattern(20));  // we are the peer's server
  c.Transmit(Pattern(20));
  c.AnswerReset(1);
  c.Transmit(Pattern(1200));  // three packets of one message
  c.Transmit(Pattern(20));
  EXPECT_EQ(c.Layer().OutstandingPackets(kRef), 4u);
  c.ReceiveData(0x52, 1, 10, Pattern(20));
  EXPECT_EQ(c.Layer().OutstandingPackets(kRef), 0u);
  EXPECT_EQ(c.losses, (std::vector<uint32_t>{2}));
  EXPECT_TRUE(c.closed.empty()) << "the connection stays up";
  EXPECT_EQ(c.delivered.size(), 2u);
}

TEST(SarLayerTest, AClientStaysClientWhenItsConnectionCloses) {
  CRecordingLayer a;
  a.Transmit(Pattern(20));
  a.AnswerReset();
  CloseAndWaitOut(a);
  // A data packet of the peer's numbering, which our close cut short, and
  // only then a message of ours: we are still the client, so the peer's
  // next reset leaves our message alone.
  a.ReceiveData(0x42, 7, 0, Pattern(20));
  a.Transmit(Pattern(20));
  a.ReceiveData(0x52, 1, 77, Pattern(20));
  EXPECT_EQ(a.Layer().OutstandingPackets(kRef), 1u);
  EXPECT_TRUE(a.losses.empty());
  EXPECT_EQ(a.delivered.size(), 1u);
}

TEST(SarLayerTest, TheNextFragmentInOrderIsTakenWhenTheLimitIsReached) {
  CRecordingLayer b(534, 4000, 4, 100, 0);
  b.Layer().SetMaxReassemblyFragments(8);
  b.ReceiveData(0x52, 1, 3, Pattern(5));
  // One message in fragments 2 to 10; 3 to 10 arrive first and fill the limit.
  for (uint16_t n = 3; n <= 10; ++n) b.ReceiveData(n == 10 ? 0x42 : 0x41, n, 0, {static_cast<uint8_t>(n)});
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 8u);
  b.ReceiveData(0x41, 2, 0, {2});
  ASSERT_EQ(b.delivered.size(), 2u);
  EXPECT_EQ(b.delivered[1], (Bytes{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(b.Layer().StoredFragments(kRef), 0u);
  EXPECT_EQ(b.Layer().ReceivePagesInUse(), 0u);
}

TEST(SarLayerTest, AMessageLongerThanAReceiverCanPutTogetherIsRefused) {
  struct SCase {
    const char* name;
    uint32_t fragments;  // the reassembly limit
    uint32_t size;
    bool accepted;
  };
  const SCase cases[] = {
      {"as many packets as the default limit", CSarLayer::kDefaultMaxReassemblyFragments, 1024 * 526, true},
      {"one byte more", CSarLayer::kDefaultMaxReassemblyFragments, 1024 * 526 + 1, false},
      {"within a lowered limit", 4, 4 * 526, true},
      {"beyond a lowered limit", 4, 4 * 526 + 1, false},
      {"the 16-bit numbers bound a raised limit", 40000, 32766 * 526 + 1, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingLayer a;
    a.Layer().SetMaxReassemblyFragments(c.fragments);
    const Bytes message(c.size, 0x33);
    EXPECT_EQ(a.Layer().TransmitMessage(kRef, message.data(), c.size, false), c.accepted);
    EXPECT_EQ(a.sent.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(a.Layer().OutstandingPackets(kRef) + a.Layer().QueuedMessages(kRef) > 0, c.accepted);
  }
}

TEST(SarLayerTest, InitRefusesPacketsTooSmallForTheVersionTwoPadding) {
  struct SCase {
    uint32_t maxPacket;
    uint32_t prefix;
    bool accepted;
  };
  const SCase cases[] = {{17, 0, false}, {18, 0, true}, {18, 13, false}, {19, 13, true}, {534, 3, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxPacket) + " bytes with a prefix of " + std::to_string(c.prefix));
    CSarLayer layer;
    EXPECT_EQ(layer.Init(nullptr, nullptr, nullptr, nullptr, c.maxPacket, 1000, 4, 10, c.prefix), c.accepted);
    const Bytes message(100, 0x11);
    EXPECT_EQ(layer.TransmitMessage(kRef, message.data(), 100, false), c.accepted);
    EXPECT_EQ(layer.MaxMessageSize() > 0, c.accepted);
  }
}

// A message cut in 18-byte packets arrives whole, with no padding inside.
TEST(SarLayerTest, TheSmallestPacketsCarryMessagesIntact) {
  CSarShim shim(5, SPathSettings{});
  ASSERT_TRUE(shim.Init(18, 1000, 4, 100, 3));
  const Bytes message = Pattern(100);
  shim.Send(CSarShim::kA, message);
  ASSERT_TRUE(shim.Run());
  ASSERT_EQ(shim.Delivered(CSarShim::kB).size(), 1u);
  const Bytes& delivered = shim.Delivered(CSarShim::kB)[0];
  ASSERT_GE(delivered.size(), message.size());
  EXPECT_TRUE(std::equal(message.begin(), message.end(), delivered.begin()));
}

TEST(SarLayerTest, ANewNumberingWaitsAnIntervalAfterTheLastDataPacketOfTheOldOne) {
  CRecordingLayer a;  // 4000 ms
  a.Transmit(Pattern(20));
  a.AnswerReset();
  a.Clock().Advance(1000);
  a.Layer().Close(kRef, false);
  a.sent.clear();

  a.Transmit(Pattern(20, 1));
  a.Transmit(Pattern(20, 2));
  EXPECT_TRUE(a.sent.empty());
  EXPECT_EQ(a.Layer().QueuedMessages(kRef), 2u);
  a.Clock().Advance(2999);
  a.Layer().RetransmitCycle();
  EXPECT_TRUE(a.sent.empty());
  a.Clock().Advance(1);
  a.Layer().RetransmitCycle();
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.SentFlags(0), 0x52) << "the reset of the new numbering";
  a.AnswerReset();
  ASSERT_EQ(a.sent.size(), 2u);
  const Bytes second = a.Sent(1);
  EXPECT_EQ(Bytes(second.begin() + 5, second.end()), Pattern(20, 2));

  // A connection that sent nothing for an interval starts again at once.
  a.Clock().Advance(4000);
  a.Layer().Close(kRef, false);
  a.Transmit(Pattern(20, 3));
  EXPECT_EQ(a.sent.size(), 3u);
}

// Draining a long queue frees one buffer as it takes the next: the freed
// one is handed out again instead of its region going back to the system.
TEST(SarLayerTest, PagePoolsKeepFreedPagesUntilNothingIsInUse) {
  SarPrivate::CPagePool pool("SarTest");
  std::vector<uint8_t*> buffers;
  uint32_t pages = 0;
  for (int i = 0; i < 40; ++i) buffers.push_back(pool.Alloc(100, pages));
  for (int i = 0; i < 30; ++i) pool.Free(buffers[i], 1);
  EXPECT_EQ(pool.PagesInUse(), 10u);
  EXPECT_EQ(pool.PagesKept(), 30u);
  uint8_t* again = pool.Alloc(100, pages);
  EXPECT_EQ(again, buffers[29]) << "the page freed last is handed out first";
  EXPECT_EQ(pool.PagesKept(), 29u);
  uint8_t* twoPages = pool.Alloc(4096, pages);  // another page count
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(pool.PagesKept(), 29u);
  pool.Free(again, 1);
  pool.Free(twoPages, 2);
  for (int i = 30; i < 40; ++i) pool.Free(buffers[i], 1);
  EXPECT_EQ(pool.PagesInUse(), 0u);
  EXPECT_EQ(pool.PagesKept(), 0u) << "an idle pool gives everything back";
}

}  // namespace
