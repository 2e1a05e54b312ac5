/*
 * Keeps a node's configuration store in step with its peers. OnData decodes into received_, and
 * OnMessage picks the handling by message type and by whether the initial configuration is
 * complete (nodeState_ 2). Incoming values become a batch that goes to the network storage first.
 * ApplyBatch then writes the store and notifies the push service, which calls back into
 * OnValueChanged to fill the pending message of each subscribed peer, and ApplyBatch sends those
 * at the end. Statuses take a similar path without being stored. received_ and outgoing_ are
 * shared by the methods, so one message has to be finished before the next begins.
 */
#include "framework/management/ManagementMsgHandler.h"

#include <utility>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {
namespace {

using M = CManagementServiceMessage;
using Platform::ToLowerAscii;
// Written in lower case because HandleInitialRequest compares it with a lowered key.
constexpr const char* kFrameworkKey = "\\zorv.ng.framework";

// A text shorter than the prefix gives false. The comparison is case-sensitive, so callers lower
// their text where case may differ.
bool BeginsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Goes on behind the inserted text, so a replacement that contains the search text is not replaced
// again. The search text must not be empty, since it would match at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Short form (version 0 peers) -> the store's form.
const std::pair<const char*, const char*> kSystemParts[] = {
    {"\\connections\\", "\\system\\connections\\"},
    {"\\storage\\", "\\system\\storage\\"},
    {"\\rdc", "\\system\\rdc"},
    {"\\resourcecontroller", "\\system\\resourcecontroller"},
    {"\\itemoperator", "\\system\\itemoperator"},
};

}  // namespace

// The push service's status deliveries reach the handler through this.
class CManagementMsgHandlerStatusSink final : public IPushService {
 public:
  // A separate object is needed because the handler is itself a push client for configuration.
  // Both kinds of delivery arrive as OnValueChanged, and the object registered tells them apart.
  explicit CManagementMsgHandlerStatusSink(std::function<void(uintptr_t, const std::string&, const std::string&,
                                                              const CConfigurationValue&)>
                                               deliver)
      : deliver_(std::move(deliver)) {}
  void OnValueChanged(uintptr_t client, const std::string& keyPath, const std::string& valueName,
                      const CConfigurationValue& value, bool) override {
    // The deletion flag is dropped: OnStatusChanged passes statuses on as inserts.
    deliver_(client, keyPath, valueName, value);
  }
  void OnChangesComplete(uintptr_t) override {}

 private:
  std::function<void(uintptr_t, const std::string&, const std::string&, const CConfigurationValue&)> deliver_;
};

CManagementMsgHandler::CManagementMsgHandler(IManagementLinks& links, SIdentity identity)
    : CManagementMsgHandler(links, std::move(identity), SParts{}) {}

// A part left null is replaced by the process-wide instance. The handler keeps references, so
// parts that are passed in have to outlive it.
CManagementMsgHandler::CManagementMsgHandler(IManagementLinks& links, SIdentity identity, SParts parts)
    : links_(links),
      identity_(std::move(identity)),
      store_(parts.store ? *parts.store : CConfigurationStore::GetInstance()),
      push_(parts.push ? *parts.push : CPushService::GetInstance()),
      storage_(parts.storage ? *parts.storage : CNetworkStorage::GetInstance()),
      timerService_(parts.timersV2 ? *parts.timersV2 : TimersV2::_Private::TimersImplementation::GetInstance()),
      sendQueue_(peers_, links, parts.timersV2),
      statusSink_(std::make_unique<CManagementMsgHandlerStatusSink>(
          [this](uintptr_t client, const std::string& keyPath, const std::string& valueName,
                 const CConfigurationValue& value) { OnStatusChanged(client, keyPath, valueName, value); })) {
  // The storage reports pending batches to this handler.
  storage_.SetListener(this);
}

// Detaches from the storage first, so that a pending batch is not reported to a destroyed handler.
// The framework lock is taken only when a timer has to be stopped.
CManagementMsgHandler::~CManagementMsgHandler() {
  storage_.SetListener(nullptr);
  if (initialTimer_ != TimersV2::kNoTimer) {
    CFrameworkLock lock;  // the timers' tables
    StopInitialTimer();
  }
}

// ---- waiting for the initial configuration ----

void CManagementMsgHandler::StartInitialTimer() {
  // An earlier timer is stopped first, since its handle is about to be overwritten. Each call
  // therefore starts the full time again.
  StopInitialTimer();
  timerService_.StartTimer(kInitialConfigurationMs, false, this, nullptr, &initialTimer_,
                           "Zorv::Ng::Configuration::CManagementMsgHandler::SendRegistration");
}

void CManagementMsgHandler::StopInitialTimer() {
  if (initialTimer_ == TimersV2::kNoTimer) return;
  timerService_.StopTimer(initialTimer_);
  initialTimer_ = TimersV2::kNoTimer;
}

// An expiry whose handle is not the current one belongs to a timer already replaced and is
// ignored. The handle is cleared before anything else, so a part that arrives later does not start
// the time again: OnMessage restarts only a running timer.
void CManagementMsgHandler::ITimersTimerExpired(TimersV2::TimerHandle handle, void*) {
  if (handle != initialTimer_) return;
  initialTimer_ = TimersV2::kNoTimer;
  if (nodeState_ == 2) return;
  // The parts received so far are of no use without the rest.
  ownerActive_ = false;
  ownerTable_.clear();
  links_.OnInitialConfigurationLoaded(false);
}

// ---- key forms ----

std::string CManagementMsgHandler::WidenKey(const std::string& key, const std::string& computerName) {
  // The first short part found decides, and only its first place is widened: "app\0\storage\x" on
  // computer "pc" becomes "\machines\pc\app\0\system\storage\x".
  std::string widened = "\\machines\\" + computerName + "\\" + key;
  for (const auto& [shortPart, longPart] : kSystemParts) {
    const size_t at = widened.find(shortPart);
    if (at != std::string::npos) {
      widened.replace(at, std::string(shortPart).size(), longPart);
      return widened;
    }
  }
  const size_t first = widened.find('\\', computerName.size() + 10);
  if (first == std::string::npos) return widened;
  const size_t second = widened.find('\\', first + 1);
  if (second != std::string::npos) widened.insert(second, "\\application");
  return widened;
}

// Only the computer name is lowered here, so a key loses its prefix only if it is already in lower
// case. On "pc", "\machines\pc\app\0\system\storage\x" becomes "app\0\storage\x". A key of another
// machine keeps its prefix.
std::string CManagementMsgHandler::NarrowKey(const std::string& key, const std::string& computerName) {
  std::string narrowed = key;
  const std::string prefix = "\\machines\\" + ToLowerAscii(computerName) + "\\";
  if (BeginsWith(narrowed, prefix)) narrowed.erase(0, prefix.size());
  for (const auto& [shortPart, longPart] : kSystemParts) ReplaceAll(narrowed, longPart, shortPart);
  // "app\0\application\x" becomes "app\0\x". Keys that begin with "\application", such as
  // "\applications\y", and keys with a storage part stay whole, because the text belongs to their
  // own path there.
  if (!BeginsWith(narrowed, "\\application") && narrowed.find("\\storage\\") == std::string::npos) {
    ReplaceAll(narrowed, "\\application", "");
  }
  return narrowed;
}

// The classes form the chain 0, 2, 3, 4, each kind naming the next one up. The answer -1 means
// that this kind sends nothing upstream, which SendUpstream treats as success.
int32_t CManagementMsgHandler::UpstreamClass(int32_t kind) {
  switch (kind) {
    case 0: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return -1;
  }
}

// The way back along the same chain: kind 4 names 3, 3 names 2 and 2 names 0. Kind 0 is the end
// and gets -1. Kind 1 names class 4.
int32_t CManagementMsgHandler::DownstreamClass(int32_t kind) {
  switch (kind) {
    case 0: return -1;
    case 1: return 4;
    case 2: return 0;
    case 3: return 2;
    case 4: return 3;
    default: return 6;
  }
}

std::string CManagementMsgHandler::ApplicationName() const { return identity_.applicationName; }

// ---- link events ----

void CManagementMsgHandler::OnPeerConnected(uint32_t peerId, const std::string& name, const std::string& address,
                                            uint32_t peerClass) {
  // A peer that connected to this node is only recorded. It has to speak first, with a
  // registration or a request for the initial configuration.
  SPeerRecord* record = nullptr;
  peers_.AddPeer(peerId, name, address, peerClass, record);
  if (observer_) observer_->OnPeerAccepted(peerId);
}

void CManagementMsgHandler::OnOutboundConnected(uint32_t peerId, const std::string& name, const std::string& address,
                                                uint32_t peerClass) {
  // The record has to exist before the registration goes out, because Send looks up the peer's
  // version and class in it.
  SPeerRecord* record = nullptr;
  peers_.AddPeer(peerId, name, address, peerClass, record);
  if (observer_) observer_->OnOutboundPeerConnected(peerId);
  SendRegistration(peerId);
}

void CManagementMsgHandler::OnPeerDisconnected(uint32_t peerId, const std::string&) {
  // The record is removed last, since its name is still needed. The push service gets that name
  // along with the id, and AddCachedChanges later looks up changes by the name, as a returning
  // peer may have another id. The observer is told even when the peer was not known.
  SPeerRecord* peer = nullptr;
  if (peers_.FindPeer(peerId, peer)) {
    push_.UnregisterAllAtBase(peerId, true, peer->name);
    for (const auto& [key, ignored] : statusKeysOf_[peerId]) push_.UnregisterStatus(key.keyPath, key.valueName, peerId);
    statusKeysOf_.erase(peerId);
    pendingPeers_.erase(peerId);
    peers_.RemovePeer(peerId);
  }
  if (observer_) observer_->OnPeerGone(peerId);
}

void CManagementMsgHandler::OnData(const uint8_t* data, uint32_t length, uint32_t peerId) {
  // Each call has to bring a whole message, as no bytes are kept from one call to the next. One
  // that cannot be decoded is dropped and the link stays open.
  received_.Clear();
  if (!received_.Decode(data, length)) return;
  OnMessage(peerId);
}

// ---- sending ----

bool CManagementMsgHandler::SendUpstream(CManagementServiceMessage& message) {
  // Returns true when this kind has no upstream, and false when it has one but no such peer is
  // connected. Of several peers the one with the lowest id is used. The message is altered on the
  // way: Send sets its version and may shorten its keys.
  const int32_t peerClass = UpstreamClass(identity_.kind);
  if (peerClass < 0) return true;
  std::set<uint32_t> ids;
  if (!peers_.GetPeersOfClass(static_cast<uint32_t>(peerClass), ids)) return false;
  Send(message, *ids.begin());
  return true;
}

// Follows the rules of SendUpstream with the class below: kind 0 has none and succeeds without
// sending.
bool CManagementMsgHandler::SendDownstream(CManagementServiceMessage& message) {
  const int32_t peerClass = DownstreamClass(identity_.kind);
  if (peerClass < 0) return true;
  std::set<uint32_t> ids;
  if (!peers_.GetPeersOfClass(static_cast<uint32_t>(peerClass), ids)) return false;
  Send(message, *ids.begin());
  return true;
}

void CManagementMsgHandler::Write(CManagementServiceMessage& message, uint32_t peerId) {
  message.Encode();
  // The encoded bytes are found from their end: with an end of 1000 and a length of 120 the
  // message starts at byte 880.
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  links_.WriteToPeer(peerId, start, message.GetEncodedLength());
}

// Changes the keys of the data elements in place, so the caller's message holds the short form
// afterwards. Register elements are not touched.
void CManagementMsgHandler::Narrow(CManagementServiceMessage& message) {
  for (uint32_t i = 0; i < message.m_aIntDataElement.GetCount(); ++i) {
    auto& element = message.m_aIntDataElement.GetElement(i);
    element.Key.Set(NarrowKey(element.Key.Get(), identity_.computerName));
  }
  for (uint32_t i = 0; i < message.m_aStringDataElement.GetCount(); ++i) {
    auto& element = message.m_aStringDataElement.GetElement(i);
    element.Key.Set(NarrowKey(element.Key.Get(), identity_.computerName));
  }
  // Reported once for each narrowed message, however many elements it has.
  Fcr::CStatusMessage status(kShortFormStatus, 4);
  status.AddStringField(1043, "");
  Fcr::CFcrMessageConnection::GetInstance().SendStatusMessage(status, "", 0, -1, 0, 1);
}

// Sends in one of three ways: as it is, as one message marked last, or in batches through the send
// queue. Short keys are used only for a peer of class 0 whose latest message had version 0.
void CManagementMsgHandler::Send(CManagementServiceMessage& message, uint32_t peerId) {
  message.SetVersion(2);
  SPeerRecord* peer = nullptr;
  if (peers_.FindPeer(peerId, peer) && peer->messageVersion == 0 && peer->peerClass == 0) Narrow(message);
  // The choice follows the message last received, not the one being sent. A peer that asked for
  // segments gets its answer in that form, and received_ must still hold its request at this
  // point.
  if (!received_.IsSegmentationRequest()) {
    Write(message, peerId);
    return;
  }
  // Needs integer and text elements together and at least kSplitThreshold values. A long message
  // with integers alone still goes out whole.
  const bool splittable = message.m_aIntDataElement.IsPresent() && message.m_aStringDataElement.IsPresent() &&
                          message.GetDataCount() >= kSplitThreshold;
  if (!splittable) {
    // The receiver of a segmented configuration collects parts until one is marked last, so a
    // single message needs the mark too.
    message.SetLastBatch(true);
    Write(message, peerId);
    if (observer_) observer_->OnMessagePassed(peerId, false, true);
    return;
  }
  CManagementServiceMessage batch;
  batch.SetMessageType(M::eMT_CONFIGURATION);
  // Only the two data arrays are reset between batches, so every batch carries these register
  // elements and the application information.
  batch.m_aRegisterElement = message.m_aRegisterElement;
  batch.SetSegmentationRequest(true);
  batch.SetApplicationInfo(ApplicationName(), identity_.versionText);
  uint32_t count = 0;
  // Runs after an element was added. With a threshold of 3, the first three elements raise the
  // count to 3 and the fourth queues a batch of four. Nine elements give batches of 4, 4 and 1.
  auto appended = [&] {
    if (count >= kSplitThreshold) {
      sendQueue_.Enqueue(peerId, batch);
      batch.m_aIntDataElement.Reset();
      batch.m_aStringDataElement.Reset();
      count = 0;
    } else {
      ++count;
    }
  };
  for (uint32_t i = 0; i < message.m_aIntDataElement.GetCount(); ++i) {
    const auto& from = message.m_aIntDataElement.GetElement(i);
    // Asking for the element just behind the last one extends the array, so this assignment
    // appends.
    batch.m_aIntDataElement.GetElement(batch.m_aIntDataElement.GetCount()) = from;
    appended();
  }
  for (uint32_t i = 0; i < message.m_aStringDataElement.GetCount(); ++i) {
    const auto& from = message.m_aStringDataElement.GetElement(i);
    batch.m_aStringDataElement.GetElement(batch.m_aStringDataElement.GetCount()) = from;
    appended();
  }
  // A count of 0 means the last element completed a batch and nothing is left over. Sending starts
  // only once the whole message is queued.
  if (count != 0) sendQueue_.Enqueue(peerId, batch);
  sendQueue_.StartSending(peerId, observer_);
}

// Sent whenever an outbound link comes up, so also after a reconnect. It asks for the node's own
// base path, three shared trees and whatever local clients have registered in the meantime.
void CManagementMsgHandler::SendRegistration(uint32_t peerId) {
  outgoing_.Clear();
  outgoing_.SetMessageType(M::eMT_REGISTER_FOR_CONFIGURATION);
  outgoing_.SetApplicationInfo(identity_.applicationName + "[" + identity_.instanceText + "]", identity_.versionText);
  outgoing_.SetSegmentationRequest(true);
  std::string base = store_.GetBasePath();
  // Drops the closing backslash, so "\machines\pc\app\0\" is sent without it. The size check keeps
  // a base path of "\" alone from becoming empty.
  if (base.size() > 1 && base.back() == '\\') base.pop_back();
  for (const std::string& key : {base, std::string(kFrameworkKey), std::string("\\applications"),
                                 std::string("\\tooling")}) {
    outgoing_.AddRegisterElement(key, "", false);
  }
  std::string keyPath, valueName;
  bool unregister = false;
  for (bool more = push_.GetFirstPendingRegistration(keyPath, valueName, unregister); more;
       more = push_.GetNextPendingRegistration(keyPath, valueName, unregister)) {
    outgoing_.AddRegisterElement(keyPath, valueName, unregister);
  }
  // They are in the message now; left in the list, they would be sent again with the next
  // registration.
  push_.ClearPendingRegistrations();
  Send(outgoing_, peerId);
  push_.ResendRegistrations(peerId);
  // A node that already has its configuration takes the answer as ordinary changes and has nothing
  // to wait for, so the timer runs only before state 2.
  if (nodeState_ != 2) StartInitialTimer();
}

// Called by ApplyBatch once the initial configuration is in the store. Each key is registered
// without a value name, which HandleRegister reads as everything below that key.
void CManagementMsgHandler::SendRegistrationUpstream() {
  CManagementServiceMessage message;
  message.SetMessageType(M::eMT_REGISTER_FOR_CONFIGURATION);
  TConfigurationKey key;
  for (bool more = push_.GetFirstRegisteredKey(key); more; more = push_.GetNextRegisteredKey(key)) {
    message.AddRegisterElement(key.keyPath, "", false);
  }
  SendUpstream(message);
}

// For the two status kinds the message type says whether to register or unregister:
// HandleStatusRegistration does not read the unregister flag of the elements.
bool CManagementMsgHandler::SendRegistrations(EKind kind, const std::vector<SElement>& elements) {
  CManagementServiceMessage message;
  message.SetMessageType(kind == EKind::kConfiguration ? M::eMT_REGISTER_FOR_CONFIGURATION
                         : kind == EKind::kStatus      ? M::eMT_REGISTER_FOR_STATUS
                                                       : M::eMT_UNREGISTER_FOR_STATUS);
  for (const SElement& element : elements) message.AddRegisterElement(element.key, element.valueName, element.unregister);
  return SendUpstream(message);
}

// The connection is a peer id, the same number this handler gives the push service when it
// registers a peer. An id without a record gives false and nothing is sent.
bool CManagementMsgHandler::SendRegistrationsOn(uintptr_t connection, EKind kind,
                                                const std::vector<SElement>& elements) {
  const auto peerId = static_cast<uint32_t>(connection);
  if (!peers_.IsKnownPeer(peerId)) return false;
  CManagementServiceMessage message;
  message.SetMessageType(kind == EKind::kConfiguration ? M::eMT_REGISTER_FOR_CONFIGURATION
                         : kind == EKind::kStatus      ? M::eMT_REGISTER_FOR_STATUS
                                                       : M::eMT_UNREGISTER_FOR_STATUS);
  for (const SElement& element : elements) message.AddRegisterElement(element.key, element.valueName, element.unregister);
  Send(message, peerId);
  return true;
}

void CManagementMsgHandler::SetValueOnManagementService(const std::string&, const std::string&,
                                                        const CConfigurationValue&, ISetValueRequester*, uintptr_t) {
  // Values are set on the management service by its own sender, which
  // starts no lookup of its own: the request is not taken.
}

// ---- receiving ----

void CManagementMsgHandler::OnMessage(uint32_t peerId) {
  SPeerRecord* peer = nullptr;
  const bool known = peers_.FindPeer(peerId, peer);
  if (known) {
    // Taken anew from each message. A message without this information counts as version 0, and
    // such a peer may use keys in the short form.
    peer->messageVersion = received_.m_cMessageInfo.IsPresent() ? received_.m_cMessageInfo.Version.Get() : 0;
  }
  if (observer_ && received_.m_cApplicationInfo.IsPresent()) {
    observer_->OnPeerInformation(peerId, received_.m_cApplicationInfo.ApplicationName.Get(),
                                 received_.m_cApplicationInfo.ApplicationVersion.Get());
  }
  const int32_t type = received_.GetMessageType();
  // Until the configuration is complete, three message types from known peers are handled and the
  // rest is dropped. The hook and the observer's OnMessagePassed are not reached in this phase.
  if (nodeState_ != 2) {
    if (!known) return;
    switch (type) {
      case M::eMT_REGISTER_FOR_CONFIGURATION: HandleRegister(peerId, *peer); break;
      case M::eMT_CONFIGURATION:
        // Set before the message is handled, because ApplyBatch reads the state to decide whether
        // to report the configuration as loaded. A part that is not the last gives state 1.
        nodeState_ = received_.IsLastBatch() ? 2 : 1;
        if (nodeState_ == 2) {
          StopInitialTimer();
        } else if (initialTimer_ != TimersV2::kNoTimer) {
          StartInitialTimer();  // a part came: the time starts again for the next
        }
        HandleConfiguration(peerId);
        break;
      case M::eMT_INITIAL_CONFIGURATION_REQUEST: HandleInitialRequest(peerId, *peer); break;
      default: break;
    }
    return;
  }
  // Delivering a status needs no peer record, so this comes before the check for a known peer.
  if (type == M::eMT_STATUS) {
    HandleStatus();
  } else if (known) {
    switch (type) {
      case M::eMT_REGISTER_FOR_CONFIGURATION:
        HandleRegister(peerId, *peer);
        // The handling may have ended the peer (a link closed under it).
        if (peers_.FindPeer(peerId, peer)) peer->initialConfigurationSent = true;
        break;
      case M::eMT_CONFIGURATION: HandleChange(peerId, *peer); break;
      case M::eMT_INITIAL_CONFIGURATION_REQUEST: HandleInitialRequest(peerId, *peer); break;
      case M::eMT_REGISTER_FOR_STATUS: HandleStatusRegistration(peerId, true); break;
      case M::eMT_UNREGISTER_FOR_STATUS: HandleStatusRegistration(peerId, false); break;
      default: break;
    }
  }
  // Called after the built-in handling, and also for types that have none. The hook sees received_
  // as it arrived.
  if (hook_) hook_(received_, *this);
  if (observer_) observer_->OnMessagePassed(peerId, true, false);
}

void CManagementMsgHandler::AddValue(CManagementServiceMessage& message, uint32_t peerClass,
                                     const std::string& keyPath, const std::string& valueName,
                                     const CConfigurationValue& value, M::EOperation operation) {
  if (value.GetType() == CConfigurationValue::kTypeInt) {
    message.AddIntData(operation, keyPath, valueName, value.GetInt());
    return;
  }
  // A value that is neither integer nor text has nothing to send.
  if (value.GetType() != CConfigurationValue::kTypeString) {
    // A deletion whose record names only the value still reaches the peer.
    if (operation == M::eO_DELETE) message.AddStringData(operation, keyPath, valueName, "", false, false, false);
    return;
  }
  std::string data = value.GetString();
  bool alreadyEncrypted = false;
  // An encrypted value goes out in one of three forms: asterisks for kCipherHiddenClass, plain
  // text for class 0 if there is a cipher, and the stored cipher text otherwise. The encrypt flag
  // stays set in each, while alreadyEncrypted is false only for the plain text, so the receiver
  // can tell which it got.
  if (value.IsEncrypted()) {
    alreadyEncrypted = true;
    if (peerClass == kCipherHiddenClass) {
      data = "******";
    } else if (peerClass == 0 && cipher_ != nullptr) {
      data = cipher_->Decipher(data);
      alreadyEncrypted = false;
    }
  }
  message.AddStringData(operation, keyPath, valueName, data, value.IsEncrypted(), false, alreadyEncrypted);
}

// Adds what changed while the peer was away, deletions included, which a walk through the store
// could not show. The changes come behind the current values, so where both name the same value in
// the same array, a receiver that keeps the last one ends with the change. The cache is emptied so
// that nothing is repeated next time.
void CManagementMsgHandler::AddCachedChanges(CManagementServiceMessage& message, const SPeerRecord& peer) {
  std::string keyPath, valueName;
  CConfigurationValue value;
  bool deleted = false;
  for (bool more = push_.GetFirstCachedValue(peer.name, keyPath, valueName, value, deleted); more;
       more = push_.GetNextCachedValue(keyPath, valueName, value, deleted)) {
    AddValue(message, peer.peerClass, keyPath, valueName, value, deleted ? M::eO_DELETE : M::eO_INSERT);
  }
  push_.RemoveCachedClient(peer.name);
}

// Registers the peer and answers with the present values. Class and version are copied at the
// start because the record may be gone before the method ends.
void CManagementMsgHandler::HandleRegister(uint32_t peerId, SPeerRecord& peer) {
  const uint32_t peerClass = peer.peerClass;
  const int32_t version = peer.messageVersion;
  outgoing_.Clear();
  outgoing_.SetApplicationInfo(ApplicationName(), identity_.versionText);
  for (uint32_t i = 0; i < received_.m_aRegisterElement.GetCount(); ++i) {
    const auto& element = received_.m_aRegisterElement.GetElement(i);
    std::string key = element.Key.Get();
    // Only version 0 peers send short keys. A key with a leading backslash is already complete.
    if (version == 0 && !key.empty() && key.front() != '\\') key = WidenKey(key, identity_.computerName);
    const std::string valueName = ToLowerAscii(element.ValueName.Get());
    if (element.Unregister.Get()) {
      push_.UnregisterAtBase(key, valueName, peerId);
      continue;
    }
    push_.RegisterAtBase(key, valueName, this, peerId);
    CConfigurationValue value;
    // Without a value name the registration covers everything below the key, and every value found
    // there goes into the answer under its full path. With a name it is that one value, if it
    // exists.
    if (valueName.empty()) {
      std::string relative, fullKeyPath, name;
      for (bool more = store_.GetFirstValueUnder(key, relative, fullKeyPath, name, value, CConfigurationStore::kScopeBase);
           more; more = store_.GetNextValueUnder(relative, fullKeyPath, name, value)) {
        AddValue(outgoing_, peerClass, fullKeyPath, name, value, M::eO_INSERT);
      }
    } else if (store_.GetValue(key, valueName, value, CConfigurationStore::kScopeBase)) {
      AddValue(outgoing_, peerClass, store_.ResolveKeyPath(key, CConfigurationStore::kScopeBase), valueName, value,
               M::eO_INSERT);
    }
  }
  // Looked up again rather than using the reference passed in, which may no longer be valid here.
  SPeerRecord* still = nullptr;
  if (peers_.FindPeer(peerId, still)) AddCachedChanges(outgoing_, *still);
  outgoing_.SetMessageType(M::eMT_CONFIGURATION);
  // Sent even when nothing was found, because the registering node waits for an answer.
  Send(outgoing_, peerId);
}

// Lowers keys and names so that spelling does not produce two entries for one value. A later
// element replaces an earlier one with the same name, and as text elements are read second, a text
// wins over an integer.
void CManagementMsgHandler::AddElements(const CManagementServiceMessage& from, CEntryTable& into) const {
  for (uint32_t i = 0; i < from.m_aIntDataElement.GetCount(); ++i) {
    const auto& element = from.m_aIntDataElement.GetElement(i);
    CNetworkStorage::SEntry entry{ToLowerAscii(element.Key.Get()), ToLowerAscii(element.ValueName.Get()), {},
                                  element.Operation.Get() == M::eO_DELETE};
    entry.value.SetInt(element.Data.Get());
    into[{entry.keyPath, entry.valueName}] = std::move(entry);
  }
  for (uint32_t i = 0; i < from.m_aStringDataElement.GetCount(); ++i) {
    const auto& element = from.m_aStringDataElement.GetElement(i);
    CNetworkStorage::SEntry entry{ToLowerAscii(element.Key.Get()), ToLowerAscii(element.ValueName.Get()), {},
                                  element.Operation.Get() == M::eO_DELETE};
    entry.value.SetString(element.Data.Get());
    entry.value.SetEncrypted(element.Encrypt.Get());
    into[{entry.keyPath, entry.valueName}] = std::move(entry);
  }
}

// Brings the store to exactly what the upstream sent, by working out the differences and passing
// them on as one batch.
void CManagementMsgHandler::HandleConfiguration(uint32_t peerId) {
  // On kind 4 the message is dropped when no peer has batches queued and none is waiting for its
  // initial configuration.
  if (identity_.kind == 4 && sendQueue_.GetPeerCount() == 0 && !peers_.HasPeerAwaitingInitialConfiguration()) return;
  CEntryTable table;
  uint32_t owner = peerId;
  // The first part fixes the owner and opens the table, and later parts are added to it until the
  // last one. Nothing reaches the store before that, so a broken transfer leaves the old
  // configuration in place.
  if (received_.IsSegmentationRequest()) {
    if (!ownerActive_) {
      ownerActive_ = true;
      ownerPeer_ = peerId;
      ownerTable_.clear();
    }
    AddElements(received_, ownerTable_);
    if (!received_.IsLastBatch()) return;
    table = std::move(ownerTable_);
    owner = ownerPeer_;
  } else {
    AddElements(received_, table);
  }
  // The initial configuration replaces the whole store.
  std::string keyPath, valueName;
  // With A=1, B=2 and C=3 stored and A=1 and B=5 received, A is taken out as unchanged, B=5 stays
  // and C is added as a deletion.
  CConfigurationValue value;
  for (bool more = store_.GetFirstEntry(keyPath, valueName, value); more;
       more = store_.GetNextEntry(keyPath, valueName, value)) {
    const auto found = table.find({keyPath, valueName});
    if (found == table.end()) {
      table[{keyPath, valueName}] = {keyPath, valueName, value, true};
    } else if (!found->second.deleted && found->second.value == value) {
      table.erase(found);
    }
  }
  std::vector<CNetworkStorage::SEntry> entries;
  entries.reserve(table.size());
  for (auto& [key, entry] : table) entries.push_back(std::move(entry));
  ownerActive_ = false;
  ownerTable_.clear();
  // Also called with no entries at all, since ApplyBatch is what reports the initial configuration
  // as loaded.
  StoreBatch(std::move(entries), kOriginInitial, owner);
}

// Takes over only the values a peer names, unlike the initial configuration, which also removes
// the others.
void CManagementMsgHandler::HandleChange(uint32_t peerId, SPeerRecord& peer) {
  std::vector<CNetworkStorage::SEntry> entries;
  auto consider = [&](CNetworkStorage::SEntry entry, bool encipher) {
    CConfigurationValue current;
    const bool exists = store_.GetValue(entry.keyPath, entry.valueName, current, CConfigurationStore::kScopeBase);
    // Deleting a missing value, or setting one to what it already is, is left out. Such a change
    // is then neither stored nor passed on, which keeps peers from sending the same value back and
    // forth.
    const bool include = entry.deleted ? exists : (!exists || current != entry.value);
    if (!include) return;
    if (encipher && cipher_ != nullptr) {
      entry.value.SetString(cipher_->Encipher(entry.value.GetString()));
      entry.value.SetEncrypted(true);
    }
    entries.push_back(std::move(entry));
  };
  for (uint32_t i = 0; i < received_.m_aIntDataElement.GetCount(); ++i) {
    const auto& element = received_.m_aIntDataElement.GetElement(i);
    CNetworkStorage::SEntry entry{ToLowerAscii(element.Key.Get()), ToLowerAscii(element.ValueName.Get()), {},
                                  element.Operation.Get() == M::eO_DELETE};
    entry.value.SetInt(element.Data.Get());
    consider(std::move(entry), false);
  }
  for (uint32_t i = 0; i < received_.m_aStringDataElement.GetCount(); ++i) {
    const auto& element = received_.m_aStringDataElement.GetElement(i);
    CNetworkStorage::SEntry entry{ToLowerAscii(element.Key.Get()), ToLowerAscii(element.ValueName.Get()), {},
                                  element.Operation.Get() == M::eO_DELETE};
    entry.value.SetString(element.Data.Get());
    entry.value.SetEncrypted(element.Encrypt.Get());
    // Peers of classes 1 and 5 may send a value as plain text with the request to encrypt it. It
    // is enciphered here unless it is marked as done. From class 2 the same flags leave the text
    // as it came.
    const bool encipher = (peer.peerClass == 1 || peer.peerClass == 5) && element.Encrypt.Get() &&
                          !element.IsAlreadyEncrypted.Get();
    consider(std::move(entry), encipher);
  }
  StoreBatch(std::move(entries), kOriginChange, peerId);
}

// Both tables are filled before the storage is called, because ApplyBatch finds the batch there,
// whether it is called below or later through OnBatchStored. Anything but done or pending counts
// as a failure.
void CManagementMsgHandler::StoreBatch(std::vector<CNetworkStorage::SEntry> entries, EOrigin origin,
                                       uint32_t peerId) {
  const uint32_t batchId = batchCounter_++;
  std::vector<SBatchEntry>& batch = batchTable_[batchId];
  for (const auto& entry : entries) batch.push_back({entry, false});
  pendingBatches_[batchId] = {origin, peerId};
  switch (storage_.StoreBatch(entries, batchId)) {
    case CNetworkStorage::kDone: ApplyBatch(batchId, true); break;
    case CNetworkStorage::kPending: break;
    default: ApplyBatch(batchId, false); break;
  }
}

void CManagementMsgHandler::OnBatchStored(uint32_t batchId, bool success) { ApplyBatch(batchId, success); }

// An id that is not pending is ignored, and the batch leaves both tables at the start, so a second
// report for it does nothing. On failure the store stays untouched and no one is notified.
void CManagementMsgHandler::ApplyBatch(uint32_t batchId, bool success) {
  const auto pending = pendingBatches_.find(batchId);
  if (pending == pendingBatches_.end()) return;
  const SPendingBatch origin = pending->second;
  pendingBatches_.erase(pending);
  std::vector<SBatchEntry> entries = std::move(batchTable_[batchId]);
  batchTable_.erase(batchId);
  if (success) {
    // Two passes: the first writes all values and keeps the old ones, the second notifies. A
    // subscriber that reads the store when called therefore finds the whole batch, not half of it.
    std::vector<CConfigurationValue> olds(entries.size());
    bool portsChanged = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      SBatchEntry& item = entries[i];
      item.existed = store_.GetValue(item.entry.keyPath, item.entry.valueName, olds[i], CConfigurationStore::kScopeBase);
      if (item.entry.deleted) {
        store_.DeleteValue(item.entry.keyPath, item.entry.valueName);
      } else {
        store_.SetValue(item.entry.keyPath, item.entry.valueName, item.entry.value);
      }
      // Only noted here. The lists are built after the loop, from a store that holds the complete
      // batch, and once even if several ports changed.
      if (identity_.kind == 2 && Platform::EqualsNoCase(item.entry.valueName, "portnr") &&
          ToLowerAscii(item.entry.keyPath).find("system\\connections\\tcp\\server") != std::string::npos) {
        portsChanged = true;
      }
    }
    if (portsChanged) RebuildPortLists();
    for (size_t i = 0; i < entries.size(); ++i) {
      const SBatchEntry& item = entries[i];
      // The last two arguments mark the first and last change. Three entries give true/false,
      // false/false and false/true, and a single entry gives true for both.
      push_.NotifyChange(item.entry.keyPath, item.entry.valueName, item.existed, olds[i], item.entry.value,
                         item.entry.deleted, i == 0, i + 1 == entries.size());
    }
    // NotifyChange has filled this set by way of OnValueChanged. It is moved out before sending,
    // so peers added meanwhile start a new set and do not disturb the loop.
    const std::set<uint32_t> pendingPeers = std::move(pendingPeers_);
    pendingPeers_.clear();
    for (uint32_t peerId : pendingPeers) {
      SPeerRecord* peer = nullptr;
      if (!peers_.FindPeer(peerId, peer)) continue;
      // The sender already has its own changes: its echo is dropped.
      if (peerId != origin.peerId) Send(peer->pending, peerId);
      peer->pending.Clear();
    }
    // On kind 1 the peer that sent the configuration becomes a subscriber itself, so later changes
    // on this node reach it.
    if (origin.origin == kOriginInitial && identity_.kind == 1) {
      std::string base = store_.GetBasePath();
      push_.RegisterAtBase(base, "", this, origin.peerId);
      push_.RegisterAtBase(kFrameworkKey, "", this, origin.peerId);
    }
  }
  // Success is reported only in state 2, a failure in any state. The registrations go upstream
  // before the waiting side is told.
  if (origin.origin == kOriginInitial && (nodeState_ == 2 || !success)) {
    if (success) SendRegistrationUpstream();
    links_.OnInitialConfigurationLoaded(success);
  }
}

// Every application instance's server port, as the management tools read
// it: "\tooling\machines\<computer>\<application>\<instance>" "ports".
void CManagementMsgHandler::RebuildPortLists() {
  const std::string machine = "\\machines\\" + ToLowerAscii(identity_.computerName) + "\\";
  const std::string server = "\\system\\connections\\tcp\\server";
  // Gathered completely before anything is written, so the walk does not run over a store that is
  // changing.
  std::map<std::pair<std::string, std::string>, std::string> lists;
  std::string keyPath, valueName;
  CConfigurationValue value;
  for (bool more = store_.GetFirstEntry(keyPath, valueName, value); more;
       more = store_.GetNextEntry(keyPath, valueName, value)) {
    if (!Platform::EqualsNoCase(valueName, "portnr") || value.GetType() != CConfigurationValue::kTypeInt) continue;
    const std::string key = ToLowerAscii(keyPath);
    // The key has to be longer than both ends together, which also keeps the length passed to
    // substr from going below zero. "\machines\pc\app\0\system\connections\tcp\server" leaves
    // "app\0".
    if (!BeginsWith(key, machine) || key.size() <= machine.size() + server.size() ||
        key.compare(key.size() - server.size(), server.size(), server) != 0) {
      continue;
    }
    // What lies between: "<application>\<instance>".
    const std::string middle = key.substr(machine.size(), key.size() - server.size() - machine.size());
    const size_t bar = middle.find('\\');
    // Exactly one backslash with text on both sides is accepted: "app\0" passes, "app" and
    // "app\0\x" do not.
    if (bar == std::string::npos || bar == 0 || bar + 1 == middle.size() ||
        middle.find('\\', bar + 1) != std::string::npos) {
      continue;
    }
    std::string& list = lists[{middle.substr(0, bar), middle.substr(bar + 1)}];
    list += std::to_string(static_cast<uint32_t>(value.GetInt()));
  }
  for (const auto& [instance, ports] : lists) {
    store_.SetValue("\\tooling\\machines\\" + identity_.computerName + "\\" + instance.first + "\\" + instance.second,
                    "ports", CConfigurationValue(ports));
  }
}

// Answers with keys in the form the peer used. A request for "app\0" is read from
// "\machines\pc\app\0", and a value found there under "system\engine" goes out as
// "app\0\system\engine".
void CManagementMsgHandler::HandleInitialRequest(uint32_t peerId, SPeerRecord& peer) {
  const uint32_t peerClass = peer.peerClass;
  const std::string peerName = peer.name;
  outgoing_.Clear();
  outgoing_.SetMessageType(M::eMT_INITIAL_CONFIGURATION_ANSWER);
  outgoing_.SetApplicationInfo(ApplicationName(), identity_.versionText);
  const std::string requested = received_.m_cInitial.Key.Get();
  std::string widened = requested;
  if (widened.empty() || widened.front() != '\\') widened = "\\machines\\" + identity_.computerName + "\\" + widened;
  widened = ToLowerAscii(widened);
  auto join = [](const std::string& key, const std::string& relative) {
    // The value may lie on the key itself, without a relative part. Otherwise exactly one
    // backslash is put between the two, also when the key already ends in one.
    if (relative.empty()) return key;
    return key + (!key.empty() && key.back() == '\\' ? "" : "\\") + relative;
  };
  std::string relative, fullKeyPath, name;
  CConfigurationValue value;
  for (bool more = store_.GetFirstValueUnder(widened, relative, fullKeyPath, name, value, CConfigurationStore::kScopeBase);
       more; more = store_.GetNextValueUnder(relative, fullKeyPath, name, value)) {
    AddValue(outgoing_, peerClass, join(requested, relative), name, value, M::eO_INSERT);
  }
  // The framework's shared values are added for an ordinary key. A request for "\" or for the
  // framework key itself is not given them a second time, and an empty request gets none.
  if (!requested.empty() && requested != "\\" && !BeginsWith(ToLowerAscii(requested), kFrameworkKey)) {
    for (bool more = store_.GetFirstValueUnder(std::string(kFrameworkKey) + "\\", relative, fullKeyPath, name, value,
                                               CConfigurationStore::kScopeBase);
         more; more = store_.GetNextValueUnder(relative, fullKeyPath, name, value)) {
      AddValue(outgoing_, peerClass, join(std::string(kFrameworkKey) + "\\", relative), name, value, M::eO_INSERT);
    }
  }
  AddCachedChanges(outgoing_, peer);
  Send(outgoing_, peerId);
  // Registered after the answer was sent, so the peer gets the full set first and changes from
  // then on.
  for (uint32_t i = 0; i < received_.m_aRegisterElement.GetCount(); ++i) {
    const auto& element = received_.m_aRegisterElement.GetElement(i);
    if (element.Unregister.Get()) {
      push_.UnregisterAtBase(element.Key.Get(), element.ValueName.Get(), peerId);
    } else {
      push_.RegisterAtBase(element.Key.Get(), element.ValueName.Get(), this, peerId);
    }
  }
  // Peers other than class 1 are subscribed to what they asked for without having to register.
  // OnValueChanged passes nothing on to class 1, so it is left out here.
  if (peerClass != 1) {
    push_.RegisterAtBase(requested, "", this, peerId);
    push_.RegisterAtBase(kFrameworkKey, "", this, peerId);
  }
  (void)peerName;
  if (peerClass != 1) push_.ResendStatusRegistrations(peerId, identity_.kind, requested);
}

// The key is made relative in both directions, so that an unregistration finds the earlier
// registration. What is registered is also noted in statusKeysOf_, from which OnPeerDisconnected
// removes it when the link ends.
void CManagementMsgHandler::HandleStatusRegistration(uint32_t peerId, bool registering) {
  for (uint32_t i = 0; i < received_.m_aRegisterElement.GetCount(); ++i) {
    const auto& element = received_.m_aRegisterElement.GetElement(i);
    const std::string key = push_.RelativeStatusKeyPath(element.Key.Get());
    const std::string valueName = element.ValueName.Get();
    if (registering) {
      push_.RegisterStatus(key, valueName, statusSink_.get(), peerId);
      statusKeysOf_[peerId][{key, valueName}] = true;
    } else {
      push_.UnregisterStatus(key, valueName, peerId);
      statusKeysOf_[peerId].erase({key, valueName});
    }
  }
}

// Hands statuses to the push service without touching the store. Subscribed peers are reached
// through statusSink_, which fills their pending messages.
void CManagementMsgHandler::HandleStatus() {
  auto deliver = [&](const std::string& key, const std::string& valueName, const CConfigurationValue& value) {
    push_.NotifyStatus(key, valueName, value);
  };
  for (uint32_t i = 0; i < received_.m_aIntDataElement.GetCount(); ++i) {
    const auto& element = received_.m_aIntDataElement.GetElement(i);
    CConfigurationValue value;
    value.SetInt(element.Data.Get());
    deliver(element.Key.Get(), element.ValueName.Get(), value);
  }
  for (uint32_t i = 0; i < received_.m_aStringDataElement.GetCount(); ++i) {
    const auto& element = received_.m_aStringDataElement.GetElement(i);
    CConfigurationValue value(element.Data.Get());
    value.SetEncrypted(element.Encrypt.Get());
    deliver(element.Key.Get(), element.ValueName.Get(), value);
  }
  const std::set<uint32_t> pendingPeers = std::move(pendingPeers_);
  pendingPeers_.clear();
  for (uint32_t peerId : pendingPeers) {
    SPeerRecord* peer = nullptr;
    if (!peers_.FindPeer(peerId, peer)) continue;
    // Written directly rather than through Send, so the message is neither split nor are its keys
    // shortened, whatever received_ asks for.
    Write(peer->pending, peerId);
    peer->pending.Clear();
  }
}

// Collects changes for one peer, so that a batch reaches it as one message. Nothing is sent here:
// ApplyBatch or HandleStatus does that after the notifications.
void CManagementMsgHandler::AppendToPending(SPeerRecord& peer, int32_t type, const std::string& keyPath,
                                            const std::string& valueName, const CConfigurationValue& value,
                                            bool deleted) {
  CManagementServiceMessage& pending = peer.pending;
  pending.SetMessageType(static_cast<M::EMessageType>(type));
  const M::EOperation operation = deleted ? M::eO_DELETE : M::eO_INSERT;
  // A peer whose registrations overlap can be told of the same change twice in a row. The entry is
  // skipped when key, name and operation match the last one in the array for its type.
  auto sameAsLast = [&](const auto& array) {
    if (array.GetCount() == 0) return false;
    const auto& last = array.GetElement(array.GetCount() - 1);
    return last.Key.Get() == keyPath && last.ValueName.Get() == valueName && last.Operation.Get() == operation;
  };
  if (value.GetType() == CConfigurationValue::kTypeInt ? sameAsLast(pending.m_aIntDataElement)
                                                       : sameAsLast(pending.m_aStringDataElement)) {
    return;
  }
  AddValue(pending, peer.peerClass, keyPath, valueName, value, operation);
  pendingPeers_.insert(peer.peerId);
}

// Reached through NotifyChange in ApplyBatch. The client reference is the peer id given at
// registration, and a peer that has gone since is passed over.
void CManagementMsgHandler::OnValueChanged(uintptr_t clientReference, const std::string& keyPath,
                                           const std::string& valueName, const CConfigurationValue& value,
                                           bool deleted) {
  SPeerRecord* peer = nullptr;
  if (!peers_.FindPeer(static_cast<uint32_t>(clientReference), peer) || peer->peerClass == 1) return;
  AppendToPending(*peer, M::eMT_CONFIGURATION, keyPath, valueName, value, deleted);
}

// Unlike configuration changes, statuses are passed on to class 1 as well.
void CManagementMsgHandler::OnStatusChanged(uintptr_t clientReference, const std::string& keyPath,
                                            const std::string& valueName, const CConfigurationValue& value) {
  SPeerRecord* peer = nullptr;
  if (!peers_.FindPeer(static_cast<uint32_t>(clientReference), peer)) return;
  AppendToPending(*peer, M::eMT_STATUS, keyPath, valueName, value, false);
}

}  // namespace Zorv::Ng::Configuration
