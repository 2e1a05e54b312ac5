// A call as a record of the user's call history. The record's lines are
// the history's own (CHistoryCall): a far side's name, number or end text
// cannot add a line, and a recording is named only inside the user's
// folder. This file moves a call's history fields into and out of it.
#include "calls/Call.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Calls {

using namespace Engine;

CCall& CCall::operator=(const CCall& source) {
  ZORV_TRACE("%s", "CCall::operator =");
  if (&source == this) return *this;
  number_ = source.number_;
  name_ = source.name_;
  type_ = source.type_;
  // A forked call is kept as the conversation it stood for: the group's
  // text, no number, and the type of an outbound call between users.
  if (source.callGroup_ != nullptr) {
    number_.clear();
    name_ = source.callGroup_->GetName();
    type_ = kCallP2POut;
  }
  endCause_ = source.endCause_;
  endText_ = source.endText_;
  sipEndCause_ = source.sipEndCause_;
  endLocation_ = source.endLocation_;
  connectedOnce_ = source.connectedOnce_;
  startTime_ = source.startTime_;
  connectTime_ = source.connectTime_;
  endTime_ = source.endTime_;
  otherPartyType_ = source.otherPartyType_;
  creationTick_ = source.creationTick_;
  ringingStartTick_ = source.ringingStartTick_;
  ringingEndTick_ = source.ringingEndTick_;
  connectTick_ = source.connectTick_;
  endTick_ = source.endTick_;
  durationSeconds_ = source.durationSeconds_;
  recordingPath_ = source.recordingPath_;
  newVoiceMail_ = source.newVoiceMail_;
  conferenceStreamId_ = source.conferenceStreamId_;
  wanSpecifier_ = source.wanSpecifier_;
  return *this;
}

CHistoryCall CCall::ToHistoryRecord() {
  Ng::CFrameworkLock lock;
  CHistoryCall record;
  record.number = number_;
  record.name = name_;
  record.callType = static_cast<int32_t>(type_);
  if (callGroup_ != nullptr) {
    record.number.clear();
    record.name = callGroup_->GetName();
    record.callType = static_cast<int32_t>(kCallP2POut);
  }
  record.otherPartyType = static_cast<int32_t>(otherPartyType_);
  record.endCause = static_cast<int32_t>(endCause_);
  record.endCauseSip = sipEndCause_;
  record.endCauseString = endText_;
  record.endLocation = static_cast<int32_t>(endLocation_);
  record.callStartTime = startTime_;
  record.connectTime = connectTime_;
  record.callEndTime = endTime_;
  record.duration = static_cast<int32_t>(durationSeconds_);
  record.recording = recordingPath_;
  record.newVoiceMail = newVoiceMail_;
  return record;
}

void CCall::Save(TextLines::CLineWriter& writer) {
  Ng::CFrameworkLock lock;
  ToHistoryRecord().Save(writer);
}

bool CCall::Load(TextLines::CLineReader& reader, const std::string& userFolder) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::Load");
  CHistoryCall record;
  record.callType = static_cast<int32_t>(type_);
  record.otherPartyType = static_cast<int32_t>(otherPartyType_);
  record.endCause = static_cast<int32_t>(endCause_);
  record.endCauseSip = sipEndCause_;
  record.endLocation = static_cast<int32_t>(endLocation_);
  record.callStartTime = startTime_;
  record.connectTime = connectTime_;
  record.callEndTime = endTime_;
  const bool found = record.Load(reader, userFolder);
  number_ = record.number;
  name_ = record.name;
  type_ = static_cast<uint32_t>(record.callType);
  otherPartyType_ = static_cast<uint32_t>(record.otherPartyType);
  endCause_ = static_cast<uint32_t>(record.endCause);
  sipEndCause_ = record.endCauseSip;
  endText_ = record.endCauseString;
  endLocation_ = static_cast<uint32_t>(record.endLocation);
  startTime_ = record.callStartTime;
  connectTime_ = record.connectTime;
  endTime_ = record.callEndTime;
  durationSeconds_ = static_cast<uint32_t>(record.duration);
  recordingPath_ = record.recording;
  newVoiceMail_ = record.newVoiceMail;
  return found;
}

bool CCall::GetRecording(std::string* path) {
  CHistoryCall record;
  record.recording = recordingPath_;
  std::string found;
  if (!record.GetRecording(found)) return false;
  if (path != nullptr) *path = found;
  return true;
}

namespace {

// The six values lie in the calendar's ranges (mktime would roll a 13th
// month into the next year instead).
bool IsCalendarDateTime(const SLegacyDateTime& when) {
  return when.year >= 1900 && when.month >= 1 && when.month <= 12 && when.day >= 1 && when.day <= 31 &&
         when.hour <= 23 && when.minute <= 59 && when.second <= 59;
}

}  // namespace

void CCall::MissedCallOffline(const std::string& number, const SLegacyDateTime& when) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::MissedCallOffline");
  number_ = number;
  otherPartyType_ = kPartyPstn;
  endCause_ = kEndNoAnswer;
  endLocation_ = kEndAtFarSide;
  type_ = kCallPstnIn;
  if (IsCalendarDateTime(when)) {
    startTime_ = CVoipSignalingMessageV2::LegacyDateTimeToCTime(when);
  } else {
    ZORV_TRACE("CCall::MissedCallOffline - no such time %u-%u-%u %u:%u:%u, the time it came stands", when.year,
               when.month, when.day, when.hour, when.minute, when.second);
    startTime_ = TimeNow();
  }
  endText_ = FormatTranslatedString(307, "You have missed a call from %s.", number.c_str());
}

void CCall::AppendCallToHistory() {
  ZORV_TRACE("%s", "CCall::AppendCallToHistory");
  if (silent_ || noHistory_) return;
  // Of a group's unanswered calls only the last one to end is written.
  if (callGroup_ != nullptr && connectTick_ == 0 && callGroup_->HasOtherUnfinishedCall(id_)) return;
  if (appended_) return;
  if (id_ == -1) {
    // No id the window could ask the engine about: the record travels along.
    if (env_->ui != nullptr && env_->ui->IsWindow(window_))
      env_->ui->Post(window_, uiMessage_, msgAppendToHistoryV2, -1, MakePayload<CHistoryCall>(ToHistoryRecord()));
    return;
  }
  appended_ = true;
  SendUIMessage(msgAppendToHistory);
}

bool CCall::AppendedToHistory() {
  Ng::CFrameworkLock lock;
  return appended_;
}

}  // namespace Zorv::Calls
