/*
 * Keeps one outgoing TCP link open for a derived class and passes bytes both ways. Everything
 * turns on linkId_: OpenLink sets it, callbacks with another id are ignored as leftovers of an
 * earlier link, and a close or a failed attempt resets it to 0 so that the next timer tick tries
 * again. connected_ is set when the connection is up and decides whether SendPacket writes.
 */
#include "framework/services/FcrMessageInterfaceBase.h"

#include <cstdarg>

#include "framework/trace/Trace.h"
#include "net/tcp/Tcp.h"
#include "platform/Text.h"

namespace Zorv::Ng::Fcr {

// The framework_ member takes the framework lock before this body runs and gives it back after the
// destructor body, so the link's lock is the inner one. Before the first Start there is none, and
// the framework lock alone is held.
CFcrMessageInterfaceBase::CLinkLock::CLinkLock(CFcrMessageInterfaceBase& link) : lock_(link.lock_) {
  if (lock_) lock_->Lock();
}

CFcrMessageInterfaceBase::CLinkLock::~CLinkLock() {
  if (lock_) lock_->Unlock();
}

CFcrMessageInterfaceBase::CFcrMessageInterfaceBase(Connections::CAsyncTcp64* tcp, Timers::CTimers* timers)
    : tcp_(tcp ? *tcp : Connections::CTcp::GetInstance()), timers_(timers ? *timers : Timers::CTimers::GetInstance()) {}

CFcrMessageInterfaceBase::~CFcrMessageInterfaceBase() {
  CFrameworkLock lock;
  timers_.StopTimer(this);
  CancelLink();
}

void CFcrMessageInterfaceBase::Start(Synchronization::MeasuredCriticalSection& lock, const std::string& address,
                                     uint16_t port) {
  // Start takes the framework lock here and again inside CLinkLock, so it relies on the same
  // thread being able to lock it twice. lock_ must be set before CLinkLock reads it.
  CFrameworkLock frameworkLock;
  lock_ = &lock;
  CLinkLock linkLock(*this);
  address_ = address;
  port_ = port;
  // Armed before the first attempt, so a failing OpenLink is retried.
  timers_.StartTimer(this, this, kReconnectMs, /*repeating=*/true);
  OpenLink();
}

void CFcrMessageInterfaceBase::Stop() {
  CLinkLock lock(*this);
  // Left armed, the timer would open the link of a stopped interface again.
  timers_.StopTimer(this);
  CancelLink();
}

void CFcrMessageInterfaceBase::OpenLink() {
  // A tick while the link is up or still opening ends here, which keeps it to one link.
  if (linkId_ != 0) return;
  uint32_t link = 0;
  if (tcp_.Client().StartConnection(this, nullptr, address_, port_, link, Connections::kConnectionTypeZorvAsync, false,
                                    std::nullopt, nullptr)) {
    // The connect callback waits for the framework lock held here, so a worker compares against
    // the id already stored.
    linkId_ = link;
  } else {
    linkId_ = 0;  // the timer tries again
  }
}

void CFcrMessageInterfaceBase::CancelLink() {
  if (linkId_ != 0) tcp_.Client().Cancel(linkId_);
  linkId_ = 0;
  connected_ = 0;
}

bool CFcrMessageInterfaceBase::SendPacket(const uint8_t* bytes, uint32_t length) {
  CFrameworkLock lock;
  if (!connected_) return false;
  if (tcp_.Client().Write(linkId_, bytes, length)) return true;
  // linkId_ stays as it is; the close callback resets it and tells the owner.
  tcp_.Client().Close(linkId_);
  return false;
}

bool CFcrMessageInterfaceBase::IsConnected() {
  CFrameworkLock lock;
  return connected_ != 0;
}

bool CFcrMessageInterfaceBase::HasLink() {
  CFrameworkLock lock;
  return linkId_ != 0;
}

void CFcrMessageInterfaceBase::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatted before the locks are taken, so they are held just for the output.
  const std::string line = Platform::FormatV(format, args);
  va_end(args);
  CLinkLock lock(*this);
  if (logSink_) {
    logSink_(line);
  } else {
    ZORV_LOG("%s", line.c_str());
  }
}

void CFcrMessageInterfaceBase::Trace(const char*, ...) { CLinkLock lock(*this); }

void CFcrMessageInterfaceBase::SetLogSinkForTest(std::function<void(const std::string&)> sink) {
  CFrameworkLock lock;
  logSink_ = std::move(sink);
}

void CFcrMessageInterfaceBase::IAsyncTcp64ClientConnect(void*, uint32_t link) {
  CFrameworkLock lock;
  if (link != linkId_) return;
  // Set before the owner is told, so it can call SendPacket from within SignalConnected.
  connected_ = 1;
  SignalConnected();
  ConnectionStateChanged(kStateConnected);
}

void CFcrMessageInterfaceBase::IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                                                      const Connections::SConnectionError*) {
  CFrameworkLock lock;
  if (link != linkId_) return;
  linkId_ = 0;
  connected_ = 0;
  ConnectionStateChanged(kStateClosed);
}

void CFcrMessageInterfaceBase::IAsyncTcp64ClientConnectError(void*, uint32_t link, const char*, uint32_t,
                                                             const Connections::SConnectionError*) {
  CFrameworkLock lock;
  if (link != linkId_) return;
  // The owner is not notified, since this attempt never reported kStateConnected.
  linkId_ = 0;
  connected_ = 0;
}

void CFcrMessageInterfaceBase::IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) {}

void CFcrMessageInterfaceBase::IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data,
                                                     uint32_t length) {
  if (context != nullptr) return;
  CLinkLock lock(*this);
  if (link != linkId_) return;
  HandleDataPacket(data, length);
}

void CFcrMessageInterfaceBase::ITimersExpiry(const void*) {
  CLinkLock lock(*this);
  OpenLink();
}

}  // namespace Zorv::Ng::Fcr
