// For tests only: a portal with parts of its own (TCP engine, timers,
// configuration store, status connection) in this process, a server
// instance of the portal in another process of the test program, and a
// recording session listener.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/services/Portal.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Registry.h"

namespace Zorv::Ng::PortalV2::Testing {

// The statuses a portal reports, as the local agent would see them.
class CStatusRecorder final : public Fcr::IStatusMessageInterface {
 public:
  // A copy of one reported status; `texts` holds its text fields by field id, without their
  // closing zero.
  struct SStatus {
    uint32_t number;
    int32_t type;
    std::map<int32_t, std::string> texts;
  };
  bool Init(const SSettings&) override { return true; }
  // Copies number, type and texts, then empties the caller's message and reports success, so the
  // portal sees every status as delivered.
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t, int32_t, uint8_t,
                           uint8_t, int64_t) override {
    SStatus status{message.GetNumber(), message.GetType(), {}};
    for (const auto& field : message.Fields()) {
      // A field counts as text when its last byte is zero, which is cut off: the five bytes of
      // "test" and a zero become "test". Empty fields and those with another last byte are left
      // out.
      if (!field.bytes.empty() && field.bytes.back() == 0) {
        status.texts[field.id] = std::string(field.bytes.begin(), field.bytes.end() - 1);
      }
    }
    // Only the append needs the lock; the portal's threads may report while a test reads
    // Statuses().
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    message.Clear();
    return true;
  }
  void Stop() override {}
  // Returns a copy, so a test can walk it while further statuses arrive.
  std::vector<SStatus> Statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::vector<SStatus> statuses_;
};

// One process's portal parts; `instance` names it to its peers.
class CPortalNode {
 public:
  // Brings up timers and engine, writes the distribution values to the store and fills `parts_`,
  // all before Make() can build a portal from them. A failure shows only in Started(), which a
  // test checks first.
  explicit CPortalNode(const std::string& instance, int32_t priority = 0, int32_t distribution = 0) {
    CFrameworkThreadPool::GetInstance().Init();
    started_ = timers_.Init();
    engine_.SetTimers(&timers_);
    // The engine is started only if the timers came up, and it works under the same framework lock
    // as the portal and the test's callbacks.
    started_ = started_ && engine_.Init(FrameworkLock(), 0, 2, false, false);
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    store_.TerminateBasePath();
    Set("Distribution", "Priority", priority);
    Set("Distribution", "Distribution", distribution);
    // `parts_` carries plain pointers to this node's members, so a portal built from Parts()
    // elsewhere, as in a CPortalList, must go before the node does.
    parts_.engine = &engine_;
    parts_.timers = &timers_;
    parts_.store = &store_;
    status_.SetInterface(&statuses);
    status_.Init({"portaltest", 0, 0, true});
    parts_.status = &status_;
    parts_.applicationName = "portaltest";
    parts_.versionText = "1.0";
    parts_.instanceText = instance;
    parts_.instanceNumber = 0;
    parts_.computerName = "pc";
  }
  ~CPortalNode() {
    // The portal goes first because it uses the engine, timers, store and status connection. Left
    // to member order it would go last, being declared first. The timers stop after the engine,
    // which was given their address.
    portal.reset();
    engine_.Shutdown();
    engine_.WaitUntilStopped(30000);
    timers_.Stop();
  }
  bool Started() const { return started_; }
  // Takes the framework lock itself and changes this node's store; the test of a pushed value
  // calls NotifyChange on its push service afterwards.
  void Set(const std::string& keyPath, const std::string& valueName, int32_t number) {
    Configuration::CConfigurationValue value;
    value.SetInt(number);
    CFrameworkLock lock;
    store_.SetValue(store_.ResolveKeyPath(keyPath), valueName, value);
  }
  // Replaces an earlier portal, so a reference from a previous call no longer holds. The new
  // portal still needs SetUp(true), and Listen or Connect, from the test.
  _Private::CPortal& Make(const std::string& name, uintptr_t context, ISessionAcceptor* acceptor) {
    portal = std::make_unique<_Private::CPortal>(name, context, acceptor, parts_);
    return *portal;
  }
  Connections::CAsyncTcp64& Engine() { return engine_; }
  const _Private::SPortalParts& Parts() const { return parts_; }
  Configuration::CConfigurationStore& Store() { return store_; }

  std::unique_ptr<_Private::CPortal> portal;
  CStatusRecorder statuses;

 private:
  // Declared before `timers_`, which keeps its address, and so destroyed after it.
  CFrameworkThreadPool pool_;
  TimersV2::_Private::TimersImplementation timers_{nullptr, &pool_};
  Connections::CAsyncTcp64 engine_;
  Configuration::CConfigurationStore store_;
  Fcr::CFcrMessageConnection status_;
  _Private::SPortalParts parts_;
  bool started_ = false;
};

// What a session's listener heard, under the framework lock.
class CRecordingSessions final : public ISession {
 public:
  // Outcomes are filed by context, not by handle, so each session of a test needs a context of its
  // own; a second outcome for the same one replaces the first. The callbacks take no lock because
  // the portal calls them with it held.
  void OnSessionFailed(THandle, uintptr_t context, const std::string& reason) override {
    outcomes[context] = "failed: " + reason;
  }
  void OnSessionEnded(THandle, uintptr_t context, const TPayload* payload) override {
    // A null payload gives "ended", the answer "S1:7" gives "ended: S1:7"; the tests cut the
    // instance name out at offset 7.
    outcomes[context] = payload ? "ended: " + std::string(payload->begin(), payload->end()) : "ended";
  }
  void OnSessionMessage(THandle, uintptr_t context, const TPayload& payload) override {
    messages[context].push_back(std::string(payload.begin(), payload.end()));
  }
  // Empty means no outcome yet, since a recorded one starts with "failed: " or "ended"; tests poll
  // on that.
  std::string Outcome(uintptr_t context) {
    CFrameworkLock lock;
    auto found = outcomes.find(context);
    return found == outcomes.end() ? "" : found->second;
  }
  std::map<uintptr_t, std::string> outcomes;
  std::map<uintptr_t, std::vector<std::string>> messages;
};

// A portal peer of the wire alone: it says it is up (with the priority,
// distribution size and portal version given), refuses every session as an
// instance that has just gone down does ("Down" first, then the refusal),
// and keeps the version-1 types of what it receives.
class CRefusingPeer final : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  CRefusingPeer(Connections::CAsyncTcp64& engine, int32_t priority, int32_t distributionSize = 1,
                int32_t portalVersion = 4, std::string instance = "refuser")
      : engine_(engine),
        priority_(priority),
        distributionSize_(distributionSize),
        portalVersion_(portalVersion),
        instance_(std::move(instance)) {}
  // The engine holds this object as the target of its callbacks, so the listening socket and the
  // accepted links are given up before it goes. The engine must therefore outlive the peer.
  ~CRefusingPeer() {
    CFrameworkLock lock;
    if (listener_ != 0) engine_.Server().CloseListenSocket(listener_);
    for (uint32_t link : links_) engine_.Client().Cancel(link);
  }
  // The port it listens on at the address (host order); 0 on failure.
  uint16_t Listen(uint32_t address) {
    CFrameworkLock lock;
    // Passed in as 0 and read back as the port the engine listens on. Call Listen once per peer:
    // `listener_` holds a single socket for the destructor to close.
    uint16_t port = 0;
    Connections::SConnectionError error;
    if (!engine_.Server().AddListenSocket(this, nullptr, 0, listener_, Connections::kConnectionTypeZorvAsync, false,
                                          address, &port, &error)) {
      return 0;
    }
    return port;
  }
  std::vector<uint64_t> Refused() {
    CFrameworkLock lock;
    return refused_;
  }
  // What it received: the version-1 type times 10 plus the state (0: none).
  std::vector<int32_t> Received() {
    CFrameworkLock lock;
    return types_;
  }
  // The priority of the last identification it received.
  int32_t LastPriority() {
    CFrameworkLock lock;
    return lastPriority_;
  }
  // Tells its links it goes down.
  void SendDown() {
    CFrameworkLock lock;
    for (uint32_t link : links_) {
      _Private::CPortalMsg down;
      down.m_cMessageType.SetPresent(true);
      down.m_cMessageType.Value.Set(_Private::CPortalMsg::CIEMessageType::StateChange);
      down.m_cState.SetPresent(true);
      down.m_cState.Value.Set(_Private::CPortalMsg::CIEState::Down);
      Write(link, down);
    }
  }

  // Identifies itself as up as soon as the link is accepted, without waiting to hear from the
  // other side; this is what puts it among the client's up instances. A link that cannot be
  // accepted is not kept.
  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t link) override {
    if (!engine_.Client().AcceptConnection(link, this, nullptr)) return;
    links_.push_back(link);
    _Private::CPortalMsg message;
    message.m_cMessageType.SetPresent(true);
    message.m_cMessageType.Value.Set(_Private::CPortalMsg::CIEMessageType::Identification);
    message.m_cProcessInfo.SetPresent(true);
    message.m_cProcessInfo.Name.Set("portaltest");
    message.m_cProcessInfo.InstanceString.Set(instance_);
    message.m_cProcessInfo.DistributionSize.Set(distributionSize_);
    message.m_cProcessInfo.Priority.Set(priority_);
    message.m_cState.SetPresent(true);
    message.m_cState.Value.Set(_Private::CPortalMsg::CIEState::Up);
    Write(link, message);
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {}
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  // Takes each call as one whole message and drops what does not decode. Types and priority are
  // noted for whatever arrives; only a version-2 StartSession is answered.
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    _Private::CPortalMsg received;
    if (!received.Decode(data, length)) return;
    if (received.m_cProcessInfo.IsPresent()) lastPriority_ = received.m_cProcessInfo.Priority.Get();
    if (received.m_cMessageType.IsPresent()) {
      // An identification (1) with state Up (1) is kept as 11, a StateChange (2) with AckDown (4)
      // as 24.
      types_.push_back(received.m_cMessageType.Value.Get() * 10 + (received.m_cState.IsPresent() ? received.m_cState.Value.Get() : 0));
    }
    if (!received.m_cMessageTypeV2.IsPresent() ||
        received.m_cMessageTypeV2.Value.Get() != _Private::CPortalMsg::CIEMessageTypeV2::StartSession) {
      return;
    }
    // The refusal carries this id back, and the test compares it with the id the next instance
    // answers, to show that the session moved unchanged.
    const uint64_t id = received.m_cQuery.Id.Get();
    refused_.push_back(id);
    _Private::CPortalMsg down;
    down.m_cMessageType.SetPresent(true);
    down.m_cMessageType.Value.Set(_Private::CPortalMsg::CIEMessageType::StateChange);
    down.m_cState.SetPresent(true);
    down.m_cState.Value.Set(_Private::CPortalMsg::CIEState::Down);
    // Sent before the refusal, so the client already counts this instance as down when it looks
    // for another; otherwise the session could come straight back here.
    Write(link, down);
    _Private::CPortalMsg refusal;
    refusal.m_cMessageType.SetPresent(true);
    refusal.m_cMessageType.Value.Set(_Private::CPortalMsg::CIEMessageType::SessionFailedAtServer);
    refusal.m_cQuery.SetPresent(true);
    refusal.m_cQuery.Id.Set(id);
    refusal.m_cReason.SetPresent(true);
    refusal.m_cReason.Value.Set(_Private::CPortal::kInstanceDown);
    refusal.m_cState.SetPresent(true);
    refusal.m_cState.Value.Set(_Private::CPortalMsg::CIEState::Down);
    Write(link, refusal);
  }

 private:
  // Stamps the portal version on every outgoing message, so callers leave it out, then encodes and
  // sends it.
  void Write(uint32_t link, _Private::CPortalMsg& message) {
    message.m_cPortalVersion.SetPresent(true);
    message.m_cPortalVersion.Version.Set(portalVersion_);
    message.Encode();
    // The encoded bytes end at offset GetEncodedEnd(), not start at the buffer's front: with an
    // end of 256 and a length of 40 they begin at 216. Valid only after Encode().
    const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
    engine_.Client().Write(link, start, message.GetEncodedLength());
  }

  Connections::CAsyncTcp64& engine_;
  const int32_t priority_;
  const int32_t distributionSize_;
  const int32_t portalVersion_;
  const std::string instance_;
  uint32_t listener_ = 0;
  std::vector<int32_t> types_;
  // -1 until an identification arrives, so that a received priority of 0 can be told from none.
  int32_t lastPriority_ = -1;
  std::vector<uint32_t> links_;
  std::vector<uint64_t> refused_;
};

}  // namespace Zorv::Ng::PortalV2::Testing
