// The facade for the calls' tests (CallFacadeTestSupport.h). Only this file
// sees the facade's records.
#include "calls/CallFacadeTestSupport.h"

#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/FacadeTestSupport.h"
#include "p2p/facade/P2PInterface.h"
#include "platform/Clock.h"

namespace Zorv::Calls::Test {

// Declaration order matters: the facade is given pointers to the link and the clock, and the
// adapter one to the facade, so each is built after, and destroyed before, what it points to.
class CFacadeForCalls::CPrivate {
 public:
  Platform::CFakeClock clock;
  P2PTest::CRecordingLink link;
  P2PTest::CRecordingEngine engine;
  CP2PInterface facade{&link, nullptr, &clock};
  std::unique_ptr<ICallP2P> adapter = MakeCallP2PFacade(&facade);
};

CFacadeForCalls::CFacadeForCalls(uint32_t natType) : p_(std::make_unique<CPrivate>()) {
  Ng::CFrameworkLock lock;
  p_->facade.Init("example.net", &p_->engine, IP2PLink::kUdp);
  // The NAT result is fed in by hand once Init has run, so the facade knows its type before a test
  // starts a call.
  p_->facade.CBResultHandler(P2PTest::NatFound(natType, "127.0.0.9", 20000));
}

// Shuts down while the link, engine and clock still exist; the members go only after this body.
CFacadeForCalls::~CFacadeForCalls() { p_->facade.Shutdown(); }

ICallP2P& CFacadeForCalls::P2P() { return *p_->adapter; }

CFacadeForCalls::SSlot CFacadeForCalls::Slot(int id) {
  Ng::CFrameworkLock lock;
  SSlot slot;
  const ::CallSlot* held = p_->facade.Slot(id);
  // An id without a slot reads as the defaults: unclaimed, codec 0, no cipher.
  if (held == nullptr) return slot;
  slot.claimed = held->claimed;
  slot.inbound = held->inbound;
  slot.isP2P = held->isP2P;
  slot.relayed = held->relayed;
  slot.connected = held->connected;
  slot.relayPath = held->RelayPathId();
  slot.codec = held->mediaInfo.codecs[0];
  slot.peerPort = held->mediaInfo.publicPort;
  slot.cipher = held->crypto != nullptr;
  return slot;
}

size_t CFacadeForCalls::Sent() {
  Ng::CFrameworkLock lock;
  return p_->link.sends.size();
}

}  // namespace Zorv::Calls::Test
