/*
 * Passes one engine's host lookups to the shared DNS worker and hands the answers back through
 * ResolveDone. The lookup number travels as the query's context, so no table of pending lookups is
 * kept here.
 */
#include "net/client/ZorvAsyncSocketDns.h"

CZorvAsyncSocket::CDns::~CDns() { Exit(); }

bool CZorvAsyncSocket::CDns::Init(CZorvAsyncSocket* owner) {
  std::lock_guard<std::mutex> hold(mutex_);
  owner_ = owner;
  if (counted_) return CDnsQuery::GetInstance().IsRunning();
  // Set even when Start fails, because Start counts the user in either case and Exit's Stop has to
  // balance it.
  counted_ = true;
  return CDnsQuery::GetInstance().Start();
}

void CZorvAsyncSocket::CDns::Exit() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!counted_) return;
  counted_ = false;
  // Cancel is needed besides Stop: while another engine keeps the worker running, Stop leaves this
  // object's queries in the queue.
  CDnsQuery::GetInstance().Cancel(this);
  CDnsQuery::GetInstance().Stop();
}

bool CZorvAsyncSocket::CDns::Resolve(const std::string& host, uint64_t lookup) {
  if (host.empty()) return false;
  return CDnsQuery::GetInstance().Query(host, CDnsQuery::kTypeAddress, this, static_cast<uintptr_t>(lookup));
}

bool CZorvAsyncSocket::CDns::Resolve(CZorvAsyncSocket&, const std::string& host, uint64_t lookup) {
  return Resolve(host, lookup);
}

void CZorvAsyncSocket::CDns::IDnsQueryFailed(uintptr_t context, const std::string&, const uint32_t&) {
  owner_->ResolveDone(context, false, {});
}

void CZorvAsyncSocket::CDns::IDnsQuerySuccess(uintptr_t context, const std::vector<std::string>& addresses,
                                              const std::vector<std::string>&, const std::vector<std::string>&) {
  owner_->ResolveDone(context, !addresses.empty(), addresses.empty() ? std::string() : addresses.front());
}
