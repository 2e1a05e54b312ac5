// How the TCP engine creates links: outbound links to a dotted address or
// a host name, listening links with their ready accepts, and the listening
// link opened again after its socket failed.
#include <cerrno>
#include <cstdio>

#include "framework/trace/Trace.h"
#include "net/tcp/AsyncTcp64Private.h"

namespace Zorv::Ng::Connections {

namespace {

using Net::Io::kNoLink;

constexpr uint32_t kDefaultMaxAccepts = 15;
constexpr uint32_t kDefaultMinAccepts = 10;
// Milliseconds, used both for the wait after a listening socket failed and for the wait between
// tries that did not succeed.
constexpr uint32_t kRestartDelayMs = 5000;
constexpr const char* kRestartTimerName = "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::RestartAddListenSocket";
constexpr const char* kRetryTimerName = "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::ITimersTimerExpired";

// A dotted IPv4 address that reads back as the same text. The broadcast
// address is not one: the system's conversion cannot tell it from a failure.
bool IsDottedAddress(const std::string& text, uint32_t& address) {
  return Net::Io::ParseIPv4(text, address) && address != 0xFFFFFFFF && Net::Io::FormatIPv4(address) == text;
}

// Binding failures name the bind, everything else the socket.
uint32_t OpenFailureCode(int systemError) {
  // CreateLinkSocket makes and binds the socket in one call and gives back a single system error,
  // so the error value is all there is to tell which step failed.
  switch (systemError) {
    case EADDRINUSE:
    case EADDRNOTAVAIL:
    case EACCES:
    case EINVAL: return eBindFailed;
    default: return eOpenSocketFailed;
  }
}

}  // namespace

// True means only that the attempt is under way; the owner hears the outcome later. False means
// that no link is left in the table and the error record says why, so the owner gets no report for
// it.
bool CAsyncTcp64::CClient::StartConnection(IAsyncTcp64ClientOutbound* owner, void* context, const std::string& host,
                                           uint16_t port, uint32_t& link, uint32_t connectionType, bool flowControl,
                                           std::optional<uint32_t> localAddress, SConnectionError* error) {
  CPrivate& p = engine_.Private();
  // Held until the return: completions are handled under the same lock, so a connect that finishes
  // at once on a worker cannot be handled before the owner is set below.
  CPrivate::CEngineLock lock(p);
  if (!p.initialised_) {
    SetError(error, eNotInitialized);
    return false;
  }
  if (p.shuttingDown_) {
    SetError(error, eShutdownInProgress);
    return false;
  }
  if (connectionType < kConnectionTypeZorvAsync || connectionType > kConnectionTypeRaw) {
    SetError(error, eUnknownConnectionType, connectionType);
    return false;
  }
  if (owner) owner->interfaceKind = 3;
  int systemError = 0;
  if (!p.CreateLinkSocket(connectionType, flowControl, port, context, localAddress, false, false, link,
                          systemError)) {
    SetError(error, OpenFailureCode(systemError), static_cast<uint32_t>(systemError));
    return false;
  }
  CPrivate::SLink* record = p.FindLink(link);
  record->outbound = owner;
  // An outbound owner is also a client, so both pointers name the same object on such a link.
  record->client = owner;

  uint32_t address = 0;
  if (IsDottedAddress(host, address)) {
    // A synchronous failure comes back through `error`, and the link is removed here instead of
    // being ended with a report.
    if (!p.ConnectResolved(*record, host, true, error)) {
      p.RemoveLink(link);
      return false;
    }
    return true;
  }
  // The query carries the link's reference, not its record, because the link may be gone when the
  // answer comes. Without a resolver only dotted addresses can be connected.
  if (!p.resolver_ || !p.resolver_->StartQuery(host, &p, link)) {
    p.RemoveLink(link);
    SetError(error, eGetHostNameFailed, 0);
    return false;
  }
  return true;
}

// With `synchronous`, false leaves the link untouched for the caller to remove. Otherwise the
// caller has long returned, so a failure becomes the link's end reason and the result is still
// true.
bool CAsyncTcp64::CPrivate::ConnectResolved(SLink& link, const std::string& addressText, bool synchronous,
                                            SConnectionError* error) {
  uint32_t address = 0;
  SConnectionError failure;
  int systemError = 0;
  if (!Net::Io::ParseIPv4(addressText, address)) {
    // No system call failed here, so EINVAL stands in as the detail.
    failure.Set(eConnextExFailed, EINVAL);
  } else {
    link.remoteAddress = address;
    link.remotePort = link.port;
    link.remoteAddressText = addressText.substr(0, 19);
    // The link may have been closed while its name was being resolved; a closing socket takes no
    // new operation.
    if (link.closing) {
      failure.Set(eShutdownInProgress);
    } else if (!port_.Connect(link.io, {address, link.port}, 0, systemError)) {
      failure.Set(eConnextExFailed, static_cast<uint32_t>(systemError));
    } else {
      return true;
    }
  }
  if (synchronous) {
    if (error) *error = failure;
    return false;
  }
  // The reason must be recorded before EndLink, since the final report is made from what the
  // record holds.
  SetEndReason(link, EEndKind::kConnect, "", failure.code, failure.detail);
  EndLink(link);
  return true;
}

bool CAsyncTcp64::CServer::AddListenSocket(IAsyncTcp64Server* owner, void* context, uint16_t port, uint32_t& link,
                                           uint32_t connectionType, bool flowControl,
                                           std::optional<uint32_t> localAddress, uint16_t* boundPort,
                                           SConnectionError* error, uint32_t maxAcceptSockets,
                                           uint32_t minAcceptSockets) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  return p.AddListenSocket(owner, context, port, link, connectionType, flowControl, localAddress, boundPort, error,
                           maxAcceptSockets, minAcceptSockets, false);
}

// Shared by the first open (`reuse` false) and the restart (`reuse` true, same record and
// reference). The caller holds the engine lock.
bool CAsyncTcp64::CPrivate::AddListenSocket(IAsyncTcp64Server* owner, void* context, uint16_t port, uint32_t& link,
                                            uint32_t connectionType, bool flowControl,
                                            std::optional<uint32_t> localAddress, uint16_t* boundPort,
                                            SConnectionError* error, uint32_t maxAcceptSockets,
                                            uint32_t minAcceptSockets, bool reuse) {
  if (!initialised_) {
    SetError(error, eNotInitialized);
    return false;
  }
  if (shuttingDown_) {
    SetError(error, eShutdownInProgress);
    return false;
  }
  if (owner) owner->interfaceKind = 1;
  int systemError = 0;
  if (!CreateLinkSocket(connectionType, flowControl, port, context, localAddress, true, reuse, link, systemError)) {
    SetError(error, OpenFailureCode(systemError), static_cast<uint32_t>(systemError));
    return false;
  }
  SLink* record = FindLink(link);
  record->server = owner;
  // A failure from here on undoes the socket; a restart keeps the record.
  auto fail = [&](uint32_t code, int detail) {
    SetError(error, code, static_cast<uint32_t>(detail));
    if (reuse) {
      record->closing = true;
      port_.Close(record->io);
      // No socket is the state in which ITimersTimerExpired tries again; with `closing` left set,
      // the record would refuse new operations after the next open.
      record->io = kNoLink;
      record->closing = false;
    } else {
      RemoveLink(link);
    }
    return false;
  };
  Net::Io::SEndpoint local;
  if (!port_.GetLocalEndpoint(record->io, local, systemError)) return fail(eBindFailed, systemError);
  // Port 0 lets the system choose. The chosen port, say 50123, is kept in the record, so a restart
  // binds 50123 again and not another one.
  if (port == 0) record->port = local.port;
  if (boundPort) *boundPort = record->port;

  // Both sizes are replaced together when the pair breaks a rule: 20 and 20 become 15 and 10,
  // because the maximum must exceed the minimum.
  if (!(maxAcceptSockets >= 15 && maxAcceptSockets <= 1000 && minAcceptSockets >= 5 && minAcceptSockets <= 1000 &&
        maxAcceptSockets > minAcceptSockets)) {
    maxAcceptSockets = kDefaultMaxAccepts;
    minAcceptSockets = kDefaultMinAccepts;
  }
  if (!port_.Listen(record->io, static_cast<int>(maxAcceptSockets), systemError)) {
    return fail(eListenFailed, systemError);
  }
  auto pool = std::make_unique<SAcceptPool>();
  pool->maxAcceptSockets = maxAcceptSockets;
  pool->minAcceptSockets = minAcceptSockets;
  // PostAccepts needs the new pool in the record, counting from 0. The swap leaves the previous
  // pool in `pool`: null on a first open, the old sizes on a restart.
  std::swap(record->acceptPool, pool);
  systemError = PostAccepts(*record);
  // One started accept is enough: with 3 of 15 under way the open succeeds, and the error that
  // stopped the fourth is dropped.
  if (record->acceptPool->outstanding == 0) {
    if (reuse && pool) std::swap(record->acceptPool, pool);  // the next try keeps the sizes
    return fail(eOpenSocketFailed, systemError);
  }
  return true;
}

// The listener must have its pool. With a maximum of 15 and 12 outstanding, up to three accepts
// are started; the first refusal ends the loop.
int CAsyncTcp64::CPrivate::PostAccepts(SLink& listener) {
  SAcceptPool& pool = *listener.acceptPool;
  int systemError = 0;
  while (pool.outstanding < pool.maxAcceptSockets && port_.Accept(listener.io, 0, systemError)) ++pool.outstanding;
  return systemError;
}

bool CAsyncTcp64::CServer::CloseListenSocket(uint32_t link, SConnectionError* error) {
  CPrivate& p = engine_.Private();
  CPrivate::CEngineLock lock(p);
  if (!p.initialised_) {
    SetError(error, eNotInitialized);
    return false;
  }
  CPrivate::SLink* record = p.FindLink(link);
  if (!record) {
    SetError(error, eInvalidHandle);
    return false;
  }
  if (record->restartTimer != TimersV2::kNoTimer) {
    p.Timers().StopTimer(record->restartTimer);
    record->restartTimer = TimersV2::kNoTimer;
  }
  // Ends the link without a report and keeps the timer handler from opening it again.
  record->stopped = true;
  // Without a socket no final completion will come to remove the link, so it goes at once.
  if (record->io == kNoLink) {
    p.RemoveLink(link);
  } else if (!record->closing) {
    // The accepts in flight end; the last one out removes the link.
    record->closing = true;
    p.port_.Close(record->io);
  }
  return true;
}

void CAsyncTcp64::CPrivate::RestartAddListenSocket(SLink& link) {
  // A waiting timer is started afresh, so a link never has two restarts pending.
  if (link.restartTimer != TimersV2::kNoTimer) {
    Timers().RestartTimer(link.restartTimer);
    return;
  }
  Timers().StartTimer(kRestartDelayMs, false, this, reinterpret_cast<void*>(static_cast<uintptr_t>(link.reference)),
                      &link.restartTimer, kRestartTimerName);
}

void CAsyncTcp64::CPrivate::ITimersTimerExpired(TimersV2::TimerHandle, void* context) {
  CEngineLock hold(*this);
  const auto reference = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  SLink* link = FindLink(reference);
  // The timer carries only the reference; the link may have left the table during the wait.
  if (!link) return;
  link->restartTimer = TimersV2::kNoTimer;  // a one-shot timer is gone after its call
  // A link that already has a socket must not get a second one.
  if (!link->IsListening() || link->stopped || link->io != kNoLink || shuttingDown_) return;
  uint32_t sameReference = reference;
  SConnectionError error;
  if (!AddListenSocket(link->server, link->context, link->port, sameReference, link->connectionType,
                       link->flowControl, link->localAddress, nullptr, &error,
                       link->acceptPool ? link->acceptPool->maxAcceptSockets : 0,
                       link->acceptPool ? link->acceptPool->minAcceptSockets : 0, true)) {
    ZORV_TRACE("Zorv::Ng::Connections::CAsyncTcp64::CPrivate::ITimersTimerExpired - listening link %u on port %u "
               "not opened again (%u, %u); next try in %u ms",
               reference, link->port, error.code, error.detail, kRestartDelayMs);
    if (SLink* again = FindLink(reference)) {
      // Each failed try arms a new one-shot timer, so the tries go on until one succeeds, the link
      // is closed or the engine shuts down.
      Timers().StartTimer(kRestartDelayMs, false, this, context, &again->restartTimer, kRetryTimerName);
    }
  }
}

}  // namespace Zorv::Ng::Connections
