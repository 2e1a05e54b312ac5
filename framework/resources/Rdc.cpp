/*
 * Sends queries over the connections of a configured link and pairs incoming messages with them
 * through a table keyed by message id. Link callbacks keep the list of connections, SendQuery
 * picks an entry from it, and a query then leaves the table through an answer, its expiry, a
 * cancel or a newer query with the same id. Encoding and decoding share one message object, so its
 * content lasts only until the next send or receive. The framework lock guards this state and has
 * to be recursive, since Stop holds it while calling CancelQueries, which takes it again.
 */
#include "framework/resources/Rdc.h"

#include <utility>

#include "framework/FrameworkApplication.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "platform/Text.h"

namespace Zorv::Ng::Rdc {

namespace {

constexpr const char* kNameValue = "name";
constexpr const char* kLoadBalanceValue = "loadbalance";
constexpr int32_t kFieldTimeOutKind = 1064;
constexpr uint32_t kTimeOutEnumerator = 2187;
constexpr int32_t kFieldConnectionName = 1003;
constexpr int32_t kFieldConnectionNumber = 1046;

}  // namespace

CRdc& CRdc::Instance() {
  static CRdc rdc{SServices{}};
  return rdc;
}

// A null service pointer falls back to the process-wide instance. The references are bound from
// services_, which works because the header declares services_ ahead of them and members are
// initialized in declaration order.
CRdc::CRdc(SServices services)
    : services_(std::move(services)),
      connections_(services_.connections ? *services_.connections
                                         : Connections::CConfigurationConnection::GetInstance()),
      timers_(services_.timers ? *services_.timers : Timers::CTimers::GetInstance()),
      clock_(services_.clock ? *services_.clock : Platform::Clock()),
      statusConnection_(services_.statusConnection ? *services_.statusConnection
                                                   : Fcr::CFcrMessageConnection::GetInstance()) {}

CRdc::~CRdc() {
  Stop();
  CFrameworkLock lock;
  // SendQuery does not ask whether the service is started, so queries may have been sent since an
  // earlier Stop. Their timers hold this object and must be stopped before it goes.
  CancelQueries(nullptr, nullptr);
  // The subscription a stop keeps ends with the service.
  Configuration::CPushService::GetInstance().Unregister(services_.configurationKey, kLoadBalanceValue,
                                                        reinterpret_cast<uintptr_t>(this));
}

// A second call without a Stop in between returns false and opens or registers nothing. A value
// missing from the store leaves its member as it was, which on a first start means an empty name
// and load balancing 1.
bool CRdc::Start() {
  CFrameworkLock lock;
  if (started_) return false;
  started_ = true;
  Configuration::CConfigurationStore& store = Configuration::CConfigurationStore::GetInstance();
  Configuration::CConfigurationValue value;
  if (store.GetValue(services_.configurationKey, kNameValue, value)) linkName_ = value.GetString();
  Configuration::CConfigurationValue balance;
  if (store.GetValue(services_.configurationKey, kLoadBalanceValue, balance)) loadBalance_ = balance.GetInt();
  // Without a name there is nothing to open yet; the subscription below can still bring one.
  if (!linkName_.empty()) connections_.Open(linkName_, this);
  Configuration::CPushService& push = Configuration::CPushService::GetInstance();
  push.Register(services_.configurationKey, kNameValue, this, reinterpret_cast<uintptr_t>(this));
  push.Register(services_.configurationKey, kLoadBalanceValue, this, reinterpret_cast<uintptr_t>(this));
  return true;
}

// Leaves the connections and their list alone, so SendQuery keeps working afterwards. Open queries
// are dropped without a call to their owners.
void CRdc::Stop() {
  CFrameworkLock lock;
  if (!started_) return;
  CancelQueries(nullptr, nullptr);
  started_ = false;
  // The load-balance subscription stays: a later change still counts.
  Configuration::CPushService::GetInstance().Unregister(services_.configurationKey, kNameValue,
                                                        reinterpret_cast<uintptr_t>(this));
}

// Stores the bare pointer, so the observer must stay valid until it is removed. Adding it twice
// has no further effect, and connections already up are not reported to it.
void CRdc::AddObserver(IRdcObserver* observer) {
  CFrameworkLock lock;
  observers_.insert(observer);
}

void CRdc::RemoveObserver(IRdcObserver* observer) {
  CFrameworkLock lock;
  observers_.erase(observer);
}

void CRdc::IConfigurationConnectionConnect(uint32_t link, const std::string& name, const std::string& address,
                                           uint32_t port, bool flowControl, uintptr_t*) {
  CFrameworkLock lock;
  SConnection connection;
  connection.name = address;
  connection.number = port;
  connection.link = link;
  connection.text = name;
  connection.flag = flowControl;
  // Appending keeps the list in the order of connecting, so index 0 is the longest-standing entry.
  // The entry is stored before the observers run, which lets them send a query from OnConnected.
  connectionList_.push_back(connection);
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(CRdcNgMessage::mtSetup);
  message_.m_cProcessName.SetPresent(true);
  message_.m_cProcessName.sProcessName.Set(services_.applicationName.empty()
                                               ? CFrameworkApplication::GetInstance().GetApplicationName()
                                               : services_.applicationName);
  message_.Encode();
  Connections::SConnectionError error;
  connections_.Send(link, message_.GetEncodedData(), message_.GetEncodedLength(), &error);
  // Walks a copy, so an observer may add or remove observers during the call without breaking the
  // loop. The setup message has been handed to the link by now and so precedes queries sent from
  // here.
  for (IRdcObserver* observer : std::set<IRdcObserver*>(observers_)) {
    observer->OnConnected(link, name, address, port, flowControl);
  }
}

// Removes the list entry but ends no queries: those still open stay in the table until an answer,
// a cancel or their time-out.
void CRdc::IConfigurationConnectionClose(uintptr_t userContext, uint32_t link, const std::string& name,
                                         const std::string& address, uint32_t port, bool flowControl) {
  CFrameworkLock lock;
  for (auto it = connectionList_.begin(); it != connectionList_.end(); ++it) {
    if (it->link == link) {
      connectionList_.erase(it);
      break;
    }
  }
  for (IRdcObserver* observer : std::set<IRdcObserver*>(observers_)) {
    observer->OnDisconnected(userContext, link, name, address, port, flowControl);
  }
}

void CRdc::Count(SCounter& counter) {
  ++counter.count;
  const uint32_t now = clock_.TickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 4294967000 to 200 gives
  // 496. The rate is renewed on the first count more than 10000 ms after the window began, so the
  // divisor below is not zero.
  const uint32_t elapsed = now - counter.windowTick;
  if (elapsed > kRateWindowMs) {
    counter.ratePerMs = (counter.count - counter.windowCount) / elapsed;
    counter.windowTick = now;
    counter.windowCount = counter.count;
  }
}

// Writes just the id element and leaves the others alone. The answer path relies on that to keep
// the decoded payload, while the time-out path clears the message first.
void CRdc::SetMessageId(const SQuery& query) {
  message_.m_cMessageId.SetPresent(query.hasMessageId);
  message_.m_cMessageId.uiMessageId.Set(query.messageIdValue);
}

void CRdc::IConfigurationConnectionData(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t, bool,
                                        const uint8_t* data, uint32_t length) {
  CFrameworkLock lock;
  if (!message_.Decode(data, length) || !message_.m_cMessageId.IsPresent()) return;
  // Any message that carries an open id answers that query, whatever its type.
  auto found = queries_.find(message_.m_cMessageId.uiMessageId.Get());
  if (found == queries_.end()) return;
  // Taken out of the table before the callback, so the owner can send a new query under the same
  // id from OnResult. The object itself lives to the end of the method, as its address is the
  // timer's key.
  std::unique_ptr<SQuery> query = std::move(found->second);
  queries_.erase(found);
  if (query->connection < connectionList_.size()) Count(connectionList_[query->connection].answers);
  timers_.StopTimer(query.get());
  SetMessageId(*query);
  // The owner gets the shared message by reference and must read what it needs before sending
  // another query, which clears it.
  if (query->callback) query->callback->OnResult(IRdcQueryCallback::kAnswered, message_, query->context);
}

// The key is compared as an address and not dereferenced, so one that matches no open query ends
// the call. The search is linear because the table is ordered by message id.
void CRdc::ITimersExpiry(const void* key) {
  CFrameworkLock lock;
  // The key is the query; a query still in the table is still armed.
  auto found = queries_.begin();
  while (found != queries_.end() && found->second.get() != key) ++found;
  if (found == queries_.end()) return;
  std::unique_ptr<SQuery> query = std::move(found->second);
  queries_.erase(found);
  // With the last connection gone, index 0 is not below size 0: no counter moves and the report
  // carries the time-out field without the two connection fields.
  const bool hasConnection = query->connection < connectionList_.size();
  if (hasConnection) Count(connectionList_[query->connection].timeOuts);

  Fcr::CStatusMessage status(kStatusQueryTimedOut, Fcr::CStatusMessage::kUnattended);
  status.AddEnumFieldFlagged(kFieldTimeOutKind, kTimeOutEnumerator);
  if (hasConnection) {
    status.AddStringFieldFlagged(kFieldConnectionName, connectionList_[query->connection].name);
    status.AddUIntFieldFlagged(kFieldConnectionNumber, connectionList_[query->connection].number);
  }
  statusConnection_.SendStatusMessage(status, "", 0, -1, 0, 1);

  // The shared message still holds whatever was last sent or received, which must not reach the
  // owner as an answer.
  message_.Clear();
  SetMessageId(*query);
  if (query->callback) query->callback->OnResult(IRdcQueryCallback::kTimedOut, message_, query->context);
}

bool CRdc::SendQuery(const std::vector<uint8_t>& payload, uint32_t messageId, uint32_t timeoutMs,
                     IRdcQueryCallback* callback, uint32_t context) {
  CFrameworkLock lock;
  if (connectionList_.empty()) return false;
  size_t index = 0;
  // With two connections the counter values 0, 1, 2 give indexes 0, 1, 0. Values of loadBalance_
  // other than 1 use index 0 and leave the counter where it is.
  if (loadBalance_ == 1) index = nextConnection_++ % connectionList_.size();
  auto replaced = queries_.find(messageId);
  if (replaced != queries_.end()) {
    // The timer is stopped while the query still exists, because its address is the key.
    timers_.StopTimer(replaced->second.get());
    queries_.erase(replaced);
  }
  auto query = std::make_unique<SQuery>();
  query->callback = callback;
  query->context = context;
  query->messageId = messageId;
  query->hasMessageId = true;
  query->messageIdValue = messageId;
  query->connection = index;
  message_.Clear();
  message_.m_cMessageType.SetPresent(true);
  message_.m_cMessageType.eMessageType.Set(CRdcNgMessage::mtQuery);
  message_.m_cMessageId.SetPresent(true);
  message_.m_cMessageId.uiMessageId.Set(messageId);
  message_.m_cEndPointMessage.SetPresent(true);
  message_.m_cEndPointMessage.cEndPointMessage.Set(payload.data(), static_cast<uint32_t>(payload.size()), true);
  message_.Encode();
  Connections::SConnectionError error;
  // On failure the new query is freed with no timer armed and no table entry, so its owner gets no
  // call and the return value is the sole sign.
  if (!connections_.Send(connectionList_[index].link, message_.GetEncodedData(), message_.GetEncodedLength(), &error)) {
    return false;
  }
  // Moving the pointer into the table does not move the query, so the key stays valid. The lock
  // held here keeps an answer or expiry from looking for the query before it is stored.
  timers_.StartTimer(this, query.get(), timeoutMs, false);
  queries_[messageId] = std::move(query);
  return true;
}

// A null argument matches everything, so a callback with a null context drops that owner's queries
// whatever their context. The context comes as a pointer so that 0 can be asked for too.
void CRdc::CancelQueries(IRdcQueryCallback* callback, const uint32_t* context) {
  CFrameworkLock lock;
  for (auto it = queries_.begin(); it != queries_.end();) {
    const SQuery& query = *it->second;
    const bool matches =
        (callback == nullptr || callback == query.callback) && (context == nullptr || *context == query.context);
    if (!matches) {
      ++it;
      continue;
    }
    timers_.StopTimer(it->second.get());
    it = queries_.erase(it);
  }
}

void CRdc::OnValueChanged(uintptr_t, const std::string&, const std::string& valueName,
                          const Configuration::CConfigurationValue& value, bool deleted) {
  CFrameworkLock lock;
  // Start subscribes to two values, so whatever is not the name is taken as the load-balance
  // setting. Its removal restores 1, the member's initial value.
  if (!Platform::EqualsNoCase(valueName, kNameValue)) {
    loadBalance_ = deleted ? 1 : value.GetInt();
    return;
  }
  connections_.Follow(linkName_, deleted ? std::string() : value.GetString(), this);
}

void CRdc::OnChangesComplete(uintptr_t) {}

// Returns a copy, so the caller can read it after the lock is released, though it no longer
// follows later changes.
std::vector<CRdc::SConnection> CRdc::GetConnections() {
  CFrameworkLock lock;
  return connectionList_;
}

size_t CRdc::QueryCount() {
  CFrameworkLock lock;
  return queries_.size();
}

int32_t CRdc::GetLoadBalance() {
  CFrameworkLock lock;
  return loadBalance_;
}

}  // namespace Zorv::Ng::Rdc
