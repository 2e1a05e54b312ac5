// The legacy signalling message.
//
// CVoipSignalingMessageV2 is the older binary message of the service: logon,
// contacts, calls, chat, SMS, queued messages, verification and file transfer
// travel in it. One object holds one message of any message type as plain
// values: a header, one record per information element (IE) with its
// presence flag, four lists for the IEs that may repeat, and the IEs of
// unknown types that a decode kept. The engine fills records and flags
// directly and calls Encode, which writes the message into the object's own
// buffer behind a prefix the caller reserves; a receiver calls Decode on a
// fresh object and reads the records whose flags are set.
//
// Wire frame: the reserved prefix (zeros), a flags byte (bit 0: the rest is
// enciphered by the transport), the IEs as type (16 bits), body length
// (16 bits) and body, then EndOfMessage (type 46, length 0). Integers are
// big-endian; positions and lengths are 16 bits, so a message with its
// prefix stays within 65,535 bytes.
//
// The encoder also writes the older versions of some IEs, derived from the
// newer one that is present, so that older receivers understand the message;
// the decoder fills newer versions from older ones it receives. Failures are
// a false result with a code in m_uiErrorCode (EErrorCode); nothing is
// traced.
//
// Threads: none of its own. Each object is used by one thread at a time,
// GetEncodedLength included (it measures with scratch records of the object).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signalling/SignalingElements.h"

// Every element type the message holds, in the order the encoder writes
// them: X(type, name, form, record, named). `form` says how the element is
// held and handled (Header, Record, Flag, Repeated, SingleString, SingleUInt,
// WriteOnly: written but never read; ReadOnly: read, written only as the copy
// of its newer version or never); `named` is false for the types that the
// element-type name table does not name.
#define ZORV_LEGACY_ELEMENTS(X) \
  X(37, HeaderV2, Header, IEHeaderV2, true) \
  X(2, UsernameV1, Repeated, IEUsernameV1, true) \
  X(3, PasswordV1, Record, IEPasswordV1, true) \
  X(264, OldPasswordV1, Record, IEOldPasswordV1, true) \
  X(126, EmailAddressV2, Record, IEEmailAddressV2, true) \
  X(268, OldEmailAddressV2, Record, IEOldEmailAddressV2, true) \
  X(28, EmailAddressV1, Record, IEEmailAddressV1, true) \
  X(59, DisplayNameV1, Record, IEDisplayNameV1, true) \
  X(262, ResellerName, SingleString, IESingleString, true) \
  X(314, SingleString314, SingleString, IESingleString, false) \
  X(127, FirstNameV1, SingleString, IESingleString, true) \
  X(128, MiddleNameV1, SingleString, IESingleString, true) \
  X(129, LastNameV1, SingleString, IESingleString, true) \
  X(130, CompanyV1, SingleString, IESingleString, true) \
  X(131, ZipcodeV1, SingleString, IESingleString, true) \
  X(132, AreacodeV1, SingleString, IESingleString, true) \
  X(142, FilenameV1, SingleString, IESingleString, true) \
  X(144, FileSizeV1, SingleUInt, IESingleUInt, true) \
  X(31, UserstatusV2, Record, IEUserStatusV2, true) \
  X(4, UserstatusV1, Record, IEUserStatusV1, true) \
  X(33, CountryV1, Record, IECountryV1, true) \
  X(38, LanguageV1, Record, IELanguageV1, true) \
  X(5, ProductInfoV1, Record, IEProductInfoV1, true) \
  X(52, LogonMediaInfoV1, Record, IELogonMediaInfoV1, true) \
  X(43, ProcessVersionV1, Record, IEProcessVersionV1, true) \
  X(20, QoxInfoV1, Record, IEQoxInfoV1, true) \
  X(258, MultiPartV1, Record, IEMultiPartV1, true) \
  X(302, MultiPartV2, Record, IEMultiPartV2, true) \
  X(19, UserInfoV2, Repeated, IEUserInfoV2, true) \
  X(9, HeartbeatIntervalV1, Record, IEHeartbeatIntervalV1, true) \
  X(158, IntervalV1, Record, IEIntervalV1, true) \
  X(10, ResultV1, Record, IEResultV1, true) \
  X(48, SearchInfoV2, Record, IESearchInfoV2, true) \
  X(73, SearchInfoV3, Record, IESearchInfoV3, true) \
  X(11, SearchInfoV1, Record, IESearchInfoV1, true) \
  X(12, CallIdV1, Record, IECallIdV1, true) \
  X(145, FileIdV2, Record, IEFileIdV2, true) \
  X(13, TimezoneV1, Record, IETimezoneV1, true) \
  X(112, SourceV3, Record, IESourceV3, true) \
  X(29, SourceV2, Record, IESourceV2, true) \
  X(14, SourceV1, Record, IESourceV1, true) \
  X(15, DestinationV1, Record, IEDestinationV1, true) \
  X(23, OtherPartyTypeV1, Record, IEOtherPartyTypeV1, true) \
  X(50, MediaInfoV2, Record, IEMediaInfoV2, true) \
  X(17, ClientIdentifierV1, Record, IEClientIdentifierV1, true) \
  X(18, EndCauseV1, Record, IEEndCauseV1, true) \
  X(81, ReasonV1, Record, IEReasonV1, true) \
  X(279, BonusV2, Record, IEBonusV2, true) \
  X(85, BalanceV4, Record, IEBalanceV4, true) \
  X(77, BalanceV3, Record, IEBalanceV3, true) \
  X(32, BalanceV2, Record, IEBalanceV2, true) \
  X(22, SessionInfoV1, Record, IESessionInfoV1, true) \
  X(82, ChatInfoV1, Record, IEChatInfoV1, true) \
  X(24, USRestorationInfoV1, Flag, void, true) \
  X(25, CryptoKeyV1, Record, IECryptoKeyV1, true) \
  X(26, MacAddressV1, Record, IEMacAddressV1, true) \
  X(44, PublicAddressV1, Record, IEPublicAddressV1, true) \
  X(319, PublicAddressIPV6V1, Record, IEPublicAddressIPV6V1, true) \
  X(36, PrivateAddressV1, Record, IEPrivateAddressV1, true) \
  X(27, ResponseRequiredV1, Flag, void, true) \
  X(55, ReUseSessionV1, Flag, void, true) \
  X(139, DestinationIsContactV1, Flag, void, true) \
  X(30, DateTimeV1, Record, IEDateTimeV1, true) \
  X(114, ClientDateTimeV1, Record, IEClientDateTimeV1, true) \
  X(45, VoipInPhoneNrV1, Record, IEVoipInPhoneNrV1, true) \
  X(34, TickCountV1, Record, IETickCountV1, true) \
  X(35, ChargeInfoV1, Record, IEChargeInfoV1, true) \
  X(256, ChargeInfoV2, Record, IEChargeInfoV2, true) \
  X(49, ClientStatsV2, Record, IEClientStatsV2, true) \
  X(58, CallStatsV3, Record, IECallStatsV3, true) \
  X(68, PSTNCallStartStatsV1, Record, IEPSTNCallStartStatsV1, true) \
  X(69, PSTNCallEndStatsV1, Record, IEPSTNCallEndStatsV1, true) \
  X(47, UniqueIdV1, Record, IEUniqueIdV1, true) \
  X(51, MailRequestV1, Record, IEMailRequestV1, true) \
  X(53, ForwardInfoV1, Record, IEForwardInfoV1, true) \
  X(54, QueryIdV1, Record, IEQueryIdV1, true) \
  X(263, WindowMsgV1, Record, IEWindowMsgV1, true) \
  X(56, GroupAcknowledgeV1, Record, IEGroupAcknowledgeV1, true) \
  X(57, DisablePingTestV1, Flag, void, true) \
  X(70, SAREnabledV1, Flag, void, true) \
  X(60, ContactGroupV1, Repeated, IEContactGroupV1, true) \
  X(106, ContactGroupNrV1, Record, IEContactGroupNrV1, true) \
  X(146, SmsIdV1, Record, IESmsIdV1, true) \
  X(61, ApprovalTextV1, Record, IEApprovalTextV1, true) \
  X(62, SessionTypeV1, Record, IESessionTypeV1, true) \
  X(67, StartForwardInfoV1, Record, IEStartForwardInfoV1, true) \
  X(63, P2PForwardOriginalCallIdV1, Record, IEP2PForwardOriginalCallIdV1, true) \
  X(64, OverruleForwardingV1, Flag, void, true) \
  X(65, ForwardingActiveV1, Flag, void, true) \
  X(66, ChatTextV1, Record, IEChatTextV1, true) \
  X(71, ChecksumV1, Record, IEChecksumV1, true) \
  X(72, GenericTextV1, Record, IEGenericTextV1, true) \
  X(74, RtpPayLoadTypeV1, Record, IERtpPayLoadTypeV1, true) \
  X(75, FairUsePolicyExceededV1, Flag, void, true) \
  X(76, UsingHttpsConnectionV1, Flag, void, true) \
  X(78, GatewaySpecifierV1, Record, IEGatewaySpecifierV1, true) \
  X(79, NodeSpecifierV1, Record, IENodeSpecifierV1, true) \
  X(138, WanSpecifierV2, Record, IEWanSpecifierV2, true) \
  X(84, UseP2PProxyV1, Record, IEUseP2PProxyV1, true) \
  X(105, FreeDaysExpirationInfoV1, Record, IEFreeDaysExpirationInfoV1, true) \
  X(87, VoucherExpirationInfoV1, Record, IEVoucherExpirationInfoV1, true) \
  X(91, QueuedMessageV2, Record, IEQueuedMessageV2, true) \
  X(88, QueuedMessageV1, Record, IEQueuedMessageV1, true) \
  X(89, ClickToCallChargeInfoV1, Record, IEClickToCallChargeInfoV1, true) \
  X(90, BinaryDataV1, Record, IEBinaryDataV1, true) \
  X(322, NgAdditionalCallControlVoipBearerMessageV1, Record, IENgAdditionalCallControlVoipBearerMessageV1, true) \
  X(323, NgErrorServerMessage, Record, IENgErrorServerMessage, true) \
  X(92, EndLocationV1, Record, IEEndLocationV1, true) \
  X(93, DemoV1, Flag, void, true) \
  X(265, NoEmailV1, Flag, void, true) \
  X(266, ChangeEmailWithoutVerification, Flag, void, true) \
  X(272, EmailVerified, Flag, void, false) \
  X(267, VerificationToOldMailAddressSent, Flag, void, true) \
  X(94, GuidV1, Record, IEGuidV1, true) \
  X(95, SmsChargeInfoV1, Record, IESmsChargeInfoV1, true) \
  X(96, PhoneNrInfoV1, Record, IEPhoneNrInfoV1, true) \
  X(97, ClientTypeV1, Record, IEClientTypeV1, true) \
  X(98, MaxTariffV1, Record, IEMaxTariffV1, true) \
  X(99, ClickToCallTypeV1, Record, IEClickToCallTypeV1, true) \
  X(101, AlternativeChargeInfoV2, Record, IEAlternativeChargeInfoV2, true) \
  X(133, CallerIdV2, Record, IECallerIdV2, true) \
  X(103, SmsRequestTypeV1, Record, IESmsRequestTypeV1, true) \
  X(277, DialoutRequestTypeV1, Record, IEDialoutRequestTypeV1, true) \
  X(104, VerificationInfoV1, Record, IEVerificationInfoV1, true) \
  X(107, ContactTypeV1, Record, IEContactTypeV1, true) \
  X(108, DpcV1, Record, IEDpcV1, true) \
  X(109, NodeGroupV1, Record, IENodeGroupV1, true) \
  X(110, SystemUsernameV1, Flag, void, true) \
  X(111, MediaAddressV1, Record, IEMediaAddressV1, true) \
  X(155, SmsResultV1, Record, IESmsResultV1, true) \
  X(115, VerificationCodeV1, Record, IEVerificationCodeV1, true) \
  X(283, TransactionStateV1, Record, IETransactionStateV1, false) \
  X(285, VerificationAttemptsV1, Record, IEVerificationAttemptsV1, false) \
  X(118, VerificationCallDurationV1, Record, IEVerificationCallDurationV1, true) \
  X(116, CarrierNumberV1, Record, IECarrierNumberV1, true) \
  X(125, SmsBillingStatisticsInfoV2, Record, IESmsBillingStatisticsInfoV2, true) \
  X(117, SmsBillingStatisticsInfoV1, Record, IESmsBillingStatisticsInfoV1, true) \
  X(150, SmsVcardV1, Record, IESmsVcardV1, true) \
  X(119, UserServerStatsV1, Record, IEUserServerStatsV1, true) \
  X(120, RtpRfc2833InfoV1, Record, IERtpRfc2833InfoV1, true) \
  X(121, DtmfInfoV1, Record, IEDtmfInfoV1, true) \
  X(122, CodecInfoV1, Record, IECodecInfoV1, true) \
  X(123, MediaFrameInfoV1, Record, IEMediaFrameInfoV1, true) \
  X(124, Q850CauseValueV1, Record, IEQ850CauseValueV1, true) \
  X(259, AutoModifyContactStatsV1, Record, IEAutoModifyContactStatsV1, true) \
  X(134, LeastCostChargeInfoV1, Record, IELeastCostChargeInfoV1, true) \
  X(135, LeastCostClickToCallChargeInfoV1, Record, IELeastCostClickToCallChargeInfoV1, true) \
  X(136, LeastCostSmsChargeInfoV1, Record, IELeastCostSmsChargeInfoV1, true) \
  X(137, ExtendedChargeInfoV1, Record, IEExtendedChargeInfoV1, true) \
  X(317, ContactAttributesV2, Record, IEContactAttributesV2, true) \
  X(140, ContactAttributesV1, Record, IEContactAttributesV1, true) \
  X(141, DisplayPictureChecksumV1, Record, IEDisplayPictureChecksumV1, true) \
  X(147, CallDurationV1, Record, IECallDurationV1, true) \
  X(148, Service_ONumberV1, Record, IEService_ONumberV1, true) \
  X(149, OutboundNodeOpcDpcSpecifierV1, Record, IEOutboundNodeOpcDpcSpecifierV1, false) \
  X(151, DirectRtpNumberV1, Record, IEDirectRtpNumberV1, false) \
  X(152, DirectRtpActiveV1, Flag, void, false) \
  X(153, VideoCodecV1, Record, IEVideoCodecV1, false) \
  X(154, PrefixV1, Record, IEPrefixV1, true) \
  X(157, SPRuleIdV1, Record, IESPRuleIdV1, true) \
  X(159, AccountCreationDateV1, Record, IEAccountCreationDateV1, true) \
  X(316, AccountStatusV2, Record, IEAccountStatusV2, true) \
  X(289, AccountStatusV1, Record, IEAccountStatusV1, true) \
  X(291, ConnectionMethodV1, Record, IEConnectionMethodV1, true) \
  X(301, PlatformIdV1, Record, IEPlatformIdV1, true) \
  X(308, MediaEncryptionV1, Record, IEMediaEncryptionV1, false) \
  X(257, SmsCarrierExcludeV1, Repeated, IESmsCarrierExcludeV1, true) \
  X(261, SyncInfoValidV1, Flag, void, false) \
  X(270, DoNotCreateQoxAccountV1, Flag, void, true) \
  X(271, QoxUserPropertiesV1, Record, IEQoxUserPropertiesV1, true) \
  X(273, ValidateDateV1, Record, IEValidateDateV1, true) \
  X(274, ServiceProcessorV1, SingleString, IESingleString, true) \
  X(275, ResellerModuleV1, SingleString, IESingleString, true) \
  X(276, SpecifierV1, SingleString, IESingleString, true) \
  X(278, T38InfoV1, Record, IET38InfoV1, true) \
  X(280, LanguageCodeV1, SingleString, IESingleString, true) \
  X(281, VerifyTypeV1, Record, IEVerifyTypeV1, true) \
  X(282, ProcessOriginV1, Record, IEProcessOriginV1, true) \
  X(284, MyGeoNumberId, Record, IEMyGeoNumberIdV1, true) \
  X(286, CurrencyDetails, Record, IECurrencyDetailsV1, true) \
  X(287, InitialsV1, SingleString, IESingleString, true) \
  X(288, RemarkV1, SingleString, IESingleString, true) \
  X(290, SubscriptionMutationV1, Record, IESubscriptionMutationV1, true) \
  X(292, HttpsProxyAddressV1, Record, IEHttpsProxyAddressV1, true) \
  X(294, HttpsProxyAbleV1, Flag, void, true) \
  X(293, SubscriptionIdentifier, Record, IESubscriptionIdentifier, true) \
  X(296, SubscriptionInfoV1, Record, IESubscriptionInfoV1, false) \
  X(295, ChargedV1, Record, IEChargedV1, true) \
  X(315, ConnectionTypeV2, Record, IEConnectionTypeV2, true) \
  X(297, ConnectionTypeV1, Record, IEConnectionTypeV1, true) \
  X(335, NativeCellularNetworkType, Record, IENativeCellularNetworkType, false) \
  X(298, TotalChargeV1, Record, IETotalChargeV1, true) \
  X(299, VerificationStatusV1, Record, IEVerificationStatusV1, true) \
  X(300, ClientTxAddressAndCoMediaV1, Flag, void, true) \
  X(303, PellaroLabelTypeV1, SingleUInt, IESingleUInt, true) \
  X(304, PellaroLabelNameV1, SingleString, IESingleString, true) \
  X(305, SingleUInt305, SingleUInt, IESingleUInt, false) \
  X(306, SingleUInt306, SingleUInt, IESingleUInt, false) \
  X(307, SingleUInt307, SingleUInt, IESingleUInt, false) \
  X(309, SmsPartCountV1, SingleUInt, IESingleUInt, true) \
  X(312, SingleUInt312, SingleUInt, IESingleUInt, false) \
  X(310, RequireTcpTransportV1, WriteOnly, IERequireTcpTransportV1, false) \
  X(311, InboundCapabilitiesV1, Record, IEInboundCapabilitiesV1, false) \
  X(313, VoipGatewayCapabilityPrefixV1, SingleString, IESingleString, true) \
  X(318, CustomCallIsoCountryV1, SingleUInt, IESingleUInt, true) \
  X(324, AudioViaVtp, SingleUInt, IESingleUInt, true) \
  X(320, VoipStatReferenceV1, Record, IEVoipStatReferenceV1, true) \
  X(321, VoipStatReferenceV2, Record, IEVoipStatReferenceV2, true) \
  X(325, RIRAVersionV1, Record, IERIRAVersionV1, true) \
  X(326, ResellerQoxInfo, Record, IEResellerQoxInfo, true) \
  X(327, MediaEndPoints, Record, IEMediaEndPoints, false) \
  X(328, AppInfo, Record, IEAppInfo, false) \
  X(329, TotalChargeUnknown, Flag, void, true) \
  X(330, SipAllowed, Record, IESipAllowed, true) \
  X(331, CallingPartysCategory, Record, IECallingPartysCategory, true) \
  X(332, Progress, Record, IEProgress, true) \
  X(333, NonChargedTraffic, Flag, void, true) \
  X(334, NawCountryV1, Record, IENawCountryV1, false) \
  X(16, MediaInfoV1, ReadOnly, IEMediaInfoV1, true) \
  X(39, ClientStatsV1, ReadOnly, IEClientStatsV1, true) \
  X(269, BonusV1, ReadOnly, IEBonusV1, true)

// The declaration of an element's members, by form.
#define ZORV_LEGACY_MEMBER_Header(type, name, record)
#define ZORV_LEGACY_MEMBER_Record(type, name, record) record m_t##name;
#define ZORV_LEGACY_MEMBER_WriteOnly(type, name, record) record m_t##name;
#define ZORV_LEGACY_MEMBER_ReadOnly(type, name, record) record m_t##name;
#define ZORV_LEGACY_MEMBER_Flag(type, name, record)
#define ZORV_LEGACY_MEMBER_Repeated(type, name, record) \
  record m_t##name;                                   \
  std::vector<record> m_lst##name;
#define ZORV_LEGACY_MEMBER_SingleString(type, name, record) record m_t##name{type};
#define ZORV_LEGACY_MEMBER_SingleUInt(type, name, record) record m_t##name{type};

class CVoipSignalingMessageV2 : public SVoipSignalingEnums {
 public:
  // Why the last Encode or Decode failed. There is no code 4.
  enum EErrorCode : uint32_t {
    errNone = 0,
    errNoRoom = 1,              // a field does not fit before the (16-bit) buffer size
    errReadPastEnd = 2,         // the data ends before a field or an element's body
    errBadString = 3,           // a text's length is 0, above its maximum, or it lacks its zero
    errMandatoryIEMissing = 5,  // the message type's mandatory elements are missing
    errMessageTooLong = 6,      // Encode: the message passes kMaxMessageLength
    errBinaryDataTooLong = 7,   // a binary block or crypto key above its maximum
    errLengthMismatch = 8,      // strict decode: a body differs from its declared length
  };

  // The presence flags: one per element, in write order, then the list flags
  // of the four repeatable elements.
  enum EIE : uint16_t {
#define ZORV_LEGACY_ENUM(type, name, form, record, named) ie##name,
    ZORV_LEGACY_ELEMENTS(ZORV_LEGACY_ENUM)
#undef ZORV_LEGACY_ENUM
    ieUsernameV1List,
    ieUserInfoV2List,
    ieContactGroupV1List,
    ieSmsCarrierExcludeV1List,
    kPresenceFlagCount
  };
  // Elements from ieHeaderV2 up to here have a place of their own in the
  // write order; the ReadOnly ones follow.
  static constexpr int kWrittenElementCount = ieMediaInfoV1;
  static constexpr int kElementCount = ieBonusV1 + 1;

  static constexpr uint16_t kTypeHeaderV1 = 1;
  static constexpr uint16_t kTypeEndOfMessage = 46;
  static constexpr uint16_t kHighestElementType = 335;
  static constexpr uint32_t kMaxMessageLength = 0x200000;
  static constexpr uint32_t kMaxBinaryDataLength = 51200;
  static constexpr uint32_t kFirstEncodeReserve = 5000;
  static constexpr uint32_t kBufferGrowthReserve = 1000;

  // Check kinds that the system passes to Encode and Decode (the process for
  // which the mandatory elements are checked).
  static constexpr uint32_t kCheckConnectionServerSession = 0;
  static constexpr uint32_t kCheckToServers = 1;
  static constexpr uint32_t kCheckPeerToPeerReceived = 2;
  static constexpr uint32_t kCheckToPeer = 12;

  // A buffer of `initialBufferSize` bytes is made at once when it is not 0,
  // otherwise at the first Encode.
  explicit CVoipSignalingMessageV2(uint32_t initialBufferSize = 0);
  // The copy has the same elements; its buffer stays absent until its first
  // Encode, and neither the error code nor the encoded length is copied.
  CVoipSignalingMessageV2(const CVoipSignalingMessageV2& other);
  // Clears this message, then copies every element present in `other`.
  // The buffer, position, encoded length and error code are kept.
  CVoipSignalingMessageV2& operator=(const CVoipSignalingMessageV2& other);
  ~CVoipSignalingMessageV2();

  // Binary elements empty, one-value holders reset to their types, then Clear.
  void Init();
  // Every presence and list flag cleared, the lists emptied, the kept unknown
  // elements freed; the header back to version 1 and zeros (its user name
  // stays), ResultV1's errorcode and info, SourceV3's bDummySource and
  // CallerIdV2's bDoNotModifyCallerId reset. All other record values stay.
  void Clear();

  // Writes the message into m_pucBuffer: `offset` zero bytes, the flags byte
  // (bit 0 = `enciphered`), the present elements and their derived older
  // versions, the kept unknown elements and EndOfMessage; m_uiEncodedLength
  // is then the whole length, prefix included. Marks the header present with
  // version 1, checks the mandatory elements for `checkKind`, and cuts texts
  // to their maxima in the records. A message that fits the buffer of an
  // earlier encode is written at once; otherwise it is measured first
  // (GetEncodedLength) and the buffer sized from that. On failure the buffer
  // holds a partial encoding and m_uiEncodedLength is unchanged.
  bool Encode(uint32_t checkKind, uint32_t offset, bool enciphered);
  // The bytes that Encode would write from the flags byte on, as things
  // stand: computed by the encoder itself in a measuring pass, so it always
  // equals what Encode writes. Changes no element.
  uint32_t GetEncodedLength() const;

  // Reads a message that begins with its flags byte (`length` bytes from it).
  // With `strict` every element's declared length is binding. Clears the
  // message first; on failure the elements read so far stay.
  bool Decode(uint32_t checkKind, const uint8_t* data, uint32_t length, bool strict);
  // Check kind 0, strict.
  bool Decode(const uint8_t* data, uint32_t length);
  // Only the header (HeaderV2 wins over HeaderV1), without touching the
  // elements of this message.
  bool DecodeHeader(const uint8_t* data, uint32_t length, IEHeaderV2& header);

  // Append to the UsernameV1 / UserInfoV2 list and set its list flag.
  bool AddUsername(const IEUsernameV1& value);
  bool AddUserInfo(const IEUserInfoV2& value);

  // True when the message carries what its type needs for `checkKind`
  // (`encoding`: the encoder asks); else error 5.
  bool CheckMandatoryIEs(bool encoding, uint32_t checkKind);

  // Bit 0 of a flags byte.
  static int TestLowBit(uint8_t flags) { return flags & 1; }

  // Date records from a point in time (seconds since 1970, local calendar);
  // time 0 gives all parts 0.
  static void SetLegacyDateFromCTime(SLegacyDate& date, int64_t time);
  static void SetLegacyTimeFromCTime(SLegacyTime& value, int64_t time);
  static void SetLegacyDateTimeFromCTime(SLegacyDateTime& dateTime, int64_t time);
  static int64_t LegacyDateTimeToCTime(const SLegacyDateTime& dateTime);

  // The message as readable text for the trace (SignalingDump.h): the dumps
  // of its present elements in their fixed order, then its unknown elements.
  // Write it with TraceDump(message), which builds it only when the trace
  // takes it.
  std::string Dump() const;

  bool IsPresent(EIE element) const { return m_abPresent[element]; }
  void SetPresent(EIE element, bool present = true) { m_abPresent[element] = present; }

  // ---- The message, read and written directly by its users ----
  std::unique_ptr<uint8_t[]> m_pucBuffer;  // the encode buffer
  uint32_t m_uiBufferSize = 0;             // its size in bytes
  uint16_t m_usPosition = 0;               // where the last Encode or Decode stopped
  uint32_t m_uiEncodedLength = 0;          // bytes of the last successful Encode
  uint32_t m_uiErrorCode = errNone;        // set only by a failure
  std::vector<IEUnknown> m_lstUnknownIEs;  // unknown elements, in arrival order
  bool m_abPresent[kPresenceFlagCount] = {};

  IEHeaderV2 m_tHeader;
#define ZORV_LEGACY_DECLARE(type, name, form, record, named) ZORV_LEGACY_MEMBER_##form(type, name, record)
  ZORV_LEGACY_ELEMENTS(ZORV_LEGACY_DECLARE)
#undef ZORV_LEGACY_DECLARE

 private:
  friend class CVoipSignalingMessageV2Private;

  // The older versions that measuring derives without touching the records.
  struct SDerived {
    IEEmailAddressV1 EmailAddressV1;
    IEUserStatusV1 UserstatusV1;
    IESearchInfoV1 SearchInfoV1;
    IESourceV2 SourceV2;
    IESourceV1 SourceV1;
    IEBalanceV3 BalanceV3;
    IEBalanceV2 BalanceV2;
    IEQueuedMessageV1 QueuedMessageV1;
    IESmsBillingStatisticsInfoV1 SmsBillingStatisticsInfoV1;
    IEContactAttributesV1 ContactAttributesV1;
    IEAccountStatusV1 AccountStatusV1;
    IEConnectionTypeV1 ConnectionTypeV1;
    IEMediaInfoV1 MediaInfoV1;
    IEChargeInfoV1 ChargeInfoV1;
    IEClientStatsV1 ClientStatsV1;
  };
  // Scratch space, never copied with the message.
  struct CScratch {
    CScratch() = default;
    CScratch(const CScratch&) {}
    CScratch& operator=(const CScratch&) { return *this; }
    SDerived derived;
  };
  mutable CScratch m_scratch;
};
