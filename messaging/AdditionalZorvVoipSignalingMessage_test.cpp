/*
 * Checks that a record shorter than its definition still decodes, with the members it lacks set to
 * defaults, and that the message then dumps and encodes as if they had been sent.
 */
#include "messaging/AdditionalZorvVoipSignalingMessage.h"

#include <gtest/gtest.h>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// Contents that end before a member reset it to its default: true for
// "bVTP", false for the nameless flag of "Reference".
TEST(AdditionalZorvVoipSignalingMessageTest, MembersMissingFromShortContentsTakeTheirDefaults) {
  CAdditionalZorvVoipSignalingMessage message;
  EXPECT_TRUE(message.m_cVoiceQualityStatistics.bVTP.Get());
  // Both flags start opposite to their defaults, so the later checks pass only if decoding resets
  // them rather than leaving them alone.
  message.m_cVoiceQualityStatistics.bVTP.Set(false);
  message.m_cReference.bFlag.Set(true);
  const Bytes shortStatistics = Record("VoiceQualityStatistics", Concat({{1}, Be32(10), Be32(20)}));
  const Bytes shortReference = Record("Reference", Concat({{1}, Be32(7)}));
  ASSERT_TRUE(Decode(message, Concat({shortReference, shortStatistics})));
  EXPECT_EQ(message.m_cVoiceQualityStatistics.uiTransmittedPackets.Get(), 20u);
  EXPECT_TRUE(message.m_cVoiceQualityStatistics.bVTP.Get());
  EXPECT_FALSE(message.m_cReference.bFlag.Get());
  EXPECT_EQ(message.Dump(),
            "Reference:\n  UnsignedInt= 7\n  Bool= false\nVoiceQualityStatistics:\n  uiReceivedPackets= 10\n"
            "  uiTransmittedPackets= 20\n  bVTP= true");
  // Encoding writes the flags too, so each record grows by one byte: Reference from 5 to 6 content
  // bytes, VoiceQualityStatistics from 9 to 10.
  EXPECT_EQ(Encoded(message), Concat({Record("Reference", Concat({{1}, Be32(7), {0}})),
                                      Record("VoiceQualityStatistics", Concat({{1}, Be32(10), Be32(20), {1}}))}));
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
