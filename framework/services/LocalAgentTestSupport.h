// For tests only: a stand-in local agent on 127.0.0.1, a real peer of the
// local-agent link on an engine of its own. It accepts links of connection
// type 1, decodes every packet it receives and, unless told not to,
// acknowledges each status report that carries a cache position (packet
// type 11 with that position), as the agent does.
//
//   CLocalAgentStandIn agent;
//   ASSERT_TRUE(agent.Listen());
//   ... the interface connects to 127.0.0.1:agent.Port() ...
//   ASSERT_TRUE(agent.Wait([&] { return agent.packets.size() >= 2; }));
//
// Every member is guarded by the framework lock (the engine's callbacks
// hold it; the test takes it with Locked or Wait).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessage.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Fcr::Testing {

class CLocalAgentStandIn : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  static constexpr uint32_t kLoopback = 0x7F000001;

  CLocalAgentStandIn() { EXPECT_TRUE(engine_.Init(FrameworkLock(), 0, 2, false, false)); }
  ~CLocalAgentStandIn() {
    engine_.Shutdown();
    engine_.WaitUntilStopped(30000);
  }

  // Listens on `port` (0: one of the system's choice); true once it listens.
  bool Listen(uint16_t port = 0) {
    CFrameworkLock lock;
    uint16_t bound = 0;
    if (!engine_.Server().AddListenSocket(this, nullptr, port, listener_, Connections::kConnectionTypeZorvAsync, false,
                                          kLoopback, &bound, nullptr)) {
      return false;
    }
    port_ = bound;
    return true;
  }
  // Stops listening and closes every link, as an agent that ends does.
  void Stop() {
    CFrameworkLock lock;
    if (listener_ != 0) engine_.Server().CloseListenSocket(listener_);
    listener_ = 0;
    for (uint32_t link : links_) engine_.Client().Close(link);
  }
  uint16_t Port() const { return port_; }

  // Sends the packet on the newest link; false when none is up.
  bool Send(CFcrMessage packet) {
    CFrameworkLock lock;
    std::vector<uint8_t> buffer(CFcrMessage::kBufferSize);
    uint32_t length = 0;
    if (links_.empty() || !packet.Encode(buffer.data(), static_cast<uint32_t>(buffer.size()), length)) return false;
    return engine_.Client().Write(links_.back(), buffer.data(), length);
  }
  bool Acknowledge(uint64_t position) {
    CFcrMessage ack;
    ack.type = CFcrMessage::kAcknowledge;
    ack.position.present = true;
    ack.position.position = position;
    return Send(ack);
  }

  template <typename F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }
  template <typename F>
  bool Wait(F condition) {
    return Platform::Eventually([&] { return Locked(condition); }, std::chrono::seconds(30));
  }
  // The packets of a type received so far.
  std::vector<CFcrMessage> OfType(uint32_t type) {
    return Locked([&] {
      std::vector<CFcrMessage> found;
      for (const CFcrMessage& packet : packets) {
        if (packet.type == type) found.push_back(packet);
      }
      return found;
    });
  }
  bool WaitForCount(size_t count) {
    return Wait([&] { return packets.size() >= count; });
  }

  bool acknowledge = true;
  std::vector<CFcrMessage> packets;
  int connections = 0;
  int closes = 0;
  int undecodable = 0;

 private:
  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t link) override {
    engine_.Client().AcceptConnection(link, this, nullptr);
    links_.push_back(link);
    ++connections;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                              const Connections::SConnectionError*) override {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    ++closes;
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t, const uint8_t* data, uint32_t length) override {
    CFcrMessage packet;
    if (!packet.Decode(data, length)) {
      ++undecodable;
      return;
    }
    packets.push_back(packet);
    if (acknowledge && packet.type == CFcrMessage::kStatus && packet.position.present) {
      Acknowledge(packet.position.position);
    }
  }

  Connections::CAsyncTcp64 engine_;
  uint32_t listener_ = 0;
  uint16_t port_ = 0;
  std::vector<uint32_t> links_;
};

}  // namespace Zorv::Ng::Fcr::Testing
