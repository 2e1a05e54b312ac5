// The client engine and the framework engine speak the same frames: every
// connection type carries messages both ways between them on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "net/client/ZorvAsyncSocketTestSupport.h"
#include "net/tcp/AsyncTcp64TestSupport.h"

namespace Zorv::Net::Client::Test {
namespace {

using Engine = CZorvAsyncSocket;
using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::FrameworkLock;
using Zorv::Ng::Connections::CAsyncTcp64;
using Zorv::Ng::Connections::CTestOwner;
using Zorv::Ng::Connections::kLoopback;
using Zorv::Ng::Connections::SConnectionError;

// One run of the test: which side listens, the type its listener is given and the type the other
// side connects with. The name goes into the trace, so a failure tells which case it came from.
struct SCase {
  const char* name;
  bool frameworkListens;
  uint32_t listenType;   // 0: the listener detects the type
  uint32_t connectType;
};

// Where listenType isn't 0 it equals connectType. In the detecting cases only the connecting side
// names a type: {true, 0, 2} has the framework listen with 0 while the client connects with 2.
const SCase kCases[] = {
    {"client to framework, type 1", true, 1, 1},
    {"client to framework, type 2", true, 2, 2},
    {"client to framework, type 3", true, 3, 3},
    {"client to a detecting framework listener, type 1", true, 0, 1},
    {"client to a detecting framework listener, type 2", true, 0, 2},
    {"framework to client, type 1", false, 1, 1},
    {"framework to client, type 2", false, 2, 2},
    {"framework to client, type 3", false, 3, 3},
    {"framework to a detecting client listener, type 1", false, 0, 1},
    {"framework to a detecting client listener, type 2", false, 0, 2},
};

TEST(ZorvAsyncSocketInterop, EveryConnectionTypeBothWaysWithTheFrameworkEngine) {
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SConnectionError error;
    CAsyncTcp64 framework;
    ASSERT_TRUE(framework.Init(FrameworkLock(), 10000, 2, false, false, &error));
    CTestOwner owner(framework);
    CRecorder recorder;
    Engine client;
    // The recorder is declared before the client, so it is destroyed after the engine that calls
    // back into it.
    ASSERT_TRUE(client.InitEx(&CRecorder::Callback, &recorder, nullptr, nullptr));

    // Raw links cut messages as the bytes come; the others keep them whole.
    std::vector<std::string> messages = {"first", std::string(5000, 'x'), "last"};
    // The empty message adds nothing to `all`, which stays 5 + 5000 + 4 = 5009 bytes, so only the
    // message count (4 instead of 3) can show that it was lost. It stands before "last" so that it
    // has been recorded by the time all the bytes are there.
    if (c.connectType == 1) messages.insert(messages.begin() + 1, "");
    std::string all;
    for (const auto& m : messages) all += m;

    if (c.frameworkListens) {
      owner.echo = true;
      uint16_t port = 0;
      uint32_t listener = 0;
      ASSERT_TRUE(framework.Server().AddListenSocket(&owner, nullptr, 0, listener, c.listenType, false, kLoopback,
                                                     &port, &error));
      TLink* link = nullptr;
      ASSERT_TRUE(client.StartConnection("127.0.0.1", port, nullptr, 0, c.connectType, &link, nullptr, nullptr,
                                         nullptr));
      ASSERT_TRUE(recorder.WaitForEvent(Engine::eConnected, link));
      for (const auto& m : messages) {
        ASSERT_TRUE(client.Write(link, m.data(), static_cast<uint32_t>(m.size()), nullptr, nullptr, nullptr));
      }
      // The match is exact: missing, surplus or reordered bytes all end in the ten-second timeout.
      ASSERT_TRUE(recorder.WaitForData(link, all)) << recorder.DataOf(link).size();
      if (c.connectType != 3) {
        EXPECT_EQ(recorder.Of(link, Engine::eData).size(), messages.size());
      }
    } else {
      // Here the client is the echoing side. The hook is set before the listener exists because
      // the callback reads it without a lock.
      recorder.hook = [](CZorvAsyncSocket& engine, const SEvent& e) {
        if (e.event == Engine::eData) engine.Write(e.link, e.data.data(), e.length, nullptr, nullptr, nullptr);
      };
      TLink* listener = nullptr;
      uint32_t port = 0;
      const uint32_t loopback = htonl(INADDR_LOOPBACK);
      ASSERT_TRUE(client.AddListenSocket(0, nullptr, 0, &listener, c.listenType, &loopback, &port, nullptr, nullptr));
      uint32_t link = 0;
      ASSERT_TRUE(framework.Client().StartConnection(&owner, nullptr, "127.0.0.1", static_cast<uint16_t>(port), link,
                                                     c.connectType, false, std::nullopt, &error));
      ASSERT_TRUE(owner.Wait([&] { return !owner.connects.empty(); }));
      {
        // Held for the writes alone; the scope ends before the wait for their echoes.
        CFrameworkLock lock;
        for (const auto& m : messages) {
          ASSERT_TRUE(framework.Client().Write(link, m.data(), static_cast<uint32_t>(m.size())));
        }
      }
      ASSERT_TRUE(owner.Wait([&] { return owner.data[link] == all; })) << owner.Locked([&] { return owner.data[link].size(); });
      // As above, type 3 promises the bytes and their order, not how many pieces they arrive in.
      if (c.connectType != 3) {
        EXPECT_EQ(owner.Locked([&] { return owner.messages[link].size(); }), messages.size());
      }
    }
    client.Exit();
    framework.Shutdown();
    framework.WaitUntilStopped(10000);
  }
}

}  // namespace
}  // namespace Zorv::Net::Client::Test
