// CChatModel: the chat window between the user and one or more other users
// of the service, without its window. Texts travel over peer-to-peer
// sessions of the chat type (the support desk's own type in a support chat)
// as signalling messages: the typed text, and a "writing" notice while the
// user types (true on the first change, false when the field is emptied or
// after 5 s without a change). The conversation shows the texts in blocks:
// a heading "<name> (hh:mm):" and the texts of one sender within one
// minute below it. Every text sent or received goes to the chat history
// (CChatHistoryWriter) once it has travelled.
//
// A text typed while no session is connected starts one and waits, in
// order, until the main window reports the session connected; it is kept
// until it went out. A text whose session cannot be started, or that is
// still waiting when its session ends, is shown as not delivered.
//
// The window (IChatWindow) draws SChatState, runs the writing timer,
// plays the arrival alert and forwards the input field's changes, Send,
// Shift+Enter and the timer's expiry. Sessions are reached through
// IChatSessions (the engine's, CKernelChatSessions). The list of a main
// window's chats is CChatWindows (ChatWindows.h).
//
//   CChatModel chat(window, sessions, history, services, "bert", false);
//   chat.Init();                      // starts the session to bert
//   chat.OnInputChanged("hi");        // writing notice true, timer 5 s
//   chat.OnSend();
//
// Threads: the GUI thread (the engine calls take the framework lock).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CVoipSignalingMessageV2;

namespace Zorv::Views {

class CChatHistoryWriter;

namespace Chat {
inline constexpr int kTemplate = 795;
inline constexpr int kConversation = 1020;
inline constexpr int kInput = 1400;
inline constexpr int kSend = 1099;
inline constexpr int kCall = 1541;
inline constexpr int kPeerPicture = 1287;
inline constexpr int kOwnPicture = 1289;
inline constexpr size_t kInputLimit = 512;
inline constexpr uint32_t kWritingTimeoutMs = 5000;
inline constexpr int kMinimumWidth = 500;
inline constexpr int kMinimumHeight = 375;
// The session indicator's colours (Windows colour values: 0x00BBGGRR).
inline constexpr uint32_t kIndicatorOff = 0x0000FF;
inline constexpr uint32_t kIndicatorOn = 0x00FF00;
inline constexpr uint32_t kIndicatorNotEstablished = 0xFF00FF;
// Session types and the events of a session that the chat hears.
inline constexpr uint32_t kSessionChat = 3;
inline constexpr uint32_t kSessionSupportChat = 7;
}  // namespace Chat

struct SChatState {
  std::string title;
  std::string conversation;  // the text view; shown scrolled to its end
  std::string input;
  std::string status;        // the status bar
  bool conversationEnabled = false;
  bool inputEnabled = false;
  bool sendEnabled = false;
  bool callVisible = true;
  uint32_t indicator = Chat::kIndicatorOff;
};

class IChatWindow {
 public:
  virtual ~IChatWindow() = default;
  virtual void Refresh() = 0;
  // The writing timer: (re)started, or stopped; its expiry comes back as
  // CChatModel::OnWritingTimer.
  virtual void StartWritingTimer(uint32_t ms) = 0;
  virtual void StopWritingTimer() = 0;
  virtual bool IsForeground() = 0;
  // A text arrived while another window is in front: the sound, and the
  // caption flashing until the window comes to the front.
  virtual void Alert() = 0;
  virtual void Show() = 0;
};

// The peer-to-peer sessions as the chat uses them (the engine's:
// CKernelChatSessions).
class IChatSessions {
 public:
  virtual ~IChatSessions() = default;
  // Starts a session of `type` to the user; its slot, or -1.
  virtual int Start(uint32_t type, const std::string& userName) = 0;
  // False when the session is not connected.
  virtual bool Send(int slot, CVoipSignalingMessageV2& message) = 0;
  virtual void End(int slot) = 0;
  // Being set up (connected too, while its path is not known yet): a text
  // waits for it instead of starting another.
  virtual bool IsStarting(int slot) = 0;
  virtual bool OtherPartyName(int slot, std::string& userName) = 0;
  // The other party's display name, else its user name; empty when none.
  virtual std::string DisplayName(int slot) = 0;
};

// What the chat needs of the rest of the program.
struct SChatServices {
  std::function<std::string()> ownUserName;
  std::function<std::string()> ownDisplayName;
  std::function<std::tm()> localTime;
  std::string productName;
};

class CChatModel {
 public:
  // One peer of the chat.
  struct SPeer {
    int32_t historyId = -1;  // the conversation number in the peer's history file
    std::string userName;
    int sessionId = -1;
    std::vector<std::string> pending;  // texts waiting for the session, in order
  };

  // The user opens a chat with `userName`.
  CChatModel(IChatWindow& window, IChatSessions& sessions, CChatHistoryWriter& history, SChatServices services,
             const std::string& userName, bool support);
  // A text arrived on a session that no chat holds.
  CChatModel(IChatWindow& window, IChatSessions& sessions, CChatHistoryWriter& history, SChatServices services,
             int sessionId, bool support);
  ~CChatModel();
  CChatModel(const CChatModel&) = delete;
  CChatModel& operator=(const CChatModel&) = delete;

  // Starts the sessions the chat has none of yet, names the peers, sets
  // the title; `caption` is the window's translated caption ("Chat").
  void Init(const std::string& caption);
  // The user closes the window: every session ends.
  void Close();

  const SChatState& State() const { return state_; }
  const std::vector<SPeer>& Peers() const { return peers_; }
  bool IsSupport() const { return support_; }

  // ---- From the window ----
  void OnInputChanged(const std::string& text);
  void OnSend();
  // Shift+Enter: a line break at the end of the input.
  void OnShiftEnter();
  void OnWritingTimer();

  // ---- From the main window ----
  // An event of a session of this chat; true when a text or a writing
  // notice was handled.
  bool MessageFromP2PSessionObject(uint32_t event, int slot, const CVoipSignalingMessageV2* message);
  void SetSessionIndicator(bool connected, bool established);
  void SendPendingMessages(int slot);
  bool ForgetSession(int slot);
  bool HasSession(int slot) const;
  bool HasPeer(const std::string& userName) const;
  void SetInputEnabled(bool enable);
  // The engine's connection state (7: logged on).
  void OnConnectionState(int32_t state);
  // A contact's status changed: `chat` is its chat capability.
  void OnContactStatus(const std::string& userName, bool chat);

 private:
  int StartSession(SPeer& peer);
  void SendToSessions(CVoipSignalingMessageV2& message, const std::string* text);
  void SendWritingNotice(bool writing);
  void WriteHistory(SPeer& peer, const std::string& text, bool sent);
  void AddMessage(const std::string& userName, const std::string& displayName, const std::string& text);
  void AddUndelivered(const SPeer& peer, const std::string& text);
  std::string SupportName() const;
  std::string LastReceivedText() const;

  IChatWindow& window_;
  IChatSessions& sessions_;
  CChatHistoryWriter& history_;
  SChatServices services_;
  bool support_ = false;
  std::vector<SPeer> peers_;
  std::string lastSender_;
  std::tm lastShown_{};
  bool shownAny_ = false;
  bool received_ = false;
  std::tm lastReceived_{};
  bool typing_ = false;
  bool inputEnabledApplied_ = false;
  SChatState state_;
};

// The engine's sessions, started to report to the main window with
// `sessionMessage` (the engine's session message).
std::unique_ptr<IChatSessions> MakeKernelChatSessions(uint32_t sessionMessage);

}  // namespace Zorv::Views
