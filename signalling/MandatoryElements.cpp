// The mandatory elements of each message type: one rule per type, checked
// by the encoder before it writes and by the decoder after the last element.
#include "signalling/VoipSignalingMessageV2.h"

namespace {

using C = CVoipSignalingMessageV2;

// Process kinds that the rules name besides those the client uses.
constexpr uint32_t kKind4 = 4;
// Named in two rules: a SessionStart of this kind needs the longest list of elements, and a
// forwarded SessionStartResponse follows the same branch as kind 4.
constexpr uint32_t kKind6 = 6;
// Loosens SessionEnd, which then passes without CallIdV1, and makes a forwarded
// SessionStartResponse ask for StartForwardInfoV1.
constexpr uint32_t kKind7 = 7;
// Lets a Register pass on password and product info alone, with neither a process version nor,
// when encoding, logon media.
constexpr uint32_t kKind10 = 10;
// Kinds that skip the per-type rules.
constexpr uint32_t kKindSkip15 = 15;
constexpr uint32_t kKindSkip16 = 16;

// ResultV1 `result` values that ask for more elements.
constexpr uint16_t kResultOk = 1;
// Read by the SessionStartResponse rule only; there the kind decides which forwarding elements go
// with it.
constexpr uint16_t kResultForwarded = 31;

// Answers whether the elements that `type` needs are present. It reads flags, the ResultV1 value
// and the header's peer flag, and changes nothing. Elements that a rule does not name are ignored,
// so an extra one never makes a message fail. The header is not tested here: CheckMandatoryIEs
// does that before it calls.
bool Rule(const C& m, C::EMessageType type, bool encoding, uint32_t kind) {
  // A single record and its list have separate flags, so a rule that accepts either must name
  // both, as SendContact does.
  auto has = [&m](C::EIE element) { return m.m_abPresent[element]; };
  // Reads the record even where ResultV1 is absent, so its flag must be tested before the value
  // means anything.
  auto result = [&m]() -> uint16_t { return m.m_tResultV1.result; };
  // False for a failed result and for an absent one alike. Rules that use `!resultOk` therefore
  // also ask for ResultV1 itself; without that, a response with no result at all would pass.
  const bool resultOk = has(C::ieResultV1) && result() == kResultOk;
  const bool anyStatus = has(C::ieUserstatusV1) || has(C::ieUserstatusV2);
  const bool anyEmail = has(C::ieEmailAddressV1) || has(C::ieEmailAddressV2);
  // Comes from the header and is independent of `kind`: a message checked with kCheckToServers may
  // carry it too.
  const bool p2p = m.m_tHeader.P2PMessage;

  switch (type) {
    case C::mtLogon:
      // Stricter when writing than when reading: password, status and process version are enough
      // in a decoded Logon, but the encoder refuses the same set until LogonMediaInfoV1 is added.
      return has(C::iePasswordV1) && anyStatus && has(C::ieProcessVersionV1) &&
             (!encoding || has(C::ieLogonMediaInfoV1));
    case C::mtRegister:
      // Returns before the encoding condition below, so this kind never needs LogonMediaInfoV1 in
      // either direction.
      if (kind == kKind10) return has(C::iePasswordV1) && has(C::ieProductInfoV1);
      return has(C::iePasswordV1) && has(C::ieProductInfoV1) && has(C::ieProcessVersionV1) &&
             (!encoding || has(C::ieLogonMediaInfoV1));
    case C::mtAddContact:
    case C::mtAddOppositeContact:
      return has(C::ieUsernameV1) || has(C::ieUserInfoV2);
    case C::mtDeleteContact:
      return has(C::ieUserInfoV2);
    case C::mtApproveContact:
    case C::mtContactApproved:
    case C::mtApproveOppositeContact:
      return has(C::ieUsernameV1);
    case C::mtSearch:
      return has(C::ieSearchInfoV1) || has(C::ieSearchInfoV2) || has(C::ieSearchInfoV3);
    case C::mtChangeProfile:
      return has(C::ieUserInfoV2) && (!encoding || has(C::ieForwardInfoV1));
    case C::mtModifyContact:
      return has(C::ieUserInfoV2) && has(C::ieUsernameV1);
    case C::mtChangePassword:
      return has(C::iePasswordV1);
    case C::mtChangeStatus:
    case C::mtSyncUserStatus:
    case C::mtSyncClientStatus:
      return anyStatus;
    case C::mtUserInfoRequestByPhoneNr:
    case C::mtUserInfoRequest:
      return has(C::ieUsernameV1);
    case C::mtChangeEmailAddress:
      return anyEmail;
    case C::mtMailRequest:
      return has(C::ieMailRequestV1);
    case C::mtSendContact:
      return has(C::ieUsernameV1) || has(C::ieUsernameV1List) || has(C::ieUserInfoV2) || has(C::ieUserInfoV2List);
    case C::mtAddContactGroup:
    case C::mtModifyContactGroup:
    case C::mtDeleteContactGroup:
      // The list does not count for these three types, though ContactGroup below takes either
      // form.
      return has(C::ieContactGroupV1);
    case C::mtChangeDisplayName:
      return has(C::ieUsernameV1) && has(C::ieDisplayNameV1);
    case C::mtVerifyMobilePhoneNr:
    case C::mtVerifyFixedPhoneNr:
    case C::mtVerifyPhoneNrByNarrator:
      return has(C::iePhoneNrInfoV1);
    case C::mtMoveContact:
      return has(C::ieUsernameV1) && has(C::ieContactTypeV1) && has(C::ieContactGroupNrV1);
    case C::mtLogonToMyAccount:
      return has(C::ieGuidV1);
    case C::mtLogonResponse:
    case C::mtRegisterResponse:
      // With result 1 QoxInfoV1 must follow; with result 2, say, ResultV1 alone passes.
      return has(C::ieResultV1) && (!resultOk || has(C::ieQoxInfoV1));
    case C::mtAddContactResponse:
    case C::mtAddOppositeContactResponse:
      // The contact has to be named whatever the result is, so a refusal carries it as well.
      return has(C::ieResultV1) && (has(C::ieUserInfoV2) || has(C::ieUsernameV1));
    case C::mtDeleteContactResponse:
    case C::mtModifyContactResponse:
      return has(C::ieResultV1) && has(C::ieUserInfoV2);
    case C::mtContact:
      return has(C::ieUserInfoV2) || has(C::ieUserInfoV2List);
    case C::mtSearchResponse:
    case C::mtSendContactResponse:
    case C::mtError:
      return has(C::ieResultV1);
    case C::mtChangeProfileResponse:
    case C::mtUserInfoResponseByPhoneNr:
    case C::mtUserInfoResponse:
      return has(C::ieResultV1) && (!resultOk || has(C::ieUserInfoV2));
    case C::mtContactStatusChange:
      return has(C::ieUsernameV1) && anyStatus;
    case C::mtContactProfileChange:
    case C::mtSyncContactInfo:
      return has(C::ieUserInfoV2);
    case C::mtChangePasswordResponse:
    case C::mtPasswordResponse:
      return has(C::ieResultV1) && (!resultOk || has(C::iePasswordV1));
    case C::mtBalance:
      // A ResultV1 of any value stands in for the balance records; its value is not looked at.
      return has(C::ieBalanceV2) || has(C::ieBalanceV3) || has(C::ieBalanceV4) || has(C::ieResultV1);
    case C::mtChangeStatusResponse:
      return anyStatus && has(C::ieResultV1);
    case C::mtChangeEmailAddressResponse:
      return has(C::ieResultV1) && (!resultOk || anyEmail);
    case C::mtMailRequestResponse:
      return has(C::ieResultV1) && (!resultOk || has(C::ieMailRequestV1));
    case C::mtAddContactGroupResponse:
    case C::mtModifyContactGroupResponse:
    case C::mtDeleteContactGroupResponse:
      return has(C::ieResultV1) && has(C::ieContactGroupV1);
    case C::mtContactGroup:
      return has(C::ieContactGroupV1) || has(C::ieContactGroupV1List);
    case C::mtChangeDisplayNameResponse:
      return has(C::ieUsernameV1) && has(C::ieDisplayNameV1) && has(C::ieResultV1);
    case C::mtVerifyMobilePhoneNrResponse:
    case C::mtVerifyFixedPhoneNrResponse:
    case C::mtVerifyPhoneNrByNarratorResponse:
      return has(C::iePhoneNrInfoV1) && has(C::ieResultV1);
    case C::mtMoveContactResponse:
      return has(C::ieUsernameV1) && has(C::ieContactTypeV1) && has(C::ieContactGroupNrV1) && has(C::ieResultV1);
    case C::mtLogonToMyAccountResponse:
      return has(C::ieGuidV1) && has(C::ieResultV1);
    case C::mtKeyExchange:
      return has(C::ieCryptoKeyV1);
    case C::mtSessionStart: {
      // SourceV1 alone does not do: SourceV3 is filled from it only after
      // this check. A MediaInfoV1 received counts, having filled MediaInfoV2.
      if (!has(C::ieDestinationV1) || !(has(C::ieSourceV3) || has(C::ieSourceV2)) || !has(C::ieMediaInfoV2)) {
        // These three conditions hold for each kind, so they come before the switch on `kind`.
        return false;
      }
      // Also ahead of the switch: a peer message without name or key fails even for kinds that
      // would otherwise ask for nothing more.
      if (p2p && !(has(C::ieUsernameV1) && has(C::ieCryptoKeyV1))) return false;
      switch (kind) {
        case C::kCheckToServers:
          // A peer message may leave the date out, but not the call id.
          return has(C::ieCallIdV1) && (p2p || has(C::ieDateTimeV1));
        case C::kCheckPeerToPeerReceived:
          return has(C::ieCallIdV1);
        case kKind6:
          return has(C::ieCallIdV1) && has(C::ieDateTimeV1) && has(C::ieProductInfoV1) && has(C::ieQoxInfoV1) &&
                 has(C::iePublicAddressV1);
        default:
          // Kinds not listed, kCheckToPeer among them, are content with destination, source and
          // media, plus name and key for a peer message.
          return true;
      }
    }
    case C::mtSessionStartResponse: {
      // Must stay first: the lines below read the result value, which counts only when ResultV1 is
      // present.
      if (!has(C::ieCallIdV1) || !has(C::ieResultV1)) return false;
      if (result() == kResultOk) return has(C::ieMediaInfoV2);
      if (result() == kResultForwarded) {
        if (kind == C::kCheckPeerToPeerReceived || kind == kKind7) return has(C::ieStartForwardInfoV1);
        if (kind == kKind4 || kind == kKind6) return has(C::ieForwardInfoV1) && anyStatus;
      }
      // Reached by other results, and by a forwarded one whose kind neither line above names.
      // Result 5 passes with call id and result alone, and so does result 31 with kCheckToPeer.
      return true;
    }
    case C::mtCallRinging:
    case C::mtCallConnected:
    case C::mtSessionEndResponse:
    case C::mtCallHold:
    case C::mtCallResume:
    case C::mtCallForwardResponse:
      return has(C::ieCallIdV1);
    case C::mtSessionEnd:
      // The end cause is needed for every kind that reaches this rule; only the call id is waived
      // for kind 7.
      return has(C::ieEndCauseV1) && (kind == kKind7 || has(C::ieCallIdV1));
    case C::mtSyncUserInfo:
      return has(C::iePasswordV1) && anyStatus && has(C::ieProductInfoV1) && has(C::ieProcessVersionV1);
    case C::mtSyncSessionInfo:
      return has(C::ieSessionInfoV1);
    case C::mtSyncVoipInPhoneNr:
    case C::mtDeleteVoipInPhoneNr:
    case C::mtNewVoipInPhoneNr:
      return has(C::ieVoipInPhoneNrV1);
    case C::mtUserProfileResponse:
      return has(C::ieResultV1) && (!resultOk || (has(C::ieUserInfoV2) && has(C::iePasswordV1) &&
                                                  has(C::ieProductInfoV1) && has(C::ieQoxInfoV1)));
    case C::mtUpdateUserBalanceResponse:
    case C::mtNewQoxAccountResponse:
    case C::mtNewVoipInPhoneNrResponse:
      return has(C::ieResultV1);
    case C::mtNewQoxAccount:
      return has(C::ieQoxInfoV1);
    case C::mtQueuedMessage:
      return has(C::ieQueuedMessageV1) || has(C::ieQueuedMessageV2);
    case C::mtQueuedMessageDelivered:
      // Either version of the queued message will do, but the result is needed as well, of any
      // value.
      return (has(C::ieQueuedMessageV1) || has(C::ieQueuedMessageV2)) && has(C::ieResultV1);
    case C::mtSubscriptionMutation:
      return has(C::ieSubscriptionMutationV1);
    case C::mtRegisterCallDuration:
      return has(C::ieQoxInfoV1) && has(C::ieSubscriptionIdentifier) && has(C::ieCallDurationV1);
    default:
      // Every other type, named or not, needs nothing beyond the header.
      return true;
  }
}

}  // namespace

// Returns whether the message may be written or accepted. On failure it also sets m_uiErrorCode;
// on success it leaves the code as it was, so a caller must not take an earlier error there for
// the outcome of this check.
bool CVoipSignalingMessageV2::CheckMandatoryIEs(bool encoding, uint32_t checkKind) {
  bool passed = m_abPresent[ieHeaderV2];
  // The kinds listed here waive the type's rule but not the header, which has already been tested.
  // The rule runs only with a header present, because its type and peer flag come from there.
  if (passed && checkKind != kCheckConnectionServerSession && checkKind != kKindSkip15 &&
      checkKind != kKindSkip16) {
    passed = Rule(*this, m_tHeader.messagetype, encoding, checkKind);
  }
  if (!passed) m_uiErrorCode = errMandatoryIEMissing;
  return passed;
}
