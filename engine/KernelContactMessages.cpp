// The server's contact and group messages (logged on only): the contact
// and group stores follow them, and the main window hears each change, or
// why a change the user asked for failed.
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"

namespace Zorv::Engine {

using M = CVoipSignalingMessageV2;

namespace {

// The result codes treated specially here. Failures with another code get the general text, which
// shows the number.
constexpr uint16_t kResultSuccess = 1;
constexpr uint16_t kResultNameExists = 2;
constexpr uint16_t kResultNameInvalid = 8;
constexpr uint16_t kResultGroupNameInvalid = 35;
constexpr uint16_t kResultMaximumGroupDepth = 37;
constexpr uint16_t kResultGroupNotEmpty = 38;

// A message without a result element gives 0, which matches none of the codes above, so it never
// counts as success.
uint32_t ResultOf(const M& message) { return message.IsPresent(M::ieResultV1) ? message.m_tResultV1.result : 0; }

// "(info)", or nothing for an empty info.
std::string InfoInBrackets(const M& message) {
  const std::string& info = message.m_tResultV1.info;
  return info.empty() ? std::string() : "(" + info + ")";
}

// Why a change of a contact failed; `nameExists` where the reply knows
// result 2.
std::string ContactErrorText(const M& message, bool nameExists) {
  // With `nameExists` false, result 2 falls through to the general text and shows as error 2.
  const uint32_t result = ResultOf(message);
  if (nameExists && result == kResultNameExists) {
    return LoadTranslatedString(645, "Unable to modify the contact, the name already exists.");
  }
  if (result == kResultNameInvalid) return LoadTranslatedString(644, "Unable to modify the contact, the name is invalid.");
  // With the built-in text, result 9 and info abc end in "Error 9 (abc)"; an empty info leaves
  // only the number. The temporary behind c_str() lives until the call has returned.
  return FormatTranslatedString(643, "Unable to modify this contact.\r\nError %d %s", static_cast<int>(result),
                                InfoInBrackets(message).c_str());
}

// Same pattern as ContactErrorText, with the two codes that concern groups.
std::string GroupErrorText(const M& message) {
  const uint32_t result = ResultOf(message);
  if (result == kResultGroupNameInvalid) {
    return LoadTranslatedString(666, "Unable to modify the group, the name is invalid.");
  }
  if (result == kResultMaximumGroupDepth) {
    return LoadTranslatedString(
        674, "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group.");
  }
  return FormatTranslatedString(667, "Unable to modify this group.\r\nError %d %s", static_cast<int>(result),
                                InfoInBrackets(message).c_str());
}

// The caller owns the record and can hand it to the store or move its contents into a window
// message.
std::unique_ptr<CContactGroupRecord> GroupFrom(const IEContactGroupV1& element) {
  auto group = std::make_unique<CContactGroupRecord>();
  group->FromContactGroupElement(element);
  return group;
}

}  // namespace

// True means the message type belongs here, even when the message is ignored because it failed or
// lacks an element; false is returned for other types only, so the caller can tell them apart. In
// the branches that change a store, the change comes before the window message, so the window
// finds the new data when it looks.
bool CKernel::HandleContactMessage(const M& message) {
  // Only the replies look at this; the pushed messages are handled whether or not they carry a
  // result.
  const bool ok = ResultOf(message) == kResultSuccess;
  // An empty text shows nothing.
  auto popup = [this](const std::string& text) {
    if (!text.empty()) SendUIMessage(msgPopupMessage, text);
  };
  // A new or received contact goes to the store; the window hears its key.
  auto add = [this](std::unique_ptr<CContactRecord> contact) {
    // The key is copied first, because the pointer is empty once the store has taken the contact.
    SContactKey key{contact->userName, contact->kind};
    contactStore_->AddContact(std::move(contact));
    SendUIMessage(msgCONTACT_RECEIVED, MakePayload(std::move(key)));
  };
  auto addGroup = [this](const IEContactGroupV1& element) {
    std::unique_ptr<CContactGroupRecord> group = GroupFrom(element);
    // Read before the move for the same reason; the window gets just the number.
    const int32_t id = group->groupNumber;
    groupStore_->AddGroup(std::move(group));
    SendUIMessage(msgCONTACTGROUP_RECEIVED, SUiHeapInteger{id});
  };

  switch (message.m_tHeader.messagetype) {
    case M::mtAddContactResponse: {
      // A failed add is dropped without a popup, as is a failed delete.
      if (!ok) return true;
      auto contact = std::make_unique<CContactRecord>();
      FillContactFromMessage(message, *contact);
      if (message.IsPresent(M::ieContactGroupNrV1)) {
        contact->SetGroupNumber(static_cast<uint64_t>(message.m_tContactGroupNrV1.GroupNr));
      }
      add(std::move(contact));
      return true;
    }
    case M::mtDeleteContactResponse: {
      if (!ok) return true;
      CContactRecord contact;
      FillContactFromMessage(message, contact);
      uint32_t kind = contact.kind;
      contactStore_->RemoveContact(contact.userName, kind);
      // The record is moved out last, since the removal above still needs its user name.
      SendUIMessage(msgCONTACT_DELETED, MakePayload(std::move(contact)));
      return true;
    }
    case M::mtContact:
      // One record wins over a list in the same message.
      if (message.IsPresent(M::ieUserInfoV2)) {
        auto contact = std::make_unique<CContactRecord>();
        FillContactFromMessage(message, *contact);
        if (message.IsPresent(M::ieApprovalTextV1)) contact->SetApprovalText(message.m_tApprovalTextV1.Text);
        // The element's presence is the flag itself: a contact pushed without it has forwarding
        // switched off.
        contact->SetForwardingActive(message.IsPresent(M::ieForwardingActiveV1));
        if (message.IsPresent(M::ieContactGroupNrV1)) {
          contact->SetGroupNumber(static_cast<uint64_t>(message.m_tContactGroupNrV1.GroupNr));
        }
        if (message.IsPresent(M::iePhoneNrInfoV1)) contact->SetFurtherNumbers(&message.m_tPhoneNrInfoV1);
        add(std::move(contact));
      } else if (message.IsPresent(M::ieUserInfoV2List)) {
        for (const IEUserInfoV2& entry : message.m_lstUserInfoV2) {
          // Each entry gets its own record, filled from that entry. The approval text, forwarding
          // flag, group and further numbers belong to the message as a whole and are applied only
          // to a single contact.
          auto contact = std::make_unique<CContactRecord>();
          FillContactFromMessage(message, *contact, &entry);
          add(std::move(contact));
        }
      }
      return true;
    case M::mtContactStatusChange:
      HandleContactStatusChange(message);
      return true;
    case M::mtChangeDisplayPicture: {
      // Both elements are needed, and only a contact of the user kind is looked up; an unknown one
      // is ignored.
      if (!message.IsPresent(M::ieUsernameV1) || !message.IsPresent(M::ieDisplayPictureChecksumV1)) return true;
      CContactRecord* stored =
          contactStore_->GetStoredContact(message.m_tUsernameV1.username, CContactRecord::kKindUser);
      if (stored != nullptr) HandleDisplayPictureChecksum(*stored, message.m_tDisplayPictureChecksumV1.Checksum);
      return true;
    }
    case M::mtContactProfileChange:
      if (message.IsPresent(M::ieUserInfoV2)) HandleProfileChange(message, false);
      return true;
    case M::mtModifyContactResponse:
      if (ok) {
        HandleProfileChange(message, true);
      } else {
        popup(ContactErrorText(message, true));
      }
      return true;
    case M::mtChangeDisplayNameResponse: {
      // Without a result this reply is ignored, whereas a modify or move reply without one counts
      // as failed and pops up error 0.
      if (!message.IsPresent(M::ieResultV1)) return true;
      if (!ok) {
        popup(ContactErrorText(message, true));
        return true;
      }
      // User name and contact type together find the stored contact, so a reply lacking either
      // cannot be applied.
      if (!message.IsPresent(M::ieUsernameV1) || !message.IsPresent(M::ieDisplayNameV1) ||
          !message.IsPresent(M::ieContactTypeV1)) {
        return true;
      }
      CContactRecord* stored =
          contactStore_->GetStoredContact(message.m_tUsernameV1.username, message.m_tContactTypeV1.eContactType);
      if (stored == nullptr) return true;
      // Changes the stored record in place; no new record is added.
      stored->displayName = message.m_tDisplayNameV1.DisplayName;
      SendUIMessage(msgCONTACT_NAME_CHANGE, &message);
      return true;
    }
    case M::mtMoveContactResponse: {
      if (!ok) {
        // The name-exists text is not used for a move, so result 2 is shown by its number.
        popup(ContactErrorText(message, false));
        return true;
      }
      if (!message.IsPresent(M::ieUsernameV1) || !message.IsPresent(M::ieContactTypeV1) ||
          !message.IsPresent(M::ieContactGroupNrV1)) {
        return true;
      }
      CContactRecord* stored =
          contactStore_->GetStoredContact(message.m_tUsernameV1.username, message.m_tContactTypeV1.eContactType);
      if (stored == nullptr) return true;
      stored->SetGroupNumber(static_cast<uint64_t>(message.m_tContactGroupNrV1.GroupNr));
      SendUIMessage(msgCONTACT_GROUP_CHANGE, &message);
      return true;
    }
    case M::mtAddContactGroupResponse:
      // A failed add of a group is silent, unlike a failed change of one.
      if (ok && message.IsPresent(M::ieContactGroupV1)) addGroup(message.m_tContactGroupV1);
      return true;
    case M::mtContactGroup:
      if (message.IsPresent(M::ieContactGroupV1)) {
        // As with contacts, a single group wins over a list in the same message.
        addGroup(message.m_tContactGroupV1);
      } else if (message.IsPresent(M::ieContactGroupV1List)) {
        for (const IEContactGroupV1& entry : message.m_lstContactGroupV1) addGroup(entry);
      }
      return true;
    case M::mtModifyContactGroupResponse: {
      if (!ok) {
        popup(GroupErrorText(message));
        return true;
      }
      if (!message.IsPresent(M::ieContactGroupV1)) return true;
      std::unique_ptr<CContactGroupRecord> group = GroupFrom(message.m_tContactGroupV1);
      // The store works from the record first; only afterwards is it moved into the window
      // message.
      groupStore_->ModifyGroup(group->groupNumber, *group);
      SendUIMessage(msgCONTACTGROUP_CHANGE, MakePayload(std::move(*group)));
      return true;
    }
    case M::mtDeleteContactGroupResponse: {
      // Tested before the general failure check below, which would otherwise swallow it in
      // silence. It is the one delete failure the user is told about.
      if (ResultOf(message) == kResultGroupNotEmpty) {
        popup(LoadTranslatedString(676, "The selected group is not empty.\r\nMove / delete all subitems in order to "
                                        "delete this group."));
        return true;
      }
      if (!ok || !message.IsPresent(M::ieContactGroupV1)) return true;
      std::unique_ptr<CContactGroupRecord> group = GroupFrom(message.m_tContactGroupV1);
      groupStore_->RemoveGroup(group->groupNumber);
      SendUIMessage(msgCONTACTGROUP_DELETED, MakePayload(std::move(*group)));
      return true;
    }
    default:
      return false;
  }
}

// Marks the contact as having a picture in any case, but tells the window only when the checksum
// differs, so repeated reports of one picture cause no further messages.
void CKernel::HandleDisplayPictureChecksum(CContactRecord& contact, uint32_t checksum) {
  contact.hasPicture = true;
  // The field is signed and the message's value unsigned: 4294967295 is stored as -1, and the cast
  // turns it back so that the two compare equal.
  if (static_cast<uint32_t>(contact.pictureChecksum) == checksum) return;
  contact.pictureChecksum = static_cast<int32_t>(checksum);
  SendUIMessage(msgCONTACT_DISPLAYPICTURE_CHANGE, contact.userName);
}

// Updates the stored contact and collects the same news in one change record for the window. A
// message without user name or status, or for a contact not in the store, is ignored. A new
// picture is announced by its own message, which goes out before the status change.
void CKernel::HandleContactStatusChange(const M& message) {
  if (!message.IsPresent(M::ieUsernameV1) || !message.IsPresent(M::ieUserstatusV2)) return;
  CContactRecord* contact = contactStore_->GetStoredContact(message.m_tUsernameV1.username, CContactRecord::kKindUser);
  if (contact == nullptr) return;
  SContactStatusChange change;
  change.userName = contact->userName;
  change.kind = contact->kind;
  // Has to be read before presenceStatus is overwritten below, or old and new status would be the
  // same.
  change.oldStatus = contact->presenceStatus;
  change.newStatus = static_cast<int32_t>(message.m_tUserstatusV2.status);
  change.silent = message.m_tUserstatusV2.silent;
  contact->presenceStatus = change.newStatus;
  // A status message without the element switches forwarding off.
  contact->SetForwardingActive(message.IsPresent(M::ieForwardingActiveV1));
  if (message.IsPresent(M::ieDisplayPictureChecksumV1)) {
    HandleDisplayPictureChecksum(*contact, message.m_tDisplayPictureChecksumV1.Checksum);
  }
  // Without this element the contact keeps the capabilities it had, rather than losing them.
  if (message.IsPresent(M::ieInboundCapabilitiesV1)) {
    const IEInboundCapabilitiesV1& capabilities = message.m_tInboundCapabilitiesV1;
    contact->chatCapable = capabilities.bChat;
    contact->p2pCallCapable = capabilities.bP2PCall;
    contact->pstnCallCapable = capabilities.bPSTNCall;
    contact->capabilitiesKnown = true;
    change.capabilitiesPresent = true;
    change.chat = capabilities.bChat;
    change.p2pCall = capabilities.bP2PCall;
    change.pstnCall = capabilities.bPSTNCall;
  }
  // Stored only; the change record sent to the window does not carry the platform.
  if (message.IsPresent(M::iePlatformIdV1)) contact->platformId = message.m_tPlatformIdV1.PlatformId;
  // Handled like the capabilities: an absent element leaves the stored method as it was.
  if (message.IsPresent(M::ieConnectionMethodV1)) {
    contact->connectionMethod = message.m_tConnectionMethodV1.method;
    contact->connectionMethodKnown = true;
    change.connectionMethodPresent = true;
    change.connectionMethod = message.m_tConnectionMethodV1.method;
  }
  // Sent even when old and new status are equal, because the other fields may have changed.
  SendUIMessage(msgCONTACT_STATUS_CHANGE, MakePayload(std::move(change)));
}

// A changed profile of a contact (pushed), or the reply to the user's own
// change of one.
void CKernel::HandleProfileChange(const M& message, bool modifyReply) {
  // Both cases end in one store update and one window message; `modifyReply` only decides which
  // optional elements are taken over.
  SContactProfileChange change;
  change.userNameInProfile = message.m_tUserInfoV2.username;
  // Two names are kept because a change may rename the contact: the profile holds its present
  // name, while this one finds the stored record.
  change.previousUserName = message.m_tUsernameV1.username;
  FillContactFromMessage(message, change.contact);
  // For a reply to the user's own change, a missing element is not read as forwarding switched
  // off.
  if (!modifyReply) change.contact.SetForwardingActive(message.IsPresent(M::ieForwardingActiveV1));
  if (message.IsPresent(M::ieContactGroupNrV1)) {
    change.contact.SetGroupNumber(static_cast<uint64_t>(message.m_tContactGroupNrV1.GroupNr));
  }
  // Further numbers are taken from the reply only; a pushed change that carries them has them
  // passed over here.
  if (modifyReply && message.IsPresent(M::iePhoneNrInfoV1)) change.contact.SetFurtherNumbers(&message.m_tPhoneNrInfoV1);
  // The update gets its own copies of the lookup name and kind, apart from the record it stores.
  std::string previous = change.previousUserName;
  uint32_t kind = message.m_tUserInfoV2.type;
  // Must come before the next line, which moves the record away.
  contactStore_->UpdateContact(previous, kind, change.contact);
  SendUIMessage(msgCONTACT_PROFILE_CHANGE, MakePayload(std::move(change)));
}

}  // namespace Zorv::Engine
