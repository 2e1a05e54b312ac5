// The records of the legacy signalling message's information elements.
//
// Every element type of CVoipSignalingMessageV2 has one record here (IE plus
// its name) whose Visit member lists the element's body once: each field in
// wire order, with its field kind, its maximum where it has one, and its
// label. The message's encoder, length count, decoder and the tests all run
// over these lists with their own visitor, so an element is described in one
// place only. A visitor offers one operation per field kind:
//
//   U8 Bool U16 I16 U32 I32 U64 I64        integers, big-endian on the wire
//   E8 E16 ES16 E32                        an enumeration held in 32 bits,
//                                          carried in 8, 16 (ES16: signed)
//                                          or 32 bits
//   Str(text, max, label, options)         a counted zero-terminated text;
//                                          max 0 is `text` (no maximum),
//                                          otherwise `string(max)`
//   Binary Ipv4 Endpoint Endpoint6 Date Time DateTime Interval Bytes
//   Count(count, label, capOnWrite)        the count of a five-slot array
//   CryptoKey EndPoints                    the two bodies with their own rule
//
// Records are plain values: callers fill them and set the element's presence
// flag in the message. Elements whose presence is their whole content (the
// `flag` kind) have no record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/LegacyEnumTexts.h"
#include "signalling/LegacyDateTime.h"

namespace Zorv::Ng::Messaging {
// A declaration is enough here because the class is only named by reference, in
// IENgErrorServerMessage's GetMessage and SetMessage. Code that calls either one needs the full
// definition of the class from its own header; code that merely moves the bytes does not.
class CErrorServerMessage;
}  // namespace Zorv::Ng::Messaging


// A time span: `unit` 0 Unspecified, 1 NanoSeconds, 2 Milliseconds,
// 3 Seconds, 4 Minutes, 5 Hours.
struct SLegacyInterval {
  // The pair is kept as given and nothing converts between units, so equality compares the
  // notation rather than the span: unit 3 with value 60 and unit 4 with value 1 are both one
  // minute, yet they compare unequal.
  uint16_t unit = 0;
  uint32_t value = 0;
  bool operator==(const SLegacyInterval&) const = default;
};

// An IPv4 transport address. `address` holds the four address bytes in
// network order exactly as they travel (never byte-swapped); `port` is a
// number.
struct SLegacyEndpoint {
  // Because the bytes sit in network order, the numeric value of this field depends on the host's
  // byte order. Equality still works, but ordering, masking or printing it as a number needs a
  // conversion first.
  uint32_t address = 0;
  // Held in 32 bits although an IP port needs 16, so the type itself does not keep the value at or
  // below 65535.
  uint32_t port = 0;
  bool operator==(const SLegacyEndpoint&) const = default;
};

// The IPv6 counterpart of SLegacyEndpoint. The address is a plain array of sixteen bytes, so
// unlike the 32-bit IPv4 field it has no host byte order to mind. Both members default to zero.
struct SLegacyEndpoint6 {
  std::array<uint8_t, 16> address{};
  uint32_t port = 0;
  bool operator==(const SLegacyEndpoint6&) const = default;
};

// Options of a text field.
namespace LegacyText {
// Each option is one bit, so options can be joined with |, and 0 means no option. The records
// below pass at most one at a time. The maximum given to Str counts the closing zero: with a
// maximum of 40 the writer keeps 39 characters.
enum : uint8_t {
  kReadAsText = 1,  // the reader takes any length; only the writer cuts to max - 1
  // Trimming before writing happens on the field itself or its copy as the visitor sees fit, but
  // the text that travels has no outer blanks. IEHeaderV1 uses this for the user name.
  kTrim = 2,        // blanks around the value go, before writing and after reading
  kTrimOnRead = 4,  // blanks around the value go after reading only
  // Used by IEVideoCodecV1 for slots beyond the codec count. It changes the caller's record as
  // well as the wire: text that stood in such a slot is gone after encoding.
  kEmptied = 8,     // the writer sends (and leaves) the field empty
};
}  // namespace LegacyText

// Counted arrays of the records have room for exactly this many entries.
inline constexpr int kLegacyArraySlots = 5;
// The largest key that CryptoKeyV1 carries.
inline constexpr int kMaxCryptoKeyLength = 100;

// The enumerations of the element fields. CVoipSignalingMessageV2 derives from
// this holder, so each is reached as CVoipSignalingMessageV2::EUserStatus and
// so on. Every enumeration is held in 32 bits and accepts any number from the
// wire.
struct SVoipSignalingEnums : SLegacySignalingEnums {
  // EUserStatus, EGender, EForwardCondition, EVerifyType, ESipAllowed,
  // EPhoneNrType and EProcess come from SLegacySignalingEnums, which the Ng
  // client-server messages share.
  enum EContactType : uint32_t {
    // Zero is a named value in this enumeration, so a record that is never filled reads as
    // ctUnknown. Several enumerations below begin at 1 instead, and there a default of zero
    // matches no name.
    ctUnknown = 0,
    ctKelvaro = 1,
    ctDirectNumber = 2,
    ctOutlook = 3,
    ctPellaro = 4,
  };
  // The enumerators are unscoped, so their names land directly in the holder beside those of the
  // other enumerations. That is why each carries a prefix: two enumerations here cannot both have
  // a plain Client or Unknown, and a name equal to one in SLegacySignalingEnums would hide it.
  enum EPartyType : uint32_t {
    ptUndetermined = 0,
    ptClient = 1,
    ptPSTN = 2,
    ptSipClient = 3,
    ptUserServer = 4,
    ptH323Client = 5,
    ptCarrierClient = 6,
    ptWebUser = 7,
    ptIPQOXClient = 8,
    ptVtpClient = 9,
    ptVtpNgMobileClient = 10,
  };
  // There is no name for 0, which is what IEOtherPartyTypeV1 holds until it is filled. The fixed
  // underlying type makes such unnamed numbers valid values, so code that switches on the
  // enumeration needs a default branch.
  enum EOtherPartyType : uint32_t {
    optClient = 1,
    optNetwork = 2,
  };
  // The numbers are wire values and 5 is unused, so they cannot serve as an index into a dense
  // table. The value 0, which the media and statistics records start with, has no name either.
  enum ENatType : uint32_t {
    natOpenInternet = 1,
    natFullOrAddressRestrictedCone = 2,
    natPortRestrictedCone = 3,
    natSymmetricSipAwareFullOrAddressRestrictedCone = 4,
    natSymmetricSipAwarePortRestrictedCone = 6,
    natSymmetricSipAwareNoCone = 7,
    natSymmetricSipUnawarePredictable = 8,
    natSymmetricSipUnawareUnpredictable = 9,
    natSymmetricMultiIpUnpredictable = 10,
    natSymmetricSipUnawarePortPreservation = 11,
  };
  // IEMediaInfoV1 carries this next to a port count and a port step. All three travel whichever
  // value is set here, so a receiver has to look at this field before it reads a meaning into the
  // other two.
  enum EPublicPortInfoType : uint32_t {
    ppiKnown = 1,
    ppiUnknown = 2,
    ppiRange = 3,
  };
  enum ESessionType : uint32_t {
    stCall = 1,
    stContactsExchange = 2,
    stChat = 3,
    stClickToCall = 4,
    stDisplayPictureExchange = 5,
    stSMS = 6,
    stSupportChat = 7,
  };
  enum EChatInfoType : uint32_t {
    citWritingMessage = 1,
  };
  // This is the kind of a queued message, sent in IEQueuedMessageV1::messagetype. That field
  // shares its name with the header's messagetype, but the header uses EMessageType, so the
  // numbers of the two must not be mixed: 2 is qmtSmsRequest here and mtHeartbeat there.
  enum EQueuedMessageType : uint32_t {
    qmtGeneral = 1,
    qmtSmsRequest = 2,
    qmtSmsResponse = 3,
    qmtSendContacts = 4,
    qmtChatMessage = 5,
    qmtMissedCall = 6,
  };
  enum EClientType : uint32_t {
    cltCalvanet = 1,
    cltDuvessa = 2,
    cltSipRegistration = 3,
  };
  // The values 1 to 5 travel in 16 bits in IEClickToCallTypeV1. New kinds have to take new
  // numbers, since both ends exchange the number and never the name.
  enum EClickToCallType : uint32_t {
    c2cWebCall = 1,
    c2cClientDirectCallback = 2,
    c2cWebCallMeNow = 3,
    c2cGsmProxy = 4,
    c2cSmsCallBack = 5,
  };
  // States where a call or session ended, whereas EEndCause states why. IECallStatsV3 carries both
  // side by side, and IEEndLocationV1 carries this one alone.
  enum EEndLocation : uint32_t {
    elClient = 1,
    elRemoteNetwork = 2,
    elLocalNetworkSP = 3,
    elLocalClient = 4,
    elOtherClient = 5,
    elASideRemoteNetwork = 6,
    elBSideRemoteNetwork = 7,
    elInitiator = 8,
    elLocalNetworkCS = 9,
    elLocalNetworkUS = 10,
    elLocalNetworkSS = 11,
  };
  // The numbers are what the peer sees, in 16 bits, so an existing cause must keep its number even
  // when its name is changed or marked deprecated, as 42 is. The values run without a gap from 0
  // to 85, so the next free one is 86. IEEndCauseV1 can add a text to the number.
  enum EEndCause : uint32_t {
    ecUndefined = 0,
    ecNormal = 1,
    ecBusy = 2,
    ecNoAnswer = 3,
    ecNetworkFailure = 4,
    ecBalanceTooLow = 5,
    ecDestinationNotFree = 6,
    ecTimeLimitReached = 7,
    ecIpAddressCountryBlocked = 8,
    ecInvalidNumber = 9,
    ecNoChargeInfo = 10,
    ecQOXConditionRed = 11,
    ecQOXNoUserInfo = 12,
    ecNoRDCResponse = 13,
    ecQOXDayAmountExceeded = 14,
    ecQOXWeekAmountExceeded = 15,
    ecUserBlockedByIpAndMacAddress = 16,
    ecUserBlockedByIpAddress = 17,
    ecUserBlockedByMacAddress = 18,
    ecFreeTimeLimitReached = 19,
    ecTestTimeLimitReached = 20,
    ecSoundDeviceProblems = 21,
    ecClientLoggedOff = 22,
    ecClientStopped = 23,
    ecRejected = 24,
    ecClientSystemError = 25,
    ecCryptoError = 26,
    ecNoMediaReceived = 27,
    ecOtherPartyNotLoggedOn = 28,
    ecOtherPartyNotFound = 29,
    ecMaxFreeTrialCallsReached = 30,
    ecAnswered = 31,
    ecP2PCommunicationImpossible = 32,
    ecUserBlockedByFraudDetection = 33,
    ecFairUsePolicyLimitReached = 34,
    ecDestinationNotSupported = 35,
    ecEmptyMessage = 36,
    ecMaxTariffExceeded = 37,
    ecRecordingLimitReached = 38,
    ecClockError = 39,
    ecMaxScheduleOffset = 40,
    ecNoRouteFound = 41,
    ecDeprecated_SystemInMaintenance = 42,
    ecCarrierFailure = 43,
    ecSipCallNotAllowed = 44,
    ecInvalidVersion = 45,
    ecIpDdiPerHourExceeded = 46,
    ecResellerBalanceTooLow = 47,
    ecUnsupportedFeature = 48,
    ecPhone2PhoneUserLimitReached = 49,
    ecPhone2PhoneIPLimitReached = 50,
    ecNoResellerModuleResponse = 51,
    ecSMSTotalPerHourIpLimitReached = 52,
    ecSMSTotalPerHourUserLimitReached = 53,
    ecBonusReceived = 54,
    ecBonusNotReceived = 55,
    ecBonusDisabled = 56,
    ecLowCallerDownloadLimitReachedBnr = 57,
    ecLowCallerDownloadLimitReachedIP = 58,
    ecUserBlocked = 59,
    ecCallSetupTimeout = 60,
    ecNoCode = 61,
    ecWrongCode = 62,
    ecDisconnected = 63,
    ecDialingFailed = 64,
    ecDorvaneProcessingError = 65,
    ecDtmfReceived = 66,
    ecCodeAnnounced = 67,
    ecNoCodeAnnounced = 68,
    ecVerifyVelocityExceeded = 69,
    ecTooManyAttempts = 70,
    ecNoTransactionFound = 71,
    ecTransactionOngoing = 72,
    ecNewVerifyAttempt = 73,
    ecRPSMSTotalPerHourLimitReached = 74,
    ecRPDemoSmsBlocked = 75,
    ecUserBlockedByQoxRings = 76,
    ecMediaTypeNotSupported = 77,
    ecClientHeartbeatTimeout = 78,
    ecClienLoggedOnAtAnotherPlace = 79,
    ecSarTooManyRetransmissions = 80,
    ecSarMaxOutstandingMessages = 81,
    ecSipTooManyRetransmissions = 82,
    ecLocalAccessDestinationNotFound = 83,
    ecLocalAccessNoCli = 84,
    ecAnsweredOnAnOtherPlace = 85,
  };
  // The numbering has holes, for example 32 and 33, 43 to 47 and 49 to 52. A number from the wire
  // that falls in a hole is still held as it came, so code that maps call types to names or
  // tariffs must handle values without an enumerator.
  enum ECallType : uint32_t {
    callPSTNIn = 1,
    callPSTNOut = 2,
    callP2PIn = 3,
    callP2POut = 4,
    callPSTNOutForwarded = 5,
    callPSTNInForwarded = 6,
    callSipP2POut = 7,
    callClickToCallASide = 8,
    callClickToCallBSide = 9,
    callSMS = 10,
    callClick2Call = 11,
    callSipP2PIn = 12,
    callCarrierOut = 13,
    callSMSCost = 14,
    callPSTNInSip = 15,
    callPSTNOutSip = 16,
    callPSTNInForwardedSip = 17,
    callPSTNOutForwardedSip = 18,
    callWebCallASide = 19,
    callWebCallBSide = 20,
    callPhoneNumberVerificationCall = 21,
    callWebSMSCost = 22,
    callUrlSMSCost = 23,
    callSMSCallBackASide = 24,
    callSMSCallBackBSide = 25,
    callMobileSmsCost = 26,
    callMobileCallASide = 27,
    callMobileCallBSide = 28,
    callMobileGeoCall = 29,
    callPSTNOutH323 = 30,
    callPSTNOutPlugin = 31,
    callPhoneNrVerificationByNarrator = 34,
    callGeoCall = 35,
    callCallingCard = 36,
    callGeoCallMyGeoNumber = 37,
    callCallingCardMyGeoNumber = 38,
    callGeoCallCallbackASide = 39,
    callGeoCallCallbackBSide = 40,
    callCallingCardCallbackASide = 41,
    callCallingCardCallbackBSide = 42,
    callCarrierIn = 48,
    callMobileP2POut = 53,
    callMultipartSMS = 58,
    callMultipartSMSCost = 59,
    callMultipartWebSMSCost = 60,
    callMultipartUrlSMSCost = 61,
    callMultipartMobileSmsCost = 62,
    callThirdPartySIPProviderASide = 63,
    callThirdPartySIPProviderBSide = 64,
    callOnNet = 65,
  };
  // Travels in 16 bits in the header; the largest value, 10000, is 27 10 in hexadecimal bytes on
  // the wire. A response number cannot be computed from its request: mtLogon 1 pairs with
  // mtLogonResponse 101, but mtApproveContact is 7 while 107 is mtContact, and mtChangePassword 11
  // pairs with 114. Look the pair up by name.
  enum EMessageType : uint32_t {
    mtInvalid = 0,
    mtLogon = 1,
    mtHeartbeat = 2,
    mtRegister = 3,
    mtLogoff = 4,
    mtAddContact = 5,
    mtDeleteContact = 6,
    mtApproveContact = 7,
    mtSearch = 8,
    mtChangeProfile = 9,
    mtModifyContact = 10,
    mtChangePassword = 11,
    mtChangeStatus = 16,
    mtPasswordRequest = 17,
    mtUserInfoRequestByPhoneNr = 18,
    mtPing = 19,
    mtStats = 20,
    mtChangeEmailAddress = 21,
    mtMailRequest = 22,
    mtSendContact = 23,
    mtAddContactGroup = 24,
    mtModifyContactGroup = 25,
    mtDeleteContactGroup = 26,
    mtSmsRequest = 27,
    mtSmsResponse = 28,
    mtChangeDisplayName = 29,
    mtVerifyMobilePhoneNr = 30,
    mtMoveContact = 31,
    mtVerifyFixedPhoneNr = 32,
    mtLogonToMyAccount = 33,
    mtChargeInfoRequest = 34,
    mtChangeDisplayPicture = 35,
    mtSipPasswordValidation = 36,
    mtVerifyPhoneNrByNarrator = 37,
    mtTotalCharge = 38,
    mtChangePhoneNumbers = 39,
    mtUserServerRelayMessage = 40,
    mtCreatePincode = 41,
    mtCheckPincode = 42,
    mtIsPincodeAvailable = 43,
    mtLogonResponse = 101,
    mtHeartbeatResponse = 102,
    mtRegisterResponse = 103,
    mtLogoffResponse = 104,
    mtAddContactResponse = 105,
    mtDeleteContactResponse = 106,
    mtContact = 107,
    mtSearchResponse = 108,
    mtChangeProfileResponse = 109,
    mtContactStatusChange = 110,
    mtContactProfileChange = 111,
    mtModifyContactResponse = 112,
    mtLoggedOnAtAnotherPlace = 113,
    mtChangePasswordResponse = 114,
    mtBalance = 115,
    mtChangeStatusResponse = 116,
    mtPasswordResponse = 117,
    mtUserInfoResponseByPhoneNr = 118,
    mtPong = 119,
    mtChangeEmailAddressResponse = 120,
    mtMailRequestResponse = 121,
    mtSendContactResponse = 122,
    mtAddContactGroupResponse = 123,
    mtModifyContactGroupResponse = 124,
    mtDeleteContactGroupResponse = 125,
    mtContactGroup = 126,
    mtPopupText = 127,
    mtChangeDisplayNameResponse = 128,
    mtVerifyMobilePhoneNrResponse = 129,
    mtMoveContactResponse = 130,
    mtVerifyFixedPhoneNrResponse = 131,
    mtLogonToMyAccountResponse = 132,
    mtStatsRequest = 133,
    mtChargeInfoResponse = 134,
    mtChangeDisplayPictureResponse = 135,
    mtVerifyPhoneNrByNarratorResponse = 136,
    mtChangePhoneNumbersResponse = 137,
    mtSwitchToVtp = 138,
    mtError = 201,
    mtSipAck = 202,
    mtKeyExchange = 203,
    mtSessionStart = 301,
    mtSessionStartResponse = 302,
    mtCallRinging = 303,
    mtCallConnected = 304,
    mtSessionEnd = 305,
    mtSessionEndResponse = 306,
    mtCallHold = 307,
    mtCallResume = 308,
    mtCallForwardResponse = 309,
    mtData = 310,
    mtSessionMediaInfo = 311,
    mtASideDialing = 312,
    mtASideRinging = 313,
    mtASideConnected = 314,
    mtBSideDialing = 315,
    mtBSideRinging = 316,
    mtBSideConnected = 317,
    mtGatewayInfo = 318,
    mtFileStart = 319,
    mtFileStartResponse = 320,
    mtFileEnd = 321,
    mtFileData = 322,
    mtFileDataResponse = 323,
    mtSyncUserInfo = 401,
    mtSyncUserStatus = 402,
    mtSyncContactInfo = 403,
    mtSyncSessionInfo = 404,
    mtUserInfoRequest = 405,
    mtUserInfoResponse = 406,
    mtRemoveUserInfo = 407,
    mtSyncVoipInPhoneNr = 408,
    mtAddOppositeContact = 409,
    mtAddOppositeContactResponse = 410,
    mtContactApproved = 411,
    mtApproveOppositeContact = 412,
    mtSyncContactGroupInfo = 413,
    mtDeleteVoipInPhoneNr = 414,
    mtReloadProfile = 415,
    mtNewQoxAccountAfterRegister = 416,
    mtOperational = 417,
    mtSyncPassword = 418,
    mtSyncEmailAddress = 419,
    mtSyncClientStatus = 420,
    mtSyncContactInfoComplete = 421,
    mtSyncContactGroupInfoComplete = 422,
    mtSyncDataComplete = 423,
    mtSyncDataBlockEnd = 424,
    mtSyncDataBlockEndAck = 425,
    mtUserProfileRequest = 501,
    mtUserProfileResponse = 502,
    mtUpdateUserBalance = 503,
    mtUpdateUserBalanceResponse = 504,
    mtNewQoxAccount = 505,
    mtNewQoxAccountResponse = 506,
    mtNewVoipInPhoneNr = 507,
    mtNewVoipInPhoneNrResponse = 508,
    mtContactRequest = 509,
    mtContactAttributes = 510,
    mtDisableAccountRequest = 511,
    mtDisableAccountResponse = 512,
    mtEnableAccountRequest = 513,
    mtEnableAccountResponse = 514,
    mtRevokeEmailAddressRequest = 515,
    mtRevokeEmailAddressResponse = 516,
    mtVerifyEmailAddressRequest = 517,
    mtVerifyEmailAddressResponse = 518,
    mtRemoveFromCacheRequest = 519,
    mtRemoveFromCacheResponse = 520,
    mtUpdateCallerIDRequest = 521,
    mtUpdateCallerIDResponse = 522,
    mtActivateTemporaryPasswordResponse = 523,
    mtQueuedMessagesRequest = 601,
    mtQueuedMessage = 602,
    mtQueuedMessageDelivered = 603,
    mtSetFUPDorvane = 700,
    mtSyncVerificationInfo = 801,
    mtSyncCarrierExcludeInfo = 802,
    mtBonusQuery = 803,
    mtBonusQueryResponse = 804,
    mtSyncByNarratorVerificationInfo = 805,
    mtVerificationRelayMessage = 806,
    mtMyGeoInfoRequest = 901,
    mtMyGeoInfoResponse = 902,
    mtSubscriptionMutation = 903,
    mtRegisterCallDuration = 904,
    mtConnectionServerSessionStart = 1000,
    mtConnectionServerSessionEnd = 1001,
    mtConnectionServerSessionFailed = 1002,
    mtTest = 10000,
  };
};

using LegacyEnums = SVoipSignalingEnums;

// Gives a record memberwise equality, and with it !=. In a derived record the defaulted operator
// compares the base part and then the added fields. It has to be repeated there: without it,
// comparing two derived records would fall back on the base's operator and ignore what the derived
// record adds. The macro is undefined again at the end of the header.
#define ZORV_LEGACY_RECORD(Name) bool operator==(const Name&) const = default

// ---- Types 1 to 39 ----

struct IEHeaderV1 {
  // A fresh header already states version 1; the other fields start at zero, mtInvalid or empty,
  // so the sender has to fill in at least the message type to name a real message.
  uint16_t version = 1;
  uint32_t sessionid = 0;
  uint32_t sequencenr = 0;
  LegacyEnums::EMessageType messagetype = LegacyEnums::mtInvalid;
  std::string username;
  // Visit is not const and hands out references, because the same list serves a decoder that fills
  // the fields and a writer that may tidy them. Encoding therefore needs a record that can be
  // changed. The order of the calls is the wire format: swapping two lines changes the layout for
  // every peer.
  template <class V> void Visit(V& v) {
    v.U16(version, "version");
    v.U32(sessionid, "sessionid");
    v.U32(sequencenr, "sequencenr");
    // The enumeration is 32 bits wide in memory and 16 on the wire. mtSessionStart, 301, becomes
    // the bytes 01 2D.
    v.E16(messagetype, "messagetype");
    // The header is the one record here that trims a name on both writing and reading.
    // IEUsernameV1 lists the same 40-character field without that option, so blanks around a name
    // are kept there.
    v.Str(username, 40, "username", LegacyText::kTrim);
  }
  ZORV_LEGACY_RECORD(IEHeaderV1);
};

// The header (type 37). Its first five fields are HeaderV1's, so the HeaderV1
// that travels beside it is this record without P2PMessage.
struct IEHeaderV2 : IEHeaderV1 {
  bool P2PMessage = false;  // travels directly between two users
  // This hides the base's Visit instead of overriding it, since neither is virtual. The static
  // type decides which list runs: the same object seen as an IEHeaderV1 lists five fields, and as
  // an IEHeaderV2 six. Calling the base list first keeps the shared fields in front.
  template <class V> void Visit(V& v) {
    IEHeaderV1::Visit(v);
    v.Bool(P2PMessage, "P2PMessage");
  }
  ZORV_LEGACY_RECORD(IEHeaderV2);
};

// The maximum of 40 includes the closing zero, which leaves 39 characters for the name.
struct IEUsernameV1 {
  std::string username;
  template <class V> void Visit(V& v) { v.Str(username, 40, "username"); }
  ZORV_LEGACY_RECORD(IEUsernameV1);
};

// The password is an ordinary text field to the visitors. A visitor that prints labels and values
// will therefore print it too unless it treats this record specially.
struct IEPasswordV1 {
  std::string password;
  template <class V> void Visit(V& v) { v.Str(password, 40, "password"); }
  ZORV_LEGACY_RECORD(IEPasswordV1);
};

// The first form of the status element. IEUserStatusV2 begins with the same field and adds a flag,
// but the two are separate records with separate lists, so a change here does not reach the other.
struct IEUserStatusV1 {
  LegacyEnums::EUserStatus status = LegacyEnums::usUnknown;
  template <class V> void Visit(V& v) { v.E16(status, "status"); }
  ZORV_LEGACY_RECORD(IEUserStatusV1);
};

// Two 16-bit numbers, four bytes on the wire. The fields go through the visitor one at a time and
// the struct is never copied as a block, so its layout in memory does not matter.
struct IEProductInfoV1 {
  uint16_t product = 0;
  uint16_t brand = 0;
  template <class V> void Visit(V& v) {
    v.U16(product, "product");
    v.U16(brand, "brand");
  }
  ZORV_LEGACY_RECORD(IEProductInfoV1);
};

// The span travels as its unit and value, so a receiver must read the unit before using the
// number: a value of 30 is half a minute with unit 3 and half an hour with unit 4.
struct IEHeartbeatIntervalV1 {
  SLegacyInterval interval;
  template <class V> void Visit(V& v) { v.Interval(interval, "interval"); }
  ZORV_LEGACY_RECORD(IEHeartbeatIntervalV1);
};

// A 16-bit result, a 32-bit error code and a text of at most 255 characters plus the closing zero.
// All three travel whatever the result is, and the list attaches no condition to the code or the
// text.
struct IEResultV1 {
  uint16_t result = 0;
  uint32_t errorcode = 0;
  std::string info;
  template <class V> void Visit(V& v) {
    v.U16(result, "result");
    v.U32(errorcode, "errorcode");
    v.Str(info, 256, "info");
  }
  ZORV_LEGACY_RECORD(IEResultV1);
};

struct IESearchInfoV1 {
  std::string searchstring;
  template <class V> void Visit(V& v) { v.Str(searchstring, 40, "searchstring"); }
  ZORV_LEGACY_RECORD(IESearchInfoV1);
};

// The number is listed together with the flag that names the initiator, and equality covers both.
// Two records with the same uiCallId but different flags therefore count as different call ids.
struct IECallIdV1 {
  bool bInitiator = false;
  uint32_t uiCallId = 0;
  template <class V> void Visit(V& v) {
    v.Bool(bInitiator, "bInitiator");
    v.U32(uiCallId, "uiCallId");
  }
  ZORV_LEGACY_RECORD(IECallIdV1);
};

// Signed, so negative values survive the wire: -1 travels as FF FF. IEUserInfoV2 uses -1 as the
// starting value of its own time zone, while this record starts at 0.
struct IETimezoneV1 {
  int16_t eTimezone = 0;
  template <class V> void Visit(V& v) { v.I16(eTimezone, "eTimezone"); }
  ZORV_LEGACY_RECORD(IETimezoneV1);
};

// The base of IESourceV2 and, through it, of IESourceV3. Adding a field to this record's list
// would change V2's body as well, because V2 calls this list; V3 writes out its own list and would
// not follow.
struct IESourceV1 {
  LegacyEnums::EPartyType eType = LegacyEnums::ptUndetermined;
  std::string sSource;
  bool bPresentationRest = false;
  template <class V> void Visit(V& v) {
    v.E16(eType, "eType");
    v.Str(sSource, 40, "sSource");
    v.Bool(bPresentationRest, "bPresentationRest");
  }
  ZORV_LEGACY_RECORD(IESourceV1);
};

struct IESourceV2 : IESourceV1 {
  uint16_t Country = 0;  // ISO 3166 numeric
  // The country goes behind the complete V1 body, so the first three fields are laid out just as
  // in IESourceV1.
  template <class V> void Visit(V& v) {
    IESourceV1::Visit(v);
    v.U16(Country, "Country");
  }
  ZORV_LEGACY_RECORD(IESourceV2);
};

// Like IESourceV1 but without the presentation flag. The party type comes before the text so that
// a reader knows the kind of destination when it reaches the number or name.
struct IEDestinationV1 {
  LegacyEnums::EPartyType eType = LegacyEnums::ptUndetermined;
  std::string sDestination;
  template <class V> void Visit(V& v) {
    v.E16(eType, "eType");
    v.Str(sDestination, 40, "sDestination");
  }
  ZORV_LEGACY_RECORD(IEDestinationV1);
};

// The five codec slots of the media records: `ValidCodecs` counts the valid
// ones, the first slot is the most preferred; all five always travel.
struct SLegacyCodecs {
  // The count does not shorten the body. With ValidCodecs at 2, slots 0 and 1 hold the usable
  // codecs and slots 2 to 4 still travel, so a reader must stop at the count by itself. Equality
  // compares all five slots too, which means leftovers in unused slots make two otherwise equal
  // lists differ.
  uint8_t ValidCodecs = 0;
  std::array<int16_t, kLegacyArraySlots> Codecs{};
  template <class V> void Visit(V& v) {
    // The last argument asks the writer to cap the count, in contrast to IEVideoCodecV1 and
    // IEMediaEncryptionV1, which pass false and send the count as it stands.
    v.Count(ValidCodecs, "ValidCodecs", true);
    for (auto& codec : Codecs) v.I16(codec, "Codec prio");
  }
  ZORV_LEGACY_RECORD(SLegacyCodecs);
};

// Not an element of its own but a group of four flags shared by IEMediaInfoV2 and
// IELogonMediaInfoV1. The labels spell out the member name tMediaEncapsulation, so they are right
// only while the owning records call the member that.
struct SMediaEncapsulation {
  bool bZorvCustom1 = false;
  bool bZorvCustom2 = false;
  bool bZorvCustom3 = false;
  bool bRtp = false;
  template <class V> void Visit(V& v) {
    v.Bool(bZorvCustom1, "tMediaEncapsulation.bZorvCustom1");
    v.Bool(bZorvCustom2, "tMediaEncapsulation.bZorvCustom2");
    v.Bool(bZorvCustom3, "tMediaEncapsulation.bZorvCustom3");
    v.Bool(bRtp, "tMediaEncapsulation.bRtp");
  }
  ZORV_LEGACY_RECORD(SMediaEncapsulation);
};

// Describes how one side can be reached for media: its private and public address, the port
// behaviour, a stream id and the codecs. IEMediaInfoV2 builds on it. Both enumerations start at 0,
// which has no name in either, so an unfilled record can be told from a filled one by them.
struct IEMediaInfoV1 {
  LegacyEnums::ENatType eInternetConnectionType{};
  SLegacyEndpoint tPrivateAddress;
  SLegacyEndpoint tPublicAddress;
  LegacyEnums::EPublicPortInfoType ePublicPortInfoType{};
  uint32_t uiNrOfPublicPorts = 0;
  // Signed, unlike the port count above it, so a step can also be negative.
  int32_t iPublicPortStep = 0;
  uint32_t uiStreamId = 0;
  SLegacyCodecs tCodecs;
  bool Encryption = false;
  template <class V> void Visit(V& v) {
    v.E16(eInternetConnectionType, "eInternetConnectionType");
    v.Endpoint(tPrivateAddress, "tPrivateAddress");
    v.Endpoint(tPublicAddress, "tPublicAddress");
    v.E16(ePublicPortInfoType, "ePublicPortInfoType");
    v.U32(uiNrOfPublicPorts, "uiNrOfPublicPorts");
    v.I32(iPublicPortStep, "iPublicPortStep");
    v.U32(uiStreamId, "uiStreamId");
    // The codec group is visited in place, so its count and five slots become part of this
    // element's body, between the stream id and the encryption flag, with no framing of their own.
    tCodecs.Visit(v);
    v.Bool(Encryption, "Encryption");
  }
  ZORV_LEGACY_RECORD(IEMediaInfoV1);
};

// Identifies a client by connection server and session together. IESessionInfoV1 carries the same
// pair with one more flag, under different labels.
struct IEClientIdentifierV1 {
  uint32_t uiConnectionServerId = 0;
  uint32_t uiSessionId = 0;
  template <class V> void Visit(V& v) {
    v.U32(uiConnectionServerId, "uiConnectionServerId");
    v.U32(uiSessionId, "uiSessionId");
  }
  ZORV_LEGACY_RECORD(IEClientIdentifierV1);
};

// Number and text travel together. A receiver that does not know the number, because it falls
// outside the names of EEndCause, still has sCause to show; the text may also be empty.
struct IEEndCauseV1 {
  LegacyEnums::EEndCause eCause = LegacyEnums::ecUndefined;
  std::string sCause;
  template <class V> void Visit(V& v) {
    v.E16(eCause, "eCause");
    v.Str(sCause, 256, "sCause");
  }
  ZORV_LEGACY_RECORD(IEEndCauseV1);
};

// A user's profile (type 19); also the engine's record of a contact. On the
// wire `city` comes before `state` and the voip-in number after `homepage`.
struct IEUserInfoV2 {
  LegacyEnums::EContactType type = LegacyEnums::ctUnknown;
  // The one flag in this file that starts as true. A profile whose sender never touches it
  // therefore allows, and code that wants the opposite has to clear it explicitly.
  bool allow = true;
  std::string username;
  std::string displayname;
  LegacyEnums::EUserStatus status = LegacyEnums::usUnknown;
  std::string voipinnr;
  // Two parallel arrays: slot i of phonenrtype describes slot i of phonenr, so they must be moved,
  // sorted or cleared together. There is no count. All five pairs travel, and an unused one shows
  // as an empty number.
  std::array<LegacyEnums::EPhoneNrType, kLegacyArraySlots> phonenrtype{};
  std::array<std::string, kLegacyArraySlots> phonenr;
  SLegacyDate birthdate;
  LegacyEnums::EGender gender = LegacyEnums::genUnspecified;
  uint32_t country = 0;  // ISO 3166 numeric
  std::string state;
  std::string city;
  std::string address;
  // The two letters are packed into one number. In lower-case ASCII, e is 65 and n is 6E in
  // hexadecimal, so "en" is 656E, or 25966.
  uint16_t language = 0;  // ISO 639, first letter in the high byte
  // Starts at -1 while the other numbers start at 0, so a profile without a time zone can be told
  // from one whose zone is 0.
  int16_t timezone = -1;
  std::string emailaddress;
  std::string homepage;
  bool presentationrestricted = false;
  template <class V> void Visit(V& v) {
    v.E16(type, "type");
    v.Bool(allow, "allow");
    v.Str(username, 40, "username");
    v.Str(displayname, 40, "displayname");
    v.E16(status, "status");
    // The loop interleaves the two arrays: type 0, number 0, type 1, number 1 and so on. Two
    // loops, one per array, would read equally well but produce another wire layout.
    // IEPhoneNrInfoV1 has the same ten fields as its whole body.
    for (int i = 0; i < kLegacyArraySlots; ++i) {
      v.E16(phonenrtype[i], "phone-number type");
      v.Str(phonenr[i], 40, "phone number");
    }
    v.Date(birthdate, "birthdate");
    // Gender takes a single byte, where the other enumerations of this record take two. Changing
    // the call to E16 would shift all fields behind it by a byte.
    v.E8(gender, "gender");
    v.U32(country, "country");
    v.Str(city, 40, "city");
    v.Str(state, 40, "state");
    v.Str(address, 40, "address");
    v.U16(language, "language");
    v.I16(timezone, "timezone");
    v.Str(emailaddress, 40, "emailaddress");
    v.Str(homepage, 40, "homepage");
    v.Str(voipinnr, 40, "voip-in-nr");
    v.Bool(presentationrestricted, "pres. restr.");
  }
  ZORV_LEGACY_RECORD(IEUserInfoV2);
};

// A 32-bit customer number and a 16-bit product, six bytes in all. IEResellerQoxInfo has the same
// shape under other field names and its own type.
struct IEQoxInfoV1 {
  uint32_t customer = 0;
  uint16_t product = 0;
  template <class V> void Visit(V& v) {
    v.U32(customer, "customer");
    v.U16(product, "product");
  }
  ZORV_LEGACY_RECORD(IEQoxInfoV1);
};

// The identifying pair of IEClientIdentifierV1 followed by a flag. It repeats the fields and does
// not derive, so neither record's list depends on the other.
struct IESessionInfoV1 {
  uint32_t uiConnectionServerId = 0;
  uint32_t uiSessionId = 0;
  bool active = false;
  template <class V> void Visit(V& v) {
    v.U32(uiConnectionServerId, "connectionserver id");
    v.U32(uiSessionId, "session id");
    v.Bool(active, "active");
  }
  ZORV_LEGACY_RECORD(IESessionInfoV1);
};

// The only record that uses ES16, the signed 16-bit form. For the named values 1 and 2 the bytes
// are the same as with E16; the two forms part only for numbers from 32768 up.
struct IEOtherPartyTypeV1 {
  LegacyEnums::EOtherPartyType eOtherPartyType{};
  template <class V> void Visit(V& v) { v.ES16(eOtherPartyType, "eOtherPartyType"); }
  ZORV_LEGACY_RECORD(IEOtherPartyTypeV1);
};

// Key material of the key exchange: at most kMaxCryptoKeyLength bytes.
struct IECryptoKeyV1 {
  uint8_t length = 0;
  // Larger than the permitted 100 bytes on purpose of range: length is eight bits wide, so its
  // highest value, 255, still stays within the array. The visitor gets the bare pointer and no
  // size, so shrinking this array would take that margin away. Equality compares all 255 bytes, so
  // clear the tail behind length before comparing keys.
  std::array<uint8_t, 255> key{};
  template <class V> void Visit(V& v) { v.CryptoKey(length, key.data(), "length"); }
  ZORV_LEGACY_RECORD(IECryptoKeyV1);
};

// Six raw bytes with no length in front. They are no number, so they are listed with Bytes and no
// byte order applies.
struct IEMacAddressV1 {
  std::array<uint8_t, 6> address{};
  template <class V> void Visit(V& v) { v.Bytes(address.data(), address.size(), "address"); }
  ZORV_LEGACY_RECORD(IEMacAddressV1);
};

// Limited to 39 characters and the closing zero. IEEmailAddressV2 carries the same text with no
// maximum, so an address of 50 characters fits there and not here.
struct IEEmailAddressV1 {
  std::string emailaddress;
  template <class V> void Visit(V& v) { v.Str(emailaddress, 40, "emailaddress"); }
  ZORV_LEGACY_RECORD(IEEmailAddressV1);
};

struct IEDateTimeV1 {
  SLegacyDateTime datetime;
  template <class V> void Visit(V& v) { v.DateTime(datetime, "datetime"); }
  ZORV_LEGACY_RECORD(IEDateTimeV1);
};

// The status of IEUserStatusV1 with one flag behind it, as an independent record. The flag starts
// as false.
struct IEUserStatusV2 {
  LegacyEnums::EUserStatus status = LegacyEnums::usUnknown;
  bool silent = false;
  template <class V> void Visit(V& v) {
    v.E16(status, "status");
    v.Bool(silent, "silent");
  }
  ZORV_LEGACY_RECORD(IEUserStatusV2);
};

// The base of IEBalanceV3 and IEBalanceV4, so a change to this list alters three element bodies.
// The balance is a signed whole number and can be negative; the record holds nothing that states
// its scale.
struct IEBalanceV2 {
  uint8_t condition = 0;  // a character
  int64_t balance = 0;
  int16_t usertype = 0;
  int16_t paymenttype = 0;
  int16_t rating = 0;
  std::string currency;
  template <class V> void Visit(V& v) {
    v.U8(condition, "condition");
    v.I64(balance, "balance");
    v.I16(usertype, "usertype");
    v.I16(paymenttype, "paymenttype");
    v.I16(rating, "rating");
    // A maximum of 5 leaves room for four characters and the closing zero, enough for a
    // three-letter currency code.
    v.Str(currency, 5, "currency");
  }
  ZORV_LEGACY_RECORD(IEBalanceV2);
};

struct IECountryV1 {
  uint16_t country = 0;  // ISO 3166 numeric
  template <class V> void Visit(V& v) { v.U16(country, "country"); }
  ZORV_LEGACY_RECORD(IECountryV1);
};

// A 32-bit counter, which wraps after 4294967295. An elapsed time is best taken as the unsigned
// difference of two such values: from 4294967290 to 4, the subtraction gives 10 in spite of the
// wrap.
struct IETickCountV1 {
  uint32_t tickcount = 0;
  template <class V> void Visit(V& v) { v.U32(tickcount, "tickcount"); }
  ZORV_LEGACY_RECORD(IETickCountV1);
};

// Eight, eight and four bytes, so 20 on the wire, while the struct in memory is usually padded to
// 24. IEChargeInfoV2 appends to this list, and IELeastCostChargeInfoV1 repeats it under its own
// type.
struct IEChargeInfoV1 {
  int64_t iSetupCharge = 0;
  int64_t iTariff = 0;
  uint32_t uiTariffInterval = 0;
  template <class V> void Visit(V& v) {
    v.I64(iSetupCharge, "iSetupCharge");
    v.I64(iTariff, "iTariff");
    v.U32(uiTariffInterval, "uiTariffInterval");
  }
  ZORV_LEGACY_RECORD(IEChargeInfoV1);
};

// The body is one endpoint, the same as in IEPublicAddressV1 and IEMediaAddressV1. Only the
// element type says which address it is, so the bytes alone cannot be told apart.
struct IEPrivateAddressV1 {
  SLegacyEndpoint address;
  template <class V> void Visit(V& v) { v.Endpoint(address, "address"); }
  ZORV_LEGACY_RECORD(IEPrivateAddressV1);
};

struct IELanguageV1 {
  uint16_t language = 0;  // ISO 639, first letter in the high byte
  template <class V> void Visit(V& v) { v.U16(language, "language"); }
  ZORV_LEGACY_RECORD(IELanguageV1);
};

// Twelve fields: the date, the time and ten counters. The date and time are separate members with
// their own operations here, where most other records use one combined SLegacyDateTime.
// IEClientStatsV2 begins with this whole list.
struct IEClientStatsV1 {
  SLegacyDate Date;
  SLegacyTime Time;
  uint32_t uiStarts = 0;
  uint32_t uiManStops = 0;
  uint32_t uiCrashes = 0;
  uint32_t uiAutoStops = 0;
  uint32_t uiLogonOk = 0;
  uint32_t uiLogonFail = 0;
  uint32_t uiStartPSTN = 0;
  uint32_t uiStartP2P = 0;
  uint32_t uiConnPSTN = 0;
  uint32_t uiConnP2P = 0;
  template <class V> void Visit(V& v) {
    v.Date(Date, "Date");
    v.Time(Time, "Time");
    v.U32(uiStarts, "uiStarts");
    v.U32(uiManStops, "uiManStops");
    v.U32(uiCrashes, "uiCrashes");
    v.U32(uiAutoStops, "uiAutoStops");
    v.U32(uiLogonOk, "uiLogonOk");
    v.U32(uiLogonFail, "uiLogonFail");
    v.U32(uiStartPSTN, "uiStartPSTN");
    v.U32(uiStartP2P, "uiStartP2P");
    v.U32(uiConnPSTN, "uiConnPSTN");
    v.U32(uiConnP2P, "uiConnP2P");
  }
  ZORV_LEGACY_RECORD(IEClientStatsV1);
};

// ---- Types 43 to 100 ----

struct IEProcessVersionV1 {
  LegacyEnums::EProcess process{};
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  template <class V> void Visit(V& v) {
    v.E16(process, "process");
    v.U32(major, "major version");
    v.U32(minor, "minor version");
    v.U32(build, "build");
  }
  ZORV_LEGACY_RECORD(IEProcessVersionV1);
};

struct IEPublicAddressV1 {
  SLegacyEndpoint address;
  template <class V> void Visit(V& v) { v.Endpoint(address, "address"); }
  ZORV_LEGACY_RECORD(IEPublicAddressV1);
};

// The wire order is the reverse of the member order: the flag travels first and the number second.
// Initialising the record with a brace list follows the members, so the number comes first there.
struct IEVoipInPhoneNrV1 {
  std::string VoipInPhoneNr;
  bool PresentationRestricted = false;
  template <class V> void Visit(V& v) {
    v.Bool(PresentationRestricted, "PresentationRestricted");
    v.Str(VoipInPhoneNr, 40, "VoipInPhoneNr");
  }
  ZORV_LEGACY_RECORD(IEVoipInPhoneNrV1);
};

// A maximum of 512, longer than the usual 40 of the other names and numbers, leaves 511 characters
// for the id.
struct IEUniqueIdV1 {
  std::string uniqueid;
  template <class V> void Visit(V& v) { v.Str(uniqueid, 512, "unique id"); }
  ZORV_LEGACY_RECORD(IEUniqueIdV1);
};

// Widens IESearchInfoV1 from a bare search text to a text with criteria. It does not derive from
// V1, although its first field is the same. A criterion left at zero or empty still travels, so
// the receiving side has to decide what an unset one means.
struct IESearchInfoV2 {
  std::string searchstring;
  uint16_t country = 0;
  std::string state;
  std::string city;
  uint16_t language = 0;
  LegacyEnums::EGender gender = LegacyEnums::genUnspecified;
  int16_t minage = 0;
  int16_t maxage = 0;
  template <class V> void Visit(V& v) {
    v.Str(searchstring, 40, "searchstring");
    v.U16(country, "country");
    v.Str(state, 40, "state");
    v.Str(city, 40, "city");
    v.U16(language, "language");
    v.E8(gender, "gender");
    v.I16(minage, "min. age");
    v.I16(maxage, "max. age");
  }
  ZORV_LEGACY_RECORD(IESearchInfoV2);
};

// ClientStatsV1 is its first twelve fields.
struct IEClientStatsV2 : IEClientStatsV1 {
  // The twelve added figures come in four groups, average, maximum, minimum and best, each with
  // one value for Wan0, Wan1 and Wan2. The list goes group by group and not by WAN, so the figures
  // of one WAN are three fields apart.
  uint32_t uiPingAvgWan0 = 0;
  uint32_t uiPingAvgWan1 = 0;
  uint32_t uiPingAvgWan2 = 0;
  uint32_t uiPingMaxWan0 = 0;
  uint32_t uiPingMaxWan1 = 0;
  uint32_t uiPingMaxWan2 = 0;
  uint32_t uiPingMinWan0 = 0;
  uint32_t uiPingMinWan1 = 0;
  uint32_t uiPingMinWan2 = 0;
  uint32_t uiPingBestWan0 = 0;
  uint32_t uiPingBestWan1 = 0;
  uint32_t uiPingBestWan2 = 0;
  template <class V> void Visit(V& v) {
    IEClientStatsV1::Visit(v);
    v.U32(uiPingAvgWan0, "uiPingAvgWan0");
    v.U32(uiPingAvgWan1, "uiPingAvgWan1");
    v.U32(uiPingAvgWan2, "uiPingAvgWan2");
    v.U32(uiPingMaxWan0, "uiPingMaxWan0");
    v.U32(uiPingMaxWan1, "uiPingMaxWan1");
    v.U32(uiPingMaxWan2, "uiPingMaxWan2");
    v.U32(uiPingMinWan0, "uiPingMinWan0");
    v.U32(uiPingMinWan1, "uiPingMinWan1");
    v.U32(uiPingMinWan2, "uiPingMinWan2");
    v.U32(uiPingBestWan0, "uiPingBestWan0");
    v.U32(uiPingBestWan1, "uiPingBestWan1");
    v.U32(uiPingBestWan2, "uiPingBestWan2");
  }
  ZORV_LEGACY_RECORD(IEClientStatsV2);
};

// MediaInfoV1 with four encapsulation flags.
struct IEMediaInfoV2 : IEMediaInfoV1 {
  SMediaEncapsulation tMediaEncapsulation;
  template <class V> void Visit(V& v) {
    IEMediaInfoV1::Visit(v);
    // The flags go behind the V1 body and thus behind its Encryption flag. Listing them next to
    // the codecs, as IELogonMediaInfoV1 does, would break the match between this element's
    // beginning and IEMediaInfoV1.
    tMediaEncapsulation.Visit(v);
  }
  ZORV_LEGACY_RECORD(IEMediaInfoV2);
};

// The four texts have different limits: 39 characters for the name, 63 each for Email and Event
// and 511 for Info, each with the closing zero on top. They come before the two numbers, so the
// numbers have no fixed offset in the body.
struct IEMailRequestV1 {
  std::string Username;
  std::string Email;
  std::string Event;
  std::string Info;
  int16_t Status = 0;
  uint16_t QoxProduct = 0;
  template <class V> void Visit(V& v) {
    v.Str(Username, 40, "Username");
    v.Str(Email, 64, "Email");
    v.Str(Event, 64, "Event");
    v.Str(Info, 512, "Info");
    v.I16(Status, "Status");
    v.U16(QoxProduct, "QoxProduct");
  }
  ZORV_LEGACY_RECORD(IEMailRequestV1);
};

// Only the two shared groups of IEMediaInfoV2, codecs first and encapsulation flags second,
// without addresses or ports. Both groups keep their own list, so a new flag in
// SMediaEncapsulation would change this element and IEMediaInfoV2 at once.
struct IELogonMediaInfoV1 {
  SLegacyCodecs tCodecs;
  SMediaEncapsulation tMediaEncapsulation;
  template <class V> void Visit(V& v) {
    tCodecs.Visit(v);
    tMediaEncapsulation.Visit(v);
  }
  ZORV_LEGACY_RECORD(IELogonMediaInfoV1);
};

// One forwarding target. It has no Visit of its own; IEForwardInfoV1 lists its two fields, so a
// field added here stays off the wire until that loop names it.
struct SForwardAlternative {
  bool enabled = false;
  std::string number;
  ZORV_LEGACY_RECORD(SForwardAlternative);
};

// A condition and three fixed alternatives. All three travel even when their enabled flag is
// false, which makes seven fields: the condition and three pairs of flag and number.
struct IEForwardInfoV1 {
  LegacyEnums::EForwardCondition Condition = LegacyEnums::fcNever;
  SForwardAlternative Alternative1;
  SForwardAlternative Alternative2;
  SForwardAlternative Alternative3;
  template <class V> void Visit(V& v) {
    v.E16(Condition, "Condition");
    // The loop runs over pointers because an initializer list holds copies. Looping over the three
    // alternatives by value would let a decoder fill temporary objects and leave the record itself
    // unchanged.
    for (SForwardAlternative* alternative : {&Alternative1, &Alternative2, &Alternative3}) {
      v.Bool(alternative->enabled, "enabled");
      v.Str(alternative->number, 40, "Alternative");
    }
  }
  ZORV_LEGACY_RECORD(IEForwardInfoV1);
};

struct IEQueryIdV1 {
  uint32_t queryid = 0;
  template <class V> void Visit(V& v) { v.U32(queryid, "queryid"); }
  ZORV_LEGACY_RECORD(IEQueryIdV1);
};

// Holds the sequence number being acknowledged. It has the same 32-bit width as the header's
// sequencenr, so any number sent there can be returned here unchanged.
struct IEGroupAcknowledgeV1 {
  uint32_t sequencenumber = 0;
  template <class V> void Visit(V& v) { v.U32(sequencenumber, "sequencenumber"); }
  ZORV_LEGACY_RECORD(IEGroupAcknowledgeV1);
};

// The full account of one finished call. The smaller IEPSTNCallStartStatsV1 and
// IEPSTNCallEndStatsV1 carry parts of it, the devices and connection types in the one and the
// packet counts in the other, each with their own copy of the fields.
struct IECallStatsV3 {
  LegacyEnums::ECallType CallType{};
  std::string Source;
  std::string Destination;
  std::string PublicAddress;
  std::string MacAddress;
  SLegacyDateTime CallStart;
  SLegacyDateTime ConnectionStart;
  uint32_t DialingDuration = 0;
  uint32_t RingingDuration = 0;
  uint32_t ConnectDuration = 0;
  uint16_t Codec = 0;
  LegacyEnums::EEndLocation EndLocation{};
  LegacyEnums::EEndCause EndCause = LegacyEnums::ecUndefined;
  std::string ClientVersion;
  std::string InputDevice;
  std::string OutputDevice;
  LegacyEnums::ENatType SourceConnType{};
  LegacyEnums::ENatType DestConnType{};
  uint32_t PacketsReceived = 0;
  uint32_t PacketsLost = 0;
  uint32_t AudibleSilencePeriods = 0;
  template <class V> void Visit(V& v) {
    using namespace LegacyText;
    v.E16(CallType, "CallType");
    // With kReadAsText the maximum binds the writer alone: a Source of 150 characters is sent as
    // its first 99, but a peer that sends all 150 is read in full. Code that stores the decoded
    // text must not count on the limit.
    v.Str(Source, 100, "Source", kReadAsText);
    v.Str(Destination, 100, "Destination", kReadAsText);
    v.Str(PublicAddress, 26, "PublicAddress", kReadAsText);
    // A maximum of 18 leaves 17 characters, which is just what six pairs of hexadecimal digits
    // with five separators need. IEMacAddressV1, by contrast, carries the address as six raw
    // bytes.
    v.Str(MacAddress, 18, "MacAddress", kReadAsText);
    v.DateTime(CallStart, "CallStart");
    v.DateTime(ConnectionStart, "ConnectionStart");
    v.U32(DialingDuration, "DialingDuration");
    v.U32(RingingDuration, "RingingDuration");
    v.U32(ConnectDuration, "ConnectDuration");
    v.U16(Codec, "Codec");
    v.E16(EndLocation, "EndLocation");
    v.E16(EndCause, "EndCause");
    // Fifteen characters are sent at most. A longer version text loses its end, so two versions
    // that differ only after the fifteenth character look the same to the receiver.
    v.Str(ClientVersion, 16, "ClientVersion", kReadAsText);
    v.Str(InputDevice, 40, "InputDevice", kReadAsText);
    v.Str(OutputDevice, 40, "OutputDevice", kReadAsText);
    v.E16(SourceConnType, "SourceConnType");
    v.E16(DestConnType, "DestConnType");
    v.U32(PacketsReceived, "PacketsReceived");
    v.U32(PacketsLost, "PacketsLost");
    v.U32(AudibleSilencePeriods, "AudibleSilencePeriods");
  }
  ZORV_LEGACY_RECORD(IECallStatsV3);
};

// Limited to 39 characters when sent and to no length when read, unlike displayname in
// IEUserInfoV2, which has the same maximum without that option.
struct IEDisplayNameV1 {
  std::string DisplayName;
  template <class V> void Visit(V& v) { v.Str(DisplayName, 40, "DisplayName", LegacyText::kReadAsText); }
  ZORV_LEGACY_RECORD(IEDisplayNameV1);
};

// Two 16-bit numbers before the name. They link the group to its place by number, so groups should
// be matched on the numbers and not on Groupname, which may be cut to 39 characters.
struct IEContactGroupV1 {
  uint16_t Root = 0;
  uint16_t Group = 0;
  std::string Groupname;
  template <class V> void Visit(V& v) {
    v.U16(Root, "Root");
    v.U16(Group, "Group");
    v.Str(Groupname, 40, "Groupname");
  }
  ZORV_LEGACY_RECORD(IEContactGroupV1);
};

struct IEApprovalTextV1 {
  std::string Text;
  template <class V> void Visit(V& v) { v.Str(Text, 256, "Text"); }
  ZORV_LEGACY_RECORD(IEApprovalTextV1);
};

struct IESessionTypeV1 {
  LegacyEnums::ESessionType eSessionType{};
  template <class V> void Visit(V& v) { v.E16(eSessionType, "eSessionType"); }
  ZORV_LEGACY_RECORD(IESessionTypeV1);
};

struct IEP2PForwardOriginalCallIdV1 {
  uint32_t uiOriginalCallId = 0;
  template <class V> void Visit(V& v) { v.U32(uiOriginalCallId, "uiOriginalCallId"); }
  ZORV_LEGACY_RECORD(IEP2PForwardOriginalCallIdV1);
};

// The writer sends up to 32767 characters and cuts the rest without reporting it through this
// record. A caller with a longer text has to split it beforehand to keep all of it.
struct IEChatTextV1 {
  std::string Text;
  template <class V> void Visit(V& v) { v.Str(Text, 32768, "Text", LegacyText::kReadAsText); }
  ZORV_LEGACY_RECORD(IEChatTextV1);
};

// Three destinations and not kLegacyArraySlots of them, and with no count: all three texts travel
// each time, and an unused one is empty. Changing the array size changes the wire layout, since
// the loop takes its length from the array.
struct IEStartForwardInfoV1 {
  bool bPSTNCallStarted = false;
  bool bRestartP2PCall = false;
  std::array<std::string, 3> asNewP2PDestination;
  template <class V> void Visit(V& v) {
    v.Bool(bPSTNCallStarted, "bPSTNCallStarted");
    v.Bool(bRestartP2PCall, "bRestartP2PCall");
    for (auto& destination : asNewP2PDestination) v.Str(destination, 40, "asNewP2PDestination");
  }
  ZORV_LEGACY_RECORD(IEStartForwardInfoV1);
};

// The part of the call statistics that is known when a call starts. The fields match those of
// IECallStatsV3 in limits and reading option, though there the connection types belong to a much
// longer list.
struct IEPSTNCallStartStatsV1 {
  std::string InputDevice;
  std::string OutputDevice;
  LegacyEnums::ENatType SourceConnType{};
  LegacyEnums::ENatType DestConnType{};
  template <class V> void Visit(V& v) {
    v.Str(InputDevice, 40, "InputDevice", LegacyText::kReadAsText);
    v.Str(OutputDevice, 40, "OutputDevice", LegacyText::kReadAsText);
    v.E16(SourceConnType, "SourceConnType");
    v.E16(DestConnType, "DestConnType");
  }
  ZORV_LEGACY_RECORD(IEPSTNCallStartStatsV1);
};

// The three counters that close IECallStatsV3, on their own in the same order. To get a loss rate,
// mind a PacketsReceived of zero before dividing.
struct IEPSTNCallEndStatsV1 {
  uint32_t PacketsReceived = 0;
  uint32_t PacketsLost = 0;
  uint32_t AudibleSilencePeriods = 0;
  template <class V> void Visit(V& v) {
    v.U32(PacketsReceived, "PacketsReceived");
    v.U32(PacketsLost, "PacketsLost");
    v.U32(AudibleSilencePeriods, "AudibleSilencePeriods");
  }
  ZORV_LEGACY_RECORD(IEPSTNCallEndStatsV1);
};

struct IEChecksumV1 {
  uint32_t Checksum = 0;
  template <class V> void Visit(V& v) { v.U32(Checksum, "Checksum"); }
  ZORV_LEGACY_RECORD(IEChecksumV1);
};

// A text without a stated purpose. Its writer keeps 4499 characters, far fewer than IEChatTextV1
// allows, and the reader accepts longer ones.
struct IEGenericTextV1 {
  std::string Text;
  template <class V> void Visit(V& v) { v.Str(Text, 4500, "Text", LegacyText::kReadAsText); }
  ZORV_LEGACY_RECORD(IEGenericTextV1);
};

// `searchflags` bits: 1 UserName, 2 DisplayName, 4 EmailAddress.
struct IESearchInfoV3 {
  // The bits are added together, so 5 stands for 1 plus 4 and covers the user name and the e-mail
  // address. With 0 no field is named at all.
  uint32_t searchflags = 0;
  std::string searchstring;
  uint16_t country = 0;
  std::string state;
  std::string city;
  uint16_t language = 0;
  LegacyEnums::EGender gender = LegacyEnums::genUnspecified;
  int16_t minage = 0;
  int16_t maxage = 0;
  bool LowPrio = false;
  // The fields of IESearchInfoV2 in the same order, with the flags in front and LowPrio behind.
  // Since the flags come first, the body does not begin like a V2 body and the record cannot build
  // on V2's list; a criterion added to one has to be added to the other by hand.
  template <class V> void Visit(V& v) {
    v.U32(searchflags, "searchflags");
    v.Str(searchstring, 40, "searchstring");
    v.U16(country, "country");
    v.Str(state, 40, "state");
    v.Str(city, 40, "city");
    v.U16(language, "language");
    v.E8(gender, "gender");
    v.I16(minage, "min. age");
    v.I16(maxage, "max. age");
    v.Bool(LowPrio, "LowPrio");
  }
  ZORV_LEGACY_RECORD(IESearchInfoV3);
};

// A count and five 32-bit slots. As with the codecs, the slots all travel and the count alone says
// how many are meant, so with a count of 0 the 20 bytes of slots are still there.
struct IERtpPayLoadTypeV1 {
  uint8_t uiRtpPayLoadTypes = 0;
  std::array<uint32_t, kLegacyArraySlots> auiRtpPayLoadTypes{};
  template <class V> void Visit(V& v) {
    v.Count(uiRtpPayLoadTypes, "uiRtpPayLoadTypes", true);
    for (auto& type : auiRtpPayLoadTypes) v.U32(type, "auiRtpPayLoadTypes");
  }
  ZORV_LEGACY_RECORD(IERtpPayLoadTypeV1);
};

// BalanceV2 with the expiry of the balance.
struct IEBalanceV3 : IEBalanceV2 {
  SLegacyDate expirydate;
  int32_t daysleft = 0;
  template <class V> void Visit(V& v) {
    // The expiry follows the whole V2 body, whose last field is the currency text. The date's
    // position in the bytes therefore varies with the length of that text.
    IEBalanceV2::Visit(v);
    v.Date(expirydate, "expirydate");
    v.I32(daysleft, "daysleft");
  }
  ZORV_LEGACY_RECORD(IEBalanceV3);
};

struct IEGatewaySpecifierV1 {
  uint32_t specifier = 0;
  template <class V> void Visit(V& v) { v.U32(specifier, "specifier"); }
  ZORV_LEGACY_RECORD(IEGatewaySpecifierV1);
};

struct IENodeSpecifierV1 {
  uint32_t specifier = 0;
  template <class V> void Visit(V& v) { v.U32(specifier, "specifier"); }
  ZORV_LEGACY_RECORD(IENodeSpecifierV1);
};

// The reason is an open 32-bit number sent in full, not one of the enumerations above, so no name
// table in this header applies to it. The text holds up to 255 characters.
struct IEReasonV1 {
  uint32_t eReason = 0;
  std::string sReason;
  template <class V> void Visit(V& v) {
    v.U32(eReason, "eReason");
    v.Str(sReason, 256, "sReason");
  }
  ZORV_LEGACY_RECORD(IEReasonV1);
};

// A kind of information and an on or off value for it. The only named kind is citWritingMessage,
// so value true with that kind reports that the other side is writing and false that it is not.
struct IEChatInfoV1 {
  LegacyEnums::EChatInfoType infotype{};
  bool value = false;
  template <class V> void Visit(V& v) {
    v.E16(infotype, "infotype");
    v.Bool(value, "value");
  }
  ZORV_LEGACY_RECORD(IEChatInfoV1);
};

// Both fields travel whether or not the flag is set. When bSessionId is false a reader still has
// to take the number from the wire, or it would lose its place in the body. The id has 16 bits
// here, against 32 in IESessionInfoV1.
struct IEUseP2PProxyV1 {
  bool bSessionId = false;
  uint16_t usSessionId = 0;
  template <class V> void Visit(V& v) {
    v.Bool(bSessionId, "bSessionId");
    v.U16(usSessionId, "usSessionId");
  }
  ZORV_LEGACY_RECORD(IEUseP2PProxyV1);
};

// The same body as BalanceV2 under its own type.
struct IEBalanceV4 : IEBalanceV2 {
  // No Visit is declared, so the inherited one lists the six fields of IEBalanceV2. The macro line
  // still matters: it makes the comparison belong to this type.
  ZORV_LEGACY_RECORD(IEBalanceV4);
};

// Like the expiry in IEBalanceV3 but finer, with a date and time in place of a date and seconds in
// place of days. The remaining time is signed, so it can go below zero.
struct IEVoucherExpirationInfoV1 {
  SLegacyDateTime expirydate;
  int32_t secondsleft = 0;
  template <class V> void Visit(V& v) {
    v.DateTime(expirydate, "expirydate");
    v.I32(secondsleft, "secondsleft");
  }
  ZORV_LEGACY_RECORD(IEVoucherExpirationInfoV1);
};

// One stored message with its id, its creation moment and its kind. The text is sent with up to
// 255 characters. IEQueuedMessageV2 puts the sender in front of this body.
struct IEQueuedMessageV1 {
  uint32_t messageId = 0;
  SLegacyDateTime creationdate;
  LegacyEnums::EQueuedMessageType messagetype{};
  std::string message;
  template <class V> void Visit(V& v) {
    v.U32(messageId, "messageId");
    v.DateTime(creationdate, "creationdate");
    v.E16(messagetype, "messagetype");
    v.Str(message, 256, "message", LegacyText::kReadAsText);
  }
  ZORV_LEGACY_RECORD(IEQueuedMessageV1);
};

// Two blocks of set-up charge, tariff and interval, first for the A side and then for the B side.
// Each block has the 20-byte layout of IEChargeInfoV1, which makes 40 bytes in all.
// IELeastCostClickToCallChargeInfoV1 takes over this list unchanged.
struct IEClickToCallChargeInfoV1 {
  int64_t iASideSetupCharge = 0;
  int64_t iASideTariff = 0;
  uint32_t uiASideTariffInterval = 0;
  int64_t iBSideSetupCharge = 0;
  int64_t iBSideTariff = 0;
  uint32_t uiBSideTariffInterval = 0;
  template <class V> void Visit(V& v) {
    v.I64(iASideSetupCharge, "iASideSetupCharge");
    v.I64(iASideTariff, "iASideTariff");
    v.U32(uiASideTariffInterval, "uiASideTariffInterval");
    v.I64(iBSideSetupCharge, "iBSideSetupCharge");
    v.I64(iBSideTariff, "iBSideTariff");
    v.U32(uiBSideTariffInterval, "uiBSideTariffInterval");
  }
  ZORV_LEGACY_RECORD(IEClickToCallChargeInfoV1);
};

// A block of bytes (BinaryDataV1 90, NgAdditionalCallControlVoipBearerMessageV1
// 322, NgErrorServerMessage 323): a 16-bit size, then the bytes.
struct IEBinaryDataV1 {
  std::vector<uint8_t> Data;
  // A 16-bit size can state up to 65535 bytes, so the result equals the length of Data for blocks
  // up to that size. The cast keeps the low 16 bits only: a Data of 65536 bytes would give 0. Keep
  // blocks within the limit when filling them.
  uint16_t Size() const { return static_cast<uint16_t>(Data.size()); }
  // Replaces the whole content and copies the bytes, so the caller may free its buffer afterwards.
  // A size of 0 empties the block. The source must hold `size` readable bytes and must not lie
  // inside Data itself, because assign may release that storage while it copies.
  void Set(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Data.assign(bytes, bytes + size);
  }
  template <class V> void Visit(V& v) { v.Binary(Data, "Data"); }
  ZORV_LEGACY_RECORD(IEBinaryDataV1);
};

// NgAdditionalCallControlVoipBearerMessageV1 (322): a call-control bearer
// message of the Ng codec, carried as its encoded bytes.
struct IENgAdditionalCallControlVoipBearerMessageV1 : IEBinaryDataV1 {
  // The body, Size, Set and Visit all come from IEBinaryDataV1. The separate struct gives the
  // element its own type, so it cannot be compared as equal to a different block by mistake of
  // type.
  ZORV_LEGACY_RECORD(IENgAdditionalCallControlVoipBearerMessageV1);
};

// NgErrorServerMessage (323): the error-server message of the Ng codec
// (messaging/ErrorServerMessage.h), carried as its encoded bytes. The
// encoder and the decoder move `Data` as it is, so the wire bytes never
// depend on the typed message; a receiver decodes them with GetMessage and
// a sender fills them with SetMessage.
struct IENgErrorServerMessage : IEBinaryDataV1 {
  // Decodes `Data` into `message`; false, with the decoder's reason in
  // message.GetErrorText(), when the bytes are no error-server message.
  bool GetMessage(Zorv::Ng::Messaging::CErrorServerMessage& message) const;
  // `Data` becomes the encoding of `message`; false, with `Data` as it was,
  // when the encoding is longer than a binary block may be.
  bool SetMessage(Zorv::Ng::Messaging::CErrorServerMessage& message);
  template <class V>
  void Visit(V& v) {
    // Forwards to the plain byte list and does nothing with the typed message. A malformed message
    // therefore does not show up while the element is encoded or decoded, only when GetMessage is
    // called, so its result has to be checked there.
    IEBinaryDataV1::Visit(v);
  }
  ZORV_LEGACY_RECORD(IENgErrorServerMessage);
};

struct IEQueuedMessageV2 : IEQueuedMessageV1 {
  std::string sender;
  template <class V> void Visit(V& v) {
    // The sender comes before the V1 body, the opposite of most derived records here, which
    // append. A reader that expects IEQueuedMessageV1 cannot read the start of this element, as
    // the first bytes belong to a text and not to the message id.
    v.Str(sender, 40, "sender", LegacyText::kReadAsText);
    IEQueuedMessageV1::Visit(v);
  }
  ZORV_LEGACY_RECORD(IEQueuedMessageV2);
};

struct IEEndLocationV1 {
  LegacyEnums::EEndLocation eEndLocation{};
  template <class V> void Visit(V& v) { v.E16(eEndLocation, "eEndLocation"); }
  ZORV_LEGACY_RECORD(IEEndLocationV1);
};

// The id is held and sent as text, up to 254 characters, and its form is not checked here.
// Equality compares the characters, so the same id in upper and lower case counts as two different
// ones.
struct IEGuidV1 {
  std::string Text;
  template <class V> void Visit(V& v) { v.Str(Text, 255, "Text", LegacyText::kReadAsText); }
  ZORV_LEGACY_RECORD(IEGuidV1);
};

struct IESmsChargeInfoV1 {
  int64_t iTotalCharge = 0;
  template <class V> void Visit(V& v) { v.I64(iTotalCharge, "iTotalCharge"); }
  ZORV_LEGACY_RECORD(IESmsChargeInfoV1);
};

// The phone-number part of IEUserInfoV2 as a separate element, with types and numbers paired by
// slot. Position is significant for equality: the same numbers in another order make a different
// record.
struct IEPhoneNrInfoV1 {
  std::array<LegacyEnums::EPhoneNrType, kLegacyArraySlots> phonenrtype{};
  std::array<std::string, kLegacyArraySlots> phonenr;
  template <class V> void Visit(V& v) {
    for (int i = 0; i < kLegacyArraySlots; ++i) {
      v.E16(phonenrtype[i], "phone-number type");
      v.Str(phonenr[i], 40, "phone number");
    }
  }
  ZORV_LEGACY_RECORD(IEPhoneNrInfoV1);
};

struct IEClientTypeV1 {
  LegacyEnums::EClientType eClientType{};
  template <class V> void Visit(V& v) { v.E16(eClientType, "eClientType"); }
  ZORV_LEGACY_RECORD(IEClientTypeV1);
};

// A 64-bit amount in the same representation as the tariffs in the charge records. The initial 0
// is also a possible limit, so the presence of the element, and not its value, tells whether a
// limit was set.
struct IEMaxTariffV1 {
  int64_t iMaxTariff = 0;
  template <class V> void Visit(V& v) { v.I64(iMaxTariff, "iMaxTariff"); }
  ZORV_LEGACY_RECORD(IEMaxTariffV1);
};

struct IEClickToCallTypeV1 {
  LegacyEnums::EClickToCallType eClickToCallType{};
  template <class V> void Visit(V& v) { v.E16(eClickToCallType, "eClickToCallType"); }
  ZORV_LEGACY_RECORD(IEClickToCallTypeV1);
};

// ---- Types 101 to 159 ----

struct IEAlternativeChargeInfoV2 {
  std::string sProductName;
  int64_t iSetupCharge = 0;
  int64_t iTariff = 0;
  uint32_t uiTariffInterval = 0;
  SLegacyDateTime tTariffActivationTime;
  template <class V> void Visit(V& v) {
    // A maximum of 0 means no maximum, not an empty text. The product name can thus be of any
    // length, and since it comes first, the charges behind it have no fixed offset.
    v.Str(sProductName, 0, "sProductName");
    v.I64(iSetupCharge, "iSetupCharge");
    v.I64(iTariff, "iTariff");
    v.U32(uiTariffInterval, "uiTariffInterval");
    v.DateTime(tTariffActivationTime, "tTariffActivationTime");
  }
  ZORV_LEGACY_RECORD(IEAlternativeChargeInfoV2);
};

// Held as a plain number and sent through E16, so the visitor's enumeration operations have to
// accept uint32_t as well as the enumeration types. Only 16 bits travel, so values above 65535 do
// not fit.
struct IESmsRequestTypeV1 {
  uint32_t eSmsRequestType = 0;
  template <class V> void Visit(V& v) { v.E16(eSmsRequestType, "eSmsRequestType"); }
  ZORV_LEGACY_RECORD(IESmsRequestTypeV1);
};

// Five flags in a fixed order and no count. The numbers in the names are the only link to what was
// verified, so they must keep their places in the list. IEVerifyTypeV1 has five fields numbered in
// the same way.
struct IEVerificationInfoV1 {
  bool Verified1 = false;
  bool Verified2 = false;
  bool Verified3 = false;
  bool Verified4 = false;
  bool Verified5 = false;
  template <class V> void Visit(V& v) {
    v.Bool(Verified1, "Verified1");
    v.Bool(Verified2, "Verified2");
    v.Bool(Verified3, "Verified3");
    v.Bool(Verified4, "Verified4");
    v.Bool(Verified5, "Verified5");
  }
  ZORV_LEGACY_RECORD(IEVerificationInfoV1);
};

// The same two fields that IEBalanceV3 adds to a balance, here as a body of their own. The date
// and the day count are independent values, and nothing here keeps them in step.
struct IEFreeDaysExpirationInfoV1 {
  SLegacyDate expirydate;
  int32_t daysleft = 0;
  template <class V> void Visit(V& v) {
    v.Date(expirydate, "expirydate");
    v.I32(daysleft, "daysleft");
  }
  ZORV_LEGACY_RECORD(IEFreeDaysExpirationInfoV1);
};

// A 64-bit number, whereas the Group of IEContactGroupV1 has 16 bits. Assigning this one to that
// field loses the upper bits for anything above 65535.
struct IEContactGroupNrV1 {
  int64_t GroupNr = 0;
  template <class V> void Visit(V& v) { v.I64(GroupNr, "GroupNr"); }
  ZORV_LEGACY_RECORD(IEContactGroupNrV1);
};

struct IEContactTypeV1 {
  LegacyEnums::EContactType eContactType = LegacyEnums::ctUnknown;
  template <class V> void Visit(V& v) { v.E16(eContactType, "eContactType"); }
  ZORV_LEGACY_RECORD(IEContactTypeV1);
};

struct IEDpcV1 {
  uint32_t uiDpc = 0;
  template <class V> void Visit(V& v) { v.U32(uiDpc, "uiDpc"); }
  ZORV_LEGACY_RECORD(IEDpcV1);
};

// A text without a maximum, so the name is sent as long as it is. The 40-character limit of the
// older name fields does not apply.
struct IENodeGroupV1 {
  std::string sNodeGroup;
  template <class V> void Visit(V& v) { v.Str(sNodeGroup, 0, "sNodeGroup"); }
  ZORV_LEGACY_RECORD(IENodeGroupV1);
};

struct IEMediaAddressV1 {
  SLegacyEndpoint tAddress;
  template <class V> void Visit(V& v) { v.Endpoint(tAddress, "tAddress"); }
  ZORV_LEGACY_RECORD(IEMediaAddressV1);
};

// The newest source: SourceV2's fields with bDummySource, in its own wire
// order.
struct IESourceV3 : IESourceV2 {
  bool bDummySource = false;
  // All five fields are written out because bDummySource travels second, in the middle of the
  // inherited ones. Calling IESourceV2's list and appending the flag would put it last. A field
  // added to V1 or V2 must be added here by hand.
  template <class V> void Visit(V& v) {
    v.E16(eType, "eType");
    v.Bool(bDummySource, "bDummySource");
    v.Str(sSource, 40, "sSource");
    v.Bool(bPresentationRest, "bPresentationRest");
    v.U16(Country, "Country");
  }
  ZORV_LEGACY_RECORD(IESourceV3);
};

struct IEClientDateTimeV1 {
  SLegacyDateTime datetime;
  template <class V> void Visit(V& v) { v.DateTime(datetime, "datetime"); }
  ZORV_LEGACY_RECORD(IEClientDateTimeV1);
};

// Sent as its first nine characters, read at any length.
struct IEVerificationCodeV1 {
  std::string VerificationCode;
  template <class V> void Visit(V& v) {
    v.Str(VerificationCode, 10, "VerificationCode", LegacyText::kReadAsText);
  }
  ZORV_LEGACY_RECORD(IEVerificationCodeV1);
};

// A 32-bit number for the carrier, not a telephone number, which this header keeps in texts so
// that leading zeros survive.
struct IECarrierNumberV1 {
  uint32_t uiCarrierNumber = 0;
  template <class V> void Visit(V& v) { v.U32(uiCarrierNumber, "uiCarrierNumber"); }
  ZORV_LEGACY_RECORD(IECarrierNumberV1);
};

// Mixes a country code, an amount, a class and a customer. IESmsBillingStatisticsInfoV2 appends
// the rule id to this list. The amount is the only 64-bit field; the body takes 4, 8, 4 and 4
// bytes, 20 together.
struct IESmsBillingStatisticsInfoV1 {
  uint32_t eUserIpIsoCountryCode = 0;
  int64_t iCharge = 0;
  int32_t iChargeClass = 0;
  uint32_t uiQoxCustomer = 0;
  template <class V> void Visit(V& v) {
    // Sent in the full 32 bits, unlike most enumerations here. Turning it into E16 for uniformity
    // would shorten the body by two bytes and misplace the charge behind it.
    v.E32(eUserIpIsoCountryCode, "eUserIpIsoCountryCode");
    v.I64(iCharge, "iCharge");
    v.I32(iChargeClass, "iChargeClass");
    v.U32(uiQoxCustomer, "uiQoxCustomer");
  }
  ZORV_LEGACY_RECORD(IESmsBillingStatisticsInfoV1);
};

struct IEVerificationCallDurationV1 {
  uint32_t uiVerificationCallDuration = 0;
  template <class V> void Visit(V& v) { v.U32(uiVerificationCallDuration, "uiVerificationCallDuration"); }
  ZORV_LEGACY_RECORD(IEVerificationCallDurationV1);
};

// Eight counters taken from one server, 32 bytes on the wire. The list does not say how they
// overlap, so do not expect the counts per status to add up to UsersLoggedOn.
struct IEUserServerStatsV1 {
  uint32_t UsersInMemory = 0;
  uint32_t UsersLoggedOn = 0;
  uint32_t UsersOnline = 0;
  uint32_t UsersOnlineSIP = 0;
  uint32_t UsersAway = 0;
  uint32_t UsersNotAvailable = 0;
  uint32_t UsersBusy = 0;
  uint32_t UsersAppearOffline = 0;
  template <class V> void Visit(V& v) {
    v.U32(UsersInMemory, "UsersInMemory");
    v.U32(UsersLoggedOn, "UsersLoggedOn");
    v.U32(UsersOnline, "UsersOnline");
    v.U32(UsersOnlineSIP, "UsersOnlineSIP");
    v.U32(UsersAway, "UsersAway");
    v.U32(UsersNotAvailable, "UsersNotAvailable");
    v.U32(UsersBusy, "UsersBusy");
    v.U32(UsersAppearOffline, "UsersAppearOffline");
  }
  ZORV_LEGACY_RECORD(IEUserServerStatsV1);
};

// The payload type for telephone events under RFC 2833, with a flag for the direction from TDM.
// RTP payload types have seven bits, so a valid one lies between 0 and 127 although the field has
// 32.
struct IERtpRfc2833InfoV1 {
  uint32_t uiRtpRfc2833PayloadType = 0;
  bool bDtmfFromTdmToRfc2833 = false;
  template <class V> void Visit(V& v) {
    v.U32(uiRtpRfc2833PayloadType, "uiRtpRfc2833PayloadType");
    v.Bool(bDtmfFromTdmToRfc2833, "bDtmfFromTdmToRfc2833");
  }
  ZORV_LEGACY_RECORD(IERtpRfc2833InfoV1);
};

// `eDtmfDirection` 1 Rtp, 2 Tdm.
struct IEDtmfInfoV1 {
  uint32_t eDtmfDirection = 0;
  std::string sDtmf;
  template <class V> void Visit(V& v) {
    v.E16(eDtmfDirection, "eDtmfDirection");
    // The digits are kept as text, which can hold the star and the hash key as well as leading
    // zeros, and have no maximum.
    v.Str(sDtmf, 0, "sDtmf");
  }
  ZORV_LEGACY_RECORD(IEDtmfInfoV1);
};

// Ties a codec to the RTP payload type used for it. The codec travels in 16 bits and the payload
// type in 32, six bytes together.
struct IECodecInfoV1 {
  uint32_t eCodec = 0;
  uint32_t uiRtpPayloadType = 0;
  template <class V> void Visit(V& v) {
    v.E16(eCodec, "eCodec");
    v.U32(uiRtpPayloadType, "uiRtpPayloadType");
  }
  ZORV_LEGACY_RECORD(IECodecInfoV1);
};

// Entries: 1 20msFrames, 2 30msFrames.
struct IEMediaFrameInfoV1 {
  uint8_t uiMediaFrameSizes = 0;
  std::array<uint32_t, kLegacyArraySlots> auiMediaFrameSizes{};
  template <class V> void Visit(V& v) {
    v.Count(uiMediaFrameSizes, "uiMediaFrameSizes", true);
    // Each entry takes 32 bits even though the known values are 1 and 2. The entries are codes,
    // not milliseconds: a 30 ms frame is the value 2, not 30.
    for (auto& size : auiMediaFrameSizes) v.E32(size, "auiMediaFrameSizes");
  }
  ZORV_LEGACY_RECORD(IEMediaFrameInfoV1);
};

// One byte. A Q.850 cause value has seven bits, so real causes lie between 0 and 127. It is a
// different numbering from EEndCause and must not be assigned to one without a mapping.
struct IEQ850CauseValueV1 {
  uint8_t ucQ850CauseValue = 0;
  template <class V> void Visit(V& v) { v.U8(ucQ850CauseValue, "ucQ850CauseValue"); }
  ZORV_LEGACY_RECORD(IEQ850CauseValueV1);
};

struct IESmsBillingStatisticsInfoV2 : IESmsBillingStatisticsInfoV1 {
  uint32_t eRuleId = 0;
  template <class V> void Visit(V& v) {
    // Runs the 20-byte V1 list and then adds the rule id in 32 bits. IESPRuleIdV1 sends the same
    // id in 16, so an id above 65535 can travel here but not there.
    IESmsBillingStatisticsInfoV1::Visit(v);
    v.E32(eRuleId, "eRuleId");
  }
  ZORV_LEGACY_RECORD(IESmsBillingStatisticsInfoV2);
};

struct IEEmailAddressV2 {
  std::string emailaddress;
  template <class V> void Visit(V& v) { v.Str(emailaddress, 0, "emailaddress"); }
  ZORV_LEGACY_RECORD(IEEmailAddressV2);
};

// The flag comes before the text. Both travel in either case, so a set flag does not mean that
// CallerId is empty, and a receiver must look at the two separately.
struct IECallerIdV2 {
  bool bDoNotModifyCallerId = false;
  std::string CallerId;
  template <class V> void Visit(V& v) {
    v.Bool(bDoNotModifyCallerId, "bDoNotModifyCallerId");
    v.Str(CallerId, 0, "CallerId");
  }
  ZORV_LEGACY_RECORD(IECallerIdV2);
};

struct IELeastCostChargeInfoV1 {
  int64_t iSetupCharge = 0;
  int64_t iTariff = 0;
  uint32_t uiTariffInterval = 0;
  template <class V> void Visit(V& v) {
    v.I64(iSetupCharge, "iSetupCharge");
    v.I64(iTariff, "iTariff");
    v.U32(uiTariffInterval, "uiTariffInterval");
  }
  ZORV_LEGACY_RECORD(IELeastCostChargeInfoV1);
};

// Adds no fields and inherits the list of IEClickToCallChargeInfoV1, so any change there shows up
// in this element too. The other two least-cost records repeat their fields instead and would have
// to be changed separately.
struct IELeastCostClickToCallChargeInfoV1 : IEClickToCallChargeInfoV1 {
  ZORV_LEGACY_RECORD(IELeastCostClickToCallChargeInfoV1);
};

struct IELeastCostSmsChargeInfoV1 {
  int64_t iTotalCharge = 0;
  template <class V> void Visit(V& v) { v.I64(iTotalCharge, "iTotalCharge"); }
  ZORV_LEGACY_RECORD(IELeastCostSmsChargeInfoV1);
};

struct IEExtendedChargeInfoV1 {
  uint32_t eReason = 0;
  template <class V> void Visit(V& v) { v.E16(eReason, "eReason"); }
  ZORV_LEGACY_RECORD(IEExtendedChargeInfoV1);
};

// Both fields travel whatever `fixed` says. With the flag false the number is still in the body
// and still takes part in equality, so two records that differ only in an unused number are not
// equal.
struct IEWanSpecifierV2 {
  bool fixed = false;
  uint32_t wannumber = 0;
  template <class V> void Visit(V& v) {
    v.Bool(fixed, "fixed");
    v.U32(wannumber, "wannumber");
  }
  ZORV_LEGACY_RECORD(IEWanSpecifierV2);
};

// The older form, with one total for the contacts. IEContactAttributesV2 breaks that total down by
// contact type and does not send a sum.
struct IEContactAttributesV1 {
  uint32_t uiNrOfGroups = 0;
  uint32_t uiNrOfContacts = 0;
  template <class V> void Visit(V& v) {
    v.U32(uiNrOfGroups, "uiNrOfGroups");
    v.U32(uiNrOfContacts, "uiNrOfContacts");
  }
  ZORV_LEGACY_RECORD(IEContactAttributesV1);
};

struct IEDisplayPictureChecksumV1 {
  uint32_t Checksum = 0;
  template <class V> void Visit(V& v) { v.U32(Checksum, "Checksum"); }
  ZORV_LEGACY_RECORD(IEDisplayPictureChecksumV1);
};

// The id is qualified by who created the file, in the way IECallIdV1 qualifies a call id by its
// initiator. Both sides can then count from the same start without clashing, as long as code
// compares the pair and not uiId alone.
struct IEFileIdV2 {
  bool bCreator = false;
  uint32_t uiId = 0;
  template <class V> void Visit(V& v) {
    v.Bool(bCreator, "bCreator");
    v.U32(uiId, "uiId");
  }
  ZORV_LEGACY_RECORD(IEFileIdV2);
};

// The field and its label are both called GroupNr, as in IEContactGroupNrV1. Anything that looks
// values up by label has to take the element type into account to tell the two apart.
struct IESmsIdV1 {
  int64_t GroupNr = 0;
  template <class V> void Visit(V& v) { v.I64(GroupNr, "GroupNr"); }
  ZORV_LEGACY_RECORD(IESmsIdV1);
};

struct IECallDurationV1 {
  uint32_t uiCallDuration = 0;
  template <class V> void Visit(V& v) { v.U32(uiCallDuration, "uiCallDuration"); }
  ZORV_LEGACY_RECORD(IECallDurationV1);
};

struct IEService_ONumberV1 {
  std::string sDestination;
  template <class V> void Visit(V& v) { v.Str(sDestination, 40, "sDestination"); }
  ZORV_LEGACY_RECORD(IEService_ONumberV1);
};

// Three 32-bit numbers, 12 bytes, in the order node, origin and destination. IEDpcV1 carries a
// uiDpc alone in the same width.
struct IEOutboundNodeOpcDpcSpecifierV1 {
  uint32_t uiNode = 0;
  uint32_t uiOpc = 0;
  uint32_t uiDpc = 0;
  template <class V> void Visit(V& v) {
    v.U32(uiNode, "uiNode");
    v.U32(uiOpc, "uiOpc");
    v.U32(uiDpc, "uiDpc");
  }
  ZORV_LEGACY_RECORD(IEOutboundNodeOpcDpcSpecifierV1);
};

// Twelve texts in fixed order, none with a maximum. An unused entry is sent as an empty text
// rather than left out, since the order is all that tells a reader which entry it is looking at.
struct IESmsVcardV1 {
  std::string Name;
  std::string Surname;
  std::string Organisation;
  std::string Tel_Main;
  std::string Tel_Cell;
  std::string Tel_Home;
  std::string Tel_Work;
  std::string Tel_Fax;
  std::string Email;
  std::string Url;
  std::string Address;
  std::string Note;
  template <class V> void Visit(V& v) {
    v.Str(Name, 0, "Name");
    v.Str(Surname, 0, "Surname");
    v.Str(Organisation, 0, "Organisation");
    v.Str(Tel_Main, 0, "Tel_Main");
    v.Str(Tel_Cell, 0, "Tel_Cell");
    v.Str(Tel_Home, 0, "Tel_Home");
    v.Str(Tel_Work, 0, "Tel_Work");
    v.Str(Tel_Fax, 0, "Tel_Fax");
    v.Str(Email, 0, "Email");
    v.Str(Url, 0, "Url");
    v.Str(Address, 0, "Address");
    v.Str(Note, 0, "Note");
  }
  ZORV_LEGACY_RECORD(IESmsVcardV1);
};

struct IEDirectRtpNumberV1 {
  uint32_t uiDirectRtpNumber = 0;
  template <class V> void Visit(V& v) { v.U32(uiDirectRtpNumber, "uiDirectRtpNumber"); }
  ZORV_LEGACY_RECORD(IEDirectRtpNumberV1);
};

// Up to five video codecs. Entries at or above `uiCodecCount` travel empty
// (the writer empties them in the record); `uiCodecCount` travels as held.
struct IEVideoCodecV1 {
  uint32_t uiPortNr = 0;
  std::string sTransport;
  // Says how many slots are in use and steers the texts in Visit. Set it before encoding: filling
  // CodecString while leaving this at 0 makes the writer empty all five texts.
  uint8_t uiCodecCount = 0;
  std::array<uint16_t, kLegacyArraySlots> CodecPrio{};
  std::array<std::string, kLegacyArraySlots> CodecString;
  std::array<std::string, kLegacyArraySlots> CodecFmtp;
  std::array<uint8_t, kLegacyArraySlots> CodecRtpMap{};
  template <class V> void Visit(V& v) {
    v.U32(uiPortNr, "uiPortNr");
    v.Str(sTransport, 40, "sTransport");
    // The count has to be visited before the texts. The loops below read uiCodecCount for each
    // slot, and while decoding it holds the peer's number only after this call.
    v.Count(uiCodecCount, "uiCodecCount", false);
    for (auto& prio : CodecPrio) v.U16(prio, "CodecPrio");
    // The loop bound is the array size and not the count, so a count of 200 from the wire never
    // leads past slot 4. With a count of 2, slots 0 and 1 keep their text and slots 2 to 4 get
    // kEmptied; with 5 or more none does. The body goes array by array: five priorities, five
    // names, five format texts, five map bytes.
    for (int i = 0; i < kLegacyArraySlots; ++i) {
      v.Str(CodecString[i], 100, "CodecString", i < uiCodecCount ? 0 : LegacyText::kEmptied);
    }
    for (int i = 0; i < kLegacyArraySlots; ++i) {
      v.Str(CodecFmtp[i], 100, "CodecFmtp", i < uiCodecCount ? 0 : LegacyText::kEmptied);
    }
    // The map bytes, like the priorities above, are sent as held in all five slots. Only the texts
    // are emptied beyond the count, so a reader must ignore the numbers in unused slots.
    for (auto& map : CodecRtpMap) v.U8(map, "CodecRtpMap");
  }
  ZORV_LEGACY_RECORD(IEVideoCodecV1);
};

struct IEPrefixV1 {
  std::string Prefix;
  template <class V> void Visit(V& v) { v.Str(Prefix, 40, "Prefix"); }
  ZORV_LEGACY_RECORD(IEPrefixV1);
};

// Carried as a 16-bit number without an enumeration in this header. The initial 0 has no meaning
// assigned here, so rely on the element's presence to see whether a result was given.
struct IESmsResultV1 {
  uint32_t eSmsResult = 0;
  template <class V> void Visit(V& v) { v.E16(eSmsResult, "eSmsResult"); }
  ZORV_LEGACY_RECORD(IESmsResultV1);
};

// The rule id of SmsBillingStatisticsInfoV2, carried in 16 bits here.
struct IESPRuleIdV1 {
  uint32_t eRuleId = 0;
  template <class V> void Visit(V& v) { v.E16(eRuleId, "eRuleId"); }
  ZORV_LEGACY_RECORD(IESPRuleIdV1);
};

// A general span with the body of IEHeartbeatIntervalV1. The unit must be set with the value, as
// it starts at 0, Unspecified.
struct IEIntervalV1 {
  SLegacyInterval interval;
  template <class V> void Visit(V& v) { v.Interval(interval, "interval"); }
  ZORV_LEGACY_RECORD(IEIntervalV1);
};

struct IEAccountCreationDateV1 {
  SLegacyDateTime datetime;
  template <class V> void Visit(V& v) { v.DateTime(datetime, "datetime"); }
  ZORV_LEGACY_RECORD(IEAccountCreationDateV1);
};

// ---- Types 256 to 335 ----

struct IEChargeInfoV2 : IEChargeInfoV1 {
  int32_t iChargeClass = 0;
  template <class V> void Visit(V& v) {
    // The class follows the three V1 fields, which makes 24 bytes instead of 20. It is signed, as
    // is iChargeClass in IESmsBillingStatisticsInfoV1.
    IEChargeInfoV1::Visit(v);
    v.I32(iChargeClass, "iChargeClass");
  }
  ZORV_LEGACY_RECORD(IEChargeInfoV2);
};

struct IESmsCarrierExcludeV1 {
  uint32_t uiSmsCarrier = 0;
  template <class V> void Visit(V& v) { v.U32(uiSmsCarrier, "uiSmsCarrier"); }
  ZORV_LEGACY_RECORD(IESmsCarrierExcludeV1);
};

// Places one part within a message of partcount parts. The record does not check that part fits
// partcount, nor that partcount is above zero, so code that assembles parts must test both before
// using them as an index or a size. IEMultiPartV2 adds a reference to these two.
struct IEMultiPartV1 {
  uint32_t part = 0;
  uint32_t partcount = 0;
  template <class V> void Visit(V& v) {
    v.U32(part, "part");
    v.U32(partcount, "partcount");
  }
  ZORV_LEGACY_RECORD(IEMultiPartV1);
};

// Reports which kinds of change occurred as four separate flags next to an action number. More
// than one flag can be set in the same record.
struct IEAutoModifyContactStatsV1 {
  uint32_t Action = 0;
  bool DoNotAskAgain = false;
  bool EmailAddressChange = false;
  bool NumberAdded = false;
  bool OtherFieldModified = false;
  template <class V> void Visit(V& v) {
    v.U32(Action, "Action");
    v.Bool(DoNotAskAgain, "DoNotAskAgain");
    v.Bool(EmailAddressChange, "EmailAddressChange");
    v.Bool(NumberAdded, "NumberAdded");
    v.Bool(OtherFieldModified, "OtherFieldModified");
  }
  ZORV_LEGACY_RECORD(IEAutoModifyContactStatsV1);
};

// The handle is carried as 32 bits, also where a native handle is wider. The text is unlimited
// here, in contrast to IEGuidV1, whose writer stops at 254 characters.
struct IEWindowMsgV1 {
  uint32_t WindowHandle = 0;
  uint32_t Message = 0;
  std::string Guid;
  template <class V> void Visit(V& v) {
    v.U32(WindowHandle, "WindowHandle");
    v.U32(Message, "Message");
    v.Str(Guid, 0, "Guid");
  }
  ZORV_LEGACY_RECORD(IEWindowMsgV1);
};

// The same body as IEPasswordV1 under its own type, so one message can hold the old password
// beside the new one. The same care applies to visitors that print values.
struct IEOldPasswordV1 {
  std::string password;
  template <class V> void Visit(V& v) { v.Str(password, 40, "password"); }
  ZORV_LEGACY_RECORD(IEOldPasswordV1);
};

struct IEOldEmailAddressV2 {
  std::string emailaddress;
  template <class V> void Visit(V& v) { v.Str(emailaddress, 0, "emailaddress"); }
  ZORV_LEGACY_RECORD(IEOldEmailAddressV2);
};

struct IEBonusV1 {
  bool bonusduration = false;
  bool bonussms = false;
  template <class V> void Visit(V& v) {
    v.Bool(bonusduration, "bonusduration");
    v.Bool(bonussms, "bonussms");
  }
  ZORV_LEGACY_RECORD(IEBonusV1);
};

struct IEQoxUserPropertiesV1 {
  bool RegularOrder = false;
  template <class V> void Visit(V& v) { v.Bool(RegularOrder, "RegularOrder"); }
  ZORV_LEGACY_RECORD(IEQoxUserPropertiesV1);
};

struct IEValidateDateV1 {
  SLegacyDate validatedate;
  template <class V> void Visit(V& v) { v.Date(validatedate, "validatedate"); }
  ZORV_LEGACY_RECORD(IEValidateDateV1);
};

struct IEDialoutRequestTypeV1 {
  uint32_t eDialoutRequestType = 0;
  template <class V> void Visit(V& v) { v.E16(eDialoutRequestType, "eDialoutRequestType"); }
  ZORV_LEGACY_RECORD(IEDialoutRequestTypeV1);
};

struct IET38InfoV1 {
  uint32_t uiFaxMaxDatagram = 0;
  uint32_t uiFaxSpeed = 0;
  template <class V> void Visit(V& v) {
    v.U32(uiFaxMaxDatagram, "uiFaxMaxDatagram");
    v.U32(uiFaxSpeed, "uiFaxSpeed");
  }
  ZORV_LEGACY_RECORD(IET38InfoV1);
};

// The two flags of IEBonusV1 followed by a third. It is written out separately, so V1 and V2 have
// to be kept alike by hand in their first two fields.
struct IEBonusV2 {
  bool bonusduration = false;
  bool bonussms = false;
  bool bonusfreedays = false;
  template <class V> void Visit(V& v) {
    v.Bool(bonusduration, "bonusduration");
    v.Bool(bonussms, "bonussms");
    v.Bool(bonusfreedays, "bonusfreedays");
  }
  ZORV_LEGACY_RECORD(IEBonusV2);
};

// Five 16-bit values, 10 bytes. They are separate members and not an array, so each has its own
// label and a loop over them needs their names.
struct IEVerifyTypeV1 {
  LegacyEnums::EVerifyType eVerifyType1{};
  LegacyEnums::EVerifyType eVerifyType2{};
  LegacyEnums::EVerifyType eVerifyType3{};
  LegacyEnums::EVerifyType eVerifyType4{};
  LegacyEnums::EVerifyType eVerifyType5{};
  template <class V> void Visit(V& v) {
    v.E16(eVerifyType1, "eVerifyType1");
    v.E16(eVerifyType2, "eVerifyType2");
    v.E16(eVerifyType3, "eVerifyType3");
    v.E16(eVerifyType4, "eVerifyType4");
    v.E16(eVerifyType5, "eVerifyType5");
  }
  ZORV_LEGACY_RECORD(IEVerifyTypeV1);
};

struct IEProcessOriginV1 {
  uint32_t uiServerId = 0;
  std::string sServer;
  template <class V> void Visit(V& v) {
    v.U32(uiServerId, "uiServerId");
    v.Str(sServer, 0, "sServer");
  }
  ZORV_LEGACY_RECORD(IEProcessOriginV1);
};

struct IETransactionStateV1 {
  std::string TransactionState;
  template <class V> void Visit(V& v) { v.Str(TransactionState, 0, "TransactionState"); }
  ZORV_LEGACY_RECORD(IETransactionStateV1);
};

// The number is an identifier in 32 bits and not a dialable number, which this header would hold
// as text.
struct IEMyGeoNumberIdV1 {
  uint32_t GeoNumberId = 0;
  template <class V> void Visit(V& v) { v.U32(GeoNumberId, "GeoNumberId"); }
  ZORV_LEGACY_RECORD(IEMyGeoNumberIdV1);
};

struct IEVerificationAttemptsV1 {
  uint32_t uiVerificationAttempts = 0;
  template <class V> void Visit(V& v) { v.U32(uiVerificationAttempts, "uiVerificationAttempts"); }
  ZORV_LEGACY_RECORD(IEVerificationAttemptsV1);
};

// The conversion is a whole number with no scale in the record, so the two sides must agree on it.
// The currency text has no maximum, where IEBalanceV2 stops at four characters.
struct IECurrencyDetailsV1 {
  int64_t Conversion = 0;
  std::string Currency;
  template <class V> void Visit(V& v) {
    v.I64(Conversion, "Conversion");
    v.Str(Currency, 0, "Currency");
  }
  ZORV_LEGACY_RECORD(IECurrencyDetailsV1);
};

// `status` 0 Disabled, 1 Enabled.
struct IEAccountStatusV1 {
  int16_t status = 0;
  template <class V> void Visit(V& v) { v.I16(status, "status"); }
  ZORV_LEGACY_RECORD(IEAccountStatusV1);
};

// Describes one change to a subscription. The times are relative and signed, and nothing here
// names the moment they count from. The type and the country code are listed as plain I32 and not
// as enumerations, so they take four bytes each and keep their sign.
struct IESubscriptionMutationV1 {
  int64_t i64Identifier = 0;
  int32_t iSubscriptionServerTypeId = 0;
  int32_t iRelativeStartTime = 0;
  int32_t iRelativeEndTime = 0;
  int32_t iSecondsLeft = 0;
  bool bActive = false;
  int32_t iVersion = 0;
  int32_t eSubscriptionType = 0;
  int32_t eIsoCountryCode = 0;
  template <class V> void Visit(V& v) {
    v.I64(i64Identifier, "i64Identifier");
    v.I32(iSubscriptionServerTypeId, "iSubscriptionServerTypeId");
    v.I32(iRelativeStartTime, "iRelativeStartTime");
    v.I32(iRelativeEndTime, "iRelativeEndTime");
    v.I32(iSecondsLeft, "iSecondsLeft");
    v.Bool(bActive, "bActive");
    v.I32(iVersion, "iVersion");
    v.I32(eSubscriptionType, "eSubscriptionType");
    v.I32(eIsoCountryCode, "eIsoCountryCode");
  }
  ZORV_LEGACY_RECORD(IESubscriptionMutationV1);
};

// `method` 1 UDP, 2 TCP, 3 SIP, 4 H323, 5 VTP, 6 SSL, 7 Tunnel.
struct IEConnectionMethodV1 {
  int16_t method = 0;
  // Sent as a signed 16-bit integer and not through an enumeration operation, although it is a
  // code. For the values 1 to 7 the bytes are the same as an E16 would give.
  template <class V> void Visit(V& v) { v.I16(method, "method"); }
  ZORV_LEGACY_RECORD(IEConnectionMethodV1);
};

struct IEHttpsProxyAddressV1 {
  SLegacyEndpoint tHttpsProxyAddress;
  template <class V> void Visit(V& v) { v.Endpoint(tHttpsProxyAddress, "tHttpsProxyAddress"); }
  ZORV_LEGACY_RECORD(IEHttpsProxyAddressV1);
};

// The 64-bit identifier that IESubscriptionMutationV1 also begins with. The width matters when
// storing it: a 32-bit variable would not hold every value.
struct IESubscriptionIdentifier {
  int64_t i64Identifier = 0;
  template <class V> void Visit(V& v) { v.I64(i64Identifier, "i64Identifier"); }
  ZORV_LEGACY_RECORD(IESubscriptionIdentifier);
};

struct IEChargedV1 {
  bool Charged = false;
  template <class V> void Visit(V& v) { v.Bool(Charged, "Charged"); }
  ZORV_LEGACY_RECORD(IEChargedV1);
};

struct IESubscriptionInfoV1 {
  bool bCanBuySubscription = false;
  template <class V> void Visit(V& v) { v.Bool(bCanBuySubscription, "bCanBuySubscription"); }
  ZORV_LEGACY_RECORD(IESubscriptionInfoV1);
};

// `eConnectionType` 0 Don't Care, 1 WiFi, 2 Cellular, 3 BlackBerryBis,
// 4 BlackBerryMds, 5 Ethernet.
struct IEConnectionTypeV1 {
  uint32_t eConnectionType = 0;
  template <class V> void Visit(V& v) { v.E16(eConnectionType, "eConnectionType"); }
  ZORV_LEGACY_RECORD(IEConnectionTypeV1);
};

// One signed 64-bit amount, as in IESmsChargeInfoV1 and IELeastCostSmsChargeInfoV1. The three
// bodies are identical, so the element type alone tells them apart.
struct IETotalChargeV1 {
  int64_t iTotalCharge = 0;
  template <class V> void Visit(V& v) { v.I64(iTotalCharge, "iTotalCharge"); }
  ZORV_LEGACY_RECORD(IETotalChargeV1);
};

struct IEVerificationStatusV1 {
  uint32_t status = 0;
  template <class V> void Visit(V& v) { v.E16(status, "status"); }
  ZORV_LEGACY_RECORD(IEVerificationStatusV1);
};

struct IEPlatformIdV1 {
  int16_t PlatformId = 0;
  template <class V> void Visit(V& v) { v.I16(PlatformId, "PlatformId"); }
  ZORV_LEGACY_RECORD(IEPlatformIdV1);
};

// Repeats the two fields of IEMultiPartV1 and adds messageref, 12 bytes in all. With the
// reference, parts of different messages that arrive mixed can be grouped first and ordered by
// part afterwards.
struct IEMultiPartV2 {
  uint32_t part = 0;
  uint32_t partcount = 0;
  uint32_t messageref = 0;
  template <class V> void Visit(V& v) {
    v.U32(part, "part");
    v.U32(partcount, "partcount");
    v.U32(messageref, "messageref");
  }
  ZORV_LEGACY_RECORD(IEMultiPartV2);
};

// Entries: 0 None, 1 AesMasterKey, 2 AesSessionKey, 3 RC4. The count travels
// as held.
struct IEMediaEncryptionV1 {
  uint8_t uiMediaEncryptionCount = 0;
  std::array<uint32_t, kLegacyArraySlots> MediaEncryption{};
  template <class V> void Visit(V& v) {
    // Passing false leaves the count uncapped, so what a peer or caller put there arrives as it
    // is. Limit it to kLegacyArraySlots before using it to walk MediaEncryption: the array has
    // five entries however large the count is.
    v.Count(uiMediaEncryptionCount, "uiMediaEncryptionCount", false);
    for (auto& kind : MediaEncryption) v.E16(kind, "MediaEncryption");
  }
  ZORV_LEGACY_RECORD(IEMediaEncryptionV1);
};

struct IERequireTcpTransportV1 {
  bool bRequireTcpTransport = false;
  template <class V> void Visit(V& v) { v.Bool(bRequireTcpTransport, "bRequireTcpTransport"); }
  ZORV_LEGACY_RECORD(IERequireTcpTransportV1);
};

// Six separate flags, of which three are named as reserved. The reserved ones do travel, so they
// occupy their places in the body and have to stay in the list.
struct IEInboundCapabilitiesV1 {
  bool bP2PCall = false;
  bool bPSTNCall = false;
  bool bChat = false;
  bool bReserved1 = false;
  bool bReserved2 = false;
  bool bReserved3 = false;
  template <class V> void Visit(V& v) {
    v.Bool(bP2PCall, "bP2PCall");
    v.Bool(bPSTNCall, "bPSTNCall");
    v.Bool(bChat, "bChat");
    v.Bool(bReserved1, "bReserved1");
    v.Bool(bReserved2, "bReserved2");
    v.Bool(bReserved3, "bReserved3");
  }
  ZORV_LEGACY_RECORD(IEInboundCapabilitiesV1);
};

// The number of IEConnectionTypeV1 with a free text behind it. The text can describe a connection
// for which the number has no name, and it may be empty.
struct IEConnectionTypeV2 {
  uint32_t eConnectionType = 0;
  std::string sConnectionType;
  template <class V> void Visit(V& v) {
    v.E16(eConnectionType, "eConnectionType");
    v.Str(sConnectionType, 0, "sConnectionType");
  }
  ZORV_LEGACY_RECORD(IEConnectionTypeV2);
};

// `reason` 0 Unknown, 1 Customer, 2 Vello, 3 Hacked.
struct IEAccountStatusV2 {
  // The same signed field as in IEAccountStatusV1, followed by a reason. The reason travels for an
  // enabled account as well, where its initial 0, Unknown, is the natural value.
  int16_t status = 0;
  int16_t reason = 0;
  template <class V> void Visit(V& v) {
    v.I16(status, "status");
    v.I16(reason, "reason");
  }
  ZORV_LEGACY_RECORD(IEAccountStatusV2);
};

// The five contact counts follow EContactType from value 0 to value 4, so a new contact type would
// need a field of its own here and a changed body. Adding the five gives a total comparable to
// uiNrOfContacts in IEContactAttributesV1. Six counters make 24 bytes.
struct IEContactAttributesV2 {
  uint32_t uiNrOfGroups = 0;
  uint32_t uiNrOfUnknownContacts = 0;
  uint32_t uiNrOfKelvaroContacts = 0;
  uint32_t uiNrOfDirectNumberContacts = 0;
  uint32_t uiNrOfOutlookContacts = 0;
  uint32_t uiNrOfPellaroContacts = 0;
  template <class V> void Visit(V& v) {
    v.U32(uiNrOfGroups, "uiNrOfGroups");
    v.U32(uiNrOfUnknownContacts, "uiNrOfUnknownContacts");
    v.U32(uiNrOfKelvaroContacts, "uiNrOfKelvaroContacts");
    v.U32(uiNrOfDirectNumberContacts, "uiNrOfDirectNumberContacts");
    v.U32(uiNrOfOutlookContacts, "uiNrOfOutlookContacts");
    v.U32(uiNrOfPellaroContacts, "uiNrOfPellaroContacts");
  }
  ZORV_LEGACY_RECORD(IEContactAttributesV2);
};

struct IEPublicAddressIPV6V1 {
  SLegacyEndpoint6 address;
  template <class V> void Visit(V& v) { v.Endpoint6(address, "address"); }
  ZORV_LEGACY_RECORD(IEPublicAddressIPV6V1);
};

struct IEVoipStatReferenceV1 {
  std::string sGenerationPoint;
  uint32_t uiTransactionNumber = 0;
  template <class V> void Visit(V& v) {
    v.Str(sGenerationPoint, 0, "sGenerationPoint");
    v.U32(uiTransactionNumber, "uiTransactionNumber");
  }
  ZORV_LEGACY_RECORD(IEVoipStatReferenceV1);
};

// Begins with the two fields of IEVoipStatReferenceV1 and adds the country, the autonomous system
// number and the gateway address. It does not derive from V1, so the shared fields stand in both
// lists.
struct IEVoipStatReferenceV2 {
  std::string sGenerationPoint;
  uint32_t uiTransactionNumber = 0;
  int32_t eCountry = 0;  // ISO 3166 numeric
  uint32_t uiASN = 0;
  uint32_t tGatewayIpAddress = 0;  // network order as it travels
  template <class V> void Visit(V& v) {
    v.Str(sGenerationPoint, 0, "sGenerationPoint");
    v.U32(uiTransactionNumber, "uiTransactionNumber");
    v.I32(eCountry, "eCountry");
    v.U32(uiASN, "uiASN");
    // Listed with Ipv4 and not with U32 because the field already holds its bytes in network
    // order. U32 would treat it as a host number and turn the bytes round on a little-endian
    // machine.
    v.Ipv4(tGatewayIpAddress, "tGatewayIpAddress");
  }
  ZORV_LEGACY_RECORD(IEVoipStatReferenceV2);
};

// The highest version comes first on the wire and the lowest second. Both are signed, despite the
// prefix of their names, and nothing here makes sure that the minimum is not above the maximum.
struct IERIRAVersionV1 {
  int32_t uiRIRAVersionMax = 0;
  int32_t uiRIRAVersionMin = 0;
  template <class V> void Visit(V& v) {
    v.I32(uiRIRAVersionMax, "uiRIRAVersionMax");
    v.I32(uiRIRAVersionMin, "uiRIRAVersionMin");
  }
  ZORV_LEGACY_RECORD(IERIRAVersionV1);
};

struct IEResellerQoxInfo {
  uint32_t uiQoxCustomerNr = 0;
  uint16_t usProduct = 0;
  template <class V> void Visit(V& v) {
    v.U32(uiQoxCustomerNr, "uiQoxCustomerNr");
    v.U16(usProduct, "usProduct");
  }
  ZORV_LEGACY_RECORD(IEResellerQoxInfo);
};

// A count and that many IPv4 end points; the count is the array's size.
struct IEMediaEndPoints {
  std::vector<SLegacyEndpoint> EndPoints;
  // Derived from the vector each time, so there is no stored count that could disagree with the
  // entries. This differs from the five-slot records, where count and slots are set separately.
  uint32_t uiNumberOfEndPoints() const { return static_cast<uint32_t>(EndPoints.size()); }
  // Copies `count` entries and drops the earlier ones; a count of 0 leaves the list empty. The
  // source must not point into EndPoints itself, because assign may free the old storage before
  // the copy is done.
  void SetEndPoints(const SLegacyEndpoint* entries, uint32_t count) { EndPoints.assign(entries, entries + count); }
  template <class V> void Visit(V& v) { v.EndPoints(EndPoints, "uiNumberOfEndPoints"); }
  ZORV_LEGACY_RECORD(IEMediaEndPoints);
};

struct IEAppInfo {
  std::string sName;
  std::string sVersion;
  template <class V> void Visit(V& v) {
    v.Str(sName, 0, "sName");
    v.Str(sVersion, 0, "sVersion");
  }
  ZORV_LEGACY_RECORD(IEAppInfo);
};

// Starts as saDisallowed, so an unfilled record does not grant SIP use. Permission has to be set
// explicitly.
struct IESipAllowed {
  LegacyEnums::ESipAllowed Allowed = LegacyEnums::saDisallowed;
  template <class V> void Visit(V& v) { v.E16(Allowed, "Allowed"); }
  ZORV_LEGACY_RECORD(IESipAllowed);
};

// 1 Operator, 2 Ordinary, 3 Priority, 4 Data, 5 Test, 6 Payphone,
// 7 Cellular, 8 CellularRoaming.
struct IECallingPartysCategory {
  uint32_t CallingPartysCategory = 0;
  template <class V> void Visit(V& v) { v.E16(CallingPartysCategory, "CallingPartysCategory"); }
  ZORV_LEGACY_RECORD(IECallingPartysCategory);
};

// A bare 32-bit number without a unit or an upper bound in the record, so a percentage cannot be
// assumed from it.
struct IEProgress {
  uint32_t uiProgress = 0;
  template <class V> void Visit(V& v) { v.U32(uiProgress, "uiProgress"); }
  ZORV_LEGACY_RECORD(IEProgress);
};

// A country together with the moment it was obtained, so that a receiver can judge how old the
// information is. The country is 16 bits wide, as in IECountryV1.
struct IENawCountryV1 {
  uint16_t country = 0;  // ISO 3166 numeric
  SLegacyDateTime retrievetime;
  template <class V> void Visit(V& v) {
    v.U16(country, "country");
    v.DateTime(retrievetime, "retrievetime");
  }
  ZORV_LEGACY_RECORD(IENawCountryV1);
};

struct IENativeCellularNetworkType {
  std::string sNativeCellularNetworkType;
  template <class V> void Visit(V& v) { v.Str(sNativeCellularNetworkType, 0, "sNativeCellularNetworkType"); }
  ZORV_LEGACY_RECORD(IENativeCellularNetworkType);
};

// ---- Holders of one value and unknown elements ----

// One text under a type fixed at construction (FirstNameV1, ResellerName...).
struct IESingleString {
  // Serves as the default constructor too, with type 0. It is explicit so that a plain number does
  // not silently turn into a text holder.
  explicit IESingleString(uint16_t type = 0) : Type(type) {}
  // Not listed in Visit, because it names the element and is no part of the body. It does count
  // for equality, and copying a whole holder over another copies the type as well, so assign Value
  // alone when only the text is to change.
  uint16_t Type;
  std::string Value;
  template <class V> void Visit(V& v) { v.Str(Value, 0, "Value", LegacyText::kTrimOnRead); }
  ZORV_LEGACY_RECORD(IESingleString);
};

// One number under a type fixed at construction (FileSizeV1, AudioViaVtp...).
struct IESingleUInt {
  // Explicit for a stronger reason than above: the holder also contains a number, and an implicit
  // conversion would let a value be taken for the type. Write the value to uiValue after
  // construction.
  explicit IESingleUInt(uint16_t type = 0) : Type(type) {}
  uint16_t Type;
  uint32_t uiValue = 0;
  // Only the value is listed, four bytes. The type has to be supplied from outside when the
  // element is encoded, just as for IESingleString.
  template <class V> void Visit(V& v) { v.U32(uiValue, "uiValue"); }
  ZORV_LEGACY_RECORD(IESingleUInt);
};

// An element of a type the decoder does not know, kept to be sent on as it
// came.
struct IEUnknown {
  // The type number as received. It is kept as a bare number because no record exists for it, and
  // there is no Visit either: the bytes cannot be split into fields, so this element has to be
  // handled apart from the listed ones.
  uint16_t Identifier = 0;
  std::vector<uint8_t> Data;
  // Follows the same rule as IEBinaryDataV1::Size: right for up to 65535 bytes, the most that 16
  // bits can state.
  uint16_t DataSize() const { return static_cast<uint16_t>(Data.size()); }
  ZORV_LEGACY_RECORD(IEUnknown);
};

#undef ZORV_LEGACY_RECORD
