/*
 * Routes get queries and subscriptions for items to connections grouped by distribution number,
 * and hands the answers to the requester's callback. Public calls take the framework lock, fill
 * the one shared message and pass it to SendRequest, which picks a connection and records the
 * request. A connection becomes usable only after a logon: connecting sends it, and the answer
 * files the link in a slot. Incoming data, a closing link, a changed configuration value and an
 * expired timer enter through the callbacks, which work on the same slots, queries and
 * subscriptions. Start must run before any link is opened.
 */
#include "framework/services/ItemOperations.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "framework/FrameworkApplication.h"
#include "framework/FrameworkOptions.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/timers/Timers.h"
#include "framework/trace/Log.h"
#include "framework/util/MD5Checksum.h"
#include "net/ConfigurationConnection.h"
#include "net/tcp/Tcp.h"

namespace Zorv::Ng::ItemOperations {
namespace {

constexpr const char* kKey = "itemoperator";
constexpr const char* kNameValue = "name";
constexpr const char* kMaxDistributionValue = "maxdistributionnr";
// These references come back as clientReference in OnValueChanged and tell it which of the two
// configuration values has changed.
constexpr uintptr_t kLinkNameReference = 1;
constexpr uintptr_t kMaxDistributionReference = 2;

// Field and enumerator numbers used for the status message that ITimersExpiry sends.
constexpr int32_t kFieldTimeOutKind = 1064;
constexpr uint32_t kTimeOutEnumerator = 2188;
constexpr int32_t kFieldLinkText = 1003;
constexpr int32_t kFieldLinkNumber = 1046;

// Subscriptions are keyed by the item id's first 150 characters, compared
// without regard to case.
std::string SubscriptionKey(const std::string& itemId) {
  std::string key = itemId.substr(0, 150);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The test for an empty id comes first because back() is undefined on an empty string. Only the
// last character counts, so "balance.%" matches and "%balance" does not.
bool ForEveryDistribution(const std::string& itemId) { return !itemId.empty() && itemId.back() == '%'; }

}  // namespace

// Holds the state and the logic behind CItemOperations. Its methods expect the framework lock to
// be held; the callbacks take it themselves. Since message_ serves both for building requests and
// for decoding input, whatever is needed from it has to be read before another message is built.
class CItemOperations::CPrivate final : public Connections::IConfigurationConnection,
                                        public Configuration::IPushService,
                                        public Timers::ITimers {
 public:
  // Each service that is left null falls back to its process-wide instance. The references are
  // bound once, so a supplied service has to outlive this object.
  explicit CPrivate(SServices services)
      : services_(std::move(services)),
        connections_(services_.connections ? *services_.connections
                                           : Connections::CConfigurationConnection::GetInstance()),
        engine_(services_.engine ? *services_.engine : Connections::CTcp::GetInstance()),
        timers_(services_.timers ? *services_.timers : Timers::CTimers::GetInstance()),
        statusConnection_(services_.statusConnection ? *services_.statusConnection
                                                     : Fcr::CFcrMessageConnection::GetInstance()),
        store_(services_.store ? *services_.store : Configuration::CConfigurationStore::GetInstance()),
        push_(services_.push ? *services_.push : Configuration::CPushService::GetInstance()) {}

  struct SConnection {
    uint32_t link = 0;
    std::string text;     // the link's peer address
    uint32_t number = 0;  // and port
  };
  // The connections of one distribution, whose number is the slot's index in slots_. A null
  // pointer means that none is logged on, and LoggedOn relies on this to recognise the first one.
  // The counter next only grows; Pick reduces it to an index.
  struct SSlot {
    std::unique_ptr<std::vector<SConnection>> connections;
    uint32_t next = 0;
  };
  // One outstanding request. Its heap address doubles as the timer key, so the record must stay at
  // the same address while its timer runs; moving the unique_ptr does not change it.
  struct SQuery {
    int32_t operation = 0;
    int32_t responseOperation = 0;
    uint32_t queryId = 0;
    std::string itemId;
    uint32_t context = 0;
    IItemOperationsCallback* callback = nullptr;
    std::string linkText;
    uint32_t linkNumber = 0;
  };
  // Where a subscription went out and how to send it again. The full item id and the callback are
  // in the SQuery found through queryId, so a resend needs both records.
  struct SSubscription {
    uint32_t queryId = 0;
    bool periodic = false;
    uint32_t period = 0;
    std::vector<uint32_t> links;
  };

  // A negative setting defers to the framework option; 0 switches the service off and a positive
  // value switches it on, whatever the option says.
  bool Acting() const {
    return services_.enabled >= 0 ? services_.enabled != 0 : GetFrameworkOptions().connectManagementService != 0;
  }

  bool Start() {
    // A second Start without a Stop in between changes nothing, which keeps the link from being
    // opened and the values from being registered twice.
    if (!Acting() || started_) return true;
    started_ = true;
    Configuration::CConfigurationValue value;
    if (store_.GetValue(kKey, kNameValue, value)) linkName_ = value.GetString();
    // Read before the link is opened, so that the item distribution is already set when the first
    // logon answer arrives.
    if (store_.GetValue(kKey, kMaxDistributionValue, value)) maxDistributionNr_ = static_cast<uint32_t>(value.GetInt());
    if (!linkName_.empty()) connections_.Open(linkName_, this);
    push_.Register(kKey, kNameValue, this, kLinkNameReference);
    push_.Register(kKey, kMaxDistributionValue, this, kMaxDistributionReference);
    registered_ = true;
    return true;
  }

  void Stop() {
    if (!Acting()) return;
    // Records are dropped without sending unsubscribes or calling the requesters back.
    ClearSubscriptions(true);
    if (registered_) push_.Unregister(kKey, kNameValue, kLinkNameReference);
    if (!linkName_.empty()) connections_.Close(linkName_, true, false, false);
    linkName_.clear();
    // The slots themselves and distributionCount_ stay; with null connections FindRoute finds
    // nothing in them until a new logon.
    for (SSlot& slot : slots_) slot.connections.reset();
    started_ = false;
  }

  // The subscription of "maxdistributionnr" outlives Stop; it ends with the service.
  void End() {
    if (registered_) push_.Unregister(kKey, kMaxDistributionValue, kMaxDistributionReference);
    registered_ = false;
  }

  uint32_t GetDistributionNr(const std::string& itemId) const {
    if (maxDistributionNr_ == 0) return 0;
    // With a maximum of 3 the hash is taken modulo 4, giving 0 to 3. The sum is done in 64 bits
    // because a maximum of 4294967295 plus 1 would wrap to 0 in 32 bits and make this a division
    // by zero. The id is hashed as given, not as its lower-case key.
    return static_cast<uint32_t>(Md5Hash64(itemId.c_str()) % (uint64_t(maxDistributionNr_) + 1));
  }

  // Null means that the item has no usable connection at present. That includes a distribution
  // beyond the slots known so far: with a maximum of 3 and logons from 0 and 1 only, an item that
  // hashes to 2 gets no route.
  SSlot* FindRoute(const std::string& itemId) {
    if (distributionCount_ == 0) return nullptr;
    const uint32_t distribution = GetDistributionNr(itemId);
    if (distribution >= distributionCount_ || distribution >= slots_.size()) return nullptr;
    SSlot& slot = slots_[distribution];
    if (!slot.connections || slot.connections->empty()) return nullptr;
    return &slot;
  }

  // The slot must have at least one connection, or the modulo divides by zero. With three
  // connections and next at 7, index 1 is taken and the following call takes index 2. The returned
  // reference points into the vector, so callers copy it before anything can change the slot.
  static SConnection& Pick(SSlot& slot) {
    const size_t index = slot.next % slot.connections->size();
    ++slot.next;
    return (*slot.connections)[index];
  }

  SSubscription* FindSubscription(const std::string& itemId) {
    auto found = subscriptions_.find(SubscriptionKey(itemId));
    return found == subscriptions_.end() ? nullptr : found->second.get();
  }

  bool Write(uint32_t link) {
    // The encoded bytes end at GetEncodedEnd, so the start is found by counting back: an end of
    // 512 and a length of 40 give offset 472. Encode must have run on the current content first.
    const uint8_t* start = message_.GetEncodedData() + message_.GetEncodedEnd() - message_.GetEncodedLength();
    Connections::SConnectionError error;
    return connections_.Send(link, start, message_.GetEncodedLength(), &error);
  }

  void CloseLink(uint32_t link) { engine_.Client().Close(link); }

  // The message for a get query or a subscription is prepared in message_.
  bool SendRequest(const std::string& itemId, IItemOperationsCallback* callback, uint32_t context) {
    // False means that nothing was recorded for the failed or duplicate request; in the routed
    // case a true result may also mean that it is recorded but not yet sent.
    const int32_t operation = message_.m_cOperation.eOperation.Get();
    const uint32_t queryId = message_.m_cQueryId.uiQueryId.Get();
    if (operation == CItemOperatorMessage::oUnSubscribe) {
      // Wherever the item's distribution stands now, the end of the
      // subscription goes where the subscription went, and it is forgotten.
      SSubscription* subscription = FindSubscription(itemId);
      // Ending a subscription that does not exist counts as success, so Unsubscribe can be
      // repeated.
      if (subscription == nullptr) return true;
      message_.Encode();
      // Iterates over a copy, so a change to the subscription's links during a write cannot
      // invalidate the loop.
      for (const uint32_t link : std::vector<uint32_t>(subscription->links)) Write(link);
      RemoveSubscription(itemId);
      return true;
    }
    // Refused before anything is sent or recorded, which leaves the existing subscription and its
    // query id as they were.
    if (operation == CItemOperatorMessage::oSubscribe && FindSubscription(itemId) != nullptr) return false;
    const bool every = ForEveryDistribution(itemId);
    SSlot* route = every ? nullptr : FindRoute(itemId);
    if (!every && route == nullptr) {
      // Link 0 stands for "not sent". A get query still gets its timer and a subscription starts
      // with no links, to be sent by ResendSubscriptions on a later logon.
      CreateQuery(queryId, itemId, 0, callback, context, "", 0);
      return true;
    }
    message_.Encode();
    if (operation != CItemOperatorMessage::oSubscribe && operation != CItemOperatorMessage::oAccumulate &&
        operation != CItemOperatorMessage::oGet && operation != CItemOperatorMessage::oAccumulateAndGet) {
      return true;
    }
    if (!every) {
      SConnection connection = Pick(*route);
      // The query is recorded only after a successful write. A failure closes the link and leaves
      // the requester with the false result alone, without a callback.
      if (!Write(connection.link)) {
        CloseLink(connection.link);
        return false;
      }
      CreateQuery(queryId, itemId, connection.link, callback, context, connection.text, connection.number);
      return true;
    }
    // Every distribution: one connection of each slot that has any.
    bool anySlot = false;
    for (const SSlot& slot : slots_) anySlot = anySlot || (slot.connections && !slot.connections->empty());
    if (slots_.empty() || (!anySlot && operation != CItemOperatorMessage::oSubscribe)) {
      // Nothing to send on: a subscription waits for the first logon, a
      // get query for its time-out.
      CreateQuery(queryId, itemId, 0, callback, context, "", 0);
      return true;
    }
    bool result = true;
    bool created = false;
    for (SSlot& slot : slots_) {
      if (!slot.connections || slot.connections->empty()) continue;
      SConnection connection = Pick(slot);
      result = Write(connection.link);
      if (!result) {
        CloseLink(connection.link);
        continue;
      }
      // All the connections share one query record, made at the first successful write. Calling
      // CreateQuery again would replace it and, for a subscription, lose the links gathered so
      // far. For a get query the first answer removes the record, and later answers find none and
      // are dropped.
      if (!created) {
        CreateQuery(queryId, itemId, connection.link, callback, context, connection.text, connection.number);
        created = true;
      } else if (operation == CItemOperatorMessage::oSubscribe) {
        if (SSubscription* subscription = FindSubscription(itemId)) subscription->links.push_back(connection.link);
      }
    }
    return result;
  }

  void CreateQuery(uint32_t queryId, const std::string& itemId, uint32_t link, IItemOperationsCallback* callback,
                   uint32_t context, const std::string& linkText, uint32_t linkNumber) {
    auto query = std::make_unique<SQuery>();
    // The operation and the subscription settings come from message_, so this must be called while
    // the request is still in it.
    query->operation = message_.m_cOperation.eOperation.Get();
    query->responseOperation = query->operation == CItemOperatorMessage::oSubscribe
                                   ? CItemOperatorMessage::oSubscribeResponse
                                   : CItemOperatorMessage::oGetResponse;
    query->queryId = queryId;
    query->itemId = itemId;
    query->context = context;
    query->callback = callback;
    query->linkText = linkText;
    query->linkNumber = linkNumber;
    SQuery* const record = query.get();
    auto replaced = queries_.find(queryId);
    if (replaced != queries_.end()) {
      // The timer is stopped before the old record is freed, since the timer is keyed by its
      // address and a new record could be given the same one.
      timers_.StopTimer(replaced->second.get());
      queries_.erase(replaced);
    }
    queries_[queryId] = std::move(query);
    if (record->operation == CItemOperatorMessage::oSubscribe) {
      auto subscription = std::make_unique<SSubscription>();
      subscription->queryId = queryId;
      subscription->periodic = message_.m_cSubscribe.eSubscribeType.Get() == CItemOperatorMessage::stPeriodic;
      subscription->period = message_.m_cSubscribe.uiPeriod.Get();
      if (link != 0) subscription->links.push_back(link);
      subscriptions_[SubscriptionKey(itemId)] = std::move(subscription);
      // Subscriptions return without a timer; their query stays as long as the subscription and
      // serves each notification.
      return;
    }
    timers_.StartTimer(this, record, kQueryTimeoutMs, false);
  }

  // Removes the subscription together with its query. The subscription is erased last because its
  // queryId is needed to find the query.
  void RemoveSubscription(const std::string& itemId) {
    auto found = subscriptions_.find(SubscriptionKey(itemId));
    if (found == subscriptions_.end()) return;
    auto query = queries_.find(found->second->queryId);
    if (query != queries_.end()) {
      timers_.StopTimer(query->second.get());
      queries_.erase(query);
    }
    subscriptions_.erase(found);
  }

  void ClearSubscriptions(bool freeOnly) {
    // The ids are collected first because both branches below erase from subscriptions_, which
    // would break a loop over it. The query's id is preferred to the key: the key is lower-cased
    // and cut to 150 characters, while the unsubscribe should name the item as it was requested.
    std::vector<std::string> items;
    for (const auto& [key, subscription] : subscriptions_) {
      auto query = queries_.find(subscription->queryId);
      items.push_back(query != queries_.end() ? query->second->itemId : key);
    }
    for (const std::string& itemId : items) {
      if (freeOnly) {
        subscriptions_.erase(SubscriptionKey(itemId));
      } else {
        Unsubscribe(itemId);
      }
    }
    // What remains here includes the plain get queries. Their timers stop before the records are
    // freed, and their callbacks are not called.
    for (auto& [id, query] : queries_) timers_.StopTimer(query.get());
    queries_.clear();
  }

  bool Unsubscribe(const std::string& itemId) {
    message_.Clear();
    message_.m_cOperation.SetPresent(true);
    message_.m_cOperation.eOperation.Set(CItemOperatorMessage::oUnSubscribe);
    message_.m_cItemId.SetPresent(true);
    message_.m_cItemId.sItemId.Set(itemId);
    // No callback or context is needed, since SendRequest records nothing for an unsubscribe.
    return SendRequest(itemId, nullptr, 0);
  }

  // Rebuilds the original request, under the same query id, so that notifications from the new
  // connection still find the existing query. Overwrites message_ and leaves it encoded, ready for
  // Write.
  void BuildSubscribe(const SSubscription& subscription, const SQuery& query) {
    message_.Clear();
    message_.m_cOperation.SetPresent(true);
    message_.m_cOperation.eOperation.Set(CItemOperatorMessage::oSubscribe);
    message_.m_cItemId.SetPresent(true);
    message_.m_cItemId.sItemId.Set(query.itemId);
    message_.m_cSubscribe.SetPresent(true);
    message_.m_cSubscribe.eSubscribeType.Set(subscription.periodic ? CItemOperatorMessage::stPeriodic
                                                                   : CItemOperatorMessage::stOnce);
    message_.m_cSubscribe.uiPeriod.Set(subscription.periodic ? subscription.period : 0);
    message_.m_cQueryId.SetPresent(true);
    message_.m_cQueryId.uiQueryId.Set(subscription.queryId);
    message_.Encode();
  }

  // Moves subscriptions off a lost link within its distribution. For a "%" subscription on links 5
  // and 9, losing 5 while link 7 remains in that slot gives 9 and 7; the link of the other
  // distribution is untouched. The lost connection must already be out of the slot, or Pick could
  // choose it again.
  void RerouteSubscriptions(uint32_t distribution, uint32_t lostLink) {
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
      SSubscription& subscription = *it->second;
      auto lost = std::find(subscription.links.begin(), subscription.links.end(), lostLink);
      if (lost == subscription.links.end()) {
        ++it;
        continue;
      }
      subscription.links.erase(lost);
      auto query = queries_.find(subscription.queryId);
      if (query == queries_.end()) {
        it = subscriptions_.erase(it);
        continue;
      }
      SSlot& slot = slots_[distribution];
      // With no connection left the subscription stays recorded without this link, and the next
      // logon for the distribution sends it.
      if (slot.connections && !slot.connections->empty()) {
        const SConnection connection = Pick(slot);
        BuildSubscribe(subscription, *query->second);
        if (Write(connection.link)) subscription.links.push_back(connection.link);
      }
      ++it;
    }
  }

  // Sends the waiting subscriptions once a distribution gains its first connection. The slot must
  // already contain that connection, because front() is used below.
  void ResendSubscriptions(uint32_t distribution) {
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
      SSubscription& subscription = *it->second;
      auto query = queries_.find(subscription.queryId);
      // Copied from the query because the shortened, lower-cased key could hash to another
      // distribution or have lost its final "%".
      const std::string itemId = query != queries_.end() ? query->second->itemId : it->first;
      if (!ForEveryDistribution(itemId) && GetDistributionNr(itemId) != distribution) {
        ++it;
        continue;
      }
      if (query == queries_.end()) {
        it = subscriptions_.erase(it);
        continue;
      }
      const SConnection first = slots_[distribution].connections->front();
      BuildSubscribe(subscription, *query->second);
      if (Write(first.link)) subscription.links.push_back(first.link);
      ++it;
    }
  }

  // ---- link callbacks ----
  void IConfigurationConnectionConnect(uint32_t link, const std::string&, const std::string&, uint32_t, bool,
                                       uintptr_t*) override {
    // The link is not filed in a slot yet. Requests can use it only after the logon answer has
    // named its distribution.
    CFrameworkLock lock;
    message_.Clear();
    message_.m_cOperation.SetPresent(true);
    message_.m_cOperation.eOperation.Set(CItemOperatorMessage::oLogon);
    message_.m_cProcessName.SetPresent(true);
    message_.m_cProcessName.sProcessName.Set(services_.applicationName.empty()
                                                 ? CFrameworkApplication::GetInstance().GetApplicationName()
                                                 : services_.applicationName);
    message_.Encode();
    if (!Write(link)) CloseLink(link);
  }

  void IConfigurationConnectionClose(uintptr_t, uint32_t link, const std::string&, const std::string&, uint32_t,
                                     bool) override {
    CFrameworkLock lock;
    for (size_t d = 0; d < slots_.size(); ++d) {
      SSlot& slot = slots_[d];
      if (!slot.connections) continue;
      auto found = std::find_if(slot.connections->begin(), slot.connections->end(),
                                [&](const SConnection& connection) { return connection.link == link; });
      // A link that never completed its logon is in no slot, so its closing changes nothing here.
      if (found == slot.connections->end()) continue;
      slot.connections->erase(found);
      // Reset to null instead of keeping an empty vector: LoggedOn resends subscriptions only when
      // it finds a null pointer.
      if (slot.connections->empty()) slot.connections.reset();
      RerouteSubscriptions(static_cast<uint32_t>(d), link);
      return;
    }
  }

  void IConfigurationConnectionData(uintptr_t, uint32_t link, const std::string&, const std::string& address,
                                    uint32_t port, bool, const uint8_t* data, uint32_t length) override {
    CFrameworkLock lock;
    // Decoding replaces the content of message_. Input that does not decode is dropped, and the
    // link stays open.
    if (!message_.Decode(data, length)) return;
    switch (message_.m_cOperation.eOperation.Get()) {
      case CItemOperatorMessage::oLogonResponse:
        if (message_.m_cDistributionNr.IsPresent()) LoggedOn(link, address, port);
        break;
      case CItemOperatorMessage::oGetResponse:
        if (message_.m_cQueryId.IsPresent()) Answered();
        break;
      case CItemOperatorMessage::oSubscribeResponse:
        if (message_.m_cQueryId.IsPresent() && message_.m_cItemId.IsPresent()) Notified();
        break;
      default:
        break;
    }
  }

  void LoggedOn(uint32_t link, const std::string& address, uint32_t port) {
    const uint32_t distribution = message_.m_cDistributionNr.uiDistributionNr.Get();
    // Checked before the resize, so that the number received cannot grow the table beyond 4096
    // slots.
    if (distribution > kMaxDistributionNr) {
      LogTrace::CLog::GetInstance().Log(
          "Item operations: a logon answer names distribution %u, above the highest one taken (%u); the link stays "
          "unused",
          distribution, kMaxDistributionNr);
      return;
    }
    // A first logon naming distribution 3 makes four slots, with 0 to 2 lacking connections. The
    // slot reference is taken afterwards because a resize may move the slots.
    if (distribution >= slots_.size()) slots_.resize(size_t(distribution) + 1);
    distributionCount_ = static_cast<uint32_t>(slots_.size());
    SSlot& slot = slots_[distribution];
    const SConnection connection{link, address, port};
    if (!slot.connections) {
      slot.connections = std::make_unique<std::vector<SConnection>>();
      // Added before the resend, which takes the slot's first connection. Further connections of
      // the same distribution trigger no resend, as its subscriptions are already being served.
      slot.connections->push_back(connection);
      ResendSubscriptions(distribution);
    } else {
      slot.connections->push_back(connection);
    }
  }

  void Answered() {
    auto found = queries_.find(message_.m_cQueryId.uiQueryId.Get());
    if (found == queries_.end()) return;
    // Taken out of the map before the callback runs, so the requester can start a new request from
    // within it, even under the same query id. An answer that comes after the time-out finds no
    // query and is ignored.
    std::unique_ptr<SQuery> query = std::move(found->second);
    queries_.erase(found);
    timers_.StopTimer(query.get());
    if (query->operation == CItemOperatorMessage::oSubscribe) {
      // A subscription's query answered as a get: the subscription ends with it.
      subscriptions_.erase(SubscriptionKey(query->itemId));
    }
    if (query->callback == nullptr) return;
    if (message_.m_cItemData.IsPresent()) {
      query->callback->OnItemData(query->responseOperation, query->itemId, query->context,
                                  message_.m_cItemData.uiItemData.Get());
    } else {
      query->callback->OnItemMissing(query->responseOperation, query->itemId, query->context);
    }
  }

  // Unlike Answered, this leaves the query in place, also for a subscription made once, so later
  // notifications still reach the callback. A notification without item data is delivered with the
  // value 0, and the item id passed on is the one in the message.
  void Notified() {
    auto found = queries_.find(message_.m_cQueryId.uiQueryId.Get());
    if (found == queries_.end() || found->second->callback == nullptr) return;
    const SQuery& query = *found->second;
    const uint32_t data = message_.m_cItemData.IsPresent() ? message_.m_cItemData.uiItemData.Get() : 0;
    query.callback->OnItemData(query.responseOperation, message_.m_cItemId.sItemId.Get(), query.context, data);
  }

  // ---- push ----
  void OnValueChanged(uintptr_t clientReference, const std::string&, const std::string&,
                      const Configuration::CConfigurationValue& value, bool deleted) override {
    CFrameworkLock lock;
    if (clientReference == kLinkNameReference) {
      const std::string next = deleted ? std::string() : value.GetString();
      // An unchanged name must not close and reopen a working link.
      if (next == linkName_) return;
      if (!linkName_.empty()) connections_.Close(linkName_, true, false, false);
      linkName_ = next;
      if (!linkName_.empty()) connections_.Open(linkName_, this);
    } else if (clientReference == kMaxDistributionReference) {
      // Takes effect at the next routing decision; subscriptions already sent stay on their links.
      // A deleted value becomes 0, which puts all items in distribution 0.
      maxDistributionNr_ = deleted ? 0 : static_cast<uint32_t>(value.GetInt());
    }
  }
  void OnChangesComplete(uintptr_t) override {}

  // ---- timer ----
  void ITimersExpiry(const void* key) override {
    CFrameworkLock lock;
    // The key is only compared with the stored addresses and never dereferenced, so an expiry for
    // a query that is already gone is harmless.
    auto found = queries_.begin();
    while (found != queries_.end() && found->second.get() != key) ++found;
    if (found == queries_.end() || found->second->operation == CItemOperatorMessage::oSubscribe) return;
    std::unique_ptr<SQuery> query = std::move(found->second);
    queries_.erase(found);
    Fcr::CStatusMessage status(kStatusQueryTimedOut, Fcr::CStatusMessage::kUnattended);
    status.AddEnumFieldFlagged(kFieldTimeOutKind, kTimeOutEnumerator);
    // For a query that was never sent, the link text is empty and the number is 0.
    status.AddStringFieldFlagged(kFieldLinkText, query->linkText);
    status.AddUIntFieldFlagged(kFieldLinkNumber, query->linkNumber);
    statusConnection_.SendStatusMessage(status, "", 0, -1, 0, 1);
    if (query->callback != nullptr) {
      query->callback->OnQueryError(query->operation, query->itemId, query->context, "Query Timeout");
    }
  }

  // Must stay declared before the references: members are initialised in declaration order, and
  // the initialisers read services_.
  SServices services_;
  Connections::CConfigurationConnection& connections_;
  Connections::CAsyncTcp64& engine_;
  Timers::CTimers& timers_;
  Fcr::CFcrMessageConnection& statusConnection_;
  Configuration::CConfigurationStore& store_;
  Configuration::CPushService& push_;

  // Guarded by the framework lock.
  bool started_ = false;
  bool registered_ = false;
  std::string linkName_;
  uint32_t maxDistributionNr_ = 0;
  // Equals slots_.size() after each logon and does not shrink when connections go.
  uint32_t distributionCount_ = 0;
  CItemOperatorMessage message_;
  std::vector<SSlot> slots_;
  std::map<uint32_t, std::unique_ptr<SQuery>> queries_;
  std::map<std::string, std::unique_ptr<SSubscription>> subscriptions_;
};

// Built on first use with default services; the language guarantees that concurrent first calls
// construct it just once.
CItemOperations& CItemOperations::Instance() {
  static CItemOperations instance{SServices{}};
  return instance;
}

CItemOperations::CItemOperations(SServices services) : p_(std::make_unique<CPrivate>(std::move(services))) {}

// Stop has to come before End, because it needs registered_ still set to unregister the link name.
CItemOperations::~CItemOperations() {
  CFrameworkLock lock;
  p_->Stop();
  p_->End();
}

bool CItemOperations::Start() {
  CFrameworkLock lock;
  return p_->Start();
}

void CItemOperations::Stop() {
  CFrameworkLock lock;
  p_->Stop();
}

// The lock is held from filling the shared message until SendRequest returns, so no other call or
// callback on another thread can overwrite the request in between.
bool CItemOperations::Subscribe(const std::string& itemId, uint32_t queryId, bool periodic, uint32_t period,
                                IItemOperationsCallback* callback, uint32_t context) {
  CFrameworkLock lock;
  if (!p_->Acting()) return false;
  CItemOperatorMessage& message = p_->message_;
  message.Clear();
  message.m_cOperation.SetPresent(true);
  message.m_cOperation.eOperation.Set(CItemOperatorMessage::oSubscribe);
  message.m_cItemId.SetPresent(true);
  message.m_cItemId.sItemId.Set(itemId);
  message.m_cQueryId.SetPresent(true);
  message.m_cQueryId.uiQueryId.Set(queryId);
  message.m_cSubscribe.SetPresent(true);
  message.m_cSubscribe.eSubscribeType.Set(periodic ? CItemOperatorMessage::stPeriodic : CItemOperatorMessage::stOnce);
  message.m_cSubscribe.uiPeriod.Set(periodic ? period : 0);
  return p_->SendRequest(itemId, callback, context);
}

bool CItemOperations::Unsubscribe(const std::string& itemId) {
  CFrameworkLock lock;
  if (!p_->Acting()) return false;
  return p_->Unsubscribe(itemId);
}

bool CItemOperations::Get(const std::string& itemId, CItemOperatorMessage::EOperation operation, uint32_t queryId,
                          IItemOperationsCallback* callback, uint32_t context) {
  CFrameworkLock lock;
  if (!p_->Acting()) return false;
  // Checked before message_ is touched; in particular, a subscribe cannot come in this way without
  // its subscription settings.
  if (operation != CItemOperatorMessage::oAccumulate && operation != CItemOperatorMessage::oGet &&
      operation != CItemOperatorMessage::oAccumulateAndGet) {
    return false;
  }
  CItemOperatorMessage& message = p_->message_;
  message.Clear();
  message.m_cOperation.SetPresent(true);
  message.m_cOperation.eOperation.Set(operation);
  message.m_cItemId.SetPresent(true);
  message.m_cItemId.sItemId.Set(itemId);
  message.m_cQueryId.SetPresent(true);
  message.m_cQueryId.uiQueryId.Set(queryId);
  return p_->SendRequest(itemId, callback, context);
}

void CItemOperations::ClearSubscriptions(bool freeOnly) {
  CFrameworkLock lock;
  if (p_->Acting()) p_->ClearSubscriptions(freeOnly);
}

// Works without Acting, since it needs only the configured maximum.
uint32_t CItemOperations::GetDistributionNr(const std::string& itemId) {
  CFrameworkLock lock;
  return p_->GetDistributionNr(itemId);
}

// One more than the highest distribution number logged on so far, not the number of distributions
// with a connection: a single logon for 3 gives 4.
uint32_t CItemOperations::GetDistributionCount() {
  CFrameworkLock lock;
  return p_->distributionCount_;
}

std::vector<std::vector<uint32_t>> CItemOperations::GetSlots() {
  CFrameworkLock lock;
  std::vector<std::vector<uint32_t>> slots;
  for (const CPrivate::SSlot& slot : p_->slots_) {
    // An empty entry is added for a slot without connections too, so that an index in the result
    // remains the distribution number.
    slots.emplace_back();
    if (slot.connections) {
      for (const CPrivate::SConnection& connection : *slot.connections) slots.back().push_back(connection.link);
    }
  }
  return slots;
}

std::vector<uint32_t> CItemOperations::GetSubscriptionLinks(const std::string& itemId) {
  CFrameworkLock lock;
  const CPrivate::SSubscription* subscription = p_->FindSubscription(itemId);
  return subscription ? subscription->links : std::vector<uint32_t>{};
}

bool CItemOperations::IsSubscribed(const std::string& itemId) {
  CFrameworkLock lock;
  return p_->FindSubscription(itemId) != nullptr;
}

// Subscriptions count as well, since each keeps a query record for its notifications.
size_t CItemOperations::GetQueryCount() {
  CFrameworkLock lock;
  return p_->queries_.size();
}

}  // namespace Zorv::Ng::ItemOperations
