// The management message handler: the protocol engine of one configuration
// node. It keeps a table of the peers connected over the configuration-server
// connection's links, answers a peer's registration with the current values,
// applies the changes a peer sends (first to the physical store through the
// network storage, then to the configuration store, then to the subscribers
// through the push service), relays them to the other subscribed peers,
// answers requests for the initial configuration and handles status
// subscriptions; and it sends this node's own registrations and changes up-
// or downstream on behalf of the push service.
//
// Which peer is upstream follows from the configuration kind and the peer
// classes that the connection assigns:
//
//   kind           0  1  2  3  4  other
//   upstream class 2  -  3  4  -  -
//   downstream     -  4  0  2  3  6
//
// A peer of message version 0 may use short keys: its registrations are
// widened on receipt (WidenKey) and, when it is of class 0, the data sent to
// it narrowed again (NarrowKey). An answer of more than 4999 values to a peer
// that asked for segmentation goes out through the send queue in batches of
// 5001, one per 1500 ms.
//
//   CManagementMsgHandler handler(links, {kind, computer, application, instance, version});
//   handler.OnOutboundConnected(link, name, address, 2);   // sends the registration
//   handler.OnData(bytes, length, link);
//
// A node that sent its registration upstream waits at most
// kInitialConfigurationMs for its initial configuration (the time restarts
// with every part of a segmented one); when the time runs out the connection
// hears OnInitialConfigurationLoaded(false).
//
// Threads: every entry point runs with the framework lock held (link
// callbacks, timers, the physical store's completions); the handler has no
// lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/management/ManagementLinks.h"
#include "framework/management/ManagementServiceMessage.h"
#include "framework/management/NetworkStorage.h"
#include "framework/management/PeerTable.h"
#include "framework/management/SendQueue.h"

namespace Zorv::Ng::Configuration {

class CManagementMsgHandlerStatusSink;

// Enciphers and deciphers values kept enciphered.
class ITextCipher {
 public:
  virtual std::string Encipher(const std::string& text) = 0;
  virtual std::string Decipher(const std::string& text) = 0;

 protected:
  ~ITextCipher() = default;
};

class CManagementMsgHandler final : public IPushService,
                                    public INetworkStorage,
                                    public IManagementRegistrations,
                                    public TimersV2::ITimers {
 public:
  static constexpr uint32_t kSplitThreshold = 5000;
  static constexpr uint32_t kCipherHiddenClass = 1;
  // The status number sent to the local agent after data went to a peer of
  // the short key form.
  static constexpr uint32_t kShortFormStatus = 1239;
  // How long a registered node waits for (the next part of) its initial
  // configuration.
  static constexpr uint32_t kInitialConfigurationMs = 30000;

  struct SIdentity {
    int32_t kind = 0;
    std::string computerName;
    std::string applicationName;
    std::string instanceText = "0";
    std::string versionText;
  };
  // The parts it works with; null: the process-wide ones.
  struct SParts {
    CConfigurationStore* store = nullptr;
    CPushService* push = nullptr;
    CNetworkStorage* storage = nullptr;
    TimersV2::Timers* timersV2 = nullptr;
  };

  CManagementMsgHandler(IManagementLinks& links, SIdentity identity);
  CManagementMsgHandler(IManagementLinks& links, SIdentity identity, SParts parts);
  ~CManagementMsgHandler();
  CManagementMsgHandler(const CManagementMsgHandler&) = delete;
  CManagementMsgHandler& operator=(const CManagementMsgHandler&) = delete;

  void SetObserver(IManagementObserver* observer) { observer_ = observer; }
  void SetCipher(ITextCipher* cipher) { cipher_ = cipher; }
  void SetMessageHook(std::function<void(const CManagementServiceMessage&, CManagementMsgHandler&)> hook) {
    hook_ = std::move(hook);
  }

  // ---- key forms of peers of message version 0 ----
  static std::string WidenKey(const std::string& key, const std::string& computerName);
  static std::string NarrowKey(const std::string& key, const std::string& computerName);

  // ---- link events ----
  void OnPeerConnected(uint32_t peerId, const std::string& name, const std::string& address, uint32_t peerClass);
  void OnOutboundConnected(uint32_t peerId, const std::string& name, const std::string& address, uint32_t peerClass);
  void OnPeerDisconnected(uint32_t peerId, const std::string& address);
  void OnData(const uint8_t* data, uint32_t length, uint32_t peerId);

  // ---- sending ----
  bool SendUpstream(CManagementServiceMessage& message);
  bool SendDownstream(CManagementServiceMessage& message);
  void SendToPeer(CManagementServiceMessage& message, uint32_t peerId) { Send(message, peerId); }
  void SendRegistrationUpstream();

  // A node at the top of the management network (it has no upstream to
  // take an initial configuration from) runs at once on its own store.
  void RunAsRoot() { nodeState_ = 2; }
  // 0 not registered, 1 waiting for the rest of the initial configuration, 2 running.
  int32_t GetNodeState() const { return nodeState_; }
  const CPeerTable& Peers() const { return peers_; }
  CSendQueue& Queue() { return sendQueue_; }
  // Upstream and downstream classes of a kind; -1: none.
  static int32_t UpstreamClass(int32_t kind);
  static int32_t DownstreamClass(int32_t kind);

  // IPushService: a subscribed peer's value changed.
  void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                      const CConfigurationValue& value, bool deleted) override;
  void OnChangesComplete(uintptr_t) override {}
  // INetworkStorage
  void OnBatchStored(uint32_t batchId, bool success) override;
  // IManagementRegistrations (the push service's announcements)
  bool SendRegistrations(EKind kind, const std::vector<SElement>& elements) override;
  bool SendRegistrationsOn(uintptr_t connection, EKind kind, const std::vector<SElement>& elements) override;
  void SetValueOnManagementService(const std::string& keyPath, const std::string& valueName,
                                   const CConfigurationValue& value, ISetValueRequester* requester,
                                   uintptr_t cookie) override;
  void StopSender() override {}
  // TimersV2::ITimers: the initial configuration did not come in time.
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;
  bool IsWaitingForInitialConfiguration() const { return initialTimer_ != TimersV2::kNoTimer; }
  // The push service's status deliveries for a peer.
  void OnStatusChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                       const CConfigurationValue& value);

 private:
  enum EOrigin { kOriginChange = 0, kOriginInitial = 1 };
  struct SBatchEntry {
    CNetworkStorage::SEntry entry;
    bool existed = false;
  };
  struct SPendingBatch {
    EOrigin origin = kOriginChange;
    uint32_t peerId = 0;
  };
  using CEntryTable = std::map<TConfigurationKey, CNetworkStorage::SEntry, CConfigurationKeyLess>;

  void Send(CManagementServiceMessage& message, uint32_t peerId);
  void Write(CManagementServiceMessage& message, uint32_t peerId);
  void Narrow(CManagementServiceMessage& message);
  void SendRegistration(uint32_t peerId);
  void OnMessage(uint32_t peerId);
  void HandleRegister(uint32_t peerId, SPeerRecord& peer);
  void HandleConfiguration(uint32_t peerId);
  void HandleChange(uint32_t peerId, SPeerRecord& peer);
  void HandleInitialRequest(uint32_t peerId, SPeerRecord& peer);
  void HandleStatusRegistration(uint32_t peerId, bool registering);
  void HandleStatus();
  void StoreBatch(std::vector<CNetworkStorage::SEntry> entries, EOrigin origin, uint32_t peerId);
  void ApplyBatch(uint32_t batchId, bool success);
  void AddValue(CManagementServiceMessage& message, uint32_t peerClass, const std::string& keyPath,
                const std::string& valueName, const CConfigurationValue& value,
                CManagementServiceMessage::EOperation operation);
  void AddCachedChanges(CManagementServiceMessage& message, const SPeerRecord& peer);
  void AppendToPending(SPeerRecord& peer, int32_t type, const std::string& keyPath, const std::string& valueName,
                       const CConfigurationValue& value, bool deleted);
  void AddElements(const CManagementServiceMessage& from, CEntryTable& into) const;
  std::string ApplicationName() const;
  void RebuildPortLists();
  void StartInitialTimer();
  void StopInitialTimer();

  IManagementLinks& links_;
  const SIdentity identity_;
  CConfigurationStore& store_;
  CPushService& push_;
  CNetworkStorage& storage_;
  IManagementObserver* observer_ = nullptr;
  ITextCipher* cipher_ = nullptr;
  std::function<void(const CManagementServiceMessage&, CManagementMsgHandler&)> hook_;
  std::map<uint32_t, std::vector<SBatchEntry>> batchTable_;
  std::map<uint32_t, SPendingBatch> pendingBatches_;
  CManagementServiceMessage outgoing_;
  CManagementServiceMessage received_;
  CPeerTable peers_;
  std::set<uint32_t> pendingPeers_;
  int32_t nodeState_ = 0;
  uint32_t batchCounter_ = 0;
  // A segmented initial configuration being received.
  bool ownerActive_ = false;
  uint32_t ownerPeer_ = 0;
  CEntryTable ownerTable_;
  TimersV2::Timers& timerService_;
  TimersV2::TimerHandle initialTimer_ = TimersV2::kNoTimer;
  CSendQueue sendQueue_;
  std::unique_ptr<CManagementMsgHandlerStatusSink> statusSink_;
  // The status keys each peer registered, ended when it goes.
  std::map<uint32_t, std::map<TConfigurationKey, bool, CConfigurationKeyLess>> statusKeysOf_;
};

}  // namespace Zorv::Ng::Configuration
