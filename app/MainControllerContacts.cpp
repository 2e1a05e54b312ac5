// The engine's events about other people and stored messages: contacts and
// approvals, presence notices, the own profile, inbound calls, the
// service's pop-up texts, queued messages, SMS answers and delivery reports.
#include "app/MainControllerInternal.h"
#include "app/SettingsCalvanet.h"
#include "calls/Call.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactStore.h"
#include "engine/history/HistoryList.h"
#include "engine/history/SmsItem.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"

namespace Zorv::App {

using M = CVoipSignalingMessageV2;

namespace _Private {

// Turns each "<br>", in upper or lower case, into a line break. In "a<BR>b" the tag at position 1
// is replaced and the search goes on at 3, behind the inserted pair. Other tags, "<br/>" included,
// stay as they are; for them the search moves on by one character. The length test keeps the
// look-ahead inside the text when a "<" stands near its end.
std::string WithLineBreaks(std::string text) {
  for (size_t at = 0; (at = text.find('<', at)) != std::string::npos;) {
    const bool br = text.size() - at >= 4 && (text[at + 1] == 'b' || text[at + 1] == 'B') &&
                    (text[at + 2] == 'r' || text[at + 2] == 'R') && text[at + 3] == '>';
    if (br) {
      text.replace(at, 4, "\r\n");
      at += 2;
    } else {
      ++at;
    }
  }
  return text;
}

}  // namespace _Private

namespace {

constexpr int32_t kStatusWaitingForApproval = CContactRecord::kStatusWaitingForApproval;
constexpr int32_t kStatusShouldBeApproved = CContactRecord::kStatusShouldBeApproved;
// The answers of the approval dialog that OfferContact acts on; a different answer neither
// approves nor deletes.
constexpr int kApprovalYes = 1;
constexpr int kApprovalNo = 2;
// Busy and rejected are handed to an inbound call as it starts, while the balance cause is read
// from an SMS reply.
constexpr uint32_t kEndBusy = 2;
constexpr uint32_t kEndRejected = 24;
constexpr uint32_t kEndBalanceTooLow = 5;
constexpr uint32_t kAccountNoticeBuyCredit = 4;

// A call missed while the user was offline, as the history keeps it.
std::unique_ptr<CHistoryCall> MissedCallOffline(const std::string& number, const SLegacyDateTime& when) {
  auto record = std::make_unique<CHistoryCall>();
  record->number = number;
  record->otherPartyType = Engine::kPartyPstn;
  record->callType = static_cast<int32_t>(Engine::kCallPstnIn);
  // The time comes from the queued message, so the history shows when the call was missed and not
  // when the user came back online.
  record->callStartTime = M::LegacyDateTimeToCTime(when);
  // The first argument is the no-answer cause, the same 3 that OnCallEnded tests for a call missed
  // while online.
  record->SetEndCause(3, 2, FormatTranslatedString(307, "You have missed a call from %s.", number.c_str()));
  return record;
}

}  // namespace

// Reads both counts afresh from the store, so callers must have made their change there first.
void CMainController::UpdateContactCount() {
  if (views_.start == nullptr) return;
  CContactStore& store = Kernel().GetContactStore();
  views_.start->SetContactCount(store.CountContacts(), store.CountOnlineUsers());
}

// Asks for approval if the contact needs it, then refreshes its row. The result tells the caller
// whether to go on, and handled whether the request ended without an approval. A contact approved,
// or not needing it, gives true and false. A "no" deletes the contact and gives true only for the
// first request. A dialog that ended without an answer gives false for either.
bool CMainController::OfferContact(CContactRecord& contact, bool first, bool& handled) {
  handled = false;
  if (contact.presenceStatus == kStatusShouldBeApproved) {
    if (first) views_.view->BringToFront();
    const std::optional<int> answer = Modal([&] { return views_.dialogs->RunApprovalDialog(contact); });
    if (!answer) {
      handled = true;
      return false;
    }
    if (answer == kApprovalYes) {
      Kernel().ApproveContact(contact);
    } else {
      if (answer == kApprovalNo) Kernel().DeleteContact(contact.userName, contact.kind);
      handled = true;
      // No on the second request (or its dialog closed from outside) ends the action.
      return first;
    }
  }
  // Attached programs hear of the contact only if the view's update succeeded; without a contacts
  // view they hear nothing.
  if (views_.contacts != nullptr && views_.contacts->UpdateContact("", contact.userName, contact.kind) &&
      views_.control != nullptr) {
    views_.control->NotifyUserStatus(contact.userName, contact.kind, contact.presenceStatus, false);
  }
  return true;
}

// One name can be stored both as a phone contact and as a user. The exact kind is tried first,
// then phone, user and unknown; whenever the phone record is the first hit, the user record is
// fetched as the second. Each is offered in turn, and if none is found the event is dropped.
void CMainController::OnContactReceived(const Engine::SContactKey& key) {
  CContactStore& store = Kernel().GetContactStore();
  CContactRecord first, second;
  bool haveSecond = false;
  if (store.FindContact(key.userName, key.kind, first)) {
    if (key.kind == CContactRecord::kKindPhone) {
      haveSecond = store.FindContact(key.userName, CContactRecord::kKindUser, second);
    }
  } else if (store.FindContact(key.userName, CContactRecord::kKindPhone, first)) {
    haveSecond = store.FindContact(key.userName, CContactRecord::kKindUser, second);
  } else if (!store.FindContact(key.userName, CContactRecord::kKindUser, first) &&
             !store.FindContact(key.userName, CContactRecord::kKindUnknown, first)) {
    return;
  }
  bool handled = false;
  // The exit may begin while the approval is asked.
  if (!OfferContact(first, true, handled) && Exiting()) return;
  // A refusal of the second request ends here, before the count, the picture and the timer. A
  // refusal of the first doesn't, so the second record still gets its turn.
  if (haveSecond && !OfferContact(second, false, handled)) return;
  UpdateContactCount();
  views_.parts->RequestChangedDisplayPicture(key.userName);
  timers_.Set(kTimerMostUsed, kMostUsedMs);
}

// Shows at most one popup, then updates the store, the views, attached programs and open chats
// whatever the popup settings say.
void CMainController::OnContactStatusChange(const Engine::SContactStatusChange& change) {
  CContactStore& store = Kernel().GetContactStore();
  const SUserSettings& settings = *userSettings_;
  if (change.oldStatus == kStatusWaitingForApproval && settings.authorizesMe != 0) {
    ITrayPopups::SPopup popup;
    popup.text = FormatTranslatedString(810, "%s authorized\r\nyou to see his/her status", change.userName.c_str());
    // Only a step from offline or appear-offline to online is announced; a contact returning from
    // some other status, or a silent change, gives no popup.
    views_.tray->CreatePopup(popup);
  } else if (!change.silent && change.newStatus == CContactRecord::kStatusOnline &&
             (change.oldStatus == CContactRecord::kStatusOffline ||
              change.oldStatus == CContactRecord::kStatusAppearOffline) &&
             settings.comesOnline != 0) {
    // A local copy, because the change is const; the name lookup below uses the value that the
    // existence check leaves in it.
    uint32_t kind = change.kind;
    if (store.ContactExists(change.userName, kind)) {
      std::string name;
      // Falls back to the user name, so the popup never starts with an empty line.
      if (!store.GetDisplayName(change.userName, kind, name) || name.empty()) name = change.userName;
      ITrayPopups::SPopup popup;
      popup.text = FormatTranslatedString(811, "%s\r\nis online", name.c_str());
      popup.reportsClicks = true;
      ITrayPopups::SEntry call;
      call.kind = 2;
      call.label = "C";
      call.text = change.userName;
      call.image = "TaskBarWnd.Call";
      popup.entries.push_back(call);
      views_.tray->CreatePopup(popup);
    }
  }
  if (change.newStatus == CContactRecord::kStatusAppearOffline || change.newStatus == CContactRecord::kStatusOffline) {
    uint32_t kind = change.kind;
    store.MarkWentOffline(change.userName, kind);
  }
  if (views_.contacts != nullptr) views_.contacts->UpdateContactStatus(change.userName, CContactRecord::kKindUser);
  UpdateContactCount();
  if (views_.control != nullptr) {
    views_.control->NotifyUserStatus(change.userName, change.kind, change.newStatus, false);
  }
  if (views_.chats != nullptr) views_.chats->SendContactStatusToAll(change);
  views_.parts->RequestChangedDisplayPicture(change.userName);
}

// The final true marks the contact as deleted, where the other status notices in these methods
// pass false. The status sent along is the one in the deleted record.
void CMainController::OnContactDeleted(const CContactRecord& contact) {
  if (views_.control != nullptr) {
    views_.control->NotifyUserStatus(contact.userName, contact.kind, contact.presenceStatus, true);
  }
  if (views_.contacts != nullptr) views_.contacts->RemoveContact(contact.userName, contact.kind);
  UpdateContactCount();
  timers_.Set(kTimerMostUsed, kMostUsedMs);
}

// The message may carry only part of the profile, so each element is taken over only if present.
// The caller ids are rebuilt before the two views reload them, or those would show the old list.
void CMainController::OnProfileChange(const M& message) {
  if (message.IsPresent(M::ieUserInfoV2)) FillContactFromMessage(message, ownContact_);
  if (message.IsPresent(M::ieForwardInfoV1)) ownContact_.SetForwardInfo(&message.m_tForwardInfoV1);
  TakeVerification(message);
  RebuildCallerIds();
  if (views_.directCall != nullptr) views_.directCall->ReloadCallerIds();
  if (views_.sms != nullptr) views_.sms->ReloadCallerIds();
  views_.parts->UpdateCaption();
}

// Decides on a cause first, then creates the call and starts it with that cause, so a refused call
// also goes through the normal start. Without a source element the caller is empty and the party
// 0.
void CMainController::OnInboundCall(const M& start) {
  const bool hasSource = start.IsPresent(M::ieSourceV3);
  const std::string caller = hasSource ? start.m_tSourceV3.sSource : std::string();
  const uint32_t party = hasSource ? static_cast<uint32_t>(start.m_tSourceV3.eType) : 0;
  uint32_t cause = 0;
  bool reject = false;
  uint32_t anyKind = CContactRecord::kKindUnknown;
  // With this setting only stored contacts may call, and a stranger is rejected without a missed
  // call being counted. The busy case below does count one, because the user might have wanted
  // that call.
  if (userSettings_->allowCalls == 1 && !Kernel().GetContactStore().ContactExists(caller, anyKind)) {
    cause = kEndRejected;
    reject = true;
  } else if (!userSettings_->allowMultiCalls && Kernel().GetActiveCalls(nullptr) > 0) {
    AddMissedCall();
    cause = kEndBusy;
  }
  Calls::CCall* call = NewCall(false);
  int id = -1;
  const bool fromUser = party == Engine::kPartyClient || party == Engine::kPartySipClient;
  // Only the start for another user takes the reject flag; a telephone call learns of a rejection
  // from the cause alone.
  const bool started = fromUser ? call->StartInboundP2P(start, &id, cause, reject, party)
                                : call->StartInboundPSTN(start, &id, cause);
  if (!started) {
    ZORV_TRACE("CCalvanetDlg::OnEngineMessage - the inbound call did not start: %s",
               call->GetEndCauseString().c_str());
    // Deleted here only because the start failed; a started call must stay alive. The trace above
    // reads the end cause, so it has to come before this line.
    delete call;
    return;
  }
  if (!fromUser && !start.m_tSourceV3.bPresentationRest) {
    std::string name;
    uint32_t kind = 0;
    bool ambiguous = false;
    // The name is set only for a single clear match: if two contacts share the number, the call
    // keeps its number rather than showing a possibly wrong person.
    if (Kernel().GetContactStore().FindContactByNumber(caller, ownContact_.country, name, kind, ambiguous, false) &&
        !ambiguous && !name.empty()) {
      call->SetName(name);
    }
  }
}

void CMainController::OnPopupMessage(const std::string& text) {
  if (text.empty()) return;
  views_.view->BringToFront();
  ModalLast([&] { return views_.boxes->MessageBox(text, "", Box::kOk); });
}

// Handles both forms of the element. The fields they share are read through the V1 reference, and
// V2 wins if both are present. The sender exists only in V2.
void CMainController::OnQueuedMessage(const M& message) {
  const bool v2 = message.IsPresent(M::ieQueuedMessageV2);
  const IEQueuedMessageV1& queued = v2 ? static_cast<const IEQueuedMessageV1&>(message.m_tQueuedMessageV2)
                                       : message.m_tQueuedMessageV1;
  if (v2 || message.IsPresent(M::ieQueuedMessageV1)) {
    switch (queued.messagetype) {
      case LegacyEnums::qmtGeneral:
        if (!queued.message.empty() && views_.history != nullptr) {
          auto item = std::make_unique<CQueuedMessageItem>();
          // Stamped with the time of receipt, unlike a missed call, which keeps its creation date.
          item->time = Platform::Clock().UnixTime();
          item->sender = v2 ? message.m_tQueuedMessageV2.sender : std::string();
          item->message = _Private::WithLineBreaks(queued.message);
          views_.history->AddQueuedMessage(std::move(item));
          // An open missed-call or message popup isn't replaced; the new message then waits in the
          // history.
          if (!views_.tray->IsVisible(ITrayPopups::kMissedCalls) && !views_.tray->IsVisible(ITrayPopups::kMessage)) {
            views_.parts->ShowNextUnreadMessage();
          }
        }
        break;
      case LegacyEnums::qmtSmsResponse: {
        // Stays empty if HandleSmsResponse finds no id; the lookup below then decides whether
        // there is a state to report.
        std::string guid;
        HandleSmsResponse(message, &guid);
        if (views_.history != nullptr) views_.history->RefreshSms(guid);
        CHistoryList& list = Kernel().GetHistoryList();
        list.Save();
        if (const CSmsItem* item = list.GetSms(guid); item != nullptr && views_.control != nullptr) {
          ReportSmsState(item->GetState());
        }
        break;
      }
      case LegacyEnums::qmtMissedCall:
        // For this type the message text is the caller's number, used for the record, the notice
        // and the later call back.
        if (views_.history != nullptr) views_.history->AddCall(MissedCallOffline(queued.message, queued.creationdate));
        WriteMissedCalls(ReadMissedCalls() + 1);
        missedCallCaller_ = queued.message;
        missedCallNotice_ =
            FormatTranslatedString(307, "You have missed a call from %s.", queued.message.c_str()) + "\r\n\r\n" +
            LoadTranslatedString(310, "Click the green dial button below to call back now.");
        // The notice isn't shown at once: the text and caller are stored for the timer, and a
        // further missed call before then overwrites them.
        timers_.Set(kTimerMissedCall, kMissedCallMs);
        break;
      default:
        break;
    }
  }
  // Sent for every message, also for an unknown type or one that no view could show.
  Kernel().SendQueuedMessageResponse(queued.messageId);
}

// Maps the item's state to the word that attached programs get; other states are passed over in
// silence.
void CMainController::ReportSmsState(uint32_t state) {
  if (views_.control == nullptr) return;
  switch (state) {
    case CSmsItem::kStateSending:
      return views_.control->NotifySmsResponse("REQUESTING");
    case CSmsItem::kStateFailed:
      return views_.control->NotifySmsResponse("FAILED");
    case CSmsItem::kStateSent:
      return views_.control->NotifySmsResponse("DELIVERED");
    case CSmsItem::kStateScheduled:
      return views_.control->NotifySmsResponse("SCHEDULED");
    default:
      return;
  }
}

// The balance notice needs no id, so it comes before the id test. The item must take in the reply
// before its state is reported and the list saved.
void CMainController::OnSmsResponse(const M& reply) {
  if (reply.IsPresent(M::ieEndCauseV1) && static_cast<uint32_t>(reply.m_tEndCauseV1.eCause) == kEndBalanceTooLow &&
      views_.start != nullptr) {
    views_.start->ShowAccountNotice(
        LoadTranslatedString(469, "Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit "
                                  "here."),
        kAccountNoticeBuyCredit);
  }
  if (!reply.IsPresent(M::ieGuidV1)) return;
  const std::string& guid = reply.m_tGuidV1.Text;
  CHistoryList& list = Kernel().GetHistoryList();
  if (CSmsItem* item = list.GetSms(guid)) {
    item->OnSignalingMessage(reply);
    ReportSmsState(item->GetState());
    list.Save();
  }
  // Runs also when the list has no such item.
  if (views_.history != nullptr) views_.history->RefreshSms(guid);
}

// Matches a delivery report to its SMS: the queued message's text holds the id and the binary
// element the report. On a missing element or an empty id the caller's guid is left untouched.
void CMainController::HandleSmsResponse(const M& message, std::string* guid) {
  Ng::CFrameworkLock lock;
  if (!message.IsPresent(M::ieBinaryDataV1) || !message.IsPresent(M::ieQueuedMessageV2)) return;
  const std::string id = message.m_tQueuedMessageV2.message;
  if (id.empty()) return;
  // The caller gets the id also when no item carries it.
  if (guid != nullptr) *guid = id;
  CSmsItem* item = Kernel().GetHistoryList().GetSms(id);
  if (item == nullptr) return;
  const std::vector<uint8_t>& data = message.m_tBinaryDataV1.Data;
  // Built from the whole byte range, so a zero byte inside doesn't stop the copy. The cut below
  // takes the smaller of size and zero position: with four bytes and a zero at index 2, two
  // remain. With no zero, find gives npos, the largest value, and the full size is kept.
  std::string report(data.begin(), data.end());
  // The report is a text: it ends at its first zero byte.
  report.resize(std::min(report.size(), report.find('\0')));
  item->OnDeliveryReport(report);
}

}  // namespace Zorv::App
