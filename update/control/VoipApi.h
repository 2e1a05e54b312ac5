// CVoipAPI: the control interface through which other programs of the same
// user drive the running client with text commands and hear what happens
// in text notifications.
//
// Transport. The interface listens on a socket file in the user's runtime
// folder (DefaultSocketPath; mode 0600), of the packet kind: one message is
// one message id (four bytes, least significant first) and its text, UTF-8
// without a terminating NUL. A connecting program whose user id is not this
// process's own is refused at once. A program attaches by sending the text
// "VoipAPIDiscover" (answered "VoipAPIAttach 0" with the same message id)
// or its first command; an attached program hears every notification, with
// message id 0, for 60 s after its last message, after which it is
// detached until it sends again. An answer goes only to the program that
// sent the command, with the command's message id.
//
//   CVoipAPI api;
//   api.Start(false, &host, CVoipAPI::DefaultSocketPath("Plovik", false));
//   ...                                   // programs attach and send commands
//   api.NotifyCallStatus(5, 7);           // "CALL 5 STATUS INPROGRESS" to all
//   api.Stop();
//
// Threads. "VoipAPI MessageThread" accepts programs, reads their messages
// and parses and executes each command, calling the host (VoipApiHost.h);
// "VoipAPI TransmitThread" delivers the answers and notifications from the
// transmit queue (all that waits there in one pass: each program gets its
// share in one call, in the queue's order); the timer thread expires attachments, ends the pause and
// the friends-search window and sends the status broadcast. The Notify
// operations may be called from any thread: they only queue. The interface
// lock guards the table of attached programs, the timers and the flags; an
// inner lock guards the connections. Nothing waits on a program: a program
// that does not read its messages for 5 s (or lets 1 MB wait) is
// disconnected, and one that sends faster than it reads its answers is not
// read from while 64 of its answers wait.
//
// Start, Stop and the destructor are called by the thread that owns the
// interface; Stop waits for both threads, after which the host is no
// longer called.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/tables/MemDbs.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/timers/TimerThread.h"
#include "platform/Clock.h"
#include "platform/LocalSocket.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include "update/control/VoipApiHost.h"
#include "update/control/VoipApiLanguage.h"

namespace Zorv::Control {

class CVoipAPI {
 public:
  static constexpr int32_t kProtocolVersion = 6;
  // A program stays attached this long after its last message.
  static constexpr uint32_t kAttachmentMs = 60000;
  // After an audio-device change nothing is delivered for this long; a
  // program that takes none of its messages for this long is dropped.
  static constexpr uint32_t kPauseMs = 5000;
  static constexpr uint32_t kFriendsSearchWindowMs = 5000;
  static constexpr uint32_t kStatusBroadcastMs = 1000;
  // A second answer or YES key within this time of the last is ignored.
  static constexpr uint32_t kAcceptGapMs = 1000;
  static constexpr uint32_t kQueueSlots = 5;
  // A program with this many answers waiting is not read from.
  static constexpr uint32_t kMaxWaitingAnswers = 64;
  // A program with this much waiting for it is dropped.
  static constexpr size_t kMaxWaitingBytes = 1024 * 1024;
  // How often messages that a program had no room for are tried again.
  static constexpr uint32_t kRetryMs = 10;
  // Timer ids: the first word of an attachment timer is the program's id;
  // the pause timer's is this (never a program's).
  static constexpr uint32_t kPauseTimer = 0xFFFFFFFF;
  static constexpr uint32_t kFriendsSearchTimer = 10;
  static constexpr uint32_t kStatusBroadcastTimer = 1296;

  // One parsed command.
  struct SCommand {
    uint32_t code = kCmdUnknown;
    std::string first;
    uint32_t number = kPropNone;
    std::string second;
  };

  // `clock` nullptr: the process-wide clock.
  explicit CVoipAPI(Platform::IClock* clock = nullptr);
  ~CVoipAPI();
  CVoipAPI(const CVoipAPI&) = delete;
  CVoipAPI& operator=(const CVoipAPI&) = delete;

  // "<runtime folder>/<product>.VoipAPI" (".SkypeControlAPI" in the
  // compatible mode); empty when the user has no runtime folder.
  static std::string DefaultSocketPath(const std::string& product, bool compatible);

  // Listens at `socketPath` and starts the threads; the compatible mode
  // takes the handshake names of the other API. False, with the reason
  // traced, when the socket cannot be made (another client of this user
  // listens there) or a thread cannot start.
  bool Start(bool compatible, IVoipApiHost* host, const std::string& socketPath);
  // Ends both threads and closes every connection and the socket.
  void Stop();
  bool IsRunning() const { return host_.load() != nullptr; }
  const std::string& GetSocketPath() const { return socketPath_; }

  // The audio devices changed: nothing is delivered for kPauseMs.
  void OnAudioDeviceChange();

  // ---- Notifications to every attached program (any thread) ----
  // A call UI code: 5 failed, 7 connected, 9 ended, 10 and 12 ringing, 15 held.
  void NotifyCallStatus(int callId, uint32_t uiCode);
  // What a request about a call found (4, 5, 6, 8, 9, 10; see the .cpp).
  void NotifyCallInfo(int callId, uint32_t kind, const std::string& text);
  void NotifyUserStatus(int32_t status);
  void NotifyContactStatus(const std::string& userName, uint32_t kind, int32_t status, bool removed);
  void NotifyDialText(const std::string& text);
  void NotifyGroup(const std::string& text);
  void NotifyAudioDevices(const std::string& input, const std::string& output, bool speakerphone);
  void NotifySmsResponse(const std::string& word);

  // ---- The command language (the message thread; public for tests) ----
  SCommand ParseCommand(const std::string& text);

  // ---- For tests ----
  size_t AttachedCount();
  bool IsPaused() const { return paused_.load(); }
  int32_t GetProtocolVersion() const { return protocol_.load(); }
  size_t ConnectionCount();
  // The most items the transmit queue has held beyond its slots.
  uint32_t PeakQueueOverflow() { return queue_.GetPeakOverflow(); }

 private:
  struct SProgram;
  // One answer or notification on its way.
  struct SQueueItem {
    uint32_t window = 0;  // 0: every attached program
    uint32_t messageId = 0;
    std::string text;
    std::shared_ptr<SProgram> program;  // an answer's program
  };
  // One message for one program in a pass of the transmit thread: its text
  // is the queue item's, shared by every program that hears it.
  struct SOutgoing {
    uint8_t head[4] = {};
    std::string_view text;
    bool answer = false;
  };
  // A message that a program had no room for yet.
  struct SWaiting {
    std::string bytes;  // message id and text
    bool answer = false;
  };

  // ---- Transport (VoipApi.cpp) ----
  void MessageLoop();
  void AcceptPrograms();
  // False when the program has gone.
  bool ReadFrom(const std::shared_ptr<SProgram>& program);
  // `whole` false: a message that is no command (too long, or without its
  // message id).
  void HandleMessage(SProgram& program, uint32_t messageId, std::string text, bool whole);
  void Attach(uint32_t window, bool discover);
  void RemoveProgram(const std::shared_ptr<SProgram>& program);
  std::shared_ptr<SProgram> FindProgram(uint32_t window);
  void TransmitLoop();
  void Collect(const SQueueItem& item);
  void SendBatch(const std::shared_ptr<SProgram>& program);
  void RetryWaiting();
  void DropProgram(const std::shared_ptr<SProgram>& program, const char* why);
  void AnswerDone(SProgram& program);
  uint64_t NowMs() { return (clock_ ? *clock_ : Platform::Clock()).TickCount64(); }
  static void TimerCallback(void* self);
  void OnTimer();
  void BroadcastOwnStatus();
  void Reply(uint32_t window, uint32_t messageId, const std::string& text);
  void Broadcast(const std::string& text);

  // ---- Commands (VoipApiCommands.cpp) ----
  void OnCommand(uint32_t window, uint32_t messageId, const std::string& text, bool whole);
  bool AnswerSimpleCommand(uint32_t window, uint32_t messageId, const std::string& text, uint32_t code,
                           const std::string& first, uint32_t number);
  void ExecuteCommand(uint32_t window, uint32_t messageId, const std::string& text, const SCommand& command);
  std::string SearchFriends(uint32_t code);
  std::string OwnStatusAnswer(uint32_t code);
  std::string AudioDeviceAnswer(uint32_t code, const std::string& name);
  std::string PlaceCall(const std::string& target, bool direct);
  const SVoipApiContact* FindInCache(const std::string& name, bool& reachable);
  std::string CallRequest(uint32_t callId, uint32_t property);
  std::string GetUserProperty(const std::string& handle, uint32_t property);
  const SVoipApiContact* FindUser(const std::string& name);
  std::string UserInterfaceAction(const SCommand& command);
  std::string CallHistory();
  std::string CallHistoryColumn(uint32_t code, const std::string& index);
  bool RebuildHistoryColumns();
  bool TakeAcceptTick();
  void ApplyCallDevices();
  void RestoreDevices();

  // ---- Parser (VoipApiParse.cpp) ----
  void ParseSearch(std::string& rest, SCommand& command);
  void ParseGet(std::string& rest, SCommand& command);
  void ParseSet(std::string& rest, SCommand& command);
  void ParseButton(std::string& rest, SCommand& command, bool pressed);
  void OpenFriendsSearchWindow();

  Platform::IClock* const clock_;
  Ng::CTimerThread timers_;
  // The interface lock: the attached programs, the timers, the flags.
  Platform::CMutex lock_;
  // The attached programs with the time of their last message (the timer
  // thread's milliseconds): a program's timer is armed when it attaches
  // and, when it runs out, armed again for what remains of the minute since
  // that message, so that a message costs no wake-up of the timer thread.
  Ng::CMemDbs<Ng::CMemDbsUInt, uint64_t> attached_{Ng::kMemDbsUniqueReplace, ""};
  bool statusScheduled_ = false;
  std::atomic<bool> paused_{false};
  std::atomic<bool> friendsSearchOpen_{false};
  std::atomic<IVoipApiHost*> host_{nullptr};
  std::atomic<int32_t> protocol_{kProtocolVersion};
  bool compatible_ = false;
  std::string discoverName_, attachName_;

  // The message thread's own.
  uint32_t friendsFilter_ = 0;
  std::string callInput_, callOutput_;
  std::vector<SVoipApiContact> contacts_;  // the contact cache
  std::vector<SVoipApiContact> lookedUp_;  // one contact fetched by GET USER
  std::string friendsAnswer_;
  std::string lastUserHandle_;
  uint32_t lastUserProperty_ = kPropNone;
  std::string directCallTarget_;
  std::optional<uint32_t> acceptTick_;
  std::vector<std::string> historyColumns_[5];
  std::string buffer_;  // one message as read

  // Written by NotifyAudioDevices, read by the message thread.
  Platform::CMutex devicesLock_;
  std::string input_, output_, inputSp_, outputSp_;

  Ng::CWaitableQueue<SQueueItem> queue_;
  // The transmit thread's own: the items of one pass, programs with
  // messages waiting for room, and the programs a pass sends to.
  std::vector<SQueueItem> batch_;
  std::vector<std::shared_ptr<SProgram>> blocked_, sending_;
  std::vector<Platform::SPacket> packets_;

  // Connections: the message thread adds and removes them.
  Platform::CMutex connectionsLock_;
  std::map<uint32_t, std::shared_ptr<SProgram>> connections_;
  uint32_t lastProgramId_ = 0;
  Platform::CLocalPacketSocket listener_;
  Platform::CWakeHandle wake_;
  std::atomic<bool> stopping_{false};
  std::string socketPath_;
  std::unique_ptr<Platform::CThread> messageThread_, transmitThread_;
};

}  // namespace Zorv::Control
