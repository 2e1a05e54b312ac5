/*
 * Turns the numbers and small records of the legacy signalling message into readable text. Most
 * functions that name a number pass it with its own constant table to `EnumText`. Unsigned
 * enumerations go through `UnsignedEnumText` first, and rule identifiers index a plain array by
 * position. The formatters for addresses, dates, times and intervals build their text with
 * `Format`, the larger ones on top of the smaller. The tables are constant and nothing here is
 * kept between calls, so the functions may be called in any order.
 */
#include "signalling/SignalingTexts.h"

#include <cstring>
#include <limits>

#include "messaging/EnumTexts.h"
#include "platform/Text.h"
#include "signalling/NeighbourTexts.h"
#include "voice/types/VocoderTypes.h"

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;
using Zorv::Platform::Format;

namespace {

// The plain regions repeat the unlimited ones nine numbers higher: 1 is "Unlimited Europe" and 10
// is "Europe", 7 and 16 end the two runs. Number 9 has no entry, so the list can't be turned into
// an array indexed by value.
constexpr SEnumText kSubscriptionTypeTexts[] = {
    {0, "Unlimited Country"}, {1, "Unlimited Europe"},  {2, "Unlimited World"}, {3, "Unlimited North-America"},
    {4, "Unlimited SouthAmerica"}, {5, "Unlimited Africa"}, {6, "Unlimited Asia"}, {7, "Unlimited Ocania"},
    {8, "Trulmo"}, {10, "Europe"}, {11, "World"}, {12, "North-America"}, {13, "South-America"},
    {14, "Africa"}, {15, "Asia"}, {16, "Ocania"},
};
// Here "Unknown" is the listed text of value 0, so seeing it in the output does not by itself mean
// that the number was missing from the table.
constexpr SEnumText kContactTypeTexts[] = {
    {0, "Unknown"}, {1, "Kelvaro"}, {2, "DirectNumber"}, {3, "Outlook"}, {4, "Pellaro"},
};
// Zero is a real state, so a field left at 0 reads as "Disabled" and not as a missing value.
constexpr SEnumText kAccountStatusTexts[] = {{0, "Disabled"}, {1, "Enabled"}};
constexpr SEnumText kAccountStatusReasonTexts[] = {{0, "Unknown"}, {1, "Customer"}, {2, "Vello"}, {3, "Hacked"}};
constexpr SEnumText kConnectionTypeTexts[] = {
    {0, "Don't Care"}, {1, "WiFi"}, {2, "Cellular"}, {3, "BlackBerryBis"}, {4, "BlackBerryMds"}, {5, "Ethernet"},
};
// `FormatInterval` takes its unit word from this table too, so a changed text also changes how
// intervals are printed.
constexpr SEnumText kTimeUnitTexts[] = {
    {0, "Unspecified"}, {1, "NanoSeconds"}, {2, "Milliseconds"}, {3, "Seconds"}, {4, "Minutes"}, {5, "Hours"},
};
constexpr SEnumText kPartyTypeTexts[] = {
    {0, "Undetermined"}, {1, "Client"}, {2, "PSTN"}, {3, "Sip Client"}, {4, "UserServer"}, {5, "H323 Client"},
    {6, "CarrierClient"}, {7, "Web User"}, {8, "IP QOX Client"}, {9, "VtpClient"}, {10, "VtpNgMobileClient"},
};
// This numbering is separate from `kPartyTypeTexts`: 1 is "Client" in both, but 2 is "Network"
// here and "PSTN" there. A value must go to the function of its own enumeration.
constexpr SEnumText kOtherPartyTypeTexts[] = {{1, "Client"}, {2, "Network"}};
// Value 2 is itself named "Unknown", a defined answer that sits between "Known" and "Range".
constexpr SEnumText kPublicPortInfoTypeTexts[] = {{1, "Known"}, {2, "Unknown"}, {3, "Range"}};
constexpr SEnumText kSessionTypeTexts[] = {
    {1, "Call"}, {2, "ContactsExchange"}, {3, "Chat"}, {4, "ClickToCall"}, {5, "DisplayPictureExchange"},
    {6, "SMS"}, {7, "SupportChat"},
};
constexpr SEnumText kChatInfoTypeTexts[] = {{1, "WritingMessage"}};
constexpr SEnumText kQueuedMessageTypeTexts[] = {
    {1, "General"}, {2, "SmsRequest"}, {3, "SmsResponse"}, {4, "SendContacts"}, {5, "ChatMessage"},
    {6, "MissedCall"},
};
constexpr SEnumText kClientTypeTexts[] = {{1, "Calvanet"}, {2, "Duvessa"}, {3, "SipRegistration"}};
constexpr SEnumText kClickToCallTypeTexts[] = {
    {1, "WebCall"}, {2, "ClientDirectCallback"}, {3, "WebCallMeNow"}, {4, "GsmProxy"}, {5, "SmsCallBack"},
};
// Texts shared with other request tables don't share their numbers: "GsmProxy" is 3 here and 4 for
// click-to-call, "Verification" is 4 here and 1 for dial-out.
constexpr SEnumText kSmsRequestTypeTexts[] = {
    {1, "ClientSms"}, {2, "WebSms"}, {3, "GsmProxy"}, {4, "Verification"}, {5, "VerificationFree"},
    {6, "BulkSms"}, {7, "CancelScheduledSms"}, {8, "TestSms"}, {9, "CsWebSms"}, {10, "UrlSms"},
    {11, "ResendByAndrikS"}, {12, "FreeBillingVerificationSms"}, {13, "BillingVerificationSms"},
    {14, "LowCallerSms"}, {15, "InviteSms"}, {16, "SmsProxy"},
};
constexpr SEnumText kDialoutRequestTypeTexts[] = {
    {1, "Verification"}, {2, "VerificationFree"}, {3, "BillVerification"}, {4, "BillingVerificationFree"},
    {5, "VerificationByNarrator"},
};
constexpr SEnumText kDtmfDirectionTexts[] = {{1, "Rtp"}, {2, "Tdm"}};
// The value is a code and not the duration: 1 gives "20msFrames" and 2 gives "30msFrames".
constexpr SEnumText kMediaFrameSizeTexts[] = {{1, "20msFrames"}, {2, "30msFrames"}};
constexpr SEnumText kExtendedChargeInfoReasonTexts[] = {
    {1, "NoMoreFreedays"}, {2, "FUPExceeded"}, {3, "ActionSmsLimitExceeded"}, {4, "FreeActionSmsLimitExceeded"},
    {5, "TrialSmsLimitExceeded"}, {6, "BalanceTooLow"}, {7, "DemoSmsLimitExceede"}, {8, "FreeTrail"},
    {9, "FreeTrailNoUserInfo"},
};
constexpr SEnumText kVerificationStatusTexts[] = {
    {1, "NarratorCallStarted"}, {2, "NarratorCallEnded"}, {3, "ValidateReady"},
};

// The numbers run from 0 to 85 without a gap, and each entry carries its own number beside its
// text. The texts are returned as spelled here, so the last four keep their "ec" prefix.
constexpr SEnumText kEndCauseTexts[] = {
    {0, "Undefined"}, {1, "Normal"}, {2, "Busy"}, {3, "NoAnswer"}, {4, "NetworkFailure"}, {5, "BalanceTooLow"},
    {6, "DestinationNotFree"}, {7, "TimeLimitReached"}, {8, "IpAddressCountryBlocked"}, {9, "InvalidNumber"},
    {10, "NoChargeInfo"}, {11, "QOXConditionRed"}, {12, "QOXNoUserInfo"}, {13, "NoRDCResponse"},
    {14, "QOXDayAmountExceeded"}, {15, "QOXWeekAmountExceeded"}, {16, "UserBlockedByIpAndMacAddress"},
    {17, "UserBlockedByIpAddress"}, {18, "UserBlockedByMacAddress"}, {19, "FreeTimeLimitReached"},
    {20, "TestTimeLimitReached"}, {21, "SoundDeviceProblems"}, {22, "ClientLoggedOff"}, {23, "ClientStopped"},
    {24, "Rejected"}, {25, "ClientSystemError"}, {26, "CryptoError"}, {27, "NoMediaReceived"},
    {28, "OtherPartyNotLoggedOn"}, {29, "OtherPartyNotFound"}, {30, "MaxFreeTrialCallsReached"},
    {31, "Answered"}, {32, "P2PCommunicationImpossible"}, {33, "UserBlockedByFraudDetection"},
    {34, "FairUsePolicyLimitReached"}, {35, "DestinationNotSupported"}, {36, "EmptyMessage"},
    {37, "MaxTariffExceeded"}, {38, "RecordingLimitReached"}, {39, "ClockError"}, {40, "MaxScheduleOffset"},
    {41, "NoRouteFound"}, {42, "Deprecated_SystemInMaintenance"}, {43, "CarrierFailure"},
    {44, "SipCallNotAllowed"}, {45, "InvalidVersion"}, {46, "IpDdiPerHourExceeded"},
    {47, "ResellerBalanceTooLow"}, {48, "UnsupportedFeature"}, {49, "Phone2PhoneUserLimitReached"},
    {50, "Phone2PhoneIPLimitReached"}, {51, "NoResellerModuleResponse"}, {52, "SMSTotalPerHourIpLimitReached"},
    {53, "SMSTotalPerHourUserLimitReached"}, {54, "BonusReceived"}, {55, "BonusNotReceived"},
    {56, "BonusDisabled"}, {57, "LowCallerDownloadLimitReachedBnr"}, {58, "LowCallerDownloadLimitReachedIP"},
    {59, "UserBlocked"}, {60, "CallSetupTimeout"}, {61, "NoCode"}, {62, "WrongCode"}, {63, "Disconnected"},
    {64, "DialingFailed"}, {65, "DorvaneProcessingError"}, {66, "DtmfReceived"}, {67, "CodeAnnounced"},
    {68, "NoCodeAnnounced"}, {69, "VerifyVelocityExceeded"}, {70, "TooManyAttempts"},
    {71, "NoTransactionFound"}, {72, "TransactionOngoing"}, {73, "NewVerifyAttempt"},
    {74, "RPSMSTotalPerHourLimitReached"}, {75, "RPDemoSmsBlocked"}, {76, "UserBlockedByQoxRings"},
    {77, "MediaTypeNotSupported"}, {78, "ClientHeartbeatTimeout"}, {79, "ClienLoggedOnAtAnotherPlace"},
    {80, "SarTooManyRetransmissions"}, {81, "SarMaxOutstandingMessages"}, {82, "ecSipTooManyRetransmissions"},
    {83, "ecLocalAccessDestinationNotFound"}, {84, "ecLocalAccessNoCli"}, {85, "ecAnsweredOnAnOtherPlace"},
};

// The position is the identifier: the first text belongs to rule 1, and `GetRuleIdText` subtracts
// one to find it. Inserting, removing or moving a text renames each rule after that place, so new
// rules go at the end. Some texts also occur among the end causes under other numbers:
// "NoChargeInfo" is rule 7 but end cause 10.
constexpr const char* kRuleIdTexts[] = {
    "NoASideRdcResponseInternalUser", "NoASideRdcResponse", "RdcCmsResponseCheck",
    "RdcNumberingPlanResponseCheck", "ASideRdcCmsResponseCheck", "ASideRdcNumberingPlanResponseCheck",
    "NoChargeInfo", "CashierFraudCheck", "MaxTariffExceeded", "ChargedCallAnnoyUser", "ChargedCall",
    "FreeCallAnnoyUser", "FreeOrSetupChargedCall", "SetupChargeBalanceTooLow", "VoucherFreeCall",
    "InternalUser", "NoUserInfoNoChargeInfo", "NoUserInfo", "NoRdcResponseInternalUser", "NoRdcResponse",
    "DemoCallDestinationNotFree", "Trial2FreeDurationSumExceeded", "Trial2FreeDayDurationExceeded",
    "Trial2FreeCountExceeded", "FreeTrial2Call", "Trial2DurationLimitTooLow", "Trial2NoUserInfo",
    "Trial2TariffTooHigh", "FreeTrialCallAnnoyUser", "TrialFreeDurationSumExceeded",
    "TrialFreeDayDurationExceeded", "TrialFreeCountExceeded", "FreeTrialCall", "TrialDurationLimitTooLow",
    "FreeTrialCallNoUserInfo", "TrialDurationLimitTooLowNoUserInfo", "ChargedSms", "FreeVerificationSms",
    "BalanceTooLow", "EmergencyCall", "CarrierCall", "FreeTrialSms", "ChargedCallFupExceededByUser",
    "ChargedCallFreeDaysExpired", "TrialSmsLimitExceededByIp", "TrialSmsLimitExceededByUser",
    "Trial2ClickToCallNotAllowed", "FreeVerificationSmsLimitExceededByUser", "FreeActionSms",
    "FreeActionSmsLimitExceededByIp", "FreeActionSmsLimitExceededByUser", "ActionSmsLimitExceededByUser",
    "ActionSmsLimitExceededByIp", "ActionSms", "ChargedCallFupExceededByIp", "DemoSms",
    "DemoLimitExceededByIp", "FreeActionSmsFreeDaysExpired", "SIPCallNotAllowed", "DemoSmsNotAllowed",
    "FreeBillingVerificationSms", "QOXConditionRed", "NoResellerModuleResponse", "TotalSmsPerHourExceededByIP",
    "TotalSmsPerHourExceededByUser", "SmsNotAllowed", "MobileGeoCall", "BillingVerificationSms",
    "ChargedCallTotalBNRsLimitExceeded", "ChargedCallBNRLimitExceeded", "FreeVerificationCall",
    "FreeBillingVerificationCall", "UserHasBeenSetUnderReview", "UserStillUnderReview", "UserHasStorno",
    "LowcallerSmsDownload", "LowcallerSmsDownloadexceeded", "CallRejectedBNRFraud",
    "CallRejectedBnrFraudOnAnr", "OnlySetupBsideNoConnect", "CallsPerBnrTooHigh",
    "TrialFreeDurationSumIpExceeded", "TrialFreeDayDurationIpExceeded", "TrialFreeCountIpExceeded",
    "Trial2FreeDurationSumIpExceeded", "Trial2FreeDayDurationIpExceeded", "Trial2FreeCountIpExceeded",
    "CallsPerUsernameTooHigh", "FreeVerificationByNarratorCall", "MaxGMSIPBlockRatioTooHigh",
    "MaxGMSCLIBlockRatioTooHigh", "Subscription", "RPTotalSmsPerHourExceeded", "RPDemoSmsBlocked",
    "RPNrOfCallsPerBnrOrUserExceeded", "AnnoyFraudsterPlayAnnouncement", "FreeCallsPerUsernameTooHigh",
    "ChargedCallTotalBNRsDurationLimitExceeded", "RPIsCallAllowedDenied", "ChargedCallTotalANRsLimitExceeded",
    "ChargedCallTotalANRsAndBNRsLimitExceeded", "UserBlockByIpMac", "Phone2PhoneNotAllowed", "InviteSms",
    "SetupAndFirstMinuteBsideNoConnect", "ChargedCallFupExceededByAudioIp", "RPFreeTrialBNRsLimitExceeded",
    "NotAllowed", "FreeOrSetupChargedCallnoConnect", "CallRejectedAnrBnrEqual", "TrialVerifyEmail",
};

constexpr SEnumText kEndLocationTexts[] = {
    {1, "Client"}, {2, "RemoteNetwork"}, {3, "LocalNetworkSP"}, {4, "LocalClient"}, {5, "OtherClient"},
    {6, "ASideRemoteNetwork"}, {7, "BSideRemoteNetwork"}, {8, "Initiator"}, {9, "LocalNetworkCS"},
    {10, "LocalNetworkUS"}, {11, "LocalNetworkSS"},
};
// Success is 1 and 0 has no entry, so a result that was never filled in does not read as
// "Success". The texts marked as deprecated keep their numbers, which lets a message that still
// carries 9 or 11 be named.
constexpr SEnumText kSmsResultTexts[] = {
    {1, "Success"}, {2, "ConnectionFail"}, {3, "OperatorFail"}, {4, "UnsupportedOperator"},
    {5, "ExtractResultError"}, {6, "DatabaseError"}, {7, "NoRoute"}, {8, "MissingMandatoryParameter"},
    {9, "Deprecated_SystemInMaintenance"}, {10, "InvalidTimezone"}, {11, "Deprecated_MaxScheduleTimeExceeded"},
    {12, "CarrierNotSupported"}, {13, "OperatorDeliveryReportFail"},
};
// Of the four tables read through `UnsignedEnumText`, this is the one that starts at 0: a zero
// field means "None" here, while in the others 0 has no entry.
constexpr SEnumText kMediaEncryptionTexts[] = {{0, "None"}, {1, "AesMasterKey"}, {2, "AesSessionKey"}, {3, "RC4"}};
constexpr SEnumText kCallingPartysCategoryTexts[] = {
    {1, "Operator"}, {2, "Ordinary"}, {3, "Priority"}, {4, "Data"}, {5, "Test"}, {6, "Payphone"},
    {7, "Cellular"}, {8, "CellularRoaming"},
};

// The unsigned enumerations above 2^31 - 1 have no name either; as signed
// numbers they would be negative, which no table holds.
template <size_t N>
std::string UnsignedEnumText(const SEnumText (&table)[N], uint32_t value) {
  // The test has to come before the cast: 4294967295 would turn into -1 and be looked up as such.
  // 2147483647 is the largest number that still reaches the table.
  if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return "Unknown";
  return EnumText(table, static_cast<int32_t>(value));
}

}  // namespace

std::string GetSubscriptionTypeText(int32_t value) { return EnumText(kSubscriptionTypeTexts, value); }
std::string GetContactTypeText(int32_t value) { return EnumText(kContactTypeTexts, value); }
std::string GetAccountStatusText(int32_t value) { return EnumText(kAccountStatusTexts, value); }
std::string GetAccountStatusReasonText(int32_t value) { return EnumText(kAccountStatusReasonTexts, value); }
std::string GetConnectionTypeText(int32_t value) { return EnumText(kConnectionTypeTexts, value); }
std::string GetTimeUnitText(int32_t value) { return EnumText(kTimeUnitTexts, value); }
// The number is ignored and no table stands behind it; each timezone value gives the same text.
std::string GetTimezoneText(int32_t) { return "Unknown"; }
std::string GetPartyTypeText(int32_t value) { return EnumText(kPartyTypeTexts, value); }
std::string GetOtherPartyTypeText(int32_t value) { return EnumText(kOtherPartyTypeTexts, value); }
// Internet connection types are shown with the NAT type texts, so a change to those shows up here
// as well.
std::string GetInternetConnectionTypeText(int32_t value) { return GetNatTypeText(value); }
std::string GetPublicPortInfoTypeText(int32_t value) { return EnumText(kPublicPortInfoTypeTexts, value); }
std::string GetSessionTypeText(int32_t value) { return EnumText(kSessionTypeTexts, value); }
std::string GetChatInfoTypeText(int32_t value) { return EnumText(kChatInfoTypeTexts, value); }
std::string GetQueuedMessageTypeText(int32_t value) { return EnumText(kQueuedMessageTypeTexts, value); }
std::string GetClientTypeText(int32_t value) { return EnumText(kClientTypeTexts, value); }
std::string GetClickToCallTypeText(int32_t value) { return EnumText(kClickToCallTypeTexts, value); }
std::string GetSmsRequestTypeText(int32_t value) { return EnumText(kSmsRequestTypeTexts, value); }
std::string GetDialoutRequestTypeText(int32_t value) { return EnumText(kDialoutRequestTypeTexts, value); }
std::string GetDtmfDirectionText(int32_t value) { return EnumText(kDtmfDirectionTexts, value); }
std::string GetMediaFrameSizeText(int32_t value) { return EnumText(kMediaFrameSizeTexts, value); }
std::string GetExtendedChargeInfoReasonText(int32_t value) { return EnumText(kExtendedChargeInfoReasonTexts, value); }
std::string GetVerificationStatusText(int32_t value) { return EnumText(kVerificationStatusTexts, value); }
std::string GetEndCauseText(int32_t value) { return EnumText(kEndCauseTexts, value); }
// Codec names come from the voice library's list of vocoder types instead of a table in this file,
// so a codec added there gets its name here without a change.
std::string GetCodecText(int32_t value) {
  // Zero and negative numbers skip the lookup; cast to unsigned, -1 would be searched for as
  // 4294967295. They end in the same null pointer as a number the lookup doesn't find.
  const Zorv::Voice::SVocoderTypeInfo* info =
      value > 0 ? Zorv::Voice::FindVocoderType(static_cast<uint32_t>(value)) : nullptr;
  return info != nullptr ? info->name : "Unknown";
}

std::string GetEndLocationText(uint32_t value) { return UnsignedEnumText(kEndLocationTexts, value); }
std::string GetSmsResultText(uint32_t value) { return UnsignedEnumText(kSmsResultTexts, value); }
std::string GetMediaEncryptionText(uint32_t value) { return UnsignedEnumText(kMediaEncryptionTexts, value); }
std::string GetCallingPartysCategoryText(uint32_t value) {
  return UnsignedEnumText(kCallingPartysCategoryTexts, value);
}

std::string GetRuleIdText(uint32_t value) {
  // The rule identifiers are numbered from 1 without gaps.
  constexpr uint32_t kCount = sizeof(kRuleIdTexts) / sizeof(kRuleIdTexts[0]);
  // Both ends need the check: for 0 the subtraction below would wrap round to 4294967295, and a
  // value above the count would read past the array. The count follows the array's size, so an
  // added text is covered at once.
  if (value == 0 || value > kCount) return "Unknown";
  // Rule 3, for example, reads index 2, "RdcCmsResponseCheck".
  return kRuleIdTexts[value - 1];
}

// Joins the names of the set bits with " | ". Flags 5 (4 + 1) give "EmailAddress | UserName", and
// 0 gives an empty text. Bits without a name are left out silently, so 8 gives an empty text as
// well.
std::string GetSearchFlagsText(uint32_t flags) {
  // The order of the entries, not the value of the bits, sets the order of the names in the text;
  // bit 1 therefore comes last.
  static constexpr struct {
    uint32_t bit;
    const char* name;
  } kFlags[] = {{2, "DisplayName"}, {4, "EmailAddress"}, {1, "UserName"}};
  std::string text;
  for (const auto& flag : kFlags) {
    if ((flags & flag.bit) == 0) continue;
    // The separator goes in front of each name but the first one found, whichever entry that is,
    // so none is left at either end.
    if (!text.empty()) text += " | ";
    text += flag.name;
  }
  return text;
}

std::string FormatIPv4Address(uint32_t address) {
  uint8_t bytes[4];
  // The bytes are taken in the order they have in memory, without a swap, so the address must be
  // held in network byte order. On a little-endian machine the number 0x0100007F lies in memory as
  // 7F 00 00 01 and prints as 127.0.0.1.
  std::memcpy(bytes, &address, sizeof(bytes));
  return Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// The port is a 32-bit number and is printed as a signed one without a range check: 5060 prints as
// it is, 4294967295 as -1.
std::string FormatTransportAddress(uint32_t address, uint32_t port) {
  // The temporary string behind `c_str()` lives until the end of the whole expression, so it is
  // still there while `Format` reads it.
  return Format("%s:%d", FormatIPv4Address(address).c_str(), static_cast<int32_t>(port));
}

std::string FormatTransportAddress(const SLegacyEndpoint& endpoint) {
  return FormatTransportAddress(endpoint.address, endpoint.port);
}

// Writes all eight groups in full, with leading zeros and without the "::" short form, so the text
// is always 39 characters long. The loopback address ends in ":0001" after seven groups of "0000".
std::string FormatIPv6Address(const std::array<uint8_t, 16>& address) {
  unsigned groups[8];
  // The first byte of each pair is the high one: 0x20 and 0x01 make 0x2001. The byte is widened to
  // unsigned before the shift, so the result has the type that `%x` expects.
  for (int i = 0; i < 8; ++i) groups[i] = (unsigned{address[2 * i]} << 8) | address[2 * i + 1];
  return Format("%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", groups[0], groups[1], groups[2], groups[3], groups[4],
                groups[5], groups[6], groups[7]);
}

// The port stands in brackets after the address, as in "...:0001[5060]", because a further colon
// would look like one more group. This is not the usual URL form, where the brackets enclose the
// address.
std::string FormatIPv6TransportAddress(const SLegacyEndpoint6& endpoint) {
  return Format("%s[%d]", FormatIPv6Address(endpoint.address).c_str(), static_cast<int32_t>(endpoint.port));
}

// The fields are printed as they come, without a calendar check: an all-zero date gives
// "0000-00-00" and month 13 stays 13. The widths are minimums, so a larger number lengthens the
// text and is not cut.
std::string FormatLegacyDate(const SLegacyDate& date) {
  return Format("%04d-%02d-%02d", date.year, date.month, date.day);
}

std::string FormatLegacyTime(const SLegacyTime& time) {
  return Format("%02d:%02d:%02d", time.hour, time.minute, time.second);
}

// Repeats the patterns of `FormatLegacyDate` and `FormatLegacyTime` with a space between them
// instead of calling them, so a change to either layout has to be made here too.
std::string FormatLegacyDateTime(const SLegacyDateTime& dateTime) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", dateTime.year, dateTime.month, dateTime.day, dateTime.hour,
                dateTime.minute, dateTime.second);
}

// With `bValueOnly` the text is the bare count, without its unit. Otherwise 30 with unit 3 gives
// "30 Seconds (3)", and a stored 4294967295 shows as -1 in both forms.
std::string FormatInterval(const SLegacyInterval& interval, bool bValueOnly) {
  // The count is a signed number, though the record holds it unsigned.
  const int32_t count = static_cast<int32_t>(interval.value);
  if (bValueOnly) return Format("%d", count);
  // The unit's number follows its name, so a unit that the table doesn't list can still be told
  // from the text.
  return Format("%d %s (%d)", count, GetTimeUnitText(interval.unit).c_str(), interval.unit);
}
