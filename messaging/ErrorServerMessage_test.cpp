/*
 * Decodes hand-built wire bytes into an error report and checks the members. One test covers
 * absent nested texts, the dump and re-encoding to the same bytes; the other covers who owns
 * binary data.
 */
#include "messaging/ErrorServerMessage.h"

#include <gtest/gtest.h>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

TEST(ErrorServerMessageTest, AReportMayCarryAHeaderAndAShortTextAlone) {
  // The leading 1 is the version byte, and the two zeros are the presence bytes of the absent
  // medium and long texts.
  const Bytes wire =
      Record("ErrorInfo", Concat({{1}, Be32(1), Str("No credit"), Str("Top up first"), {0, 0}, Be32(11), Be32(2),
                                  Be32(3), Str("en")}));
  CErrorServerMessage report;
  ASSERT_TRUE(Decode(report, wire));
  ASSERT_TRUE(report.m_cErrorInfo.IsPresent());
  EXPECT_EQ(report.m_cErrorInfo.sHeader.Get(), "No credit");
  EXPECT_EQ(report.m_cErrorInfo.sShortText.Get(), "Top up first");
  EXPECT_FALSE(report.m_cErrorInfo.cMediumText.IsPresent());
  EXPECT_FALSE(report.m_cErrorInfo.cLongText.IsPresent());
  EXPECT_EQ(report.Dump(),
            "ErrorInfo:\n  ErrorType    = Error (1)\n  Header       = \"No credit\"\n  ShortText    = \"Top up first\"\n"
            "  ErrorId      = 11\n  ApplicationId= 2\n  MessageId    = 3\n  Language     = \"en\"");
  EXPECT_EQ(Encoded(report), wire);
}

TEST(ErrorServerMessageTest, TheRuleProcessorBytesOutliveTheReceivedBuffer) {
  Bytes wire = Record("RuleProcessorMessage", Concat({{1}, Be32(2), {7, 8}}));
  CErrorServerMessage report;
  ASSERT_TRUE(Decode(report, wire));
  // Overwrites the source in place, so a field that still pointed into it would read zeros instead
  // of 7 and 8.
  wire.assign(wire.size(), 0);
  const CBinaryField& bytes = report.m_cRuleProcessorMessage.btMessage;
  ASSERT_EQ(bytes.GetLength(), 2u);
  EXPECT_EQ(bytes.GetData()[0], 7);
  EXPECT_EQ(bytes.GetData()[1], 8);
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
