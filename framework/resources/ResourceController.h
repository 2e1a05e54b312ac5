// The resource controller: shares out the units of resource sets among the
// peer processes connected to it over one configured framework link (its
// name under "resourcecontroller"/"name") and brokers their requests for
// units. Every message on the link is a CResourceControllerMessage.
//
//   CResourceController& controller = CResourceController::Instance();
//   controller.Start();                                  // opens the link
//   uint32_t set = controller.RegisterResourceSet(definition);  // offered to every active peer
//   ... peers say hello, request units (the set's owner decides through
//       IRequestCallback), release them ...
//   controller.Stop();                                   // withdraws, says goodbye
//
// For every set each active peer (one whose hello arrived) is told how many
// units it may use: the whole set (offer mode 0) or its share of the total
// (10 among 3 peers: 3, 3, 4). A peer's allocation of a set counts its
// quota (its share), the units it was given and the units it holds through
// open requests; a peer that holds more than its new share keeps them and
// the others' shares are cut. Every 60 seconds each peer gets the status of
// every set. A lost peer is reported to the local agent (status 1778).
//
// Requests: a peer's mtRequest goes to the set's owner (granted, pending or
// refused), the answer back to the peer; the unit stays counted until the
// peer releases it or the request is cancelled. Requests this controller
// sends to a peer (SendRequest) are answered the same way.
//
// Threads: every entry point and callback runs under the framework lock
// (the link, push and timer services call with it held; the others take it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/config/PushService.h"
#include "framework/resources/ResourceControllerMessage.h"
#include "framework/timers/TimersImplementation.h"
#include "net/ConfigurationConnection.h"
#include "platform/Clock.h"

namespace Zorv::Ng::Fcr {
class CFcrMessageConnection;
}

namespace Zorv::Ng::ResourceController {

class CRequest;
struct CResourceSet;

// A payload of a message: present, its kind and its bytes.
struct SPayload {
  bool present = false;
  uint8_t kind = 0;
  std::vector<uint8_t> bytes;
};

// The owner of a resource set, and the sender of a request to a peer.
class IRequestCallback {
 public:
  static constexpr uint32_t kGranted = 1;
  static constexpr uint32_t kPending = 2;
  static constexpr uint32_t kRefused = 3;

  // A peer asks for a unit: kGranted, kPending (answered later with
  // CResourceController::Answer) or anything else to refuse. `context`
  // may be replaced; `answer` is the payload of the answer.
  virtual uint32_t OnRequest(CRequest& request, uint32_t link, uint32_t& context,
                             const Resources::CResourceControllerMessage& message, SPayload& answer) = 0;
  // The request ended: released by the peer (cancelled 0) or cancelled (1).
  virtual void OnRelease(CRequest& request, uint32_t context, CResourceSet* set, const SPayload& payload,
                         uint8_t cancelled) = 0;
  virtual void OnData(CRequest& request, uint32_t context, CResourceSet* set, const SPayload& payload) = 0;
  // A peer answered a request this controller sent.
  virtual void OnAnswer(CRequest& request, uint32_t link, uint32_t context, CResourceSet* set, uint32_t resourceKind,
                        uint32_t result, const std::string& resourceName, const SPayload& payload) = 0;

 protected:
  ~IRequestCallback() = default;
};

struct SResourceItem {
  std::string name;
  uint32_t count = 0;
  uint32_t second = 0;
  uint32_t inUse = 0;
};

// What a process registers.
struct SResourceSetDefinition {
  uint32_t kind = 0;
  uint32_t offerMode = 0;  // 0: the whole set to every peer; else shares of the total
  std::string name;
  std::vector<SResourceItem> items;
  uint32_t total = 0;
  uint32_t limit = 0;
  bool noQuantity = false;
  uint32_t offerFlags = 0;
  IRequestCallback* owner = nullptr;
  uint32_t ownerContext = 0;
};

struct CResourceSet : SResourceSetDefinition {
  uint32_t handle = 0;
  uint32_t inUse = 0;
};

// A peer's part of a set.
struct CAllocation {
  uint32_t quota = 0;
  uint32_t given = 0;
  uint32_t used = 0;
};

// One open request, received from a peer (direction 0) or sent to one.
class CRequest {
 public:
  uint32_t context = 0;
  IRequestCallback* callback = nullptr;
  uint8_t withdrawn = 0;
  uint8_t counted = 0;
  uint32_t startTick = 0;
  uint8_t released = 0;
  uint32_t resourceKind = 0;
  uint32_t offerMode = 0;
  std::string setName;
  uint32_t set = 0;  // the set's handle
  std::string itemName;
  uint32_t link = 0;
  uint32_t clientRequestId = 0;
  uint32_t requestId = 0;
  uint8_t direction = 0;
  int64_t created = 0;
};

class CResourceController final : public Configuration::IPushService,
                                  public Connections::IConfigurationConnection,
                                  public TimersV2::ITimers {
 public:
  static constexpr uint32_t kStatusIntervalMs = 60000;
  static constexpr uint32_t kPeerConnected = 0;
  static constexpr uint32_t kPeerActive = 1;
  static constexpr uint32_t kStatusPeerLost = 1778;

  // What the controller works with; nullptr or empty: the framework's own.
  struct SServices {
    Connections::CConfigurationConnection* connections = nullptr;
    Connections::CAsyncTcp64* engine = nullptr;  // the links' engine, to close them
    TimersV2::Timers* timers = nullptr;
    Platform::IClock* clock = nullptr;
    Fcr::CFcrMessageConnection* statusConnection = nullptr;
    // The key its link name is read from.
    std::string configurationKey = "resourcecontroller";
    // The hello's identity; empty: the framework application's.
    std::string applicationName;
    std::string instanceText;
    std::string computerName;
  };

  static CResourceController& Instance();
  // Tests build their own.
  explicit CResourceController(SServices services);
  ~CResourceController();
  CResourceController(const CResourceController&) = delete;
  CResourceController& operator=(const CResourceController&) = delete;

  // False when started already; true otherwise, a link or not.
  bool Start();
  void Stop();

  // Registers a set (offered at once to the active peers); its handle.
  uint32_t RegisterResourceSet(const SResourceSetDefinition& definition);
  // Withdraws the set from every peer and forgets it.
  void UnregisterResourceSet(uint32_t handle);

  // Sends a request for a unit of a peer's set; the answer comes to
  // `callback`. False when the link is not a peer's or the send failed.
  bool SendRequest(uint32_t link, uint64_t resourceId, uint32_t resourceKind, const std::string& resourceName,
                   const std::string& itemName, uint32_t clientRequestId, IRequestCallback* callback, uint32_t context);
  // Answers a pending received request (granted or not). False when it is
  // no longer open.
  bool AnswerPending(uint32_t link, uint32_t clientRequestId, uint32_t requestId, bool granted,
                     const SPayload& payload = {});

  // For tests and the status report, under the framework lock.
  struct SPeerView {
    uint32_t link = 0;
    uint32_t state = 0;
    std::string address;
  };
  std::vector<SPeerView> Peers();
  bool GetAllocation(uint32_t link, uint32_t set, CAllocation& allocation);
  bool GetSet(uint32_t handle, CResourceSet& set);
  size_t OpenRequestCount();
  // The wire identity of a set.
  static uint64_t ResourceIdOf(uint32_t handle);

 private:
  struct SPeer {
    uint32_t state = kPeerConnected;
    uint32_t link = 0;
    std::string firstText;
    std::string secondText;
    uint32_t number = 0;
  };
  using TRequestKey = std::tuple<uint32_t, uint32_t, uint32_t>;  // link, client request id, request id
  using TRequests = std::map<TRequestKey, CRequest*>;

  // Link, push and timer callbacks.
  void IConfigurationConnectionConnect(uint32_t link, const std::string& name, const std::string& address,
                                       uint32_t port, bool flowControl, uintptr_t* userContext) override;
  void IConfigurationConnectionClose(uintptr_t userContext, uint32_t link, const std::string& name,
                                     const std::string& address, uint32_t port, bool flowControl) override;
  void IConfigurationConnectionData(uintptr_t userContext, uint32_t link, const std::string& name,
                                    const std::string& address, uint32_t port, bool flowControl, const uint8_t* data,
                                    uint32_t length) override;
  void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                      const Configuration::CConfigurationValue& value, bool deleted) override;
  void OnChangesComplete(uintptr_t clientReference) override;
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

  SPeer* FindPeer(uint32_t link);
  CResourceSet* FindSet(uint64_t resourceId);
  CAllocation& Allocation(uint32_t link, uint32_t set);
  uint32_t ActiveCount() const;
  uint32_t PerPeerLimit(uint32_t value) const;
  // Encodes the send message and writes it; false when either fails.
  bool SendTo(uint32_t link);
  void Offer(CResourceSet& set, SPeer* only);
  void GrantOneMore(CResourceSet& set);
  void Withdraw(CResourceSet& set, uint32_t link);
  // send_ emptied and made a message of `type` about the set (kind and id).
  void BeginSetMessage(uint32_t type, const CResourceSet& set);
  void Unregister(uint32_t handle);
  void RemovePeer(uint32_t link);
  void SendStatus();

  // Requests.
  void HandleRequest(uint32_t link);
  void HandleAnswer(uint32_t link);
  void HandleRelease(uint32_t link);
  void HandleData(uint32_t link);
  void CancelRequests(uint32_t link, const uint32_t* clientRequestId, const uint32_t* set);
  void SendAnswer(const CRequest& request, uint32_t result, const SPayload& payload);
  // One unit of the request back to the counts (the set's and item's only
  // for received requests when `setCounts`).
  void Uncount(CRequest& request, bool setCounts, bool grantAbove);
  void FreeRequest(TRequests& table, const TRequestKey& key);
  SPayload ReceivedPayload() const;

  SServices services_;
  Connections::CConfigurationConnection& connections_;
  Connections::CAsyncTcp64& engine_;
  TimersV2::Timers& timers_;
  Platform::IClock& clock_;
  Fcr::CFcrMessageConnection& statusConnection_;

  // Guarded by the framework lock.
  bool started_ = false;
  std::string linkName_;
  std::vector<SPeer> peers_;
  uint32_t activeCount_ = 0;
  Resources::CResourceControllerMessage send_;
  Resources::CResourceControllerMessage receive_;
  TimersV2::TimerHandle timer_ = TimersV2::kNoTimer;
  uint32_t nextHandle_ = 0;
  uint32_t nextRequestId_ = 0;
  std::map<uint32_t, std::unique_ptr<CResourceSet>> sets_;
  std::map<std::pair<uint32_t, uint32_t>, CAllocation> allocations_;
  TRequests received_;
  TRequests sent_;
  std::map<CRequest*, std::unique_ptr<CRequest>> open_;
};

}  // namespace Zorv::Ng::ResourceController
