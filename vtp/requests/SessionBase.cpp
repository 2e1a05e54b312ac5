/*
 * Gives sessions a lifetime that they end themselves: the constructor starts a watchdog and enters
 * the session in a shared list, and the destructor undoes both. Cancel, Success and Error all
 * finish with `delete this`, so a session must be created with new and not be touched after any of
 * them. The receiver's Start checks the message that Init stored and always ends the session.
 */
#include "vtp/requests/SessionBase.h"

#include <ctime>

#include "framework/trace/Trace.h"
#include "platform/FileTime.h"

CSessionBase::CSessionBase() : startTime_(static_cast<int64_t>(std::time(nullptr))) {
  Zorv::Ng::Timers::CTimers::GetInstance().StartTimer(this, this, kWatchdogMs, false);
  CSessionListOld::GetInstance().Add(this);
}

CSessionBase::~CSessionBase() {
  CSessionListOld::GetInstance().Remove(this);
  Zorv::Ng::Timers::CTimers::GetInstance().StopTimer(this);
}

// The watchdog only shows a session that lives far longer than it should.
void CSessionBase::ITimersExpiry(const void*) {
  ZORV_TRACE("%p started at %s", static_cast<void*>(this),
             Zorv::Platform::FormatLocalTime(startTime_, "%Y-%m-%d %H:%M:%S").c_str());
}

void CSessionBase::Init(const CUserNotificationClientMessage& message) {
  message_.Clear();
  message_ = message;
}

// Ends the session without filling in a result.
void CSessionBase::Cancel() { delete this; }

void CSessionBase::Success(bool dump) {
  message_.m_cResult.SetPresent(true);
  message_.m_cResult.bSuccess.Set(true);
  message_.m_cResult.sDescription.Set("");
  Finish(dump);
}

void CSessionBase::Error(const std::string& description) {
  message_.m_cResult.SetPresent(true);
  message_.m_cResult.bSuccess.Set(false);
  message_.m_cResult.sDescription.Set(description);
  Finish(false);
}

void CSessionBase::Finish(bool dump) {
  if (dump && ZORV_TRACE_IS_ON()) {
    ZORV_TRACE("parameter:CClientMessage");
    ZORV_TRACE("%s", message_.Dump(10).c_str());
  }
  // Has to come last, since the dump above still reads message_.
  delete this;
}

// The first missing element decides the error text. Whichever branch runs, the session is gone on
// return.
void CUNSSessionReceiver::Start() {
  ZORV_TRACE("CUNSSessionReceiver::Start");
  ZORV_TRACE_SCOPE();
  CUserNotificationClientMessage& message = GetMessage();
  if (!message.m_cNotificationID.IsPresent()) {
    SendToConnectionServer(false, "Missing IE Id");
  } else if (!message.m_cUserName.IsPresent()) {
    SendToConnectionServer(false, "Missing IE UserName");
  } else if (!message.m_cSessionID.IsPresent()) {
    SendToConnectionServer(false, "Missing IE SessionInfo");
  } else {
    Success(false);
  }
}

void CUNSSessionReceiver::SendToConnectionServer(bool ok, const std::string& description) {
  if (ok) {
    Success(false);
    // Success has already deleted the session, so running on would use freed memory.
    return;
  }
  GetMessage().m_cResult.bSuccess.Set(false);
  Error(description);
}

CSessionListOld& CSessionListOld::GetInstance() {
  static CSessionListOld list;
  return list;
}

void CSessionListOld::Add(CSessionBase* session) {
  sessions_.push_back(session);
  ++total_;
  // The peak only rises: after two adds, a remove and another add, total_ is 3 and peak_ is 2.
  if (sessions_.size() > peak_) peak_ = static_cast<uint32_t>(sessions_.size());
}

void CSessionListOld::Remove(CSessionBase* session) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (*it == session) {
      sessions_.erase(it);
      // Leaves at once because the erase invalidates the iterator. A session that is not in the
      // list is ignored.
      return;
    }
  }
}

void CSessionListOld::Trace() const {
  ZORV_TRACE("CSessionListOld::Trace");
  if (sessions_.empty()) ZORV_TRACE("- no pending sessions -");
}

CSessionListOld::SStatistics CSessionListOld::GetStatistics() const {
  return {static_cast<uint32_t>(sessions_.size()), total_, peak_};
}
