/*
 * Drives the flow control with hand-made payloads and checks its verdicts, the frames it produces
 * and its counters. The tests fill the 200 in-flight places first, because the queue and its two
 * limits come into play only after that.
 */
#include "net/tcp/LinkFlowControl.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Connections {
namespace {

using ESend = CLinkFlowControl::ESend;
using EReceive = CLinkFlowControl::EReceive;
constexpr uint32_t kLink = 3;
// An acknowledgement is its two-byte header and nothing more.
const uint8_t kAck[] = {0x01, 0x02};

TEST(LinkFlowControl, TwoHundredInFlightThenTheQueueThenRefusal) {
  CLinkFlowControl flow;
  flow.Register(kLink);
  std::vector<uint8_t> frame;
  const uint8_t payload[] = {'p', 0};
  for (int i = 0; i < 200; ++i) ASSERT_EQ(flow.Send(kLink, payload, 2, frame), ESend::kSendNow) << i;
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x01, 0x01, 'p', 0}));
  // The 201st waits.
  uint8_t numbered[2] = {'q', 0};
  for (int i = 0; i < 500; ++i) {
    // Numbers the payloads so that the release below can be told to start with the first one
    // queued. The cast wraps after 255, which doesn't matter for number 0.
    numbered[1] = static_cast<uint8_t>(i);
    ASSERT_EQ(flow.Send(kLink, numbered, 2, frame), ESend::kQueued) << i;
  }
  // Refused by the message count: the waiting bytes are far below their own limit.
  EXPECT_EQ(flow.Send(kLink, payload, 2, frame), ESend::kRefused);
  // 500 payloads of 2 bytes; their headers would add another 1000 but aren't counted.
  EXPECT_EQ(flow.QueuedBytes(kLink), 1000u);

  // An acknowledgement sends the oldest waiting payload, which stays counted.
  std::vector<uint8_t> reply;
  size_t offset = 0;
  ASSERT_EQ(flow.Receive(kLink, kAck, 2, reply, offset), EReceive::kSendQueued);
  EXPECT_EQ(reply, (std::vector<uint8_t>{0x01, 0x01, 'q', 0}));
  EXPECT_EQ(flow.Unacknowledged(kLink), 200u);
  EXPECT_EQ(flow.Queued(kLink), 499u);
  EXPECT_EQ(flow.QueuedBytes(kLink), 998u);
  // The release freed one queue place, 499 of 500, but no in-flight place, so this payload is
  // queued and not sent at once.
  EXPECT_EQ(flow.Send(kLink, payload, 2, frame), ESend::kQueued);
}

TEST(LinkFlowControl, QueuedBytesStayBelowOneMebibyte) {
  CLinkFlowControl flow;
  flow.Register(kLink);
  std::vector<uint8_t> frame;
  // Empty messages take up in-flight places like any others, yet leave the byte count at 0.
  for (int i = 0; i < 200; ++i) flow.Send(kLink, nullptr, 0, frame);
  const std::vector<uint8_t> big(1'048'575, 'h');
  EXPECT_EQ(flow.Send(kLink, big.data(), big.size(), frame), ESend::kQueued);
  EXPECT_EQ(flow.Send(kLink, big.data(), 1, frame), ESend::kRefused);  // would reach 1 MiB
  // Adds nothing to the 1,048,575 bytes waiting, and the queue holds just one message, so both
  // limits allow it.
  EXPECT_EQ(flow.Send(kLink, big.data(), 0, frame), ESend::kQueued);
}

TEST(LinkFlowControl, ReceivedPayloads) {
  CLinkFlowControl flow;
  std::vector<uint8_t> reply;
  size_t offset = 0;
  const uint8_t data[] = {0x01, 0x01, 'a', 'b'};
  EXPECT_EQ(flow.Receive(kLink, data, 4, reply, offset), EReceive::kNothing);  // not registered
  flow.Register(kLink);
  ASSERT_EQ(flow.Receive(kLink, data, 4, reply, offset), EReceive::kDeliver);
  EXPECT_EQ(reply, (std::vector<uint8_t>{0x01, 0x02}));
  EXPECT_EQ(offset, 2u);
  // Three payloads that must be ignored on a registered link: a wrong marker, an unknown message
  // type and one too short for the header.
  const uint8_t notOurs[] = {0x02, 0x01, 'a'};
  const uint8_t unknown[] = {0x01, 0x07};
  const uint8_t cut[] = {0x01};
  EXPECT_EQ(flow.Receive(kLink, notOurs, 3, reply, offset), EReceive::kNothing);
  EXPECT_EQ(flow.Receive(kLink, unknown, 2, reply, offset), EReceive::kNothing);
  EXPECT_EQ(flow.Receive(kLink, cut, 1, reply, offset), EReceive::kNothing);
  // An acknowledgement with nothing waiting counts one message less, never below 0.
  std::vector<uint8_t> frame;
  flow.Send(kLink, data, 1, frame);
  EXPECT_EQ(flow.Receive(kLink, kAck, 2, reply, offset), EReceive::kNothing);
  EXPECT_EQ(flow.Unacknowledged(kLink), 0u);
  EXPECT_EQ(flow.Receive(kLink, kAck, 2, reply, offset), EReceive::kNothing);
  EXPECT_EQ(flow.Unacknowledged(kLink), 0u);
  flow.Unregister(kLink);
  EXPECT_EQ(flow.Send(kLink, data, 1, frame), ESend::kNotRegistered);
}

}  // namespace
}  // namespace Zorv::Ng::Connections
