/*
 * Checks the envelope against records built by hand, comparing the encoded bytes, the dumps and
 * the presence of single IEs. Bytes get in by two routes: a plain Decode, and
 * DecodeFromDirectLink, which expects a marker byte first; EncodeForDirectLink puts that marker
 * back. SetVoipSignalingMessage differs from both in that its field points into the caller's
 * buffer, so that buffer has to outlive the use of the field, while decoded fields are copies.
 */
#include "messaging/CalvanetAndConnectionServerMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// A legacy message as its encoder leaves it: the reserved prefix, then the
// flags byte and the rest.
Bytes LegacyBuffer(const Bytes& message) {
  Bytes buffer(CCalvanetAndConnectionServerMessage::kLegacyReservedPrefix, 0xEE);
  Append(buffer, message);
  return buffer;
}

TEST(CalvanetAndConnectionServerMessageTest, CarriesALegacyMessageFromItsFlagsByteWithoutCopying) {
  const Bytes legacy = LegacyBuffer({0x01, 0x10, 0x20, 0x30});
  CCalvanetAndConnectionServerMessage envelope;
  envelope.m_cAckRequest.SetPresent(true);  // cleared by the set
  ASSERT_TRUE(envelope.SetVoipSignalingMessage(legacy.data(), uint32_t(legacy.size())));
  EXPECT_FALSE(envelope.m_cAckRequest.IsPresent());
  ASSERT_TRUE(envelope.m_cVoipSignalingMessage.IsPresent());
  // Comparing addresses shows that nothing was copied. The buffer has 18 reserved bytes and 4 of
  // message, 22 in total, so the field starts at offset 18 with length 4.
  EXPECT_EQ(envelope.m_cVoipSignalingMessage.cMessage.GetData(), legacy.data() + 18);
  EXPECT_EQ(envelope.m_cVoipSignalingMessage.cMessage.GetLength(), 4u);
  EXPECT_EQ(Encoded(envelope), Record("VoipSignalingMessage", Concat({{1}, Be32(4), {0x01, 0x10, 0x20, 0x30}})));

  // One byte short of the 18 reserved ones. The failed set also drops the message stored before,
  // so the envelope encodes to nothing.
  const Bytes tooShort(17, 0);
  EXPECT_FALSE(envelope.SetVoipSignalingMessage(tooShort.data(), uint32_t(tooShort.size())));
  EXPECT_FALSE(envelope.m_cVoipSignalingMessage.IsPresent());
  EXPECT_TRUE(Encoded(envelope).empty());
}

// The long-lived envelope outlives every receive buffer it decodes.
TEST(CalvanetAndConnectionServerMessageTest, DecodedBytesAreCopiesThatOutliveTheReceivedBuffer) {
  const Bytes wire = Concat({Record("VoipSignalingMessage", Concat({{1}, Be32(3), {0x01, 0x02, 0x03}})),
                             Record("ConnectionServerMessage", Concat({{1}, Be32(2), {0x0A, 0x0B}}))});
  CCalvanetAndConnectionServerMessage envelope;
  {
    auto received = std::make_unique<uint8_t[]>(wire.size());
    std::memcpy(received.get(), wire.data(), wire.size());
    ASSERT_TRUE(envelope.Decode(received.get(), uint32_t(wire.size())));
    // Zeroing before the buffer is freed makes a field that still pointed into it differ from the
    // wire bytes.
    std::memset(received.get(), 0, wire.size());
  }
  const CBinaryField& legacy = envelope.m_cVoipSignalingMessage.cMessage;
  ASSERT_EQ(legacy.GetLength(), 3u);
  EXPECT_EQ(Bytes(legacy.GetData(), legacy.GetData() + 3), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(Encoded(envelope), wire);

  CCalvanetAndConnectionServerMessage copy;
  copy = envelope;
  // Clearing the source first shows that the copy does not draw on its IEs.
  envelope.Clear();
  EXPECT_EQ(Encoded(copy), wire);
}

// Bit 1 is the mask 0x02. 0xFD has the other seven bits set and is still legacy, and {0x00, 0x02}
// is legacy too because the second byte has no say.
TEST(CalvanetAndConnectionServerMessageTest, OnlyAFirstByteWithBitOneSetMarksAnEnvelope) {
  struct SCase {
    const char* name;
    Bytes bytes;
    bool envelope;
  } const cases[] = {
      {"marker alone", {0x02}, true},
      {"marker with bit 0 too", {0x03, 0x00}, true},
      {"legacy flags 0x00", {0x00, 0x02}, false},
      {"legacy flags 0x01 (enciphered)", {0x01}, false},
      {"legacy flags without bit 1", {0xFD}, false},
      {"nothing", {}, false},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(CCalvanetAndConnectionServerMessage::IsDirectLinkEnvelope(c.bytes.data(), uint32_t(c.bytes.size())),
              c.envelope)
        << c.name;
  }
  CCalvanetAndConnectionServerMessage envelope;
  const Bytes marker{0x02};
  ASSERT_TRUE(envelope.DecodeFromDirectLink(marker.data(), 1));
  EXPECT_TRUE(envelope.Dump().empty());
  const Bytes legacy{0x01, 0x02};
  EXPECT_FALSE(envelope.DecodeFromDirectLink(legacy.data(), 2));
}

TEST(CalvanetAndConnectionServerMessageTest, AnEmptyEnvelopeGoesOutAsTheMarkerByteAlone) {
  CCalvanetAndConnectionServerMessage envelope;
  EXPECT_TRUE(Encoded(envelope).empty());
  uint32_t length = 0;
  const uint8_t* bytes = envelope.EncodeForDirectLink(length);
  ASSERT_EQ(length, 1u);
  EXPECT_EQ(bytes[0], 0x02);
}

// The answer to a notification is the whole received envelope again, its
// notification marked delivered, unknown records after the known ones.
TEST(CalvanetAndConnectionServerMessageTest, ANotificationIsAnsweredWithTheWholeEnvelope) {
  const Bytes notification =
      Concat({Record("MessageType", Concat({{1}, Be32(1)})), Record("UserName", Concat({{1}, Str("ann")})),
              Record("SessionID", Concat({{1}, Be32(7)})), Record("NotificationID", Concat({{1}, Be64(99)}))});
  const Bytes legacy = Record("VoipSignalingMessage", Concat({{1}, Be32(2), {0x00, 0x2A}}));
  // Placed between two known records, so that its move to the end of the answer can be seen.
  const Bytes unknown = Record("SomethingNewer", {1, 5});
  const Bytes received =
      Concat({{0x02}, legacy, unknown,
              Record("UserNotificationClientMessage",
                     Concat({{1}, Be32(uint32_t(notification.size())), notification}))});

  CCalvanetAndConnectionServerMessage envelope;
  ASSERT_TRUE(envelope.DecodeFromDirectLink(received.data(), uint32_t(received.size())));
  ASSERT_TRUE(envelope.m_cVoipSignalingMessage.IsPresent());
  ASSERT_TRUE(envelope.m_cUserNotificationClientMessage.IsPresent());
  envelope.SetNotificationDelivered();
  uint32_t length = 0;
  const uint8_t* answer = envelope.EncodeForDirectLink(length);
  const Bytes sent(answer, answer + length);

  const Bytes answered = Concat(
      {notification, Record("Result", Concat({{1}, {1}, Str("Response from calvanet, notification delivered"),
                                              Be32(1)}))});
  // The Result record makes the nested message longer, so the length in front of it has to be
  // worked out anew from answered and cannot be taken from the received envelope.
  EXPECT_EQ(sent, Concat({{0x02}, legacy,
                          Record("UserNotificationClientMessage",
                                 Concat({{1}, Be32(uint32_t(answered.size())), answered})),
                          unknown}));
}

TEST(CalvanetAndConnectionServerMessageTest, PresenceOnlyAndNamelessIEsDump) {
  // The two Ack records hold a single 1 and no fields. SwitchToVtp has two bools after that byte,
  // 1 and 0, which dump as true and false under their type name since they have no name of their
  // own.
  const Bytes wire = Concat({Record("AckRequest", {1}), Record("AckResponse", {1}),
                             Record("SwitchToVtp", {1, 1, 0})});
  CCalvanetAndConnectionServerMessage envelope;
  ASSERT_TRUE(Decode(envelope, wire));
  EXPECT_TRUE(envelope.m_cAckRequest.IsPresent());
  EXPECT_TRUE(envelope.m_cAckResponse.IsPresent());
  EXPECT_EQ(envelope.Dump(), "AckRequest:\nAckResponse:\nSwitchToVtp:\n  Bool= true\n  Bool= false");
  EXPECT_EQ(Encoded(envelope), wire);
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
