// What the views ask of calls, call groups, click-to-calls and
// peer-to-peer sessions: they name them by id, never hold them. Slot ids run
// 0 to 63; call-group ids from 65, so the two never meet and an accessor
// that takes either tries the call, then the group, then the click-to-call.
//
// Every accessor takes the framework lock for its whole run; objects found
// stay valid only while it is held (RemoveCall deletes them).
#include <algorithm>

#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/P2PReference.h"
#include "p2p/session/P2PSession.h"
#include "platform/Text.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;

namespace {

constexpr int kSlots = 64;
// EndCall gives this delay to each member of a group in place of the delay its caller asked for.
constexpr uint32_t kGroupMemberCleanupMs = 8000;
constexpr uint32_t kEndNormal = 1;
constexpr uint32_t kEndBusy = 2;
constexpr uint32_t kEndRejected = 24;

// Calls that are being set up, ringing, connected or held: not ending.
bool IsActive(uint32_t state) {
  // The ending state is ruled out by name, so a call that is on its way down does not count even
  // when its number falls between the two bounds.
  return state >= kCallLocalStarting && state <= kCallLocalAndRemoteHeld && state != kCallLocalEnding;
}
bool IsHeldLocally(uint32_t state) { return state == kCallLocalHeld || state == kCallLocalAndRemoteHeld; }
bool IsConnectedOrHeld(uint32_t state) {
  // A locally held call is tested on its own, so the answer does not depend on where that state
  // sits relative to kCallConnected. The other connected and held states are taken as one range,
  // whose order in the enumeration must be kept.
  return state == kCallLocalHeld || (state >= kCallConnected && state <= kCallLocalAndRemoteHeld);
}
bool IsRinging(uint32_t state) { return state == kCallLocalRinging || state == kCallRemoteRinging; }
bool IsBeingSetUp(uint32_t state) {
  return state == kCallLocalStarting || state == kCallRemoteStarting || state == kCallLocalAccepted ||
         state == kCallRemoteAccepted || IsRinging(state);
}
bool IsNetworkCallType(uint32_t type) { return type == 1 || type == 2 || type == 5 || type == 6 || type == 31; }
bool IsCallBetweenUsers(uint32_t type) {
  return type == kCallP2PIn || type == kCallP2POut || type == kCallSipP2POut || type == kCallSipP2PIn;
}
// The oldest caller's client that understands a refusal.
bool KnowsRejected(uint32_t major, uint32_t minor, uint32_t build) {
  // Each field decides only when the ones before it are equal: 3.0.0 passes on the major number,
  // 2.8.0 on the minor, 2.7.238 on the build, while 2.7.237 and 1.9.999 fail.
  if (major != 2) return major > 2;
  if (minor != 7) return minor > 7;
  return build >= 238;
}

}  // namespace

// ---- The call-group table ----

int CKernel::AddCallGroup(std::unique_ptr<IKernelCallGroup> group) {
  CFrameworkLock lock;
  const int id = nextCallGroupId_++;
  // The id must be set before the move below, which leaves the local pointer empty. The caller
  // must pass a group, not null.
  group->SetId(id);
  callGroups_[id] = std::move(group);
  return id;
}

IKernelCallGroup* CKernel::GetCallGroup(int id) {
  // The search uses find because indexing the map would insert an empty entry for an unknown id.
  // The map keeps ownership; the caller gets a pointer that dies when RemoveCall erases the group.
  // No lock is taken here, so the caller must hold it.
  auto it = callGroups_.find(id);
  return it == callGroups_.end() ? nullptr : it->second.get();
}

int CKernel::GetSessionCount() {
  CFrameworkLock lock;
  return services_.p2p->GetClaimedCount();
}

template <class Predicate>
int CKernel::CountCalls(Predicate wanted) {
  // A slot without a call is skipped before the predicate runs, so predicates may take the call by
  // reference. The caller must already hold the framework lock.
  int count = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    IKernelCall* call = GetCall(slot);
    if (call != nullptr && wanted(*call)) ++count;
  }
  return count;
}

template <class Predicate>
int CKernel::FindCall(Predicate wanted) {
  // Slots are tried in ascending order, so with several matches the lowest slot wins: with held
  // calls in 4 and 9 a search for a held call gives 4. The value -1 means no match and is never a
  // slot.
  for (int slot = 0; slot < kSlots; ++slot) {
    IKernelCall* call = GetCall(slot);
    if (call != nullptr && wanted(*call)) return slot;
  }
  return -1;
}

// The members of a group that still exist as calls, in member order.
std::vector<IKernelCall*> CKernel::GroupCalls(IKernelCallGroup& group) {
  std::vector<IKernelCall*> calls;
  // Members are stored as ids, and one whose call is gone is left out: members 5, 3 and 40 with no
  // call in 40 give the calls of 5 and 3. The order matters to callers that take the front entry
  // or the first that answers.
  for (int member : group.GetMembers())
    if (IKernelCall* call = GetCall(member)) calls.push_back(call);
  return calls;
}

// ---- Texts and times ----

void CKernel::GetCallStateText(std::string& text, int id) {
  CFrameworkLock lock;
  // Clearing first means an unknown id, or a group without a member past kCallNull, yields an
  // empty text and not what the caller had there before.
  text.clear();
  if (IKernelCall* call = GetCall(id)) {
    text = call->GetStateText();
  } else if (IKernelCallGroup* group = GetCallGroup(id)) {
    IKernelCall* highest = nullptr;
    for (IKernelCall* member : GroupCalls(*group)) {
      // The member with the highest state speaks for the group. The comparison is strict, so of
      // two members in the same state the earlier one is kept.
      if (member->GetState() > kCallNull && (highest == nullptr || member->GetState() > highest->GetState())) {
        highest = member;
      }
    }
    if (highest != nullptr) text = highest->GetStateText();
  } else if (IKernelClick2Call* click = GetClick2Call(id)) {
    text = click->GetStateText();
  }
}

bool CKernel::GetCallDurationText(int id, std::string& text) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return call->GetDurationText(text);
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    // Members are asked in order until one has a duration, so the text may come from a later
    // member when the first has none. An id that names a group ends here and is not tried as a
    // click-to-call.
    for (IKernelCall* member : GroupCalls(*group))
      if (member->GetDurationText(text)) return true;
    return false;
  }
  if (IKernelClick2Call* click = GetClick2Call(id)) return click->GetDurationText(text);
  return false;
}

bool CKernel::GetCallTimeText(int id, std::string& text, bool timeOnly) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return call->GetTimeText(text, timeOnly);
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    const auto calls = GroupCalls(*group);
    // Only the first existing member is asked here; if it has no time, the others are not tried.
    // An empty list must be caught before front, which is undefined on an empty vector.
    return !calls.empty() && calls.front()->GetTimeText(text, timeOnly);
  }
  if (IKernelClick2Call* click = GetClick2Call(id)) return click->GetTimeText(text, timeOnly);
  return false;
}

int64_t CKernel::GetCallStartTime(int id) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return call->GetStartTime();
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    const auto calls = GroupCalls(*group);
    return calls.empty() ? 0 : calls.front()->GetStartTime();
  }
  if (IKernelClick2Call* click = GetClick2Call(id)) return click->GetStartTime();
  return 0;
}

bool CKernel::GetCallTariffText(int id, std::string& text) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return call->GetTariffText(text);
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group))
      if (member->GetTariffText(text)) return true;
    return false;
  }
  if (IKernelClick2Call* click = GetClick2Call(id)) return click->GetTariffText(text);
  return false;
}

bool CKernel::GetCallChargeText(int id, std::string& text) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  return call != nullptr && call->GetChargeText(text);
}

void CKernel::GetCallDisplayName(std::string& text, int id) {
  CFrameworkLock lock;
  text.clear();
  if (IKernelCall* call = GetCall(id)) {
    text = call->GetName();
    // The fallbacks run from name to number to a made-up label, so an existing call never shows as
    // blank: call 5 with neither name nor number becomes "Callid 5". A click-to-call id leaves the
    // text empty.
    if (text.empty()) text = call->GetNumber();
    if (text.empty()) text = Platform::Format("Callid %d", id);
  } else if (IKernelCallGroup* group = GetCallGroup(id)) {
    text = group->GetName();
  }
}

bool CKernel::GetCallNumberAndName(int id, std::string& number, std::string& name, std::string* secondNumber) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) {
    number = call->GetNumber();
    // A hidden name comes back empty, yet the result is still true, so the caller must not read an
    // empty name as an unknown id.
    name = call->IsNameHidden() ? std::string() : call->GetName();
    if (secondNumber != nullptr) *secondNumber = call->GetSecondNumber();
    return true;
  }
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    name = group->GetName();
    return true;
  }
  return false;
}

bool CKernel::GetOtherPartyName(int id, std::string& name) {
  CFrameworkLock lock;
  // The session comes first, so when an id has both a session and a call, the session's user name
  // is the answer.
  if (CP2PSession* session = GetP2PSession(id)) {
    name = session->GetOtherPartyUserName();
    return true;
  }
  if (IKernelCall* call = GetCall(id)) {
    if (!IsCallBetweenUsers(call->GetCallType())) return false;
    name = call->GetName();
    return true;
  }
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group)) {
      if (!member->GetName().empty()) {
        name = member->GetName();
        return true;
      }
    }
  }
  return false;
}

std::string CKernel::GetLoggedOnUser() {
  CFrameworkLock lock;
  return state_ == LOGGED_ON ? UserName() : std::string();
}

// ---- States ----

bool CKernel::IsCallInProgress(int id) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return IsActive(call->GetState());
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    const auto calls = GroupCalls(*group);
    // One active member is enough for the whole group to be in progress. Over no members any_of
    // gives false, so a group without existing calls is not.
    return std::any_of(calls.begin(), calls.end(), [](IKernelCall* c) { return IsActive(c->GetState()); });
  }
  // Click-to-calls are judged by their own state numbers, not by the call tests above; the bounds
  // 2 and 8 both count as in progress.
  if (IKernelClick2Call* click = GetClick2Call(id)) return click->GetState() >= 2 && click->GetState() <= 8;
  return false;
}

bool CKernel::IsCallHeld(int id) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return IsHeldLocally(call->GetState());
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    const auto calls = GroupCalls(*group);
    return std::any_of(calls.begin(), calls.end(), [](IKernelCall* c) { return IsHeldLocally(c->GetState()); });
  }
  return false;
}

bool CKernel::IsCallRinging(int id, uint32_t& direction) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) {
    if (!IsRinging(call->GetState())) return false;
    // The direction is written only together with a true result, so the caller must not rely on it
    // after false.
    direction = call->GetDirection();
    return true;
  }
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group)) {
      if (IsRinging(member->GetState())) {
        direction = member->GetDirection();
        return true;
      }
    }
  }
  return false;
}

bool CKernel::IsCallBeingSetUp(int id, uint32_t& direction) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) {
    if (!IsBeingSetUp(call->GetState())) return false;
    direction = call->GetDirection();
    return true;
  }
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    const auto calls = GroupCalls(*group);
    return std::any_of(calls.begin(), calls.end(), [](IKernelCall* c) { return IsBeingSetUp(c->GetState()); });
  }
  return false;
}

bool CKernel::IsCallConnectedOrHeld(int id) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return IsConnectedOrHeld(call->GetState());
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    const auto calls = GroupCalls(*group);
    return std::any_of(calls.begin(), calls.end(), [](IKernelCall* c) { return IsConnectedOrHeld(c->GetState()); });
  }
  return false;
}

bool CKernel::IsCallAppendedToHistory(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  return call != nullptr && call->IsAppendedToHistory();
}

bool CKernel::IsCallInConference(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  return call != nullptr && call->IsInConference();
}

uint32_t CKernel::GetCallType(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  return call != nullptr ? call->GetCallType() : 0;
}

uint32_t CKernel::GetCallDirection(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  return call != nullptr ? call->GetDirection() : 0;
}

bool CKernel::GetCallEndCause(int id, uint32_t& cause) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  if (call == nullptr) return false;
  cause = call->GetEndCause();
  return true;
}

bool CKernel::GetCallGroupId(int id, int& groupId) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  if (call == nullptr || call->GetGroupId() < 0) return false;
  groupId = call->GetGroupId();
  return true;
}

// ---- Counts and searches over the slots ----

int CKernel::GetActiveCalls(std::vector<int>* ids) {
  CFrameworkLock lock;
  int count = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    IKernelCall* call = GetCall(slot);
    if (call == nullptr || !IsActive(call->GetState())) continue;
    ++count;
    // Ids are appended in ascending order to whatever the caller's list already holds, so pass an
    // empty list to get only these. A null pointer asks for the count alone.
    if (ids != nullptr) ids->push_back(slot);
  }
  return count;
}

int CKernel::CountNetworkCallsInProgress() {
  CFrameworkLock lock;
  return CountCalls([](IKernelCall& c) { return IsActive(c.GetState()) && IsNetworkCallType(c.GetCallType()); });
}

int CKernel::CountConnectedCalls() {
  CFrameworkLock lock;
  return CountCalls([](IKernelCall& c) { return IsConnectedOrHeld(c.GetState()); });
}

int CKernel::CountLocalRingingCalls() {
  CFrameworkLock lock;
  return CountCalls([](IKernelCall& c) { return c.GetState() == kCallLocalRinging; });
}

int CKernel::CountHeldCalls() {
  CFrameworkLock lock;
  return CountCalls([](IKernelCall& c) { return IsHeldLocally(c.GetState()); });
}

// -1 when none is held (its callers ask only when exactly one is).
int CKernel::FindHeldCall() {
  CFrameworkLock lock;
  return FindCall([](IKernelCall& c) { return IsHeldLocally(c.GetState()); });
}

int CKernel::FindConnectedCall() {
  CFrameworkLock lock;
  // Only the plain connected state matches, so a held call is not found here though
  // CountConnectedCalls counts it.
  return FindCall([](IKernelCall& c) { return c.GetState() == kCallConnected; });
}

int CKernel::FindCallByName(const std::string& name) {
  CFrameworkLock lock;
  return FindCall([&name](IKernelCall& c) {
    // A hidden name is compared as empty, so searching for "bert" does not find a call of that
    // name once the name is hidden.
    const std::string visible = c.IsNameHidden() ? std::string() : c.GetName();
    return Platform::EqualsNoCase(visible, name);
  });
}

// ---- Commands ----

void CKernel::AnswerCall(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  if (call != nullptr && call->GetDirection() == kCallInbound) call->Answer();
}

void CKernel::HoldCall(int id, bool hold, bool flag) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) {
    call->Hold(hold, flag);
  } else if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group)) member->Hold(hold, flag);
  }
}

void CKernel::SendCallDtmf(int id, char digit) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) {
    call->Dtmf(digit);
  } else if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group)) member->Dtmf(digit);
  }
}

void CKernel::SetCallDevices(const std::string& input, const std::string& output) {
  CFrameworkLock lock;
  for (int slot = 0; slot < kSlots; ++slot)
    if (IKernelCall* call = GetCall(slot)) call->SetDevices(input, output);
}

void CKernel::SetCallName(int id, const std::string& name) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) call->SetName(name);
}

void CKernel::SetCallDebugRecordings(int id, bool on) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) {
    call->SetDebugRecordings(on);
  } else if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group)) member->SetDebugRecordings(on);
  }
}

// The call checks its own setting; only calls of the telephone network
// offer to become contacts.
void CKernel::SetAutoAddContactTimer(int id, uint32_t delayMs) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SetAutoAddContactTimer");
  if (IKernelCall* call = GetCall(id)) {
    const uint32_t type = call->GetCallType();
    if (type == kCallPstnIn || type == kCallPstnOut || type == kCallPstnOutPlugin) call->SetAutoAddContactTimer(delayMs);
  } else if (IKernelClick2Call* click = GetClick2Call(id)) {
    click->SetAutoAddContactTimer(delayMs);
  }
}

bool CKernel::GetCallPeakLevels(int id, float (&levels)[4]) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) return call->GetPeakLevels(levels);
  if (IKernelCallGroup* group = GetCallGroup(id)) {
    for (IKernelCall* member : GroupCalls(*group))
      if (member->GetPeakLevels(levels)) return true;
  }
  return false;
}

bool CKernel::GetCallStatistics(int id, void* record) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  return call != nullptr && call->GetStatistics(record);
}

void CKernel::GetCallAudioData(int id, float* buffer, uint32_t count, uint32_t& copied) {
  CFrameworkLock lock;
  // Zeroing first makes an unknown id report that nothing was copied, so the caller must go by
  // copied and not by count.
  copied = 0;
  if (IKernelCall* call = GetCall(id)) call->GetAudioData(buffer, count, copied);
}

void CKernel::CopyCall(int id, IKernelCall& target) {
  CFrameworkLock lock;
  if (IKernelCall* call = GetCall(id)) call->CopyInto(target);
}

bool CKernel::AddCallToConference(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  // The order of the tests matters: the call and the conference are dereferenced only after both
  // are known to exist.
  return call != nullptr && conference_ != nullptr && conference_->Add(*call);
}

void CKernel::PullCallFromConference(int id) {
  CFrameworkLock lock;
  IKernelCall* call = GetCall(id);
  if (call != nullptr && conference_ != nullptr) conference_->PullFromConference(*call);
}

void CKernel::GetClick2CallAnrAndBnr(int id, std::string& aNumber, std::string& bNumber) {
  CFrameworkLock lock;
  if (IKernelClick2Call* click = GetClick2Call(id)) click->GetAnrAndBnr(aNumber, bNumber);
}

bool CKernel::GetClick2CallEndCause(int id, uint32_t& cause) {
  CFrameworkLock lock;
  IKernelClick2Call* click = GetClick2Call(id);
  if (click == nullptr) return false;
  cause = click->GetEndCause();
  return true;
}

void CKernel::CopyClick2Call(int id, IKernelClick2Call& target) {
  CFrameworkLock lock;
  if (IKernelClick2Call* click = GetClick2Call(id)) click->CopyInto(target);
}

// ---- Ending and removing ----

// Declining a ringing inbound call tells the caller why: busy when another
// call is connected, rejected when its client knows that answer.
uint32_t CKernel::RefineEndCause(IKernelCall& call, uint32_t cause) {
  // Only a normal ending of an inbound call still being set up is refined; every other cause is
  // returned as given. The caller must hold the lock, as the slots are searched next.
  if (cause != kEndNormal || call.GetDirection() != kCallInbound || !IsBeingSetUp(call.GetState())) return cause;
  // The other call must be in the plain connected state; one on hold does not make the user busy.
  // This runs before the version test, so a 3.0.0 caller gets 2 and not 24 while another call is
  // connected.
  const int connected = FindCall([&call](IKernelCall& c) { return &c != &call && c.GetState() == kCallConnected; });
  if (connected >= 0) return kEndBusy;
  uint32_t major = 0, minor = 0, build = 0;
  // An unknown version is treated like one that is too old, so the cause stays 1.
  if (call.GetCallerClientVersion(major, minor, build) && KnowsRejected(major, minor, build)) return kEndRejected;
  return cause;
}

void CKernel::EndCall(int id, const std::string& text, uint32_t cause, uint32_t cleanupMs) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::EndCall");
  if (IKernelCall* call = GetCall(id)) {
    call->End(text, RefineEndCause(*call, cause), cleanupMs);
  } else if (IKernelCallGroup* group = GetCallGroup(id)) {
    // Each member goes through EndCall again, so its cause is refined for its own call. The
    // framework lock is taken anew at each step and therefore must allow nesting in one thread. A
    // member id that names nothing is passed over.
    for (int member : group->GetMembers()) EndCall(member, text, cause, kGroupMemberCleanupMs);
  } else if (IKernelClick2Call* click = GetClick2Call(id)) {
    click->End(text, cause);
  }
}

void CKernel::RemoveCall(int id, int& emptiedGroupId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::RemoveCall");
  // Set first so that every path, also that of an unknown id, reports no emptied group unless one
  // is erased below.
  emptiedGroupId = -1;
  if (IKernelCall* call = GetCall(id)) {
    // The group id must be read now, because the call is gone once its reference is deleted.
    const int groupId = call->GetGroupId();
    // The reference is looked up before the session ends and deleted after it, so the session is
    // ended while the object still exists.
    CP2PReference* reference = services_.p2p->GetReference(id);
    EndSession(id);
    delete reference;
    if (IKernelCallGroup* group = GetCallGroup(groupId)) {
      bool empty = false;
      group->RemoveMember(id, empty);
      if (empty) {
        // The id is handed out before erase destroys the group, and the group pointer must not be
        // used after that. With members 3 and 4 in group 65, removing 3 reports -1 and removing 4
        // reports 65.
        emptiedGroupId = groupId;
        callGroups_.erase(groupId);
      }
    }
  } else if (GetClick2Call(id) != nullptr) {
    CP2PReference* reference = services_.p2p->GetReference(id);
    EndSession(id);
    delete reference;
  }
}

// ---- Peer-to-peer sessions ----

void CKernel::AcceptP2PSession(int id, uint32_t data) {
  CFrameworkLock lock;
  if (CP2PSession* session = GetP2PSession(id)) session->AcceptInbound(data);
}

void CKernel::RejectP2PSession(int id, uint32_t cause, uint32_t cleanupMs) {
  CFrameworkLock lock;
  if (CP2PSession* session = GetP2PSession(id)) session->RejectInbound(cause, cleanupMs);
}

bool CKernel::SendP2PSessionMessage(int id, CVoipSignalingMessageV2& message) {
  CFrameworkLock lock;
  CP2PSession* session = GetP2PSession(id);
  if (session == nullptr || !session->IsConnected()) return false;
  // The caller's own message is changed: whatever type it had is replaced, so only data messages
  // leave by this way.
  message.m_tHeader.messagetype = CVoipSignalingMessageV2::mtData;
  return session->SendSessionMessage(message);
}

void CKernel::EndP2PSession(int id, uint32_t cause) {
  CFrameworkLock lock;
  if (CP2PSession* session = GetP2PSession(id)) session->End(cause);
}

bool CKernel::GetP2PSessionPartyName(int id, std::string& name) {
  CFrameworkLock lock;
  CP2PSession* session = GetP2PSession(id);
  if (session == nullptr) return false;
  name = session->GetOtherPartyDisplayName();
  if (name.empty()) name = session->GetOtherPartyUserName();
  return true;
}

uint32_t CKernel::GetP2PSessionType(int id) {
  CFrameworkLock lock;
  CP2PSession* session = GetP2PSession(id);
  return session != nullptr ? session->GetType() : 0;
}

void CKernel::GetP2PSessionEndCause(int id, uint32_t& cause, uint32_t& location) {
  CFrameworkLock lock;
  // An unknown id leaves cause and location as they were, so the caller should set both
  // beforehand.
  if (CP2PSession* session = GetP2PSession(id)) session->GetEndCause(cause, location);
}

void CKernel::TestP2PSession(int id) {
  CFrameworkLock lock;
  if (CP2PSession* session = GetP2PSession(id)) session->Test();
}

}  // namespace Zorv::Engine
