/*
 * Sends chosen contacts from the user's own list to other users, over one session for each
 * recipient. Start opens the sessions and remembers which slot belongs to whom, and OnSessionEvent
 * relies on these records to put names to slots. Once a session is connected, the chosen names are
 * queued for its slot, followed by an empty name as the end mark. The sessions share this queue,
 * and each call of SendNext takes one entry from it. When a session ends, its entries leave the
 * queue and its record gives up the slot.
 */
#include "ui/contacts/exchange/ContactSender.h"

#include <algorithm>

#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Contacts {

using M = CVoipSignalingMessageV2;

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Splits at semicolons and drops blank pieces: " anna ; ;bert;" gives anna and bert. Spaces within
// a name stay, and a name typed twice is returned twice.
std::vector<std::string> CContactSender::ParseRecipients(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    const std::string piece = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!piece.empty()) names.push_back(piece);
    if (end == std::string::npos) break;
    // After a trailing semicolon start equals the length of the text, which substr still accepts;
    // it gives an empty piece and the loop ends.
    start = end + 1;
  }
  return names;
}

// Fills the message from the whole record first and then blanks what must not leave the client, so
// a field added to ContactToUserInfo is sent unless it is cleared here too.
void CContactSender::BuildContactMessage(const CContactRecord& contact, M& message) {
  IEUserInfoV2 info;
  CContactRecord::ContactToUserInfo(contact, info);
  // Presence, the voice-in number and the numbers stay at home.
  info.status = LegacyEnums::usOffline;
  info.voipinnr.clear();
  // The types are reset along with the numbers; left in place, they would still tell which kinds
  // of number the contact has.
  for (auto& type : info.phonenrtype) type = static_cast<LegacyEnums::EPhoneNrType>(0);
  for (auto& number : info.phonenr) number.clear();
  // Ties each element to its field in the message and its source in the contact. An empty source
  // is marked as present as well and goes out as an empty string.
  const std::pair<M::EIE, std::pair<IESingleString*, const std::string*>> parts[] = {
      {M::ieFirstNameV1, {&message.m_tFirstNameV1, &contact.firstName}},
      {M::ieMiddleNameV1, {&message.m_tMiddleNameV1, &contact.middleName}},
      {M::ieLastNameV1, {&message.m_tLastNameV1, &contact.lastName}},
      {M::ieCompanyV1, {&message.m_tCompanyV1, &contact.company}},
      {M::ieZipcodeV1, {&message.m_tZipcodeV1, &contact.zipCode}},
      {M::ieAreacodeV1, {&message.m_tAreacodeV1, &contact.areaCode}},
  };
  for (const auto& [element, part] : parts) {
    message.SetPresent(element);
    part.first->Value = *part.second;
  }
  message.SetPresent(M::ieUserInfoV2);
  message.m_tUserInfoV2 = info;
}

// Returns the names for which a session was started. The contacts are stored before the first
// session is opened, as a connected event copies them into the queue. They replace the earlier
// choice, while the session records are only added to.
std::vector<std::string> CContactSender::Start(const std::vector<std::string>& recipients,
                                               std::vector<std::string> contacts) {
  contacts_ = std::move(contacts);
  std::vector<std::string> started;
  for (const std::string& name : recipients) {
    CContactRecord contact;
    // Only users of the service in the own list get a session.
    if (!sessions_.FindContact(name, contact) || contact.kind != CContactRecord::kKindUser) continue;
    SSession record;
    record.userName = contact.userName;
    record.slot = sessions_.Start(contact.userName);
    sessionRecords_.push_back(record);
    if (record.slot >= 0) started.push_back(contact.userName);
  }
  return started;
}

// Records of ended or failed sessions hold a negative slot; the check on slot keeps a lookup of -1
// from matching one of them.
std::string CContactSender::RecipientOf(int slot) const {
  for (const SSession& record : sessionRecords_) {
    if (record.slot == slot && slot >= 0) return record.userName;
  }
  return {};
}

// Turns an event into a text for the user, left empty when there is nothing to say. connectedLast_
// is true afterwards only if this very event filled the queue.
CContactSender::SNotice CContactSender::OnSessionEvent(uint32_t code, int slot, const M* message) {
  connectedLast_ = false;
  SNotice notice;
  switch (code) {
    case kEnded: {
      uint32_t cause = 0, location = 0;
      sessions_.EndCause(slot, cause, location);
      // Of all the ends only this pair of values gives a text. The name has to be looked up before
      // the loop below clears the slot, after which RecipientOf would find nothing.
      if (cause == 2 && location == 5) {
        notice.text = ::FormatTranslatedString(
            585, "User %s is currently receiving contacts from another user; please try again later.",
            RecipientOf(slot).c_str());
        notice.warning = true;
      }
      // What was queued for it cannot go any more.
      queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const SQueued& q) { return q.slot == slot; }),
                   queue_.end());
      for (SSession& record : sessionRecords_) {
        if (record.slot == slot) record.slot = -1;
      }
      return notice;
    }
    case kConnected:
    case kConnectedDirect:
    case kConnectedTimedOut: {
      if (RecipientOf(slot).empty()) return notice;
      // More than one of the connected codes can lead here; while entries for the slot are still
      // waiting, another one must not queue the contacts a second time.
      if (std::any_of(queue_.begin(), queue_.end(), [&](const SQueued& q) { return q.slot == slot; })) return notice;
      for (const std::string& name : contacts_) queue_.push_back({slot, name});
      // The end mark: with contacts a and b on slot 3 the queue gets (3, a), (3, b), (3, ""), so
      // SendNext closes the session after the last contact.
      queue_.push_back({slot, ""});
      connectedLast_ = true;
      return notice;
    }
    case kOtherMessage: {
      if (message == nullptr || !message->IsPresent(M::ieResultV1)) return notice;
      const std::string name = RecipientOf(slot);
      switch (message->m_tResultV1.result) {
        case 3:
          if (!name.empty()) notice.text = ::FormatTranslatedString(579, "User '%s' does not exist.", name.c_str());
          break;
        case 7:
          if (!name.empty()) notice.text = ::FormatTranslatedString(580, "User '%s' is not logged on.", name.c_str());
          break;
        case 13:
          notice.text = ::LoadTranslatedString(
              578, "The other party is probably using an older version of the client\r\nwhich does not support this "
                   "feature.");
          break;
        default:
          break;
      }
      return notice;
    }
    default:
      return notice;
  }
}

// Handles one entry per call, whichever session it belongs to. The entry is removed before it is
// tried, so a contact that fails is traced and not tried again, and the next call goes on with the
// one after it.
void CContactSender::SendNext() {
  if (queue_.empty()) return;
  const SQueued next = queue_.front();
  queue_.pop_front();
  if (next.contact.empty()) {
    sessions_.End(next.slot);
    return;
  }
  CContactRecord contact;
  // The queue holds names only, so the details are those at the time of sending, and a contact
  // deleted since then is passed over.
  if (!sessions_.FindContact(next.contact, contact)) {
    ZORV_TRACE("CSendContactsDlg::SendContactsOnSession - %s is gone", next.contact.c_str());
    return;
  }
  M message;
  BuildContactMessage(contact, message);
  if (!sessions_.Send(next.slot, message)) {
    ZORV_TRACE("CSendContactsDlg::SendContactsOnSession - %s not sent on %d", next.contact.c_str(), next.slot);
  }
}

}  // namespace Zorv::Contacts
