/*
 * Turns input changes and session events into the chat's state and calls on its window. A typed
 * text goes from OnSend through SendToSessions to each peer's session, or into that peer's pending
 * list until SendPendingMessages sends it or ForgetSession shows it as undelivered. Incoming
 * events enter at MessageFromP2PSessionObject, which updates conversation, history and status.
 * Both directions share the peer list, where a session id of -1 means no session. The constructors
 * only fill that list, so Init must follow. The adapter at the end maps session calls to the
 * engine.
 */
#include "ui/views/model/ChatModel.h"

#include <utility>

#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "p2p/session/P2PSession.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/ChatHistoryWriter.h"

namespace Zorv::Views {

using M = CVoipSignalingMessageV2;

namespace {

// Values compared with `event` in MessageFromP2PSessionObject. 4 and 5 release waiting texts,
// while 3 only enables the input.
constexpr uint32_t kEventEnded = 2;
constexpr uint32_t kEventConnected = 3;
constexpr uint32_t kEventConnectedDirect = 4;
constexpr uint32_t kEventConnectedTimedOut = 5;
constexpr uint32_t kEventStartFailed = 6;
constexpr uint32_t kResultSuccess = 1;
constexpr uint32_t kEndNormal = 1;
constexpr int32_t kLoggedOn = 7;

// The 32 bytes hold either form with room to spare: "07-03-2011" takes 10 characters and "09:05"
// takes 5.
std::string Format(const std::tm& time, bool date) {
  char text[32] = {};
  if (date) {
    std::strftime(text, sizeof text, "%d-%m-%Y", &time);
  } else {
    std::strftime(text, sizeof text, "%H:%M", &time);
  }
  return text;
}

// Compares the calendar minute, not the time elapsed: 09:05:59 and 09:06:01 are two seconds apart
// and still differ.
bool SameMinute(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min;
}

// The presence mark must go with the field, because the receiving side asks IsPresent before it
// looks at the text.
M ChatText(const std::string& text) {
  M message;
  message.m_tChatTextV1.Text = text;
  message.SetPresent(M::ieChatTextV1);
  return message;
}

}  // namespace

CChatModel::CChatModel(IChatWindow& window, IChatSessions& sessions, CChatHistoryWriter& history,
                       SChatServices services, const std::string& userName, bool support)
    : window_(window), sessions_(sessions), history_(history), services_(std::move(services)), support_(support) {
  // The name is known and the session is not. Init sees this combination and starts one.
  SPeer peer;
  peer.userName = userName;
  peers_.push_back(std::move(peer));
}

CChatModel::CChatModel(IChatWindow& window, IChatSessions& sessions, CChatHistoryWriter& history,
                       SChatServices services, int sessionId, bool support)
    : window_(window), sessions_(sessions), history_(history), services_(std::move(services)), support_(support) {
  // Here the session exists and the name is empty, so Init looks the name up instead of starting a
  // session.
  SPeer peer;
  peer.sessionId = sessionId;
  peers_.push_back(std::move(peer));
}

// Ends no session; Close does that.
CChatModel::~CChatModel() = default;

void CChatModel::Init(const std::string& caption) {
  ZORV_TRACE("CChatDlg::OnInitDialog");
  state_.callVisible = !support_;
  std::string names;
  for (SPeer& peer : peers_) {
    if (peer.sessionId == -1 && !peer.userName.empty()) {
      StartSession(peer);
    } else if (peer.sessionId != -1 && peer.userName.empty()) {
      sessions_.OtherPartyName(peer.sessionId, peer.userName);
    }
    if (!names.empty()) names += ", ";
    names += support_ ? SupportName() : peer.userName;
  }
  state_.title = caption + " - " + names;
  state_.indicator = Chat::kIndicatorOff;
  window_.Refresh();
}

void CChatModel::Close() {
  ZORV_TRACE("CChatDlg::OnClose");
  // Stopped before the sessions end, since a late expiry would send a writing notice, and
  // SendToSessions may start a new session for it.
  window_.StopWritingTimer();
  for (SPeer& peer : peers_) {
    // The id stays in the peer until the ended event reaches ForgetSession.
    if (peer.sessionId != -1) sessions_.End(peer.sessionId);
  }
}

// Overwrites the slot held before. After a failure the id is -1, which SendToSessions reads to
// tell a waiting text from an undeliverable one.
int CChatModel::StartSession(SPeer& peer) {
  peer.sessionId = sessions_.Start(support_ ? Chat::kSessionSupportChat : Chat::kSessionChat, peer.userName);
  if (peer.sessionId == -1) ZORV_TRACE("CChatDlg::StartSession - no session to %s", peer.userName.c_str());
  return peer.sessionId;
}

// A text (`text` set) waits in `pending` for a session that is being set up
// or was started for it; a writing notice is never kept. A session still
// being set up is waited for: starting another would leave the texts of
// the first waiting on a session no peer holds any more.
void CChatModel::SendToSessions(M& message, const std::string* text) {
  // Each peer is handled on its own, so one text can go out to one peer and wait for another.
  for (SPeer& peer : peers_) {
    if (peer.sessionId != -1 && sessions_.Send(peer.sessionId, message)) {
      if (text != nullptr) WriteHistory(peer, *text, true);
      continue;
    }
    // Also covers a slot whose session is gone: Send failed and it is not starting, so a new
    // session replaces it.
    if (peer.sessionId == -1 || !sessions_.IsStarting(peer.sessionId)) StartSession(peer);
    if (text == nullptr) continue;
    // Tests the id as StartSession may just have changed it. With no session before and slot 4
    // now, the text waits for slot 4.
    if (peer.sessionId != -1) {
      peer.pending.push_back(*text);
    } else {
      AddUndelivered(peer, *text);
    }
  }
}

// Passing no text keeps the notice out of history and pending lists. It can still start a session,
// so the first keystroke may already set up the connection.
void CChatModel::SendWritingNotice(bool writing) {
  M message;
  message.m_tChatInfoV1.infotype = M::citWritingMessage;
  message.m_tChatInfoV1.value = writing;
  message.SetPresent(M::ieChatInfoV1);
  SendToSessions(message, nullptr);
}

// Needs the session to be known still, because the party names come from its slot; without a name
// nothing is written. The peer's historyId goes along so that its texts keep one conversation
// number.
void CChatModel::WriteHistory(SPeer& peer, const std::string& text, bool sent) {
  std::string peerUser;
  if (peer.sessionId == -1 || !sessions_.OtherPartyName(peer.sessionId, peerUser)) return;
  std::string peerDisplay = sessions_.DisplayName(peer.sessionId);
  // User name and display name are both replaced, so the history file is named after the support
  // desk and not the staff member.
  if (support_) peerUser = peerDisplay = SupportName();
  const std::string owner = services_.ownUserName();
  const std::string own = services_.ownDisplayName();
  if (sent) {
    history_.Write(peer.historyId, owner, peerUser, own, peerDisplay, text);
  } else {
    history_.Write(peer.historyId, owner, peerUser, peerDisplay, own, text);
  }
}

void CChatModel::OnInputChanged(const std::string& text) {
  state_.input = text;
  state_.sendEnabled = !text.empty();
  // typing_ tells whether the peers were last told "writing". "h" sends true and starts the 5000
  // ms timer, "hi" only restarts it, and an empty field stops it and sends false.
  if (!typing_ && !text.empty()) {
    typing_ = true;
    SendWritingNotice(true);
    window_.StartWritingTimer(Chat::kWritingTimeoutMs);
  } else if (typing_ && text.empty()) {
    window_.StopWritingTimer();
    typing_ = false;
    SendWritingNotice(false);
  } else if (typing_) {
    window_.StartWritingTimer(Chat::kWritingTimeoutMs);
  }
  window_.Refresh();
}

// Takes the same path as typing, so the line break also counts as writing and restarts the timer.
void CChatModel::OnShiftEnter() { OnInputChanged(state_.input + "\r\n"); }

void CChatModel::OnWritingTimer() {
  window_.StopWritingTimer();
  // An expiry that arrives after the text was sent or the field emptied finds typing_ false and
  // sends no second notice.
  if (!typing_) return;
  typing_ = false;
  SendWritingNotice(false);
}

void CChatModel::OnSend() {
  ZORV_TRACE("CChatDlg::OnBnClickedSend");
  // A copy, because the input is cleared before the text is shown and sent.
  const std::string text = state_.input;
  if (text.empty()) return;
  state_.input.clear();
  window_.StopWritingTimer();
  // No "false" notice goes out here: the arriving text itself replaces the "is writing" status at
  // the other end.
  typing_ = false;
  // Shown first, so that a notice that it could not be delivered follows it.
  AddMessage(services_.ownUserName(), services_.ownDisplayName(), text);
  M message = ChatText(text);
  SendToSessions(message, &text);
  state_.sendEnabled = false;
  window_.Refresh();
}

void CChatModel::AddMessage(const std::string& userName, const std::string& displayName, const std::string& text) {
  std::string shown = displayName.empty() ? userName : displayName;
  if (support_) shown = SupportName();
  const std::tm now = services_.localTime();
  const std::string suffix = " (" + Format(now, false) + ")";
  // One heading covers texts of one sender within one minute. "hello" and "again" at 09:05 give
  // "Anna Berg (09:05):" with both lines below, while a text at 09:06 begins a new block after a
  // blank line.
  if (shownAny_ && SameMinute(now, lastShown_) && userName == lastSender_) {
    state_.conversation += "\r\n" + text;
  } else if (state_.conversation.empty()) {
    state_.conversation += shown + suffix + ":\r\n" + text;
  } else {
    state_.conversation += "\r\n\r\n" + shown + suffix + ":\r\n" + text;
  }
  window_.Refresh();
  if (!window_.IsForeground()) window_.Alert();
  // Stored only after the comparison above, which needs the previous text's sender and time.
  lastSender_ = userName;
  lastShown_ = now;
  shownAny_ = true;
}

// Touches only the conversation view. History is written after a successful send, so an
// undelivered text does not appear there.
void CChatModel::AddUndelivered(const SPeer& peer, const std::string& text) {
  const std::string name = support_ ? SupportName() : peer.userName;
  state_.conversation += (state_.conversation.empty() ? "" : "\r\n\r\n") +
                         FormatTranslatedString(0, "Not delivered to %s:", name.c_str()) + "\r\n" + text;
  // The next text begins a block of its own.
  lastSender_.clear();
  window_.Refresh();
}

// Events of the session's life are dealt with first and return false. Only what gets past them
// needs a message, and one message may carry a start result, a text and a notice together.
bool CChatModel::MessageFromP2PSessionObject(uint32_t event, int slot, const M* message) {
  ZORV_TRACE("CChatDlg::MessageFromP2PSessionObject - event %u, session %d", event, slot);
  std::string peerUser;
  sessions_.OtherPartyName(slot, peerUser);
  // Keeps the real user name, since a support chat replaces peerUser below and the search for the
  // peer still needs it.
  const std::string sender = peerUser;
  std::string peerDisplay = sessions_.DisplayName(slot);
  if (support_) peerUser = peerDisplay = SupportName();

  if (event == kEventEnded) {
    // The main window hears of the end first; the chat forgets the session
    // here, where its slot is known.
    ForgetSession(slot);
    return false;
  }
  if (event == kEventConnected || event == kEventConnectedDirect || event == kEventConnectedTimedOut) {
    SetInputEnabled(true);
    // Once the path is known (direct, or the direct one given up), what
    // waits for the session goes, whoever reported it first.
    if (event != kEventConnected) SendPendingMessages(slot);
    return false;
  }
  // Disabling the input can also end the sessions of the other peers, as SetInputEnabled shows.
  if (event == kEventStartFailed) {
    SetInputEnabled(false);
    return false;
  }
  if (message == nullptr) return false;
  if (message->m_tHeader.messagetype == M::mtSessionStartResponse && message->IsPresent(M::ieResultV1)) {
    SetInputEnabled(message->m_tResultV1.result == kResultSuccess);
  }
  bool handled = false;
  if (message->IsPresent(M::ieChatTextV1)) {
    const std::string& text = message->m_tChatTextV1.Text;
    // Comes before AddMessage, which asks whether the window is in front to decide on the alert.
    window_.Show();
    AddMessage(peerUser, peerDisplay, text);
    received_ = true;
    lastReceived_ = services_.localTime();
    // The peer is found by name, not by slot, so a text that comes over another session of the
    // same user still joins that peer's conversation.
    for (SPeer& peer : peers_) {
      std::string other;
      if (peer.sessionId != -1 && sessions_.OtherPartyName(peer.sessionId, other) &&
          Platform::EqualsNoCase(other, sender)) {
        WriteHistory(peer, text, false);
        break;
      }
    }
    state_.status = LastReceivedText();
    handled = true;
  }
  if (message->IsPresent(M::ieChatInfoV1) && message->m_tChatInfoV1.infotype == M::citWritingMessage) {
    if (message->m_tChatInfoV1.value) {
      state_.status = FormatTranslatedString(271, "%s is writing a message.", peerDisplay.c_str());
    } else {
      // Until a first text has arrived lastReceived_ is all zeros, so the status is left empty
      // instead of showing a false time.
      state_.status = received_ ? LastReceivedText() : std::string();
    }
    handled = true;
  }
  window_.Refresh();
  return handled;
}

// `established` counts only while connected; without a connection the indicator is off whatever it
// says.
void CChatModel::SetSessionIndicator(bool connected, bool established) {
  state_.indicator = !connected ? Chat::kIndicatorOff : established ? Chat::kIndicatorOn : Chat::kIndicatorNotEstablished;
  window_.Refresh();
}

void CChatModel::SendPendingMessages(int slot) {
  for (SPeer& peer : peers_) {
    // Peers without a session hold -1, so a slot of -1 would match them by mistake.
    if (peer.sessionId != slot || slot == -1) continue;
    // Each text stays until it went out.
    while (!peer.pending.empty()) {
      M message = ChatText(peer.pending.front());
      // A failure leaves this text and those after it in order. With "a" and "b" waiting and "b"
      // failing, "b" stays for the next call.
      if (!sessions_.Send(slot, message)) break;
      // Must come before the erase, which destroys the text that front() refers to.
      WriteHistory(peer, peer.pending.front(), true);
      peer.pending.erase(peer.pending.begin());
    }
    return;
  }
}

// Gives up the slot and the waiting texts but keeps historyId, so a later session in this window
// continues the same conversation number. False means no peer held the slot.
bool CChatModel::ForgetSession(int slot) {
  for (SPeer& peer : peers_) {
    if (peer.sessionId != slot || slot == -1) continue;
    peer.sessionId = -1;
    // The session is gone before these went out.
    for (const std::string& text : peer.pending) AddUndelivered(peer, text);
    peer.pending.clear();
    return true;
  }
  return false;
}

bool CChatModel::HasSession(int slot) const {
  for (const SPeer& peer : peers_) {
    if (peer.sessionId == slot) return true;
  }
  return false;
}

bool CChatModel::HasPeer(const std::string& userName) const {
  for (const SPeer& peer : peers_) {
    if (Platform::EqualsNoCase(peer.userName, userName)) return true;
  }
  return false;
}

void CChatModel::SetInputEnabled(bool enable) {
  // Acts only on a change, so a first call with false does nothing. The flag records this method's
  // own last setting, not the state fields, which OnContactStatus sets as well.
  if (enable == inputEnabledApplied_) return;
  inputEnabledApplied_ = enable;
  state_.conversationEnabled = enable;
  state_.inputEnabled = enable;
  state_.sendEnabled = enable && !state_.input.empty();
  if (!enable) {
    for (SPeer& peer : peers_) {
      // The peers keep their slots for now; ForgetSession clears each one when its end is
      // reported.
      if (peer.sessionId != -1) sessions_.End(peer.sessionId);
    }
  }
  window_.Refresh();
}

void CChatModel::OnConnectionState(int32_t state) { SetInputEnabled(state == kLoggedOn); }

// Affects this window only and leaves the sessions running. Send is just switched off here and
// comes back with the next input change.
void CChatModel::OnContactStatus(const std::string& userName, bool chat) {
  if (!HasPeer(userName)) return;
  state_.conversationEnabled = chat;
  state_.inputEnabled = chat;
  if (!chat) state_.sendEnabled = false;
  window_.Refresh();
}

std::string CChatModel::SupportName() const { return services_.productName + " Support staff"; }

std::string CChatModel::LastReceivedText() const {
  // The temporary strings live until the end of the full expression, so their c_str() pointers
  // hold during the call.
  return FormatTranslatedString(198, "Last message received at %s on %s", Format(lastReceived_, false).c_str(),
                                Format(lastReceived_, true).c_str());
}

// ---- The engine's sessions ----

namespace {

// Holds no sessions itself, only slots passed in. Each call looks the session up again, because it
// may have ended since.
class CKernelChatSessions final : public IChatSessions {
 public:
  explicit CKernelChatSessions(uint32_t sessionMessage) : sessionMessage_(sessionMessage) {}

  int Start(uint32_t type, const std::string& userName) override {
    // Held from fetching the host until the slot is known, so the start is one step to other
    // threads that take this lock.
    Ng::CFrameworkLock lock;
    Engine::CKernel& kernel = Engine::CKernel::GetInstance();
    IP2PSessionHost* host = kernel.GetSessionHost();
    if (host == nullptr) return -1;
    // A started session lives on under the engine and ends itself.
    auto* session = new CP2PSession(*host, &kernel, sessionMessage_);
    int slot = -1;
    if (!session->StartOutbound(type, userName, "", &slot, 0)) {
      // The object belongs to this method only while the start has not succeeded.
      delete session;
      return -1;
    }
    return slot;
  }
  // A session connected before its path is known waits: what goes out then
  // may reach a peer that cannot take it yet.
  bool Send(int slot, M& message) override {
    if (State(slot) == CP2PSession::SessionConnected) return false;
    return Engine::CKernel::GetInstance().SendP2PSessionMessage(slot, message);
  }
  void End(int slot) override { Engine::CKernel::GetInstance().EndP2PSession(slot, kEndNormal); }
  // SessionConnected counts as starting because Send refuses that state. Without it SendToSessions
  // would take the refusal for a dead session and start a second one.
  bool IsStarting(int slot) override {
    const uint32_t state = State(slot);
    return state == CP2PSession::SessionOutboundStarting || state == CP2PSession::SessionInboundOffered ||
           state == CP2PSession::SessionConnected;
  }
  bool OtherPartyName(int slot, std::string& userName) override {
    return Engine::CKernel::GetInstance().GetOtherPartyName(slot, userName);
  }
  std::string DisplayName(int slot) override {
    std::string name;
    Engine::CKernel::GetInstance().GetP2PSessionPartyName(slot, name);
    return name;
  }

 private:
  static uint32_t State(int slot) {
    // The pointer is used only under the lock it was fetched under, and callers get a plain
    // number. A slot without a session reads as idle, hence not starting.
    Ng::CFrameworkLock lock;
    CP2PSession* session = Engine::CKernel::GetInstance().GetP2PSession(slot);
    return session != nullptr ? session->GetState() : CP2PSession::SessionIdle;
  }

  uint32_t sessionMessage_;
};

}  // namespace

std::unique_ptr<IChatSessions> MakeKernelChatSessions(uint32_t sessionMessage) {
  return std::make_unique<CKernelChatSessions>(sessionMessage);
}

}  // namespace Zorv::Views
