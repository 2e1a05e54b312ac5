/*
 * Runs DNS queries one at a time on a single thread shared by counted users. Query appends to a
 * queue and sets an event; Run takes one entry, executes it with no lock held, then calls the
 * requester under callbackLock_. Cancel clears currentRequester_, which makes the query in hand
 * end unreported. Where locks nest, runMutex_ or callbackLock_ is taken before queueMutex_.
 */
#include "net/client/ZorvAsyncSocketDnsQuery.h"

#include <utility>

#include "net/dns/AresResolver.h"
#include "net/dns/DnsQuery.h"
#include "net/dns/DnsServers.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace {

// Linux keeps 15 characters of a thread's name.
constexpr const char* kThreadName = "ClientDnsQuery";

}  // namespace

CZorvAsyncSocket::CDnsQuery::CDnsQuery() = default;

CZorvAsyncSocket::CDnsQuery::~CDnsQuery() {
  std::lock_guard<std::mutex> hold(runMutex_);
  users_ = 0;
  StopThread();
}

CZorvAsyncSocket::CDnsQuery& CZorvAsyncSocket::CDnsQuery::GetInstance() {
  static CDnsQuery instance;
  return instance;
}

void CZorvAsyncSocket::CDnsQuery::SetResolverTimeout(uint32_t timeoutMs, uint32_t tries) {
  std::lock_guard<std::mutex> hold(queueMutex_);
  timeoutMs_ = timeoutMs;
  tries_ = tries;
}

bool CZorvAsyncSocket::CDnsQuery::Start() {
  std::lock_guard<std::mutex> hold(runMutex_);
  // Counted before a failure can return, so a Start that returned false still needs its Stop. A
  // later Start tries again, since thread_ is null after a failure.
  ++users_;
  if (thread_) return true;
  std::lock_guard<std::mutex> queue(queueMutex_);
  auto resolver = std::make_unique<Zorv::Ng::Dns::CAresResolver>();
  const int status = resolver->Init(timeoutMs_, tries_);
  if (status != 0) {
    errorCode_ = static_cast<uint32_t>(status);
    errorText_ += Zorv::Platform::Format("Unable to start the resolver (%s)",
                                         Zorv::Ng::Dns::CAresResolver::StatusText(status).c_str());
    return false;
  }
  resolver_ = std::move(resolver);
  // A stop event still set from an earlier run would end the new thread at its first wait.
  stopEvent_.Reset();
  queueEvent_.Reset();
  thread_ = std::make_unique<Zorv::Platform::CThread>();
  if (!thread_->Start(kThreadName, [this] { Run(); })) {
    errorCode_ = Zorv::Platform::GetLastError();
    errorText_ += "Unable to start the workerthread";
    thread_.reset();
    resolver_.reset();
    return false;
  }
  running_ = true;
  // Queries left from an earlier run get their turn.
  if (!queue_.empty()) queueEvent_.Set();
  return true;
}

void CZorvAsyncSocket::CDnsQuery::Stop() {
  std::lock_guard<std::mutex> hold(runMutex_);
  if (users_ == 0) return;
  if (--users_ == 0) StopThread();
}

void CZorvAsyncSocket::CDnsQuery::StopThread() {
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    // Cleared before the join so that Query refuses from here on and nothing joins the queue after
    // it is emptied below.
    running_ = false;
  }
  if (thread_) {
    stopEvent_.Set();
    // Joined without queueMutex_, which Run still takes to finish the query in hand; holding it
    // here would deadlock.
    thread_->Join();
    thread_.reset();
  }
  {
    // Dropped, not kept for the next start: their requesters may be gone.
    std::lock_guard<std::mutex> queue(queueMutex_);
    queue_.clear();
  }
  resolver_.reset();
}

bool CZorvAsyncSocket::CDnsQuery::IsRunning() {
  std::lock_guard<std::mutex> queue(queueMutex_);
  return running_;
}

bool CZorvAsyncSocket::CDnsQuery::Query(const std::string& name, uint32_t type, IDnsQuery* requester,
                                        uintptr_t context) {
  std::lock_guard<std::mutex> hold(queueMutex_);
  if (!running_) {
    errorText_ += "The class is not inited";
    return false;
  }
  queue_.push_back({name, type, requester, context});
  queueEvent_.Set();
  return true;
}

void CZorvAsyncSocket::CDnsQuery::Cancel(IDnsQuery* requester) {
  // Waits out a callback running on the worker. The lock is recursive because a requester may
  // cancel from inside its callback, where Run already holds it.
  std::lock_guard<Zorv::Platform::CRecursiveMutex> callbacks(callbackLock_);
  std::lock_guard<std::mutex> hold(queueMutex_);
  if (currentRequester_ == requester) currentRequester_ = nullptr;
  std::erase_if(queue_, [requester](const TDnsQuery& query) { return query.requester == requester; });
}

std::string CZorvAsyncSocket::CDnsQuery::ErrorText() {
  std::lock_guard<std::mutex> hold(queueMutex_);
  return errorText_;
}

uint32_t CZorvAsyncSocket::CDnsQuery::ErrorCode() {
  std::lock_guard<std::mutex> hold(queueMutex_);
  return errorCode_;
}

void CZorvAsyncSocket::CDnsQuery::Run() {
  for (;;) {
    // The stop event comes first when both are set.
    if (Zorv::Platform::WaitAny({&stopEvent_, &queueEvent_}, Zorv::Platform::kInfinite) != 1) return;
    TDnsQuery query;
    {
      std::lock_guard<std::mutex> hold(queueMutex_);
      if (queue_.empty()) continue;
      query = queue_.front();
      queue_.pop_front();
      // Set under the same lock as the pop, so Cancel finds a query either in the queue or here,
      // never in between.
      currentRequester_ = query.requester;
    }
    addresses_.clear();
    names_.clear();
    texts_.clear();
    const bool succeeded = Execute(query);
    {
      std::lock_guard<Zorv::Platform::CRecursiveMutex> callbacks(callbackLock_);
      IDnsQuery* requester = nullptr;
      {
        std::lock_guard<std::mutex> hold(queueMutex_);
        // Read only once callbackLock_ is held: a Cancel that came first has left null here, and a
        // later one waits until the callback returns.
        requester = std::exchange(currentRequester_, nullptr);
      }
      if (requester && succeeded) {
        requester->IDnsQuerySuccess(query.context, addresses_, names_, texts_);
      } else if (requester) {
        requester->IDnsQueryFailed(query.context, errorText_, errorCode_);
      }
    }
    // One query per wake-up.
    std::lock_guard<std::mutex> hold(queueMutex_);
    // Several Query calls can leave a single signal: with three queued before the first wake-up,
    // two remain now and need the event set again.
    if (!queue_.empty()) queueEvent_.Set();
  }
}

bool CZorvAsyncSocket::CDnsQuery::Execute(const TDnsQuery& query) {
  std::string errorText;
  uint32_t errorCode = 0;
  Zorv::Ng::DnsOld::SResolverAnswer answer{addresses_, names_, texts_, errorText, errorCode};
  const bool found = Zorv::Ng::DnsOld::AskResolver(*resolver_, query.name, query.type, /*tcpOnly=*/false,
                                                   /*reverseTcpOnly=*/false, Zorv::Ng::Dns::ReadSystemDnsServers(),
                                                   answer);
  // A failure replaces the stored text, whereas Start and Query append to it; a success leaves the
  // earlier text and code in place.
  if (!found) {
    std::lock_guard<std::mutex> hold(queueMutex_);
    errorText_ = errorText;
    errorCode_ = errorCode;
  }
  return found;
}
