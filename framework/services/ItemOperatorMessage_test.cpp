/*
 * Pins the byte layout and the dump text of the item-operator message. Expected bytes are
 * assembled record by record with the codec's test helpers and compared with an encoded message;
 * other cases decode such bytes into a second message and look at presence, values and dump. The
 * expectations spell out the enumeration numbers instead of using the constants, so renumbering an
 * operation breaks a test.
 */
#include "framework/services/ItemOperatorMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::ItemOperations {
namespace {

using Messaging::Test::Be32;
using Messaging::Test::Bytes;
using Messaging::Test::Concat;
using Messaging::Test::Decode;
using Messaging::Test::Encoded;
using Messaging::Test::Record;
using Messaging::Test::Str;

TEST(ItemOperatorMessageTest, ASubscribeRequestIsItsRecordsInWireOrder) {
  CItemOperatorMessage request;
  // Filled out of order: the wire keeps the declaration order.
  request.m_cSubscribe.SetPresent(true);
  request.m_cSubscribe.eSubscribeType.Set(CItemOperatorMessage::stPeriodic);
  request.m_cSubscribe.uiPeriod.Set(60);
  request.m_cQueryId.SetPresent(true);
  request.m_cQueryId.uiQueryId.Set(9);
  request.m_cItemId.SetPresent(true);
  request.m_cItemId.sItemId.Set("balance.42");
  request.m_cOperation.SetPresent(true);
  request.m_cOperation.eOperation.Set(CItemOperatorMessage::oSubscribe);
  // Only elements marked present get a record, so process name, distribution number and item data
  // are missing here. Numbers take four big-endian bytes: oSubscribe is 7, stPeriodic 2 and the
  // period 60.
  const Bytes expected = Concat({
      Record("Operation", Concat({{0x01}, Be32(7)})),
      Record("QueryId", Concat({{0x01}, Be32(9)})),
      Record("ItemId", Concat({{0x01}, Str("balance.42")})),
      Record("Subscribe", Concat({{0x01}, Be32(2), Be32(60)})),
  });
  EXPECT_EQ(Encoded(request), expected);
}

TEST(ItemOperatorMessageTest, AMessageOfOnlyAnOperationLeavesEveryOtherElementAbsent) {
  CItemOperatorMessage logonAnswer;
  logonAnswer.m_cOperation.SetPresent(true);
  logonAnswer.m_cOperation.eOperation.Set(CItemOperatorMessage::oLogonResponse);
  const Bytes bytes = Encoded(logonAnswer);
  EXPECT_EQ(bytes, Record("Operation", Concat({{0x01}, Be32(2)})));
  CItemOperatorMessage received;
  // Elements of an earlier message do not stay behind.
  received.m_cDistributionNr.SetPresent(true);
  received.m_cItemData.SetPresent(true);
  ASSERT_TRUE(Decode(received, bytes)) << received.GetErrorText();
  EXPECT_TRUE(received.m_cOperation.IsPresent());
  EXPECT_FALSE(received.m_cProcessName.IsPresent());
  EXPECT_FALSE(received.m_cDistributionNr.IsPresent());
  EXPECT_FALSE(received.m_cQueryId.IsPresent());
  EXPECT_FALSE(received.m_cItemId.IsPresent());
  EXPECT_FALSE(received.m_cItemData.IsPresent());
  EXPECT_FALSE(received.m_cSubscribe.IsPresent());
}

// Sends each pair of numbers through encode and decode and dumps the received message, so that
// both the values and their texts are checked after the trip.
TEST(ItemOperatorMessageTest, EnumerationsKeepAnyValueAndDumpNamesOnlyForOperations) {
  struct SCase {
    int32_t operation;
    const char* operationText;
    int32_t subscribeType;
    const char* subscribeText;
  };
  // Covers the first and last named operation, then 0, 10 and -1 just outside the range, which
  // must survive unchanged. Subscribe types have no names, so their dump shows the bare number
  // even for known values.
  const SCase cases[] = {
      {1, "oLogon (1)", 1, "eSubscribeType= 1"},
      {9, "oSubscribeResponse (9)", 2, "eSubscribeType= 2"},
      {0, "Unknown (0)", 0, "eSubscribeType= 0"},
      {10, "Unknown (10)", 3, "eSubscribeType= 3"},
      {-1, "Unknown (-1)", -7, "eSubscribeType= -7"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.operation);
    CItemOperatorMessage message;
    message.m_cOperation.SetPresent(true);
    // The casts put numbers without an enumerator into the fields, as a peer could send them.
    message.m_cOperation.eOperation.Set(static_cast<CItemOperatorMessage::EOperation>(c.operation));
    message.m_cSubscribe.SetPresent(true);
    message.m_cSubscribe.eSubscribeType.Set(static_cast<CItemOperatorMessage::ESubscribeType>(c.subscribeType));
    CItemOperatorMessage received;
    ASSERT_TRUE(Decode(received, Encoded(message)));
    EXPECT_EQ(received.m_cOperation.eOperation.Get(), c.operation);
    EXPECT_EQ(received.m_cSubscribe.eSubscribeType.Get(), c.subscribeType);
    const std::string dump = received.Dump();
    EXPECT_NE(dump.find(c.operationText), std::string::npos) << dump;
    EXPECT_NE(dump.find(c.subscribeText), std::string::npos) << dump;
  }
}

}  // namespace
}  // namespace Zorv::Ng::ItemOperations
