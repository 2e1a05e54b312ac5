// The client engines' DNS worker: resolves names on a worker thread of its
// own through the system resolver (c-ares at the system's DNS servers, with
// our own reader for its raw answers, as the framework's DNS worker does,
// net/dns/DnsQuery.h). A requester queues a query and later hears
// IDnsQuerySuccess (the addresses, names and texts found) or
// IDnsQueryFailed (the worker's error text and code). Queries run one
// after the other, in queue order.
//
// One worker serves every client TCP engine of the process: each running
// engine counts itself in with Start and out with Stop (its resolver,
// ZorvAsyncSocketDns.h, does both); the thread runs while one is counted.
//
//   CZorvAsyncSocket::CDnsQuery& worker = CZorvAsyncSocket::CDnsQuery::GetInstance();
//   worker.Start();
//   worker.Query("cs.example.test", CZorvAsyncSocket::CDnsQuery::kTypeAddress, this, context);
//   ...  IDnsQuerySuccess(context, addresses, names, texts)   // on the worker
//   worker.Cancel(this);   // before `this` goes: nothing more reaches it
//   worker.Stop();
//
// A dotted IPv4 address as the name asks for its PTR record. There is no
// cache and no hosts file: every query goes on the wire, over UDP (TCP for a
// truncated answer).
//
// Threading: Start, Stop, Query and Cancel are safe from any thread; a
// requester may queue or cancel from inside its callbacks. The worker holds
// a lock of its own around each callback and Cancel takes it: once Cancel
// returns, no callback of that requester runs or follows, so it is called
// before the requester goes, and without a lock the requester's callbacks
// take. Stop waits for the query in hand; it is never called from a
// callback.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/client/ZorvAsyncSocket.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Dns {
class CAresResolver;
}

class CZorvAsyncSocket::IDnsQuery {
 public:
  // The text and code are the worker's; valid for the duration of the call.
  virtual void IDnsQueryFailed(uintptr_t context, const std::string& errorText, const uint32_t& errorCode) = 0;
  // The arrays are the worker's; valid for the duration of the call.
  virtual void IDnsQuerySuccess(uintptr_t context, const std::vector<std::string>& addresses,
                                const std::vector<std::string>& names, const std::vector<std::string>& texts) = 0;

 protected:
  ~IDnsQuery() = default;
};

class CZorvAsyncSocket::CDnsQuery {
 public:
  static constexpr uint32_t kTypeAddress = 0;
  static constexpr uint32_t kTypeText = 1;

  CDnsQuery();
  // Ends the thread, whoever is still counted.
  ~CDnsQuery();
  CDnsQuery(const CDnsQuery&) = delete;
  CDnsQuery& operator=(const CDnsQuery&) = delete;

  static CDnsQuery& GetInstance();

  // Counts one more user; the first starts the thread. True while the
  // thread runs (false: the worker refuses queries, ErrorText says why).
  bool Start();
  // Counts one user less; the last ends the thread after the query in
  // hand. Queued queries stay unanswered until the next Start.
  void Stop();
  bool IsRunning();

  // Queues a query; false (nothing is reported then) while no thread runs.
  bool Query(const std::string& name, uint32_t type, IDnsQuery* requester, uintptr_t context);
  // Drops every queued query of `requester`; a query of it that runs now
  // ends without a callback, and a callback of it in progress has ended.
  void Cancel(IDnsQuery* requester);

  // How long a server has to answer, and how often each is asked (tests
  // make a silent server fail fast). Takes effect at the next start of the
  // thread.
  void SetResolverTimeout(uint32_t timeoutMs, uint32_t tries);

  std::string ErrorText();
  uint32_t ErrorCode();

 private:
  struct TDnsQuery {
    std::string name;
    uint32_t type = kTypeAddress;
    IDnsQuery* requester = nullptr;
    uintptr_t context = 0;
  };

  void Run();
  bool Execute(const TDnsQuery& query);
  void StopThread();

  std::mutex runMutex_;  // Start and Stop
  uint32_t users_ = 0;   // guarded by runMutex_
  std::unique_ptr<Zorv::Platform::CThread> thread_;
  Zorv::Platform::CEvent stopEvent_;
  Zorv::Platform::CEvent queueEvent_;

  std::mutex queueMutex_;  // the queue and the fields below it
  std::deque<TDnsQuery> queue_;
  IDnsQuery* currentRequester_ = nullptr;
  bool running_ = false;
  uint32_t timeoutMs_ = 3000;
  uint32_t tries_ = 2;

  // Held around each callback and by Cancel.
  Zorv::Platform::CRecursiveMutex callbackLock_;

  // The worker thread's own; read by callbacks on it. While no thread runs
  // Start and Query write them under queueMutex_.
  std::unique_ptr<Zorv::Ng::Dns::CAresResolver> resolver_;
  std::string errorText_;
  uint32_t errorCode_ = 0;
  std::vector<std::string> addresses_, names_, texts_;
};
