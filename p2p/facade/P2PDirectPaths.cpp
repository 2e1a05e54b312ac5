// Direct paths between users: the starts and connects of calls and sessions
// between users, their test messages and timers, and the one-time SIP probe.
// Until the probing is built, the starts report an error and the test
// operations do nothing; the test timers' callback only drains the thread.
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "p2p/facade/P2PInterface.h"

uint32_t CP2PInterface::StartOutboundP2PSession(CP2PReference*, int&, IEMediaInfoV2&, uint32_t, int32_t) {
  ZORV_TRACE("CP2PInterface::StartOutboundP2PSession");
  return P2P_ERROR;
}

bool CP2PInterface::ConnectOutboundP2PSession(int, const IEMediaInfoV2&, ICryptKeyContainer*, int32_t,
                                              const uint8_t*) {
  ZORV_TRACE("CP2PInterface::ConnectOutboundP2PSession");
  return false;
}

uint32_t CP2PInterface::StartInboundP2PSession(CP2PReference*, const IEMediaInfoV2&, const SClientIdentifier&, int32_t,
                                               int&, IEMediaInfoV2&, int32_t, const uint8_t*, uint32_t, int32_t) {
  ZORV_TRACE("CP2PInterface::StartInboundP2PSession");
  return P2P_ERROR;
}

bool CP2PInterface::ConnectInboundP2PSession(int, ICryptKeyContainer*) {
  ZORV_TRACE("CP2PInterface::ConnectInboundP2PSession");
  return false;
}

void CP2PInterface::SendTestPackets(int) { ZORV_TRACE("CP2PInterface::SendTestPackets"); }

void CP2PInterface::StartTrickleMode(int) { ZORV_TRACE("CP2PInterface::StartTrickleMode"); }

void CP2PInterface::StopSendingTestMessages(int) { ZORV_TRACE("CP2PInterface::StopSendingTestMessages"); }

void CP2PInterface::SendOneTimeSip(int) { ZORV_TRACE("CP2PInterface::SendOneTimeSip"); }

void CP2PInterface::TimerCallback(void* self) {
  auto* facade = static_cast<CP2PInterface*>(self);
  Zorv::Ng::CFrameworkLock lock;
  uint32_t id[4];
  while (facade->testTimers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) {
  }
}
