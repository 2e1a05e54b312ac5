/*
 * Checks CUserAccountMessage by filling or decoding a message, encoding it and comparing the
 * result with bytes that the support helpers assemble. The expected bytes come from Record, Str,
 * Be32 and Concat, so a change of layout fails here even if encoder and decoder still agree with
 * each other. Beyond layout, the tests fix three behaviours that change or hide content: the
 * filling of one in-app product list from the other, the blanking of a successful result's error
 * on the nested path, and the masking of the password in dumps.
 */
#include "messaging/UserAccountMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// Flattens the array into plain strings so that a test can compare count, order and names in a
// single expectation.
std::vector<std::string> IPhoneProducts(const CUserAccountMessage& message) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < message.m_aIPhoneInAppPurchaseProduct.GetCount(); ++i) {
    names.push_back(message.m_aIPhoneInAppPurchaseProduct.GetElement(i).sProductName.Get());
  }
  return names;
}

std::vector<std::pair<std::string, uint32_t>> InAppProducts(const CUserAccountMessage& message) {
  std::vector<std::pair<std::string, uint32_t>> products;
  for (uint32_t i = 0; i < message.m_aInAppPurchaseProduct.GetCount(); ++i) {
    const auto& product = message.m_aInAppPurchaseProduct.GetElement(i);
    products.emplace_back(product.sProductName.Get(), product.uiCreditCents.Get());
  }
  return products;
}

// Builds the expected record of an array: a 4-byte count, then per element a 4-byte length, a byte
// 1 and the element's fields.
Bytes Array(const char* recordName, const std::vector<Bytes>& records) {
  Bytes contents = Be32(uint32_t(records.size()));
  // The + 1 counts the leading byte 1 as part of the element. Str("gold") takes 4 + 4 + 1 = 9
  // bytes, so its length field says 10.
  for (const Bytes& record : records) Append(contents, Concat({Be32(uint32_t(record.size() + 1)), {1}, record}));
  return Record(recordName, contents);
}

TEST(UserAccountMessageTest, AContactRecordHasTheWrittenBytes) {
  CUserAccountMessage message;
  // Asking for element 0 of the empty array creates it; no separate call adds it or marks it
  // present, yet the record is sent.
  CUserAccountMessage::CContact& contact = message.m_aContact.GetElement(0);
  contact.sPhoneNumber.Set("12");
  contact.sName.Set("Al");
  // The count is 1 and the length 0x0F: one byte 1, then 7 bytes for each string. A string's own
  // length includes its closing zero, so "12" is sent as 3 followed by 31 32 00.
  EXPECT_EQ(Encoded(message), Record("Contact", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0F, 0x01, 0x00, 0x00,
                                                 0x00, 0x03, 0x31, 0x32, 0x00, 0x00, 0x00, 0x00, 0x03, 0x41, 0x6C,
                                                 0x00}));
}

// The number types and the numbers of a contact card are two lists of
// their own: nothing pairs or trims them.
TEST(UserAccountMessageTest, AContactCardKeepsListsOfUnequalLength) {
  // After the four names come a count of 3 with the types 3, 1 and 6, then a count of 2 with the
  // numbers "0612" and "020".
  const Bytes card = Concat({Str("Al"), Str(""), Str("Bo"), Str(""), Be32(3), Be32(3), Be32(1), Be32(6), Be32(2),
                             Str("0612"), Str("020"), Str(""), Str(""), Str(""), Str(""), Str(""), Be32(528)});
  const Bytes wire = Array("CalvanetContact", {card});
  CUserAccountMessage message;
  ASSERT_TRUE(Decode(message, wire)) << message.GetErrorText();
  const CUserAccountMessage::CCalvanetContact& contact = message.m_aCalvanetContact.GetElement(0);
  ASSERT_EQ(contact.aePhoneNumberType.GetCount(), 3u);
  ASSERT_EQ(contact.asPhoneNumber.GetCount(), 2u);
  EXPECT_EQ(contact.aePhoneNumberType.GetElement(2).Get(), 6);  // unnamed, kept
  EXPECT_EQ(Encoded(message), wire);
}

// Only one of the two in-app product lists may arrive or be filled; the
// message keeps both in step, by name, and leaves two filled lists alone.
TEST(UserAccountMessageTest, DecodingFillsTheInAppProductsFromTheIPhoneProducts) {
  // The iPhone list holds names without prices, so copied products get 0 credit cents. With both
  // lists on the wire "gold" is not merged in, and with neither nothing is made up.
  struct SCase {
    const char* name;
    Bytes wire;
    std::vector<std::pair<std::string, uint32_t>> inApp;
  } const cases[] = {
      {"iPhone list only",
       Array("IPhoneInAppPurchaseProduct", {Str("gold"), Str("silver")}),
       {{"gold", 0}, {"silver", 0}}},
      {"both lists",
       Concat({Array("IPhoneInAppPurchaseProduct", {Str("gold")}),
               Array("InAppPurchaseProduct", {Concat({Str("bronze"), Be32(250)})})}),
       {{"bronze", 250}}},
      {"neither list", Record("QueryId", Concat({{1}, Be32(4)})), {}},
  };
  for (const SCase& c : cases) {
    CUserAccountMessage message;
    ASSERT_TRUE(Decode(message, c.wire)) << c.name;
    EXPECT_EQ(InAppProducts(message), c.inApp) << c.name;
  }
}

TEST(UserAccountMessageTest, EncodingSendsTheInAppProductNamesAsIPhoneProductsToo) {
  CUserAccountMessage message;
  auto& gold = message.m_aInAppPurchaseProduct.GetElement(0);
  gold.sProductName.Set("gold");
  gold.uiCreditCents.Set(500);
  message.m_aInAppPurchaseProduct.GetElement(1).sProductName.Set("silver");
  // The second product had no price set and goes out as 0. The iPhone record comes first although
  // its list was the empty one.
  const Bytes expected = Concat({Array("IPhoneInAppPurchaseProduct", {Str("gold"), Str("silver")}),
                                 Array("InAppPurchaseProduct", {Concat({Str("gold"), Be32(500)}),
                                                                Concat({Str("silver"), Be32(0)})})});
  EXPECT_EQ(Encoded(message), expected);
  EXPECT_EQ(IPhoneProducts(message), (std::vector<std::string>{"gold", "silver"}));
  // A second encode finds both lists filled and adds nothing.
  EXPECT_EQ(Encoded(message), expected);
}

// Carried in another message (EncodeAt), a successful result goes without
// its error code and text; at top level (Encode) and when it failed, as it
// stands.
TEST(UserAccountMessageTest, TheNestedPathBlanksTheErrorOfASuccessfulResult) {
  // sentCode and sentText are what the wire should hold; every case starts from code 8 and "too
  // many", so a blanked field shows as 0 and "".
  struct SCase {
    const char* name;
    bool success;
    bool nested;
    int32_t sentCode;
    const char* sentText;
  } const cases[] = {
      {"success, nested", true, true, 0, ""},
      {"failure, nested", false, true, 8, "too many"},
      {"success, top level", true, false, 8, "too many"},
  };
  for (const SCase& c : cases) {
    CCalvanetAndConnectionServerMessage envelope;
    // The message sits inside the envelope in the top-level case too, so the cases differ in the
    // encoding path and not in the object.
    CUserAccountMessage& message = envelope.m_cUserAccountMessage.cMessage.Get();
    message.m_cResult.SetPresent(true);
    message.m_cResult.bSuccess.Set(c.success);
    message.m_cResult.eErrorCode.Set(CUserAccountMessage::CResult::kTooManyVerificationAttempts);
    message.m_cResult.sErrorString.Set("too many");
    const Bytes result = Record("Result", Concat({{1}, {uint8_t(c.success)}, Be32(uint32_t(c.sentCode)),
                                                   Str(c.sentText)}));
    if (c.nested) {
      // The carrying IE needs its own presence mark; filling the message inside it is a separate
      // step.
      envelope.m_cUserAccountMessage.SetPresent(true);
      EXPECT_EQ(Encoded(envelope), Record("UserAccountMessage", Concat({{1}, Be32(uint32_t(result.size())), result})))
          << c.name;
    } else {
      EXPECT_EQ(Encoded(message), result) << c.name;
    }
    // The blanking changes the message itself: after the nested success the code reads 0 from the
    // object as well.
    EXPECT_EQ(message.m_cResult.eErrorCode.Get(), c.sentCode) << c.name;
  }
}

TEST(UserAccountMessageTest, DumpsShowUnnamedValuesAndMaskThePassword) {
  CUserAccountMessage message;
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eMessageType.Set(static_cast<CUserAccountMessage::CMessageType::EMessageType>(6));
  message.m_cUserInfo.SetPresent(true);
  message.m_cUserInfo.cUserName.Set("ann");
  message.m_cUserInfo.cPassword.Set("letmein");
  message.m_cResult.SetPresent(true);
  message.m_cResult.eErrorCode.Set(static_cast<CUserAccountMessage::CResult::EError>(250));
  message.m_cInvitationInformation.SetPresent(true);
  message.m_cInvitationInformation.eInvitationType.Set(
      static_cast<CUserAccountMessage::CInvitationInformation::EInvitationType>(3));
  const std::string dump = message.Dump();
  // Each enum has its own fallback for a number without a name: "Unknown (6)", "Unknown error 250
  // (250)" and the bare 3.
  EXPECT_NE(dump.find("eMessageType= Unknown (6)\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ErrorCode  = Unknown error 250 (250)\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("eInvitationType= 3"), std::string::npos) << dump;
  // Seven letters come out as five asterisks, so the mask does not give the password's length.
  EXPECT_NE(dump.find("cPassword (secret)= *****\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("letmein"), std::string::npos) << dump;
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
