/*
 * Pins down how an event is encoded, decoded and dumped, without any socket or service. Messages
 * are filled through their fields, turned into bytes by Encoded and read by Decode into a fresh
 * message, so a value left over from the sender cannot satisfy a check. One test compares with
 * bytes built by hand, one feeds type numbers with and without names, and one sends all the
 * feature kinds together. The tests share no state and can run in any order.
 */
#include "framework/services/EventAnalysisMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messages {
namespace {

using Messaging::Test::Be32;
using Messaging::Test::Bytes;
using Messaging::Test::Concat;
using Messaging::Test::Decode;
using Messaging::Test::Encoded;
using Messaging::Test::Record;

// Compares with bytes built by hand, because a round trip alone would still pass if encoder and
// decoder changed in the same wrong way.
TEST(EventAnalysisMessageTest, AnEventWithTypeAndSequenceIsTwoRecordsInWireOrder) {
  CEventAnalysisMessage event;
  // Set in the other order: the wire keeps the declaration order.
  event.m_cEventType.SetPresent(true);
  event.m_cEventType.eEventType.Set(CEventAnalysisMessage::CallEnd);
  event.m_cSequenceNumber.SetPresent(true);
  // Four different byte values, so a swapped byte order changes the encoding and fails the
  // comparison; a number like 0 would hide it.
  event.m_cSequenceNumber.uiSequenceNumber.Set(0x01020304);
  const Bytes expected = Concat({Record("SequenceNumber", Concat({{0x01}, Be32(0x01020304)})),
                                 Record("EventType", Concat({{0x01}, Be32(4)}))});
  EXPECT_EQ(Encoded(event), expected);

  CEventAnalysisMessage received;
  // Decodes the hand-built bytes rather than the encoder's output, so the decoder is checked on
  // its own.
  ASSERT_TRUE(Decode(received, expected)) << received.GetErrorText();
  EXPECT_TRUE(received.m_cSequenceNumber.IsPresent());
  EXPECT_EQ(received.m_cSequenceNumber.uiSequenceNumber.Get(), 0x01020304u);
  EXPECT_EQ(received.m_cEventType.eEventType.Get(), CEventAnalysisMessage::CallEnd);
  // Elements that were not on the wire must stay absent after decoding, not appear with default
  // values.
  EXPECT_FALSE(received.m_cSubscribe.IsPresent());
  EXPECT_FALSE(received.m_cOriginator.IsPresent());
  EXPECT_FALSE(received.m_aStringFeatures.IsPresent());
  EXPECT_FALSE(received.m_aIntFeatures.IsPresent());
  EXPECT_FALSE(received.m_aUnsignedIntFeatures.IsPresent());
  EXPECT_FALSE(received.m_aInt64Features.IsPresent());
  EXPECT_FALSE(received.m_aIPAddressFeatures.IsPresent());
  EXPECT_FALSE(received.m_aDateTimeFeatures.IsPresent());
  // An absent array counts as empty, so a reader can loop up to GetCount without asking IsPresent
  // first.
  EXPECT_EQ(received.m_aStringFeatures.GetCount(), 0u);
}

// A type number without a name must neither fail the decode nor be altered, so that a receiver can
// still handle events from a sender that knows more types.
TEST(EventAnalysisMessageTest, EventTypesDecodeUnchangedAndDumpTheirNames) {
  struct SCase {
    int32_t value;
    const char* name;
  };
  // The values sit at the edges: 1 and 80 are the first and last names, 0 and 81 lie just outside
  // them, 58 to 60 surround the gap, and -5 and 0x7fffffff cover the sign and the upper limit of
  // the field.
  const SCase cases[] = {
      {1, "ClientLogon"},  {29, "Sms"},      {58, "LinkLogon"},     {59, "Unknown"}, {60, "ResellerRegisterUser"},
      {80, "SetSipAllowed"}, {81, "Unknown"}, {0, "Unknown"},      {-5, "Unknown"}, {0x7fffffff, "Unknown"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.value);
    CEventAnalysisMessage event;
    event.m_cEventType.SetPresent(true);
    // The cast is well defined for values without a name because the enum has int32_t as its fixed
    // underlying type.
    event.m_cEventType.eEventType.Set(static_cast<CEventAnalysisMessage::EventType>(c.value));
    CEventAnalysisMessage received;
    ASSERT_TRUE(Decode(received, Encoded(event)));
    EXPECT_EQ(received.m_cEventType.eEventType.Get(), c.value);
    // The dump must show name and number together, as in "LinkLogon (58)" and "Unknown (-5)"; for
    // an unnamed type the number is what identifies it.
    EXPECT_NE(received.Dump().find(std::string(c.name) + " (" + std::to_string(c.value) + ")"), std::string::npos)
        << received.Dump();
  }
}

TEST(EventAnalysisMessageTest, EveryFeatureKindTravelsAndSameNamesStayInOrder) {
  CEventAnalysisMessage event;
  event.m_cSubscribe.SetPresent(true);
  event.m_cSubscribe.sFilter.Set("calls/*");
  event.m_cOriginator.SetPresent(true);
  event.m_cOriginator.sMachineName.Set("host-1");
  event.m_cOriginator.sApplicationName.Set("plovik");
  event.m_cOriginator.iApplicationInstance.Set(-2);
  // GetCount is 0 on the first pass and 1 on the second, so the two features land at index 0 and 1
  // under the same name.
  for (const char* value : {"first", "second"}) {
    auto& feature = event.m_aStringFeatures.GetElement(event.m_aStringFeatures.GetCount());
    feature.sName.Set("user");
    feature.sValue.Set(value);
  }
  auto& intFeature = event.m_aIntFeatures.GetElement(0);
  intFeature.sName.Set("delta");
  intFeature.iValue.Set(-40);
  auto& unsignedFeature = event.m_aUnsignedIntFeatures.GetElement(0);
  unsignedFeature.sName.Set("seconds");
  // Equals 4294967280, above the signed 32-bit maximum, so a detour through a signed field would
  // show.
  unsignedFeature.uiValue.Set(0xfffffff0u);
  auto& int64Feature = event.m_aInt64Features.GetElement(0);
  int64Feature.sName.Set("credit");
  // Needs more than 32 bits and is negative, so both a truncated upper half and a lost sign would
  // fail.
  int64Feature.i64Value.Set(-(int64_t(1) << 40));
  auto& addressFeature = event.m_aIPAddressFeatures.GetElement(0);
  addressFeature.sName.Set("peer");
  addressFeature.cValue.SetText("10.1.2.3");
  auto& timeFeature = event.m_aDateTimeFeatures.GetElement(0);
  timeFeature.sName.Set("at");
  timeFeature.cValue.SetFromTime(1700000000);

  CEventAnalysisMessage received;
  ASSERT_TRUE(Decode(received, Encoded(event))) << received.GetErrorText();
  EXPECT_EQ(received.m_cSubscribe.sFilter.Get(), "calls/*");
  EXPECT_EQ(received.m_cOriginator.sMachineName.Get(), "host-1");
  EXPECT_EQ(received.m_cOriginator.sApplicationName.Get(), "plovik");
  EXPECT_EQ(received.m_cOriginator.iApplicationInstance.Get(), -2);
  ASSERT_EQ(received.m_aStringFeatures.GetCount(), 2u);
  EXPECT_EQ(received.m_aStringFeatures.GetElement(0).sName.Get(), "user");
  EXPECT_EQ(received.m_aStringFeatures.GetElement(0).sValue.Get(), "first");
  EXPECT_EQ(received.m_aStringFeatures.GetElement(1).sName.Get(), "user");
  EXPECT_EQ(received.m_aStringFeatures.GetElement(1).sValue.Get(), "second");
  EXPECT_EQ(received.m_aIntFeatures.GetElement(0).iValue.Get(), -40);
  EXPECT_EQ(received.m_aUnsignedIntFeatures.GetElement(0).uiValue.Get(), 0xfffffff0u);
  EXPECT_EQ(received.m_aInt64Features.GetElement(0).i64Value.Get(), -(int64_t(1) << 40));
  EXPECT_EQ(received.m_aIPAddressFeatures.GetElement(0).sName.Get(), "peer");
  // Encoding the decoded message again covers what is not read back one by one above, such as the
  // value of the address and of the time.
  EXPECT_EQ(Encoded(received), Encoded(event));
  // The dump shows the field names with their padding.
  const std::string dump = received.Dump();
  EXPECT_NE(dump.find("sMachineName        = \"host-1\""), std::string::npos) << dump;
  // The two spaces come from the unsigned feature, whose name is padded to the width of uiValue.
  EXPECT_NE(dump.find("sName  = \"seconds\""), std::string::npos) << dump;
}

}  // namespace
}  // namespace Zorv::Ng::Messages
