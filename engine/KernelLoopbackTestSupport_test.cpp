// The loopback stack of KernelLoopbackTestSupport.h (no test of its own).
#include "engine/KernelLoopbackTestSupport.h"

#include <arpa/inet.h>

#include "framework/lock/FrameworkLock.h"
#include "p2p/NetworkInfo.h"
#include "p2p/P2PConnection.h"
#include "p2p/P2PDetection.h"
#include "p2p/facade/P2PConnectionLink.h"
#include "p2p/facade/P2PInterface.h"
#include "platform/Clock.h"

namespace Zorv::Engine::Test {

namespace {

uint32_t NetworkOrder(const std::string& address) {
  in_addr value{};
  inet_pton(AF_INET, address.c_str(), &value);
  return value.s_addr;
}

class CNoDns final : public IVStunDns {
 public:
  bool Init(const std::string&, Answer, void*) override { return true; }
  bool GetRandomAddress(const std::string&, uint16_t) override { return false; }
  void CancelAsyncSession() override {}
  void Exit() override {}
};

}  // namespace

class CEngineOnLoopback::CPrivate {
 public:
  explicit CPrivate(const std::string& clientAddress)
      : network({NetworkOrder(clientAddress)}, NetworkOrder(clientAddress)),
        detection(DetectionEnvironment()),
        connection(ConnectionEnvironment()),
        link(connection),
        facade(&link) {}
  CP2PDetection::SEnvironment DetectionEnvironment() {
    CP2PDetection::SEnvironment environment;
    environment.clock = &detectionClock;
    environment.dns = &dns;
    environment.timerThreads = false;
    return environment;
  }
  CP2PConnection::SEnvironment ConnectionEnvironment() {
    CP2PConnection::SEnvironment environment;
    environment.network = &network;
    environment.detection = &detection;
    return environment;
  }

  Platform::CFakeClock detectionClock;
  CNoDns dns;
  P2P::CFixedNetworkInfo network;
  CP2PDetection detection;
  CP2PConnection connection;
  CP2PConnectionLink link;
  CP2PInterface facade;
};

CEngineOnLoopback::CEngineOnLoopback(const std::string& clientAddress)
    : p_(std::make_unique<CPrivate>(clientAddress)) {}

CEngineOnLoopback::~CEngineOnLoopback() {
  Ng::CFrameworkLock lock;
  p_->facade.Shutdown();
}

SKernelAssemblyOptions CEngineOnLoopback::Options() {
  SKernelAssemblyOptions options;
  options.facade = &p_->facade;
  options.connection = &p_->connection;
  options.detection = &p_->detection;
  options.vstunLookups = false;
  return options;
}

bool CEngineOnLoopback::NameVStun(const std::string& address, uint16_t port) {
  Ng::CFrameworkLock lock;
  return p_->detection.SetVStunInTest(address, port);
}

bool CEngineOnLoopback::DetectionRunning() {
  Ng::CFrameworkLock lock;
  return p_->detection.State() != CP2PDetection::NatIdle;
}

void CEngineOnLoopback::Advance(uint64_t ms) {
  p_->detectionClock.Advance(ms);
  p_->detection.RunDueTimers();
}

uint64_t CEngineOnLoopback::Sent() { return p_->connection.Udp().DatagramsSent(); }
uint64_t CEngineOnLoopback::Handled() { return p_->connection.Udp().DatagramsHandled(); }

class CSystemP2PStack::CPrivate {
 public:
  CPrivate() : connection(ConnectionEnvironment()), link(connection), facade(&link) {}
  CP2PConnection::SEnvironment ConnectionEnvironment() {
    CP2PConnection::SEnvironment environment;
    environment.detection = &detection;
    return environment;
  }
  CP2PDetection detection;
  CP2PConnection connection;
  CP2PConnectionLink link;
  CP2PInterface facade;
};

CSystemP2PStack::CSystemP2PStack() : p_(std::make_unique<CPrivate>()) {}

CSystemP2PStack::~CSystemP2PStack() {
  Ng::CFrameworkLock lock;
  p_->facade.Shutdown();
}

SKernelAssemblyOptions CSystemP2PStack::Options() {
  SKernelAssemblyOptions options;
  options.facade = &p_->facade;
  options.connection = &p_->connection;
  options.detection = &p_->detection;
  return options;
}

bool CSystemP2PStack::ConnectionInitialised() {
  Ng::CFrameworkLock lock;
  return p_->connection.IsInitialized();
}

}  // namespace Zorv::Engine::Test
