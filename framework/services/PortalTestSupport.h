// For tests only: a portal with parts of its own (TCP engine, timers,
// configuration store, status connection) in this process, a server
// instance of the portal in another process of the test program, and a
// recording session listener.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/services/Portal.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Registry.h"

namespace Zorv::Ng::PortalV2::Testing {

// One process's portal parts; `instance` names it to its peers.
class CPortalNode {
 public:
  explicit CPortalNode(const std::string& instance, int32_t priority = 0, int32_t distribution = 0) {
    CFrameworkThreadPool::GetInstance().Init();
    started_ = timers_.Init();
    engine_.SetTimers(&timers_);
    started_ = started_ && engine_.Init(FrameworkLock(), 0, 2, false, false);
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    store_.TerminateBasePath();
    Set("Distribution", "Priority", priority);
    Set("Distribution", "Distribution", distribution);
    parts_.engine = &engine_;
    parts_.timers = &timers_;
    parts_.store = &store_;
    parts_.status = &status_;
    parts_.applicationName = "portaltest";
    parts_.versionText = "1.0";
    parts_.instanceText = instance;
    parts_.instanceNumber = 0;
    parts_.computerName = "pc";
  }
  ~CPortalNode() {
    portal.reset();
    engine_.Shutdown();
    engine_.WaitUntilStopped(30000);
    timers_.Stop();
  }
  bool Started() const { return started_; }
  void Set(const std::string& keyPath, const std::string& valueName, int32_t number) {
    Configuration::CConfigurationValue value;
    value.SetInt(number);
    CFrameworkLock lock;
    store_.SetValue(store_.ResolveKeyPath(keyPath), valueName, value);
  }
  _Private::CPortal& Make(const std::string& name, uintptr_t context, ISessionAcceptor* acceptor) {
    portal = std::make_unique<_Private::CPortal>(name, context, acceptor, parts_);
    return *portal;
  }
  Connections::CAsyncTcp64& Engine() { return engine_; }

  std::unique_ptr<_Private::CPortal> portal;

 private:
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
  void OnSessionFailed(THandle, uintptr_t context, const std::string& reason) override {
    outcomes[context] = "failed: " + reason;
  }
  void OnSessionEnded(THandle, uintptr_t context, const TPayload* payload) override {
    outcomes[context] = payload ? "ended: " + std::string(payload->begin(), payload->end()) : "ended";
  }
  void OnSessionMessage(THandle, uintptr_t context, const TPayload& payload) override {
    messages[context].push_back(std::string(payload.begin(), payload.end()));
  }
  std::string Outcome(uintptr_t context) {
    CFrameworkLock lock;
    auto found = outcomes.find(context);
    return found == outcomes.end() ? "" : found->second;
  }
  std::map<uintptr_t, std::string> outcomes;
  std::map<uintptr_t, std::vector<std::string>> messages;
};

// A portal peer that says it is up and then refuses every session as an
// instance that has just gone down does: "Down" first, then the refusal.
class CRefusingPeer final : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  CRefusingPeer(Connections::CAsyncTcp64& engine, int32_t priority) : engine_(engine), priority_(priority) {}
  ~CRefusingPeer() {
    CFrameworkLock lock;
    if (listener_ != 0) engine_.Server().CloseListenSocket(listener_);
    for (uint32_t link : links_) engine_.Client().Cancel(link);
  }
  // The port it listens on at the address (host order); 0 on failure.
  uint16_t Listen(uint32_t address) {
    CFrameworkLock lock;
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

  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t link) override {
    if (!engine_.Client().AcceptConnection(link, this, nullptr)) return;
    links_.push_back(link);
    _Private::CPortalMsg message;
    message.m_cMessageType.SetPresent(true);
    message.m_cMessageType.Value.Set(_Private::CPortalMsg::CIEMessageType::Identification);
    message.m_cProcessInfo.SetPresent(true);
    message.m_cProcessInfo.Name.Set("portaltest");
    message.m_cProcessInfo.InstanceString.Set("refuser");
    message.m_cProcessInfo.DistributionSize.Set(1);
    message.m_cProcessInfo.Priority.Set(priority_);
    message.m_cState.SetPresent(true);
    message.m_cState.Value.Set(_Private::CPortalMsg::CIEState::Up);
    Write(link, message);
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {}
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    _Private::CPortalMsg received;
    if (!received.Decode(data, length) || !received.m_cMessageTypeV2.IsPresent() ||
        received.m_cMessageTypeV2.Value.Get() != _Private::CPortalMsg::CIEMessageTypeV2::StartSession) {
      return;
    }
    const uint64_t id = received.m_cQuery.Id.Get();
    refused_.push_back(id);
    _Private::CPortalMsg down;
    down.m_cMessageType.SetPresent(true);
    down.m_cMessageType.Value.Set(_Private::CPortalMsg::CIEMessageType::StateChange);
    down.m_cState.SetPresent(true);
    down.m_cState.Value.Set(_Private::CPortalMsg::CIEState::Down);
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
  void Write(uint32_t link, _Private::CPortalMsg& message) {
    message.m_cPortalVersion.SetPresent(true);
    message.m_cPortalVersion.Version.Set(4);
    message.Encode();
    const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
    engine_.Client().Write(link, start, message.GetEncodedLength());
  }

  Connections::CAsyncTcp64& engine_;
  const int32_t priority_;
  uint32_t listener_ = 0;
  std::vector<uint32_t> links_;
  std::vector<uint64_t> refused_;
};

}  // namespace Zorv::Ng::PortalV2::Testing
