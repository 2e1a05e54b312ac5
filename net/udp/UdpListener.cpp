/*
 * Runs one UDP socket at a time for each listener, as a small state machine: set up, operational,
 * stopped. Open registers the object and makes the first attempt on the caller's thread; after
 * that Run, on the listener's own thread, repeats failed attempts and sleeps while the socket
 * works. Datagrams arrive through OnCompletion, which hands them to the owner and posts the next
 * receive. Read failures and close requests are recorded under the framework lock and set `wake_`,
 * and Run acts on them. At the end Run closes the link, waits until it is reported closed,
 * unregisters and deletes the object.
 */
#include "net/udp/UdpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/SystemReferences.h"
#include "framework/trace/Trace.h"
#include "net/udp/DatagramSocket.h"
#include "net/udp/UdpPrivate.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace Zorv::Ng::Connections {

namespace {

using Net::Io::EOperation;
using Net::Io::SCompletion;

constexpr int kIpTimeToLive = 255;
// The smallest size that is applied: with 8192 the system's buffers stay, with 8193 both are set.
constexpr uint32_t kLargeBuffer = 8193;

using Platform::Format;

// Receive errors that leave the socket usable: an oversized datagram, and
// the reports that earlier sends met a closed port.
bool IsHarmlessReceiveError(int error) {
  return error == EMSGSIZE || error == ENETRESET || error == ECONNRESET || error == ECONNREFUSED;
}

}  // namespace

CUdpListener::CUdpListener(const SParameters& parameters, Net::Io::CCompletionPort& port)
    : parameters_(parameters), port_(port) {}

CUdpListener::~CUdpListener() = default;

bool CUdpListener::Open(const SParameters& parameters, Net::Io::CCompletionPort& port, uint32_t& reference) {
  auto* listener = new CUdpListener(parameters, port);
  {
    CFrameworkLock lock;
    // Registered and given its reference before SetUp, because SetUp may already call the owner
    // back with that reference.
    CUdp::GetInstance().Private().Register(listener);
    listener->reference_ = AddSystemReference(listener);
    reference = listener->reference_;
  }
  // After a failure the wait before the next attempt happens on the
  // listener's own thread, not the caller's (who usually holds the
  // framework lock).
  listener->retryFirst_ = !listener->SetUp();
  // Once started, the thread owns the listener and may delete it, so nothing here touches it after
  // a successful start.
  if (CFrameworkThreadPool::GetInstance().StartThread(&ThreadBody, listener, "Udp socket listener")) return true;

  ZORV_TRACE("Udp::Open - the listener's thread could not start");
  {
    CFrameworkLock lock;
    ReleaseSystemReference(listener->reference_);
    reference = 0;
    listener->closeRequested_ = true;
    listener->state_ = kStateStopped;
    listener->CloseLink();
  }
  listener->linksClosed_.Wait();
  {
    CFrameworkLock lock;
    CUdp::GetInstance().Private().Unregister(listener);
  }
  delete listener;
  return false;
}

void CUdpListener::ThreadBody(void* self) { static_cast<CUdpListener*>(self)->Run(); }

void CUdpListener::Run() {
  bool waitFirst = retryFirst_;
  for (;;) {
    if (waitFirst) {
      // Setting `wake_` ends the delay early, so a close need not wait it out.
      Platform::Clock().WaitEvent(wake_, kRetryDelayMs);
      waitFirst = false;
    }
    EState state;
    {
      CFrameworkLock lock;
      // A close wins over the state a read failure left behind, so Run makes no new socket for a
      // closed listener.
      if (closeRequested_) state_ = kStateStopped;
      state = state_;
    }
    if (state == kStateStopped) break;
    if (state == kStateSetUp) {
      waitFirst = !SetUp();
      continue;
    }
    // Operational: until a read fails or a close is requested.
    Platform::Clock().WaitEvent(wake_, Platform::kInfinite);
  }

  {
    CFrameworkLock lock;
    CloseLink();
  }
  // OnLinkClosed needs the framework lock to count the link down, so the lock is dropped before
  // this wait. Deleting the object earlier would leave the port calling into freed memory.
  linksClosed_.Wait();
  {
    CFrameworkLock lock;
    CUdp::GetInstance().Private().Unregister(this);
  }
  delete this;
}

int CUdpListener::CreateSocket(Udp::SUdpError& error, uint16_t& boundPort) {
  int systemError = 0;
  int fd = Net::Udp::CreateDatagramSocket(parameters_.protocol, systemError);
  if (fd < 0) {
    error = {systemError, Format("Could not create socket [WSAerror:%u]", static_cast<unsigned>(systemError))};
    return -1;
  }
  // Linux does not report a closed port to an unconnected UDP socket, so
  // there is no connection-reset report to turn off.
  int ignored = 0;
  if (!parameters_.allowFragmentation) Net::Udp::SetDontFragment(fd, ignored);
  Net::Udp::SetIntOption(fd, IPPROTO_IP, IP_TTL, kIpTimeToLive, ignored);

  if (parameters_.bufferSize >= kLargeBuffer) {
    uint32_t granted = 0;
    int bufferError = 0;
    if (!Net::Udp::SetBufferSize(fd, SO_RCVBUF, parameters_.bufferSize, granted, bufferError)) {
      error = {bufferError,
               Format("Could not set receive buffer to wanted size [Wanted:%u bytes, actual:%u bytes ,Error:%d]",
                      parameters_.bufferSize, granted, bufferError)};
      ::close(fd);
      return -1;
    }
    if (!Net::Udp::SetBufferSize(fd, SO_SNDBUF, parameters_.bufferSize, granted, bufferError)) {
      error = {bufferError,
               Format("Could not set send buffer to wanted size [Wanted:%u bytes, actual:%u bytes ,Error:%d]",
                      parameters_.bufferSize, granted, bufferError)};
      ::close(fd);
      return -1;
    }
  }

  // With port 0 the allocator's ports are tried while they are in use.
  const uint32_t attempts = parameters_.localPort ? 1 : kBindAttempts;
  if (Net::Udp::BindWithRetries(fd, ntohl(parameters_.localAddress), parameters_.localPort, &Udp::AllocatePort,
                                attempts, boundPort, systemError)) {
    return fd;
  }
  error = {systemError, Format("Could not bind socket to adapter [WSAerror:%u", static_cast<unsigned>(systemError))};
  ::close(fd);
  return -1;
}

// Returns false when Run should pause before trying again, true when the socket is up or the
// listener is closed. The socket is made without taking the lock; the result is published under
// it.
bool CUdpListener::SetUp() {
  Udp::SUdpError error;
  uint16_t boundPort = 0;
  const int fd = CreateSocket(error, boundPort);
  Net::Io::LinkHandle link = Net::Io::kNoLink;
  if (fd >= 0) {
    int adoptError = 0;
    link = port_.AdoptDatagram(this, 0, fd, adoptError);
    if (link == Net::Io::kNoLink) {
      error = {adoptError, Format("Could not create socket [WSAerror:%u]", static_cast<unsigned>(adoptError))};
    }
  }

  CFrameworkLock lock;
  if (link != Net::Io::kNoLink) {
    // Counted under the lock that OnLinkClosed also takes, so a link that closes at once cannot be
    // counted down before it was counted up.
    ++linksOpen_;
    linksClosed_.Reset();
    link_ = link;
    boundPort_ = boundPort;
    // RequestClose found no link to close while the socket was being made, so it is closed here
    // and the owner is not told that it came up.
    if (closeRequested_) {
      CloseLink();
      state_ = kStateStopped;
      return true;
    }
    if (!PostReceive()) return false;
    // Set before the callback, so the owner can send from within IUdp_Up.
    state_ = kStateOperational;
    const std::string local = Net::Udp::DottedIPv4(ntohl(parameters_.localAddress));
    parameters_.callback->IUdp_Up(reference_, parameters_.context, local.c_str(), boundPort);
    return true;
  }
  if (closeRequested_) {
    state_ = kStateStopped;
    return true;
  }
  ReportFailure(error);
  return false;
}

// On failure it has already closed the link, reported the error and woken Run, so callers just
// return.
bool CUdpListener::PostReceive() {
  int error = 0;
  if (port_.ReceiveFrom(link_, 0, error)) return true;
  CloseLink();
  state_ = kStateSetUp;
  ReportFailure({error, Format("Read stopped in StateOperational(2). WSAError:%u", static_cast<unsigned>(error))});
  wake_.Set();
  return false;
}

// The status carries the configured port, which is 0 when the allocator chose one.
void CUdpListener::ReportFailure(const Udp::SUdpError& error) {
  if (Udp::IUdpStatus* sink = CUdp::GetInstance().StatusSink()) {
    sink->SendUdpStatus(Udp::kUdpStatusNumber, Udp::kUdpStatusType, Udp::kUdpStatusTextField, error.text,
                        Udp::kUdpStatusPortField, parameters_.localPort);
  }
  parameters_.callback->IUdp_Down(reference_, parameters_.context, error);
}

// May be called again without effect. Clearing `link_` makes OnCompletion drop results still on
// their way for the old link; the end of the link is counted in OnLinkClosed.
void CUdpListener::CloseLink() {
  if (link_ == Net::Io::kNoLink) return;
  port_.Close(link_);
  link_ = Net::Io::kNoLink;
}

void CUdpListener::ReadFailed(int error, int variant) {
  CloseLink();
  state_ = kStateSetUp;
  ReportFailure({error, Format("Read stopped in StateOperational(%d). WSAError:%u", variant,
                               static_cast<unsigned>(error))});
  wake_.Set();
}

void CUdpListener::OnCompletion(const SCompletion& completion) {
  if (completion.operation != EOperation::kReceiveFrom) return;
  CFrameworkLock lock;
  // A late completion of a socket given up already.
  if (completion.link != link_ || completion.error == ECANCELED) return;
  if (closeRequested_) {
    CloseLink();
    wake_.Set();
    return;
  }
  if (completion.error != 0) {
    if (IsHarmlessReceiveError(completion.error)) {
      PostReceive();
    } else {
      ReadFailed(completion.error, 2);
    }
    return;
  }
  if (completion.bytes > 0) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(completion.peer.address);
    from.sin_port = htons(completion.peer.port);
    parameters_.callback->IUdp_Data(reference_, parameters_.context, from, completion.data,
                                    static_cast<uint32_t>(completion.bytes));
  }
  // The callback may have closed the listener.
  if (closeRequested_ || completion.link != link_) {
    CloseLink();
    wake_.Set();
    return;
  }
  // Posted after the callback returns, so one receive at a time is in flight and the owner gets
  // datagrams one by one.
  PostReceive();
}

// A counter, as an old link may still be closing when the next is adopted. After a read failure
// and a new set-up it can be 2: the old link's report makes it 1, and the event is set when the
// new link's report brings it to 0.
void CUdpListener::OnLinkClosed(Net::Io::LinkHandle, uintptr_t) {
  CFrameworkLock lock;
  if (--linksOpen_ == 0) linksClosed_.Set();
}

bool CUdpListener::SendTo(uint32_t address, uint16_t port, const void* data, uint32_t length,
                          Udp::SUdpError* error) {
  if (state_ != kStateOperational || link_ == Net::Io::kNoLink) {
    if (error) *error = {-1, "State is not UP, so we can not send"};
    return false;
  }
  int systemError = 0;
  if (port_.SendToNow(link_, {address, port}, data, length, systemError)) return true;
  if (error) *error = {systemError, Format("Send error WSAError[%u]", static_cast<unsigned>(systemError))};
  return false;
}

// Deletes nothing: the flag makes Run stop, or SetUp drop a socket it is still making. Callers
// hold the framework lock.
void CUdpListener::RequestClose() {
  closeRequested_ = true;
  CloseLink();
  wake_.Set();
}

}  // namespace Zorv::Ng::Connections
