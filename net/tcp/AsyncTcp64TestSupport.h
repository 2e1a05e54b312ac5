// For the engine's tests: an owner of links that records every callback,
// and a fixture with an engine on the framework lock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "net/io/CompletionPort.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/tcp/AsyncTcp64Private.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Connections {

inline constexpr uint32_t kLoopback = 0x7F000001;

// How a link ended, as its owner heard it.
struct SLinkEnd {
  uint32_t link = 0;
  bool connectError = false;
  uint32_t code = 0;
  uint32_t detail = 0;
  std::string text;
};

// Records every callback; every member is guarded by the framework lock
// (callbacks hold it; the test takes it with Locked).
class CTestOwner : public IAsyncTcp64ClientOutbound, public IAsyncTcp64Server {
 public:
  enum class EAccept { kAccept, kCancel, kNeither };

  explicit CTestOwner(CAsyncTcp64& engine) : engine_(engine) {}

  void IAsyncTcp64ClientConnect(void*, uint32_t link) override {
    ++callbacks;
    connects.push_back(link);
    if (onConnect) onConnect(link);
  }
  void IAsyncTcp64ClientConnectError(void*, uint32_t link, const char* text, uint32_t textLength,
                                     const SConnectionError* error) override {
    End(link, true, text, textLength, error);
  }
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char* text, uint32_t textLength,
                              const SConnectionError* error) override {
    End(link, false, text, textLength, error);
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t link, uint32_t bytes, uint32_t value) override {
    ++callbacks;
    notifications.push_back({link, bytes, value});
  }
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* bytes, uint32_t length) override {
    ++callbacks;
    if (ended.count(link)) ++lateCallbacks;
    messages[link].emplace_back(reinterpret_cast<const char*>(bytes), length);
    data[link].append(reinterpret_cast<const char*>(bytes), length);
    if (echo) engine_.Client().Write(link, bytes, length);
    if (onData) onData(link, bytes, length);
  }
  void IAsyncTcp64ServerAccept(void*, uint32_t listening, uint32_t link) override {
    ++callbacks;
    accepted.push_back(link);
    acceptedOn[link] = listening;
    switch (acceptPolicy) {
      case EAccept::kAccept: engine_.Client().AcceptConnection(link, acceptAs ? acceptAs : this, nullptr); break;
      case EAccept::kCancel: engine_.Client().Cancel(link); break;
      case EAccept::kNeither: break;
    }
  }

  template <typename F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }
  template <typename F>
  bool Wait(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return Platform::Eventually([&] { return Locked(condition); }, limit);
  }
  // How the link ended; fails the test when it did not.
  SLinkEnd EndOf(uint32_t link) {
    return Locked([&] {
      for (const SLinkEnd& end : ends) {
        if (end.link == link) return end;
      }
      ADD_FAILURE() << "link " << link << " has not ended";
      return SLinkEnd{};
    });
  }
  bool HasEnded(uint32_t link) {
    return Locked([&] { return ended.count(link) > 0; });
  }

  EAccept acceptPolicy = EAccept::kAccept;
  IAsyncTcp64Client* acceptAs = nullptr;  // the accepted links' owner (nullptr: this)
  bool echo = false;
  std::function<void(uint32_t)> onConnect;
  std::function<void(uint32_t, const uint8_t*, uint32_t)> onData;

  struct SNotification {
    uint32_t link, bytes, value;
  };
  int callbacks = 0;
  int lateCallbacks = 0;  // a callback for a link after its end
  int doubleEnds = 0;     // a link that ended twice
  std::vector<uint32_t> connects;
  std::vector<SLinkEnd> ends;
  std::set<uint32_t> ended;
  std::map<uint32_t, std::string> data;
  std::map<uint32_t, std::vector<std::string>> messages;
  std::vector<SNotification> notifications;
  std::vector<uint32_t> accepted;
  std::map<uint32_t, uint32_t> acceptedOn;

 private:
  void End(uint32_t link, bool connectError, const char* text, uint32_t textLength, const SConnectionError* error) {
    ++callbacks;
    if (!ended.insert(link).second) ++doubleEnds;
    SLinkEnd end{link, connectError, error ? error->code : 0, error ? error->detail : 0,
                 text && textLength ? std::string(text, textLength - 1) : std::string()};
    ends.push_back(end);
  }

  CAsyncTcp64& engine_;
};

// An engine on the framework lock with three workers.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 3, true, false, &error_)) << error_.code; }

  // The engine's timers run on a fake clock from here on.
  void UseFakeTimers() {
    ASSERT_TRUE(fakeTimers_.Init());
    engine_.SetTimers(&fakeTimers_);
  }

  // Moves the fake time on by `ms` and waits for `happened`.
  template <typename F>
  bool AdvanceUntil(uint64_t ms, F happened) {
    clock_.Advance(ms);
    return Platform::Eventually(happened);
  }

  // A listening link on 127.0.0.1 at a port of the system's choice.
  uint32_t Listen(CTestOwner& owner, uint32_t type, uint16_t& port) {
    uint32_t link = 0;
    EXPECT_TRUE(engine_.Server().AddListenSocket(&owner, nullptr, 0, link, type, false, kLoopback, &port, &error_));
    return link;
  }
  uint32_t Connect(CTestOwner& owner, uint16_t port, uint32_t type, const std::string& host = "127.0.0.1") {
    uint32_t link = 0;
    EXPECT_TRUE(engine_.Client().StartConnection(&owner, nullptr, host, port, link, type, false, std::nullopt,
                                                 &error_))
        << error_.code;
    return link;
  }
  // A client link connected to a listening link; `server` ends up owning the
  // accepted link (returned in `accepted`).
  uint32_t ConnectedPair(CTestOwner& client, CTestOwner& server, uint32_t type, uint32_t& accepted) {
    uint16_t port = 0;
    const size_t before = server.Locked([&] { return server.accepted.size(); });
    if (!listener_) listener_ = Listen(server, type, port_);
    port = port_;
    const uint32_t link = Connect(client, port, type);
    EXPECT_TRUE(client.Wait([&] { return !client.connects.empty() && client.connects.back() == link; }));
    EXPECT_TRUE(server.Wait([&] { return server.accepted.size() > before; }));
    accepted = server.Locked([&] { return server.accepted.back(); });
    return link;
  }

  CAsyncTcp64::CPrivate& Private() { return engine_.Private(); }

  Platform::CFakeClock clock_;
  TimersV2::_Private::TimersImplementation fakeTimers_{&clock_};
  SConnectionError error_;
  uint32_t listener_ = 0;
  uint16_t port_ = 0;
  // Owners live longer than the engine: its last reports may still come
  // while it shuts down.
  std::vector<std::unique_ptr<CTestOwner>> owners_;
  CTestOwner& Owner() {
    owners_.push_back(std::make_unique<CTestOwner>(engine_));
    return *owners_.back();
  }
  CAsyncTcp64 engine_;
};

}  // namespace Zorv::Ng::Connections
