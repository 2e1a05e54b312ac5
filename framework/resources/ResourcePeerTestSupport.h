// For tests only: a stand-in peer of the resource controller, one end of a
// configured link (its own link definition) that speaks the controller's
// protocol: it records every message it receives and sends hellos,
// goodbyes, requests, releases and cancels.
//
//   CResourcePeerStandIn peer(service);
//   service.Open("Peer1", &peer);
//   ASSERT_TRUE(peer.WaitFor([&] { return peer.Count(mtHello) == 1; }));
//   peer.Hello();
//
// Every member is guarded by the framework lock (the link's callbacks hold
// it; the test reads through Locked or WaitFor).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/resources/ResourceControllerMessage.h"
#include "net/ConfigurationConnection.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::ResourceController::Testing {

using Resources::CResourceControllerMessage;

// A received message, its payload copied out.
struct SReceived {
  // The payload pointer in here is cleared after the copy, so a test reads the bytes from the
  // vector below and not through the message.
  CResourceControllerMessage message;
  std::vector<uint8_t> payload;
};

class CResourcePeerStandIn final : public Connections::IConfigurationConnection {
 public:
  explicit CResourcePeerStandIn(Connections::CConfigurationConnection& service) : service_(service) {}

  void IConfigurationConnectionConnect(uint32_t newLink, const std::string&, const std::string&, uint32_t, bool,
                                       uintptr_t*) override {
    link = newLink;
  }
  // Received messages and counters survive the close, so a test can still check them afterwards.
  // With link back at 0, Send returns false until the next connect.
  void IConfigurationConnectionClose(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t,
                                     bool) override {
    link = 0;
    ++closes;
  }
  void IConfigurationConnectionData(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t, bool,
                                    const uint8_t* data, uint32_t length) override {
    SReceived received;
    // Input that does not decode is counted and not recorded, so a test can tell a malformed
    // message from one that did not arrive.
    if (received.message.Decode(length, data) != CResourceControllerMessage::kOk) {
      ++undecodable;
      return;
    }
    if (received.message.hasPayload && received.message.payload != nullptr) {
      received.payload.assign(received.message.payload, received.message.payload + received.message.payloadLength);
    }
    // The pointer is dropped because the receive buffer belongs to the caller of this callback. A
    // recorded message that kept it could dangle once the callback returns.
    received.message.payload = nullptr;
    messages.push_back(std::move(received));
  }

  // The plain auto return type hands the result back by value, so what the test looks at after the
  // lock is released is its own copy.
  template <typename F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }
  // Polls for up to 30 seconds, taking the lock for one evaluation at a time so that link
  // callbacks can run in between. Don't call it with the framework lock held, as that would keep
  // callbacks on other threads out for the whole wait.
  template <typename F>
  bool WaitFor(F condition) {
    return Platform::Eventually([&] { return Locked(condition); }, std::chrono::seconds(30));
  }
  // The received messages of a type (under the lock).
  std::vector<SReceived> OfType(uint32_t type) {
    return Locked([&] {
      std::vector<SReceived> found;
      for (const SReceived& received : messages) {
        if (received.message.type == type) found.push_back(received);
      }
      return found;
    });
  }
  size_t Count(uint32_t type) { return OfType(type).size(); }
  // Counts in place instead of through Count, which would copy the matching messages on each poll.
  // It is satisfied by at least count messages: with 3 received, waiting for 2 succeeds.
  bool WaitForCount(uint32_t type, size_t count) {
    return WaitFor([&] {
      size_t found = 0;
      for (const SReceived& received : messages) found += received.message.type == type;
      return found >= count;
    });
  }
  bool IsUp() {
    return Locked([&] { return link != 0; });
  }

  bool Send(CResourceControllerMessage& message) {
    CFrameworkLock lock;
    // The message must be encoded before Data and Length are read for the send. A link that is
    // down stops it before any encoding.
    if (link == 0 || message.Encode() != CResourceControllerMessage::kOk) return false;
    Connections::SConnectionError error;
    return service_.Send(link, message.Data(), message.Length(), &error);
  }
  bool SendType(uint32_t type) {
    CResourceControllerMessage message;
    message.type = type;
    message.hasType = true;
    return Send(message);
  }
  bool Hello() {
    CResourceControllerMessage message;
    message.type = CResourceControllerMessage::mtHello;
    message.hasType = true;
    message.instance = "peer";
    message.hasInstance = true;
    return Send(message);
  }
  bool Goodbye() { return SendType(CResourceControllerMessage::mtGoodbye); }
  // The client's number comes before the request number, and both are uint32_t, so swapping them
  // still compiles. Request(5, 1, 9) sends resourceId 5, clientRequestId 1 and requestId 9 with
  // direction 0. An empty item leaves the item list empty.
  bool Request(uint64_t resourceId, uint32_t clientRequestId, uint32_t requestId, const std::string& item = "",
               uint8_t direction = 0) {
    CResourceControllerMessage message;
    message.type = CResourceControllerMessage::mtRequest;
    message.hasType = true;
    message.requestId = requestId;
    message.direction = direction;
    message.hasRequestRef = true;
    message.resourceKind = 7;
    message.hasResourceKind = true;
    message.resourceName = "lines";
    message.hasResourceName = true;
    message.resourceId = resourceId;
    message.hasResourceId = true;
    message.clientRequestId = clientRequestId;
    message.hasClientRequestId = true;
    if (!item.empty()) message.items.push_back({item, 1, 0, 0});
    return Send(message);
  }
  // Carries the client's number, the request number and the direction, but no resource fields.
  // After Request(5, 1, 9), the same numbers go into Release(1, 9).
  bool Release(uint32_t clientRequestId, uint32_t requestId, uint8_t direction = 0) {
    CResourceControllerMessage message;
    message.type = CResourceControllerMessage::mtRelease;
    message.hasType = true;
    message.requestId = requestId;
    message.direction = direction;
    message.hasRequestRef = true;
    message.clientRequestId = clientRequestId;
    message.hasClientRequestId = true;
    return Send(message);
  }

  // 0 means the link is down; IsUp and Send rely on this.
  uint32_t link = 0;
  int closes = 0;
  int undecodable = 0;
  std::vector<SReceived> messages;

 private:
  Connections::CConfigurationConnection& service_;
};

}  // namespace Zorv::Ng::ResourceController::Testing
