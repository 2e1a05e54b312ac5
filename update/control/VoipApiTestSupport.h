// For tests of the control interface: a host that records what the
// interface asks of it and answers from tables the test fills, and a
// program that talks to the interface over its socket.
//
// The recording host plays the main window's part for requests about
// calls: it answers them through the interface's NotifyCallInfo from its
// table of calls, as the window does. Its tables are guarded by its own
// lock: the test fills and reads them while the message thread calls it.
//
// CTestProgram's Exchange sends a command followed by a PING and returns
// everything that arrived before the PING's answer: what the command
// answered and the notifications it caused (the interface answers a
// program's commands in order, and the host's notifications go through the
// same queue), so that "no answer" is seen without waiting for a time-out.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/LocalSocket.h"
#include "update/control/VoipApi.h"
#include "update/control/VoipApiHost.h"

namespace Zorv::Control::Testing {

class CRecordingHost final : public IVoipApiHost {
 public:
  struct SCall {
    std::string partner;  // handle and display name
    std::string type;     // the type word
    std::string status;   // the status word
  };
  struct SAction {
    EVoipApiAction result = EVoipApiAction::kDone;
    std::string out;
  };

  void SetInterface(CVoipAPI* api) { api_ = api; }

  bool GetContacts(uint32_t kind, const std::string& name, std::vector<SVoipApiContact>& contacts) override {
    std::lock_guard lock(mutex_);
    log.push_back("contacts " + std::to_string(kind) + (name.empty() ? "" : " " + name));
    if (kind == kOwnProfile) {
      if (!own) return false;
      contacts = {*own};
      return true;
    }
    if (kind == kAllContacts) {
      contacts = this->contacts;
      return !contacts.empty();
    }
    for (const SVoipApiContact& contact : this->contacts) {
      if (contact.userName == name) contacts = {contact};
    }
    return true;
  }
  bool GetCallHistory(std::vector<SVoipApiHistoryCall>& calls) override {
    std::lock_guard lock(mutex_);
    log.push_back("history");
    if (!historyAvailable) return false;
    calls = history;
    return true;
  }
  bool AudioDevice(uint32_t index, std::string& name) override {
    std::lock_guard lock(mutex_);
    if (index % 2 == 0) {
      name = devices[index / 2];
    } else {
      devices[index / 2] = name;
      log.push_back("device " + std::to_string(index) + " " + name);
    }
    return true;
  }
  bool PlaceCall(uint32_t callType, const std::string& target, uint32_t& callId, bool direct,
                 const std::string& contactName, uint32_t contactKind) override {
    std::lock_guard lock(mutex_);
    log.push_back(std::string(direct ? "direct " : "dial ") + (callType == kCallUser ? "user " : "text ") + target + " [" +
                  contactName + " " + std::to_string(contactKind) + "]");
    callId = nextCallId;
    return dialAccepted;
  }
  bool PostRequest(uint32_t callId, uint32_t request) override {
    SCall call;
    std::string active;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      log.push_back("request " + std::to_string(callId) + " " + std::to_string(request));
      if (auto found = calls.find(callId); found != calls.end()) {
        call = found->second;
        known = true;
      }
      for (const auto& [id, each] : calls) active += (active.empty() ? "" : ", ") + std::to_string(id);
    }
    const int id = static_cast<int>(callId);
    switch (request) {
      case 4: case 5: if (known) api_->NotifyCallInfo(id, request, call.partner); break;
      case 6: if (known) api_->NotifyCallInfo(id, request, call.type); break;
      case 8: api_->NotifyCallInfo(0, 8, active); break;
      // As the main window of the interface's own description: a call it
      // does not know gets an empty word.
      case 9: api_->NotifyCallInfo(id, 9, known ? call.status : std::string()); break;
      default: break;
    }
    return true;
  }
  EVoipApiAction UserInterfaceAction(uint32_t action, const std::string& text, std::string& result) override {
    std::lock_guard lock(mutex_);
    log.push_back("action " + std::to_string(action) + " " + text);
    const auto found = actions.find(action);
    if (found == actions.end()) return EVoipApiAction::kDone;
    result = found->second.out;
    return found->second.result;
  }

  // What was asked since the last call, one line each.
  std::vector<std::string> TakeLog() {
    std::lock_guard lock(mutex_);
    return std::exchange(log, {});
  }
  template <typename F>
  void Change(F change) {
    std::lock_guard lock(mutex_);
    change(*this);
  }

  // Guarded by the lock (Change, TakeLog).
  std::vector<SVoipApiContact> contacts;
  std::optional<SVoipApiContact> own;
  std::vector<SVoipApiHistoryCall> history;
  bool historyAvailable = true;
  std::string devices[4];  // speakerphone output and input, output, input
  bool dialAccepted = true;
  uint32_t nextCallId = 5;
  std::map<uint32_t, SCall> calls;
  std::map<uint32_t, SAction> actions;
  std::vector<std::string> log;

 private:
  std::mutex mutex_;
  CVoipAPI* api_ = nullptr;
};

// One message from the interface: its message id and text.
struct SMessage {
  uint32_t id = 0;
  std::string text;
  bool operator==(const SMessage&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const SMessage& message) {
  return out << "{" << message.id << ", \"" << message.text << "\"}";
}

// The call id of a "<command> <id> STATUS ROUTING" answer; nothing for any
// other answer ("CALL 0 STATUS FAILED" too, which a scanf pattern would
// take for a routed call 0).
inline std::optional<unsigned> RoutedCallId(const std::string& answer, const std::string& command = "CALL") {
  const std::string head = command + " ";
  const std::string tail = " STATUS ROUTING";
  if (answer.size() <= head.size() + tail.size() || answer.compare(0, head.size(), head) != 0 ||
      answer.compare(answer.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  const std::string digits = answer.substr(head.size(), answer.size() - head.size() - tail.size());
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(digits));
}

class CTestProgram {
 public:
  static constexpr uint32_t kMarkerId = 0xFEEDF00D;

  bool Connect(const std::string& path) { return socket_.Connect(path); }
  void Close() { socket_.Close(); }
  Platform::CLocalPacketSocket& Socket() { return socket_; }

  // Waits for room (up to 10 s) when the socket has none.
  bool Send(uint32_t id, const std::string& text) {
    const uint8_t head[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                             static_cast<uint8_t>(id >> 24)};
    for (;;) {
      const Platform::EPacketResult result = socket_.Send(head, text);
      if (result != Platform::EPacketResult::kWouldBlock) return result == Platform::EPacketResult::kDone;
      Platform::SHandleWait wait{socket_.Handle(), false, true};
      if (Platform::WaitForHandles({&wait, 1}, 10000) <= 0) return false;
    }
  }
  // The next message, waiting up to `timeoutMs`; none after it, or when
  // the interface has closed the connection (then Closed()).
  std::optional<SMessage> Next(int timeoutMs = 10000) {
    Platform::SHandleWait wait{socket_.Handle(), true};
    if (Platform::WaitForHandles({&wait, 1}, timeoutMs) <= 0) return std::nullopt;
    std::string buffer(256 * 1024, '\0');
    size_t length = 0;
    const Platform::EPacketResult result = socket_.Receive(buffer, length);
    if (result == Platform::EPacketResult::kClosed) closed_ = true;
    if (result != Platform::EPacketResult::kDone || length < 4) return std::nullopt;
    SMessage message;
    for (int i = 0; i < 4; ++i) message.id |= static_cast<uint32_t>(static_cast<uint8_t>(buffer[i])) << (8 * i);
    message.text = buffer.substr(4, length - 4);
    return message;
  }
  bool Closed() const { return closed_; }
  // Messages until one with `text` (that one included); empty when it did not come.
  std::vector<SMessage> Until(const std::string& text, int timeoutMs = 10000) {
    std::vector<SMessage> seen;
    while (auto message = Next(timeoutMs)) {
      seen.push_back(*message);
      if (message->text == text) return seen;
    }
    return {};
  }
  // What `command` (with message id `id`) brought before a PING sent after it was answered.
  std::vector<SMessage> Exchange(const std::string& command, uint32_t id = 7) {
    Send(id, command);
    Send(kMarkerId, "PING");
    std::vector<SMessage> seen;
    while (auto message = Next()) {
      if (message->id == kMarkerId && message->text == "PONG") return seen;
      seen.push_back(*message);
    }
    seen.push_back({0, "(no PONG: the interface did not answer)"});
    return seen;
  }
  // The texts only.
  std::vector<std::string> Texts(const std::string& command, uint32_t id = 7) {
    std::vector<std::string> texts;
    for (const SMessage& message : Exchange(command, id)) texts.push_back(message.text);
    return texts;
  }

 private:
  Platform::CLocalPacketSocket socket_;
  bool closed_ = false;
};

// A program that reads on a thread of its own, for a test whose own thread
// must stay free (the GUI thread that answers the interface's questions):
// the test sends, and looks at what arrived.
class CReadingProgram {
 public:
  explicit CReadingProgram(const std::string& socketPath) {
    connected_ = program_.Connect(socketPath);
    if (connected_) reader_ = std::thread([this] { Read(); });
  }
  ~CReadingProgram() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
  }
  CReadingProgram(const CReadingProgram&) = delete;
  CReadingProgram& operator=(const CReadingProgram&) = delete;

  bool Connected() const { return connected_; }
  bool Send(uint32_t id, const std::string& text) { return program_.Send(id, text); }
  bool Saw(const std::string& text) {
    std::lock_guard lock(mutex_);
    return std::any_of(seen_.begin(), seen_.end(), [&](const SMessage& m) { return m.text == text; });
  }
  // The answer to the message with `id`; none until it came.
  std::optional<std::string> AnswerTo(uint32_t id) {
    std::lock_guard lock(mutex_);
    for (const SMessage& message : seen_) {
      if (message.id == id) return message.text;
    }
    return std::nullopt;
  }

 private:
  void Read() {
    while (!stopping_) {
      // A short wait on the socket, so that the end is seen soon.
      if (std::optional<SMessage> message = program_.Next(50)) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(*message));
      }
    }
  }

  CTestProgram program_;
  bool connected_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<SMessage> seen_;  // guarded by mutex_
  std::thread reader_;
};

}  // namespace Zorv::Control::Testing
