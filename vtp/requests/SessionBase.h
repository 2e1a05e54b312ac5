// Sessions that the server starts: each lives while the client handles one
// request of a server, here a user notification that the connection server
// delivers (CUNSSessionReceiver). CSessionBase keeps the session's own copy
// of the notification, its start time and a 300 s watchdog that only
// traces; CSessionListOld counts the sessions that are alive.
//
//   auto* receiver = new CUNSSessionReceiver;
//   receiver->Init(notification);
//   receiver->Start();   // checks it, records the result and ends the session
//
// Threads: constructors, Start and destructors run with the framework lock
// held (the engine creates receivers under it); the watchdog arrives on the
// framework timer thread, also with it held.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "framework/timers/Timers.h"
#include "messaging/UserNotificationClientMessage.h"

class CSessionBase : public Zorv::Ng::Timers::ITimers {
 public:
  static constexpr uint32_t kWatchdogMs = 300000;

  CSessionBase();
  virtual ~CSessionBase();
  CSessionBase(const CSessionBase&) = delete;
  CSessionBase& operator=(const CSessionBase&) = delete;

  void ITimersExpiry(const void* key) override;
  virtual void Start() = 0;

  // Copies every element of the notification into the session's own message.
  void Init(const CUserNotificationClientMessage& message);
  // Ends the session without a result.
  void Cancel();
  CUserNotificationClientMessage& GetMessage() { return message_; }
  int64_t GetStartTime() const { return startTime_; }

 protected:
  // Record the result in the own message and end the session.
  void Success(bool dump);
  void Error(const std::string& description);
  void Finish(bool dump);

 private:
  const int64_t startTime_;
  CUserNotificationClientMessage message_;
};

// Checks a user notification: the first missing element is the error.
class CUNSSessionReceiver : public CSessionBase {
 public:
  void Start() override;

 private:
  void SendToConnectionServer(bool ok, const std::string& description);
};

class CSessionListOld {
 public:
  struct SStatistics {
    uint32_t live = 0;
    uint32_t total = 0;
    uint32_t peak = 0;
  };

  static CSessionListOld& GetInstance();

  void Add(CSessionBase* session);
  void Remove(CSessionBase* session);
  void Trace() const;
  SStatistics GetStatistics() const;

 private:
  CSessionListOld() = default;
  std::list<CSessionBase*> sessions_;
  uint32_t total_ = 0;
  uint32_t peak_ = 0;
};
