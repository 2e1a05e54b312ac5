// For tests of the connection link and what stands on it: a DNS that never
// answers, the proxy variables of this process, tinyproxy on a loopback
// address of its own named by them, and the ways to the connection server.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "p2p/P2PResult.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"

namespace P2PTest {

// A DNS that never answers: the NAT detection stays at its lookup.
// Guarded by the framework lock.
class CSilentDns final : public IVStunDns {
 public:
  bool Init(const std::string&, Answer, void*) override { return true; }
  bool GetRandomAddress(const std::string&, uint16_t) override {
    asking = true;
    return true;
  }
  void CancelAsyncSession() override { asking = false; }
  void Exit() override {}
  bool asking = false;
};

// The proxy variables of this process for one test; libproxy reads them
// (PX_CONFIG_ORDER=envvar for the test program). An empty value leaves none.
class CProxyVariable {
 public:
  explicit CProxyVariable(const std::string& value) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "all_proxy"}) {
      Zorv::Platform::UnsetEnv(name);
    }
    if (!value.empty()) Zorv::Platform::SetEnv("http_proxy", value);
  }
  ~CProxyVariable() { Zorv::Platform::UnsetEnv("http_proxy"); }
};

// Tinyproxy on a loopback address of its own, once started named by the
// proxy variable while this lives.
class CTestHttpProxy {
 public:
  ::testing::AssertionResult Start() {
    if (!Zorv::TestPeers::StartTinyproxy(process_, folder_.Path(), address, port)) {
      return ::testing::AssertionFailure() << process_.Output();
    }
    variable_.emplace("http://" + address + ":" + std::to_string(port));
    return ::testing::AssertionSuccess();
  }
  // Leaves this process without proxy variables while this lives.
  void ClearVariables() { variable_.emplace(""); }

  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  const uint16_t port = Zorv::TestPeers::FreeTcpPort(address);

 private:
  Zorv::Platform::CTestTempFolder folder_;
  Zorv::TestPeers::CPeerProcess process_;
  std::optional<CProxyVariable> variable_;
};

// The ways a client reaches the connection server.
enum class EServerWay { kUdp, kTcp, kTcpThroughProxy };

struct SServerWayCase {
  const char* name;
  EServerWay way;
};

inline constexpr SServerWayCase kServerWays[] = {
    {"UDP with segmentation", EServerWay::kUdp},
    {"TCP link", EServerWay::kTcp},
    {"TCP through the proxy's CONNECT after the direct link failed", EServerWay::kTcpThroughProxy}};

// Where the client looks for the server of `net` (started on `serverAddress`)
// to go `way`: through the proxy, a port of that address where nothing
// listens, so that the direct link fails and the proxy takes over.
inline sockaddr_in ServerAddressFor(EServerWay way, const Zorv::ConnServer::CConnectionServerNet& net,
                                    const std::string& serverAddress) {
  sockaddr_in server = way == EServerWay::kUdp ? net.UdpAddress() : net.TcpAddress();
  if (way == EServerWay::kTcpThroughProxy) server.sin_port = htons(Zorv::TestPeers::FreeTcpPort(serverAddress));
  return server;
}

}  // namespace P2PTest
