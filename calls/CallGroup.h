// CCallGroup: several simultaneous calls that stand for one conversation,
// under one id.
//
// When a call to another user is forwarded, the forwarded call and the
// calls the program then starts to the forwarding destinations (at most
// four calls in all) join one group. The first of them to be answered ends
// the others ("Forwarded call was answered", end cause 31); of those that
// nobody answered only the last one to end goes into the history, written
// with the group's text instead of its own number.
//
//   auto group = env.createCallGroup(call.GetName());   // a CCallGroup
//   group->AddMember(call.GetId());   call.SetCallGroup(group.get());
//   ... the same for each further call ...
//   kernel.AddCallGroup(std::move(group));               // id 65, 66, ...
//   // the state machine of the call that connects:
//   call.GetCallGroup()->ForwardedCallAnswered(call.GetId());
//
// The engine keeps the groups in its call-group table (ids from 65, never
// reused, so a group id never equals a call's slot 0 to 63) and answers the
// views' per-id questions for a group itself (state text of the most
// advanced call, the first call's times, hold and DTMF to every call, ...);
// it removes a call from its group when it deletes the call and deletes the
// group when the last call has left. This class keeps the member list and
// what the calls themselves ask of their group.
//
// Threads: every operation runs under the framework lock (taken here, as
// the callers from the calls' state machines already hold it); the group
// has no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calls/CallEnvironment.h"
#include "engine/KernelCalls.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Calls {

class CCall;

// What a call group needs of the engine: its calls by id and ending a call
// by id.
class ICallGroupHost {
 public:
  virtual ~ICallGroupHost() = default;
  // The call in the slot; nullptr when the slot holds no call.
  virtual CCall* GetCall(int id) = 0;
  virtual void EndCall(int id, const std::string& text, uint32_t cause, uint32_t cleanupMs) = 0;
};

// The engine's calls and table (`kernel` nullptr: the engine singleton).
std::unique_ptr<ICallGroupHost> MakeCallGroupHost(Engine::CKernel* kernel = nullptr);
// The process-wide host over the engine singleton.
ICallGroupHost& EngineCallGroupHost();

class CCallGroup final : public ICallForwardGroup {
 public:
  static constexpr uint32_t kMemberCleanupMs = 8000;
  static constexpr const char* kAnsweredText = "Forwarded call was answered";

  // `text`: the other party's name of the call that started the group.
  // `host` nullptr: the engine's.
  explicit CCallGroup(const std::string& text, ICallGroupHost* host = nullptr);

  // Appends the call id (a call joins once).
  void AddMember(int callId) override;
  // Ends every other call of the group with end cause 31.
  void ForwardedCallAnswered(int answeredCallId) override;
  void EndAll(const std::string& text, uint32_t cause);
  // Returns the number of ids left; `empty` tells whether none is.
  int RemoveCall(int callId, bool& empty);
  // Any existing call rings (LocalRinging or RemoteRinging); `direction`
  // gets the ringing call's direction.
  bool IsRinging() override;
  bool IsRinging(uint32_t& direction);
  // Another call of the group exists and is neither Null nor Final.
  bool HasOtherUnfinishedCall(int callId) override;

  // ---- IKernelCallGroup (the engine's table and per-id routing) ----
  void SetId(int id) override { id_ = id; }
  int GetId() override { return id_; }
  std::string GetName() override { return text_; }
  std::vector<int> GetMembers() override;
  void RemoveMember(int id, bool& empty) override { RemoveCall(id, empty); }

 private:
  // The calls that still exist, in joining order.
  std::vector<CCall*> Calls();
  ICallGroupHost& Host() { return host_ != nullptr ? *host_ : EngineCallGroupHost(); }

  ICallGroupHost* host_;
  int id_ = -1;
  std::string text_;
  std::vector<int> callIds_;
};

}  // namespace Zorv::Calls
