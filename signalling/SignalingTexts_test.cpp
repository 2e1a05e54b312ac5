/*
 * Checks the legacy signalling texts against fixed strings: enumeration names and the formatting
 * of addresses, dates, times, intervals and search flags. One table of function, value and text
 * feeds two tests, the first with each row's own value and the second with -5 in its place. Small
 * adapters give the signed and unsigned functions one common 64-bit signature, so that both kinds
 * fit in the table. The tests after these call the flag and structured formatters directly.
 */
#include "signalling/SignalingTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "signalling/NeighbourTexts.h"
#include "signalling/SignalingNames.h"

namespace {

// Every text function over a 64-bit argument, so that one table covers the
// signed and the unsigned ones and their extremes.
using TextFunction = std::string (*)(int64_t);

// The text function is a template argument, so each instantiation is an ordinary function without
// captured state and its address fits in a TextFunction pointer. A lambda that captured the
// function at run time could not be stored there.
template <std::string (*F)(int32_t)>
std::string Signed(int64_t value) {
  return F(static_cast<int32_t>(value));
}
// Counterpart for the functions that take uint32_t. One adapter cannot serve both kinds, since a
// pointer to the one function type does not match a template parameter of the other.
template <std::string (*F)(uint32_t)>
std::string Unsigned(int64_t value) {
  // A negative value wraps here: -5 arrives as 4294967291, far above the last named value. The
  // negative test therefore asks something of the unsigned functions too, while 0xFFFFFFFF and
  // 0x80000001 from the table pass as they are.
  return F(static_cast<uint32_t>(value));
}
std::string MessageType(int64_t value) { return GetMessageTypeText(static_cast<int32_t>(value)); }
// Must stay a distinct function: NegativeNumbersHaveNoName compares a row's pointer with this
// address to learn that the row expects the lower-case default. A row that reached GetIETypeName
// through another adapter would be checked against the wrong spelling.
std::string ElementType(int64_t value) { return GetIETypeName(static_cast<uint32_t>(value)); }

// One row of the table. A new enumeration needs rows for its first and last named value and for a
// number just outside them, plus one for a gap in between if it has one.
struct SCase {
  // Only printed when a row fails. It is written by hand beside the pointer, so the two have to be
  // kept in step or a failure would name the wrong function.
  const char* function;
  TextFunction text;
  // Sixty-four bits wide so that -1 and 0xFFFFFFFF are different table values; in 32 bits they
  // would be the same pattern.
  int64_t value;
  const char* expected;
};

// First, last and unknown values of every enumeration, with the gaps and
// the spellings that the texts keep.
const SCase kCases[] = {
    {"GetMessageTypeText", &MessageType, 0, "Invalid"},
    {"GetMessageTypeText", &MessageType, 12, "Unknown"},
    {"GetMessageTypeText", &MessageType, 15, "Unknown"},
    {"GetMessageTypeText", &MessageType, 43, "IsPincodeAvailable"},
    {"GetMessageTypeText", &MessageType, 423, "mtSyncDataComplete"},
    {"GetMessageTypeText", &MessageType, 425, "mtSyncDataBlockEndAck"},
    {"GetMessageTypeText", &MessageType, 1002, "ConnectionServerSessionFailed"},
    {"GetMessageTypeText", &MessageType, 10000, "Test"},
    {"GetMessageTypeText", &MessageType, 65535, "Unknown"},
    {"GetMessageTypeText", &MessageType, -1, "Unknown"},
    {"GetIETypeName", &ElementType, 0, "unknown"},
    {"GetIETypeName", &ElementType, 1, "HeaderV1"},
    {"GetIETypeName", &ElementType, 46, "EndOfMessage"},
    {"GetIETypeName", &ElementType, 314, "unknown"},
    {"GetIETypeName", &ElementType, 333, "NonChargedTraffic"},
    {"GetIETypeName", &ElementType, 334, "unknown"},
    {"GetSubscriptionTypeText", &Signed<GetSubscriptionTypeText>, 0, "Unlimited Country"},
    {"GetSubscriptionTypeText", &Signed<GetSubscriptionTypeText>, 3, "Unlimited North-America"},
    {"GetSubscriptionTypeText", &Signed<GetSubscriptionTypeText>, 8, "Trulmo"},
    {"GetSubscriptionTypeText", &Signed<GetSubscriptionTypeText>, 9, "Unknown"},
    {"GetSubscriptionTypeText", &Signed<GetSubscriptionTypeText>, 16, "Ocania"},
    {"GetSubscriptionTypeText", &Signed<GetSubscriptionTypeText>, 17, "Unknown"},
    {"GetUserStatusText", &Signed<GetUserStatusText>, 0, "Unknown"},
    {"GetUserStatusText", &Signed<GetUserStatusText>, 8, "OnlineSIP"},
    {"GetUserStatusText", &Signed<GetUserStatusText>, 9, "Unknown"},
    {"GetUserStatusText", &Signed<GetUserStatusText>, 101, "ShouldBeApproved"},
    {"GetContactTypeText", &Signed<GetContactTypeText>, 0, "Unknown"},
    {"GetContactTypeText", &Signed<GetContactTypeText>, 4, "Pellaro"},
    {"GetContactTypeText", &Signed<GetContactTypeText>, 5, "Unknown"},
    {"GetAccountStatusText", &Signed<GetAccountStatusText>, 0, "Disabled"},
    {"GetAccountStatusText", &Signed<GetAccountStatusText>, 1, "Enabled"},
    {"GetAccountStatusText", &Signed<GetAccountStatusText>, 2, "Unknown"},
    {"GetAccountStatusReasonText", &Signed<GetAccountStatusReasonText>, 0, "Unknown"},
    {"GetAccountStatusReasonText", &Signed<GetAccountStatusReasonText>, 3, "Hacked"},
    {"GetAccountStatusReasonText", &Signed<GetAccountStatusReasonText>, 4, "Unknown"},
    {"GetConnectionTypeText", &Signed<GetConnectionTypeText>, 0, "Don't Care"},
    {"GetConnectionTypeText", &Signed<GetConnectionTypeText>, 5, "Ethernet"},
    {"GetConnectionTypeText", &Signed<GetConnectionTypeText>, 6, "Unknown"},
    {"GetTimeUnitText", &Signed<GetTimeUnitText>, 0, "Unspecified"},
    {"GetTimeUnitText", &Signed<GetTimeUnitText>, 5, "Hours"},
    {"GetTimeUnitText", &Signed<GetTimeUnitText>, 6, "Unknown"},
    {"GetTimezoneText", &Signed<GetTimezoneText>, 0, "Unknown"},
    {"GetTimezoneText", &Signed<GetTimezoneText>, 60, "Unknown"},
    {"GetPartyTypeText", &Signed<GetPartyTypeText>, 0, "Undetermined"},
    {"GetPartyTypeText", &Signed<GetPartyTypeText>, 3, "Sip Client"},
    {"GetPartyTypeText", &Signed<GetPartyTypeText>, 10, "VtpNgMobileClient"},
    {"GetPartyTypeText", &Signed<GetPartyTypeText>, 11, "Unknown"},
    {"GetOtherPartyTypeText", &Signed<GetOtherPartyTypeText>, 0, "Unknown"},
    {"GetOtherPartyTypeText", &Signed<GetOtherPartyTypeText>, 1, "Client"},
    {"GetOtherPartyTypeText", &Signed<GetOtherPartyTypeText>, 2, "Network"},
    {"GetInternetConnectionTypeText", &Signed<GetInternetConnectionTypeText>, 1, "Open internet"},
    {"GetInternetConnectionTypeText", &Signed<GetInternetConnectionTypeText>, 5, "Unknown"},
    {"GetInternetConnectionTypeText", &Signed<GetInternetConnectionTypeText>, 11,
     "Symmetric NAT, SIP unaware, port preservation"},
    {"GetInternetConnectionTypeText", &Signed<GetInternetConnectionTypeText>, 12, "Unknown"},
    {"GetPublicPortInfoTypeText", &Signed<GetPublicPortInfoTypeText>, 1, "Known"},
    {"GetPublicPortInfoTypeText", &Signed<GetPublicPortInfoTypeText>, 3, "Range"},
    {"GetPublicPortInfoTypeText", &Signed<GetPublicPortInfoTypeText>, 0, "Unknown"},
    {"GetForwardConditionText", &Signed<GetForwardConditionText>, 0, "Never"},
    {"GetForwardConditionText", &Signed<GetForwardConditionText>, 3, "WhenOfflineOrAway"},
    {"GetForwardConditionText", &Signed<GetForwardConditionText>, 4, "Unknown"},
    {"GetSessionTypeText", &Signed<GetSessionTypeText>, 1, "Call"},
    {"GetSessionTypeText", &Signed<GetSessionTypeText>, 7, "SupportChat"},
    {"GetSessionTypeText", &Signed<GetSessionTypeText>, 0, "Unknown"},
    {"GetChatInfoTypeText", &Signed<GetChatInfoTypeText>, 1, "WritingMessage"},
    {"GetChatInfoTypeText", &Signed<GetChatInfoTypeText>, 2, "Unknown"},
    {"GetQueuedMessageTypeText", &Signed<GetQueuedMessageTypeText>, 1, "General"},
    {"GetQueuedMessageTypeText", &Signed<GetQueuedMessageTypeText>, 6, "MissedCall"},
    {"GetQueuedMessageTypeText", &Signed<GetQueuedMessageTypeText>, 7, "Unknown"},
    {"GetClientTypeText", &Signed<GetClientTypeText>, 1, "Calvanet"},
    {"GetClientTypeText", &Signed<GetClientTypeText>, 3, "SipRegistration"},
    {"GetClientTypeText", &Signed<GetClientTypeText>, 4, "Unknown"},
    {"GetClickToCallTypeText", &Signed<GetClickToCallTypeText>, 1, "WebCall"},
    {"GetClickToCallTypeText", &Signed<GetClickToCallTypeText>, 5, "SmsCallBack"},
    {"GetClickToCallTypeText", &Signed<GetClickToCallTypeText>, 6, "Unknown"},
    {"GetSmsRequestTypeText", &Signed<GetSmsRequestTypeText>, 1, "ClientSms"},
    {"GetSmsRequestTypeText", &Signed<GetSmsRequestTypeText>, 16, "SmsProxy"},
    {"GetSmsRequestTypeText", &Signed<GetSmsRequestTypeText>, 17, "Unknown"},
    {"GetDialoutRequestTypeText", &Signed<GetDialoutRequestTypeText>, 1, "Verification"},
    {"GetDialoutRequestTypeText", &Signed<GetDialoutRequestTypeText>, 5, "VerificationByNarrator"},
    {"GetDialoutRequestTypeText", &Signed<GetDialoutRequestTypeText>, 6, "Unknown"},
    {"GetDtmfDirectionText", &Signed<GetDtmfDirectionText>, 1, "Rtp"},
    {"GetDtmfDirectionText", &Signed<GetDtmfDirectionText>, 2, "Tdm"},
    {"GetDtmfDirectionText", &Signed<GetDtmfDirectionText>, 3, "Unknown"},
    {"GetMediaFrameSizeText", &Signed<GetMediaFrameSizeText>, 1, "20msFrames"},
    {"GetMediaFrameSizeText", &Signed<GetMediaFrameSizeText>, 2, "30msFrames"},
    {"GetMediaFrameSizeText", &Signed<GetMediaFrameSizeText>, 0, "Unknown"},
    {"GetExtendedChargeInfoReasonText", &Signed<GetExtendedChargeInfoReasonText>, 1, "NoMoreFreedays"},
    {"GetExtendedChargeInfoReasonText", &Signed<GetExtendedChargeInfoReasonText>, 7, "DemoSmsLimitExceede"},
    {"GetExtendedChargeInfoReasonText", &Signed<GetExtendedChargeInfoReasonText>, 9, "FreeTrailNoUserInfo"},
    {"GetExtendedChargeInfoReasonText", &Signed<GetExtendedChargeInfoReasonText>, 10, "Unknown"},
    {"GetVerifyTypeText", &Signed<GetVerifyTypeText>, 1, "SmsVerified"},
    {"GetVerifyTypeText", &Signed<GetVerifyTypeText>, 3, "PhoneNrByNarratorVerified"},
    {"GetVerifyTypeText", &Signed<GetVerifyTypeText>, 0, "Unknown"},
    {"GetVerificationStatusText", &Signed<GetVerificationStatusText>, 1, "NarratorCallStarted"},
    {"GetVerificationStatusText", &Signed<GetVerificationStatusText>, 3, "ValidateReady"},
    {"GetVerificationStatusText", &Signed<GetVerificationStatusText>, 4, "Unknown"},
    {"GetSipAllowedText", &Signed<GetSipAllowedText>, 0, "Disallowed"},
    {"GetSipAllowedText", &Signed<GetSipAllowedText>, 1, "Allowed"},
    {"GetSipAllowedText", &Signed<GetSipAllowedText>, 2, "Unknown"},
    {"GetEndCauseText", &Signed<GetEndCauseText>, 0, "Undefined"},
    {"GetEndCauseText", &Signed<GetEndCauseText>, 79, "ClienLoggedOnAtAnotherPlace"},
    {"GetEndCauseText", &Signed<GetEndCauseText>, 85, "ecAnsweredOnAnOtherPlace"},
    {"GetEndCauseText", &Signed<GetEndCauseText>, 86, "Unknown"},
    {"GetEndCauseText", &Signed<GetEndCauseText>, -1, "Unknown"},
    {"GetCodecText", &Signed<GetCodecText>, 0, "Unknown"},
    {"GetCodecText", &Signed<GetCodecText>, 1, "Pcm 8khz alaw"},
    {"GetCodecText", &Signed<GetCodecText>, 8, "Unknown"},
    {"GetCodecText", &Signed<GetCodecText>, 13, "Unknown"},
    {"GetCodecText", &Signed<GetCodecText>, 16, "G729a"},
    {"GetCodecText", &Signed<GetCodecText>, 55, "Unknown"},
    {"GetCodecText", &Signed<GetCodecText>, 57, "G722.1"},
    {"GetCodecText", &Signed<GetCodecText>, 58, "Unknown"},
    {"GetEndLocationText", &Unsigned<GetEndLocationText>, 0, "Unknown"},
    {"GetEndLocationText", &Unsigned<GetEndLocationText>, 1, "Client"},
    {"GetEndLocationText", &Unsigned<GetEndLocationText>, 11, "LocalNetworkSS"},
    {"GetEndLocationText", &Unsigned<GetEndLocationText>, 12, "Unknown"},
    {"GetEndLocationText", &Unsigned<GetEndLocationText>, 0xFFFFFFFF, "Unknown"},
    {"GetSmsResultText", &Unsigned<GetSmsResultText>, 0, "Unknown"},
    {"GetSmsResultText", &Unsigned<GetSmsResultText>, 1, "Success"},
    {"GetSmsResultText", &Unsigned<GetSmsResultText>, 13, "OperatorDeliveryReportFail"},
    {"GetSmsResultText", &Unsigned<GetSmsResultText>, 14, "Unknown"},
    {"GetRuleIdText", &Unsigned<GetRuleIdText>, 0, "Unknown"},
    {"GetRuleIdText", &Unsigned<GetRuleIdText>, 1, "NoASideRdcResponseInternalUser"},
    {"GetRuleIdText", &Unsigned<GetRuleIdText>, 56, "DemoSms"},
    {"GetRuleIdText", &Unsigned<GetRuleIdText>, 111, "TrialVerifyEmail"},
    {"GetRuleIdText", &Unsigned<GetRuleIdText>, 112, "Unknown"},
    {"GetRuleIdText", &Unsigned<GetRuleIdText>, 0xFFFFFFFF, "Unknown"},
    {"GetMediaEncryptionText", &Unsigned<GetMediaEncryptionText>, 0, "None"},
    {"GetMediaEncryptionText", &Unsigned<GetMediaEncryptionText>, 3, "RC4"},
    {"GetMediaEncryptionText", &Unsigned<GetMediaEncryptionText>, 4, "Unknown"},
    {"GetCallingPartysCategoryText", &Unsigned<GetCallingPartysCategoryText>, 0, "Unknown"},
    {"GetCallingPartysCategoryText", &Unsigned<GetCallingPartysCategoryText>, 1, "Operator"},
    {"GetCallingPartysCategoryText", &Unsigned<GetCallingPartysCategoryText>, 8, "CellularRoaming"},
    {"GetCallingPartysCategoryText", &Unsigned<GetCallingPartysCategoryText>, 9, "Unknown"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 0, "Unknown"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 1, "PSTNIn"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 11, "Click2Call"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 32, "Unknown"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 65, "OnNet"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 66, "Unknown"},
    {"CallTypeToString", &Unsigned<CallTypeToString>, 0x80000001, "Unknown"},
    {"GetNatTypeText", &Signed<GetNatTypeText>, 0, "Unknown"},
    {"GetNatTypeText", &Signed<GetNatTypeText>, 4, "Symmetric NAT, SIP aware, full or address restricted cone"},
    {"GetNatTypeText", &Signed<GetNatTypeText>, 5, "Unknown"},
    {"GetNatTypeText", &Signed<GetNatTypeText>, 6, "Symmetric NAT, SIP aware, port restricted cone"},
};

// A failed row does not end the test: EXPECT_EQ records it and the loop goes on, so one run
// reports every row that differs.
TEST(EnumerationTexts, FirstLastAndUnknownValues) {
  for (const SCase& c : kCases) {
    // Adds the call to the failure message, for instance GetEndCauseText(86), since the source
    // position is the same for every row.
    EXPECT_EQ(c.text(c.value), c.expected) << c.function << "(" << c.value << ")";
  }
}

// Uses the table only as a list of functions; the row's value and expected text play no part. A
// function with several rows is asked several times with the same argument, which changes nothing,
// as the functions keep no state.
TEST(EnumerationTexts, NegativeNumbersHaveNoName) {
  for (const SCase& c : kCases) {
    // The element-type names keep their lower-case default.
    const char* unknown = c.text == &ElementType ? "unknown" : "Unknown";
    EXPECT_EQ(c.text(-5), unknown) << c.function;
  }
}

TEST(SearchFlags, NamesTheSetFlagsInTheirDisplayOrder) {
  // 7 sets the bits 1, 2 and 4. The text follows the display order 2, 4, 1 and not the order of
  // the bits, so "UserName" comes last although it has the lowest bit.
  EXPECT_EQ(GetSearchFlagsText(7), "DisplayName | EmailAddress | UserName");
  // 5 is 4 plus 1: the absent first name must not leave a separator at the front.
  EXPECT_EQ(GetSearchFlagsText(5), "EmailAddress | UserName");
  EXPECT_EQ(GetSearchFlagsText(2), "DisplayName");
  // 8 is no search flag, so nothing is named and the text is empty rather than "Unknown".
  EXPECT_EQ(GetSearchFlagsText(8), "");
  EXPECT_EQ(GetSearchFlagsText(0xFFFFFFF8), "");
}

// Small parts show the padding here, and values beyond the natural range show that nothing is
// clamped or rejected.
TEST(StructuredValues, PrintTheirPartsAsGiven) {
  // The address bytes as they travel: 192.168.1.10 in network order.
  const uint8_t bytes[4] = {192, 168, 1, 10};
  uint32_t address;
  // Copying the bytes keeps their order in memory whatever the byte order of the machine. A
  // literal such as 0xC0A8010A would lie in memory as 10, 1, 168, 192 on a little-endian processor
  // and print backwards.
  std::memcpy(&address, bytes, 4);
  EXPECT_EQ(FormatTransportAddress(address, 5004), "192.168.1.10:5004");
  // 70000 does not fit in 16 bits; a formatter that narrowed the port would print 4464 instead.
  EXPECT_EQ(FormatTransportAddress(SLegacyEndpoint{address, 70000}), "192.168.1.10:70000");
  EXPECT_EQ(FormatIPv4Address(address), "192.168.1.10");

  // Only byte 15 and the port are set below, so the expected zeros rely on SLegacyEndpoint6
  // clearing its address when it is created.
  SLegacyEndpoint6 loopback;
  loopback.address[15] = 1;
  loopback.port = 5060;
  // Byte 15 is the low half of the eighth group, hence 0001 at the end. The usual short form ::1
  // must not appear.
  EXPECT_EQ(FormatIPv6Address(loopback.address), "0000:0000:0000:0000:0000:0000:0000:0001");
  // The brackets hold the port here, unlike the common notation that puts the address in them.
  EXPECT_EQ(FormatIPv6TransportAddress(loopback), "0000:0000:0000:0000:0000:0000:0000:0001[5060]");
  SLegacyEndpoint6 documentation;
  // Six bytes are given and the remaining ten become zero. They pair up high byte first: 0x20 and
  // 0x01 form 2001, 0x0d and 0xb8 form 0db8, 0xab and 0xcd form abcd.
  documentation.address = {0x20, 0x01, 0x0d, 0xb8, 0xab, 0xcd};
  EXPECT_EQ(FormatIPv6Address(documentation.address), "2001:0db8:abcd:0000:0000:0000:0000:0000");

  EXPECT_EQ(FormatLegacyDate(SLegacyDate{2012, 3, 4}), "2012-03-04");
  EXPECT_EQ(FormatLegacyTime(SLegacyTime{7, 5, 9}), "07:05:09");
  EXPECT_EQ(FormatLegacyDateTime(SLegacyDateTime{2012, 3, 4, 7, 5, 9}), "2012-03-04 07:05:09");
  // Unchecked: out-of-range parts print as they are.
  EXPECT_EQ(FormatLegacyDate(SLegacyDate{12, 13, 65535}), "0012-13-65535");
}

// In these initializers the unit comes first and the count second: {3, 30} is 30 of unit 3, which
// is "Seconds".
TEST(StructuredValues, IntervalWithAndWithoutItsUnit) {
  EXPECT_EQ(FormatInterval(SLegacyInterval{3, 30}, false), "30 Seconds (3)");
  EXPECT_EQ(FormatInterval(SLegacyInterval{3, 30}, true), "30");
  // Unit 9 has no name. The number in brackets still tells which unit was given, which the text
  // alone would hide.
  EXPECT_EQ(FormatInterval(SLegacyInterval{9, 30}, false), "30 Unknown (9)");
  // The count is signed.
  EXPECT_EQ(FormatInterval(SLegacyInterval{2, 0xFFFFFFFF}, false), "-1 Milliseconds (2)");
}

}  // namespace
