// The value texts of the legacy signalling message: one text function per
// enumeration of its element fields, and the formatting of its structured
// values (addresses, dates, times, intervals, search flags).
//
// The element dumps (SignalingDump.h) show almost every field that is not a
// plain number or text through these; the decoder names a ConnectionTypeV2
// that it derives from a ConnectionTypeV1 with GetConnectionTypeText, and
// the views and the peer-to-peer debug texts call a few of them as well.
//
// Every enumeration text is a selection on the whole value: a value without
// a name, negative ones included, gives "Unknown". The enumerations that the
// Ng client-server messages share (user status, gender, forward condition,
// verify type, SIP allowed, phone-number type) have their texts in
// messaging/LegacyEnumTexts.h and are not repeated here.
//
// Every function returns a new string and keeps no state; any thread may
// call them. The formatting functions print the numbers as they are given,
// unchecked (a month of 13 or a port above 65535 is shown as it stands).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "messaging/LegacyEnumTexts.h"
#include "signalling/SignalingElements.h"

// ---- Enumerations of the element fields ----

// eSubscriptionType of SubscriptionMutationV1: 0 "Unlimited Country" ...
// 8 "Trulmo", 10 "Europe" ... 16 "Ocania"; 9 has no name.
std::string GetSubscriptionTypeText(int32_t value);
// eContactType of ContactTypeV1, `type` of UserInfoV2: 0 "Unknown",
// 1 "Kelvaro", 2 "DirectNumber", 3 "Outlook", 4 "Pellaro".
std::string GetContactTypeText(int32_t value);
// `status` of AccountStatusV1/V2: 0 "Disabled", 1 "Enabled".
std::string GetAccountStatusText(int32_t value);
// `reason` of AccountStatusV2: 0 "Unknown", 1 "Customer", 2 "Vello",
// 3 "Hacked".
std::string GetAccountStatusReasonText(int32_t value);
// eConnectionType of ConnectionTypeV1/V2: 0 "Don't Care", 1 "WiFi",
// 2 "Cellular", 3 "BlackBerryBis", 4 "BlackBerryMds", 5 "Ethernet".
std::string GetConnectionTypeText(int32_t value);
// The unit of an interval: 0 "Unspecified", 1 "NanoSeconds",
// 2 "Milliseconds", 3 "Seconds", 4 "Minutes", 5 "Hours".
std::string GetTimeUnitText(int32_t value);
// No time zone has a name: "Unknown" for every value.
std::string GetTimezoneText(int32_t value);
// eType of the source and destination elements: 0 "Undetermined",
// 1 "Client" ... 10 "VtpNgMobileClient".
std::string GetPartyTypeText(int32_t value);
// eOtherPartyType of OtherPartyTypeV1: 1 "Client", 2 "Network".
std::string GetOtherPartyTypeText(int32_t value);
// The NAT type of the media and statistics elements: the peer-to-peer
// subsystem's text for the same value (GetNatTypeText).
std::string GetInternetConnectionTypeText(int32_t value);
// ePublicPortInfoType of MediaInfoV1/V2: 1 "Known", 2 "Unknown", 3 "Range".
std::string GetPublicPortInfoTypeText(int32_t value);
// eSessionType of SessionTypeV1: 1 "Call" ... 7 "SupportChat".
std::string GetSessionTypeText(int32_t value);
// infotype of ChatInfoV1: 1 "WritingMessage".
std::string GetChatInfoTypeText(int32_t value);
// messagetype of QueuedMessageV1/V2: 1 "General" ... 6 "MissedCall".
std::string GetQueuedMessageTypeText(int32_t value);
// eClientType of ClientTypeV1: 1 "Calvanet", 2 "Duvessa",
// 3 "SipRegistration".
std::string GetClientTypeText(int32_t value);
// eClickToCallType of ClickToCallTypeV1: 1 "WebCall" ... 5 "SmsCallBack".
std::string GetClickToCallTypeText(int32_t value);
// eSmsRequestType of SmsRequestTypeV1: 1 "ClientSms" ... 16 "SmsProxy".
std::string GetSmsRequestTypeText(int32_t value);
// eDialoutRequestType of DialoutRequestTypeV1: 1 "Verification" ...
// 5 "VerificationByNarrator".
std::string GetDialoutRequestTypeText(int32_t value);
// eDtmfDirection of DtmfInfoV1: 1 "Rtp", 2 "Tdm".
std::string GetDtmfDirectionText(int32_t value);
// The entries of MediaFrameInfoV1: 1 "20msFrames", 2 "30msFrames".
std::string GetMediaFrameSizeText(int32_t value);
// eReason of ExtendedChargeInfoV1: 1 "NoMoreFreedays" ...
// 9 "FreeTrailNoUserInfo" (the texts keep their spelling).
std::string GetExtendedChargeInfoReasonText(int32_t value);
// `status` of VerificationStatusV1: 1 "NarratorCallStarted",
// 2 "NarratorCallEnded", 3 "ValidateReady".
std::string GetVerificationStatusText(int32_t value);
// The end cause of EndCauseV1 and CallStatsV3: 0 "Undefined" ...
// 85 "ecAnsweredOnAnOtherPlace"; 86 and above have no name.
std::string GetEndCauseText(int32_t value);
// The codecs of the legacy message, its vocoder types (not the media
// stack's numbering), named by the vocoder types' table:
// 1 "Pcm 8khz alaw" ... 57 "G722.1"; 0, 8, 13, 55 and above 57 have no name.
std::string GetCodecText(int32_t value);

// ---- Enumerations that only the element dumps show ----

// eEndLocation of EndLocationV1, EndLocation of CallStatsV3: 1 "Client" ...
// 11 "LocalNetworkSS"; 0 has no name.
std::string GetEndLocationText(uint32_t value);
// eSmsResult of SmsResultV1: 1 "Success" ... 13 "OperatorDeliveryReportFail";
// 0 is "Unknown" as well.
std::string GetSmsResultText(uint32_t value);
// The rule identifier of SPRuleIdV1 and SmsBillingStatisticsInfoV2: 111
// names numbered from 1; 0 has no name.
std::string GetRuleIdText(uint32_t value);
// The entries of MediaEncryptionV1: 0 "None", 1 "AesMasterKey",
// 2 "AesSessionKey", 3 "RC4".
std::string GetMediaEncryptionText(uint32_t value);
// CallingPartysCategory: 1 "Operator" ... 8 "CellularRoaming"; 0 has no name.
std::string GetCallingPartysCategoryText(uint32_t value);

// ---- Flags and structured values ----

// The set flags of SearchInfoV3's `searchflags`, joined by " | " in the
// order "DisplayName" (2), "EmailAddress" (4), "UserName" (1); other bits
// are ignored, and no set flag gives an empty text.
std::string GetSearchFlagsText(uint32_t flags);
// "a.b.c.d:port": `address` holds the four bytes in network order as they
// travel, `port` a number.
std::string FormatTransportAddress(uint32_t address, uint32_t port);
std::string FormatTransportAddress(const SLegacyEndpoint& endpoint);
// "a.b.c.d" alone.
std::string FormatIPv4Address(uint32_t address);
// Eight groups of four lower-case hexadecimal digits joined by ":", first
// group first; zeros are never compressed.
std::string FormatIPv6Address(const std::array<uint8_t, 16>& address);
// The IPv6 address and the port in brackets: "...:0001[5060]".
std::string FormatIPv6TransportAddress(const SLegacyEndpoint6& endpoint);
// "YYYY-MM-DD", "hh:mm:ss" and "YYYY-MM-DD hh:mm:ss", with leading zeros.
std::string FormatLegacyDate(const SLegacyDate& date);
std::string FormatLegacyTime(const SLegacyTime& time);
std::string FormatLegacyDateTime(const SLegacyDateTime& dateTime);
// "30 Seconds (3)": the count, the unit's text and the unit's number; with
// `bValueOnly` the count alone ("30"), as the main window shows it.
std::string FormatInterval(const SLegacyInterval& interval, bool bValueOnly);
