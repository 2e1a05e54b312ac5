/*
 * Answers queued DNS questions one at a time on a worker thread. The public calls append an entry
 * under the lock given to Start and set an event; the worker takes the front entry, executes it
 * without the lock, and takes the lock again to report. The result arrays are scratch space that
 * is cleared before each query, so a requester has to copy what it wants to keep during the
 * callback. Resolver queries and web page queries fill the same arrays and error fields, which
 * lets one reporting path serve both.
 */
#include "net/dns/DnsQuery.h"

#include <arpa/inet.h>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/dns/AresResolver.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsServiceTexts.h"
#include "net/dns/WebDnsPage.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng::DnsOld {

namespace {

std::string ReverseName(const std::string& address) {
  in_addr parsed{};
  inet_pton(AF_INET, address.c_str(), &parsed);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
  return Platform::Format("%u.%u.%u.%u.in-addr.arpa", bytes[3], bytes[2], bytes[1], bytes[0]);
}

}  // namespace

CDnsQuery::CDnsQuery() = default;

// The worker's function uses this object's members, so the thread must have ended before they are
// destroyed.
CDnsQuery::~CDnsQuery() { Stop(); }

CDnsQuery& CDnsQuery::GetInstance() {
  static CDnsQuery instance;
  return instance;
}

void CDnsQuery::SetResolverTimeout(uint32_t timeoutMs, uint32_t tries) {
  timeoutMs_ = timeoutMs;
  tries_ = tries;
}

bool CDnsQuery::Start(Synchronization::MeasuredCriticalSection* lock) {
  ZORV_TRACE_SCOPE();
  // A second Start changes nothing: the worker keeps the lock it was first given.
  if (started_) return true;
  lock_ = lock;
  resolver_ = std::make_unique<Dns::CAresResolver>();
  const int status = resolver_->Init(timeoutMs_, tries_);
  if (status != 0) {
    errorCode_ = static_cast<uint32_t>(status);
    // Failures to start are appended to the error text, whereas a failing query replaces it.
    errorText_ += Platform::Format("Unable to start the resolver (%s)", Dns::CAresResolver::StatusText(status).c_str());
    resolver_.reset();
  } else if (lock_) {
    // A stop signal left over from an earlier run would end the new worker before its first query.
    stopEvent_.Reset();
    queueEvent_.Reset();
    thread_ = std::make_unique<Platform::CThread>();
    if (thread_->Start("DnsQuery", [this] { Run(); })) {
      started_ = true;
    } else {
      errorCode_ = Platform::GetLastError();
      errorText_ += "Unable to start the workerthread";
      thread_.reset();
    }
  } else {
    started_ = true;
  }
  // After a failed thread start the resolver still exists; Stop releases it and empties the queue.
  if (!started_) Stop();
  return started_;
}

// The worker takes the lock to report the query in hand before it looks at the stop event again,
// so a caller holding that lock would wait in Join forever.
void CDnsQuery::Stop() {
  if (thread_) {
    stopEvent_.Set();
    thread_->Join();
    thread_.reset();
  }
  if (lock_) {
    // Dropped, not kept for the next start: their requesters may be gone.
    lock_->Lock();
    queue_.clear();
    lock_->Unlock();
  }
  // Comes after the join because the running query uses the resolver.
  resolver_.reset();
  started_ = false;
}

// The braces fill TDnsQuery in member order: name, server, type, mode, requester, context,
// options. An empty server selects the system's servers.
bool CDnsQuery::Query(const std::string& name, uint32_t type, IDnsQuery* requester, uint32_t context) {
  return Enqueue({name, "", type, kModeResolver, requester, context, 0});
}

bool CDnsQuery::Query(const std::string& name, uint32_t type, uint32_t options, IDnsQuery* requester,
                      uint32_t context) {
  return Enqueue({name, "", type, kModeResolver, requester, context, options});
}

bool CDnsQuery::Query(const std::string& name, const std::string& server, uint32_t type, IDnsQuery* requester,
                      uint32_t context) {
  return Enqueue({name, server, type, kModeResolver, requester, context, 0});
}

// The page's address travels in the server field; the mode tells the worker how to read it.
bool CDnsQuery::QueryHttp(const std::string& name, const std::string& webAddress, uint32_t type,
                          IDnsQuery* requester, uint32_t context) {
  return Enqueue({name, webAddress, type, kModeWebPage, requester, context, 0});
}

bool CDnsQuery::Enqueue(TDnsQuery query) {
  // Without a lock, before any Start or after one with null, the call is refused and no error is
  // recorded. After a Stop the lock is still known but the thread is gone, and the branch below
  // records one.
  if (!lock_) return false;
  if (!thread_) {
    errorCode_ = Platform::GetLastError();
    errorText_ += "The class is not inited";
    return false;
  }
  // Requesters may queue from inside a callback, where this thread already holds the lock, so the
  // lock has to be re-entrant.
  lock_->Lock();
  queue_.push_back(std::move(query));
  queueEvent_.Set();
  lock_->Unlock();
  return true;
}

void CDnsQuery::Cancel(IDnsQuery* requester) {
  if (!lock_) return;
  lock_->Lock();
  // The running query is not interrupted; it only loses its receiver. Callbacks are made under the
  // same lock, so once Cancel has returned to another thread no callback to this requester is in
  // progress or still to come from earlier queries.
  if (currentRequester_ == requester) currentRequester_ = nullptr;
  std::erase_if(queue_, [requester](const TDnsQuery& query) { return query.requester == requester; });
  lock_->Unlock();
}

// Every query goes back through the wait, so a stop is noticed between two queries even when the
// queue is full.
void CDnsQuery::Run() {
  for (;;) {
    // The stop event comes first when both are set.
    if (Platform::WaitAny({&stopEvent_, &queueEvent_}, Platform::kInfinite) != 1) return;
    lock_->Lock();
    // The event can be set with nothing queued, for example when Cancel removed the entry before
    // the worker woke.
    if (queue_.empty()) {
      lock_->Unlock();
      continue;
    }
    const TDnsQuery query = queue_.front();
    queue_.pop_front();
    // Set under the same hold of the lock as the removal from the queue, so that Cancel finds the
    // query either in the queue or here.
    currentRequester_ = query.requester;
    lock_->Unlock();

    addresses_.clear();
    names_.clear();
    texts_.clear();
    const bool succeeded = Execute(query);

    lock_->Lock();
    // Read again under the lock, since Cancel may have cleared it while the query ran.
    if (IDnsQuery* requester = currentRequester_) {
      currentRequester_ = nullptr;
      if (succeeded) {
        requester->IDnsQuerySuccess(query.context, addresses_, names_, texts_);
      } else {
        requester->IDnsQueryFailed(query.context, errorText_, errorCode_);
      }
    }
    // One query per wake-up.
    if (!queue_.empty()) queueEvent_.Set();
    lock_->Unlock();
  }
}

bool CDnsQuery::Execute(const TDnsQuery& query) {
  switch (query.mode) {
    case kModeResolver:
    case kModeResolverTcp:
      return ExecuteResolver(query);
    case kModeWebPage:
      return ExecuteWebPage(query);
    default:
      return false;
  }
}

bool CDnsQuery::ResolveServer(const TDnsQuery& query, std::vector<std::string>& servers) {
  TDnsQuery nested = query;
  // The copy keeps the mode and options, so a query restricted to TCP finds its server over TCP
  // too. Clearing the server sends the nested query to the system's servers and ends the recursion
  // after one step.
  nested.name = query.server;
  nested.server.clear();
  nested.type = kTypeAddress;
  const bool resolved = ExecuteResolver(nested);
  // The nested query left its result in the shared arrays. All three are emptied so that the name
  // server's own addresses and aliases do not show up in the requester's answer.
  servers = std::move(addresses_);
  addresses_.clear();
  names_.clear();
  texts_.clear();
  if (!resolved) {
    errorText_ = Platform::Format("{%s}The address of remote dns server %s could not be resolved (%s)",
                                  query.name.c_str(), query.server.c_str(), errorText_.c_str());
    return false;
  }
  // Possible although the query succeeded: an alias alone already counts as an answer.
  if (servers.empty()) {
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}No valid address found for remote dns server %s", query.name.c_str(),
                                  query.server.c_str());
    return false;
  }
  return true;
}

bool CDnsQuery::ExecuteResolver(const TDnsQuery& query) {
  if (!resolver_) {
    errorCode_ = Platform::GetLastError();
    errorText_ = Platform::Format("{%s}The dns libraries where not loaded", query.name.c_str());
    return false;
  }
  bool tcpOnly = query.mode == kModeResolverTcp || (query.options & kOptionUseTcpOnly) != 0;
  std::vector<std::string> servers;
  if (query.server.empty()) {
    servers = Dns::ReadSystemDnsServers();
  } else if (Dns::IsDottedAddress(query.server)) {
    servers = {query.server};
  } else if (!ResolveServer(query, servers)) {
    return false;
  }
  // Holds references to the members, so AskResolver writes straight into the worker's results and
  // error fields.
  SResolverAnswer answer{addresses_, names_, texts_, errorText_, errorCode_};
  // A reverse lookup keeps only the query's own options.
  return AskResolver(*resolver_, query.name, query.type, tcpOnly, (query.options & kOptionUseTcpOnly) != 0,
                     servers, answer);
}

bool AskResolver(Dns::CAresResolver& resolver, const std::string& queried, uint32_t type, bool tcpOnly,
                 bool reverseTcpOnly, const std::vector<std::string>& servers, SResolverAnswer& answer) {
  std::string name = queried;
  int recordType = type == CDnsQuery::kTypeText ? Dns::kRecordTxt : Dns::kRecordA;
  if (Dns::IsDottedAddress(name)) {
    name = ReverseName(name);
    recordType = Dns::kRecordPtr;
    tcpOnly = reverseTcpOnly;
  }
  std::vector<uint8_t> raw;
  const int status = resolver.Ask(tcpOnly, servers, name, recordType, raw);
  if (status != 0) {
    answer.errorCode = static_cast<uint32_t>(status);
    answer.errorText = Platform::Format("{%s}QueryDns returned status {%d}{%s}", name.c_str(), status,
                                        Dns::CAresResolver::StatusText(status).c_str());
    return false;
  }
  Dns::SDnsMessage message;
  Dns::ReadDnsMessage(raw.data(), raw.size(), message);
  // Tracked apart from the arrays, because these are appended to and may hold entries from before
  // the call.
  bool taken = false;
  // Records are sorted by their own type, not the one asked for. An address query for a name with
  // an alias therefore adds the alias's target to names and the target's addresses to addresses.
  for (const Dns::SDnsRecord& record : message.answers) {
    switch (record.type) {
      case Dns::kRecordA:
        answer.addresses.push_back(record.data);
        taken = true;
        break;
      case Dns::kRecordCname:
      case Dns::kRecordPtr:
        answer.names.push_back(record.data);
        taken = true;
        break;
      case Dns::kRecordTxt:
        answer.texts.insert(answer.texts.end(), record.texts.begin(), record.texts.end());
        taken = taken || !record.texts.empty();
        break;
      default:
        break;
    }
  }
  if (!taken) {
    // Code 0 marks a server that answered without usable records; a failed query carries the
    // resolver's nonzero status.
    answer.errorCode = 0;
    answer.errorText = Platform::Format("{%s}The dns returned no address, cname or text", name.c_str());
  }
  return taken;
}

// The query's type plays no part here: the URL is built from the page and the name alone, and the
// lines of the page decide what is filled in.
bool CDnsQuery::ExecuteWebPage(const TDnsQuery& query) {
  if (query.server.empty()) {
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}No http dns server specified", query.name.c_str());
    return false;
  }
  std::vector<std::string> lines;
  std::string failure;
  switch (Dns::FetchWebDnsPage(Dns::WebDnsUrl(query.server, query.name), &stopEvent_, lines, failure)) {
    case Dns::EWebPage::NotStarted:
      errorCode_ = Platform::GetLastError();
      errorText_ = Platform::Format("{%s}The web page could not be asked", query.name.c_str());
      return false;
    case Dns::EWebPage::Stopped:
      // Should the fetch have used up the signal, Run would go back to waiting and Stop would hang
      // in its join.
      stopEvent_.Set();  // for the worker's loop
      errorCode_ = 0;
      errorText_ = Platform::Format("{%s}The worker stopped", query.name.c_str());
      return false;
    // A failed fetch goes on as well, because lines that arrived before the failure may still hold
    // an answer.
    case Dns::EWebPage::Failed:
    case Dns::EWebPage::Read:
      break;
  }
  const bool failed = !failure.empty();
  bool taken = false;
  using EKind = Dns::SWebDnsLine::EKind;
  for (const std::string& text : lines) {
    const Dns::SWebDnsLine line = Dns::ReadWebDnsLine(text);
    switch (line.kind) {
      case EKind::Address:
        if (Dns::IsDottedAddress(line.value)) {
          addresses_.push_back(line.value);
          taken = true;
        }
        break;
      case EKind::Name:
      case EKind::CName:
        names_.push_back(line.value);
        taken = true;
        break;
      case EKind::Text:
        texts_.push_back(line.value);
        taken = true;
        break;
      case EKind::ErrorCode:
        // An error code or message from the page does not fail the query by itself: with a usable
        // address beside it the query succeeds, and without any result the two are what the
        // requester is told.
        if (line.code) errorCode_ = static_cast<uint32_t>(*line.code);
        break;
      case EKind::ErrorMessage:
        errorText_ = line.value;
        break;
      case EKind::None:
        break;
    }
  }
  // The fetch's own failure replaces what the page reported, but only when nothing usable was
  // read.
  if (failed && !taken) {
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}%s", query.name.c_str(), failure.c_str());
  }
  return taken;
}

}  // namespace Zorv::Ng::DnsOld
