/*
 * Holds CheckMandatoryIEs to its rules by marking elements present on fresh messages and comparing
 * the verdict with a table. The first test walks one row per condition across many message types,
 * and also checks the error code. SessionStart and SessionStartResponse depend on kind, result and
 * the peer flag together, so they have tables of their own. The last test covers the header and
 * the kinds that skip the rules. Two tests also build raw bytes and decode them, to show the check
 * at work inside the decoder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "signalling/SignalingTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

using C = CVoipSignalingMessageV2;

// Lies outside the range of the 16-bit result, so that a row can still ask for result 0
// explicitly.
constexpr int kNoResult = -1;
// Names for the bool argument, so that a row shows its direction.
constexpr bool kEncoding = true;
constexpr bool kDecoding = false;

// One row of the table: the message to build, how to check it and the verdict expected. Rows are
// filled by position, so the order of the fields matters, and a new field belongs at the end with
// a default. The first four have to be given; the rest can be left off.
struct Rule {
  const char* name;
  C::EMessageType type;
  // The flags to set besides the header's, which the test adds itself. A row that gives a `result`
  // must still list ieResultV1 here, since the value alone does not make the element present.
  std::vector<C::EIE> present;
  bool passes;
  bool encoding = kDecoding;
  // A row that sets `result` has to spell out the kind before it, which is why many rows carry a 2
  // there.
  uint32_t kind = C::kCheckPeerToPeerReceived;
  // Wider than the message's own field to make room for kNoResult; the test narrows it when it
  // stores it.
  int result = kNoResult;
  bool p2p = false;
};

// One row per rule: what a type needs, and the edge of each condition.
const std::vector<Rule>& Rules() {
  using E = C::EIE;
  // Built once, on the first call. Where a rule has a condition, rows stand on both sides of it:
  // LogonResponse with result 2 passes on ResultV1 alone, and with result 1 the same flags fail
  // for want of QoxInfoV1. The last two rows reach the branch for types without a rule, one
  // through a named type and one through the number 999.
  static const std::vector<Rule> rules = {
      {"logon decoded", C::mtLogon, {E::iePasswordV1, E::ieUserstatusV1, E::ieProcessVersionV1}, true},
      {"logon encoded needs logon media", C::mtLogon, {E::iePasswordV1, E::ieUserstatusV1, E::ieProcessVersionV1}, false,
       kEncoding, C::kCheckToServers},
      {"logon encoded", C::mtLogon,
       {E::iePasswordV1, E::ieUserstatusV2, E::ieProcessVersionV1, E::ieLogonMediaInfoV1}, true, kEncoding,
       C::kCheckToServers},
      {"logon without status", C::mtLogon, {E::iePasswordV1, E::ieProcessVersionV1}, false},
      {"register kind 10", C::mtRegister, {E::iePasswordV1, E::ieProductInfoV1}, true, kDecoding, 10},
      {"register other kinds need a version", C::mtRegister, {E::iePasswordV1, E::ieProductInfoV1}, false},
      {"register encoded", C::mtRegister,
       {E::iePasswordV1, E::ieProductInfoV1, E::ieProcessVersionV1, E::ieLogonMediaInfoV1}, true, kEncoding,
       C::kCheckToServers},
      {"add contact by user info", C::mtAddContact, {E::ieUserInfoV2}, true},
      {"add opposite contact by name", C::mtAddOppositeContact, {E::ieUsernameV1}, true},
      {"add contact with nothing", C::mtAddContact, {}, false},
      {"delete contact", C::mtDeleteContact, {E::ieUsernameV1}, false},
      {"approve contact", C::mtApproveContact, {E::ieUsernameV1}, true},
      {"approve opposite contact", C::mtApproveOppositeContact, {}, false},
      {"search by V3", C::mtSearch, {E::ieSearchInfoV3}, true},
      {"change profile encoded needs forwarding", C::mtChangeProfile, {E::ieUserInfoV2}, false, kEncoding,
       C::kCheckToServers},
      {"change profile decoded", C::mtChangeProfile, {E::ieUserInfoV2}, true},
      {"modify contact", C::mtModifyContact, {E::ieUserInfoV2}, false},
      {"change password", C::mtChangePassword, {E::iePasswordV1}, true},
      {"sync client status", C::mtSyncClientStatus, {E::ieUserstatusV2}, true},
      {"change status without one", C::mtChangeStatus, {}, false},
      {"user info request", C::mtUserInfoRequest, {E::ieUsernameV1}, true},
      {"change email by V1", C::mtChangeEmailAddress, {E::ieEmailAddressV1}, true},
      {"mail request", C::mtMailRequest, {}, false},
      {"send contact by a list", C::mtSendContact, {E::ieUsernameV1List}, true},
      {"send contact by user infos", C::mtSendContact, {E::ieUserInfoV2List}, true},
      {"add contact group by a list does not count", C::mtAddContactGroup, {E::ieContactGroupV1List}, false},
      {"delete contact group", C::mtDeleteContactGroup, {E::ieContactGroupV1}, true},
      {"change display name", C::mtChangeDisplayName, {E::ieUsernameV1}, false},
      {"verify by narrator", C::mtVerifyPhoneNrByNarrator, {E::iePhoneNrInfoV1}, true},
      {"move contact", C::mtMoveContact, {E::ieUsernameV1, E::ieContactTypeV1}, false},
      {"logon to my account", C::mtLogonToMyAccount, {E::ieGuidV1}, true},
      {"logon response not ok", C::mtLogonResponse, {E::ieResultV1}, true, kDecoding, 2, 2},
      {"logon response ok needs qox", C::mtLogonResponse, {E::ieResultV1}, false, kDecoding, 2, 1},
      {"register response ok", C::mtRegisterResponse, {E::ieResultV1, E::ieQoxInfoV1}, true, kDecoding, 2, 1},
      {"logon response without result", C::mtLogonResponse, {E::ieQoxInfoV1}, false},
      {"add contact response", C::mtAddContactResponse, {E::ieResultV1, E::ieUsernameV1}, true, kDecoding, 2, 0},
      {"modify contact response", C::mtModifyContactResponse, {E::ieResultV1}, false, kDecoding, 2, 0},
      {"contact list", C::mtContact, {E::ieUserInfoV2List}, true},
      {"error", C::mtError, {E::ieResultV1}, true, kDecoding, 2, 0},
      {"user info response ok needs user info", C::mtUserInfoResponse, {E::ieResultV1}, false, kDecoding, 2, 1},
      {"contact status change", C::mtContactStatusChange, {E::ieUsernameV1, E::ieUserstatusV1}, true},
      {"sync contact info", C::mtSyncContactInfo, {}, false},
      {"password response ok needs password", C::mtPasswordResponse, {E::ieResultV1}, false, kDecoding, 2, 1},
      {"balance by result alone", C::mtBalance, {E::ieResultV1}, true, kDecoding, 2, 0},
      {"balance by V4", C::mtBalance, {E::ieBalanceV4}, true},
      {"change status response", C::mtChangeStatusResponse, {E::ieUserstatusV2}, false},
      {"change email response ok", C::mtChangeEmailAddressResponse, {E::ieResultV1, E::ieEmailAddressV2}, true,
       kDecoding, 2, 1},
      {"mail request response ok needs the request", C::mtMailRequestResponse, {E::ieResultV1}, false, kDecoding, 2, 1},
      {"contact group response", C::mtModifyContactGroupResponse, {E::ieResultV1, E::ieContactGroupV1}, true,
       kDecoding, 2, 0},
      {"contact groups by a list", C::mtContactGroup, {E::ieContactGroupV1List}, true},
      {"change display name response", C::mtChangeDisplayNameResponse,
       {E::ieUsernameV1, E::ieDisplayNameV1, E::ieResultV1}, true, kDecoding, 2, 0},
      {"verify mobile response", C::mtVerifyMobilePhoneNrResponse, {E::iePhoneNrInfoV1}, false},
      {"move contact response", C::mtMoveContactResponse,
       {E::ieUsernameV1, E::ieContactTypeV1, E::ieContactGroupNrV1, E::ieResultV1}, true, kDecoding, 2, 0},
      {"logon to my account response", C::mtLogonToMyAccountResponse, {E::ieGuidV1}, false},
      {"key exchange", C::mtKeyExchange, {E::ieCryptoKeyV1}, true},
      {"call ringing", C::mtCallRinging, {}, false},
      {"call hold", C::mtCallHold, {E::ieCallIdV1}, true},
      {"session end needs a call id", C::mtSessionEnd, {E::ieEndCauseV1}, false},
      {"session end kind 7", C::mtSessionEnd, {E::ieEndCauseV1}, true, kDecoding, 7},
      {"sync user info", C::mtSyncUserInfo,
       {E::iePasswordV1, E::ieUserstatusV1, E::ieProductInfoV1, E::ieProcessVersionV1}, true},
      {"sync session info", C::mtSyncSessionInfo, {}, false},
      {"new voip-in number", C::mtNewVoipInPhoneNr, {E::ieVoipInPhoneNrV1}, true},
      {"user profile response ok", C::mtUserProfileResponse,
       {E::ieResultV1, E::ieUserInfoV2, E::iePasswordV1, E::ieProductInfoV1}, false, kDecoding, 2, 1},
      {"user profile response not ok", C::mtUserProfileResponse, {E::ieResultV1}, true, kDecoding, 2, 3},
      {"new qox account response", C::mtNewQoxAccountResponse, {}, false},
      {"new qox account", C::mtNewQoxAccount, {E::ieQoxInfoV1}, true},
      {"queued message", C::mtQueuedMessage, {E::ieQueuedMessageV1}, true},
      {"queued message delivered", C::mtQueuedMessageDelivered, {E::ieQueuedMessageV2}, false},
      {"subscription mutation", C::mtSubscriptionMutation, {E::ieSubscriptionMutationV1}, true},
      {"register call duration", C::mtRegisterCallDuration, {E::ieQoxInfoV1, E::ieSubscriptionIdentifier}, false},
      {"a type without rules", C::mtPing, {}, true},
      {"a number without a name", static_cast<C::EMessageType>(999), {}, true},
  };
  return rules;
}

// Builds a message per row and checks both outputs of CheckMandatoryIEs, the return value and the
// error code.
TEST(MandatoryElements, EachRuleByTypeKindAndDirection) {
  for (const Rule& rule : Rules()) {
    // Adds the row's name to a failure message, as the line number is the same for all rows.
    SCOPED_TRACE(rule.name);
    // A new message for each row keeps flags and results of one row out of the next.
    C message;
    message.m_tHeader.messagetype = rule.type;
    message.m_tHeader.P2PMessage = rule.p2p;
    // Without the header the check fails before it reaches the type's rule, and rows that expect a
    // failure would pass for the wrong reason.
    message.SetPresent(C::ieHeaderV2);
    for (C::EIE element : rule.present) message.SetPresent(element);
    // Skipped for rows without a result, which leave the record's initial value in place.
    if (rule.result != kNoResult) message.m_tResultV1.result = static_cast<uint16_t>(rule.result);
    // The check writes the code only when it fails, so the message must start from errNone for the
    // comparison below to hold for rows that pass.
    message.m_uiErrorCode = C::errNone;
    EXPECT_EQ(message.CheckMandatoryIEs(rule.encoding, rule.kind), rule.passes);
    EXPECT_EQ(message.m_uiErrorCode, rule.passes ? C::errNone : C::errMandatoryIEMissing);
  }
}

// Varies kind, peer flag and further elements on top of a set that satisfies the common part of
// the SessionStart rule, then tries the source and media versions apart from the table.
TEST(MandatoryElements, SessionStartBySourceMediaPeerAndKind) {
  using E = C::EIE;
  // Meets the conditions that come before the switch on kind, so that a case fails only through
  // its peer flag, its kind or its missing extras.
  const std::vector<E> base = {E::ieDestinationV1, E::ieSourceV2, E::ieMediaInfoV2};
  struct Case {
    const char* name;
    std::vector<E> extra;
    bool p2p;
    uint32_t kind;
    bool passes;
  };
  // Traces through the rule: a kind 1 peer message with call id, name and key passes without a
  // date, as the peer flag waives it. The same message without name and key fails earlier, before
  // its kind is looked at. The incomplete kind 6 case has four of the five elements and lacks only
  // PublicAddressV1.
  const Case cases[] = {
      {"kind 1 needs call id and date", {E::ieCallIdV1}, false, C::kCheckToServers, false},
      {"kind 1 complete", {E::ieCallIdV1, E::ieDateTimeV1}, false, C::kCheckToServers, true},
      {"kind 1 peer needs name and key", {E::ieCallIdV1}, true, C::kCheckToServers, false},
      {"kind 1 peer without date", {E::ieCallIdV1, E::ieUsernameV1, E::ieCryptoKeyV1}, true, C::kCheckToServers, true},
      {"kind 2 needs the call id", {}, false, C::kCheckPeerToPeerReceived, false},
      {"kind 6 needs five more", {E::ieCallIdV1, E::ieDateTimeV1, E::ieProductInfoV1, E::ieQoxInfoV1}, false, 6, false},
      {"kind 6 complete",
       {E::ieCallIdV1, E::ieDateTimeV1, E::ieProductInfoV1, E::ieQoxInfoV1, E::iePublicAddressV1},
       false,
       6,
       true},
      {"kind 12 needs nothing more", {}, false, C::kCheckToPeer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C message;
    message.m_tHeader.messagetype = C::mtSessionStart;
    // Set apart from the kind, because the rule treats the two as separate inputs.
    message.m_tHeader.P2PMessage = c.p2p;
    message.SetPresent(C::ieHeaderV2);
    for (E element : base) message.SetPresent(element);
    for (E element : c.extra) message.SetPresent(element);
    // The direction passed here makes no difference: the SessionStart rule does not read
    // `encoding`.
    EXPECT_EQ(message.CheckMandatoryIEs(true, c.kind), c.passes);
  }

  // SourceV1 alone does not do; a received MediaInfoV1 does.
  LegacyTest::CBytes bytes = LegacyTest::CBytes::WithHeader(C::mtSessionStart);
  bytes.Element(15, LegacyTest::CBytes().U16(2).Text("1"));
  bytes.Element(29, LegacyTest::CBytes().U16(2).Text("2").U8(0).U16(528));
  bytes.Element(16, LegacyTest::CBytes().Raw(std::vector<uint8_t>(44)));
  bytes.Element(12, LegacyTest::CBytes().U8(1).U32(3)).End();
  C received;
  // Decoding checks the mandatory elements after the last one, so success means that the bytes
  // above satisfied the whole rule for this kind, MediaInfoV2 included.
  EXPECT_TRUE(received.Decode(C::kCheckPeerToPeerReceived, bytes.data(), bytes.size(), true));
  C onlyV1;
  onlyV1.SetPresent(C::ieHeaderV2);
  onlyV1.m_tHeader.messagetype = C::mtSessionStart;
  // Destination, media and call id are all marked, which leaves the source as the element under
  // test.
  for (E element : {E::ieDestinationV1, E::ieSourceV1, E::ieMediaInfoV2, E::ieCallIdV1}) onlyV1.SetPresent(element);
  // Fails because the rule asks for SourceV2 or SourceV3, and setting flags by hand does not fill
  // one version from another as the decoder does.
  EXPECT_FALSE(onlyV1.CheckMandatoryIEs(false, C::kCheckPeerToPeerReceived));
}

// Crosses the result value with the kind, as a SessionStartResponse asks for more only with
// results 1 and 31.
TEST(MandatoryElements, SessionStartResponseByResultAndKind) {
  struct Case {
    const char* name;
    uint16_t result;
    std::vector<C::EIE> extra;
    uint32_t kind;
    bool passes;
  };
  // Result 31 shows the kind at work: kind 7 wants StartForwardInfoV1, kinds 4 and 6 want
  // ForwardInfoV1 with a status, and kCheckToPeer wants neither. Result 5 passes with no extras.
  const Case cases[] = {
      {"accepted needs media", 1, {}, C::kCheckPeerToPeerReceived, false},
      {"accepted with media", 1, {C::ieMediaInfoV2}, C::kCheckPeerToPeerReceived, true},
      {"forwarded to a peer needs start info", 31, {}, C::kCheckPeerToPeerReceived, false},
      {"forwarded kind 7", 31, {C::ieStartForwardInfoV1}, 7, true},
      {"forwarded kind 4 needs forwarding and status", 31, {C::ieForwardInfoV1}, 4, false},
      {"forwarded kind 6", 31, {C::ieForwardInfoV1, C::ieUserstatusV1}, 6, true},
      {"forwarded other kinds", 31, {}, C::kCheckToPeer, true},
      {"refused", 5, {}, C::kCheckPeerToPeerReceived, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C message;
    message.m_tHeader.messagetype = C::mtSessionStartResponse;
    message.m_tResultV1.result = c.result;
    // Call id and result are present in every case, since the rule fails at once without them and
    // would never reach the result value.
    for (C::EIE element : {C::ieHeaderV2, C::ieCallIdV1, C::ieResultV1}) message.SetPresent(element);
    for (C::EIE element : c.extra) message.SetPresent(element);
    EXPECT_EQ(message.CheckMandatoryIEs(false, c.kind), c.passes);
  }
}

// Shows the two halves of CheckMandatoryIEs apart: the header test, which no kind escapes, and the
// type's rule, which some do.
TEST(MandatoryElements, HeaderIsAlwaysNeededAndSomeKindsSkipTheRules) {
  // Mixes kinds that run the rules, 1 and 2, with kinds that skip them: an empty message must fail
  // with each.
  for (uint32_t kind : {0u, 1u, 2u, 15u, 16u}) {
    C message;
    EXPECT_FALSE(message.CheckMandatoryIEs(false, kind)) << kind;
    EXPECT_EQ(message.m_uiErrorCode, C::errMandatoryIEMissing);
  }
  // Only the skipping kinds, now with a header.
  for (uint32_t kind : {0u, 15u, 16u}) {
    C message;
    message.SetPresent(C::ieHeaderV2);
    // Logon is chosen because its rule, when encoding, would refuse a message that holds a header
    // alone. A pass therefore proves that the rule was not run.
    message.m_tHeader.messagetype = C::mtLogon;
    EXPECT_TRUE(message.CheckMandatoryIEs(true, kind)) << kind;
  }
  // A SessionStartResponse forwarded, decoded with kind 0: the header alone.
  LegacyTest::CBytes bytes = LegacyTest::CBytes::WithHeader(C::mtSessionStartResponse);
  // Closes the message straight after the header, with no elements in it.
  bytes.End();
  C received;
  // With kCheckPeerToPeerReceived the same message would lack its call id and result.
  EXPECT_TRUE(received.Decode(bytes.data(), bytes.size()));
}

}  // namespace
