// The DNS worker: resolves names on a worker thread of its own, through
// the system resolver (c-ares here, with our own reader for its raw
// answers) or through a web page that answers DNS questions. A requester
// queues a query and later hears IDnsQuerySuccess (the addresses, names and
// texts found) or IDnsQueryFailed (the worker's error text and code).
// Queries run one after the other, in queue order.
//
//   CDnsQuery& worker = CDnsQuery::GetInstance();
//   worker.Start(&FrameworkLock());                  // once, at start-up
//   worker.Query("cs.example.test", CDnsQuery::kTypeAddress, this, context);
//   ...  IDnsQuerySuccess(context, addresses, names, texts)  // on the worker, lock held
//   worker.Cancel(this);                             // nothing more for this requester
//
// The system resolver asks the system's DNS servers (DnsServers.h, which
// tests point elsewhere) or the server a query names, over UDP (falling
// back to TCP for a truncated answer) or over TCP only. It has no cache and
// no hosts file: every query goes on the wire. A dotted IPv4 address as the
// name asks for its PTR record. The web page is asked as
// "<page>?dnsrequest=<name>" (percent-encoded, https unless the page names
// its scheme) through the framework web requests.
//
// Threading: Start, Stop, Query and Cancel are safe from any thread; Stop
// waits for the worker thread, so it is called without the lock given to
// Start. Callbacks run on the worker thread with that lock held; a
// requester may queue or cancel from inside them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Synchronization {
class MeasuredCriticalSection;
}
namespace Zorv::Ng::Dns {
class CAresResolver;
}

namespace Zorv::Ng::DnsOld {

class IDnsQuery {
 public:
  // The text and code are the worker's; valid for the duration of the call.
  virtual void IDnsQueryFailed(uint32_t context, const std::string& errorText, const uint32_t& errorCode) = 0;
  // The arrays are the worker's; valid for the duration of the call.
  virtual void IDnsQuerySuccess(uint32_t context, const std::vector<std::string>& addresses,
                                const std::vector<std::string>& names, const std::vector<std::string>& texts) = 0;

 protected:
  ~IDnsQuery() = default;
};

class CDnsQuery {
 public:
  static constexpr uint32_t kTypeAddress = 0;
  static constexpr uint32_t kTypeText = 1;
  // Resolver options a query may add. Only kOptionUseTcpOnly changes what
  // this resolver does: it never caches and never reads a hosts file, so
  // the others hold already.
  static constexpr uint32_t kOptionUseTcpOnly = 0x2;
  static constexpr uint32_t kOptionBypassCache = 0x8;
  static constexpr uint32_t kOptionNoLocalName = 0x20;
  static constexpr uint32_t kOptionNoHostsFile = 0x40;
  static constexpr uint32_t kOptionWireOnly = 0x100;

  // Modes of a queued query.
  static constexpr uint32_t kModeResolver = 0;
  static constexpr uint32_t kModeResolverTcp = 1;
  static constexpr uint32_t kModeWebPage = 2;

  struct TDnsQuery {
    std::string name;
    std::string server;  // the name server (modes 0, 1) or the web page (mode 2); empty: the system's servers
    uint32_t type = kTypeAddress;
    uint32_t mode = kModeResolver;
    IDnsQuery* requester = nullptr;
    uint32_t context = 0;
    uint32_t options = 0;
  };

  CDnsQuery();
  ~CDnsQuery();
  CDnsQuery(const CDnsQuery&) = delete;
  CDnsQuery& operator=(const CDnsQuery&) = delete;

  static CDnsQuery& GetInstance();

  // Starts the worker thread with `lock` guarding its queue and its
  // callbacks; true when it runs (or already ran). A null lock marks the
  // worker started without a thread: it then refuses every query.
  bool Start(Synchronization::MeasuredCriticalSection* lock);
  // Ends the worker thread after the query in hand; queued queries stay
  // unanswered (a later Start does not answer them either). Called without
  // holding the lock given to Start.
  void Stop();

  bool Query(const std::string& name, uint32_t type, IDnsQuery* requester, uint32_t context);
  bool Query(const std::string& name, uint32_t type, uint32_t options, IDnsQuery* requester, uint32_t context);
  // At the name server `server`: a dotted address, or a name resolved first.
  bool Query(const std::string& name, const std::string& server, uint32_t type, IDnsQuery* requester,
             uint32_t context);
  bool QueryHttp(const std::string& name, const std::string& webAddress, uint32_t type, IDnsQuery* requester,
                 uint32_t context);
  // Drops every queued query of `requester`; a query of it that runs now
  // ends without a callback.
  void Cancel(IDnsQuery* requester);

  // How long a server has to answer, and how often each is asked (tests
  // make a silent server fail fast). Takes effect at the next Start.
  void SetResolverTimeout(uint32_t timeoutMs, uint32_t tries);

  const std::string& ErrorText() const { return errorText_; }
  uint32_t ErrorCode() const { return errorCode_; }

 private:
  bool Enqueue(TDnsQuery query);
  void Run();
  // Executes one query without the lock; fills the result arrays.
  bool Execute(const TDnsQuery& query);
  bool ExecuteResolver(const TDnsQuery& query);
  bool ExecuteWebPage(const TDnsQuery& query);
  // The addresses of a name server given by name.
  bool ResolveServer(const TDnsQuery& query, std::vector<std::string>& servers);

  Synchronization::MeasuredCriticalSection* lock_ = nullptr;
  bool started_ = false;
  std::unique_ptr<Dns::CAresResolver> resolver_;
  std::unique_ptr<Platform::CThread> thread_;
  Platform::CEvent stopEvent_;
  Platform::CEvent queueEvent_;
  IDnsQuery* currentRequester_ = nullptr;  // guarded by lock_
  std::deque<TDnsQuery> queue_;            // guarded by lock_
  // The worker's last error; written by the worker thread, and by Start
  // and Query while no worker thread runs.
  std::string errorText_;
  uint32_t errorCode_ = 0;
  std::vector<std::string> addresses_, names_, texts_;  // the worker thread's
  uint32_t timeoutMs_ = 3000;
  uint32_t tries_ = 2;
};

// Where one resolver query leaves its outcome: the records found, or why
// there are none (the text and code of a failure replace the ones before).
struct SResolverAnswer {
  std::vector<std::string>& addresses;
  std::vector<std::string>& names;
  std::vector<std::string>& texts;
  std::string& errorText;
  uint32_t& errorCode;
};

// One query of the system resolver at `servers` (dotted addresses), for the
// address (kTypeAddress) or text (kTypeText) records of `name`; a dotted
// address asks for its PTR record instead, over TCP only when
// `reverseTcpOnly` says so. Appends the addresses, the aliases and pointer
// names and the texts found; true when there was at least one. Blocks
// until the servers answered or gave up; shared by both DNS workers.
bool AskResolver(Dns::CAresResolver& resolver, const std::string& name, uint32_t type, bool tcpOnly,
                 bool reverseTcpOnly, const std::vector<std::string>& servers, SResolverAnswer& answer);

}  // namespace Zorv::Ng::DnsOld
