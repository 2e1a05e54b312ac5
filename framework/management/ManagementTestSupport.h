// For tests only: one configuration node (store, push service, network
// storage, handler) on stepped-clock timers, with links that record every
// message the handler writes, and a way to hand it messages from a peer.
//
//   CManagementNode node(1);
//   node.Connect(7, "nodeA", 4);
//   node.Feed(7, registration);
//   ASSERT_EQ(node.links.Written(7).size(), 1u);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PhysicalStore.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/management/ManagementMsgHandler.h"
#include "framework/management/NetworkStorage.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"

namespace Zorv::Ng::Configuration::Testing {

// Every message written, decoded, with the time it went; guarded by the
// framework lock (the handler writes with it held).
class CRecordingLinks final : public IManagementLinks {
 public:
  // The decoded message is shared, so the copies that Written hands out stay usable after Forget.
  struct SWrite {
    uint32_t peerId = 0;
    uint64_t atMs = 0;
    std::shared_ptr<CManagementServiceMessage> message;
  };
  // Keeps a reference, so the clock must outlive the links; CManagementNode declares it first.
  explicit CRecordingLinks(Zorv::Ng::Testing::CSteppedClock& clock) : clock_(clock) {}

  // Decodes within the call, so no pointer into the handler's buffer is kept. Bytes that don't
  // decode fail the test but are recorded all the same, and the answer is true in either case: the
  // handler never meets a failed write here.
  bool WriteToPeer(uint32_t peerId, const uint8_t* data, uint32_t length) override {
    auto message = std::make_shared<CManagementServiceMessage>();
    EXPECT_TRUE(message->Decode(data, length)) << message->GetErrorText();
    writes.push_back({peerId, clock_.NowMs(), std::move(message)});
    return true;
  }
  void OnInitialConfigurationLoaded(bool success) override { loaded.push_back(success); }

  // Returns a copy in writing order, taken under the lock, so the test can examine it while the
  // handler goes on writing. The caller need not hold the lock.
  std::vector<SWrite> Written(uint32_t peerId) {
    CFrameworkLock lock;
    std::vector<SWrite> out;
    for (const SWrite& write : writes) {
      if (write.peerId == peerId) out.push_back(write);
    }
    return out;
  }
  // Clears the writes only; the outcomes in `loaded` stay.
  void Forget() {
    CFrameworkLock lock;
    writes.clear();
  }

  std::vector<SWrite> writes;
  std::vector<bool> loaded;

 private:
  Zorv::Ng::Testing::CSteppedClock& clock_;
};

class CManagementNode {
 public:
  explicit CManagementNode(int32_t kind, const std::string& computer = "pc", const std::string& application = "app")
      : links(clock) {
    // The kind decides how much of the machine base path is set: kind 0 uses computer, application
    // and "0", kind 2 the computer alone, and another kind, such as the 1 in the example above,
    // ends the base path.
    store.SetRegistryKey(Platform::kRegCurrentUser, "");
    if (kind == 0) {
      store.SetMachineBasePath(computer, application, "0");
    } else if (kind == 2) {
      store.SetMachineBasePath(computer);
    } else {
      store.TerminateBasePath();
    }
    push.SetConfigurationKind(kind);
    // A constructor cannot use ASSERT, so a failed Init is reported and construction goes on.
    EXPECT_TRUE(timersV2.Init());
    // Built last, since it is given the links and pointers to the store, push service, storage and
    // timers.
    handler = std::make_unique<CManagementMsgHandler>(
        links, CManagementMsgHandler::SIdentity{kind, computer, application, "0", "1.0"},
        CManagementMsgHandler::SParts{&store, &push, &storage, &timersV2});
    push.SetManagementRegistrations(handler.get());
  }
  // Timers stop and the pool is joined before the lock is taken: a callback still waiting for the
  // lock could never finish if this thread held it while joining. Only then is the handler
  // withdrawn from the push service, which holds a plain pointer to it, and destroyed.
  ~CManagementNode() {
    timersV2.Stop();
    pool.JoinAll();
    CFrameworkLock lock;
    push.SetManagementRegistrations(nullptr);
    handler.reset();
  }

  // Plays the part of the network layer, which calls the handler with the framework lock held;
  // `outbound` selects which of the two connection callbacks it hears.
  void Connect(uint32_t peerId, const std::string& name, uint32_t peerClass, bool outbound = false) {
    CFrameworkLock lock;
    if (outbound) {
      handler->OnOutboundConnected(peerId, name, "127.0.0.1", peerClass);
    } else {
      handler->OnPeerConnected(peerId, name, "127.0.0.1", peerClass);
    }
  }
  void Disconnect(uint32_t peerId) {
    CFrameworkLock lock;
    handler->OnPeerDisconnected(peerId, "127.0.0.1");
  }
  // Encodes afresh each time, so a test may change a message and feed it again. The handler gets a
  // copy of the bytes, separate from the message's own buffer.
  void Feed(uint32_t peerId, CManagementServiceMessage& message) {
    message.Encode();
    const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
    std::vector<uint8_t> bytes(start, start + message.GetEncodedLength());
    CFrameworkLock lock;
    handler->OnData(bytes.data(), static_cast<uint32_t>(bytes.size()), peerId);
  }
  // Runs the timers up to `ms` from now, in steps that let each expiry happen.
  void Advance(uint64_t ms) {
    // Settles before the step so that work in progress finishes at the old time, and after it so
    // that the effects of the expiries are there on return. A failed ASSERT leaves this method
    // only, not the calling test.
    ASSERT_TRUE(clock.Settle());
    clock.Advance(ms);
    ASSERT_TRUE(clock.Settle());
  }
  void Set(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value) {
    store.SetValue(keyPath, valueName, value);
  }

  // The order of the members matters: the timers point to the clock and the pool, and the push
  // service and the storage point to the store, so the things pointed to come first and are
  // destroyed last.
  Zorv::Ng::Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  TimersV2::_Private::TimersImplementation timersV2{&clock, &pool};
  Timers::CTimers timers{&clock, &pool};
  CConfigurationStore store;
  CPushService push{&store};
  CNetworkStorage storage{&store, &timers};
  CRecordingLinks links;
  std::unique_ptr<CManagementMsgHandler> handler;
};

// A physical store whose writes, removals and reloads answer `answer`
// (pending by default) and complete when the test says so.
class CLaterStore final : public CPhysicalStore {
 public:
  // Keeps the sink and the context because the completion has to hand the same context back to the
  // same sink.
  struct SRequest {
    char what;  // 'w' write, 'r' remove, 'l' reload
    std::string keyPath, valueName;
    IPhysicalStore* sink;
    TRequestContext* context;
    bool lastOne;
  };
  // Logs the request in any case but queues it only when the answer is pending; a request answered
  // at once must not get a completion as well.
  uint32_t Take(const SRequest& request) {
    requests.push_back(request);
    if (answer == kPending) pending.push_back(request);
    return answer;
  }
  uint32_t LoadConfiguration(IPhysicalStore*, TRequestContext*) override { return kDone; }
  uint32_t WriteValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue&,
                      IPhysicalStore* sink, TRequestContext* context, bool lastOne) override {
    return Take({'w', keyPath, valueName, sink, context, lastOne});
  }
  uint32_t RemoveValue(const std::string& keyPath, const std::string& valueName, IPhysicalStore* sink,
                       TRequestContext* context, bool lastOne) override {
    return Take({'r', keyPath, valueName, sink, context, lastOne});
  }
  uint32_t CommitWrites(IPhysicalStore*, TRequestContext*) override {
    ++commits;
    return kDone;
  }
  uint32_t RollbackWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  // Ignores `answer`: a reload is pending even when writes are set to finish at once.
  uint32_t ReloadConfiguration(IPhysicalStore* sink, TRequestContext* context) override {
    requests.push_back({'l', "", "", sink, context, false});
    pending.push_back(requests.back());
    return kPending;
  }
  // Completes the oldest pending request.
  void CompleteNext(bool success) {
    CFrameworkLock lock;
    ASSERT_FALSE(pending.empty());
    // Copied and taken off the queue before the sink is called, because the completion may issue
    // new requests that grow this vector. A request without a sink is just dropped.
    const SRequest request = pending.front();
    pending.erase(pending.begin());
    if (request.sink) request.sink->OnPhysicalStoreCompleted(request.context, success, success ? "" : "disk full", request.lastOne);
  }
  // Looks at the queue again after each completion, so requests that a completion adds are
  // completed too.
  void CompleteAll(bool success) {
    while (!pending.empty()) CompleteNext(success);
  }

  uint32_t answer = kPending;
  std::vector<SRequest> requests;  // every request
  std::vector<SRequest> pending;   // those answered pending, not yet completed
  int commits = 0;
};

inline CConfigurationValue IntValue(int32_t number) {
  CConfigurationValue value;
  value.SetInt(number);
  return value;
}

// Only sets the flag; the text is passed on as given and not encrypted here.
inline CConfigurationValue TextValue(const std::string& text, bool encrypted = false) {
  CConfigurationValue value(text);
  value.SetEncrypted(encrypted);
  return value;
}

}  // namespace Zorv::Ng::Configuration::Testing
