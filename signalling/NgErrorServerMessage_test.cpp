/*
 * Checks how an error-server report travels inside element 323 of the legacy message. The tests
 * put a report into the element, encode the message, decode it again and read the report back, and
 * they compare the block's bytes at each stage. The other cases cover a block that is no report,
 * an empty block and a report too large for one block. Two helpers supply a filled report and its
 * encoded bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "messaging/ErrorServerMessage.h"
#include "signalling/SignalingDump.h"
#include "signalling/SignalingTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

using C = CVoipSignalingMessageV2;

// The encoded message is found from its end: with an encoded end of 100 and a length of 30 it
// starts at offset 70. Encode must run first, as it sets the length and end read here. The result
// is a copy, so encoding the message again leaves it unchanged.
std::vector<uint8_t> EncodedBytes(CErrorServerMessage& message) {
  message.Encode();
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  return std::vector<uint8_t>(start, start + message.GetEncodedLength());
}

// Presence and value are set separately for each element. The medium text and the description stay
// absent, which lets a test check that an absent part is still absent after the round trip.
void FillReport(CErrorServerMessage& report) {
  report.m_cMessageType.SetPresent(true);
  report.m_cMessageType.eType.Set(CErrorServerMessage::CMessageType::kGetErrorMessage);
  report.m_cErrorInfo.SetPresent(true);
  report.m_cErrorInfo.eErrorType.Set(CErrorServerMessage::CErrorInfo::kError);
  report.m_cErrorInfo.sHeader.Set("No credit");
  report.m_cErrorInfo.sShortText.Set("Top up first");
  report.m_cErrorInfo.cLongText.SetPresent(true);
  report.m_cErrorInfo.cLongText.sLongText.Set("Your balance is too low for this call.");
  report.m_cErrorInfo.iErrorId.Set(11);
}

// The usual path: the server fills element 323 with a report, the client
// decodes the legacy message and reads the report back from its bytes.
TEST(NgErrorServerMessage, ReportTravelsAsItsEncodedBytes) {
  CErrorServerMessage report;
  FillReport(report);
  const std::vector<uint8_t> reportBytes = EncodedBytes(report);

  C sent;
  sent.m_tHeader.messagetype = C::mtError;
  ASSERT_TRUE(sent.m_tNgErrorServerMessage.SetMessage(report));
  // SetMessage encodes the report a second time, so this also shows that encoding twice gives the
  // same bytes.
  EXPECT_EQ(sent.m_tNgErrorServerMessage.Data, reportBytes);
  // SetMessage fills only the element's data; the message has to be told separately that the
  // element is present.
  sent.SetPresent(C::ieNgErrorServerMessage);
  ASSERT_TRUE(sent.Encode(C::kCheckConnectionServerSession, 0, false));

  // On the wire: type 323, the body's length, the block's 16-bit size and
  // the report's bytes unchanged.
  LegacyTest::CBytes expected;
  // A report of 60 bytes gives 323, then 62 for the body with its size field, then 60 for the
  // block alone.
  expected.U16(323).U16(static_cast<uint16_t>(2 + reportBytes.size())).U16(static_cast<uint16_t>(reportBytes.size()));
  expected.Raw(reportBytes);
  const std::vector<uint8_t> wire(sent.m_pucBuffer.get(), sent.m_pucBuffer.get() + sent.m_uiEncodedLength);
  // The bytes are searched for anywhere in the message, so the test does not depend on what is
  // encoded before or after the element.
  EXPECT_NE(std::search(wire.begin(), wire.end(), expected.bytes.begin(), expected.bytes.end()), wire.end());

  C received;
  ASSERT_TRUE(received.Decode(C::kCheckConnectionServerSession, wire.data(), static_cast<uint32_t>(wire.size()), true));
  ASSERT_TRUE(received.IsPresent(C::ieNgErrorServerMessage));
  CErrorServerMessage decoded;
  ASSERT_TRUE(received.m_tNgErrorServerMessage.GetMessage(decoded)) << decoded.GetErrorText();
  EXPECT_EQ(decoded.m_cErrorInfo.sHeader.Get(), "No credit");
  EXPECT_EQ(decoded.m_cErrorInfo.sShortText.Get(), "Top up first");
  EXPECT_FALSE(decoded.m_cErrorInfo.cMediumText.IsPresent());
  EXPECT_EQ(decoded.m_cErrorInfo.cLongText.sLongText.Get(), "Your balance is too low for this call.");
  // Comparing the whole dumps goes beyond the fields read one by one above.
  EXPECT_EQ(decoded.Dump(), report.Dump());

  // The legacy dump shows the block's size only; the report has its own.
  EXPECT_NE(received.Dump().find("IENgErrorServerMessage:\n    Size=" + std::to_string(reportBytes.size()) +
                                 "\n    Data=<unreadable binary data>"),
            std::string::npos);
}

TEST(NgErrorServerMessage, BytesThatAreNoReportStillTravelUnchanged) {
  // The element's body becomes five bytes: the size 3 in two bytes, then the junk itself.
  const std::vector<uint8_t> junk = {1, 2, 3};
  LegacyTest::CBytes body;
  body.U16(static_cast<uint16_t>(junk.size())).Raw(junk);
  LegacyTest::CBytes wire = LegacyTest::CBytes::WithHeader(C::mtError);
  wire.Element(323, body).End();

  C received;
  // Decoding the legacy message succeeds because the block is checked for its size only; its
  // content is first interpreted by GetMessage.
  ASSERT_TRUE(received.Decode(C::kCheckConnectionServerSession, wire.data(), wire.size(), true));
  CErrorServerMessage decoded;
  EXPECT_FALSE(received.m_tNgErrorServerMessage.GetMessage(decoded));
  EXPECT_FALSE(decoded.GetErrorText().empty());
  EXPECT_EQ(received.m_tNgErrorServerMessage.Data, junk);

  // The element is still present from decoding, so encoding sends it again without any further
  // call.
  ASSERT_TRUE(received.Encode(C::kCheckConnectionServerSession, 0, false));
  const std::vector<uint8_t> again(received.m_pucBuffer.get(), received.m_pucBuffer.get() + received.m_uiEncodedLength);
  EXPECT_NE(std::search(again.begin(), again.end(), body.bytes.begin(), body.bytes.end()), again.end());
}

TEST(NgErrorServerMessage, EmptyBlockIsAReportWithoutElements) {
  IENgErrorServerMessage element;
  CErrorServerMessage decoded;
  // The target is filled beforehand so that the checks below prove that decoding an empty block
  // removes what the message held before.
  FillReport(decoded);
  EXPECT_TRUE(element.GetMessage(decoded));
  EXPECT_FALSE(decoded.m_cErrorInfo.IsPresent());
  EXPECT_EQ(decoded.Dump(), "");
}

TEST(NgErrorServerMessage, ReportLargerThanABlockIsRefused) {
  CErrorServerMessage report;
  FillReport(report);
  report.m_cDescription.SetPresent(true);
  // This text alone is as long as the largest block, so the fields around it take the report past
  // the limit.
  report.m_cDescription.sDescription.Set(std::string(C::kMaxBinaryDataLength, 'd'));
  IENgErrorServerMessage element;
  // Known bytes are put in first, to show that a refused report leaves the element's earlier data
  // in place: SetMessage tests the length before it assigns anything.
  element.Set("kept", 4);
  EXPECT_FALSE(element.SetMessage(report));
  EXPECT_EQ(element.Data, std::vector<uint8_t>({'k', 'e', 'p', 't'}));
}

}  // namespace
