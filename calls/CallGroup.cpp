/*
 * Keeps a group of forked calls as a list of ids and asks its host for the call behind an id
 * whenever it needs one, so a call that has gone is skipped instead of leaving a dangling pointer.
 * Ending goes through the host by id as well; the group owns no call. Ids join through AddMember
 * and stay, even after their call has ended, until RemoveCall takes them out and reports whether
 * the list is now empty.
 */
#include "calls/CallGroup.h"

#include <algorithm>

#include "calls/Call.h"
#include "calls/EndCauses.h"
#include "engine/Kernel.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Calls {

using namespace Engine;

namespace {

class CKernelGroupHost final : public ICallGroupHost {
 public:
  explicit CKernelGroupHost(CKernel* kernel) : kernel_(kernel) {}
  // The cast gives nullptr for an empty slot and for an engine call that is not a CCall.
  CCall* GetCall(int id) override { return dynamic_cast<CCall*>(Kernel().GetCall(id)); }
  void EndCall(int id, const std::string& text, uint32_t cause, uint32_t cleanupMs) override {
    Kernel().EndCall(id, text, cause, cleanupMs);
  }

 private:
  // Looked up at each use, so making a host does not touch the engine singleton.
  CKernel& Kernel() { return kernel_ != nullptr ? *kernel_ : CKernel::GetInstance(); }
  CKernel* kernel_;
};

}  // namespace

std::unique_ptr<ICallGroupHost> MakeCallGroupHost(CKernel* kernel) {
  return std::make_unique<CKernelGroupHost>(kernel);
}

ICallGroupHost& EngineCallGroupHost() {
  static CKernelGroupHost host(nullptr);
  return host;
}

CCallGroup::CCallGroup(const std::string& text, ICallGroupHost* host) : host_(host), text_(text) {}

void CCallGroup::AddMember(int callId) {
  Ng::CFrameworkLock lock;
  if (std::find(callIds_.begin(), callIds_.end(), callId) == callIds_.end()) callIds_.push_back(callId);
}

std::vector<int> CCallGroup::GetMembers() {
  Ng::CFrameworkLock lock;
  return callIds_;
}

// The caller holds the framework lock and uses the pointers only under it.
std::vector<CCall*> CCallGroup::Calls() {
  std::vector<CCall*> calls;
  for (int id : callIds_)
    if (CCall* call = Host().GetCall(id)) calls.push_back(call);
  return calls;
}

void CCallGroup::ForwardedCallAnswered(int answeredCallId) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCallGroup::ForwardedCallAnswered");
  // A copy: ending a call may reach back into the group.
  const std::vector<int> ids = callIds_;
  // With members 3, 5, 7 and 9 and 5 answered, this ends 3, 7 and 9 in joining order.
  for (int id : ids)
    if (id != answeredCallId) Host().EndCall(id, kAnsweredText, kEndAnswered, kMemberCleanupMs);
}

void CCallGroup::EndAll(const std::string& text, uint32_t cause) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCallGroup::EndAll");
  // Copied because a RemoveCall during the loop would invalidate its iterators.
  const std::vector<int> ids = callIds_;
  for (int id : ids) Host().EndCall(id, text, cause, kMemberCleanupMs);
}

int CCallGroup::RemoveCall(int callId, bool& empty) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCallGroup::RemoveCall");
  // An unknown id changes nothing, yet the count and `empty` are still set.
  callIds_.erase(std::remove(callIds_.begin(), callIds_.end(), callId), callIds_.end());
  empty = callIds_.empty();
  return static_cast<int>(callIds_.size());
}

bool CCallGroup::IsRinging() {
  uint32_t direction = 0;
  return IsRinging(direction);
}

bool CCallGroup::IsRinging(uint32_t& direction) {
  Ng::CFrameworkLock lock;
  for (CCall* call : Calls())
    if (call->IsRinging(direction)) return true;
  return false;
}

bool CCallGroup::HasOtherUnfinishedCall(int callId) {
  Ng::CFrameworkLock lock;
  for (int id : callIds_) {
    if (id == callId) continue;
    CCall* call = Host().GetCall(id);
    // A Final call counts as finished though its slot still holds it: with 3 Final and 5 ringing,
    // asking for 3 gives true, for 5 false.
    if (call != nullptr && call->GetState() != kCallNull && call->GetState() != kCallFinal) return true;
  }
  return false;
}

}  // namespace Zorv::Calls
