/*
 * Tracks the peers on a link, divides resource sets among them and follows requests from arrival
 * to release. Incoming data is decoded into receive_ and dispatched by message type: a hello or
 * goodbye changes activeCount_ and makes Offer work out the shares again, while requests, answers,
 * releases and cancels go through the two request tables. Outgoing messages are built in the one
 * send_ object, so a message must be filled and sent before the next is begun. A counted request
 * ends with Uncount and then FreeRequest. A peer's requests must be cancelled before the peer is
 * removed, because cancelling still uses its allocation.
 */
#include "framework/resources/ResourceController.h"

#include <algorithm>
#include <utility>

#include "framework/FrameworkApplication.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "net/tcp/Tcp.h"
#include "platform/Text.h"

namespace Zorv::Ng::ResourceController {

namespace {

using Resources::CResourceControllerMessage;

constexpr const char* kNameValue = "name";
constexpr uint32_t kPeerKindController = 1;
constexpr uint32_t kFieldPeerAddress = 1003;
// The owner's answer results on the wire.
constexpr uint32_t kResultGranted = 0;
constexpr uint32_t kResultRefused = 1;

// The share of the peer at `index` among `count`: the total divided, the
// rest carried on, so that 10 among 3 gives 3, 3, 4.
uint32_t ShareOf(uint32_t count, uint32_t index, uint32_t total, uint64_t& carry) {
  // The carry belongs to one round over the peers, so it restarts at index 0 and the caller must
  // pass indexes in order. For 10 among 3 the sums are 10, 11 and 12 and the carries 1, 2 and 0;
  // the carry ends at 0, so the shares add up to the total exactly.
  if (index == 0) carry = 0;
  if (count == 0) return 0;
  const uint64_t sum = uint64_t{total} + carry;
  carry = sum % count;
  return static_cast<uint32_t>(sum / count);
}

// Stops at zero, since these counters are unsigned and a decrement below zero would wrap to a huge
// count.
void Decrement(uint32_t& value) {
  if (value > 0) --value;
}

}  // namespace

CResourceController& CResourceController::Instance() {
  static CResourceController controller{SServices{}};
  return controller;
}

// The initialisers read services_, not the parameter, which has already been moved from. This
// relies on services_ being declared before the references in the class, as members are
// initialised in declaration order.
CResourceController::CResourceController(SServices services)
    : services_(std::move(services)),
      connections_(services_.connections ? *services_.connections
                                         : Connections::CConfigurationConnection::GetInstance()),
      engine_(services_.engine ? *services_.engine : Connections::CTcp::GetInstance()),
      timers_(services_.timers ? *services_.timers : TimersV2::_Private::TimersImplementation::GetInstance()),
      clock_(services_.clock ? *services_.clock : Platform::Clock()),
      statusConnection_(services_.statusConnection ? *services_.statusConnection
                                                   : Fcr::CFcrMessageConnection::GetInstance()) {
  send_.EnableCheck(1);
  receive_.EnableCheck(1);
}

CResourceController::~CResourceController() { Stop(); }

// Sign-extends the handle to 64 bits: 5 stays 5, while 0x80000001 becomes 0xFFFFFFFF80000001.
// FindSet undoes this by keeping the low 32 bits, so both must change together.
uint64_t CResourceController::ResourceIdOf(uint32_t handle) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(handle)));
}

bool CResourceController::Start() {
  CFrameworkLock lock;
  if (started_) return false;
  started_ = true;
  Configuration::CConfigurationValue value;
  if (Configuration::CConfigurationStore::GetInstance().GetValue(services_.configurationKey, kNameValue, value)) {
    linkName_ = value.GetString();
  }
  // Without a configured name no link is opened, yet the start succeeds: a name set later arrives
  // through OnValueChanged.
  if (!linkName_.empty()) connections_.Open(linkName_, this);
  Configuration::CPushService::GetInstance().Register(services_.configurationKey, kNameValue, this,
                                                      reinterpret_cast<uintptr_t>(this));
  timers_.StartTimer(kStatusIntervalMs, true, this, nullptr, &timer_,
                     "Zorv::Ng::ResourceController::CResourceController::CPrivate::Start");
  return true;
}

void CResourceController::Stop() {
  CFrameworkLock lock;
  if (!started_) return;
  // Cleared before the peers are removed, so that RemovePeer does not report them as lost.
  started_ = false;
  if (timer_ != TimersV2::kNoTimer) timers_.StopTimer(timer_);
  timer_ = TimersV2::kNoTimer;
  Configuration::CPushService::GetInstance().Unregister(services_.configurationKey, kNameValue,
                                                        reinterpret_cast<uintptr_t>(this));
  // Takes the first peer until none is left; RemovePeer at the end of each round is what makes the
  // loop finish. The peer is copied because that call erases the original.
  while (!peers_.empty()) {
    const SPeer peer = peers_.front();
    if (peer.state == kPeerActive) {
      for (auto& [handle, set] : sets_) Withdraw(*set, peer.link);
    }
    send_.Clear();
    send_.type = CResourceControllerMessage::mtGoodbye;
    send_.hasType = true;
    SendTo(peer.link);
    // A graceful close: cancelled at once, the link would drop the goodbye
    // and the withdraws still waiting to go out.
    engine_.Client().Close(peer.link);
    // Runs while the sets and the peer's allocation still exist: the OnRelease callbacks are
    // handed the set, and Uncount updates both.
    CancelRequests(peer.link, nullptr, nullptr);
    RemovePeer(peer.link);
  }
  // Handles given out before the stop are void from here on; sets must be registered again after a
  // new start. nextHandle_ is not reset, so numbering simply goes on.
  sets_.clear();
  allocations_.clear();
}

// ---- resource sets ----

uint32_t CResourceController::RegisterResourceSet(const SResourceSetDefinition& definition) {
  CFrameworkLock lock;
  auto set = std::make_unique<CResourceSet>();
  static_cast<SResourceSetDefinition&>(*set) = definition;
  // The use counts are kept by the controller, so whatever the caller left in the definition is
  // discarded.
  for (SResourceItem& item : set->items) item.inUse = 0;
  // Once the counter wraps, it could reach 0 or a handle still in use; both are skipped, so 0 is
  // never a valid handle.
  do {
    ++nextHandle_;
  } while (nextHandle_ == 0 || sets_.count(nextHandle_));
  set->handle = nextHandle_;
  // The reference stays good after the move below, because only the owning pointer moves and not
  // the set itself.
  CResourceSet& registered = *set;
  sets_[registered.handle] = std::move(set);
  Offer(registered, nullptr);
  return registered.handle;
}

void CResourceController::UnregisterResourceSet(uint32_t handle) {
  CFrameworkLock lock;
  Unregister(handle);
}

// Withdraws from all peers, including those that have not said hello. Open requests for the set
// stay in their tables: when they end, FindSet gives their callback a null set and Uncount finds
// nothing left to adjust.
void CResourceController::Unregister(uint32_t handle) {
  auto found = sets_.find(handle);
  if (found == sets_.end()) return;
  for (const SPeer& peer : std::vector<SPeer>(peers_)) Withdraw(*found->second, peer.link);
  for (const SPeer& peer : peers_) allocations_.erase({peer.link, handle});
  sets_.erase(handle);
}

CResourceSet* CResourceController::FindSet(uint64_t resourceId) {
  auto found = sets_.find(static_cast<uint32_t>(resourceId));
  return found == sets_.end() ? nullptr : found->second.get();
}

// Creates a zeroed entry when the pair has none, so calling this for a removed peer would bring
// its allocation back. Map references stay valid when other entries are inserted, which lets
// callers hold one across further calls.
CAllocation& CResourceController::Allocation(uint32_t link, uint32_t set) { return allocations_[{link, set}]; }

CResourceController::SPeer* CResourceController::FindPeer(uint32_t link) {
  for (SPeer& peer : peers_) {
    if (peer.link == link) return &peer;
  }
  return nullptr;
}

uint32_t CResourceController::ActiveCount() const { return activeCount_; }

// Divides a per-set limit among the active peers without turning a non-zero limit into 0. With 3
// active peers, 10 gives 3 and 2 gives 1; with one peer or none the value is returned whole, which
// also avoids a division by zero.
uint32_t CResourceController::PerPeerLimit(uint32_t value) const {
  if (value == 0) return 0;
  if (activeCount_ <= 1) return value;
  if (value < activeCount_) return 1;
  return value / activeCount_;
}

// A message that cannot be encoded leaves the link open, whereas a failed send closes it. Only
// SendRequest acts on the result; the other callers ignore it.
bool CResourceController::SendTo(uint32_t link) {
  if (send_.Encode() != CResourceControllerMessage::kOk) return false;
  Connections::SConnectionError error;
  if (connections_.Send(link, send_.Data(), send_.Length(), &error)) return true;
  engine_.Client().Close(link);
  return false;
}

// Sends the set's terms to the active peers. `only` narrows the recipients in offer mode 0 alone;
// in share mode one peer's arrival changes the others' quotas too, so all active peers are told.
// Without active peers nothing is sent.
void CResourceController::Offer(CResourceSet& set, SPeer* only) {
  if (activeCount_ == 0) return;
  const auto build = [&] {
    BeginSetMessage(CResourceControllerMessage::mtOffer, set);
    send_.offerMode = set.offerMode;
    send_.hasOfferMode = true;
    send_.resourceName = set.name;
    send_.hasResourceName = true;
    send_.perPeerLimit = PerPeerLimit(set.limit);
    send_.hasPerPeerLimit = true;
    send_.total = set.total;
    send_.hasTotal = true;
    send_.hasQuantity = true;
    send_.offerFlags = set.offerFlags;
    send_.hasOfferFlags = true;
    for (const SResourceItem& item : set.items) send_.items.push_back({item.name, item.count, 0, 0});
  };
  if (set.offerMode == 0) {
    build();
    send_.quantity = set.noQuantity ? 0 : 1;
    // Walks a copy, so the loop stays valid should peers_ change during the sends.
    for (const SPeer& peer : std::vector<SPeer>(peers_)) {
      if (peer.state != kPeerActive || (only != nullptr && only->link != peer.link)) continue;
      SendTo(peer.link);
    }
    return;
  }
  // Shares: every active peer's quota recomputed, what is not held handed
  // out in peer order.
  int64_t remaining = set.total;
  uint32_t index = 0;
  uint64_t carry = 0;
  const std::vector<SPeer> peers = peers_;
  for (const SPeer& peer : peers) {
    if (peer.state != kPeerActive) continue;
    CAllocation& allocation = Allocation(peer.link, set.handle);
    allocation.quota = ShareOf(activeCount_, index, set.total, carry);
    // A peer below its new quota keeps what it was given for now. One at or above it is cut to the
    // quota, but the units it still holds are set aside. Take a total of 10 and a peer given 10
    // and using 8 when a second one joins: both quotas are 5, the first peer's given drops to 5,
    // and remaining is 10 - 8 = 2.
    if (allocation.given < allocation.quota) {
      remaining -= allocation.given;
    } else {
      allocation.given = allocation.quota;
      remaining -= std::max(allocation.given, allocation.used);
    }
    // Counts active peers only, in step with activeCount_, as ShareOf needs.
    ++index;
  }
  // Built once for all recipients; only the quantity differs, and SendTo encodes the message again
  // for each peer.
  build();
  // The second pass needs the final value of remaining, so it cannot be merged with the first. In
  // the example above the newcomer lacks 5 but only 2 are free, so it is given 2; the other 3
  // follow through GrantOneMore as the first peer releases its surplus.
  for (const SPeer& peer : peers) {
    if (peer.state != kPeerActive) continue;
    CAllocation& allocation = Allocation(peer.link, set.handle);
    if (remaining > 0 && allocation.given < allocation.quota) {
      const int64_t missing = allocation.quota - allocation.given;
      if (remaining < missing) {
        allocation.given += static_cast<uint32_t>(remaining);
        remaining = 0;
      } else {
        remaining -= missing;
        allocation.given = allocation.quota;
      }
    }
    send_.quantity = set.noQuantity ? 0 : allocation.given;
    SendTo(peer.link);
  }
}

// Passes one freed unit to the active peer that has been given least and is still below its quota;
// on a tie the earlier peer wins, as the comparison is strict. With given 5 of 5 and 2 of 5 the
// second peer goes to 3. In offer mode 0 the quotas stay 0, so no peer qualifies.
void CResourceController::GrantOneMore(CResourceSet& set) {
  uint32_t best = set.total;
  const SPeer* chosen = nullptr;
  for (const SPeer& peer : peers_) {
    if (peer.state != kPeerActive) continue;
    const CAllocation& allocation = Allocation(peer.link, set.handle);
    if (allocation.given < allocation.quota && allocation.given < best) {
      best = allocation.given;
      chosen = &peer;
    }
  }
  if (chosen == nullptr) return;
  // Copied so that the peer pointer is no longer needed once the message goes out.
  const uint32_t link = chosen->link;
  CAllocation& allocation = Allocation(link, set.handle);
  ++allocation.given;
  BeginSetMessage(CResourceControllerMessage::mtShareUpdate, set);
  send_.quantity = allocation.given;
  send_.hasQuantity = true;
  send_.perPeerLimit = PerPeerLimit(set.limit);
  send_.hasPerPeerLimit = true;
  send_.total = set.total;
  send_.hasTotal = true;
  SendTo(link);
}

// Starts with Clear, so this must come before any other field of send_ is set.
void CResourceController::BeginSetMessage(uint32_t type, const CResourceSet& set) {
  send_.Clear();
  send_.type = type;
  send_.hasType = true;
  send_.resourceKind = set.kind;
  send_.hasResourceKind = true;
  send_.resourceId = ResourceIdOf(set.handle);
  send_.hasResourceId = true;
}

void CResourceController::Withdraw(CResourceSet& set, uint32_t link) {
  BeginSetMessage(CResourceControllerMessage::mtWithdraw, set);
  send_.resourceName = set.name;
  send_.hasResourceName = true;
  SendTo(link);
}

// ---- peers ----

void CResourceController::IConfigurationConnectionConnect(uint32_t link, const std::string& name,
                                                          const std::string& address, uint32_t port, bool, uintptr_t*) {
  CFrameworkLock lock;
  // The peer is listed but not yet counted as active; it takes part in the shares only once its
  // own hello arrives.
  peers_.push_back({kPeerConnected, link, name, address, port});
  send_.Clear();
  send_.type = CResourceControllerMessage::mtHello;
  send_.hasType = true;
  send_.peerKind = kPeerKindController;
  send_.hasPeerKind = true;
  CFrameworkApplication* application = nullptr;
  // Fetches the application object only when one of the identity texts is missing, so a controller
  // given all three never touches it.
  const auto framework = [&]() -> CFrameworkApplication& {
    if (application == nullptr) application = &CFrameworkApplication::GetInstance();
    return *application;
  };
  send_.applicationName =
      services_.applicationName.empty() ? framework().GetApplicationName() : services_.applicationName;
  send_.identityInstance = services_.instanceText.empty() ? framework().GetInstanceText() : services_.instanceText;
  send_.computerName = services_.computerName.empty() ? framework().GetComputerName() : services_.computerName;
  send_.hasIdentity = true;
  send_.instance = send_.identityInstance;
  send_.hasInstance = true;
  SendTo(link);
}

void CResourceController::IConfigurationConnectionClose(uintptr_t, uint32_t link, const std::string&,
                                                        const std::string&, uint32_t, bool) {
  CFrameworkLock lock;
  // A link already removed, as Stop does, has nothing left to clean up.
  if (FindPeer(link) == nullptr) return;
  // Must come before RemovePeer: Uncount goes through Allocation, which would otherwise create a
  // new entry for a peer that is gone.
  CancelRequests(link, nullptr, nullptr);
  RemovePeer(link);
  // The lost peer's part goes back to the rest: a total of 10 among 3 peers becomes 5 and 5.
  for (auto& [handle, set] : sets_) Offer(*set, nullptr);
}

void CResourceController::RemovePeer(uint32_t link) {
  for (auto it = allocations_.begin(); it != allocations_.end();) {
    it = it->first.first == link ? allocations_.erase(it) : std::next(it);
  }
  auto found = std::find_if(peers_.begin(), peers_.end(), [&](const SPeer& peer) { return peer.link == link; });
  if (found == peers_.end()) return;
  // Copied because the state and address are still needed after the erase.
  const SPeer peer = *found;
  peers_.erase(found);
  // Peers that never said hello, or that said goodbye before closing, are neither in activeCount_
  // nor reported as lost.
  if (peer.state != kPeerActive) return;
  Decrement(activeCount_);
  if (!started_) return;
  Fcr::CStatusMessage status(kStatusPeerLost, Fcr::CStatusMessage::kUnattended);
  status.AddStringFieldFlagged(kFieldPeerAddress, peer.secondText);
  statusConnection_.SendStatusMessage(status, peer.secondText, 30, -1, 0, 1);
}

void CResourceController::IConfigurationConnectionData(uintptr_t, uint32_t link, const std::string&, const std::string&,
                                                       uint32_t, bool, const uint8_t* data, uint32_t length) {
  CFrameworkLock lock;
  receive_.Clear();
  // Data that cannot be decoded or carries no type is dropped and the link stays open, unlike an
  // unknown type, which closes it below.
  if (receive_.Decode(length, data) != CResourceControllerMessage::kOk || !receive_.hasType) return;
  SPeer* peer = FindPeer(link);
  switch (receive_.type) {
    case CResourceControllerMessage::mtHello:
      if (peer == nullptr) return;
      // A repeated hello must not count the peer twice, as activeCount_ divides every share. It is
      // raised before the offers so that they already include this peer.
      if (peer->state != kPeerActive) ++activeCount_;
      peer->state = kPeerActive;
      for (auto& [handle, set] : sets_) {
        CAllocation& allocation = Allocation(link, handle);
        // Quota and given start afresh, but used is kept, as it follows the requests that are
        // still open.
        allocation.quota = 0;
        allocation.given = 0;
        Offer(*set, FindPeer(link));
      }
      break;
    case CResourceControllerMessage::mtGoodbye:
      if (peer == nullptr) return;
      if (peer->state == kPeerActive) Decrement(activeCount_);
      // The link stays listed as connected: the peer gets no more offers but still receives the
      // status messages, and a new hello makes it active again.
      peer->state = kPeerConnected;
      for (auto& [handle, set] : sets_) {
        CAllocation& allocation = Allocation(link, handle);
        allocation.quota = 0;
        allocation.given = 0;
        Offer(*set, nullptr);
      }
      break;
    case CResourceControllerMessage::mtRequest:
      HandleRequest(link);
      break;
    case CResourceControllerMessage::mtAnswer:
      HandleAnswer(link);
      break;
    case CResourceControllerMessage::mtRelease:
      HandleRelease(link);
      break;
    case CResourceControllerMessage::mtData:
      if (receive_.hasClientRequestId) HandleData(link);
      break;
    case CResourceControllerMessage::mtCancel:
      if (receive_.hasResourceId) {
        // Only the sender's own requests on the set end; the set stays
        // registered for the other peers.
        const uint32_t set = static_cast<uint32_t>(receive_.resourceId);
        CancelRequests(link, nullptr, &set);
      } else if (receive_.hasClientRequestId) {
        const uint32_t clientRequestId = receive_.clientRequestId;
        CancelRequests(link, &clientRequestId, nullptr);
      }
      break;
    default:
      engine_.Client().Close(link);
      break;
  }
}

void CResourceController::OnValueChanged(uintptr_t, const std::string&, const std::string& valueName,
                                         const Configuration::CConfigurationValue& value, bool deleted) {
  CFrameworkLock lock;
  if (!Platform::EqualsNoCase(valueName, kNameValue)) return;
  // A deleted value is passed on as an empty name.
  connections_.Follow(linkName_, deleted ? std::string() : value.GetString(), this);
}

void CResourceController::OnChangesComplete(uintptr_t) {}

void CResourceController::ITimersTimerExpired(TimersV2::TimerHandle, void*) {
  CFrameworkLock lock;
  SendStatus();
}

void CResourceController::SendStatus() {
  // Read once, so that all messages of one round carry the same time.
  const uint32_t now = static_cast<uint32_t>(clock_.UnixTime());
  // Goes to connected peers as well as active ones, with one message per set.
  for (const SPeer& peer : std::vector<SPeer>(peers_)) {
    for (auto& [handle, set] : sets_) {
      BeginSetMessage(CResourceControllerMessage::mtStatus, *set);
      send_.total = set->total;
      send_.hasTotal = true;
      send_.resourceName = set->name;
      send_.hasResourceName = true;
      send_.inUse = set->inUse;
      send_.hasInUse = true;
      for (const SResourceItem& item : set->items)
        send_.items.push_back({item.name, item.count, item.second, item.inUse});
      send_.timestamp = now;
      send_.hasTimestamp = true;
      SendTo(peer.link);
    }
  }
}

// ---- requests ----

SPayload CResourceController::ReceivedPayload() const {
  SPayload payload;
  if (!receive_.hasPayload) return payload;
  payload.present = true;
  payload.kind = receive_.payloadKind;
  // The bytes are copied, so the payload stays valid after receive_ is cleared for the next
  // message.
  if (receive_.payload != nullptr) payload.bytes.assign(receive_.payload, receive_.payload + receive_.payloadLength);
  return payload;
}

void CResourceController::SendAnswer(const CRequest& request, uint32_t result, const SPayload& payload) {
  send_.Clear();
  send_.type = CResourceControllerMessage::mtAnswer;
  send_.hasType = true;
  send_.requestId = request.requestId;
  // The direction is given from the receiver's side: 0 means a request the receiver was sent, 1
  // one it sent itself. An answer to a received request therefore carries 1.
  send_.direction = request.direction == 0 ? 1 : 0;
  send_.hasRequestRef = true;
  send_.result = result;
  send_.hasResult = true;
  send_.resourceId = ResourceIdOf(request.set);
  send_.hasResourceId = true;
  // The requester finds its request by this id.
  send_.clientRequestId = request.clientRequestId;
  send_.hasClientRequestId = true;
  if (payload.present) {
    send_.hasPayload = true;
    send_.payloadKind = payload.kind;
    send_.payloadLength = static_cast<uint32_t>(payload.bytes.size());
    // Only a pointer is stored, so the payload must outlive the SendTo below, which encodes it.
    send_.payload = payload.bytes.data();
  }
  SendTo(request.link);
}

// Takes the request's unit off the counts. `counted` is not cleared, so the request must be freed
// right afterwards or a second call would subtract again. Requests sent to a peer were never
// counted and return at once.
void CResourceController::Uncount(CRequest& request, bool setCounts, bool grantAbove) {
  if (!request.counted) return;
  auto found = sets_.find(request.set);
  if (found == sets_.end()) return;
  CResourceSet& set = *found->second;
  if (setCounts) {
    Decrement(set.inUse);
    for (SResourceItem& item : set.items) {
      if (!request.itemName.empty() && item.name == request.itemName) {
        Decrement(item.inUse);
        break;
      }
    }
  }
  CAllocation& allocation = Allocation(request.link, set.handle);
  // While the peer holds more than it was given, the freed unit belongs to the others. With used 8
  // and given 5, the next three releases each pass a unit on; from 5 downwards the peer keeps its
  // share and only its use falls. Since used is above given here, the plain decrement cannot wrap.
  if (grantAbove && allocation.used > allocation.given) {
    --allocation.used;
    GrantOneMore(set);
  } else {
    Decrement(allocation.used);
  }
}

// Drops the table entry first and then the owner in open_, which destroys the request. References
// to it are invalid afterwards, so callers that still need its values copy them beforehand.
void CResourceController::FreeRequest(TRequests& table, const TRequestKey& key) {
  auto found = table.find(key);
  if (found == table.end()) return;
  CRequest* request = found->second;
  table.erase(found);
  open_.erase(request);
}

void CResourceController::HandleRequest(uint32_t link) {
  CResourceSet* set = receive_.hasResourceId ? FindSet(receive_.resourceId) : nullptr;
  // An incomplete request, an unknown peer or an unknown set is refused on the spot, without
  // creating a request or asking an owner. The client id is marked present only if the peer sent
  // one.
  if (!receive_.hasClientRequestId || !receive_.hasRequestRef || !receive_.hasResourceKind ||
      !receive_.hasResourceName || !receive_.hasResourceId || FindPeer(link) == nullptr || set == nullptr) {
    const uint32_t requestId = receive_.requestId;
    const uint8_t direction = receive_.direction == 0 ? 1 : 0;
    const bool hasClient = receive_.hasClientRequestId;
    const uint32_t clientRequestId = receive_.clientRequestId;
    send_.Clear();
    send_.type = CResourceControllerMessage::mtAnswer;
    send_.hasType = true;
    send_.requestId = requestId;
    send_.direction = direction;
    send_.hasRequestRef = true;
    send_.result = kResultRefused;
    send_.hasResult = true;
    send_.clientRequestId = clientRequestId;
    send_.hasClientRequestId = hasClient;
    SendTo(link);
    return;
  }
  // The link is part of the key, so different peers may use the same ids.
  const TRequestKey key{link, receive_.clientRequestId, receive_.requestId};
  if (received_.count(key)) {
    // The peer used the key of an open request again: the old one ends.
    CRequest& old = *received_[key];
    old.released = 1;
    if (old.callback) old.callback->OnRelease(old, old.context, FindSet(old.set), SPayload{}, 1);
    // No unit is passed on to another peer here, as the same peer is about to be counted for its
    // new request.
    Uncount(old, true, false);
    FreeRequest(received_, key);
  }
  auto owned = std::make_unique<CRequest>();
  CRequest& request = *owned;
  request.context = set->ownerContext;
  request.callback = set->owner;
  request.counted = 1;
  request.startTick = clock_.TickCount();
  request.resourceKind = set->kind;
  request.offerMode = set->offerMode;
  request.setName = set->name;
  request.set = set->handle;
  // Only the first item counts; without one, the unit is charged to the set alone.
  if (!receive_.items.empty()) request.itemName = receive_.items.front().name;
  request.link = link;
  request.clientRequestId = receive_.clientRequestId;
  request.requestId = receive_.requestId;
  request.direction = 0;
  request.created = clock_.UnixTime();
  received_[key] = &request;
  open_[&request] = std::move(owned);

  // Counted before the owner is asked; a refusal takes it back through Uncount.
  ++Allocation(link, set->handle).used;
  ++set->inUse;
  for (SResourceItem& item : set->items) {
    if (!request.itemName.empty() && item.name == request.itemName) {
      ++item.inUse;
      break;
    }
  }

  // The callback works on a copy, which is written back only if the request is still open
  // afterwards.
  uint32_t context = request.context;
  SPayload answer;
  answer.kind = receive_.hasPayload ? receive_.payloadKind : 0;
  const uint32_t result =
      request.callback ? request.callback->OnRequest(request, link, context, receive_, answer) : kResultRefused;
  // The callback may have ended the request, so it is looked up again and only its address is
  // compared; its fields are not touched until `open` is known.
  auto still = received_.find(key);
  const bool open = still != received_.end() && still->second == &request;
  if (result == IRequestCallback::kGranted) {
    if (!open) return;
    request.withdrawn = 0;
    request.counted = 1;
    request.context = context;
    SendAnswer(request, kResultGranted, answer);
  } else if (result == IRequestCallback::kPending) {
    if (!open) return;
    request.withdrawn = 0;
    request.counted = 1;
    request.context = context;
  } else {
    if (!open) return;
    // The refused unit was counted only while the owner decided, so its removal must not raise
    // another peer's share.
    Uncount(request, true, false);
    // The answer needs the ids after FreeRequest has destroyed the request.
    const CRequest copy = request;
    FreeRequest(received_, key);
    SendAnswer(copy, kResultRefused, answer);
  }
}

bool CResourceController::AnswerPending(uint32_t link, uint32_t clientRequestId, uint32_t requestId, bool granted,
                                        const SPayload& payload) {
  CFrameworkLock lock;
  const TRequestKey key{link, clientRequestId, requestId};
  auto found = received_.find(key);
  if (found == received_.end()) return false;
  CRequest& request = *found->second;
  if (granted) {
    // The request stays in the table with its unit counted, until a release or cancel ends it.
    SendAnswer(request, kResultGranted, payload);
    return true;
  }
  Uncount(request, true, false);
  const CRequest copy = request;
  FreeRequest(received_, key);
  SendAnswer(copy, kResultRefused, payload);
  return true;
}

bool CResourceController::SendRequest(uint32_t link, uint64_t resourceId, uint32_t resourceKind,
                                      const std::string& resourceName, const std::string& itemName,
                                      uint32_t clientRequestId, IRequestCallback* callback, uint32_t context) {
  CFrameworkLock lock;
  if (FindPeer(link) == nullptr) return false;
  auto owned = std::make_unique<CRequest>();
  CRequest& request = *owned;
  request.context = context;
  request.callback = callback;
  // The set is the peer's: nothing of ours is counted for it.
  request.counted = 0;
  request.startTick = clock_.TickCount();
  request.resourceKind = resourceKind;
  request.setName = resourceName;
  request.set = static_cast<uint32_t>(resourceId);
  request.itemName = itemName;
  request.link = link;
  request.requestId = ++nextRequestId_;
  request.direction = 1;
  request.created = clock_.UnixTime();
  send_.Clear();
  send_.type = CResourceControllerMessage::mtRequest;
  send_.hasType = true;
  send_.requestId = request.requestId;
  // The wire says 0, since for the peer this is a received request, while the record above keeps 1
  // for our side.
  send_.direction = 0;
  send_.hasRequestRef = true;
  send_.resourceKind = resourceKind;
  send_.hasResourceKind = true;
  send_.resourceName = resourceName;
  send_.hasResourceName = true;
  send_.resourceId = resourceId;
  send_.hasResourceId = true;
  send_.clientRequestId = clientRequestId;
  send_.hasClientRequestId = true;
  if (!itemName.empty()) send_.items.push_back({itemName, 1, 0, 0});
  // Kept under client id 0 until the answer comes; the request id alone tells open requests on the
  // link apart.
  const TRequestKey key{link, 0, request.requestId};
  sent_[key] = &request;
  // Entered before sending, so the record exists once the message is out, and removed again if the
  // send fails.
  open_[&request] = std::move(owned);
  if (SendTo(link)) return true;
  FreeRequest(sent_, key);
  return false;
}

void CResourceController::HandleAnswer(uint32_t link) {
  if (!receive_.hasClientRequestId) return;
  const TRequestKey key{link, 0, receive_.requestId};
  auto found = sent_.find(key);
  if (found == sent_.end()) return;
  CRequest* request = found->second;
  const SPayload payload = ReceivedPayload();
  // An answer without a result counts as a refusal.
  const uint32_t result = receive_.hasResult ? receive_.result : kResultRefused;
  const uint32_t clientRequestId = receive_.clientRequestId;
  if (request->callback) {
    request->callback->OnAnswer(*request, link, request->context, FindSet(request->set), receive_.resourceKind, result,
                                receive_.hasResourceName ? receive_.resourceName : std::string(), payload);
  }
  // Looked up again because the callback may have ended the request, which would leave the pointer
  // and the iterator stale.
  found = sent_.find(key);
  if (found == sent_.end()) return;
  request = found->second;
  if (result == kResultGranted) {
    sent_.erase(found);
    if (request->withdrawn) {
      open_.erase(request);
      return;
    }
    request->clientRequestId = clientRequestId;
    // A granted request moves to the key with its client id, which the peer's later data and
    // releases carry. For link 7, client id 42 and request id 1 the key changes from {7, 0, 1} to
    // {7, 42, 1}.
    sent_[{link, clientRequestId, request->requestId}] = request;
    return;
  }
  Uncount(*request, true, false);
  FreeRequest(sent_, key);
}

void CResourceController::HandleRelease(uint32_t link) {
  if (FindPeer(link) == nullptr) return;
  const TRequestKey key{link, receive_.hasClientRequestId ? receive_.clientRequestId : 0, receive_.requestId};
  // Direction 0 means a request this side received, anything else one it sent; the client id falls
  // back to 0, the key of a sent request not yet granted.
  TRequests& table = receive_.direction == 0 ? received_ : sent_;
  auto found = table.find(key);
  if (found == table.end()) return;
  CRequest& request = *found->second;
  request.released = 1;
  if (request.callback)
    request.callback->OnRelease(request, request.context, FindSet(request.set), ReceivedPayload(), 0);
  // The one unit comes back for good, so if the peer was above its share, another peer may be
  // given one more.
  Uncount(request, true, true);
  FreeRequest(table, key);
}

void CResourceController::HandleData(uint32_t link) {
  // Data without any bytes is dropped and never reaches the callback.
  if (!receive_.hasPayload || receive_.payloadLength == 0) return;
  const TRequestKey key{link, receive_.clientRequestId, receive_.requestId};
  TRequests& table = receive_.direction == 0 ? received_ : sent_;
  auto found = table.find(key);
  if (found == table.end()) return;
  CRequest& request = *found->second;
  if (request.callback) request.callback->OnData(request, request.context, FindSet(request.set), ReceivedPayload());
}

// Ends the link's requests in both tables, telling each callback with cancelled 1. A null filter
// matches everything, so two nulls end all requests of the link.
void CResourceController::CancelRequests(uint32_t link, const uint32_t* clientRequestId, const uint32_t* set) {
  for (TRequests* table : {&received_, &sent_}) {
    const bool received = table == &received_;
    // Keys are collected first, since the callbacks and FreeRequest change the table during the
    // second loop; each key is then looked up again and skipped if already gone.
    std::vector<TRequestKey> matches;
    // Keys sort by link first, so one link's requests lie together and the scan can stop at the
    // first other link.
    for (auto it = table->lower_bound({link, clientRequestId ? *clientRequestId : 0, 0});
         it != table->end() && std::get<0>(it->first) == link; ++it) {
      if ((clientRequestId == nullptr || *clientRequestId == std::get<1>(it->first)) &&
          (set == nullptr || *set == it->second->set)) {
        matches.push_back(it->first);
      }
    }
    for (const TRequestKey& key : matches) {
      auto found = table->find(key);
      if (found == table->end()) continue;
      CRequest& request = *found->second;
      request.released = 1;
      if (request.callback) request.callback->OnRelease(request, request.context, FindSet(request.set), SPayload{}, 1);
      // Only received requests were counted on our sets, hence `received` as the flag.
      Uncount(request, received, true);
      FreeRequest(*table, key);
    }
  }
}

// ---- views ----

std::vector<CResourceController::SPeerView> CResourceController::Peers() {
  CFrameworkLock lock;
  std::vector<SPeerView> views;
  for (const SPeer& peer : peers_) views.push_back({peer.link, peer.state, peer.secondText});
  return views;
}

bool CResourceController::GetAllocation(uint32_t link, uint32_t set, CAllocation& allocation) {
  CFrameworkLock lock;
  // Uses find and not Allocation, so that a mere query does not create an entry.
  auto found = allocations_.find({link, set});
  if (found == allocations_.end()) return false;
  allocation = found->second;
  return true;
}

bool CResourceController::GetSet(uint32_t handle, CResourceSet& set) {
  CFrameworkLock lock;
  auto found = sets_.find(handle);
  if (found == sets_.end()) return false;
  // The caller gets a copy, which later changes to the set do not reach.
  set = *found->second;
  return true;
}

size_t CResourceController::OpenRequestCount() {
  CFrameworkLock lock;
  // Counts both directions, as received and sent requests share open_.
  return open_.size();
}

}  // namespace Zorv::Ng::ResourceController
