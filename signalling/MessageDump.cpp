// The dump of a whole legacy message, and writing dumps to the trace.
#include <string>

#include "framework/trace/Trace.h"
#include "signalling/SignalingDump.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

using C = CVoipSignalingMessageV2;

// Ties a presence flag to the function that prints its element. `dump` is a plain function
// pointer, so the lambdas that the macros below produce must not capture anything; each gets what
// it needs from the message passed in. The function may assume that the flag is set, as
// DumpMessage tests it first.
struct SDumpEntry {
  C::EIE flag;
  std::string (*dump)(const C& message);
};

// The account page's one-time token logs its user on, like a password:
// its value never reaches the trace.
std::string GuidDump(const C& m) {
  // The type decides, not the element: GuidV1 is masked in the request and in its response, and
  // printed in full in other messages. A new message type that carries such a token has to be
  // added here.
  if (m.m_tHeader.messagetype == C::mtLogonToMyAccount || m.m_tHeader.messagetype == C::mtLogonToMyAccountResponse) {
    // The mask has a fixed length, so it does not show how long the value is. The header line and
    // indent keep it in the form of the other elements.
    return "IEGuidV1:\n    Text=*******";
  }
  // Other message types print the record as it is.
  return DumpIE(m.m_tGuidV1);
}

// Makes one table entry from a flag name without its `ie` prefix and an expression that yields the
// text. The expression must call the message `m`, the name of the lambda's parameter. Commas are
// fine inside the parentheses of a call, as in `DumpIE(m.m_tUsernameV1, 0)`; a bare one would
// split the macro's arguments.
#define ZORV_DUMP_AS(name, expression) \
  { C::ie##name, [](const C& m) { return expression; } }
// For elements whose flag and record share a name: PasswordV1 pairs C::iePasswordV1 with
// DumpIE(m.m_tPasswordV1). Lists, the header and records that need a further argument or a mask go
// through ZORV_DUMP_AS.
#define ZORV_DUMP(name) ZORV_DUMP_AS(name, DumpIE(m.m_t##name))
// Elements whose presence is their whole meaning print their header alone,
// or the header and a dash.
#define ZORV_DUMP_HEADER(name) \
  { C::ie##name, [](const C&) { return std::string("IE" #name ":"); } }
// The text is made from the flag's name, so DemoV1 prints "IEDemoV1:" and, on the next line, an
// indented dash. Renaming such a flag changes the trace as well.
#define ZORV_DUMP_DASH(name) \
  { C::ie##name, [](const C&) { return std::string("IE" #name ":\n    -"); } }

// The dump order. It differs from the order in which the encoder writes,
// and it is what readers of the trace know: keep it. A repeatable element
// shows its single record, then its list; the T38 record stands between the
// holders of 276 and 280, far from the codec information.
const SDumpEntry kDumpOrder[] = {
    ZORV_DUMP_AS(HeaderV2, DumpIE(m.m_tHeader)),
    ZORV_DUMP_AS(UsernameV1, DumpIE(m.m_tUsernameV1, 0)),
    ZORV_DUMP_AS(UsernameV1List, DumpIE(m.m_lstUsernameV1)),
    ZORV_DUMP(PasswordV1),
    ZORV_DUMP(OldPasswordV1),
    ZORV_DUMP(EmailAddressV1),
    ZORV_DUMP(EmailAddressV2),
    ZORV_DUMP(OldEmailAddressV2),
    ZORV_DUMP(DisplayNameV1),
    ZORV_DUMP(ResellerName),
    ZORV_DUMP(SingleString314),
    ZORV_DUMP(FirstNameV1),
    ZORV_DUMP(MiddleNameV1),
    ZORV_DUMP(LastNameV1),
    ZORV_DUMP(CompanyV1),
    ZORV_DUMP(ZipcodeV1),
    ZORV_DUMP(AreacodeV1),
    ZORV_DUMP(FilenameV1),
    ZORV_DUMP(FileSizeV1),
    ZORV_DUMP(SmsIdV1),
    ZORV_DUMP(UserstatusV1),
    ZORV_DUMP(UserstatusV2),
    ZORV_DUMP(CountryV1),
    ZORV_DUMP(LanguageV1),
    ZORV_DUMP(ProductInfoV1),
    ZORV_DUMP(LogonMediaInfoV1),
    ZORV_DUMP(ProcessVersionV1),
    ZORV_DUMP(QoxInfoV1),
    ZORV_DUMP(MultiPartV1),
    ZORV_DUMP(MultiPartV2),
    ZORV_DUMP_AS(UserInfoV2, DumpIE(m.m_tUserInfoV2, 0)),
    ZORV_DUMP_AS(UserInfoV2List, DumpIE(m.m_lstUserInfoV2)),
    ZORV_DUMP(HeartbeatIntervalV1),
    ZORV_DUMP(IntervalV1),
    ZORV_DUMP(ResultV1),
    ZORV_DUMP(SearchInfoV1),
    ZORV_DUMP(SearchInfoV2),
    ZORV_DUMP(SearchInfoV3),
    ZORV_DUMP(CallIdV1),
    ZORV_DUMP(FileIdV2),
    ZORV_DUMP(TimezoneV1),
    ZORV_DUMP(SourceV1),
    ZORV_DUMP(SourceV2),
    ZORV_DUMP(SourceV3),
    ZORV_DUMP(DestinationV1),
    ZORV_DUMP_HEADER(DestinationIsContactV1),
    ZORV_DUMP(OtherPartyTypeV1),
    ZORV_DUMP(MediaInfoV1),
    ZORV_DUMP(MediaInfoV2),
    ZORV_DUMP(ClientIdentifierV1),
    ZORV_DUMP(EndCauseV1),
    ZORV_DUMP(ReasonV1),
    ZORV_DUMP(BalanceV2),
    ZORV_DUMP(BalanceV3),
    ZORV_DUMP_AS(BalanceV4, DumpIE(m.m_tBalanceV4, false)),
    ZORV_DUMP(BonusV1),
    ZORV_DUMP(BonusV2),
    ZORV_DUMP(SessionInfoV1),
    ZORV_DUMP(ChatInfoV1),
    ZORV_DUMP_DASH(USRestorationInfoV1),
    ZORV_DUMP(CryptoKeyV1),
    ZORV_DUMP(MacAddressV1),
    ZORV_DUMP(PublicAddressV1),
    ZORV_DUMP(PublicAddressIPV6V1),
    ZORV_DUMP(PrivateAddressV1),
    ZORV_DUMP_HEADER(ResponseRequiredV1),
    ZORV_DUMP_HEADER(ReUseSessionV1),
    ZORV_DUMP(DateTimeV1),
    ZORV_DUMP(ClientDateTimeV1),
    ZORV_DUMP(VoipInPhoneNrV1),
    ZORV_DUMP(TickCountV1),
    ZORV_DUMP(ChargeInfoV1),
    ZORV_DUMP(ChargeInfoV2),
    ZORV_DUMP(ClientStatsV1),
    ZORV_DUMP(ClientStatsV2),
    ZORV_DUMP(CallStatsV3),
    ZORV_DUMP(PSTNCallStartStatsV1),
    ZORV_DUMP(PSTNCallEndStatsV1),
    ZORV_DUMP(UniqueIdV1),
    ZORV_DUMP(MailRequestV1),
    ZORV_DUMP(ForwardInfoV1),
    ZORV_DUMP(QueryIdV1),
    ZORV_DUMP(WindowMsgV1),
    ZORV_DUMP(GroupAcknowledgeV1),
    ZORV_DUMP_HEADER(DisablePingTestV1),
    ZORV_DUMP_HEADER(SAREnabledV1),
    ZORV_DUMP_AS(ContactGroupV1, DumpIE(m.m_tContactGroupV1, 0)),
    ZORV_DUMP_AS(ContactGroupV1List, DumpIE(m.m_lstContactGroupV1)),
    ZORV_DUMP(ContactGroupNrV1),
    ZORV_DUMP(ApprovalTextV1),
    ZORV_DUMP(SessionTypeV1),
    ZORV_DUMP(StartForwardInfoV1),
    ZORV_DUMP(P2PForwardOriginalCallIdV1),
    ZORV_DUMP_DASH(OverruleForwardingV1),
    ZORV_DUMP_DASH(ForwardingActiveV1),
    ZORV_DUMP(ChatTextV1),
    ZORV_DUMP(ChecksumV1),
    ZORV_DUMP(GenericTextV1),
    ZORV_DUMP(RtpPayLoadTypeV1),
    ZORV_DUMP_DASH(FairUsePolicyExceededV1),
    ZORV_DUMP_DASH(UsingHttpsConnectionV1),
    ZORV_DUMP(GatewaySpecifierV1),
    ZORV_DUMP(NodeSpecifierV1),
    ZORV_DUMP(WanSpecifierV2),
    ZORV_DUMP(UseP2PProxyV1),
    ZORV_DUMP(FreeDaysExpirationInfoV1),
    ZORV_DUMP(VoucherExpirationInfoV1),
    ZORV_DUMP(QueuedMessageV1),
    ZORV_DUMP(QueuedMessageV2),
    ZORV_DUMP(ClickToCallChargeInfoV1),
    ZORV_DUMP(BinaryDataV1),
    ZORV_DUMP(NgAdditionalCallControlVoipBearerMessageV1),
    ZORV_DUMP(NgErrorServerMessage),
    ZORV_DUMP(EndLocationV1),
    ZORV_DUMP_DASH(DemoV1),
    ZORV_DUMP_DASH(NoEmailV1),
    ZORV_DUMP_DASH(ChangeEmailWithoutVerification),
    ZORV_DUMP_DASH(EmailVerified),
    ZORV_DUMP_DASH(VerificationToOldMailAddressSent),
    ZORV_DUMP_AS(GuidV1, GuidDump(m)),
    ZORV_DUMP(SmsChargeInfoV1),
    ZORV_DUMP(PhoneNrInfoV1),
    ZORV_DUMP(ClientTypeV1),
    ZORV_DUMP(MaxTariffV1),
    ZORV_DUMP(ClickToCallTypeV1),
    ZORV_DUMP(AlternativeChargeInfoV2),
    ZORV_DUMP(CallerIdV2),
    ZORV_DUMP(SmsRequestTypeV1),
    ZORV_DUMP(DialoutRequestTypeV1),
    ZORV_DUMP(VerificationInfoV1),
    ZORV_DUMP(ContactTypeV1),
    ZORV_DUMP(DpcV1),
    ZORV_DUMP(NodeGroupV1),
    ZORV_DUMP_DASH(SystemUsernameV1),
    ZORV_DUMP(MediaAddressV1),
    ZORV_DUMP(SmsResultV1),
    ZORV_DUMP(VerificationCodeV1),
    ZORV_DUMP(TransactionStateV1),
    ZORV_DUMP(VerificationAttemptsV1),
    ZORV_DUMP(VerificationCallDurationV1),
    ZORV_DUMP(CarrierNumberV1),
    ZORV_DUMP(SmsBillingStatisticsInfoV1),
    ZORV_DUMP(SmsVcardV1),
    ZORV_DUMP(UserServerStatsV1),
    ZORV_DUMP(RtpRfc2833InfoV1),
    ZORV_DUMP(DtmfInfoV1),
    ZORV_DUMP(CodecInfoV1),
    ZORV_DUMP(MediaFrameInfoV1),
    ZORV_DUMP(Q850CauseValueV1),
    ZORV_DUMP(AutoModifyContactStatsV1),
    ZORV_DUMP(SmsBillingStatisticsInfoV2),
    ZORV_DUMP(LeastCostChargeInfoV1),
    ZORV_DUMP(LeastCostClickToCallChargeInfoV1),
    ZORV_DUMP(LeastCostSmsChargeInfoV1),
    ZORV_DUMP(ExtendedChargeInfoV1),
    ZORV_DUMP(ContactAttributesV1),
    ZORV_DUMP(ContactAttributesV2),
    ZORV_DUMP(DisplayPictureChecksumV1),
    ZORV_DUMP(CallDurationV1),
    ZORV_DUMP(Service_ONumberV1),
    ZORV_DUMP(OutboundNodeOpcDpcSpecifierV1),
    ZORV_DUMP(DirectRtpNumberV1),
    ZORV_DUMP_DASH(DirectRtpActiveV1),
    ZORV_DUMP(VideoCodecV1),
    ZORV_DUMP(PrefixV1),
    ZORV_DUMP(SPRuleIdV1),
    ZORV_DUMP(AccountCreationDateV1),
    ZORV_DUMP(AccountStatusV1),
    ZORV_DUMP(AccountStatusV2),
    ZORV_DUMP(ConnectionMethodV1),
    ZORV_DUMP(PlatformIdV1),
    ZORV_DUMP(MediaEncryptionV1),
    ZORV_DUMP_AS(SmsCarrierExcludeV1, DumpIE(m.m_tSmsCarrierExcludeV1, 0)),
    ZORV_DUMP_AS(SmsCarrierExcludeV1List, DumpIE(m.m_lstSmsCarrierExcludeV1)),
    ZORV_DUMP_DASH(SyncInfoValidV1),
    ZORV_DUMP_DASH(DoNotCreateQoxAccountV1),
    ZORV_DUMP(QoxUserPropertiesV1),
    ZORV_DUMP(ValidateDateV1),
    ZORV_DUMP(ServiceProcessorV1),
    ZORV_DUMP(ResellerModuleV1),
    ZORV_DUMP(SpecifierV1),
    ZORV_DUMP(T38InfoV1),
    ZORV_DUMP(LanguageCodeV1),
    ZORV_DUMP(VerifyTypeV1),
    ZORV_DUMP(ProcessOriginV1),
    ZORV_DUMP(MyGeoNumberId),
    ZORV_DUMP(CurrencyDetails),
    ZORV_DUMP(InitialsV1),
    ZORV_DUMP(RemarkV1),
    ZORV_DUMP(SubscriptionMutationV1),
    ZORV_DUMP(HttpsProxyAddressV1),
    ZORV_DUMP_DASH(HttpsProxyAbleV1),
    ZORV_DUMP(SubscriptionIdentifier),
    ZORV_DUMP(ChargedV1),
    ZORV_DUMP(SubscriptionInfoV1),
    ZORV_DUMP(ConnectionTypeV1),
    ZORV_DUMP(ConnectionTypeV2),
    ZORV_DUMP(NativeCellularNetworkType),
    ZORV_DUMP(TotalChargeV1),
    ZORV_DUMP(VerificationStatusV1),
    ZORV_DUMP_DASH(ClientTxAddressAndCoMediaV1),
    ZORV_DUMP(PellaroLabelTypeV1),
    ZORV_DUMP(PellaroLabelNameV1),
    ZORV_DUMP(SingleUInt305),
    ZORV_DUMP(SingleUInt306),
    ZORV_DUMP(SingleUInt307),
    ZORV_DUMP(SmsPartCountV1),
    ZORV_DUMP(RequireTcpTransportV1),
    ZORV_DUMP(InboundCapabilitiesV1),
    ZORV_DUMP(SingleUInt312),
    ZORV_DUMP(VoipGatewayCapabilityPrefixV1),
    ZORV_DUMP(CustomCallIsoCountryV1),
    ZORV_DUMP(VoipStatReferenceV1),
    ZORV_DUMP(VoipStatReferenceV2),
    ZORV_DUMP(AudioViaVtp),
    ZORV_DUMP(RIRAVersionV1),
    ZORV_DUMP(ResellerQoxInfo),
    ZORV_DUMP(MediaEndPoints),
    ZORV_DUMP(AppInfo),
    ZORV_DUMP_DASH(TotalChargeUnknown),
    ZORV_DUMP(SipAllowed),
    ZORV_DUMP(CallingPartysCategory),
    ZORV_DUMP(Progress),
    ZORV_DUMP_DASH(NonChargedTraffic),
    ZORV_DUMP(NawCountryV1),
};

#undef ZORV_DUMP_AS
#undef ZORV_DUMP
#undef ZORV_DUMP_HEADER
#undef ZORV_DUMP_DASH

// One entry per presence flag; the tests check that each flag is there.
static_assert(sizeof(kDumpOrder) / sizeof(kDumpOrder[0]) == C::kPresenceFlagCount);

}  // namespace

// Joins the texts of the present elements with line feeds, first the known ones in table order,
// then the unknown ones. Each text gets a line feed after it and the last is taken off at the end:
// the texts A and B become "A\nB\n" and then "A\nB". With nothing present the result is empty.
std::string DumpMessage(const CVoipSignalingMessageV2& message) {
  std::string text;
  // The table sets the order, so the dump does not show in which order the elements arrived or
  // were set.
  for (const SDumpEntry& entry : kDumpOrder) {
    // Presence decides, not content: a record that was filled without its flag stays out, and a
    // present one is printed even when it holds only initial values.
    if (!message.IsPresent(entry.flag)) continue;
    text += entry.dump(message);
    // Added even when the text already ends with a line feed; such an element is then followed by
    // an empty line, unless it is the last.
    text += '\n';
  }
  // Unknown elements have no presence flag and no table entry; being in the list is what makes
  // them present. They follow in list order, so a message that holds nothing else still gives a
  // text.
  for (const IEUnknown& unknown : message.m_lstUnknownIEs) {
    text += DumpIE(unknown);
    text += '\n';
  }
  // Only the separator goes: a dump that ends with its own line feed keeps it.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The member and the free function give the same text; changes to the format belong in DumpMessage
// or the table.
std::string CVoipSignalingMessageV2::Dump() const { return DumpMessage(*this); }

// Tells whether a dump would be taken by a trace, so that a caller can avoid building the text for
// nothing. With the switch on, ZORV_TRACE_IS_ON alone decides; with it off, an active trace is
// enough.
bool IsDumpTraced() {
  using Zorv::Ng::LogTrace::CTrace;
  // A memory trace installed while the switch is off takes every line too.
  return ZORV_TRACE_IS_ON() || (CTrace::IsActive() && !CTrace::IsSwitchOn());
}

// The text goes in as an argument, not as the format: names and messages inside a dump may contain
// percent signs, which would otherwise be read as conversions. It does not ask IsDumpTraced
// itself.
void TraceDumpText(const std::string& text) { ZORV_TRACE("%s", text.c_str()); }
