// CVoipAPI: its life, the socket and the attached programs, the transmit
// queue and its thread, the timers.
#include "update/control/VoipApi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "update/control/ControlText.h"

namespace Zorv::Control {

using Platform::EPacketResult;

namespace {

constexpr uint32_t kMessageIdBytes = 4;
// Messages read from one program before the others get their turn.
constexpr int kReadsPerTurn = 32;
// Queue items the transmit thread takes for one pass.
constexpr size_t kItemsPerPass = 64;

void PutMessageId(uint32_t id, uint8_t (&bytes)[kMessageIdBytes]) {
  for (uint32_t i = 0; i < kMessageIdBytes; ++i) bytes[i] = static_cast<uint8_t>(id >> (8 * i));
}

uint32_t GetMessageId(const char* bytes) {
  uint32_t id = 0;
  for (uint32_t i = 0; i < kMessageIdBytes; ++i) id |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return id;
}

}  // namespace

// One connected program: what stands for its window, its id the key of its
// attachment.
struct CVoipAPI::SProgram {
  SProgram(uint32_t id, Platform::CLocalPacketSocket socket) : id(id), socket(std::move(socket)) {}

  const uint32_t id;
  Platform::CLocalPacketSocket socket;
  // Answers to its commands queued or waiting for room.
  std::atomic<uint32_t> waitingAnswers{0};
  std::atomic<bool> gone{false};
  // The transmit thread's own: what the socket had no room for, in order,
  // and what the current pass sends it.
  std::deque<SWaiting> waiting;
  std::vector<SOutgoing> outgoing;
  size_t waitingBytes = 0;
  uint64_t stuckSinceMs = 0;  // the last time it took a message
};

CVoipAPI::CVoipAPI(Platform::IClock* clock) : clock_(clock), timers_(clock), queue_(clock) {}

CVoipAPI::~CVoipAPI() { Stop(); }

std::string CVoipAPI::DefaultSocketPath(const std::string& product, bool compatible) {
  const std::string folder = Platform::UserRuntimeFolder();
  if (folder.empty()) return {};
  return Platform::JoinPath(folder, product + (compatible ? ".SkypeControlAPI" : ".VoipAPI"));
}

bool CVoipAPI::Start(bool compatible, IVoipApiHost* host, const std::string& socketPath) {
  ZORV_TRACE("%s", "CVoipAPI::Start");
  if (host == nullptr || IsRunning()) return false;
  compatible_ = compatible;
  discoverName_ = compatible ? "SkypeControlAPIDiscover" : "VoipAPIDiscover";
  attachName_ = compatible ? "SkypeControlAPIAttach" : "VoipAPIAttach";
  if (!wake_.IsValid() || !listener_.Listen(socketPath)) {
    ZORV_TRACE("CVoipAPI::Start - cannot listen at %s (error %u)", socketPath.c_str(), Platform::GetLastError());
    return false;
  }
  socketPath_ = socketPath;
  if (!queue_.Init(kQueueSlots)) {
    listener_.Close();
    return false;
  }
  stopping_ = false;
  paused_ = false;
  host_ = host;
  timers_.Start(&CVoipAPI::TimerCallback, this);
  messageThread_ = std::make_unique<Platform::CThread>();
  transmitThread_ = std::make_unique<Platform::CThread>();
  if (!messageThread_->Start("VoipAPI MessageThread", [this] { MessageLoop(); }) ||
      !transmitThread_->Start("VoipAPI TransmitThread", [this] { TransmitLoop(); })) {
    ZORV_TRACE("%s", "CVoipAPI::Start - the threads did not start");
    Stop();
    return false;
  }
  return true;
}

void CVoipAPI::Stop() {
  if (!messageThread_ && !listener_.IsOpen()) return;
  ZORV_TRACE("%s", "CVoipAPI::Stop");
  stopping_ = true;
  queue_.Abort();
  wake_.Wake();
  if (messageThread_) messageThread_->Join();
  if (transmitThread_) transmitThread_->Join();
  messageThread_.reset();
  transmitThread_.reset();
  // The timer thread's callback calls the host: it ends before the host goes.
  timers_.Stop();
  host_ = nullptr;
  listener_.Close();
  {
    std::lock_guard lock(connectionsLock_);
    connections_.clear();
  }
  blocked_.clear();
  {
    std::lock_guard lock(lock_);
    attached_.RemoveAll();
    statusScheduled_ = false;
    timers_.StopAllTimers();
  }
  paused_ = false;
  friendsSearchOpen_ = false;
  // Notifications raised while stopped are refused, not kept.
  queue_.Reset();
  queue_.Abort();
  wake_.Clear();
}

void CVoipAPI::OnAudioDeviceChange() {
  ZORV_TRACE("%s", "CVoipAPI::OnAudioDeviceChange");
  paused_ = true;
  std::lock_guard lock(lock_);
  timers_.StartTimer(kPauseTimer, 0, 0, 0, kPauseMs, false);
}

size_t CVoipAPI::AttachedCount() {
  std::lock_guard lock(lock_);
  return static_cast<size_t>(attached_.GetCount());
}

size_t CVoipAPI::ConnectionCount() {
  std::lock_guard lock(connectionsLock_);
  return connections_.size();
}

// ---- The message thread ----

void CVoipAPI::MessageLoop() {
  buffer_.resize(kMessageIdBytes + kMaxCommandBytes);
  std::vector<Platform::SHandleWait> waits;
  std::vector<std::shared_ptr<SProgram>> programs;
  while (!stopping_) {
    waits.assign(2, {});
    waits[0] = {wake_.Handle(), true};
    waits[1] = {listener_.Handle(), true};
    programs.clear();
    {
      std::lock_guard lock(connectionsLock_);
      for (const auto& [id, program] : connections_) programs.push_back(program);
    }
    // A program with many answers waiting is not read from until it takes
    // them; its end is still seen.
    for (const auto& program : programs) {
      waits.push_back({program->socket.Handle(), program->waitingAnswers.load() < kMaxWaitingAnswers});
    }
    if (Platform::WaitForHandles(waits, -1) < 0) {
      ZORV_TRACE("CVoipAPI::MessageLoop - wait failed (error %u)", Platform::GetLastError());
      break;
    }
    if (stopping_) break;
    if (waits[0].readable) wake_.Clear();
    if (waits[1].readable) AcceptPrograms();
    for (size_t i = 0; i < programs.size(); ++i) {
      const Platform::SHandleWait& wait = waits[i + 2];
      if ((wait.readable || wait.ended) && !ReadFrom(programs[i])) RemoveProgram(programs[i]);
    }
  }
  std::lock_guard lock(connectionsLock_);
  for (auto& [id, program] : connections_) {
    program->gone = true;
    program->socket.ShutDown();
  }
}

void CVoipAPI::AcceptPrograms() {
  for (;;) {
    Platform::CLocalPacketSocket socket;
    uint32_t userId = 0;
    const EPacketResult result = listener_.Accept(socket, userId);
    if (result == EPacketResult::kWouldBlock) return;
    if (result != EPacketResult::kDone) {
      ZORV_TRACE("CVoipAPI::AcceptPrograms - accept failed (error %u)", Platform::GetLastError());
      return;
    }
    // The commands reach the user's contacts, history and calls and send
    // chargeable SMS: only the user's own programs may give them.
    if (userId != Platform::CurrentUserId()) {
      ZORV_TRACE("CVoipAPI::AcceptPrograms - a program of user %u refused", userId);
      continue;
    }
    std::lock_guard lock(connectionsLock_);
    uint32_t id = lastProgramId_;
    do {
      ++id;
    } while (id == 0 || id == kPauseTimer || connections_.count(id) != 0);
    lastProgramId_ = id;
    connections_.emplace(id, std::make_shared<SProgram>(id, std::move(socket)));
  }
}

bool CVoipAPI::ReadFrom(const std::shared_ptr<SProgram>& program) {
  if (program->gone) return false;
  for (int turn = 0; turn < kReadsPerTurn && program->waitingAnswers.load() < kMaxWaitingAnswers; ++turn) {
    size_t length = 0;
    const EPacketResult result = program->socket.Receive(buffer_, length);
    if (result == EPacketResult::kWouldBlock) return true;
    if (result == EPacketResult::kClosed || result == EPacketResult::kFailed) return false;
    if (result == EPacketResult::kTooLong) {
      ZORV_TRACE("CVoipAPI::ReadFrom - program %u sent a command longer than %zu bytes", program->id,
                 kMaxCommandBytes);
      HandleMessage(*program, GetMessageId(buffer_.data()), {}, false);
      continue;
    }
    if (length < kMessageIdBytes) {
      ZORV_TRACE("CVoipAPI::ReadFrom - program %u sent %zu bytes, no message id", program->id, length);
      HandleMessage(*program, 0, {}, false);
      continue;
    }
    // The command ends at its first NUL, if it has one.
    const char* text = buffer_.data() + kMessageIdBytes;
    const size_t size = strnlen(text, length - kMessageIdBytes);
    HandleMessage(*program, GetMessageId(buffer_.data()), std::string(text, size), true);
  }
  return true;
}

void CVoipAPI::HandleMessage(SProgram& program, uint32_t messageId, std::string text, bool whole) {
  if (whole && text == discoverName_) {
    Attach(program.id, true);
    // The answer of the handshake goes out at once, not through the queue.
    uint8_t head[kMessageIdBytes];
    PutMessageId(messageId, head);
    if (program.socket.Send(head, attachName_ + " 0") != EPacketResult::kDone) {
      ZORV_TRACE("CVoipAPI::HandleMessage - the attach answer to program %u was not sent", program.id);
    }
    return;
  }
  Attach(program.id, false);
  if (!IsRunning()) return;
  OnCommand(program.id, messageId, text, whole);
}

void CVoipAPI::Attach(uint32_t window, bool discover) {
  std::lock_guard lock(lock_);
  uint64_t* lastMessage = nullptr;
  const bool known = attached_.Find(window, lastMessage);
  if (known) {
    *lastMessage = timers_.Now();
  } else {
    attached_.InsertAtTail(window, timers_.Now());
    timers_.StartTimer(window, 0, 0, 0, kAttachmentMs, false);
  }
  // The first Discover schedules the status broadcast (and marks it
  // scheduled); a message from a program that was not attached schedules
  // it too, without the mark, so that a later first Discover still does.
  if (discover ? !statusScheduled_ : !known) {
    if (discover) statusScheduled_ = true;
    timers_.StartTimer(0, 0, 0, kStatusBroadcastTimer, kStatusBroadcastMs, false);
  }
}

void CVoipAPI::RemoveProgram(const std::shared_ptr<SProgram>& program) {
  program->gone = true;
  {
    std::lock_guard lock(connectionsLock_);
    connections_.erase(program->id);
  }
  std::lock_guard lock(lock_);
  attached_.Remove(program->id);
  timers_.StopTimer(program->id, 0, 0, 0);
}

std::shared_ptr<CVoipAPI::SProgram> CVoipAPI::FindProgram(uint32_t window) {
  std::lock_guard lock(connectionsLock_);
  const auto found = connections_.find(window);
  return found == connections_.end() ? nullptr : found->second;
}

// ---- Delivery ----

void CVoipAPI::Reply(uint32_t window, uint32_t messageId, const std::string& text) {
  std::shared_ptr<SProgram> program = FindProgram(window);
  if (!program) return;
  ++program->waitingAnswers;
  if (queue_.Post({window, messageId, text, program}) != Ng::kQueueOk) AnswerDone(*program);
}

void CVoipAPI::Broadcast(const std::string& text) {
  if (queue_.Post({0, 0, text, nullptr}) != Ng::kQueueOk) {
    ZORV_TRACE("%s", "CVoipAPI::Broadcast - the queue refused a notification");
  }
}

void CVoipAPI::AnswerDone(SProgram& program) {
  // Below the limit again: the message thread reads from it once more.
  if (program.waitingAnswers.fetch_sub(1) == kMaxWaitingAnswers) wake_.Wake();
}

void CVoipAPI::TransmitLoop() {
  while (!stopping_) {
    SQueueItem item;
    const uint32_t result = queue_.Get(item, blocked_.empty() ? Platform::kInfinite : kRetryMs);
    if (result == Ng::kQueueAborted) break;
    if (result == Ng::kQueueOk) {
      // What else waits goes in the same pass: each program then gets all
      // of its messages in one call and one wake-up, where a delivery each
      // would cost a hand-over to another processor per program and message.
      batch_.push_back(std::move(item));
      while (batch_.size() < kItemsPerPass && queue_.Get(item, 0) == Ng::kQueueOk) batch_.push_back(std::move(item));
      for (const SQueueItem& each : batch_) Collect(each);
      for (const std::shared_ptr<SProgram>& program : sending_) SendBatch(program);
      sending_.clear();
      // The texts the messages pointed into go only now.
      batch_.clear();
    }
    if (!blocked_.empty()) RetryWaiting();
  }
}

void CVoipAPI::Collect(const SQueueItem& item) {
  const bool answer = item.window != 0;
  if (paused_) {
    // Dropped, not kept: the programs hear again once the pause ends.
    if (answer) AnswerDone(*item.program);
    return;
  }
  SOutgoing message;
  PutMessageId(item.messageId, message.head);
  message.text = item.text;
  message.answer = answer;
  const auto add = [&](const std::shared_ptr<SProgram>& program) {
    if (program->outgoing.empty()) sending_.push_back(program);
    program->outgoing.push_back(message);
  };
  if (answer) {
    add(item.program);
    return;
  }
  // The attached programs in ascending order, in one pass under the locks;
  // the sending is done without them.
  std::lock_guard lock(lock_);
  std::lock_guard connections(connectionsLock_);
  uint32_t window = 0;
  uint64_t value = 0;
  for (bool more = attached_.GetFirst(window, value); more; more = attached_.FindNext(window, value)) {
    if (const auto found = connections_.find(window); found != connections_.end()) add(found->second);
  }
}

void CVoipAPI::SendBatch(const std::shared_ptr<SProgram>& program) {
  std::vector<SOutgoing>& messages = program->outgoing;
  size_t next = 0;
  const auto answersDone = [&] {
    for (; next < messages.size(); ++next) {
      if (messages[next].answer) AnswerDone(*program);
    }
  };
  if (program->gone) {
    answersDone();
    messages.clear();
    return;
  }
  std::vector<Platform::SPacket>& packets = packets_;
  while (next < messages.size() && program->waiting.empty()) {
    packets.clear();
    for (size_t i = next; i < messages.size(); ++i) packets.push_back({messages[i].head, messages[i].text});
    size_t sent = 0;
    const EPacketResult result = program->socket.SendMany(packets, sent);
    for (size_t i = next; i < next + sent; ++i) {
      if (messages[i].answer) AnswerDone(*program);
    }
    next += sent;
    if (result == EPacketResult::kDone) break;
    if (result == EPacketResult::kWouldBlock) {
      program->stuckSinceMs = NowMs();
      blocked_.push_back(program);
      break;
    }
    if (result == EPacketResult::kTooLong) {
      ZORV_TRACE("CVoipAPI::SendBatch - %zu bytes are too many for program %u's socket; dropped",
                 messages[next].text.size(), program->id);
      if (messages[next].answer) AnswerDone(*program);
      ++next;
      continue;
    }
    answersDone();
    messages.clear();
    DropProgram(program, "has gone");
    return;
  }
  // Behind what already waits, so the order stays.
  for (; next < messages.size(); ++next) {
    const SOutgoing& message = messages[next];
    SWaiting waiting{std::string(reinterpret_cast<const char*>(message.head), kMessageIdBytes), message.answer};
    waiting.bytes += message.text;
    program->waitingBytes += waiting.bytes.size();
    program->waiting.push_back(std::move(waiting));
  }
  messages.clear();
  if (program->waitingBytes > kMaxWaitingBytes) DropProgram(program, "lets too much wait");
}

void CVoipAPI::RetryWaiting() {
  const uint64_t now = NowMs();
  std::vector<std::shared_ptr<SProgram>> still;
  for (const std::shared_ptr<SProgram>& program : blocked_) {
    bool closed = program->gone.load();
    while (!closed && !program->waiting.empty()) {
      SWaiting& next = program->waiting.front();
      const std::string_view bytes(next.bytes);
      const EPacketResult result = program->socket.Send(
          {reinterpret_cast<const uint8_t*>(bytes.data()), kMessageIdBytes}, bytes.substr(kMessageIdBytes));
      if (result == EPacketResult::kWouldBlock) break;
      if (result == EPacketResult::kClosed || result == EPacketResult::kFailed) {
        closed = true;
        break;
      }
      // Sent, or too long to ever go: either way it leaves.
      program->stuckSinceMs = now;
      program->waitingBytes -= next.bytes.size();
      if (next.answer) AnswerDone(*program);
      program->waiting.pop_front();
    }
    if (closed) {
      DropProgram(program, "has gone");
    } else if (!program->waiting.empty()) {
      if (now - program->stuckSinceMs >= kPauseMs) {
        DropProgram(program, "takes none of its messages");
      } else {
        still.push_back(program);
      }
    }
  }
  blocked_ = std::move(still);
}

void CVoipAPI::DropProgram(const std::shared_ptr<SProgram>& program, const char* why) {
  if (program->gone.exchange(true)) return;
  ZORV_TRACE("CVoipAPI::DropProgram - program %u %s: disconnected", program->id, why);
  for (const SWaiting& waiting : program->waiting) {
    if (waiting.answer) AnswerDone(*program);
  }
  program->waiting.clear();
  program->waitingBytes = 0;
  {
    std::lock_guard lock(lock_);
    attached_.Remove(program->id);
    timers_.StopTimer(program->id, 0, 0, 0);
  }
  // The message thread reads the end and lets the connection go.
  program->socket.ShutDown();
  wake_.Wake();
}

// ---- Timers ----

void CVoipAPI::TimerCallback(void* self) { static_cast<CVoipAPI*>(self)->OnTimer(); }

void CVoipAPI::OnTimer() {
  bool broadcast = false;
  {
    std::lock_guard lock(lock_);
    uint32_t id[4];
    // Every timer that is due: one taken per wake-up would leave the others
    // to the next timer's wake-up.
    while (timers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) {
      uint64_t lastMessage = 0;
      if (id[0] != 0 && id[0] != kPauseTimer && attached_.Find(id[0], lastMessage) &&
          timers_.Now() - lastMessage < kAttachmentMs) {
        // It sent something since: attached until a minute after that.
        timers_.StartTimer(id[0], 0, 0, 0, static_cast<uint32_t>(kAttachmentMs - (timers_.Now() - lastMessage)), false);
      } else if (id[0] != 0) {
        // An attachment's end also ends the pause, as the pause's own timer does.
        attached_.Remove(id[0]);
        paused_ = false;
      }
      if (id[1] != 0) friendsSearchOpen_ = false;
      if (id[3] == kStatusBroadcastTimer) broadcast = true;
    }
  }
  // Outside the interface lock: the host takes the framework lock, under
  // which the main window may call into the interface.
  if (broadcast) BroadcastOwnStatus();
}

void CVoipAPI::BroadcastOwnStatus() {
  IVoipApiHost* host = host_.load();
  if (host == nullptr) return;
  std::vector<SVoipApiContact> own;
  const char* word = "USERSTATUS OFFLINE";
  if (host->GetContacts(IVoipApiHost::kOwnProfile, {}, own) && !own.empty()) {
    switch (own.front().presenceStatus) {
      case 3: word = "USERSTATUS ONLINE"; break;
      case 4: word = "USERSTATUS AWAY"; break;
      case 0: word = "USERSTATUS UNKNOWN"; break;
      default: break;
    }
  }
  Broadcast(word);
}

}  // namespace Zorv::Control
