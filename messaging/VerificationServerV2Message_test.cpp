#include "messaging/VerificationServerV2Message.h"

#include <gtest/gtest.h>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// One message serves every request of a kind: cleared before each use, it
// sends nothing of the request before.
TEST(VerificationServerV2MessageTest, AClearedMessageSendsOnlyWhatIsFilledAgain) {
  CVerificationServerV2Message request;
  request.m_cMessageType.SetPresent(true);
  request.m_cMessageType.eType.Set(CVerificationServerV2Message::IEMessageType::kValidateVerification);
  request.m_cUserName.SetPresent(true);
  request.m_cUserName.sUserName.Set("ann");
  request.m_cVerificationCode.SetPresent(true);
  request.m_cVerificationCode.sCode.Set("4711");
  request.m_aVerificationInfo.GetElement(0).sPhonenumber.Set("+3161");
  ASSERT_FALSE(Encoded(request).empty());

  request.Clear();
  request.m_cMessageType.SetPresent(true);
  request.m_cMessageType.eType.Set(CVerificationServerV2Message::IEMessageType::kGetVerificationInfo);
  EXPECT_EQ(Encoded(request), Record("MessageType", Concat({{1}, Be32(10)})));
  EXPECT_EQ(request.Dump(), "MessageType:\n  Type= GetVerificationInfo (10)");
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
