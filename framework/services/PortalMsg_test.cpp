/*
 * Checks the portal message through the codec: the exact bytes of a session start, a round trip of
 * an identification, and enumeration values with and without a name. The tests fill a message,
 * encode it and decode the bytes into a second message, then compare fields, presence, bytes or
 * dump text.
 */
#include "framework/services/PortalMsg.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::PortalV2::_Private {
namespace {

using Messaging::Test::Be32;
using Messaging::Test::Be64;
using Messaging::Test::Bytes;
using Messaging::Test::Concat;
using Messaging::Test::Decode;
using Messaging::Test::Encoded;
using Messaging::Test::Record;

TEST(PortalMsgTest, ASessionStartCarriesBothTypesAndItsQueryWithReservedOneAfterAClear) {
  // Reserved is 1 from construction, and a clear keeps it.
  CPortalMsg fresh;
  EXPECT_EQ(fresh.m_cQuery.Reserved.Get(), CPortalMsg::CIEQuery::Reserved1);
  // Reserved is set in the query's constructor and not by its users, so a message object that is
  // cleared and filled again depends on the value surviving here.
  fresh.Clear();
  EXPECT_EQ(fresh.m_cQuery.Reserved.Get(), CPortalMsg::CIEQuery::Reserved1);

  fresh.m_cMessageType.SetPresent(true);
  fresh.m_cMessageType.Value.Set(CPortalMsg::CIEMessageType::MessageFromClient);
  fresh.m_cMessageTypeV2.SetPresent(true);
  fresh.m_cMessageTypeV2.Value.Set(CPortalMsg::CIEMessageTypeV2::StartSession);
  fresh.m_cPortalVersion.SetPresent(true);
  fresh.m_cPortalVersion.Version.Set(4);
  fresh.m_cPortalVersion.Language.Set(CPortalMsg::CIEPortalVersion::Cpp);
  fresh.m_cQuery.SetPresent(true);
  // Eight different bytes, so that a swapped or truncated id cannot pass the comparison below.
  fresh.m_cQuery.Id.Set(0x0102030405060708ull);
  fresh.m_cQuery.IdCreatedBySender.Set(true);
  fresh.m_cEndPointMsg.SetPresent(true);
  fresh.m_cEndPointMsg.Value.Set("hi", 2, true);
  const Bytes bytes = Encoded(fresh);
  // The records follow the order in which the message declares its elements, and elements not set
  // present leave no record. In the query, Be32(1) is Reserved, then come the eight id bytes, and
  // the last 0x01 is IdCreatedBySender. The payload "hi" is preceded by its length, 2.
  EXPECT_EQ(bytes, Concat({
                       Record("MessageType", Concat({{0x01}, Be32(4)})),
                       Record("MessageTypeV2", Concat({{0x01}, Be32(3)})),
                       Record("PortalVersion", Concat({{0x01}, Be32(4), Be32(1)})),
                       Record("Query", Concat({{0x01}, Be32(1), Be64(0x0102030405060708ull), {0x01}})),
                       Record("EndPointMsg", Concat({{0x01}, Be32(2), {'h', 'i'}})),
                   }));
  CPortalMsg received;
  ASSERT_TRUE(Decode(received, bytes)) << received.GetErrorText();
  EXPECT_EQ(received.m_cQuery.Id.Get(), 0x0102030405060708ull);
  EXPECT_TRUE(received.m_cQuery.IdCreatedBySender.Get());
  // Receivers decide by presence, so an element that was not sent must not appear after decoding.
  EXPECT_FALSE(received.m_cState.IsPresent());
  EXPECT_FALSE(received.m_cNotTheLastResponse.IsPresent());
}

TEST(PortalMsgTest, AnIdentificationTravelsWithEveryProcessField) {
  CPortalMsg message;
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.Value.Set(CPortalMsg::CIEMessageType::Identification);
  CPortalMsg::CIEProcessInfo& info = message.m_cProcessInfo;
  info.SetPresent(true);
  info.Name.Set("mailer");
  info.InstanceNumber.Set(2);
  // A negative number must come back with its sign; it is compared as -1 below.
  info.Distribution.Set(-1);
  info.Version.Set("1.4");
  info.DistributionSize.Set(3);
  info.InstanceString.Set("2");
  info.ComputerName.Set("host-9");
  info.Priority.Set(7);
  message.m_cInstanceSpecifier.SetPresent(true);
  message.m_cInstanceSpecifier.Value.Set("east");
  // This element has no fields: its presence is all it says.
  message.m_cNotTheLastResponse.SetPresent(true);
  CPortalMsg received;
  ASSERT_TRUE(Decode(received, Encoded(message)));
  EXPECT_EQ(received.m_cProcessInfo.Name.Get(), "mailer");
  EXPECT_EQ(received.m_cProcessInfo.Distribution.Get(), -1);
  EXPECT_EQ(received.m_cProcessInfo.ComputerName.Get(), "host-9");
  EXPECT_EQ(received.m_cProcessInfo.Priority.Get(), 7);
  EXPECT_EQ(received.m_cInstanceSpecifier.Value.Get(), "east");
  EXPECT_TRUE(received.m_cNotTheLastResponse.IsPresent());
  // Encoding the received message again also covers the fields not compared one by one, such as
  // InstanceNumber and Version.
  EXPECT_EQ(Encoded(received), Encoded(message));
  const std::string dump = received.Dump();
  EXPECT_NE(dump.find("DistributionSize= 3"), std::string::npos) << dump;
  // Field names are padded with blanks in their declarations, here to the 16 characters of
  // "DistributionSize", and the dump keeps that padding. Changing a declared name therefore
  // changes this text.
  EXPECT_NE(dump.find("Name            = \"mailer\""), std::string::npos) << dump;
}

TEST(PortalMsgTest, EnumerationValuesDecodeUnchangedAndDumpTheirNames) {
  struct SCase {
    const char* name;
    int32_t messageType, messageTypeV2, language, state;
    const char* expected[4];
  };
  // In the first row, 8 follows the gap at 7 and is the seventh table entry, so a lookup by
  // position (value - 1) would give SessionFailedAtClient instead. The second row takes the gap
  // itself for the first type and, for the others, the number just past the last name.
  const SCase cases[] = {
      {"known", 8, 6, 2, 4, {"NotificationForClient (8)", "SessionMessage (6)", "C# (2)", "AckDown (4)"}},
      {"gaps and beyond", 7, 7, 3, 5, {"Unknown (7)", "Unknown (7)", "Unknown (3)", "Unknown (5)"}},
      {"zero", 0, 0, 0, 0, {"Unknown (0)", "Unknown (0)", "Unknown (0)", "Unknown (0)"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPortalMsg message;
    message.m_cMessageType.SetPresent(true);
    message.m_cMessageType.Value.Set(static_cast<CPortalMsg::CIEMessageType::EMessageType>(c.messageType));
    message.m_cMessageTypeV2.SetPresent(true);
    message.m_cMessageTypeV2.Value.Set(static_cast<CPortalMsg::CIEMessageTypeV2::EMessageType>(c.messageTypeV2));
    message.m_cPortalVersion.SetPresent(true);
    message.m_cPortalVersion.Language.Set(static_cast<CPortalMsg::CIEPortalVersion::ELanguage>(c.language));
    message.m_cState.SetPresent(true);
    message.m_cState.Value.Set(static_cast<CPortalMsg::CIEState::EState>(c.state));
    CPortalMsg received;
    ASSERT_TRUE(Decode(received, Encoded(message)));
    // A number without a name must arrive as sent, not be rejected or replaced.
    EXPECT_EQ(received.m_cMessageTypeV2.Value.Get(), c.messageTypeV2);
    const std::string dump = received.Dump();
    for (const char* text : c.expected) EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  }
  // A frame with neither type decodes.
  CPortalMsg state;
  state.m_cState.SetPresent(true);
  state.m_cState.Value.Set(CPortalMsg::CIEState::Up);
  CPortalMsg received;
  ASSERT_TRUE(Decode(received, Encoded(state)));
  // Absent differs from present with value 0, which the "zero" row above sends as a value of its
  // own.
  EXPECT_FALSE(received.m_cMessageType.IsPresent());
  EXPECT_FALSE(received.m_cMessageTypeV2.IsPresent());
}

}  // namespace
}  // namespace Zorv::Ng::PortalV2::_Private
