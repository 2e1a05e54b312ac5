// CP2PReference: the base of everything that holds one of the 64 call slots
// of the peer-to-peer facade: a call (kind 1), a peer-to-peer session (kind 2)
// or a click-to-call (kind 3). The facade keeps a pointer to the owner in
// each claimed slot and tells owners apart by the kind alone.
//
//   class CP2PSession : public CP2PReference {
//    public:
//     CP2PSession() : CP2PReference(CP2PReference::kSession) {}
//     void TimerHandler(uint32_t* item) override;
//     const char* GetTimerName(const uint32_t* item) override;
//   };
//
// The owner writes its own slot id when the facade gives it a slot and -1
// when it gives the slot back. Threads: none of its own; used under the
// framework lock.
#pragma once

#include <cstdint>

#include "framework/timers/TimerEngine.h"

class CP2PReference : public Zorv::CTimerBase {
 public:
  enum EKind : uint32_t { kCall = 1, kSession = 2, kClick2Call = 3 };

  explicit CP2PReference(uint32_t kind) : kind_(kind) {}
  virtual ~CP2PReference() = default;
  CP2PReference(const CP2PReference&) = delete;
  CP2PReference& operator=(const CP2PReference&) = delete;

  uint32_t GetKind() const { return kind_; }
  bool IsOutbound() const { return outbound_; }
  int32_t GetOwnCallId() const { return ownCallId_; }
  int32_t GetPeerCallId() const { return peerCallId_; }

 protected:
  void SetOutbound(bool outbound) { outbound_ = outbound; }
  void SetOwnCallId(int32_t id) { ownCallId_ = id; }
  void SetPeerCallId(int32_t id) { peerCallId_ = id; }

 private:
  const uint32_t kind_;
  bool outbound_ = false;
  int32_t ownCallId_ = -1;
  int32_t peerCallId_ = -1;
};
