// Item operations: a framework process and a group of item operators,
// servers that hold items (values named by an item id), answer get queries
// and send their data to subscribers. They are reached over one configured
// framework link (its name under "itemoperator"/"name"), which may carry
// several connections. On every connection this side logs on with its
// process name; the operator answers with its distribution number, and the
// connection is filed in that distribution's slot. Items are spread over the
// distributions 0 to "itemoperator"/"maxdistributionnr" by the MD5 of their
// id (Md5Hash64 modulo the count), so a request for an item goes to a
// connection of its distribution, the connections of one distribution
// taking turns; an item id that ends in "%" addresses every distribution.
//
//   CItemOperations& items = CItemOperations::Instance();
//   items.Start();
//   items.Subscribe("balance.42", queryId, false, 0, &callback, context);
//   ... callback.OnItemData(oSubscribeResponse, "balance.42", context, data)
//   items.Get("balance.42", CItemOperatorMessage::oGet, queryId, &callback, context);
//   ... OnItemData / OnItemMissing (oGetResponse), or OnQueryError(.., "Query Timeout") after 4 s
//
// When a connection goes, the subscriptions it carried are sent again on
// another connection of its distribution, or wait for the next logon of one.
// A request without a connection waits too: a subscription until its
// distribution has one, a get query until its time-out (which is also
// reported to the local agent as status 1135).
//
// The service acts only with the framework option that connects to the
// management service; without it (the client) Start opens nothing and every
// request is refused.
//
// Threads: every entry point and callback runs under the framework lock
// (link, push and timer services call with it held; the others take it);
// the requester's callback is called with it held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/services/ItemOperatorMessage.h"

namespace Zorv::Ng {
namespace Connections {
class CAsyncTcp64;
class CConfigurationConnection;
}  // namespace Connections
namespace Configuration {
class CConfigurationStore;
class CPushService;
}  // namespace Configuration
namespace Timers {
class CTimers;
}
namespace Fcr {
class CFcrMessageConnection;
}
}  // namespace Zorv::Ng

namespace Zorv::Ng::ItemOperations {

// The requester of a get query or a subscription; called with the
// framework lock held.
class IItemOperationsCallback {
 public:
  virtual void OnItemData(int32_t responseOperation, const std::string& itemId, uint32_t context,
                          uint32_t itemData) = 0;
  virtual void OnItemMissing(int32_t responseOperation, const std::string& itemId, uint32_t context) = 0;
  virtual void OnQueryError(int32_t requestOperation, const std::string& itemId, uint32_t context,
                            const std::string& text) = 0;

 protected:
  ~IItemOperationsCallback() = default;
};

class CItemOperations {
 public:
  static constexpr uint32_t kQueryTimeoutMs = 4000;
  static constexpr uint32_t kStatusQueryTimedOut = 1135;
  // The highest distribution number a logon answer may name: it sizes the
  // slot table, so a peer's number beyond it is refused.
  static constexpr uint32_t kMaxDistributionNr = 4095;

  struct SServices {
    Connections::CConfigurationConnection* connections = nullptr;  // null: the process-wide ones
    Connections::CAsyncTcp64* engine = nullptr;                    // the links' engine, to close them
    Timers::CTimers* timers = nullptr;
    Fcr::CFcrMessageConnection* statusConnection = nullptr;
    Configuration::CConfigurationStore* store = nullptr;
    Configuration::CPushService* push = nullptr;
    std::string applicationName;  // empty: the framework application's
    // Unset: the framework option that connects to the management service.
    int enabled = -1;
  };

  static CItemOperations& Instance();
  explicit CItemOperations(SServices services);
  ~CItemOperations();
  CItemOperations(const CItemOperations&) = delete;
  CItemOperations& operator=(const CItemOperations&) = delete;

  // Always true.
  bool Start();
  void Stop();

  // Subscribes to an item under the query id: periodic with its period, or
  // once (period 0). False when the item is subscribed already, when the
  // write of a routed request failed (the link is closed) or when the
  // service does not act. True also when the request waits for a
  // connection of its distribution.
  bool Subscribe(const std::string& itemId, uint32_t queryId, bool periodic, uint32_t period,
                 IItemOperationsCallback* callback, uint32_t context);
  // Sends the end of the subscription on every connection it went out on
  // and forgets it. False when the service does not act.
  bool Unsubscribe(const std::string& itemId);
  // A get query (oAccumulate, oGet or oAccumulateAndGet) under the query id,
  // answered once or ended by its time-out. Sent on a connection of the
  // item's distribution in turn ("%": one of every distribution, the first
  // answer counts); without one it waits for its time-out. False when the
  // write failed (the link is closed), for another operation, or when the
  // service does not act.
  bool Get(const std::string& itemId, CItemOperatorMessage::EOperation operation, uint32_t queryId,
           IItemOperationsCallback* callback, uint32_t context);
  // Ends every subscription and query: with `freeOnly` quietly, else with an
  // unsubscribe for each subscription.
  void ClearSubscriptions(bool freeOnly);

  // The item's distribution: 0 with max distribution number 0, else
  // Md5Hash64(item id) modulo (max + 1).
  uint32_t GetDistributionNr(const std::string& itemId);

  // For tests and diagnostics, under the framework lock.
  uint32_t GetDistributionCount();
  // Links per slot, in slot order.
  std::vector<std::vector<uint32_t>> GetSlots();
  // The links a subscription went out on; empty when none or not subscribed.
  std::vector<uint32_t> GetSubscriptionLinks(const std::string& itemId);
  bool IsSubscribed(const std::string& itemId);
  size_t GetQueryCount();

  class CPrivate;

 private:
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Ng::ItemOperations
