// The account and contact operations the views call, and the builders of
// the messages they send: contact and group changes, approval, profile,
// presence, password, e-mail address, mail requests, directory search,
// charge information and a few small requests.
//
// An operation works only while logged on (those that answer return false
// otherwise) and holds the framework lock for its whole run. Requests whose
// answer goes back to a window (search, add contact, add group, charge
// information) take their query id from the first request table
// (StartRequest), so each of them also has a time-out.
#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;

namespace {

// These numbers go out as they stand, through casts to the message's own enums. kStatusOffline is
// the exception: ApproveContact writes it to the contact store.
constexpr int32_t kRouteToServer = 1;
constexpr uint32_t kProcessClient = 1;
constexpr uint32_t kSessionTypeClickToCall = 4;
constexpr uint32_t kClickToCallClientDirectCallback = 2;
constexpr int32_t kStatusOffline = 2;

// Overwrites a secret before its memory is given back.
void Wipe(std::string& text) {
  // The volatile pointer keeps the compiler from dropping the writes as dead stores, which it may
  // do for memory that is not read again. The loop has to come before clear(), because it takes
  // its length from size(), and clear() alone only resets that length.
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// Marks the element as present and lets the record fill it. A group numbered 12 under parent 3
// arrives as Group 12 with Root 3. Adding, deleting and modifying all send this same full form.
void PutGroup(M& message, const CContactGroupRecord& group) {
  message.SetPresent(M::ieContactGroupV1);
  group.ToContactGroupElement(message.m_tContactGroupV1);
}

}  // namespace

// The way out for the messages in this file that take no query id from StartRequest. The route is
// copied into a local, so whatever Send does with it ends with this call. The result is Send's
// own; of the callers here only ChangeProfile passes it on.
bool CKernel::SendOwnMessage(M& message) {
  int32_t route = kRouteToServer;
  return Send(message, route, nullptr, -1);
}

// Adds the hardware address and the local address, each only if the host can supply it. An unknown
// address leaves its element absent, so the server does not receive zeros as if they were an
// address.
void CKernel::PutMachineAddresses(M& message) {
  uint8_t mac[6] = {};
  if (services_.host->GetMacAddress(mac)) {
    message.SetPresent(M::ieMacAddressV1);
    std::copy(mac, mac + 6, message.m_tMacAddressV1.address.begin());
  }
  uint32_t local = 0;
  if (services_.host->GetLocalIpAddress(local)) {
    message.SetPresent(M::iePrivateAddressV1);
    message.m_tPrivateAddressV1.address = {htonl(local), 0};
  }
}

// Reads the version before touching the message, so a failure leaves the message as it was. The
// reason and its code are handed out only on failure, and a caller that does not want them leaves
// the pointers null.
bool CKernel::PutProcessVersion(M& message, std::string* error, uint32_t* code) {
  int major = 0, minor = 0, build = 0;
  std::string reason;
  uint32_t reasonCode = 0;
  if (!services_.host->GetProductVersion(major, minor, build, reason, reasonCode)) {
    if (error) *error = reason;
    if (code) *code = reasonCode;
    return false;
  }
  message.SetPresent(M::ieProcessVersionV1);
  message.m_tProcessVersionV1 = {static_cast<M::EProcess>(kProcessClient), static_cast<uint32_t>(major),
                                 static_cast<uint32_t>(minor), static_cast<uint32_t>(build)};
  return true;
}

// ---- Builders ----

void CKernel::FillAddContactMessage(const CContactRecord& contact, uint16_t queryId, M& message) {
  // The kind decides how the contact is named: a user by user name, a telephone contact by its
  // user information. Any other kind gets neither element, so the caller must have set the kind.
  // The group number goes along in all cases.
  message.m_tHeader.messagetype = M::mtAddContact;
  if (contact.kind == CContactRecord::kKindUser) {
    message.SetPresent(M::ieUsernameV1);
    message.m_tUsernameV1.username = contact.userName;
  } else if (contact.kind == CContactRecord::kKindPhone) {
    message.SetPresent(M::ieUserInfoV2);
    // Takes the whole message and not just the user information, because the name parts (first
    // name, company, zip code and so on) are elements of their own that it fills as well.
    CContactRecord::ContactToMessage(contact, &message);
  }
  // Query id 0 means "none" and leaves the element out. AddContact passes 0 because StartRequest
  // adds the real id later.
  if (queryId != 0) {
    message.SetPresent(M::ieQueryIdV1);
    message.m_tQueryIdV1.queryid = queryId;
  }
  message.SetPresent(M::ieContactGroupNrV1);
  message.m_tContactGroupNrV1.GroupNr = static_cast<int64_t>(contact.groupNumber);
  // The approval text is the message shown with a request to a user, so it is left out when empty,
  // and a telephone contact's text is ignored even when set.
  if (contact.kind == CContactRecord::kKindUser && !contact.approvalText.empty()) {
    message.SetPresent(M::ieApprovalTextV1);
    message.m_tApprovalTextV1.Text = contact.approvalText;
  }
}

// The lock is taken here although many callers in this file already hold it, so it has to be one
// that the same thread can take again. Like the other senders, this one does not look at state_
// itself.
void CKernel::SendAddContactMessage(const CContactRecord& contact, uint16_t queryId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendAddContactMessage");
  M message;
  FillAddContactMessage(contact, queryId, message);
  SendOwnMessage(message);
}

// Sends the user name and the user information whatever the kind, so the server can identify a
// user or a telephone contact from the same message. ContactToUserInfo fills that one element
// only, so no separate name parts go along.
void CKernel::SendDeleteContactMessage(const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendDeleteContactMessage");
  M message;
  message.m_tHeader.messagetype = M::mtDeleteContact;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = contact.userName;
  message.SetPresent(M::ieUserInfoV2);
  CContactRecord::ContactToUserInfo(contact, message.m_tUserInfoV2);
  SendOwnMessage(message);
}

// Only the user name travels; the other fields of the record have no influence on the message.
void CKernel::SendApproveContactMessage(const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendApproveContactMessage");
  M message;
  message.m_tHeader.messagetype = M::mtApproveContact;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = contact.userName;
  SendOwnMessage(message);
}

// As with contacts, query id 0 leaves the id element out, which is what AddContactGroup relies on.
void CKernel::FillAddContactGroupMessage(const CContactGroupRecord& group, uint16_t queryId, M& message) {
  message.m_tHeader.messagetype = M::mtAddContactGroup;
  if (queryId != 0) {
    message.SetPresent(M::ieQueryIdV1);
    message.m_tQueryIdV1.queryid = queryId;
  }
  PutGroup(message, group);
}

void CKernel::SendAddContactGroupMessage(const CContactGroupRecord& group, uint16_t queryId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendAddContactGroupMessage");
  M message;
  FillAddContactGroupMessage(group, queryId, message);
  SendOwnMessage(message);
}

// The whole record goes out, not just the number, which is why DeleteContactGroup fetches the
// group from its store first.
void CKernel::SendDeleteContactGroupMessage(const CContactGroupRecord& group) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendDeleteContactGroupMessage");
  M message;
  message.m_tHeader.messagetype = M::mtDeleteContactGroup;
  PutGroup(message, group);
  SendOwnMessage(message);
}

void CKernel::SendModifyContactGroupMessage(int32_t, const CContactGroupRecord& group) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendModifyContactGroupMessage");
  M message;
  message.m_tHeader.messagetype = M::mtModifyContactGroup;
  PutGroup(message, group);
  SendOwnMessage(message);
}

// userName says which contact is meant, while the record holds the new data. The two may differ:
// "carl" with a record named "carl2" addresses carl and sends the details of carl2.
void CKernel::SendModifyContactMessage(const std::string& userName, const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendModifyContactMessage");
  M message;
  message.m_tHeader.messagetype = M::mtModifyContact;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = userName;
  message.SetPresent(M::ieUserInfoV2);
  CContactRecord::ContactToMessage(contact, &message);
  // Group number and further numbers go along in every modification, so the caller has to pass a
  // complete record even if just one field changed.
  message.SetPresent(M::ieContactGroupNrV1);
  message.m_tContactGroupNrV1.GroupNr = static_cast<int64_t>(contact.groupNumber);
  message.SetPresent(M::iePhoneNrInfoV1);
  contact.GetFurtherNumbers(&message.m_tPhoneNrInfoV1);
  SendOwnMessage(message);
}

// The target group is read from the record itself, so the caller sets groupNumber to the new group
// before the call. The kind goes along as the contact type, next to the user name.
void CKernel::SendMoveContactMessage(const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendMoveContactMessage");
  M message;
  message.m_tHeader.messagetype = M::mtMoveContact;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = contact.userName;
  message.SetPresent(M::ieContactGroupNrV1);
  message.m_tContactGroupNrV1.GroupNr = static_cast<int64_t>(contact.groupNumber);
  message.SetPresent(M::ieContactTypeV1);
  message.m_tContactTypeV1.eContactType = static_cast<decltype(message.m_tContactTypeV1.eContactType)>(contact.kind);
  SendOwnMessage(message);
}

// Without a record to read from, the caller has to supply the contact type along with the name.
// The name shown changes; the user name only identifies the contact.
void CKernel::SendRenameContactMessage(const std::string& userName, const std::string& displayName,
                                       uint32_t contactType) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendRenameContactMessage");
  M message;
  message.m_tHeader.messagetype = M::mtChangeDisplayName;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = userName;
  message.SetPresent(M::ieDisplayNameV1);
  message.m_tDisplayNameV1.DisplayName = displayName;
  message.SetPresent(M::ieContactTypeV1);
  message.m_tContactTypeV1.eContactType = static_cast<decltype(message.m_tContactTypeV1.eContactType)>(contactType);
  SendOwnMessage(message);
}

// Unlike the add builders, this one writes the query id element even for 0. In SearchContact that
// 0 is a placeholder which StartRequest replaces.
void CKernel::FillSearchMessage(const IESearchInfoV2& fields, uint16_t queryId, M& message) {
  message.m_tHeader.messagetype = M::mtSearch;
  message.SetPresent(M::ieSearchInfoV2);
  message.m_tSearchInfoV2 = fields;
  message.SetPresent(M::ieQueryIdV1);
  message.m_tQueryIdV1.queryid = queryId;
}

// Differs from the overload above only in the version of the search element. A message carries one
// of the two, chosen by the type of the fields the caller has.
void CKernel::FillSearchMessage(const IESearchInfoV3& fields, uint16_t queryId, M& message) {
  message.m_tHeader.messagetype = M::mtSearch;
  message.SetPresent(M::ieSearchInfoV3);
  message.m_tSearchInfoV3 = fields;
  message.SetPresent(M::ieQueryIdV1);
  message.m_tQueryIdV1.queryid = queryId;
}

void CKernel::SendSearchMessage(const IESearchInfoV2& fields, uint16_t queryId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendSearchMessage");
  M message;
  FillSearchMessage(fields, queryId, message);
  SendOwnMessage(message);
}

void CKernel::SendSearchMessage(const IESearchInfoV3& fields, uint16_t queryId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendSearchMessage");
  M message;
  FillSearchMessage(fields, queryId, message);
  SendOwnMessage(message);
}

// Tells the server about the new presence, passing the number through unchanged: 6 arrives as 6.
// The change is always sent as not silent.
void CKernel::SendChangeStatusMessage(int32_t status) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendChangeStatusMessage");
  M message;
  message.m_tHeader.messagetype = M::mtChangeStatus;
  message.SetPresent(M::ieUserstatusV2);
  message.m_tUserstatusV2.status = static_cast<M::EUserStatus>(status);
  message.m_tUserstatusV2.silent = false;
  SendOwnMessage(message);
}

// Takes no lock of its own; ChangeProfile holds it around the call. This only fills the message,
// and sending is left to the caller.
void CKernel::CreateChangeProfileMessage(CContactRecord& profile, M& message) {
  KERNEL_ENTRY("CKernel::CreateChangeProfileMessage");
  message.m_tHeader.messagetype = M::mtChangeProfile;
  // Written into the caller's record, and before the conversion below, so that the profile is
  // converted as a user whatever kind it came with.
  profile.kind = CContactRecord::kKindUser;
  message.SetPresent(M::ieUserInfoV2);
  CContactRecord::ContactToMessage(profile, &message);
  message.SetPresent(M::ieForwardInfoV1);
  IEForwardInfoV1& forward = message.m_tForwardInfoV1;
  forward.Condition = static_cast<decltype(forward.Condition)>(profile.forwardCondition);
  // The element has three separately named members where the record has arrays. This table pairs
  // them by index, so forwardAlternatives[2] becomes Alternative3. A number is sent even when its
  // alternative is switched off.
  SForwardAlternative* alternatives[] = {&forward.Alternative1, &forward.Alternative2, &forward.Alternative3};
  for (size_t i = 0; i < 3; ++i) {
    alternatives[i]->enabled = profile.forwardEnabled[i];
    alternatives[i]->number = profile.forwardAlternatives[i];
  }
}

// The new password comes first and the current one second. Both are strings, so the compiler does
// not notice a swap. The machine's addresses go along, as they do for an e-mail address change.
void CKernel::SendPasswordChangeMessage(const std::string& newPassword, const std::string& currentPassword) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendPasswordChangeMessage");
  M message;
  message.m_tHeader.messagetype = M::mtChangePassword;
  message.SetPresent(M::iePasswordV1);
  message.m_tPasswordV1.password = newPassword;
  message.SetPresent(M::ieOldPasswordV1);
  message.m_tOldPasswordV1.password = currentPassword;
  PutMachineAddresses(message);
  SendOwnMessage(message);
  // The message holds its own copies of both passwords. They can be wiped only after sending, or
  // the server would get empty strings. The caller's strings are const here, so ChangePassword
  // wipes its own.
  Wipe(message.m_tPasswordV1.password);
  Wipe(message.m_tOldPasswordV1.password);
}

void CKernel::SendEmailAddressChangeMessage(const std::string& emailAddress) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendEmailAddressChangeMessage");
  M message;
  message.m_tHeader.messagetype = M::mtChangeEmailAddress;
  message.SetPresent(M::ieEmailAddressV1);
  message.m_tEmailAddressV1.emailaddress = emailAddress;
  PutMachineAddresses(message);
  SendOwnMessage(message);
}

void CKernel::SendMailRequest(const IEMailRequestV1& mailRequest) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendMailRequest");
  M message;
  message.m_tHeader.messagetype = M::mtMailRequest;
  message.SetPresent(M::ieMailRequestV1);
  message.m_tMailRequestV1 = mailRequest;
  SendOwnMessage(message);
}

// The requests without elements of their own.
void CKernel::SendUSStatsRequest() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendUSStatsRequest");
  M message;
  message.m_tHeader.messagetype = M::mtStatsRequest;
  SendOwnMessage(message);
}

void CKernel::SendBonusQueryMessage() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendBonusQueryMessage");
  M message;
  message.m_tHeader.messagetype = M::mtBonusQuery;
  SendOwnMessage(message);
}

void CKernel::SendTestMessage() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendTestMessage");
  M message;
  message.m_tHeader.messagetype = M::mtTest;
  SendOwnMessage(message);
}

// Only the checksum is sent, not the picture, so the server learns that the picture changed and
// can tell which one is current.
void CKernel::SendChangeDisplayPictureMessage(uint32_t checksum) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendChangeDisplayPictureMessage");
  M message;
  message.m_tHeader.messagetype = M::mtChangeDisplayPicture;
  message.SetPresent(M::ieDisplayPictureChecksumV1);
  message.m_tDisplayPictureChecksumV1.Checksum = checksum;
  SendOwnMessage(message);
}

// Acknowledges one queued message: the result is fixed at 1 and the id says which message was
// delivered.
void CKernel::SendQueuedMessageResponse(uint32_t messageId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendQueuedMessageResponse");
  M message;
  message.m_tHeader.messagetype = M::mtQueuedMessageDelivered;
  message.SetPresent(M::ieResultV1);
  message.m_tResultV1.result = 1;
  message.SetPresent(M::ieQueuedMessageV2);
  message.m_tQueuedMessageV2.messageId = messageId;
  SendOwnMessage(message);
}

void CKernel::FillChargeInfoRequest(uint32_t sessionType, int32_t country, const std::string& source,
                                    const std::string& destination, bool destinationIsContact, M& message) {
  message.m_tHeader.messagetype = M::mtChargeInfoRequest;
  // The result is ignored on purpose of form: if the version cannot be read, the request still
  // goes out, just without the version element.
  PutProcessVersion(message);
  message.SetPresent(M::ieSourceV3);
  IESourceV3& from = message.m_tSourceV3;
  from.eType = static_cast<decltype(from.eType)>(kPartyClient);
  from.bDummySource = false;
  from.sSource = source;
  from.bPresentationRest = false;
  // The element holds 16 bits, so the country number has to fit in them, as 528 does.
  from.Country = static_cast<uint16_t>(country);
  message.SetPresent(M::ieDestinationV1);
  // The destination is sent as a telephone party even if it is a contact; the separate element
  // further down carries that fact.
  message.m_tDestinationV1.eType = static_cast<decltype(message.m_tDestinationV1.eType)>(kPartyPstn);
  message.m_tDestinationV1.sDestination = destination;
  uint8_t mac[6] = {};
  if (services_.host->GetMacAddress(mac)) {
    message.SetPresent(M::ieMacAddressV1);
    std::copy(mac, mac + 6, message.m_tMacAddressV1.address.begin());
  }
  // This element has no value to fill in. Being present means yes, being absent means no.
  if (destinationIsContact) message.SetPresent(M::ieDestinationIsContactV1);
  message.SetPresent(M::ieSessionTypeV1);
  message.m_tSessionTypeV1.eSessionType = static_cast<decltype(message.m_tSessionTypeV1.eSessionType)>(sessionType);
  // Session type 4 needs to say which kind of click-to-call is meant, and this client names the
  // direct callback. Other session types go without the element.
  if (sessionType == kSessionTypeClickToCall) {
    message.SetPresent(M::ieClickToCallTypeV1);
    message.m_tClickToCallTypeV1.eClickToCallType =
        static_cast<decltype(message.m_tClickToCallTypeV1.eClickToCallType)>(kClickToCallClientDirectCallback);
  }
}

// ---- Operations ----

bool CKernel::DeleteContact(const std::string& userName, uint32_t kind) {
  // The caller's name and kind serve only for the lookup. What is sent is the stored record, so
  // kind 0 (unknown) still results in a message with the real kind. A contact that is not stored
  // returns false and sends nothing.
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::DeleteContact");
  if (state_ != LOGGED_ON) return false;
  CContactRecord contact;
  // The store keeps the contact until the server's answer removes it.
  if (!contactStore_->FindContact(userName, kind, contact)) return false;
  SendDeleteContactMessage(contact);
  return true;
}

bool CKernel::ApproveContact(CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ApproveContact");
  if (state_ != LOGGED_ON) return false;
  // SetStatus works on a copy of the kind and can replace an unknown kind with the one it found;
  // the caller's record takes it over only on success. The store shows the contact as offline at
  // once, without waiting for the server. A contact that is not stored is still approved by
  // message, with its kind unchanged.
  uint32_t kind = contact.kind;
  if (contactStore_->SetStatus(contact.userName, kind, kStatusOffline)) contact.kind = kind;
  SendApproveContactMessage(contact);
  return true;
}

bool CKernel::ModifyContact(const std::string& userName, const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ModifyContact");
  // True means that the request was handed on while logged on, not that the server accepted it.
  // The contact store is not changed here; the same holds for MoveContact.
  if (state_ != LOGGED_ON) return false;
  SendModifyContactMessage(userName, contact);
  return true;
}

bool CKernel::MoveContact(const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::MoveContact");
  if (state_ != LOGGED_ON) return false;
  SendMoveContactMessage(contact);
  return true;
}

bool CKernel::ModifyContactGroup(int32_t first, const CContactGroupRecord& group) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ModifyContactGroup");
  if (state_ != LOGGED_ON) return false;
  SendModifyContactGroupMessage(first, group);
  return true;
}

bool CKernel::DeleteContactGroup(int32_t groupId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::DeleteContactGroup");
  if (state_ != LOGGED_ON) return false;
  // The caller knows only the number, while the message needs the full record. An unknown group
  // ends here with false and no message, and a known one stays in the store.
  CContactGroupRecord group;
  if (!groupStore_->FindGroup(groupId, group)) return false;
  SendDeleteContactGroupMessage(group);
  return true;
}

bool CKernel::ChangeProfile(CContactRecord& profile) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ChangeProfile");
  if (state_ != LOGGED_ON) return false;
  // The first forward alternative is always on, whatever the caller set. This changes the caller's
  // record, not just the message.
  profile.forwardEnabled[0] = true;
  M message;
  CreateChangeProfileMessage(profile, message);
  return SendOwnMessage(message);
}

bool CKernel::ChangeStatus(int32_t status) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ChangeStatus");
  if (state_ != LOGGED_ON) return false;
  SendChangeStatusMessage(status);
  return true;
}

// The passwords are taken by value so that this method has copies it may wipe. The caller's own
// strings stay as they are.
bool CKernel::ChangePassword(WindowId window, uint32_t messageId, std::string newPassword,
                             std::string currentPassword) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ChangePassword");
  if (state_ != LOGGED_ON) return false;
  // The flag and the window are set before sending, so that the answer finds them. Without the
  // flag, a password change answer counts as made elsewhere and ends the session.
  passwordChangePending_ = true;
  accountWindow_ = window;
  accountMessage_ = messageId;
  SendPasswordChangeMessage(newPassword, currentPassword);
  Wipe(newPassword);
  Wipe(currentPassword);
  return true;
}

bool CKernel::ChangeEmailAddress(WindowId window, uint32_t messageId, const std::string& emailAddress) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ChangeEmailAddress");
  if (state_ != LOGGED_ON) return false;
  emailChangePending_ = true;
  // Window and message id are shared by the password, e-mail address and mail request operations,
  // while each has its own pending flag. A later operation therefore also redirects the answers
  // still awaited by an earlier one.
  accountWindow_ = window;
  accountMessage_ = messageId;
  SendEmailAddressChangeMessage(emailAddress);
  return true;
}

bool CKernel::MailRequest(WindowId window, uint32_t messageId, const IEMailRequestV1& mailRequest) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::MailRequest");
  if (state_ != LOGGED_ON) return false;
  mailRequestPending_ = true;
  accountWindow_ = window;
  accountMessage_ = messageId;
  SendMailRequest(IEMailRequestV1(mailRequest));
  return true;
}

// Only stops waiting: a request already sent is not recalled, but its answer no longer reaches the
// window. The window itself is kept, because another account operation may be using it. This works
// in any connection state.
void CKernel::CancelMailRequest() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::CancelMailRequest");
  mailRequestPending_ = false;
}

// The request's own query id element is written by StartRequest.
bool CKernel::SearchContact(WindowId window, uint32_t messageId, uint16_t& queryId, const IESearchInfoV2& fields) {
  // There is no state check here or in the other three request operations; StartRequest refuses
  // when not logged on. queryId is an output: the id by which the caller recognises its answer.
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SearchContact");
  M message;
  FillSearchMessage(fields, 0, message);
  return StartRequest(window, messageId, queryId, message, 0, -1);
}

bool CKernel::SearchContact(WindowId window, uint32_t messageId, uint16_t& queryId, const IESearchInfoV3& fields) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SearchContact");
  M message;
  FillSearchMessage(fields, 0, message);
  return StartRequest(window, messageId, queryId, message, 0, -1);
}

// The contact does not enter the store here. That happens with the server's answer, so a refused
// contact need not be taken out again.
bool CKernel::AddContact(WindowId window, uint32_t messageId, uint16_t& queryId, const CContactRecord& contact) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::AddContact");
  M message;
  FillAddContactMessage(contact, 0, message);
  return StartRequest(window, messageId, queryId, message, 0, 1);
}

bool CKernel::AddContactGroup(WindowId window, uint32_t messageId, uint16_t& queryId,
                              const CContactGroupRecord& group) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::AddContactGroup");
  M message;
  FillAddContactGroupMessage(group, 0, message);
  return StartRequest(window, messageId, queryId, message, 0, 1);
}

bool CKernel::RequestChargeInfo(WindowId window, uint32_t messageId, uint16_t& queryId, uint32_t sessionType,
                                int32_t country, const std::string& source, const std::string& destination,
                                bool destinationIsContact, uint32_t timeoutMs) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::RequestChargeInfo");
  // The message is complete except for its query id, which StartRequest adds. The caller's
  // timeoutMs is passed on for this request, where the searches and additions pass 0.
  M message;
  FillChargeInfoRequest(sessionType, country, source, destination, destinationIsContact, message);
  return StartRequest(window, messageId, queryId, message, timeoutMs, 1);
}

}  // namespace Zorv::Engine
