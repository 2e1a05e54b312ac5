/*
 * Checks how a CUserServerMessageNG is turned into bytes and into dump text. Each test fills
 * elements by marking them present and setting their fields, then compares the encoding with
 * records built by hand, or the dump with literal text. One test also covers a side effect of the
 * top-level encode, which changes the Result element of the message it encodes. Another makes sure
 * that passwords and the pincode never reach a dump in the clear.
 */
#include "messaging/UserServerMessageNG.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// A request as the client builds it.
TEST(UserServerMessageNGTest, AnAddPhoneNumberRequestHasTheWrittenBytes) {
  CUserServerMessageNG request;
  // Setting a field is not enough to send it: an element without SetPresent(true) leaves no
  // record, as the absent case of the next test shows.
  request.m_cMessageType.SetPresent(true);
  request.m_cMessageType.eType.Set(CUserServerMessageNG::IEMessageType::kAddPhoneNumber);
  request.m_cUserName.SetPresent(true);
  request.m_cUserName.sUserName.Set("ann");
  // Filled before the phone number on purpose or not, the type still comes out after it below: the
  // order of the records does not depend on the order of the calls.
  request.m_cPhoneNumberType.SetPresent(true);
  request.m_cPhoneNumberType.eType.Set(SLegacySignalingEnums::pntMobile);
  request.m_cPhoneNumber.SetPresent(true);
  request.m_cPhoneNumber.sPhoneNumber.Set("0612");
  request.m_cPlatform.SetPresent(true);
  request.m_cPlatform.ePlatform.Set(CVoipCommonTypes::kWindowsDesktop);
  // Each record holds a presence byte of 1 and then the fields. The message type is the four-byte
  // number 11, the phone number type 3 and the platform 1.
  EXPECT_EQ(Encoded(request), Concat({Record("MessageType", Concat({{1}, Be32(11)})),
                                      Record("UserName", Concat({{1}, Str("ann")})),
                                      Record("PhoneNumber", Concat({{1}, Str("0612")})),
                                      Record("PhoneNumberType", Concat({{1}, Be32(3)})),
                                      Record("Platform", Concat({{1}, Be32(1)}))}));
  EXPECT_EQ(request.Dump(),
            "MessageType:\n  Type= AddPhoneNumber (11)\nUserName:\n  UserName= \"ann\"\nPhoneNumber:\n"
            "  PhoneNumber= \"0612\"\nPhoneNumberType:\n  Type= Mobile (3)\nPlatform:\n  Platform= WindowsDesktop (1)");
}

// The top-level encode sends a successful result without its description;
// EncodeAt, a failed result and an absent one go as they stand.
TEST(UserServerMessageNGTest, EncodeBlanksTheDescriptionOfASuccessfulResult) {
  // In a row, sent is the description expected in the bytes; nullptr stands for no Result record
  // at all, which differs from a record with an empty description.
  struct SCase {
    const char* name;
    bool present;
    bool success;
    bool topLevel;
    const char* sent;
  } const cases[] = {
      {"success, Encode", true, true, true, ""},
      {"failure, Encode", true, false, true, "no such user"},
      {"success, EncodeAt", true, true, false, "no such user"},
      {"absent, Encode", false, true, true, nullptr},
  };
  for (const SCase& c : cases) {
    CUserServerMessageNG message;
    message.m_cResult.SetPresent(c.present);
    message.m_cResult.bSuccess.Set(c.success);
    message.m_cResult.sDescription.Set("no such user");
    // Must survive in every present case, which shows that only the description is blanked and not
    // the rest of the result.
    message.m_cResult.iResult.Set(5);
    Bytes sent;
    if (c.topLevel) {
      sent = Encoded(message);
    } else {
      // EncodeAt leaves its output inside the message, so the bytes are copied out through the
      // pointer and length.
      message.EncodeAt(0);
      sent.assign(message.GetEncodedData(), message.GetEncodedData() + message.GetEncodedLength());
    }
    const Bytes expected =
        c.sent ? Record("Result", Concat({{1}, {uint8_t(c.success)}, Str(c.sent), Be32(5)})) : Bytes{};
    EXPECT_EQ(sent, expected) << c.name;
    // The blanking is done on the message itself: after a successful top-level encode the field
    // reads back empty. An absent result keeps its text, hence the fallback.
    EXPECT_EQ(message.m_cResult.sDescription.Get(), c.sent ? c.sent : "no such user") << c.name;
  }
}

TEST(UserServerMessageNGTest, DumpsMaskEveryPasswordAndShowNamelessFieldsByType) {
  CUserServerMessageNG message;
  message.m_cPassword.SetPresent(true);
  message.m_cPassword.sPassword.Set("first-secret");
  message.m_cOldPassword.SetPresent(true);
  message.m_cOldPassword.sOldPassword.Set("second-secret");
  message.m_cPasswordValidation.SetPresent(true);
  message.m_cPasswordValidation.sPassword.Set("third-secret");
  message.m_cSendRevocationLink.SetPresent(true);
  message.m_cSendRevocationLink.bSend.Set(true);
  message.m_cPincode.SetPresent(true);
  // Each secret value ends in "secret" so that one search can catch any of them.
  message.m_cPincode.sPincode.Set("4321-secret");
  message.m_cProcessVersion.SetPresent(true);
  message.m_cProcessVersion.eProcess.Set(SLegacySignalingEnums::procClient);
  const std::string dump = message.Dump();
  // Dumps put string values in quotes, so a leaked value would end in secret followed by a quote.
  // The label "(secret)" has a bracket there and does not match.
  EXPECT_EQ(dump.find("secret\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Password:\n  Password (secret)= *****\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("OldPassword:\n  OldPassword (secret)= *****\n"), std::string::npos) << dump;
  // The validation method was never set; its default 0 is dumped as SIP.
  EXPECT_NE(dump.find("ValidationMethod= SIP (0)\n  Password (secret)= *****"), std::string::npos) << dump;
  EXPECT_NE(dump.find("SendRevocationLink:\n  Bool= true\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Pincode:\n  String (secret)= *****\n"), std::string::npos) << dump;
  // The value 1 has no text in this field, so the dump shows Unknown but keeps the number.
  EXPECT_NE(dump.find("Process     = Unknown (1)\n"), std::string::npos) << dump;
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
