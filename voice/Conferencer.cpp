#include "voice/Conferencer.h"

#include <new>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Voice {

CConferencer::CConferencer(IConferenceStreamFactory* streams) : streams_(streams) {}

CConferencer::~CConferencer() { Release(); }

bool CConferencer::Init(void* owner, void* pipeline, TConferenceFrameCallback callback, int speakerBufferMs,
                        int conferenceRate, int frameLength, int reserve) {
  // A second set-up without a release in between must not keep members
  // whose numbers the restarted counter hands out again.
  Release();
  owner_ = owner;
  pipeline_ = pipeline;
  callback_ = callback;
  speakerBufferMs_ = speakerBufferMs;
  conferenceRate_ = conferenceRate;
  frameLength_ = frameLength;
  reserve_ = reserve;
  memberCounter_ = 0;
  localMemberId_ = -1;
  started_ = adder_.Init(frameLength);
  return started_;
}

void CConferencer::DeleteMember(TMember* member) {
  if (!member->local) {
    member->adder.Free();
    delete member->input;
    delete member->output;
  }
  delete member;
}

void CConferencer::Release() {
  if (!started_) return;
  started_ = false;
  int id;
  TMember* member;
  for (bool ok = members_.GetFirst(id, member); ok; ok = members_.FindNext(id, member)) DeleteMember(member);
  members_.RemoveAll();
  adder_.Free();
}

bool CConferencer::Add(int codecType, void* conference, int* memberId, IConferenceInputStream** input, bool* local) {
  if (!started_) {
    VoiceEngineTrace("CConferencer::Add - Not started");
    return false;
  }
  const int id = ++memberCounter_;
  auto* member = new (std::nothrow) TMember;
  if (!member) {
    VoiceEngineTrace("CConferencer::Add - Not enough memory");
    return false;
  }
  member->conference = conference;
  member->codecType = codecType;
  if (localMemberId_ == -1) {
    member->local = true;
    localMemberId_ = id;
    *local = true;
    *input = nullptr;
    *memberId = id;
    members_.InsertAtTail(id, member);
    return true;
  }
  *local = false;
  if (!member->adder.Init(frameLength_)) {
    VoiceEngineTrace("CConferencer::Add - Can not init frame adder");
    DeleteMember(member);
    return false;
  }
  member->input = streams_ ? streams_->CreateInputStream() : nullptr;
  if (!member->input) {
    VoiceEngineTrace("CConferencer::Add - Can not create conference input stream, probably not enough memory");
    DeleteMember(member);
    return false;
  }
  // A stream that fails its set-up traces its own reason.
  if (!member->input->Init(owner_, codecType, conferenceRate_, speakerBufferMs_, reserve_)) {
    DeleteMember(member);
    return false;
  }
  member->output = streams_->CreateOutputStream();
  if (!member->output) {
    VoiceEngineTrace("CConferencer::Add - Can not create conference output stream, probably not enough memory");
    DeleteMember(member);
    return false;
  }
  if (!member->output->Init(pipeline_, conference, callback_, codecType, id, conferenceRate_, reserve_)) {
    DeleteMember(member);
    return false;
  }
  *input = member->input;
  *memberId = id;
  members_.InsertAtTail(id, member);
  return true;
}

CConferencer::TMember* CConferencer::Find(int memberId) {
  TMember* member = nullptr;
  return members_.Find(memberId, member) ? member : nullptr;
}

}  // namespace Zorv::Voice
