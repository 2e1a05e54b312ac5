// The text dump of the legacy signalling message for the trace.
//
// The engine writes every legacy message it sends or receives to its trace
// as readable text: CVoipSignalingMessageV2::Dump gives the dumps of all
// present elements in a fixed order, one after the other, each on its own
// lines. Each element record has its own dump, DumpIE: the record's name and
// a colon, then one line per field, indented by four blanks, with the field's
// label, "=" and its value:
//
//   IEResultV1:
//       result   =Unknown (3)
//       errorcode=0
//       info     =
//
// Enumerations show their text and their number in brackets; addresses,
// dates and intervals their text forms (SignalingTexts.h). Passwords and
// verification codes show seven asterisks, a crypto key only its length and
// binary blocks only their size: the trace is a file that others read.
//
// The records that the message keeps in lists (user names, user information,
// contact groups, excluded SMS carriers) have a dump with a nesting level:
// at level n the header line is indented by n units and each field by n + 1.
// The list dumps write a count line and then each element at level 1.
//
// A dump reads its record and builds a new text; it keeps no state and takes
// no lock, and any thread may call it. The message must not change while it
// is dumped. Building a dump costs: write one with TraceDump, which builds it
// only when the trace will take the line.
#pragma once

#include <string>
#include <vector>

#include "signalling/SignalingElements.h"

class CVoipSignalingMessageV2;

// The four lists of repeated elements, as the message holds them.
using IEUsernameList = std::vector<IEUsernameV1>;
using IEUserInfoList = std::vector<IEUserInfoV2>;
using IEContactGroupList = std::vector<IEContactGroupV1>;
using IESmsCarrierExcludeList = std::vector<IESmsCarrierExcludeV1>;

// ---- Message frame, generic, unknown and control elements ----
std::string DumpIE(const IEHeaderV2& record);
std::string DumpIE(const IESingleString& record);
std::string DumpIE(const IESingleUInt& record);
std::string DumpIE(const IEUnknown& record);
std::string DumpIE(const IEBinaryDataV1& record);
std::string DumpIE(const IENgAdditionalCallControlVoipBearerMessageV1& record);
std::string DumpIE(const IENgErrorServerMessage& record);
std::string DumpIE(const IEMultiPartV1& record);
std::string DumpIE(const IEMultiPartV2& record);
std::string DumpIE(const IEGroupAcknowledgeV1& record);
std::string DumpIE(const IEQueryIdV1& record);
std::string DumpIE(const IETickCountV1& record);
std::string DumpIE(const IEWindowMsgV1& record);
// RIRAVersionV1 (325) dumps under the name IEVCCBVersionV1.
std::string DumpIE(const IERIRAVersionV1& record);
std::string DumpIE(const IEProcessOriginV1& record);
std::string DumpIE(const IEAppInfo& record);

// ---- Identity, log-on and account ----
std::string DumpIE(const IEUsernameV1& record, int level);
std::string DumpIE(const IEUsernameList& list);
std::string DumpIE(const IEPasswordV1& record);
std::string DumpIE(const IEOldPasswordV1& record);
std::string DumpIE(const IEEmailAddressV1& record);
std::string DumpIE(const IEEmailAddressV2& record);
std::string DumpIE(const IEOldEmailAddressV2& record);
std::string DumpIE(const IEDisplayNameV1& record);
std::string DumpIE(const IEUserStatusV1& record);
std::string DumpIE(const IEUserStatusV2& record);
std::string DumpIE(const IEProductInfoV1& record);
std::string DumpIE(const IEProcessVersionV1& record);
std::string DumpIE(const IEQoxInfoV1& record);
std::string DumpIE(const IEResellerQoxInfo& record);
std::string DumpIE(const IEClientIdentifierV1& record);
std::string DumpIE(const IESessionInfoV1& record);
std::string DumpIE(const IECryptoKeyV1& record);
std::string DumpIE(const IEHeartbeatIntervalV1& record);
std::string DumpIE(const IEIntervalV1& record);
std::string DumpIE(const IEResultV1& record);
std::string DumpIE(const IEUniqueIdV1& record);
std::string DumpIE(const IEGuidV1& record);
std::string DumpIE(const IEDateTimeV1& record);
std::string DumpIE(const IEClientDateTimeV1& record);
std::string DumpIE(const IEAccountCreationDateV1& record);
std::string DumpIE(const IEAccountStatusV1& record);
std::string DumpIE(const IEAccountStatusV2& record);
std::string DumpIE(const IEConnectionMethodV1& record);
std::string DumpIE(const IEPlatformIdV1& record);
std::string DumpIE(const IEQoxUserPropertiesV1& record);
std::string DumpIE(const IESubscriptionInfoV1& record);
std::string DumpIE(const IEMailRequestV1& record);

// ---- User information, search and contacts ----
std::string DumpIE(const IECountryV1& record);
std::string DumpIE(const IENawCountryV1& record);
std::string DumpIE(const IELanguageV1& record);
std::string DumpIE(const IETimezoneV1& record);
std::string DumpIE(const IEVoipInPhoneNrV1& record);
std::string DumpIE(const IEUserInfoV2& record, int level);
std::string DumpIE(const IEUserInfoList& list);
std::string DumpIE(const IESearchInfoV1& record);
std::string DumpIE(const IESearchInfoV2& record);
std::string DumpIE(const IESearchInfoV3& record);
std::string DumpIE(const IEContactGroupV1& record, int level);
std::string DumpIE(const IEContactGroupList& list);
std::string DumpIE(const IEContactGroupNrV1& record);
std::string DumpIE(const IEContactTypeV1& record);
std::string DumpIE(const IEContactAttributesV1& record);
std::string DumpIE(const IEContactAttributesV2& record);
std::string DumpIE(const IEDisplayPictureChecksumV1& record);
std::string DumpIE(const IEAutoModifyContactStatsV1& record);
std::string DumpIE(const IEUserServerStatsV1& record);

// ---- Chat, messaging and file transfer ----
std::string DumpIE(const IEChatInfoV1& record);
std::string DumpIE(const IEChatTextV1& record);
std::string DumpIE(const IEGenericTextV1& record);
std::string DumpIE(const IEApprovalTextV1& record);
std::string DumpIE(const IESessionTypeV1& record);
std::string DumpIE(const IEFileIdV2& record);
std::string DumpIE(const IEChecksumV1& record);
std::string DumpIE(const IEQueuedMessageV1& record);
std::string DumpIE(const IEQueuedMessageV2& record);

// ---- Verification ----
std::string DumpIE(const IEVerificationInfoV1& record);
std::string DumpIE(const IEVerificationCodeV1& record);
std::string DumpIE(const IETransactionStateV1& record);
std::string DumpIE(const IEVerificationAttemptsV1& record);
std::string DumpIE(const IEVerificationCallDurationV1& record);
std::string DumpIE(const IEVerifyTypeV1& record);
std::string DumpIE(const IEVerificationStatusV1& record);
std::string DumpIE(const IEValidateDateV1& record);

// ---- Call parties and call control ----
std::string DumpIE(const IECallIdV1& record);
std::string DumpIE(const IESourceV1& record);
std::string DumpIE(const IESourceV2& record);
std::string DumpIE(const IESourceV3& record);
std::string DumpIE(const IEDestinationV1& record);
std::string DumpIE(const IEOtherPartyTypeV1& record);
std::string DumpIE(const IECallerIdV2& record);
std::string DumpIE(const IEEndCauseV1& record);
std::string DumpIE(const IEReasonV1& record);
std::string DumpIE(const IEEndLocationV1& record);
std::string DumpIE(const IEQ850CauseValueV1& record);
std::string DumpIE(const IECallingPartysCategory& record);
std::string DumpIE(const IESipAllowed& record);
std::string DumpIE(const IEProgress& record);
std::string DumpIE(const IECallDurationV1& record);
std::string DumpIE(const IEClientTypeV1& record);
std::string DumpIE(const IEClickToCallTypeV1& record);
std::string DumpIE(const IEDialoutRequestTypeV1& record);
std::string DumpIE(const IEInboundCapabilitiesV1& record);
std::string DumpIE(const IEPhoneNrInfoV1& record);
std::string DumpIE(const IEMyGeoNumberIdV1& record);
std::string DumpIE(const IEService_ONumberV1& record);
std::string DumpIE(const IEPrefixV1& record);
std::string DumpIE(const IEDtmfInfoV1& record);

// ---- Forwarding ----
std::string DumpIE(const IEForwardInfoV1& record);
std::string DumpIE(const IEStartForwardInfoV1& record);
std::string DumpIE(const IEP2PForwardOriginalCallIdV1& record);

// ---- Media and codecs ----
std::string DumpIE(const IELogonMediaInfoV1& record);
std::string DumpIE(const IEMediaInfoV1& record);
std::string DumpIE(const IEMediaInfoV2& record);
std::string DumpIE(const IECodecInfoV1& record);
std::string DumpIE(const IERtpPayLoadTypeV1& record);
std::string DumpIE(const IEMediaFrameInfoV1& record);
std::string DumpIE(const IEMediaEncryptionV1& record);
std::string DumpIE(const IEVideoCodecV1& record);
std::string DumpIE(const IERtpRfc2833InfoV1& record);
std::string DumpIE(const IET38InfoV1& record);
std::string DumpIE(const IEDirectRtpNumberV1& record);

// ---- Network addresses and transport ----
std::string DumpIE(const IEMacAddressV1& record);
std::string DumpIE(const IEPublicAddressV1& record);
std::string DumpIE(const IEPrivateAddressV1& record);
std::string DumpIE(const IEPublicAddressIPV6V1& record);
std::string DumpIE(const IEMediaAddressV1& record);
std::string DumpIE(const IEHttpsProxyAddressV1& record);
std::string DumpIE(const IEMediaEndPoints& record);
std::string DumpIE(const IEConnectionTypeV1& record);
std::string DumpIE(const IEConnectionTypeV2& record);
std::string DumpIE(const IENativeCellularNetworkType& record);
std::string DumpIE(const IERequireTcpTransportV1& record);
std::string DumpIE(const IEUseP2PProxyV1& record);
std::string DumpIE(const IEGatewaySpecifierV1& record);
std::string DumpIE(const IENodeSpecifierV1& record);
std::string DumpIE(const IEWanSpecifierV2& record);
std::string DumpIE(const IEDpcV1& record);
std::string DumpIE(const IEOutboundNodeOpcDpcSpecifierV1& record);
std::string DumpIE(const IENodeGroupV1& record);
std::string DumpIE(const IECarrierNumberV1& record);

// ---- Balance, bonus and charging ----
std::string DumpIE(const IEBalanceV2& record);
std::string DumpIE(const IEBalanceV3& record);
// With `bAmountOnly` only the amount, as the main window shows the balance:
// the balance with its sign inverted, in units with two decimals, cut and
// never rounded (a balance of -1234567 shows 12.34, 500000 shows -5.00).
std::string DumpIE(const IEBalanceV4& record, bool bAmountOnly = false);
std::string DumpIE(const IEBonusV1& record);
std::string DumpIE(const IEBonusV2& record);
std::string DumpIE(const IEFreeDaysExpirationInfoV1& record);
std::string DumpIE(const IEVoucherExpirationInfoV1& record);
std::string DumpIE(const IEChargeInfoV1& record);
std::string DumpIE(const IEChargeInfoV2& record);
std::string DumpIE(const IEClickToCallChargeInfoV1& record);
std::string DumpIE(const IEAlternativeChargeInfoV2& record);
std::string DumpIE(const IEMaxTariffV1& record);
std::string DumpIE(const IELeastCostChargeInfoV1& record);
std::string DumpIE(const IELeastCostClickToCallChargeInfoV1& record);
std::string DumpIE(const IELeastCostSmsChargeInfoV1& record);
std::string DumpIE(const IEExtendedChargeInfoV1& record);
std::string DumpIE(const IETotalChargeV1& record);
std::string DumpIE(const IEChargedV1& record);
std::string DumpIE(const IECurrencyDetailsV1& record);
std::string DumpIE(const IESubscriptionMutationV1& record);
std::string DumpIE(const IESubscriptionIdentifier& record);
std::string DumpIE(const IESPRuleIdV1& record);

// ---- SMS ----
std::string DumpIE(const IESmsIdV1& record);
std::string DumpIE(const IESmsChargeInfoV1& record);
std::string DumpIE(const IESmsRequestTypeV1& record);
std::string DumpIE(const IESmsResultV1& record);
std::string DumpIE(const IESmsBillingStatisticsInfoV1& record);
std::string DumpIE(const IESmsBillingStatisticsInfoV2& record);
std::string DumpIE(const IESmsVcardV1& record);
std::string DumpIE(const IESmsCarrierExcludeV1& record, int level);
std::string DumpIE(const IESmsCarrierExcludeList& list);

// ---- Statistics ----
std::string DumpIE(const IEClientStatsV1& record);
std::string DumpIE(const IEClientStatsV2& record);
std::string DumpIE(const IECallStatsV3& record);
std::string DumpIE(const IEPSTNCallStartStatsV1& record);
std::string DumpIE(const IEPSTNCallEndStatsV1& record);
std::string DumpIE(const IEVoipStatReferenceV1& record);
std::string DumpIE(const IEVoipStatReferenceV2& record);

// ---- The whole message ----

// The dumps of every present element in the message's fixed dump order,
// each followed by a line feed, then the kept elements of unknown type in
// their order of arrival; the last line feed is dropped. A message without
// elements gives an empty text. Same as message.Dump().
std::string DumpMessage(const CVoipSignalingMessageV2& message);

// ---- Writing a dump to the trace ----

// True when a line written now reaches the trace (or the memory trace that
// takes every line).
bool IsDumpTraced();
// Writes the text as one trace line; outside text is never a format.
void TraceDumpText(const std::string& text);
// Writes object.Dump() to the trace, building it only when the line will be
// written: while the trace is off a dump costs one test.
template <class T>
void TraceDump(const T& object) {
  if (IsDumpTraced()) TraceDumpText(object.Dump());
}
