/*
 * Finds an address and port for a name under a domain, directly or on a worker thread.
 * HandleDnsQuery asks the system's DNS servers and, as needed, the domain's own name server and a
 * web page, then picks one of the address and port pairs at random; the system's own resolution
 * follows if that fails. Queued lookups report through the callback. Init sets the domain and so
 * comes before lookups, and Exit must end the worker while the object still exists.
 */
#include "net/dns/DnsInterface.h"

#include <arpa/inet.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/dns/AresResolver.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsServiceTexts.h"
#include "net/dns/DnsWrapper.h"
#include "net/dns/WebDnsPage.h"
#include "net/udp/AsyncUdp.h"
#include "platform/Event.h"
#include "platform/SecureRandom.h"
#include "platform/Text.h"
#include "platform/Thread.h"

using namespace Zorv;
using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::CFrameworkUnlock;
namespace NgDns = Zorv::Ng::Dns;

namespace {

constexpr const char* kNameServerLabel = "ns";
// Only queued names are cut to this length; a direct lookup keeps the full name.
constexpr size_t kMaxQueuedName = 127;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Gives 0 on failure too, which is a valid index as long as the list is not empty.
uint32_t RandomBelow(uint32_t bound) {
  uint32_t value = 0;
  return Platform::SecureRandomBelow(bound, value) ? value : 0;
}

// The system's own address resolution, the last way. It blocks: the
// framework lock is let go meanwhile.
bool SystemResolve(const std::string& searchName, uint32_t port, sockaddr_in& address) {
  uint32_t code = 0, systemError = 0;
  CFrameworkUnlock unlock;
  return ResolveHostToSockAddr(searchName.c_str(), static_cast<uint16_t>(port), address, &code, &systemError);
}

}  // namespace

// One lookup, as queued.
struct CDnsInterface::SQuery {
  std::string searchName;
  std::string name;
  uint32_t flags = 0;
  uint32_t port = 0;
  sockaddr_in current{};
  bool useTcp = false;
  // The value of session_ when the lookup was asked for; the worker drops the result once the two
  // differ.
  int32_t session = 0;
  bool needsAlias = false;
  std::string domain;
  std::string nameServer;  // "ns.<domain>"
  std::string webPage;
};

// The worker's queue; the callback and its context are guarded by the
// framework lock.
struct CDnsInterface::SShared {
  std::mutex mutex;
  std::deque<SQuery> queue;  // guarded by mutex
  bool aborted = false;      // guarded by mutex
  Platform::CEvent queued;
  DnsInterfaceResultCallback callback = nullptr;
  void* context = nullptr;
};

CDnsInterface::CDnsInterface() = default;

CDnsInterface::~CDnsInterface() { Exit(); }

void CDnsInterface::SetResolverTimeout(uint32_t timeoutMs, uint32_t tries) {
  timeoutMs_ = timeoutMs;
  tries_ = tries;
}

bool CDnsInterface::Init(const std::string& domain, DnsInterfaceResultCallback callback, void* context) {
  ZORV_TRACE_SCOPE();
  Exit();  // a second Init starts afresh
  NgDns::CAresResolver probe;
  // Exit has already run, so a false here leaves no domain and no worker.
  if (probe.Init(timeoutMs_, tries_) != 0) return false;
  domain_ = Lower(domain);
  // Without a callback there is no worker, and lookups flagged asynchronous run directly.
  if (!callback) return true;
  shared_ = std::make_shared<SShared>();
  {
    CFrameworkLock lock;
    shared_->callback = callback;
    shared_->context = context;
  }
  worker_ = std::make_unique<Platform::CThread>();
  // The thread holds its own reference to the shared state, but `this` is a bare pointer, so Exit
  // has to join before the object goes.
  if (!worker_->Start("DnsInterface", [shared = shared_, this] { Worker(shared, this); })) {
    worker_.reset();
    shared_.reset();
    return false;
  }
  return true;
}

void CDnsInterface::Exit() {
  ZORV_TRACE_SCOPE();
  if (shared_) {
    {
      // The order counts: clearing the callback first stops further reports, and the abort flag is
      // set before the event so that the woken worker sees it. The flag is read only between
      // lookups, so the join waits for one in progress.
      CFrameworkLock lock;
      shared_->callback = nullptr;
      shared_->context = nullptr;
    }
    {
      std::lock_guard lock(shared_->mutex);
      shared_->aborted = true;
    }
    shared_->queued.Set();
    // The worker may wait for the framework lock to drop its last result.
    CFrameworkUnlock unlock;
    if (worker_) worker_->Join();
  }
  worker_.reset();
  shared_.reset();
  domain_.clear();
}

void CDnsInterface::CancelAsyncSession() {
  CFrameworkLock lock;
  // Lookups already queued still run, but their older number keeps their results from the
  // callback.
  ++session_;
}

// `address` is read as well as written: it brings the address used last and takes the new one, so
// it may not be null. A queued lookup returns false like a failed one; its outcome comes through
// the callback.
bool CDnsInterface::GetRandomAddress(std::string name, uint32_t flags, uint32_t port, sockaddr_in* address,
                                     bool useTcp, bool needsAlias) {
  ZORV_TRACE_SCOPE();
  SQuery query;
  name = Lower(std::move(name));
  query.searchName = name + "." + domain_;
  // A name and domain that read as an address ask for its reverse name.
  if (NgDns::IsDottedAddress(query.searchName)) {
    in_addr parsed{};
    inet_pton(AF_INET, query.searchName.c_str(), &parsed);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
    // The bytes are in network order, first octet first: "1.2" in the domain "3.4" becomes
    // 4.3.2.1.in-addr.arpa.
    query.searchName = Platform::Format("%u.%u.%u.%u.in-addr.arpa", bytes[3], bytes[2], bytes[1], bytes[0]);
  }
  query.name = name;
  query.flags = flags;
  query.port = port;
  query.current = *address;
  query.useTcp = useTcp;
  query.session = session_;
  query.needsAlias = needsAlias;
  query.domain = domain_;
  query.nameServer = std::string(kNameServerLabel) + "." + domain_;
  query.webPage = ::Dns::WebDnsPage();
  if (query.webPage.empty()) query.webPage = "https://www." + domain_ + "/dnsserver.aspx";

  if ((flags & kFlagAsynchronous) && shared_) {
    query.searchName.resize(std::min(query.searchName.size(), kMaxQueuedName));
    query.name.resize(std::min(query.name.size(), kMaxQueuedName));
    {
      std::lock_guard lock(shared_->mutex);
      shared_->queue.push_back(std::move(query));
    }
    shared_->queued.Set();
    return false;
  }
  if (HandleDnsQuery(query, address)) return true;
  return SystemResolve(query.searchName, port, *address);
}

void CDnsInterface::Worker(std::shared_ptr<SShared> shared, CDnsInterface* owner) {
  for (;;) {
    SQuery query;
    {
      std::unique_lock lock(shared->mutex);
      while (shared->queue.empty() && !shared->aborted) {
        // The mutex is let go during the wait so that GetRandomAddress can queue and Exit can set
        // the flag; both are checked again afterwards.
        lock.unlock();
        shared->queued.Wait();
        lock.lock();
      }
      if (shared->aborted) return;
      query = std::move(shared->queue.front());
      shared->queue.pop_front();
    }
    sockaddr_in address = query.current;
    bool found = owner->HandleDnsQuery(query, &address);
    if (!found) {
      found = SystemResolve(query.searchName, query.port, address);
    }
    // Held from the check to the end of the call, so that no other thread can cancel or clear the
    // callback in between. The callback therefore runs under the framework lock; it gets 0 for
    // found and 1 for not found.
    CFrameworkLock lock;
    ZORV_TRACE("CDnsInterface::classQueryThread - %s: %s", query.name.c_str(), found ? "found" : "not found");
    if (query.session == owner->session_ && shared->callback) {
      shared->callback(shared->context, query.name, found ? 0 : 1, &address);
    }
  }
}

bool CDnsInterface::HandleDnsQuery(const SQuery& query, sockaddr_in* address) const {
  // Taken here and let go around every blocking step (Resolve, WebLookup),
  // so that a caller holding it keeps no other thread waiting, and the web
  // request, which reports under it, can end.
  CFrameworkLock lock;
  std::vector<sockaddr_in> answers;
  if (!FillAnswerArray(query, answers) || answers.empty()) return false;
  size_t index = RandomBelow(static_cast<uint32_t>(answers.size()));
  // The address used last (the same port and network, the last octet
  // aside) gives way to the next one.
  const sockaddr_in& candidate = answers[index];
  if (candidate.sin_port == query.current.sin_port &&
      (ntohl(candidate.sin_addr.s_addr) >> 8) == (ntohl(query.current.sin_addr.s_addr) >> 8)) {
    index = (index + 1) % answers.size();
  }
  *address = answers[index];
  return true;
}

int CDnsInterface::Resolve(const std::string& name, bool useTcp, const std::vector<std::string>& servers,
                           std::vector<SRecord>& records) const {
  records.clear();
  std::vector<uint8_t> raw;
  int status = 0;
  {
    CFrameworkUnlock unlock;
    NgDns::CAresResolver resolver;
    status = resolver.Init(timeoutMs_, tries_);
    if (status == 0) status = resolver.Ask(useTcp, servers, name, NgDns::kRecordA, raw);
  }
  if (status != 0) return status;
  NgDns::SDnsMessage message;
  // Records read before a break in the message still count, so the result is not checked. A return
  // of 0 does not promise any record.
  NgDns::ReadDnsMessage(raw.data(), raw.size(), message);
  for (const NgDns::SDnsRecord& record : message.answers) {
    if (record.type == NgDns::kRecordA) records.push_back({false, record.data});
    if (record.type == NgDns::kRecordCname) records.push_back({true, record.data});
  }
  return 0;
}

bool CDnsInterface::WebLookup(const SQuery& query, std::vector<SRecord>& records) const {
  records.clear();
  std::vector<std::string> lines;
  std::string failure;
  {
    CFrameworkUnlock unlock;
    NgDns::FetchWebDnsPage(NgDns::WebDnsUrl(query.webPage, query.searchName), nullptr, lines, failure);
  }
  for (const std::string& text : lines) {
    const NgDns::SWebDnsLine line = NgDns::ReadWebDnsLine(text);
    // Other kinds of line, and addresses that are not dotted text, are dropped before
    // FillAnswerArray converts them.
    if (line.kind == NgDns::SWebDnsLine::EKind::Address && NgDns::IsDottedAddress(line.value)) {
      records.push_back({false, line.value});
    } else if (line.kind == NgDns::SWebDnsLine::EKind::Name && !line.value.empty()) {
      records.push_back({true, line.value});
    }
  }
  return !records.empty();
}

bool CDnsInterface::FillAnswerArray(const SQuery& query, std::vector<sockaddr_in>& answers) const {
  answers.clear();
  std::vector<SRecord> records;
  const auto hasAlias = [&] { return std::any_of(records.begin(), records.end(), [](const SRecord& r) { return r.alias; }); };
  const int status = Resolve(query.searchName, query.useTcp, NgDns::ReadSystemDnsServers(), records);
  bool resolved = status == 0 && (!query.needsAlias || hasAlias());
  // After a timeout the name server is skipped and the web page asked at once. Resolve and
  // WebLookup each clear `records`, so answers of two sources never mix, and one refused for want
  // of an alias is not kept.
  if (!resolved && !NgDns::CAresResolver::IsTimeout(status)) {
    // The service's own name server; its answer is taken with or without an alias.
    std::vector<SRecord> nameServer;
    if (Resolve(query.nameServer, query.useTcp, NgDns::ReadSystemDnsServers(), nameServer) == 0) {
      const auto first = std::find_if(nameServer.begin(), nameServer.end(), [](const SRecord& r) { return !r.alias; });
      resolved = first != nameServer.end() && Resolve(query.searchName, query.useTcp, {first->data}, records) == 0;
    }
  }
  if (!resolved && !WebLookup(query, records)) return false;

  bool aliasSeen = false;
  // Unset means that no alias was seen at all. The loop runs to the end, so the last alias with a
  // port text wins.
  std::optional<std::string> portText;
  bool anyAddress = false;
  for (const SRecord& record : records) {
    if (!record.alias) {
      anyAddress = true;
      continue;
    }
    aliasSeen = true;
    if (std::optional<std::string> text = NgDns::PortTextOfAlias(record.data, query.name, query.domain)) {
      portText = std::move(text);
    }
  }
  if (!anyAddress) return false;
  // An alias without a usable port text names no port.
  if (aliasSeen && !portText) portText = "";
  const std::vector<uint16_t> ports = NgDns::PortsOf(query.flags & kPortModeMask, portText, query.port);
  for (const SRecord& record : records) {
    if (record.alias) continue;
    // Every address gets every port: 2 addresses and 3 ports give 6 entries. Without ports the
    // list stays empty though the return is true, which is why HandleDnsQuery also checks for an
    // empty list.
    for (uint16_t port : ports) {
      sockaddr_in entry{};
      entry.sin_family = AF_INET;
      entry.sin_port = htons(port);
      inet_pton(AF_INET, record.data.c_str(), &entry.sin_addr);
      answers.push_back(entry);
    }
  }
  return true;
}
