#include "net/dns/DnsQuery.h"

#include <ares.h>
#include <arpa/inet.h>
#include <poll.h>

#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsServiceTexts.h"
#include "net/web/WebRequest.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng::DnsOld {

namespace {

constexpr int kClassInternet = 1;

// A query's raw answer, filled by c-ares's callback.
struct SRawAnswer {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<uint8_t> bytes;
};

void OnRawAnswer(void* argument, int status, int, unsigned char* answer, int length) {
  SRawAnswer& raw = *static_cast<SRawAnswer*>(argument);
  raw.done = true;
  raw.status = status;
  if (answer && length > 0) raw.bytes.assign(answer, answer + length);
}

std::string ReverseName(const std::string& address) {
  in_addr parsed{};
  inet_pton(AF_INET, address.c_str(), &parsed);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
  return Platform::Format("%u.%u.%u.%u.in-addr.arpa", bytes[3], bytes[2], bytes[1], bytes[0]);
}

// Waits for the lines of one web request on the worker thread.
class CWebPageWait final : public IWebRequestText {
 public:
  void IWebRequest_Failed(void*, CWebRequest::CWebRequestSession*, const std::string& reason) override {
    std::lock_guard lock(mutex_);
    failure_ = reason;
    failed_ = true;
    done_.Set();
  }
  void IWebRequestText_Line(void*, CWebRequest::CWebRequestSession*, const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  void IWebRequestText_Done(void*, CWebRequest::CWebRequestSession*) override { done_.Set(); }

  Platform::CEvent& Done() { return done_; }
  // After Done: the lines, and the failure when there was one.
  std::vector<std::string> Lines(bool& failed, std::string& failure) {
    std::lock_guard lock(mutex_);
    failed = failed_;
    failure = failure_;
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::string failure_;
  bool failed_ = false;
  Platform::CEvent done_;
};

}  // namespace

// Two c-ares channels: one over UDP (TCP for a truncated answer), one over
// TCP only. The worker runs one query at a time, so it may set a channel's
// servers before each.
struct CDnsQuery::SResolver {
  ares_channel udp = nullptr;
  ares_channel tcp = nullptr;

  ~SResolver() {
    if (udp) ares_destroy(udp);
    if (tcp) ares_destroy(tcp);
  }

  int Init(uint32_t timeoutMs, uint32_t tries) {
    static const int library = ares_library_init(ARES_LIB_INIT_ALL);
    if (library != ARES_SUCCESS) return library;
    ares_options options{};
    options.timeout = static_cast<int>(timeoutMs);
    options.tries = static_cast<int>(tries);
    // In the order given; never a search list.
    options.flags = ARES_FLAG_NOSEARCH;
    const int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_FLAGS | ARES_OPT_NOROTATE;
    int status = ares_init_options(&udp, &options, mask);
    if (status != ARES_SUCCESS) return status;
    options.flags |= ARES_FLAG_USEVC;
    return ares_init_options(&tcp, &options, mask);
  }

  // Asks `servers` for `name` and waits for the raw answer.
  int Ask(bool tcpOnly, const std::vector<std::string>& servers, const std::string& name, int type,
          std::vector<uint8_t>& answer) {
    ares_channel channel = tcpOnly ? tcp : udp;
    std::string list;
    for (const std::string& server : servers) list += (list.empty() ? "" : ",") + server;
    const int status = ares_set_servers_csv(channel, list.c_str());
    if (status != ARES_SUCCESS) return status;
    SRawAnswer raw;
    ares_query(channel, name.c_str(), kClassInternet, type, OnRawAnswer, &raw);
    while (!raw.done) Wait(channel);
    answer = std::move(raw.bytes);
    return raw.status;
  }

  // One round of the channel's sockets and time-outs.
  static void Wait(ares_channel channel) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const short events = static_cast<short>((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) |
                                              (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
      if (events) fds[count++] = {sockets[i], events, 0};
    }
    timeval limit{}, next{};
    limit.tv_sec = 1;
    const timeval* wait = ares_timeout(channel, &limit, &next);
    const int ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
    if (poll(fds, count, ms) <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // the time-outs
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      const bool writable = fds[i].revents & POLLOUT;
      ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
};

CDnsQuery::CDnsQuery() = default;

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
  if (started_) return true;
  lock_ = lock;
  resolver_ = std::make_unique<SResolver>();
  const int status = resolver_->Init(timeoutMs_, tries_);
  if (status != ARES_SUCCESS) {
    errorCode_ = static_cast<uint32_t>(status);
    errorText_ += Platform::Format("Unable to start the resolver (%s)", ares_strerror(status));
    resolver_.reset();
  } else if (lock_) {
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
  if (!started_) Stop();
  return started_;
}

void CDnsQuery::Stop() {
  if (thread_) {
    stopEvent_.Set();
    thread_->Join();
    thread_.reset();
  }
  resolver_.reset();
  started_ = false;
}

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

bool CDnsQuery::QueryHttp(const std::string& name, const std::string& webAddress, uint32_t type,
                          IDnsQuery* requester, uint32_t context) {
  return Enqueue({name, webAddress, type, kModeWebPage, requester, context, 0});
}

bool CDnsQuery::Enqueue(TDnsQuery query) {
  if (!lock_) return false;
  if (!thread_) {
    errorCode_ = Platform::GetLastError();
    errorText_ += "The class is not inited";
    return false;
  }
  lock_->Lock();
  queue_.push_back(std::move(query));
  queueEvent_.Set();
  lock_->Unlock();
  return true;
}

void CDnsQuery::Cancel(IDnsQuery* requester) {
  if (!lock_) return;
  lock_->Lock();
  if (currentRequester_ == requester) currentRequester_ = nullptr;
  std::erase_if(queue_, [requester](const TDnsQuery& query) { return query.requester == requester; });
  lock_->Unlock();
}

void CDnsQuery::Run() {
  for (;;) {
    // The stop event comes first when both are set.
    if (Platform::WaitAny({&stopEvent_, &queueEvent_}, Platform::kInfinite) != 1) return;
    lock_->Lock();
    if (queue_.empty()) {
      lock_->Unlock();
      continue;
    }
    const TDnsQuery query = queue_.front();
    queue_.pop_front();
    currentRequester_ = query.requester;
    lock_->Unlock();

    addresses_.clear();
    names_.clear();
    texts_.clear();
    const bool succeeded = Execute(query);

    lock_->Lock();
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
  nested.name = query.server;
  nested.server.clear();
  nested.type = kTypeAddress;
  const bool resolved = ExecuteResolver(nested);
  servers = std::move(addresses_);
  addresses_.clear();
  names_.clear();
  texts_.clear();
  if (!resolved) {
    errorText_ = Platform::Format("{%s}The address of remote dns server %s could not be resolved (%s)",
                                  query.name.c_str(), query.server.c_str(), errorText_.c_str());
    return false;
  }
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
  std::string name = query.name;
  int type = query.type == kTypeText ? Dns::kRecordTxt : Dns::kRecordA;
  if (Dns::IsDottedAddress(name)) {
    name = ReverseName(name);
    type = Dns::kRecordPtr;
    // A reverse lookup keeps only the query's own options.
    tcpOnly = (query.options & kOptionUseTcpOnly) != 0;
  }
  std::vector<uint8_t> raw;
  const int status = resolver_->Ask(tcpOnly, servers, name, type, raw);
  if (status != ARES_SUCCESS) {
    errorCode_ = static_cast<uint32_t>(status);
    errorText_ = Platform::Format("{%s}QueryDns returned status {%d}{%s}", name.c_str(), status,
                                  ares_strerror(status));
    return false;
  }
  Dns::SDnsMessage message;
  Dns::ReadDnsMessage(raw.data(), raw.size(), message);
  bool taken = false;
  for (const Dns::SDnsRecord& record : message.answers) {
    switch (record.type) {
      case Dns::kRecordA:
        addresses_.push_back(record.data);
        taken = true;
        break;
      case Dns::kRecordCname:
      case Dns::kRecordPtr:
        names_.push_back(record.data);
        taken = true;
        break;
      case Dns::kRecordTxt:
        texts_.insert(texts_.end(), record.texts.begin(), record.texts.end());
        taken = taken || !record.texts.empty();
        break;
      default:
        break;
    }
  }
  if (!taken) {
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}The dns returned no address, cname or text", name.c_str());
  }
  return taken;
}

bool CDnsQuery::ExecuteWebPage(const TDnsQuery& query) {
  if (query.server.empty()) {
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}No http dns server specified", query.name.c_str());
    return false;
  }
  const std::string url = Dns::WebDnsUrl(query.server, query.name);
  CWebPageWait wait;
  CWebRequest::CWebRequestSession* session = nullptr;
  {
    CFrameworkLock lock;
    if (!CWebRequest::GetInstance().RequestText(url.c_str(), &wait, nullptr, session)) {
      errorCode_ = Platform::GetLastError();
      errorText_ = Platform::Format("{%s}The web page could not be asked", query.name.c_str());
      return false;
    }
  }
  if (Platform::WaitAny({&stopEvent_, &wait.Done()}, Platform::kInfinite) != 1) {
    // Stopping: the request reports nothing after its cancel.
    CFrameworkLock lock;
    if (!wait.Done().IsSet()) CWebRequest::GetInstance().Cancel(session);
    stopEvent_.Set();  // for the worker's loop
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}The worker stopped", query.name.c_str());
    return false;
  }
  {
    // The report ran under the framework lock: once it is ours, the web
    // thread has left `wait`.
    CFrameworkLock lock;
  }
  bool failed = false;
  std::string failure;
  bool taken = false;
  using EKind = Dns::SWebDnsLine::EKind;
  for (const std::string& text : wait.Lines(failed, failure)) {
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
        if (line.code) errorCode_ = static_cast<uint32_t>(*line.code);
        break;
      case EKind::ErrorMessage:
        errorText_ = line.value;
        break;
      case EKind::None:
        break;
    }
  }
  if (failed && !taken) {
    errorCode_ = 0;
    errorText_ = Platform::Format("{%s}%s", query.name.c_str(), failure.c_str());
  }
  return taken;
}

}  // namespace Zorv::Ng::DnsOld
