// Every client-server message class against its written-down definition
// (testdata/ClientServerMessages.def): definition signatures (names, types,
// identifiers and order of every IE and field), a fully populated instance
// that decodes, re-encodes, copies and dumps, and every enumeration text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "framework/util/MD5Checksum.h"
#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "messaging/ClientServerTestSupport.h"
#include "messaging/ErrorServerMessage.h"
#include "messaging/UserServerMessageNG.h"
#include "messaging/VerificationServerV2Message.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

using Zorv::RIRA::Portal::_Private::CRiraPortalMessage;

// Loaded on first use and kept in a function-local static, so references into it, such as the
// definition node the signature test holds, stay valid for the rest of the run.
const SDefinitions& Definitions() {
  static const SDefinitions definitions = LoadDefinitions();
  return definitions;
}

// Expands to one GetSignature call per argument. The elements of a braced list are evaluated left
// to right, so the position in the vector is the position in the argument list, which the
// signature test relies on when it compares by index.
template <class... E>
std::vector<std::string> Signatures(const E&... elements) {
  return {elements.GetSignature()...};
}

// One message class with its type hidden behind three functions, so that the parameterised tests
// can make, decode, copy and dump it through CMessage without being templates themselves.
struct SClassCase {
  std::string name;  // as in the definitions file
  std::function<std::vector<std::string>()> signatures;
  // Gives a new, empty message on each call, owned by the caller. The round-trip test makes three
  // of them, so no state passes from one decode to the next.
  std::function<std::unique_ptr<CMessage>()> make;
  // Runs the class's own copy assignment. Both arguments must be of the class of this case, since
  // they are cast down without a check; taking them from make of the same case ensures that.
  std::function<void(CMessage& to, const CMessage& from)> assign;
};

// M has to be written out at the call, while F is deduced from the lambda. The list is captured by
// copy because the case lives on after this function has returned.
template <class M, class F>
SClassCase ClassCase(const char* name, F list) {
  return {name,
          [list] {
            // A default-constructed message is enough, since signatures describe the declared IEs
            // and fields and not their values. It may go at the end of the call because the
            // strings returned are independent of it.
            M message;
            return list(message);
          },
          [] { return std::unique_ptr<CMessage>(new M); },
          [](CMessage& to, const CMessage& from) { static_cast<M&>(to) = static_cast<const M&>(from); }};
}

// The IEs of each class in declaration order.
const std::vector<SClassCase>& ClassCases() {
  // The order within each list is itself under test. A new IE has to be entered here and in the
  // definitions file at the same position; entered in one of them alone, it makes the sizes differ
  // and the signature test stops.
  static const std::vector<SClassCase> cases = {
      ClassCase<CErrorServerMessage>("CErrorServerMessage",
                                     [](const CErrorServerMessage& m) {
                                       return Signatures(
                                           m.m_cMessageType, m.m_cStatisticsInfo, m.m_cErrorInfo, m.m_cUsedInfo,
                                           m.m_cLanguage, m.m_cServiceProcessorErrorInfo, m.m_cUserServerErrorInfo,
                                           m.m_cAutoLoginServerErrorInfo, m.m_cRuleProcessorMessage, m.m_cUsername,
                                           m.m_cServiceProcessorRuleID, m.m_cQoxProductNumber, m.m_cDescription);
                                     }),
      ClassCase<CUserNotificationClientMessage>("CUserNotificationClientMessage",
                                                [](const CUserNotificationClientMessage& m) {
                                                  // m_cResult stands last, which is why a notification
                                                  // answered as delivered carries its Result record
                                                  // after the NotificationID record.
                                                  return Signatures(m.m_cMessageType, m.m_cUserName, m.m_cSessionID,
                                                                    m.m_cNotificationID, m.m_cResourceSessionID,
                                                                    m.m_cResult);
                                                }),
      ClassCase<CRiraPortalMessage>("CRiraPortalMessage",
                                    [](const CRiraPortalMessage& m) {
                                      return Signatures(m.m_cMessageType, m.m_cFailDescription, m.m_cSessionId,
                                                        m.m_cPayLoad);
                                    }),
      ClassCase<CChatMessage>("CChatMessage",
                              [](const CChatMessage& m) {
                                // m_cOutbound has no fields, so its presence is all it tells. It
                                // still has a signature and takes its place in the order like the
                                // others.
                                return Signatures(m.m_cMessageType, m.m_cOutbound, m.m_cResult, m.m_cError, m.m_cSource,
                                                  m.m_cDestination, m.m_cUniqueReference, m.m_cUniqueReferenceList,
                                                  m.m_cUtcTimestamp, m.m_cData, m.m_cQueuedInfo);
                              }),
      ClassCase<CPhone2PhoneMessage>("CPhone2PhoneMessage",
                                     [](const CPhone2PhoneMessage& m) {
                                       return Signatures(m.m_cMessageType, m.m_cTotalChargeForCall, m.m_cChargeInfoA,
                                                         m.m_cChargeInfoB, m.m_cANumber, m.m_cBNumber, m.m_cEndCause,
                                                         m.m_cCallerID, m.m_cCallerIDPresentationRestricted,
                                                         m.m_cCallId, m.m_cEndLocation, m.m_cServiceProcessor,
                                                         m.m_cNativeCellularNetworkType);
                                     }),
      ClassCase<CLocationMessage>("CLocationMessage",
                                  [](const CLocationMessage& m) { return Signatures(m.m_cDetails); }),
      ClassCase<CSmsMessage>("CSmsMessage",
                             [](const CSmsMessage& m) {
                               return Signatures(m.m_cMessageType, m.m_cANumber, m.m_cBNumber, m.m_cText, m.m_cGuid,
                                                 m.m_cResult, m.m_cCharacterCount, m.m_cNativeCellularNetworkType);
                             }),
      ClassCase<GsmProxyMessage>("GsmProxyMessage",
                                 [](const GsmProxyMessage& m) {
                                   return Signatures(m.m_cMessageType, m.m_cResponseError, m.m_cUserInformation,
                                                     m.m_cGeoRequestInformation, m.m_cGeoRequestIsoCountryInformation,
                                                     m.m_cGeoRequestCurrentProviderInfo, m.m_cGeoResponseInformation,
                                                     m.m_cDeviceAndAppInfo);
                                 }),
      ClassCase<CSimpleCallControlMessage>("CSimpleCallControlMessage",
                                           [](const CSimpleCallControlMessage& m) {
                                             return Signatures(m.m_cMessageType, m.m_cANumber,
                                                               m.m_cANumberPresentationNotAllowed, m.m_cBNumber,
                                                               m.m_cEndCause, m.m_cOptimalRoute);
                                           }),
      ClassCase<CAdditionalCallControlVoipBearerMessage>(
          "CAdditionalCallControlVoipBearerMessage",
          [](const CAdditionalCallControlVoipBearerMessage& m) {
            // An array member such as m_aPayLoadInfo or m_aIceCandidate counts as one element
            // here, with one signature however many entries it may hold.
            return Signatures(m.m_aPayLoadInfo, m.m_cMediaAddress, m.m_cRfc2833PayloadType, m.m_cRfc2833Disabled,
                              m.m_cT38, m.m_cUseHttpsConnection, m.m_cHttpsProxyAddress, m.m_cEncryption, m.m_cStunInfo,
                              m.m_aIceCandidate, m.m_cDtls, m.m_cRtcp, m.m_cRtpSsrc);
          }),
      ClassCase<CAdditionalZorvVoipSignalingMessage>(
          "CAdditionalZorvVoipSignalingMessage",
          [](const CAdditionalZorvVoipSignalingMessage& m) {
            return Signatures(m.m_cMessageType, m.m_cDtmf, m.m_cDtmfGenerationBSideOnly, m.m_cTotalChargeForCall,
                              m.m_cTotalChargeUnknown, m.m_cChargeInfo, m.m_cEndCause, m.m_cReference,
                              m.m_cUniqueCallReference, m.m_cCurrencyDetails, m.m_cVoipStatReference,
                              m.m_cVoiceQualityStatistics, m.m_cUDPVTPStatistics, m.m_cServiceProcessor,
                              m.m_cGatewaySpecifier, m.m_cNativeCellularNetworkType);
          }),
      ClassCase<CCallControlMessage>("CCallControlMessage",
                                     [](const CCallControlMessage& m) {
                                       // These three carry nested messages that have cases of
                                       // their own above. Here the carriers are compared, so a
                                       // change inside a nested message is also checked under its
                                       // own name.
                                       return Signatures(m.m_cSimpleCallControlMessage,
                                                         m.m_cAdditionalCallControlVoipBearerMessage,
                                                         m.m_cAdditionalZorvVoipSignalingMessage);
                                     }),
      ClassCase<CUserAccountMessage>(
          "CUserAccountMessage",
          [](const CUserAccountMessage& m) {
            return Signatures(
                m.m_cMessageType, m.m_cPasswordNonce, m.m_cAutoLoginInfo, m.m_cAutoLoginProperties, m.m_cUserInfo,
                m.m_cUserResponse, m.m_cClientStatus, m.m_cVersionInformation, m.m_cQoxProductInformation,
                m.m_cUsedLabelName, m.m_cBalanceInformation, m.m_aSubscriptionInformation, m.m_cCountry, m.m_cIpCountry,
                m.m_cResult, m.m_cAuthenticationToken, m.m_cUrl, m.m_cUserName, m.m_cDisplayName, m.m_cVerificationType,
                m.m_cVerificationCode, m.m_cDeviceIdentifier, m.m_cPushToken, m.m_cConnectionType,
                m.m_cNativeCellularNetworkType, m.m_aContact, m.m_aRegisteredContact, m.m_cInvitationInformation,
                m.m_cDeviceModelInformation, m.m_cDevicePlatformInformation, m.m_cAliveResponseRequest,
                m.m_cReconnectRequest, m.m_aCalvanetContact, m.m_aLabelInfo, m.m_cVoipInNr, m.m_cQueryId,
                m.m_aPhoneNrInfo, m.m_aPhoneNumber, m.m_cOptions, m.m_aIPhoneInAppPurchaseProduct,
                m.m_aInAppPurchaseProduct, m.m_cClientReference, m.m_cPaymentId, m.m_cPaymentData, m.m_cEmailAddress,
                m.m_cPurchaseStateData, m.m_cNotificationConfirmation, m.m_cCallIsActive, m.m_cDontSendContacts,
                m.m_cFeedback, m.m_aProviderInfo, m.m_cSIPProviderName, m.m_aSIPProviderNameArrayElement,
                m.m_cSIPProviderDetails, m.m_cThirdPartySIPProviderProcedureResult, m.m_aOwnIp, m.m_cAppChecksum,
                m.m_cApplicationInfo, m.m_cProductInfo, m.m_cLanguage, m.m_cFacebookAccessProperties,
                m.m_cErrorServerMessage, m.m_cPublicAddress);
          }),
      ClassCase<CUserServerMessageNG>(
          "CUserServerMessageNG",
          [](const CUserServerMessageNG& m) {
            return Signatures(
                m.m_cMessageType, m.m_cResult, m.m_cQoxProductNumber, m.m_cQoxProductNumberList, m.m_cQoxCustomerNumber,
                m.m_cBrand, m.m_cProduct, m.m_cUserName, m.m_cPassword, m.m_cOldPassword, m.m_cEmailAddress,
                m.m_cSendRevocationLink, m.m_cPhoneNumber, m.m_cVoipInPhoneNumber, m.m_cPhoneNumberType, m.m_cIpAddress,
                m.m_cIpAddressV2, m.m_cVerificationCode, m.m_cCountry, m.m_cVerificationType, m.m_cError,
                m.m_cVoipSignalingMessage, m.m_cIsoCountryCode, m.m_cVerifyType, m.m_cProcessVersion,
                m.m_cConnectionMethod, m.m_cPlatform, m.m_cUserStatus, m.m_cSessionInfo, m.m_cAccountStatus,
                m.m_cAccountDisableReason, m.m_cInitials, m.m_cRemark, m.m_cPayload, m.m_cPincode, m.m_cDuration,
                m.m_aBandwidthStats, m.m_aClientSession, m.m_cBalance, m.m_cUsernameDetails, m.m_cPhoneNrs,
                m.m_cAddressDetails, m.m_cPersonalInfo, m.m_aPhoneNrInfo, m.m_cCallerId, m.m_cCreation,
                m.m_cGetPassword, m.m_cForwardInfo, m.m_cPasswordValidation, m.m_cUserAccountMessage,
                m.m_cFacebookAccessUserId, m.m_cCaptchaUsed, m.m_cCaptchaRequired, m.m_cErrorServerMessage,
                m.m_cSipAllowed, m.m_cProgress, m.m_cRuleProcessorResult, m.m_cNotiProvInfo, m.m_cInboundCapabilities);
          }),
      ClassCase<CVerificationServerV2Message>(
          "CVerificationServerV2Message",
          [](const CVerificationServerV2Message& m) {
            return Signatures(m.m_cMessageType, m.m_cVerificationStatus, m.m_cUserName, m.m_cPassword, m.m_cPhoneNumber,
                              m.m_cEmailAddress, m.m_cGuid, m.m_cQoxInfo, m.m_cProductInfo, m.m_cLabel,
                              m.m_cVerificationTime, m.m_cVerificationCode, m.m_cCountry, m.m_cLanguage, m.m_cResult,
                              m.m_cEndCause, m.m_aVerificationInfo, m.m_cAllowedVerificationTypesForPayments,
                              m.m_cProcessVersion, m.m_cPlatform, m.m_cParseInfo, m.m_cAlreadyVerified);
          }),
      ClassCase<CCalvanetAndConnectionServerMessage>(
          "CCalvanetAndConnectionServerMessage",
          [](const CCalvanetAndConnectionServerMessage& m) {
            // This is also the order of the records in an encoded envelope. Moving a member
            // changes the bytes that go out, even if its name and fields stay the same.
            return Signatures(m.m_cVoipSignalingMessage, m.m_cUserNotificationClientMessage, m.m_cUserAccountMessage,
                              m.m_cCallControlMessage, m.m_cP2PSessionMessage, m.m_cRiraPortalMessage, m.m_cChatMessage,
                              m.m_cChargeMessage, m.m_cAckRequest, m.m_cAckResponse, m.m_cVCCBVersion,
                              m.m_cPhone2PhoneMessage, m.m_cLocationMessage, m.m_cSmsMessage, m.m_cLocalAccessMessage,
                              m.m_cResourceSessionID, m.m_cConnectionServerMessage, m.m_cOverruleClientPublicIpAddress,
                              m.m_cErrorServerMessage, m.m_cSwitchToVtp);
          }),
  };
  return cases;
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SClassCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SClassCase& c, std::ostream* os) { *os << c.name; }

class CClientServerMessageTest : public testing::TestWithParam<SClassCase> {};

TEST_P(CClientServerMessageTest, DefinitionSignaturesMatchTheWrittenDefinition) {
  const SDefNode& definition = Definitions().messages.at(GetParam().name);
  const std::vector<std::string> signatures = GetParam().signatures();
  // Has to stop the test on a mismatch, because the loop uses one index for both lists and would
  // run past the end of a shorter definition.
  ASSERT_EQ(signatures.size(), definition.members.size());
  for (size_t i = 0; i < signatures.size(); ++i) {
    // The number in the failure text counts from 1, so "IE 1" is the first argument of the class's
    // Signatures call.
    EXPECT_EQ(signatures[i], ExpectedSignature(definition.members[i])) << "IE " << i + 1;
  }
}

TEST_P(CClientServerMessageTest, FullyPopulatedInstanceRoundTripsByteForByte) {
  const SClassCase& c = GetParam();
  // Kept until the end of the test, since besides the bytes it supplies the secret values that the
  // dump is searched for below.
  CPopulatedMessageBuilder builder(Definitions());
  const Bytes bytes = builder.Build(c.name);

  std::unique_ptr<CMessage> message = c.make();
  // A second copy of the bytes, which can be overwritten later while bytes stays as the expected
  // result. For the classes that are not in keptAfterReceive it is left unchanged and alive to the
  // end, as nothing here requires their fields to be copies.
  Bytes received = bytes;
  ASSERT_TRUE(Decode(*message, received)) << message->GetErrorText();
  // The byte comparison alone would not do. An unrecognised record is kept and sent again after
  // the known ones, so a last IE with a wrong identifier could still give the same bytes; the
  // count shows that each record found its IE.
  EXPECT_EQ(message->GetUnrecognisedIECount(), 0u);
  // The messages that are kept after their receive buffer has gone (the
  // long-lived envelope, the user-server and error-server replies) hold
  // copies, down to the binary members of the messages nested in them.
  const std::set<std::string> keptAfterReceive = {"CCalvanetAndConnectionServerMessage", "CUserServerMessageNG",
                                                  "CErrorServerMessage"};
  // Assigning the same number of bytes reuses the vector's storage, so a field that still referred
  // to the received bytes would now read 0xEE and make the comparison below fail, without touching
  // freed memory.
  if (keptAfterReceive.count(c.name)) received.assign(received.size(), 0xEE);
  // The IEs go out in declaration order, which must be the written order.
  EXPECT_EQ(Encoded(*message), bytes);

  std::unique_ptr<CMessage> copy = c.make();
  c.assign(*copy, *message);
  // Held in a named vector because it is both compared and decoded again. The message decoded from
  // it may refer into it, so it has to live until that one has been encoded.
  const Bytes copied = Encoded(*copy);
  EXPECT_EQ(copied, bytes);
  std::unique_ptr<CMessage> again = c.make();
  // Decoding the copy's bytes closes the circle: wire, message, copy, wire, message, wire, with
  // the same bytes at each of the wire stages.
  ASSERT_TRUE(Decode(*again, copied)) << again->GetErrorText();
  EXPECT_EQ(Encoded(*again), bytes);

  const std::string dump = message->Dump();
  // Both messages have been encoded by now. That matters because encoding may change a message,
  // for instance the texts of a successful result, and a dump from before it could then differ
  // from one taken after it.
  EXPECT_EQ(dump, copy->Dump());
  EXPECT_EQ(dump.find("Unknown member"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Unknown Information Element"), std::string::npos) << dump;
  // The whole dump is searched for the plain value, so it would also be found under a different IE
  // or field than the one it was written to. A class without secret values passes through here
  // without a check.
  for (const std::string& secret : builder.SecretValues()) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
  }
  // That a value is absent would also hold if its field were missing from the dump. Finding the
  // masked form shows that at least one secret field is listed, with stars in place of its value.
  if (!builder.SecretValues().empty()) {
    EXPECT_NE(dump.find("(secret)= *****"), std::string::npos);
  }
}

// The last argument names each instance after its class, giving names such as
// AllClasses/CClientServerMessageTest.FullyPopulatedInstanceRoundTripsByteForByte/CChatMessage,
// which can be used in a test filter. GoogleTest needs these names to be unique and free of blanks
// and punctuation, so the name of a class case has to stay a plain identifier.
INSTANTIATE_TEST_SUITE_P(AllClasses, CClientServerMessageTest, testing::ValuesIn(ClassCases()),
                         [](const testing::TestParamInfo<SClassCase>& info) { return info.param.name; });

TEST(ClientServerDefinitionsTest, EveryWrittenMessageHasAClassAndEveryClassIsWritten) {
  std::set<std::string> classes;
  for (const SClassCase& c : ClassCases()) classes.insert(c.name);
  // Held as sets, so the order of the two lists does not matter. A name found on one side alone
  // fails the test, be it a class without a definition or a definition without a class.
  const std::set<std::string> written(Definitions().messageOrder.begin(), Definitions().messageOrder.end());
  EXPECT_EQ(classes, written);
}

// Identifiers of wire names that differ from their class names, pinned
// from an independent MD5 computation.
TEST(ClientServerDefinitionsTest, IdentifiersAreTheFirstEightMd5BytesOfTheWireNames) {
  struct SCase {
    const char* wireName;
    uint64_t id;
  } const cases[] = {
      {"CPhone2PhoneMessage", 0x87de378153a9bcabull},
      {"IECallId", 0x23c9779b3abef9c4ull},
      {"CEndLocation", 0x4381ae06b5e3d300ull},
      {"LanguageV2", 0x06edbc88d270032eull},
      {"Language", 0x4994a8ffeba4ac31ull},
      {"PortalMessage", 0x9198928844e1d1deull},
      {"RIRAVersion", 0xf7ac02abb61f5626ull},
      {"FacebookUserId", 0x1e5a37e640ba69e8ull},
      {"BandwidthStatsElement", 0x90ee7f00adcc514cull},
      {"VoipSignalingMessage", 0x1e37418c49376380ull},
      {"UserNotificationClientMessage", 0xbe4888d00ffe33a8ull},
      {"MessageType", 0x20b67ff6d86442b2ull},
  };
  // Checks the hash function by itself, before the IEs come into it. If this fails, the identifier
  // checks below are likely to fail for the same reason and not because of a changed wire name.
  for (const SCase& c : cases) EXPECT_EQ(Md5Hash64(c.wireName), c.id) << c.wireName;

  // The table covers the hash; from here on the checks are that the IEs were given those wire
  // names. m_cRiraPortalMessage has the identifier of "PortalMessage" and m_cVCCBVersion that of
  // "RIRAVersion", so renaming either string to match its member would change the wire format.
  CCalvanetAndConnectionServerMessage envelope;
  EXPECT_EQ(envelope.m_cPhone2PhoneMessage.GetIdentifier(), 0x87de378153a9bcabull);
  EXPECT_EQ(envelope.m_cRiraPortalMessage.GetIdentifier(), 0x9198928844e1d1deull);
  EXPECT_EQ(envelope.m_cVCCBVersion.GetIdentifier(), 0xf7ac02abb61f5626ull);
  // Here the wire names keep a class-like prefix: the identifiers are those of "IECallId" and
  // "CEndLocation", not of "CallId" and "EndLocation".
  CPhone2PhoneMessage phone2Phone;
  EXPECT_EQ(phone2Phone.m_cCallId.GetIdentifier(), 0x23c9779b3abef9c4ull);
  EXPECT_EQ(phone2Phone.m_cEndLocation.GetIdentifier(), 0x4381ae06b5e3d300ull);
  // Two members called m_cLanguage with different wire names. The error-server message uses the
  // identifier of "LanguageV2", the user-account message that of "Language", so the two IEs cannot
  // share one definition.
  CErrorServerMessage error;
  CUserAccountMessage account;
  EXPECT_EQ(error.m_cLanguage.GetIdentifier(), 0x06edbc88d270032eull);
  EXPECT_EQ(account.m_cLanguage.GetIdentifier(), 0x4994a8ffeba4ac31ull);
}

// How dumps show the values whose texts the messages single out.
TEST(ClientServerDefinitionsTest, DumpsShowTheSingledOutValueTexts) {
  // Each case builds its own message and returns the dump. The expected line is a part of that
  // dump and may span several lines, with its blanks and letter case compared exactly.
  struct SCase {
    const char* name;
    std::function<std::string()> dump;
    const char* line;
  } const cases[] = {
      {"chat delivery state",
       [] {
         CChatMessage m;
         m.m_cMessageType.SetPresent(true);
         m.m_cMessageType.eMessageType.Set(CChatMessage::IEMessageType::kMessageRead);
         return m.Dump();
       },
       "  MessageType= MessageRead (102)"},
      {"chat type without a name",
       [] {
         CChatMessage m;
         m.m_cMessageType.SetPresent(true);
         // The cast puts a value without an enumerator into the field, here 3, between kChatText
         // (2) and kMessageDelivering (100). The enumeration has int32_t as its fixed underlying
         // type, so such a value is well defined and reaches the name function unchanged.
         m.m_cMessageType.eMessageType.Set(static_cast<CChatMessage::IEMessageType::EMessageType>(3));
         return m.Dump();
       },
       "  MessageType= Unknown (3)"},
      {"chat error code as a bare number under its type name",
       [] {
         // Neither field of this IE was given a name, so they dump under their types, "Enum" and
         // "String". The error code has no name function and shows as the bare 42; the text was
         // not set and shows as an empty string.
         CChatMessage m;
         m.m_cError.SetPresent(true);
         m.m_cError.eError.Set(static_cast<Zorv::RIRA::Error::EError>(42));
         return m.Dump();
       },
       "Error:\n  Enum= 42\n  String= \"\""},
      {"chat reference list present and empty",
       [] {
         // Present but without entries. The dump gives the count 0, which keeps an empty list
         // apart from one that is absent and would not be listed.
         CChatMessage m;
         m.m_cUniqueReferenceList.SetPresent(true);
         return m.Dump();
       },
       "UniqueReferenceList:\n  References (array[0])"},
      {"notification type without a name, lower case",
       [] {
         CUserNotificationClientMessage m;
         m.m_cMessageType.SetPresent(true);
         // This enumeration writes "unknown" in lower case where the chat message writes
         // "Unknown". The search is case-sensitive, so the two texts cannot be merged into one.
         m.m_cMessageType.eType.Set(static_cast<CUserNotificationClientMessage::IEMessageType::EMessageType>(2));
         return m.Dump();
       },
       "  type= unknown (2)"},
      {"notification result 5, lower case",
       [] {
         CUserNotificationClientMessage m;
         m.m_cResult.SetPresent(true);
         m.m_cResult.eResult.Set(static_cast<CUserNotificationClientMessage::IEResult::EResult>(5));
         return m.Dump();
       },
       "  result= unknown (5)"},
      {"portal type 0",
       [] {
         // The field is left untouched, so what is dumped is its initial value 0, for which this
         // enumeration has no name.
         CRiraPortalMessage m;
         m.m_cMessageType.SetPresent(true);
         return m.Dump();
       },
       "  MessageType= Unknown (0)"},
      {"GSM-proxy response error 30, lower case",
       [] {
         GsmProxyMessage m;
         m.m_cResponseError.SetPresent(true);
         m.m_cResponseError.eResponseResult.Set(static_cast<GsmProxyMessage::CResponseError::EResponseError>(30));
         return m.Dump();
       },
       "  eResponseResult= unknown (30)"},
      {"GSM-proxy platform without a name",
       [] {
         GsmProxyMessage m;
         m.m_cDeviceAndAppInfo.SetPresent(true);
         // kBrowser is a regular enumerator with the value 11, yet it dumps as unknown: the
         // platform names of this IE are registered for CDeviceAndAppInfo separately from the
         // general ones of EPlatform and do not cover it.
         m.m_cDeviceAndAppInfo.ePlatform.Set(CVoipCommonTypes::kBrowser);
         return m.Dump();
       },
       "  Platform= Unknown (11)"},
      {"GSM-proxy password masked",
       [] {
         GsmProxyMessage m;
         m.m_cUserInformation.SetPresent(true);
         // The value has two characters and the mask five stars, so the dump does not give away
         // the length either.
         m.m_cUserInformation.sPassword.Set("pw");
         return m.Dump();
       },
       "  Password (secret)= *****"},
      {"location result, platforms 0 and -1",
       [] {
         // The platform is not set and shows its initial 0, while the result is set to an
         // enumerator that is 0 as well and has a name. The field names are padded to a common
         // width in this IE, hence the blanks before the equals signs.
         CLocationMessage m;
         m.m_cDetails.SetPresent(true);
         m.m_cDetails.eResult.Set(CLocationMessage::CDetails::kLocationSuccess);
         return m.Dump();
       },
       "  Platform          = Unknown (0)\n  Result           = locationSuccess (0)\n"},
      {"location platform -1",
       [] {
         CLocationMessage m;
         m.m_cDetails.SetPresent(true);
         // A named value below zero is shown with its sign, as -1. An unknown text with a "%u" in
         // it shows the same value as unsigned, see UnknownText.
         m.m_cDetails.ePlatform.Set(CVoipCommonTypes::kError);
         return m.Dump();
       },
       "  Platform          = Error (-1)"},
      {"simple end cause 6",
       [] {
         CSimpleCallControlMessage m;
         m.m_cEndCause.SetPresent(true);
         // The value 6 has this long text as its name, capitals, quotes and exclamation marks
         // included, and it is compared as it stands.
         m.m_cEndCause.eValue.Set(CSimpleCallControlMessage::CEndCause::kNotFound);
         return m.Dump();
       },
       "  eValue= MOVE CAUSE TO \"AdditionalZorvVoipSignalingMessage\" AND USE VALUE "
       "\"ExternalProtocolCause\"!!! (NotFound) (6)"},
      {"simple end cause 8",
       [] {
         CSimpleCallControlMessage m;
         m.m_cEndCause.SetPresent(true);
         m.m_cEndCause.eValue.Set(static_cast<CSimpleCallControlMessage::CEndCause::EEndCause>(8));
         return m.Dump();
       },
       "  eValue= Unknown (8)"},
      {"DTLS mode 0 has a name",
       [] {
         // Nothing but the presence is set. Unlike the portal message type, both enumerations here
         // have a name for 0, so the defaults read as eClient and None, and the empty fingerprint
         // shows its length 0 in place of bytes.
         CAdditionalCallControlVoipBearerMessage m;
         m.m_cDtls.SetPresent(true);
         return m.Dump();
       },
       "  Mode        = eClient (0)\n  HashFunction= None (0)\n  Fingerprint , length  0"},
      {"phone-to-phone end cause 9",
       [] {
         CPhone2PhoneMessage m;
         m.m_cEndCause.SetPresent(true);
         m.m_cEndCause.eValue.Set(CPhone2PhoneMessage::CEndCause::kServiceNotAllowedForThisLabel);
         return m.Dump();
       },
       "  eValue= ServiceNotAllowdForThisLabel (9)"},
      {"phone-to-phone caller id under its type name",
       [] {
         CPhone2PhoneMessage m;
         m.m_cCallerID.SetPresent(true);
         // As with the chat error, a field without a name dumps as "String"; the heading
         // "CallerID" above it comes from the IE.
         m.m_cCallerID.sCallerID.Set("+31");
         return m.Dump();
       },
       "CallerID:\n  String= \"+31\""},
      {"error-server message type 2",
       [] {
         CErrorServerMessage m;
         m.m_cMessageType.SetPresent(true);
         m.m_cMessageType.eType.Set(static_cast<CErrorServerMessage::CMessageType::EMessageType>(2));
         return m.Dump();
       },
       "  Type= Unknown (2)"},
      {"verification result code 108",
       [] {
         CVerificationServerV2Message m;
         m.m_cResult.SetPresent(true);
         m.m_cResult.eResultCode.Set(static_cast<CVerificationServerV2Message::IEResult::EResultCode>(108));
         return m.Dump();
       },
       "  ResultCode = Unknown (108)"},
      {"verification password masked",
       [] {
         // The IE and its field are both called "Password". The first line of the expected text is
         // the heading of the IE, the second, indented by two blanks, is the field, and the mask
         // belongs to the latter.
         CVerificationServerV2Message m;
         m.m_cPassword.SetPresent(true);
         m.m_cPassword.sPassword.Set("pw");
         return m.Dump();
       },
       "Password:\n  Password (secret)= *****"},
      {"verification code masked",
       [] {
         CVerificationServerV2Message m;
         m.m_cVerificationCode.SetPresent(true);
         m.m_cVerificationCode.sCode.Set("4711");
         return m.Dump();
       },
       "VerificationCode:\n  Code (secret)= *****"},
  };
  for (const SCase& c : cases) {
    const std::string dump = c.dump();
    // Looks for the line anywhere in the dump, so further fields of the IE do not disturb the
    // case. The whole dump goes into the failure text, because the position of a near miss would
    // not be seen otherwise.
    EXPECT_NE(dump.find(c.line), std::string::npos) << c.name << ":\n" << dump;
  }
}

TEST(ClientServerDefinitionsTest, OnlyPresentIEsGoOutInDeclarationOrder) {
  CRiraPortalMessage portal;
  // Set in the reverse of the declared order. The encoder follows the declarations and not the
  // calls, so MessageType still comes first in the expected bytes; the session id and payload are
  // absent and leave no trace.
  portal.m_cFailDescription.SetPresent(true);
  portal.m_cFailDescription.sDescription.Set("busy");
  portal.m_cMessageType.SetPresent(true);
  portal.m_cMessageType.eMessageType.Set(CRiraPortalMessage::IEMessageType::kSessionFailed);
  EXPECT_EQ(Encoded(portal), Concat({Record("MessageType", Concat({{1}, Be32(2)})),
                                     Record("FailDescription", Concat({{1}, Str("busy")}))}));

  CCallControlMessage call;
  call.m_cAdditionalZorvVoipSignalingMessage.SetPresent(true);
  // The nested message is reached through cMessage, but marking one of its IEs present does not
  // mark the carrier. That is a separate step, done in the line before.
  call.m_cAdditionalZorvVoipSignalingMessage.cMessage->m_cDtmf.SetPresent(true);
  call.m_cAdditionalZorvVoipSignalingMessage.cMessage->m_cDtmf.sDtmf.Set("5");
  // The nested message has something to send, but with its carrier absent nothing of it goes out,
  // so the expected bytes hold the Dtmf carrier alone.
  call.m_cSimpleCallControlMessage.cMessage->m_cANumber.SetPresent(true);  // its carrier is absent
  const Bytes dtmf = Record("Dtmf", Concat({{1}, Str("5")}));
  // The nested message's record becomes the content of the carrier's record: the leading 1, then
  // the nested length in four bytes, then the nested bytes themselves.
  EXPECT_EQ(Encoded(call),
            Record("AdditionalZorvVoipSignalingMessage", Concat({{1}, Be32(uint32_t(dtmf.size())), dtmf})));

  CPhone2PhoneMessage phone2Phone;
  phone2Phone.m_cChargeInfoB.SetPresent(true);
  // Setting one field sends the whole IE. The two 64-bit fields before it go out as zeros, so the
  // content is 1 + 8 + 8 + 4 = 21 bytes, of which the last four hold 60.
  phone2Phone.m_cChargeInfoB.uiTariffInterval.Set(60);
  EXPECT_EQ(Encoded(phone2Phone), Record("ChargeInfoB", Concat({{1}, Be64(0), Be64(0), Be32(60)})));
}

TEST(ClientServerDefinitionsTest, ALocationKeepsTheScaleOfItsCoordinates) {
  CLocationMessage location;
  location.m_cDetails.SetPresent(true);
  // The second argument is the number of decimals kept: 52.370216 with scale 6 becomes the
  // mantissa 52370216. For -4.9 with scale 2 the mantissa is -490, so the trailing zero has to
  // survive and the pair must not be reduced to -49 with scale 1.
  location.m_cDetails.dLatitude.Set(52.370216, 6);
  location.m_cDetails.dLongitude.Set(-4.9, 2);
  CLocationMessage decoded;
  ASSERT_TRUE(Decode(decoded, Encoded(location)));
  // Mantissa and scale are integers and can be compared exactly, which the doubles they were set
  // from would not allow in general.
  EXPECT_EQ(decoded.m_cDetails.dLatitude.GetMantissa(), 52370216);
  EXPECT_EQ(decoded.m_cDetails.dLatitude.GetScale(), 6);
  EXPECT_EQ(decoded.m_cDetails.dLongitude.GetMantissa(), -490);
  EXPECT_EQ(decoded.m_cDetails.dLongitude.GetScale(), 2);
}

// ---- Enumeration texts ----

struct SEnumCase {
  // Written out by hand because it need not match the C++ name: the SLegacySignalingEnums types
  // are listed under CVoipSignalingMessageV2. Where an IE has names of its own for a shared
  // enumeration, the type of that IE follows after a comma.
  const char* type;  // as in the definitions file
  // An empty result means that no name function is registered for the enumeration, which is
  // different from a function that answers with the unknown text.
  std::function<std::optional<std::string>(int32_t)> text;
};

// The name function registered for E (as the IE `Naming` names it), as the
// dumps use it.
template <class E, class Naming = E>
SEnumCase EnumCase(const char* type) {
  // The name function is looked up when text is called and not when the case is built. The list
  // can therefore be made before the messages have registered their functions, as long as they
  // have done so by the time of the call.
  return {type, [](int32_t value) -> std::optional<std::string> {
            const auto function = CEnumFieldElement<E, Naming>::GetNameFunction();
            if (!function) return std::nullopt;
            return function(static_cast<E>(value));
          }};
}

const std::vector<SEnumCase>& EnumCases() {
  using V = CVerificationServerV2Message;
  using E = CErrorServerMessage;
  using U = CUserServerMessageNG;
  using A = CUserAccountMessage;
  using N = CUserNotificationClientMessage;
  using B = CAdditionalCallControlVoipBearerMessage;
  using Z = CAdditionalZorvVoipSignalingMessage;
  // CVoipCommonTypes::EPlatform appears four times: once by itself and once each for the version
  // information, the location details and the GSM-proxy device information, whose IEs have their
  // own names for it. The type strings have to be unique, since the final count in the test below
  // depends on that.
  static const std::vector<SEnumCase> cases = {
      EnumCase<CVoipCommonTypes::EPlatform>("CVoipCommonTypes::EPlatform"),
      EnumCase<CVoipCommonTypes::EConnectionProtocol>("CVoipCommonTypes::EConnectionProtocol"),
      EnumCase<CVoipCommonTypes::ECountry>("CVoipCommonTypes::ECountry"),
      EnumCase<CVoipCommonTypes::ELanguage>("CVoipCommonTypes::ELanguage"),
      EnumCase<SLegacySignalingEnums::EPhoneNrType>("CVoipSignalingMessageV2::EPhoneNrType"),
      EnumCase<SLegacySignalingEnums::EUserStatus>("CVoipSignalingMessageV2::EUserStatus"),
      EnumCase<SLegacySignalingEnums::EGender>("CVoipSignalingMessageV2::EGender"),
      EnumCase<SLegacySignalingEnums::EForwardCondition>("CVoipSignalingMessageV2::EForwardCondition"),
      EnumCase<SLegacySignalingEnums::EVerifyType>("CVoipSignalingMessageV2::EVerifyType"),
      EnumCase<SLegacySignalingEnums::ESipAllowed>("CVoipSignalingMessageV2::ESipAllowed"),
      EnumCase<SLegacySignalingEnums::EProcess>("CVoipSignalingMessageV2::EProcess"),
      EnumCase<V::IEMessageType::EMessageType>("CVerificationServerV2Message::IEMessageType::EMessageType"),
      EnumCase<V::IEVerificationStatus::EVerificationStatus>(
          "CVerificationServerV2Message::IEVerificationStatus::EVerificationStatus"),
      EnumCase<V::IEResult::EVerificationResult>("CVerificationServerV2Message::IEResult::EVerificationResult"),
      EnumCase<V::IEResult::EResultCode>("CVerificationServerV2Message::IEResult::EResultCode"),
      EnumCase<V::IEEndCause::EVerificationEndCause>("CVerificationServerV2Message::IEEndCause::EVerificationEndCause"),
      EnumCase<V::EVerificationType>("CVerificationServerV2Message::EVerificationType"),
      EnumCase<V::IEProcessVersion::EProcess>("CVerificationServerV2Message::IEProcessVersion::EProcess"),
      EnumCase<E::CMessageType::EMessageType>("CErrorServerMessage::CMessageType::EMessageType"),
      EnumCase<E::CErrorInfo::EErrorType>("CErrorServerMessage::CErrorInfo::EErrorType"),
      EnumCase<CVoipCommonTypes::ELanguageType>("CVoipCommonTypes::ELanguageType"),
      EnumCase<U::IEMessageType::EMessageType>("CUserServerMessageNG::IEMessageType::EMessageType"),
      EnumCase<U::IEEmailAddress::EStatus>("CUserServerMessageNG::IEEmailAddress::EStatus"),
      EnumCase<U::IEVerificationType::EVerificationType>("CUserServerMessageNG::IEVerificationType::EVerificationType"),
      EnumCase<U::IEError::ECode>("CUserServerMessageNG::IEError::ECode"),
      EnumCase<U::IEVerifyType::EVerifyType>("CUserServerMessageNG::IEVerifyType::EVerifyType"),
      EnumCase<U::IEUserStatus::EUserStatus>("CUserServerMessageNG::IEUserStatus::EUserStatus"),
      EnumCase<U::IEAccountStatus::EAccountStatus>("CUserServerMessageNG::IEAccountStatus::EAccountStatus"),
      EnumCase<U::IEAccountDisableReason::EReason>("CUserServerMessageNG::IEAccountDisableReason::EReason"),
      EnumCase<U::IEDuration::EUnits>("CUserServerMessageNG::IEDuration::EUnits"),
      EnumCase<U::IEPasswordValidation::EValidationMethod>(
          "CUserServerMessageNG::IEPasswordValidation::EValidationMethod"),
      EnumCase<U::IEPasswordValidation::IESipInfo::ESipMethod>(
          "CUserServerMessageNG::IEPasswordValidation::IESipInfo::ESipMethod"),
      EnumCase<A::CMessageType::EMessageType>("CUserAccountMessage::CMessageType::EMessageType"),
      EnumCase<A::CUserResponse::EResponse>("CUserAccountMessage::CUserResponse::EResponse"),
      EnumCase<A::CClientStatus::EClientStatus>("CUserAccountMessage::CClientStatus::EClientStatus"),
      EnumCase<CVoipCommonTypes::EPlatform, A::CVersionInformation>(
          "CVoipCommonTypes::EPlatform,CUserAccountMessage::CVersionInformation"),
      EnumCase<A::CVersionInformation::EApplicationType>("CUserAccountMessage::CVersionInformation::EApplicationType"),
      EnumCase<A::CFeedback::EApplicationType>("CUserAccountMessage::CFeedback::EApplicationType"),
      EnumCase<A::CResult::EError>("CUserAccountMessage::CResult::EError"),
      EnumCase<A::CVerificationType::EType>("CUserAccountMessage::CVerificationType::EType"),
      EnumCase<A::CConnectionType::EConnectionType>("CUserAccountMessage::CConnectionType::EConnectionType"),
      EnumCase<A::CInvitationInformation::EInvitationType>(
          "CUserAccountMessage::CInvitationInformation::EInvitationType"),
      EnumCase<A::CFeedback::EIssueType>("CUserAccountMessage::CFeedback::EIssueType"),
      EnumCase<A::CThirdPartySIPProviderProcedureResult::Result>(
          "CUserAccountMessage::CThirdPartySIPProviderProcedureResult::Result"),
      EnumCase<A::CCalvanetContact::EPhoneNrType>("CUserAccountMessage::CCalvanetContact::EPhoneNrType"),
      EnumCase<A::CProviderInfo::EProviderType>("CUserAccountMessage::CProviderInfo::EProviderType"),
      EnumCase<N::IEMessageType::EMessageType>("CUserNotificationClientMessage::IEMessageType::EMessageType"),
      EnumCase<N::IEResult::EResult>("CUserNotificationClientMessage::IEResult::EResult"),
      EnumCase<CRiraPortalMessage::IEMessageType::EMessageType>("CRiraPortalMessage::IEMessageType::EMessageType"),
      EnumCase<CSimpleCallControlMessage::CMessageType::EMessageType>(
          "CSimpleCallControlMessage::CMessageType::EMessageType"),
      EnumCase<CSimpleCallControlMessage::CEndCause::EEndCause>("CSimpleCallControlMessage::CEndCause::EEndCause"),
      EnumCase<B::CEncryption::EAuthenticationType>(
          "CAdditionalCallControlVoipBearerMessage::CEncryption::EAuthenticationType"),
      EnumCase<B::CIEDtls::EMode>("CAdditionalCallControlVoipBearerMessage::CIEDtls::EMode"),
      EnumCase<B::CIEDtls::EHashFunction>("CAdditionalCallControlVoipBearerMessage::CIEDtls::EHashFunction"),
      EnumCase<B::CIceCandidate::ECandidateType>(
          "CAdditionalCallControlVoipBearerMessage::CIceCandidate::ECandidateType"),
      EnumCase<Zorv::Codecs::ECodec>("Zorv::Codecs::ECodec"),
      EnumCase<Z::CMessageType::EMessageType>("CAdditionalZorvVoipSignalingMessage::CMessageType::EMessageType"),
      EnumCase<Z::CEndCause::EEndCause>("CAdditionalZorvVoipSignalingMessage::CEndCause::EEndCause"),
      EnumCase<CChatMessage::IEMessageType::EMessageType>("CChatMessage::IEMessageType::EMessageType"),
      EnumCase<Zorv::RIRA::Error::EError>("Zorv::RIRA::Error::EError"),
      EnumCase<CPhone2PhoneMessage::CMessageType::EMessageType>("CPhone2PhoneMessage::CMessageType::EMessageType"),
      EnumCase<CPhone2PhoneMessage::CEndCause::EEndCause>("CPhone2PhoneMessage::CEndCause::EEndCause"),
      EnumCase<CPhone2PhoneMessage::CEndLocation::EEndLocation>("CPhone2PhoneMessage::CEndLocation::EEndLocation"),
      EnumCase<CVoipCommonTypes::EPlatform, CLocationMessage::CDetails>(
          "CVoipCommonTypes::EPlatform,CLocationMessage::CDetails"),
      EnumCase<CLocationMessage::CDetails::EResult>("CLocationMessage::CDetails::EResult"),
      EnumCase<CLocationMessage::CDetails::EConnectionType>("CLocationMessage::CDetails::EConnectionType"),
      EnumCase<CSmsMessage::CMessageType::EMessageType>("CSmsMessage::CMessageType::EMessageType"),
      EnumCase<CSmsMessage::CResult::ESmsResult>("CSmsMessage::CResult::ESmsResult"),
      EnumCase<GsmProxyMessage::CMessageType::EMessageType>("GsmProxyMessage::CMessageType::EMessageType"),
      EnumCase<GsmProxyMessage::CResponseError::EResponseError>("GsmProxyMessage::CResponseError::EResponseError"),
      EnumCase<CVoipCommonTypes::EPlatform, GsmProxyMessage::CDeviceAndAppInfo>(
          "CVoipCommonTypes::EPlatform,GsmProxyMessage::CDeviceAndAppInfo"),
  };
  return cases;
}

// The text a value not listed has: the unknown text, with the value in
// place of a "%u".
std::string UnknownText(const SEnumDef& e, int32_t value) {
  // Not every unknown text has the value in it; one without the placeholder is the same for each
  // value and is returned as it is.
  const size_t at = e.unknown.find("%u");
  if (at == std::string::npos) return e.unknown;
  // The cast gives what "%u" prints for a negative number. With an unknown text of "Unknown (%u)",
  // 3 would give "Unknown (3)" and -1 would give "Unknown (4294967295)". The + 2 steps over the
  // two characters of the placeholder.
  return e.unknown.substr(0, at) + std::to_string(static_cast<uint32_t>(value)) + e.unknown.substr(at + 2);
}

TEST(ClientServerDefinitionsTest, EveryEnumerationHasItsWrittenTexts) {
  // The IEs register the name functions when the messages are constructed.
  for (const SClassCase& c : ClassCases()) (void)c.make();

  std::set<std::string> checked;
  for (const SEnumDef& e : Definitions().enums) {
    // Adds the name of the enumeration to the failures in this round of the loop, since the checks
    // below report just the value.
    SCOPED_TRACE(e.type);
    const SEnumCase* found = nullptr;
    for (const SEnumCase& c : EnumCases()) {
      if (e.type == c.type) found = &c;
    }
    // Has to end the test, because found is dereferenced right after it. The enumerations that
    // come later in the definitions are then not checked in that run.
    ASSERT_NE(found, nullptr) << "no name function for " << e.type;
    checked.insert(e.type);
    // An enumeration without names, such as one that dumps as bare numbers, must have no function
    // registered. The value 1 plays no part, as the lookup gives up before it uses it.
    if (!e.named) {
      EXPECT_FALSE(found->text(1).has_value());
      continue;
    }
    std::set<int32_t> listed;
    for (const auto& [value, text] : e.texts) {
      listed.insert(value);
      // Compares an optional with a string: if no function is registered the optional is empty and
      // equals no string, so that case fails here too.
      EXPECT_EQ(found->text(value), text) << value;
    }
    // With a partial list, a value that is not listed may still have a name, so nothing can be
    // said about the texts of the probes.
    if (e.partial) continue;
    // Probes the direct neighbours of the listed values, where a range that is one too long or too
    // short would show, besides 0, -1 and the largest value. For the chat message types 1, 2, 100,
    // 101 and 102 the probes left to check are -1, 0, 3, 99, 103 and 0x7fffffff.
    std::set<int32_t> probes = {0, -1, 0x7fffffff};
    for (int32_t value : listed) {
      // Listed values must lie strictly between the smallest and the largest int32_t, as the
      // subtraction or the addition would overflow at either end.
      probes.insert(value - 1);
      probes.insert(value + 1);
    }
    for (int32_t value : probes) {
      // A neighbour can be a listed value itself, as 101 is next to 100, and then has its own
      // text, which was compared above.
      if (!listed.count(value)) {
        EXPECT_EQ(found->text(value), UnknownText(e, value)) << value;
      }
    }
  }
  // The loop made sure that each definition has a case. This is the other direction: the names in
  // checked all come from matching cases, so equal sizes mean that no case was left without a
  // definition.
  EXPECT_EQ(checked.size(), EnumCases().size()) << "an enumeration without written texts";
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
