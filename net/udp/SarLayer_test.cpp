#include "net/udp/SarLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
  }

  CSarLayer& Layer() { return layer_; }
  Zorv::Platform::CFakeClock& Clock() { return clock_; }
  std::vector<Bytes> sent;
  std::vector<Bytes> delivered;
  std::vector<int> firsts;
  std::vector<uint32_t> closed;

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
  // Answers the reset of the first packet sent.
  void AnswerReset() { ReceiveData(CSarLayer::kFlagResetAck | CSarLayer::kFlagV2, 1, SentAckId(0), {}); }
  void Transmit(const Bytes& message) {
    layer_.TransmitMessage(kRef, message.data(), static_cast<uint32_t>(message.size()), false);
  }

 private:
  static int Send(void* user, uint64_t, uint8_t* packet, uint32_t length) {
    static_cast<CRecordingLayer*>(user)->sent.emplace_back(packet, packet + length);
    return 1;
  }
  static void Closed(void* user, uint64_t, uint32_t reason) { static_cast<CRecordingLayer*>(user)->closed.push_back(reason); }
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

}  // namespace
