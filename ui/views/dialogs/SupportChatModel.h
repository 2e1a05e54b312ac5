// CSupportChatModel: the support-chat look-up without toolkit code. While
// the user types a user name, each text of at least four characters asks
// the service for that user's profile; only the answer to the last request
// counts, and the status line tells whether the user exists and, if so,
// the user's presence ("Online", "Away", ...). The texts wait in a queue
// that the dialog's 100 ms timer empties, so the newest stays shown.
//
//   CSupportChatModel model(engine);
//   model.OnUserNameChange("anna");               // "Searching..."
//   model.OnReply(queryId, &reply);               // e.g. "Online"
//   if (auto text = model.TakeStatus()) show(*text);
//
// The texts are fixed, not translated. Threads: the dialog's (GUI) thread;
// the queue has a lock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

// The engine's profile request: the query id of the request sent (the
// reply carries it), empty when it could not be sent.
class ISupportChatEngine {
 public:
  virtual std::string SendGetUserInfo(const std::string& userName) = 0;

 protected:
  ~ISupportChatEngine() = default;
};

class CSupportChatModel {
 public:
  static constexpr size_t kMinUserName = 4;
  static constexpr const char* kTooShort = "Username too short";
  static constexpr const char* kSearching = "Searching...";
  static constexpr const char* kNotFound = "User not found";
  static constexpr const char* kUnknownResult = "Unknown result";
  static constexpr const char* kNoResult = "No result";
  // ResultV1 of the profile reply.
  static constexpr uint32_t kResultFound = 1;
  static constexpr uint32_t kResultNotFound = 3;

  explicit CSupportChatModel(ISupportChatEngine& engine) : engine_(engine) {}

  void OnUserNameChange(const std::string& userName);
  // A profile reply; one for another query than the last is ignored. The
  // reply stays the caller's.
  void OnReply(const std::string& queryId, const CVoipSignalingMessageV2& reply);
  // The timer's tick: every text queued, oldest first, leaves the queue;
  // the newest is the one to show (none when nothing was queued).
  std::optional<std::string> TakeStatus();

  const std::string& QueryId() const { return queryId_; }

 private:
  void Queue(std::string text);

  ISupportChatEngine& engine_;
  std::string queryId_;
  std::mutex queueMutex_;
  std::deque<std::string> queue_;  // guarded by queueMutex_
};

}  // namespace Zorv::Views
