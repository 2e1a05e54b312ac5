/*
 * Checks the wire form of the control and session messages in both directions. The first test
 * fills each message, compares its encoding with bytes assembled by the helpers, then decodes
 * those same bytes and expects an equal dump and encoding. Two more tests start from bytes alone,
 * covering dump text, unknown types and refused input. The last does the same for session
 * messages. Each test uses its own message objects, so the tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vtp/VtpClientMessage.h"
#include "vtp/VtpSessionMessage.h"
#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {
namespace {

using EType = CVTPClientMessage::CMessageType::EMessageType;
using ESessionType = CVTPSessionMessage::CMessageType::EMessageType;

// Returns a copy, so the result stays usable after the message is encoded again or destroyed.
Bytes Encoded(Zorv::Ng::Messaging::CMessage& message) {
  message.SetEncodeOffset(0);
  message.Encode();
  return Bytes(message.GetEncodedData(), message.GetEncodedData() + message.GetEncodedLength());
}

// Presence is kept apart from the value, so setting the field alone isn't enough: the element has
// to be marked present too.
void SetType(CVTPClientMessage& m, EType type) {
  m.m_cMessageType.SetPresent(true);
  m.m_cMessageType.eMessageType.Set(type);
}

// Each message the client sends, against the bytes its wire layout gives
// (identifiers from hashlib, fields in declaration order, big-endian).
TEST(VtpClientMessageTest, EncodesTheControlMessagesAsTheWireLayoutSays) {
  // One row per message: fill builds it through the fields, wire is the expected encoding put
  // together without the encoder under test.
  struct Case {
    const char* name;
    std::function<void(CVTPClientMessage&)> fill;
    Bytes wire;
  };
  // The zero bytes would cut the data short if it were handled as text. The echo row captures this
  // array by reference and hands over its pointer, so it has to outlive the loop below.
  const Bytes echo = {0x01, 0x00, 0x00, 0x12, 0x34, 0xAA};
  const Case cases[] = {
      {"client identification",
       [](CVTPClientMessage& m) {
         SetType(m, EType::kClientIdentification);
         m.m_cClientIdentification.SetPresent(true);
         m.m_cClientIdentification.iMajorVersion.Set(3);
         m.m_cClientIdentification.iMinorVersion.Set(1);
         // 722 is 0x2D2, so its four big-endian bytes are 00 00 02 D2.
         m.m_cClientIdentification.iBuild.Set(722);
         m.m_cClientIdentification.sDescription.Set("Plovik");
       },
       Concat({TypeIe(1), Ie(Id::kClientIdentification, Concat({Be32(3), Be32(1), Be32(722), Str("Plovik")}))})},
      {"RTP session request: number, RTP information, then destination (declaration order)",
       [](CVTPClientMessage& m) {
         SetType(m, EType::kUdpRtpSessionRequest);
         m.m_cSessionNumber.SetPresent(true);
         m.m_cSessionNumber.iSessionNumber.Set(7);
         // The destination is filled before the RTP information but expected after it on the wire,
         // which shows that the order of these calls has no effect on the encoding.
         m.m_cDestinationAddress.SetPresent(true);
         m.m_cDestinationAddress.sAddress.Set("10.1.2.3");
         m.m_cDestinationAddress.iPort.Set(5004);
         m.m_cRtpSessionInfo.SetPresent(true);
         m.m_cRtpSessionInfo.btPayloadType.Set(8);
         m.m_cRtpSessionInfo.iFrameSize.Set(160);
         m.m_cRtpSessionInfo.iPayloadSize.Set(160);
       },
       Concat({TypeIe(2), SessionIe(7), Ie(Id::kRtpSessionInfo, Concat({{8}, Be32(160), Be32(160)})),
               Ie(Id::kDestinationAddress, Concat({Str("10.1.2.3"), Be32(5004)}))})},
      {"end session with a reason",
       [](CVTPClientMessage& m) {
         SetType(m, EType::kEndSession);
         m.m_cSessionNumber.SetPresent(true);
         m.m_cSessionNumber.iSessionNumber.Set(254);
         m.m_cEndSessionReason.SetPresent(true);
         // A negative code checks that the sign survives encoding and decoding.
         m.m_cEndSessionReason.iReasonCode.Set(-3);
         m.m_cEndSessionReason.sReason.Set("gone");
       },
       EndSession(254, -3, "gone")},
      {"echo request",
       [&](CVTPClientMessage& m) {
         SetType(m, EType::kEchoDataRequest);
         m.m_cEchoData.SetPresent(true);
         m.m_cEchoData.btData.Set(echo.data(), uint32_t(echo.size()), false);
       },
       Concat({TypeIe(6), Ie(Id::kEchoData, Bin(echo))})},
      {"preferred WAN",
       [](CVTPClientMessage& m) {
         SetType(m, EType::kPreferredWanUpdate);
         m.m_cPreferredWan.SetPresent(true);
         m.m_cPreferredWan.iPreferredWan.Set(2);
       },
       Concat({TypeIe(8), Ie(Id::kPreferredWan, Be32(2))})},
      {"a shutdown request is the type alone", [](CVTPClientMessage& m) { SetType(m, EType::kShutdownRequested); },
       TypeIe(9)},
      {"the defined but unused IEs",
       [](CVTPClientMessage& m) {
         SetType(m, EType::kProxyInformation);
         m.m_cRtpVarPayloadSessionInfo.SetPresent(true);
         m.m_cRtpVarPayloadSessionInfo.btPayloadType.Set(97);
         m.m_cRtpVarPayloadSessionInfo.iSamplesPerFrame.Set(320);
         m.m_cUDPPort.SetPresent(true);
         m.m_cUDPPort.iUDPPort.Set(9000);
         // The array is not marked present; asking for element 0 is enough to give it one element.
         // The expected bytes are the count 1, the element's length 5, then those five bytes: a
         // single byte 1 and a four-byte value.
         m.m_aCapability.GetElement(0).eCapability.Set(CVTPClientMessage::CCapability::kRtpDataOverUdp);
       },
       Concat({TypeIe(17), Ie(Id::kRtpVarPayloadSessionInfo, Concat({{97}, Be32(320)})),
               Ie(Id::kUDPPort, Be32(9000)), RawIe(Id::kCCapability, Concat({Be32(1), Be32(5), {1}, Be32(1)}))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVTPClientMessage message;
    c.fill(message);
    EXPECT_EQ(Encoded(message), c.wire);
    // Decoding starts from the expected bytes, not from the encoder's output, so a mistake made
    // alike in encoder and decoder would still show. The bytes belong to the row and outlive the
    // decoded message, which may refer into them.
    CVTPClientMessage decoded;
    ASSERT_TRUE(decoded.Decode(c.wire.data(), uint32_t(c.wire.size()))) << decoded.GetErrorText();
    EXPECT_EQ(decoded.Dump(), message.Dump());
    EXPECT_EQ(Encoded(decoded), c.wire);
  }
}

// Covers the three forms of value in a dump: an enum as name and number, an integer bare, a string
// in quotes. Names are padded to the longest in their element: sReason gets four spaces to match
// the eleven letters of iReasonCode.
TEST(VtpClientMessageTest, DumpsFieldsByTheirLabelsAndTypesByName) {
  CVTPClientMessage message;
  const Bytes wire = Concat({TypeIe(13), SessionIe(4), ReasonIe(111, "Connection refused")});
  ASSERT_TRUE(message.Decode(wire.data(), uint32_t(wire.size())));
  EXPECT_EQ(message.Dump(),
            "MessageType:\n  eMessageType= VtpTcpConnectionFailed (13)\n"
            "SessionNumber:\n  iSessionNumber= 4\n"
            "EndSessionReason:\n  iReasonCode= 111\n  sReason    = \"Connection refused\"");
}

TEST(VtpClientMessageTest, ReadsWhatTheProxySendsAndRefusesWhatDoesNotFit) {
  // The check label picks the assertions for a row that decodes; it is null in the rows that must
  // be refused.
  struct Case {
    const char* name;
    Bytes wire;
    bool decodes;
    const char* check;
  };
  // The refused rows each announce more than they carry: three array elements with bytes for one,
  // three bytes for a four-byte enum, and a record length of 10 followed by only 5 bytes.
  const Case cases[] = {
      {"end session without a reason leaves the reason absent", EndSession(5), true, "no reason"},
      {"a type outside the table decodes and dumps as Unknown", TypeIe(99), true, "unknown"},
      {"a capability array announcing more elements than its bytes hold",
       RawIe(Id::kCCapability, Concat({Be32(3), Be32(5), {1}, Be32(1)})), false, nullptr},
      {"an enum value cut short", Ie(Id::kMessageType, {0, 0, 1}), false, nullptr},
      {"a record longer than the message", Concat({Be64(Id::kSessionNumber), Be32(10), {1}, Be32(1)}), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVTPClientMessage message;
    ASSERT_EQ(message.Decode(c.wire.data(), uint32_t(c.wire.size())), c.decodes) << message.GetErrorText();
    if (!c.decodes) {
      EXPECT_FALSE(message.GetErrorText().empty());
      // Leaves before the label is used: building a std::string from the null pointer of a refused
      // row would be undefined behaviour.
      continue;
    }
    // Every label other than "no reason" ends in the Unknown check, so a new decoding row with
    // other expectations needs a branch of its own.
    if (std::string(c.check) == "no reason") {
      EXPECT_TRUE(message.m_cSessionNumber.IsPresent());
      EXPECT_FALSE(message.m_cEndSessionReason.IsPresent());
    } else {
      EXPECT_EQ(message.Dump(), "MessageType:\n  eMessageType= Unknown (99)");
    }
  }
}

TEST(VtpSessionMessageTest, DataAcknowledgementAndStopRequestOnTheWire) {
  using Zorv::Ng::Connections::Vtp::_Private::CVTPSessionMessage;
  const Bytes payload = {'h', 'i'};
  CVTPSessionMessage data;
  data.m_cMessageType.SetPresent(true);
  data.m_cMessageType.eMessageType.Set(ESessionType::kEndPointData);
  data.m_cEndPointData.SetPresent(true);
  data.m_cEndPointData.btData.Set(payload.data(), 2, false);
  EXPECT_EQ(Encoded(data), SessionData(payload));

  CVTPSessionMessage ack;
  ack.m_cMessageType.SetPresent(true);
  ack.m_cMessageType.eMessageType.Set(ESessionType::kEndPointDataAck);
  ack.m_cEndPointAckSize.SetPresent(true);
  // An acknowledgement counts the whole frame with its 5-byte header, so 47 stands for a frame
  // with 42 bytes behind the header.
  ack.m_cEndPointAckSize.uiSize.Set(47);
  EXPECT_EQ(Encoded(ack), SessionAck(47));
  EXPECT_EQ(ack.Dump(), "MessageType:\n  eMessageType= EndPointDataAck (2)\nEndPointAckSize:\n  uiSize= 47");

  CVTPSessionMessage stop;
  // A stop request is its type alone, so after decoding the payload element must be absent.
  const Bytes wire = TypeIe(3);
  ASSERT_TRUE(stop.Decode(wire.data(), uint32_t(wire.size())));
  EXPECT_EQ(stop.m_cMessageType.eMessageType.Get(), ESessionType::kStopRequest);
  EXPECT_FALSE(stop.m_cEndPointData.IsPresent());
}

}  // namespace
}  // namespace Vtp::Test
