/*
 * Keeps the list of live UDP listeners, starts and stops the completion port they share, and turns
 * a service's reference into its listener for sends and closes. The framework lock guards the list
 * and the `running` and `exitStarted` flags. Two events tie the parts together: `empty` is set
 * when the last listener unregisters and lets the exit thread go on, and `exitDone` releases an
 * Init that waits for that exit to finish.
 */
#include "net/udp/Udp.h"

#include <arpa/inet.h>

#include <chrono>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/SystemReferences.h"
#include "framework/trace/Trace.h"
#include "net/udp/DatagramSocket.h"
#include "net/udp/UdpListener.h"
#include "net/udp/UdpPrivate.h"
#include "platform/Text.h"

namespace Zorv::Ng::Connections {

namespace {

CUdpListener* FetchListener(uint32_t reference) {
  if (reference == 0) return nullptr;
  return static_cast<CUdpListener*>(FetchSystemReference(reference));
}

// The wait happens without the framework lock, because listeners need that lock to unregister. The
// list is counted again under the lock, as a listener may have registered between the event and
// the lock.
void ExitThread(void* argument) {
  auto* p = static_cast<CUdp::CPrivate*>(argument);
  p->empty.Wait();
  CFrameworkLock lock;
  // A listener opened meanwhile keeps the port.
  if (p->listeners_.GetCount() == 0 && p->running) {
    // Cleared before the lock is let go for Stop, so an Open arriving meanwhile is refused. The
    // lock is back before `exitStarted` is cleared.
    p->running = false;
    CFrameworkUnlock unlock;
    p->port.Stop();
  }
  p->exitStarted = false;
  p->exitDone.Set();
}

}  // namespace

void CUdp::CPrivate::Register(CUdpListener* listener) {
  listeners_.InsertAtTail(listener, listener);
  empty.Reset();
}

void CUdp::CPrivate::Unregister(CUdpListener* listener) {
  listeners_.Remove(listener);
  if (listeners_.GetCount() == 0) empty.Set();
}

CUdp& CUdp::GetInstance() {
  static CUdp* instance = new CUdp();  // lives until the process ends: threads may still reach it
  return *instance;
}

CUdp::CUdp() : p_(std::make_unique<CPrivate>()) {}

CUdp::~CUdp() = default;

bool CUdp::Init() {
  CFrameworkLock lock;
  // Tested again after each wait, since another Exit can start while the lock is released.
  while (p_->exitStarted) {
    CFrameworkUnlock unlock;
    p_->exitDone.Wait();
  }
  if (p_->running) return true;
  int error = 0;
  if (!p_->port.Start(CPrivate::kWorkers, "Udp socket listener", error)) {
    ZORV_TRACE("CUdp::Init - the completion port did not start: %d", error);
    return false;
  }
  p_->running = true;
  return true;
}

void CUdp::Exit() {
  CFrameworkLock lock;
  if (!p_->exitStarted && p_->running) {
    p_->exitStarted = true;
    p_->exitDone.Reset();
    if (!CFrameworkThreadPool::GetInstance().StartThread(&ExitThread, p_.get(), "CUdp::Exit")) {
      // Undone so that Init does not wait for a thread that was never started; the port keeps
      // running.
      p_->exitStarted = false;
      p_->exitDone.Set();
    }
  }
  // The pointers are gathered first, so the walk is over before RequestClose acts on a listener.
  // They stay valid here because a listener takes the framework lock to unregister before it is
  // deleted.
  std::vector<CUdpListener*> all;
  void* key = nullptr;
  CUdpListener* listener = nullptr;
  for (bool ok = p_->listeners_.GetFirst(key, listener); ok; ok = p_->listeners_.FindNext(key, listener)) {
    all.push_back(listener);
  }
  for (CUdpListener* each : all) each->RequestClose();
}

int CUdp::ListenerCount() {
  CFrameworkLock lock;
  return p_->listeners_.GetCount();
}

bool CUdp::WaitUntilEmpty(uint32_t timeoutMs) { return p_->empty.Wait(timeoutMs); }

}  // namespace Zorv::Ng::Connections

namespace Zorv::Ng::Connections::Udp {

bool Open(int protocol, uintptr_t context, IUdp* callback, uint32_t& reference, uint16_t localPort,
          uint32_t localAddress, uint32_t bufferSize, bool allowFragmentation) {
  reference = 0;
  CUdp::CPrivate& p = CUdp::GetInstance().Private();
  {
    CFrameworkLock lock;
    if (!p.running || !callback) {
      ZORV_TRACE("Udp::Open - the UDP facade does not run");
      return false;
    }
  }
  CUdpListener::SParameters parameters;
  parameters.protocol = protocol;
  parameters.callback = callback;
  parameters.context = context;
  parameters.localAddress = localAddress;
  parameters.localPort = localPort;
  parameters.bufferSize = bufferSize;
  parameters.allowFragmentation = allowFragmentation;
  return CUdpListener::Open(parameters, p.port, reference);
}

bool SendTo(uint32_t reference, const char* address, uint16_t port, const void* data, uint32_t length,
            SUdpError* error) {
  CFrameworkLock lock;
  CUdpListener* listener = FetchListener(reference);
  if (!listener) {
    if (error) *error = {-1, "Unknown UDP reference"};
    return false;
  }
  uint32_t ip = 0;
  if (!Net::Udp::ParseLenientIPv4(address, ip)) {
    if (error) *error = {-1, Platform::Format("Could not convert [%s] to a valid ip-address", address ? address : "")};
    return false;
  }
  return listener->SendTo(ip, port, data, length, error);
}

void Close(uint32_t& reference) {
  CFrameworkLock lock;
  if (CUdpListener* listener = FetchListener(reference)) {
    ReleaseSystemReference(reference);
    // The listener outlives its reference: its own thread deletes it at the end of Run, after
    // taking the lock held here.
    listener->RequestClose();
  }
  reference = 0;
}

uint16_t AllocatePort() { return Net::Udp::PickRandomPort(); }

}  // namespace Zorv::Ng::Connections::Udp
