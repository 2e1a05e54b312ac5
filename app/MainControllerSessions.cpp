// The peer-to-peer sessions that are not calls (chats, display pictures,
// contacts sent by another user) and the click-to-calls' UI codes.
#include "app/MainControllerInternal.h"
#include "calls/CallStates.h"
#include "calls/Click2Call.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactStore.h"
#include "engine/history/HistoryCall.h"
#include "framework/trace/Trace.h"
#include "p2p/session/P2PSessionHost.h"
#include "platform/Text.h"

namespace Zorv::App {

using M = CVoipSignalingMessageV2;

namespace {

// Session types and events.
constexpr uint32_t kSessionContacts = 2;
constexpr uint32_t kSessionChat = 3;
constexpr uint32_t kSessionPicture = 5;
constexpr uint32_t kSessionSupportChat = 7;
constexpr uint32_t kEventRequest = 1;
constexpr uint32_t kEventEnded = 2;
constexpr uint32_t kEventConnected = 4;
constexpr uint32_t kEventResult = 6;
constexpr uint32_t kEventMessage = 101;
constexpr uint32_t kEventContacts = 102;
constexpr uint32_t kResultOldClient = 13;
// Causes given with a refusal: 2 when the contacts import cannot take the session now, 24 when the
// user's settings or the session type rule it out.
constexpr uint32_t kEndBusy = 2;
constexpr uint32_t kEndRejected = 24;
constexpr uint32_t kRejectCleanupMs = 0;
constexpr int kImportStepReceiving = 5;
constexpr uint32_t kEndNormal = 1;
constexpr uint32_t kEndInvalidNumber = 9;
// The same number as kEndInvalidNumber by coincidence of two separate lists: this one is handed to
// the verification prompt and is not compared with an end cause.
constexpr uint32_t kVerificationAfterClick2Call = 9;

}  // namespace

// Sorts by session type first. Chats and pictures are finished in their own blocks and return;
// what is left goes through the contacts import, where a request of another type is refused. The
// framework lock is held throughout, and the payload owns the record, so pointers into it are good
// only until the return.
void CMainController::OnSessionMessage(uint32_t event, std::unique_ptr<Engine::INotificationPayload> payload) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnSessionMessage - event %u", event);
  // The record and its message go when the handler returns, whatever it did.
  const auto* record = Engine::PayloadValue<SP2PSessionNotification>(payload.get());
  if (record == nullptr) return;
  const int session = record->slotId;
  const uint32_t type = record->sessionType;
  // May be null, as not every event brings a message, so the branches below test it before they
  // read from it.
  const M* message = record->message.get();
  Engine::CKernel& kernel = Kernel();
  CContactStore& store = kernel.GetContactStore();

  if (type == kSessionChat || type == kSessionSupportChat) {
    std::string peer;
    kernel.GetOtherPartyName(session, peer);
    IChatWindows* chats = views_.chats;
    // The window is looked for by session first and by the other party's name second. So a peer
    // who starts a new session gets the window already open for that name. -1 means that there is
    // none.
    int chat = chats != nullptr ? chats->FindBySession(session) : -1;
    if (chat < 0 && chats != nullptr) chat = chats->FindByUser(peer);
    if (event == kEventRequest) {
      uint32_t kind = CContactRecord::kKindUnknown;
      // With allowChats at 1 a peer has to be in the contact list; with other values every chat is
      // accepted.
      if (userSettings_->allowChats == 1 && !store.ContactExists(peer, kind)) {
        kernel.RejectP2PSession(session, kEndRejected, kRejectCleanupMs);
      } else {
        // Accepting opens no window. That waits for the first message with text, so a session in
        // which nothing is said stays unseen.
        kernel.AcceptP2PSession(session, 0);
      }
    } else if (event == kEventEnded) {
      if (chat >= 0) chats->SetSessionOff(chat);
    } else if (event == kEventConnected) {
      if (chats != nullptr) {
        // Looks by session again on purpose: a window found by name alone may still belong to
        // another session and is not switched on here.
        if (const int ofSession = chats->FindBySession(session); ofSession >= 0) chats->SetSessionOn(ofSession);
      }
    } else if (event == kEventMessage && chats != nullptr) {
      // Only a message that carries chat text may open a new window; without text it is dropped
      // when no window exists.
      if (chat < 0 && message != nullptr && message->IsPresent(M::ieChatTextV1)) {
        chat = chats->Create(session, type == kSessionSupportChat);
      }
      if (chat >= 0) chats->EnableInput(chat);
    }
    // Comes after the steps above, so a window created just now receives the message that opened
    // it. A chat index of 0 or more implies that chats is not null.
    if (chat >= 0) chats->MessageFromP2PSessionObject(chat, event, session, message);
    return;
  }

  if (type == kSessionPicture) {
    if (event == kEventRequest) {
      // The web configuration decides. A refusal takes the same way as an acceptance, through
      // HandleDisplayPictureSession, so the request is answered there in both cases.
      const bool accept = WebConfig().displayPictures;
      if (!views_.parts->HandleDisplayPictureSession(session, accept)) {
        ZORV_TRACE("CCalvanetDlg::OnSessionMessage - the picture transfer of session %d failed", session);
      }
    }
    return;
  }

  IContactsImport* import = views_.contactsImport;
  if (event == kEventRequest) {
    if (type != kSessionContacts) {
      kernel.RejectP2PSession(session, kEndRejected, kRejectCleanupMs);
    } else if (import != nullptr && import->Exists() && (!import->HasWindow() || !import->IsVisible())) {
      // Taken on only while the import window is missing or hidden. If it is on screen, the user
      // is still busy with it, and a second sender's contacts would mix with those shown. With no
      // import at all the session is refused as busy too.
      kernel.AcceptP2PSession(session, 0);
    } else {
      kernel.RejectP2PSession(session, kEndBusy, kRejectCleanupMs);
    }
  } else if (event == kEventResult) {
    if (message != nullptr && message->IsPresent(M::ieResultV1) && message->m_tResultV1.result == kResultOldClient) {
      const std::string text = LoadTranslatedString(
          578, "The other party is probably using an older version of the client\r\nwhich does not support this "
               "feature.");
      ModalLast([&] { return views_.boxes->MessageBox(text, "", Box::kOk); });
    }
  } else if (event == kEventContacts && import != nullptr && message != nullptr) {
    import->ShowStep(kImportStepReceiving);
    // These point into the message, which the payload keeps alive. The first contact sits in the
    // single element and further ones in the list: one present element and two in the list make
    // three entries.
    std::vector<const IEUserInfoV2*> sent;
    if (message->IsPresent(M::ieUserInfoV2)) sent.push_back(&message->m_tUserInfoV2);
    for (const IEUserInfoV2& info : message->m_lstUserInfoV2) sent.push_back(&info);
    const std::string own = UserName();
    for (const IEUserInfoV2* info : sent) {
      CContactRecord contact;
      FillContactFromMessage(*message, contact, info);
      // The user's own account is not offered. The name is compared without regard to case, and
      // only for contacts of the user kind, so another kind of contact with the same name is still
      // offered.
      const bool isSelf = contact.kind == CContactRecord::kKindUser && Platform::EqualsNoCase(contact.userName, own);
      CContactRecord existing;
      // Contacts already in the store under the same name and kind are skipped. When this leaves
      // none, the window is still shown with its sender.
      if (!isSelf && !store.FindContact(contact.userName, contact.kind, existing)) import->Offer(contact);
    }
    std::string peer;
    kernel.GetOtherPartyName(session, peer);
    CContactRecord sender;
    // A sender who is not in the contact list is shown through a bare record that holds just the
    // name.
    if (!store.FindContact(peer, CContactRecord::kKindUnknown, sender)) sender.userName = peer;
    import->ShowSender(sender);
    import->Show();
  }
}

// For the codes that concern a call, value is its id. The payload is an optional text, which
// depending on the code is a phone number or a number of seconds; without one, given is empty.
void CMainController::OnClick2CallMessage(uint32_t code, int64_t value,
                                          std::unique_ptr<Engine::INotificationPayload> payload) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnClick2CallMessage - code %u", code);
  using C = Calls::CClick2Call;
  const int id = static_cast<int>(value);
  const auto* text = Engine::PayloadValue<std::string>(payload.get());
  const std::string given = text != nullptr ? *text : std::string();
  Engine::CKernel& kernel = Kernel();
  switch (code) {
    case C::kUiStarted:
      if (!views_.shell->IsHighPriority()) views_.shell->SetHighPriority(true);
      if (id >= 0 && views_.activeCalls != nullptr) {
        // Remembered only for the first row, and before AddCall raises the count and ShowTab
        // changes currentTab_. A second call therefore leaves the tab from before the first one in
        // place.
        if (views_.activeCalls->GetCallCount() == 0) returnTab_ = currentTab_;
        views_.activeCalls->AddCall(id);
      }
      if (activeCallsTabAutoHide_ && views_.view->HasSkinControl("show.activecalls")) {
        views_.view->ShowSkinControl("show.activecalls", true);
      }
      return ShowTab(Tab::kActive);
    case 1:
      // Takes away the row alone. The code kUiCleanedUp further down also removes the call from
      // the kernel.
      return RemoveCallRow(id);
    case C::kUiAppendToHistory: {
      C record;
      // Works on a copy, so the end cause and the history record come from the same state of the
      // call.
      kernel.CopyClick2Call(id, record);
      const uint32_t cause = record.GetEndCause();
      // Goes into the history before the box for an invalid number, so the entry does not wait for
      // the user to close it.
      if (views_.history != nullptr) views_.history->AddClick2Call(record.MakeHistoryRecord());
      if (cause == kEndInvalidNumber) {
        ModalLast([&] {
          views_.boxes->ShowAttention(
              "Invalid phone number",
              LoadTranslatedString(366,
                                   "Call ended: the number you dialed is invalid.\r\n\r\nMake sure you enter the "
                                   "phone number in the international format!\r\n\r\nFor example: if the number is "
                                   "a Brazil phone number, enter it like this: +551123456789. +55 is the country "
                                   "code for Brazil, 11 for area S\xC3\xA3o Paulo, and then you enter the local "
                                   "number you want to call."));
          return 0;
        });
      }
      return;
    }
    case C::kUiASideAnswered:
      WriteClick2CallNumber(given);
      if (views_.directCall != nullptr) views_.directCall->SetClick2CallMode(true);
      // Adding the A-number to the own profile waits on a web-configuration
      // list whose meaning is not settled; it is left out.
      return;
    case C::kUiCleanedUp: {
      int emptiedGroup = -1;
      // The group number is required by the call but not used here, since only the row has to
      // follow.
      kernel.RemoveCall(id, emptiedGroup);
      return RemoveCallRow(id);
    }
    case C::kUiUpdate:
      if (views_.activeCalls != nullptr) views_.activeCalls->UpdateCall(id);
      return;
    case C::kUiEnded: {
      // The duration and cause below are asked of the kernel by id, so this relies on the call
      // still being there; it is removed on kUiCleanedUp.
      AfterCallEnded(true, id);
      std::string duration;
      uint32_t cause = 0;
      // The prompt is posted only if the configuration asks for it, the call has a duration to
      // show and it ended normally. A call that broke off for another cause brings no question.
      if (WebConfig().verificationAfterConnect && kernel.GetCallDurationText(id, duration) && !duration.empty() &&
          kernel.GetClick2CallEndCause(id, cause) && cause == kEndNormal) {
        views_.shell->PostNumberVerificationPrompt(kVerificationAfterClick2Call, 0);
      }
      return;
    }
    case C::kUiAutoAddContact: {
      std::string aNumber, bNumber;
      kernel.GetClick2CallAnrAndBnr(id, aNumber, bNumber);
      // Only the B-number is offered as a contact, with an empty name; the A-number comes along
      // because the kernel returns both together.
      OnOptAddContact(bNumber, "");
      return;
    }
    case C::kUiNoCredit:
      if (views_.start != nullptr) {
        views_.start->ShowAccountNotice(
            LoadTranslatedString(
                469, "Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here."),
            9);
      }
      return;
    case C::kUiTimeLimit:
      if (views_.start != nullptr) {
        // The payload's text takes the place of %s: with "60" the notice begins "The 60 seconds
        // time limit".
        views_.start->ShowAccountNotice(
            FormatTranslatedString(491,
                                   "The %s seconds time limit of this call has been reached.\r\nIf you want to "
                                   "enjoy FREE and UNLIMITED calls to our free destinations, please buy "
                                   "credit.\r\nYour credit will remain as long as you call our free "
                                   "destinations.\r\nDo you want to go to your account page?",
                                   given.c_str()),
            10);
      }
      return;
    case C::kUiTimeLimitFree:
      if (views_.start != nullptr) {
        views_.start->ShowAccountNotice(
            FormatTranslatedString(503,
                                   "This was a TESTCALL with a timelimit of %s seconds.\r\nIf you want to enjoy "
                                   "cheap calling to numerous destinations you have to buy some credit.\r\n\r\nDo "
                                   "you want to go to your account page to buy credit?",
                                   given.c_str()),
            11);
      }
      return;
    case C::kUiMaxFreeCalls:
      OfferCreditAtFreeCallsLimit();
      return;
    default:
      // 3, 5, 6, 11, 15 and above 16: nothing here (a text is freed with the payload).
      return;
  }
}

}  // namespace Zorv::App
