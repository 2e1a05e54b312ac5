/*
 * Checks the mail proxy's message in both directions: a mail request is compared byte for byte
 * with its expected records and decoded again, and an answer is encoded and decoded with its
 * result. Both tests also look at the dump, where the message type appears as text.
 */
#include "framework/services/MailProxyMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Mail::_Private {
namespace {

using Messaging::Test::Be32;
using Messaging::Test::Bytes;
using Messaging::Test::Concat;
using Messaging::Test::Decode;
using Messaging::Test::Encoded;
using Messaging::Test::Record;
using Messaging::Test::Str;

TEST(MailProxyMessageTest, AMailRequestTravelsWithItsHeaderAndBody) {
  CMailProxyMessage mail;
  mail.m_cMessageType.SetPresent(true);
  mail.m_cMessageType.Type.Set(CMailProxyMessage::IEMessageType::SendMail);
  mail.m_cQoxProductNumber.SetPresent(true);
  mail.m_cQoxProductNumber.Value.Set(CMailProxyMessage::kProductNumber);
  mail.m_cMailHeader.SetPresent(true);
  mail.m_cMailHeader.From.Set("a");
  mail.m_cMailHeader.To.Set("b");
  mail.m_cMailHeader.Subject.Set("s");
  mail.m_cMailBody.SetPresent(true);
  mail.m_cMailBody.Html.Set(true);
  mail.m_cMailBody.Body.Set("x");
  const Bytes bytes = Encoded(mail);
  // The records stand in the order the elements are declared in the class. Result, which is not
  // present, leaves no record at all, while Cc and Bcc, never set within a present header, still
  // take their places as empty strings.
  EXPECT_EQ(bytes, Concat({
                       Record("MessageType", Concat({{0x01}, Be32(1)})),
                       Record("QoxProductNumber", Concat({{0x01}, Be32(193)})),
                       Record("MailHeader", Concat({{0x01}, Str("a"), Str("b"), Str(""), Str(""), Str("s")})),
                       Record("MailBody", Concat({{0x01}, {0x01}, Str("x")})),
                   }));
  CMailProxyMessage received;
  ASSERT_TRUE(Decode(received, bytes)) << received.GetErrorText();
  EXPECT_FALSE(received.m_cResult.IsPresent());
  EXPECT_EQ(received.m_cMailHeader.Subject.Get(), "s");
  EXPECT_TRUE(received.m_cMailBody.Html.Get());
  EXPECT_NE(received.Dump().find("SendMail"), std::string::npos) << received.Dump();
}

TEST(MailProxyMessageTest, AnAnswerCarriesItsResultAndUnknownTypesDumpAsUnknown) {
  CMailProxyMessage answer;
  answer.m_cResult.SetPresent(true);
  answer.m_cResult.bSuccess.Set(false);
  answer.m_cResult.sDescription.Set("550 mailbox unavailable");
  answer.m_cMessageType.SetPresent(true);
  // 2 has no entry in the type's text table, which knows only 1. The value has to pass the decoder
  // all the same and show up as "Unknown" in the dump.
  answer.m_cMessageType.Type.Set(static_cast<CMailProxyMessage::IEMessageType::EMessageType>(2));
  CMailProxyMessage received;
  ASSERT_TRUE(Decode(received, Encoded(answer)));
  EXPECT_FALSE(received.m_cResult.bSuccess.Get());
  EXPECT_EQ(received.m_cResult.sDescription.Get(), "550 mailbox unavailable");
  EXPECT_NE(received.Dump().find("Unknown"), std::string::npos) << received.Dump();
}

}  // namespace
}  // namespace Zorv::Ng::Mail::_Private
