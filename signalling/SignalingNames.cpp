/*
 * Turns the numbers used in signalling into readable names, one lookup for message types and one
 * for element types. The message lookup hands a constant table to the shared EnumText helper,
 * while the element lookup is a plain switch over literals. The two number spaces are separate, so
 * the same number names different things in each: 37 is VerifyPhoneNrByNarrator as a message and
 * HeaderV2 as an element. Neither lookup keeps state or needs the other to run first.
 */
#include "signalling/SignalingNames.h"

#include "messaging/EnumTexts.h"

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

namespace {

// Every named message type; the table is searched whole, so the gaps in the
// numbering and the large numbers cost nothing.
constexpr SEnumText kMessageTypeNames[] = {
    {0, "Invalid"}, {1, "Logon"}, {2, "Heartbeat"}, {3, "Register"}, {4, "Logoff"}, {5, "AddContact"},
    {6, "DeleteContact"}, {7, "ApproveContact"}, {8, "Search"}, {9, "ChangeProfile"}, {10, "ModifyContact"},
    {11, "ChangePassword"}, {16, "ChangeStatus"}, {17, "PasswordRequest"}, {18, "UserInfoRequestByPhoneNr"},
    {19, "Ping"}, {20, "Stats"}, {21, "ChangeEmailAddress"}, {22, "MailRequest"}, {23, "SendContact"},
    {24, "AddContactGroup"}, {25, "ModifyContactGroup"}, {26, "DeleteContactGroup"}, {27, "SmsRequest"},
    {28, "SmsResponse"}, {29, "ChangeDisplayName"}, {30, "VerifyMobilePhoneNr"}, {31, "MoveContact"},
    {32, "VerifyFixedPhoneNr"}, {33, "LogonToMyAccount"}, {34, "ChargeInfoRequest"},
    {35, "ChangeDisplayPicture"}, {36, "SipPasswordValidation"}, {37, "VerifyPhoneNrByNarrator"},
    {38, "TotalCharge"}, {39, "ChangePhoneNumbers"}, {40, "UserServerRelayMessage"}, {41, "CreatePincode"},
    {42, "CheckPincode"}, {43, "IsPincodeAvailable"}, {101, "LogonResponse"}, {102, "HeartbeatResponse"},
    {103, "RegisterResponse"}, {104, "LogoffResponse"}, {105, "AddContactResponse"},
    {106, "DeleteContactResponse"}, {107, "Contact"}, {108, "SearchResponse"}, {109, "ChangeProfileResponse"},
    {110, "ContactStatusChange"}, {111, "ContactProfileChange"}, {112, "ModifyContactResponse"},
    {113, "LoggedOnAtAnotherPlace"}, {114, "ChangePasswordResponse"}, {115, "Balance"},
    {116, "ChangeStatusResponse"}, {117, "PasswordResponse"}, {118, "UserInfoResponseByPhoneNr"}, {119, "Pong"},
    {120, "ChangeEmailAddressResponse"}, {121, "MailRequestResponse"}, {122, "SendContactResponse"},
    {123, "AddContactGroupResponse"}, {124, "ModifyContactGroupResponse"}, {125, "DeleteContactGroupResponse"},
    {126, "ContactGroup"}, {127, "PopupText"}, {128, "ChangeDisplayNameResponse"},
    {129, "VerifyMobilePhoneNrResponse"}, {130, "MoveContactResponse"}, {131, "VerifyFixedPhoneNrResponse"},
    {132, "LogonToMyAccountResponse"}, {133, "StatsRequest"}, {134, "ChargeInfoResponse"},
    {135, "ChangeDisplayPictureResponse"}, {136, "VerifyPhoneNrByNarratorResponse"},
    {137, "ChangePhoneNumbersResponse"}, {138, "SwitchToVtp"}, {201, "Error"}, {202, "SipAck"},
    {203, "KeyExchange"}, {301, "SessionStart"}, {302, "SessionStartResponse"}, {303, "CallRinging"},
    {304, "CallConnected"}, {305, "SessionEnd"}, {306, "SessionEndResponse"}, {307, "CallHold"},
    {308, "CallResume"}, {309, "CallForwardResponse"}, {310, "Data"}, {311, "SessionMediaInfo"},
    {312, "ASideDialing"}, {313, "ASideRinging"}, {314, "ASideConnected"}, {315, "BSideDialing"},
    {316, "BSideRinging"}, {317, "BSideConnected"}, {318, "GatewayInfo"}, {319, "FileStart"},
    {320, "FileStartResponse"}, {321, "FileEnd"}, {322, "FileData"}, {323, "FileDataResponse"},
    {401, "SyncUserInfo"}, {402, "SyncUserStatus"}, {403, "SyncContactInfo"}, {404, "SyncSessionInfo"},
    {405, "UserInfoRequest"}, {406, "UserInfoResponse"}, {407, "RemoveUserInfo"}, {408, "SyncVoipInPhoneNr"},
    {409, "AddOppositeContact"}, {410, "AddOppositeContactResponse"}, {411, "ContactApproved"},
    {412, "ApproveOppositeContact"}, {413, "SyncContactGroupInfo"}, {414, "DeleteVoipInPhoneNr"},
    {415, "ReloadProfile"}, {416, "NewQoxAccountAfterRegister"}, {417, "Operational"}, {418, "SyncPassword"},
    {419, "SyncEmailAddress"}, {420, "SyncClientStatus"}, {421, "SyncContactInfoComplete"},
    {422, "SyncContactGroupInfoComplete"}, {423, "mtSyncDataComplete"}, {424, "mtSyncDataBlockEnd"},
    {425, "mtSyncDataBlockEndAck"}, {501, "UserProfileRequest"}, {502, "UserProfileResponse"},
    {503, "UpdateUserBalance"}, {504, "UpdateUserBalanceResponse"}, {505, "NewQoxAccount"},
    {506, "NewQoxAccountResponse"}, {507, "NewVoipInPhoneNr"}, {508, "NewVoipInPhoneNrResponse"},
    {509, "ContactRequest"}, {510, "ContactAttributes"}, {511, "DisableAccountRequest"},
    {512, "DisableAccountResponse"}, {513, "EnableAccountRequest"}, {514, "EnableAccountResponse"},
    {515, "RevokeEmailAddressRequest"}, {516, "RevokeEmailAddressResponse"}, {517, "VerifyEmailAddressRequest"},
    {518, "VerifyEmailAddressResponse"}, {519, "RemoveFromCacheRequest"}, {520, "RemoveFromCacheResponse"},
    {521, "UpdateCallerIDRequest"}, {522, "UpdateCallerIDResponse"}, {523, "ActivateTemporaryPasswordResponse"},
    {601, "QueuedMessagesRequest"}, {602, "QueuedMessage"}, {603, "QueuedMessageDelivered"},
    {700, "SetFUPDorvane"}, {801, "SyncVerificationInfo"}, {802, "SyncCarrierExcludeInfo"}, {803, "BonusQuery"},
    {804, "BonusQueryResponse"}, {805, "SyncByNarratorVerificationInfo"}, {806, "VerificationRelayMessage"},
    {901, "MyGeoInfoRequest"}, {902, "MyGeoInfoResponse"}, {903, "SubscriptionMutation"},
    {904, "RegisterCallDuration"}, {1000, "ConnectionServerSessionStart"}, {1001, "ConnectionServerSessionEnd"},
    {1002, "ConnectionServerSessionFailed"}, {10000, "Test"},
};

}  // namespace

// Adds no range check of its own: the number goes to EnumText as it is, so that helper decides the
// text for a number without a row, such as 12, which lies in the gap between 11 and 16. Names come
// out as the table spells them, so 423 to 425 keep an mt prefix that their neighbours lack. The
// result is a std::string the caller owns, unlike the pointer GetIETypeName returns.
std::string GetMessageTypeText(int32_t messageType) { return EnumText(kMessageTypeNames, messageType); }

// Returns a pointer to a string literal, which lives as long as the program: the caller must not
// free or change it, and may keep it. The result is never null, because the default label also
// returns text. The parameter is unsigned, so a negative number passed in wraps to a huge one and
// ends at the default.
const char* GetIETypeName(uint32_t elementType) {
  // Each label returns at once, so nothing falls through and the order of the labels has no effect
  // on the result. The ascending order only makes gaps and free numbers easy to spot. The compiler
  // rejects a number listed twice here, a check the message type table does not get from the
  // language.
  switch (elementType) {
    case 1:
      return "HeaderV1";
    case 2:
      return "UsernameV1";
    case 3:
      return "PasswordV1";
    case 4:
      return "UserstatusV1";
    case 5:
      return "ProductInfoV1";
    // The numbering has holes, here 6 to 8, so a name cannot be found by counting labels or by
    // indexing an array with the number. A number in a hole takes the default path.
    case 9:
      return "HeartbeatIntervalV1";
    case 10:
      return "ResultV1";
    case 11:
      return "SearchInfoV1";
    case 12:
      return "CallIdV1";
    case 13:
      return "TimezoneV1";
    case 14:
      return "SourceV1";
    case 15:
      return "DestinationV1";
    case 16:
      return "MediaInfoV1";
    case 17:
      return "ClientIdentifierV1";
    case 18:
      return "EndCauseV1";
    case 19:
      return "UserInfoV2";
    case 20:
      return "QoxInfoV1";
    case 22:
      return "SessionInfoV1";
    case 23:
      return "OtherPartyTypeV1";
    case 24:
      return "USRestorationInfoV1";
    // Only the type number comes in, so the result can name this element but cannot reveal the key
    // it carries.
    case 25:
      return "CryptoKeyV1";
    case 26:
      return "MacAddressV1";
    case 27:
      return "ResponseRequiredV1";
    case 28:
      return "EmailAddressV1";
    // A later version of an element has a number of its own instead of sharing the first one's:
    // SourceV1 is 14, SourceV2 is 29 and SourceV3 is 112. The version suffix is therefore part of
    // the name and must stay, or output could no longer tell these elements apart.
    case 29:
      return "SourceV2";
    case 30:
      return "DateTimeV1";
    case 31:
      return "UserstatusV2";
    case 32:
      return "BalanceV2";
    case 33:
      return "CountryV1";
    case 34:
      return "TickCountV1";
    case 35:
      return "ChargeInfoV1";
    case 36:
      return "PrivateAddressV1";
    case 37:
      return "HeaderV2";
    case 38:
      return "LanguageV1";
    case 39:
      return "ClientStatsV1";
    case 43:
      return "ProcessVersionV1";
    case 44:
      return "PublicAddressV1";
    case 45:
      return "VoipInPhoneNrV1";
    // Gets no special treatment: this name is returned like the others, and whoever walks the
    // elements has to decide where to stop.
    case 46:
      return "EndOfMessage";
    case 47:
      return "UniqueIdV1";
    case 48:
      return "SearchInfoV2";
    case 49:
      return "ClientStatsV2";
    case 50:
      return "MediaInfoV2";
    case 51:
      return "MailRequestV1";
    case 52:
      return "LogonMediaInfoV1";
    case 53:
      return "ForwardInfoV1";
    case 54:
      return "QueryIdV1";
    case 55:
      return "ReUseSessionV1";
    case 56:
      return "GroupAcknowledgeV1";
    case 57:
      return "DisablePingTestV1";
    // A suffix does not promise that earlier versions are listed. No CallStatsV1 or CallStatsV2
    // has a label, and BalanceV2 at 32 likewise has no BalanceV1.
    case 58:
      return "CallStatsV3";
    case 59:
      return "DisplayNameV1";
    // One message can hold several elements with this name, since the fuzz target appends contact
    // groups to a list. Code that shows names must not treat a repeated one as the same element.
    case 60:
      return "ContactGroupV1";
    case 61:
      return "ApprovalTextV1";
    case 62:
      return "SessionTypeV1";
    case 63:
      return "P2PForwardOriginalCallIdV1";
    case 64:
      return "OverruleForwardingV1";
    case 65:
      return "ForwardingActiveV1";
    case 66:
      return "ChatTextV1";
    case 67:
      return "StartForwardInfoV1";
    case 68:
      return "PSTNCallStartStatsV1";
    case 69:
      return "PSTNCallEndStatsV1";
    case 70:
      return "SAREnabledV1";
    case 71:
      return "ChecksumV1";
    case 72:
      return "GenericTextV1";
    case 73:
      return "SearchInfoV3";
    case 74:
      return "RtpPayLoadTypeV1";
    case 75:
      return "FairUsePolicyExceededV1";
    case 76:
      return "UsingHttpsConnectionV1";
    case 77:
      return "BalanceV3";
    case 78:
      return "GatewaySpecifierV1";
    case 79:
      return "NodeSpecifierV1";
    case 81:
      return "ReasonV1";
    case 82:
      return "ChatInfoV1";
    case 84:
      return "UseP2PProxyV1";
    case 85:
      return "BalanceV4";
    case 87:
      return "VoucherExpirationInfoV1";
    case 88:
      return "QueuedMessageV1";
    case 89:
      return "ClickToCallChargeInfoV1";
    case 90:
      return "BinaryDataV1";
    case 91:
      return "QueuedMessageV2";
    case 92:
      return "EndLocationV1";
    case 93:
      return "DemoV1";
    case 94:
      return "GuidV1";
    case 95:
      return "SmsChargeInfoV1";
    case 96:
      return "PhoneNrInfoV1";
    case 97:
      return "ClientTypeV1";
    case 98:
      return "MaxTariffV1";
    case 99:
      return "ClickToCallTypeV1";
    case 100:
      return "AlternativeChargeInfoV1";
    case 101:
      return "AlternativeChargeInfoV2";
    // The step from 101 to 103 is deliberate in effect: 102 has no label and yields the default
    // text, not the name of a neighbour.
    case 103:
      return "SmsRequestTypeV1";
    case 104:
      return "VerificationInfoV1";
    case 105:
      return "FreeDaysExpirationInfoV1";
    case 106:
      return "ContactGroupNrV1";
    case 107:
      return "ContactTypeV1";
    case 108:
      return "DpcV1";
    case 109:
      return "NodeGroupV1";
    case 110:
      return "SystemUsernameV1";
    case 111:
      return "MediaAddressV1";
    case 112:
      return "SourceV3";
    case 114:
      return "ClientDateTimeV1";
    case 115:
      return "VerificationCodeV1";
    case 116:
      return "CarrierNumberV1";
    case 117:
      return "SmsBillingStatisticsInfoV1";
    case 118:
      return "VerificationCallDurationV1";
    case 119:
      return "UserServerStatsV1";
    case 120:
      return "RtpRfc2833InfoV1";
    case 121:
      return "DtmfInfoV1";
    case 122:
      return "CodecInfoV1";
    case 123:
      return "MediaFrameInfoV1";
    case 124:
      return "Q850CauseValueV1";
    case 125:
      return "SmsBillingStatisticsInfoV2";
    case 126:
      return "EmailAddressV2";
    case 127:
      return "FirstNameV1";
    case 128:
      return "MiddleNameV1";
    case 129:
      return "LastNameV1";
    case 130:
      return "CompanyV1";
    case 131:
      return "ZipcodeV1";
    case 132:
      return "AreacodeV1";
    case 133:
      return "CallerIdV2";
    case 134:
      return "LeastCostChargeInfoV1";
    case 135:
      return "LeastCostClickToCallChargeInfoV1";
    case 136:
      return "LeastCostSmsChargeInfoV1";
    case 137:
      return "ExtendedChargeInfoV1";
    case 138:
      return "WanSpecifierV2";
    case 139:
      return "DestinationIsContactV1";
    case 140:
      return "ContactAttributesV1";
    case 141:
      return "DisplayPictureChecksumV1";
    case 142:
      return "FilenameV1";
    case 144:
      return "FileSizeV1";
    case 145:
      return "FileIdV2";
    case 146:
      return "SmsIdV1";
    case 147:
      return "CallDurationV1";
    // The underscore belongs to the returned text. Anything that searches output for this name has
    // to match it exactly.
    case 148:
      return "Service_ONumberV1";
    case 150:
      return "SmsVcardV1";
    case 154:
      return "PrefixV1";
    case 155:
      return "SmsResultV1";
    case 157:
      return "SPRuleIdV1";
    case 158:
      return "IntervalV1";
    case 159:
      return "AccountCreationDateV1";
    // From here on the numbers no longer fit in one byte, so the type must reach this function at
    // least 16 bits wide. Cut to 8 bits, 256 would become 0 and give the default text, while 257
    // would become 1 and wrongly come out as HeaderV1. The numbers 160 to 255 have no labels.
    case 256:
      return "ChargeInfoV2";
    // Like the contact groups, these are kept in a list by the fuzz target, so the name may come
    // up more than once for a single message.
    case 257:
      return "SmsCarrierExcludeV1";
    case 258:
      return "MultiPartV1";
    case 259:
      return "AutoModifyContactStatsV1";
    // Not every name ends in a version. This one, CurrencyDetails and Progress have none, so code
    // that splits off a V and a digit must cope with its absence.
    case 262:
      return "ResellerName";
    case 263:
      return "WindowMsgV1";
    case 264:
      return "OldPasswordV1";
    case 265:
      return "NoEmailV1";
    case 266:
      return "ChangeEmailWithoutVerification";
    case 267:
      return "VerificationToOldMailAddressSent";
    case 268:
      return "OldEmailAddressV2";
    case 269:
      return "BonusV1";
    case 270:
      return "DoNotCreateQoxAccountV1";
    case 271:
      return "QoxUserPropertiesV1";
    case 273:
      return "ValidateDateV1";
    case 274:
      return "ServiceProcessorV1";
    case 275:
      return "ResellerModuleV1";
    case 276:
      return "SpecifierV1";
    case 277:
      return "DialoutRequestTypeV1";
    case 278:
      return "T38InfoV1";
    case 279:
      return "BonusV2";
    case 280:
      return "LanguageCodeV1";
    case 281:
      return "VerifyTypeV1";
    case 282:
      return "ProcessOriginV1";
    case 284:
      return "MyGeoNumberId";
    case 286:
      return "CurrencyDetails";
    case 287:
      return "InitialsV1";
    case 288:
      return "RemarkV1";
    case 289:
      return "AccountStatusV1";
    case 290:
      return "SubscriptionMutationV1";
    case 291:
      return "ConnectionMethodV1";
    case 292:
      return "HttpsProxyAddressV1";
    case 293:
      return "SubscriptionIdentifier";
    case 294:
      return "HttpsProxyAbleV1";
    case 295:
      return "ChargedV1";
    case 297:
      return "ConnectionTypeV1";
    case 298:
      return "TotalChargeV1";
    case 299:
      return "VerificationStatusV1";
    case 300:
      return "ClientTxAddressAndCoMediaV1";
    case 301:
      return "PlatformIdV1";
    case 302:
      return "MultiPartV2";
    case 303:
      return "PellaroLabelTypeV1";
    case 304:
      return "PellaroLabelNameV1";
    // The labels thin out here: 305 to 308, 310 to 312 and 314 have none. A newly named number
    // needs its own label, since nothing is derived from the labels around it.
    case 309:
      return "SmsPartCountV1";
    case 313:
      return "VoipGatewayCapabilityPrefixV1";
    case 315:
      return "ConnectionTypeV2";
    case 316:
      return "AccountStatusV2";
    case 317:
      return "ContactAttributesV2";
    case 318:
      return "CustomCallIsoCountryV1";
    case 319:
      return "PublicAddressIPV6V1";
    case 320:
      return "VoipStatReferenceV1";
    case 321:
      return "VoipStatReferenceV2";
    // The fuzz target treats the element of this name, NgErrorServerMessage and BinaryDataV1 as
    // binary blocks under one limit, kMaxBinaryDataLength. The name says nothing of the size, so a
    // block past that limit is named just the same.
    case 322:
      return "NgAdditionalCallControlVoipBearerMessageV1";
    case 323:
      return "NgErrorServerMessage";
    case 324:
      return "AudioViaVtp";
    case 325:
      return "RIRAVersionV1";
    case 326:
      return "ResellerQoxInfo";
    case 329:
      return "TotalChargeUnknown";
    case 330:
      return "SipAllowed";
    case 331:
      return "CallingPartysCategory";
    case 332:
      return "Progress";
    // The highest number with a name. The switch itself sets no upper bound, so a larger one such
    // as 334 or 65535 is accepted and simply reaches the default.
    case 333:
      return "NonChargedTraffic";
    // Catches zero, the holes in the numbering and everything above the last label. The text
    // leaves the number out, so 6 and 160 look identical to a reader: a caller that must tell them
    // apart has to print the number too. No label above returns this exact lowercase word, so it
    // always means that no name was found.
    default:
      return "unknown";
  }
}
