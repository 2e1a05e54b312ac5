#include "calls/Conference.h"

#include <algorithm>

#include "calls/Call.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"

namespace Zorv::Calls {

using namespace Engine;

namespace {

// The states in which a call may join: held by the user, ringing, or
// talking (connected or held by the other side).
bool CanJoin(uint32_t state) {
  return state == kCallLocalHeld || (state >= kCallLocalRinging && state <= kCallLocalAndRemoteHeld);
}

}  // namespace

CConference::CConference(std::unique_ptr<IConferenceMixer> mixer)
    : mixer_(mixer != nullptr ? std::move(mixer) : MakeConferenceVoiceEngine()) {}

CConference::~CConference() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CConference::~CConference");
  // Calls that outlive the conference must not point to it.
  for (CCall* call : calls_) {
    call->conference_ = nullptr;
    call->conferenceStreamId_ = -1;
  }
  calls_.clear();
  if (state_ == kRunning) mixer_->StopAndShutdown();
  mixer_.reset();
  streams_.RemoveAll();
}

const char* CConference::StateToString(uint32_t state) {
  switch (state) {
    case kNull: return "NULL";
    case kRunning: return "RUNNING";
    default: return "UNKNOWN";
  }
}

const char* CConference::EventToString(uint32_t event) {
  switch (event) {
    case kAddCall: return "ADDCALL";
    case kRemoveCall: return "REMOVECALL";
    case kLocalData: return "LOCALDATA";
    case kRemoteData: return "REMOTEDATA";
    default: return "UNKNOWN";
  }
}

int CConference::GetCount() {
  Ng::CFrameworkLock lock;
  return static_cast<int>(calls_.size());
}

uint32_t CConference::GetState() {
  Ng::CFrameworkLock lock;
  return state_;
}

// ---------------------------------------------------------------------------
// Entries

bool CConference::Add(IKernelCall& kernelCall) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CConference::Add");
  auto* call = dynamic_cast<CCall*>(&kernelCall);
  if (call == nullptr || !CanJoin(call->state_)) return true;
  eventCall_ = call;
  StateMachine(kAddCall);
  return true;
}

void CConference::PullFromConference(IKernelCall& kernelCall) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CConference::PullFromConference");
  auto* call = dynamic_cast<CCall*>(&kernelCall);
  if (call == nullptr) return;
  restartOwnEngine_ = true;
  eventCall_ = call;
  StateMachine(kRemoveCall);
}

void CConference::Remove(CCall& call) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CConference::Remove");
  restartOwnEngine_ = false;
  eventCall_ = &call;
  StateMachine(kRemoveCall);
}

void CConference::RemoteData(int32_t streamId, uint8_t* frame, uint32_t length, uint16_t sequence) {
  Ng::CFrameworkLock lock;
  eventStream_ = streamId;
  eventData_ = frame;
  eventLength_ = length;
  eventSequence_ = sequence;
  StateMachine(kRemoteData);
}

void CConference::CbConferenceOutStream(void* owner, int32_t streamId, uint8_t* frame, uint32_t length) {
  // Fifty frames a second for every call: no trace lines for them.
  Ng::LogTrace::CTraceOutputPause pause;
  auto* self = static_cast<CConference*>(owner);
  Ng::CFrameworkLock lock;
  CCall* call = nullptr;
  // A stream that left a moment ago may still deliver a frame: dropped.
  if (!self->streams_.Find(streamId, call)) return;
  self->eventCall_ = call;
  self->eventStream_ = streamId;
  self->eventData_ = frame;
  self->eventLength_ = length;
  self->StateMachine(kLocalData);
}

void CConference::CbVoiceEngineEvents(void*, int32_t kind, int32_t value) {
  ZORV_TRACE("CONFERENCE: voice engine event %d value %d", kind, value);
}

bool CConference::GetStats(void* record) {
  Ng::CFrameworkLock lock;
  return state_ == kRunning && mixer_->GetStatistics(record);
}

bool CConference::RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t& length) {
  Ng::CFrameworkLock lock;
  return state_ == kRunning && mixer_->RetrieveFilter(buffer, size, length);
}

bool CConference::GetPeakLevels(float (&levels)[4]) {
  Ng::CFrameworkLock lock;
  if (!mixer_->IsInitialised()) return false;
  return mixer_->GetPeakLevels(levels);
}

// ---------------------------------------------------------------------------
// The state machine

void CConference::SetState(uint32_t state) {
  if (state == state_) return;
  ZORV_TRACE("CONFERENCE: statechange old=%s new=%s", StateToString(state_), StateToString(state));
  state_ = state;
}

void CConference::StateMachine(uint32_t event) {
  if (event != kLocalData && event != kRemoteData)
    ZORV_TRACE("CONFERENCE: event=%s state=%s", EventToString(event), StateToString(state_));
  if (state_ == kNull && event == kAddCall) {
    AddCall();
    return;
  }
  if (state_ == kRunning) {
    switch (event) {
      case kAddCall:
        if (eventCall_->conference_ != this && AddStream(*eventCall_)) Join(*eventCall_);
        return;
      case kRemoveCall:
        RemoveCall();
        return;
      case kLocalData:
        SendLocalData();
        return;
      case kRemoteData:
        mixer_->WriteConferenceFrame(eventStream_, eventData_, eventLength_, eventSequence_);
        return;
      default:
        break;
    }
  }
  ZORV_TRACE("CONFERENCE: Event %s not handled in state %s", EventToString(event), StateToString(state_));
}

// The first call: the mixer starts with its devices and settings.
void CConference::AddCall() {
  CCall& call = *eventCall_;
  const std::string configuration =
      call.voiceEngine_ != nullptr ? call.voiceEngine_->GetConfiguration() : std::string();
  if (!mixer_->InitConference(configuration, kHeaderRoom, call.inputDevice_, call.outputDevice_, this,
                              &CConference::CbVoiceEngineEvents, &CConference::CbConferenceOutStream,
                              call.mixer_)) {
    return;
  }
  if (!AddStream(call)) {
    mixer_->StopAndShutdown();
    return;
  }
  SetState(kRunning);
  Join(call);
}

bool CConference::AddStream(CCall& call) {
  int32_t streamId = -1;
  if (!mixer_->AddToConference(call.selectedCodec_, streamId)) return false;
  call.conferenceStreamId_ = streamId;
  return true;
}

void CConference::Join(CCall& call) {
  streams_.InsertAtTail(call.conferenceStreamId_, &call);
  call.Hold(false, false);
  // The call's own pipeline stops; the object stays for its return.
  if (call.voiceEngine_ != nullptr) call.voiceEngine_->StopAndShutdown();
  mixer_->StartConferenceOutput(call.conferenceStreamId_);
  calls_.push_back(&call);
  call.conference_ = this;
  // Everybody talks again, also the calls the user held while alone.
  for (CCall* member : std::vector<CCall*>(calls_)) member->Hold(false, false);
}

void CConference::RemoveCall() {
  CCall& call = *eventCall_;
  const bool restartOwnEngine = restartOwnEngine_;
  auto it = std::find(calls_.begin(), calls_.end(), &call);
  if (it != calls_.end()) {
    // The books first: stopping a stream's threads lets the framework lock
    // go while they end, and another call may leave the conference meanwhile.
    const int32_t streamId = call.conferenceStreamId_;
    calls_.erase(it);
    streams_.Remove(streamId);
    call.conferenceStreamId_ = -1;
    call.conference_ = nullptr;
    mixer_->RemoveFromConference(streamId);
    if (restartOwnEngine) {
      call.StartVoiceEngine();
      call.Hold(true, true);
    }
  }
  if (calls_.empty() && state_ == kRunning) {
    SetState(kNull);
    mixer_->StopAndShutdown();
  }
}

void CConference::SendLocalData() {
  // The call's own send function: it advances the call's RTP sequence by 1
  // and its timestamp by 160, and picks the path that carries the call.
  eventCall_->SendMediaFrame(eventData_, eventLength_);
}

}  // namespace Zorv::Calls
